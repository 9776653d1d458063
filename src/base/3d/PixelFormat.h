// Every texel layout a texture, render target or image can have, and the
// constant record that describes one. The enumeration value is the row index
// of the table in PixelFormatUtil.
#pragma once

#include <cstdint>

enum PixelFormat {
    PF_UNKNOWN = 0,
    PF_L8 = 1,
    PF_A8 = 2,
    PF_L16 = 3,
    PF_BYTE_LA16 = 4,
    PF_BYTE_RGB24 = 5,
    PF_BYTE_BGR24 = 6,
    PF_BYTE_RGBA32 = 7,
    PF_BYTE_BGRA32 = 8,
    PF_DXT1 = 9,
    PF_DXT1_A = 10,
    PF_DXT3 = 11,
    PF_DXT5 = 12,
    PF_FLOAT_R16 = 13,
    PF_FLOAT_RGB48 = 14,
    PF_FLOAT_RGBA64 = 15,
    PF_FLOAT_R32 = 16,
    PF_FLOAT_RGB96 = 17,
    PF_FLOAT_RGBA128 = 18,
    PF_SHORT_RGBA64 = 19,
    PF_DEPTH16 = 20,
    PF_DEPTH24 = 21,
    PF_DEPTH32 = 22,
    PF_COUNT = 23
};

// Bits of PixelFormatDescription::flags.
enum PixelFormatFlag {
    PFF_HAS_ALPHA = 0x01,
    PFF_COMPRESSED = 0x02,
    PFF_FLOAT = 0x04,
    PFF_SHORT = 0x08, // 16-bit integer channels
    PFF_LUMINANCE = 0x10,
    PFF_DEPTH = 0x20,
    PFF_NATIVE_ENDIAN = 0x40 // shifts and masks describe the packed layout
};

// One row of the table. Luminance formats keep their luminance in the red
// entries. Shifts and masks are those of a little-endian pixel word and are
// only meaningful with PFF_NATIVE_ENDIAN.
struct PixelFormatDescription {
    const char* name;
    unsigned int bytesPerPixel; // 0 for block-compressed formats
    unsigned int flags;
    unsigned char redBits, greenBits, blueBits, alphaBits;
    unsigned char redShift, greenShift, blueShift, alphaShift;
    uint32_t redMask, greenMask, blueMask, alphaMask;
};
