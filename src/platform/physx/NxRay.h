// A ray: origin and direction (the direction is used as given).
#pragma once

#include "platform/physx/NxVec3.h"

class NxRay {
public:
    NxVec3 orig;
    NxVec3 dir;

    NxRay() = default;
    NxRay(const NxVec3& origin, const NxVec3& direction) : orig(origin), dir(direction) {}
};
