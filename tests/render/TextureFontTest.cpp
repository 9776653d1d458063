// The texture font: decoding, glyph lookup, quad layout, batching, and text
// read back from a 640 x 480 window in a small font made here and in the
// demo's default font.
#include "render/TextureFont.h"

#include "support/RenderTestSupport.h"
#include "base/io/FileSystem.h"
#include "base/io/ImageInfo.h"
#include "base/io/ImageUtil.h"
#include "base/io/NativeFileLoader.h"
#include "render/GLRenderDevice.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace rendertest;

namespace {

// Checks the texture font at two points of its path. drawText decodes the text, looks up glyphs
// and appends six vertices per character to a batch in memory, where the layout tests read them;
// flush sends the batch to the window and empties it, and only then can pixels be read back.
// Colour, bold face and alignment are state on the font, applied when drawText is called. The
// window is shared by the whole suite, so each test starts by clearing it and makes fonts of its
// own.
const int WIDTH = 640;
const int HEIGHT = 480;
const float BLACK[4] = {0, 0, 0, 1};
const std::string DEMO_DIR = ORV_TEST_DATA_DIR "/../../demo/";

// 4 x 2 cells of 8 x 8 pixels. Glyph 0 is empty, 1 ('A') has its left half
// opaque, 2 ('B') its top half, 3 ('C', 4 pixels wide) all of it; glyphs 4
// to 7 are the bold face, where 5 (bold 'A') has its right half opaque. 'D'
// is glyph 7, the last cell.
TextureFontDesc testFontDesc()
{
    TextureFontDesc desc;
    desc.imageWidth = 32;
    desc.imageHeight = 16;
    desc.columns = 4;
    desc.rows = 2;
    desc.boldOffset = 4;
    // Differs from both glyph widths, 8 and 4, so a monospaced advance cannot be mistaken for a
    // proportional one.
    desc.monoSpaceGlyphWidth = 6;
    desc.glyphWidths = {8, 8, 8, 4, 8, 8, 8, 8};
    desc.pixels.assign(32 * 16 * 4, 0);
    // Fills a rectangle inside one cell, with x1 and y1 exclusive and y counted down from the
    // cell's top row.
    auto opaque = [&](unsigned glyph, unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
        for (unsigned y = y0; y < y1; ++y)
            for (unsigned x = x0; x < x1; ++x) {
                // Cell row and column come from the glyph number with four cells per row. Glyph 5
                // at x = 4, y = 0 is in row 1, column 1: pixel (1 * 8 + 0) * 32 + 1 * 8 + 4 = 268,
                // byte 1072.
                size_t pixel = (size_t(glyph / 4 * 8 + y) * 32 + glyph % 4 * 8 + x) * 4;
                desc.pixels[pixel] = desc.pixels[pixel + 1] = desc.pixels[pixel + 2] = desc.pixels[pixel + 3] = 255;
            }
    };
    opaque(1, 0, 0, 4, 8);
    opaque(2, 0, 0, 8, 4);
    opaque(3, 0, 0, 8, 8);
    opaque(5, 4, 0, 8, 8);
    desc.charMap.assign(TextureFontDesc::CHAR_MAP_SIZE, TextureFontDesc::NO_GLYPH);
    desc.charMap[' '] = 0;
    desc.charMap['A'] = 1;
    desc.charMap['B'] = 2;
    desc.charMap['C'] = 3;
    // Adding the bold offset gives 7 + 4 = 11, past the last cell, which is what the clamping test
    // needs.
    desc.charMap['D'] = 7;
    return desc;
}

class TextureFontTest : public ::testing::Test {
protected:
    // One window serves all tests. If opening it fails the TestWindow object still exists, so
    // SetUp checks the window inside it before taking the device.
    static void SetUpTestSuite()
    {
        window_ = new TestWindow();
        ASSERT_TRUE(window_->open(WIDTH, HEIGHT));
    }
    static void TearDownTestSuite()
    {
        delete window_;
        window_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(window_->window(), nullptr);
        d = window_->device();
        FileSystem::getInstance().removeAllLoaders();
        // Must come before a TextureFont is made, because the constructor loads font.cg through
        // the file system.
        FileSystem::getInstance().addLoader(new NativeFileLoader(DEMO_DIR, 10));
        d->setViewport(0, 0, WIDTH, HEIGHT);
        // Removes what the previous test drew, so pixels no quad touches read as black.
        d->clear(CLEAR_COLOR, BLACK, 1.0f, 0);
    }
    void TearDown() override { FileSystem::getInstance().removeAllLoaders(); }

