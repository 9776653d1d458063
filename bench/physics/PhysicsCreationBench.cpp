// Creating and deleting many bodies under one parent, as cloning a crowd of
// boxes does: 1k against 8k bodies. The counters give each size's time and
// the ratio of the 8k time to the 1k time; linear costs give about 8 (the
// goal is 10 at most for eight times the bodies).
#include "support/PhysicsActorTestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

using namespace physicstest;

namespace {

struct Timings {
    double createMs = 0.0;
    double deleteMs = 0.0;
};

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// count dynamic boxes made under one parent and handed to physics one by
// one (each clone is added on its own), then one frame; then the parent is
// deleted with them and one more frame runs.
Timings createAndDelete(int count)
{
    PhysicsActorScene world;
    world.context().parallelMode_ = false;
    world.addBox("ground", Vector3(0, -0.5f, 0), Vector3(500, 0.5f, 500), PhysicsObject::FLAG_STATIC);
    world.context().addNode(world.root());
    TransformGroup* crowd = new TransformGroup("crowd");
    world.root()->addChild(crowd);
    Timings timings;
    const auto created = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        const Vector3 position(float(i % 100) * 2.0f - 100.0f, 0.5f + float(i / 10000) * 2.0f,
                               float((i / 100) % 100) * 2.0f - 100.0f);
        Shape* box = world.addBox("box", position, Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_DYNAMIC, crowd);
        world.context().addNode(box);
    }
    world.stepFrames(1);
    timings.createMs = millisecondsSince(created);
    const auto deleted = std::chrono::steady_clock::now();
    delete crowd;
    world.stepFrames(1);
    timings.deleteMs = millisecondsSince(deleted);
    return timings;
}

// Runs both sizes each iteration and reports the last one's times and the
// ratios, under counter names that carry each size's label.
void runSizes(benchmark::State& state, int smallCount, const char* smallLabel, int largeCount,
              const char* largeLabel, bool creation)
{
    Timings small;
    Timings large;
    for (auto _ : state) {
        small = createAndDelete(smallCount);
        large = createAndDelete(largeCount);
    }
    const std::string smallName = std::string("_") + smallLabel + "_ms";
    const std::string largeName = std::string("_") + largeLabel + "_ms";
    if (creation) {
        state.counters["create" + smallName] = small.createMs;
        state.counters["create" + largeName] = large.createMs;
        state.counters["create_ratio"] = large.createMs / small.createMs;
    }
    state.counters["delete" + smallName] = small.deleteMs;
    state.counters["delete" + largeName] = large.deleteMs;
    state.counters["delete_ratio"] = large.deleteMs / small.deleteMs;
}

void BM_BodyCreationAndDeletion1kVs8k(benchmark::State& state)
{
    runSizes(state, 1000, "1k", 8000, "8k", true);
}
BENCHMARK(BM_BodyCreationAndDeletion1kVs8k)->Iterations(3)->Unit(benchmark::kMillisecond);

// The same at 8k against 16k. Between 4k and 8k bodies the cost per deleted
// body steps up once, when glibc's free starts merging the freed blocks (its
// fast-bin consolidation; with GLIBC_TUNABLES=glibc.malloc.mxfast=0 the 1k to
// 8k ratio is about 8). From 8k on both sizes pay it, so this ratio shows
// whether deletion itself grows faster than the body count.
void BM_BodyDeletion8kVs16k(benchmark::State& state)
{
    runSizes(state, 8000, "8k", 16000, "16k", false);
}
BENCHMARK(BM_BodyDeletion8kVs16k)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
