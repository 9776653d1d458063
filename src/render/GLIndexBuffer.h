// An element-array buffer object behind IIndexBuffer.
#pragma once

#include "render/IIndexBuffer.h"

#include <GL/gl.h>

class GLRenderDevice;
struct IndexBufferDesc;

class GLIndexBuffer : public IIndexBuffer {
public:
    // owner (may be null) is told when the buffer is deleted, so that it
    // forgets it as its bound index buffer.
    GLIndexBuffer(const IndexBufferDesc& desc, GLRenderDevice* owner);
    ~GLIndexBuffer() override;
    // The owner goes first: the buffer no longer tells it.
    void detachOwner() { owner_ = nullptr; }
    GLIndexBuffer(const GLIndexBuffer&) = delete;
    GLIndexBuffer& operator=(const GLIndexBuffer&) = delete;

    void* lock(unsigned offset, unsigned size, int mode) override;
    void unlock() override;
    bool isLocked() override { return locked_; }
    void getData(unsigned offset, unsigned size, void* destination) override;
    void setData(unsigned offset, unsigned size, const void* source, bool discard) override;
    unsigned getSize() override { return size_; }

    GLuint getName() const { return name_; }
    GLenum getIndexType() const { return indexType_; }
    unsigned getIndexSize() const { return indexType_ == GL_UNSIGNED_INT ? 4 : 2; }

private:
    GLenum indexType_ = GL_UNSIGNED_SHORT;
    GLuint name_ = 0;
    GLenum glUsage_ = 0;
    unsigned usage_ = 0;
    bool locked_ = false;
    unsigned size_ = 0;
    GLRenderDevice* owner_ = nullptr;
};
