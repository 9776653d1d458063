// What a minute of streamed music costs: 60 s of 44100 Hz stereo Ogg Vorbis
// decoded and streamed through the engine's streamed source (chunk reads,
// buffer uploads, queueing, and OpenAL mixing the queue), beside decoding
// the same file with libvorbisfile alone. OpenAL Soft's loopback device
// mixes as fast as it is asked, so the minute is not waited for in real
// time; the counters print both times and their ratio.
#include "audio/AudioManager.h"
#include "audio/AudioOGGLoader.h"
#include "audio/AudioSourceDesc.h"
#include "support/AudioTestSupport.h"
#include "audio/IAudioSource.h"
#include "audio/IStreamedData.h"
#include "audio/ISoundDevice.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include "support/BenchSink.h"

#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace audiotest;

namespace {

const int RATE = 44100;
const int SECONDS = 60;
// The engine refills its streams every 100 ms of frame time.
const int FRAMES_PER_UPDATE = RATE / 10;

const std::string& minuteOfMusic()
{
    // Made once: encoding a minute takes longer than decoding it.
    static const std::string bytes = makeOgg(2, RATE, RATE * SECONDS, 440.0f, 0.4f);
    return bytes;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Decodes the whole file with vorbisfile; the bytes decoded.
long decodeWithVorbisfile(const std::string& path)
{
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0)
        return 0;
    std::vector<char> pcm(4096);
    long total = 0;
    int section = 0;
    for (long got; (got = ov_read(&file, pcm.data(), static_cast<int>(pcm.size()), 0, 2, 1, &section)) > 0;)
        total += got;
    ov_clear(&file);
    return total;
}

// Passes the loader's reader on and counts the bytes it decodes, so the
// benchmark can show that the whole minute went through the source.
class CountingReader : public IStreamedData {
public:
    explicit CountingReader(IStreamedData* reader) : reader_(reader) {}
    int readChunk(int bytes, void* out) override
    {
        const int n = reader_->readChunk(bytes, out);
        decoded += n > 0 ? n : 0;
        return n;
    }
    int getChunkSize() const override { return reader_->getChunkSize(); }
    int rewind() override { return reader_->rewind(); }

    long long decoded = 0;

private:
    IStreamedData* reader_;  // the loader's
};

// A loopback OpenAL device and context, current while it lives.
class LoopbackMixer {
public:
    LoopbackMixer()
    {
        auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        render_ = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        device_ = open && render_ ? open(nullptr) : nullptr;
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                     ALC_FREQUENCY, RATE, 0};
        context_ = device_ ? alcCreateContext(device_, attributes) : nullptr;
        previous_ = alcGetCurrentContext();
        if (context_)
            alcMakeContextCurrent(context_);
        mix_.resize(static_cast<size_t>(FRAMES_PER_UPDATE) * 2);
    }
    ~LoopbackMixer()
    {
        alcMakeContextCurrent(previous_);
        if (context_)
            alcDestroyContext(context_);
        if (device_)
            alcCloseDevice(device_);
    }
    bool ok() const { return context_ != nullptr; }
    void mix(int frames) { render_(device_, mix_.data(), frames); }

private:
    LPALCRENDERSAMPLESSOFT render_ = nullptr;
    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
    ALCcontext* previous_ = nullptr;
    std::vector<float> mix_;
};

void BM_StreamedSourceMinuteBesideVorbisfile(benchmark::State& state)
{
    SoundFolder folder;
    folder.write("minute.ogg", minuteOfMusic());
    AudioManager::createDevice(AudioManager::KIND_OPENAL_DEFAULT);
    ISoundDevice* device = AudioManager::getDevice();
    double vorbisfileSeconds = 0.0;
    double streamedSeconds = 0.0;
    long long decodedBytes = 0;
    bool ok = device != nullptr;
    {
        LoopbackMixer mixer;
        ok = ok && mixer.ok();
        for (auto _ : state) {
            if (!ok)
                break;
            auto start = std::chrono::steady_clock::now();
            BenchSink::keep(decodeWithVorbisfile(folder.path("minute.ogg")));
            vorbisfileSeconds += secondsSince(start);

            start = std::chrono::steady_clock::now();
            AudioOGGLoader loader("minute.ogg");
            AudioBufferDesc bufferDesc = loader.getDesc();
            CountingReader reader(bufferDesc.stream);
            bufferDesc.stream = &reader;
            std::unique_ptr<IAudioBuffer> buffer(loader.getBuffer() ? device->createBuffer(&bufferDesc) : nullptr);
            AudioSourceDesc desc;
            desc.buffer = buffer.get();
            std::unique_ptr<IAudioSource> source(buffer ? device->createSource(&desc) : nullptr);
            if (!source) {
                ok = false;
                break;
            }
            // Endless, so a minute is decoded once; 100 ms is mixed between
            // two refills, as the frame loop's audio update does.
            source->play(1.0f, 1.0f, 0, 0.0f);
            for (int done = 0; done < RATE * SECONDS; done += FRAMES_PER_UPDATE) {
                mixer.mix(FRAMES_PER_UPDATE);
                device->updateStreams();
            }
            ok = source->isPlaying();
            source.reset();
            streamedSeconds += secondsSince(start);
            decodedBytes += reader.decoded;
        }
    }
    AudioManager::deleteDevice();
    if (!ok) {
        state.SkipWithError("no OpenAL loopback device, or the stream stopped");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["vorbisfile_ms"] = vorbisfileSeconds / n * 1000.0;
    state.counters["streamed_ms"] = streamedSeconds / n * 1000.0;
    state.counters["ratio"] = streamedSeconds / vorbisfileSeconds;
    // Seconds of sound that went through the source each run (a little over
    // 60: the two queued chunks are read ahead).
    state.counters["streamed_s"] = static_cast<double>(decodedBytes) / n / (RATE * 4.0);
}
BENCHMARK(BM_StreamedSourceMinuteBesideVorbisfile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
