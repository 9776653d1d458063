// Frame-buffer-object render textures.
#include "render/GLFboRenderTexture.h"

#include "base/3d/PixelFormatUtil.h"
#include "render/GLFboRenderTargetManager.h"
#include "render/GLFunctionTable.h"
#include "render/GLRenderDevice.h"
#include "render/GLTexture.h"
#include "render/RenderTextureDesc.h"

#include <algorithm>

namespace {

// Wraps one frame-buffer object whose attachments are textures, with depth and stencil render
// buffers borrowed from the manager's shared pool. The constructor attaches the colour texture
// first, then each requested buffer, and checks completeness after every step, leaving a failure
// in lastError_. The stored size and the two formats form the pool keys, so resizing and
// destruction give back exactly what was acquired. Attaching or detaching a texture marks the
// draw-buffer list stale, and the next bind() rebuilds it. Readback goes through the texture, not
// the frame buffer.
GLenum depthBufferFormat(int selector)
{
    // Selector 1 gives 16 bits and 3 gives 32; everything else, 0 and 2 included, falls back to
    // 24.
    switch (selector) {
    case 1: return GL_DEPTH_COMPONENT16;
    case 3: return GL_DEPTH_COMPONENT32;
    default: return GL_DEPTH_COMPONENT24;
    }
}

GLenum stencilBufferFormat(int selector)
{
    // Selectors 2, 3 and 4 give 4, 8 and 16 bits; any other value, 1 included, gives a single bit.
    switch (selector) {
    case 2: return GL_STENCIL_INDEX4_EXT;
    case 3: return GL_STENCIL_INDEX8_EXT;
    case 4: return GL_STENCIL_INDEX16_EXT;
    default: return GL_STENCIL_INDEX1_EXT;
    }
}

// Judges whichever frame buffer is bound at the moment, so callers bind theirs first and unbind it
// only afterwards.
bool framebufferComplete()
{
    return glExt.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
}

} // namespace

GLFboRenderTexture::GLFboRenderTexture(GLRenderDevice* device, const RenderTextureDesc& desc,
                                       GLFboRenderTargetManager* manager)
    : manager_(manager)
{
    // At least one slot exists even if the device reports 0 draw buffers, because bind() reads
    // attachments_[0] without a check.
    attachments_.resize(size_t(std::max(device->getMaxDrawBuffers(), 1)));
    if (!desc.colorTexture) {
        lastError_ = RDE_NO_COLOR_TEXTURE;
        return;
    }
    // The size is set before attachTexture() runs, so its size comparison finds no difference and
    // the first attachment does not enter resizeBuffers().
    width_ = desc.colorTexture->getWidth();
    height_ = desc.colorTexture->getHeight();
    glExt.glGenFramebuffersEXT(1, &framebuffer_);
    if (!attachTexture(0, desc.colorTexture, desc.cubeFace, desc.zSlice))
        return;

    glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer_);
    // A depth-format texture already sits on the depth attachment point, where a pooled depth
    // buffer would displace it.
    if (desc.hasDepth && !PixelFormatUtil::isDepth(desc.colorTexture->getFormat())) {
        // The format is stored before the buffer is acquired and kept on failure, so the
        // destructor still returns the reference when the frame buffer proves incomplete.
        depthFormat_ = depthBufferFormat(desc.depthFormat);
        GLuint buffer = manager_->acquireBuffer(depthFormat_, width_, height_);
        glExt.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, buffer);
        if (!framebufferComplete()) {
            lastError_ = RDE_UNSUPPORTED_DEPTH_BUFFER;
            glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            return;
        }
    }
    if (desc.hasStencil) {
        stencilFormat_ = stencilBufferFormat(desc.stencilFormat);
        GLuint buffer = manager_->acquireBuffer(stencilFormat_, width_, height_);
        glExt.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, buffer);
        if (!framebufferComplete()) {
            lastError_ = RDE_UNSUPPORTED_STENCIL_BUFFER;
            glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            return;
        }
    }
    glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}

GLFboRenderTexture::~GLFboRenderTexture()
{
    // A format of 0 means that nothing was acquired from the pool.
    if (depthFormat_)
        manager_->releaseBuffer(depthFormat_, width_, height_);
    if (stencilFormat_)
        manager_->releaseBuffer(stencilFormat_, width_, height_);
    if (framebuffer_)
        glExt.glDeleteFramebuffersEXT(1, &framebuffer_);
}

