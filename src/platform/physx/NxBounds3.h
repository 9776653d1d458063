// An axis-aligned box given by its corners.
#pragma once

#include "platform/physx/NxVec3.h"

class NxBounds3 {
public:
    NxVec3 min;
    NxVec3 max;

    // Empty: min above max, so that include() of any point makes it valid.
    NxBounds3() : min(NX_MAX_F32), max(-NX_MAX_F32) {}
    NxBounds3(const NxVec3& lo, const NxVec3& hi) : min(lo), max(hi) {}

    void set(const NxVec3& lo, const NxVec3& hi) { min = lo; max = hi; }
    bool isEmpty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }
    void include(const NxVec3& p)
    {
        if (p.x < min.x) min.x = p.x;
        if (p.y < min.y) min.y = p.y;
        if (p.z < min.z) min.z = p.z;
        if (p.x > max.x) max.x = p.x;
        if (p.y > max.y) max.y = p.y;
        if (p.z > max.z) max.z = p.z;
    }
    bool contain(const NxVec3& p) const
    {
        return p.x >= min.x && p.y >= min.y && p.z >= min.z
            && p.x <= max.x && p.y <= max.y && p.z <= max.z;
    }
};
