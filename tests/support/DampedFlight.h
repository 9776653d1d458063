// The closed form of a body's free flight under gravity with linear
// damping, the truth the physics tests judge moving bodies by. The physics
// layer damps a velocity by the factor (1 - c) per second (c = 0.5 for the
// bodies built from scene nodes), so v(t) = v0 e^(-kt) + g/k (1 - e^(-kt))
// with k = -ln(1 - c); the displacement is its integral. The solver steps
// this in time steps of about 1/60 s and lands within 1 % of it.
#pragma once

#include "base/math/Vector3.h"

#include <cmath>

namespace DampedFlight {

// Linear damping of the bodies the context builds from scene nodes.
constexpr double kSceneBodyDamping = 0.5;

// Displacement after t seconds from velocity v0 under gravity g.
inline Vector3 displacement(const Vector3& v0, const Vector3& g, double damping, double t)
{
    const double k = -std::log(1.0 - damping);
    if (k <= 0.0) {
        return Vector3(float(v0.x * t + 0.5 * g.x * t * t), float(v0.y * t + 0.5 * g.y * t * t),
                       float(v0.z * t + 0.5 * g.z * t * t));
    }
    const double decayed = (1.0 - std::exp(-k * t)) / k;
    const double fall = (t - decayed) / k;
    return Vector3(float(v0.x * decayed + g.x * fall), float(v0.y * decayed + g.y * fall),
                   float(v0.z * decayed + g.z * fall));
}

} // namespace DampedFlight
