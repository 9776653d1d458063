// Shadow-map rendering with the shadow-generation pass.
#include "scenegraph/renderer/ShadowMapRenderer.h"

#include "scenegraph/Camera.h"
#include "scenegraph/LightSource.h"
#include "scenegraph/Shape.h"
#include "scenegraph/renderer/LightRenderRecord.h"
#include "scenegraph/renderer/NPlaneFrustum.h"
#include "scenegraph/renderer/RenderPass.h"
#include "scenegraph/renderer/RenderStatePresets.h"
#include "scenegraph/renderer/RenderTargetLevelUtil.h"
#include "scenegraph/renderer/SceneRendererSettings.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/log/Log.h"
#include "base/math/BoundingVolume.h"
#include "base/math/MathUtil.h"
#include "render/IRenderDevice.h"
#include "render/IRenderTexture.h"
#include "render/ITextureObject.h"
#include "render/TextureDesc.h"

#include <algorithm>
#include <string>

namespace {

// The camera node's near distance when the pass has none to ask.
const float DEFAULT_NEAR_CLIP = 0.25f;

// Applies b first and a second, so the bias and the face rotation below stand on the left.
Matrix4 product(const Matrix4& a, const Matrix4& b)
{
    Matrix4 out;
    MathUtil::multiply(out, a, b);
    return out;
}

// The light's name for log lines; records made without a light have none.
const char* lightName(const LightRenderRecord& record)
{
    return record.light_ ? record.light_->getName() : "(unnamed)";
}

// A map that cannot be made or drawn into is given up for good, with one
// log line: sampling it would darken every receiver of the light.
void giveUpShadowMap(LightRenderRecord& record, const std::string& what)
{
    record.shadowMapFailed_ = true;
    Log::getInstance() << "Error: No shadows from light \"" << lightName(record) << "\": " << what
                       << "; the light is drawn without shadows from now on\n";
}

// Attaches the texture face to the level target and draws into it; false
// (logged, and the map given up) when the target refuses the texture.
bool bindTarget(IRenderDevice& device, PassCamera& camera, IRenderTexture* target, LightRenderRecord& record,
                int face)
{
    // Must not be null; renderShadowMaps checks it before coming here. Level targets are shared
    // between maps, so the texture is attached anew for each light and each cube face.
    ITextureObject* texture = record.shadowTexture_;
    if (!target->attachTexture(0, texture, face, 0)) {
        giveUpShadowMap(record, "its render target refuses its shadow map of size " +
                                    std::to_string(texture->getWidth()));
        return false;
    }
    device.setRenderTarget(target);
    camera.renderTarget_ = target;
    return true;
}

} // namespace

unsigned ShadowMapRenderer::mapSize(const LightRenderRecord& record, const SceneRendererSettings& settings)
{
    // A resolution of zero or less counts as 1, since casting a negative number to unsigned would
    // ask for a huge map. The result is then raised to the smallest side that is still worth
    // drawing.
    const unsigned size =
        settings.getShadowMapSize(record.depthMapResolution_ > 0 ? unsigned(record.depthMapResolution_) : 1u);
    return std::max(size, unsigned(SMALLEST_MAP_SIDE));
}

void ShadowMapRenderer::install()
{
    // RenderPass reaches this class only through the function pointer set here, so this has to run
    // before a pass can have its shadow maps drawn.
    RenderPass::hooks().renderShadowMaps = &ShadowMapRenderer::renderShadowMaps;
}

ShadowMapAlgorithm::Boxes ShadowMapRenderer::viewSpaceBoxes(const std::vector<Shape*>& shapes, const Matrix4& view,
                                                            unsigned requiredShapeFlags)
{
    ShadowMapAlgorithm::Boxes boxes;
    for (Shape* shape : shapes) {
        // All the required bits must be set; passing 0 therefore accepts every shape, which is how
        // the caster list is converted.
        if ((shape->getShapeFlags() & requiredShapeFlags) != requiredShapeFlags)
            continue;
        BoundingAxisAlignedBox box;
        // Merging through the view matrix brings the world volume into the camera's view space,
        // the space in which fitFocused expects its boxes. The volume is dereferenced unchecked,
        // so each listed shape must have one.
        box.merge(*shape->getWorldBoundingVolume(RawTransformGroup::CHANNEL_RENDER), &view);
        boxes.push_back(box);
    }
    return boxes;
}

