// Vertex buffer objects.
#include "render/GLVertexBuffer.h"

#include "base/log/Log.h"
#include "render/GLFunctionTable.h"
#include "render/GLRenderDevice.h"
#include "render/VertexBufferDesc.h"

// Wraps one buffer object and moves vertex data in and out, either by mapping it between lock and
// unlock or by copying with getData and setData. The hint derived from the usage number at
// construction is used again whenever the storage is respecified. The GL calls act on whatever is
// bound to GL_ARRAY_BUFFER_ARB, so the methods bind their own buffer first and leave it bound.
GLenum GLVertexBuffer::usageHint(unsigned usage)
{
    if (usage == 1 || usage == 5)
        return GL_STATIC_DRAW_ARB;
    if (usage == 14)
        return GL_STREAM_DRAW_ARB;
    return GL_DYNAMIC_DRAW_ARB;
}

GLenum GLVertexBuffer::lockAccess(int mode, unsigned usage)
{
    switch (mode) {
    case 0:
    case 1:
    // Either of bits 4 and 8 gives a write-only mapping: usage 5 (4 + 1) maps write-only, usage 1
    // read-write.
    case 3: return (usage & 0xC) ? GL_WRITE_ONLY_ARB : GL_READ_WRITE_ARB;
    case 2: return GL_READ_ONLY_ARB;
    default: return 0;
    }
}

GLVertexBuffer::GLVertexBuffer(const VertexBufferDesc& desc, GLRenderDevice* owner)
    : glUsage_(usageHint(desc.usage)), usage_(desc.usage), size_(desc.size), owner_(owner)
{
    glExt.glGenBuffersARB(1, &name_);
    glExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, name_);
    glExt.glBufferDataARB(GL_ARRAY_BUFFER_ARB, size_, desc.data, glUsage_);
    GLRenderDevice::vertexBufferMemory_ += size_;
}

GLVertexBuffer::~GLVertexBuffer()
{
    if (owner_)
        owner_->forgetVertexBuffer(this);
    glExt.glDeleteBuffersARB(1, &name_);
    GLRenderDevice::vertexBufferMemory_ -= size_;
}

void* GLVertexBuffer::lock(unsigned offset, unsigned, int mode)
{
    GLenum access = lockAccess(mode, usage_);
    if (!access)
        return nullptr;
    glExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, name_);
    // Respecifying the storage with null drops the old contents, so the driver can supply fresh
    // memory instead of waiting for draws that still read the old.
    if (mode == 1)
        glExt.glBufferDataARB(GL_ARRAY_BUFFER_ARB, size_, nullptr, glUsage_);
    void* mapped = glExt.glMapBufferARB(GL_ARRAY_BUFFER_ARB, access);
    if (!mapped)
        return nullptr;
    locked_ = true;
    return static_cast<unsigned char*>(mapped) + offset;
}

void GLVertexBuffer::unlock()
{
    glExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, name_);
    if (!glExt.glUnmapBufferARB(GL_ARRAY_BUFFER_ARB))
        Log::getInstance() << "Failed to unlock vertex buffer";
    locked_ = false;
}

void GLVertexBuffer::getData(unsigned offset, unsigned size, void* destination)
{
    glExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, name_);
    glExt.glGetBufferSubDataARB(GL_ARRAY_BUFFER_ARB, offset, size, destination);
}

void GLVertexBuffer::setData(unsigned offset, unsigned size, const void* source, bool discard)
{
    glExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, name_);
    // Replacing everything respecifies the storage whatever discard says; a partial write with
    // discard leaves the bytes outside its range undefined.
    if (offset == 0 && size == size_) {
        glExt.glBufferDataARB(GL_ARRAY_BUFFER_ARB, size_, source, glUsage_);
        return;
    }
    if (discard)
        glExt.glBufferDataARB(GL_ARRAY_BUFFER_ARB, size_, nullptr, glUsage_);
    glExt.glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, offset, size, source);
}
