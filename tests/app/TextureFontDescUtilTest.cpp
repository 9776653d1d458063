// Reading the default font's description: glyph widths, the character map,
// forced widths, and font files that would overrun the tables or divide by 0.
#include "app/TextureFontDescUtil.h"
#include "AppTestSupport.h"
#include "base/io/ImageInfo.h"
#include "base/io/XMLConfigFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// An RGBA image of columns x rows cells of 10 x 10 pixels, all transparent.
ImageInfo makeImage(int columns, int rows)
{
    ImageInfo image;
    image.width = columns * 10;
    image.height = rows * 10;
    image.channels = 4;
    image.componentType = 1;
    image.bitDepth = 8;
    image.layout = IL_RGBA;
    image.data.assign(size_t(image.width) * image.height * 4, 0);
    return image;
}

void setOpaque(ImageInfo& image, int x, int y)
{
    image.data[(size_t(y) * image.width + x) * 4 + 3] = 255;
}

class TextureFontDescUtilTest : public ::testing::Test {
protected:
    void SetUp() override { ensureFolderLoader(); }

    std::unique_ptr<XMLConfigFile> font(const std::string& body)
    {
        dir_.writeFile("font.xml", "<font>" + body + "</font>");
        return std::make_unique<XMLConfigFile>(dir_.path() + "font.xml", "defaultFont", false);
    }

    TempDir dir_;
};

TEST_F(TextureFontDescUtilTest, GlyphWidthsFromTheLastOpaqueColumn)
{
    ImageInfo image = makeImage(2, 1);
    setOpaque(image, 0, 3);       // glyph 0: first column only, counts as empty
    setOpaque(image, 10 + 7, 9);  // glyph 1: last opaque x is 7
    auto file = font("<charWidth>10</charWidth><charHeight>10</charHeight>");
    TextureFontDesc desc;
    ASSERT_TRUE(TextureFontDescUtil::build(*file, image, desc));
    EXPECT_EQ(2u, desc.columns);
    EXPECT_EQ(1u, desc.rows);
    ASSERT_EQ(2u, desc.glyphWidths.size());
    EXPECT_EQ(7, desc.glyphWidths[0]);  // 10 x 0.7
    EXPECT_EQ(6, desc.glyphWidths[1]);  // 7 x 0.9
    EXPECT_EQ(TextureFontDesc::NO_GLYPH, desc.charMap['A']);
}

TEST_F(TextureFontDescUtilTest, MapsAndForcedWidthsStayInsideTheirTables)
{
    ImageInfo image = makeImage(4, 1);
    auto file = font("<charWidth>10</charWidth><charHeight>10</charHeight><hasBold>true</hasBold>"
                     "<maps count=\"4\">"
                     "<map from=\"0\" to=\"65\" len=\"2\"/>"
                     "<map from=\"1\" to=\"66\" len=\"1\"/>"        // later maps win
                     "<map from=\"3\" to=\"65530\" len=\"20\"/>"    // runs past the character map
                     "<map from=\"0\" to=\"-5\" len=\"6\"/>"        // starts before it
                     "</maps>"
                     "<forceGlyphWidths count=\"3\">"
                     "<forceGlyphWidth from=\"65\" len=\"1\" width=\"0.5\"/>"
                     "<forceGlyphWidth from=\"90\" len=\"1\" width=\"0.9\"/>"      // no glyph: ignored
                     "<forceGlyphWidth from=\"65530\" len=\"100\" width=\"0.3\"/>" // glyphs past the table
                     "</forceGlyphWidths>");
    TextureFontDesc desc;
    ASSERT_TRUE(TextureFontDescUtil::build(*file, image, desc));
    ASSERT_EQ(65536u, desc.charMap.size());
    EXPECT_EQ(2u, desc.boldOffset);
    EXPECT_EQ(0, desc.charMap['A']);
    EXPECT_EQ(1, desc.charMap['B']);
    EXPECT_EQ(3, desc.charMap[65530]);
    EXPECT_EQ(8, desc.charMap[65535]);
    EXPECT_EQ(5, desc.charMap[0]);
    EXPECT_EQ(5, desc.glyphWidths[0]);      // forced 0.5 x 10
    EXPECT_EQ(5, desc.glyphWidths[2]);      // and its bold twin
    EXPECT_EQ(3, desc.glyphWidths[3]);      // glyph 3 from the last forced run
    EXPECT_EQ(7, desc.glyphWidths[1]);      // untouched
}

TEST_F(TextureFontDescUtilTest, RefusesMissingZeroOrOversizedCells)
{
    ImageInfo image = makeImage(2, 2);
    for (const char* body : {"<charHeight>10</charHeight>", "<charWidth>0</charWidth><charHeight>10</charHeight>",
                             "<charWidth>10</charWidth><charHeight>-4</charHeight>",
                             "<charWidth>30</charWidth><charHeight>10</charHeight>"}) {
        auto file = font(body);
        TextureFontDesc desc;
        EXPECT_FALSE(TextureFontDescUtil::build(*file, image, desc)) << body;
    }
    ImageInfo rgb = makeImage(2, 2);
    rgb.channels = 3;
    auto file = font("<charWidth>10</charWidth><charHeight>10</charHeight>");
    TextureFontDesc desc;
    EXPECT_FALSE(TextureFontDescUtil::build(*file, rgb, desc));
}

TEST_F(TextureFontDescUtilTest, ReadsTheFileAndItsImage)
{
    TextureFontDesc desc;
    EXPECT_FALSE(TextureFontDescUtil::build(dir_.path() + "missing.xml", desc));
    dir_.writeFile("font.xml", "<font><texture>none.png</texture><charWidth>8</charWidth>"
                               "<charHeight>8</charHeight></font>");
    EXPECT_FALSE(TextureFontDescUtil::build(dir_.path() + "font.xml", desc));
}

// The demo's own font: every printable glyph advances past its last inked
// column, in both modes, so neighbouring letters never overlap or collapse.
TEST_F(TextureFontDescUtilTest, TheDemoFontsAdvancesClearEveryGlyph)
{
    const std::string file = std::string(ORV_TEST_DATA_DIR) + "/../../demo/shared/font/defaultFont.xml";
    TextureFontDesc desc;
    ASSERT_TRUE(TextureFontDescUtil::build(file, desc));
    ASSERT_GT(desc.columns * desc.rows, 0u);
    const unsigned cellWidth = desc.imageWidth / desc.columns;
    const unsigned cellHeight = desc.imageHeight / desc.rows;
    for (unsigned code = 33; code < 127; ++code) {
        const unsigned glyph = desc.charMap[code];
        ASSERT_NE(TextureFontDesc::NO_GLYPH, glyph) << code;
        const unsigned left = glyph % desc.columns * cellWidth, top = glyph / desc.columns * cellHeight;
        int inkEnd = 0;  // one past the last column with an opaque pixel
        for (unsigned y = top; y < top + cellHeight; ++y)
            for (unsigned x = left; x < left + cellWidth; ++x)
                if (desc.pixels[(size_t(y) * desc.imageWidth + x) * 4 + 3] > 128)
                    inkEnd = std::max(inkEnd, int(x - left) + 1);
        ASSERT_GT(inkEnd, 0) << "glyph for " << code << " is empty";
        EXPECT_GT(desc.glyphWidths[glyph], inkEnd) << "character " << code;
        EXPECT_GT(desc.monoSpaceGlyphWidth, inkEnd) << "character " << code;
    }
    EXPECT_GT(desc.glyphWidths[desc.charMap[' ']], 0);
}

} // namespace
