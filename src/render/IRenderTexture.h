// An off-screen target whose colour attachments are engine textures.
#pragma once

#include "render/IRenderTarget.h"

class ITextureObject;

class IRenderTexture : public IRenderTarget {
public:
    // The texture of attachment 0; not owned.
    virtual ITextureObject* getTexture() = 0;
    virtual bool attachTexture(unsigned index, ITextureObject* texture, int cubeFace, int zSlice) = 0;
    virtual void detachTexture(unsigned index) = 0;
    virtual void bind() = 0;
    virtual int getLastError() = 0; // RenderDeviceError of the construction
};
