// The DDS reader: DXT1/3/5 and uncompressed 24- and 32-bit surfaces, with mip
// chains, cube maps and skipping of the top levels. The file is parsed in
// place; every size from the header is checked in 64 bits. Asked for
// bottom-up rows, it flips every level, decoding DXT images whose levels
// cannot be flipped block by block.
#include "base/io/ImageUtil.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/io/DxtUtil.h"
#include "base/log/Log.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns a DDS file held in memory into an ImageInfo whose levels lie packed one after another.
// loadDDS reads the header, settles the layout, steps over skipped levels and compares the
// computed size with the file length before it copies pixels. The level loops use nextLevel for
// the sides, and PixelFormatUtil gives the stored sizes, so they agree on where each level starts.
// For bottom-up rows the levels are flipped in place; if dxtFlipsInBlocks refuses, decodeDxtLevels
// first replaces the data, layout and channel count.
const uint32_t kCapsComplex = 0x8;
const uint32_t kCapsMipMap = 0x400000;
const uint32_t kCaps2CubeMap = 0x200;
const uint32_t kPixelAlpha = 0x1;
const uint32_t kPixelFourCC = 0x4;
const uint32_t kPixelRgb = 0x40;
// More levels than a 2^32-pixel side has: such a header is damaged.
const uint32_t kMaxMipMaps = 32;
// Keeps the sides within int and the size sums within 64 bits: 2^24 x 2^24 x 4 bytes is 2^50,
// which leaves room for 32 levels of 6 faces.
const uint32_t kMaxSide = 1u << 24;

// Builds the word from single bytes, lowest first, so neither the alignment of the buffer nor the
// byte order of the machine matters.
uint32_t field(const uint8_t* header, int offset) {
    const uint8_t* p = header + offset;
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// For a mask of 0x00FF0000 the result is 16. Zero needs its own answer because the loop would
// never end on it.
int lowestSetBit(uint32_t mask) {
    if (mask == 0)
        return 31;
    int bit = 0;
    while (!(mask & 1)) {
        mask >>= 1;
        ++bit;
    }
    return bit;
}

int bitCount(uint32_t mask) {
    int count = 0;
    for (; mask; mask >>= 1)
        count += int(mask & 1);
    return count;
}

// The message has to begin with the quote that closes the file name and end with a newline.
bool fail(const char* fileName, const char* message) {
    Log::getInstance() << "'" << fileName << message;
    return false;
}

// The result is used here only to compute memory sizes, so one DXT1 format serves every DXT1 image
// and the default covers IL_RGB.
int sizeFormat(int layout) {
    switch (layout) {
    case IL_BGR: return PF_BYTE_BGR24;
    case IL_RGBA: return PF_BYTE_RGBA32;
    case IL_BGRA: return PF_BYTE_BGRA32;
    case IL_DXT1: return PF_DXT1_A;
    case IL_DXT3: return PF_DXT3;
    case IL_DXT5: return PF_DXT5;
    default: return PF_BYTE_RGB24;
    }
}

// Sides halve, rounding down, and stop at 1, so neither reaches 0: 8x2 goes to 4x1, 2x1 and 1x1.
void nextLevel(uint32_t& width, uint32_t& height) {
    if (height > 1)
        height /= 2;
    if (width >= 2)
        width /= 2;
}

// True when every level from width x height down flips by moving blocks.
bool dxtFlipsInBlocks(uint32_t width, uint32_t height, uint32_t mipCount) {
    // The loop includes mipCount because that counts the levels after the first. Heights 16, 8, 4,
    // 2, 1 pass; 12 passes but its next level, 6, does not, which rules out the whole image.
    for (uint32_t i = 0; i <= mipCount; ++i) {
        if (!ImageUtil::canFlipDxtInBlocks(int(height)))
            return false;
        nextLevel(width, height);
    }
    return true;
}

// A DXT level whose height is above 4 and not a multiple of 4 cannot be
// turned upside down in its blocks: its last block row holds texels and
// padding, and the flipped rows would need colours of two blocks in one.
// Such an image (every level and face, as a texture's levels share one
// format) is decoded to 8-bit texels instead: RGB when DXT1 leaves every
// texel opaque, so the texture still reports no alpha, else RGBA.
bool decodeDxtLevels(const char* fileName, ImageInfo& info, uint32_t width, uint32_t height, uint32_t mipCount,
                     uint64_t faces) {
    // Counts the texels of one face over its levels, then multiplies by the faces. A 4x6 image
    // with one further level has 24 + 6 = 30 texels, or 120 bytes as RGBA.
    uint64_t texels = 0;
    {
        uint32_t w = width, h = height;
        for (uint32_t i = 0; i <= mipCount; ++i) {
            texels += uint64_t(w) * h;
            nextLevel(w, h);
        }
        texels *= faces;
    }
    // The limit is tested again because decoding grows the data: a DXT1 block of 8 bytes becomes
    // 64 bytes of RGBA.
    if (texels * 4 > ImageUtil::kMaxImageBytes) {
        Log::getInstance() << "Error loading '" << fileName << "': the image is too large to decode for flipping.\n";
        return false;
    }
    std::vector<uint8_t> rgba(size_t(texels * 4));
    const uint8_t* source = info.data.data();
    const uint8_t* end = source + info.data.size();
    uint8_t* out = rgba.data();
    const int format = sizeFormat(info.layout);
    for (uint64_t face = 0; face < faces; ++face) {
        uint32_t w = width, h = height;
        for (uint32_t i = 0; i <= mipCount; ++i) {
            // The two pointers advance differently: source by the stored size in whole blocks, out
            // by 4 bytes for each real texel.
            const uint64_t size = PixelFormatUtil::getMemorySize64(int(w), int(h), format, 1);
            if (!DxtUtil::decodeLevel(info.layout, int(w), int(h), source, size_t(end - source), out))
                return false;
            source += size;
            out += size_t(w) * h * 4;
            nextLevel(w, h);
        }
    }
    // Only DXT1 can end up as RGB; DXT3 and DXT5 skip the scan and keep their alpha even when it
    // is 255 throughout. The scan starts at byte 3, the first alpha, and stops at the first other
    // value.
    bool opaque = info.layout == IL_DXT1;
    for (size_t i = 3; opaque && i < rgba.size(); i += 4)
        opaque = rgba[i] == 255;
    if (opaque) {
        // The blocks in info.data can be overwritten now, since every level has been decoded into
        // rgba.
        info.data.resize(size_t(texels * 3));
        for (size_t t = 0; t < size_t(texels); ++t)
            std::memcpy(&info.data[t * 3], &rgba[t * 4], 3);
        info.layout = IL_RGB;
        info.channels = 3;
    } else {
        info.data = std::move(rgba);
        info.layout = IL_RGBA;
        info.channels = 4;
    }
    return true;
}

} // namespace

