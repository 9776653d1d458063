// The engine manager: start-up and shut-down of the engine services.
#include "app/EngineManager.h"

#include "app/GpuClassUtil.h"
#include "app/TextureFontDescUtil.h"
#include "audio/ISoundDevice.h"
#include "audio/SampleChunk.h"
#include "audio/SampleChunkSpat.h"
#include "audio/node/AudibleWalk.h"
#include "base/io/ArchiveFileLoader.h"
#include "base/io/File.h"
#include "base/io/FileSystem.h"
#include "base/io/Resource.h"
#include "base/io/ResourceLoader.h"
#include "base/io/ResourceManager.h"
#include "base/io/XMLConfigFile.h"
#include "base/log/FileLogSink.h"
#include "base/log/Log.h"
#include "base/log/StatsOverlayList.h"
#include "physics/PhysicsHolder.h"
#include "physics/PhysicsManager.h"
#include "physics/ScenegraphPhysicsContext.h"
#include "render/IRenderDevice.h"
#include "render/IRenderWindow.h"
#include "render/ITextRenderer.h"
#include "render/MaterialManager.h"
#include "render/TextureFont.h"
#include "render/TextureResource.h"
#include "scenegraph/Overlay.h"
#include "scenegraph/TransformGroup.h"
#include "scenefile/OxsLoader.h"
#include "scenegraph/renderer/RenderStats.h"
#include "scenegraph/renderer/SceneRenderer.h"
#include "scenegraph/renderer/SceneRendererSettings.h"
#include "script/IScriptSystem.h"
#include "script/Script.h"
#include "script/ScriptApi.h"
#include "script/ScriptDebugger.h"
#include "script/ScriptDesc.h"
#include "script/bindings/SceneScriptFunctions.h"
#include "script/bindings/ScriptBindings.h"
#include "script/bindings/ScriptingPhysicsReports.h"
#include "terrain/DensityMap.h"
#include "terrain/DensityMapDesc.h"
#include "terrain/detail/TerrainDetailTransformGroup.h"

#include <cstdlib>
#include <memory>

const char* const EngineManager::FOUNDATION_SCRIPTS[4] = {
    "shared/scripts/foundation/input.lua",
    "shared/scripts/foundation/scenegraph.lua",
    "shared/scripts/foundation/audio.lua",
    "shared/scripts/foundation/general.lua",
};

namespace {

// The physics statistics page joins the application's page list.
void addPhysicsStatsPage(StatsOverlay* page)
{
    StatsOverlayList::getInstance().add(page);
}

}  // namespace

EngineManager& EngineManager::getInstance()
{
    static EngineManager instance;
    return instance;
}

bool EngineManager::init(const EngineManagerDesc& desc)
{
    // The 1 ms timer resolution the engine asks Windows for has no Linux
    // counterpart: sleeps and the monotonic clock are already that fine.
    //
    // The main thread is deliberately not pinned to the first processor: on
    // Linux every thread started later inherits the mask, so the GL
    // driver's, the audio mixer's and physics' threads would all share one
    // core with the game.

    if (!desc.appBasePath.empty())
        FileSystem::getInstance().addLoader(new ArchiveFileLoader(desc.appBasePath));

    configFile_ = desc.configFile;
    commandLine_ = desc.commandLine;
    applicationName_ = desc.applicationName;
    userProfileAppPath_ = desc.userProfileAppPath;
    appBasePath_ = desc.appBasePath;

    openLogFile();
    // The log file and the console have had everything said before they
    // were added; from here on text goes only to the sinks.
    Log::getInstance().releaseStartupText();
    defaultFontFile_ = desc.defaultFontFile;

    IScriptSystem* system = ScriptDebugger::recreateScriptSystem(IScriptSystem::instancePointer(),
                                                                 desc.saveCompiledScripts);
    if (!system)
        return false;

    ResourceManager& resources = ResourceManager::getInstance();
    resources.registerLoader(Resource::TYPE_TEXTURE, new GenericResourceLoader<Texture>(Resource::TYPE_TEXTURE));
    resources.registerLoader(Resource::TYPE_SAMPLE, new GenericResourceLoader<SampleChunk>(Resource::TYPE_SAMPLE));
    resources.registerLoader(Resource::TYPE_SPATIAL_SAMPLE,
                             new GenericResourceLoader<SampleChunkSpat>(Resource::TYPE_SPATIAL_SAMPLE));
    resources.registerLoader(Resource::TYPE_SCRIPT,
                             new GenericResourceDescLoader<Script, ScriptDesc>(Resource::TYPE_SCRIPT));
    resources.registerLoader(Resource::TYPE_DENSITY_MAP,
                             new GenericResourceDescLoader<DensityMap, DensityMapDesc>(Resource::TYPE_DENSITY_MAP));
    // Density maps named by scene files are looked for in the terrain load
    // folder first.
    OxsLoader::setTerrainLoadDirectory(&terrainLoadFolder_);

    ScriptBindings::registerTables();
    ScriptApi::registerScriptClasses();
    ScriptApi::registerScriptFunctions(*system);

    if (desc.loadFoundationScripts)
        loadFoundationScripts();

    if (!startPhysics())
        return false;

    performanceReferenceFile_ = desc.performanceReferenceFile;
    autoGpuClass_ = desc.autoGpuPerformanceClass;
    gpuClass_ = desc.gpuPerformanceClass;
    return true;
}

