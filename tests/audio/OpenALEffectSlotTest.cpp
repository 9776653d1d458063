// Reverb presets, effect slots and direct filters.
#include "AudioTestSupport.h"

#include "audio/AudioFilterDesc.h"
#include "audio/AudioSourceDesc.h"
#include "audio/EfxFunctionTable.h"
#include "audio/OpenALAudioStaticSource.h"
#include "audio/OpenALEffectSlot.h"
#include "audio/OpenALReverbProperties.h"
#include "audio/OpenALSoundDevice.h"
#include "support/RecordingLogSink.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <memory>

using namespace audiotest;

namespace {

TEST(OpenALReverbPropertiesTest, PresetsOutsideTheTableGiveTheDefaults)
{
    const OpenALReverbProperties defaults;
    EXPECT_FLOAT_EQ(defaults.gain, 0.32f);
    for (int preset : {0, 69, -3}) {
        OpenALReverbProperties p;
        p.setPreset(5);
        p.setPreset(preset);
        EXPECT_TRUE(p == defaults) << preset;
    }
}

TEST(OpenALReverbPropertiesTest, PresetsFollowTheEngineNumbering)
{
    struct Case {
        int preset;
        float density;
        float decayTime;
        float reflectionsDelay;
    };
    // generic, bathroom, castle small room, factory alcove, ice palace
    // alcove, space station alcove, sport stadium tannoy
    for (const Case& c : {Case{1, 1.0f, 1.49f, 0.007f}, Case{4, 0.1715f, 1.49f, 0.007f},
                          Case{27, 1.0f, 1.22f, 0.022f}, Case{36, 0.3645f, 3.14f, 0.01f},
                          Case{45, 1.0f, 2.76f, 0.01f}, Case{54, 0.2109f, 1.16f, 0.007f},
                          Case{68, 1.0f, 2.53f, 0.230f}}) {
        OpenALReverbProperties p;
        p.setPreset(c.preset);
        EXPECT_NEAR(p.density, c.density, 1e-4f) << c.preset;
        EXPECT_NEAR(p.decayTime, c.decayTime, 1e-4f) << c.preset;
        EXPECT_NEAR(p.reflectionsDelay, c.reflectionsDelay, 1e-4f) << c.preset;
    }
    OpenALReverbProperties generic;
    generic.setPreset(1);
    EXPECT_FLOAT_EQ(generic.gain, 0.3162f);
    EXPECT_FALSE(generic == OpenALReverbProperties());
}

class OpenALEffectSlotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device_ = std::make_unique<OpenALSoundDevice>(OpenALSoundDevice::DEVICE_DEFAULT);
        pcm_.assign(32000, 0);
        AudioBufferDesc desc;
        desc.kind = AudioBufferDesc::KIND_MONO16;
        desc.frequency = 8000;
        desc.data = pcm_.data();
        desc.size = static_cast<int>(pcm_.size());
        buffer_.reset(device_->createBuffer(&desc));
        slot_ = device_->findEffectSlot();
        ASSERT_NE(slot_, nullptr);
    }

    std::unique_ptr<IAudioSource> makeSource()
    {
        AudioSourceDesc desc;
        desc.buffer = buffer_.get();
        desc.positional = true;
        return std::unique_ptr<IAudioSource>(device_->createSource(&desc));
    }

    static unsigned alSourceOf(const std::unique_ptr<IAudioSource>& source)
    {
        return static_cast<OpenALAudioStaticSource*>(source.get())->getALSource();
    }

    std::unique_ptr<OpenALSoundDevice> device_;
    std::vector<unsigned char> pcm_;
    std::unique_ptr<IAudioBuffer> buffer_;
    OpenALEffectSlot* slot_ = nullptr;
};

TEST_F(OpenALEffectSlotTest, EfxIsPresentWithTheSlotNamedOne)
{
    EXPECT_TRUE(EfxFunctionTable::getInstance().isLoaded());
    EXPECT_EQ(slot_->getSlot(), 1u);
    EXPECT_TRUE(EfxFunctionTable::getInstance().alIsAuxiliaryEffectSlot(slot_->getSlot()));
}

