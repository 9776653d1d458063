// PNGs of every colour type and bit depth the format has (grey of 1 to 16
// bits, grey + alpha, RGB and RGBA of 8 and 16, palettes of 1 to 8), with
// and without a transparency chunk, interlaced or not, written by libpng
// from random samples and read back through the engine's loader, with and
// without keeping 16-bit samples. Oracle: the samples written, mapped by
// the PNG rules by hand (low depths scaled to 0-255, 16 bits to their high
// byte unless kept, palette indices to their entries, transparency to an
// alpha of zero or full).
#include "base/io/ImageUtil.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <png.h>
#include <rapidcheck/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// One generated image together with the way it is to be loaded. pngCase fills it, writePng encodes
// it, and expectedChannels works out from the same fields what the load must give. The samples lie
// row by row with their channels interleaved, and encodeRow indexes them without a check, so the
// count has to be exact.
struct PngCase {
    int colourType = PNG_COLOR_TYPE_GRAY;
    int depth = 8;
    int width = 1, height = 1;
    bool interlaced = false;
    bool transparency = false;
    std::vector<uint32_t> samples;    // width x height x samplesPerPixel, each below 2^depth
    std::vector<png_color> palette;   // palette images
    // An index past the end of this list is fully opaque, so a short list is a valid case of its
    // own.
    std::vector<uint8_t> paletteAlpha; // tRNS of a palette image (may be shorter than the palette)
    // Held at the file's own depth, like samples, so both can be compared before any scaling.
    std::vector<uint32_t> transparent; // tRNS of grey (1) or RGB (3)
    bool keepSixteen = false;

    // A palette pixel is one sample, its index, and so falls under the default with grey. The
    // colours it expands to are counted in expectedChannels.
    int samplesPerPixel() const
    {
        switch (colourType) {
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;
        }
    }
};

// One encoded row: samples packed from the high bit at low depths, 16-bit
// samples high byte first.
std::vector<uint8_t> encodeRow(const PngCase& c, int y)
{
    const int n = c.samplesPerPixel();
    // Rounded up to whole bytes: 3 grey samples of 2 bits are 6 bits, (6 + 7) / 8 = 1 byte. The
    // row must start as zeros because low depths are ORed into it.
    std::vector<uint8_t> row((size_t(c.width) * size_t(n) * size_t(c.depth) + 7) / 8, 0);
    size_t bit = 0;
    for (int i = 0; i < c.width * n; ++i) {
        const uint32_t v = c.samples[size_t(y) * size_t(c.width) * size_t(n) + size_t(i)];
        if (c.depth == 16) {
            row[bit / 8] = uint8_t(v >> 8);
            row[bit / 8 + 1] = uint8_t(v);
        } else if (c.depth == 8) {
            row[bit / 8] = uint8_t(v);
        } else {
            // At depth 2 the second sample has bit = 2 and is shifted by 8 - 2 - 2 = 4, into bits
            // 5 and 4. Depths 1, 2 and 4 divide 8, so a sample never straddles two bytes.
            row[bit / 8] |= uint8_t(v << (8 - c.depth - bit % 8));
        }
        bit += size_t(c.depth);
    }
    return row;
}

bool writePng(const std::string& path, const PngCase& c)
{
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, where setjmp then returns non-zero; the
    // structs and the file are released and the caller sees false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(fp);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, png_uint_32(c.width), png_uint_32(c.height), c.depth, c.colourType,
                 c.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (c.colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, c.palette.data(), int(c.palette.size()));
    if (c.transparency) {
        if (c.colourType == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, c.paletteAlpha.data(), int(c.paletteAlpha.size()), nullptr);
        } else {
            // Grey and RGB have one transparent colour instead of an alpha per entry, given as raw
            // samples at the file's depth.
            png_color_16 colour = {};
            if (c.colourType == PNG_COLOR_TYPE_GRAY) {
                colour.gray = png_uint_16(c.transparent[0]);
            } else {
                colour.red = png_uint_16(c.transparent[0]);
                colour.green = png_uint_16(c.transparent[1]);
                colour.blue = png_uint_16(c.transparent[2]);
            }
            png_set_tRNS(png, info, nullptr, 0, &colour);
        }
    }
    // Writes the chunks set on info so far, so header, palette and transparency must all be in
    // place before it.
    png_write_info(png, info);
    // Adam7 takes seven passes, and each is given the full rows; libpng picks out the pixels that
    // belong to the pass. That is why the rows are encoded once, before the loop.
    const int passes = c.interlaced ? png_set_interlace_handling(png) : 1;
    std::vector<std::vector<uint8_t>> rows;
    for (int y = 0; y < c.height; ++y)
        rows.push_back(encodeRow(c, y));
    for (int pass = 0; pass < passes; ++pass)
        for (auto& row : rows)
            png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(fp);
    return true;
}

