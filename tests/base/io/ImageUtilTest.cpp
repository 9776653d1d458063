// Image loading, saving, flipping and resampling. Fixtures are made here:
// PNGs with libpng, JPEGs by our own saver, DDS files byte by byte. Pixels
// are compared after decoding, never encoded bytes.
#include "base/io/ImageUtil.h"

#include "base/io/File.h"
#include "base/io/FileSystem.h"
#include "base/io/MemoryBufferedFile.h"
#include "base/io/NativeFileLoader.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// One PNG to be written. writePng hands the rows to libpng as bare pointers, so there must be
// height of them, each as long as width, depth and colour type demand. The palette and its alpha
// are written only when they are not empty.
struct PngFixture {
    int width = 2, height = 2, bitDepth = 8, colourType = PNG_COLOR_TYPE_RGB;
    std::vector<std::vector<uint8_t>> rows; // encoded rows as libpng wants them
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha; // tRNS for palette images
    // A flag of its own, because 0 is a valid grey to mark as transparent.
    bool greyTransparent = false;
    uint16_t transparentGrey = 0;
    bool interlaced = false; // Adam7
};

bool writePng(const std::string& path, const PngFixture& fixture) {
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // An error inside libpng comes back to this point with a non-zero value, which turns it into a
    // plain false after clean-up.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(fp);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, fixture.width, fixture.height, fixture.bitDepth, fixture.colourType,
                 fixture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!fixture.palette.empty())
        png_set_PLTE(png, info, fixture.palette.data(), int(fixture.palette.size()));
    if (!fixture.paletteAlpha.empty())
        png_set_tRNS(png, info, fixture.paletteAlpha.data(), int(fixture.paletteAlpha.size()), nullptr);
    if (fixture.greyTransparent) {
        png_color_16 colour = {};
        colour.gray = fixture.transparentGrey;
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    // Emits what was set on info above, so the palette and transparency calls have to come first.
    png_write_info(png, info);
    // With Adam7 every pass walks all the rows again, and libpng takes from them the pixels of
    // that pass.
    int passes = fixture.interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (const auto& row : fixture.rows)
            png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(fp);
    return true;
}

// Reads a PNG as libpng sees it (no transformations), for checking the saver.
struct RawPng {
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<std::pair<std::string, std::string>> texts;
};

// Reads the rows once from top to bottom, which fits files without interlacing. No transformation
// is requested, so 16-bit samples stay high byte first, as they are in the file.
bool readRawPng(const std::string& path, RawPng& out) {
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(fp);
        return false;
    }
    png_init_io(png, fp);
    png_read_info(png, info);
    png_get_IHDR(png, info, &out.width, &out.height, &out.bitDepth, &out.colourType, nullptr, nullptr, nullptr);
    // The row length is known only after png_read_info: 3 RGB pixels of 16 bits take 3 * 3 * 2 =
    // 18 bytes.
    out.rows.assign(out.height, std::vector<uint8_t>(png_get_rowbytes(png, info)));
    for (auto& row : out.rows)
        png_read_row(png, row.data(), nullptr);
    // Reads on through the chunks behind the pixels, so that text stored there is found as well.
    png_read_end(png, info);
    png_textp text = nullptr;
    int count = png_get_text(png, info, &text, nullptr);
    // Copied into strings, since the text array belongs to info and goes away with it below.
    for (int i = 0; i < count; ++i)
        out.texts.emplace_back(text[i].key, text[i].text);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(fp);
    return true;
}

// Gives each test a directory of its own and a single loader rooted there. Names passed to
// ImageUtil are therefore bare, while path() gives the full name for opening the same file without
// the engine's file system.
class ImageUtilTest : public ::testing::Test {
protected:
    // The file system is shared by the whole process, so loaders left by earlier tests are dropped
    // first; otherwise a name could be found elsewhere.
    void SetUp() override {
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(dir_.path(), 10));
    }
    // Runs before the members are destroyed, so the loader is gone before its directory is.
    void TearDown() override { FileSystem::getInstance().removeAllLoaders(); }

    std::string path(const std::string& name) const { return dir_.file(name); }

    TempDir dir_;
};

// --- PNG ---------------------------------------------------------------------

TEST_F(ImageUtilTest, PaletteWithTransparencyLoadsAsRgba) {
    PngFixture fixture;
    fixture.colourType = PNG_COLOR_TYPE_PALETTE;
    fixture.palette = {{10, 20, 30}, {200, 100, 50}};
    fixture.paletteAlpha = {0, 128};
    // One byte is one index at depth 8. The second row is the first reversed, so swapped rows or
    // columns would show.
    fixture.rows = {{0, 1}, {1, 0}};
    ASSERT_TRUE(writePng(path("pal.png"), fixture));
    ImageInfo info;
    ASSERT_TRUE(ImageUtil::loadImage("pal.png", info, 0));
    EXPECT_EQ(4, info.channels);
    EXPECT_EQ(IL_RGBA, info.layout);
    EXPECT_EQ(8, info.bitDepth);
    ASSERT_EQ(16u, info.data.size());
    // Index 0 becomes 10, 20, 30 with alpha 0, and index 1 becomes 200, 100, 50 with alpha 128.
    // The colour of a fully transparent entry is kept.
    const uint8_t expected[16] = {10, 20, 30, 0, 200, 100, 50, 128, 200, 100, 50, 128, 10, 20, 30, 0};
    EXPECT_EQ(0, std::memcmp(expected, info.data.data(), 16));
}

TEST_F(ImageUtilTest, SixteenBitRgbLoadsAsEightBits) {
    PngFixture fixture;
    fixture.width = 2;
    fixture.height = 1;
    fixture.bitDepth = 16;
    // Two pixels of three samples, high byte first: 0x1234, 0xABCD, 0xFF00, then 0x0102, 0x807F,
    // 0x00FF.
    fixture.rows = {{0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00, 0x01, 0x02, 0x80, 0x7F, 0x00, 0xFF}};
    ASSERT_TRUE(writePng(path("deep.png"), fixture));
    ImageInfo info;
    ASSERT_TRUE(ImageUtil::loadImage("deep.png", info, 0));
    EXPECT_EQ(3, info.channels);
    EXPECT_EQ(IL_RGB, info.layout);
    EXPECT_EQ(8, info.bitDepth);
    // The low byte is cut off, not rounded: 0x00FF gives 0x00, where rounding would give 0x01.
    const std::vector<uint8_t> expected = {0x12, 0xAB, 0xFF, 0x01, 0x80, 0x00};
    EXPECT_EQ(expected, info.data);
}

