// RapidCheck generators for the engine's math types, shared by the
// generated tests of every area. Values are finite and within the ranges a
// game uses; each generator says its range.
#pragma once

#include "base/math/Matrix4.h"
#include "base/math/Vector3.h"

#include <rapidcheck.h>

#include <cmath>

namespace MathGen {

// A float in [lo, hi], drawn on a grid of 2^20 steps so that shrinking
// moves towards lo.
inline rc::Gen<float> floatIn(float lo, float hi)
{
    return rc::gen::map(rc::gen::inRange(0, (1 << 20) + 1), [lo, hi](int step) {
        return lo + (hi - lo) * (static_cast<float>(step) / static_cast<float>(1 << 20));
    });
}

// A vector with each component in [-range, range].
inline rc::Gen<Vector3> vector3(float range)
{
    return rc::gen::construct<Vector3>(floatIn(-range, range), floatIn(-range, range),
                                       floatIn(-range, range));
}

// A direction of length 1 (uniform enough for testing: a normalised cube
// sample away from the centre).
inline rc::Gen<Vector3> unitVector()
{
    return rc::gen::map(rc::gen::suchThat(vector3(1.0f), [](const Vector3& v) {
                            return v.lengthSquared() > 0.01f;
                        }),
                        [](Vector3 v) {
                            float inv = 1.0f / std::sqrt(v.lengthSquared());
                            return Vector3(v.x * inv, v.y * inv, v.z * inv);
                        });
}

// A rotation about a random axis by an angle in [-pi, pi] followed by a
// translation within [-range, range]: a rigid transform as scene nodes hold.
inline rc::Gen<Matrix4> rigidTransform(float range)
{
    return rc::gen::apply(
        [](const Vector3& axis, float angle, const Vector3& t) {
            double c = std::cos(angle), s = std::sin(angle), k = 1.0 - c;
            double x = axis.x, y = axis.y, z = axis.z;
            Matrix4 m;
            m.at(0, 0) = float(c + x * x * k);
            m.at(0, 1) = float(x * y * k - z * s);
            m.at(0, 2) = float(x * z * k + y * s);
            m.at(1, 0) = float(y * x * k + z * s);
            m.at(1, 1) = float(c + y * y * k);
            m.at(1, 2) = float(y * z * k - x * s);
            m.at(2, 0) = float(z * x * k - y * s);
            m.at(2, 1) = float(z * y * k + x * s);
            m.at(2, 2) = float(c + z * z * k);
            m.at(0, 3) = t.x;
            m.at(1, 3) = t.y;
            m.at(2, 3) = t.z;
            return m;
        },
        unitVector(), floatIn(-3.14159265f, 3.14159265f), vector3(range));
}

} // namespace MathGen
