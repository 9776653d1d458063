// The window-creation record the application shell fills (from game.xml) and
// hands to IRenderDevice::createRenderWindow. Fields the window does not read
// are kept so the record keeps its shape for the shell.
#pragma once

#include <string>

struct RenderWindowSettings {
    int reserved0 = 5;
    int width = 256;
    int height = 256;
    bool depthBitsSelection = true;
    int depthBitsSelector = 0;  // 1 gives 16 bits, 3 gives 32 bits, any other value 24
    bool stencil = false;
    int stencilSelector = 0;    // 1, 2, 3, 4 give 1, 4, 8, 16 bits; otherwise 8 with 24-bit depth
    int bitsPerPixel = 32;      // full screen only; a window takes the desktop's depth
    bool fullscreen = true;
    int reserved1 = -1;
    int reserved2 = -1;
    int reserved3 = 60;
    bool verticalSync = true;
    bool multisampling = false;
    int multisampleCount = 2;
    float gammaRed = 1.0f;      // a missing (0) or negative gamma is taken as 1.0
    float gammaGreen = 1.0f;
    float gammaBlue = 1.0f;
    int reserved4 = 0;
    std::string reservedText0;
    int reserved5 = 0;
    std::string reservedText1;
    int windowMode = 0;         // 0 no frame, 1 normal window, 2 resizable
    std::string caption;
    bool reservedFlag = false;
    bool stereoQuadBuffer = false;
};
