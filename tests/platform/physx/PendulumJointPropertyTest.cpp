// Oracle: the closed form of a rigid pendulum. A body hangs from a fixed
// point by a joint whose linear motions are locked (its angles free) and is
// let go at rest at an angle theta0 from the vertical; it swings as a rigid
// body about the point. With d the distance from the point to the body's
// centre, I the body's moment of inertia about its centre (across the
// swing plane) and J = m d^2 + I, energy gives at angle theta
//     omega^2 = 2 m g d (cos theta - cos theta0) / J,
// and the joint pulls on the body with
//     along the arm:  m g cos theta + m d omega^2
//     across it:      m g sin theta I / J
// (a point mass, I = 0: T = m g (3 cos theta - 2 cos theta0), 3 m g at the
// bottom after a release from 90 degrees; a uniform rod of length L hung
// by its end, d = L / 2 and I = m (L^2 + t^2) / 12 for thickness t). The
// peak of the pull's size over the swing is found from these at a
// thousand angles. Judged over the first half swing: the joint point on
// the body stays within 1 % of d of the fixed point, give or take what a
// step of dt lets any joint held at the speed level drift outwards before
// it is pulled back (the body moves on its tangent: (omega dt)^2 / 2 of d,
// at the fastest omega; twice that is allowed); a joint whose break force
// is 5 % above the peak holds; one 5 % below it breaks.
//
// Drawn: a cube bob (edge 4 to 80 % of d) or a rod hung by its end
// (thickness 0.5 to 10 % of its length), arms of 0.2 to 20 m, masses of
// 0.1 to 5,000 kg, release angles of 5 to 170 degrees, any vertical swing
// plane, the fixed point up to 1 km from the origin.
//
// A long run with fresh seeds: RC_PARAMS="max_success=2000" (any seed).
#include "PhysicsTestWorld.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kGravity = 9.81;

struct PendulumCase {
    bool rod = false;
    // Distance from the fixed point to the body's centre (cube), or the
    // rod's length (metres).
    float arm = 1.0f;
    // The cube's edge or the rod's thickness, as a share of the arm.
    float widthShare = 0.2f;
    float mass = 1.0f;
    float releaseDegrees = 90.0f;
    // The swing plane's turn about the vertical.
    float planeDegrees = 0.0f;
    float pivotX = 0.0f, pivotZ = 0.0f;
};

void showValue(const PendulumCase& c, std::ostream& os)
{
    os << (c.rod ? "rod " : "cube on an arm ") << c.arm << " m, width share " << c.widthShare << ", " << c.mass
       << " kg, released at " << c.releaseDegrees << " deg, plane turned " << c.planeDegrees << " deg, pivot at ("
       << c.pivotX << ", " << c.pivotZ << ")";
}

// A value evenly spread on a log scale between lo and hi, whatever size
// the generator runs at.
rc::Gen<float> logRange(float lo, float hi)
{
    return rc::gen::map(rc::gen::resize(rc::kNominalSize, rc::gen::inRange(0, 1001)), [lo, hi](int k) {
        return float(lo * std::pow(double(hi) / lo, k / 1000.0));
    });
}

rc::Gen<float> evenRange(float lo, float hi)
{
    return rc::gen::map(rc::gen::resize(rc::kNominalSize, rc::gen::inRange(0, 1001)),
                        [lo, hi](int k) { return float(lo + (hi - lo) * k / 1000.0); });
}

rc::Gen<PendulumCase> pendulumCase()
{
    return rc::gen::apply(
        [](bool rod, float arm, float share, float mass, float release, float plane, float x, float z) {
            PendulumCase c;
            c.rod = rod;
            c.arm = arm;
            c.widthShare = rod ? 0.005f + 0.095f * share : 0.04f + 0.76f * share;
            c.mass = mass;
            c.releaseDegrees = release;
            c.planeDegrees = plane;
            c.pivotX = x;
            c.pivotZ = z;
            return c;
        },
        rc::gen::arbitrary<bool>(), logRange(0.2f, 20.0f), evenRange(0.0f, 1.0f), logRange(0.1f, 5000.0f),
        evenRange(5.0f, 170.0f), evenRange(0.0f, 360.0f), evenRange(-1000.0f, 1000.0f), evenRange(-1000.0f, 1000.0f));
}

// The body's centre distance, its moment of inertia about its centre
// across the swing plane, and its half extents along (arm, up, across)
// in its own frame at rest hanging straight down.
struct Body {
    double d = 0.0, inertia = 0.0;
    NxVec3 half;
};

Body bodyOf(const PendulumCase& c)
{
    Body b;
    const double m = c.mass;
    if (c.rod) {
        const double length = c.arm, t = c.widthShare * c.arm;
        b.d = 0.5 * length;
        b.inertia = m * (length * length + t * t) / 12.0;
        b.half.set(NxReal(0.5 * t), NxReal(0.5 * length), NxReal(0.5 * t));
    } else {
        const double edge = c.widthShare * c.arm;
        b.d = c.arm;
        b.inertia = m * edge * edge / 6.0;
        b.half.set(NxReal(0.5 * edge), NxReal(0.5 * edge), NxReal(0.5 * edge));
    }
    return b;
}

