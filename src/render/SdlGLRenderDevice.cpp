// SDL video start-up, display modes and the window of the OpenGL device.
#include "render/SdlGLRenderDevice.h"

#include "base/log/Log.h"
#include "render/RenderWindowSettings.h"
#include "render/SdlGLRenderWindow.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>

// Starts SDL's video, records the desktop size and the usable full-screen modes, and makes the
// single window whose context the OpenGL set-up runs in. init comes before createRenderWindow,
// since the full-screen size is picked from the modes that init filters and stores. getDisplayMode
// answers from the same stored values. Destruction runs the other way round: OpenGL objects go
// first, SDL last.
std::vector<SdlGLRenderDevice::DisplayMode> SdlGLRenderDevice::filterModes(const std::vector<DisplayMode>& offered)
{
    std::vector<DisplayMode> kept;
    for (const DisplayMode& mode : offered)
        if (mode.first >= 640 && mode.second >= 480 && mode.first >= mode.second)
            kept.push_back(mode);
    return kept;
}

SdlGLRenderDevice::DisplayMode SdlGLRenderDevice::chooseFullscreenSize(const std::vector<DisplayMode>& modes,
                                                                      int width, int height)
{
    const DisplayMode fallback(1024, 768);
    if (std::find(modes.begin(), modes.end(), DisplayMode(width, height)) != modes.end())
        return DisplayMode(width, height);
    // An empty list gives 1024 x 768 unchecked. With 800 x 600 and 1280 x 720 listed, a request
    // for 1920 x 1080 ends at 1280 x 720, the last entry.
    if (modes.empty() || std::find(modes.begin(), modes.end(), fallback) != modes.end())
        return fallback;
    return modes.back();
}

SdlGLRenderDevice::SdlGLRenderDevice() = default;

SdlGLRenderDevice::~SdlGLRenderDevice()
{
    releaseGL(); // while the context still exists
    modes_.clear();
    // A failed init leaves this false, so SDL is shut down only after a successful one.
    if (startedVideo_)
        SDL_Quit();
}

bool SdlGLRenderDevice::init(bool verbose)
{
    // X11 is SDL 1.2's only video driver here that makes OpenGL windows.
    // Left to choose, SDL falls back without a display to the text-mode
    // drivers (libcaca, aalib), which take over the terminal with escape
    // codes only for the OpenGL window to fail after all. A driver the user
    // names is kept.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver == nullptr || *driver == '\0')
        setenv("SDL_VIDEODRIVER", "x11", 1);
    // SDL_Init is for a process with no SDL subsystem running; otherwise video is added beside
    // what already runs.
    int result = SDL_WasInit(SDL_INIT_EVERYTHING) == 0 ? SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE)
                                                       : SDL_InitSubSystem(SDL_INIT_VIDEO);
    initFailure_.clear();
    if (result < 0) {
        const char* display = std::getenv("DISPLAY");
        initFailure_ = std::string("Error: Can't start SDL video: ") + SDL_GetError() +
                       (display == nullptr || *display == '\0' ? " (DISPLAY is not set: the game needs an X display)" : "");
        Log::getInstance() << initFailure_ << "\n";
        return false;
    }
    // SDL reports the desktop's size here only until the first video mode is set, so it is read
    // before any window exists.
    if (const SDL_VideoInfo* info = SDL_GetVideoInfo()) {
        desktopWidth_ = info->current_w;
        desktopHeight_ = info->current_h;
    }
    modes_.clear();
    SDL_Rect** list = SDL_ListModes(nullptr, SDL_FULLSCREEN | SDL_HWSURFACE);
    // Null means no mode fits and -1 means any size will do; both leave modes_ empty.
    if (list && list != reinterpret_cast<SDL_Rect**>(-1)) {
        std::vector<DisplayMode> offered;
        for (int i = 0; list[i]; ++i)
            offered.push_back(DisplayMode(list[i]->w, list[i]->h));
        modes_ = filterModes(offered);
    }
    verbose_ = verbose;
    startedVideo_ = true;
    return true;
}

void SdlGLRenderDevice::getDisplayMode(int index, int& width, int& height)
{
    width = 0;
    height = 0;
    // Index -1 asks for the desktop; an index outside the list gives 0 x 0.
    if (index == -1) {
        width = desktopWidth_;
        height = desktopHeight_;
    } else if (index >= 0 && unsigned(index) < modes_.size()) {
        width = modes_[index].first;
        height = modes_[index].second;
    }
}

IRenderWindow* SdlGLRenderDevice::createRenderWindow(const RenderWindowSettings& settings)
{
    if (window_)
        return window_;
    RenderWindowSettings chosen = settings;
    if (chosen.fullscreen) {
        DisplayMode size = chooseFullscreenSize(modes_, chosen.width, chosen.height);
        chosen.width = size.first;
        chosen.height = size.second;
    }
    SdlGLRenderWindow* window = new SdlGLRenderWindow(chosen);
    if (!window->isCreated()) {
        delete window;
        return nullptr;
    }
    window_ = window;
    if (!currentTarget_)
        currentTarget_ = window;
    // This has to wait for the window, which brings the context. On failure both pointers are
    // cleared so that nothing refers to the deleted window and a later call can try again.
    if (!initialized_ && !initGL()) {
        delete window;
        window_ = nullptr;
        currentTarget_ = nullptr;
        return nullptr;
    }
    return window;
}
