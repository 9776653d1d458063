// Sample resources and the sample and streamed-sample objects.
#include "support/AudioTestSupport.h"

#include "audio/AudioManager.h"
#include "audio/IAudioSource.h"
#include "audio/OpenALAudioStaticSource.h"
#include "audio/OpenALAudioStreamedSource.h"
#include "audio/Sample.h"
#include "audio/SampleChunk.h"
#include "audio/SampleChunkSpat.h"
#include "audio/StreamedSample.h"
#include "base/io/ResourceLoader.h"
#include "base/io/ResourceManager.h"
#include "support/RecordingLogSink.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <ostream>

using namespace audiotest;

namespace {

// Loads small generated sound files through Sample and StreamedSample and checks the results at
// three levels: the sample's own getters, the shared resource with its reference count, and the
// state of the OpenAL source. Every test starts with a new OpenAL device and two files in folder_,
// and the samples are locals of the test body, so they are gone before TearDown deletes the
// device. Failures are checked by return value and, in most cases, by the line caught in a
// RecordingLogSink. SampleValueTest builds on the same fixture to run one test over ordinary,
// extreme and non-finite numbers.
class SampleTest : public ::testing::Test {
protected:
    // Runs once for each suite built on this fixture, not before each test, so it runs again for
    // SampleValueTest.
    static void SetUpTestSuite()
    {
        registerSampleLoaders();
    }

    void SetUp() override
    {
        AudioManager::createDevice(AudioManager::KIND_OPENAL_DEFAULT);
        // 2 s of 8000 Hz 16-bit stereo, and a short Ogg.
        folder_.write("long.wav", makeWav(2, 16, 8000, std::vector<int>(32000, 100)));
        // 2205 frames at 22050 Hz last 100 ms, and take 4410 bytes once decoded to 16-bit mono.
        folder_.write("tone.ogg", makeOgg(2, 22050, 2205));
    }

    void TearDown() override { AudioManager::deleteDevice(); }

    // The cast is unchecked: the sample must be loaded and must come from an OpenAL device, so the
    // null device test has to stay away from this helper.
    static unsigned alSourceOf(const Sample& sample)
    {
        return static_cast<OpenALAudioStaticSource*>(sample.getSource())->getALSource();
    }

