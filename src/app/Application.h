// The abstract application: its constructor brings the engine up in a fixed
// order and its destructor takes it down; the frame loop runs in between.
// It owns the console, the render window and the input device.
#pragma once

#include "app/ApplicationDesc.h"
#include "app/IInputEventListener.h"
#include "base/log/Console.h"

#include <memory>
#include <string>
#include <vector>

class IInputDevice;
class IRenderDevice;
class IRenderWindow;
class Properties;
class XMLConfigFile;
struct RenderWindowSettings;

class Application : public IInputEventListener {
public:
    // Never returns in a failed state: every failure ends the process.
    explicit Application(const ApplicationDesc& desc);
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    virtual void update(float frameTimeMs) = 0;
    virtual void draw() = 0;

    // Starts the program again from the kept argument vector (the program is
    // this executable); the caller does not wait for it. True when started.
    static bool restart(const std::vector<std::string>& arguments);

    Console& getConsole() { return console_; }
    bool isQuitRequested() const { return quitRequested_; }
    bool isInitialised() const { return initialised_; }

    // The console commands' callbacks, returning the text the console prints.
    static std::string reloadResource(const std::vector<std::string>& arguments);
    static std::string reloadResourcesOfType(const std::vector<std::string>& arguments);
    static std::string listResources(const std::vector<std::string>& arguments);
    static std::string listEntities(const std::vector<std::string>& arguments);

    // The application's console commands, bound to the given flags (which
    // must outlive the console).
    static void registerConsoleCommands(Console& console, bool& quitRequested, bool& showFps, bool& frameLimiterOn,
                                        float& frameLimitFps);
    // The enabled input devices from the game.input keys (a missing key
    // leaves its device off).
    static int getInputDevices(const Properties& config);
    // The window record from the game.graphic.display keys, with their
    // defaults where a key is missing (or 0).
    static void readWindowSettings(const Properties& config, const std::string& caption,
                                   RenderWindowSettings& settings);

protected:
    void registerConsoleCommands();
    void createInputDevice();
    void createAudioDevice();
    void createRenderDevice();
    // Shows the fatal box under the application name and ends with code 1.
    [[noreturn]] void fail(const std::string& text);

    Console console_;
    IRenderDevice* renderDevice_ = nullptr;  // the process-wide device
    std::unique_ptr<IRenderWindow> renderWindow_;
    std::unique_ptr<IInputDevice> inputDevice_;
    XMLConfigFile* configFile_;  // main's
    std::string applicationName_;
    bool frameLimiterOn_ = true;
    float frameLimitFps_ = 60.0f;
    bool showFps_ = false;
    bool initialised_ = false;
    bool quitRequested_ = false;
};
