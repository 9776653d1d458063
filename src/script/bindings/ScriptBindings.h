// Adds the script rows of the subsystems above the script host (scene
// graph, renderer, terrain, physics, audio) to the script API. Called once
// at start-up, before ScriptApi::registerScriptClasses.
#pragma once

class ScriptBindings {
public:
    // Safe to call more than once: the rows are added the first time only.
    static void registerTables();
};
