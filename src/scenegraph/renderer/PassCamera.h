// The camera of one render pass: its matrices and frustum, the viewport and
// target it draws into, and the per-object matrices handed to materials.
// Every render listener gets it with the render event; through it draw code
// reaches the device, the frame counter and the statistics.
#pragma once

#include "base/math/Frustum.h"
#include "base/math/Matrix4.h"
#include "base/math/Vector3.h"
#include "render/MaterialBindContext.h"

#include <cstdint>

class Camera;
class CullingBody;
class IRenderTexture;
class SceneRendererSettings;

class PassCamera : public Frustum {
public:
    // settings: not owned, outlives the camera; gives the viewport size.
    explicit PassCamera(SceneRendererSettings* settings);
    PassCamera(const PassCamera&) = delete;
    PassCamera& operator=(const PassCamera&) = delete;

    // Position, axes and culling body from the world matrix; the cached
    // per-object products are forgotten.
    void refreshAxes();
    // viewProjection = projection x view and the six planes from it.
    void updateViewProjection();

    // The object being drawn; its products with the camera are cached until
    // the object or the camera changes. matrix: not owned.
    void setObjectMatrix(const Matrix4* matrix);
    const Matrix4* getObjectMatrix() const { return objectMatrix_; }
    const Matrix4& getViewProjectionObjectMatrix() { return syncState().getViewProjectionObjectMatrix(); }
    const Matrix4* getInverseObjectMatrix() { return syncState().getInverseObjectMatrix(); }
    const Matrix4& getViewObjectMatrix() { return syncState().getViewObjectMatrix(); }

    // The state a material reads, filled from this camera and the settings.
    MaterialRenderState& syncState();

    SceneRendererSettings* getSettings() const { return settings_; }

    Matrix4 worldMatrix_;
    Matrix4 viewMatrix_;
    Matrix4 projectionMatrix_;
    Matrix4 viewProjectionMatrix_;
    Vector3 position_;
    float depthScale_ = 1.0f;
    Vector3 xAxis_, yAxis_, zAxis_;
    Camera* cameraNode_ = nullptr;        // not owned; null for light cameras
    const CullingBody* cullingBody_;      // this camera, or a caster volume
    uint32_t viewportWidth_;
    uint32_t viewportHeight_;
    IRenderTexture* renderTarget_ = nullptr; // not owned; null = the window
    bool flipCulling_ = false;
    bool shadowGeneration_ = false;

private:
    SceneRendererSettings* settings_;
    const Matrix4* objectMatrix_ = nullptr;
    MaterialRenderState state_;
    // The camera data the state was last filled from.
    uint32_t stateStamp_ = 0;
    uint32_t cameraStamp_ = 1;
};