// Works through the lights one at a time: make the map on first use, bind it to its level target,
// fit the light camera, then draw the casters. The scene pass must have filled its main list
// beforehand, because the receivers are taken from it. A light that fails is given up and skipped,
// and the others still get their maps.
void ShadowMapRenderer::renderShadowMaps(RenderPass& scenePass, RenderPass& shadowPass, Node* root,
                                         const std::vector<LightRenderRecord*>& lights)
{
    SceneRendererSettings& settings = *shadowPass.getSettings();
    IRenderDevice* device = settings.device_;
    if (lights.empty() || !device || !root)
        return;
    PassCamera& top = scenePass.getCamera();
    PassCamera& camera = shadowPass.getCamera();
    // Receivers depend on the viewer alone, so one list serves all lights.
    const ShadowMapAlgorithm::Boxes receivers =
        viewSpaceBoxes(scenePass.getMainList(), top.viewMatrix_, Shape::RECEIVES_SHADOWS);

    for (LightRenderRecord* record : lights) {
        // Once per frame: the second eye of a stereo frame reuses the maps.
        if (!record || record->frameStamp_ == settings.frameCounter_ ||
            record->type_ == LightRenderRecord::TYPE_AMBIENT)
            continue;
        // Stamped before anything can fail, so a light whose map can't be made is not tried again
        // for the second eye.
        record->frameStamp_ = settings.frameCounter_;
        setupLightShadowMap(*record, settings);
        ITextureObject* texture = record->shadowTexture_;
        if (!texture) {
            giveUpShadowMap(*record, "the device can't make its shadow map of size " +
                                         std::to_string(mapSize(*record, settings)));
            continue;
        }
        // The level indexes a fixed array, so one beyond its end is treated like a target that was
        // never made.
        IRenderTexture* target = record->targetLevel_ < unsigned(SceneRendererSettings::LEVEL_TARGET_COUNT)
                                     ? settings.levelTargets_[record->targetLevel_]
                                     : nullptr;
        if (!target) {
            // The short line is the one tools and players have always seen
            // for this; the next says what it means.
            Log::getInstance() << "happend: " << record->targetLevel_ << "\n";
            giveUpShadowMap(*record, "the device can't make the render target (level " +
                                         std::to_string(record->targetLevel_) + ") for its shadow map of size " +
                                         std::to_string(texture->getWidth()));
            continue;
        }
        // Taken from the texture and not from the settings, because the device may have made the
        // map smaller than asked.
        const int size = texture->getWidth();

        if (record->type_ == LightRenderRecord::TYPE_POINT) {
            shadowPass.setProjectiveDepth(false);
            // Each cube face needs its own attachment, camera and render. One refused face ends
            // the loop, since the map has been given up by then.
            for (int face = 0; face < 6; ++face) {
                if (!bindTarget(*device, camera, target, *record, face))
                    break;
                setupPointLightFace(shadowPass, face, *record, size);
                shadowPass.render(root);
            }
            continue;
        }

        shadowPass.setProjectiveDepth(true);
        if (!bindTarget(*device, camera, target, *record, 0))
            continue;
        ShadowMapAlgorithm::Boxes casters;
        NPlaneFrustum casterVolume;
        if (record->type_ == LightRenderRecord::TYPE_DIRECTIONAL) {
            // Elements 8 to 10 are the light's z axis, which points back toward the light. Scaled
            // to the extrusion distance, 200 by default, it is the sweep that takes in casters
            // behind the viewer or off screen.
            const ShadowLightParameters light = ShadowLightParameters::fromRecord(*record);
            // Casters outside the view still throw shadows into it: cull
            // against the view swept back toward the light.
            Vector3 offset(light.worldMatrix[8], light.worldMatrix[9], light.worldMatrix[10]);
            MathUtil::normalize(offset);
            offset *= light.shadowExtrusionDistance;
            casterVolume.buildShadowCasterVolume(offset, top.viewMatrix_, top, light.shadowFarDistance);
            camera.cullingBody_ = &casterVolume;
            // Stays set from this cull through the render below and is cleared at the end of the
            // loop body, so it does not carry over to the next light.
            shadowPass.castersCollected_ = true;
            // The current depth is state shared by all passes. Culling has to run under the shadow
            // pass's own depth, and the previous value is put back so that the calling pass
            // continues under its own.
            const int depth = RenderPass::getCurrentDepth();
            RenderPass::setCurrentDepth(static_cast<int>(shadowPass.getDepth()));
            shadowPass.cullShapes(root, true, top.position_);
            RenderPass::setCurrentDepth(depth);
            casters = viewSpaceBoxes(shadowPass.getMainList(), top.viewMatrix_, 0);
        }
        // For a spot light the caster list is still empty here, which does no harm: its fit uses
        // neither list.
        setupLightCamera(shadowPass, receivers, casters, *record, size);
        const bool depthFormat = PixelFormatUtil::isDepth(texture->getFormat());
        // The polygon offset applies only to maps with a depth format. It is device state, so it
        // is taken back right after the render; otherwise it would shift the depth of whatever is
        // drawn next.
        if (depthFormat)
            device->enablePolygonOffset(record->material_.depthBias[1], 0.0f, false);
        shadowPass.render(root);
        if (depthFormat)
            device->disablePolygonOffset(false);
        shadowPass.castersCollected_ = false;
    }
    // bindTarget has redirected the device for every light drawn, so the parent's target is
    // restored once after the loop.
    shadowPass.restoreParentTarget();
}

