// The render-pass tree: construction, the scene and shadow-generation
// passes, pass states and cameras.
#include "scenegraph/renderer/RenderPass.h"

#include "scenegraph/renderer/LightScissor.h"
#include "scenegraph/renderer/RenderItem.h"
#include "scenegraph/renderer/RenderItemUtil.h"
#include "scenegraph/renderer/RenderQueue.h"
#include "scenegraph/renderer/RenderStatePresets.h"
#include "scenegraph/renderer/SceneRendererSettings.h"

#include "base/log/Profiler.h"
#include "base/math/MathUtil.h"
#include "render/IRenderDevice.h"
#include "render/IRenderTexture.h"

#include <algorithm>

// Runs a render pass over a scene graph: shapes are culled into lists, then for a preset row a
// queue is built and sorted, device states are set, the queue is drawn and some states are put
// back. A scene pass walks the row table in order and on the way hands its shadow and reflection
// children to hooks; a shadow-generation pass draws a single row. currentDepth_ is shared by all
// passes and tells the sorting which depth is running, so passes must run nested, one at a time.
int RenderPass::currentDepth_ = 0;
RenderPassHooks RenderPass::hooks_;

namespace {

enum ProfilerSectionId {
    SECTION_BUILD_SHADOW_QUEUES = 20,
    SECTION_SORT_SHADOW_QUEUES = 21,
    SECTION_DRAW_SHADOW_QUEUE = 22,
    SECTION_BUILD_QUEUES = 32,
    SECTION_SORT_QUEUES = 33,
    SECTION_DRAW_QUEUE = 34
};

uint32_t constructionFlags(uint32_t flags, uint32_t depth)
{
    if (depth == 0)
        flags &= ~uint32_t(RenderPass::FLAG_PARENT_DISTANCES);
    // Ends the tree: passes at depth 0 and 1 may have children, those at depth 2 may not, whatever
    // flags they were given.
    if (depth >= 2)
        flags &= ~uint32_t(RenderPass::FLAG_SHADOW_CHILD | RenderPass::FLAG_REFLECTION_CHILD);
    return flags;
}

} // namespace

RenderPass::RenderPass(SceneRendererSettings* settings, uint32_t flags, uint32_t depth, RenderPass* parent)
    : settings_(settings), flags_(constructionFlags(flags, depth)), depth_(depth), camera_(settings), parent_(parent)
{
    // The trimmed flags_ are tested, not the parameter, which would bypass the depth limit. The
    // children are owned here, and deleting one takes its own children with it.
    if (flags_ & FLAG_SHADOW_CHILD)
        shadowChild_ = new RenderPass(settings, SHADOW_CHILD_FLAGS, depth + 1, this);
    if (flags_ & FLAG_REFLECTION_CHILD)
        reflectionChild_ = new RenderPass(settings, REFLECTION_CHILD_FLAGS, depth + 1, this);
    if (flags_ & FLAG_LIGHT_QUEUE)
        lightQueue_ = new RenderQueue(settings);
    camera_.shadowGeneration_ = (flags_ & FLAG_SHADOW_GENERATION) != 0;
}

RenderPass::~RenderPass()
{
    delete shadowChild_;
    delete reflectionChild_;
    delete lightQueue_;
}

void RenderPass::setProjectiveDepth(bool on)
{
    flags_ = on ? (flags_ | FLAG_PROJECTIVE_DEPTH) : (flags_ & ~uint32_t(FLAG_PROJECTIVE_DEPTH));
}

RenderPass* RenderPass::getRootPass()
{
    RenderPass* pass = this;
    while (pass->parent_)
        pass = pass->parent_;
    return pass;
}

const Vector3& RenderPass::distanceOrigin() const
{
    return (flags_ & FLAG_PARENT_DISTANCES) && parent_ ? parent_->camera_.position_ : camera_.position_;
}

void RenderPass::render(Node* root)
{
    root_ = root;
    currentDepth_ = static_cast<int>(depth_);
    if (flags_ & FLAG_SHADOW_GENERATION)
        renderShadowGenPass();
    else
        renderScenePass();
    // Hands the depth back to the parent, which may still be partway through its rows: a
    // reflection pass at depth 1 leaves 0, so the root's next sort reads the depth 0 distances
    // again. This relies on children being made at depth + 1.
    if (depth_ != 0)
        currentDepth_ = static_cast<int>(depth_) - 1;
}

