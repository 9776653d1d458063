// What a looping stream sounds like, rendered on demand by OpenAL Soft's
// loopback device (no real-time mixer, so every case is exact and fast):
// the passes follow each other without a gap and the stream ends after
// exactly its passes.
#include "audio/AudioBufferDesc.h"
#include "audio/AudioSourceDesc.h"
#include "audio/IAudioBuffer.h"
#include "audio/IStreamedData.h"
#include "audio/OpenALAudioStreamedSource.h"
#include "audio/OpenALSoundDevice.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

const int RATE = 8000;

// The pass's frame i: 16-bit mono, never near silence, its sign and size
// varying so that a frame out of place shows.
int16_t passFrame(int i)
{
    const int magnitude = 8000 + (i * 7919) % 9000;
    return static_cast<int16_t>((i / 3) % 2 == 0 ? magnitude : -magnitude);
}

// A reader of `frames` frames of passFrame with the chunk size given.
class PatternStream : public IStreamedData {
public:
    PatternStream(int frames, int chunkFrames) : frames_(frames), chunkBytes_(chunkFrames * 2) {}

    int readChunk(int bytes, void* out) override
    {
        const int count = std::min(bytes / 2, frames_ - position_);
        auto* target = static_cast<int16_t*>(out);
        for (int i = 0; i < count; ++i)
            target[i] = passFrame(position_ + i);
        position_ += count;
        return count * 2;
    }
    int getChunkSize() const override { return chunkBytes_; }
    int rewind() override
    {
        position_ = 0;
        return 0;
    }

private:
    int frames_;
    int chunkBytes_;
    int position_ = 0;
};

// A loopback device and context, current while it lives, mixing mono float
// at RATE; the engine's device stays open beside it for the pool and the
// counters.
class LoopbackRecorder {
public:
    LoopbackRecorder()
    {
        auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        render_ = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (!open || !render_)
            return;
        device_ = open(nullptr);
        if (!device_)
            return;
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_MONO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                     ALC_FREQUENCY, RATE, 0};
        context_ = alcCreateContext(device_, attributes);
        if (context_) {
            previous_ = alcGetCurrentContext();
            alcMakeContextCurrent(context_);
        }
    }
    ~LoopbackRecorder()
    {
        if (context_) {
            alcMakeContextCurrent(previous_);
            alcDestroyContext(context_);
        }
        if (device_)
            alcCloseDevice(device_);
    }
    LoopbackRecorder(const LoopbackRecorder&) = delete;
    LoopbackRecorder& operator=(const LoopbackRecorder&) = delete;

    bool ready() const { return context_ != nullptr; }

    void render(int frames, std::vector<float>& out)
    {
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(frames));
        render_(device_, out.data() + at, frames);
    }

private:
    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
    ALCcontext* previous_ = nullptr;
    LPALCRENDERSAMPLESSOFT render_ = nullptr;
};

struct StreamCase {
    int passFrames;
    int chunkFrames;
    int loops;
    int framesPerUpdate;  // the mix between two updates (a frame's length)
};

std::ostream& operator<<(std::ostream& out, const StreamCase& c)
{
    return out << "pass " << c.passFrames << " frames, chunk " << c.chunkFrames << ", loop " << c.loops
               << ", update every " << c.framesPerUpdate;
}

// Plays the case through a streamed source and records the mix until the
// stream has come to rest (and a little after). Empty on a set-up failure.
std::vector<float> record(OpenALSoundDevice& device, const StreamCase& c, std::string* failure)
{
    std::vector<float> mix;
    LoopbackRecorder recorder;
    if (!recorder.ready()) {
        *failure = "no loopback device";
        return mix;
    }
    PatternStream stream(c.passFrames, c.chunkFrames);
    AudioBufferDesc desc;
    desc.kind = AudioBufferDesc::KIND_MONO16;
    desc.frequency = RATE;
    desc.stream = &stream;
    std::unique_ptr<IAudioBuffer> buffer(device.createBuffer(&desc));
    AudioSourceDesc sourceDesc;
    sourceDesc.buffer = buffer.get();
    std::unique_ptr<OpenALAudioStreamedSource> source(
        static_cast<OpenALAudioStreamedSource*>(device.createSource(&sourceDesc)));
    source->play(1.0f, 1.0f, c.loops, 0.0f);
    if (!source->isPlaying()) {
        *failure = "the stream does not play";
        return mix;
    }
    // Ten times what the passes last is more than any correct run needs.
    const long bound = 10L * (c.loops + 1) * c.passFrames + 4L * RATE;
    while (source->getDesiredState() != AL_STOPPED && static_cast<long>(mix.size()) < bound) {
        recorder.render(c.framesPerUpdate, mix);
        device.updateStreams();
    }
    recorder.render(RATE / 10, mix);
    source.reset();
    buffer.reset();
    return mix;
}

