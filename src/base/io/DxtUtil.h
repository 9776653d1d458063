// Decoding of DXT1, DXT3 and DXT5 (S3TC) blocks into 8-bit RGBA texels, for
// the levels a block shuffle cannot turn upside down.
#pragma once

#include <cstddef>
#include <cstdint>

class DxtUtil {
public:
    // Bytes of one 4x4 block of the layout (IL_DXT1 8, IL_DXT3 and IL_DXT5
    // 16), 0 for a layout that is not DXT.
    static size_t blockBytes(int layout);

    // The 16 texels of one block, row by row from its top, 4 bytes each
    // (red, green, blue, alpha). DXT1 blocks whose first colour is not above
    // the second have three colours and transparent black; DXT3 and DXT5
    // colour parts always have four colours.
    static void decodeBlock(int layout, const uint8_t* block, uint8_t* rgba);

    // A whole level of width x height texels, stored as blocks left to right
    // and top to bottom, into width x height x 4 bytes at rgba (rows top
    // first, packed). False, with rgba untouched, when size is short of the
    // level's blocks or the layout is not DXT.
    static bool decodeLevel(int layout, int width, int height, const uint8_t* blocks, size_t size, uint8_t* rgba);
};