void EngineManager::openLogFile()
{
    if (!configFile_ || !configFile_->getBool("game.logging.file#enable"))
        return;
    const char* fileName = configFile_->getValue("game.logging.file#filename");
    if (!fileName || !*fileName)
        return;
    logFilePath_ = userProfileAppPath_ + fileName;
    logFileSink_ = std::make_unique<FileLogSink>(logFilePath_);
    Log::getInstance().addSink(logFileSink_.get());
}

void EngineManager::loadFoundationScripts()
{
    ResourceManager& resources = ResourceManager::getInstance();
    ScriptDesc desc;
    for (const char* name : FOUNDATION_SCRIPTS) {
        Resource* script = resources.load(name, Resource::TYPE_SCRIPT, &desc, true);
        if (script)
            resources.keep(script);
    }
}

bool EngineManager::startPhysics()
{
    // physics.xml is mandatory: without it the start-up fails.
    return PhysicsManager::getInstance().loadConfig();
}

void EngineManager::initGraphics(IRenderDevice* device, IRenderWindow* window)
{
    renderDevice_ = device;
    renderWindow_ = window;

    // Materials and textures reach the device through these two; both must
    // know it before the first texture or material is made (the font's own
    // texture goes to the device directly).
    MaterialManager::getInstance().setRenderDevice(device, userProfileAppPath_);
    updateTextureSettings();

    buildDefaultFont();

    if (window)
        window->addEventListener(this);

    sceneRenderer_ = new SceneRenderer(device, textRenderer_.get());
    TransformGroup* root = new TransformGroup("RootNode");
    // Every bit, so that masks using only the upper bits still reach the
    // scene (a node's default mask has the lower 16 only).
    root->setObjectMask(0xFFFFFFFFu);
    sceneRenderer_->setRootNode(root);
    SceneRenderer::audibleWalk = &AudibleWalk::run;
    sceneRenderer_->getSettings().shadowQuality_ = &gpuSettings_.shadowQuality;
    StatsOverlayList::getInstance().add(new RenderStats(&sceneRenderer_));
    SceneScriptFunctions::setRenderer(sceneRenderer_, &gpuSettings_.viewDistanceCoeff);
    SceneScriptFunctions::EngineCoefficients coefficients;
    coefficients.terrainLodDistance = &gpuSettings_.terrainLodDistanceCoeff;
    coefficients.foliageViewDistance = &foliageViewDistanceCoeff_;
    coefficients.shadowQuality = &gpuSettings_.shadowQuality;
    SceneScriptFunctions::setEngineCoefficients(coefficients);
    // Layers read it when they are built, so a later script change counts
    // for the next scene loaded.
    TerrainDetailTransformGroup::foliageViewDistanceCoeffSource() = &foliageViewDistanceCoeff_;

    // The physics context with its statistics page; its debug lines go to
    // the renderer's debug drawing.
    // The script functions registered for triggers and contact reports
    // hear of the context's events; nothing listens for joint breaks.
    PhysicsHolder::setStatsPageSink(&addPhysicsStatsPage);
    ScenegraphPhysicsContext* physics = PhysicsHolder::getPhysicsContext();
    physics->setDebugDraw(&sceneRenderer_->getSettings().debugDraw_);
    physics->addTriggerListener(&ScriptingPhysicsReports::getInstance());
    physics->addContactListener(&ScriptingPhysicsReports::getInstance());

    settleGpuClass(device ? device->getRendererString() : "");
}

