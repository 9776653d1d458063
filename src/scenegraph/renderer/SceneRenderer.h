// Turns the scene graph below one root node into a frame seen through the
// active camera: camera set-up (once per eye in stereo), the audible walk
// every 100 ms, the render-pass tree and the debug drawing.
#pragma once

#include "scenegraph/renderer/RenderPass.h"
#include "scenegraph/renderer/SceneRendererSettings.h"

#include "base/math/Vector3.h"
#include "base/util/ActionListener.h"

#include <cstdint>

class Camera;
class IRenderDevice;
class ITextRenderer;
class Node;

class SceneRenderer : public ActionListener {
public:
    // Starts and stops the audio sources whose range holds the camera; the
    // audio code plugs it in. Null skips the walk.
    typedef void (*AudibleWalk)(Node* root, SceneRendererSettings& settings);
    static AudibleWalk audibleWalk;

    // device, textFont: not owned, outlive the renderer. Builds the pass
    // tree and probes the device for the pass-type presets.
    SceneRenderer(IRenderDevice* device, ITextRenderer* textFont);
    // Deletes the root node and with it the scene graph below.
    ~SceneRenderer() override;
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // One frame into the current target; nothing without camera or root.
    void render(uint32_t width, uint32_t height, float aspect);
    // The eye's matrices and frustum in passCamera; view and projection go
    // to the device.
    void setupCamera(float aspect, PassCamera& passCamera, bool firstEye);

    // Window coordinates (y up from the bottom) and depth of a world point,
    // through the root pass camera's matrices and the viewport.
    void project(const Vector3& world, float& x, float& y, float& depth);
    Vector3 unProject(float x, float y, float depth);

    // Not owned. The renderer forgets a camera when it is deleted.
    Camera* getCamera() const { return camera_; }
    void setCamera(Camera* camera);
    // Owned. A new root replaces the pointer only: the previous root is not
    // deleted (it may well be part of the new tree).
    Node* getRootNode() const { return root_; }
    void setRootNode(Node* root);

    IRenderDevice* getDevice() const { return device_; }
    SceneRendererSettings& getSettings() { return settings_; }
    RenderPass& getRootPass() { return rootPass_; }
    float getAudioTimer() const { return audioTimer_; }

    // Deletion of the camera or the root node.
    void onAction(Entity* sender, int eventId, void* arg1, void* arg2) override;

private:
    Camera* camera_ = nullptr;
    Node* root_ = nullptr;
    IRenderDevice* device_;
    SceneRendererSettings settings_;
    RenderPass rootPass_;
    float audioTimer_ = 0.0f;
};
