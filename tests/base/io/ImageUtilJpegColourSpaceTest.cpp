// JPEGs of every colour space libjpeg writes (grey, YCbCr, RGB, CMYK, YCCK),
// written by libjpeg itself from pixels the test chooses, read back through
// the engine's loader. Oracle: the pixels written, within the codec's error
// (quality 100, no chroma subsampling); CMYK by the ink rule: a colour is
// what its ink and the black ink let through, with the inks stored inverted
// as Adobe's marker (which libjpeg writes for CMYK) declares.
#include "base/io/ImageUtil.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

namespace {

struct JpegFixture {
    int width = 1, height = 1;
    J_COLOR_SPACE input = JCS_RGB; // what the pixels are
    J_COLOR_SPACE stored = JCS_YCbCr; // what the file declares
    std::vector<uint8_t> pixels; // components() a pixel
    int components() const { return input == JCS_GRAYSCALE ? 1 : input == JCS_CMYK ? 4 : 3; }
};

bool writeJpeg(const std::string& path, const JpegFixture& f)
{
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp)
        return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, fp);
    cinfo.image_width = JDIMENSION(f.width);
    cinfo.image_height = JDIMENSION(f.height);
    cinfo.input_components = f.components();
    cinfo.in_color_space = f.input;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, f.stored);
    // Full resolution in every component: the error left is the codec's
    // rounding, not averaged chroma.
    for (int c = 0; c < cinfo.num_components; ++c)
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t rowBytes = size_t(f.width) * size_t(f.components());
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(f.pixels.data() + cinfo.next_scanline * rowBytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(fp);
    return true;
}

// The RGB (or grey) the written pixels stand for.
std::vector<int> expectedPixels(const JpegFixture& f)
{
    std::vector<int> out;
    const int n = f.components();
    for (size_t at = 0; at < f.pixels.size(); at += size_t(n)) {
        if (f.input != JCS_CMYK) {
            for (int c = 0; c < n; ++c)
                out.push_back(f.pixels[at + size_t(c)]);
            continue;
        }
        // Inverted inks: the stored value is what passes.
        const double black = f.pixels[at + 3] / 255.0;
        for (int c = 0; c < 3; ++c)
            out.push_back(int(f.pixels[at + size_t(c)] * black + 0.5));
    }
    return out;
}

class JpegColourSpaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(dir_.path(), 10));
    }
    void TearDown() override { FileSystem::getInstance().removeAllLoaders(); }

    TempDir dir_;
};

// The largest difference between what was loaded and what the pixels stand
// for; -1 when the shape differs.
int largestError(const ImageInfo& info, const JpegFixture& f)
{
    const std::vector<int> expected = expectedPixels(f);
    const int channels = f.input == JCS_GRAYSCALE ? 1 : 3;
    if (info.width != f.width || info.height != f.height || info.channels != channels ||
        info.layout != (channels == 1 ? IL_LUMINANCE : IL_RGB) || info.data.size() != expected.size())
        return -1;
    int most = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        most = std::max(most, std::abs(int(info.data[i]) - expected[i]));
    return most;
}

// The codec's error at quality 100: the integer DCT's rounding for channels
// stored as they are (grey, RGB, CMYK; 2 seen in 3,000 files), and the
// colour transform's rounding on top of it for YCbCr and YCCK, whose red and
// blue take 1.4 and 1.8 times the chroma's error (4 seen).
int tolerance(const JpegFixture& f)
{
    return f.stored == JCS_YCbCr || f.stored == JCS_YCCK ? 5 : 3;
}

} // namespace

