// What OpenAL really mixes, captured by its wave back end in a child
// process (OpenAL reads its driver choice once per process): the sound is in
// the output, positional sounds fade by the inverse-distance-clamped rule,
// and looped music comes round without a hole.
#include "support/AudioTestSupport.h"

#include "audio/AudioManager.h"
#include "audio/AudioSourceDesc.h"
#include "audio/IAudioSource.h"
#include "audio/ISoundDevice.h"
#include "audio/OpenALAudioStreamedSource.h"
#include "audio/OpenALSoundDevice.h"
#include "audio/StreamedSample.h"
#include "support/Eventually.h"
#include "support/TempDir.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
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

// The looped track: 0.35 s of 44100 Hz mono Ogg Vorbis, a 500 Hz tone loud
// for its first 30 ms and soft after, so each pass's start shows. 0.35 s is
// a chunk and two fifths of one: a pass ends inside a chunk.
const int TRACK_RATE = 44100;
const int TRACK_FRAMES = 15435;
const int TRACK_LOUD_FRAMES = 1323;
const int TRACK_LOOPS = 4;

std::string loopTrack()
{
    std::vector<float> tone(TRACK_FRAMES);
    for (int i = 0; i < TRACK_FRAMES; ++i)
        tone[static_cast<size_t>(i)] = (i < TRACK_LOUD_FRAMES ? 0.8f : 0.3f) *
                                       static_cast<float>(std::sin(2.0 * M_PI * 500.0 * i / TRACK_RATE));
    return OggVorbisWriter::encode({tone}, TRACK_RATE, 0.6f);
}

// Streams the track with TRACK_LOOPS loops through the engine's device,
// updated every 20 ms as a game's frames would, until it comes to rest.
void captureLoopedTrack(const std::string& file)
{
    const std::string conf = file + ".conf";
    std::ofstream(conf) << "[general]\nfrequency=44100\n[wave]\nfile=" << file << "\n";
    setenv("ALSOFT_DRIVERS", "wave", 1);
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    SoundFolder folder;
    folder.write("loop.ogg", loopTrack());
    ISoundDevice* device = AudioManager::createDevice(AudioManager::KIND_OPENAL_DEFAULT);
    if (!device || device->hasError())
        std::exit(2);
    {
        StreamedSample music("music");
        if (!music.loadStreamedSample("loop.ogg") || !music.playStreamedSample(TRACK_LOOPS))
            std::exit(3);
        auto* source = static_cast<OpenALAudioStreamedSource*>(music.getSource());
        const bool rested = eventually(
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                device->updateStreams();
                return source->getDesiredState() == AL_STOPPED;
            },
            std::chrono::seconds(30));
        if (!rested)
            std::exit(4);
    }
    AudioManager::deleteDevice();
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

TEST_F(OpenALWaveOutputDeathTest, LoopedMusicComesRoundWithoutAHoleAndKeepsItsPeriod)
{
    const std::string file = dir_ + "loop.wav";
    ASSERT_EXIT(captureLoopedTrack(file), ::testing::ExitedWithCode(0), "");
    const std::vector<float> left = readCapturedChannel(readAll(file));
    ASSERT_GT(left.size(), static_cast<size_t>(TRACK_FRAMES));
    // A pass starts where the loud tone begins after at least 0.1 s of the
    // soft one (centred, each speaker gets about 0.7 of the level: 0.56
    // loud, 0.21 soft).
    std::vector<size_t> starts;
    size_t lastLoud = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        if (std::fabs(left[i]) < 0.42f)
            continue;
        if (starts.empty() || i - lastLoud > TRACK_RATE / 10)
            starts.push_back(i);
        lastLoud = i;
    }
    ASSERT_EQ(starts.size(), static_cast<size_t>(TRACK_LOOPS + 1));
    for (size_t p = 1; p < starts.size(); ++p) {
        const double period = static_cast<double>(starts[p] - starts[p - 1]);
        EXPECT_NEAR(period, TRACK_FRAMES, TRACK_FRAMES * 0.01) << "pass " << p;
    }
    // No silence longer than 5 ms anywhere from the first pass's start to
    // the last pass's end (the tone itself is quiet for a sample or two
    // around each zero crossing).
    const size_t end = std::min(left.size(), starts.front() + static_cast<size_t>(TRACK_LOOPS + 1) * TRACK_FRAMES -
                                                 static_cast<size_t>(TRACK_RATE / 200));
    size_t quietRun = 0;
    size_t longest = 0;
    size_t longestAt = 0;
    for (size_t i = starts.front(); i < end; ++i) {
        quietRun = std::fabs(left[i]) < 0.02f ? quietRun + 1 : 0;
        if (quietRun > longest) {
            longest = quietRun;
            longestAt = i;
        }
    }
    EXPECT_LT(longest, static_cast<size_t>(TRACK_RATE / 200))
        << "silence of " << longest << " frames ending " << (longestAt - starts.front()) << " frames into the music";
}

}  // namespace