ITextureObject* ShadowMapRenderer::createShadowTexture(SceneRendererSettings& settings, int size, bool cube,
                                                       int format, const char* owner, const char* what)
{
    if (!settings.device_)
        return nullptr;
    TextureDesc desc;
    desc.owner = owner;
    desc.what = what;
    desc.width = size;
    desc.height = size;
    desc.type = cube ? TEX_CUBE : TEX_2D;
    desc.format = format;
    desc.usage = TextureDesc::USAGE_RENDER_TARGET;
    desc.mipLevels = 0;
    desc.mipFilter = FILTER_NONE;
    // Averaging stored distances is misleading: 0.2 and 0.8 give 0.5, a depth that belongs to
    // neither surface. Float maps are therefore read unfiltered.
    const int filter = PixelFormatUtil::isFloat(format) ? FILTER_POINT : FILTER_LINEAR;
    desc.minFilter = filter;
    desc.magFilter = filter;
    // Outside a 2D map counts as lit.
    const int wrap = cube ? WRAP_CLAMP_TO_EDGE : WRAP_CLAMP_TO_BORDER;
    desc.wrapS = desc.wrapT = desc.wrapR = wrap;
    for (float& c : desc.borderColor)
        c = 1.0f;
    return settings.device_->createTexture(desc);
}

void ShadowMapRenderer::setupLightShadowMap(LightRenderRecord& record, SceneRendererSettings& settings)
{
    // A map is made once and kept. While the record holds a texture, a change of shadow quality or
    // resolution does not resize it.
    if (record.shadowTexture_ || !settings.device_)
        return;
    const bool cube = record.type_ == LightRenderRecord::TYPE_POINT;
    const int format = cube ? RenderStatePresets::getCubeShadowFormat() : RenderStatePresets::getShadowFormat();
    const unsigned size = mapSize(record, settings);
    // The same rule as in mapSize but without its minimum, so the two differ only when the minimum
    // raised the size, and that is when the log line is due.
    const unsigned asked =
        settings.getShadowMapSize(record.depthMapResolution_ > 0 ? unsigned(record.depthMapResolution_) : 1u);
    if (asked < size)
        Log::getInstance() << "Error: light \"" << lightName(record) << "\": depthMapResolution "
                           << record.depthMapResolution_ << " gives a shadow map of " << asked
                           << ", too small to draw a shadow; made at " << size << "\n";
    // The device fits the map into the scene's render-map budget, with a
    // line naming the light when it has to make it smaller.
    const std::string owner = std::string("light \"") + lightName(record) + "\"";
    const std::string what = "shadow map (depthMapResolution " + std::to_string(record.depthMapResolution_) + ")";
    ITextureObject* texture =
        createShadowTexture(settings, static_cast<int>(size), cube, format, owner.c_str(), what.c_str());
    // The record stays unchanged; renderShadowMaps finds its texture still null and gives the map
    // up there.
    if (!texture)
        return;
    record.shadowTexture_ = texture;
    // Computed from the width the texture really got, so that the level matches a map the device
    // has reduced.
    record.targetLevel_ = RenderTargetLevelUtil::computeLevel(texture->getWidth(), format);
    // The result is not used here: renderShadowMaps looks the target up in levelTargets_ by the
    // level just stored, and an empty slot there counts as failure.
    RenderTargetLevelUtil::getLevelTarget(settings, texture);
}

