// The process-wide script-system pointer.
#include "script/IScriptSystem.h"

IScriptSystem* IScriptSystem::instance_ = nullptr;

namespace {

// Deletes a script system still present when the process ends.
struct ScriptSystemExitGuard {
    ~ScriptSystemExitGuard()
    {
        delete IScriptSystem::instancePointer();
        IScriptSystem::instancePointer() = nullptr;
    }
} exitGuard;

}  // namespace
