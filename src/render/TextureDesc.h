// What a caller fills before asking the render device for a texture. The
// device copies what it needs; the pixel data stays the caller's.
#pragma once

#include "base/3d/PixelFormat.h"
#include "render/RenderTypes.h"

#include <cstdint>

struct TextureDesc {
    // Usage bit marking a texture that will be a render-target attachment.
    static const unsigned USAGE_RENDER_TARGET = 0x10;

    const void* data = nullptr;   // initial pixels, or null for an uninitialised texture
    uint8_t mipsInData = 0;       // true: data holds every level, level after level
    int mipLevels = -1;           // highest level wanted; -1 (or above the size's limit) = full chain
    int width = 512;              // texels; 0 counts as 1
    int height = 512;
    int depth = 1;
    int type = TEX_2D;            // TextureType
    int format = PF_BYTE_RGB24;   // PixelFormat
    unsigned usage = 5;
    int minFilter = FILTER_LINEAR;
    int mipFilter = FILTER_POINT;
    int magFilter = FILTER_LINEAR;
    int wrapS = WRAP_REPEAT;
    int wrapT = WRAP_REPEAT;
    int wrapR = WRAP_REPEAT;
    float borderColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float maxAnisotropy = 2.0f;
    // For the device's log lines about a render target it had to make
    // smaller or larger: who asks ("material 'water'") and for what
    // ("Reflectionmap resolution"); null says "render target", "side".
    const char* owner = nullptr;
    const char* what = nullptr;
};
