// Frame-buffer-object render targets: the format probe, the render-buffer
// pool, target binding and frame-buffer copies.
#include "render/GLFboRenderTargetManager.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/log/Log.h"
#include "render/GLFboRenderTexture.h"
#include "render/GLFunctionTable.h"
#include "render/GLRenderDevice.h"
#include "render/GLTexture.h"
#include "render/IRenderWindow.h"
#include "render/TextureDesc.h"

namespace {

// Finds out which off-screen formats the driver can render to, then serves render targets at run
// time. init tries small framebuffers in each listed colour, depth and stencil combination and
// registers the complete ones with the device. Later, render buffers are shared through a pool
// keyed by format and size, counted by matching acquire and release calls. copyRect moves pixels
// from the current framebuffer into a render texture, directly when the sizes agree and otherwise
// by drawing a scratch texture as a stretched quad. All of it needs a current GL context.
GLuint makeRenderBuffer(GLenum internalFormat, int width, int height)
{
    GLuint buffer = 0;
    glExt.glGenRenderbuffersEXT(1, &buffer);
    glExt.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, buffer);
    glExt.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, internalFormat, width, height);
    glExt.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    return buffer;
}

// Doubles from 1 until size is reached: 640 gives 1024, 512 stays 512, and 0 gives 1.
unsigned nextPowerOfTwo(int size)
{
    unsigned p = 1;
    while (int(p) < size)
        p <<= 1;
    return p;
}

} // namespace

GLFboRenderTargetManager::~GLFboRenderTargetManager()
{
    // Pooled buffers are deleted whatever their reference count, so nothing may still be rendering
    // with them.
    delete scratchTexture_;
    for (auto& entry : renderBuffers_)
        glExt.glDeleteRenderbuffersEXT(1, &entry.second.name);
    renderBuffers_.clear();
}

