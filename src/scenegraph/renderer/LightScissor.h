// The part of the view an additive light pass can change. A point light
// adds nothing beyond its range and a spot light nothing outside its cone
// (both attenuations reach exactly 0 there), so the pass of a further light
// set of such lights is scissored to the region of their lit volumes: the
// pixels outside are neither shaded nor blended, and they keep what the
// earlier passes drew. Only for materials that add nothing but their
// lights' terms in such a pass, and without fog (which every pass adds).
#pragma once

#include "scenegraph/renderer/ViewRegion.h"

class Material;
struct LightSet;
class Matrix4;
class SceneRendererSettings;

class LightScissor {
public:
    // The region of a width x height target outside which the set's lights
    // add nothing: the union of each light's region; the whole target when
    // the set holds a directional light (or a light without a world
    // matrix). A spot light's cone lies inside the pyramid of its apex and
    // the square round its cone's end at its range; a point light's sphere
    // in its box; a spot light wider than 160 degrees counts as its sphere.
    static ViewRegion ofLightSet(const LightSet& set, const Matrix4& viewProjection, int width, int height);
    // Whether an additive pass of the material adds only its lights' terms:
    // no emissive, reflection, refraction or depth-blend map and no custom
    // shader (whose code may add anything).
    static bool addsOnlyLight(const Material& material);
    // Whether the settings draw additive passes without fog terms.
    static bool fogFree(const SceneRendererSettings& settings);

    // On (the default): additive light passes are scissored. Off: drawn
    // whole (the reference the scissored frame is compared with).
    static void setEnabled(bool on) { enabled_ = on; }
    static bool isEnabled() { return enabled_; }

private:
    static bool enabled_;
};
