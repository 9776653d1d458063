// The change-pass steps of the wheel shapes, called by the physics
// context's change pass.
#pragma once

class ScenegraphPhysicsContext;

class PhysicsWheelShapeUtil {
public:
    // The queued wheel creations: a wheel shape on each node's actor.
    static void createQueuedWheels(ScenegraphPhysicsContext& context);
    // The queued wheel controls, then the queued tire functions.
    static void applyWheelControls(ScenegraphPhysicsContext& context);
};
