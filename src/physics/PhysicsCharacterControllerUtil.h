// The change-pass steps of the character controllers, called by the
// physics context's change pass and destructor.
#pragma once

class ScenegraphPhysicsContext;

class PhysicsCharacterControllerUtil {
public:
    // Creations, then removals, then the manager's update, then every live
    // controller's update in id order; clears the static-mesh flag.
    static void applyControllerChanges(ScenegraphPhysicsContext& context);
    // Deletes every wrapper (releasing its controller) and empties the
    // controller queues; for the context's shut-down.
    static void deleteControllers(ScenegraphPhysicsContext& context);
};
