// The concrete application: finishes the start-up once the engine is up,
// runs the frame loop, and routes input to the developer keys, the console
// and the scripts.
#pragma once

#include "app/Application.h"
#include "app/FrameLimiter.h"
#include "app/FrameRateSmoother.h"

#include <cstdint>
#include <string>

class IPerformanceCounter;
class ISleeper;
class Resource;

class EngineApplication : public Application {
public:
    // SDL 1.2 key codes of the developer keys.
    enum DeveloperKey {
        KEY_BACKQUOTE = 96,
        KEY_F2 = 283,
        KEY_F3 = 284,
        KEY_F4 = 285,
        KEY_F5 = 286,
        KEY_F7 = 288,
        KEY_F8 = 289,
        KEY_F9 = 290,
        KEY_F10 = 291,
    };

    explicit EngineApplication(const ApplicationDesc& desc);
    ~EngineApplication() override;

    // The frame loop; returns when a script, the console or a SIGINT or
    // SIGTERM asked to stop.
    void run();
    // Whether the loop ends before its next frame.
    bool isEndRequested() const;
    // One iteration of the loop (benchmarks drive frames one by one).
    void runFrame();
    void setFrameLimiter(bool on) { frameLimiterOn_ = on; }
    void update(float frameTimeMs) override;
    void draw() override;
    bool keyEvent(uint16_t character, int keySymbol, int modifiers, bool isDown) override;
    bool mouseEvent(float x, float y, bool isDown, bool isUp, int button) override;

    // The arguments a restart starts the program with.
    const std::vector<std::string>& getArguments() const { return arguments_; }
    static EngineApplication* getInstance() { return instance_; }
    bool isFrameLimiterOn() const { return frameLimiterOn_; }
    bool isShowingFps() const { return showFps_; }

    // The frame-rate text: the figure's integer part right-aligned in three
    // places, then " FPS"; reddish below 30.
    static std::string formatFps(float figure, float colour[4]);
    // The aspect ratio the scene is drawn with: the window's, but in full
    // screen the desktop mode's when both its sizes are known (a monitor
    // whose pixels are not square shows the scene undistorted that way).
    static float sceneAspectRatio(int width, int height, bool fullscreen, int desktopWidth, int desktopHeight);

private:
    void showStartupText();
    void drawFrameRate();
    void nextCamera();

    static EngineApplication* instance_;

    int debugViewStep_ = 0;
    bool developerControls_ = false;
    bool running_ = false;
    float lastListenerPosition_[3] = {0.0f, 0.0f, 0.0f};
    float audioAccumulatorMs_ = 0.0f;
    std::vector<std::string> arguments_;
    FrameLimiter frameLimiter_;
    FrameRateSmoother frameRate_;
    // The device's error code as the last frame saw it: a code stays until
    // the device's next creation sets another, and is logged once.
    int lastDeviceError_ = 0;
};