TEST_F(ImageUtilTest, LowDepthGreyExpandsToEightBits) {
    PngFixture fixture;
    fixture.width = 4;
    fixture.height = 1;
    fixture.bitDepth = 2;
    fixture.colourType = PNG_COLOR_TYPE_GRAY;
    fixture.rows = {{0x1B}}; // samples 0, 1, 2, 3
    ASSERT_TRUE(writePng(path("grey2.png"), fixture));
    ImageInfo info;
    ASSERT_TRUE(ImageUtil::loadImage("grey2.png", info, 0));
    EXPECT_EQ(1, info.channels);
    EXPECT_EQ(IL_LUMINANCE, info.layout);
    // Two bits reach 3, so the step is 255 / 3 = 85 and the top sample becomes full white.
    const std::vector<uint8_t> expected = {0, 85, 170, 255};
    EXPECT_EQ(expected, info.data);
}

TEST_F(ImageUtilTest, GreyTransparencyBecomesAnAlphaChannel) {
    PngFixture fixture;
    fixture.width = 2;
    fixture.height = 1;
    fixture.colourType = PNG_COLOR_TYPE_GRAY;
    fixture.greyTransparent = true;
    fixture.transparentGrey = 7;
    fixture.rows = {{7, 9}};
    ASSERT_TRUE(writePng(path("greya.png"), fixture));
    ImageInfo info;
    ASSERT_TRUE(ImageUtil::loadImage("greya.png", info, 0));
    EXPECT_EQ(2, info.channels);
    EXPECT_EQ(IL_RGB, info.layout); // two-channel images report layout 2
    // Grey and alpha alternate. The pixel equal to the key 7 gets alpha 0 but keeps its grey, and
    // the 9 becomes opaque.
    const std::vector<uint8_t> expected = {7, 0, 9, 255};
    EXPECT_EQ(expected, info.data);
}

TEST_F(ImageUtilTest, LoadImageFileFlipsRowsOnRequest) {
    PngFixture fixture;
    fixture.width = 1;
    fixture.height = 3;
    fixture.colourType = PNG_COLOR_TYPE_GRAY;
    fixture.rows = {{1}, {2}, {3}};
    ASSERT_TRUE(writePng(path("rows.png"), fixture));
    for (int flip : {0, 1}) {
        // The image is handed over by pointer and belongs to the caller, so each one here is given
        // back through freeImage.
        std::unique_ptr<Image, void (*)(Image*)> image(ImageUtil::loadImageFile("rows.png", flip, 0),
                                                       ImageUtil::freeImage);
        ASSERT_TRUE(image->loaded);
        EXPECT_EQ(1, image->componentType);
        EXPECT_EQ(0, image->reserved);
        const std::vector<uint8_t> expected = flip ? std::vector<uint8_t>{3, 2, 1} : std::vector<uint8_t>{1, 2, 3};
        EXPECT_EQ(expected, image->data) << "flip " << flip;
    }
    // Without the optional arguments the rows keep the order of the file.
    std::unique_ptr<Image, void (*)(Image*)> plain(ImageUtil::loadImageFile("rows.png"), ImageUtil::freeImage);
    ASSERT_TRUE(plain->loaded);
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), plain->data);
    // A file that cannot be found still yields an Image, with loaded false, no size and no data,
    // so a caller tests the flag and still frees the object.
    std::unique_ptr<Image, void (*)(Image*)> missing(ImageUtil::loadImageFile("nothing.png", 1, 0),
                                                     ImageUtil::freeImage);
    EXPECT_FALSE(missing->loaded);
    EXPECT_EQ(0, missing->width);
    EXPECT_TRUE(missing->data.empty());
}

TEST_F(ImageUtilTest, InterlacedPngLoadsEveryPixel) {
    // Adam7 spreads the pixels over seven passes; all of them must land in
    // their own place.
    PngFixture fixture;
    // One more than the 8 x 8 tile of Adam7, so there are also partial tiles at the right and
    // bottom edges.
    fixture.width = 9;
    fixture.height = 9;
    fixture.colourType = PNG_COLOR_TYPE_GRAY;
    std::vector<uint8_t> expected;
    for (int y = 0; y < 9; ++y) {
        std::vector<uint8_t> row;
        // Each pixel has a value of its own, row 2 column 3 being 35, so a misplaced one is
        // noticed. The largest is 8 * 16 + 8 = 136, which fits a byte.
        for (int x = 0; x < 9; ++x)
            row.push_back(uint8_t(y * 16 + x));
        expected.insert(expected.end(), row.begin(), row.end());
        fixture.rows.push_back(row);
    }
    fixture.interlaced = true;
    ASSERT_TRUE(writePng(path("adam7.png"), fixture));
    ImageInfo info;
    // The library complains on stderr when it has to guess at interlacing.
    testing::internal::CaptureStderr();
    // The result is checked only after the capture has ended; an assertion leaving the test
    // earlier would keep stderr redirected.
    bool loaded = ImageUtil::loadImage("adam7.png", info, 0);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(9, info.width);
    EXPECT_EQ(9, info.height);
    EXPECT_EQ(expected, info.data);
}

TEST_F(ImageUtilTest, LoaderIsChosenByTheFirstExtensionFound) {
    PngFixture fixture;
    fixture.width = 1;
    fixture.height = 1;
    fixture.rows = {{1, 2, 3}};
    // All four files hold the same valid PNG, so only the name can make the difference. Upper case
    // is accepted, and the last two are refused without a log line.
    for (const char* name : {"PICTURE.PNG", "a.png.jpg", "x.jpeg", "y.bmp"})
        ASSERT_TRUE(writePng(path(name), fixture));
    RecordingLogSink log;
    ImageInfo info;
    EXPECT_TRUE(ImageUtil::loadImage("PICTURE.PNG", info, 0));
    EXPECT_TRUE(ImageUtil::loadImage("a.png.jpg", info, 0)); // ".png" is looked for first
    EXPECT_FALSE(ImageUtil::loadImage("x.jpeg", info, 0));
    EXPECT_FALSE(ImageUtil::loadImage("y.bmp", info, 0));
    EXPECT_EQ("", log.text());
}

