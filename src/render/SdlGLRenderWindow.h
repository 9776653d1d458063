// The SDL 1.2 window with its OpenGL context: sets the GL attributes and the
// video mode, presents frames and turns activation events into listener calls.
#pragma once

#include "render/GLRenderWindow.h"

#include <SDL.h>

#include <cstddef>
#include <string>

struct RenderWindowSettings;

class SdlGLRenderWindow : public GLRenderWindow {
public:
    // How the process ends when SDL refuses the video mode. The default
    // calls exit; tests install their own to observe the ending.
    typedef void (*ExitHook)(int code);
    static void setExitHook(ExitHook hook);

    // The GL attributes a settings record asks for.
    struct GLAttributes {
        int depthSize = 24;
        int stencilSize = -1; // -1: no stencil attribute is set
        int multisampleBuffers = 0;
        int multisampleSamples = 0;
        bool stereo = false;
    };
    static GLAttributes chooseAttributes(const RenderWindowSettings& settings);
    // A missing (0) or negative gamma means no change, 1.0: a gamma of 0
    // would install an all-black ramp.
    static float effectiveGamma(float gamma);

    // The longest caption handed to the window system, in bytes: X ends the
    // process over a property past its request size (16 MiB gives
    // "BadLength") and a far longer one hangs it.
    static constexpr size_t MAX_CAPTION_BYTES = 4096;
    // The caption cut to MAX_CAPTION_BYTES, at the start of a UTF-8
    // sequence so no character is split; a cut one is logged with its size.
    static std::string boundedCaption(const char* caption);

    // A windowed mode takes the desktop's bits per pixel.
    explicit SdlGLRenderWindow(const RenderWindowSettings& settings);
    ~SdlGLRenderWindow() override;
    SdlGLRenderWindow(const SdlGLRenderWindow&) = delete;
    SdlGLRenderWindow& operator=(const SdlGLRenderWindow&) = delete;

    bool isCreated() const { return created_; }
    void setCaption(const char* caption) override;
    void swapBuffers() override;
    void processEvents() override;

private:
    bool created_ = false;
    SDL_Surface* surface_ = nullptr; // owned by SDL (the video surface)
};
