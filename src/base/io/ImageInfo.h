// The record image loaders fill and savers read, and the channel orders an
// image can have in memory.
#pragma once

#include <cstdint>
#include <vector>

enum ImageLayout {
    IL_LUMINANCE = 1,
    IL_RGB = 2, // also luminance plus alpha (two channels)
    IL_BGR = 3,
    IL_RGBA = 4,
    IL_BGRA = 5,
    IL_DXT1 = 6,
    IL_DXT3 = 7,
    IL_DXT5 = 8
};

struct ImageInfo {
    int width = 0;  // of the first level
    int height = 0;
    int bitDepth = 0;      // bits per channel
    int mipCount = 0;      // levels stored after the first
    int channels = 0;      // 1 to 4; 4 for every DXT image
    int componentType = 0; // 1 unsigned byte per channel, 2 unsigned 16-bit
    int cubeMap = 0;       // 1: data holds the six faces
    // Every stored level and face; its size is the data size.
    std::vector<uint8_t> data;
    int layout = 0; // an ImageLayout
    // In: 1 asks a loader for bottom-up rows, and tells a saver that the rows
    // in memory are bottom-up.
    int flip = 0;
    // Out: set by a loader when the rows still have to be flipped.
    uint8_t flipAfterLoad = 0;
    // In: 1 asks the PNG loader to keep 16-bit samples as they are stored
    // (little-endian words in memory, bit depth 16, component type 2)
    // instead of their high bytes. Height maps need the whole word.
    int keepSixteenBits = 0;
};
