// The application-level script functions: the display and input settings
// kept in game.xml, screenshots, display modes, text, mouse and input
// mappings, the application's paths, files and folders, restart and exit.
// They reach the engine through the EngineManager's pointers and are bound
// once the start-up script's main chunk has run.
#pragma once

#include "script/ScriptApi.h"

class IScriptSystem;

class ApplicationScriptFunctions {
public:
    // The rows in the order of the engine's script API for script writers;
    // a function whose engine service does not exist yet has no row.
    static const MethodTable& getFunctions();
    // Binds every row as a global. The first descriptor of a name stays, so
    // these take precedence over rows of the same name bound later.
    static void registerEngineScriptFunctions(IScriptSystem& system);
};