    static TestWindow* window_;
    GLRenderDevice* d = nullptr;
};

TestWindow* TextureFontTest::window_ = nullptr;

TEST_F(TextureFontTest, DrawsGlyphPixelsWhereExpected)
{
    TextureFont font(*d, testFontDesc());
    ASSERT_TRUE(font.isValid());
    ASSERT_NE(font.getProgram(), nullptr); // the demo's font.cg compiles
    // Sizes and y are fractions of the window height, x of its width, so 32 / 480 is 32 pixels and
    // 100 / 640 is column 100.
    const float size = 32.0f / HEIGHT;
    font.setColor(1, 0, 0, 1);
    font.drawText(100.0f / WIDTH, 100.0f / HEIGHT, size, false, "A");
    font.drawText(200.0f / WIDTH, 100.0f / HEIGHT, size, false, "B");
    // The first two strings are still waiting in the batch, so this change of face and colour must
    // not reach them. They stay red because the colour is stored in their vertices.
    font.setBold(true);
    font.setColor(0, 1, 0, 1);
    font.drawText(300.0f / WIDTH, 100.0f / HEIGHT, size, false, "A");
    font.setBold(false);
    font.flush();
    EXPECT_EQ(font.getVertexCount(), 0u);
    // flush has to unbind its program, or whatever is drawn next would run through the font's
    // shader.
    EXPECT_EQ(d->getFragmentShader(), nullptr);

    // Each quad covers 32 x 32 pixels from its (x, y), y from the bottom.
    EXPECT_RGB_NEAR(pixelAt(106, 116), 255, 0, 0, 2); // left half of A
    EXPECT_RGB_NEAR(pixelAt(126, 116), 0, 0, 0, 2);
    EXPECT_RGB_NEAR(pixelAt(216, 126), 255, 0, 0, 2); // top half of B
    EXPECT_RGB_NEAR(pixelAt(216, 106), 0, 0, 0, 2);
    EXPECT_RGB_NEAR(pixelAt(326, 116), 0, 255, 0, 2); // right half of bold A
    EXPECT_RGB_NEAR(pixelAt(306, 116), 0, 0, 0, 2);
    // Just outside the first quad, which spans 100 to 132 both ways: 90 is left of it and 140
    // above it.
    EXPECT_RGB_NEAR(pixelAt(90, 116), 0, 0, 0, 0);
    EXPECT_RGB_NEAR(pixelAt(106, 140), 0, 0, 0, 0);
}

TEST_F(TextureFontTest, DefaultFontGlyphLandsPixelForPixel)
{
    ImageInfo image;
    ASSERT_TRUE(ImageUtil::loadImage((DEMO_DIR + "shared/font/defaultFont.png").c_str(), image, 0));
    ASSERT_EQ(image.channels, 4);
    const unsigned cell = 16; // the demo font's charWidth and charHeight
    TextureFontDesc desc;
    desc.imageWidth = unsigned(image.width);
    desc.imageHeight = unsigned(image.height);
    desc.columns = desc.imageWidth / cell;
    desc.rows = desc.imageHeight / cell;
    desc.glyphWidths.assign(desc.columns * desc.rows, int(cell));
    desc.pixels = image.data;
    desc.charMap.assign(TextureFontDesc::CHAR_MAP_SIZE, TextureFontDesc::NO_GLYPH);
    // The image starts at the space character, so 'H' (72) is glyph 40.
    for (unsigned code = 32; code < 128; ++code)
        desc.charMap[code] = uint16_t(code - 32);
    TextureFont font(*d, desc);
    ASSERT_TRUE(font.isValid());

    // One image pixel per screen pixel: the quad's pixels are the cell's
    // alpha (white glyphs blended over black), its first row at the top.
    const int x0 = 300, y0 = 200;
    font.drawText(float(x0) / WIDTH, float(y0) / HEIGHT, float(cell) / HEIGHT, false, "H");
    font.flush();
    const unsigned glyph = 'H' - 32;
    int lit = 0, wrong = 0;
    for (unsigned j = 0; j < cell; ++j)
        for (unsigned i = 0; i < cell; ++i) {
            size_t texel = (size_t(glyph / desc.columns * cell + j) * desc.imageWidth + glyph % desc.columns * cell + i);
            int alpha = image.data[texel * 4 + 3];
            Rgb screen = pixelAt(x0 + int(i), y0 + int(cell - 1 - j));
            // Image rows run down and window rows up: row 0 of the cell is read at y0 + 15 and row
            // 15 at y0.
            lit += screen[0] > 128;
            wrong += std::abs(screen[0] - alpha) > 8;
        }
    // Without this an empty cell on a black window would match everywhere and the test would pass
    // with nothing drawn.
    EXPECT_GT(lit, 20);
    EXPECT_EQ(wrong, 0);
}

// A sequence cut off by the terminating zero gives no code point, and the bytes after the zero
// must stay unread. In the complete case C3 A9, the low bits combine as 3 * 64 + 0x29 = 0xE9.
TEST_F(TextureFontTest, DecodingStopsAtTheEndOfTheText)
{
    struct Case {
        std::string bytes; // may hold bytes after the terminating zero
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {"Az", {0x41, 0x7A}},
        {"\xC3\xA9", {0xE9}},
        {"\xE2\x82\xAC!", {0x20AC, 0x21}},
        {std::string("a\xC3\0\xA9", 4), {0x61}},
        {std::string("\xE2\x82\0\xAC\x41", 5), {}},
        {std::string("\xE2\0\x82\xAC", 4), {}},
        {"", {}},
    };
    TextureFont font(*d, testFontDesc());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        unsigned count = font.decodeUtf8(c.bytes.c_str());
        std::vector<uint32_t> decoded(font.getCodePoints(), font.getCodePoints() + count);
        EXPECT_EQ(decoded, c.expected);
    }
}

