// The Sample and StreamedSample script methods from Lua.
#include "BindingTestFixture.h"

#include "audio/AudioManager.h"
#include "support/AudioTestSupport.h"
#include "audio/IAudioSource.h"
#include "audio/OpenALAudioStaticSource.h"
#include "audio/OpenALEffectSlot.h"
#include "audio/OpenALSoundDevice.h"
#include "audio/Sample.h"
#include "audio/SampleChunk.h"
#include "audio/SampleChunkSpat.h"
#include "audio/StreamedSample.h"
#include "audio/node/AudioSource.h"
#include "base/io/ResourceLoader.h"
#include "base/io/ResourceManager.h"
#include "base/util/EntityRegistry.h"
#include "support/RecordingLogSink.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <memory>

using namespace audiotest;

namespace {

// Plays real sound files through the default OpenAL device and looks at both sides: what the
// getters tell the script, and what the C++ objects and the OpenAL source hold. SetUp registers
// the sample loaders, creates the device and writes a WAV and an Ogg file. A snippet leaves ids in
// Lua globals, object() turns such a global back into the C++ object, and TearDown deletes
// whatever is listed in made.
class AudioScriptFunctionsTest : public BindingTestFixture {
protected:
    void SetUp() override
    {
        BindingTestFixture::SetUp();
        ResourceManager& resources = ResourceManager::getInstance();
        // One loader for each of the two sample types, plain and spatial; both have to be
        // registered before a script loads a sound.
        resources.registerLoader(Resource::TYPE_SAMPLE, new GenericResourceLoader<SampleChunk>(Resource::TYPE_SAMPLE));
        resources.registerLoader(Resource::TYPE_SPATIAL_SAMPLE,
                                 new GenericResourceLoader<SampleChunkSpat>(Resource::TYPE_SPATIAL_SAMPLE));
        AudioManager::createDevice(AudioManager::KIND_OPENAL_DEFAULT);
        folder_ = std::make_unique<SoundFolder>();
        // One second of 8000 Hz 16-bit stereo.
        folder_->write("beep.wav", makeWav(2, 16, 8000, std::vector<int>(16000, 1000)));
        folder_->write("music.ogg", makeOgg(2, 22050, 22050));
    }

    void TearDown() override
    {
        // Samples hold sources on the device, so they are deleted while it still exists.
        runOk("for _, id in ipairs(made or {}) do delete(id) end");
        folder_.reset();
        AudioManager::deleteDevice();
        BindingTestFixture::TearDown();
    }

    template <class T>
    T* object(const char* global)
    {
        // Gives null when the id is unknown or the object has another type, so a test that asserts
        // on the result checks the type as well.
        return dynamic_cast<T*>(EntityRegistry::getInstance().findEntity(int(number(global))));
    }

    // Held by pointer so that it can be made in SetUp and dropped in TearDown before the device
    // goes.
    std::unique_ptr<SoundFolder> folder_;
};

}  // namespace

TEST_F(AudioScriptFunctionsTest, SamplesLoadPlayAndReportTheirSource)
{
    // Volume is asked for and set once before a file is loaded and again afterwards. The 0.3 set
    // too early is not kept: loading starts the sample at 1.
    runOk("s = createSample('beep')\n"
          "made = {s}\n"
          "volumeBefore = getSampleVolume(s)\n"
          "setSampleVolume(s, 0.3)\n"
          "vx, vy, vz = getSampleVelocity(s)\n"
          "loadSample(s, 'beep.wav', true)\n"
          "volumeAfter = getSampleVolume(s)\n"
          "duration = getSampleDuration(s)\n"
          "setSamplePitch(s, 3)\n"
          "pitch = getSamplePitch(s)\n"
          "setSampleVolume(s, 0.5)\n"
          "setSampleVelocity(s, 1, 2, 3)\n"
          "wx, wy, wz = getSampleVelocity(s)\n"
          "playSample(s, 0, 0.75, 500)\n"
          "className = getClassName(s)\n");
    EXPECT_EQ(number("volumeBefore"), 0.0);
    EXPECT_EQ(number("vx"), 0.0);
    EXPECT_EQ(number("vz"), 0.0);
    EXPECT_EQ(number("volumeAfter"), 1.0);
    EXPECT_NEAR(number("duration"), 1000.0, 1e-3);  // positional: mono, still one second
    // 3 was asked for; the pitch is capped at 2.
    EXPECT_EQ(number("pitch"), 2.0);
    EXPECT_EQ(number("wz"), 3.0);
    EXPECT_EQ(text("className"), "Sample");
    Sample* sample = object<Sample>("s");
    ASSERT_NE(sample, nullptr);
    EXPECT_TRUE(sample->isPositional());
    // The volume given to playSample applies to the source only. The stored gain stays 0.5 while
    // the source plays at 0.75, not at the product 0.375.
    EXPECT_FLOAT_EQ(sample->getStoredGain(), 0.5f);
    auto* source = static_cast<OpenALAudioStaticSource*>(sample->getSource());
    EXPECT_TRUE(source->isPlaying());
    // A loop count of 0 means play without end; the 1 used further down plays once.
    EXPECT_TRUE(source->isLooping());
    float gain = 0.0f;
    float offset = 0.0f;
    alGetSourcef(source->getALSource(), AL_GAIN, &gain);
    alGetSourcef(source->getALSource(), AL_SEC_OFFSET, &offset);
    EXPECT_FLOAT_EQ(gain, 0.75f);
    // The start offset is given in milliseconds, so 500 is half a second. The tolerance allows for
    // the sound playing on until it is read.
    EXPECT_NEAR(offset, 0.5f, 0.05f);

    runOk("playSample(s, 1, 1, 0) stopSample(s)");
    EXPECT_FALSE(source->isLooping());
    EXPECT_FALSE(source->isPlaying());
}

