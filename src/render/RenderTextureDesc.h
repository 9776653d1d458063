// What the scene renderer fills before asking for a render texture. The
// OpenGL device takes format and size from the colour texture itself.
#pragma once

#include "base/3d/PixelFormat.h"

class ITextureObject;

struct RenderTextureDesc {
    int format = PF_BYTE_RGBA32;
    int width = 0;
    int height = 0;
    int hasDepth = 0;
    int depthFormat = 0;     // 0 default (24 bits), 1 16 bits, 2 24 bits, 3 32 bits
    int hasStencil = 0;
    int stencilFormat = 0;   // 0 or 1 one bit, 2 four, 3 eight, 4 sixteen bits
    ITextureObject* colorTexture = nullptr; // becomes colour attachment 0 (required); not owned
    int cubeFace = 0;        // 0-5 when colorTexture is a cube map
    int zSlice = 0;          // slice when colorTexture is a volume texture
};