TEST_F(ImageUtilTest, DamagedPngIsRefused) {
    PngFixture fixture;
    fixture.width = 8;
    fixture.height = 8;
    // A row is 8 pixels of 3 bytes, 24 in all.
    fixture.rows.assign(8, std::vector<uint8_t>(24, 0x55));
    ASSERT_TRUE(writePng(path("full.png"), fixture));
    std::string bytes = dir_.readFile("full.png");
    // The first half keeps the signature and header but ends too early, so the failure comes while
    // decoding, not at the signature check that the next file is meant to fail.
    dir_.writeFile("cut.png", bytes.substr(0, bytes.size() / 2));
    dir_.writeFile("nosig.png", "not a png at all");
    ImageInfo info;
    EXPECT_FALSE(ImageUtil::loadImage("cut.png", info, 0));
    // After a failed load no half-decoded pixels are left behind.
    EXPECT_TRUE(info.data.empty());
    EXPECT_FALSE(ImageUtil::loadImage("nosig.png", info, 0));
}

// Builds an image whose size, depth and component type agree, with a byte pattern as pixels. 37 is
// odd, so any 256 bytes in a row are all different, and a shifted or swapped byte shows up in a
// comparison.
ImageInfo makeInfo(int width, int height, int channels, int layout, int bitDepth = 8) {
    ImageInfo info;
    info.width = width;
    info.height = height;
    info.channels = channels;
    info.layout = layout;
    info.bitDepth = bitDepth;
    info.componentType = bitDepth == 16 ? 2 : 1;
    // Counts bytes, not samples: 3 x 2 RGB at 16 bits is 3 * 2 * 3 * 2 = 36.
    size_t bytes = size_t(width) * height * channels * (bitDepth / 8);
    for (size_t i = 0; i < bytes; ++i)
        info.data.push_back(uint8_t(i * 37 + 11));
    return info;
}

TEST_F(ImageUtilTest, SavePngPicksColourTypeFromTheChannels) {
    // Two and three channels share the layout IL_RGB but need different PNG types, so the saver
    // has to go by the channel count.
    const struct {
        int channels, layout, colourType;
    } cases[] = {
        {1, IL_LUMINANCE, PNG_COLOR_TYPE_GRAY},
        {2, IL_RGB, PNG_COLOR_TYPE_GRAY_ALPHA},
        {3, IL_RGB, PNG_COLOR_TYPE_RGB},
        {4, IL_RGBA, PNG_COLOR_TYPE_RGB_ALPHA},
    };
    for (const auto& c : cases) {
        ImageInfo info = makeInfo(3, 2, c.channels, c.layout);
        std::string name = "save" + std::to_string(c.channels) + ".png";
        ASSERT_TRUE(ImageUtil::saveImage(info, name.c_str())) << c.channels;
        RawPng raw;
        ASSERT_TRUE(readRawPng(path(name), raw));
        // The header is read with libpng alone first, so a saver and loader that were wrong in the
        // same way could not hide it.
        EXPECT_EQ(c.colourType, raw.colourType);
        EXPECT_EQ(8, raw.bitDepth);
        ImageInfo back;
        ASSERT_TRUE(ImageUtil::loadImage(name.c_str(), back, 0));
        EXPECT_EQ(c.channels, back.channels);
        EXPECT_EQ(info.data, back.data) << c.channels;
    }
}

TEST_F(ImageUtilTest, SavePngWritesSixteenBitRowsAndTextChunks) {
    ImageInfo info = makeInfo(3, 2, 3, IL_RGB, 16);
    // Tells the saver that the rows in memory run from the bottom up.
    info.flip = 1;
    ASSERT_TRUE(ImageUtil::savePNG(info, "deep16.png"));
    RawPng raw;
    ASSERT_TRUE(readRawPng(path("deep16.png"), raw));
    EXPECT_EQ(16, raw.bitDepth);
    ASSERT_EQ(2u, raw.rows.size());
    ASSERT_EQ(18u, raw.rows[0].size());
    // Bottom-up memory: file row 0 is memory row 1; samples little-endian in
    // memory, big-endian in the file.
    for (int x = 0; x < 9; ++x) {
        // Row 1 in memory starts at byte 18. For x = 0 its high byte, 19, is the first byte in the
        // file and its low byte, 18, the second.
        EXPECT_EQ(info.data[18 + 2 * x + 1], raw.rows[0][2 * x]);
        EXPECT_EQ(info.data[18 + 2 * x], raw.rows[0][2 * x + 1]);
        EXPECT_EQ(info.data[2 * x + 1], raw.rows[1][2 * x]);
    }
    // The text chunks are expected in this order, and one with an empty value is still written.
    ASSERT_EQ(3u, raw.texts.size());
    EXPECT_EQ("Generated by", raw.texts[0].first);
    EXPECT_EQ("Generated by the ORVANE game engine", raw.texts[0].second);
    EXPECT_EQ("Author's name", raw.texts[1].first);
    EXPECT_EQ("", raw.texts[1].second);
    EXPECT_EQ("Author's comments", raw.texts[2].first);
}

TEST_F(ImageUtilTest, SavePngRefusesWhatItCannotWrite) {
    RecordingLogSink log;
    // Has a channel count that PNG could store, so it is the layout alone that gets it refused.
    ImageInfo bgr = makeInfo(2, 2, 3, IL_BGR);
    EXPECT_FALSE(ImageUtil::savePNG(bgr, "bgr.png"));
    ImageInfo dxt = makeInfo(4, 4, 4, IL_DXT1);
    EXPECT_FALSE(ImageUtil::savePNG(dxt, "dxt.png"));
    ImageInfo badType = makeInfo(2, 2, 3, IL_RGB);
    // The component types in use here are 1 for 8 bits and 2 for 16; the saver must not guess what
    // another value means.
    badType.componentType = 3;
    EXPECT_FALSE(ImageUtil::savePNG(badType, "type.png"));
    ImageInfo shortData = makeInfo(2, 2, 3, IL_RGB);
    // The image needs 2 * 2 * 3 = 12 bytes and has 5, so encoding it would read past the end of
    // the data.
    shortData.data.resize(5);
    EXPECT_FALSE(ImageUtil::savePNG(shortData, "short.png"));
    EXPECT_FALSE(std::ifstream(path("bgr.png")).good()) << "refused before opening";
}

