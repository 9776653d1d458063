// Tracks: refused keys, the time index, pair search and easing factors.
#include "scenegraph/anim/Clip.h"
#include "scenegraph/anim/Keyframes.h"

#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Builds keyframe tracks by hand and checks what they accept, which two keys they choose for a
// time and how far they blend between them. Keys go in by rising time, then the time index is
// built, and only then is the track evaluated; evaluate leaves the pair and the factors to be read
// from the track. The factor is the weight of the previous key, so it falls from 1 to 0 on the way
// to the next. An accepted key belongs to its track, while a refused one stays with the caller.
// The clip tests add wrapping and clamping of the time before it reaches the tracks.
Keyframe* key(float time, uint32_t flags = Keyframe::TRANSLATION, float x = 0.0f)
{
    Keyframe* keyframe = new Keyframe();
    keyframe->time_ = time;
    keyframe->flags_ = flags;
    keyframe->translation_ = Vector3(x, 0.0f, 0.0f);
    return keyframe;
}

// Builds a track from (time, flags) pairs and its index.
std::unique_ptr<Keyframes> track(std::initializer_list<std::pair<float, uint32_t>> keys)
{
    // Times have to rise from entry to entry, or the expectation below fails and the refused key
    // is left out.
    auto result = std::make_unique<Keyframes>();
    for (const auto& entry : keys)
        EXPECT_TRUE(result->addKeyframe(key(entry.first, entry.second)));
    result->buildTimeIndex();
    return result;
}

}  // namespace

TEST(KeyframesTest, RefusesKeysOutOfOrderOrWithOtherChannels)
{
    RecordingLogSink log;
    Keyframes keys;
    ASSERT_TRUE(keys.addKeyframe(key(10.0f, Keyframe::TRANSLATION | Keyframe::EASE_OUT_TRANSLATION)));

    // Equal times are refused as well, not only earlier ones. The unique_ptr frees the key, which
    // the track did not take.
    std::unique_ptr<Keyframe> same(key(10.0f));
    EXPECT_FALSE(keys.addKeyframe(same.get()));
    EXPECT_TRUE(log.contains("Error: Can't add keyframe. Time is not strictly monotonic increasing\n"));

    std::unique_ptr<Keyframe> other(key(20.0f, Keyframe::ROTATION));
    EXPECT_FALSE(keys.addKeyframe(other.get()));
    EXPECT_TRUE(log.contains("Error: Can't add keyframe. Keyframe controls not the same attributes.\n"));

    // Ease bits may differ; the mask is the first key's whole word.
    EXPECT_TRUE(keys.addKeyframe(key(20.0f, Keyframe::TRANSLATION | Keyframe::EASE_IN_TRANSLATION)));
    // The first key and the last one; the two refusals left nothing behind.
    EXPECT_EQ(keys.getKeyframes().size(), 2u);
    EXPECT_EQ(keys.getChannelMask(), Keyframe::TRANSLATION | Keyframe::EASE_OUT_TRANSLATION);
    EXPECT_FLOAT_EQ(keys.getLastTime(), 20.0f);
}

TEST(KeyframesTest, TimeIndexHoldsTheFirstKeyPastEachThreshold)
{
    // The thresholds are 100 / 64 = 1.5625 apart. Slot 6 stands at 9.375, before the key at 10, so
    // it holds index 1; slot 7 stands at 10.9375 and holds index 2.
    auto keys = track({{0.0f, 1}, {10.0f, 1}, {100.0f, 1}});
    EXPECT_FLOAT_EQ(keys->getLength(), 100.0f);
    EXPECT_EQ(keys->getTimeIndexSlot(0), 1u);
    EXPECT_EQ(keys->getTimeIndexSlot(6), 1u);  // threshold 9.375
    EXPECT_EQ(keys->getTimeIndexSlot(7), 2u);  // threshold 10.9375
    EXPECT_EQ(keys->getTimeIndexSlot(63), 2u);

    keys->evaluate(50.0f);
    EXPECT_FLOAT_EQ(keys->getPrevious()->time_, 10.0f);
    EXPECT_FLOAT_EQ(keys->getNext()->time_, 100.0f);
    // (next - time) / (next - previous) = (100 - 50) / (100 - 10).
    EXPECT_FLOAT_EQ(keys->getTranslationFactor(), 50.0f / 90.0f);
}

