// Light sets and their 64-bit light configuration keys.
//
// Key bits: 1 shadowed; 8-10 spot, 11-13 point, 14-16 directional lights
// that emit no diffuse light; 23-25 spot, 26-28 point, 29-31 directional
// lights; 32-35 log2 of the shadow-map size when shadowed. The projective
// counts (2-7, 17-22) are never set.
#pragma once

#include "scenegraph/renderer/LightSet.h"

#include <cstdint>

class LightRenderRecord;
class SceneRendererSettings;

class LightSetUtil {
public:
    static constexpr int SHADOW_BIT = 1;
    static constexpr int SPOT_SPECULAR_ONLY_SHIFT = 8;
    static constexpr int POINT_SPECULAR_ONLY_SHIFT = 11;
    static constexpr int DIRECTIONAL_SPECULAR_ONLY_SHIFT = 14;
    static constexpr int SPOT_SHIFT = 23;
    static constexpr int POINT_SHIFT = 26;
    static constexpr int DIRECTIONAL_SHIFT = 29;
    static constexpr int SHADOW_SIZE_SHIFT = 32;

    // A set of count lights (at most four): slots sorted by light type, the
    // key packed. A light is shadowed when allowShadow holds, it casts shadow
    // maps and shadows are on; its map size is the engine's shadow-map size
    // of its depth-map resolution. settings may be null (shadows off).
    static LightSet computeLightConfiguration(LightRenderRecord* const* lights, int count, bool allowShadow,
                                              const SceneRendererSettings* settings);

    // Cost of four plain lights drawn as one set: 0.3 per spot light, 0.24
    // per other light; above 1.0 they are drawn as two sets of two.
    static float fourLightCost(LightRenderRecord* const* lights);
};
