// The stepping of the physics context: the frame's physics update, the two
// halves of an SDK step and the statistics page.
#include "physics/ScenegraphPhysicsContext.h"

#include "physics/PhysicsDebugUserAllocator.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsStats.h"
#include "physics/PhysicsValueRange.h"

#include "base/log/Log.h"
#include "base/log/Profiler.h"
#include "platform/physx/NxScene.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// Names the profiler section that step() opens around its blocking fetch; outside parallel mode
// the start of the simulation falls inside it too.
constexpr int SECTION_FETCH_RESULTS = 15;

using StatMap = std::map<std::string, const NxSceneStatistic*>;

// The SDK's profiler reports nonsense as huge values: read them as 0.
NxU32 clampProfileValue(NxU32 value)
{
    // The limit itself still passes: 100000 is kept, 100001 reads as 0.
    return value > 100000u ? 0u : value;
}

float clampPercent(NxReal value)
{
    return value > 100000.0f ? 0.0f : value;
}

// A statistic the SDK did not list comes back as -1 for both values, so the page can tell it apart
// from a real count of 0.
void findStat(const char* name, const StatMap& stats, int& current, int& maximum)
{
    StatMap::const_iterator it = stats.find(name);
    if (it == stats.end()) {
        current = -1;
        maximum = -1;
        return;
    }
    current = static_cast<int>(it->second->curValue);
    maximum = static_cast<int>(it->second->maxValue);
}

// Works only on the map it is given. The map points into the SDK's own statistics list, so it has
// to be used while that list is still valid; updateStats() calls this right after filling it.
std::string buildSummary(const StatMap& stats)
{
    struct Value {
        int cur;
        int max;
    };
    auto get = [&stats](const char* name) {
        Value v;
        findStat(name, stats, v.cur, v.max);
        return v;
    };
    const Value dynamicActors = get("TotalDynamicActors");
    const Value activeDynamic = get("ActiveDynamicActors");
    const Value kinematic = get("TotalKinematicActors");
    const Value actors = get("TotalActors");
    const Value joints = get("TotalJoints");
    const Value deadJoints = get("DeadJoints");
    const Value pairs = get("ActivePairs");
    const Value islands = get("TotalIslands");
    const Value meshes = get("TotalTriMeshShapes");
    const Value convexes = get("TotalConvexShapes");
    const Value heightfields = get("TotalHeightfieldShapes");
    const Value wheels = get("TotalWheelShapes");
    const Value triggers = get("TotalTriggerShapes");

    char buffer[1024];
    // Sleeping and static counts are not looked up but derived: with 120 actors, 20 of them
    // dynamic and 5 of those active, the page shows 15 sleeping and 100 static.
    std::snprintf(buffer, sizeof(buffer),
                  "Dynamic %d Max %d Sleeping %d\n"
                  "Kinematic %d Max %d\n"
                  "Static %d Max %d\n"
                  "Joints %d Max %d Dead %d\n"
                  "Pairs %d Max %d Islands %d Max %d\n"
                  "Mesh shapes %d Max %d Convex shapes %d Max %d\n"
                  "Heightfield shapes %d Max %d Wheel shapes %d Max %d\n"
                  "Trigger shapes %d Max %d\n\n",
                  dynamicActors.cur, dynamicActors.max, dynamicActors.cur - activeDynamic.cur, kinematic.cur,
                  kinematic.max, actors.cur - dynamicActors.cur, actors.max - dynamicActors.max, joints.cur,
                  joints.max, deadJoints.cur, pairs.cur, pairs.max, islands.cur, islands.max, meshes.cur, meshes.max,
                  convexes.cur, convexes.max, heightfields.cur, heightfields.max, wheels.cur, wheels.max,
                  triggers.cur, triggers.max);
    // The text is copied out here because the same buffer is written again for the memory lines.
    std::string text = buffer;
    if (const PhysicsDebugUserAllocator* allocator = PhysicsManager::getInstance().getAllocator()) {
        // Each counter is loaded on its own, so the four figures need not belong to the same
        // instant. Sizes are cut to whole kilobytes: 2047 bytes show as 1KB.
        std::snprintf(buffer, sizeof(buffer), "Mem usage %dKB Max %dKB\nNum allocs %d Total %d\n",
                      allocator->currentBytes_.load() / 1024, allocator->peakBytes_.load() / 1024,
                      allocator->liveBlocks_.load(), allocator->allocationCount_.load());
        text += buffer;
    }
    return text;
}

}  // namespace

