// Fills in the scene graph's physics-object hooks: the node code cannot link
// physics, so it makes, clones, reads and deletes its objects through them.
#pragma once

class PhysicsNodeHooks {
public:
    // Idempotent; run by the physics manager's start and by the context.
    static void install();
};
