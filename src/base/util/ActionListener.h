// The one event-callback interface of the engine: delete listeners, script
// timers and scene-graph observers all receive their events through it.
#pragma once

class Entity;

class ActionListener {
public:
    virtual ~ActionListener() = default;

    // sender may be null. The meaning of arg1 and arg2 is fixed by eventId;
    // implementations ignore every event id they do not know.
    virtual void onAction(Entity* sender, int eventId, void* arg1, void* arg2) = 0;

    // True for a listener that runs a script. A dying entity tells these
    // only after every other listener (the engine objects holding it) has
    // been told and has let go of it (Entity::beginDestroy).
    virtual bool runsScript() const { return false; }
};