TEST_F(TextureFontTest, MissingCharactersWarnOnceAndUseGlyphZero)
{
    TextureFont font(*d, testFontDesc());
    // Created after the font, so messages from its construction stay out of the exact comparison.
    RecordingLogSink log;
    // The literal is split because a hex escape takes every hex digit that follows, and the 'A'
    // would become part of \xAC.
    font.drawText(0.1f, 0.1f, 0.1f, false, "\xE2\x82\xAC" "A\xE2\x82\xAC");
    font.drawText(0.1f, 0.3f, 0.1f, false, "\xE2\x82\xAC");
    EXPECT_EQ(log.text(), "Warning: Character 8364not found in texture font.");
    // Missing characters still get quads: four characters over the two calls, six vertices each.
    ASSERT_EQ(font.getVertexCount(), 24u);
    EXPECT_EQ(font.getVertices()[0].u, 0.0f); // glyph 0
    EXPECT_EQ(font.getVertices()[0].v, 0.0f);
    EXPECT_EQ(font.getVertices()[6].u, 0.25f); // glyph 1
}

// The bold glyph is the regular one plus boldOffset, limited to the last cell: 'A' becomes 1 + 4 =
// 5, 'D' would be 11 and stays 7. With an offset of 0 the bold flag changes nothing.
TEST_F(TextureFontTest, BoldFaceAndLastCellClamp)
{
    TextureFontDesc regular = testFontDesc();
    regular.boldOffset = 0;
    TextureFont boldFont(*d, testFontDesc());
    TextureFont plainFont(*d, regular);
    struct Case {
        TextureFont* font;
        bool bold;
        uint32_t code;
        unsigned glyph;
    };
    const Case cases[] = {
        {&boldFont, false, 'A', 1}, {&boldFont, true, 'A', 5}, {&boldFont, true, 'D', 7},
        {&boldFont, false, 'D', 7}, {&plainFont, true, 'A', 1}, {&plainFont, true, 'C', 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << char(c.code) << " bold " << c.bold);
        c.font->setBold(c.bold);
        EXPECT_EQ(c.font->getGlyph(c.code), c.glyph);
    }
}

