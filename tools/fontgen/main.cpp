// fontgen OUTPUT.png: draws the hand-made 3 x 5 bitmap font, scaled by 3,
// into 16 x 16 pixel cells, 16 columns by 6 rows, for the characters 32 to
// 127 in order (lower case drawn as upper case). White, alpha from the bits.
#include <png.h>

#include <cstdio>
#include <vector>

namespace {

// Five rows of three bits, the left pixel in the high bit.
struct Glyph {
    // Index 0 is the top row; bits above the low three are never looked at.
    unsigned char rows[5];
};

// Pasting 0b in front lets the arguments be written as a picture of the glyph. Without it 010
// would be an octal 8 instead of the middle pixel.
#define G(a, b, c, d, e) {{0b##a, 0b##b, 0b##c, 0b##d, 0b##e}}

// Indexed by code - 32, so the 33 entries must stay in character order without gaps; one added or
// dropped shifts every later glyph and still compiles.
const Glyph punctuationAndDigits[] = {
    G(000, 000, 000, 000, 000), // space
    G(010, 010, 010, 000, 010), // !
    G(101, 101, 000, 000, 000), // "
    G(101, 111, 101, 111, 101), // #
    G(011, 110, 010, 011, 110), // $
    G(101, 001, 010, 100, 101), // %
    G(010, 101, 010, 101, 011), // &
    G(010, 010, 000, 000, 000), // '
    G(001, 010, 010, 010, 001), // (
    G(100, 010, 010, 010, 100), // )
    G(000, 101, 010, 101, 000), // *
    G(000, 010, 111, 010, 000), // +
    G(000, 000, 000, 010, 100), // ,
    G(000, 000, 111, 000, 000), // -
    G(000, 000, 000, 000, 010), // .
    G(001, 001, 010, 100, 100), // /
    G(111, 101, 101, 101, 111), // 0
    G(010, 110, 010, 010, 111), // 1
    G(111, 001, 111, 100, 111), // 2
    G(111, 001, 111, 001, 111), // 3
    G(101, 101, 111, 001, 001), // 4
    G(111, 100, 111, 001, 111), // 5
    G(111, 100, 111, 101, 111), // 6
    G(111, 001, 001, 010, 010), // 7
    G(111, 101, 111, 101, 111), // 8
    G(111, 101, 111, 001, 111), // 9
    G(000, 010, 000, 010, 000), // :
    G(000, 010, 000, 010, 100), // ;
    G(001, 010, 100, 010, 001), // <
    G(000, 111, 000, 111, 000), // =
    G(100, 010, 001, 010, 100), // >
    G(111, 001, 010, 000, 010), // ?
    G(010, 101, 111, 100, 011), // @
};

// Indexed from A; glyphFor uses the same 26 entries for both cases.
const Glyph letters[] = {
    G(010, 101, 111, 101, 101), G(110, 101, 110, 101, 110), G(011, 100, 100, 100, 011), // A B C
    G(110, 101, 101, 101, 110), G(111, 100, 110, 100, 111), G(111, 100, 110, 100, 100), // D E F
    G(011, 100, 101, 101, 011), G(101, 101, 111, 101, 101), G(111, 010, 010, 010, 111), // G H I
    G(001, 001, 001, 101, 010), G(101, 101, 110, 101, 101), G(100, 100, 100, 100, 111), // J K L
    G(101, 111, 111, 101, 101), G(110, 101, 101, 101, 101), G(010, 101, 101, 101, 010), // M N O
    G(110, 101, 110, 100, 100), G(010, 101, 101, 110, 011), G(110, 101, 110, 101, 101), // P Q R
    G(011, 100, 010, 001, 110), G(111, 010, 010, 010, 010), G(101, 101, 101, 101, 111), // S T U
    G(101, 101, 101, 101, 010), G(101, 101, 111, 111, 101), G(101, 101, 010, 101, 101), // V W X
    G(101, 101, 010, 010, 010), G(111, 001, 010, 100, 111),                              // Y Z
};

// Codes 91 to 96, between the two runs of letters.
const Glyph brackets[] = {
    G(011, 010, 010, 010, 011), // [
    G(100, 100, 010, 001, 001), // backslash
    G(110, 010, 010, 010, 110), // ]
    G(010, 101, 000, 000, 000), // ^
    G(000, 000, 000, 000, 111), // _
    G(100, 010, 000, 000, 000), // `
};

// Codes 123 to 127.
const Glyph braces[] = {
    G(011, 010, 110, 010, 011), // {
    G(010, 010, 010, 010, 010), // |
    G(110, 010, 011, 010, 110), // }
    G(000, 011, 110, 000, 000), // ~
    G(000, 000, 000, 000, 000), // 127
};

// The code must lie within 32 to 127, as in main's loop: the last return takes whatever the ranges
// above leave over, without a check. Both 65 and 97 give letters[0].
Glyph glyphFor(int code)
{
    if (code >= 32 && code <= 64)
        return punctuationAndDigits[code - 32];
    if (code >= 65 && code <= 90)
        return letters[code - 65];
    if (code >= 91 && code <= 96)
        return brackets[code - 91];
    if (code >= 97 && code <= 122)
        return letters[code - 97];
    return braces[code - 123];
}

// COLUMNS times ROWS must cover the 96 characters drawn. A glyph takes 3 * SCALE by 5 * SCALE
// pixels, 9 by 15, and must fit in a cell.
const int CELL = 16;
const int COLUMNS = 16;
const int ROWS = 6;
const int SCALE = 3;

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fontgen OUTPUT.png\n");
        return 2;
    }
    const int width = CELL * COLUMNS;
    const int height = CELL * ROWS;
    // Four bytes per pixel, all zero, so pixels no glyph touches stay fully transparent.
    std::vector<unsigned char> pixels(size_t(width) * height * 4, 0);
    for (int code = 32; code < 128; ++code) {
        int index = code - 32;
        // The extra pixel keeps glyphs off the cell's left edge. Code 65 has index 33, so column 1
        // and row 2, which gives cellX 17 and cellY 32.
        int cellX = (index % COLUMNS) * CELL + 1;
        int cellY = (index / COLUMNS) * CELL;
        Glyph glyph = glyphFor(code);
        for (int row = 0; row < 5; ++row) {
            for (int bit = 0; bit < 3; ++bit) {
                // Bit 0 tests 0b100, the left pixel, and bit 2 tests 0b001, the right one.
                if (!(glyph.rows[row] & (4 >> bit)))
                    continue;
                for (int dy = 0; dy < SCALE; ++dy) {
                    for (int dx = 0; dx < SCALE; ++dx) {
                        // Byte offset of the pixel, rows first. For the top middle bit of A, x is
                        // 17 + 3 = 20 and y is 32, so p is (32 * 256 + 20) * 4 = 32848.
                        size_t p = (size_t(cellY + row * SCALE + dy) * width + cellX + bit * SCALE + dx) * 4;
                        pixels[p] = pixels[p + 1] = pixels[p + 2] = pixels[p + 3] = 255;
                    }
                }
            }
        }
    }

    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "fontgen: can't write %s\n", argv[1]);
        return 1;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here with a nonzero value, so this must come before
    // the writing calls below. Only out, png and info are used after such a jump, and they are not
    // changed after setjmp, so their values still hold.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return 1;
    }
    png_init_io(png, out);
    // Eight bits per channel and RGBA match the four-byte pixels in the buffer; another format
    // would need another row stride below.
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Without interlacing one pass from the top row down is enough.
    for (int y = 0; y < height; ++y)
        png_write_row(png, &pixels[size_t(y) * width * 4]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return 0;
}
