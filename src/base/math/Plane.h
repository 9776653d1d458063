// A plane as a normal and an offset: p lies on it when n.p + d = 0 and on
// its positive side when n.p + d > 0.
#pragma once

#include "base/math/Vector3.h"

struct Plane {
    Vector3 n;
    float d;

    Plane() : n(0.0f, 1.0f, 0.0f), d(0.0f) {}
    Plane(const Vector3& normal, float offset) : n(normal), d(offset) {}
    Plane(float a, float b, float c, float offset) : n(a, b, c), d(offset) {}

    // Signed distance for a unit normal; n.p + d in general.
    float distance(const Vector3& p) const { return n.x * p.x + n.y * p.y + n.z * p.z + d; }
};
