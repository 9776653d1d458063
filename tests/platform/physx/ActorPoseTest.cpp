// An actor's pose is its own frame, not its body's at the centre of mass,
// however the centre was placed: the pose read while a step runs is the one
// before it to the bit, the active transforms carry the pose read after it,
// and a spinning actor turns about its centre of mass, which moves on as a
// free body's does.
#include "PhysicsTestWorld.h"

#include <cmath>
#include <ostream>
#include <string>

namespace {

struct PoseCase {
    const char* name;
    // Makes the actor at the origin, turned a little about y.
    NxActor* (*make)(NxScene& scene);
    // How far its centre of mass sits from its origin.
    NxReal centreOffset;
};

void PrintTo(const PoseCase& c, std::ostream* out)
{
    *out << c.name;
}

NxMat34 startPose()
{
    NxMat34 pose;
    pose.M.rotY(0.4f);
    return pose;
}

NxActor* oneBox(NxScene& scene, const NxBodyDesc& body)
{
    NxBoxShapeDesc box;
    box.dimensions.set(0.5f, 0.25f, 0.25f);
    NxActorDesc desc;
    desc.shapes.pushBack(&box);
    desc.body = &body;
    desc.density = 1.0f;
    desc.globalPose = startPose();
    return scene.createActor(desc);
}

NxActor* centred(NxScene& scene)
{
    return oneBox(scene, NxBodyDesc());
}

NxActor* massPoseInTheDescription(NxScene& scene)
{
    NxBodyDesc body;
    body.mass = 2.0f;
    body.massSpaceInertia.set(0.2f, 0.3f, 0.4f);
    body.massLocalPose.M.rotZ(0.3f);
    body.massLocalPose.t.set(0.0f, 0.3f, 0.4f);
    return oneBox(scene, body);
}

NxActor* offsetByLocalPosition(NxScene& scene)
{
    NxActor* actor = oneBox(scene, NxBodyDesc());
    actor->setCMassOffsetLocalPosition(NxVec3(0.3f, 0.0f, 0.0f));
    return actor;
}

NxActor* turnedByLocalPose(NxScene& scene)
{
    NxActor* actor = oneBox(scene, NxBodyDesc());
    NxMat34 frame;
    frame.M.rotX(0.7f);
    frame.t.set(0.0f, 0.0f, -0.3f);
    actor->setCMassOffsetLocalPose(frame);
    return actor;
}

NxActor* offsetByGlobalPosition(NxScene& scene)
{
    NxActor* actor = oneBox(scene, NxBodyDesc());
    actor->setCMassOffsetGlobalPosition(NxVec3(0.0f, 0.3f, 0.0f));
    return actor;
}

// Two equal boxes, one at the origin and one 1 m along x: the centre of
// mass is half way.
NxActor* twoShapes(NxScene& scene)
{
    NxBoxShapeDesc first;
    first.dimensions.set(0.25f, 0.25f, 0.25f);
    NxBoxShapeDesc second = first;
    second.localPose.t.set(1.0f, 0.0f, 0.0f);
    NxBodyDesc body;
    NxActorDesc desc;
    desc.shapes.pushBack(&first);
    desc.shapes.pushBack(&second);
    desc.body = &body;
    desc.density = 1.0f;
    desc.globalPose = startPose();
    return scene.createActor(desc);
}

void expectSamePose(const NxMat34& actual, const NxMat34& expected)
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(actual.M.m[r][c], expected.M.m[r][c]) << r << "," << c;
        }
    }
    EXPECT_EQ(actual.t, expected.t);
}

class ActorPoseTest : public PhysicsTestWorld, public ::testing::WithParamInterface<PoseCase> {};

TEST_P(ActorPoseTest, IsTheActorsFrameBeforeDuringAndAfterASpinningStep)
{
    const PoseCase& c = GetParam();
    scene_->setGravity(NxVec3(0.0f, 0.0f, 0.0f));
    NxActor* actor = c.make(*scene_);
    ASSERT_NE(actor, nullptr);
    const NxVec3 offset = startPose().M * actor->getCMassLocalPosition();
    EXPECT_NEAR(offset.magnitude(), c.centreOffset, 1e-5f);
    const NxVec3 centre = actor->getCMassGlobalPosition();
    EXPECT_NEAR((centre - offset).magnitude(), 0.0f, 1e-5f);
    const NxVec3 velocity(1.0f, 0.0f, 0.5f);
    actor->setLinearVelocity(velocity);
    actor->setAngularVelocity(NxVec3(0.0f, 3.0f, 0.0f));

    const int count = 30;
    for (int i = 1; i <= count; ++i) {
        const NxMat34 before = actor->getGlobalPose();
        scene_->simulate(1.0f / 60.0f);
        expectSamePose(actor->getGlobalPose(), before);
        ASSERT_TRUE(scene_->fetchResults(NX_RIGID_BODY_FINISHED, true));
        const NxMat34 after = actor->getGlobalPose();
        NxU32 transforms = 0;
        NxActiveTransform* active = scene_->getActiveTransforms(transforms);
        ASSERT_EQ(transforms, 1u);
        EXPECT_EQ(active[0].actor, actor);
        expectSamePose(active[0].actor2World, after);
    }
    // The centre moved as a free body's; the origin turned about it.
    const NxReal seconds = float(count) / 60.0f;
    EXPECT_NEAR((actor->getCMassGlobalPosition() - (centre + velocity * seconds)).magnitude(), 0.0f, 1e-4f);
    const NxMat34 pose = actor->getGlobalPose();
    EXPECT_NEAR((actor->getCMassGlobalPosition() - pose.t).magnitude(), c.centreOffset, 1e-4f);
    EXPECT_GT((pose.M * NxVec3(1.0f, 0.0f, 0.0f) - startPose().M * NxVec3(1.0f, 0.0f, 0.0f)).magnitude(), 0.5f);
}

INSTANTIATE_TEST_SUITE_P(Cases, ActorPoseTest,
                         ::testing::Values(PoseCase{"centred", centred, 0.0f},
                                           PoseCase{"massPoseInTheDescription", massPoseInTheDescription, 0.5f},
                                           PoseCase{"offsetByLocalPosition", offsetByLocalPosition, 0.3f},
                                           PoseCase{"turnedByLocalPose", turnedByLocalPose, 0.3f},
                                           PoseCase{"offsetByGlobalPosition", offsetByGlobalPosition, 0.3f},
                                           PoseCase{"twoShapes", twoShapes, 0.5f}),
                         [](const ::testing::TestParamInfo<PoseCase>& info) { return std::string(info.param.name); });

}  // namespace
