// Frames per second of the engine's frame loop with an empty scene and an
// empty script, beside a bare SDL + GL loop that only clears and swaps, both
// on a private Xvfb display (Mesa's software renderer) at 800 x 600.
#include "app/ApplicationDesc.h"
#include "app/ArchiveChecksum.h"
#include "app/EngineApplication.h"
#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/XMLConfigFile.h"
#include "support/TempDir.h"
#include "support/XvfbDisplay.h"

#include <GL/gl.h>
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fstream>

namespace {

XvfbDisplay& display()
{
    static XvfbDisplay server;
    static bool started = server.start();
    (void)started;
    return server;
}

void BM_BareSdlGlLoop(benchmark::State& state)
{
    display();
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_SWAP_CONTROL, 0);
    if (!SDL_SetVideoMode(800, 600, 0, SDL_OPENGL)) {
        state.SkipWithError("no video mode");
        return;
    }
    for (auto _ : state) {
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SDL_GL_SwapBuffers();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_BareSdlGlLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The engine is brought up once, on the demo data beside the built
// executable, and left to process exit (its shut-down is not measured).
EngineApplication* engineApplication()
{
    static TempDir profile;
    static XMLConfigFile* config = nullptr;
    static EngineApplication* application = nullptr;
    if (application)
        return application;
    display();
    const std::string bin = ORV_BIN_DIR "/";
    FileSystem::getInstance().addLoader(new NativeFileLoader(bin, 10));
    FileSystem::getInstance().addLoader(new NativeFileLoader("", 5));
    profile.writeFile("game.xml", "<game><graphic><display><width>800</width><height>600</height></display>"
                                  "</graphic><input><keyboard enable=\"true\"/></input></game>");
    profile.writeFile("empty.lua", "function update(frameTime) end\nfunction draw() end\n");
    config = new XMLConfigFile(profile.path() + "game.xml", "ConfigFile", false);

    ApplicationDesc desc;
    desc.configFile = config;
    desc.appBasePath = bin;
    desc.userProfileAppPath = profile.path();
    desc.startupScript = profile.path() + "empty.lua";
    desc.arguments = {"orvane"};
    ArchiveChecksum::computeFile(bin + "dataS.ovp", desc.expectedArchiveChecksum);
    application = new EngineApplication(desc);
    application->setFrameLimiter(false);
    return application;
}

void BM_EngineFrameLoop(benchmark::State& state)
{
    EngineApplication* application = engineApplication();
    for (auto _ : state)
        application->runFrame();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EngineFrameLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace
