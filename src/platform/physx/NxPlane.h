// A plane of the points p with normal . p = d.
#pragma once

#include "platform/physx/NxVec3.h"

class NxPlane {
public:
    NxVec3 normal;
    NxReal d = 0.0f;

    NxPlane() : normal(0.0f, 1.0f, 0.0f) {}
    NxPlane(const NxVec3& n, NxReal distance) : normal(n), d(distance) {}

    NxReal distance(const NxVec3& p) const { return normal.dot(p) - d; }
};
