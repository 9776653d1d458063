// The renderer's record of one light.
#include "scenegraph/renderer/LightRenderRecord.h"

#include "scenegraph/LightSource.h"

#include "render/ITextureObject.h"

// Makes a light's record on demand, fills it from the light and frees the shadow texture with it.
// The record hangs on the light as its shadow state, so later lookups find the same one. Most
// values are copies that go stale until readLight runs again, while the world matrix and influence
// volume are kept as pointers.
LightRenderRecord::~LightRenderRecord()
{
    delete shadowTexture_;
}

LightRenderRecord* LightRenderRecord::forLight(LightSource* light)
{
    // The cast gives null for a light without a state and for a state of another class; both get a
    // new record.
    if (LightRenderRecord* record = dynamic_cast<LightRenderRecord*>(light->getShadowState()))
        return record;
    LightRenderRecord* record = new LightRenderRecord(light);
    light->setShadowState(record);
    return record;
}

void LightRenderRecord::readLight()
{
    if (!light_)
        return;
    LightSource& light = *light_;
    type_ = light.getType();
    lightFlags_ = light.getLightFlags();
    range_ = light.getRange();
    depthMapResolution_ = light.getDepthMapResolution();
    shadowFarDistance_ = light.getShadowFarDistance();
    worldMatrix_ = &light.getWorldMatrix();
    influence_ = light.getWorldBoundingVolume(RawTransformGroup::CHANNEL_LIGHT);

    MaterialLight& m = material_;
    m.type = type_;
    m.worldMatrix = *worldMatrix_;
    m.lightMatrix = shadowMatrix_;
    m.shadowMap = shadowTexture_;
    m.shadowDepthScale = depthScale_;
    // Depends on lightFlags_ having been read above.
    m.castsShadowMap = drawsShadowMap();
    m.range = range_ > 0.0f ? range_ : 1.0f;
    const float coneWidth = light.getCosInner() - light.getCosOuter();
    // Cosines of 0.9 and 0.8 give 10; equal cosines would divide by zero, so a cone without a soft
    // edge gets 1e6.
    m.coneParams[0] = coneWidth > 1e-6f ? 1.0f / coneWidth : 1e6f;
    m.coneParams[1] = light.getCosOuter();
    const Vector3& diffuse = light.getDiffuseColor();
    const Vector3& specular = light.getSpecularColor();
    const bool emitDiffuse = (lightFlags_ & FLAG_EMIT_DIFFUSE) != 0;
    const bool emitSpecular = (lightFlags_ & FLAG_EMIT_SPECULAR) != 0;
    for (int i = 0; i < 3; ++i) {
        m.diffuseColor[i] = emitDiffuse ? diffuse[i] : 0.0f;
        m.specularColor[i] = emitSpecular ? specular[i] : 0.0f;
    }
    m.diffuseColor[3] = 1.0f;
    m.depthBias[0] = light.getDepthMapBias();
    m.depthBias[1] = light.getDepthMapSlopeScaleBias();
    m.depthBias[2] = light.getDepthMapSlopeClamp();
}
