// The one physics context of the process, made on first use together with
// its statistics page; every binding and the scene-graph code reach it here.
#pragma once

class ScenegraphPhysicsContext;
class StatsOverlay;

class PhysicsHolder {
public:
    // Takes ownership of a statistics page (the application's page list);
    // without a sink the holder keeps the page and deletes it with the
    // context.
    using StatsPageSink = void (*)(StatsOverlay* page);
    static void setStatsPageSink(StatsPageSink sink);

    // Made on first call (the physics manager must have started the SDK).
    static ScenegraphPhysicsContext* getPhysicsContext();
    // The context if it exists; never makes one.
    static ScenegraphPhysicsContext* findPhysicsContext();
    // Deletes the context (finishing a running step first); a later
    // getPhysicsContext makes a new one.
    static void deletePhysicsContext();
};
