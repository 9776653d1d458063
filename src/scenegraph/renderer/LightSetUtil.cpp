// Light sets and light configuration keys.
#include "scenegraph/renderer/LightSetUtil.h"

#include "scenegraph/renderer/LightRenderRecord.h"
#include "scenegraph/renderer/SceneRendererSettings.h"
#include "scenegraph/renderer/ShadowMapRenderer.h"

#include "render/ITextureObject.h"

#include <algorithm>

namespace {

// Spot for every type other than directional and point.
int typeGroup(int type)
{
    return type == LightRenderRecord::TYPE_DIRECTIONAL ? 0 : type == LightRenderRecord::TYPE_POINT ? 1 : 2;
}

int log2Floor(unsigned value)
{
    int bits = 0;
    while (value > 1) {
        value >>= 1;
        ++bits;
    }
    return bits;
}

} // namespace

LightSet LightSetUtil::computeLightConfiguration(LightRenderRecord* const* lights, int count, bool allowShadow,
                                                 const SceneRendererSettings* settings)
{
    LightSet set;
    count = std::max(0, std::min(count, static_cast<int>(LightSet::MAX_LIGHTS)));
    uint64_t counts[3] = {0, 0, 0};
    uint64_t specularOnly[3] = {0, 0, 0};
    bool shadowed = false;
    unsigned shadowSize = 0;
    for (int i = 0; i < count; ++i) {
        LightRenderRecord* light = lights[i];
        set.lights[i] = light;
        const int group = typeGroup(light->type_);
        ++counts[group];
        if (!light->emitsDiffuse())
            ++specularOnly[group];
        // The flag and size are those of the last light looked at: a
        // shadowed set holds exactly one light.
        shadowed = allowShadow && light->drawsShadowMap() && settings && settings->isShadowEnabled();
        // The size of the map actually made once there is one; before, the
        // size it will be asked for.
        shadowSize = !shadowed              ? 0
                     : light->shadowTexture_ ? static_cast<unsigned>(light->shadowTexture_->getWidth())
                                             : ShadowMapRenderer::mapSize(*light, *settings);
    }
    std::stable_sort(set.lights, set.lights + count,
                     [](const LightRenderRecord* a, const LightRenderRecord* b) { return a->type_ < b->type_; });

    uint64_t key = 0;
    key |= specularOnly[2] << SPOT_SPECULAR_ONLY_SHIFT;
    key |= specularOnly[1] << POINT_SPECULAR_ONLY_SHIFT;
    key |= specularOnly[0] << DIRECTIONAL_SPECULAR_ONLY_SHIFT;
    key |= counts[2] << SPOT_SHIFT;
    key |= counts[1] << POINT_SHIFT;
    key |= counts[0] << DIRECTIONAL_SHIFT;
    if (shadowed) {
        key |= uint64_t(1) << SHADOW_BIT;
        key |= static_cast<uint64_t>(log2Floor(shadowSize) & 0xf) << SHADOW_SIZE_SHIFT;
    }
    set.key = key;
    return set;
}

float LightSetUtil::fourLightCost(LightRenderRecord* const* lights)
{
    float cost = 0.0f;
    for (int i = 0; i < LightSet::MAX_LIGHTS; ++i)
        cost += lights[i]->type_ == LightRenderRecord::TYPE_SPOT ? 0.3f : 0.24f;
    return cost;
}
