// The ranges of values the Bullet-backed solver handles: bodies beyond them
// lose every digit, overflow the step's arithmetic or are dropped by Bullet
// itself (a moving body whose swept bounds pass 1e6 m is taken out of the
// simulation). Plain numbers, so that the callers above the layer check
// their input against the same limits the layer holds its bodies to.
#pragma once

struct BulletSolverLimits {
    // Body mass in kg: below, the inverse mass and inertia overflow; above,
    // contact impulses lose the lighter body.
    static constexpr float MIN_MASS = 1.0e-3f;
    static constexpr float MAX_MASS = 1.0e9f;
    // Linear speed in m/s: one substep of the longest timestep must stay far
    // inside the 1e6 m swept bounds Bullet still simulates.
    static constexpr float MAX_LINEAR_SPEED = 1.0e5f;
    // Angular speed in rad/s.
    static constexpr float MAX_ANGULAR_SPEED = 1.0e4f;
    // Sizes and distances in m (shape extents, travels, anchors).
    static constexpr float MAX_EXTENT = 1.0e6f;
    // The smallest size of a body part in m: the volume of a smaller
    // capsule or wheel underflows, and its inverse inertia overflows.
    static constexpr float MIN_EXTENT = 1.0e-3f;
    // Fixed substep in seconds.
    static constexpr float MIN_TIMESTEP = 1.0e-4f;
    static constexpr float MAX_TIMESTEP = 1.0f;
    static constexpr unsigned int MAX_SUBSTEPS = 1000;
};