TEST_F(ImageUtilTest, ARefusedSaveLeavesTheExistingFileAsItWas) {
    // Data shorter than the image is refused only once encoding starts:
    // the file already there keeps its bytes and no temporary is left.
    const std::string before = "the old picture";
    // The extension selects the codec, so both savers are held to the same promise.
    for (const char* name : {"keep.png", "keep.jpg"}) {
        {
            std::ofstream out(path(name), std::ios::binary);
            out << before;
        }
        ImageInfo shortData = makeInfo(4, 4, 3, IL_RGB);
        // 4 * 4 * 3 = 48 bytes are needed and 5 are there.
        shortData.data.resize(5);
        EXPECT_FALSE(ImageUtil::saveImage(shortData, name)) << name;
        std::ifstream in(path(name), std::ios::binary);
        // The extra parentheses round the first argument keep this from being parsed as the
        // declaration of a function.
        std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(before, after) << name;
        // The temporary carries the full name with .tmp added, and must be gone after a failure as
        // well as after a success.
        EXPECT_FALSE(std::ifstream(path(std::string(name) + ".tmp")).good()) << name;

        // A good image replaces it whole.
        ImageInfo good = makeInfo(4, 4, 3, IL_RGB);
        ASSERT_TRUE(ImageUtil::saveImage(good, name)) << name;
        ImageInfo loaded;
        ASSERT_TRUE(ImageUtil::loadImage(name, loaded, 0)) << name;
        EXPECT_EQ(4, loaded.width);
        EXPECT_FALSE(std::ifstream(path(std::string(name) + ".tmp")).good()) << name;
    }
}

TEST_F(ImageUtilTest, SaveImageDispatch) {
    RecordingLogSink log;
    ImageInfo info = makeInfo(2, 2, 3, IL_RGB);
    // A .dds name is refused in silence, while an extension that is not known at all gets a
    // message in the log.
    EXPECT_FALSE(ImageUtil::saveImage(info, "shot.dds"));
    EXPECT_EQ("", log.text());
    EXPECT_FALSE(ImageUtil::saveImage(info, "shot.bmp"));
    EXPECT_EQ("Error: Can't save image file 'shot.bmp'. Format is not supported\n", log.text());
}

// --- JPEG --------------------------------------------------------------------

ImageInfo gradient(int width, int height, int channels) {
    ImageInfo info;
    info.width = width;
    info.height = height;
    info.channels = channels;
    info.layout = channels == 1 ? IL_LUMINANCE : IL_RGB;
    info.bitDepth = 8;
    info.componentType = 1;
    // For 64 x 64 RGB the largest value is 63 * 2 + 2 * 20 + 63 = 229, still within a byte. A wrap
    // would make a hard edge, which JPEG blurs by more than the tests allow.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                info.data.push_back(uint8_t(x * 2 + c * 20 + y)); // smooth: no wrap below 64 x 64
    return info;
}

// Largest difference between two bytes at the same place. Vectors of unequal length give 256, more
// than two bytes can differ by, so every tolerance fails instead of only the common part being
// compared.
int maxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int worst = a.size() == b.size() ? 0 : 256;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

TEST_F(ImageUtilTest, JpegRoundTripsGreyAndRgb) {
    for (int channels : {1, 3}) {
        ImageInfo info = gradient(24, 16, channels);
        std::string name = "q" + std::to_string(channels) + ".jpg";
        ASSERT_TRUE(ImageUtil::saveImage(info, name.c_str()));
        ImageInfo back;
        ASSERT_TRUE(ImageUtil::loadImage(name.c_str(), back, 0));
        EXPECT_EQ(24, back.width);
        EXPECT_EQ(16, back.height);
        EXPECT_EQ(channels, back.channels);
        EXPECT_EQ(channels == 1 ? IL_LUMINANCE : IL_RGB, back.layout);
        EXPECT_EQ(8, back.bitDepth);
        // JPEG is lossy, so the samples may be a little off; exact equality is asked only of PNG.
        EXPECT_LE(maxDifference(info.data, back.data), 4) << channels;
    }
}

TEST_F(ImageUtilTest, SaveJpegFlipsACopy) {
    ImageInfo info = gradient(16, 16, 3);
    info.flip = 1;
    const std::vector<uint8_t> original = info.data;
    ASSERT_TRUE(ImageUtil::saveJPEG(info, "flipped.jpg"));
    // The saver takes a non-const image or not, but its pixels must come back untouched, as the
    // caller may go on using them.
    EXPECT_EQ(original, info.data) << "the caller's rows stay as given";
    ImageInfo back;
    ASSERT_TRUE(ImageUtil::loadImage("flipped.jpg", back, 0));
    ImageInfo expected = gradient(16, 16, 3);
    // flipVertically has tests of its own on plain bytes further down, so it can supply the
    // expected picture here.
    ImageUtil::flipVertically(IL_RGB, 1, 16, expected.data.data(), expected.data.size(), 16);
    EXPECT_LE(maxDifference(expected.data, back.data), 4);
}

TEST_F(ImageUtilTest, SaveJpegRefusesOtherChannelCounts) {
    // Only 1 and 3 channels are stored as JPEG. Alpha is not dropped silently: both images that
    // carry a second or fourth channel are refused.
    ImageInfo two = makeInfo(4, 4, 2, IL_RGB);
    EXPECT_FALSE(ImageUtil::saveJPEG(two, "two.jpg"));
    ImageInfo rgba = makeInfo(4, 4, 4, IL_RGBA);
    EXPECT_FALSE(ImageUtil::saveJPEG(rgba, "four.jpg"));
}

// A file that counts as open for writing but fails each read, write and seek, so that a saver has
// to cope with an error in the middle of its output.
class FailingFile : public File {
public:
    FailingFile() {
        mode_ = MODE_WRITE;
        open_ = true;
    }
    int read(void*, int) override { return -1; }
    int write(const void*, int) override { return -1; }
    int seek(int) override { return -1; }
    int size() override { return 0; }
    bool eof() override { return true; }
    uint64_t getFileTime() override { return 0; }
    bool hasError() override { return true; }
};

