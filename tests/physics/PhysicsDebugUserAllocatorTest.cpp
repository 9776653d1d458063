// The counting allocator's counters and blocks.
#include "physics/PhysicsDebugUserAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Drives the allocator directly and, in the last test, through its NxUserAllocator base, and reads
// its counters after the calls. The counters hold the sizes asked for, so blocks of 100 and 50
// bytes add up to exactly 150. Freeing lowers the live bytes and live blocks but leaves the peak
// and the allocation count as they were.
TEST(PhysicsDebugUserAllocatorTest, CountsAllocationsAndFrees)
{
    PhysicsDebugUserAllocator allocator;
    void* a = allocator.malloc(100);
    void* b = allocator.malloc(50);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(allocator.currentBytes_, 150);
    EXPECT_EQ(allocator.peakBytes_, 150);
    EXPECT_EQ(allocator.allocationCount_, 2);
    EXPECT_EQ(allocator.liveBlocks_, 2);

    allocator.free(a);
    EXPECT_EQ(allocator.currentBytes_, 50);
    EXPECT_EQ(allocator.peakBytes_, 150);
    EXPECT_EQ(allocator.liveBlocks_, 1);
    EXPECT_EQ(allocator.allocationCount_, 2);
    allocator.free(b);
    EXPECT_EQ(allocator.currentBytes_, 0);
    EXPECT_EQ(allocator.liveBlocks_, 0);
}

TEST(PhysicsDebugUserAllocatorTest, ReallocKeepsContentsAndAdjustsBytes)
{
    PhysicsDebugUserAllocator allocator;
    char* block = static_cast<char*>(allocator.malloc(8));
    // Eight bytes take in the zero that ends the seven letters, which EXPECT_STREQ relies on after
    // the realloc.
    std::memcpy(block, "abcdefg", 8);
    block = static_cast<char*>(allocator.realloc(block, 4000));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "abcdefg");
    EXPECT_EQ(allocator.currentBytes_, 4000);
    EXPECT_EQ(allocator.peakBytes_, 4000);
    // Shrinking lowers the current bytes from 4000 to 16, but the peak stays and the block still
    // counts as one.
    block = static_cast<char*>(allocator.realloc(block, 16));
    EXPECT_EQ(allocator.currentBytes_, 16);
    EXPECT_EQ(allocator.peakBytes_, 4000);
    EXPECT_EQ(allocator.liveBlocks_, 1);
    allocator.free(block);
    EXPECT_EQ(allocator.currentBytes_, 0);
}

TEST(PhysicsDebugUserAllocatorTest, FreeOfNullDoesNothing)
{
    PhysicsDebugUserAllocator allocator;
    allocator.free(nullptr);
    EXPECT_EQ(allocator.liveBlocks_, 0);
    EXPECT_EQ(allocator.currentBytes_, 0);
}

TEST(PhysicsDebugUserAllocatorTest, BlocksKeepMallocAlignment)
{
    PhysicsDebugUserAllocator allocator;
    // 1, 3 and 17 are no multiples of the strictest alignment, so an aligned address cannot come
    // from the size alone.
    for (size_t size : {1u, 3u, 17u, 64u}) {
        void* block = allocator.malloc(size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u) << size;
        allocator.free(block);
    }
}

TEST(PhysicsDebugUserAllocatorTest, DebugEntriesReachTheCountingAllocation)
{
    PhysicsDebugUserAllocator allocator;
    // Called through the base, the debug entry's 10 bytes and the plain entry's 20 must meet in
    // the same counters.
    NxUserAllocator& base = allocator;
    void* a = base.mallocDEBUG(10, "file", 1, "Class", NX_MEMORY_PERSISTENT);
    void* b = base.malloc(20, NX_MEMORY_TEMP);
    EXPECT_EQ(allocator.currentBytes_, 30);
    EXPECT_EQ(allocator.allocationCount_, 2);
    base.free(a);
    base.free(b);
}

}  // namespace
