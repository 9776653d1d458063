// Reverb presets, effect slots and direct filters.
#include "support/AudioTestSupport.h"

#include "audio/AudioFilterDesc.h"
#include "audio/AudioSourceDesc.h"
#include "audio/EfxFunctionTable.h"
#include "audio/IStreamedData.h"
#include "audio/OpenALAudioStaticSource.h"
#include "audio/OpenALEffectSlot.h"
#include "audio/OpenALReverbProperties.h"
#include "audio/OpenALSoundDevice.h"
#include "support/Eventually.h"
#include "support/RecordingLogSink.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace audiotest;

namespace {

// Preset 5 is set first, so a call that ignored the bad number and left the old values in place
// would fail. The numbers cover 0, a negative one, and 69, one above the highest preset the next
// test reads.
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
    // Each row is a preset number with three values that must come out of the table. Rows spread
    // from 1 to 68 catch a table that is shifted or has a missing entry part of the way through.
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
    // Preset 1 is close to the defaults but not equal to them: its gain is 0.3162 where a fresh
    // object has 0.32. Code must therefore not treat "generic" and "no preset" as the same thing.
    generic.setPreset(1);
    EXPECT_FLOAT_EQ(generic.gain, 0.3162f);
    EXPECT_FALSE(generic == OpenALReverbProperties());
}

// Members are destroyed in reverse order, so buffer_ goes before device_, and sources held in a
// test body go before both. Keep device_ declared first if members are added.
class OpenALEffectSlotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device_ = std::make_unique<OpenALSoundDevice>(OpenALSoundDevice::DEVICE_DEFAULT);
        // 32000 bytes are 16000 samples of 16 bits, which at 8000 Hz last two seconds. Zero is
        // silence in this signed format.
        pcm_.assign(32000, 0);
        AudioBufferDesc desc;
        desc.kind = AudioBufferDesc::KIND_MONO16;
        desc.frequency = 8000;
        desc.data = pcm_.data();
        desc.size = static_cast<int>(pcm_.size());
        buffer_.reset(device_->createBuffer(&desc));
        slot_ = device_->findEffectSlot();
        // A fatal failure here makes GoogleTest skip the test body, so the tests can use slot_
        // without checking it again.
        ASSERT_NE(slot_, nullptr);
    }

    std::unique_ptr<IAudioSource> makeSource()
    {
        AudioSourceDesc desc;
        desc.buffer = buffer_.get();
        desc.positional = true;
        return std::unique_ptr<IAudioSource>(device_->createSource(&desc));
    }

    // The unchecked cast holds because makeSource and makeOneShot build their sources on static
    // buffers; a streamed source needs the cast to the base class used in the last test. The
    // result is 0 while the sound holds no OpenAL source.
    static unsigned alSourceOf(const std::unique_ptr<IAudioSource>& source)
    {
        return static_cast<OpenALAudioStaticSource*>(source.get())->getALSource();
    }

    std::unique_ptr<OpenALSoundDevice> device_;
    std::vector<unsigned char> pcm_;
    std::unique_ptr<IAudioBuffer> buffer_;
    // Borrowed from the device, so the fixture does not delete it.
    OpenALEffectSlot* slot_ = nullptr;
};

TEST_F(OpenALEffectSlotTest, EfxIsPresentWithTheSlotNamedOne)
{
    EXPECT_TRUE(EfxFunctionTable::getInstance().isLoaded());
    EXPECT_EQ(slot_->getSlot(), 1u);
    EXPECT_TRUE(EfxFunctionTable::getInstance().alIsAuxiliaryEffectSlot(slot_->getSlot()));
}

// The sounds loop (third argument of play is 1), so a and b still hold their sources when c
// arrives. The slot holds one effect at a time: the last reverb played wins, and the earlier
// sources stay listed on the slot although their preset was a different one.
TEST_F(OpenALEffectSlotTest, EqualReverbsShareTheLoadedEffectAndANewOneReplacesIt)
{
    auto a = makeSource();
    auto b = makeSource();
    a->setReverbPreset(3);
    EXPECT_FALSE(slot_->isEffectLoaded());  // nothing is sent before a play
    a->play(1.0f, 1.0f, 1, 0.0f);
    ASSERT_TRUE(slot_->isEffectLoaded());
    // Kept so that the later checks can tell sharing from replacing: b must leave this name in
    // place, and c must make it disappear.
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
    // The replaced effect has to be deleted, not just unhooked, or every change of reverb would
    // leave one more effect object behind in OpenAL.
    EXPECT_FALSE(EfxFunctionTable::getInstance().alIsEffect(effect));

    // The list held a, b and c; detaching c takes out its entry and leaves the other two.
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
    // The map is keyed by the OpenAL filter name and holds the description it was made from. That
    // stored description is what lets an equal filter be found again.
    const unsigned filter = slot_->getFilters().begin()->first;
    // Starts at 0 so that a read which writes nothing cannot pass for the expected 0.2.
    float gainHF = 0.0f;
    EfxFunctionTable::getInstance().alGetFilterf(filter, AL_LOWPASS_GAINHF, &gainHF);
    EXPECT_FLOAT_EQ(gainHF, 0.2f);

    AudioFilterDesc bandpass = lowpass;
    bandpass.type = AudioFilterDesc::TYPE_BANDPASS;
    a->addFilter(&bandpass);
    EXPECT_EQ(slot_->getFilters().size(), 2u);

    // Copied from the lowpass so that the type is the one difference, and the refusal cannot come
    // from the gains.
    AudioFilterDesc unknown = lowpass;
    unknown.type = 4;
    b->addFilter(&unknown);
    EXPECT_EQ(slot_->getFilters().size(), 2u);
    // Three entries for two sources: the list can name a source more than once, so its size is not
    // a count of distinct sources.
    EXPECT_EQ(slot_->getFilteredSources().size(), 3u);

    b->removeFilter();
    b->removeFilter();  // a source without a filter only has it cleared
    EXPECT_EQ(slot_->getFilteredSources().size(), 2u);
    // Filter objects outlive their use: b has dropped its filter, yet both stay in the map, ready
    // for the next equal request.
    EXPECT_EQ(slot_->getFilters().size(), 2u);
}

