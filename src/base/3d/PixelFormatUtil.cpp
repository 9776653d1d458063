// The constant pixel-format table and the size rules built on it.
#include "base/3d/PixelFormatUtil.h"

#include "base/log/ErrorUtil.h"

namespace {

// Answers size and channel questions about a format from one constant table. The format value is
// used directly as the row index, so rows must stay in enumeration order. Lookups go through
// getDescription, which turns an out-of-range value into the PF_UNKNOWN row, and the size rule
// then branches on that row's compressed flag. The flags column is a sum of PixelFormatFlag bits:
// 0x50 is luminance plus native endian, 0x41 is alpha plus native endian.
const PixelFormatDescription kFormats[PF_COUNT] = {
    // name, bytes, flags, bits R G B A, shifts R G B A, masks R G B A
    {"PF_UNKNOWN", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_L8", 1, 0x50, 8, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0},
    {"PF_A8", 1, 0x41, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0xFF},
    {"PF_L16", 2, 0x50, 16, 0, 0, 0, 0, 0, 0, 0, 0xFFFF, 0, 0, 0},
    {"PF_BYTE_LA16", 2, 0x11, 8, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_BYTE_RGB24", 3, 0x40, 8, 8, 8, 0, 16, 8, 0, 0, 0xFF0000, 0xFF00, 0xFF, 0},
    {"PF_BYTE_BGR24", 3, 0x40, 8, 8, 8, 0, 0, 8, 16, 0, 0xFF, 0xFF00, 0xFF0000, 0},
    {"PF_BYTE_RGBA32", 4, 0x41, 8, 8, 8, 8, 24, 16, 8, 0, 0xFF000000, 0xFF0000, 0xFF00, 0xFF},
    {"PF_BYTE_BGRA32", 4, 0x41, 8, 8, 8, 8, 8, 16, 24, 0, 0xFF00, 0xFF0000, 0xFF000000, 0xFF},
    {"PF_DXT1", 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_DXT1_A", 0, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_DXT3", 0, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_DXT5", 0, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_FLOAT_R16", 2, 0x04, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_FLOAT_RGB48", 6, 0x04, 16, 16, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_FLOAT_RGBA64", 8, 0x05, 16, 16, 16, 16, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_FLOAT_R32", 4, 0x04, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_FLOAT_RGB96", 12, 0x04, 32, 32, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_FLOAT_RGBA128", 16, 0x05, 32, 32, 32, 32, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_SHORT_RGBA64", 8, 0x09, 16, 16, 16, 16, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_DEPTH16", 2, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_DEPTH24", 4, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"PF_DEPTH32", 4, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// The name and line under which the size rule reports a bad format; log
// readers match on them, so they stay fixed.
const char* const kSourceName = "src/base/3d/PixelFormatUtil";
const int kReportLine = 241;

// Clamps before widening: a plain cast would turn -1 into 2^64 - 1 and make a bad dimension look
// enormous instead of empty.
uint64_t nonNegative(int value) { return value > 0 ? static_cast<uint64_t>(value) : 0; }

} // namespace

const PixelFormatDescription& PixelFormatUtil::getDescription(int format) {
    if (format < 0 || format >= PF_COUNT)
        return kFormats[PF_UNKNOWN];
    return kFormats[format];
}

const char* PixelFormatUtil::getName(int format) { return getDescription(format).name; }

unsigned int PixelFormatUtil::getFlags(int format) { return getDescription(format).flags; }

unsigned int PixelFormatUtil::getBytesPerPixel(int format) { return getDescription(format).bytesPerPixel; }

uint64_t PixelFormatUtil::getMemorySize64(int width, int height, int format, int depth) {
    const PixelFormatDescription& desc = getDescription(format);
    uint64_t w = nonNegative(width);
    uint64_t h = nonNegative(height);
    // Values outside the table also take this branch, since the PF_UNKNOWN row has no compressed
    // flag; its 0 bytes per pixel make the result 0 without a report.
    if (!(desc.flags & PFF_COMPRESSED))
        return desc.bytesPerPixel * w * h * nonNegative(depth);
    // Partial blocks are stored whole, so each side rounds up: 5 x 5 texels give 2 x 2 = 4 blocks,
    // 32 bytes in DXT1 and 64 in DXT5. A side of 0 still gives 0 blocks.
    uint64_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
    switch (format) {
    case PF_DXT1:
    case PF_DXT1_A:
        return blocks * 8;
    case PF_DXT3:
    case PF_DXT5:
        return blocks * 16;
    // Reached only by a row that carries the compressed flag but has no case above, so a new
    // compressed format needs its block size added here.
    default:
        ErrorUtil::reportError(kSourceName, "PixelFormatUtil::getMemorySize: invalid compressed pixel format",
                               kReportLine);
        return 0;
    }
}

unsigned int PixelFormatUtil::getMemorySize(int width, int height, int format, int depth) {
    // Keeps only the low 32 bits: 32768 x 32768 at 4 bytes a pixel is 2^32 and comes back as 0.
    return static_cast<unsigned int>(getMemorySize64(width, height, format, depth));
}

// Listed by hand because the table's bit counts are all zero for the DXT and depth rows. A format
// added to the enumeration counts as 0 channels until it gets a case here.
int PixelFormatUtil::getComponentCount(int format) {
    switch (format) {
    case PF_L8:
    case PF_A8:
    case PF_L16:
    case PF_FLOAT_R16:
    case PF_FLOAT_R32:
    case PF_DEPTH16:
    case PF_DEPTH24:
    case PF_DEPTH32:
        return 1;
    case PF_BYTE_LA16:
        return 2;
    case PF_BYTE_RGB24:
    case PF_BYTE_BGR24:
    case PF_DXT1:
    case PF_FLOAT_RGB48:
    case PF_FLOAT_RGB96:
        return 3;
    case PF_BYTE_RGBA32:
    case PF_BYTE_BGRA32:
    case PF_DXT1_A:
    case PF_DXT3:
    case PF_DXT5:
    case PF_FLOAT_RGBA64:
    case PF_FLOAT_RGBA128:
    case PF_SHORT_RGBA64:
        return 4;
    default:
        return 0;
    }
}
