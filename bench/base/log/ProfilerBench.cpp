// The cost of profiler sections (they wrap render calls and shader look-ups
// many times a frame) and of the timer scheduler's frame update.
#include "base/log/Profiler.h"
#include "base/log/TimerManager.h"
#include "base/util/ActionListener.h"

#include "support/BenchSink.h"

#include <benchmark/benchmark.h>

#include <vector>

static void BM_ProfilerSection(benchmark::State& state)
{
    Profiler profiler;
    profiler.reset();
    profiler.startSection(0);
    for (auto _ : state) {
        profiler.startSection(31);
        profiler.stopSection(31);
    }
    profiler.stopSection(0);
}
BENCHMARK(BM_ProfilerSection);

static void BM_ProfilerFrameReport(benchmark::State& state)
{
    Profiler profiler;
    profiler.setEnabled(true);
    for (auto _ : state) {
        profiler.reset();
        profiler.startSection(0);
        for (int s = 1; s < Profiler::SECTION_COUNT; ++s) {
            profiler.startSection(s);
            profiler.stopSection(s);
        }
        profiler.stopSection(0);
        profiler.buildReport();
        BenchSink::keep(profiler.getNumbersColumn().data());
    }
}
BENCHMARK(BM_ProfilerFrameReport);

namespace {
struct Rearming : ActionListener {
    TimerManager* manager;
    float interval;
    void onAction(Entity*, int, void*, void*) override { manager->addTimer(this, interval); }
};
}  // namespace

// A frame of the scheduler with many script timers waiting and a few due.
static void BM_TimerManagerUpdate(benchmark::State& state)
{
    TimerManager manager;
    std::vector<Rearming> timers(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < timers.size(); ++i) {
        timers[i].manager = &manager;
        timers[i].interval = 16.0f * static_cast<float>(1 + i % 100);
        manager.addTimer(&timers[i], timers[i].interval);
    }
    for (auto _ : state)
        manager.update(16.0f);
}
BENCHMARK(BM_TimerManagerUpdate)->Arg(100)->Arg(10000);
