// Decoding costs: the stereo down-mix, whole WAV files and streamed Ogg
// chunks (what one stream refill costs the frame).
#include "audio/AudioManager.h"
#include "audio/AudioOGGLoader.h"
#include "audio/AudioUtil.h"
#include "audio/IStreamedData.h"
#include "support/AudioTestSupport.h"

#include "support/BenchSink.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace audiotest;

namespace {

// Times three decoding jobs on sound made in memory before the timed loops start. The down-mix
// works on a raw buffer, while the WAV and Ogg cases first write a file into a SoundFolder and
// then open it by its bare name. The Ogg case also needs a device, which must exist before the
// loader is made.
void BM_DownmixStereo16(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    std::vector<unsigned char> pcm(static_cast<size_t>(frames) * 4, 0x55);
    for (auto _ : state) {
        // Filled in anew on each pass, so every call starts from the full stereo size whatever the
        // last one left in it.
        AudioBufferDesc desc;
        desc.kind = AudioBufferDesc::KIND_STEREO16;
        desc.data = pcm.data();
        desc.size = frames * 4;
        AudioUtil::downmixToMono(desc);
        BenchSink::keep(desc.size);
    }
    state.SetBytesProcessed(state.iterations() * frames * 4);
}
BENCHMARK(BM_DownmixStereo16)->Arg(44100);

void BM_ReadWav(benchmark::State& state)
{
    SoundFolder folder;
    folder.write("s.wav", makeWav(2, 16, 44100, std::vector<int>(88200, 1000)));
    for (auto _ : state) {
        AudioBufferDesc desc;
        bool ok = AudioUtil::readWav("s.wav", desc);
        // The caller releases the samples, so the timed pass includes the free.
        delete[] desc.data;
        BenchSink::keep(ok);
    }
}
BENCHMARK(BM_ReadWav);

void BM_StreamOggChunk(benchmark::State& state)
{
    SoundFolder folder;
    folder.write("m.ogg", makeOgg(2, 44100, 44100 * 4));
    // The inner block ends the loader's life before deleteDevice runs.
    AudioManager::createDevice(AudioManager::KIND_NULL);
    {
        AudioOGGLoader loader("m.ogg");
        IStreamedData* stream = loader.getDesc().stream;
        std::vector<unsigned char> chunk(static_cast<size_t>(loader.getChunkSize()));
        for (auto _ : state) {
            // A short read means the four seconds are used up, so the next pass starts from the
            // beginning.
            if (stream->readChunk(loader.getChunkSize(), chunk.data()) < loader.getChunkSize())
                stream->rewind();
        }
        state.SetBytesProcessed(state.iterations() * loader.getChunkSize());
    }
    AudioManager::deleteDevice();
}
BENCHMARK(BM_StreamOggChunk);

}  // namespace