TEST_F(ImageUtilTest, CodecErrorsReturnFalseInsteadOfExiting) {
    // libjpeg's standard error handler ends the process and libpng leaves by a jump, so both kinds
    // of failure have to be caught and turned into a return value.
    ImageInfo rgb = gradient(64, 64, 3);
    FailingFile jpegSink, pngSink;
    EXPECT_FALSE(ImageUtil::saveJPEG(rgb, jpegSink));
    EXPECT_FALSE(ImageUtil::savePNG(rgb, pngSink));

    RecordingLogSink log;
    const uint8_t garbage[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x03, 0x01, 0x02, 0x03, 0x04};
    // Reads from memory, so the failure can only come from the bytes themselves and not from
    // opening a file.
    MemoryBufferedFile bad(garbage, sizeof(garbage));
    ImageInfo info;
    EXPECT_FALSE(ImageUtil::loadJPEG(bad, info));
}

TEST_F(ImageUtilTest, TruncatedJpegDecodesAsFarAsTheDataGoes) {
    // The width 60 is no multiple of 8, so the last block of each row of blocks is partly padding.
    ImageInfo info = gradient(60, 64, 3);
    ASSERT_TRUE(ImageUtil::saveJPEG(info, "whole.jpg"));
    std::string bytes = dir_.readFile("whole.jpg");
    // Three quarters of the file are kept. Unlike the PNG cut in half above, this still counts as
    // loaded, at full size, with a warning passed on to the log.
    dir_.writeFile("cut.jpg", bytes.substr(0, bytes.size() * 3 / 4));
    RecordingLogSink log;
    ImageInfo back;
    ASSERT_TRUE(ImageUtil::loadImage("cut.jpg", back, 0));
    EXPECT_EQ(60, back.width);
    EXPECT_EQ(64, back.height);
    EXPECT_TRUE(log.contains("libjpeg: "));
    // The first rows came through intact.
    const size_t row = 60 * 3;
    // Only the first row, 60 * 3 = 180 bytes, is compared, since rows further down may lie in the
    // part that was cut off.
    std::vector<uint8_t> first(info.data.begin(), info.data.begin() + row);
    std::vector<uint8_t> backFirst(back.data.begin(), back.data.begin() + row);
    EXPECT_LE(maxDifference(first, backFirst), 4);
}

// --- DDS ---------------------------------------------------------------------

struct Dds {
    std::string magic = "DDS ";
    uint32_t width = 4, height = 4, mipMapCount = 0;
    // In these tests 0x4 goes with a fourCC, 0x40 with colour masks and 0x41 with colour and alpha
    // masks. The defaults describe a 4 x 4 DXT1 image without its pixels.
    uint32_t pixelFlags = 0x4;
    std::string fourCC = "DXT1";
    uint32_t rgbBits = 0, red = 0, green = 0, blue = 0, alpha = 0;
    uint32_t caps = 0x1000, caps2 = 0;
    std::string payload;

    // Lays out the file as 4 bytes of magic, 124 of header and then the payload, so the pixels
    // start at byte 128. Fields that are not put stay zero.
    std::string bytes() const {
        std::string out = magic;
        std::string header(124, '\0');
        // Stores a value low byte first, whatever the machine's own order: 256 becomes 00 01 00
        // 00. Offsets count from the end of the magic.
        auto put = [&](int offset, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                header[offset + i] = char(v >> (8 * i));
        };
        put(0, 124);
        put(8, height);
        put(12, width);
        put(24, mipMapCount);
        put(72, 32);
        put(76, pixelFlags);
        // Replaces exactly four bytes, so the code must have at least four characters; a shorter
        // one would shrink the header and shift all the fields behind it.
        header.replace(80, 4, fourCC.substr(0, 4));
        put(84, rgbBits);
        put(88, red);
        put(92, green);
        put(96, blue);
        put(100, alpha);
        put(104, caps);
        put(108, caps2);
        return out + header + payload;
    }
};

// Payload bytes that differ from their neighbours, so a copy from the wrong offset is noticed. The
// seed sets the tests' payloads apart.
std::string pattern(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char(i * 13 + seed);
    return s;
}

// Passes the bytes straight to the loader without a file; the name t.dds serves for the log
// messages the tests compare.
bool loadDds(const Dds& dds, ImageInfo& info, int skipLevels) {
    std::string bytes = dds.bytes();
    return ImageUtil::loadDDS("t.dds", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), info,
                              skipLevels);
}

TEST_F(ImageUtilTest, DdsSurfaceNeedsAllItsBytes) {
    RecordingLogSink log;
    Dds dds;
    dds.width = dds.height = 1;
    ImageInfo info;
    EXPECT_FALSE(loadDds(dds, info, 0)); // exactly 128 bytes
    EXPECT_EQ("Error loading 't.dds': Corrupt dds image file.\n", log.text());
    // Even a single pixel takes a whole DXT1 block, which is 8 bytes.
    dds.payload = pattern(8, 1);
    EXPECT_TRUE(loadDds(dds, info, 0));
    EXPECT_EQ(IL_DXT1, info.layout);
    // Compressed data is kept as it is, and DXT1 reports 4 channels although no pixels have been
    // unpacked.
    EXPECT_EQ(4, info.channels);
    EXPECT_EQ(std::vector<uint8_t>(dds.payload.begin(), dds.payload.end()), info.data);
}

TEST_F(ImageUtilTest, DdsMagicIsComparedWithoutCase) {
    RecordingLogSink log;
    Dds dds;
    dds.payload = pattern(8, 2);
    dds.magic = "dds ";
    ImageInfo info;
    EXPECT_TRUE(loadDds(dds, info, 0));
    dds.magic = "DDX ";
    EXPECT_FALSE(loadDds(dds, info, 0));
    EXPECT_EQ("'t.dds' is an invalid DDS file. Header code: 'DDX '\n", log.text());
    log.clear();
    // One byte less than magic and header together. It is refused before the magic is looked at,
    // so nothing is logged.
    std::string tiny(127, 'x');
    EXPECT_FALSE(ImageUtil::loadDDS("t.dds", reinterpret_cast<const uint8_t*>(tiny.data()), tiny.size(), info, 0));
    EXPECT_EQ("", log.text());
}

