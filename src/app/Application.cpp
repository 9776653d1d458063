// Application start-up and shut-down.
#include "app/Application.h"

#include "app/ArchiveChecksum.h"
#include "app/EngineManager.h"
#include "app/GpuClassUtil.h"
#include "app/MessageUtil.h"
#include "app/RenderDeviceHolder.h"
#include "app/SDLInputDevice.h"
#include "audio/AudioManager.h"
#include "audio/ISoundDevice.h"
#include "base/io/Properties.h"
#include "base/io/Resource.h"
#include "base/io/ResourceManager.h"
#include "base/io/XMLConfigFile.h"
#include "base/log/ConsoleCommand.h"
#include "base/log/Log.h"
#include "base/util/Entity.h"
#include "base/util/EntityRegistry.h"
#include "platform/os/OsPaths.h"
#include "render/IRenderDevice.h"
#include "render/IRenderWindow.h"
#include "render/ITextRenderer.h"
#include "render/RenderWindowSettings.h"

#include <SDL.h>
#include <cstdlib>
#include <spawn.h>
#include <strings.h>

// POSIX leaves it to the program to declare this variable. restart() hands it to posix_spawn so
// that the new process gets the same environment.
extern char** environ;

// Each step builds on the earlier ones: the log needs the console, the devices are handed to the
// engine manager, and the graphics start needs both the render device and its window. A step that
// fails ends the process, so later steps need not check the earlier results.
Application::Application(const ApplicationDesc& desc)
    : console_(desc.userProfileAppPath), configFile_(desc.configFile), applicationName_(desc.applicationName)
{
    // The commands take the addresses of member flags. Those already hold their default values
    // here, because member initialisers run before the constructor body.
    registerConsoleCommands();
    Log& log = Log::getInstance();
    // Attached before the first line is logged, so the console also receives the start-up
    // messages. The destructor has to detach it again.
    log.addSink(&console_);

    log << applicationName_ << " (build from: " << __DATE__ << ")\n";
    log << "Orvane engine on Linux, OpenGL through SDL 1.2, Lua 5.1 scripts\n";

    EngineManagerDesc engineDesc;
    engineDesc.configFile = configFile_;
    engineDesc.appBasePath = desc.appBasePath;
    engineDesc.userProfileAppPath = desc.userProfileAppPath;
    engineDesc.commandLine = desc.commandLine;
    engineDesc.applicationName = desc.applicationName;
    engineDesc.saveCompiledScripts = desc.saveCompiledScripts;
    const char* gpuClass = configFile_->getValue("game.graphic.scalability.gpuPerformanceClass");
    // A missing key, or "auto" in any letter case, leaves the description's own defaults in place.
    // For example "AUTO" compares equal and skips this block, while any other text switches the
    // automatic choice off and is looked up as a class name.
    if (gpuClass && strcasecmp(gpuClass, "auto") != 0) {
        engineDesc.autoGpuPerformanceClass = false;
        engineDesc.gpuPerformanceClass = GpuClassUtil::getGpuClassFromName(gpuClass);
    }

    EngineManager& engine = EngineManager::getInstance();
    if (!engine.init(engineDesc))
        fail("Error: Engine initialization failed\n");

    // The console commands hold the addresses of these members, so the values set here are the
    // ones the commands work on.
    frameLimiterOn_ = true;
    frameLimitFps_ = 60.0f;
    showFps_ = false;
    quitRequested_ = false;

    createInputDevice();

    createAudioDevice();

    // appBasePath ends in "/", so the file name is appended directly. The check comes before the
    // render device exists, so a wrong archive is reported before any window opens.
    if (!ArchiveChecksum::verifyFile(desc.appBasePath + "dataS.ovp", desc.expectedArchiveChecksum))
        fail("Error: Data files corrupt. Please reinstall the application.\n");

    createRenderDevice();
    // SDL 1.2 leaves character translation off by default; without this call key events carry no
    // character codes.
    SDL_EnableUNICODE(1);
    // The engine only borrows the window; renderWindow_ keeps the ownership, and the destructor
    // clears the engine's pointer.
    engine.initGraphics(renderDevice_, renderWindow_.get());
    // Set last, so isInitialised() is true only once every step has succeeded.
    initialised_ = true;
}

