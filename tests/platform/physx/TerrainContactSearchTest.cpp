// Oracle: a second code path, the terrain's full search for points under a
// shape (every triangle and sample Bullet hands over tried). Generated
// cases (ShapeGen: any shape of 0.1 to 1 m) drop a body, at any yaw and a
// tilt of up to 30 degrees, anywhere over a terrain of small cells with a
// peak, a ridge and bumps, and over its edge; after 60 steps the body's
// pose and velocities with the search's shortcuts on are those with them
// off, to the bit: the shortcuts pass over only what gives no contact.
// This oracle restates the code (one search judged by itself with parts
// switched off): a fault the full search shares does not show here.
//
// A long run with fresh seeds: RC_PARAMS="max_success=2000" (any seed).
#include "ContactGroundWorld.h"

#include "platform/physx/BulletTerrainVolumeAlgorithm.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

namespace {

constexpr int kSteps = 60;
constexpr NxU32 kSamples = 17;
constexpr NxReal kSpacing = 0.5f;

struct DropCase {
    ShapeGen::ShapeCase shape;
    // Where over the terrain (metres from its middle), how high over its
    // top, and the yaw and tilt (degrees).
    NxReal x = 0.0f, z = 0.0f, height = 0.0f;
    NxReal yaw = 0.0f, tilt = 0.0f;
};

void showValue(const DropCase& c, std::ostream& os)
{
    os << ShapeGen::name(c.shape.kind) << " " << 2.0f * c.shape.halfWidth << " x " << 2.0f * c.shape.halfHeight
       << " m (" << c.shape.sides << " sides) at (" << c.x << ", " << c.z << "), " << c.height << " m up, yaw "
       << c.yaw << ", tilt " << c.tilt;
}

rc::Gen<DropCase> dropCase()
{
    // Up to 4.5 m out of a terrain 4 m in half size: over its edge as well.
    return rc::gen::apply(
        [](ShapeGen::ShapeCase shape, int x, int z, int height, int yaw, int tilt) {
            DropCase c;
            c.shape = shape;
            c.x = 0.01f * NxReal(x);
            c.z = 0.01f * NxReal(z);
            c.height = 0.01f * NxReal(height);
            c.yaw = NxReal(yaw);
            c.tilt = NxReal(tilt);
            return c;
        },
        ShapeGen::shapeCase(), rc::gen::inRange(-450, 451), rc::gen::inRange(-450, 451), rc::gen::inRange(0, 21),
        rc::gen::inRange(0, 360), rc::gen::inRange(0, 31));
}

// The raw bits of what a step leaves of the body.
struct BodyState {
    NxMat34 pose;
    NxVec3 linear, angular;

    bool operator==(const BodyState& o) const
    {
        NxF32 a[9], b[9];
        pose.M.getRowMajor(a);
        o.pose.M.getRowMajor(b);
        return std::memcmp(a, b, sizeof(NxF32) * 9) == 0 && std::memcmp(&pose.t, &o.pose.t, sizeof(NxVec3)) == 0
            && std::memcmp(&linear, &o.linear, sizeof(NxVec3)) == 0
            && std::memcmp(&angular, &o.angular, sizeof(NxVec3)) == 0;
    }
};

class TerrainContactSearch : public ContactGroundWorld {
protected:
    void TearDown() override
    {
        BulletTerrainVolumeAlgorithm::setSearchShortcuts(true);
        ContactGroundWorld::TearDown();
    }

    // The body's state after the drop, in a scene of its own.
    bool drop(const DropCase& c, bool shortcuts, BodyState& out)
    {
        BulletTerrainVolumeAlgorithm::setSearchShortcuts(shortcuts);
        if (scene_ != nullptr) {
            sdk_->releaseScene(*scene_);
            scene_ = nullptr;
        }
        createWorld(NX_SF_SIMULATE_SEPARATE_THREAD | NX_SF_ENABLE_ACTIVETRANSFORMS);
        // A peak of 0.4 m, a ridge of 0.25 m along z and bumps of 5 cm on
        // every third sample: samples that stand out, and flat cells between.
        const int middle = int(kSamples / 2);
        if (addTerrainAt(0.0f, 0.0f, kSamples, kSpacing, 0.0, [middle](NxU32 r, NxU32 k) {
                if (int(r) == middle + 2 && int(k) == middle - 2) {
                    return 0.4;
                }
                if (int(r) == middle - 3) {
                    return 0.25;
                }
                return (r * 7 + k * 3) % 3 == 0 ? 0.05 : 0.0;
            }) == nullptr) {
            return false;
        }
        NxMat33 yaw, tilt;
        yaw.rotY(NxReal(c.yaw * kPi / 180.0));
        tilt.rotZ(NxReal(c.tilt * kPi / 180.0));
        const NxReal top = 0.4f + ShapeGen::restHeight(c.shape) + 2.0f * c.shape.halfWidth;
        NxActor* body = addShape(c.shape, NxVec3(c.x, top + c.height, c.z), yaw * tilt);
        if (body == nullptr) {
            return false;
        }
        for (int i = 0; i < kSteps; ++i) {
            step();
        }
        out.pose = body->getGlobalPose();
        out.linear = body->getLinearVelocity();
        out.angular = body->getAngularVelocity();
        return true;
    }
};

std::string describe(const BodyState& s)
{
    std::ostringstream os;
    os.precision(9);
    os << "at (" << s.pose.t.x << ", " << s.pose.t.y << ", " << s.pose.t.z << "), moving (" << s.linear.x << ", "
       << s.linear.y << ", " << s.linear.z << ")";
    return os.str();
}

} // namespace

RC_GTEST_FIXTURE_PROP(TerrainContactSearch, TheShortcutSearchLandsABodyExactlyAsTheFullSearchOracleSecondPath, ())
{
    const DropCase c = *dropCase();
    BodyState quick, full;
    RC_ASSERT(drop(c, true, quick));
    RC_ASSERT(drop(c, false, full));
    std::ostringstream os;
    showValue(c, os);
    RC_LOG() << os.str() << ": shortcuts " << describe(quick) << ", full " << describe(full) << "\n";
    RC_ASSERT(quick == full);
}
