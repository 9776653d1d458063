// The frame loop, the per-frame work and the developer controls.
#include "app/EngineApplication.h"

#include "app/ApplicationScriptFunctions.h"
#include "app/AnimationStats.h"
#include "app/AudioStats.h"
#include "app/EffectsStats.h"
#include "app/EngineManager.h"
#include "app/IInputDevice.h"
#include "app/ProfilerStats.h"
#include "app/RenderConsoleCanvas.h"
#include "app/ScriptTestHooks.h"
#include "audio/AudioListenerUtil.h"
#include "audio/ISoundDevice.h"
#include "base/io/Resource.h"
#include "base/io/ResourceManager.h"
#include "base/io/XMLConfigFile.h"
#include "base/log/ConsoleCommand.h"
#include "base/log/FrameClock.h"
#include "base/log/Log.h"
#include "base/log/Profiler.h"
#include "base/log/StatsOverlayList.h"
#include "base/log/TimerManager.h"
#include "base/net/NetworkManager.h"
#include "base/util/UpdateableList.h"
#include "physics/PhysicsHolder.h"
#include "physics/ScenegraphPhysicsContext.h"
#include "platform/os/OsSignals.h"
#include "render/IRenderDevice.h"
#include "render/IRenderWindow.h"
#include "render/ITextRenderer.h"
#include "scenegraph/Camera.h"
#include "scenegraph/Node.h"
#include "scenegraph/renderer/SceneRenderer.h"
#include "script/IScriptSystem.h"
#include "script/ScriptCallFrame.h"
#include "script/ScriptDebugger.h"
#include "script/ScriptDesc.h"
#include "terrain/GeoMipMappingTerrain.h"

#include <cstdio>
#include <vector>

// Prepares the statistics pages, console variables, default camera and scripts, then runs frames
// until an exit is requested. A frame handles input, advances timers, animations, scripts, physics
// and audio in that order, then draws the scene, the script's output, the statistics and the
// console before it swaps buffers. Subsystems are reached through the EngineManager and other
// singletons; the scene renderer, physics, sound, text and script systems may be absent, so their
// pointers are tested. Key and mouse events are passed on to script functions by name.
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
    SECTION_PHYSICS = 7,
    SECTION_AUDIO_UPDATE = 12,
    SECTION_ANIMATION_UPDATE = 41,
    SECTION_SCRIPTING_UPDATE = 42,
    SECTION_SCENEGRAPH_RENDER = 43,
    SECTION_SCRIPTING_RENDER = 44,
    SECTION_RENDER_STATS = 45,
};

// Calls a global script function by name and does nothing without a script system. The caller
// clears the frame and fills arguments 0 to numArgs - 1 beforehand.
void callScript(const char* name, ScriptCallFrame& frame, int numArgs, int numResults)
{
    if (IScriptSystem* system = IScriptSystem::getInstance())
        system->callFunction(name, frame, numArgs, numResults, nullptr);
}

} // namespace