// Takes things down roughly in reverse: the engine shuts down first, while the devices it uses
// still exist, and then the window, the render device, the input device and the sound device go.
Application::~Application()
{
    EngineManager::getInstance().shutdown();
    // The log is process-wide and outlives this object. Left attached, it would go on writing to a
    // destroyed console.
    Log::getInstance().removeSink(&console_);
    // The window was created by the render device, so it goes before the device does.
    renderWindow_.reset();
    RenderDeviceHolder::deleteRenderDevice();
    renderDevice_ = nullptr;
    // The engine manager is a singleton that outlives the application. Its borrowed pointers are
    // cleared so that later code testing them finds null, as the script functions do.
    EngineManager::getInstance().renderDevice_ = nullptr;
    EngineManager::getInstance().renderWindow_ = nullptr;
    inputDevice_.reset();
    EngineManager::getInstance().inputDevice_ = nullptr;
    // Unlike the window and the input device, the sound device has no owning member here;
    // AudioManager creates and deletes it.
    AudioManager::deleteDevice();
    EngineManager::getInstance().soundDevice_ = nullptr;
}

void Application::fail(const std::string& text)
{
    // The cursor may be hidden at this point, so it is shown before the message box needs it.
    SDL_ShowCursor(SDL_ENABLE);
    MessageUtil::showErrorMessage(applicationName_, text);
    // std::exit runs the exit handlers and destroys static objects but does not unwind the stack,
    // so destructors of local objects in the callers do not run.
    std::exit(1);
}

void Application::registerConsoleCommands()
{
    registerConsoleCommands(console_, quitRequested_, showFps_, frameLimiterOn_, frameLimitFps_);
}

void Application::registerConsoleCommands(Console& console, bool& quitRequested, bool& showFps,
                                          bool& frameLimiterOn, float& frameLimitFps)
{
    // All three names carry the address of the same flag, which isQuitRequested() reports.
    console.addCommand(new ConsoleCommand("exit", "Quits application", &quitRequested, true));
    console.addCommand(new ConsoleCommand("quit", "Quits application", &quitRequested, true));
    console.addCommand(new ConsoleCommand("q", "Quits application", &quitRequested, true));
    console.addCommand(new ConsoleCommand("reload", "Reloads resource with given name",
                                          [](const std::vector<std::string>& a, std::string& r) {
                                              // The callbacks capture nothing, because the
                                              // functions behind them are static; each copies the
                                              // returned text into the command's output string.
                                              r = reloadResource(a);
                                          }));
    console.addCommand(new ConsoleCommand("reloadAll", "Reload all resources with given type",
                                          [](const std::vector<std::string>& a, std::string& r) {
                                              r = reloadResourcesOfType(a);
                                          }));
    console.addCommand(new ConsoleCommand("listResources", "Print detailed resource list",
                                          [](const std::vector<std::string>& a, std::string& r) {
                                              r = listResources(a);
                                          }));
    console.addCommand(new ConsoleCommand("listEntities", "Print detailed entity list",
                                          [](const std::vector<std::string>& a, std::string& r) {
                                              r = listEntities(a);
                                          }));
    console.addCommand(new ConsoleCommand("showFps", "Show frames per second", &showFps, false));
    console.addCommand(new ConsoleCommand("enableFramerateLimit", "Enable/disable frames per second limiter",
                                          &frameLimiterOn, true));
    console.addCommand(new ConsoleCommand("framerateLimitFPS", "Frames per second limit attribute",
                                          &frameLimitFps, 1.0f, 1000.0f));
}

std::string Application::reloadResource(const std::vector<std::string>& arguments)
{
    // The resource name is the entry at index 1, so exactly two entries are needed. Any other
    // count answers with the help text.
    if (arguments.size() != 2)
        return "Reloads resource with given name";
    // Looking the name up first lets a mistyped one get a helpful answer, and reload() is called
    // only for a resource that was found.
    if (!ResourceManager::getInstance().find(arguments[1]))
        return arguments[1] + " not found. Execute listResources for a list of all used resources.";
    ResourceManager::getInstance().reload(arguments[1]);
    return arguments[1] + " reloaded";
}

std::string Application::reloadResourcesOfType(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 2)
        return "Reload all resources with given type";
    return "Resource type " + arguments[1] +
           " not found. Execute listResources for a list of all known resource types.\n";
}

std::string Application::listResources(const std::vector<std::string>&)
{
    return "Resource List\n";
}

std::string Application::listEntities(const std::vector<std::string>&)
{
    std::vector<Entity*> entities;
    EntityRegistry::getInstance().collectAll(entities);
    std::string text = "Registered Entity List\n\n";
    // One line per entity, such as "player (class=Entity)". An empty registry gives the heading
    // alone.
    for (Entity* entity : entities)
        text += std::string(entity->getName()) + " (class=" + entity->getClassName() + ")\n";
    return text;
}