void ScenegraphPhysicsContext::addExtraTime(float ms)
{
    // The sum is tested as well as the argument, since two finite floats can overflow together. A
    // NaN in extraTime_ would stay for good: update() resets the field only when it compares
    // greater than 0.
    if (!std::isfinite(ms) || !std::isfinite(extraTime_ + ms)) {
        Log::getInstance() << "Physics: extraUpdatePhysics refused, the time is not a finite number\n";
        return;
    }
    extraTime_ += ms;
}

void ScenegraphPhysicsContext::setTimeScale(float scale)
{
    // Only finite negative scales are turned away here. NaN and the infinities go on to the range
    // check below, which carries the same reason text.
    if (std::isfinite(scale) && scale < 0.0f) {
        Log::getInstance() << "Physics: simulatePhysicsTimeScale refused, the scale is not a finite number of 0 or more\n";
        return;
    }
    // A huge scale would hand the solver more time than it can count in
    // substeps: clamped like every other value.
    if (!PhysicsValueRange::check(PhysicsValueRange::TIME_SCALE, scale, "physics", "simulatePhysicsTimeScale",
                                  "the scale is not a finite number of 0 or more"))
        return;
    timeScale_ = scale;
}

// Works off the requested extra time in steps of two timesteps each, then does the frame's own
// step. That last step runs even when nothing was requested, so queued changes are applied once
// per call at least.
void ScenegraphPhysicsContext::update(float frameMs)
{
    // A negative sum is left standing and is set off against later requests.
    if (extraTime_ > 0.0f) {
        const float catchUpMs = 2.0f * timestep_ * 1000.0f;
        // However much a script asks for, one frame catches up a bounded
        // number of steps: the rest would hang the game.
        const float wanted = catchUpMs > 0.0f ? extraTime_ / catchUpMs : 0.0f;
        // The comparison is made in float before the cast, because casting a float beyond the int
        // range is undefined. With a timestep of 1/60 s a catch-up step is about 33.3 ms, so 110
        // ms of extra time gives 3.3 and runs 3 steps.
        int steps = wanted < static_cast<float>(MAX_CATCH_UP_STEPS) ? static_cast<int>(wanted) : MAX_CATCH_UP_STEPS;
        if (wanted > static_cast<float>(MAX_CATCH_UP_STEPS))
            Log::getInstance() << "Physics: extraUpdatePhysics catches up " << MAX_CATCH_UP_STEPS
                               << " steps at most, the rest is dropped\n";
        for (int i = 0; i < steps; ++i)
            step(catchUpMs);
        // Clears the fraction too: the 10 ms or so left over in the example above are not carried
        // into the next frame.
        extraTime_ = 0.0f;
    }
    step(frameMs);
}

// Brings the scene to a finished state, applies the queued changes, then reads the statistics. In
// parallel mode the fetch collects the simulation started by the previous call, so results arrive
// one step late.
void ScenegraphPhysicsContext::step(float ms)
{
    Profiler& profiler = Profiler::getInstance();
    profiler.startSection(SECTION_FETCH_RESULTS);
    // The scale applies to catch-up steps and frame steps alike: 16 ms at a scale of 0.5 simulates
    // 8 ms.
    const float scaled = timeScale_ * ms;
    if (!parallelMode_)
        startSimulation(scaled);
    fetchResults();
    profiler.stopSection(SECTION_FETCH_RESULTS);

    // Has to sit between the fetch and the next start, because the SDK does not allow writes to a
    // scene while it simulates.
    applyQueuedChanges();
    updateStats(stats_, scene_);

    // The next simulation runs while the frame renders and the next frame's
    // scripts run; its results are fetched by the next step.
    if (parallelMode_)
        startSimulation(scaled);
}

