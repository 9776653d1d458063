// Streamed sources: a queue of buffers long enough to outlast a frame of a
// second, refills, loop counts, and the stop, pause and restart paths (a
// queued buffer is never queued again).
#include "support/AudioTestSupport.h"

#include "audio/AudioSourceDesc.h"
#include "audio/IStreamedData.h"
#include "audio/OpenALAudioStaticSource.h"
#include "audio/OpenALAudioStreamedSource.h"
#include "audio/OpenALSourcePool.h"
#include "audio/OpenALSoundDevice.h"
#include "support/Eventually.h"
#include "support/RecordingLogSink.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace audiotest;

namespace {

// A stream of `length` bytes whose byte i is i % 251 + 1 (never silence).
class CountingStream : public IStreamedData {
public:
    CountingStream(int length, int chunk) : length_(length), chunk_(chunk) {}

    int readChunk(int bytes, void* out) override
    {
        if (onNextRead) {
            std::function<void()> hook = std::move(onNextRead);
            onNextRead = nullptr;
            hook();
        }
        ++reads;
        int n = std::min(bytes, length_ - position_);
        auto* target = static_cast<unsigned char*>(out);
        for (int i = 0; i < n; ++i)
            target[i] = static_cast<unsigned char>((position_ + i) % 251 + 1);
        if (n > 0)
            firstBytes.push_back(target[0]);
        position_ += n;
        return n;
    }

    int getChunkSize() const override { return chunk_; }
    int rewind() override
    {
        ++rewinds;
        position_ = 0;
        return 0;
    }

    int reads = 0;
    int rewinds = 0;
    std::vector<int> firstBytes;  // the first byte of every non-empty read
    std::function<void()> onNextRead;  // runs once, before the next read

private:
    int length_;
    int chunk_;
    int position_ = 0;

};

// Chunks of 50 ms (400 bytes at 8000 Hz, 8-bit mono): 2 s of them queued
// beside the one playing.
const int QUEUE_50MS = 41;
// Chunks of half a second (4000 bytes).
const int QUEUE_500MS = 5;

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Holds the current device's mixer while it lives, so no chunk finishes
// between two calls of the test.
class HeldMixer {
public:
    HeldMixer() : device_(alcGetContextsDevice(alcGetCurrentContext()))
    {
        if (device_ && alcIsExtensionPresent(device_, "ALC_SOFT_pause_device")) {
            pause_ = reinterpret_cast<LPALCDEVICEPAUSESOFT>(alcGetProcAddress(device_, "alcDevicePauseSOFT"));
            resume_ = reinterpret_cast<LPALCDEVICERESUMESOFT>(alcGetProcAddress(device_, "alcDeviceResumeSOFT"));
        }
        if (pause_ && resume_)
            pause_(device_);
    }
    ~HeldMixer()
    {
        if (pause_ && resume_)
            resume_(device_);
    }
    HeldMixer(const HeldMixer&) = delete;
    HeldMixer& operator=(const HeldMixer&) = delete;

    bool holds() const { return pause_ && resume_; }

private:
    ALCdevice* device_;
    LPALCDEVICEPAUSESOFT pause_ = nullptr;
    LPALCDEVICERESUMESOFT resume_ = nullptr;
};

class OpenALAudioStreamedSourceTest : public ::testing::Test {
protected:
    void SetUp() override { device_ = std::make_unique<OpenALSoundDevice>(OpenALSoundDevice::DEVICE_DEFAULT); }

    // 8000 Hz 8-bit mono: a chunk of 400 bytes lasts 50 ms.
    std::unique_ptr<OpenALAudioStreamedSource> makeSource(CountingStream& stream)
    {
        AudioBufferDesc desc;
        desc.kind = AudioBufferDesc::KIND_MONO8;
        desc.frequency = 8000;
        desc.stream = &stream;
        buffer_.reset(device_->createBuffer(&desc));
        AudioSourceDesc sourceDesc;
        sourceDesc.buffer = buffer_.get();
        return std::unique_ptr<OpenALAudioStreamedSource>(
            static_cast<OpenALAudioStreamedSource*>(device_->createSource(&sourceDesc)));
    }