int Application::getInputDevices(const Properties& config)
{
    // Each enabled device adds its own bit. With mouse and keyboard on, the result is DEVICE_MOUSE
    // | DEVICE_KEYBOARD; with none on, it is 0.
    int devices = 0;
    if (config.getBool("game.input.joystick#enable"))
        devices |= IInputDevice::DEVICE_JOYSTICK;
    if (config.getBool("game.input.mouse#enable"))
        devices |= IInputDevice::DEVICE_MOUSE;
    if (config.getBool("game.input.keyboard#enable"))
        devices |= IInputDevice::DEVICE_KEYBOARD;
    return devices;
}

void Application::createInputDevice()
{
    inputDevice_ = std::make_unique<SDLInputDevice>(getInputDevices(*configFile_));
    // The engine gets a plain pointer while inputDevice_ keeps the ownership.
    EngineManager::getInstance().inputDevice_ = inputDevice_.get();
    inputDevice_->addListener(this);
}

void Application::createAudioDevice()
{
    // Switched-off audio still creates a device, the null kind, so the code below always has one
    // to work with.
    const int kind = configFile_->getBool("game.audio#enable") ? AudioManager::KIND_OPENAL_SOFTWARE
                                                                 : AudioManager::KIND_NULL;
    ISoundDevice* device = AudioManager::createDevice(kind);
    // fail() does not return, so the device is never null when its gain is read below.
    if (!device)
        fail("Error: OpenAL audio device initialization failed\n");
    EngineManager& engine = EngineManager::getInstance();
    engine.soundDevice_ = device;
    engine.masterVolume_ = device->getListenerGain();
}

void Application::readWindowSettings(const Properties& config, const std::string& caption,
                                     RenderWindowSettings& settings)
{
    int width = config.getInt("game.graphic.display.width");
    int height = config.getInt("game.graphic.display.height");
    int bpp = config.getInt("game.graphic.display.bpp");
    // Each value falls back on its own: a configured width of 1280 with no height gives 1280 x
    // 600.
    settings.width = width ? width : 800;
    settings.height = height ? height : 600;
    settings.bitsPerPixel = bpp ? bpp : 32;
    settings.depthBitsSelector = 0;
    settings.windowMode = 1;
    settings.fullscreen = config.getBool("game.graphic.display.fullscreen");
    // Without the key both multisample fields keep what the caller's record already held.
    if (const char* msaa = config.getValue("game.graphic.display.filter.msaa")) {
        settings.multisampleCount = Properties::parseIntValue(msaa);
        // A single sample is no multisampling: 0 and 1 leave it off, 2 or 4 turn it on.
        settings.multisampling = static_cast<unsigned>(settings.multisampleCount) >= 2;
    }
    settings.verticalSync = config.getBool("game.graphic.display.vsync");
    float gamma = config.getFloat("game.graphic.display.gamma");
    // The configuration has one gamma value, which is used for all three colour channels.
    settings.gammaRed = settings.gammaGreen = settings.gammaBlue = gamma;
    settings.caption = caption;
    settings.stereoQuadBuffer = config.getBool("game.graphic.display.quadBuffer");
}

void Application::createRenderDevice()
{
    renderDevice_ = RenderDeviceHolder::getRenderDevice();
    if (!renderDevice_->init(true)) {
        // The device logged why; a player without the log sees it too.
        std::string reason = RenderDeviceHolder::getInitFailure();
        // This failure goes to the terminal instead of the message box that fail() shows, with a
        // general text when the device gave no reason.
        MessageUtil::showErrorOnTerminal(applicationName_, reason.empty() ? "Error: the render device did not start"
                                                                          : reason);
        std::exit(1);
    }

    RenderWindowSettings settings;
    readWindowSettings(*configFile_, applicationName_, settings);

    // createRenderWindow returns a plain pointer; reset() takes ownership, and null means that no
    // window could be made.
    renderWindow_.reset(renderDevice_->createRenderWindow(settings));
    if (!renderWindow_)
        fail(MessageUtil::translateMessage("Error: Could not init 3D system.\nShader Model 2.0 is required.\n\n"
                                           "Please install the latest video drivers."));
}

bool Application::restart(const std::vector<std::string>& arguments)
{
    std::string program;
    // The path of the executable decides what is started. An empty list is refused because a
    // program expects at least its own name as argument 0.
    if (!OsPaths::getExecutablePath(program) || arguments.empty())
        return false;
    std::vector<char*> argv;
    // posix_spawn wants non-const pointers but does not change the text. They point into the
    // caller's strings, which outlive the call.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // The vector must end with a null pointer: three arguments give four entries.
    argv.push_back(nullptr);
    pid_t child = 0;
    // Returns 0 on success and an error number otherwise, without using errno. The two null
    // arguments keep the default file actions and attributes, so descriptors not marked
    // close-on-exec pass to the child.
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        Log::getInstance() << "Error: Can't restart " << program << "\n";
        return false;
    }
    return true;
}
