// The record the texture font is built from: the glyph image cut into a grid
// of cells, each glyph's width, and the map from character code to glyph.
#pragma once

#include <cstdint>
#include <vector>

struct TextureFontDesc {
    static constexpr uint16_t NO_GLYPH = 0xFFFF;
    static constexpr int CHAR_MAP_SIZE = 65536;

    unsigned imageWidth = 0;
    unsigned imageHeight = 0;
    unsigned columns = 0;
    unsigned rows = 0;
    // Glyphs from here on are the bold face; 0 without one.
    unsigned boldOffset = 0;
    int monoSpaceGlyphWidth = 0;
    std::vector<int> glyphWidths;     // columns x rows, pixels, row-major
    std::vector<uint8_t> pixels;      // RGBA, rows as loaded
    std::vector<uint16_t> charMap;    // CHAR_MAP_SIZE glyph numbers
};
