// Where the render-pass tree hands work to the shadow-map and the
// reflection/depth-blend code, which plug themselves in at start-up. A hook
// left null skips that step: the frame is then drawn without it.
#pragma once

#include <vector>

class ITextureObject;
class LightRenderRecord;
class Material;
class Node;
class RenderPass;
class Shape;

struct RenderPassHooks {
    // Renders the shadow maps of lights with the shadow-generation child;
    // called once per scene pass of a pass with a shadow child and a light
    // queue, at its first shadow pass type.
    void (*renderShadowMaps)(RenderPass& scenePass, RenderPass& shadowPass, Node* root,
                             const std::vector<LightRenderRecord*>& lights) = nullptr;
    // Renders the reflection maps of the queued reflective shapes with the
    // reflection child, after pass type 1.
    void (*renderReflections)(RenderPass& scenePass, RenderPass& reflectionPass, Node* root,
                              const std::vector<Shape*>& shapes) = nullptr;
    // Renders a depth-blend map into a texture the material has just made
    // for the shape.
    void (*renderDepthBlendMap)(RenderPass& reflectionPass, Node* root, Shape* shape, Material* material,
                                ITextureObject* texture) = nullptr;
};
