#pragma once

// A screenshot a test game saved, decoded, with counts over rectangles
// given as fractions of the width and height (y measured from the top).
#include "base/io/File.h"
#include "base/io/ImageInfo.h"
#include "base/io/ImageUtil.h"
#include "base/io/NativeFile.h"

#include <cstdint>
#include <string>

struct Screenshot {
    ImageInfo info;

    bool load(const std::string& path)
    {
        NativeFile file(path, File::MODE_READ);
        return file.isOpen() && ImageUtil::loadPNG(file, info) && info.channels == 3;
    }

    const uint8_t* pixel(int x, int y) const { return &info.data[(size_t(y) * info.width + x) * 3]; }

    // The pixels in the rectangle that pass the predicate.
    template <class Predicate>
    int count(float left, float top, float right, float bottom, Predicate predicate) const
    {
        int n = 0;
        for (int y = int(top * info.height); y < int(bottom * info.height); ++y)
            for (int x = int(left * info.width); x < int(right * info.width); ++x)
                n += predicate(pixel(x, y)) ? 1 : 0;
        return n;
    }

    // The share of the rectangle's pixels that pass the predicate.
    template <class Predicate>
    double share(float left, float top, float right, float bottom, Predicate predicate) const
    {
        const int width = int(right * info.width) - int(left * info.width);
        const int height = int(bottom * info.height) - int(top * info.height);
        const int total = width > 0 && height > 0 ? width * height : 0;
        return total > 0 ? double(count(left, top, right, bottom, predicate)) / total : 0.0;
    }
};
