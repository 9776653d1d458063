// The peer holder and the time stamp it writes in front of a message id.
#include "base/net/NetworkManager.h"

#include "base/net/BitStream.h"
#include "base/net/NetworkTime.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

namespace {

TEST(NetworkManagerTest, MakesOneIdlePeerWithOccasionalPings)
{
    NetworkManager& manager = NetworkManager::getInstance();
    EXPECT_EQ(&manager, &NetworkManager::getInstance());
    ASSERT_NE(manager.getPeer(), nullptr);
    EXPECT_TRUE(manager.getPeer()->getOccasionalPing());
    EXPECT_FALSE(manager.getPeer()->isActive());

}

TEST(NetworkManagerTest, FirstUseLeavesTheThreadsProcessorsAlone)
{
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof(before), &before), 0);
    NetworkManager::getInstance();
    cpu_set_t after;
    CPU_ZERO(&after);
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof(after), &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after));
}

TEST(NetworkManagerTest, TimestampGoesBeforeTheMessageId)
{
    BitStream stream;
    stream.writeUInt8(0x86);
    stream.writeBool(true);  // anything after the id is dropped
    // Reading the clock on both sides of the call brackets the stamp, so the range check below
    // holds however long the call takes.
    const uint32_t before = NetworkTime::getTime();
    ASSERT_TRUE(NetworkManager::getInstance().writeTimestamp(stream));
    const uint32_t after = NetworkTime::getTime();

    // 8 bits for the ID_TIMESTAMP marker, 32 for the time and 8 for the old id make 48; the bool
    // written after the id would have been a 49th.
    ASSERT_EQ(stream.getNumberOfBitsUsed(), 48u);
    const uint8_t* bytes = stream.getData();
    EXPECT_EQ(bytes[0], NetworkManager::ID_TIMESTAMP);
    // The time is stored low byte first. The top byte is cast before its shift because a uint8_t
    // promotes to int, and a value of 0x80 or more shifted by 24 would not fit one.
    const uint32_t time = bytes[1] | (bytes[2] << 8) | (bytes[3] << 16) | (static_cast<uint32_t>(bytes[4]) << 24);
    EXPECT_GE(time, before);
    EXPECT_LE(time, after);
    EXPECT_EQ(bytes[5], 0x86);
}

TEST(NetworkManagerTest, StreamWithoutAMessageIdIsLeftAlone)
{
    BitStream stream;
    stream.writeUnsigned(5, 3);
    EXPECT_FALSE(NetworkManager::getInstance().writeTimestamp(stream));
    EXPECT_EQ(stream.getNumberOfBitsUsed(), 3u);
    // Three bits are too few for an 8-bit id. The value 5 is 101, held from the top of the byte,
    // so 1010 0000 reads 0xA0.
    EXPECT_EQ(stream.getData()[0], 0xA0);
}

TEST(NetworkTimeTest, NeverRunsBackwards)
{
    uint32_t last = NetworkTime::getTime();
    for (int i = 0; i < 1000; ++i) {
        const uint32_t now = NetworkTime::getTime();
        // Equal readings are allowed, since two calls can fall within the same clock tick.
        EXPECT_GE(now, last);
        last = now;
    }
}

}  // namespace
