// Binds render targets and render-target textures and copies frame-buffer
// rectangles for the OpenGL device. One manager is current per process:
// constructing one deletes the current one and takes its place.
#pragma once

class GLRenderDevice;
class IRenderTarget;
class IRenderTexture;
class ITextureObject;
struct RenderTextureDesc;

class GLRenderTargetManager {
public:
    GLRenderTargetManager();
    virtual ~GLRenderTargetManager();
    GLRenderTargetManager(const GLRenderTargetManager&) = delete;
    GLRenderTargetManager& operator=(const GLRenderTargetManager&) = delete;

    static GLRenderTargetManager* getCurrent() { return current_; }

    virtual void init(bool verbose, GLRenderDevice* device) = 0;
    virtual IRenderTexture* createRenderTexture(const RenderTextureDesc& desc, GLRenderDevice* device) = 0;
    virtual void bindTarget(IRenderTarget* target) = 0;
    virtual void noOpTarget(IRenderTarget* target) = 0;
    virtual void bindTexture(ITextureObject* texture) = 0;
    virtual bool supportsDepthTextureTargets() = 0;
    virtual int copyRect(IRenderTarget* source, int srcX, int srcY, int srcWidth, int srcHeight,
                         IRenderTarget* destination, int dstX, int dstY, int dstWidth, int dstHeight,
                         GLRenderDevice* device) = 0;

private:
    static GLRenderTargetManager* current_;
};
