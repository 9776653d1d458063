// The scene renderer and its frame.
#include "scenegraph/renderer/SceneRenderer.h"

#include "scenegraph/Camera.h"
#include "scenegraph/Node.h"
#include "scenegraph/renderer/DepthBlendMapRenderer.h"
#include "scenegraph/renderer/ReflectionMapRenderer.h"
#include "scenegraph/renderer/RenderStatePresets.h"
#include "scenegraph/renderer/ShadowMapRenderer.h"

#include "base/log/FrameClock.h"
#include "base/log/Log.h"
#include "base/log/Profiler.h"
#include "base/math/MathUtil.h"
#include "base/util/Entity.h"
#include "render/IRenderDevice.h"
#include "render/MaterialManager.h"

#include <algorithm>

// Draws a frame by running the root pass over the scene below root_, seen from camera_. render
// sets up the camera, advances the audible walk's timer, runs the pass once or once per eye, and
// then flushes the debug drawing. setupCamera stores the matrices in the settings, the pass camera
// and the device, and project and unProject read them back later. The renderer listens to camera
// and root, and onAction clears either pointer when its object is deleted, so both can become null
// between frames or during one.
SceneRenderer::AudibleWalk SceneRenderer::audibleWalk = nullptr;

namespace {

enum ProfilerSectionId {
    SECTION_CAMERA_SETUP = 16,
    SECTION_RENDER_AUDIO = 17,
    SECTION_RENDER_GEOMETRY = 18,
    SECTION_DEBUG_RENDERING = 19
};

const float AUDIBLE_WALK_PERIOD_MS = 100.0f;

} // namespace

SceneRenderer::SceneRenderer(IRenderDevice* device, ITextRenderer* textFont)
    : device_(device), settings_(device, textFont), rootPass_(&settings_, RenderPass::ROOT_FLAGS, 0, nullptr)
{
    // Must come before isDepthShadowFormat below: without the probe that call would report a depth
    // format whatever the device supports.
    RenderStatePresets::init(device);
    MaterialManager::getInstance().setUseColorShadowMaps(!RenderStatePresets::isDepthShadowFormat());
    ShadowMapRenderer::install();
    ReflectionMapRenderer::install();
    DepthBlendMapRenderer::install();
}

// The listeners are removed and both pointers cleared before the tree is destroyed, so deleting
// the nodes does not call back into a renderer that is being torn down.
SceneRenderer::~SceneRenderer()
{
    if (camera_)
        camera_->removeListener(this);
    if (root_) {
        Node* root = root_;
        root->removeListener(this);
        root_ = nullptr;
        // The camera usually lives below the root: forget it first.
        if (camera_)
            camera_->removeListener(this);
        camera_ = nullptr;
        Node::destroy(root);
    }
}

void SceneRenderer::setCamera(Camera* camera)
{
    if (camera_ == camera)
        return;
    // The old camera must drop its listener entry, since it may outlive this renderer and would
    // then notify a dead object.
    if (camera_)
        camera_->removeListener(this);
    camera_ = camera;
    // A camera being destroyed refuses the listener: it must not be kept.
    if (camera_ && !camera_->addListener(this))
        camera_ = nullptr;
}

void SceneRenderer::setRootNode(Node* root)
{
    if (root_ == root)
        return;
    // The renderer deletes its root with itself: a node that a parent owns
    // would be deleted twice, and drawn twice while the old root stays.
    if (root && root->getParent()) {
        Log::getInstance() << "Error: setRootNode: node \"" << root->getName()
                           << "\" has a parent and cannot be the root node\n";
        return;
    }
    if (root_)
        root_->removeListener(this);
    root_ = root;
    // By now the old root has been let go, so a refused root leaves the renderer without one and
    // render does nothing.
    if (root_ && !root_->addListener(this))
        root_ = nullptr;
}

void SceneRenderer::onAction(Entity* sender, int eventId, void*, void*)
{
    if (eventId != Entity::getDeletedEventId())
        return;
    // A deleted object must not be drawn from: the pointers would dangle.
    if (sender == static_cast<Entity*>(camera_))
        camera_ = nullptr;
    if (sender == static_cast<Entity*>(root_))
        root_ = nullptr;
}