TEST_F(ImageUtilTest, DdsMipCountNeedsTheMipMapCap) {
    Dds dds;
    dds.width = dds.height = 256;
    // The header claims nine levels, but the default caps lack the 0x400000 bit, so the count is
    // ignored and the single level below is enough.
    dds.mipMapCount = 9;
    // 256 pixels are 64 blocks a side: 64 * 64 * 8 = 32768 bytes.
    dds.payload = pattern(256 / 4 * 256 / 4 * 8, 3); // level 0 only
    ImageInfo info;
    ASSERT_TRUE(loadDds(dds, info, 0));
    EXPECT_EQ(0, info.mipCount);
    EXPECT_EQ(dds.payload.size(), info.data.size());
}

// Byte sizes of a square DXT1 chain, largest level first. The side halves down to 1 and is rounded
// up to whole blocks: 256 gives 32768, 128 gives 8192, and 4, 2 and 1 give 8 each.
std::vector<size_t> dxt1Levels(uint32_t side, int count) {
    std::vector<size_t> sizes;
    for (int i = 0; i < count; ++i, side = side > 1 ? side / 2 : 1)
        sizes.push_back(size_t((side + 3) / 4) * ((side + 3) / 4) * 8);
    return sizes;
}

TEST_F(ImageUtilTest, DdsSkipsTopLevels) {
    std::vector<size_t> sizes = dxt1Levels(256, 9);
    size_t all = 0;
    for (size_t s : sizes)
        all += s;
    Dds dds;
    dds.width = dds.height = 256;
    dds.mipMapCount = 9;
    dds.caps = 0x1000 | 0x400000 | 0x8;
    dds.payload = pattern(all, 4);
    ImageInfo info;
    ASSERT_TRUE(loadDds(dds, info, 2));
    EXPECT_EQ(64, info.width);
    EXPECT_EQ(64, info.height);
    // mipCount leaves out the top level: of nine levels two are skipped, seven stay, and six of
    // those are below the top.
    EXPECT_EQ(6, info.mipCount);
    // 32768 + 8192 = 40960 bytes; what is loaded must begin exactly there, with the 64 x 64 level.
    size_t skipped = sizes[0] + sizes[1];
    ASSERT_EQ(all - skipped, info.data.size());
    EXPECT_EQ(0, std::memcmp(dds.payload.data() + skipped, info.data.data(), info.data.size()));

    // Asking to skip more levels than exist loads everything.
    ASSERT_TRUE(loadDds(dds, info, 9));
    EXPECT_EQ(256, info.width);
    EXPECT_EQ(8, info.mipCount);

    // The size check counts the skipped levels: one byte short must fail.
    dds.payload.resize(all - 1);
    RecordingLogSink log;
    EXPECT_FALSE(loadDds(dds, info, 2));
    EXPECT_TRUE(log.contains("Corrupt dds image file"));
}

TEST_F(ImageUtilTest, DdsRefusesZeroSizesAndAbsurdMipCounts) {
    RecordingLogSink log;
    // The last case has 2^28 blocks a side, 2^59 bytes in all. In 32 bits that product would wrap
    // to 0, and the 64 bytes of payload would seem to be enough.
    const struct {
        uint32_t width, height, mipMapCount;
    } cases[] = {{4, 0, 0}, {0, 4, 0}, {4, 4, 1000}, {4, 4, 0xFFFFFFFF}, {0x40000000, 0x40000000, 1}};
    for (const auto& c : cases) {
        Dds dds;
        dds.width = c.width;
        dds.height = c.height;
        dds.mipMapCount = c.mipMapCount;
        // Without this bit the mip count would be ignored and the cases with too many levels would
        // not test anything.
        dds.caps |= 0x400000;
        dds.payload = pattern(64, 5);
        ImageInfo info;
        EXPECT_FALSE(loadDds(dds, info, 1)) << c.width << "x" << c.height << " mips " << c.mipMapCount;
    }
}

TEST_F(ImageUtilTest, DdsPixelFormatTable) {
    // Rows with 0x4 are decided by the fourCC, the others by bit count and masks. The green mask
    // stays 0 in every case, so the loader has to tell the formats apart without it. For refused
    // formats the message is the log text after the file name.
    const struct {
        uint32_t flags;
        const char* fourCC;
        uint32_t bits, red, blue, alpha;
        int layout; // 0: refused
        const char* message;
    } cases[] = {
        {0x4, "DXT3", 0, 0, 0, 0, IL_DXT3, ""},
        {0x4, "DXT5", 0, 0, 0, 0, IL_DXT5, ""},
        {0x4, "DXT2", 0, 0, 0, 0, 0, "' has an invalid dxt format, only DXT1, DXT3 and DXT5 are support.\n"},
        {0x0, "", 24, 0, 0, 0, 0, "' has unsupported pixel format (Unknow format)\n"},
        {0x41, "", 32, 0xFF0000, 0xFF, 0xFF000000, IL_BGRA, ""},
        {0x41, "", 32, 0xFF, 0xFF0000, 0xFF000000, IL_RGBA, ""},
        {0x41, "", 32, 0x3FF00000, 0x3FF, 0xC0000000, 0, "' has unsupported pixel format DDS_A2R10G10B10\n"},
        {0x41, "", 16, 0x7C00, 0x1F, 0x8000, 0, "' has unsupported pixel format DDS_A1R5G5B5\n"},
        {0x41, "", 16, 0xF00, 0xF, 0xF000, 0, "' has unsupported pixel format DDS_A4R4G4B4\n"},
        {0x41, "", 8, 0, 0, 0xFF, 0, "' has unsupported pixel format (Unknow format)\n"},
        {0x40, "", 24, 0xFF0000, 0xFF, 0, IL_BGR, ""},
        {0x40, "", 24, 0xFF, 0xFF0000, 0, IL_RGB, ""},
        {0x40, "", 32, 0xFF0000, 0xFF, 0, 0, "' has unsupported pixel format DDS_X8R8G8B8\n"},
        {0x40, "", 16, 0xF800, 0x1F, 0, 0, "' has unsupported pixel format DDS_R5G6B5\n"},
        {0x40, "", 8, 0xE0, 0x3, 0, 0, "' has unsupported pixel format (Unknow format)\n"},
    };
    for (const auto& c : cases) {
        Dds dds;
        dds.pixelFlags = c.flags;
        // The four zero bytes give bytes() its four characters even for an empty code; DXT3 is
        // simply cut back to its own four.
        dds.fourCC = std::string(c.fourCC) + std::string(4, '\0');
        dds.rgbBits = c.bits;
        dds.red = c.red;
        dds.blue = c.blue;
        dds.alpha = c.alpha;
        // 64 bytes suffice for 4 x 4 at 32 bits. DXT3 needs 16 and 24-bit colour 48, so the
        // accepted cases also show that surplus bytes do no harm.
        dds.payload = pattern(4 * 4 * 4, 6);
        RecordingLogSink log;
        ImageInfo info;
        bool loaded = loadDds(dds, info, 0);
        EXPECT_EQ(c.layout != 0, loaded) << c.message;
        if (loaded) {
            EXPECT_EQ(c.layout, info.layout);
            // The three-byte layouts give 3 channels; BGRA, RGBA and the compressed ones give 4.
            EXPECT_EQ(c.layout == IL_RGB || c.layout == IL_BGR ? 3 : 4, info.channels);
        } else {
            EXPECT_EQ(std::string("'t.dds") + c.message, log.text());
        }
    }
}

