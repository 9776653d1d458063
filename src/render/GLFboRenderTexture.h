// A render texture made of a frame-buffer object whose colour attachments are
// engine textures and whose depth and stencil come from the manager's pool.
#pragma once

#include "render/GLRenderTexture.h"

#include <GL/gl.h>

#include <vector>

class GLFboRenderTargetManager;
class GLRenderDevice;
struct RenderTextureDesc;

class GLFboRenderTexture : public GLRenderTexture {
public:
    struct Attachment {
        GLenum point = 0;  // 0: empty
        GLenum target = 0;
        int zSlice = 0;
        GLuint texture = 0;
    };

    // manager owns the pool and must outlive the render texture.
    GLFboRenderTexture(GLRenderDevice* device, const RenderTextureDesc& desc, GLFboRenderTargetManager* manager);
    ~GLFboRenderTexture() override;
    GLFboRenderTexture(const GLFboRenderTexture&) = delete;
    GLFboRenderTexture& operator=(const GLFboRenderTexture&) = delete;

    bool isRenderTexture() override { return true; }
    int getWidth() override { return width_; }
    int getHeight() override { return height_; }
    void readPixels(void* destination, IRenderDevice* device) override;
    unsigned getPixelDataSize() override;
    bool isFlipped() override { return false; }

    ITextureObject* getTexture() override { return colorTexture_; }
    bool attachTexture(unsigned index, ITextureObject* texture, int cubeFace, int zSlice) override;
    void detachTexture(unsigned index) override;
    void bind() override;
    int getLastError() override { return lastError_; }

    GLuint getFramebuffer() const { return framebuffer_; }
    GLenum getDepthFormat() const { return depthFormat_; }
    GLenum getStencilFormat() const { return stencilFormat_; }

private:
    // Moves the pooled depth and stencil buffers to a new size; the frame
    // buffer is bound.
    void resizeBuffers(int width, int height);

    int lastError_ = 0;
    ITextureObject* colorTexture_ = nullptr; // not owned
    int width_ = 0;  // of the colour texture last attached at index 0
    int height_ = 0;
    GLuint framebuffer_ = 0;
    GLenum depthFormat_ = 0;
    GLenum stencilFormat_ = 0;
    GLFboRenderTargetManager* manager_ = nullptr;
    std::vector<Attachment> attachments_;
    bool drawBuffersDirty_ = false;
};