void GLFboRenderTargetManager::init(bool verbose, GLRenderDevice* device)
{
    Log& log = Log::getInstance();
    if (verbose)
        log << "Supported fbo format depth/stencil combinations:\n";
    static const int colorFormats[] = {PF_BYTE_RGB24, PF_BYTE_BGR24, PF_BYTE_RGBA32, PF_BYTE_BGRA32, PF_SHORT_RGBA64};
    static const int depthBits[] = {0, 16, 24, 32};
    // Runs parallel to depthBits, as stencilFormats does to stencilBits: the same index must name
    // the same format in both. Entry 0 means no attachment.
    static const GLenum depthFormats[] = {0, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT32};
    static const int stencilBits[] = {0, 1, 4, 8, 16};
    static const GLenum stencilFormats[] = {0, GL_STENCIL_INDEX1_EXT, GL_STENCIL_INDEX4_EXT, GL_STENCIL_INDEX8_EXT,
                                            GL_STENCIL_INDEX16_EXT};
    // Shared by the colour texture and the render buffers, because the EXT extension treats
    // attachments of different sizes as incomplete.
    const int size = 16;

    for (int format : colorFormats) {
        GLuint framebuffer = 0;
        glExt.glGenFramebuffersEXT(1, &framebuffer);
        glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
        TextureDesc desc;
        desc.width = desc.height = size;
        desc.format = format;
        desc.mipLevels = 0;
        desc.minFilter = desc.magFilter = FILTER_POINT;
        desc.mipFilter = FILTER_NONE;
        desc.wrapS = desc.wrapT = WRAP_CLAMP_TO_EDGE;
        desc.usage = TextureDesc::USAGE_RENDER_TARGET;
        GLTexture* texture = new GLTexture(desc, device);
        // The colour attachment stays in place for all 20 depth and stencil combinations tried
        // below.
        glExt.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                        texture->getName(), 0);
        if (verbose)
            log << PixelFormatUtil::getName(format) << ":";
        bool any = false;
        for (int d = 0; d < 4; ++d) {
            for (int s = 0; s < 5; ++s) {
                GLuint depthBuffer = 0;
                GLuint stencilBuffer = 0;
                bool error = false;
                if (depthFormats[d]) {
                    depthBuffer = makeRenderBuffer(depthFormats[d], size, size);
                    glExt.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT,
                                                       GL_RENDERBUFFER_EXT, depthBuffer);
                }
                if (stencilFormats[s]) {
                    // Clears older errors, so that the check after attaching speaks only for this
                    // stencil buffer.
                    while (glGetError() != GL_NO_ERROR) {
                    }
                    stencilBuffer = makeRenderBuffer(stencilFormats[s], size, size);
                    glExt.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT,
                                                       GL_RENDERBUFFER_EXT, stencilBuffer);
                    // The status alone is not enough: if the attach call itself failed, the
                    // framebuffer could still be complete without any stencil.
                    error = glGetError() != GL_NO_ERROR;
                }
                // Has to be read before the detaching below, which would leave only the colour
                // texture to be judged.
                GLenum status = glExt.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
                // Back to colour only for the next round, as rounds with index 0 attach nothing
                // and must not inherit a buffer.
                glExt.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 0);
                glExt.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 0);
                if (depthBuffer)
                    glExt.glDeleteRenderbuffersEXT(1, &depthBuffer);
                if (stencilBuffer)
                    glExt.glDeleteRenderbuffersEXT(1, &stencilBuffer);
                // With d = 2 and s = 3 this registers 24 depth bits and 8 stencil bits, logged as
                // D24S8.
                if (status == GL_FRAMEBUFFER_COMPLETE_EXT && !error) {
                    any = true;
                    device->addRenderTargetFormat(format, depthBits[d], stencilBits[s]);
                    if (verbose)
                        log << " D" << depthBits[d] << "S" << stencilBits[s];
                }
            }
        }
        if (verbose) {
            if (!any)
                log << " not supported";
            log << "\n";
        }
        glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glExt.glDeleteFramebuffersEXT(1, &framebuffer);
        delete texture;
    }

    // One working depth format is enough to set this to true; a later failure does not clear it.
    depthTexturesSupported_ = false;
    static const GLenum depthTextureFormats[] = {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT32};
    static const int depthTexturePixelFormats[] = {PF_DEPTH16, PF_DEPTH24, PF_DEPTH32};
    for (int i = 0; i < 3; ++i) {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // The default minification filter expects mipmaps, and only level 0 is created here, so
        // the texture would otherwise be incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(depthTextureFormats[i]), size, size, 0, GL_DEPTH_COMPONENT,
                     GL_UNSIGNED_INT, nullptr);
        GLuint framebuffer = 0;
        glExt.glGenFramebuffersEXT(1, &framebuffer);
        glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
        glExt.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, texture, 0);
        // There is no colour attachment, and the EXT completeness rules reject a draw or read
        // buffer that names a missing one. Both settings belong to the bound framebuffer object
        // and disappear with it.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
        bool complete = glExt.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
        // Gives 16, 24 and 32, in step with the two format tables.
        int bits = 16 + 8 * i;
        if (complete) {
            depthTexturesSupported_ = true;
            // Registered with 0 depth and 0 stencil bits, since the texture is itself the depth
            // image and no render buffer was attached beside it.
            device->addRenderTargetFormat(depthTexturePixelFormats[i], 0, 0);
        }
        if (verbose)
            log << "Depth-" << bits << "bits: " << (complete ? "supported\n" : "not supported\n");
        glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glExt.glDeleteFramebuffersEXT(1, &framebuffer);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &texture);
    }
}

IRenderTexture* GLFboRenderTargetManager::createRenderTexture(const RenderTextureDesc& desc, GLRenderDevice* device)
{
    return new GLFboRenderTexture(device, desc, this);
}

void GLFboRenderTargetManager::bindTarget(IRenderTarget* target)
{
    // A null target leaves the current binding as it is.
    if (!target)
        return;
    if (target->isRenderTexture()) {
        static_cast<IRenderTexture*>(target)->bind();
    } else {
        // Framebuffer 0 is the window's own; without this, drawing would still go to the last
        // bound render texture.
        glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        static_cast<IRenderWindow*>(target)->activate();
    }
}

void GLFboRenderTargetManager::bindTexture(ITextureObject* texture)
{
    GLTexture* glTexture = static_cast<GLTexture*>(texture);
    glBindTexture(glTexture->getTarget(), glTexture->getName());
    // Rebuilds the smaller levels from the base level. It works on the bound texture, so the bind
    // above must come first; textures with a mip level count of 0 skip it.
    if (glTexture->getMipLevels() > 0)
        glExt.glGenerateMipmapEXT(glTexture->getTarget());
}

