// A device with its window on the test display, and small drawing and
// read-back helpers for pixel probes.
#pragma once

#include "render/IRenderWindow.h"
#include "render/RenderWindowSettings.h"
#include "render/SdlGLRenderDevice.h"

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace rendertest {

inline RenderWindowSettings windowedSettings(int width, int height)
{
    RenderWindowSettings settings;
    settings.width = width;
    settings.height = height;
    settings.fullscreen = false;
    settings.windowMode = 1;
    settings.stencil = true;
    settings.stencilSelector = 3;
    settings.verticalSync = false;
    settings.caption = "render test";
    return settings;
}

// Owns a device and its window; the window goes first, as in the engine.
class TestWindow {
public:
    ~TestWindow() { close(); }

    bool open(const RenderWindowSettings& settings, bool verbose = false)
    {
        device_.reset(new SdlGLRenderDevice());
        if (!device_->init(verbose))
            return false;
        window_ = device_->createRenderWindow(settings);
        return window_ != nullptr;
    }
    bool open(int width, int height) { return open(windowedSettings(width, height)); }

    void close()
    {
        delete window_;
        window_ = nullptr;
        device_.reset();
    }

    SdlGLRenderDevice* device() { return device_.get(); }
    IRenderWindow* window() { return window_; }

private:
    std::unique_ptr<SdlGLRenderDevice> device_;
    IRenderWindow* window_ = nullptr;
};

typedef std::array<int, 3> Rgb;

// The colour at (x, y) of the current read buffer, y from the bottom.
inline Rgb pixelAt(int x, int y)
{
    uint8_t pixel[3] = {0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel);
    return Rgb{pixel[0], pixel[1], pixel[2]};
}

// Two triangles covering (x0, y0)-(x1, y1) in clip space at depth z, wound
// counter-clockwise (front facing) or clockwise.
inline std::vector<float> quad(float x0, float y0, float x1, float y1, float z, bool counterClockwise = true)
{
    std::vector<float> ccw = {x0, y0, z, x1, y0, z, x1, y1, z, x0, y0, z, x1, y1, z, x0, y1, z};
    if (counterClockwise)
        return ccw;
    std::vector<float> cw = {x0, y0, z, x1, y1, z, x1, y0, z, x0, y0, z, x0, y1, z, x1, y1, z};
    return cw;
}

} // namespace rendertest

#define EXPECT_RGB_NEAR(actual, r, g, b, tolerance)                                                                  \
    do {                                                                                                             \
        rendertest::Rgb rgb_ = (actual);                                                                             \
        EXPECT_NEAR(rgb_[0], (r), (tolerance));                                                                      \
        EXPECT_NEAR(rgb_[1], (g), (tolerance));                                                                      \
        EXPECT_NEAR(rgb_[2], (b), (tolerance));                                                                      \
    } while (0)