EngineApplication::EngineApplication(const ApplicationDesc& desc)
    : Application(desc), arguments_(desc.arguments), frameLimiter_(nullptr, nullptr)
{
    // Nothing below may run after an incomplete base set-up, because the render device and
    // configFile_ are used without a null test.
    if (!initialised_)
        return;
    instance_ = this;
    running_ = false;
    EngineManager& engine = EngineManager::getInstance();

    const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Clearing first gives the loading text a black background for as long as the rest of the
    // constructor takes.
    renderDevice_->clear(CLEAR_COLOR | CLEAR_DEPTH, black, 1.0f, 0);
    showStartupText();

    developerControls_ = configFile_->getBool("game.development.controls");

    // The animation and audio pages join when character sets and the audio
    // device exist; the render and physics pages come with the scene
    // renderer and the physics context.
    StatsOverlayList& pages = StatsOverlayList::getInstance();
    // The list receives raw pointers; the destructor releases the pages through deleteAll.
    pages.add(new ProfilerStats());
    pages.add(new AnimationStats());
    pages.add(new EffectsStats());
    pages.add(new AudioStats());

    // The scene renderer's console variables; "parallelRenderingAndPhysics"
    // binds to the physics context when it exists.
    if (SceneRenderer* renderer = engine.sceneRenderer_) {
        SceneRendererSettings& settings = renderer->getSettings();
        // These commands receive the addresses of the renderer's own settings, so that object must
        // stay in place for as long as the console can use them.
        console_.addCommand(new ConsoleCommand("sortGeometry", "Sort render queue by material sort id",
                                               &settings.sortGeometry_, false));
        console_.addCommand(new ConsoleCommand("globalCullOverride",
                                               "Global cull override.\nIf true no visibility culling is used.",
                                               &settings.globalCullOverride_, false));
        // The upper limit is the largest finite float, so in practice only the lower limit of 0
        // restricts the value.
        console_.addCommand(new ConsoleCommand(
            "globalClipDistance",
            "Global clipping distance.\nAdditional distance clipping per object (at center of object).",
            &settings.globalClipDistance_, 0.0f, 3.4028235e38f));
        console_.addCommand(new ConsoleCommand(&settings.ambientColor_));
    }
    if (ScenegraphPhysicsContext* physics = PhysicsHolder::findPhysicsContext())
        console_.addCommand(new ConsoleCommand("parallelRenderingAndPhysics", "Enable parallel rendering and physics",
                                               &physics->parallelMode_, false));

    if (!desc.startupScript.empty()) {
        ScriptDesc scriptDesc;
        ResourceManager& resources = ResourceManager::getInstance();
        if (Resource* script = resources.load(desc.startupScript, Resource::TYPE_SCRIPT, &scriptDesc, true))
            resources.keep(script);
    }

    debugViewStep_ = 0;
    const char* perPixelLighting = configFile_->getValue("game.graphic.scalability.terrain.perPixelLighting");
    // The setting is inverted: a value that parses as false switches per-vertex terrain lighting
    // on, while a null value or one that parses as true leaves it off.
    engine.terrainLighting_ = perPixelLighting && !Properties::parseBoolValue(perPixelLighting);
    GeoMipMappingTerrain::perVertexLightingSetting() = engine.terrainLighting_;
    engine.trilinearFiltering_ = configFile_->getBool("game.graphic.display.filter.trilinear");
    engine.anisotropy_ = configFile_->getFloat("game.graphic.opengl.filter.anisotropy");
    engine.updateTextureSettings();

    // The default camera, hidden, below the root, the active camera.
    if (SceneRenderer* renderer = engine.sceneRenderer_) {
        Camera* camera = new Camera("default camera", 55.0f, 0.25f, 10000.0f);
        camera->setVisible(false);
        if (Node* root = renderer->getRootNode())
            root->addChild(camera);
        // The camera becomes active even when there is no root node to attach it to. nextCamera
        // searches the tree, so it can return to this camera only if it was attached.
        renderer->setCamera(camera);
    }

    // Binding comes after the start-up script is loaded and before init is called, so init can
    // already use these functions. The application's functions go first because the first
    // descriptor of a name stays, ahead of a test hook with the same name.
    if (IScriptSystem* system = IScriptSystem::getInstance()) {
        ApplicationScriptFunctions::registerEngineScriptFunctions(*system);
        ScriptTestHooks::registerFunctions(*system);
    }

    ScriptCallFrame frame;
    frame.clear();
    callScript("init", frame, 0, 1);

    lastListenerPosition_[0] = lastListenerPosition_[1] = lastListenerPosition_[2] = 0.0f;
    // Set last, so that run() enters its loop only after the whole set-up, the script's init
    // included.
    running_ = true;
}

// Frees the statistics pages. instance_ is cleared only if it points to this object, so destroying
// an object that never registered itself leaves another's pointer alone.
EngineApplication::~EngineApplication()
{
    StatsOverlayList::getInstance().deleteAll();
    if (instance_ == this)
        instance_ = nullptr;
}

// Swaps buffers itself, since no frame runs before the constructor has finished. The text is
// flushed before the swap so that it is part of the picture shown. Alignment and weight are put
// back because later text would inherit them. Without a text renderer the swap still shows the
// cleared screen.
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

// Returns at once if the set-up did not complete. The end condition is tested between frames, so a
// request made while drawing lets the current frame finish.
void EngineApplication::run()
{
    if (!running_)
        return;
    while (!isEndRequested())
        runFrame();
    // Zero means that no signal arrived, so an exit by other means logs nothing here.
    if (const int signal = OsSignals::getQuitSignal())
        Log::getInstance() << "Quit: " << OsSignals::getSignalName(signal) << " received, shutting down\n";
}

bool EngineApplication::isEndRequested() const
{
    // SIGINT and SIGTERM end the game as the console's "exit" does.
    return EngineManager::getInstance().exitRequested_ || quitRequested_ || OsSignals::isQuitRequested();
}

