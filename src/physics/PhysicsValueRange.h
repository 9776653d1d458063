// The one rule for every value that reaches the physics layer, whichever
// way it comes (script, scene file, physics.xml, joint or wheel
// description): a value that is not a finite number, or is beyond any game
// world's scale, is refused; a finite value outside the range the solver
// handles is clamped into it. Either way one log line names the owner (the
// node, or the file) and the value. Every setter and description reader
// checks through here, so a new entry cannot forget a guard.
#pragma once

#include "base/math/Vector3.h"

class PhysicsValueRange {
public:
    enum Kind {
        MASS,
        DENSITY,
        SIZE,             // radii, heights, travels, step offsets
        SKIN_WIDTH,
        POSITION,         // points and anchors, m
        TRANSLATION,      // joint translation bounds, m
        LINEAR_VELOCITY,  // vector length, m/s
        ANGULAR_VELOCITY, // vector length, rad/s
        FORCE,            // vector length, N (impulses alike)
        TORQUE,           // wheel motor torque
        BRAKE_TORQUE,
        STEER_ANGLE,      // radians
        TIME_SCALE,
        SPRING,
        DAMPER,
        FORCE_LIMIT,      // drive force limits
        BREAK_LIMIT,      // breaking force and torque: any size means "never"
        STIFFNESS,        // tire stiffness factor
        FRICTION,
        RESTITUTION,
        ANGLE_DEGREES,    // joint rotation bounds of scene files
        ANGLE_RADIANS,    // joint rotation bounds of scripts
        DRIVE_ANGLE,      // degrees, any number of turns
        PROJECTION_ANGLE, // radians
        SLOPE_DEGREES,
        PUSH_FACTOR,
        SOLVER_ITERATIONS,
        TIMESTEP,         // seconds
        SUBSTEPS,
        GRAVITY,          // per component, m/s^2
        BOUND,            // world bounds, per component
        KIND_COUNT
    };

    struct Range {
        const char* what;  // the value's name in the log line
        float low;
        float high;
        // Magnitudes beyond this are refused, not clamped.
        float refuseBeyond;
        // Whether the value must be above 0 (else refused).
        bool positive;
        // Values above 0 and below this are raised to it (clamped, logged):
        // a size of 1e-22 m is finite, but the volume and inertia of a
        // body that small underflow and their inverses overflow.
        float positiveFloor;
    };

    static const Range& range(Kind kind);

    // True with value inside the range (clamped when it was outside, logged
    // "Physics: <operation> for object <owner>: <what> <value> is out of
    // range, clamped to <clamped>"); false for a refused value (logged
    // "Physics: <operation> refused for object <owner>, <reason>", reason
    // defaulting to "the <what> is not a finite number in range"), which the
    // caller then drops, value untouched. A finite value refused for its
    // size gets " (<what> <value> is beyond <bound>)" after the reason, one
    // that must be positive " (<what> <value> is not above 0)".
    static bool check(Kind kind, float& value, const char* owner, const char* operation,
                      const char* reason = nullptr);
    // Vectors of LINEAR_VELOCITY, ANGULAR_VELOCITY and FORCE keep their
    // direction and are clamped by length; the others per component.
    static bool check(Kind kind, Vector3& value, const char* owner, const char* operation,
                      const char* reason = nullptr);
    // For a value that has a default to fall back on: as check, but a value
    // check would refuse is replaced by fallback and the caller goes on
    // with it, logged "Physics: <operation> for object <owner>: <what>
    // <value> <why>, replaced by the default <fallback>" (why: "is not a
    // finite number", "is beyond <bound>", "is not above 0"; fallbackText,
    // when given, names the default instead of its number). False when the
    // value was replaced.
    static bool checkOrDefault(Kind kind, float& value, float fallback, const char* owner, const char* operation,
                               const char* fallbackText = nullptr);
    // The same test without a log line or a change.
    static bool isInside(Kind kind, float value);
};
