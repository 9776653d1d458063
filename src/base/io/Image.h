// A decoded image as ImageUtil::loadImageFile returns it. It does not carry
// the cube-map flag or the data size beyond its buffer; consumers that need
// them use the ImageInfo path.
#pragma once

#include <cstdint>
#include <vector>

struct Image {
    bool loaded = false; // false: nothing else is valid
    int mipCount = 0;
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> data; // every stored level and face
    int layout = 0;            // an ImageLayout
    int componentType = 0;     // 1 once loaded
    int reserved = 0;
    // 8, or 16 for a PNG of 16-bit samples loaded with keepSixteenBits: then
    // every channel is a little-endian word.
    int bitDepth = 8;
};
