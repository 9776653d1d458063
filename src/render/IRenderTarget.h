// Anything the device can draw into: the window or a render texture.
#pragma once

class IRenderDevice;

class IRenderTarget {
public:
    virtual ~IRenderTarget() {}
    virtual bool isRenderTexture() = 0;
    virtual int getWidth() = 0;
    virtual int getHeight() = 0;
    // Writes exactly getPixelDataSize() bytes.
    virtual void readPixels(void* destination, IRenderDevice* device) = 0;
    virtual unsigned getPixelDataSize() = 0;
    // Whether the target's rows run upside down (inverts the culling winding).
    virtual bool isFlipped() = 0;
};
