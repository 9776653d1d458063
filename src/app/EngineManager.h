// The process-wide hub of the engine: init brings up the services that do
// not need the window, initGraphics those that do, shutdown takes them down.
// In between it holds the pointers and settings other parts reach through it.
#pragma once

#include "app/EngineManagerDesc.h"
#include "app/GpuClassSettings.h"
#include "app/GpuClassUtil.h"
#include "render/IRenderWindowEventListener.h"
#include "render/TextureFontDesc.h"

#include <memory>
#include <string>

class FileLogSink;
class IInputDevice;
class IRenderDevice;
class IRenderWindow;
class ISoundDevice;
class ITextRenderer;
class SceneRenderer;
class XMLConfigFile;

class EngineManager : public IRenderWindowEventListener {
public:
    static const char* const FOUNDATION_SCRIPTS[4];

    static EngineManager& getInstance();

    // False when the script system or physics cannot start.
    bool init(const EngineManagerDesc& desc);
    // Builds the default font (ending the process with code 1 when it
    // cannot), registers for window events and settles the GPU class.
    void initGraphics(IRenderDevice* device, IRenderWindow* window);
    void shutdown();

    void onWindowEvent(int a, int b, int c, int d, bool active) override;

    // The GPU class: detected from the renderer string, used when automatic;
    // the derived values are set and logged.
    void settleGpuClass(const char* rendererString);
    // Sets the derived values for the current class (and hands them on to
    // the textures); the class's display name, or "Unknown" for a class
    // outside 0 to 3, which changes nothing.
    std::string applyGpuClass();
    static int getGpuClassFromName(const char* name) { return GpuClassUtil::getGpuClassFromName(name); }
    static bool getGpuClassDisplayName(int gpuClass, std::string& out)
    {
        return GpuClassUtil::getGpuClassDisplayName(gpuClass, out);
    }
    // Copies the device and the texture quality settings (GPU class, filter
    // switches) to where textures read them; run again whenever one changes.
    void updateTextureSettings();
    bool isShadowEnabled() const { return gpuSettings_.shadowQuality != 0.0f; }
    unsigned getShadowMapSize(unsigned baseSize) const;

    // --- fields other parts read and write ---
    bool exitRequested_ = false;
    IRenderDevice* renderDevice_ = nullptr;  // not owned
    IRenderWindow* renderWindow_ = nullptr;  // not owned
    IInputDevice* inputDevice_ = nullptr;    // not owned (the application's)
    ISoundDevice* soundDevice_ = nullptr;    // not owned (the application's)
    XMLConfigFile* configFile_ = nullptr;    // not owned (main's)
    // The texture font, made by initGraphics and deleted by shutdown while
    // the render device (which must outlive it) and its context still exist.
    std::unique_ptr<ITextRenderer> textRenderer_;
    // Owned: made by initGraphics with its root node "RootNode", deleted by
    // shutdown (with the scene graph below the root) before the physics
    // context.
    SceneRenderer* sceneRenderer_ = nullptr;
    // The default font as read from its file; emptied once the font is built.
    TextureFontDesc fontDesc_;
    std::string defaultFontFile_;
    std::string commandLine_;
    std::string applicationName_;
    std::string userProfileAppPath_;
    std::string appBasePath_;
    std::string performanceReferenceFile_;
    int gpuClass_ = 1;
    int detectedGpuClass_ = 1;
    bool autoGpuClass_ = true;
    GpuClassSettings gpuSettings_;
    float foliageViewDistanceCoeff_ = 1.0f;
    bool terrainFlag_ = true;
    std::string terrainLoadFolder_;
    float masterVolume_ = 0.0f;
    // Read from game.xml by the application; the texture resource and the
    // terrain read them.
    bool trilinearFiltering_ = false;
    float anisotropy_ = 0.0f;
    bool terrainLighting_ = false;
    bool windowActive_ = true;

    FileLogSink* getLogFileSink() const { return logFileSink_.get(); }
    // The log file of this run, also after the shut-down closed it; empty
    // when the run writes none.
    const std::string& getLogFilePath() const { return logFilePath_; }

private:
    EngineManager() = default;
    void openLogFile();
    void loadFoundationScripts();
    bool startPhysics();
    void buildDefaultFont();

    std::unique_ptr<FileLogSink> logFileSink_;
    std::string logFilePath_;
};
