// The physics settings a scene file gives a node, as plain records: the
// loader fills them and a physics hook turns them into the node's
// rigid-body or joint object, so the loader does not link the physics code.
#pragma once

#include <cstdint>

// Flags and changed-settings bits are the rigid-body object's own values:
// flags 0x1 rigid body, 0x2 static, 0x4 dynamic, 0x8 kinematic, 0x10
// compound, 0x20 part of the parent's compound, 0x40 collides, 0x80 trigger.
// The physics object starts from its defaults, ORs flags into both its
// flags word and its changed-settings mask, clears the flags in
// clearedFlags, ORs changedMask into its changed-settings mask and takes
// the values whose mask bit is set (density whenever hasDensity).
struct OxsRigidBodyDesc {
    static constexpr uint32_t FLAG_RIGID_BODY = 0x1;
    static constexpr uint32_t FLAG_STATIC = 0x2;
    static constexpr uint32_t FLAG_DYNAMIC = 0x4;
    static constexpr uint32_t FLAG_KINEMATIC = 0x8;
    static constexpr uint32_t FLAG_COMPOUND = 0x10;
    static constexpr uint32_t FLAG_COMPOUND_CHILD = 0x20;
    static constexpr uint32_t FLAG_COLLIDES = 0x40;
    static constexpr uint32_t FLAG_TRIGGER = 0x80;

    static constexpr uint32_t MASK_COLLISION_GROUP = 0x20000;
    static constexpr uint32_t MASK_RESTITUTION = 0x40000;
    static constexpr uint32_t MASK_STATIC_FRICTION = 0x80000;
    static constexpr uint32_t MASK_DYNAMIC_FRICTION = 0x100000;
    static constexpr uint32_t MASK_SKIN_WIDTH = 0x200000;
    static constexpr uint32_t MASK_SOLVER_ITERATIONS = 0x1000000;

    uint32_t flags = 0;
    uint32_t clearedFlags = 0;
    uint32_t changedMask = 0;
    uint32_t collisionMask = 0;
    float restitution = 0.0f;
    float staticFriction = 0.0f;
    float dynamicFriction = 0.0f;
    float skinWidth = 0.0f;
    bool hasDensity = false;
    float density = 0.0f;
    int solverIterationCount = 0;
};

// The joint description of a transform group with the joint attribute.
// flags and changedMask hold the joint object's own bit values (flags
// 0x400 projection, 0x800/0x1000/0x2000 x/y/z axis drive, 0x4000 position
// drive, 0x8000 breakable); limits carry their axis marks.
struct OxsJointDesc {
    static constexpr uint32_t FLAG_PROJECTION = 0x400;
    static constexpr uint32_t FLAG_X_AXIS_DRIVE = 0x800;
    static constexpr uint32_t FLAG_Y_AXIS_DRIVE = 0x1000;
    static constexpr uint32_t FLAG_Z_AXIS_DRIVE = 0x2000;
    static constexpr uint32_t FLAG_POSITION_DRIVE = 0x4000;
    static constexpr uint32_t FLAG_BREAKABLE = 0x8000;

    static constexpr uint32_t MASK_PROJECTION_DISTANCE = 0x20000;
    static constexpr uint32_t MASK_PROJECTION_ANGLE = 0x40000;
    static constexpr uint32_t MASK_DRIVE_FORCE_LIMIT = 0x80000;
    static constexpr uint32_t MASK_DRIVE_SPRING = 0x100000;
    static constexpr uint32_t MASK_DRIVE_DAMPING = 0x200000;
    static constexpr uint32_t MASK_ROTATION_LIMIT = 0x400000;
    static constexpr uint32_t MASK_ROTATION_MIN = 0x800000;
    static constexpr uint32_t MASK_ROTATION_MAX = 0x1000000;
    static constexpr uint32_t MASK_TRANSLATION_LIMIT = 0x2000000;
    static constexpr uint32_t MASK_TRANSLATION_MIN = 0x4000000;
    static constexpr uint32_t MASK_TRANSLATION_MAX = 0x8000000;
    static constexpr uint32_t MASK_BREAK_FORCE = 0x20000000;
    static constexpr uint32_t MASK_BREAK_TORQUE = 0x40000000;

    uint32_t flags = 0;
    uint32_t changedMask = 0;
    float projectionDistance = 0.0f;
    float projectionAngle = 0.0f;
    float driveForceLimit = 0.0f;
    float driveSpring = 0.0f;
    float driveDamping = 0.0f;
    // Per axis x, y, z: whether the file set a limit, and its bounds.
    bool rotationLimitSet[3] = {false, false, false};
    float rotationMin[3] = {0.0f, 0.0f, 0.0f};
    float rotationMax[3] = {0.0f, 0.0f, 0.0f};
    bool translationLimitSet[3] = {false, false, false};
    float translationMin[3] = {0.0f, 0.0f, 0.0f};
    float translationMax[3] = {0.0f, 0.0f, 0.0f};
    float breakForce = 0.0f;
    float breakTorque = 0.0f;
};