TEST_F(ImageUtilTest, DdsCubeMapHoldsSixFacesAndFlipsEach) {
    Dds dds;
    dds.width = 2;
    dds.height = 2;
    dds.pixelFlags = 0x40;
    dds.fourCC = std::string(4, '\0');
    dds.rgbBits = 24;
    dds.red = 0xFF;
    dds.blue = 0xFF0000;
    dds.caps = 0x1000 | 0x8;
    dds.caps2 = 0x200 | 0xFC00;
    // A face is 2 * 2 * 3 = 12 bytes, and the six follow each other without gaps.
    dds.payload = pattern(6 * 12, 7);
    ImageInfo info;
    // Set before loading, since here the loader does the flipping itself.
    info.flip = 1;
    ASSERT_TRUE(loadDds(dds, info, 1)); // no skipping for cube maps
    EXPECT_EQ(1, info.cubeMap);
    EXPECT_EQ(2, info.width);
    ASSERT_EQ(72u, info.data.size());
    for (int face = 0; face < 6; ++face) {
        // The two rows of 6 bytes change places within their face, while the faces keep their
        // order. A flip over all 72 bytes would mix faces.
        const char* source = dds.payload.data() + face * 12;
        EXPECT_EQ(0, std::memcmp(source + 6, info.data.data() + face * 12, 6)) << face;
        EXPECT_EQ(0, std::memcmp(source, info.data.data() + face * 12 + 6, 6)) << face;
    }
    // Zero tells the caller that no flip is left to do; a second one would undo the first.
    EXPECT_EQ(0, info.flipAfterLoad);
}

TEST_F(ImageUtilTest, DdsLoadsThroughTheFileSystem) {
    Dds dds;
    dds.payload = pattern(8, 8);
    // The upper-case extension must lead to the DDS loader too.
    dir_.writeFile("tex.DDS", dds.bytes());
    std::unique_ptr<Image, void (*)(Image*)> image(ImageUtil::loadImageFile("tex.DDS", 0, 0), ImageUtil::freeImage);
    ASSERT_TRUE(image->loaded);
    EXPECT_EQ(IL_DXT1, image->layout);
    EXPECT_EQ(8u, image->data.size());
    ImageInfo info;
    EXPECT_FALSE(ImageUtil::loadImage("absent.dds", info, 0));
}

// --- flipping ----------------------------------------------------------------

TEST(ImageFlipTest, UncompressedRowsSwapFromTheOutsideIn) {
    std::vector<uint8_t> rows = {1, 1, 2, 2, 3, 3, 9, 9, 8, 8, 7, 7}; // two images, 3 rows of 2 bytes
    // Each of the two images is flipped by itself, so 1 to 3 stay in the first half and 7 to 9 in
    // the second. The middle row stays where it is.
    ImageUtil::flipVertically(IL_LUMINANCE, 2, 3, rows.data(), rows.size(), 2);
    EXPECT_EQ((std::vector<uint8_t>{3, 3, 2, 2, 1, 1, 7, 7, 8, 8, 9, 9}), rows);
    std::vector<uint8_t> same = rows;
    // With a count of zero images nothing is touched.
    ImageUtil::flipVertically(IL_LUMINANCE, 0, 3, rows.data(), rows.size(), 2);
    EXPECT_EQ(same, rows);
}

// A DXT1 block with four equal colour bytes to recognise it by, followed by its four rows of pixel
// indices at one byte a row. A flip has to reverse those last four and leave the colours alone.
std::vector<uint8_t> dxt1Block(uint8_t tag) { return {tag, tag, tag, tag, 0x10, 0x20, 0x30, 0x40}; }

TEST(ImageFlipTest, Dxt1BlocksReverseTheirIndexRows) {
    std::vector<uint8_t> data;
    for (uint8_t tag : {1, 2})
        for (uint8_t b : dxt1Block(tag))
            data.push_back(b);
    // An 8 x 4 image is two blocks side by side in one row of blocks, so the blocks keep their
    // places and only their index bytes are reversed.
    ImageUtil::flipVertically(IL_DXT1, 1, 4, data.data(), data.size(), 8);
    EXPECT_EQ((std::vector<uint8_t>{1, 1, 1, 1, 0x40, 0x30, 0x20, 0x10, 2, 2, 2, 2, 0x40, 0x30, 0x20, 0x10}), data);

    // Three block rows: outer rows swap and flip, the middle one flips in place.
    std::vector<uint8_t> tall;
    for (uint8_t tag : {1, 2, 3})
        for (uint8_t b : dxt1Block(tag))
            tall.push_back(b);
    ImageUtil::flipVertically(IL_DXT1, 1, 12, tall.data(), tall.size(), 4);
    for (int row = 0; row < 3; ++row) {
        // The tags come out as 3, 2, 1, and the index check below holds for the middle block too,
        // which did not move.
        EXPECT_EQ(3 - row, tall[row * 8]) << row;
        EXPECT_EQ(0x40, tall[row * 8 + 4]) << row;
    }

    // Levels under four pixels high reverse their rows inside the block;
    // the rows below them are padding and stay.
    const struct {
        int height;
        std::vector<uint8_t> indices;
    } small[] = {
        {1, {0x10, 0x20, 0x30, 0x40}},
        {2, {0x20, 0x10, 0x30, 0x40}},
        {3, {0x30, 0x20, 0x10, 0x40}},
    };
    for (const auto& c : small) {
        std::vector<uint8_t> block = dxt1Block(5);
        ImageUtil::flipVertically(IL_DXT1, 1, c.height, block.data(), block.size(), 2);
        // The indices start at byte 4. At height 2 only the first two change places, 0x10 and
        // 0x20.
        EXPECT_EQ(c.indices, std::vector<uint8_t>(block.begin() + 4, block.end())) << c.height;
    }

    // A level of 6 rows cannot be flipped by moving blocks: it is left alone.
    std::vector<uint8_t> six;
    for (uint8_t tag : {1, 2})
        for (uint8_t b : dxt1Block(tag))
            six.push_back(b);
    // Six rows fill one block and half of the next. The last real row is the second of its block
    // and would have to become the first row of the image, which no exchange of whole blocks can
    // do.
    const std::vector<uint8_t> before = six;
    ImageUtil::flipVertically(IL_DXT1, 1, 6, six.data(), six.size(), 4);
    EXPECT_EQ(before, six);
    // Block-wise flipping works for heights below four and for multiples of four; this lets a
    // caller ask beforehand.
    EXPECT_FALSE(ImageUtil::canFlipDxtInBlocks(6));
    EXPECT_TRUE(ImageUtil::canFlipDxtInBlocks(2));
    EXPECT_TRUE(ImageUtil::canFlipDxtInBlocks(12));
}