// The fastest turn over the swing (at the bottom), rad/s.
double fastestTurn(const PendulumCase& c, const Body& b)
{
    const double m = c.mass, theta0 = c.releaseDegrees * kPi / 180.0;
    return std::sqrt(2.0 * m * kGravity * b.d * (1.0 - std::cos(theta0)) / (m * b.d * b.d + b.inertia));
}

// The largest pull of the joint over the swing, by the closed form.
double peakPull(const PendulumCase& c, const Body& b)
{
    const double m = c.mass, theta0 = c.releaseDegrees * kPi / 180.0;
    const double j = m * b.d * b.d + b.inertia;
    double peak = 0.0;
    for (int k = 0; k <= 1000; ++k) {
        const double theta = theta0 * k / 1000.0;
        const double omega2 = 2.0 * m * kGravity * b.d * (std::cos(theta) - std::cos(theta0)) / j;
        const double along = m * kGravity * std::cos(theta) + m * b.d * omega2;
        const double across = m * kGravity * std::sin(theta) * b.inertia / j;
        peak = std::max(peak, std::sqrt(along * along + across * across));
    }
    return peak;
}

struct SwingOutcome {
    bool built = false;
    bool broken = false;
    // The farthest the joint point on the body got from the fixed point,
    // as a share of d; whether the body got to the far side.
    double stretch = 0.0;
    bool crossed = false;
};

class PendulumJoint : public PhysicsTestWorld {
protected:
    SwingOutcome swing(const PendulumCase& c, double breakForce)
    {
        SwingOutcome out;
        const Body b = bodyOf(c);
        const double theta0 = c.releaseDegrees * kPi / 180.0;
        const NxVec3 pivot(c.pivotX, 50.0f, c.pivotZ);
        NxMat33 plane;
        plane.rotY(NxReal(c.planeDegrees * kPi / 180.0));
        NxMat33 tilt;
        tilt.rotZ(NxReal(theta0));
        const NxMat33 orientation = plane * tilt;
        // Hanging straight down the centre lies d below the point.
        const NxVec3 local(0.0f, NxReal(b.d), 0.0f);
        const NxVec3 centre = pivot - orientation * local;
        const NxReal volume = 8.0f * b.half.x * b.half.y * b.half.z;
        NxActor* body = addBox(centre, b.half, 1, 0, NxReal(c.mass / volume));
        if (body == nullptr) {
            return out;
        }
        body->setGlobalOrientation(orientation);
        NxD6JointDesc desc;
        desc.actor[0] = nullptr;
        desc.actor[1] = body;
        desc.xMotion = desc.yMotion = desc.zMotion = NX_D6JOINT_MOTION_LOCKED;
        desc.maxForce = NxReal(breakForce);
        desc.setGlobalAnchor(pivot);
        desc.setGlobalAxis(plane * NxVec3(0.0f, 0.0f, 1.0f));
        NxJoint* joint = scene_->createJoint(desc);
        if (joint == nullptr) {
            return out;
        }
        out.built = true;
        const NxVec3 side = plane * NxVec3(1.0f, 0.0f, 0.0f);
        const double farSide = -0.9 * std::sin(theta0) * b.d;
        for (int i = 0; i < 30 * 60 && !out.crossed; ++i) {
            step();
            const NxVec3 point = body->getGlobalPose() * local;
            if (joint->getState() != NX_JS_BROKEN) {
                out.stretch = std::max(out.stretch, double((point - pivot).magnitude()) / b.d);
            }
            out.crossed = double((body->getGlobalPosition() - pivot).dot(side)) < farSide;
        }
        out.broken = joint->getState() == NX_JS_BROKEN;
        return out;
    }
};

} // namespace

RC_GTEST_FIXTURE_PROP(PendulumJoint, ALockedJointHoldsItsLengthAndBreaksAtItsForceOracleClosedForm, ())
{
    const PendulumCase c = *pendulumCase();
    const double peak = peakPull(c, bodyOf(c));
    std::ostringstream os;
    showValue(c, os);
    RC_LOG() << os.str() << ": peak pull " << peak << " N\n";

    const SwingOutcome strong = swing(c, 1.05 * peak);
    RC_LOG() << "break force 1.05 x peak: " << (strong.broken ? "broke" : "held") << ", stretch " << strong.stretch
             << (strong.crossed ? "" : ", never got to the far side") << "\n";
    RC_ASSERT(strong.built);
    RC_ASSERT(strong.crossed);
    RC_ASSERT(!strong.broken);
    const double turn = fastestTurn(c, bodyOf(c)) / 60.0;
    RC_ASSERT(strong.stretch < 0.01 + turn * turn);

    releaseWorld();
    createWorld(NX_SF_SIMULATE_SEPARATE_THREAD | NX_SF_ENABLE_ACTIVETRANSFORMS);
    const SwingOutcome weak = swing(c, 0.95 * peak);
    RC_LOG() << "break force 0.95 x peak: " << (weak.broken ? "broke" : "held") << "\n";
    RC_ASSERT(weak.built);
    RC_ASSERT(weak.broken);
}