    int queued(const OpenALAudioStreamedSource& source) const
    {
        ALint value = -1;
        alGetSourcei(source.getALSource(), AL_BUFFERS_QUEUED, &value);
        return value;
    }

    int processed(const OpenALAudioStreamedSource& source) const
    {
        ALint value = -1;
        alGetSourcei(source.getALSource(), AL_BUFFERS_PROCESSED, &value);
        return value;
    }

    std::unique_ptr<OpenALSoundDevice> device_;
    std::unique_ptr<IAudioBuffer> buffer_;
};

TEST(OpenALAudioStreamedSourceCountTest, TheChunksBesideThePlayingOneCoverTwoSeconds)
{
    // Beside the chunk playing, the fewest chunks that last 2 s; two at the
    // least, and two for a stream of unknown rate.
    for (double seconds : {0.001, 0.01, 0.05, 0.1, 0.24998, 0.25, 0.3, 0.5, 0.7, 1.0, 1.5, 2.0, 3.0}) {
        const int count = OpenALAudioStreamedSource::bufferCountFor(seconds);
        EXPECT_GE((count - 1) * seconds, 2.0 - 1e-9) << seconds;
        if (count > 2)
            EXPECT_LT((count - 2) * seconds, 2.0 - 1e-9) << seconds;
    }
    EXPECT_EQ(OpenALAudioStreamedSource::bufferCountFor(0.25), 9);
    EXPECT_EQ(OpenALAudioStreamedSource::bufferCountFor(3.0), 2);
    EXPECT_EQ(OpenALAudioStreamedSource::bufferCountFor(0.0), 2);
    EXPECT_EQ(OpenALAudioStreamedSource::bufferCountFor(-1.0), 2);
    // A reader's chunk of a few bytes does not ask for millions of buffers.
    EXPECT_EQ(OpenALAudioStreamedSource::bufferCountFor(1e-7), 2001);
}

TEST_F(OpenALAudioStreamedSourceTest, PlayQueuesTwoSecondsOfChunksAndUpdatesKeepThemCirculating)
{
    RecordingLogSink log;
    CountingStream stream(100000, 400);
    auto source = makeSource(stream);
    EXPECT_EQ(source->getBufferCount(), QUEUE_50MS);
    EXPECT_EQ(device_->getBufferMemory(), QUEUE_50MS * 400);
    EXPECT_EQ(device_->getNumStreamedBuffers(), 1);
    EXPECT_EQ(stream.reads, 0);  // nothing read before the first play
    source->play(1.0f, 1.0f, 1, 0.0f);
    EXPECT_EQ(stream.reads, QUEUE_50MS);
    EXPECT_EQ(queued(*source), QUEUE_50MS);
    EXPECT_TRUE(source->isPlaying());
    // Each update comes as soon as a chunk has been heard, so the others
    // still play while the free one is refilled.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(eventually([&] { return processed(*source) >= 1; })) << i;
        device_->updateStreams();
        EXPECT_EQ(queued(*source), QUEUE_50MS) << i;
        EXPECT_TRUE(source->isPlaying()) << i;
    }
    EXPECT_GE(stream.reads, QUEUE_50MS + 4);  // the first queue and one refill an update
    EXPECT_FALSE(log.contains("AL: error")) << log.text();
    source.reset();
    EXPECT_EQ(device_->getBufferMemory(), 0);
}

