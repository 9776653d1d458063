// The foliage vertex-buffer pool.
#include "terrain/foliage/VertexBufferPool.h"

#include "render/IRenderDevice.h"
#include "render/IVertexBuffer.h"
#include "render/VertexBufferDesc.h"

// The pool rests on one invariant: no buffer in the free list is smaller than bufferSize_, so
// acquire can pop one without checking it. Raising the size therefore empties the list.
VertexBufferPool::~VertexBufferPool()
{
    releaseAll();
}

IVertexBuffer* VertexBufferPool::acquire(unsigned requested, IRenderDevice* device)
{
    if (bufferSize_ < requested) {
        bufferSize_ = requested;
        releaseAll();
    }
    if (!freeBuffers_.empty()) {
        IVertexBuffer* buffer = freeBuffers_.back();
        freeBuffers_.pop_back();
        return buffer;
    }
    // A pooled buffer needs no device, so a null one matters only here.
    if (device == nullptr)
        return nullptr;
    VertexBufferDesc desc;
    desc.size = bufferSize_;
    desc.usage = usage_;
    return device->createVertexBuffer(desc);
}

void VertexBufferPool::giveBack(IVertexBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    // Buffers lent out before a raise come back too small: after 1000 grows to 4000, a 1000-byte
    // one ends here.
    if (buffer->getSize() < bufferSize_)
        delete buffer;
    else
        freeBuffers_.push_back(buffer);
}

void VertexBufferPool::raiseBufferSize(unsigned size)
{
    if (size <= bufferSize_)
        return;
    bufferSize_ = size;
    releaseAll();
}

void VertexBufferPool::releaseAll()
{
    for (IVertexBuffer* buffer : freeBuffers_)
        delete buffer;
    freeBuffers_.clear();
}
