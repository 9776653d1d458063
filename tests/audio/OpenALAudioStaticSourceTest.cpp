// Static sources on the OpenAL device: settings reaching the OpenAL source,
// the distance rule, and lending of OpenAL sources through the pool.
#include "support/AudioTestSupport.h"

#include "audio/AudioSourceDesc.h"
#include "audio/OpenALAudioStaticSource.h"
#include "audio/OpenALSoundDevice.h"
#include "audio/OpenALSourcePool.h"
#include "support/Eventually.h"
#include "support/RecordingLogSink.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace audiotest;

namespace {

// Gives each test its own OpenAL device and two silent buffers: a short one that finishes quickly,
// and a long one that is still playing while a test makes its checks.
class OpenALAudioStaticSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so the tests can use
        // device_ without checking it again.
        device_ = std::make_unique<OpenALSoundDevice>(OpenALSoundDevice::DEVICE_DEFAULT);
        ASSERT_TRUE(device_->isInitialised());
        // 0.05 s of 16-bit mono at 8000 Hz, and a 2 s one.
        shortPcm_.assign(800, 0);
        // At two bytes a sample, 32000 bytes are 16000 samples, or 2 s at 8000 Hz; the 800 bytes
        // above are 400 samples, or 0.05 s.
        longPcm_.assign(32000, 0);
        shortBuffer_.reset(makeBuffer(shortPcm_));
        longBuffer_.reset(makeBuffer(longPcm_));
    }

    // The caller owns the buffer returned; SetUp() puts it straight into a unique_ptr.
    IAudioBuffer* makeBuffer(std::vector<unsigned char>& pcm)
    {
        AudioBufferDesc desc;
        desc.kind = AudioBufferDesc::KIND_MONO16;
        desc.frequency = 8000;
        desc.data = pcm.data();
        desc.size = static_cast<int>(pcm.size());
        return device_->createBuffer(&desc);
    }

    // The cast is unchecked. It relies on the buffer having been made from plain data: for a
    // buffer with a stream, createSource() gives a streamed source instead.
    std::unique_ptr<OpenALAudioStaticSource> makeSource(IAudioBuffer* buffer, bool positional)
    {
        AudioSourceDesc desc;
        desc.buffer = buffer;
        desc.positional = positional;
        return std::unique_ptr<OpenALAudioStaticSource>(
            static_cast<OpenALAudioStaticSource*>(device_->createSource(&desc)));
    }

    static float sourceFloat(unsigned source, int parameter)
    {
        // Starts at -1, which no test here expects, so a query that fails and writes nothing shows
        // up as a mismatch.
        float value = -1.0f;
        alGetSourcef(source, parameter, &value);
        return value;
    }

    // Members are destroyed in reverse order, so the buffers go before the bytes they were made
    // from and the device goes last. Sources are locals of the test bodies and are gone before any
    // of these.
    std::unique_ptr<OpenALSoundDevice> device_;
    std::vector<unsigned char> shortPcm_;
    std::vector<unsigned char> longPcm_;
    std::unique_ptr<IAudioBuffer> shortBuffer_;
    std::unique_ptr<IAudioBuffer> longBuffer_;
};

TEST_F(OpenALAudioStaticSourceTest, ClampsPitchAndGain)
{
    struct Case {
        float pitch;
        float storedPitch;
        float gain;
        float storedGain;
    };
    auto source = makeSource(longBuffer_.get(), true);
    // Pitch is held to 0.5 to 2: 3.0 becomes 2.0 and 0.1 becomes 0.5. Gain is only cut off below,
    // so -1 becomes 0 while 4 passes unchanged.
    for (const Case& c : {Case{3.0f, 2.0f, -1.0f, 0.0f}, Case{0.1f, 0.5f, 0.7f, 0.7f}, Case{1.5f, 1.5f, 4.0f, 4.0f}}) {
        source->setPitch(c.pitch);
        source->setGain(c.gain);
        EXPECT_FLOAT_EQ(source->getPitch(), c.storedPitch);
        EXPECT_FLOAT_EQ(source->getGain(), c.storedGain);
    }
}