void EngineApplication::runFrame()
{
    EngineManager& engine = EngineManager::getInstance();
    Profiler& profiler = Profiler::getInstance();
    // Resetting here and building the report after the root section has stopped makes the report
    // cover exactly one frame. The scoped sections in between must all close before the root does.
    profiler.reset();
    profiler.startSection(SECTION_GAME_ROOT);

    FrameClock& clock = FrameClock::getInstance();
    // The clock is read once per frame, so timers, animations, scripts, physics and audio all
    // advance by the same time.
    clock.update();
    const float frameTime = clock.getFrameTime();

    {
        ProfilerSection section(SECTION_PROCESS_EVENTS);
        inputDevice_->update();
    }

    // Tested again after input, so an exit requested there skips the update, the drawing and the
    // swap. quitRequested_ is not tested here; run() sees it after the frame.
    if (!engine.exitRequested_ && !OsSignals::isQuitRequested()) {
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
            // An error is logged only when it differs from the previous frame's, so a lasting one
            // does not fill the log. Codes 5, 5, 0, 5 in successive frames log the first and the
            // last.
            const int error = renderDevice_->getLastError();
            if (error != 0 && error != lastDeviceError_)
                Log::getInstance() << "RenderDevice " << IRenderDevice::getErrorText(error) << "\n";
            lastDeviceError_ = error;
        }
        if (frameLimiterOn_) {
            ProfilerSection section(SECTION_FRAME_LIMITER);
            frameLimiter_.limit(frameLimitFps_);
        }
        // Updated after the limiter, so the figure includes the time spent waiting there.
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
    // Physics follows the script's update, so the step can take in what the script changed in this
    // frame.
    if (ScenegraphPhysicsContext* physics = PhysicsHolder::findPhysicsContext()) {
        ProfilerSection section(SECTION_PHYSICS);
        physics->update(frameTimeMs);
    }

    {
        // Every 100 ms (at most once a frame) the listener follows the active
        // camera and the streamed sounds are refilled.
        ProfilerSection section(SECTION_AUDIO_UPDATE);
        audioAccumulatorMs_ += frameTimeMs;
        if (audioAccumulatorMs_ > 100.0f) {
            if (ISoundDevice* sound = EngineManager::getInstance().soundDevice_) {
                SceneRenderer* renderer = EngineManager::getInstance().sceneRenderer_;
                // Without an active camera the listener stays where it was, but the streams are
                // still refilled.
                if (Camera* camera = renderer ? renderer->getCamera() : nullptr)
                    AudioListenerUtil::followCamera(*sound, camera->getWorldMatrix(), lastListenerPosition_);
                sound->updateStreams();
            }
            // Subtracting 100 instead of setting zero carries the excess over. With 40 ms frames
            // the sum goes 40, 80, 120, which triggers and leaves 20; then 60, 100, 140, which
            // triggers again, as exactly 100 is not enough.
            audioAccumulatorMs_ -= 100.0f;
        } else if (ISoundDevice* sound = EngineManager::getInstance().soundDevice_) {
            // The frame time above is clamped: at a few frames a second the
            // 100 ms would come only every other frame, longer than two
            // chunks last. A stream that runs low is refilled at once.
            sound->refillLowStreams();
        }
    }
}

// In fullscreen the desktop's shape counts, not the mode's: 1024 x 768 on a 1920 x 1080 desktop
// gives 1.78 instead of 1.33. If either desktop size is not positive, the window's own size is
// used, and a height of 0 gives 1 instead of a division by zero.
float EngineApplication::sceneAspectRatio(int width, int height, bool fullscreen, int desktopWidth,
                                          int desktopHeight)
{
    if (fullscreen && desktopWidth > 0 && desktopHeight > 0)
        return static_cast<float>(desktopWidth) / static_cast<float>(desktopHeight);
    return height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
}

void EngineApplication::draw()
{
    EngineManager& engine = EngineManager::getInstance();
    {
        ProfilerSection section(SECTION_SCENEGRAPH_RENDER);
        if (engine.sceneRenderer_ && renderWindow_) {
            const int width = renderWindow_->getWidth();
            const int height = renderWindow_->getHeight();
            const bool fullscreen = renderWindow_->isFullscreen();
            // Both stay 0 if the query writes nothing, and sceneAspectRatio then falls back to the
            // window's size.
            int desktopWidth = 0;
            int desktopHeight = 0;
            if (fullscreen)
                renderDevice_->getDisplayMode(-1, desktopWidth, desktopHeight);
            engine.sceneRenderer_->render(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                          sceneAspectRatio(width, height, fullscreen, desktopWidth, desktopHeight));
        } else {
            const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            renderDevice_->clear(CLEAR_COLOR | CLEAR_DEPTH, black, 1.0f, 0);
        }
    }
    {
        // The script draws after the scene, so its output lies over it, and before the statistics
        // and the console, which may cover it.
        ProfilerSection section(SECTION_SCRIPTING_RENDER);
        ScriptCallFrame frame;
        frame.clear();
        callScript("draw", frame, 0, 0);
    }
    // This section has no block of its own, so it measures everything up to the end of the method.
    ProfilerSection section(SECTION_RENDER_STATS);
    ITextRenderer* text = engine.textRenderer_.get();
    if (text && showFps_)
        drawFrameRate();
    // An open console hides the statistics page but not the frame rate.
    if (text && !console_.isOpen())
        StatsOverlayList::getInstance().drawCurrent(*text);
    RenderConsoleCanvas canvas(*renderDevice_, text);
    console_.draw(canvas);
    // Flushed last, so that the frame rate, the page and the console text all go out before
    // runFrame swaps the buffers.
    if (text)
        text->flush();
}

