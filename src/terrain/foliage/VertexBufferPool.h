// Vertex buffers of one size kept for reuse by the foliage cells of a
// multi-layer: a hidden cell gives its buffer back, the next cell built
// takes it, so cells scrolling in and out rarely allocate device memory.
#pragma once

#include "base/util/RefCounted.h"

#include <cstddef>
#include <vector>

class IRenderDevice;
class IVertexBuffer;

class VertexBufferPool : public RefCounted {
public:
    static constexpr unsigned DEFAULT_USAGE = 5; // static

    VertexBufferPool() = default;
    // Deletes every pooled buffer.
    ~VertexBufferPool() override;

    // A buffer of at least bufferSize bytes, popped from the pool or made by
    // the device (null when the device cannot). A request above the pool's
    // size raises the size and first deletes every pooled buffer, which no
    // longer fits. The caller owns the buffer until it gives it back.
    IVertexBuffer* acquire(unsigned requested, IRenderDevice* device);
    // Takes the buffer back: one smaller than the pool's size is deleted,
    // any other kept for the next acquire.
    void giveBack(IVertexBuffer* buffer);
    // Raises the size when size is larger (deleting the pooled buffers).
    void raiseBufferSize(unsigned size);
    void releaseAll();

    unsigned getBufferSize() const { return bufferSize_; }
    unsigned getUsage() const { return usage_; }
    std::size_t getNumFreeBuffers() const { return freeBuffers_.size(); }

private:
    unsigned bufferSize_ = 0;
    unsigned usage_ = DEFAULT_USAGE;
    std::vector<IVertexBuffer*> freeBuffers_; // owned while pooled; a stack
};