TEST_F(OpenALAudioStaticSourceTest, SettingsReachTheOpenALSourceAtPlay)
{
    auto source = makeSource(longBuffer_.get(), true);
    const float position[3] = {4.0f, 5.0f, 6.0f};
    source->setPosition(position);
    source->setReferenceDistance(2.0f);
    source->setMaxDistance(20.0f);
    EXPECT_EQ(source->getALSource(), 0u);  // nothing held while idle
    // The arguments are gain, pitch, loop and start offset. Position and distances were set while
    // no OpenAL source was held, so play() has to write the stored values to the one it borrows.
    source->play(0.5f, 1.25f, 1, 0.0f);
    const unsigned al = source->getALSource();
    ASSERT_NE(al, 0u);
    EXPECT_TRUE(source->isPlaying());
    EXPECT_FLOAT_EQ(sourceFloat(al, AL_GAIN), 0.5f);
    EXPECT_FLOAT_EQ(sourceFloat(al, AL_PITCH), 1.25f);
    float read[3] = {};
    alGetSourcefv(al, AL_POSITION, read);
    EXPECT_EQ(std::vector<float>(read, read + 3), std::vector<float>(position, position + 3));
    EXPECT_FLOAT_EQ(sourceFloat(al, AL_REFERENCE_DISTANCE), 2.0f);
    EXPECT_FLOAT_EQ(sourceFloat(al, AL_MAX_DISTANCE), 20.0f);
    // The gain falls to 0.05 at the maximum distance: (2 / 0.05 - 2) / 18.
    EXPECT_FLOAT_EQ(sourceFloat(al, AL_ROLLOFF_FACTOR), 38.0f / 18.0f);
    ALint looping = 0;
    alGetSourcei(al, AL_LOOPING, &looping);
    EXPECT_EQ(looping, AL_TRUE);

    // While a source is held, setters write through to it at once; these values are read back
    // without another play().
    const float moved[3] = {-1.0f, 0.0f, 2.0f};
    source->setVelocity(moved);
    alGetSourcefv(al, AL_VELOCITY, read);
    EXPECT_EQ(std::vector<float>(read, read + 3), std::vector<float>(moved, moved + 3));
    source->setGain(0.8f);
    EXPECT_FLOAT_EQ(sourceFloat(al, AL_GAIN), 0.8f);
}

TEST_F(OpenALAudioStaticSourceTest, RolloffMakesTheGainAFixedFractionAtTheMaximumDistance)
{
    struct Case {
        float reference;
        float maximum;
        float rolloff;
    };
    // For 1 and 10 the factor is (1 / 0.05 - 1) / 9 = 19 / 9. Equal distances would divide by zero
    // and a maximum below the reference would give a negative factor, so both yield 0, which means
    // no attenuation.
    for (const Case& c : {Case{1.0f, 10.0f, 19.0f / 9.0f}, Case{5.0f, 5.0f, 0.0f}, Case{3.0f, 1.0f, 0.0f}}) {
        const float r = OpenALAudioBaseSource::rolloffFor(c.reference, c.maximum);
        EXPECT_FLOAT_EQ(r, c.rolloff);
        if (c.maximum > c.reference) {
            // Inverse distance clamped: ref / (ref + rolloff * (d - ref)).
            const float atMax = c.reference / (c.reference + r * (c.maximum - c.reference));
            EXPECT_NEAR(atMax, 0.05f, 1e-6f);
        }
    }
}

TEST_F(OpenALAudioStaticSourceTest, NonPositionalSourcesIgnoreVectorsAndPlayAtTheListener)
{
    auto source = makeSource(longBuffer_.get(), false);
    const float position[3] = {9.0f, 9.0f, 9.0f};
    source->setPosition(position);
    // The position is dropped, not just ignored at play. With AL_SOURCE_RELATIVE set, a position
    // of zero is the listener's own place.
    EXPECT_EQ(source->getPosition()[0], 0.0f);
    source->play(1.0f, 1.0f, 0, 0.0f);
    ALint relative = 0;
    alGetSourcei(source->getALSource(), AL_SOURCE_RELATIVE, &relative);
    EXPECT_EQ(relative, AL_TRUE);
    EXPECT_FLOAT_EQ(sourceFloat(source->getALSource(), AL_ROLLOFF_FACTOR), 0.0f);
}

TEST_F(OpenALAudioStaticSourceTest, PlayStartsAtTheOffset)
{
    auto source = makeSource(longBuffer_.get(), false);
    source->play(1.0f, 1.0f, 0, 1.5f);
    // The tolerance allows for the mixer moving on between play() and the query. The 2 s buffer
    // leaves half a second to go after the offset, so the sound has not ended yet.
    EXPECT_NEAR(sourceFloat(source->getALSource(), AL_SEC_OFFSET), 1.5f, 0.05f);
}