void RenderPass::clearLists()
{
    items_.clear();
    mainList_.clear();
    refractiveList_.clear();
    reflectiveList_.clear();
}

void RenderPass::sortItems(std::vector<RenderItem*>& items)
{
    RenderItemUtil::sortRenderItems(items, currentDepth_);
}

void RenderPass::drawPassType(int passType, const std::vector<Shape*>& shapes, int buildSection, int sortSection,
                              int drawSection, bool skipClear)
{
    const PassTypePreset& row = RenderStatePresets::row(passType);
    {
        ProfilerSection section(buildSection);
        buildQueue(passType, items_, shapes);
    }
    if (!items_.empty()) {
        {
            ProfilerSection section(sortSection);
            sortItems(items_);
        }
        applyPassState(row, skipClear);
        // Additive rows only: with ONE, ONE blending a fragment that adds black leaves the target
        // unchanged, so a light's draws can be cut to a rectangle. Drawing into a texture, or
        // fogFree returning false, turns it off. The flag is on only while drawQueue runs.
        lightScissor_ = LightScissor::isEnabled() && row.passSequence == 1 && row.blend && row.blendSrc == BLEND_ONE &&
                        row.blendDst == BLEND_ONE && !camera_.renderTarget_ && LightScissor::fogFree(*settings_);
        {
            ProfilerSection section(drawSection);
            drawQueue(items_);
        }
        lightScissor_ = false;
        resetPassState(row);
    } else if (!skipClear && row.clearMask != 0 && settings_->device_) {
        // A row with nothing to draw still clears, or later rows would draw over what the target
        // held before.
        settings_->device_->clear(row.clearMask, row.clearColor, row.clearDepth, row.clearStencil);
    }
    items_.clear();
}

void RenderPass::renderScenePass()
{
    if (root_)
        cullLights(root_);
    if (lightQueue_)
        lightQueue_->sortLights();
    if (root_)
        cullShapes(root_, false, camera_.position_);
    requestShadersAhead(mainList_, -1, RenderStatePresets::PASS_DEPTH);
    if (flags_ & FLAG_SCREEN_GRAB)
        requestShadersAhead(refractiveList_, -1, RenderStatePresets::PASS_DEPTH);

    // If several rows are of the shadow-map kind, the first one reached does the work for the
    // whole pass.
    shadowsDone_ = false;
    PassTypePreset* rows = RenderStatePresets::get();
    // The preset table is shared, so this row is rewritten from the settings on every scene pass,
    // before the loop below reads it.
    PassTypePreset& first = rows[RenderStatePresets::PASS_FIRST_LIGHT];
    for (int i = 0; i < 4; ++i)
        first.clearColor[i] = settings_->backgroundColor_[i];
    first.fillMode = settings_->wireframe_ ? 1 : 2;

    for (int i = 0; i < RenderStatePresets::PASS_TYPE_COUNT; ++i) {
        const PassTypePreset& row = rows[i];
        switch (row.kind) {
        case PassTypePreset::KIND_DRAW:
            if (i != RenderStatePresets::PASS_DEPTH)
                drawPassType(i, mainList_, SECTION_BUILD_QUEUES, SECTION_SORT_QUEUES, SECTION_DRAW_QUEUE, false);
            break;
        case PassTypePreset::KIND_SHADOW_MAPS:
            if ((flags_ & FLAG_SHADOW_CHILD) && (flags_ & FLAG_LIGHT_QUEUE) && !shadowsDone_) {
                if (hooks_.renderShadowMaps && shadowChild_ && !lightQueue_->getShadowLights().empty())
                    hooks_.renderShadowMaps(*this, *shadowChild_, root_, lightQueue_->getShadowLights());
                shadowsDone_ = true;
            }
            break;
        case PassTypePreset::KIND_SCREEN_GRAB:
            if ((flags_ & FLAG_SCREEN_GRAB) && !refractiveList_.empty()) {
                grabScreen();
                renderRefractiveShapes();
            }
            break;
        default: // markers draw nothing
            break;
        }
        // Comes after the switch, so the PASS_ALL_LIGHTS row is done and the next has not begun.
        // The nested pass changes target, viewport and winding, so the hook has to put them back
        // (restoreParentTarget) for the rows that follow.
        if (i == RenderStatePresets::PASS_ALL_LIGHTS && (flags_ & FLAG_REFLECTION_CHILD) && reflectionChild_ &&
            hooks_.renderReflections && !reflectiveList_.empty())
            hooks_.renderReflections(*this, *reflectionChild_, root_, reflectiveList_);
    }

    if (lightQueue_)
        lightQueue_->clear();
    clearLists();
}

