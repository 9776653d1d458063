// The SDL window: GL attributes, video mode, gamma, caption and activation events.
#include "render/SdlGLRenderWindow.h"

#include "base/log/Log.h"
#include "render/IRenderWindowEventListener.h"
#include "render/RenderWindowSettings.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Turns a settings record into an SDL 1.2 window with an OpenGL context, then presents frames and
// passes activation changes to the listeners. The constructor works in a fixed order: attributes,
// video mode, then cursor, gamma and caption, which need the mode in place. It reports success
// only through created_, which it sets last. A refused video mode goes to the replaceable exit
// hook.
void exitProcess(int code) { std::exit(code); }

SdlGLRenderWindow::ExitHook exitHook = exitProcess;

} // namespace

// Null restores the default, so the constructor can call the hook without a check.
void SdlGLRenderWindow::setExitHook(ExitHook hook) { exitHook = hook ? hook : exitProcess; }

SdlGLRenderWindow::GLAttributes SdlGLRenderWindow::chooseAttributes(const RenderWindowSettings& settings)
{
    GLAttributes attributes;
    // Any other selector, or depthBitsSelection switched off, keeps the default of 24 bits.
    if (settings.depthBitsSelection && settings.depthBitsSelector == 1)
        attributes.depthSize = 16;
    else if (settings.depthBitsSelection && settings.depthBitsSelector == 3)
        attributes.depthSize = 32;
    if (settings.stencil) {
        switch (settings.stencilSelector) {
        case 1: attributes.stencilSize = 1; break;
        case 2: attributes.stencilSize = 4; break;
        case 3: attributes.stencilSize = 8; break;
        case 4: attributes.stencilSize = 16; break;
        default:
            // Without a valid selector, 24 depth bits are paired with 8 stencil bits; with 16 or
            // 32 depth bits the size stays -1 and no stencil attribute is requested.
            if (attributes.depthSize == 24)
                attributes.stencilSize = 8;
            break;
        }
    }
    if (settings.multisampling) {
        attributes.multisampleBuffers = 1;
        attributes.multisampleSamples = settings.multisampleCount;
    }
    attributes.stereo = settings.stereoQuadBuffer;
    return attributes;
}

float SdlGLRenderWindow::effectiveGamma(float gamma)
{
    // Written as a test for greater than zero so that a NaN also ends up as 1.0.
    return gamma > 0.0f ? gamma : 1.0f;
}

SdlGLRenderWindow::SdlGLRenderWindow(const RenderWindowSettings& settings)
{
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    // Without video information the window stays uncreated and the exit hook is not called; the
    // caller finds out through isCreated.
    if (!info)
        return;
    int bitsPerPixel = settings.fullscreen ? settings.bitsPerPixel : (info->vfmt ? info->vfmt->BitsPerPixel : 32);

    GLAttributes attributes = chooseAttributes(settings);
    // SDL reads these attributes when it creates the context, so they are all set before
    // SDL_SetVideoMode.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, attributes.depthSize);
    if (attributes.stencilSize >= 0)
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, attributes.stencilSize);
    if (attributes.multisampleBuffers) {
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, attributes.multisampleBuffers);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, attributes.multisampleSamples);
    }
    if (attributes.stereo)
        SDL_GL_SetAttribute(SDL_GL_STEREO, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // SDL applies the swap interval itself when the driver offers one; it
    // must be asked before the mode is set.
    SDL_GL_SetAttribute(SDL_GL_SWAP_CONTROL, settings.verticalSync ? 1 : 0);

    Uint32 flags = SDL_OPENGL | SDL_HWPALETTE;
    if (settings.fullscreen)
        flags |= SDL_FULLSCREEN;
    if (settings.windowMode == 0)
        flags |= SDL_NOFRAME;
    else if (settings.windowMode == 2)
        flags |= SDL_RESIZABLE;

    surface_ = SDL_SetVideoMode(settings.width, settings.height, bitsPerPixel, flags);
    if (!surface_) {
        // The process cannot go on without its window; say why before it ends.
        Log::getInstance() << "Error: Can't set video mode " << settings.width << "x" << settings.height << "x"
                           << bitsPerPixel << ": " << SDL_GetError() << "\n";
        exitHook(1);
        // Reached only when an installed hook returns; created_ is still false then.
        return;
    }
    if (settings.fullscreen)
        SDL_ShowCursor(SDL_DISABLE);
    SDL_SetGamma(effectiveGamma(settings.gammaRed), effectiveGamma(settings.gammaGreen),
                 effectiveGamma(settings.gammaBlue));
    setCaption(settings.caption.c_str());

    width_ = settings.width;
    height_ = settings.height;
    fullscreen_ = settings.fullscreen;
    // Static, so that further windows in the same process do not register SDL_Quit again.
    static bool quitRegistered = false;
    if (!quitRegistered) {
        atexit(SDL_Quit);
        quitRegistered = true;
    }
    created_ = true;
}

SdlGLRenderWindow::~SdlGLRenderWindow()
{
    if (surface_)
        SDL_FreeSurface(surface_);
}

std::string SdlGLRenderWindow::boundedCaption(const char* caption)
{
    if (caption == nullptr)
        return std::string();
    const size_t length = std::strlen(caption);
    if (length <= MAX_CAPTION_BYTES)
        return std::string(caption, length);
    // caption[cut] is the first byte dropped. If a three-byte character starts at byte 4095, byte
    // 4096 is a continuation byte, so the cut moves back to 4095 and the whole character is left
    // out.
    size_t cut = MAX_CAPTION_BYTES;
    // Back over continuation bytes (10xxxxxx) to the start of a character.
    while (cut > 0 && (static_cast<unsigned char>(caption[cut]) & 0xC0) == 0x80)
        --cut;
    Log::getInstance() << "Warning: a window caption of " << std::to_string(length) << " bytes is cut to "
                       << std::to_string(cut) << " bytes\n";
    return std::string(caption, cut);
}

void SdlGLRenderWindow::setCaption(const char* caption)
{
    const std::string bounded = boundedCaption(caption);
    SDL_WM_SetCaption(bounded.c_str(), nullptr);
}

void SdlGLRenderWindow::swapBuffers()
{
    SDL_GL_SwapBuffers();
}

void SdlGLRenderWindow::processEvents()
{
    SDL_Event event;
    // Only activation events are taken from the queue; input and other events stay there for their
    // own readers. SDL_PeepEvents does not gather new events, so this sees just what was pumped
    // before.
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_ACTIVEEVENTMASK) > 0) {
        // The state is a bit mask. Changes of mouse or keyboard focus alone are dropped;
        // minimising and restoring set SDL_APPACTIVE and go on to the listeners.
        if (!(event.active.state & SDL_APPACTIVE))
            continue;
        bool active = event.active.gain != 0;
        for (IRenderWindowEventListener* listener : listeners_)
            listener->onWindowEvent(0, 0, 0, 0, active);
    }
}
