// Opens the benchmarks' window: on DISPLAY when one is given, else on a
// private Xvfb. The caller keeps the display, device and window and tears
// them down in its own order.
#pragma once

#include "render/IRenderWindow.h"
#include "render/RenderWindowSettings.h"
#include "render/SdlGLRenderDevice.h"
#include "support/XvfbDisplay.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <memory>

inline IRenderWindow* openBenchWindow(XvfbDisplay& display, std::unique_ptr<SdlGLRenderDevice>& device, int width,
                                      int height)
{
    std::string why;
    if (getenv("DISPLAY"))
        setenv("SDL_VIDEODRIVER", "x11", 1);
    else if (!display.start(&why)) {
        std::fprintf(stderr, "benchmark window: no display: %s\n", why.c_str());
        return nullptr;
    }
    device.reset(new SdlGLRenderDevice());
    if (!device->init(false)) {
        std::fprintf(stderr, "benchmark window: the render device did not start\n");
        return nullptr;
    }
    RenderWindowSettings settings;
    settings.width = width;
    settings.height = height;
    settings.fullscreen = false;
    settings.windowMode = 1;
    settings.verticalSync = false;
    return device->createRenderWindow(settings);
}
