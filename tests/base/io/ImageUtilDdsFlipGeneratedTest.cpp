// Generated DXT1/3/5 files of any size from 1 x 1 to 24 x 24, with mip
// chains and top levels skipped, loaded bottom-up. Oracle: the same file
// loaded in storage order, every level's texels with their rows reversed
// (texels decoded by the S3TC block decoder, which its own tests judge by
// hand-worked values). This oracle restates the code (one loader judged
// by itself in two row orders): a fault both orders share, in the level
// sizes or the skipped levels, does not show here.
#include "base/io/DxtUtil.h"
#include "base/io/ImageUtil.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct DxtFile {
    int layout;
    uint32_t width, height, levels;
    std::string bytes;
};

void nextLevel(uint32_t& w, uint32_t& h)
{
    if (h > 1)
        h /= 2;
    if (w >= 2)
        w /= 2;
}

size_t levelBytes(int layout, uint32_t w, uint32_t h)
{
    return size_t((w + 3) / 4) * ((h + 3) / 4) * DxtUtil::blockBytes(layout);
}

rc::Gen<DxtFile> dxtFile()
{
    return rc::gen::exec([] {
        DxtFile f;
        f.layout = *rc::gen::element(int(IL_DXT1), int(IL_DXT3), int(IL_DXT5));
        f.width = *rc::gen::inRange<uint32_t>(1, 25);
        f.height = *rc::gen::inRange<uint32_t>(1, 25);
        uint32_t most = 1;
        for (uint32_t w = f.width, h = f.height; w > 1 || h > 1; nextLevel(w, h))
            ++most;
        f.levels = *rc::gen::inRange<uint32_t>(1, most + 1);
        // Opaque DXT1 blocks (first colour above the second) now and then,
        // so that both decoded forms (RGB and RGBA) come up.
        const bool opaque = *rc::gen::arbitrary<bool>();
        size_t size = 0;
        for (uint32_t i = 0, w = f.width, h = f.height; i < f.levels; ++i, nextLevel(w, h))
            size += levelBytes(f.layout, w, h);
        std::vector<uint8_t> payload = *rc::gen::container<std::vector<uint8_t>>(size, rc::gen::arbitrary<uint8_t>());
        if (f.layout == IL_DXT1 && opaque)
            for (size_t at = 0; at + 8 <= payload.size(); at += 8)
                payload[at + 1] |= 0x80, payload[at + 3] &= 0x7F;

        std::string header(128, '\0');
        auto put = [&](int offset, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                header[size_t(offset + i)] = char(v >> (8 * i));
        };
        std::memcpy(&header[0], "DDS ", 4);
        put(4, 124);
        put(12, f.height);
        put(16, f.width);
        put(28, f.levels);
        put(76, 32);
        put(80, 0x4);
        std::memcpy(&header[84], f.layout == IL_DXT1 ? "DXT1" : f.layout == IL_DXT3 ? "DXT3" : "DXT5", 4);
        put(108, 0x1000 | (f.levels > 1 ? 0x400000 | 0x8 : 0));
        f.bytes = header + std::string(payload.begin(), payload.end());
        return f;
    });
}

// Every level's texels as RGBA, rows top first as stored.
std::vector<std::vector<uint8_t>> texelsOf(const ImageInfo& info)
{
    std::vector<std::vector<uint8_t>> levels;
    const uint8_t* at = info.data.data();
    uint32_t w = uint32_t(info.width), h = uint32_t(info.height);
    for (int i = 0; i <= info.mipCount; ++i, nextLevel(w, h)) {
        std::vector<uint8_t> rgba(size_t(w) * h * 4);
        if (DxtUtil::blockBytes(info.layout)) {
            DxtUtil::decodeLevel(info.layout, int(w), int(h), at, levelBytes(info.layout, w, h), rgba.data());
            at += levelBytes(info.layout, w, h);
        } else {
            const size_t channels = info.layout == IL_RGB ? 3 : 4;
            for (size_t t = 0; t < size_t(w) * h; ++t) {
                std::memcpy(&rgba[t * 4], at + t * channels, channels);
                if (channels == 3)
                    rgba[t * 4 + 3] = 255;
            }
            at += size_t(w) * h * channels;
        }
        levels.push_back(rgba);
    }
    return levels;
}

} // namespace

RC_GTEST_PROP(ImageUtilDdsFlipGenerated, BottomUpLevelsAreTheStoredRowsReversedOracleStorageOrderLoad, ())
{
    const DxtFile f = *dxtFile();
    const int skip = *rc::gen::inRange(0, 2);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(f.bytes.data());
    ImageInfo stored, flipped;
    flipped.flip = 1;
    RC_ASSERT(ImageUtil::loadDDS("g.dds", bytes, f.bytes.size(), stored, skip));
    RC_ASSERT(ImageUtil::loadDDS("g.dds", bytes, f.bytes.size(), flipped, skip));
    RC_ASSERT(flipped.width == stored.width);
    RC_ASSERT(flipped.height == stored.height);
    RC_ASSERT(flipped.mipCount == stored.mipCount);
    // DXT1 decoded without alpha only when every texel is opaque.
    RC_ASSERT(flipped.channels == (flipped.layout == IL_RGB ? 3 : 4));

    const auto expected = texelsOf(stored);
    const auto actual = texelsOf(flipped);
    RC_ASSERT(actual.size() == expected.size());
    uint32_t w = uint32_t(stored.width), h = uint32_t(stored.height);
    for (size_t level = 0; level < expected.size(); ++level, nextLevel(w, h)) {
        const size_t row = size_t(w) * 4;
        for (uint32_t y = 0; y < h; ++y)
            RC_ASSERT(std::memcmp(&actual[level][y * row], &expected[level][(h - 1 - y) * row], row) == 0);
    }
}
