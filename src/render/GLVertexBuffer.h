// A vertex buffer object behind IVertexBuffer.
#pragma once

#include "render/IVertexBuffer.h"

#include <GL/gl.h>

class GLRenderDevice;
struct VertexBufferDesc;

class GLVertexBuffer : public IVertexBuffer {
public:
    // 1 and 5 static, 14 streamed, anything else dynamic.
    static GLenum usageHint(unsigned usage);
    // The access a lock of this mode maps with; 0 for an unknown mode.
    static GLenum lockAccess(int mode, unsigned usage);

    // owner (may be null) is told when the buffer is deleted, so that it
    // forgets it in its stream table.
    GLVertexBuffer(const VertexBufferDesc& desc, GLRenderDevice* owner);
    ~GLVertexBuffer() override;
    // The owner goes first: the buffer no longer tells it.
    void detachOwner() { owner_ = nullptr; }
    GLVertexBuffer(const GLVertexBuffer&) = delete;
    GLVertexBuffer& operator=(const GLVertexBuffer&) = delete;

    void* lock(unsigned offset, unsigned size, int mode) override;
    void unlock() override;
    bool isLocked() override { return locked_; }
    void getData(unsigned offset, unsigned size, void* destination) override;
    void setData(unsigned offset, unsigned size, const void* source, bool discard) override;
    unsigned getSize() override { return size_; }

    GLuint getName() const { return name_; }

private:
    GLuint name_ = 0;
    GLenum glUsage_ = 0;
    unsigned usage_ = 0;
    bool locked_ = false;
    unsigned size_ = 0;
    GLRenderDevice* owner_ = nullptr;
};