// Requests with equal format and size get the same buffer, so its contents are shared too: one
// target may overwrite the depth another left there. Each call needs one releaseBuffer with the
// same three values.
GLuint GLFboRenderTargetManager::acquireBuffer(GLenum internalFormat, int width, int height)
{
    BufferKey key(internalFormat, unsigned(width), unsigned(height));
    auto found = renderBuffers_.find(key);
    if (found != renderBuffers_.end()) {
        ++found->second.references;
        return found->second.name;
    }
    GLuint name = makeRenderBuffer(internalFormat, width, height);
    renderBuffers_[key] = PooledBuffer{name, 1};
    return name;
}

void GLFboRenderTargetManager::releaseBuffer(GLenum internalFormat, int width, int height)
{
    auto found = renderBuffers_.find(BufferKey(internalFormat, unsigned(width), unsigned(height)));
    if (found == renderBuffers_.end())
        return;
    // After two acquires of one key, the first release only lowers the count to 1; the second
    // deletes the buffer and drops the entry, so that the next acquire creates a new one.
    if (--found->second.references == 0) {
        glExt.glDeleteRenderbuffersEXT(1, &found->second.name);
        renderBuffers_.erase(found);
    }
}

int GLFboRenderTargetManager::copyRect(IRenderTarget* source, int srcX, int srcY, int srcWidth, int srcHeight,
                                       IRenderTarget* destination, int dstX, int dstY, int dstWidth, int dstHeight,
                                       GLRenderDevice* device)
{
    // Returns 1 without copying when the source is a render texture. The source is used for
    // nothing but this test: the pixels come from the framebuffer bound at the time of the call.
    if (source && source->isRenderTexture())
        return 1;
    if (!destination || !destination->isRenderTexture())
        return 0;
    ITextureObject* target = static_cast<IRenderTexture*>(destination)->getTexture();
    if (!target)
        return 0;

    if (dstWidth == srcWidth && dstHeight == srcHeight) {
        glReadBuffer(device->getDrawBuffer());
        device->setTexture(0, target);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, srcX, srcY, srcWidth, srcHeight);
        device->setTexture(0, nullptr);
        return 0;
    }

    // The scratch texture gets power-of-two sides and the image fills only its lower left part:
    // 640 by 480 pixels go into 1024 by 512.
    unsigned pw = nextPowerOfTwo(srcWidth);
    unsigned ph = nextPowerOfTwo(srcHeight);
    // Kept between calls and rebuilt only when the rounded size changes, so 640 by 480 and 800 by
    // 500 share one texture.
    if (!scratchTexture_ || unsigned(scratchTexture_->getWidth()) != pw || unsigned(scratchTexture_->getHeight()) != ph) {
        delete scratchTexture_;
        TextureDesc desc;
        desc.width = int(pw);
        desc.height = int(ph);
        desc.format = PF_BYTE_RGB24;
        desc.mipLevels = 0;
        desc.minFilter = desc.magFilter = FILTER_LINEAR;
        desc.mipFilter = FILTER_POINT;
        desc.maxAnisotropy = 0.0f;
        scratchTexture_ = new GLTexture(desc, device);
    }
    device->setTexture(0, scratchTexture_);
    glReadBuffer(device->getDrawBuffer());
    // Must run before the render target is switched below, because it reads from the framebuffer
    // that is still bound.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, srcX, srcY, srcWidth, srcHeight);
    // The part of the texture in use: 640 / 1024 = 0.625 and 480 / 512 = 0.9375. Coordinates up to
    // 1 would stretch unused texels into the result.
    const float u = float(srcWidth) / float(pw);
    const float v = float(srcHeight) / float(ph);

    glPushAttrib(GL_VIEWPORT_BIT);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // With both matrices at identity, the corners from -1 to 1 span exactly the viewport, so the
    // viewport alone places and scales the image.
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    IRenderTarget* previous = device->getRenderTarget();
    device->setRenderTarget(destination);
    glViewport(dstX, dstY, dstWidth, dstHeight);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(-1.0f, -1.0f);
    glTexCoord2f(u, 0.0f);
    glVertex2f(1.0f, -1.0f);
    glTexCoord2f(u, v);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(0.0f, v);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    // Each pop acts on the stack of the current matrix mode, so the mode is chosen again before
    // each one.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    device->setRenderTarget(previous);
    device->setTexture(0, nullptr);
    return 0;
}
