// Reads a font description file (such as shared/font/defaultFont.xml) and
// its glyph image into a TextureFontDesc.
#pragma once

#include "render/TextureFontDesc.h"

#include <string>

class Properties;
struct ImageInfo;

class TextureFontDescUtil {
public:
    // False when the file or its image does not load, the image is not
    // 4 bytes per pixel, or the cell size is missing, zero or larger than
    // the image.
    static bool build(const std::string& fontFile, TextureFontDesc& out);
    // The same from an already loaded description and a decoded image.
    static bool build(const Properties& font, const ImageInfo& image, TextureFontDesc& out);
};
