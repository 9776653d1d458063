// The frame loop, the per-frame work and the developer controls.
#include "app/EngineApplication.h"

#include "app/ApplicationScriptFunctions.h"
#include "app/EffectsStats.h"
#include "app/EngineManager.h"
#include "app/IInputDevice.h"
#include "app/ProfilerStats.h"
#include "app/RenderConsoleCanvas.h"
#include "app/ScriptTestHooks.h"
#include "app/StatsOverlayList.h"
#include "base/io/Resource.h"
#include "base/io/ResourceManager.h"
#include "base/io/XMLConfigFile.h"
#include "base/log/FrameClock.h"
#include "base/log/Log.h"
#include "base/log/Profiler.h"
#include "base/log/TimerManager.h"
#include "base/net/NetworkManager.h"
#include "base/util/UpdateableList.h"
#include "render/IRenderDevice.h"
#include "render/IRenderWindow.h"
#include "render/ITextRenderer.h"
#include "script/IScriptSystem.h"
#include "script/ScriptCallFrame.h"
#include "script/ScriptDebugger.h"
#include "script/ScriptDesc.h"

#include <cstdio>

EngineApplication* EngineApplication::instance_ = nullptr;

namespace {

// The profiler sections the frame uses.
enum Section {
    SECTION_GAME_ROOT = 0,
    SECTION_PROCESS_EVENTS = 1,
    SECTION_PROCESS_NETWORK = 2,
    SECTION_UPDATE = 3,
    SECTION_RENDER = 4,
    SECTION_SWAP_BUFFERS = 5,
    SECTION_FRAME_LIMITER = 6,
    SECTION_ANIMATION_UPDATE = 41,
    SECTION_SCRIPTING_UPDATE = 42,
    SECTION_SCENEGRAPH_RENDER = 43,
    SECTION_SCRIPTING_RENDER = 44,
    SECTION_RENDER_STATS = 45,
};

class ProfilerSection {
public:
    explicit ProfilerSection(int section) : section_(section) { Profiler::getInstance().startSection(section); }
    ~ProfilerSection() { Profiler::getInstance().stopSection(section_); }

private:
    int section_;
};

void callScript(const char* name, ScriptCallFrame& frame, int numArgs, int numResults)
{
    if (IScriptSystem* system = IScriptSystem::getInstance())
        system->callFunction(name, frame, numArgs, numResults, nullptr);
}

} // namespace

EngineApplication::EngineApplication(const ApplicationDesc& desc)
    : Application(desc), arguments_(desc.arguments), frameLimiter_(nullptr, nullptr)
{
    if (!initialised_)
        return;
    instance_ = this;
    running_ = false;
    EngineManager& engine = EngineManager::getInstance();

    const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    renderDevice_->clear(CLEAR_COLOR | CLEAR_DEPTH, black, 1.0f, 0);
    showStartupText();

    developerControls_ = configFile_->getBool("game.development.controls");

    // The animation and audio pages join when character sets and the audio
    // device exist; the render and physics pages come with the scene
    // renderer and the physics context.
    StatsOverlayList& pages = StatsOverlayList::getInstance();
    pages.add(new ProfilerStats());
    pages.add(new EffectsStats());

    // The console variables "sortGeometry", "globalCullOverride",
    // "globalClipDistance" and "ambient" bind to the scene renderer's
    // settings, and "parallelRenderingAndPhysics" to the physics context:
    // they are added when those exist.

    if (!desc.startupScript.empty()) {
        ScriptDesc scriptDesc;
        ResourceManager& resources = ResourceManager::getInstance();
        if (Resource* script = resources.load(desc.startupScript, Resource::TYPE_SCRIPT, &scriptDesc, true))
            resources.keep(script);
    }

    debugViewStep_ = 0;
    const char* perPixelLighting = configFile_->getValue("game.graphic.scalability.terrain.perPixelLighting");
    engine.terrainLighting_ = perPixelLighting && !Properties::parseBoolValue(perPixelLighting);
    engine.trilinearFiltering_ = configFile_->getBool("game.graphic.display.filter.trilinear");
    engine.anisotropy_ = configFile_->getFloat("game.graphic.opengl.filter.anisotropy");
    engine.updateTextureSettings();

    // The default camera ("default camera", field of view 55, near 0.25,
    // far 10000) is made under the root node once the scene graph exists.

    if (IScriptSystem* system = IScriptSystem::getInstance()) {
        ApplicationScriptFunctions::registerEngineScriptFunctions(*system);
        ScriptTestHooks::registerFunctions(*system);
    }

    ScriptCallFrame frame;
    frame.clear();
    callScript("init", frame, 0, 1);

    lastListenerPosition_[0] = lastListenerPosition_[1] = lastListenerPosition_[2] = 0.0f;
    running_ = true;
}