TEST(KeyframesTest, PairSearchAcrossTheTrack)
{
    struct Case {
        float time;
        float previous;
        float next;
        // -1 marks cases where both ends are the same key and the factor is not checked.
        float factor;
    };
    // Keys at 0, 10, 100, 250 with translation only.
    const Case cases[] = {
        {-5.0f, 0.0f, 0.0f, -1.0f},   {0.0f, 0.0f, 10.0f, 1.0f},     {5.0f, 0.0f, 10.0f, 0.5f},
        {10.0f, 0.0f, 10.0f, 0.0f},   {10.5f, 10.0f, 100.0f, 89.5f / 90.0f},
        {100.0f, 10.0f, 100.0f, 0.0f}, {175.0f, 100.0f, 250.0f, 0.5f}, {250.0f, 250.0f, 250.0f, -1.0f},
        {900.0f, 250.0f, 250.0f, -1.0f},
    };
    // A time exactly on a key belongs to the pair that ends there: 10 gives keys 0 and 10 with
    // factor 0. The ends differ: 0 opens the first pair with factor 1, while 250 and later give
    // the last key twice.
    auto keys = track({{0.0f, 1}, {10.0f, 1}, {100.0f, 1}, {250.0f, 1}});
    for (const Case& c : cases) {
        keys->evaluate(c.time);
        EXPECT_FLOAT_EQ(keys->getPrevious()->time_, c.previous) << c.time;
        EXPECT_FLOAT_EQ(keys->getNext()->time_, c.next) << c.time;
        if (c.factor >= 0.0f) {
            EXPECT_NEAR(keys->getTranslationFactor(), c.factor, 1e-6f) << c.time;
        }
    }
}

TEST(KeyframesTest, DenseKeysAreFoundWhereverTheScanStarts)
{
    // Many keys per slot and uneven gaps: every time lies inside its pair.
    Keyframes keys;
    float t = 0.0f;
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(keys.addKeyframe(key(t)));
        // Seven gaps span 13 + 6 * 0.37 = 15.22 and an index slot is about 10.2 wide, so some
        // slots start among many close keys and others inside one long gap.
        t += (i % 7 == 0) ? 13.0f : 0.37f;
    }
    keys.buildTimeIndex();
    for (float time = 0.01f; time < keys.getLastTime(); time += 0.731f) {
        keys.evaluate(time);
        ASSERT_LT(keys.getPrevious()->time_, time) << time;
        ASSERT_GE(keys.getNext()->time_, time) << time;
        const auto& all = keys.getKeyframes();
        const auto previous = std::find(all.begin(), all.end(), keys.getPrevious());
        ASSERT_NE(previous, all.end());
        // The two keys must also be neighbours; the time checks alone would accept a pair with
        // other keys between them.
        ASSERT_EQ(*(previous + 1), keys.getNext()) << time;
    }
}

TEST(KeyframesTest, SingleKeyIsBothEndsOfThePair)
{
    auto keys = track({{30.0f, 1}});
    EXPECT_FLOAT_EQ(keys->getLength(), 0.0f);
    // Before, on and after the only key. The track's length is 0, so no time may lead to a
    // division by it.
    for (float time : {-10.0f, 30.0f, 1000.0f}) {
        keys->evaluate(time);
        EXPECT_EQ(keys->getPrevious(), keys->getKeyframes()[0]);
        EXPECT_EQ(keys->getNext(), keys->getKeyframes()[0]);
    }
}