TEST_F(OpenALEffectSlotTest, EqualReverbsShareTheLoadedEffectAndANewOneReplacesIt)
{
    auto a = makeSource();
    auto b = makeSource();
    a->setReverbPreset(3);
    EXPECT_FALSE(slot_->isEffectLoaded());  // nothing is sent before a play
    a->play(1.0f, 1.0f, 1, 0.0f);
    ASSERT_TRUE(slot_->isEffectLoaded());
    const unsigned effect = slot_->getEffect();
    EXPECT_TRUE(EfxFunctionTable::getInstance().alIsEffect(effect));
    b->setReverbPreset(3);
    b->play(1.0f, 1.0f, 1, 0.0f);
    EXPECT_EQ(slot_->getEffect(), effect);
    EXPECT_EQ(slot_->getReverbSources().size(), 2u);

    auto c = makeSource();
    c->setReverbPreset(4);
    c->play(1.0f, 1.0f, 1, 0.0f);
    OpenALReverbProperties bathroom;
    bathroom.setPreset(4);
    EXPECT_TRUE(slot_->getProperties() == bathroom);
    EXPECT_NE(slot_->getEffect(), effect);
    EXPECT_FALSE(EfxFunctionTable::getInstance().alIsEffect(effect));

    c->detachEffectSlot();
    EXPECT_EQ(slot_->getReverbSources().size(), 2u);
}

TEST_F(OpenALEffectSlotTest, EqualFiltersAreMadeOnceAndUnknownKindsRefused)
{
    auto a = makeSource();
    auto b = makeSource();
    a->play(1.0f, 1.0f, 1, 0.0f);
    b->play(1.0f, 1.0f, 1, 0.0f);
    AudioFilterDesc lowpass;
    lowpass.type = AudioFilterDesc::TYPE_LOWPASS;
    lowpass.gain = 0.8f;
    lowpass.gainHF = 0.2f;
    a->addFilter(&lowpass);
    b->addFilter(&lowpass);
    ASSERT_EQ(slot_->getFilters().size(), 1u);
    EXPECT_EQ(slot_->getFilteredSources().size(), 2u);
    const unsigned filter = slot_->getFilters().begin()->first;
    float gainHF = 0.0f;
    EfxFunctionTable::getInstance().alGetFilterf(filter, AL_LOWPASS_GAINHF, &gainHF);
    EXPECT_FLOAT_EQ(gainHF, 0.2f);

    AudioFilterDesc bandpass = lowpass;
    bandpass.type = AudioFilterDesc::TYPE_BANDPASS;
    a->addFilter(&bandpass);
    EXPECT_EQ(slot_->getFilters().size(), 2u);

    AudioFilterDesc unknown = lowpass;
    unknown.type = 4;
    b->addFilter(&unknown);
    EXPECT_EQ(slot_->getFilters().size(), 2u);
    EXPECT_EQ(slot_->getFilteredSources().size(), 3u);

    b->removeFilter();
    b->removeFilter();  // a source without a filter only has it cleared
    EXPECT_EQ(slot_->getFilteredSources().size(), 2u);
    EXPECT_EQ(slot_->getFilters().size(), 2u);
}

TEST_F(OpenALEffectSlotTest, AFilterOnASourceThatHoldsNoOpenALSourceFailsWithALog)
{
    auto idle = makeSource();
    RecordingLogSink log;
    AudioFilterDesc highpass;
    highpass.type = AudioFilterDesc::TYPE_HIGHPASS;
    idle->addFilter(&highpass);
    EXPECT_EQ(alSourceOf(idle), 0u);
    EXPECT_TRUE(log.contains("Error: cant attach Filters...(OpenAL)\n"));
    EXPECT_TRUE(slot_->getFilteredSources().empty());
}

}  // namespace
