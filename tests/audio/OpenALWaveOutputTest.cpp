// What OpenAL really mixes, captured by its wave back end in a child
// process (OpenAL reads its driver choice once per process): the sound is in
// the output, and positional sounds fade by the inverse-distance-clamped rule.
#include "support/AudioTestSupport.h"

#include "audio/AudioSourceDesc.h"
#include "audio/IAudioSource.h"
#include "audio/OpenALSoundDevice.h"
#include "support/Eventually.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

using namespace audiotest;

namespace {

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Plays a 0.3 s tone (gain 1) at (0, 0, -distance) with reference distance
// 1 and maximum 10, or at the listener when distance is negative, and writes
// the device's output to file. Runs in the child.
void captureTone(const std::string& file, float distance)
{
    const std::string conf = file + ".conf";
    std::ofstream(conf) << "[general]\nfrequency=44100\n[wave]\nfile=" << file << "\n";
    setenv("ALSOFT_DRIVERS", "wave", 1);
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    OpenALSoundDevice device(OpenALSoundDevice::DEVICE_DEFAULT);
    if (!device.isInitialised())
        std::exit(2);
    const std::string pcm = pcmBytes(16, tone16(44100, 13230, 440.0f, 0.5f));
    std::vector<unsigned char> bytes(pcm.begin(), pcm.end());
    AudioBufferDesc desc;
    desc.kind = AudioBufferDesc::KIND_MONO16;
    desc.frequency = 44100;
    desc.data = bytes.data();
    desc.size = static_cast<int>(bytes.size());
    std::unique_ptr<IAudioBuffer> buffer(device.createBuffer(&desc));
    AudioSourceDesc sourceDesc;
    sourceDesc.buffer = buffer.get();
    sourceDesc.positional = distance >= 0.0f;
    std::unique_ptr<IAudioSource> source(device.createSource(&sourceDesc));
    source->setReferenceDistance(1.0f);
    source->setMaxDistance(10.0f);
    const float position[3] = {0.0f, 0.0f, -distance};
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    source->playAt(position, zero, zero, 1.0f, 1.0f, 0);
    // The wave back end writes what it has mixed: once the tone has ended
    // all of it is in the file.
    if (!eventually([&] { return !source->isPlaying(); }))
        std::exit(3);
    source.reset();
    buffer.reset();
    std::exit(0);
}

class OpenALWaveOutputDeathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The child runs this again: it takes the parent's folder from the
        // environment instead of making its own.
        if (const char* dir = getenv("ORV_AUDIO_CAPTURE_DIR")) {
            dir_ = dir;
        } else {
            folder_ = std::make_unique<TempDir>();
            dir_ = folder_->path();
            setenv("ORV_AUDIO_CAPTURE_DIR", dir_.c_str(), 1);
        }
    }

    void TearDown() override
    {
        if (folder_ == nullptr)
            return;
        unsetenv("ORV_AUDIO_CAPTURE_DIR");
        folder_.reset();
    }

    // The peak of channel 0 of the tone played at that distance.
    float peakAt(float distance, const char* name)
    {
        const std::string file = dir_ + name;
        EXPECT_EXIT(captureTone(file, distance), ::testing::ExitedWithCode(0), "");
        int channels = 0;
        std::vector<float> samples = readCapturedChannel(readAll(file), &channels);
        EXPECT_EQ(channels, 2) << name;
        EXPECT_GT(samples.size(), 44100u / 4) << name;
        return peakOf(samples);
    }

    std::string dir_;
    std::unique_ptr<TempDir> folder_; // the parent's; the child only names it
};

TEST_F(OpenALWaveOutputDeathTest, ThePlayedToneIsInTheOutput)
{
    const float peak = peakAt(-1.0f, "flat.wav");
    // A centred mono sound reaches each speaker at about 0.7 of its level.
    EXPECT_GT(peak, 0.2f);
    EXPECT_LT(peak, 0.55f);
}

TEST_F(OpenALWaveOutputDeathTest, PositionalSoundsFadeToAFixedFractionAtTheirRange)
{
    const float atReference = peakAt(1.0f, "d1.wav");
    ASSERT_GT(atReference, 0.1f);
    struct Case {
        float distance;
        float gain;
        const char* name;
    };
    // 1 / (1 + 19/9 (d - 1)), clamped at the maximum distance 10.
    for (const Case& c : {Case{4.0f, 1.0f / (1.0f + 19.0f / 3.0f), "d4.wav"}, Case{10.0f, 0.05f, "d10.wav"},
                          Case{25.0f, 0.05f, "d25.wav"}}) {
        const float ratio = peakAt(c.distance, c.name) / atReference;
        EXPECT_NEAR(ratio, c.gain, c.gain * 0.1f) << c.distance;
    }
}

}  // namespace
