// Renders a depth-blend map: a top view of the scene around a shape whose
// material blends by depth (soft shore lines), made once when the material
// creates the shape's texture, with the reflection pass.
#pragma once

#include "base/math/Matrix4.h"

class ITextureObject;
class Material;
class Node;
class RenderPass;
class Shape;

class DepthBlendMapRenderer {
public:
    // Plugs renderDepthBlendMap into the render-pass hooks.
    static void install();

    // The hook. Runs in the middle of the calling pass's cull walk: the
    // pass depth, target, viewport and winding are given back afterwards.
    static void renderDepthBlendMap(RenderPass& reflectionPass, Node* root, Shape* shape, Material* material,
                                    ITextureObject* texture);

    // The camera above the shape: its world matrix without scale, turned to
    // look down its y axis, 10 units up that axis.
    static Matrix4 computeCameraWorld(const Matrix4& shapeWorld);
    // Orthographic, near 1, far 1000, half-width sqrt(radius^2 / 2).
    static Matrix4 computeProjection(float radius);
};
