// Random play, pause, resume, stop and update sequences over more streams
// (and looping static sounds) than the pool grants sources: a sound is
// refused exactly when every source is held by a sound that plays or is
// paused, never while one is free. The oracle is a model of who holds a
// source kept by the test; stopped sounds hold none in it.
#include "support/AudioTestSupport.h"

#include "audio/AudioBufferDesc.h"
#include "audio/AudioSourceDesc.h"
#include "audio/IStreamedData.h"
#include "audio/OpenALAudioStaticSource.h"
#include "audio/OpenALAudioStreamedSource.h"
#include "audio/OpenALSoundDevice.h"
#include "audio/OpenALSourcePool.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace audiotest;

namespace {

// Twelve seconds of a quiet 8000 Hz 8-bit tone, read in 0.05 s chunks: no
// stream of a test ends by itself.
class LongStream : public IStreamedData {
public:
    int readChunk(int bytes, void* out) override
    {
        const int n = std::min(bytes, LENGTH - position_);
        std::fill_n(static_cast<unsigned char*>(out), n, static_cast<unsigned char>(0x80 + (position_ & 1)));
        position_ += n;
        return n;
    }
    int getChunkSize() const override { return 400; }
    int rewind() override
    {
        position_ = 0;
        return 0;
    }

private:
    static constexpr int LENGTH = 100000;
    int position_ = 0;
};

enum State { IDLE, PLAYING, PAUSED };

// The sounds of one case: streams first, then looping static sounds, all on
// one pool of `limit` sources.
class PoolScene {
public:
    PoolScene(unsigned limit, int streams, int statics) : pool_(limit)
    {
        pcm_.assign(8000, 0x80);
        for (int i = 0; i < streams; ++i) {
            readers_.push_back(std::make_unique<LongStream>());
            AudioBufferDesc desc;
            desc.kind = AudioBufferDesc::KIND_MONO8;
            desc.frequency = 8000;
            desc.stream = readers_.back().get();
            buffers_.emplace_back(device_.createBuffer(&desc));
            AudioSourceDesc sourceDesc;
            sourceDesc.buffer = buffers_.back().get();
            sources_.push_back(std::make_unique<OpenALAudioStreamedSource>(&device_, &pool_, sourceDesc));
        }
        for (int i = 0; i < statics; ++i) {
            AudioBufferDesc desc;
            desc.kind = AudioBufferDesc::KIND_MONO8;
            desc.frequency = 8000;
            desc.data = pcm_.data();
            desc.size = static_cast<int>(pcm_.size());
            buffers_.emplace_back(device_.createBuffer(&desc));
            AudioSourceDesc sourceDesc;
            sourceDesc.buffer = buffers_.back().get();
            sources_.push_back(std::make_unique<OpenALAudioStaticSource>(&device_, &pool_, sourceDesc));
        }
        streams_ = streams;
    }
    ~PoolScene()
    {
        sources_.clear();
        buffers_.clear();
    }

    OpenALAudioBaseSource& source(int i) { return *sources_[size_t(i)]; }
    bool isStream(int i) const { return i < streams_; }
    int count() const { return static_cast<int>(sources_.size()); }
    OpenALSourcePool& pool() { return pool_; }
    void updateStreams()
    {
        for (int i = 0; i < streams_; ++i)
            static_cast<OpenALAudioStreamedSource&>(source(i)).update();
    }

private:
    OpenALSoundDevice device_{OpenALSoundDevice::DEVICE_DEFAULT};
    OpenALSourcePool pool_;
    std::vector<unsigned char> pcm_;
    std::vector<std::unique_ptr<LongStream>> readers_;
    std::vector<std::unique_ptr<IAudioBuffer>> buffers_;
    std::vector<std::unique_ptr<OpenALAudioBaseSource>> sources_;
    int streams_ = 0;
};

// Plays, pauses, resumes and stops sound i as the operation says and checks
// the outcome against the model; false on a mismatch (with why).
bool apply(PoolScene& scene, std::vector<State>& model, unsigned limit, int op, int i, std::string& why)
{
    OpenALAudioBaseSource& sound = scene.source(i);
    int held = 0;
    for (size_t k = 0; k < model.size(); ++k)
        held += k != size_t(i) && model[k] != IDLE ? 1 : 0;
    switch (op) {
    case 0: {
        RecordingLogSink log;
        // Streams: 0 loops endlessly, 2 plays three times; static sounds loop.
        sound.play(1.0f, 1.0f, scene.isStream(i) ? 0 : 1, 0.0f);
        const bool granted = sound.getALSource() != 0;
        const bool free = model[size_t(i)] != IDLE || held < int(limit);
        if (granted != free) {
            why = "sound " + std::to_string(i) +
                  (free ? " refused while a source was free" : " granted beyond the limit") + ": " + log.text();
            return false;
        }
        if (!free && !log.contains("Error: All " + std::to_string(limit) + " sound sources are in use")) {
            why = "refused without its line: " + log.text();
            return false;
        }
        if (granted && !sound.isPlaying()) {
            why = "sound " + std::to_string(i) + " got a source but does not play: " + log.text();
            return false;
        }
        if (granted)
            model[size_t(i)] = PLAYING;
        return true;
    }
    case 1:
        sound.pause();
        if (model[size_t(i)] == PLAYING)
            model[size_t(i)] = PAUSED;
        return true;
    case 2:
        sound.resume();
        if (model[size_t(i)] == PAUSED)
            model[size_t(i)] = PLAYING;
        return true;
    case 3:
        sound.stop();
        model[size_t(i)] = IDLE;
        return true;
    default:
        scene.updateStreams();
        return true;
    }
}

} // namespace

