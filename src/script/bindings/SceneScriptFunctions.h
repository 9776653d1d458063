// The script functions over the scene renderer: active camera and root node,
// world/screen projection, fog, ambient colour, the view-distance
// coefficient and stereo rendering.
#pragma once

class SceneRenderer;
class ScriptCallFrame;

class SceneScriptFunctions {
public:
    // Adds the global function rows to the script API.
    static void extendScriptApi();

    // The renderer the functions act on and the engine's own view-distance
    // coefficient, which setViewDistanceCoeff writes as well; neither owned.
    // Without a renderer the functions do nothing (getters give nil).
    static void setRenderer(SceneRenderer* renderer, float* engineViewDistanceCoeff);
    static SceneRenderer* getRenderer();

    static void setCamera(void*, ScriptCallFrame& frame);
    static void getCamera(void*, ScriptCallFrame& frame);
    static void setRootNode(void*, ScriptCallFrame& frame);
    static void getRootNode(void*, ScriptCallFrame& frame);
    static void project(void*, ScriptCallFrame& frame);
    static void unProject(void*, ScriptCallFrame& frame);
    static void setFog(void*, ScriptCallFrame& frame);
    static void setVolumeFog(void*, ScriptCallFrame& frame);
    static void setAmbientColor(void*, ScriptCallFrame& frame);
    static void setViewDistanceCoeff(void*, ScriptCallFrame& frame);
    static void getViewDistanceCoeff(void*, ScriptCallFrame& frame);
    static void setStereoRendering(void*, ScriptCallFrame& frame);

    // The engine's quality coefficients the getters and setters below read
    // and write; none owned. The shadow quality is the value the renderer's
    // settings read, so setting it changes the next frame's shadow maps.
    struct EngineCoefficients {
        float* terrainLodDistance = nullptr;
        float* foliageViewDistance = nullptr;
        float* shadowQuality = nullptr;
    };
    static void setEngineCoefficients(const EngineCoefficients& coefficients);
    static void setTerrainLODDistanceCoeff(void*, ScriptCallFrame& frame);
    static void getTerrainLODDistanceCoeff(void*, ScriptCallFrame& frame);
    static void setFoliageViewDistanceCoeff(void*, ScriptCallFrame& frame);
    static void getFoliageViewDistanceCoeff(void*, ScriptCallFrame& frame);
    static void setShadowQuality(void*, ScriptCallFrame& frame);
    static void getShadowQuality(void*, ScriptCallFrame& frame);
    // Largest shadow quality a script may set: shadow maps of four times
    // their base size.
    static constexpr float MAX_SHADOW_QUALITY = 4.0f;
    static void setInvertStereoRendering(void*, ScriptCallFrame& frame);

    // "linear" 1, "exp" 2, "exp2" 3 (exact), anything else 0.
    static int parseFogMode(const char* mode);
};