EngineApplication::~EngineApplication()
{
    StatsOverlayList::getInstance().deleteAll();
    if (instance_ == this)
        instance_ = nullptr;
}

void EngineApplication::showStartupText()
{
    ITextRenderer* text = EngineManager::getInstance().textRenderer_.get();
    if (text) {
        text->setTextColor(1.0f, 1.0f, 1.0f, 1.0f);
        text->setBold(true);
        text->setAlignment(ITextRenderer::ALIGN_CENTER);
        text->drawText(0.5f, 0.01f, 0.024f, false, "Loading...");
        text->setAlignment(ITextRenderer::ALIGN_LEFT);
        text->setBold(false);
        text->flush();
    }
    renderWindow_->swapBuffers();
}

void EngineApplication::run()
{
    if (!running_)
        return;
    EngineManager& engine = EngineManager::getInstance();
    while (!engine.exitRequested_ && !quitRequested_)
        runFrame();
}

void EngineApplication::runFrame()
{
    EngineManager& engine = EngineManager::getInstance();
    Profiler& profiler = Profiler::getInstance();
    profiler.reset();
    profiler.startSection(SECTION_GAME_ROOT);

    FrameClock& clock = FrameClock::getInstance();
    clock.update();
    const float frameTime = clock.getFrameTime();

    {
        ProfilerSection section(SECTION_PROCESS_EVENTS);
        inputDevice_->update();
    }

    if (!engine.exitRequested_) {
        {
            ProfilerSection section(SECTION_PROCESS_NETWORK);
            NetworkManager::getInstance();
        }
        {
            ProfilerSection section(SECTION_UPDATE);
            TimerManager::getInstance().update(frameTime);
            update(frameTime);
        }
        {
            ProfilerSection section(SECTION_RENDER);
            draw();
        }
        {
            ProfilerSection section(SECTION_SWAP_BUFFERS);
            renderWindow_->swapBuffers();
            renderWindow_->processEvents();
            int error = renderDevice_->getLastError();
            if (error != 0)
                Log::getInstance() << "RenderDevice " << IRenderDevice::getErrorText(error) << "\n";
        }
        if (frameLimiterOn_) {
            ProfilerSection section(SECTION_FRAME_LIMITER);
            frameLimiter_.limit(frameLimitFps_);
        }
        frameRate_.update();
    }

    profiler.stopSection(SECTION_GAME_ROOT);
    profiler.buildReport();
}

void EngineApplication::update(float frameTimeMs)
{
    {
        ProfilerSection section(SECTION_ANIMATION_UPDATE);
        UpdateableList::updateAll(frameTimeMs);
    }
    {
        ProfilerSection section(SECTION_SCRIPTING_UPDATE);
        ScriptCallFrame frame;
        frame.clear();
        frame.arg(0).setFloat(frameTimeMs);
        callScript("update", frame, 1, 0);
    }
    // The physics context steps here by the frame time once physics exists.

    // Every 100 ms the audio listener follows the active camera and the
    // streamed sounds are refilled; there is no camera and no audio device
    // yet, so only the accumulator runs.
    audioAccumulatorMs_ += frameTimeMs;
    if (audioAccumulatorMs_ > 100.0f)
        audioAccumulatorMs_ -= 100.0f;
}

