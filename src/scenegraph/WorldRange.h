// The part of space in which nodes take part in bounds and culling. A world
// transform that is not finite (a rotation of 1e39 radians reads as
// infinity and turns the matrix into NaN), or that puts a node so far out
// that float arithmetic on its distance is meaningless (x = 2e19), would
// otherwise spoil the bounds of every ancestor and with them the culling of
// everything beside it. Such a node is left out of its parent's bounds and
// is not drawn.
#pragma once

#include "base/math/BoundingVolume.h"
#include "base/math/Matrix4.h"
#include "base/math/Vector3.h"

#include <cmath>

namespace WorldRange {

// Farther than this along any axis is beyond any world the engine draws:
// a thousand times the default view distance, where a float still resolves
// a distance to a few units.
constexpr float LIMIT = 1e8f;

// False for NaN as well.
inline bool contains(const Vector3& p)
{
    return std::fabs(p.x) <= LIMIT && std::fabs(p.y) <= LIMIT && std::fabs(p.z) <= LIMIT;
}

// Every element finite and the translation within the range.
inline bool contains(const Matrix4& m)
{
    for (float element : m.m)
        if (!std::isfinite(element))
            return false;
    return contains(Vector3(m.m[12], m.m[13], m.m[14]));
}

// The centre within the range and a radius that is a number: an infinite
// radius is a volume that reaches everywhere (a directional light's).
inline bool contains(const BoundingVolume& volume)
{
    return contains(volume.getCenter()) && volume.getRadius() >= 0.0f;
}

} // namespace WorldRange
