// The description record of a script resource.
#pragma once

#include <string>

struct ScriptDesc {
    // The global table the script runs in; empty for the globals themselves.
    std::string environmentName_;
};
