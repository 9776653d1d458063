// The Precipitation script methods: the share of drops in use and the wind.
#pragma once

struct ScriptCallFrame;

class PrecipitationScriptFunctions {
public:
    static void extendScriptApi();

    static void setDropCountScale(void* object, ScriptCallFrame& frame);
    static void setWindVelocity(void* object, ScriptCallFrame& frame);
};
