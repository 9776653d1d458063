// One queued draw of one material of a shape in one pass type (and light
// set): its shaders, vertex buffer and shader key, which are also what the
// draw list is sorted by.
#pragma once

#include "render/ShaderKey.h"

#include <cstdint>

class IVertexBuffer;
class MaterialRenderSlot;
class Shader;

struct RenderItem {
    static constexpr uint8_t NO_LIGHT_SET = 255;

    MaterialRenderSlot* owner = nullptr; // gives the shape, material and distance
    Shader* vertexShader = nullptr;      // the shader builder's; null until looked up
    Shader* fragmentShader = nullptr;
    IVertexBuffer* vertexBuffer = nullptr; // what the geometry prepares; may be null
    ShaderKey key;
    uint8_t lightIndex = NO_LIGHT_SET;
    uint8_t lodLevel = 0;

    // Forgets the shaders so the key and shaders are rebuilt at next use.
    void invalidate()
    {
        vertexShader = nullptr;
        fragmentShader = nullptr;
    }
};