void ScenegraphPhysicsContext::startSimulation(float ms)
{
    // Written as a negated comparison so that NaN is refused along with 0 and negative times. A
    // time scale of 0 therefore pauses the simulation while step() still applies queued changes.
    if (simulationRunning_ || !(ms > 0.0f) || !simulationEnabled_ || !scene_)
        return;
    // The SDK counts in seconds, the context in milliseconds: 8 ms become 0.008.
    scene_->simulate(ms / 1000.0f);
    simulationRunning_ = true;
    scene_->flushStream();
}

void ScenegraphPhysicsContext::fetchResults()
{
    // Without a started simulation there is nothing to wait for, and a blocking fetch could not
    // complete.
    if (!simulationRunning_)
        return;
    NxU32 errorState = 0;
    // The second argument makes the call block until the rigid bodies are finished.
    scene_->fetchResults(NX_RIGID_BODY_FINISHED, true, &errorState);
    if (errorState != 0) {
        Log::getInstance() << "Physics: Crash" << "\n";
        PhysicsManager::exitFatal();
    }
    // Both flags change only after a completed fetch; a step that simulated nothing leaves them as
    // they were.
    simulationRunning_ = false;
    activeTransformsConsumed_ = false;
}

void ScenegraphPhysicsContext::updateStats(PhysicsStats* page, NxScene* scene)
{
    // The page is refilled only after it has been drawn, which spares the string work while nobody
    // is looking at it.
    if (!page || !scene || !page->drawn_)
        return;
    if (scene->isWritable()) {
        StatMap stats;
        if (const NxSceneStats2* list = scene->getStats2()) {
            for (NxU32 i = 0; i < list->numStats; ++i) {
                if (list->stats[i].name)
                    stats[list->stats[i].name] = &list->stats[i];
            }
        }
        page->summary_ = buildSummary(stats);

        std::string names = "Profiler\n";
        std::string figures = "count %parent %total %self hier  self\n";
        // Passing true clears the SDK's counters after the read, so the figures cover the time
        // since the previous refill.
        if (const NxProfileData* data = scene->readProfileData(true)) {
            NxU32 total = 0;
            for (NxU32 i = 0; i < data->numZones; ++i) {
                // Only outermost zones are summed, since their hierarchical time already contains
                // that of the zones nested in them.
                if (data->profileZones[i].recursionLevel == 0)
                    total += clampProfileValue(data->profileZones[i].hierTime);
            }
            for (NxU32 i = 0; i < data->numZones; ++i) {
                const NxProfileZone& zone = data->profileZones[i];
                if (zone.callCount == 0)
                    continue;
                const NxU32 hier = clampProfileValue(zone.hierTime);
                const NxU32 self = clampProfileValue(zone.selfTime);
                // One space per recursion level indents the name. Names and figures are separate
                // columns, so each zone must add exactly one line to both.
                names.append(zone.recursionLevel, ' ');
                const char* name = zone.name ? zone.name : "";
                // The SDK's zone names carry a two-character prefix.
                names += std::strlen(name) > 2 ? name + 2 : "";
                names += "\n";
                char line[128];
                // With a total of 1000, a zone of 250 hierarchical and 50 self time shows 25 under
                // %total and 20 under %self. A zero divisor gives 0.
                std::snprintf(line, sizeof(line), "%4d    %4.0f  %4.0f %4.0f %6d %6d", static_cast<int>(zone.callCount),
                              static_cast<double>(clampPercent(zone.percent)),
                              total ? 100.0 * hier / total : 0.0, hier ? 100.0 * self / hier : 0.0,
                              static_cast<int>(hier), static_cast<int>(self));
                figures += line;
                figures += "\n";
            }
        }
        page->profilerNames_ = names;
        page->profilerFigures_ = figures;
    }
    page->drawn_ = false;
    page->filled_ = true;
}
