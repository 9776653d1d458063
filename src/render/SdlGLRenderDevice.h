// The render device the engine creates: the OpenGL device on an SDL 1.2
// window. It starts SDL's video, lists the display modes and makes the one
// window; its destructor shuts SDL down when it started it.
#pragma once

#include "render/GLRenderDevice.h"

#include <string>
#include <utility>
#include <vector>

class SdlGLRenderDevice : public GLRenderDevice {
public:
    typedef std::pair<int, int> DisplayMode; // width, height

    // Keeps, in order, the modes at least 640 x 480 that are not portrait.
    static std::vector<DisplayMode> filterModes(const std::vector<DisplayMode>& offered);
    // The full-screen size for a request: the request when listed, else
    // 1024 x 768 when listed, else the last listed mode; 1024 x 768 with no list.
    static DisplayMode chooseFullscreenSize(const std::vector<DisplayMode>& modes, int width, int height);

    SdlGLRenderDevice();
    ~SdlGLRenderDevice() override;

    bool init(bool verbose) override;
    // Returns the existing window when there is one (the settings are then
    // ignored); null when the window or the OpenGL set-up fails.
    IRenderWindow* createRenderWindow(const RenderWindowSettings& settings) override;
    unsigned getNumDisplayModes() override { return unsigned(modes_.size()); }
    void getDisplayMode(int index, int& width, int& height) override;
    // Why the last init() failed (the line it logged, without the newline);
    // empty after a successful one.
    const std::string& getInitFailure() const { return initFailure_; }

private:
    std::string initFailure_;
    bool startedVideo_ = false;
    std::vector<DisplayMode> modes_;
    int desktopWidth_ = 1024;
    int desktopHeight_ = 768;
};