RC_GTEST_PROP(OpenALSourcePoolGenerated, ASoundIsRefusedOnlyWhenEverySourceIsHeldByOneThatPlaysOracleModel, ())
{
    const unsigned limit = *rc::gen::inRange(1u, 7u);
    const int streams = int(limit) + *rc::gen::inRange(1, 8);
    const int statics = *rc::gen::inRange(0, 3);
    PoolScene scene(limit, streams, statics);
    std::vector<State> model(size_t(scene.count()), IDLE);
    const int steps = *rc::gen::inRange(10, 80);
    for (int step = 0; step < steps; ++step) {
        // Plays and stops most often; now and then a pause, resume or update.
        const int op = *rc::gen::weightedElement<int>({{5, 0}, {1, 1}, {1, 2}, {3, 3}, {1, 4}});
        const int i = *rc::gen::inRange(0, scene.count());
        std::string why;
        if (!apply(scene, model, limit, op, i, why))
            RC_FAIL(why);
        RC_ASSERT(scene.pool().getActiveCount() <= limit);
    }
}

// The case behind the generated test on the device's own pool: more streams
// than the device grants sources play and stop in turn, each gets a source,
// and a static sound after them still plays.
TEST(OpenALSourcePoolGeneratedCases, StoppedStreamsGiveTheirSourcesBackToTheDevicesPool)
{
    OpenALSoundDevice device(OpenALSoundDevice::DEVICE_DEFAULT);
    OpenALSourcePool* pool = device.getSourcePool();
    ASSERT_NE(nullptr, pool);
    const int count = int(pool->getLimit()) + 4;
    std::vector<std::unique_ptr<LongStream>> readers;
    std::vector<std::unique_ptr<IAudioBuffer>> buffers;
    std::vector<std::unique_ptr<IAudioSource>> sources;
    RecordingLogSink log;
    for (int i = 0; i < count; ++i) {
        readers.push_back(std::make_unique<LongStream>());
        AudioBufferDesc desc;
        desc.kind = AudioBufferDesc::KIND_MONO8;
        desc.frequency = 8000;
        desc.stream = readers.back().get();
        buffers.emplace_back(device.createBuffer(&desc));
        AudioSourceDesc sourceDesc;
        sourceDesc.buffer = buffers.back().get();
        sources.emplace_back(device.createSource(&sourceDesc));
        sources.back()->play(1.0f, 1.0f, 0, 0.0f);
        ASSERT_TRUE(sources.back()->isPlaying()) << "stream " << i << " of a pool of " << pool->getLimit() << ": "
                                                 << log.text().substr(0, 400);
        sources.back()->stop();
    }
    std::vector<unsigned char> pcm(8000, 0x80);
    AudioBufferDesc desc;
    desc.kind = AudioBufferDesc::KIND_MONO8;
    desc.frequency = 8000;
    desc.data = pcm.data();
    desc.size = static_cast<int>(pcm.size());
    std::unique_ptr<IAudioBuffer> buffer(device.createBuffer(&desc));
    AudioSourceDesc sourceDesc;
    sourceDesc.buffer = buffer.get();
    std::unique_ptr<IAudioSource> shot(device.createSource(&sourceDesc));
    shot->play(1.0f, 1.0f, 0, 0.0f);
    EXPECT_TRUE(shot->isPlaying());
    EXPECT_FALSE(log.contains("sound sources are in use")) << log.text().substr(0, 400);
    // A stopped stream played again takes a source again and starts over.
    sources.front()->play(1.0f, 1.0f, 0, 0.0f);
    EXPECT_TRUE(sources.front()->isPlaying());
    sources.clear();
}