// What the loader must hold, one value a channel, and the channel count.
std::vector<uint32_t> expectedChannels(const PngCase& c, int& channels, int& depth)
{
    // Asking to keep 16 bits changes nothing for a file of lower depth, which still loads as 8.
    const bool wide = c.depth == 16 && c.keepSixteen;
    depth = wide ? 16 : 8;
    const uint32_t full = wide ? 0xFFFF : 0xFF;
    // A sample of the file's depth as the loader's depth.
    const auto widen = [&](uint32_t v) -> uint32_t {
        if (c.depth == 16)
            return wide ? v : v >> 8;
        // 255 is a multiple of 1, 3, 15 and 255, so the division is exact: at depth 2 the sample 2
        // gives 2 * 255 / 3 = 170.
        return v * 255 / ((1u << c.depth) - 1);
    };
    std::vector<uint32_t> out;
    const int n = c.samplesPerPixel();
    const bool alphaAdded = c.transparency;
    // Transparency adds one channel: grey becomes 2, RGB becomes 4, and a palette image goes from
    // 3 to 4.
    channels = c.colourType == PNG_COLOR_TYPE_PALETTE ? (alphaAdded ? 4 : 3) : n + (alphaAdded ? 1 : 0);
    for (size_t at = 0; at < c.samples.size(); at += size_t(n)) {
        if (c.colourType == PNG_COLOR_TYPE_PALETTE) {
            const uint32_t index = c.samples[at];
            const png_color& entry = c.palette[index];
            out.push_back(entry.red);
            out.push_back(entry.green);
            out.push_back(entry.blue);
            if (alphaAdded)
                out.push_back(index < c.paletteAlpha.size() ? c.paletteAlpha[index] : 255);
            continue;
        }
        // The pixel is transparent only if every channel equals the key. The unscaled samples are
        // compared: 0x1234 and 0x1256 both load as 0x12, yet only one of them can match.
        bool matches = alphaAdded;
        for (int i = 0; i < n; ++i) {
            out.push_back(widen(c.samples[at + size_t(i)]));
            if (alphaAdded)
                matches = matches && c.samples[at + size_t(i)] == c.transparent[size_t(i)];
        }
        if (alphaAdded)
            out.push_back(matches ? 0 : full);
    }
    return out;
}

