// PNG decoding of arbitrary bytes through libpng and the engine's loader.
#include "base/io/ImageInfo.h"
#include "base/io/ImageUtil.h"
#include "base/io/MemoryBufferedFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Images up to the loader's cap are legal, but decoding hundreds of
    // megabytes per input starves the fuzzer; the cap is unit-tested.
    if (size >= 24 && data[12] == 'I' && data[13] == 'H' && data[14] == 'D' && data[15] == 'R') {
        const uint64_t width = uint64_t(data[16]) << 24 | uint64_t(data[17]) << 16 | uint64_t(data[18]) << 8 | data[19];
        const uint64_t height = uint64_t(data[20]) << 24 | uint64_t(data[21]) << 16 | uint64_t(data[22]) << 8 | data[23];
        if (width * height > (uint64_t(1) << 22))
            return 0;
    }
    MemoryBufferedFile file(data, size);
    ImageInfo info;
    if (ImageUtil::loadPNG(file, info)) {
        const uint64_t expected = uint64_t(info.width) * info.height * info.channels * (info.bitDepth / 8);
        if (info.data.size() != expected)
            __builtin_trap();
    }
    return 0;
}
