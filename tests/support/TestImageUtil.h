// 8-bit PNG fixtures drawn by a function of the pixel position: height,
// weight, detail and density maps, and textures.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TestImageUtil {
public:
    // pixel(x, y, channels) fills the channels of pixel (x, y). Written
    // straight to that path (its folders made), whatever the file system's
    // loaders are.
    static bool writePng(const std::string& path, int width, int height, int channels,
                         const std::function<void(int, int, uint8_t*)>& pixel);
    // A 16-bit PNG (grey, grey + alpha, RGB or RGBA by the channel count):
    // pixel fills the channels' 16-bit samples of pixel (x, y).
    static bool writePng16(const std::string& path, int width, int height, int channels,
                           const std::function<void(int, int, uint16_t*)>& pixel);
    // A square with value(x, y) in every channel.
    static bool writeSquarePng(const std::string& path, int side, int channels,
                               const std::function<uint8_t(int, int)>& value);
};
