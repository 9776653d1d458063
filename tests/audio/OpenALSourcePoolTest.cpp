// The pool's lending rules, with sources whose OpenAL side is simulated.
#include "audio/AudioSourceDesc.h"
#include "audio/OpenALAudioBaseSource.h"
#include "audio/OpenALSourcePool.h"

#include <gtest/gtest.h>

namespace {

// Holds a made-up name; "busy" stands for playing.
class FakeSource : public OpenALAudioBaseSource {
public:
    explicit FakeSource(OpenALSourcePool* pool) : OpenALAudioBaseSource(nullptr, pool, AudioSourceDesc()) {}
    // Takes the source out of the pool's counts, so the pool must outlive its sources; the tests
    // declare it first for that reason.
    ~FakeSource() override { pool_->remove(this); }

    // Asks for a name only when it holds none, and turns busy even if the pool had none to lend. A
    // loop of 0 means a one-shot here, and only those are marked as reclaimable.
    void play(float, float, int loop, float) override
    {
        if (alSource_ == 0)
            pool_->acquire(this);
        busy = true;
        if (loop == 0)
            pool_->markReleasable(this);
    }
    void playAt(const float*, const float*, const float*, float, float, int) override {}
    bool acquireSource() override
    {
        if (alSource_ != 0 || refuse)
            return false;
        alSource_ = ++nextName;
        return true;
    }
    // A busy source keeps its name, so being marked is not enough to lose it.
    bool releaseSource() override
    {
        if (busy)
            return false;
        alSource_ = 0;
        return true;
    }

    bool busy = false;
    bool refuse = false;
    // Shared by all the fakes and raised before use: the first name is 1001, and 0 stays free to
    // mean "no name".
    static unsigned nextName;
};

unsigned FakeSource::nextName = 1000;

TEST(OpenALSourcePoolTest, LendsUpToTheLimitAndReclaimsFinishedOneShots)
{
    OpenALSourcePool pool(2);
    FakeSource looping(&pool);
    FakeSource oneShot(&pool);
    FakeSource third(&pool);
    looping.play(1, 1, 1, 0);
    oneShot.play(1, 1, 0, 0);
    third.play(1, 1, 0, 0);
    EXPECT_EQ(third.getALSource(), 0u);  // exhausted
    EXPECT_EQ(pool.getActiveCount(), 2u);

    // Still playing: not reclaimed.
    third.play(1, 1, 0, 0);
    EXPECT_EQ(third.getALSource(), 0u);

    oneShot.busy = false;
    third.play(1, 1, 0, 0);
    EXPECT_NE(third.getALSource(), 0u);
    EXPECT_EQ(oneShot.getALSource(), 0u);
    EXPECT_FALSE(pool.isActive(&oneShot));
    EXPECT_TRUE(pool.isActive(&looping));
}

TEST(OpenALSourcePoolTest, MarkingTwiceQueuesOnceAndRemovalForgets)
{
    OpenALSourcePool pool;
    FakeSource a(&pool);
    a.play(1, 1, 0, 0);
    // The source already holds a name, so this play only marks it again.
    a.play(1, 1, 0, 0);
    EXPECT_EQ(pool.getReleasableCount(), 1u);
    {
        FakeSource gone(&pool);
        gone.play(1, 1, 0, 0);
        EXPECT_EQ(pool.getReleasableCount(), 2u);
    }
    // The destructor of gone took it out of both counts, which leaves a alone in each.
    EXPECT_EQ(pool.getReleasableCount(), 1u);
    EXPECT_EQ(pool.getActiveCount(), 1u);
}

TEST(OpenALSourcePoolTest, ASourceWhoseSetUpFailsIsNotEntered)
{
    OpenALSourcePool pool;
    FakeSource a(&pool);
    a.refuse = true;
    EXPECT_FALSE(pool.acquire(&a));
    EXPECT_EQ(pool.getActiveCount(), 0u);
}

}  // namespace
