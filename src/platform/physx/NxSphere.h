// A sphere given by centre and radius.
#pragma once

#include "platform/physx/NxVec3.h"

class NxSphere {
public:
    NxVec3 center;
    NxReal radius = 0.0f;

    NxSphere() = default;
    NxSphere(const NxVec3& c, NxReal r) : center(c), radius(r) {}
};