TEST_F(AudioScriptFunctionsTest, LoadFailuresAndSecondLoadsAreLogged)
{
    RecordingLogSink log;
    // The failed load must leave the sample free, so the first beep.wav succeeds. Only the second
    // one meets a loaded sample and is turned away.
    runOk("s = createSample('x') made = {s}\n"
          "loadSample(s, 'missing.wav', false)\n"
          "loadSample(s, 'beep.wav', false)\n"
          "loadSample(s, 'beep.wav', false)\n");
    EXPECT_TRUE(log.contains("Error: Can't load sample missing.wav. \n"));
    EXPECT_TRUE(log.contains("Error: Sample file already loaded, unload before loading another file.\n"));
    EXPECT_FALSE(object<Sample>("s")->isPositional());
}

TEST_F(AudioScriptFunctionsTest, AMissingOggFileLeavesTheSampleUnloaded)
{
    RecordingLogSink log;
    // Between the failed load and the good one, the getters and playSample are called on a sample
    // without a sound. They must answer 0 or do nothing, and the later load must not be told that
    // a file is already there.
    runOk("s = createSample('x') made = {s}\n"
          "loadSample(s, 'gone.ogg', false)\n"
          "volume = getSampleVolume(s)\n"
          "duration = getSampleDuration(s)\n"
          "playSample(s, 0, 1, 0)\n"
          "loadSample(s, 'music.ogg', false)\n"
          "volumeAfter = getSampleVolume(s)\n");
    EXPECT_TRUE(log.contains("Error: Can't load sample gone.ogg. \n")) << log.text();
    EXPECT_FALSE(log.contains("already loaded")) << log.text();
    EXPECT_EQ(number("volume"), 0.0);
    EXPECT_EQ(number("duration"), 0.0);
    EXPECT_EQ(number("volumeAfter"), 1.0);
}

TEST_F(AudioScriptFunctionsTest, EffectsAndFiltersReachTheDeviceSlot)
{
    RecordingLogSink log;
    // The effect is enabled before playback and the filter during it. The second filter call, with
    // type 4, adds nothing, so one filter is expected below.
    runOk("s = createSample('fx') made = {s}\n"
          "loadSample(s, 'beep.wav', true)\n"
          "enableSampleFX(s, 8)\n"
          "playSample(s, 0, 1, 0)\n"
          "enableSampleFilter(s, 1, 0.5, 1, 0.25)\n"
          "enableSampleFilter(s, 4, 1, 1, 1)\n");
    auto* device = static_cast<OpenALSoundDevice*>(AudioManager::getDevice());
    OpenALEffectSlot* slot = device->findEffectSlot();
    ASSERT_NE(slot, nullptr);
    // Built from the same preset number as in the script, so the test needs no copy of the reverb
    // values.
    OpenALReverbProperties concertHall;
    concertHall.setPreset(8);
    EXPECT_TRUE(slot->isEffectLoaded());
    EXPECT_TRUE(slot->getProperties() == concertHall);
    ASSERT_EQ(slot->getFilters().size(), 1u);
    // 0.25 is the last argument of the first filter call; a 1 here would mean that the second call
    // had replaced it.
    EXPECT_FLOAT_EQ(slot->getFilters().begin()->second.gainHF, 0.25f);
    EXPECT_EQ(slot->getFilteredSources().size(), 1u);
    runOk("disableSampleFilter(s) disableSampleFX(s)");
    EXPECT_TRUE(slot->getFilteredSources().empty());
    EXPECT_TRUE(slot->getReverbSources().empty());
    EXPECT_FALSE(log.contains("Error"));
}