void EngineManager::updateTextureSettings()
{
    TextureSettings& settings = Texture::getSettings();
    settings.device = renderDevice_;
    settings.skipMipmaps = gpuSettings_.skipMipmaps;
    settings.anisotropy = anisotropy_;
    settings.trilinear = trilinearFiltering_;
    settings.classTextureFlag = gpuSettings_.classTextureFlag;
}

void EngineManager::buildDefaultFont()
{
    if (!TextureFontDescUtil::build(defaultFontFile_, fontDesc_)) {
        Log::getInstance() << "Error: Texture font loading failed. File " << defaultFontFile_ << "\n";
        std::exit(1);
    }
    std::unique_ptr<TextureFont> font;
    if (renderDevice_)
        font = std::make_unique<TextureFont>(*renderDevice_, fontDesc_);
    // The description is only the font's input: the font keeps its own
    // copies, so the pixels and the 64 K character map go now.
    fontDesc_ = TextureFontDesc();
    if (!font || !font->isValid()) {
        Log::getInstance() << "Error: Texture font loading failed. File " << defaultFontFile_ << "\n";
        std::exit(1);
    }
    textRenderer_ = std::move(font);
}

void EngineManager::settleGpuClass(const char* rendererString)
{
    detectedGpuClass_ = GpuClassUtil::detectFromFile(performanceReferenceFile_, rendererString);
    if (autoGpuClass_)
        gpuClass_ = detectedGpuClass_;
    std::string name = applyGpuClass();
    Log& log = Log::getInstance();
    log << "GPU profile: " << name << "\n";
    log << "  View Distance Coeff: " << gpuSettings_.viewDistanceCoeff << "\n";
    log << "  Shadow Quality: " << gpuSettings_.shadowQuality << "\n";
    log << "  Skip Mipmaps: " << gpuSettings_.skipMipmaps << "\n";
    log << "  Terrain LOD Distance Coeff: " << gpuSettings_.terrainLodDistanceCoeff << "\n";
}

std::string EngineManager::applyGpuClass()
{
    std::string name = GpuClassUtil::applyGpuClass(gpuClass_, gpuSettings_);
    updateTextureSettings();
    return name;
}

unsigned EngineManager::getShadowMapSize(unsigned baseSize) const
{
    // The renderer's own rule, with the quality of the GPU class.
    return SceneRendererSettings::shadowMapSize(gpuSettings_.shadowQuality, baseSize,
                                                renderDevice_ ? renderDevice_->getMaxTextureSize() : 0);
}

void EngineManager::onWindowEvent(int, int, int, int, bool active)
{
    // A game in the background is silent; it comes back at the master volume.
    windowActive_ = active;
    if (soundDevice_)
        soundDevice_->setListenerGain(active ? masterVolume_ : 0.0f);
}

void EngineManager::shutdown()
{
    // The running physics step is finished before the scene graph goes; the
    // physics context goes after the scene renderer (its nodes release their
    // actors into it), and the SDK last.
    if (ScenegraphPhysicsContext* physics = PhysicsHolder::findPhysicsContext())
        physics->fetchResults();
    SceneScriptFunctions::setRenderer(nullptr, nullptr);
    SceneScriptFunctions::setEngineCoefficients(SceneScriptFunctions::EngineCoefficients());
    delete sceneRenderer_;
    sceneRenderer_ = nullptr;
    PhysicsHolder::deletePhysicsContext();
    PhysicsManager::getInstance().releaseSDK();
    // The registered physics callbacks hold script references.
    ScriptingPhysicsReports::getInstance().clear();
    // The scripts kept for the run go while the script system, the listener
    // registry and the log file still live: a delete listener a script put
    // on one of them is called like any other.
    ResourceManager::getInstance().releaseKept();
    // A connected debugger keeps its connection (it still carries the log)
    // but must not reach into the script system deleted next.
    ScriptDebugger::detachScriptSystem();
    IScriptSystem*& system = IScriptSystem::instancePointer();
    delete system;
    system = nullptr;

    if (logFileSink_) {
        Log::getInstance().removeSink(logFileSink_.get());
        logFileSink_.reset();
    }
    // Device objects go while the device and its GL context still live: the
    // application deletes the window and the device after this returns.
    textRenderer_.reset();
    Overlay::releaseSharedDeclaration();
    MaterialManager::getInstance().releaseDeviceObjects();
    MaterialManager::getInstance().setRenderDevice(nullptr, userProfileAppPath_);
    Texture::getSettings().device = nullptr;
}
