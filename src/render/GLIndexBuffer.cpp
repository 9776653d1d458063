// Element-array buffer objects.
#include "render/GLIndexBuffer.h"

#include "base/log/Log.h"
#include "render/GLFunctionTable.h"
#include "render/GLRenderDevice.h"
#include "render/GLVertexBuffer.h"
#include "render/IndexBufferDesc.h"

// Keeps index data in an OpenGL buffer object and lets callers fill it by mapping or by copying.
// Each operation binds the buffer to the element-array target first and leaves it bound. The
// storage keeps the size given in the description, which is added to a static device total and
// subtracted again on deletion. A lock() has to be followed by unlock() before the indices are
// drawn.
GLIndexBuffer::GLIndexBuffer(const IndexBufferDesc& desc, GLRenderDevice* owner)
    : indexType_(desc.use32BitIndices ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT),
      glUsage_(GLVertexBuffer::usageHint(desc.usage)),
      usage_(desc.usage),
      size_(desc.size),
      owner_(owner)
{
    glExt.glGenBuffersARB(1, &name_);
    glExt.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, name_);
    glExt.glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, size_, desc.data, glUsage_);
    GLRenderDevice::indexBufferMemory_ += size_;
}

GLIndexBuffer::~GLIndexBuffer()
{
    // Null after detachOwner(), when the device has gone before the buffer.
    if (owner_)
        owner_->forgetIndexBuffer(this);
    glExt.glDeleteBuffersARB(1, &name_);
    GLRenderDevice::indexBufferMemory_ -= size_;
}

void* GLIndexBuffer::lock(unsigned offset, unsigned, int mode)
{
    // An access of 0 refuses the lock before any OpenGL state is touched.
    GLenum access = GLVertexBuffer::lockAccess(mode, usage_);
    if (!access)
        return nullptr;
    glExt.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, name_);
    // Fresh storage lets the driver keep the old block for draws still in flight instead of
    // waiting for them; the old contents are lost.
    if (mode == 1)
        glExt.glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, size_, nullptr, glUsage_);
    // The whole buffer is mapped whatever size was asked for, so the offset is added by hand.
    void* mapped = glExt.glMapBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, access);
    if (!mapped)
        return nullptr;
    locked_ = true;
    return static_cast<unsigned char*>(mapped) + offset;
}

void GLIndexBuffer::unlock()
{
    glExt.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, name_);
    // False means the contents were lost while mapped, and the indices have to be written again.
    if (!glExt.glUnmapBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB))
        Log::getInstance() << "Failed to unlock index buffer";
    locked_ = false;
}

void GLIndexBuffer::getData(unsigned offset, unsigned size, void* destination)
{
    glExt.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, name_);
    glExt.glGetBufferSubDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, offset, size, destination);
}

void GLIndexBuffer::setData(unsigned offset, unsigned size, const void* source, bool discard)
{
    glExt.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, name_);
    if (discard)
        glExt.glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, size_, nullptr, glUsage_);
    glExt.glBufferSubDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, offset, size, source);
}