TEST_F(AudioScriptFunctionsTest, StreamedSamplesPlayPauseResumeAndStop)
{
    RecordingLogSink log;
    // The first play comes before any file is loaded and must only log an error. The second one,
    // after the load, starts the stream.
    runOk("m = createStreamedSample('music') made = {m}\n"
          "playStreamedSample(m, 0)\n"
          "volumeBefore = getStreamedSampleVolume(m)\n"
          "loadStreamedSample(m, 'music.ogg')\n"
          "setStreamedSampleVolume(m, 0.4)\n"
          "volume = getStreamedSampleVolume(m)\n"
          "playStreamedSample(m, 0)\n"
          "className = getClassName(m)\n");
    EXPECT_TRUE(log.contains("Error: Can't play stream sample, no file loaded.\n"));
    EXPECT_EQ(number("volumeBefore"), 0.0);
    // 0.4 has no exact float, so the value that comes back differs slightly from Lua's number.
    EXPECT_NEAR(number("volume"), 0.4, 1e-6);
    EXPECT_EQ(text("className"), "StreamedSample");
    StreamedSample* music = object<StreamedSample>("m");
    ASSERT_NE(music, nullptr);
    EXPECT_TRUE(music->getSource()->isPlaying());
    runOk("pauseStreamedSample(m)");
    EXPECT_FALSE(music->getSource()->isPlaying());
    runOk("resumeStreamedSample(m)");
    EXPECT_TRUE(music->getSource()->isPlaying());
    runOk("stopStreamedSample(m)");
    // The device services its streams once after the stop, and the source must be silent after
    // that too.
    AudioManager::getDevice()->updateStreams();
    EXPECT_FALSE(music->getSource()->isPlaying());
    // Stopping does not unload: the file is still attached, so another load is refused.
    runOk("loadStreamedSample(m, 'music.ogg')");
    EXPECT_TRUE(log.contains("Error: Stream sample already loaded, please unload before loading another file.\n"));
}

TEST_F(AudioScriptFunctionsTest, DeletingSamplesReleasesTheirSoundsAndSources)
{
    // Both samples load the same file and only a is deleted. b is played after that, to show that
    // its sound did not go with the other sample.
    runOk("a = createSample('a') b = createSample('b')\n"
          "loadSample(a, 'beep.wav', true) loadSample(b, 'beep.wav', true)\n"
          "delete(a)\n"
          "playSample(b, 1, 1, 0)\n");
    ISoundDevice* device = AudioManager::getDevice();
    // What remains is b's share, one source and one buffer; deleting b below must bring both
    // counts to zero.
    EXPECT_EQ(device->getNumSources(), 1);
    EXPECT_EQ(device->getNumStaticBuffers(), 1);
    EXPECT_TRUE(object<Sample>("b")->getSource()->isPlaying());
    runOk("delete(b)");
    EXPECT_EQ(device->getNumSources(), 0);
    EXPECT_EQ(device->getNumStaticBuffers(), 0);
}

TEST_F(AudioScriptFunctionsTest, AudioSourceNodesOwnTheirSample)
{
    RecordingLogSink log;
    // Only the node goes into made, because its sample belongs to it and a script's delete on the
    // sample is refused. The duration is read after that attempt, so a full second proves that the
    // sound is still loaded.
    runOk("n = createAudioSource('a', 'beep.wav', 10, 2, 1, 3.7)\n"
          "made = {n}\n"
          "sampleId = getAudioSourceSample(n)\n"
          "className = getClassName(n)\n"
          "delete(sampleId)\n"
          "duration = getSampleDuration(sampleId)\n"
          "other = createSample('plain') table.insert(made, other)\n"
          "none = getAudioSourceSample(other)\n");
    EXPECT_EQ(text("className"), "AudioSource");
    Sample* sample = object<Sample>("sampleId");
    ASSERT_NE(sample, nullptr);
    // The sample's name is derived from the node's: 'a' gives 'Sample_a'.
    EXPECT_STREQ(sample->getName(), "Sample_a");
    EXPECT_NEAR(number("duration"), 1000.0, 1e-3);  // the delete was refused
    EXPECT_TRUE(log.contains("the sample belongs to an AudioSource node"));
    AudioSource* node = object<AudioSource>("n");
    ASSERT_NE(node, nullptr);
    // The loop count 3.7 is cut to 3, not rounded.
    EXPECT_EQ(node->getLoops(), 3);
    EXPECT_FLOAT_EQ(node->getRange(), 10.0f);
    EXPECT_FLOAT_EQ(node->getInnerRange(), 2.0f);
    // other is a plain sample and no AudioSource node; either 0 or nil is accepted as the answer
    // for it.
    EXPECT_TRUE(number("none") == 0.0 || typeOf("none") == "nil");
}