TEST_F(OpenALAudioStreamedSourceTest, AStreamThatRunsDryWhileAnUpdateRefillsItPlaysTheFreshChunks)
{
    CountingStream stream(100000, 400);
    auto source = makeSource(stream);
    source->play(1.0f, 1.0f, 1, 0.0f);
    ASSERT_TRUE(eventually([&] { return processed(*source) >= 1; }));
    // The refill is slow: the chunk still playing runs out meanwhile, and the
    // fresh chunk is queued on a stopped source.
    stream.onNextRead = [&] { eventually([&] { return !source->isPlaying(); }); };
    device_->updateStreams();
    EXPECT_TRUE(source->isPlaying());
    // The chunks that ran out are off the queue (they would be heard twice)
    // and every chunk queued is a fresh one (a stopped source counts them as
    // processed, so an update would take them off unheard).
    EXPECT_EQ(queued(*source), QUEUE_50MS);
    EXPECT_EQ(stream.reads, 2 * QUEUE_50MS);
    ASSERT_TRUE(eventually([&] { return processed(*source) >= 1; }));
    {
        HeldMixer mixer;
        const int heard = processed(*source);
        device_->updateStreams();
        EXPECT_EQ(stream.reads, 2 * QUEUE_50MS + heard) << "one chunk read for each chunk heard";
    }
    EXPECT_TRUE(source->isPlaying());
}

TEST_F(OpenALAudioStreamedSourceTest, LoopCountGivesThatManyExtraPassesThenComesToRest)
{
    // 300 bytes, shorter than a chunk: the three passes (900 bytes) follow
    // each other without a gap in chunks of 300 + 100, 200 + 200 and 100.
    CountingStream stream(300, 400);
    auto source = makeSource(stream);
    source->play(1.0f, 1.0f, 2, 0.0f);
    EXPECT_TRUE(eventually([&] {
        device_->updateStreams();
        return source->getDesiredState() == AL_STOPPED;
    }));
    EXPECT_EQ(stream.rewinds, 2);
    EXPECT_EQ(stream.reads, 5);
    EXPECT_EQ(stream.firstBytes, (std::vector<int>{1, 1, 101, 1, 201}));
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(source->getDesiredState(), AL_STOPPED);
    sleepMs(40);
    device_->updateStreams();
    EXPECT_FALSE(source->isPlaying());
}

TEST_F(OpenALAudioStreamedSourceTest, LoopZeroRepeatsEndlessly)
{
    CountingStream stream(300, 400);
    auto source = makeSource(stream);
    source->play(1.0f, 1.0f, 0, 0.0f);
    EXPECT_TRUE(eventually([&] {
        device_->updateStreams();
        return stream.rewinds >= 3;
    }));
    EXPECT_TRUE(source->isPlaying());
}

TEST_F(OpenALAudioStreamedSourceTest, StopHoldsAndPlayStartsOverWithoutRequeueErrors)
{
    RecordingLogSink log;
    CountingStream stream(100000, 4000);  // half a second a chunk
    auto source = makeSource(stream);
    source->play(1.0f, 1.0f, 1, 0.0f);
    sleepMs(20);
    source->stop();
    sleepMs(60);
    device_->updateStreams();
    EXPECT_FALSE(source->isPlaying());  // an update does not undo a stop
    source->play(1.0f, 1.0f, 1, 0.0f);
    EXPECT_TRUE(source->isPlaying());
    EXPECT_EQ(stream.rewinds, 1);
    EXPECT_EQ(queued(*source), QUEUE_500MS);
    EXPECT_FALSE(log.contains("AL: error")) << log.text();
}

TEST_F(OpenALAudioStreamedSourceTest, PauseThenPlayContinuesWhereItWas)
{
    CountingStream stream(100000, 4000);  // half a second a chunk
    auto source = makeSource(stream);
    source->play(1.0f, 1.0f, 1, 0.0f);
    sleepMs(20);
    source->pause();
    ALint offset = 0;
    alGetSourcei(source->getALSource(), AL_BYTE_OFFSET, &offset);
    sleepMs(60);
    device_->updateStreams();
    EXPECT_FALSE(source->isPlaying());  // updates leave a paused stream alone
    source->play(1.0f, 1.0f, 1, 0.0f);
    EXPECT_TRUE(source->isPlaying());
    EXPECT_EQ(stream.reads, QUEUE_500MS);
    EXPECT_EQ(stream.rewinds, 0);
    ALint after = 0;
    alGetSourcei(source->getALSource(), AL_BYTE_OFFSET, &after);
    EXPECT_GE(after, offset);
    source->pause();
    source->resume();
    EXPECT_TRUE(source->isPlaying());
}

