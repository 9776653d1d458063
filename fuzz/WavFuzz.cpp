// RIFF WAVE files of arbitrary bytes through the engine's WAV reader (as
// a static sample, and down-mixed to mono as positional sources ask).
#include "FuzzFiles.h"

#include "audio/AudioBufferDesc.h"
#include "audio/AudioUtil.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzFiles::instance().put("sounds/fuzz.wav", data, size);
    AudioBufferDesc desc;
    if (AudioUtil::readWav("sounds/fuzz.wav", desc)) {
        if (desc.size < 0 || (desc.size > 0 && desc.data == nullptr))
            __builtin_trap();
        volatile uint8_t sink = 0;
        for (int i = 0; i < desc.size; ++i)
            sink ^= desc.data[i];
        AudioUtil::downmixToMono(desc);
        delete[] desc.data;
    }
    return 0;
}
