// PNG fixtures.
#include "support/TestImageUtil.h"

#include "base/io/File.h"
#include "base/io/ImageInfo.h"
#include "base/io/ImageUtil.h"
#include "base/io/NativeFile.h"

#include <filesystem>
#include <system_error>
#include <vector>

// Builds an image in memory by calling back for each pixel, row by row from y = 0, then saves it
// as PNG. Both depths share that course and differ in sample size: this one lets the callback
// write straight into the image bytes, the 16-bit one goes through a buffer of words. False means
// that the file could not be opened or written.
bool TestImageUtil::writePng(const std::string& path, int width, int height, int channels,
                             const std::function<void(int, int, uint8_t*)>& pixel)
{
    ImageInfo info;
    info.width = width;
    info.height = height;
    info.bitDepth = 8;
    info.channels = channels;
    info.componentType = 1;
    // The channel count alone decides the PNG colour type.
    info.layout = channels == 1 ? IL_LUMINANCE : channels == 4 ? IL_RGBA : IL_RGB;
    // Casting the first factor makes the whole product size_t, so large images do not overflow
    // int.
    info.data.resize(size_t(width) * height * channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixel(x, y, &info.data[(size_t(y) * width + x) * channels]);
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    NativeFile file(path, File::MODE_WRITE);
    return file.isOpen() && ImageUtil::savePNG(info, file) && !file.hasError();
}

bool TestImageUtil::writePng16(const std::string& path, int width, int height, int channels,
                               const std::function<void(int, int, uint16_t*)>& pixel)
{
    ImageInfo info;
    info.width = width;
    info.height = height;
    info.bitDepth = 16;
    info.channels = channels;
    info.componentType = 2;
    info.layout = channels == 1 ? IL_LUMINANCE : channels == 4 ? IL_RGBA : IL_RGB;
    // The saver takes little-endian words in memory.
    info.data.resize(size_t(width) * height * channels * 2);
    // One buffer serves all pixels, so a channel the callback leaves unset keeps the previous
    // pixel's value.
    std::vector<uint16_t> samples(static_cast<size_t>(channels));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            pixel(x, y, samples.data());
            for (int c = 0; c < channels; ++c) {
                // With width 4 and 3 channels, channel 2 of pixel (1, 2) is sample (2 * 4 + 1) * 3
                // + 2 = 29, at byte 58. A sample of 0x1234 is stored there as 0x34, 0x12, whatever
                // the machine's byte order.
                uint8_t* at = &info.data[((size_t(y) * width + x) * channels + c) * 2];
                at[0] = uint8_t(samples[c] & 0xFF);
                at[1] = uint8_t(samples[c] >> 8);
            }
        }
    // A failure here is not reported by itself; the file then fails to open and the result is
    // false.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    NativeFile file(path, File::MODE_WRITE);
    return file.isOpen() && ImageUtil::savePNG(info, file) && !file.hasError();
}

bool TestImageUtil::writeSquarePng(const std::string& path, int side, int channels,
                                   const std::function<uint8_t(int, int)>& value)
{
    // Capturing by reference is enough, as writePng makes its calls before it returns.
    return writePng(path, side, side, channels, [&](int x, int y, uint8_t* out) {
        const uint8_t v = value(x, y);
        for (int c = 0; c < channels; ++c)
            out[c] = v;
    });
}