Matrix4 ShadowMapRenderer::biasMatrix(bool depthFormat, float depthScale)
{
    Matrix4 bias;
    // Brings clip coordinates of -1..1 to texture coordinates of 0..1: -1 becomes 0, 0 becomes 0.5
    // and 1 stays 1. The offsets stand in the translation column and so are multiplied by w, which
    // keeps them right after the perspective divide.
    bias[0] = 0.5f;
    bias[5] = 0.5f;
    bias[12] = 0.5f;
    bias[13] = 0.5f;
    if (depthFormat) {
        bias[10] = 0.5f;
        bias[14] = 0.5f;
    } else {
        // Other formats get z divided by the depth scale, halved and not offset: with a scale of
        // 100, z = 40 becomes 0.2. The scale must not be zero.
        bias[10] = 0.5f / depthScale;
        bias[14] = 0.0f;
    }
    return bias;
}

void ShadowMapRenderer::setupLightCamera(RenderPass& shadowPass, const ShadowMapAlgorithm::Boxes& receivers,
                                         const ShadowMapAlgorithm::Boxes& casters, LightRenderRecord& record,
                                         int size)
{
    PassCamera& camera = shadowPass.getCamera();
    RenderPass* parent = shadowPass.getParent();
    // The fit is made for the viewer, whose camera belongs to the parent pass; the shadow pass's
    // own camera receives the result.
    const PassCamera& top = parent ? parent->getCamera() : camera;
    const ShadowLightParameters light = ShadowLightParameters::fromRecord(record);
    float depthScale = 1.0f;
    ShadowMapAlgorithm algorithm;
    if (light.type == LightRenderRecord::TYPE_DIRECTIONAL) {
        const float nearClip = top.cameraNode_ ? top.cameraNode_->getNearClip() : DEFAULT_NEAR_CLIP;
        algorithm.fitFocused(light, top, nearClip, receivers, casters, camera.viewMatrix_, camera.projectionMatrix_,
                             depthScale);
    } else {
        algorithm.fitProjective(light, top, camera.viewMatrix_, camera.projectionMatrix_, depthScale);
    }
    // The fit writes only the view and projection matrices, so this must come before
    // viewProjectionMatrix_ is read for the shadow matrix.
    shadowPass.applyCamera(unsigned(size), unsigned(size), false);
    // Must match the format actually drawn into, since it selects the depth row of the bias
    // matrix; the preset decides only when there is no texture.
    const bool depthFormat = record.shadowTexture_ ? PixelFormatUtil::isDepth(record.shadowTexture_->getFormat())
                                                   : RenderStatePresets::isDepthShadowFormat();
    // Takes a world position straight to map coordinates and depth, for looking up the map.
    record.shadowMatrix_ = product(biasMatrix(depthFormat, depthScale), camera.viewProjectionMatrix_);
    record.depthScale_ = depthScale;
    // Stored as the reciprocal, unlike the record's value: a scale of 50 becomes 0.02.
    camera.depthScale_ = 1.0f / depthScale;
}

void ShadowMapRenderer::setupPointLightFace(RenderPass& shadowPass, int face, LightRenderRecord& record, int size)
{
    PassCamera& camera = shadowPass.getCamera();
    const ShadowLightParameters light = ShadowLightParameters::fromRecord(record);
    Matrix4 rotation;
    MathUtil::buildCubeFaceRotation(rotation, face);
    Matrix4 translation;
    translation[12] = -light.worldMatrix[12];
    translation[13] = -light.worldMatrix[13];
    translation[14] = -light.worldMatrix[14];
    // The translation acts first and brings the light to the origin; only then does the rotation
    // turn about the light itself.
    camera.viewMatrix_ = product(rotation, translation);
    // A range of zero or less would put the far plane before the near one at 0.1 and spoil the
    // reciprocal below.
    const float range = light.range > 0.0f ? light.range : 1.0f;
    // With 90 degrees and a square aspect the six faces meet edge to edge and cover every
    // direction once.
    MathUtil::buildPerspective(camera.projectionMatrix_, 90.0f, 1.0f, 0.1f, range);
    shadowPass.applyCamera(unsigned(size), unsigned(size), false);
    camera.depthScale_ = 1.0f / range;
}
