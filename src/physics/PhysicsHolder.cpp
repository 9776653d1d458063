// The process-wide physics context and its statistics page.
#include "physics/PhysicsHolder.h"

#include "physics/PhysicsStats.h"
#include "physics/ScenegraphPhysicsContext.h"

#include <memory>

namespace {

// Creates the physics context on first request, together with its statistics page, and keeps the
// state in one function-local static. The page goes to the sink if one is set.
struct HolderState {
    PhysicsHolder::StatsPageSink sink = nullptr;
    std::unique_ptr<ScenegraphPhysicsContext> context;
    // Only when no sink took the page.
    std::unique_ptr<PhysicsStats> ownPage;
};

HolderState& state()
{
    static HolderState instance;
    return instance;
}

}  // namespace

void PhysicsHolder::setStatsPageSink(StatsPageSink sink)
{
    state().sink = sink;
}

ScenegraphPhysicsContext* PhysicsHolder::getPhysicsContext()
{
    HolderState& s = state();
    if (!s.context) {
        PhysicsStats* page = new PhysicsStats();
        // The sink is consulted only here, so one set later does not receive a page already made.
        if (s.sink)
            s.sink(page);
        else
            s.ownPage.reset(page);
        s.context = std::make_unique<ScenegraphPhysicsContext>(page);
    }
    return s.context.get();
}

ScenegraphPhysicsContext* PhysicsHolder::findPhysicsContext()
{
    return state().context.get();
}

void PhysicsHolder::deletePhysicsContext()
{
    HolderState& s = state();
    // The context was given a raw pointer to the page, so it goes first.
    s.context.reset();
    s.ownPage.reset();
}
