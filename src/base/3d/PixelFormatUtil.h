// Memory sizes and channel counts computed from the pixel-format table.
#pragma once

#include "base/3d/PixelFormat.h"

#include <cstdint>

class PixelFormatUtil {
public:
    // The table row of a format; the PF_UNKNOWN row for values outside it.
    static const PixelFormatDescription& getDescription(int format);
    static const char* getName(int format);
    static unsigned int getFlags(int format);
    static unsigned int getBytesPerPixel(int format);
    static bool isCompressed(int format) { return (getFlags(format) & PFF_COMPRESSED) != 0; }
    static bool hasAlpha(int format) { return (getFlags(format) & PFF_HAS_ALPHA) != 0; }
    static bool isFloat(int format) { return (getFlags(format) & PFF_FLOAT) != 0; }
    static bool isDepth(int format) { return (getFlags(format) & PFF_DEPTH) != 0; }

    // Bytes of one image level: bytes per pixel x width x height x depth, or
    // for the DXT formats the 4x4 block count times 8 (DXT1) or 16 bytes
    // (depth is ignored for them). A compressed format that is no DXT format
    // is reported and gives 0.
    static unsigned int getMemorySize(int width, int height, int format, int depth);
    // The same in 64 bits, for callers that must check sizes from untrusted
    // headers before allocating; negative dimensions count as 0.
    static uint64_t getMemorySize64(int width, int height, int format, int depth);

    // Channels of a format; 0 for PF_UNKNOWN and values outside the table.
    static int getComponentCount(int format);
};