TEST_F(OpenALAudioStaticSourceTest, FinishedOneShotsKeepTheirSourceUntilTheNextAcquire)
{
    auto oneShot = makeSource(shortBuffer_.get(), true);
    auto stillPlaying = makeSource(longBuffer_.get(), true);
    oneShot->play(1.0f, 1.0f, 0, 0.0f);
    stillPlaying->play(1.0f, 1.0f, 0, 0.0f);
    OpenALSourcePool& pool = *device_->getSourcePool();
    // Both are one-shots, and both count as releasable even while they are still playing.
    EXPECT_EQ(pool.getReleasableCount(), 2u);
    // The wait must end well within the 2 s of the other sound, which has to be playing still when
    // the pool looks for finished sources.
    ASSERT_TRUE(eventually([&] { return !oneShot->isPlaying(); }));
    EXPECT_NE(oneShot->getALSource(), 0u);

    auto next = makeSource(longBuffer_.get(), true);
    // Borrowing a source for this sound makes the pool take back the finished one-shot's name. The
    // one-shot still playing keeps its own.
    next->play(1.0f, 1.0f, 1, 0.0f);
    EXPECT_EQ(oneShot->getALSource(), 0u);
    EXPECT_FALSE(pool.isActive(oneShot.get()));
    EXPECT_NE(stillPlaying->getALSource(), 0u);
    // Set to the opposite of the answer expected before each call, so an isActive() that left it
    // untouched would fail. It comes back false for a one-shot and true for a looping sound.
    bool held = true;
    EXPECT_TRUE(pool.isActive(stillPlaying.get(), &held));
    EXPECT_FALSE(held);
    EXPECT_TRUE(pool.isActive(next.get(), &held));
    EXPECT_TRUE(held);

    // Played again, the one-shot borrows a name once more.
    oneShot->play(1.0f, 1.0f, 0, 0.0f);
    EXPECT_NE(oneShot->getALSource(), 0u);
}

TEST_F(OpenALAudioStaticSourceTest, SourcesBeyondWhatTheDeviceGrantsAreRefusedByThePoolAndPlaySilently)
{
    std::vector<std::unique_ptr<OpenALAudioStaticSource>> loops;
    for (int i = 0; i < device_->getProbedSourceLimit(); ++i) {
        loops.push_back(makeSource(longBuffer_.get(), true));
        // Looping sounds do not finish by themselves, so the pool has nothing to take back when
        // one more is asked for.
        loops.back()->play(1.0f, 1.0f, 1, 0.0f);
        ASSERT_NE(loops.back()->getALSource(), 0u) << i;
    }
    // Made only now, so the log holds nothing but the refused play.
    RecordingLogSink log;
    auto extra = makeSource(longBuffer_.get(), true);
    extra->play(1.0f, 1.0f, 1, 0.0f);
    EXPECT_EQ(extra->getALSource(), 0u);
    EXPECT_FALSE(extra->isPlaying());
    EXPECT_TRUE(log.contains("AL: error ... "));
    // The pool refuses before OpenAL is asked for a source it has not got.
    EXPECT_TRUE(log.contains("Error: All 256 sound sources are in use (OpenAL)\n")) << log.text();
    EXPECT_FALSE(log.contains("Error (alGenSources)")) << log.text();

    // Once a looping source is stopped its name is free again.
    loops.back()->stop();
    extra->play(1.0f, 1.0f, 1, 0.0f);
    EXPECT_NE(extra->getALSource(), 0u);
    EXPECT_TRUE(extra->isPlaying());
    EXPECT_EQ(loops.back()->getALSource(), 0u);
}

