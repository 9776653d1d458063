// Render targets through frame-buffer objects: probes the accepted
// colour/depth/stencil combinations, keeps a reference-counted pool of depth
// and stencil render buffers, binds targets and copies frame-buffer
// rectangles into render textures (scaling through a scratch texture).
#pragma once

#include "render/GLRenderTargetManager.h"

#include <GL/gl.h>

#include <map>
#include <tuple>

class GLTexture;

class GLFboRenderTargetManager : public GLRenderTargetManager {
public:
    // (internal format, width, height)
    typedef std::tuple<unsigned, unsigned, unsigned> BufferKey;
    struct PooledBuffer {
        GLuint name;
        unsigned references;
    };

    GLFboRenderTargetManager() = default;
    ~GLFboRenderTargetManager() override;

    void init(bool verbose, GLRenderDevice* device) override;
    IRenderTexture* createRenderTexture(const RenderTextureDesc& desc, GLRenderDevice* device) override;
    void bindTarget(IRenderTarget* target) override;
    void noOpTarget(IRenderTarget*) override {}
    void bindTexture(ITextureObject* texture) override;
    bool supportsDepthTextureTargets() override { return depthTexturesSupported_; }
    int copyRect(IRenderTarget* source, int srcX, int srcY, int srcWidth, int srcHeight, IRenderTarget* destination,
                 int dstX, int dstY, int dstWidth, int dstHeight, GLRenderDevice* device) override;

    // The pool: an existing buffer gains a reference, else one is made.
    GLuint acquireBuffer(GLenum internalFormat, int width, int height);
    // A key that is not in the pool changes nothing.
    void releaseBuffer(GLenum internalFormat, int width, int height);
    const std::map<BufferKey, PooledBuffer>& getPool() const { return renderBuffers_; }
    GLTexture* getScratchTexture() const { return scratchTexture_; }

private:
    std::map<BufferKey, PooledBuffer> renderBuffers_;
    bool depthTexturesSupported_ = false;
    GLTexture* scratchTexture_ = nullptr; // owned
};