void RenderPass::renderShadowGenPass()
{
    // When casters were collected beforehand, mainList_ is used as it stands. Otherwise the cull
    // is given the parent camera's position, if there is a parent, rather than this pass's own.
    if (!castersCollected_ && root_)
        cullShapes(root_, true, parent_ ? parent_->camera_.position_ : camera_.position_);
    const int row = (flags_ & FLAG_PROJECTIVE_DEPTH) ? RenderStatePresets::PASS_SHADOW_PROJECTIVE
                                                     : RenderStatePresets::PASS_SHADOW_LINEAR;
    requestShadersAhead(mainList_, row);
    drawPassType(row, mainList_, SECTION_BUILD_SHADOW_QUEUES, SECTION_SORT_SHADOW_QUEUES, SECTION_DRAW_SHADOW_QUEUE,
                 false);
    // Also drops casters collected beforehand, so they serve one render call.
    clearLists();
}

void RenderPass::applyPassState(const PassTypePreset& row, bool skipClear)
{
    IRenderDevice* device = settings_->device_;
    if (!device)
        return;
    if (!skipClear && row.clearMask != 0)
        device->clear(row.clearMask, row.clearColor, row.clearDepth, row.clearStencil);
    device->setColorWriteMask(row.colorWrite[0], row.colorWrite[1], row.colorWrite[2], row.colorWrite[3]);
    if (row.depthWrite)
        device->enableDepthWrite();
    else
        device->disableDepthWrite();
    if (row.depthFunc == CMP_ALWAYS) {
        device->disableDepthTest();
    } else {
        device->enableDepthTest();
        device->setDepthFunc(row.depthFunc);
    }
    if (row.blend)
        device->setBlendFunc(row.blendSrc, row.blendDst);
    else
        device->setBlendFunc(BLEND_ONE, BLEND_ZERO);
    device->setCullMode(row.cullMode);
    if (row.fillMode != FILL_SOLID)
        device->setFillMode(row.fillMode);
}

void RenderPass::resetPassState(const PassTypePreset& row)
{
    IRenderDevice* device = settings_->device_;
    if (!device)
        return;
    device->setColorWriteMask(true, true, true, true);
    // applyPassState does not set the alpha test, so one left on by a draw would carry into the
    // next row. Depth, blend and cull states are not restored, as the next applyPassState sets
    // them anew.
    device->setAlphaTest(CMP_ALWAYS, 0.0f);
    if (row.fillMode != FILL_SOLID)
        device->setFillMode(FILL_SOLID);
}

void RenderPass::applyCamera(uint32_t width, uint32_t height, bool viewIsSet)
{
    if (settings_->device_)
        settings_->device_->setViewport(0, 0, static_cast<int>(width), static_cast<int>(height));
    camera_.viewportWidth_ = width;
    camera_.viewportHeight_ = height;
    camera_.updateViewProjection();
    // False means the world matrix has to follow from the view matrix; true leaves worldMatrix_ as
    // the caller set it. This must come before refreshAxes, which reads the position and axes from
    // worldMatrix_.
    if (!viewIsSet)
        MathUtil::invertAffine(camera_.viewMatrix_, camera_.worldMatrix_);
    camera_.refreshAxes();
    if (settings_->device_)
        settings_->device_->setFlipCulling(camera_.flipCulling_);
}

void RenderPass::restoreParentTarget()
{
    IRenderDevice* device = settings_->device_;
    if (!parent_ || !device)
        return;
    // Works from what the parent's camera remembers of its target, size and winding, so a child
    // must leave those fields alone.
    const PassCamera& parentCamera = parent_->camera_;
    device->setRenderTarget(parentCamera.renderTarget_);
    device->setViewport(0, 0, static_cast<int>(parentCamera.viewportWidth_),
                        static_cast<int>(parentCamera.viewportHeight_));
    device->setFlipCulling(parentCamera.flipCulling_);
}