TEST_F(JpegColourSpaceTest, EveryColourSpaceLoadsAsGreyOrRgb)
{
    // One flat colour: (128, 128, 191) as RGB, and as inverted inks whose
    // black lets everything through; the black ink must not pass for alpha.
    struct Case {
        J_COLOR_SPACE input, stored;
        std::vector<uint8_t> pixel;
        std::vector<int> rgb;
    };
    const Case cases[] = {
        {JCS_GRAYSCALE, JCS_GRAYSCALE, {77}, {77}},
        {JCS_RGB, JCS_YCbCr, {128, 128, 191}, {128, 128, 191}},
        {JCS_RGB, JCS_RGB, {128, 128, 191}, {128, 128, 191}},
        {JCS_CMYK, JCS_CMYK, {128, 128, 191, 255}, {128, 128, 191}},
        {JCS_CMYK, JCS_CMYK, {128, 128, 191, 128}, {64, 64, 96}},
        {JCS_CMYK, JCS_YCCK, {128, 128, 191, 255}, {128, 128, 191}},
        {JCS_CMYK, JCS_YCCK, {200, 40, 0, 64}, {50, 10, 0}},
    };
    for (const Case& c : cases) {
        JpegFixture f;
        f.width = f.height = 8;
        f.input = c.input;
        f.stored = c.stored;
        for (int i = 0; i < 64; ++i)
            f.pixels.insert(f.pixels.end(), c.pixel.begin(), c.pixel.end());
        ASSERT_TRUE(writeJpeg(dir_.file("c.jpg"), f));
        ImageInfo info;
        ASSERT_TRUE(ImageUtil::loadImage("c.jpg", info, 0)) << int(c.stored);
        ASSERT_EQ(info.channels, int(c.rgb.size())) << int(c.stored);
        for (size_t i = 0; i < c.rgb.size(); ++i)
            EXPECT_NEAR(info.data[i], c.rgb[i], 2) << int(c.stored) << " channel " << i;
    }
}

RC_GTEST_PROP(JpegColourSpaceGenerated, EveryColourSpaceReadsBackWithinTheCodecsErrorOracleLibjpegWriter, ())
{
    struct Space {
        J_COLOR_SPACE input, stored;
    };
    const Space space = *rc::gen::element(Space{JCS_GRAYSCALE, JCS_GRAYSCALE}, Space{JCS_RGB, JCS_YCbCr},
                                          Space{JCS_RGB, JCS_RGB}, Space{JCS_CMYK, JCS_CMYK},
                                          Space{JCS_CMYK, JCS_YCCK});
    JpegFixture f;
    f.input = space.input;
    f.stored = space.stored;
    f.width = *rc::gen::inRange(1, 40);
    f.height = *rc::gen::inRange(1, 40);
    // Noise, or a random colour with a random ramp (blocks reading as
    // photographs do): at quality 100 every quantisation step is 1, so
    // either keeps only the codec's rounding.
    const int n = f.components();
    const bool noise = *rc::gen::arbitrary<bool>();
    std::vector<int> base, dx, dy;
    for (int c = 0; c < n; ++c) {
        base.push_back(*rc::gen::inRange(0, 256));
        dx.push_back(*rc::gen::inRange(-3, 4));
        dy.push_back(*rc::gen::inRange(-3, 4));
    }
    if (noise)
        f.pixels = *rc::gen::container<std::vector<uint8_t>>(size_t(f.width) * size_t(f.height) * size_t(n),
                                                             rc::gen::arbitrary<uint8_t>());
    else
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                for (int c = 0; c < n; ++c)
                    f.pixels.push_back(uint8_t(std::min(255, std::max(0, base[c] + dx[c] * x + dy[c] * y))));

    TempDir dir;
    FileSystem::getInstance().removeAllLoaders();
    FileSystem::getInstance().addLoader(new NativeFileLoader(dir.path(), 10));
    RC_ASSERT(writeJpeg(dir.file("g.jpg"), f));
    ImageInfo info;
    const bool loaded = ImageUtil::loadImage("g.jpg", info, 0);
    FileSystem::getInstance().removeAllLoaders();
    RC_ASSERT(loaded);
    const int error = largestError(info, f);
    RC_ASSERT(error >= 0);
    RC_ASSERT(error <= tolerance(f));
}