// Judges the mix against the closed form: the pass repeated loops + 1 times
// from the first frame heard, each frame scaled by the one mixing gain, and
// silence after. Empty when it holds.
std::string judge(const std::vector<float>& mix, const StreamCase& c)
{
    size_t start = 0;
    while (start < mix.size() && std::fabs(mix[start]) < 1e-4f)
        ++start;
    if (start == mix.size())
        return "nothing was heard";
    const long expected = static_cast<long>(c.loops + 1) * c.passFrames;
    if (start + static_cast<size_t>(expected) > mix.size())
        return "the sound is shorter than its passes (" + std::to_string(mix.size() - start) + " of " +
               std::to_string(expected) + " frames)";
    const float gain = mix[start] / (passFrame(0) / 32768.0f);
    if (!(gain > 0.1f))
        return "the first frame has the wrong sign or size";
    for (long j = 0; j < expected; ++j) {
        const float want = gain * passFrame(static_cast<int>(j % c.passFrames)) / 32768.0f;
        const float got = mix[start + static_cast<size_t>(j)];
        if (std::fabs(got - want) > 0.02f * std::fabs(want) + 1e-4f)
            return "frame " + std::to_string(j) + " of the sound (pass " + std::to_string(j / c.passFrames) +
                   ", frame " + std::to_string(j % c.passFrames) + ") is " + std::to_string(got) + ", not " +
                   std::to_string(want);
    }
    for (size_t j = start + static_cast<size_t>(expected); j < mix.size(); ++j) {
        if (std::fabs(mix[j]) > 1e-4f)
            return "sound after the last pass, " + std::to_string(j - start - static_cast<size_t>(expected)) +
                   " frames after its end";
    }
    return "";
}

class LoopbackDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        device_ = std::make_unique<OpenALSoundDevice>(OpenALSoundDevice::DEVICE_DEFAULT);
        ASSERT_TRUE(device_->isInitialised());
        ALCdevice* any = alcGetContextsDevice(alcGetCurrentContext());
        if (!alcIsExtensionPresent(any, "ALC_SOFT_loopback"))
            GTEST_SKIP() << "OpenAL has no loopback device";
    }

    std::unique_ptr<OpenALSoundDevice> device_;
};

TEST_F(LoopbackDevice, LoopedStreamsPlayEveryPassBackToBackFixedCases)
{
    // The wave of the old fault: a pass that ends inside a chunk was padded
    // with silence to the chunk's end before the next pass began.
    const StreamCase cases[] = {
        {1100, 1000, 3, 400},   // a pass of a chunk and a tenth
        {300, 400, 2, 800},     // passes shorter than a chunk
        {800, 400, 2, 600},     // passes of whole chunks
        {1, 64, 5, 100},        // a pass of one frame
        {2000, 8, 1, 1999},     // tiny chunks, many buffers
    };
    for (const StreamCase& c : cases) {
        std::string failure;
        const std::vector<float> mix = record(*device_, c, &failure);
        ASSERT_EQ(failure, "") << c;
        EXPECT_EQ(judge(mix, c), "") << c;
    }
}

// Oracle: the closed form (the pass's own frames, repeated loops + 1 times,
// no gap, then silence) against the loopback device's rendering.
RC_GTEST_FIXTURE_PROP(LoopbackDevice, LoopedStreamsMatchTheClosedFormOfTheirPasses, ())
{
    StreamCase c;
    c.passFrames = *rc::gen::inRange(1, 3001);
    c.chunkFrames = *rc::gen::inRange(8, 2001);
    c.loops = *rc::gen::inRange(1, 6);
    c.framesPerUpdate = *rc::gen::inRange(64, 4001);
    std::string failure;
    const std::vector<float> mix = record(*device_, c, &failure);
    RC_ASSERT(failure == "");
    const std::string verdict = judge(mix, c);
    RC_LOG() << c << ": " << verdict << "\n";
    RC_ASSERT(verdict == "");
}

}  // namespace