bool ImageUtil::loadDDS(const char* fileName, const uint8_t* bytes, size_t length, ImageInfo& info, int skipLevels) {
    if (!fileName)
        fileName = "";
    // The magic takes 4 bytes and the header 124, so with 128 bytes present every field read below
    // stays inside the buffer.
    if (!bytes || length <= 127)
        return false;
    bool magic = true;
    const char* expected = "dds ";
    for (int i = 0; i < 4; ++i)
        magic = magic && std::tolower(bytes[i]) == expected[i];
    if (!magic) {
        Log::getInstance() << "'" << fileName << "' is an invalid DDS file. Header code: '"
                           << std::string(reinterpret_cast<const char*>(bytes), 4) << "'\n";
        return false;
    }
    const uint8_t* header = bytes + 4;
    uint32_t height = field(header, 8);
    uint32_t width = field(header, 12);
    uint32_t mipMapCount = field(header, 24);
    uint32_t pixelFlags = field(header, 76);
    uint32_t fourCC = field(header, 80);
    uint32_t rgbBits = field(header, 84);
    uint32_t redMask = field(header, 88);
    uint32_t blueMask = field(header, 96);
    uint32_t alphaMask = field(header, 100);
    uint32_t caps = field(header, 104);
    uint32_t caps2 = field(header, 108);

    uint32_t mipCount = 0;
    // The header's count includes the first level and mipCount does not: 10 becomes 9. Without the
    // mip-map flag the count is ignored.
    if (caps & kCapsMipMap)
        mipCount = mipMapCount > 0 ? mipMapCount - 1 : 0;

    int channels;
    int layout;
    if (pixelFlags & kPixelFourCC) {
        channels = 4;
        // The four characters are read as a little-endian word, so "D" (0x44) is the lowest byte
        // and the code appears reversed.
        if (fourCC == 0x31545844) // "DXT1"
            layout = IL_DXT1;
        else if (fourCC == 0x33545844)
            layout = IL_DXT3;
        else if (fourCC == 0x35545844)
            layout = IL_DXT5;
        else
            return fail(fileName, "' has an invalid dxt format, only DXT1, DXT3 and DXT5 are support.\n");
    } else if (!(pixelFlags & kPixelRgb)) {
        return fail(fileName, "' has unsupported pixel format (Unknow format)\n");
    } else if (pixelFlags & kPixelAlpha) {
        channels = 4;
        // The channel with the lower mask bits comes first in memory: red 0x000000FF and blue
        // 0x00FF0000 give bits 0 and 16, hence IL_RGBA.
        layout = lowestSetBit(redMask) < lowestSetBit(blueMask) ? IL_RGBA : IL_BGRA;
        // The one way past this chain is 32 bits per pixel with 8 alpha bits; every other
        // combination returns.
        if (rgbBits == 32) {
            if (bitCount(alphaMask) != 8)
                return fail(fileName, "' has unsupported pixel format DDS_A2R10G10B10\n");
        } else if (rgbBits == 16) {
            if (bitCount(alphaMask) == 1)
                return fail(fileName, "' has unsupported pixel format DDS_A1R5G5B5\n");
            return fail(fileName, "' has unsupported pixel format DDS_A4R4G4B4\n");
        } else {
            return fail(fileName, "' has unsupported pixel format (Unknow format)\n");
        }
    } else {
        channels = 3;
        layout = lowestSetBit(redMask) < lowestSetBit(blueMask) ? IL_RGB : IL_BGR;
        if (rgbBits == 32)
            return fail(fileName, "' has unsupported pixel format DDS_X8R8G8B8\n");
        if (rgbBits == 16)
            return fail(fileName, "' has unsupported pixel format DDS_R5G6B5\n");
        if (rgbBits != 24)
            return fail(fileName, "' has unsupported pixel format (Unknow format)\n");
    }

    const bool cubeMap = (caps & kCapsComplex) && (caps2 & kCaps2CubeMap);
    const int format = sizeFormat(layout);
    const uint64_t faces = cubeMap ? 6 : 1;

    // Zero or absurd sizes and level counts cannot be a real surface.
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || mipCount >= kMaxMipMaps) {
        Log::getInstance() << "Error loading '" << fileName << "': Corrupt dds image file.\n";
        return false;
    }

    uint64_t position = 128;
    // A cube map, or a request for more levels than follow the first, is loaded whole instead.
    // With mipCount 3, skipping 3 leaves just the smallest level and mipCount 0. Width and height
    // shrink along, so info describes the first level kept.
    if (skipLevels > 0 && !cubeMap && mipCount >= uint32_t(skipLevels)) {
        for (int i = 0; i < skipLevels; ++i) {
            position += PixelFormatUtil::getMemorySize64(int(width), int(height), format, 1);
            nextLevel(width, height);
            --mipCount;
        }
    }

    uint64_t total = 0;
    {
        uint32_t w = width, h = height;
        for (uint32_t level = 0; level <= mipCount; ++level) {
            total += PixelFormatUtil::getMemorySize64(int(w), int(h), format, 1);
            nextLevel(w, h);
        }
        // Each face brings its own full chain of levels, so the sum for one face is multiplied.
        total *= faces;
    }
    // Passing this test is what keeps the copy below inside the file's bytes. Up to here info is
    // unchanged, so a refused header leaves it as the caller set it.
    if (position + total > length || total > kMaxImageBytes) {
        Log::getInstance() << "Error loading '" << fileName << "': Corrupt dds image file.\n";
        return false;
    }

    info.width = int(width);
    info.height = int(height);
    info.bitDepth = 8;
    info.mipCount = int(mipCount);
    info.channels = channels;
    info.componentType = 1;
    info.cubeMap = cubeMap ? 1 : 0;
    info.layout = layout;
    info.data.assign(bytes + position, bytes + position + total);
    if (info.flip == 1) {
        int flipFormat = format;
        if (DxtUtil::blockBytes(layout) && !dxtFlipsInBlocks(width, height, mipCount)) {
            if (!decodeDxtLevels(fileName, info, width, height, mipCount, faces))
                return false;
            // Decoded levels are packed texels with other sizes than the blocks had, so the loop
            // below needs the format of the new layout.
            flipFormat = info.layout == IL_RGB ? PF_BYTE_RGB24 : PF_BYTE_RGBA32;
        }
        uint8_t* level = info.data.data();
        for (uint64_t face = 0; face < faces; ++face) {
            uint32_t w = width, h = height;
            for (uint32_t i = 0; i <= mipCount; ++i) {
                uint64_t size = PixelFormatUtil::getMemorySize64(int(w), int(h), flipFormat, 1);
                // Each level is passed as a single image with its exact size, from which
                // flipVertically derives the row length of plain layouts.
                flipVertically(info.layout, 1, int(h), level, size_t(size), int(w));
                level += size;
                nextLevel(w, h);
            }
        }
    }
    // Any flip asked for is already done, so loadImageFile must not turn the rows a second time.
    info.flipAfterLoad = 0;
    return true;
}
