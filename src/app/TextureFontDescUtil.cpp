// Building the texture font's description from its file and glyph image.
#include "app/TextureFontDescUtil.h"

#include "base/io/ImageInfo.h"
#include "base/io/ImageUtil.h"
#include "base/io/XMLConfigFile.h"
#include "base/util/PathUtil.h"

#include <cstdio>

// Turns a font description and its glyph image into a TextureFontDesc. The overload taking a path
// loads both and passes them to the other, which cuts the image into a grid of cells, measures
// each glyph from its alpha, fills the character map and then applies the forced widths. Forced
// widths find their glyphs through the map, so the map must be complete first. Each check that can
// fail runs before the first write to the result, so a false return leaves it as it was.
bool TextureFontDescUtil::build(const std::string& fontFile, TextureFontDesc& out)
{
    XMLConfigFile font(fontFile, "defaultFont", false);
    if (!font.isLoaded())
        return false;
    // The texture name is taken relative to the description's own folder.
    std::string folder;
    PathUtil::getDirectory(fontFile, folder);
    const char* texture = font.getValue("font.texture");
    if (!texture)
        return false;
    ImageInfo image;
    if (!ImageUtil::loadImage((folder + texture).c_str(), image, 0))
        return false;
    return build(font, image, out);
}

bool TextureFontDescUtil::build(const Properties& font, const ImageInfo& image, TextureFontDesc& out)
{
    if (image.channels != 4 || image.componentType != 1 || image.width <= 0 || image.height <= 0)
        return false;
    const unsigned width = static_cast<unsigned>(image.width);
    const unsigned height = static_cast<unsigned>(image.height);
    // The scan and the final copy below index the pixels without further checks, so the data must
    // cover the whole image here. Extra bytes are allowed and ignored.
    if (image.data.size() < size_t(width) * height * 4)
        return false;

    // The cell size comes from the file: a missing or zero value would
    // divide by zero, and a cell larger than the image leaves no glyph.
    const int charWidth = font.getInt("font.charWidth");
    const int charHeight = font.getInt("font.charHeight");
    if (charWidth <= 0 || charHeight <= 0)
        return false;
    const unsigned columns = width / static_cast<unsigned>(charWidth);
    const unsigned rows = height / static_cast<unsigned>(charHeight);
    if (columns == 0 || rows == 0)
        return false;
    // The cell is the image divided by the whole number of columns, so it can be wider than the
    // file asks: 256 pixels with a charWidth of 30 give 8 columns of 32.
    const unsigned cellWidth = width / columns;
    const unsigned cellHeight = height / rows;
    const unsigned glyphCount = columns * rows;

    out.imageWidth = width;
    out.imageHeight = height;
    out.columns = columns;
    out.rows = rows;
    // Bold glyphs fill the second half of the table: 256 cells give an offset of 128. Zero means
    // there is no bold half.
    out.boldOffset = font.getBool("font.hasBold") ? glyphCount / 2 : 0;
    out.monoSpaceGlyphWidth =
        static_cast<int>(static_cast<int>(font.getFloat("font.monoSpaceGlyphWidth")) * cellWidth);

    out.glyphWidths.assign(glyphCount, 0);
    for (unsigned row = 0; row < rows; ++row) {
        for (unsigned column = 0; column < columns; ++column) {
            // Columns are scanned left to right, so this ends as the rightmost one holding a pixel
            // with alpha above 128.
            unsigned lastX = 0;
            for (unsigned x = 0; x < cellWidth; ++x) {
                for (unsigned y = 0; y < cellHeight; ++y) {
                    size_t pixel = size_t(row * cellHeight + y) * width + column * cellWidth + x;
                    if (image.data[pixel * 4 + 3] > 128)
                        lastX = x;
                }
            }
            // Zero means a blank cell or ink in the first column alone, and gets 70% of the cell.
            // With 32-pixel cells a blank one becomes 22 wide, while a last inked column of 21
            // gives 18.
            int glyphWidth = lastX == 0 ? static_cast<int>(cellWidth * 0.7f) : static_cast<int>(lastX * 0.9f);
            out.glyphWidths[row * columns + column] = glyphWidth;
        }
    }

    // The maps and forced widths come from the file: indices that fall
    // outside the character map or the glyph table are skipped rather than
    // written past the arrays.
    out.charMap.assign(TextureFontDesc::CHAR_MAP_SIZE, TextureFontDesc::NO_GLYPH);
    char element[96];
    char key[128];
    const int mapCount = font.getInt("font.maps#count");
    for (int i = 0; i < mapCount; ++i) {
        std::snprintf(element, sizeof element, "font.maps.map(%d)", i);
        std::snprintf(key, sizeof key, "%s#from", element);
        const long from = font.getInt(key);
        std::snprintf(key, sizeof key, "%s#to", element);
        const long to = font.getInt(key);
        std::snprintf(key, sizeof key, "%s#len", element);
        const long len = font.getInt(key);
        // Here from is a glyph index and to a character code: from 0, to 65, len 3 maps codes 65
        // to 67 to glyphs 0 to 2. Where ranges overlap, the later map wins.
        for (long k = 0; k < len; ++k) {
            const long code = to + k;
            const long glyph = from + k;
            if (code < 0 || code >= TextureFontDesc::CHAR_MAP_SIZE || glyph < 0 || glyph >= TextureFontDesc::NO_GLYPH)
                continue;
            out.charMap[code] = static_cast<uint16_t>(glyph);
        }
    }

    const int forcedCount = font.getInt("font.forceGlyphWidths#count");
    for (int i = 0; i < forcedCount; ++i) {
        std::snprintf(element, sizeof element, "font.forceGlyphWidths.forceGlyphWidth(%d)", i);
        std::snprintf(key, sizeof key, "%s#from", element);
        const long from = font.getInt(key);
        std::snprintf(key, sizeof key, "%s#len", element);
        const long len = font.getInt(key);
        std::snprintf(key, sizeof key, "%s#width", element);
        // The file gives the width as a fraction of the cell: 0.5 of a 32-pixel cell is 16.
        const int forcedWidth = static_cast<int>(font.getFloat(key) * cellWidth);
        for (long k = 0; k < len; ++k) {
            // Unlike in the maps, from is a character code here.
            const long code = from + k;
            if (code < 0 || code >= TextureFontDesc::CHAR_MAP_SIZE)
                continue;
            const unsigned glyph = out.charMap[code];
            if (glyph == TextureFontDesc::NO_GLYPH)
                continue;
            // The map accepts any index below NO_GLYPH, which can lie beyond the cells this image
            // has.
            if (glyph < glyphCount)
                out.glyphWidths[glyph] = forcedWidth;
            // The bold twin gets the same width: with an offset of 128, forcing glyph 5 also sets
            // 133.
            if (out.boldOffset != 0 && glyph + out.boldOffset < glyphCount)
                out.glyphWidths[glyph + out.boldOffset] = forcedWidth;
        }
    }

    out.pixels.assign(image.data.begin(), image.data.begin() + size_t(width) * height * 4);
    return true;
}
