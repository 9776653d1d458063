// S3TC block decoding. Colours are RGB565 end points widened by repeating
// their top bits; in-between colours and alphas are rounded to the nearest
// 8-bit value.
#include "base/io/DxtUtil.h"

#include "base/io/ImageInfo.h"

#include <algorithm>
#include <cstring>

namespace {

void widen565(unsigned value, int* rgb)
{
    const int r = int(value >> 11) & 31, g = int(value >> 5) & 63, b = int(value) & 31;
    rgb[0] = (r << 3) | (r >> 2);
    rgb[1] = (g << 2) | (g >> 4);
    rgb[2] = (b << 3) | (b >> 2);
}

// weightA / total of a plus the rest of b, rounded.
int mix(int a, int b, int weightA, int total)
{
    return (a * weightA + b * (total - weightA) + total / 2) / total;
}

// Colour part (8 bytes) into the RGB of 16 texels; alpha 255, or 0 for the
// transparent fourth colour of a three-colour DXT1 block.
void decodeColours(const uint8_t* part, bool allowThreeColours, uint8_t* rgba)
{
    const unsigned c0 = unsigned(part[0] | (part[1] << 8));
    const unsigned c1 = unsigned(part[2] | (part[3] << 8));
    int palette[4][4];
    widen565(c0, palette[0]);
    widen565(c1, palette[1]);
    palette[0][3] = palette[1][3] = palette[2][3] = palette[3][3] = 255;
    const bool four = !allowThreeColours || c0 > c1;
    for (int c = 0; c < 3; ++c) {
        if (four) {
            palette[2][c] = mix(palette[0][c], palette[1][c], 2, 3);
            palette[3][c] = mix(palette[0][c], palette[1][c], 1, 3);
        } else {
            palette[2][c] = mix(palette[0][c], palette[1][c], 1, 2);
            palette[3][c] = 0;
        }
    }
    if (!four)
        palette[3][3] = 0;
    for (int texel = 0; texel < 16; ++texel) {
        const int index = (part[4 + texel / 4] >> (2 * (texel % 4))) & 3;
        for (int c = 0; c < 4; ++c)
            rgba[texel * 4 + c] = uint8_t(palette[index][c]);
    }
}

uint64_t littleEndian(const uint8_t* bytes, int count)
{
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

} // namespace

size_t DxtUtil::blockBytes(int layout)
{
    switch (layout) {
    case IL_DXT1: return 8;
    case IL_DXT3:
    case IL_DXT5: return 16;
    default: return 0;
    }
}

void DxtUtil::decodeBlock(int layout, const uint8_t* block, uint8_t* rgba)
{
    if (layout == IL_DXT1) {
        decodeColours(block, true, rgba);
        return;
    }
    decodeColours(block + 8, false, rgba);
    if (layout == IL_DXT3) {
        // Four bits of alpha a texel, texel 0 in the lowest bits.
        const uint64_t bits = littleEndian(block, 8);
        for (int texel = 0; texel < 16; ++texel)
            rgba[texel * 4 + 3] = uint8_t(((bits >> (4 * texel)) & 0xF) * 17);
    } else if (layout == IL_DXT5) {
        const int a0 = block[0], a1 = block[1];
        int alphas[8] = {a0, a1, 0, 0, 0, 0, 0, 255};
        if (a0 > a1) {
            for (int i = 2; i < 8; ++i)
                alphas[i] = mix(a0, a1, 8 - i, 7);
        } else {
            for (int i = 2; i < 6; ++i)
                alphas[i] = mix(a0, a1, 6 - i, 5);
        }
        // Three bits of index a texel in 48 bits, texel 0 in the lowest.
        const uint64_t bits = littleEndian(block + 2, 6);
        for (int texel = 0; texel < 16; ++texel)
            rgba[texel * 4 + 3] = uint8_t(alphas[(bits >> (3 * texel)) & 7]);
    }
}

bool DxtUtil::decodeLevel(int layout, int width, int height, const uint8_t* blocks, size_t size, uint8_t* rgba)
{
    const size_t bytes = blockBytes(layout);
    if (bytes == 0 || width <= 0 || height <= 0 || !blocks || !rgba)
        return false;
    const size_t across = size_t(width + 3) / 4, down = size_t(height + 3) / 4;
    if (across * down * bytes > size)
        return false;
    uint8_t texels[64];
    for (size_t by = 0; by < down; ++by) {
        for (size_t bx = 0; bx < across; ++bx) {
            decodeBlock(layout, blocks + (by * across + bx) * bytes, texels);
            // Blocks at the right and bottom edges overhang the level.
            for (size_t y = 0; y < 4 && by * 4 + y < size_t(height); ++y) {
                const size_t columns = std::min<size_t>(4, size_t(width) - bx * 4);
                std::memcpy(rgba + ((by * 4 + y) * size_t(width) + bx * 4) * 4, texels + y * 16, columns * 4);
            }
        }
    }
    return true;
}
