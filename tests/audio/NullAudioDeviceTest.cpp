// The null device and the device factory.
#include "support/AudioTestSupport.h"

#include "audio/AudioManager.h"
#include "audio/AudioSourceDesc.h"
#include "audio/NullAudioDevice.h"
#include "audio/OpenALSoundDevice.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(NullAudioDeviceTest, WritesItsBlockAndReportsSilence)
{
    // The sink must exist before the device, because the text compared below is written while the
    // device is constructed. The comparison is for equality, so one extra line in the log would
    // fail it.
    RecordingLogSink log;
    NullAudioDevice device;
    EXPECT_EQ(log.text(), "Sound\n  Driver: NULL\n");
    EXPECT_EQ(device.getListenerGain(), 0.0f);
    EXPECT_FLOAT_EQ(device.getSpeedOfSound(), 343.3f);
    EXPECT_STREQ(device.getRenderer(), "NullAudioDevice");
    EXPECT_FALSE(device.hasError());

    // No bytes, size or stream are given. The buffer still reports the format and rate it was
    // asked for, but its duration stays 0.
    AudioBufferDesc desc;
    desc.kind = AudioBufferDesc::KIND_STEREO16;
    desc.frequency = 44100;
    std::unique_ptr<IAudioBuffer> buffer(device.createBuffer(&desc));
    EXPECT_EQ(buffer->getFormat(), AudioBufferDesc::KIND_STEREO16);
    EXPECT_EQ(buffer->getFrequency(), 44100);
    EXPECT_EQ(buffer->getDuration(), 0.0f);
    AudioSourceDesc sourceDesc;
    sourceDesc.buffer = buffer.get();
    std::unique_ptr<IAudioSource> source(device.createSource(&sourceDesc));
    // Neither the pitch of 1.5 passed to play() nor the 2.0 set next is stored: getPitch() still
    // answers 1.0. getPosition() gives a null pointer here, so a caller must check it before
    // reading coordinates.
    source->play(1.0f, 1.5f, 1, 0.0f);
    source->setPitch(2.0f);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(source->getPitch(), 1.0f);
    EXPECT_EQ(source->getBuffer(), buffer.get());
    EXPECT_EQ(source->getPosition(), nullptr);
}

TEST(NullAudioDeviceTest, FactoryMakesEachKindAndRefusesOthers)
{
    EXPECT_TRUE(dynamic_cast<NullAudioDevice*>(AudioManager::createDevice(AudioManager::KIND_NULL)));
    EXPECT_EQ(AudioManager::getKind(), 3);
    ISoundDevice* openal = AudioManager::createDevice(AudioManager::KIND_OPENAL_DEFAULT);
    EXPECT_TRUE(dynamic_cast<OpenALSoundDevice*>(openal));
    EXPECT_EQ(AudioManager::getDevice(), openal);
    // A kind the factory does not know gives null and also replaces the manager's state:
    // getDevice() no longer returns the OpenAL device, and getKind() reports the refused 4.
    EXPECT_EQ(AudioManager::createDevice(4), nullptr);
    EXPECT_EQ(AudioManager::getDevice(), nullptr);
    EXPECT_EQ(AudioManager::getKind(), 4);
}

}  // namespace
