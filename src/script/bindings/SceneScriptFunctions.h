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
    // The engine's stored terrain LOD distance coefficient, foliage
    // view-distance coefficient and shadow quality, which the set and get
    // functions of those names write and read; not owned, null until the
    // engine starts (the getters then give nil).
    static void setEngineCoefficients(float* terrainLodDistanceCoeff, float* foliageViewDistanceCoeff,
                                      float* shadowQuality);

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
    static void setTerrainLODDistanceCoeff(void*, ScriptCallFrame& frame);
    static void getTerrainLODDistanceCoeff(void*, ScriptCallFrame& frame);
    static void setFoliageViewDistanceCoeff(void*, ScriptCallFrame& frame);
    static void getFoliageViewDistanceCoeff(void*, ScriptCallFrame& frame);
    static void setShadowQuality(void*, ScriptCallFrame& frame);
    static void getShadowQuality(void*, ScriptCallFrame& frame);
    static void setStereoRendering(void*, ScriptCallFrame& frame);
    static void setInvertStereoRendering(void*, ScriptCallFrame& frame);

    // "linear" 1, "exp" 2, "exp2" 3 (exact), anything else 0.
    static int parseFogMode(const char* mode);
};
