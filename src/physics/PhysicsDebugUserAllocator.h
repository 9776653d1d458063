// The counting allocator the physics SDK gets with physics.memory_stats on:
// every block carries its size in a header, so the statistics page can show
// current and peak bytes, live blocks and the number of allocations.
#pragma once

#include "platform/physx/NxUserAllocator.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class PhysicsDebugUserAllocator : public NxUserAllocator {
public:
    // The size header in front of every block. It takes a whole maximal
    // alignment unit so the address handed out keeps malloc's alignment.
    static constexpr size_t HEADER_SIZE = alignof(std::max_align_t);

    void* malloc(size_t size) override;
    // A null address allocates; size 0 frees and gives null.
    void* realloc(void* memory, size_t size) override;
    // A null address does nothing.
    void free(void* memory) override;

    // Counters: the SDK may allocate on its worker thread, so they are
    // atomic (no lock is taken).
    std::atomic<int32_t> currentBytes_{0};
    std::atomic<int32_t> peakBytes_{0};
    std::atomic<int32_t> allocationCount_{0};
    std::atomic<int32_t> liveBlocks_{0};

private:
    void addBytes(int64_t delta);
};