void EngineApplication::draw()
{
    EngineManager& engine = EngineManager::getInstance();
    {
        ProfilerSection section(SECTION_SCENEGRAPH_RENDER);
        // The scene renderer renders the frame here (window size, aspect
        // ratio) once it exists; until then the frame is only cleared.
        const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        renderDevice_->clear(CLEAR_COLOR | CLEAR_DEPTH, black, 1.0f, 0);
    }
    {
        ProfilerSection section(SECTION_SCRIPTING_RENDER);
        ScriptCallFrame frame;
        frame.clear();
        callScript("draw", frame, 0, 0);
    }
    ProfilerSection section(SECTION_RENDER_STATS);
    ITextRenderer* text = engine.textRenderer_.get();
    if (text && showFps_)
        drawFrameRate();
    if (text && !console_.isOpen())
        StatsOverlayList::getInstance().drawCurrent(*text);
    RenderConsoleCanvas canvas(*renderDevice_, text);
    console_.draw(canvas);
    if (text)
        text->flush();
}

std::string EngineApplication::formatFps(float figure, float colour[4])
{
    const bool slow = figure < 30.0f;
    colour[0] = 1.0f;
    colour[1] = slow ? 0.1f : 1.0f;
    colour[2] = slow ? 0.1f : 1.0f;
    colour[3] = 1.0f;
    char text[32];
    std::snprintf(text, sizeof text, "%3d FPS", static_cast<int>(figure));
    return text;
}

void EngineApplication::drawFrameRate()
{
    ITextRenderer* text = EngineManager::getInstance().textRenderer_.get();
    float colour[4];
    std::string line = formatFps(frameRate_.getFramesPerSecond(), colour);
    text->setTextColor(colour[0], colour[1], colour[2], colour[3]);
    text->drawText(0.9f, 0.95f, 0.025f, false, line.c_str());
}

bool EngineApplication::keyEvent(uint16_t character, int keySymbol, int modifiers, bool isDown)
{
    if (developerControls_ && isDown) {
        switch (keySymbol) {
        case KEY_BACKQUOTE:
            inputDevice_->reset();
            console_.toggle();
            break;
        case KEY_F2:
            showFps_ = !showFps_;
            break;
        case KEY_F3:
            frameLimiterOn_ = !frameLimiterOn_;
            break;
        case KEY_F4:
            // Toggles the scene renderer's debug switch once it exists.
            break;
        case KEY_F5:
            // The step selects the scene renderer's debug view (64, 2, 8;
            // off at 0) once the renderer exists.
            debugViewStep_ = debugViewStep_ + 1 > 3 ? 0 : debugViewStep_ + 1;
            break;
        case KEY_F7:
            nextCamera();
            break;
        case KEY_F8:
            StatsOverlayList::getInstance().next();
            break;
        case KEY_F9:
            // Asks the physics context to connect its visual debugger once
            // physics exists.
            break;
        case KEY_F10:
            // Connects to the script debugger tool on this machine; a
            // connection already up stays, a failed one is only logged.
            ScriptDebugger::start();
            break;
        default:
            if (console_.isOpen()) {
                inputDevice_->reset();
                console_.keyEvent(keySymbol, character);
            }
            break;
        }
    }
    ScriptCallFrame frame;
    frame.clear();
    frame.arg(0).setInt(character);
    frame.arg(1).setInt(keySymbol);
    frame.arg(2).setInt(modifiers);
    frame.arg(3).setBool(isDown);
    callScript("keyEvent", frame, 4, 0);
    return true;
}

bool EngineApplication::mouseEvent(float x, float y, bool isDown, bool isUp, int button)
{
    ScriptCallFrame frame;
    frame.clear();
    frame.arg(0).setFloat(x);
    frame.arg(1).setFloat(y);
    frame.arg(2).setBool(isDown);
    frame.arg(3).setBool(isUp);
    frame.arg(4).setInt(button);
    callScript("mouseEvent", frame, 5, 0);
    return true;
}

void EngineApplication::nextCamera()
{
    // Steps through the camera nodes below the root node; without a scene
    // graph there is no camera in any tree, and nothing changes.
}