TEST_F(OpenALAudioStreamedSourceTest, AStarvedStreamIsRefilledBeforeItStartsAgain)
{
    CountingStream stream(100000, 400);
    auto source = makeSource(stream);
    source->play(1.0f, 1.0f, 1, 0.0f);
    ASSERT_TRUE(eventually([&] { return !source->isPlaying(); }));  // every chunk has run out
    device_->updateStreams();
    EXPECT_TRUE(source->isPlaying());
    EXPECT_EQ(stream.reads, 2 * QUEUE_50MS);
    EXPECT_EQ(queued(*source), QUEUE_50MS);
}

TEST_F(OpenALAudioStreamedSourceTest, OnlyStreamsThatRunLowAreRefilledBetweenUpdates)
{
    CountingStream stream(100000, 400);
    auto source = makeSource(stream);
    CountingStream idleStream(100000, 400);
    auto idle = makeSource(idleStream);  // never played: nothing to refill
    source->play(1.0f, 1.0f, 1, 0.0f);
    EXPECT_FALSE(source->runsLow());
    device_->refillLowStreams();
    EXPECT_EQ(stream.reads, QUEUE_50MS);  // every chunk still queued: nothing read
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(eventually([&] { return processed(*source) >= 1; })) << i;
        EXPECT_TRUE(source->runsLow());
        HeldMixer mixer;
        device_->refillLowStreams();
        EXPECT_EQ(queued(*source), QUEUE_50MS) << i;
        EXPECT_EQ(processed(*source), 0) << i;
    }
    EXPECT_GE(stream.reads, QUEUE_50MS + 3);
    EXPECT_EQ(idleStream.reads, 0);
    // A stream that ran dry starts again with fresh chunks.
    ASSERT_TRUE(eventually([&] { return !source->isPlaying(); }));
    device_->refillLowStreams();
    EXPECT_TRUE(source->isPlaying());
    // A paused one is not low: it waits.
    source->pause();
    EXPECT_FALSE(source->runsLow());
}

TEST_F(OpenALAudioStreamedSourceTest, ASourceWithoutAReaderStaysSilent)
{
    RecordingLogSink log;
    AudioSourceDesc sourceDesc;  // no buffer, so no reader
    OpenALAudioStreamedSource source(device_.get(), device_->getSourcePool(), sourceDesc);
    EXPECT_TRUE(log.contains("Error: no streamreader available "));
    EXPECT_FALSE(source.hasReader());
    source.play(1.0f, 1.0f, 0, 0.0f);
    EXPECT_FALSE(source.isPlaying());
    EXPECT_EQ(source.getALSource(), 0u);
}

TEST_F(OpenALAudioStreamedSourceTest, APlayWithoutASourceReadsNothingAndALaterPlayStartsFromTheBeginning)
{
    // A pool of one, held by a looping static sound.
    OpenALSourcePool pool(1);
    std::vector<unsigned char> pcm(8000, 0x80);
    AudioBufferDesc staticDesc;
    staticDesc.kind = AudioBufferDesc::KIND_MONO8;
    staticDesc.frequency = 8000;
    staticDesc.data = pcm.data();
    staticDesc.size = static_cast<int>(pcm.size());
    std::unique_ptr<IAudioBuffer> staticBuffer(device_->createBuffer(&staticDesc));
    AudioSourceDesc loopDesc;
    loopDesc.buffer = staticBuffer.get();
    auto loop = std::make_unique<OpenALAudioStaticSource>(device_.get(), &pool, loopDesc);
    loop->play(1.0f, 1.0f, 1, 0.0f);
    ASSERT_NE(loop->getALSource(), 0u);

    CountingStream stream(100000, 400);
    AudioBufferDesc desc;
    desc.kind = AudioBufferDesc::KIND_MONO8;
    desc.frequency = 8000;
    desc.stream = &stream;
    buffer_.reset(device_->createBuffer(&desc));
    AudioSourceDesc sourceDesc;
    sourceDesc.buffer = buffer_.get();
    OpenALAudioStreamedSource source(device_.get(), &pool, sourceDesc);
    RecordingLogSink log;
    source.play(1.0f, 1.0f, 0, 0.0f);
    EXPECT_EQ(source.getALSource(), 0u);
    EXPECT_EQ(stream.reads, 0);
    EXPECT_FALSE(source.isPlaying());
    EXPECT_TRUE(log.contains("Error: No source for streamed sample")) << log.text();
    device_->updateStreams();

    loop.reset();  // the pool's one source is free again
    source.play(1.0f, 1.0f, 0, 0.0f);
    ASSERT_NE(source.getALSource(), 0u);
    EXPECT_EQ(queued(source), QUEUE_50MS);
    EXPECT_TRUE(source.isPlaying());
    EXPECT_EQ(stream.reads, QUEUE_50MS);
    EXPECT_EQ(stream.firstBytes.front(), 1) << "the stream starts at its first byte";
}