TEST(KeyframesTest, EaseBitsOfTheDecidingKeyApplySmoothstep)
{
    const uint32_t channels = Keyframe::TRANSLATION | Keyframe::ROTATION | Keyframe::SCALE;
    // First half (factor 0.75): the previous key's ease-out bits decide.
    auto keys = track({{0.0f, channels | Keyframe::EASE_OUT_TRANSLATION}, {100.0f, channels | Keyframe::EASE_IN_SCALE}});
    keys->evaluate(25.0f);
    // Smoothstep of 0.75: 3 * 0.5625 - 2 * 0.421875 = 0.84375. Rotation and scale have no ease-out
    // bit on the first key and stay linear.
    EXPECT_FLOAT_EQ(keys->getTranslationFactor(), 0.84375f);
    EXPECT_FLOAT_EQ(keys->getRotationFactor(), 0.75f);
    EXPECT_FLOAT_EQ(keys->getScaleFactor(), 0.75f);
    // Second half (factor 0.25): the next key's ease-in bits decide.
    keys->evaluate(75.0f);
    EXPECT_FLOAT_EQ(keys->getTranslationFactor(), 0.25f);
    // Smoothstep of 0.25: 3 * 0.0625 - 2 * 0.015625 = 0.15625. Translation is linear now, since
    // the second key eases only scale.
    EXPECT_FLOAT_EQ(keys->getScaleFactor(), 0.15625f);
}

TEST(ClipTest, TimeWrapsOrStopsAtTheDuration)
{
    struct Case {
        float time;
        bool loop;
        float evaluatedAt;
    };
    // Wrapping starts past the duration, so 1000 stays 1000 instead of jumping to 0. Negative
    // times pass through unchanged even when looping.
    const Case cases[] = {{2500.0f, true, 500.0f}, {2500.0f, false, 1000.0f}, {1000.0f, true, 1000.0f},
                          {-20.0f, true, -20.0f}, {400.0f, false, 400.0f}};
    for (const Case& c : cases) {
        Clip clip("walk", 1000.0f);
        auto keys = std::make_unique<Keyframes>();
        // The keys reach beyond both ends of the clip, so a time that was not wrapped or clamped
        // shows up in the result.
        keys->addKeyframe(key(-100.0f, Keyframe::TRANSLATION, -100.0f));
        keys->addKeyframe(key(2000.0f, Keyframe::TRANSLATION, 2000.0f));
        keys->buildTimeIndex();
        // The clip takes the track over; the raw pointer is kept only to read the evaluated pair.
        Keyframes* raw = keys.release();
        clip.addTrack(raw);
        clip.setTime(c.time, c.loop);
        // The key times equal their x values, so the factor gives the time.
        const float f = raw->getTranslationFactor();
        const float at = raw->getPrevious() == raw->getNext()
                             ? raw->getPrevious()->time_
                             : f * raw->getPrevious()->time_ + (1.0f - f) * raw->getNext()->time_;
        EXPECT_NEAR(at, c.evaluatedAt, 1e-3f) << c.time << " " << c.loop;
    }
}

TEST(ClipTest, ChannelMaskIsTheUnionOfItsTracks)
{
    Clip clip("c", 10.0f);
    // A clip without tracks controls no channel.
    EXPECT_EQ(clip.getChannelMask(), 0u);
    EXPECT_EQ(clip.getKindBits() & EntityKind::CLIP, EntityKind::CLIP);
    EXPECT_STREQ(clip.getClassName(), "Entity");
    clip.addTrack(track({{0.0f, Keyframe::TRANSLATION}}).release());
    clip.addTrack(track({{0.0f, Keyframe::SCALE | Keyframe::VISIBILITY}}).release());
    EXPECT_EQ(clip.getChannelMask(), Keyframe::TRANSLATION | Keyframe::SCALE | Keyframe::VISIBILITY);
}

TEST(ClipTest, NonPositiveDurationLoopsToZero)
{
    Clip clip("still", 0.0f);
    auto keys = track({{0.0f, 1}, {10.0f, 1}});
    Keyframes* raw = keys.release();
    clip.addTrack(raw);
    // Wrapping 55 over a duration of 0 has no meaning, so the time becomes 0: keys 0 and 10 with
    // factor 1. Passed on as 55, it would give the last key twice.
    clip.setTime(55.0f, true);
    EXPECT_FLOAT_EQ(raw->getNext()->time_, 10.0f);
    EXPECT_FLOAT_EQ(raw->getTranslationFactor(), 1.0f);
}