    SoundFolder folder_;
};

TEST_F(SampleTest, SamplesLoadingTheSameFileTheSameWayShareOneResource)
{
    // Held by pointer so that it can be destroyed before b, to show that b keeps the resource
    // alive by itself.
    auto a = std::make_unique<Sample>("a");
    Sample b("b");
    ASSERT_TRUE(a->loadSample("tone.ogg", true));
    ASSERT_TRUE(b.loadSample("tone.ogg", true));
    EXPECT_EQ(a->getResource(), b.getResource());
    EXPECT_EQ(b.getResource()->getRefCount(), 2);
    // The file is stereo; loading it as positional (the second argument) is what makes it mono.
    EXPECT_TRUE(b.getResource()->isMono());
    EXPECT_EQ(b.getResource()->getBuffer()->getFormat(), AL_FORMAT_MONO16);
    // The duration is in milliseconds: 2205 frames / 22050 Hz = 0.1 s.
    EXPECT_FLOAT_EQ(b.getSource()->getBuffer()->getDuration(), 100.0f);
    a.reset();
    EXPECT_EQ(b.getResource()->getRefCount(), 1);
    EXPECT_TRUE(b.playSample(1, 1.0f, 0.0f));
    EXPECT_TRUE(b.getSource()->isPlaying());
}

// One file decoded two ways is refused, with a line that says which load
// came first and what to do.
TEST_F(SampleTest, TheSameFileUnderTheOtherTypeSaysWhichCameFirst)
{
    struct Case {
        bool firstPositional;
        const char* line;
    };
    const Case cases[] = {
        {true, "Error: Can't load sample tone.ogg as a plain sound: it was loaded first as a positional sound"},
        {false, "Error: Can't load sample tone.ogg as a positional sound: it was loaded first as a plain sound"},
    };
    for (const Case& c : cases) {
        // Destroyed at the end of each pass, which unloads the resource. If it lived on, the next
        // case would find tone.ogg already loaded under the other type and its first load would
        // fail.
        Sample first("first");
        ASSERT_TRUE(first.loadSample("tone.ogg", c.firstPositional));
        RecordingLogSink log;
        Sample second("second");
        EXPECT_FALSE(second.loadSample("tone.ogg", !c.firstPositional));
        EXPECT_TRUE(log.contains(c.line)) << log.text();
        EXPECT_TRUE(log.contains("load a copy of the file under another name")) << log.text();
        EXPECT_FALSE(second.isLoaded());
        // The first keeps playing from the one resource.
        EXPECT_EQ(first.getResource()->getRefCount(), 1);
        EXPECT_TRUE(first.playSample(1, 1.0f, 0.0f));
    }
}

// Sound files are known by what they hold: Ogg named ".oga" (the Vorbis
// audio extension) or even ".wav", WAV named ".ogg"; what is neither, and
// Ogg of more channels than the devices play, is refused at load with why.
TEST_F(SampleTest, SoundFilesAreKnownByContentAndRefusalsSayWhy)
{
    folder_.write("bell.oga", makeOgg(1, 22050, 2205));
    folder_.write("wave.ogg", makeWav(1, 16, 8000, {1, 2, 3, 4}));
    folder_.write("ogg.wav", makeOgg(2, 22050, 2205));
    folder_.write("text.wav", std::string(64, 't'));
    folder_.write("surround.ogg", makeOgg(6, 22050, 2205));
    struct Case {
        const char* name;
        bool positional;
        int format;        // 0: refused
        const char* line;  // what the log must say
    };
    // A mono file has the same format under both types, while ogg.wav stays stereo because it is
    // loaded as a plain sound. A null line means that no message is checked.
    const Case cases[] = {
        {"bell.oga", false, AL_FORMAT_MONO16, nullptr},
        {"bell.oga", true, AL_FORMAT_MONO16, nullptr},
        {"wave.ogg", false, AL_FORMAT_MONO16, nullptr},
        {"ogg.wav", false, AL_FORMAT_STEREO16, nullptr},
        {"text.wav", false, 0, "Error: sound file text.wav is neither Ogg Vorbis nor RIFF WAVE"},
        {"surround.ogg", false, 0, "Error: Unsupported channel count in surround.ogg: it holds 6 channels"},
    };
    for (const Case& c : cases) {
        RecordingLogSink log;
        // Its scope ends with the pass, so bell.oga can be loaded first as plain and then as
        // positional without the clash of types tested above.
        Sample sample("s");
        const bool loaded = sample.loadSample(c.name, c.positional);
        EXPECT_EQ(loaded, c.format != 0) << c.name << log.text();
        if (loaded)
            EXPECT_EQ(sample.getSource()->getBuffer()->getFormat(), c.format) << c.name;
        if (c.line)
            EXPECT_TRUE(log.contains(c.line)) << log.text();
    }
    // The second member is the expected refusal, or null where the load must succeed. wave.ogg
    // shows the difference between the two classes: Sample plays its WAV content, but a stream
    // takes only Ogg Vorbis whatever the file is called.
    const std::pair<const char*, const char*> streams[] = {
        {"bell.oga", nullptr},
        {"surround.ogg", "Error: Unsupported channel count in surround.ogg: it holds 6 channels"},
        {"wave.ogg", "Error: Can't stream wave.ogg: only Ogg Vorbis files are streamed"},
    };
    for (const auto& stream : streams) {
        RecordingLogSink log;
        StreamedSample music("m");
        EXPECT_EQ(music.loadStreamedSample(stream.first), stream.second == nullptr) << stream.first;
        if (stream.second)
            EXPECT_TRUE(log.contains(stream.second)) << log.text();
    }
}

TEST_F(SampleTest, LoadsOnceAndFailsForMissingOrUnknownFiles)
{
    RecordingLogSink log;
    Sample sample("s");
    EXPECT_FALSE(sample.playSample(0, 1.0f, 0.0f));  // nothing loaded
    EXPECT_FALSE(sample.loadSample("missing.wav", false));
    EXPECT_FALSE(sample.loadSample("sound.mp3", false));
    EXPECT_TRUE(log.contains("Error: Can't load sample missing.wav. \n"));
    // The failed loads above must leave the sample empty, or this one would be refused as a second
    // load.
    ASSERT_TRUE(sample.loadSample("long.wav", false));
    EXPECT_FALSE(sample.loadSample("tone.ogg", false));
    EXPECT_TRUE(log.contains("Error: Sample file already loaded, unload before loading another file.\n"));
    // Still the stereo format of long.wav: the refused second load did not disturb the first.
    EXPECT_EQ(sample.getSource()->getBuffer()->getFormat(), AL_FORMAT_STEREO16);
}

TEST_F(SampleTest, AMissingOrUnreadableOggFileFailsTheLoad)
{
    // The file exists and has an Ogg name, so this load can fail only on the content, unlike that
    // of absent.ogg.
    folder_.write("noise.ogg", std::string(4000, 'x'));
    for (const char* name : {"absent.ogg", "noise.ogg"}) {
        RecordingLogSink log;
        Sample sample("s");
        EXPECT_FALSE(sample.loadSample(name, true)) << name;
        EXPECT_FALSE(sample.isLoaded()) << name;
        EXPECT_EQ(sample.getSource(), nullptr) << name;
        EXPECT_TRUE(log.contains(std::string("Error: Can't load sample ") + name + ". \n")) << log.text();
        // The load must fail before anything wrong is handed to OpenAL.
        EXPECT_FALSE(log.contains("AL: error")) << log.text();
        // A failed resource must not stay registered, where a later load of the same name could
        // find it.
        EXPECT_EQ(ResourceManager::getInstance().find(name), nullptr) << name;
        // The failed load leaves the sample free to load another file.
        EXPECT_TRUE(sample.loadSample("tone.ogg", true)) << name;
    }
    // Both the failed loads and the tone.ogg loads that followed them have given their buffers
    // back.
    EXPECT_EQ(AudioManager::getDevice()->getNumStaticBuffers(), 0);
}

TEST_F(SampleTest, ThePlayArgumentsReachTheSource)
{
    Sample sample("s");
    ASSERT_TRUE(sample.loadSample("long.wav", false));
    // Set once, before any play: the pitch read from OpenAL further down shows that it lasts
    // through three plays.
    sample.getSource()->setPitch(1.5f);
    struct Case {
        int loops;
        bool looping;
    };
    // A loop count of 0 means play for ever and is the only one that sets AL_LOOPING; a count of 3
    // must end, so it can't use that flag.
    for (const Case& c : {Case{0, true}, Case{3, false}, Case{1, false}}) {
        ASSERT_TRUE(sample.playSample(c.loops, 0.5f, 0.0f));
        ALint looping = -1;
        alGetSourcei(alSourceOf(sample), AL_LOOPING, &looping);
        EXPECT_EQ(looping == AL_TRUE, c.looping) << c.loops;
    }
    float gain = 0.0f;
    float pitch = 0.0f;
    alGetSourcef(alSourceOf(sample), AL_GAIN, &gain);
    alGetSourcef(alSourceOf(sample), AL_PITCH, &pitch);
    EXPECT_FLOAT_EQ(gain, 0.5f);
    EXPECT_FLOAT_EQ(pitch, 1.5f);
    EXPECT_FLOAT_EQ(sample.getStoredGain(), 1.0f);  // the play volume is not stored

    // The third argument is the start offset in seconds; 1.5 lies inside the 2 s of long.wav.
    ASSERT_TRUE(sample.playSample(1, 1.0f, 1.5f));
    float offset = 0.0f;
    alGetSourcef(alSourceOf(sample), AL_SEC_OFFSET, &offset);
    // The sound may have moved on between the play and the query, so the offset is compared with a
    // margin of 50 ms.
    EXPECT_NEAR(offset, 1.5f, 0.05f);
}

TEST_F(SampleTest, AnOggNameWinsOverAWavName)
{
    // The name carries both endings but the bytes are Ogg, so a mono format and the decoded size
    // below show which decoder ran.
    folder_.write("both.OGG.wav", makeOgg(1, 22050, 2205));
    Sample sample("s");
    ASSERT_TRUE(sample.loadSample("both.OGG.wav", false));
    EXPECT_EQ(sample.getSource()->getBuffer()->getFormat(), AL_FORMAT_MONO16);
    // 2205 mono frames of 2 bytes each: the decoded size, not that of the file.
    EXPECT_EQ(sample.getSource()->getBuffer()->getSize(), 4410);
}

TEST_F(SampleTest, CloneCopiesGainAndVectorsButNotPitch)
{
    Sample sample("s");
    ASSERT_TRUE(sample.loadSample("tone.ogg", true));
    const float velocity[3] = {1.0f, 2.0f, 3.0f};
    const float position[3] = {4.0f, 5.0f, 6.0f};
    sample.setVolume(0.25f);
    sample.setVelocity(velocity);
    sample.setPosition(position);
    // Set on the source directly, not through the sample, and the clone's source starts from the
    // default of 1 instead.
    sample.getSource()->setPitch(2.0f);
    std::unique_ptr<Sample> copy(sample.clone());
    ASSERT_TRUE(copy->isLoaded());
    EXPECT_STREQ(copy->getName(), "s");
    // The clone gets a source of its own, so the two can play independently, but shares the
    // decoded data.
    EXPECT_NE(copy->getSource(), sample.getSource());
    EXPECT_EQ(copy->getResource(), sample.getResource());
    EXPECT_FLOAT_EQ(copy->getSource()->getGain(), 0.25f);
    EXPECT_FLOAT_EQ(copy->getSource()->getPitch(), 1.0f);
    EXPECT_EQ(copy->getSource()->getVelocity()[2], 3.0f);
    EXPECT_EQ(copy->getSource()->getPosition()[0], 4.0f);
}

TEST_F(SampleTest, VolumeBeforeLoadingIsForgotten)
{
    Sample sample("s");
    // There is no source yet to take the volume, and loading starts again from a gain of 1, in the
    // source and in the stored value.
    sample.setVolume(0.3f);
    ASSERT_TRUE(sample.loadSample("long.wav", false));
    EXPECT_FLOAT_EQ(sample.getSource()->getGain(), 1.0f);
    EXPECT_FLOAT_EQ(sample.getStoredGain(), 1.0f);
}

TEST_F(SampleTest, TheLastHolderUnloadsTheResource)
{
    {
        Sample sample("s");
        ASSERT_TRUE(sample.loadSample("long.wav", false));
        EXPECT_NE(ResourceManager::getInstance().find("long.wav"), nullptr);
        EXPECT_EQ(AudioManager::getDevice()->getNumStaticBuffers(), 1);
    }
    // The end of the block destroyed the only holder, so resource, buffer and source must all be
    // gone while the device still exists.
    EXPECT_EQ(ResourceManager::getInstance().find("long.wav"), nullptr);
    EXPECT_EQ(AudioManager::getDevice()->getNumStaticBuffers(), 0);
    EXPECT_EQ(AudioManager::getDevice()->getNumSources(), 0);
}

TEST_F(SampleTest, NullDeviceSamplesLoadAndPlaySilently)
{
    // Replaces the device made by SetUp, which is possible here because no sample has been created
    // on it yet.
    AudioManager::createDevice(AudioManager::KIND_NULL);
    Sample sample("s");
    ASSERT_TRUE(sample.loadSample("long.wav", true));
    // Playing reports success so that callers need no special path for a machine without sound,
    // though nothing is ever heard as playing.
    EXPECT_TRUE(sample.playSample(0, 1.0f, 0.0f));
    EXPECT_FALSE(sample.getSource()->isPlaying());
    EXPECT_EQ(sample.getSource()->getBuffer()->getDuration(), 0.0f);
}

TEST_F(SampleTest, StreamedSamplesPlayPauseResumeAndStop)
{
    // One second of stereo: 22050 frames at 22050 Hz.
    folder_.write("music.ogg", makeOgg(2, 22050, 22050));
    RecordingLogSink log;
    StreamedSample music("music");
    // Each control is tried before a load: it must return false and log its own line.
    EXPECT_FALSE(music.playStreamedSample(0));
    EXPECT_TRUE(log.contains("Error: Can't play stream sample, no file loaded.\n"));
    EXPECT_FALSE(music.pauseStreamedSample());
    EXPECT_TRUE(log.contains("Error: Can't pause, no background music file loaded.\n"));
    EXPECT_FALSE(music.resumeStreamedSample());
    EXPECT_TRUE(log.contains("Error: Can't play, no background music file loaded.\n"));
    EXPECT_FALSE(music.stopStreamedSample());
    EXPECT_TRUE(log.contains("Error: Can't stop streamed sample, no file loaded.\n"));
    EXPECT_FALSE(music.loadStreamedSample("long.wav"));
    EXPECT_FALSE(music.loadStreamedSample("missing.ogg"));

    ASSERT_TRUE(music.loadStreamedSample("music.ogg"));
    // Even the same file is refused while one is loaded.
    EXPECT_FALSE(music.loadStreamedSample("music.ogg"));
    EXPECT_TRUE(log.contains("Error: Stream sample already loaded, please unload before loading another file.\n"));
    ISoundDevice* device = AudioManager::getDevice();
    EXPECT_EQ(device->getNumStreamedBuffers(), 1);
    // Chunks of 22048 bytes fall just short of a quarter second: nine of
    // them cover the 2 s kept queued, beside the one playing.
    EXPECT_EQ(device->getBufferMemory(), 10 * 22048);
    ASSERT_TRUE(music.playStreamedSample(0));
    EXPECT_TRUE(music.getSource()->isPlaying());
    ASSERT_TRUE(music.pauseStreamedSample());
    EXPECT_FALSE(music.getSource()->isPlaying());
    ASSERT_TRUE(music.resumeStreamedSample());
    EXPECT_TRUE(music.getSource()->isPlaying());
    device->updateStreams();
    ASSERT_TRUE(music.stopStreamedSample());
    // isPlaying is read only after an update, so the test holds whether the stop acts at once or
    // at the next update.
    device->updateStreams();
    EXPECT_FALSE(music.getSource()->isPlaying());
}

}  // namespace