TEST_F(OpenALAudioStreamedSourceTest, AnEndlessStreamOfWholeChunksRestartsIntoTheChunkThatFoundItsEnd)
{
    // Two chunks exactly: every third read finds the end without a byte.
    CountingStream stream(800, 400);
    auto source = makeSource(stream);
    source->play(1.0f, 1.0f, 0, 0.0f);
    // Passes of two chunks fill the queue: each empty read is followed at
    // once by the next pass's first chunk, in the buffer that found the end.
    const int restarts = (QUEUE_50MS - 1) / 2;
    EXPECT_EQ(stream.rewinds, restarts);
    EXPECT_EQ(stream.reads, QUEUE_50MS + restarts);
    ASSERT_EQ(stream.firstBytes.size(), static_cast<size_t>(QUEUE_50MS));
    for (int i = 0; i < QUEUE_50MS; ++i)
        EXPECT_EQ(stream.firstBytes[static_cast<size_t>(i)], i % 2 == 0 ? 1 : 400 % 251 + 1) << i;
    EXPECT_EQ(queued(*source), QUEUE_50MS) << "no buffer is left empty at a pass's end";
    EXPECT_TRUE(source->isPlaying());
}

TEST_F(OpenALAudioStreamedSourceTest, LoopCountsQueueOnlyChunksWithSound)
{
    struct Case {
        int length;
        const char* what;
    };
    // Three passes of two chunks each, whether the pass ends on a chunk
    // boundary or inside its second chunk: six chunks are heard, no more.
    for (const Case& c : {Case{800, "whole chunks"}, Case{700, "a short last chunk"}}) {
        CountingStream stream(c.length, 400);
        auto source = makeSource(stream);
        source->play(1.0f, 1.0f, 2, 0.0f);
        int played = 0;
        bool held = true;
        EXPECT_TRUE(eventually([&] {
            if (processed(*source) == 0 && source->isPlaying())
                return false;
            // With the mixer held the update takes exactly these off the queue.
            HeldMixer mixer;
            held = held && mixer.holds();
            played += processed(*source);
            device_->updateStreams();
            return source->getDesiredState() == AL_STOPPED;
        })) << c.what;
        ASSERT_TRUE(held) << "the device cannot hold its mixer";
        EXPECT_EQ(played, 6) << c.what;
        EXPECT_EQ(stream.rewinds, 2) << c.what;
        EXPECT_EQ(queued(*source), 0) << c.what;
    }
}

TEST_F(OpenALAudioStreamedSourceTest, AnEmptyStreamQueuesNothingAndDoesNotSpin)
{
    RecordingLogSink log;
    CountingStream stream(0, 400);
    auto source = makeSource(stream);
    source->play(1.0f, 1.0f, 0, 0.0f);
    EXPECT_EQ(queued(*source), 0);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_LE(stream.reads, 4);
    EXPECT_TRUE(log.contains("Error: Creating buffer (OpenALStreamedSample::play)\n")) << log.text();
}

}  // namespace