TEST_F(TextureFontTest, QuadsFollowAlignmentAndGlyphAdvances)
{
    // size 0.1 is 48 virtual units; a glyph advances 48 / 8 x width - 0.01.
    const float advanceA = 48.0f / 8.0f * 8.0f - 0.01f;
    const float advanceC = 48.0f / 8.0f * 4.0f - 0.01f;
    const float advanceMono = 48.0f / 8.0f * 6.0f - 0.01f;
    struct Case {
        int alignment;
        bool monospace;
        float firstLeft; // relative to x
        float step;
    };
    // The columns sum to 47.99 + 23.99 = 71.98 for "AC", and monospaced to 2 * 35.99, also 71.98.
    // Both right-aligned rows therefore start at the same place, and only the step tells them
    // apart. Alignment 7 is no known value and behaves like 0.
    const Case cases[] = {
        {0, false, 0.0f, advanceA},
        {1, false, -0.5f * (advanceA + advanceC), advanceA},
        {2, false, -(advanceA + advanceC), advanceA},
        {7, false, 0.0f, advanceA},
        {2, true, -2.0f * advanceMono, advanceMono},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alignment << " " << c.monospace);
        TextureFont font(*d, testFontDesc());
        font.setAlignment(c.alignment);
        font.drawText(0.5f, 0.25f, 0.1f, c.monospace, "AC");
        ASSERT_EQ(font.getVertexCount(), 12u);
        const TextureFont::Vertex* v = font.getVertices();
        EXPECT_NEAR(v[0].x, 320.0f + c.firstLeft, 1e-3);
        EXPECT_NEAR(v[6].x, v[0].x + c.step, 1e-3);
        // (left, top), (left, bottom), (right, bottom), (right, bottom), (right, top), (left, top)
        const float xs[6] = {0, 0, 48, 48, 48, 0};
        const float ys[6] = {48, 0, 0, 0, 48, 48};
        const float us[6] = {0.75f, 0.75f, 1.0f, 1.0f, 1.0f, 0.75f}; // glyph 3: column 3
        const float vs[6] = {0.0f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f};
        for (int k = 0; k < 6; ++k) {
            EXPECT_NEAR(v[6 + k].x, v[6].x + xs[k], 1e-3);
            EXPECT_NEAR(v[6 + k].y, 120.0f + ys[k], 1e-3);
            EXPECT_EQ(v[6 + k].z, 0.0f);
            EXPECT_EQ(v[6 + k].u, us[k]);
            EXPECT_EQ(v[6 + k].v, vs[k]);
        }
    }
}

TEST_F(TextureFontTest, LinesStepDownByOnePointOneSizes)
{
    TextureFont font(*d, testFontDesc());
    font.drawText(0.25f, 0.5f, 0.05f, false, "A\n\nB");
    ASSERT_EQ(font.getVertexCount(), 12u); // the empty line has no quads but counts
    const TextureFont::Vertex* v = font.getVertices();
    EXPECT_NEAR(v[1].y, 0.5f * HEIGHT, 1e-3);                   // bottom of line 0
    // Two line steps of 0.05 * 1.1 put the baseline at 0.39 of the height, or 187.2. Vertices 1
    // and 7 are the bottom left corners of the two quads.
    EXPECT_NEAR(v[7].y, (0.5f - 0.05f * 2 * 1.1f) * HEIGHT, 1e-3); // bottom of line 2
    EXPECT_EQ(v[7].x, v[1].x);
}

TEST_F(TextureFontTest, BatchGrowsKeepingEarlierQuadsAndFlushEmptiesIt)
{
    TextureFont font(*d, testFontDesc());
    EXPECT_EQ(font.getBatchCapacity(), 4096u);
    font.setColor(0.5f, 0.25f, 1.0f, 1.0f);
    font.drawText(0.1f, 0.1f, 0.05f, false, "B");
    // A copy and not a reference, as growing the batch may move the vertices.
    const TextureFont::Vertex first = font.getVertices()[0];
    const std::string longText(1000, 'A');
    font.drawText(0.0f, 0.5f, 0.01f, false, longText.c_str());
    ASSERT_EQ(font.getVertexCount(), 6006u);
    // Growth adds the needed vertices and 128 spare ones to the old capacity, giving 10224, and
    // does not subtract the room still free.
    EXPECT_EQ(font.getBatchCapacity(), 4096u + 6000u + 128u);
    const TextureFont::Vertex& kept = font.getVertices()[0];
    EXPECT_EQ(kept.x, first.x);
    EXPECT_EQ(kept.y, first.y);
    EXPECT_EQ(kept.u, first.u);
    // Products are cut, not rounded: 0.5 * 255 = 127.5 gives 127 and 0.25 * 255 = 63.75 gives 63.
    EXPECT_EQ(kept.r, 127);
    EXPECT_EQ(kept.g, 63);
    EXPECT_EQ(kept.b, 255);
    font.flush();
    EXPECT_EQ(font.getVertexCount(), 0u);
    // The vertex buffer is sized by the vertices flushed, not by the larger capacity of the batch.
    EXPECT_EQ(font.getVertexBufferCapacity(), 6006u);
    font.drawText(0.1f, 0.1f, 0.05f, false, "AB");
    font.flush();
    EXPECT_EQ(font.getVertexBufferCapacity(), 6006u); // never shrinks
}

