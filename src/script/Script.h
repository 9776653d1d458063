// A script file as a resource: creating it runs the file (or its compiled
// twin) once in the script system; while it is held it does not run again.
#pragma once

#include "base/io/Resource.h"
#include "script/ScriptDesc.h"

#include <string>

class Script : public Resource {
public:
    Script(const std::string& name, int type, const ScriptDesc& description);

    // Only marks the resource loaded: the file is read by create.
    bool load() override;
    // Reads the file (preferring the compiled twin "name.luc" of "name.lua")
    // and runs it. False only when no file opens (or it cannot be read);
    // compile and run errors are reported by the script system and still
    // count as created.
    bool create() override;
    // Neither touches the script state: what the script defined stays.
    void destroyCreated() override;
    void unloadData() override;

    const std::string& getEnvironmentName() const { return environmentName_; }

private:
    std::string environmentName_;
};