bool lists(const std::vector<unsigned>& names, unsigned name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Before the first play there is no OpenAL source to attach anything to, so the sound has to
// remember its filter and reverb and hand them to the slot during play.
TEST_F(OpenALEffectSlotTest, EffectsSetBeforeTheFirstPlayAreAppliedWhenItGetsASource)
{
    auto idle = makeSource();
    // Created before the effects are set, so that an error logged while they wait for a source is
    // caught as well as one logged during play.
    RecordingLogSink log;
    AudioFilterDesc highpass;
    highpass.type = AudioFilterDesc::TYPE_HIGHPASS;
    highpass.gainLF = 0.3f;
    idle->addFilter(&highpass);
    idle->setReverbPreset(2);
    EXPECT_EQ(alSourceOf(idle), 0u);
    EXPECT_TRUE(slot_->getFilteredSources().empty());
    idle->play(1.0f, 1.0f, 1, 0.0f);
    const unsigned name = alSourceOf(idle);
    ASSERT_NE(name, 0u);
    EXPECT_TRUE(lists(slot_->getFilteredSources(), name));
    EXPECT_TRUE(lists(slot_->getReverbSources(), name));
    ASSERT_EQ(slot_->getFilters().size(), 1u);
    EXPECT_TRUE(slot_->getFilters().begin()->second == highpass);
    EXPECT_FALSE(log.contains("Error: cant attach Filters")) << log.text();
    EXPECT_FALSE(log.contains("AL: error")) << log.text();
}

// The reverse order of the previous test: the sound already holds a source, so the preset must
// reach the slot without another play.
TEST_F(OpenALEffectSlotTest, ReverbEnabledOnAPlayingLoopIsLoadedAtOnce)
{
    auto loop = makeSource();
    loop->play(1.0f, 1.0f, 1, 0.0f);
    loop->setReverbPreset(3);
    EXPECT_TRUE(slot_->isEffectLoaded());
    OpenALReverbProperties room;
    room.setPreset(3);
    EXPECT_TRUE(slot_->getProperties() == room);
    EXPECT_TRUE(lists(slot_->getReverbSources(), alSourceOf(loop)));
}

// A one-shot of 10 ms: it has finished after a short wait, and the next
// acquire of any source takes its OpenAL source back.
class OpenALEffectSlotReclaimTest : public OpenALEffectSlotTest {
protected:
    // The base SetUp has to run first, because it creates the device_ that makes the short buffer.
    void SetUp() override
    {
        OpenALEffectSlotTest::SetUp();
        // 160 bytes are 80 samples of 16 bits, and 80 / 8000 Hz gives the 10 ms.
        shortPcm_.assign(160, 0);
        AudioBufferDesc desc;
        desc.kind = AudioBufferDesc::KIND_MONO16;
        desc.frequency = 8000;
        desc.data = shortPcm_.data();
        desc.size = static_cast<int>(shortPcm_.size());
        shortBuffer_.reset(device_->createBuffer(&desc));
    }

    std::unique_ptr<IAudioSource> makeOneShot()
    {
        AudioSourceDesc desc;
        desc.buffer = shortBuffer_.get();
        desc.positional = true;
        return std::unique_ptr<IAudioSource>(device_->createSource(&desc));
    }

    // Lets the one-shot finish, then has another source acquire (which
    // reclaims the one-shot's OpenAL source) and returns that source.
    std::unique_ptr<IAudioSource> reclaimFrom(const std::unique_ptr<IAudioSource>& oneShot)
    {
        // The wait matters: while the one-shot still plays, its source is not free to be taken
        // back. EXPECT is used because GoogleTest's ASSERT macros need a function returning void.
        EXPECT_TRUE(eventually([&] { return !oneShot->isPlaying(); }));
        auto other = makeSource();
        other->play(1.0f, 1.0f, 1, 0.0f);
        EXPECT_EQ(alSourceOf(oneShot), 0u) << "the pool took the one-shot's source back";
        // Handed to the caller so that it keeps its source while the one-shot plays again, and so
        // that its name can be compared.
        return other;
    }

    std::vector<unsigned char> shortPcm_;
    std::unique_ptr<IAudioBuffer> shortBuffer_;
};

TEST_F(OpenALEffectSlotReclaimTest, AOneShotKeepsItsFilterAcrossReclaimsAndTheSlotForgetsTheOldName)
{
    auto oneShot = makeOneShot();
    AudioFilterDesc lowpass;
    lowpass.type = AudioFilterDesc::TYPE_LOWPASS;
    lowpass.gainHF = 0.1f;
    oneShot->addFilter(&lowpass);
    oneShot->play(1.0f, 1.0f, 0, 0.0f);
    ASSERT_TRUE(lists(slot_->getFilteredSources(), alSourceOf(oneShot)));

    auto other = reclaimFrom(oneShot);
    // OpenAL may hand the freed name to the other source: it has no filter.
    EXPECT_FALSE(lists(slot_->getFilteredSources(), alSourceOf(other)));
    // Stronger than the check above: the old name must be gone from the list whoever owns it now.
    EXPECT_TRUE(slot_->getFilteredSources().empty());

    oneShot->play(1.0f, 1.0f, 0, 0.0f);
    ASSERT_NE(alSourceOf(oneShot), 0u);
    // The filter comes back from what the sound itself remembers, as addFilter is not called
    // again. Comparing the whole vector also rules out a stale or doubled entry.
    EXPECT_EQ(slot_->getFilteredSources(), std::vector<unsigned>{alSourceOf(oneShot)});
}

TEST_F(OpenALEffectSlotReclaimTest, DisabledReverbStaysOffAtTheNextAcquire)
{
    auto oneShot = makeOneShot();
    oneShot->setReverbPreset(5);
    oneShot->play(1.0f, 1.0f, 0, 0.0f);
    ASSERT_TRUE(lists(slot_->getReverbSources(), alSourceOf(oneShot)));
    // Detaching has to clear the remembered reverb too. If it only touched the slot's list, the
    // next acquire would switch the reverb on again.
    oneShot->detachEffectSlot();
    EXPECT_TRUE(slot_->getReverbSources().empty());

    auto other = reclaimFrom(oneShot);
    oneShot->play(1.0f, 1.0f, 0, 0.0f);
    ASSERT_NE(alSourceOf(oneShot), 0u);
    EXPECT_FALSE(lists(slot_->getReverbSources(), alSourceOf(oneShot)));

    // Removing the filter is kept the same way.
    AudioFilterDesc bandpass;
    bandpass.type = AudioFilterDesc::TYPE_BANDPASS;
    oneShot->addFilter(&bandpass);
    oneShot->removeFilter();
    auto third = reclaimFrom(oneShot);
    oneShot->play(1.0f, 1.0f, 0, 0.0f);
    // No other sound here has a filter, so an empty list shows that the removed one was not
    // applied again.
    EXPECT_TRUE(slot_->getFilteredSources().empty());
}

TEST_F(OpenALEffectSlotTest, AStreamedSourceGetsItsEffectsAndTheSlotForgetsItWhenItGoes)
{
    // Fills every request completely, so the stream does not end by itself. It is declared before
    // the buffer and the source that read from it, and so is destroyed after them.
    class Tone : public IStreamedData {
    public:
        int readChunk(int bytes, void* out) override
        {
            std::memset(out, 0x40, static_cast<size_t>(bytes));
            return bytes;
        }
        // At one byte per sample and 8000 Hz, 800 bytes are a tenth of a second.
        int getChunkSize() const override { return 800; }
        int rewind() override { return 0; }
    } tone;
    AudioBufferDesc desc;
    desc.kind = AudioBufferDesc::KIND_MONO8;
    desc.frequency = 8000;
    desc.stream = &tone;
    std::unique_ptr<IAudioBuffer> buffer(device_->createBuffer(&desc));
    AudioSourceDesc sourceDesc;
    sourceDesc.buffer = buffer.get();
    std::unique_ptr<IAudioSource> stream(device_->createSource(&sourceDesc));
    AudioFilterDesc lowpass;
    lowpass.type = AudioFilterDesc::TYPE_LOWPASS;
    stream->addFilter(&lowpass);
    stream->setReverbPreset(7);
    stream->play(1.0f, 1.0f, 0, 0.0f);
    // Read before the source is destroyed, since the name can't be asked for afterwards.
    const unsigned name = static_cast<OpenALAudioBaseSource*>(stream.get())->getALSource();
    ASSERT_NE(name, 0u);
    EXPECT_TRUE(lists(slot_->getFilteredSources(), name));
    EXPECT_TRUE(lists(slot_->getReverbSources(), name));
    // Destroying the sound must take its name off both lists. OpenAL may reuse a freed name, and a
    // leftover entry would then point at some other sound.
    stream.reset();
    EXPECT_TRUE(slot_->getFilteredSources().empty());
    EXPECT_TRUE(slot_->getReverbSources().empty());
}

}  // namespace
