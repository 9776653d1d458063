// A double-precision position, as character controllers keep theirs.
#pragma once

#include "platform/physx/NxVec3.h"

// Holds three doubles, widened from an NxVec3 only by explicit construction and narrowed back by
// toVec3().
class NxExtendedVec3 {
public:
    NxF64 x, y, z;

    NxExtendedVec3() : x(0.0), y(0.0), z(0.0) {}
    NxExtendedVec3(NxF64 a, NxF64 b, NxF64 c) : x(a), y(b), z(c) {}
    explicit NxExtendedVec3(const NxVec3& v) : x(v.x), y(v.y), z(v.z) {}

    void set(NxF64 a, NxF64 b, NxF64 c) { x = a; y = b; z = c; }
    // Rounds to single precision, so 16777217.0 comes out as 16777216.
    NxVec3 toVec3() const { return NxVec3(NxReal(x), NxReal(y), NxReal(z)); }
};
