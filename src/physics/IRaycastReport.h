// Receives the hits of one ray cast through the physics context, nearest
// first for a closest-only cast, in the physics library's order otherwise.
#pragma once

#include "base/math/Vector3.h"

class RawTransformGroup;

class IRaycastReport {
public:
    virtual ~IRaycastReport() = default;

    // node is the hit actor's node (null when the actor names none); point is
    // the hit in world space, distance measured from the ray's origin along
    // its direction. Answer true to be told of further hits, false to stop
    // the cast.
    virtual bool onHit(RawTransformGroup* node, const Vector3& point, float distance) = 0;
};
