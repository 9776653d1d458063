// JPEG decoding of arbitrary bytes through libjpeg and the engine's loader.
#include "base/io/ImageInfo.h"
#include "base/io/ImageUtil.h"
#include "base/io/MemoryBufferedFile.h"

#include <cstddef>
#include <cstdint>

namespace {

// The frame size of the first start-of-frame marker, or false.
bool frameSize(const uint8_t* data, size_t size, uint64_t& width, uint64_t& height)
{
    for (size_t i = 0; i + 9 < size; ++i) {
        if (data[i] == 0xFF && data[i + 1] >= 0xC0 && data[i + 1] <= 0xCF && data[i + 1] != 0xC4 &&
            data[i + 1] != 0xC8 && data[i + 1] != 0xCC) {
            height = uint64_t(data[i + 5]) << 8 | data[i + 6];
            width = uint64_t(data[i + 7]) << 8 | data[i + 8];
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Large frames are legal but make every execution slow; the loader's
    // size cap is unit-tested.
    uint64_t width = 0, height = 0;
    if (frameSize(data, size, width, height) && width * height > (uint64_t(1) << 20))
        return 0;
    MemoryBufferedFile file(data, size);
    ImageInfo info;
    if (ImageUtil::loadJPEG(file, info)) {
        const uint64_t expected = uint64_t(info.width) * info.height * info.channels;
        if (info.data.size() != expected)
            __builtin_trap();
    }
    return 0;
}
