// The engine's physics update of one frame with nothing to simulate: the
// process-wide physics context over an empty scene in parallel mode (the
// default), as the frame loop calls it. Each timed update is preceded by an
// untimed stretch that stands for the rest of the frame (rendering, swap),
// in which the step that the previous update started may run. The counters
// "median_us" and "mean_us" are the update's cost per frame.
#include "physics/PhysicsHolder.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsSettings.h"
#include "physics/ScenegraphPhysicsContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr float FRAME_MS = 1000.0f / 60.0f;
constexpr int FRAMES = 2000;

void busyWait(std::chrono::microseconds span)
{
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
    }
}

// restOfFrame: how long the frame goes on between two physics updates.
void emptySceneFrames(benchmark::State& state, std::chrono::microseconds restOfFrame)
{
    if (!PhysicsManager::getInstance().initSDK(PhysicsSettings())) {
        state.SkipWithError("no physics SDK");
        return;
    }
    ScenegraphPhysicsContext* context = PhysicsHolder::getPhysicsContext();
    std::vector<double> micros;
    micros.reserve(FRAMES);
    // The first update only starts a step; it is not a frame of the kind measured.
    context->update(FRAME_MS);
    for (auto _ : state) {
        busyWait(restOfFrame);
        const auto start = std::chrono::steady_clock::now();
        context->update(FRAME_MS);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        micros.push_back(seconds * 1e6);
    }
    PhysicsHolder::deletePhysicsContext();
    PhysicsManager::getInstance().releaseSDK();

    double total = 0.0;
    for (double m : micros)
        total += m;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros.empty() ? 0.0 : micros[micros.size() / 2];
    state.counters["mean_us"] = micros.empty() ? 0.0 : total / double(micros.size());
}

void BM_EmptySceneFramePhysics(benchmark::State& state)
{
    emptySceneFrames(state, std::chrono::microseconds(500));
}
BENCHMARK(BM_EmptySceneFramePhysics)->Iterations(FRAMES)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Updates back to back: each fetch meets the step started just before.
void BM_EmptySceneFramePhysicsBackToBack(benchmark::State& state)
{
    emptySceneFrames(state, std::chrono::microseconds(0));
}
BENCHMARK(BM_EmptySceneFramePhysicsBackToBack)->Iterations(FRAMES)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