bool GLFboRenderTexture::attachTexture(unsigned index, ITextureObject* texture, int cubeFace, int zSlice)
{
    if (index >= attachments_.size() || !texture)
        return false;
    GLTexture* glTexture = static_cast<GLTexture*>(texture);
    if (index == 0)
        colorTexture_ = texture;
    Attachment& record = attachments_[index];
    bool depth = PixelFormatUtil::isDepth(texture->getFormat());
    // Index 2 with a colour format lands on GL_COLOR_ATTACHMENT0_EXT + 2; a depth format takes the
    // depth point whatever the index.
    record.point = depth ? GL_DEPTH_ATTACHMENT_EXT : GL_COLOR_ATTACHMENT0_EXT + index;
    record.target = glTexture->getTarget();
    // The six face targets are consecutive, so face 3 becomes GL_TEXTURE_CUBE_MAP_NEGATIVE_Y.
    // Faces out of range are clamped: 7 becomes 5 and -1 becomes 0.
    if (record.target == GL_TEXTURE_CUBE_MAP)
        record.target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(std::min(std::max(cubeFace, 0), 5));
    record.zSlice = zSlice;
    record.texture = glTexture->getName();
    drawBuffersDirty_ = true;

    glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer_);
    // Targets are shared by textures of one size class: the depth and
    // stencil buffers follow the colour texture, or only the corner the
    // smaller buffers cover would ever be drawn.
    if (index == 0 && (texture->getWidth() != width_ || texture->getHeight() != height_))
        resizeBuffers(texture->getWidth(), texture->getHeight());
    if (record.target == GL_TEXTURE_1D)
        glExt.glFramebufferTexture1DEXT(GL_FRAMEBUFFER_EXT, record.point, record.target, record.texture, 0);
    else if (record.target == GL_TEXTURE_3D)
        glExt.glFramebufferTexture3DEXT(GL_FRAMEBUFFER_EXT, record.point, record.target, record.texture, 0, zSlice);
    else
        glExt.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, record.point, record.target, record.texture, 0);
    // Draw and read buffers are state of the bound frame buffer. With no colour attachment both
    // have to be none, or the completeness check below could fail.
    if (depth) {
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
    }
    bool complete = framebufferComplete();
    glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    if (!complete) {
        lastError_ = RDE_UNSUPPORTED_COLOR_BUFFER;
        return false;
    }
    return true;
}

void GLFboRenderTexture::resizeBuffers(int width, int height)
{
    if (depthFormat_) {
        // The pool key includes the size, so the old buffer is released under the old width_ and
        // height_; these change only after both buffers have moved.
        manager_->releaseBuffer(depthFormat_, width_, height_);
        GLuint buffer = manager_->acquireBuffer(depthFormat_, width, height);
        glExt.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, buffer);
    }
    if (stencilFormat_) {
        manager_->releaseBuffer(stencilFormat_, width_, height_);
        GLuint buffer = manager_->acquireBuffer(stencilFormat_, width, height);
        glExt.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                           buffer);
    }
    width_ = width;
    height_ = height;
}

void GLFboRenderTexture::detachTexture(unsigned index)
{
    if (index >= attachments_.size())
        return;
    if (index == 0)
        colorTexture_ = nullptr;
    // An empty record has point 0, which ends the list that bind() collects.
    attachments_[index] = Attachment();
    drawBuffersDirty_ = true;
}

void GLFboRenderTexture::bind()
{
    glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer_);
    // The draw-buffer selection is stored in the frame-buffer object itself, so it is sent again
    // only after an attachment has changed.
    if (!drawBuffersDirty_)
        return;
    if (attachments_[0].point == GL_DEPTH_ATTACHMENT_EXT) {
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
    } else {
        std::vector<GLenum> buffers;
        // Collection stops at the first empty slot, so attachments have to fill the slots from 0
        // without gaps.
        for (const Attachment& attachment : attachments_) {
            if (!attachment.point)
                break;
            buffers.push_back(attachment.point);
        }
        if (!buffers.empty()) {
            // The pointer stays null when the device did not load draw buffers; then the first
            // attachment alone receives output.
            if (glExt.glDrawBuffersARB)
                glExt.glDrawBuffersARB(GLsizei(buffers.size()), buffers.data());
            else
                glDrawBuffer(buffers[0]);
        }
    }
    drawBuffersDirty_ = false;
}

void GLFboRenderTexture::readPixels(void* destination, IRenderDevice*)
{
    if (!colorTexture_ || !destination)
        return;
    GLTexture* texture = static_cast<GLTexture*>(colorTexture_);
    glBindTexture(texture->getTarget(), texture->getName());
    // A cube map is bound as a whole but read one face at a time, so the face target recorded by
    // attachTexture() is used here.
    GLenum imageTarget = attachments_[0].target ? attachments_[0].target : texture->getTarget();
    if (PixelFormatUtil::isCompressed(texture->getFormat())) {
        glExt.glGetCompressedTexImageARB(imageTarget, 0, destination);
        return;
    }
    // Rows are packed without padding to match the three bytes per pixel of getPixelDataSize(): a
    // row of 5 pixels takes 15 bytes, where the default alignment of 4 would make it 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(imageTarget, 0, GL_RGB, GL_UNSIGNED_BYTE, destination);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

unsigned GLFboRenderTexture::getPixelDataSize()
{
    if (!colorTexture_)
        return 0;
    if (PixelFormatUtil::isCompressed(colorTexture_->getFormat()))
        return PixelFormatUtil::getMemorySize(width_, height_, colorTexture_->getFormat(), 1);
    // This is the size of tightly packed RGB: 256 x 128 pixels need 98304 bytes.
    return unsigned(width_) * unsigned(height_) * 3u;
}