// Fills the caller's four colour values, white from 30 upwards and red below, and returns the
// text. The test uses the exact figure while the text drops the fraction: 29.9 is red and reads 29
// FPS.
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

// Uses the text renderer without a null test, so it may be called only when there is one, as
// draw() ensures.
void EngineApplication::drawFrameRate()
{
    ITextRenderer* text = EngineManager::getInstance().textRenderer_.get();
    float colour[4];
    std::string line = formatFps(frameRate_.getFramesPerSecond(), colour);
    text->setTextColor(colour[0], colour[1], colour[2], colour[3]);
    text->drawText(0.9f, 0.95f, 0.025f, false, line.c_str());
}

// Developer keys act only on the press and only when the configuration enables them. Whatever they
// do, the press and the release both go on to the script as well, and the result is always true.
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
            if (SceneRenderer* renderer = EngineManager::getInstance().sceneRenderer_)
                renderer->getSettings().wireframe_ = !renderer->getSettings().wireframe_;
            break;
        case KEY_F5: {
            // Off, then the physics lines, the lights, the bounding volumes.
            static const uint32_t masks[4] = {0, DebugDraw::CATEGORY_PHYSICS, DebugDraw::CATEGORY_LIGHTS,
                                              DebugDraw::CATEGORY_SHAPES};
            // Runs 0, 1, 2, 3 and back to 0, since 3 + 1 exceeds 3. The result indexes masks, so
            // the limit must match that array's last index. The step advances even without a scene
            // renderer.
            debugViewStep_ = debugViewStep_ + 1 > 3 ? 0 : debugViewStep_ + 1;
            if (SceneRenderer* renderer = EngineManager::getInstance().sceneRenderer_) {
                renderer->getSettings().debugView_ = debugViewStep_ != 0;
                renderer->getSettings().debugDraw_.categoryMask_ = masks[debugViewStep_];
            }
            break;
        }
        case KEY_F7:
            nextCamera();
            break;
        case KEY_F8:
            StatsOverlayList::getInstance().next();
            break;
        case KEY_F9:
            // The connection is made at the end of the next physics step.
            if (ScenegraphPhysicsContext* physics = PhysicsHolder::findPhysicsContext())
                physics->requestRemoteDebugger();
            break;
        case KEY_F10:
            // Connects to the script debugger tool on this machine; a
            // connection already up stays, a failed one is only logged.
            ScriptDebugger::start();
            break;
        default:
            // Only keys without a case of their own get here, so the function keys handled above
            // keep working while the console is open, and the backquote closes it instead of being
            // typed.
            if (console_.isOpen()) {
                inputDevice_->reset();
                console_.keyEvent(keySymbol, character);
            }
            break;
        }
    }
    // Reached for keys the console has taken too, so the script's keyEvent also sees what is typed
    // there.
    ScriptCallFrame frame;
    frame.clear();
    frame.arg(0).setInt(character);
    frame.arg(1).setInt(keySymbol);
    frame.arg(2).setInt(modifiers);
    frame.arg(3).setBool(isDown);
    callScript("keyEvent", frame, 4, 0);
    return true;
}

// Passes the values to the script's mouseEvent in this order, which its parameters must follow. An
// open console does not hold mouse events back.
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
    // Steps through the camera nodes below the root node in tree order; with
    // no camera in the tree nothing changes.
    SceneRenderer* renderer = EngineManager::getInstance().sceneRenderer_;
    Node* root = renderer ? renderer->getRootNode() : nullptr;
    if (!root)
        return;
    std::vector<Node*> cameras;
    Node::collectByClassMask(root, EntityKind::CAMERA, cameras);
    // Leaving here also keeps the remainder below from dividing by zero.
    if (cameras.empty())
        return;
    // Stays 0 when the active camera is not in the tree, which selects the first one. Otherwise it
    // is the position after the active camera, and the remainder wraps it: with three cameras and
    // the last active, 3 % 3 gives 0.
    size_t next = 0;
    for (size_t i = 0; i < cameras.size(); ++i)
        if (cameras[i] == renderer->getCamera())
            next = i + 1;
    renderer->setCamera(static_cast<Camera*>(cameras[next % cameras.size()]));
}
