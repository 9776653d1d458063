// Frames per second of the engine's frame loop with an empty scene and an
// empty script, beside a bare SDL + GL loop that only polls the window's
// events, clears and swaps, on a private Xvfb display (Mesa's software
// renderer) at 800 x 600. BM_FrameLoopVsBareLoop runs both in the engine's
// own window and context, in alternating short rounds, so a machine whose
// load changes from second to second disturbs the ratio less than two
// benchmarks run one after the other.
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

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

XvfbDisplay& display()
{
    static XvfbDisplay server;
    static bool started = server.start();
    (void)started;
    return server;
}

// What any SDL program must do each frame to show one: take the window's
// events (a window that never does stops answering), clear, swap.
void bareFrame()
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SDL_GL_SwapBuffers();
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
    for (auto _ : state)
        bareFrame();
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

constexpr int ROUND_FRAMES = 100;
constexpr int ROUNDS = 31;

template <class Frame>
double roundSeconds(Frame frame)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < ROUND_FRAMES; ++i)
        frame();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double bareRoundSeconds()
{
    // The engine's state stays as it left it: a clear with depth or colour
    // writes off, or inside a scissor box, would do less than a full clear.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_SCISSOR_BIT);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    const double seconds = roundSeconds(bareFrame);
    glPopAttrib();
    return seconds;
}

// The figure is the median over the rounds of the ratio of two neighbouring
// rounds, one of each loop (which goes first alternates): neighbours see
// nearly the same load, and the median ignores the rounds that another
// program's burst hit. The fps shown are each side's fastest round.
void BM_FrameLoopVsBareLoop(benchmark::State& state)
{
    EngineApplication* application = engineApplication();
    auto engineRound = [application] { return roundSeconds([application] { application->runFrame(); }); };
    // The first frames build what later frames reuse (the software renderer
    // compiles its pipelines on first use).
    engineRound();
    bareRoundSeconds();
    double fastestEngine = 1e9;
    double fastestBare = 1e9;
    std::vector<double> ratios;
    for (auto _ : state) {
        double total = 0.0;
        ratios.clear();
        for (int round = 0; round < ROUNDS; ++round) {
            double engine = 0.0;
            double bare = 0.0;
            if (round % 2 == 0) {
                engine = engineRound();
                bare = bareRoundSeconds();
            } else {
                bare = bareRoundSeconds();
                engine = engineRound();
            }
            fastestEngine = std::min(fastestEngine, engine);
            fastestBare = std::min(fastestBare, bare);
            ratios.push_back(bare / engine);
            total += engine + bare;
        }
        state.SetIterationTime(total);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["engine_fps"] = ROUND_FRAMES / fastestEngine;
    state.counters["bare_fps"] = ROUND_FRAMES / fastestBare;
    state.counters["engine_vs_bare"] = ratios[ratios.size() / 2];
}
BENCHMARK(BM_FrameLoopVsBareLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
