// Scalar types, limits and the small enums shared by every class of our
// PhysX-2.8-shaped physics layer (implemented over Bullet).
#pragma once

#include <cfloat>
#include <cstdint>

typedef float NxReal;
typedef float NxF32;
typedef double NxF64;
typedef uint8_t NxU8;
typedef uint16_t NxU16;
typedef uint32_t NxU32;
typedef int8_t NxI8;
typedef int16_t NxI16;
typedef int32_t NxI32;

// The 16-bit index of a scene material; index 0 is the scene's default.
typedef NxU16 NxMaterialIndex;
// Shape collision group, 0 to 31 (see NxScene::setGroupCollisionFlag).
typedef NxU16 NxCollisionGroup;
// Actor group, used only for actor-group pair flags.
typedef NxU16 NxActorGroup;

const NxF32 NX_MAX_F32 = FLT_MAX;
const NxF32 NX_MAX_REAL = FLT_MAX;
const NxU32 NX_MAX_U32 = 0xffffffffu;
const NxF32 NX_PI = 3.14159265358979323846f;

// Wake counter a body gets when woken: about 0.4 s of simulated time.
const NxF32 NX_SLEEP_INTERVAL = 20.0f * 0.02f;

// The version number every SDK entry point is asked for (2.8.1).
const NxU32 NX_PHYSICS_SDK_VERSION = 0x02080100;

// Four 32-bit words of filter bits carried by every shape. Two shapes may
// collide when the scene's filter expression over their masks is true
// (NxScene::setFilterOps).
struct NxGroupsMask {
    NxU32 bits0 = 0;
    NxU32 bits1 = 0;
    NxU32 bits2 = 0;
    NxU32 bits3 = 0;
};

enum NxForceMode {
    NX_FORCE = 0,                  // mass * distance / time^2, integrated over the step
    NX_IMPULSE = 1,                // mass * distance / time, applied at once
    NX_VELOCITY_CHANGE = 2,        // distance / time, applied at once, mass ignored
    NX_SMOOTH_IMPULSE = 3,         // an impulse spread over the substeps of one simulate
    NX_SMOOTH_VELOCITY_CHANGE = 4, // a velocity change spread likewise
    NX_ACCELERATION = 5            // distance / time^2, mass ignored
};

// Which shapes a query looks at.
enum NxShapesType {
    NX_STATIC_SHAPES = 1 << 0,
    NX_DYNAMIC_SHAPES = 1 << 1, // shapes of dynamic and kinematic actors
    NX_ALL_SHAPES = NX_STATIC_SHAPES | NX_DYNAMIC_SHAPES
};

enum NxSimulationStatus {
    NX_RIGID_BODY_FINISHED = 1 << 0,
    NX_ALL_FINISHED = 1 << 0
};

enum NxSDKCreateError {
    NXCE_NO_ERROR = 0,
    NXCE_PHYSX_NOT_FOUND = 1,
    NXCE_WRONG_VERSION = 2,
    NXCE_DESCRIPTOR_INVALID = 3,
    NXCE_CONNECTION_ERROR = 4,
    NXCE_RESET_ERROR = 5,
    NXCE_IN_USE_ERROR = 6,
    NXCE_BUNDLE_ERROR = 7
};
