// An oriented box: centre, half extents along its own axes, and rotation.
#pragma once

#include "platform/physx/NxMat33.h"
#include "platform/physx/NxVec3.h"

class NxBox {
public:
    NxVec3 center;
    NxVec3 extents;
    NxMat33 rot;

    NxBox() = default;
    NxBox(const NxVec3& c, const NxVec3& halfExtents, const NxMat33& rotation)
        : center(c), extents(halfExtents), rot(rotation) {}
};
