// A body that a step leaves with a pose or speed that is no finite number
// (here forced by writing its speed behind the layer's back, as no setter
// lets one in) is put back where the step found it, at rest and asleep; the
// fetch says so (error state 1, an internal-error report) and the other
// bodies keep their step.
#include "PhysicsTestWorld.h"

#include "platform/physx/BulletActor.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <limits>
#include <ostream>
#include <string>

namespace {

struct SpeedSlot {
    const char* name;
    bool angular;
    int axis;
};

void PrintTo(const SpeedSlot& s, std::ostream* out)
{
    *out << s.name;
}

class NonFiniteStepTest : public PhysicsTestWorld, public ::testing::WithParamInterface<SpeedSlot> {};

TEST_P(NonFiniteStepTest, TheBodyIsPutBackAndTheFetchSaysSo)
{
    const SpeedSlot& slot = GetParam();
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    addGroundPlane();
    NxActor* other = addBox(NxVec3(5.0f, 3.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    for (float value : values) {
        SCOPED_TRACE(value);
        NxMat34 rotated;
        rotated.M.rotY(0.3f);
        rotated.t.set(0.0f, 2.0f, 0.0f);
        NxActor* box = addBox(rotated.t, NxVec3(0.5f, 0.5f, 0.5f));
        ASSERT_NE(box, nullptr);
        box->setGlobalPose(rotated);
        box->setLinearVelocity(NxVec3(0.5f, 0.0f, 0.0f));
        steps(3);
        const NxMat34 before = box->getGlobalPose();
        const NxReal otherBefore = other->getGlobalPosition().y;
        btRigidBody* body = static_cast<BulletActor*>(box)->body();
        btVector3 speed = slot.angular ? body->getAngularVelocity() : body->getLinearVelocity();
        speed[slot.axis] = value;
        if (slot.angular) {
            body->setAngularVelocity(speed);
        } else {
            body->setLinearVelocity(speed);
        }
        const size_t reports = output_.codes_.size();

        scene_->simulate(1.0f / 60.0f);
        NxU32 error = 0;
        ASSERT_TRUE(scene_->fetchResults(NX_RIGID_BODY_FINISHED, true, &error));
        EXPECT_EQ(error, 1u);
        ASSERT_EQ(output_.codes_.size(), reports + 1);
        EXPECT_EQ(output_.codes_.back(), NXE_INTERNAL_ERROR);
        const NxMat34 after = box->getGlobalPose();
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(after.M.m[r][c], before.M.m[r][c]) << r << "," << c;
            }
        }
        EXPECT_EQ(after.t, before.t);
        EXPECT_EQ(box->getLinearVelocity(), NxVec3(0.0f, 0.0f, 0.0f));
        EXPECT_EQ(box->getAngularVelocity(), NxVec3(0.0f, 0.0f, 0.0f));
        EXPECT_TRUE(box->isSleeping());
        EXPECT_LT(other->getGlobalPosition().y, otherBefore);
        // And the next step is clean again.
        step();
        scene_->releaseActor(*box);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NonFiniteStepTest,
                         ::testing::Values(SpeedSlot{"linearX", false, 0}, SpeedSlot{"linearY", false, 1},
                                           SpeedSlot{"linearZ", false, 2}, SpeedSlot{"angularX", true, 0},
                                           SpeedSlot{"angularY", true, 1}, SpeedSlot{"angularZ", true, 2}),
                         [](const ::testing::TestParamInfo<SpeedSlot>& info) { return std::string(info.param.name); });

}  // namespace
