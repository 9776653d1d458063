// The OpenGL side of the render window: its size, state and listeners; the
// platform window (SdlGLRenderWindow) adds the context and the events.
#pragma once

#include "render/IRenderWindow.h"

#include <vector>

class GLRenderWindow : public IRenderWindow {
public:
    bool isRenderTexture() override { return false; }
    int getWidth() override { return width_; }
    int getHeight() override { return height_; }
    // Reads the whole client area as 8-bit RGB, bottom row first, rows packed
    // without padding: exactly getPixelDataSize() bytes.
    void readPixels(void* destination, IRenderDevice* device) override;
    unsigned getPixelDataSize() override { return unsigned(width_) * unsigned(height_) * 3u; }
    bool isFlipped() override { return false; }
    int queryA() override { return valueA_; }
    int queryB() override { return valueB_; }
    bool isFullscreen() override { return fullscreen_; }
    void setSize(int width, int height) override;
    void noOpPair(int, int) override {}
    void addEventListener(IRenderWindowEventListener* listener) override { listeners_.push_back(listener); }
    void activate() override {}

protected:
    int width_ = 800;
    int height_ = 600;
    int valueA_ = -1;
    int valueB_ = -1;
    bool fullscreen_ = false;
    std::vector<IRenderWindowEventListener*> listeners_; // not owned
};
