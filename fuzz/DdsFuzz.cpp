// DDS parsing of arbitrary bytes, with and without flipping and skipping.
#include "base/io/ImageUtil.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks the options; the rest is the file.
    uint8_t options = data[0];
    ImageInfo info;
    info.flip = options & 1;
    int skipLevels = (options >> 1) & 7;
    if (ImageUtil::loadDDS("fuzz.dds", data + 1, size - 1, info, skipLevels)) {
        // Touch every byte handed out so a wrong size shows up.
        volatile uint8_t sink = 0;
        for (uint8_t b : info.data)
            sink ^= b;
        (void)sink;
    }
    return 0;
}