TEST(ImageFlipTest, Dxt3ReversesAlphaRows) {
    // The first 8 bytes are explicit alpha, two bytes to a row. The pairs change places, but the
    // order inside a pair stays, or the pixels would be mirrored sideways.
    std::vector<uint8_t> block = {0xA0, 0xA1, 0xB0, 0xB1, 0xC0, 0xC1, 0xD0, 0xD1, 1, 2, 3, 4, 0x10, 0x20, 0x30, 0x40};
    ImageUtil::flipVertically(IL_DXT3, 1, 4, block.data(), block.size(), 4);
    EXPECT_EQ((std::vector<uint8_t>{0xD0, 0xD1, 0xC0, 0xC1, 0xB0, 0xB1, 0xA0, 0xA1, 1, 2, 3, 4, 0x40, 0x30, 0x20,
                                    0x10}),
              block);
}

TEST(ImageFlipTest, Dxt5ReversesTwelveBitAlphaRows) {
    // A row of four 3-bit alpha indices is 12 bits, so rows share bytes: 0xABC and 0x123 are
    // stored as BC 3A 12. Reversing whole bytes would therefore scramble them.
    const uint64_t rows[4] = {0xABC, 0x123, 0x456, 0x789};
    uint64_t bits = rows[0] | rows[1] << 12 | rows[2] << 24 | rows[3] << 36;
    std::vector<uint8_t> block(16);
    block[0] = 0xEE;
    block[1] = 0x11;
    // The 48 index bits fill bytes 2 to 7, low byte first, behind the two alpha end values.
    for (int i = 0; i < 6; ++i)
        block[2 + i] = uint8_t(bits >> (8 * i));
    for (int i = 8; i < 16; ++i)
        block[i] = uint8_t(i);
    ImageUtil::flipVertically(IL_DXT5, 1, 4, block.data(), block.size(), 4);
    uint64_t flipped = 0;
    for (int i = 0; i < 6; ++i)
        flipped |= uint64_t(block[2 + i]) << (8 * i);
    EXPECT_EQ(rows[3] | rows[2] << 12 | rows[1] << 24 | rows[0] << 36, flipped);
    // The two end values apply to the whole block and must stay put; they differ, so an exchange
    // would show.
    EXPECT_EQ(0xEE, block[0]);
    EXPECT_EQ(0x11, block[1]);
    // Bytes 12 to 15, the colour indices, are reversed as in DXT1, while the colours from byte 8
    // on are not.
    EXPECT_EQ(15, block[12]);
    EXPECT_EQ(12, block[15]);
    EXPECT_EQ(8, block[8]);
}

// --- resampling --------------------------------------------------------------

TEST(ImageResampleTest, TwoByTwoToOneFollowsTheFixedPointWeights) {
    const uint8_t source[] = {10, 200, 30, 40, 250, 0, 60, 77, 90, 255, 128, 3};
    uint8_t target[3];
    ImageUtil::resampleBilinear(source, 2, 2, 3, target, 1, 1);
    for (int c = 0; c < 3; ++c) {
        // The weights 2049 and 2047 add up to 4096 on each axis, so the four products sum to 2^24.
        // Adding 0x800000 rounds to the nearest before the shift. The first channel, 10, 40, 60
        // and 255, comes to 91.
        uint64_t expected = (2049ull * 2049 * source[c] + 2047ull * 2049 * (source[3 + c] + source[6 + c]) +
                             2047ull * 2047 * source[9 + c] + 0x800000) >> 24;
        EXPECT_EQ(expected, target[c]) << c;
    }
}

TEST(ImageResampleTest, SameSizeIsUnchanged) {
    // Unequal, odd sides would expose swapped width and height. At the same size each target pixel
    // falls on one source pixel, so nothing may be blended or rounded.
    std::vector<uint8_t> source(13 * 7 * 4);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t((i * 7919) >> 3);
    std::vector<uint8_t> target(source.size());
    ImageUtil::resampleBilinear(source.data(), 13, 7, 4, target.data(), 13, 7);
    EXPECT_EQ(source, target);
}

TEST(ImageResampleTest, UpAndDownScaling) {
    // A single pixel has no neighbour to blend with, so all 15 target pixels must be exact copies,
    // and nothing beyond the source may leak in.
    const uint8_t one[] = {42, 7};
    std::vector<uint8_t> big(5 * 3 * 2);
    ImageUtil::resampleBilinear(one, 1, 1, 2, big.data(), 5, 3);
    for (size_t i = 0; i < big.size(); i += 2) {
        EXPECT_EQ(42, big[i]);
        EXPECT_EQ(7, big[i + 1]);
    }
    const uint8_t row[] = {0, 100, 200, 250};
    uint8_t half[2];
    // Each target pixel covers two source pixels: (0 + 100) / 2 = 50 and (200 + 250) / 2 = 225.
    // The tolerance of 1 allows for weights that are not exactly one half.
    ImageUtil::resampleBilinear(row, 4, 1, 1, half, 2, 1);
    EXPECT_NEAR(50, half[0], 1);
    EXPECT_NEAR(225, half[1], 1);
}

} // namespace
