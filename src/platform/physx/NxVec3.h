// A 3-float vector with the operations the physics layer and its users need.
#pragma once

#include "platform/physx/NxTypes.h"

#include <cmath>

// Holds three floats by value and builds its lengths on one another: dot gives magnitudeSquared,
// whose root is magnitude, which distance and normalize use in turn. The binary operators return
// new vectors, while the compound ones and normalize change the vector in place. Comparisons are
// exact, with no tolerance.
class NxVec3 {
public:
    NxReal x, y, z;

    NxVec3() : x(0.0f), y(0.0f), z(0.0f) {}
    NxVec3(NxReal a, NxReal b, NxReal c) : x(a), y(b), z(c) {}
    explicit NxVec3(NxReal v) : x(v), y(v), z(v) {}
    explicit NxVec3(const NxReal* v) : x(v[0]), y(v[1]), z(v[2]) {}

    void set(NxReal a, NxReal b, NxReal c) { x = a; y = b; z = c; }
    void set(const NxReal* v) { x = v[0]; y = v[1]; z = v[2]; }
    void get(NxReal* v) const { v[0] = x; v[1] = y; v[2] = z; }
    void zero() { x = y = z = 0.0f; }
    bool isZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }

    // Counts on from x, so the declaration order of x, y and z must stay; i must be 0 to 2, since
    // nothing checks it.
    NxReal& operator[](int i) { return (&x)[i]; }
    NxReal operator[](int i) const { return (&x)[i]; }

    NxVec3 operator+(const NxVec3& v) const { return NxVec3(x + v.x, y + v.y, z + v.z); }
    NxVec3 operator-(const NxVec3& v) const { return NxVec3(x - v.x, y - v.y, z - v.z); }
    NxVec3 operator-() const { return NxVec3(-x, -y, -z); }
    NxVec3 operator*(NxReal s) const { return NxVec3(x * s, y * s, z * s); }
    NxVec3 operator/(NxReal s) const { return NxVec3(x / s, y / s, z / s); }
    NxVec3& operator+=(const NxVec3& v) { x += v.x; y += v.y; z += v.z; return *this; }
    NxVec3& operator-=(const NxVec3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    NxVec3& operator*=(NxReal s) { x *= s; y *= s; z *= s; return *this; }
    NxVec3& operator/=(NxReal s) { x /= s; y /= s; z /= s; return *this; }
    bool operator==(const NxVec3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const NxVec3& v) const { return !(*this == v); }

    NxReal dot(const NxVec3& v) const { return x * v.x + y * v.y + z * v.z; }
    // Operand order matters: (1, 0, 0) cross (0, 1, 0) gives (0, 0, 1), and swapping the two flips
    // the sign.
    NxVec3 cross(const NxVec3& v) const
    {
        return NxVec3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
    }
    NxReal magnitudeSquared() const { return dot(*this); }
    bool isFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
    NxReal magnitude() const { return std::sqrt(magnitudeSquared()); }
    NxReal distance(const NxVec3& v) const { return (*this - v).magnitude(); }

    // Scales to unit length and answers the old length; a zero vector stays zero.
    NxReal normalize()
    {
        NxReal length = magnitude();
        // Keeps the division from running on a zero length. (3, 0, 4) has length 5 and becomes
        // (0.6, 0, 0.8).
        if (length > 0.0f) {
            *this /= length;
        }
        return length;
    }

    // Element-wise product.
    NxVec3 multiplyElements(const NxVec3& v) const { return NxVec3(x * v.x, y * v.y, z * v.z); }
};

inline NxVec3 operator*(NxReal s, const NxVec3& v) { return v * s; }
