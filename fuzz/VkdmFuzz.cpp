// VKDM reading of arbitrary bytes at a fuzzed element width.
#include "base/io/MemoryBufferedFile.h"
#include "base/io/VKDMFile.h"
#include "base/util/BitVector.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    uint32_t bits = data[0] % 18; // includes the refused widths 0 and 17
    // Maps up to the reader's cap are legal, but allocating hundreds of
    // megabytes per input starves the fuzzer; the cap is unit-tested.
    if (size >= 14) {
        uint64_t w = uint64_t(data[6]) | uint64_t(data[7]) << 8 | uint64_t(data[8]) << 16 | uint64_t(data[9]) << 24;
        uint64_t h = uint64_t(data[10]) | uint64_t(data[11]) << 8 | uint64_t(data[12]) << 16 |
                     uint64_t(data[13]) << 24;
        if (w * h * bits > (uint64_t(1) << 24))
            return 0;
    }
    MemoryBufferedFile file(data + 1, size - 1);
    std::unique_ptr<BitVector> map;
    uint32_t width = 0, height = 0, bytesPerElement = 0;
    if (VKDMFile::load(file, map, bits, width, height, bytesPerElement)) {
        if (map->getBitCount() != uint64_t(width) * height * bits)
            __builtin_trap();
    }
    return 0;
}
