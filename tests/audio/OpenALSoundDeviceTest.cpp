// The OpenAL device: opening, its log block, the failure path, the
// listener and device-level settings, and its counters.
#include "support/AudioTestSupport.h"

#include "audio/AudioSourceDesc.h"
#include "audio/IAudioSource.h"
#include "audio/OpenALSoundDevice.h"
#include "audio/OpenALSourcePool.h"
#include "support/RecordingLogSink.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <memory>

using namespace audiotest;

namespace {

TEST(OpenALSoundDeviceTest, OpensTheDefaultDeviceAndDescribesIt)
{
    // The sink must exist before the device, because the block is written while the device is
    // being constructed.
    RecordingLogSink log;
    OpenALSoundDevice device(OpenALSoundDevice::DEVICE_DEFAULT);
    EXPECT_TRUE(device.isInitialised());
    EXPECT_FALSE(device.hasError());
    const std::string text = log.text();
    // rfind with position 0 finds a match at the very start or nowhere, so this is a "starts with"
    // test: a line logged ahead of the block makes it fail.
    EXPECT_EQ(text.rfind("Sound\n  Driver: OpenAL\n  Device:  OpenAL Soft\n  Version: 1.1\n", 0), 0u) << text;
    // The context asks for 256 mono sources: that is OpenAL Soft's limit.
    EXPECT_TRUE(log.contains("  Max. sources: 256\n")) << text;
    EXPECT_TRUE(log.contains("  ALC_FREQUENCY = 44100\n")) << text;
    EXPECT_TRUE(log.contains("  ALC_MONO_SOURCES = 256\n")) << text;
    EXPECT_TRUE(log.contains("  ALC_STEREO_SOURCES = 0\n")) << text;
    EXPECT_TRUE(log.contains("  EFX extensions initialized \n")) << text;
    EXPECT_TRUE(log.contains("  Generated 4 Aux Effect Slot(s)\n")) << text;
    // The getters must agree with the numbers just found in the log.
    EXPECT_EQ(device.getNumEffectSlots(), 4);
    EXPECT_EQ(device.getProbedSourceLimit(), 256);
    // The pool lends no more than the context grants.
    EXPECT_EQ(device.getSourcePool()->getLimit(), 256u);
    EXPECT_FALSE(log.contains("AL: error"));
}

TEST(OpenALSoundDeviceTest, WindowsDeviceNamesFallBackToTheDefaultDevice)
{
    for (int kind : {OpenALSoundDevice::DEVICE_GENERIC_SOFTWARE, OpenALSoundDevice::DEVICE_GENERIC_HARDWARE}) {
        // A new sink for each kind, so the fallback line of the first device cannot satisfy the
        // check for the second.
        RecordingLogSink log;
        OpenALSoundDevice device(kind);
        EXPECT_TRUE(device.isInitialised()) << kind;
        EXPECT_FALSE(device.hasError()) << kind;
        EXPECT_TRUE(log.contains("the default device is used")) << kind;
    }
}

// Without a device, buffers and sources are still created and counted, and play does nothing
// harmful but leaves the sound not playing. The checks are gathered in bools and returned as the
// exit code, because a failed EXPECT in the child process would not reach the parent. Source and
// buffer are reset by hand, since std::exit does not destroy local objects.
TEST(OpenALSoundDeviceDeathTest, WithoutAnyDeviceItReportsTheFailureAndStaysUsable)
{
    // The threadsafe style starts the test program again for the child. A plain fork would inherit
    // an OpenAL library that earlier tests may already have set up, and the changed variable would
    // come too late.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process: OpenAL reads its driver list once.
    EXPECT_EXIT(
        {
            setenv("ALSOFT_DRIVERS", "no-such-driver", 1);
            RecordingLogSink log;
            OpenALSoundDevice device(OpenALSoundDevice::DEVICE_DEFAULT);
            bool silentFailure = device.hasError() && !device.isInitialised() && log.text().empty();
            device.setListenerGain(0.5f);
            AudioBufferDesc desc;
            std::unique_ptr<IAudioBuffer> buffer(device.createBuffer(&desc));
            AudioSourceDesc sourceDesc;
            sourceDesc.buffer = buffer.get();
            std::unique_ptr<IAudioSource> source(device.createSource(&sourceDesc));
            source->play(1.0f, 1.0f, 0, 0.0f);
            bool stillCounts = device.getNumSources() == 1 && !source->isPlaying();
            source.reset();
            buffer.reset();
            std::exit(silentFailure && stillCounts && device.getNumSources() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Device-level values are read back through the device's own getters. Position, velocity and
// orientation are read from OpenAL directly, which works on the current context, so the device
// must have made its own context current.
TEST(OpenALSoundDeviceTest, DeviceSettingsReachOpenAL)
{
    OpenALSoundDevice device(OpenALSoundDevice::DEVICE_DEFAULT);
    EXPECT_FLOAT_EQ(device.getDopplerFactor(), 1.0f);
    device.setDopplerFactor(2.0f);
    EXPECT_FLOAT_EQ(device.getDopplerFactor(), 2.0f);
    device.setSpeedOfSound(300.0f);
    EXPECT_FLOAT_EQ(device.getSpeedOfSound(), 300.0f);
    device.setDopplerVelocity(0.5f);
    EXPECT_FLOAT_EQ(device.getDopplerVelocity(), 0.5f);
    EXPECT_FLOAT_EQ(device.getListenerGain(), 1.0f);
    device.setListenerGain(0.25f);
    EXPECT_FLOAT_EQ(device.getListenerGain(), 0.25f);

    const float position[3] = {1.0f, 2.0f, 3.0f};
    const float velocity[3] = {0.5f, 0.0f, -0.5f};
    // Two vectors in a row: the direction faced (0, 0, 1), then up (0, 1, 0).
    const float orientation[6] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
    device.setListenerPosition(position);
    device.setListenerVelocity(velocity);
    device.setListenerOrientation(orientation);
    // Sized for the orientation; position and velocity fill just the first three values, which is
    // why their comparisons stop at read + 3.
    float read[6] = {};
    alGetListenerfv(AL_POSITION, read);
    EXPECT_EQ(std::vector<float>(read, read + 3), std::vector<float>(position, position + 3));
    alGetListenerfv(AL_VELOCITY, read);
    EXPECT_EQ(std::vector<float>(read, read + 3), std::vector<float>(velocity, velocity + 3));
    alGetListenerfv(AL_ORIENTATION, read);
    EXPECT_EQ(std::vector<float>(read, read + 6), std::vector<float>(orientation, orientation + 6));

    // A failing call sets the sticky flag for good.
    RecordingLogSink log;
    // OpenAL rejects a negative gain. The sink is created just before, so the error line must come
    // from this call.
    device.setListenerGain(-1.0f);
    EXPECT_TRUE(device.hasError());
    EXPECT_TRUE(log.contains("AL: error ... "));
    // A valid call follows, so a flag that merely mirrored the latest result would be false again
    // here.
    device.setListenerGain(1.0f);
    EXPECT_TRUE(device.hasError());
}

TEST(OpenALSoundDeviceTest, CountsBuffersSourcesAndMemoryWithPeaks)
{
    OpenALSoundDevice device(OpenALSoundDevice::DEVICE_DEFAULT);
    // A stereo 16-bit frame takes 4 bytes, so 176400 bytes are 44100 frames: one second at 44100
    // Hz, reported as 1000 ms.
    std::vector<unsigned char> pcm(176400, 0);
    AudioBufferDesc desc;
    desc.kind = AudioBufferDesc::KIND_STEREO16;
    desc.frequency = 44100;
    desc.data = pcm.data();
    desc.size = static_cast<int>(pcm.size());
    std::unique_ptr<IAudioBuffer> first(device.createBuffer(&desc));
    std::unique_ptr<IAudioBuffer> second(device.createBuffer(&desc));
    EXPECT_FLOAT_EQ(first->getDuration(), 1000.0f);
    EXPECT_EQ(first->getFormat(), AL_FORMAT_STEREO16);
    EXPECT_EQ(device.getNumStaticBuffers(), 2);
    // Both buffers come from the same pcm data, yet each counts in full: 2 * 176400 = 352800
    // bytes.
    EXPECT_EQ(device.getBufferMemory(), 2 * 176400);
    AudioSourceDesc sourceDesc;
    sourceDesc.buffer = first.get();
    std::unique_ptr<IAudioSource> source(device.createSource(&sourceDesc));
    EXPECT_EQ(device.getNumSources(), 1);
    source.reset();
    // With the second buffer gone the current figures fall to one buffer and 176400 bytes, while
    // the peaks keep the 2 and the 352800. A peak must not follow the count down.
    second.reset();
    EXPECT_EQ(device.getNumSources(), 0);
    EXPECT_EQ(device.getMaxNumSources(), 1);
    EXPECT_EQ(device.getNumStaticBuffers(), 1);
    EXPECT_EQ(device.getMaxNumStaticBuffers(), 2);
    EXPECT_EQ(device.getBufferMemory(), 176400);
    EXPECT_EQ(device.getMaxBufferMemory(), 2 * 176400);
}

// Both pointers are declared outside the inner block, so the device is destroyed first. The
// destructors that run later must not reach back to it to lower its counters.
TEST(OpenALSoundDeviceTest, ObjectsOutlivingTheDeviceNoLongerReportToIt)
{
    std::unique_ptr<IAudioBuffer> buffer;
    std::unique_ptr<IAudioSource> source;
    {
        OpenALSoundDevice device(OpenALSoundDevice::DEVICE_DEFAULT);
        AudioBufferDesc desc;
        buffer.reset(device.createBuffer(&desc));
        AudioSourceDesc sourceDesc;
        sourceDesc.buffer = buffer.get();
        source.reset(device.createSource(&sourceDesc));
    }
    // The source goes before the buffer it was created on.
    source.reset();
    buffer.reset();
    // Getting this far is the check; a destructor that used the dead device could crash before it.
    SUCCEED();
}

}  // namespace