namespace {

TEST_F(SampleTest, AReloadKeepsTheBufferLiveSourcesPlay)
{
    Sample sample("s");
    ASSERT_TRUE(sample.loadSample("long.wav", false));
    // Kept to compare addresses after the reload: the live source still points at this buffer, so
    // the resource must not swap it for another.
    IAudioBuffer* buffer = sample.getSource()->getBuffer();
    EXPECT_TRUE(ResourceManager::getInstance().reload("long.wav"));
    EXPECT_EQ(sample.getResource()->getBuffer(), buffer);
    EXPECT_TRUE(sample.playSample(1, 1.0f, 0.0f));
    EXPECT_TRUE(sample.getSource()->isPlaying());
}

}  // namespace

namespace {

// A volume or vector that is not finite is refused by the sound with a
// line; the sample's getters go on answering what the sound uses, and a
// clone copies that, not the refused value. Finite extremes are taken.
struct SampleValueCase {
    float value;
    bool taken;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SampleValueCase. It makes a failing case print as "inf refused" instead of raw bytes.
void PrintTo(const SampleValueCase& c, std::ostream* os) { *os << c.value << (c.taken ? " taken" : " refused"); }

class SampleValueTest : public SampleTest, public ::testing::WithParamInterface<SampleValueCase> {};

TEST_P(SampleValueTest, GettersAndClonesFollowWhatTheSoundUses)
{
    const SampleValueCase& c = GetParam();
    Sample sample("s");
    ASSERT_TRUE(sample.loadSample("tone.ogg", true));
    // Accepted values to fall back on, all different, so that a refused vector or a mixed-up
    // component shows.
    const float old[3] = {1.0f, 2.0f, 3.0f};
    sample.setVolume(0.25f);
    sample.setVelocity(old);
    sample.setPosition(old);
    sample.setDirection(old);
    // Created after the accepted values are set, so the lines checked at the end come from the
    // value under test.
    RecordingLogSink log;
    // Only the middle component carries the tested value. One bad component must refuse the whole
    // vector: for NaN the getters give 1, 2, 3, not 0.5, 2, 0.5.
    const float given[3] = {0.5f, c.value, 0.5f};
    sample.setVolume(c.value);
    sample.setVelocity(given);
    sample.setPosition(given);
    sample.setDirection(given);
    const float expectedGain = c.taken ? c.value : 0.25f;
    const float* expected = c.taken ? given : old;
    // Cloned after the refusals, so a refused value that had been stored anywhere would show up in
    // the copy.
    std::unique_ptr<Sample> copy(sample.clone());
    for (const Sample* s : {&sample, copy.get()}) {
        ASSERT_NE(s->getSource(), nullptr);
        EXPECT_EQ(s->getStoredGain(), expectedGain) << c.value;
        // The source reports a negative gain as 0 while the sample keeps it as given: for -3e38
        // the stored gain is -3e38 and the source's gain is 0.
        EXPECT_EQ(s->getSource()->getGain(), std::max(expectedGain, 0.0f)) << c.value;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(s->getStoredVelocity()[i], expected[i]) << c.value;
            EXPECT_EQ(s->getSource()->getVelocity()[i], expected[i]) << c.value;
            EXPECT_EQ(s->getSource()->getPosition()[i], expected[i]) << c.value;
            EXPECT_EQ(s->getSource()->getDirection()[i], expected[i]) << c.value;
        }
    }
    // The line must appear for a refused value and must be absent for a taken one, so a warning
    // about a finite extreme fails the test too.
    EXPECT_EQ(log.contains("Error: the velocity of a sound must be finite"), !c.taken) << log.text();
    EXPECT_EQ(log.contains("Error: the gain of a sound must be finite"), !c.taken) << log.text();
}

// 3e38 is close to the largest float, about 3.4e38, and 1e-45 rounds to the smallest one above
// zero. NaN is never an expected value, as it is refused, so the exact comparisons in the test
// stay valid.
INSTANTIATE_TEST_SUITE_P(Values, SampleValueTest,
                         ::testing::Values(SampleValueCase{3e38f, true}, SampleValueCase{-3e38f, true},
                                           SampleValueCase{1e-45f, true}, SampleValueCase{2147483647.0f, true},
                                           SampleValueCase{std::numeric_limits<float>::quiet_NaN(), false},
                                           SampleValueCase{std::numeric_limits<float>::infinity(), false},
                                           SampleValueCase{-std::numeric_limits<float>::infinity(), false}));

}  // namespace
