// The script functions that ask the physics scene spatial questions: ray
// casts and sphere and box overlaps, each hit handed to a named script
// function (optionally of a target table).
#pragma once

struct ScriptCallFrame;

class PhysicsQueryScriptFunctions {
public:
    // Adds the four global functions to the script API.
    static void extendScriptApi();

    // x, y, z, dx, dy, dz, functionName, maxDistance, target -> hits. The
    // direction is normalised; functionName(nodeId, x, y, z, distance) is
    // called per hit until it answers anything but true.
    static void raycastAll(void* object, ScriptCallFrame& frame);
    // As raycastAll for the nearest hit only -> 1 or 0.
    static void raycastClosest(void* object, ScriptCallFrame& frame);
    // x, y, z, radius, functionName, target -> count;
    // functionName(nodeId) per overlapping shape.
    static void overlapSphere(void* object, ScriptCallFrame& frame);
    // cx, cy, cz, rx, ry, rz (radians), ex, ey, ez (half extents),
    // functionName, target -> count.
    static void overlapBox(void* object, ScriptCallFrame& frame);
};