rc::Gen<PngCase> pngCase()
{
    return rc::gen::exec([] {
        struct Kind {
            int colourType, depth;
        };
        // Type and depth are drawn as a pair, since PNG allows only certain depths for each type.
        const Kind kind = *rc::gen::element(
            Kind{PNG_COLOR_TYPE_GRAY, 1}, Kind{PNG_COLOR_TYPE_GRAY, 2}, Kind{PNG_COLOR_TYPE_GRAY, 4},
            Kind{PNG_COLOR_TYPE_GRAY, 8}, Kind{PNG_COLOR_TYPE_GRAY, 16}, Kind{PNG_COLOR_TYPE_GRAY_ALPHA, 8},
            Kind{PNG_COLOR_TYPE_GRAY_ALPHA, 16}, Kind{PNG_COLOR_TYPE_RGB, 8}, Kind{PNG_COLOR_TYPE_RGB, 16},
            Kind{PNG_COLOR_TYPE_RGB_ALPHA, 8}, Kind{PNG_COLOR_TYPE_RGB_ALPHA, 16}, Kind{PNG_COLOR_TYPE_PALETTE, 1},
            Kind{PNG_COLOR_TYPE_PALETTE, 2}, Kind{PNG_COLOR_TYPE_PALETTE, 4}, Kind{PNG_COLOR_TYPE_PALETTE, 8});
        PngCase c;
        c.colourType = kind.colourType;
        c.depth = kind.depth;
        // The upper bound is exclusive, so sides run from 1 to 33 and rows often end inside a byte
        // or an Adam7 tile.
        c.width = *rc::gen::inRange(1, 34);
        c.height = *rc::gen::inRange(1, 34);
        c.interlaced = *rc::gen::arbitrary<bool>();
        c.keepSixteen = *rc::gen::arbitrary<bool>();
        const bool alphaType = c.colourType == PNG_COLOR_TYPE_GRAY_ALPHA || c.colourType == PNG_COLOR_TYPE_RGB_ALPHA;
        // PNG forbids a transparency chunk on types that already carry alpha.
        c.transparency = !alphaType && *rc::gen::arbitrary<bool>();
        const uint32_t top = (1u << c.depth) - 1;
        uint32_t sampleTop = top;
        if (c.colourType == PNG_COLOR_TYPE_PALETTE) {
            // From 1 to 2^depth entries: at depth 1 top is 1, and the range 1 to 3 exclusive gives
            // 1 or 2.
            const int entries = *rc::gen::inRange(1, int(top) + 2);
            for (int i = 0; i < entries; ++i)
                c.palette.push_back(png_color{*rc::gen::arbitrary<uint8_t>(), *rc::gen::arbitrary<uint8_t>(),
                                              *rc::gen::arbitrary<uint8_t>()});
            // Keeps each index inside the palette, which may be smaller than the depth allows;
            // expectedChannels looks entries up unchecked.
            sampleTop = uint32_t(entries - 1);
            if (c.transparency)
                c.paletteAlpha = *rc::gen::container<std::vector<uint8_t>>(
                    size_t(*rc::gen::inRange(1, entries + 1)), rc::gen::arbitrary<uint8_t>());
        }
        const size_t count = size_t(c.width) * size_t(c.height) * size_t(c.samplesPerPixel());
        // Few distinct values now and then, so transparent pixels come up.
        const uint32_t drawTop = *rc::gen::oneOf(rc::gen::just(sampleTop), rc::gen::just(std::min<uint32_t>(sampleTop, 1)));
        c.samples = *rc::gen::container<std::vector<uint32_t>>(count, rc::gen::inRange<uint32_t>(0, drawTop + 1));
        // The key comes from the same range as the samples. With drawTop at 1 a grey pixel has an
        // even chance of matching it; over the full 16-bit range it would hardly ever.
        if (c.transparency && c.colourType != PNG_COLOR_TYPE_PALETTE)
            for (int i = 0; i < c.samplesPerPixel(); ++i)
                c.transparent.push_back(*rc::gen::inRange<uint32_t>(0, drawTop + 1));
        return c;
    });
}

} // namespace

RC_GTEST_PROP(ImageUtilPngGenerated, EveryColourTypeAndDepthReadsBackExactlyOracleLibpngWriter, ())
{
    const PngCase c = *pngCase();
    TempDir dir;
    RC_ASSERT(writePng(dir.file("g.png"), c));
    FileSystem::getInstance().removeAllLoaders();
    FileSystem::getInstance().addLoader(new NativeFileLoader(dir.path(), 10));
    ImageInfo info;
    info.keepSixteenBits = c.keepSixteen ? 1 : 0;
    const bool loaded = ImageUtil::loadImage("g.png", info, 0);
    // Done before the assertion, which leaves the property at once on failure and would keep a
    // loader for this run's directory registered.
    FileSystem::getInstance().removeAllLoaders();
    RC_ASSERT(loaded);

    int channels = 0, depth = 0;
    const std::vector<uint32_t> expected = expectedChannels(c, channels, depth);
    RC_ASSERT(info.width == c.width);
    RC_ASSERT(info.height == c.height);
    RC_ASSERT(info.channels == channels);
    RC_ASSERT(info.bitDepth == depth);
    RC_ASSERT(info.componentType == (depth == 16 ? 2 : 1));
    // Two channels have no layout of their own and are reported as IL_RGB.
    RC_ASSERT(info.layout == (channels == 1 ? IL_LUMINANCE : channels == 4 ? IL_RGBA : IL_RGB));
    std::vector<uint32_t> actual;
    // Kept 16-bit samples lie low byte first in memory, the reverse of the file: bytes 0x34, 0x12
    // are put together as 0x1234.
    for (size_t i = 0; i < info.data.size(); i += size_t(depth / 8))
        actual.push_back(depth == 16 ? uint32_t(info.data[i] | (info.data[i + 1] << 8)) : info.data[i]);
    RC_ASSERT(actual == expected);
}
