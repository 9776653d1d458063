// What the renderer keeps of one light: its distance and world matrix at the
// last queueing, the light values the light sets and shaders read, and its
// shadow map with the matrix of its last render.
#pragma once

#include "scenegraph/LightShadowState.h"

#include "base/math/MathUtil.h"
#include "base/math/Matrix4.h"
#include "render/MaterialBindContext.h"

#include <cstdint>

class BoundingVolume;
class ITextureObject;
class LightSource;

// The light node owns it (as its shadow state) and deletes it with itself.
class LightRenderRecord : public LightShadowState {
public:
    // Light types and light flags as the light node holds them.
    enum Type { TYPE_DIRECTIONAL = 0, TYPE_POINT = 1, TYPE_SPOT = 2, TYPE_AMBIENT = 3 };
    static constexpr uint32_t FLAG_ENABLED = 0x1;
    static constexpr uint32_t FLAG_EMIT_DIFFUSE = 0x2;
    static constexpr uint32_t FLAG_EMIT_SPECULAR = 0x4;
    static constexpr uint32_t FLAG_CAST_SHADOW_MAP = 0x20;
    static constexpr uint32_t FLAG_PERSPECTIVE_SHADOW_MAP = 0x100;

    explicit LightRenderRecord(LightSource* light) : light_(light) {}
    // The light's record, made and handed to the light on first use.
    static LightRenderRecord* forLight(LightSource* light);
    // Copies the light's values and world matrix into the record.
    void readLight();
    // Deletes the shadow texture.
    ~LightRenderRecord() override;
    LightRenderRecord(const LightRenderRecord&) = delete;
    LightRenderRecord& operator=(const LightRenderRecord&) = delete;

    // The light as a material binds it, with the shadow map of its last
    // shadow render.
    // The shaders take positions in object space: with objectMatrix the
    // shadow matrix is carried over to that object's space.
    const MaterialLight* getMaterialLight(const Matrix4* objectMatrix = nullptr)
    {
        if (objectMatrix)
            MathUtil::multiply(material_.lightMatrix, shadowMatrix_, *objectMatrix);
        else
            material_.lightMatrix = shadowMatrix_;
        material_.shadowMap = shadowTexture_;
        material_.shadowDepthScale = depthScale_;
        return &material_;
    }

    bool castsShadowMap() const { return (lightFlags_ & FLAG_CAST_SHADOW_MAP) != 0; }
    // Casts a shadow map the device could make and draw into: a light whose
    // map failed lights unshadowed rather than sampling an empty map.
    bool drawsShadowMap() const { return castsShadowMap() && !shadowMapFailed_; }
    bool emitsDiffuse() const { return (lightFlags_ & FLAG_EMIT_DIFFUSE) != 0; }

    float distance_ = 0.0f;
    LightSource* light_; // not owned; null for records made in tests
    const Matrix4* worldMatrix_ = nullptr;
    // The light's world influence volume at the last queueing; not owned.
    const BoundingVolume* influence_ = nullptr;
    ITextureObject* shadowTexture_ = nullptr; // owned
    uint32_t targetLevel_ = 0;
    Matrix4 shadowMatrix_;
    float depthScale_ = 1.0f;
    uint32_t frameStamp_ = 0;
    // Set (and logged) once when the map or its target cannot be made or
    // attached; the light is then left out of the shadow passes.
    bool shadowMapFailed_ = false;

    // The light's values at the last queueing.
    int type_ = TYPE_POINT;
    uint32_t lightFlags_ = FLAG_ENABLED | FLAG_EMIT_DIFFUSE | FLAG_EMIT_SPECULAR;
    float range_ = 1.0f;
    int depthMapResolution_ = 512;
    float shadowFarDistance_ = 80.0f;
    // The light as materials bind it.
    MaterialLight material_;
};
