// Renders the shadow maps of the frame's shadow-casting lights with the
// shadow-generation pass, before any lit pass type of the scene pass: spot
// lights from the light, point lights into the six faces of a cube map,
// directional lights fitted to what the camera sees of receivers and
// casters. Each light's map is rendered at most once per frame.
#pragma once

#include "scenegraph/renderer/ShadowMapAlgorithm.h"

#include <vector>

class ITextureObject;
class LightRenderRecord;
class Node;
class RenderPass;
class SceneRendererSettings;
class Shape;

class ShadowMapRenderer {
public:
    // The smallest shadow map made: a light asking for less (a
    // depthMapResolution of 3, 0 or -1) gets this, with a line. The device
    // takes 16 x 16 targets, but a spot light's 16 x 16 map loses the
    // shadow under its own slope bias; from 32 every kind of light draws one.
    static constexpr int SMALLEST_MAP_SIDE = 32;

    // The side of the light's map at the shadow quality, clamped to what
    // the device makes and to SMALLEST_MAP_SIDE; the light key names it
    // until the map is made.
    static unsigned mapSize(const LightRenderRecord& record, const SceneRendererSettings& settings);

    // Plugs renderShadowMaps into the render-pass hooks.
    static void install();

    // The hook: scenePass is the pass whose shadow child shadowPass is. A
    // light whose map or target the device cannot make, or whose target
    // refuses the map, is logged once and lights unshadowed from then on.
    static void renderShadowMaps(RenderPass& scenePass, RenderPass& shadowPass, Node* root,
                                 const std::vector<LightRenderRecord*>& lights);

    // Makes the light's shadow texture and its level's target, once: a cube
    // map for point lights, sized by the shadow quality.
    static void setupLightShadowMap(LightRenderRecord& record, SceneRendererSettings& settings);
    // A square render-target texture without mipmaps; null when the device
    // refuses it (the caller logs it, naming the light). owner and what name
    // it in the device's lines (see TextureDesc).
    static ITextureObject* createShadowTexture(SceneRendererSettings& settings, int size, bool cube, int format,
                                               const char* owner = nullptr, const char* what = nullptr);

    // Fits the light camera of a directional or spot light into the shadow
    // pass camera and stores the shadow matrix and depth scale in the record.
    static void setupLightCamera(RenderPass& shadowPass, const ShadowMapAlgorithm::Boxes& receivers,
                                 const ShadowMapAlgorithm::Boxes& casters, LightRenderRecord& record, int size);
    // One 90-degree face of a point light's cube map.
    static void setupPointLightFace(RenderPass& shadowPass, int face, LightRenderRecord& record, int size);

    // The bias matrix that takes clip space to texture space; colour maps
    // keep linear depth divided by depthScale.
    static Matrix4 biasMatrix(bool depthFormat, float depthScale);

    // The world bounding volumes (render channel) of shapes as boxes in the
    // view space of view; only shapes with all of requiredShapeFlags.
    static ShadowMapAlgorithm::Boxes viewSpaceBoxes(const std::vector<Shape*>& shapes, const Matrix4& view,
                                                    unsigned requiredShapeFlags);
};