TEST_F(OpenALAudioStaticSourceTest, AThousandLoopingSoundsStartedAndStoppedEachGetASource)
{
    RecordingLogSink log;
    // The sounds stay alive to the end, so names can only come back through stop(), not through
    // destructors. The thousand objects together must stay within the pool's limit.
    std::vector<std::unique_ptr<OpenALAudioStaticSource>> sounds;
    for (int i = 0; i < 1000; ++i) {
        sounds.push_back(makeSource(longBuffer_.get(), i % 2 == 0));
        OpenALAudioStaticSource& sound = *sounds.back();
        sound.play(1.0f, 1.0f, 1, 0.0f);
        ASSERT_NE(sound.getALSource(), 0u) << i << "\n" << log.text();
        ASSERT_TRUE(sound.isPlaying()) << i;
        sound.stop();
    }
    EXPECT_FALSE(log.contains("AL: error")) << log.text();
    EXPECT_LE(device_->getSourcePool()->getActiveCount(), device_->getSourcePool()->getLimit());
}

TEST_F(OpenALAudioStaticSourceTest, StopAllSourcesStopsEverySource)
{
    auto a = makeSource(longBuffer_.get(), true);
    auto b = makeSource(longBuffer_.get(), false);
    a->play(1.0f, 1.0f, 1, 0.0f);
    // This one is a one-shot, but it lasts 2 s, so finding it silent straight after the call comes
    // from the stop and not from its end.
    b->play(1.0f, 1.0f, 0, 0.0f);
    device_->stopAllSources();
    EXPECT_FALSE(a->isPlaying());
    EXPECT_FALSE(b->isPlaying());
}

}  // namespace

namespace {

TEST_F(OpenALAudioStaticSourceTest, ValuesThatAreNotFiniteAreRefusedAndTheSourceStillPlays)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto source = makeSource(longBuffer_.get(), true);
    const float position[3] = {1.0f, 2.0f, 3.0f};
    // Good values go in first, so that a refused value can be told from one that was never set.
    source->setPosition(position);
    source->setReferenceDistance(2.0f);
    source->setMaxDistance(20.0f);
    source->setPitch(1.5f);
    source->setGain(0.5f);
    RecordingLogSink log;
    // Stored before the first play, as a script may do.
    const float badVelocity[3] = {nan, 0.0f, 0.0f};
    // A single bad component refuses the whole vector: the position read back below is still 1, 2,
    // 3, with no part of this one mixed in.
    const float badPosition[3] = {0.0f, inf, 0.0f};
    const float badDirection[3] = {0.0f, 0.0f, -inf};
    source->setVelocity(badVelocity);
    source->setPosition(badPosition);
    source->setDirection(badDirection);
    source->setReferenceDistance(nan);
    source->setMaxDistance(inf);
    source->setPitch(nan);
    source->setGain(nan);
    EXPECT_FLOAT_EQ(source->getPitch(), 1.5f);
    EXPECT_FLOAT_EQ(source->getGain(), 0.5f);
    EXPECT_TRUE(log.contains("Error: the velocity of a sound must be finite, not nan; the old one is kept\n"))
        << log.text();
    EXPECT_TRUE(log.contains("Error: the pitch of a sound must be finite"));

    // The gain and pitch passed here take the place of the stored 0.5 and 1.5.
    source->play(0.7f, 1.0f, 1, 0.0f);
    const unsigned al = source->getALSource();
    ASSERT_NE(al, 0u) << log.text();
    EXPECT_TRUE(source->isPlaying());
    EXPECT_TRUE(device_->getSourcePool()->isActive(source.get()));
    EXPECT_FALSE(log.contains("Creating source (OpenAL)")) << log.text();
    float read[3] = {};
    alGetSourcefv(al, AL_POSITION, read);
    EXPECT_EQ(std::vector<float>(read, read + 3), std::vector<float>(position, position + 3));
    alGetSourcefv(al, AL_VELOCITY, read);
    // The only velocity offered was refused, so the source plays with the initial zero.
    EXPECT_EQ(std::vector<float>(read, read + 3), std::vector<float>(3, 0.0f));
    EXPECT_FLOAT_EQ(sourceFloat(al, AL_REFERENCE_DISTANCE), 2.0f);
    EXPECT_FLOAT_EQ(sourceFloat(al, AL_MAX_DISTANCE), 20.0f);
    // Playing on: a NaN gain or pitch leaves the OpenAL source as it was.
    source->play(nan, nan, 1, 0.0f);
    // The values kept are those of the play before, 0.7 and 1.0, not the 0.5 and 1.5 set earlier.
    EXPECT_FLOAT_EQ(sourceFloat(al, AL_GAIN), 0.7f);
    EXPECT_FLOAT_EQ(sourceFloat(al, AL_PITCH), 1.0f);
}

} // namespace
