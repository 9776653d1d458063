// A shape that bounding volumes are tested against for visibility.
#pragma once

#include "base/math/Vector3.h"

class CullingBody {
public:
    virtual ~CullingBody() = default;
    virtual bool containsPoint(const Vector3& p) const = 0;
    // False only when the sphere certainly lies outside; a sphere near an
    // edge or corner outside may still pass.
    virtual bool intersectsSphere(const Vector3& centre, float radius) const = 0;
};
