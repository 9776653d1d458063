// The plain request records the physics context queues while the physics
// scene may not be changed; the change pass applies them after each fetch.
#pragma once

#include "base/math/Vector3.h"

#include <cstdint>

class RawTransformGroup;
class TransformGroup;

// A force or impulse for a dynamic actor. Mode 0 force, 1 impulse.
struct ForceRequest {
    RawTransformGroup* node = nullptr;
    Vector3 force;
    Vector3 position;
    bool localPosition = false;
    uint8_t mode = 0;
};

struct VelocityRequest {
    RawTransformGroup* node = nullptr;
    Vector3 velocity;
    bool linear = true;  // false: angular
};

// Angle in degrees.
struct JointDriveRequest {
    RawTransformGroup* node = nullptr;
    float angle = 0.0f;
    Vector3 axis;
};

struct WheelCreateRequest {
    RawTransformGroup* node = nullptr;
    Vector3 position;
    float radius = 1.0f;
    float suspensionTravel = 0.0f;
    float spring = 0.0f;
    float damper = 0.0f;
    float springTarget = 0.0f;
    float wheelMass = 1.0f;
    uint32_t collisionMask = 255;
    int wheelId = 0;
};

struct WheelControlRequest {
    RawTransformGroup* node = nullptr;
    int wheelId = 0;
    float motorTorque = 0.0f;
    float brakeTorque = 0.0f;
    float steerAngle = 0.0f;
};

struct TireFunctionRequest {
    RawTransformGroup* node = nullptr;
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
    RawTransformGroup* node0 = nullptr;
    RawTransformGroup* node1 = nullptr;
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
    TransformGroup* node = nullptr;
    float radius = 0.0f;
    float height = 0.0f;
    float stepOffset = 0.0f;
    float slopeLimit = 0.0f;
    float skinWidth = 0.0f;
    uint32_t groupsMask = 0;
    float pushFactor = 0.0f;
};

struct ContactReportRequest {
    RawTransformGroup* node = nullptr;
    bool enabled = false;
    float threshold = 0.0f;
};