// The product with 255 is cut to an integer and its low byte kept, so colours outside 0 to 1 wrap:
// 1.5 gives 382 - 256 = 126, and -0.5 gives -127 + 256 = 129. Products too large for an int end at
// 255 or 0 by their sign, and NaN at 0; a bare cast of such values would be undefined in C++.
TEST_F(TextureFontTest, ColourBytesKeepTheLowBitsOfTheTruncatedProduct)
{
    struct Case {
        float component;
        int byte;
    };
    const Case cases[] = {
        {1.0f, 255}, {0.5f, 127}, {0.0f, 0},     {1.5f, 126},  {-0.5f, 129}, {2.0f, 254},
        {1e20f, 255}, {-1e20f, 0}, {std::numeric_limits<float>::infinity(), 255},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.component);
        EXPECT_EQ(TextureFont::colorByte(c.component), c.byte);
    }
    TextureFont font(*d, testFontDesc());
    font.setColor(1.5f, -0.5f, 0.5f, 1.0f);
    const uint8_t expected[4] = {126, 129, 127, 255};
    EXPECT_EQ(std::vector<uint8_t>(font.getColor(), font.getColor() + 4),
              std::vector<uint8_t>(expected, expected + 4));
}

TEST_F(TextureFontTest, DescriptionsWithoutCellsAreRefused)
{
    struct Case {
        unsigned columns, rows, imageWidth;
        size_t pixelBytes;
        const char* log;
    };
    // Each row breaks one rule. A width of 3 over 4 columns divides to cells of 0 pixels, and 2047
    // bytes is one short of 32 * 16 * 4.
    const Case cases[] = {
        {0, 2, 32, 2048, "Error: Texture font refused: it has no glyph columns or rows (0 x 2 cells, 32 x 16 pixels)\n"},
        {4, 0, 32, 2048, "Error: Texture font refused: it has no glyph columns or rows (4 x 0 cells, 32 x 16 pixels)\n"},
        {4, 2, 3, 2048, "Error: Texture font refused: its glyph cells are smaller than a pixel (4 x 2 cells, 3 x 16 pixels)\n"},
        {4, 2, 32, 2047, "Error: Texture font refused: its image holds fewer pixels than its size (4 x 2 cells, 32 x 16 pixels)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        TextureFontDesc desc = testFontDesc();
        desc.columns = c.columns;
        desc.rows = c.rows;
        desc.imageWidth = c.imageWidth;
        desc.pixels.resize(c.pixelBytes);
        RecordingLogSink log;
        TextureFont font(*d, desc);
        EXPECT_FALSE(font.isValid());
        EXPECT_EQ(log.text(), c.log);
        // A refused font must remain callable: drawing adds no vertices and flushing an empty
        // batch does no harm.
        font.drawText(0.1f, 0.1f, 0.1f, false, "AB");
        EXPECT_EQ(font.getVertexCount(), 0u);
        font.flush();
    }
}

TEST_F(TextureFontTest, WithoutItsProgramFileTheFontDrawsUnprogrammed)
{
    // Has to happen before the font is constructed, since that is when the program file is opened.
    FileSystem::getInstance().removeAllLoaders();
    RecordingLogSink log;
    TextureFont font(*d, testFontDesc());
    EXPECT_EQ(font.getProgram(), nullptr);
    EXPECT_TRUE(log.contains("Error: Can't open shared/shader/font.cg\n")) << log.text();
    font.setColor(0, 0, 1, 1);
    // 'C' fills its whole cell, so the centre of the quad shows the plain vertex colour blended
    // through the texture.
    font.drawText(100.0f / WIDTH, 100.0f / HEIGHT, 32.0f / HEIGHT, false, "C");
    font.flush();
    EXPECT_RGB_NEAR(pixelAt(116, 116), 0, 0, 255, 2);
}

} // namespace
