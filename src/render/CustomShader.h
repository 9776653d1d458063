// A material's own textures, parameters and shader code, one set per view
// distance range (LOD level), read once from an XML file and shared by file
// name through the material cache.
#pragma once

#include "base/util/RefCounted.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class MaterialManager;

class CustomShader : public RefCounted {
public:
    struct LodLevel {
        float startDistance = 0.0f;
        // The fragment sampler of texture t is "In.samplers." + t.
        std::vector<std::string> textureNames;
        // (material-side name, shader parameter name)
        std::vector<std::pair<std::string, std::string>> parameters;
        // Shader parameter name -> position in parameters (a repeated target
        // keeps its later position); what the shader builder binds by.
        std::map<std::string, int> parameterSlots;
        // Index (from 1) of the shader builder's define set made from the
        // level's code injections; 0 when it has none.
        int customDefineSet = 0;
        bool allowSubsequentPasses = true;
    };

    // Reads the file; never fails: a missing or malformed file leaves a
    // custom shader without levels. manager: its shader builder takes the
    // code injections; not owned, outlives this object.
    CustomShader(const std::string& fileName, MaterialManager& manager);
    // Gives the levels' define sets back to the shader builder.
    ~CustomShader() override;

    // The last level whose start distance is not greater than distance,
    // walking in file order; -1 when the first already starts further away.
    int getLodLevel(float distance) const;

    const std::string& getFileName() const { return fileName_; }
    int getNumLodLevels() const { return static_cast<int>(levels_.size()); }
    // Null for an index out of range.
    const LodLevel* getLodLevelAt(int index) const
    {
        return index >= 0 && index < getNumLodLevels() ? &levels_[index] : nullptr;
    }

private:
    void read(MaterialManager& manager);

    std::string fileName_;
    std::vector<LodLevel> levels_;
    MaterialManager* manager_; // not owned
};