void SceneRenderer::render(uint32_t width, uint32_t height, float aspect)
{
    if (!camera_ || !root_)
        return;
    // Counts after the check above, so calls without camera or root do not advance the frame
    // number.
    settings_.frameCounter_ += 1;
    PassCamera& camera = rootPass_.getCamera();
    {
        ProfilerSection section(SECTION_CAMERA_SETUP);
        if (device_)
            device_->setViewport(0, 0, static_cast<int>(width), static_cast<int>(height));
        settings_.viewportWidth_ = width;
        settings_.viewportHeight_ = height;
        camera.viewportWidth_ = width;
        camera.viewportHeight_ = height;
        // Reset once per frame, before either eye is drawn, so in stereo the second eye does not
        // wipe the counts of the first.
        settings_.resetFrameStats();
        // In mono the firstEye argument has no effect; in stereo this prepares the left eye.
        setupCamera(aspect, camera, true);
    }
    {
        ProfilerSection section(SECTION_RENDER_AUDIO);
        // A frame time supplied through the settings takes the place of the global clock.
        audioTimer_ += settings_.frameTimeMs_ ? *settings_.frameTimeMs_ : FrameClock::getInstance().getFrameTime();
        if (audioTimer_ > AUDIBLE_WALK_PERIOD_MS) {
            if (audibleWalk)
                audibleWalk(root_, settings_);
            // Subtracts one period instead of zeroing, so the remainder carries over and the
            // average rate holds. After a 250 ms frame the walk runs once and 150 ms remain, so
            // the next frame runs it again. The timer also advances while no walk is plugged in.
            audioTimer_ -= AUDIBLE_WALK_PERIOD_MS;
        }
    }
    {
        ProfilerSection section(SECTION_RENDER_GEOMETRY);
        if (device_)
            device_->enableDepthTest();
        if (!settings_.stereo_) {
            rootPass_.render(root_);
        } else {
            if (device_)
                device_->setDrawBuffer(settings_.leftDrawBuffer_);
            rootPass_.render(root_);
            // A render listener may have deleted the camera or the root.
            if (camera_ && root_) {
                // Overwrites the left eye's matrices in the same pass camera, so the left eye must
                // be fully drawn first. After a stereo frame, project and unProject therefore work
                // with the right eye.
                setupCamera(aspect, camera, false);
                if (device_)
                    device_->setDrawBuffer(settings_.rightDrawBuffer_);
                rootPass_.render(root_);
            }
        }
    }
    {
        ProfilerSection section(SECTION_DEBUG_RENDERING);
        if ((settings_.debugDraw_.categoryMask_ & 0xff) != 0)
            settings_.debugDraw_.flush();
        // Cleared even when the mask let nothing be flushed; otherwise the hidden shapes would
        // pile up from frame to frame.
        settings_.debugDraw_.clear();
    }
}

// Needs a camera: camera_ is dereferenced unchecked, and render tests it before each call.
void SceneRenderer::setupCamera(float aspect, PassCamera& passCamera, bool firstEye)
{
    Camera& camera = *camera_;
    const Matrix4& world = camera.getWorldMatrix();
    Matrix4 projection;
    // Elements 12 to 14 hold the translation. In stereo this stays the midpoint between the eyes,
    // while cameraMatrix_ below moves to the eye being drawn.
    settings_.cameraPosition_ = Vector3(world[12], world[13], world[14]);
    if (!settings_.stereo_) {
        settings_.cameraMatrix_ = world;
        MathUtil::buildPerspective(projection, camera.getFovy(), aspect, camera.getNearClip(), camera.getFarClip());
    } else {
        float half = camera.getEyeSeparation() * 0.5f;
        // The left eye moves against the camera's x axis, the right eye along it.
        if (firstEye)
            half = -half;
        Vector3 xAxis(world[0], world[1], world[2]);
        // Normalized so that a scale in the camera's world matrix does not change the eye
        // separation.
        MathUtil::normalize(xAxis);
        Matrix4 eye = world;
        eye[12] += xAxis.x * half;
        eye[13] += xAxis.y * half;
        eye[14] += xAxis.z * half;
        settings_.cameraMatrix_ = eye;
        const float nearClip = camera.getNearClip();
        float left, right, bottom, top;
        MathUtil::getFrustumExtents(camera.getFovy(), aspect, nearClip, &left, &right, &bottom, &top);
        // Keeping the focal distance at or beyond the near plane avoids dividing by a zero focal
        // distance and limits the shift to half the eye separation.
        const float focal = std::max(camera.getFocalDistance(), nearClip);
        // Scales the eye's offset from the focal distance down to the near plane, so that both
        // frusta cover the same area at the focal distance. With separation 0.06, near 0.1 and
        // focal 3, the left eye has half -0.03 and shift -0.001: extents of -0.05 and 0.05 become
        // -0.049 and 0.051, turning its view towards the right.
        const float shift = half * nearClip / focal;
        left -= shift;
        right -= shift;
        MathUtil::buildPerspectiveOffCenter(projection, left, right, bottom, top, nearClip, camera.getFarClip());
    }
    passCamera.worldMatrix_ = settings_.cameraMatrix_;
    MathUtil::invertAffine(passCamera.worldMatrix_, passCamera.viewMatrix_);
    passCamera.projectionMatrix_ = projection;
    // Comes after the view and projection matrices are both in place, since it combines them.
    passCamera.updateViewProjection();
    passCamera.refreshAxes();
    passCamera.cameraNode_ = camera_;
    if (device_) {
        device_->setViewMatrix(passCamera.viewMatrix_);
        device_->setProjectionMatrix(passCamera.projectionMatrix_);
    }
}

void SceneRenderer::project(const Vector3& world, float& x, float& y, float& depth)
{
    // Uses the matrices and viewport size left by the latest camera set-up and frame, so a camera
    // moved since then has no effect until the next render.
    PassCamera& camera = rootPass_.getCamera();
    const float viewport[4] = {0.0f, 0.0f, static_cast<float>(settings_.viewportWidth_),
                               static_cast<float>(settings_.viewportHeight_)};
    MathUtil::project(world, camera.projectionMatrix_, camera.viewMatrix_, viewport, &x, &y, &depth);
}

Vector3 SceneRenderer::unProject(float x, float y, float depth)
{
    PassCamera& camera = rootPass_.getCamera();
    const float viewport[4] = {0.0f, 0.0f, static_cast<float>(settings_.viewportWidth_),
                               static_cast<float>(settings_.viewportHeight_)};
    Vector3 out;
    // The reverse of project with the same matrices and viewport: passing the x, y and depth that
    // project returned gives back the world point, within rounding.
    MathUtil::unproject(x, y, depth, camera.projectionMatrix_, camera.viewMatrix_, viewport, &out.x, &out.y, &out.z);
    return out;
}
