// Box-filter mip generation on the processor for textures whose further
// levels are not in their data.
#pragma once

#include <cstddef>
#include <vector>

class SoftwareMipUtil {
public:
    // Bytes of levels 1 to mipLevels of every face, laid out level after
    // level with the faces of a level together (the upload layout).
    static size_t getChainSize(int width, int height, int depth, int format, unsigned mipLevels, int faces);

    // Fills `out` with levels 1 to mipLevels made from level 0 in `base`
    // (faces consecutive). Each destination texel averages the eight source
    // texels (2x+i, 2y+j, 2z+k); along a side of 1 both choices are the same
    // texel, and an odd side above 1 loses its last row, column or slice.
    // 8-bit channels and 16-bit integers average with truncation, 32-bit
    // floats with sum x 0.125, 16-bit floats through 32-bit floats. Returns
    // false (and leaves `out` empty) for formats it cannot filter.
    static bool generate(const void* base, int width, int height, int depth, int format, unsigned mipLevels,
                         int faces, std::vector<unsigned char>& out);

    static float halfToFloat(unsigned short h);
    static unsigned short floatToHalf(float f);
};
