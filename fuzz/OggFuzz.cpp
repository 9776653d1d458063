// Ogg Vorbis files of arbitrary bytes through vorbisfile and the engine's
// loader: decoded whole into a static buffer of the null device, and opened
// as a stream that reads chunks, rewinds and reads again.
#include "FuzzFiles.h"

#include "audio/AudioOGGLoader.h"
#include "audio/IAudioBuffer.h"
#include "audio/NullAudioDevice.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static NullAudioDevice* device = new NullAudioDevice;
    FuzzFiles::instance().put("sounds/fuzz.ogg", data, size);
    {
        AudioOGGLoader loader;
        std::unique_ptr<IAudioBuffer> buffer(loader.load("sounds/fuzz.ogg", device, (size & 1) != 0));
    }
    AudioOGGLoader stream("sounds/fuzz.ogg");
    const int chunk = stream.getChunkSize();
    if (chunk > 0) {
        std::vector<uint8_t> pcm(static_cast<size_t>(chunk));
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 8 && stream.read(chunk, pcm.data()) > 0; ++i) {
            }
            stream.rewind();
        }
        (void)stream.getTotalSamples();
    }
    return 0;
}
