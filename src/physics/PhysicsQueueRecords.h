// The plain request records the physics context queues while the physics
// scene may not be changed; the change pass applies them after each fetch.
// Records name nodes by entity id: the pass looks each one up in the entity
// registry, so a node deleted in any phase of the frame is simply not found.
#pragma once

#include "base/math/Vector3.h"

#include <cstdint>

// A force or impulse for a dynamic actor. Mode 0 force, 1 impulse.
// serial: when it was asked, against the moves of its body (the context's
// request serial), so a request made after a move outlives the move.
struct ForceRequest {
    int nodeId = 0;
    Vector3 force;
    Vector3 position;
    bool localPosition = false;
    uint8_t mode = 0;
    uint64_t serial = 0;
};

struct VelocityRequest {
    int nodeId = 0;
    Vector3 velocity;
    bool linear = true;  // false: angular
    uint64_t serial = 0;
};

// Angle in degrees.
struct JointDriveRequest {
    int nodeId = 0;
    float angle = 0.0f;
    Vector3 axis;
};

struct WheelCreateRequest {
    int nodeId = 0;
    Vector3 position;
    float radius = 1.0f;
    float suspensionTravel = 0.0f;
    float spring = 0.0f;
    float damper = 0.0f;
    float springTarget = 0.0f;
    float wheelMass = 1.0f;
    uint32_t collisionMask = 255;
    int wheelId = -1;
};

struct WheelControlRequest {
    int nodeId = 0;
    int wheelId = 0;
    float motorTorque = 0.0f;
    float brakeTorque = 0.0f;
    float steerAngle = 0.0f;
};

struct TireFunctionRequest {
    int nodeId = 0;
    int wheelId = 0;
    bool longitudinal = false;
    float extremumSlip = 1.0f;
    float extremumValue = 0.02f;
    float asymptoteSlip = 2.0f;
    float asymptoteValue = 0.01f;
    float stiffnessFactor = 1000000.0f;
};

// Anchors, axes and normals are in each side's own node frame.
struct JointCreateRequest {
    int jointId = 0;
    int node0Id = 0;  // 0: that side is the world
    int node1Id = 0;
    Vector3 anchor0, axis0, normal0;
    Vector3 anchor1, axis1, normal1;
    bool rotationLimited[3] = {false, false, false};
    float rotationLow[3] = {0.0f, 0.0f, 0.0f};
    float rotationHigh[3] = {0.0f, 0.0f, 0.0f};
    bool translationLimited[3] = {false, false, false};
    float translationLow[3] = {0.0f, 0.0f, 0.0f};
    float translationHigh[3] = {0.0f, 0.0f, 0.0f};
    bool breakable = false;
    float maxForce = 0.0f;
    float maxTorque = 0.0f;
    bool collisionEnabled = false;
};

// Kind 0 rotation, 1 translation; axis 0 to 2.
struct JointLimitRequest {
    int jointId = 0;
    int axis = 0;
    float low = 0.0f;
    float high = 0.0f;
    bool enabled = false;
    int kind = 0;
};

// The frame node is named by entity id and resolved in the pass.
struct JointFrameRequest {
    int jointId = 0;
    int actor = 0;
    int nodeId = 0;
};

// Slope limit in degrees; push factor 1000 times the impulse per unit of
// mass and distance.
struct ControllerCreateRequest {
    int controllerId = 0;
    int nodeId = 0;
    float radius = 0.0f;
    float height = 0.0f;
    float stepOffset = 0.0f;
    float slopeLimit = 0.0f;
    float skinWidth = 0.0f;
    uint32_t groupsMask = 0;
    float pushFactor = 0.0f;
};

struct ContactReportRequest {
    int nodeId = 0;
    bool enabled = false;
    float threshold = 0.0f;
};
