// The counting allocator of the physics SDK.
#include "physics/PhysicsDebugUserAllocator.h"

#include <cstdlib>
#include <cstring>

namespace {

// The header keeps the requested size; sizes beyond 32 bits are refused.
bool fitsHeader(size_t size)
{
    // Subtracting on the constant's side avoids the wrap that size + HEADER_SIZE could have for a
    // huge size. With a 16-byte header the largest accepted size is 0x7fffffef.
    return size <= 0x7fffffffu - PhysicsDebugUserAllocator::HEADER_SIZE;
}

char* headerOf(void* memory)
{
    return static_cast<char*>(memory) - PhysicsDebugUserAllocator::HEADER_SIZE;
}

uint32_t sizeOf(const char* header)
{
    uint32_t size;
    std::memcpy(&size, header, sizeof(size));
    return size;
}

void storeSize(char* header, size_t size)
{
    const uint32_t value = static_cast<uint32_t>(size);
    std::memcpy(header, &value, sizeof(value));
}

}  // namespace

void PhysicsDebugUserAllocator::addBytes(int64_t delta)
{
    // fetch_add returns the value before the addition, so delta is added again to get the total
    // this call produced.
    const int32_t now = currentBytes_.fetch_add(static_cast<int32_t>(delta)) + static_cast<int32_t>(delta);
    int32_t peak = peakBytes_.load();
    // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
    // has recorded one at least as high.
    while (now > peak && !peakBytes_.compare_exchange_weak(peak, now)) {
    }
}

void* PhysicsDebugUserAllocator::malloc(size_t size)
{
    if (!fitsHeader(size))
        return nullptr;
    char* block = static_cast<char*>(std::malloc(size + HEADER_SIZE));
    if (!block)
        return nullptr;
    storeSize(block, size);
    addBytes(static_cast<int64_t>(size));
    ++allocationCount_;
    ++liveBlocks_;
    return block + HEADER_SIZE;
}

void* PhysicsDebugUserAllocator::realloc(void* memory, size_t size)
{
    if (!memory)
        return malloc(size);
    if (size == 0) {
        free(memory);
        return nullptr;
    }
    if (!fitsHeader(size))
        return nullptr;
    char* header = headerOf(memory);
    // Read before std::realloc, which may release the old block together with its header.
    const uint32_t oldSize = sizeOf(header);
    char* block = static_cast<char*>(std::realloc(header, size + HEADER_SIZE));
    if (!block)
        return nullptr;  // the old block stays valid and counted
    storeSize(block, size);
    // Only the difference counts: growing from 100 to 150 bytes adds 50. The other two counters
    // stay put, since it is still one block.
    addBytes(static_cast<int64_t>(size) - static_cast<int64_t>(oldSize));
    return block + HEADER_SIZE;
}

void PhysicsDebugUserAllocator::free(void* memory)
{
    if (!memory)
        return;
    char* header = headerOf(memory);
    // The size must be read before std::free releases the header.
    addBytes(-static_cast<int64_t>(sizeOf(header)));
    --liveBlocks_;
    std::free(header);
}
