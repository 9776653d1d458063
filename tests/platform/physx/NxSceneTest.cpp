// Stepping, resting contact, actor kinds and the simulate/fetch contract.
#include "PhysicsTestWorld.h"

#include <cmath>

using NxSceneTest = PhysicsTestWorld;

TEST_F(NxSceneTest, BoxFallsOntoPlaneAndRests)
{
    addGroundPlane();
    NxActor* box = addBox(NxVec3(0.0f, 3.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    ASSERT_NE(box, nullptr);
    // Falling the 2.5 m takes about 0.7 s of these 4 s; the rest is time to settle.
    steps(240);
    NxVec3 p = box->getGlobalPosition();
    // The half height above the plane, with some room for the small overlap or gap that a resting
    // contact may keep.
    EXPECT_NEAR(p.y, 0.5f, 0.03f);
    EXPECT_NEAR(p.x, 0.0f, 0.01f);
    EXPECT_NEAR(p.z, 0.0f, 0.01f);
    EXPECT_LT(box->getLinearVelocity().magnitude(), 0.05f);
    // Upright: its y axis still points up.
    EXPECT_NEAR(box->getGlobalOrientation().getColumn(1).y, 1.0f, 1e-3f);
}

TEST_F(NxSceneTest, FreeFallFollowsGravityOverFixedSubsteps)
{
    // High up and with no ground in the scene, so gravity is the only thing acting on it.
    NxActor* box = addBox(NxVec3(0.0f, 100.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    // 0.5 s in one simulate: 30 substeps of 1/60 s would exceed maxIter 8,
    // so the scene simulates 8 substeps and drops the rest.
    scene_->simulate(0.5f);
    // Waits for the simulation to end; the timing and positions read below belong to the finished
    // step.
    ASSERT_TRUE(scene_->fetchResults(NX_RIGID_BODY_FINISHED, true));
    NxU32 substeps = 0;
    NxReal timestep;
    NxU32 iterations;
    NxTimeStepMethod method;
    scene_->getTiming(timestep, iterations, method, &substeps);
    EXPECT_EQ(substeps, 8u);
    // The eight substeps make 0.133 s, giving a speed of about 1.31 m/s and a drop of 0.087 m.
    float t = 8.0f / 60.0f;
    EXPECT_NEAR(box->getLinearVelocity().y, -9.81f * t, 0.01f);
    // The tolerance covers the difference between stepping and the exact formula: updating speed
    // before position in each substep gives a drop of about 0.098 m.
    EXPECT_NEAR(box->getGlobalPosition().y, 100.0f - 0.5f * 9.81f * t * t, 0.05f);
}

TEST_F(NxSceneTest, StaticAndKinematicActorsDoNotFall)
{
    addGroundPlane();
    NxActor* fixed = addBox(NxVec3(0.0f, 5.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f), 0);
    NxActor* kinematic = addBox(NxVec3(3.0f, 5.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f), 2);
    ASSERT_NE(fixed, nullptr);
    ASSERT_NE(kinematic, nullptr);
    EXPECT_FALSE(fixed->isDynamic());
    // A kinematic actor has a body and so counts as dynamic; the flag checked next is what tells
    // it apart.
    EXPECT_TRUE(kinematic->isDynamic());
    EXPECT_TRUE(kinematic->readBodyFlag(NX_BF_KINEMATIC));
    steps(30);
    EXPECT_NEAR(fixed->getGlobalPosition().y, 5.0f, 1e-5f);
    EXPECT_NEAR(kinematic->getGlobalPosition().y, 5.0f, 1e-5f);
    // A static actor has no body, and its mass reads as zero.
    EXPECT_EQ(fixed->getMass(), 0.0f);
}

TEST_F(NxSceneTest, KinematicActorMovedByTargetPushesDynamicBox)
{
    addGroundPlane();
    NxActor* pusher = addBox(NxVec3(-2.0f, 0.5f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f), 2);
    NxActor* box = addBox(NxVec3(0.0f, 0.5f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    steps(10);
    for (int i = 0; i < 90; ++i) {
        NxVec3 p = pusher->getGlobalPosition();
        // The target takes effect in the next step, so each pass reads the place reached and asks
        // for 0.03 m more. After 90 passes the pusher has gone 2.7 m, from -2.0 to 0.7. The 1 m
        // gap to the box closes after about 34 of them.
        pusher->moveGlobalPosition(NxVec3(p.x + 0.03f, 0.5f, 0.0f));
        step();
    }
    EXPECT_NEAR(pusher->getGlobalPosition().x, -2.0f + 90 * 0.03f, 1e-4f);
    // The box was pushed ahead of the pusher.
    EXPECT_GT(box->getGlobalPosition().x, pusher->getGlobalPosition().x + 0.9f);
    EXPECT_GT(box->getGlobalPosition().x, 0.5f);
}

TEST_F(NxSceneTest, DynamicTurnedKinematicStopsAndBackFalls)
{
    NxActor* box = addBox(NxVec3(0.0f, 10.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    steps(10);
    box->raiseBodyFlag(NX_BF_KINEMATIC);
    // Read right after the flag is raised: the speed gained in ten steps of falling must not carry
    // the box any further.
    NxReal held = box->getGlobalPosition().y;
    steps(10);
    EXPECT_NEAR(box->getGlobalPosition().y, held, 1e-5f);
    box->clearBodyFlag(NX_BF_KINEMATIC);
    steps(10);
    // Ten steps from rest fall about 0.15 m, so 0.1 is reached even if none of the earlier speed
    // comes back.
    EXPECT_LT(box->getGlobalPosition().y, held - 0.1f);
}

TEST_F(NxSceneTest, ReadsDuringASimulationAnswerThePreviousStateAndWritesAreRefused)
{
    NxActor* box = addBox(NxVec3(0.0f, 10.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    steps(5);
    NxVec3 before = box->getGlobalPosition();
    scene_->simulate(1.0f / 60.0f);
    EXPECT_FALSE(scene_->isWritable());
    // Reads between simulate and fetchResults must match the state before the step exactly,
    // however far the simulation has come.
    EXPECT_EQ(box->getGlobalPosition(), before);
    // Remembers the count, so that the check sees the one report caused by the write and nothing
    // from earlier.
    size_t reports = output_.codes_.size();
    box->setGlobalPosition(NxVec3(5.0f, 5.0f, 5.0f));
    ASSERT_EQ(output_.codes_.size(), reports + 1);
    EXPECT_EQ(output_.codes_.back(), NXE_INVALID_OPERATION);
    ASSERT_TRUE(scene_->fetchResults(NX_RIGID_BODY_FINISHED, true));
    EXPECT_TRUE(scene_->isWritable());
    EXPECT_LT(box->getGlobalPosition().y, before.y);
    // A write that was merely put off would show up here as x = 5, so it has to be dropped for
    // good.
    EXPECT_NEAR(box->getGlobalPosition().x, 0.0f, 1e-5f);
}

TEST_F(NxSceneTest, FetchWithoutSimulateAnswersFalseAndZeroTimeSimulatesNothing)
{
    NxActor* box = addBox(NxVec3(0.0f, 10.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    EXPECT_FALSE(scene_->fetchResults(NX_RIGID_BODY_FINISHED, true));
    step(0.0f);
    // Compared exactly, because a step of zero time must not integrate at all.
    EXPECT_EQ(box->getGlobalPosition().y, 10.0f);
}

TEST_F(NxSceneTest, ActiveTransformsListMovingActorsOnly)
{
    addGroundPlane();
    NxActor* resting = addBox(NxVec3(0.0f, 0.5f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    // Asleep before the step, so it does not move and must be missing from the list, as must the
    // plane.
    resting->putToSleep();
    NxActor* falling = addBox(NxVec3(5.0f, 10.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    // The address serves only as a recognisable mark, which has to come back unchanged in the
    // transform.
    falling->userData = &resting;
    step();
    NxU32 count = 0;
    NxActiveTransform* transforms = scene_->getActiveTransforms(count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(transforms[0].actor, falling);
    EXPECT_EQ(transforms[0].userData, &resting);
    EXPECT_NEAR(transforms[0].actor2World.t.y, falling->getGlobalPosition().y, 1e-6f);
}

TEST_F(NxSceneTest, ReleasedActorsLeaveTheActiveTransformsAndTheOthersStay)
{
    std::vector<NxActor*> falling;
    for (int i = 0; i < 5; ++i) {
        falling.push_back(addBox(NxVec3(float(i) * 3.0f, 10.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f)));
        falling.back()->userData = &falling;
    }
    step();
    // One from the middle and then the first, with no step between them, so the existing list
    // itself has to close up over two gaps.
    scene_->releaseActor(*falling[3]);
    scene_->releaseActor(*falling[0]);

    NxU32 count = 0;
    NxActiveTransform* transforms = scene_->getActiveTransforms(count);
    ASSERT_EQ(3u, count);
    std::vector<NxActor*> listed;
    for (NxU32 i = 0; i < count; ++i) {
        listed.push_back(transforms[i].actor);
        EXPECT_EQ(&falling, transforms[i].userData);
        EXPECT_NEAR(transforms[i].actor2World.t.y, transforms[i].actor->getGlobalPosition().y, 1e-6f);
    }
    // Comparing whole vectors checks the order as well: the remaining actors keep the order in
    // which they were added.
    EXPECT_EQ((std::vector<NxActor*>{falling[1], falling[2], falling[4]}), listed);
    // Asked again, and after a release once the list was closed up.
    scene_->releaseActor(*falling[4]);
    // Overwrites count, which still held 3, so the 2 below is a fresh answer.
    scene_->getActiveTransforms(count);
    EXPECT_EQ(2u, count);
    step();
    // A new step builds the list again, and the two boxes still falling must be all it holds.
    scene_->getActiveTransforms(count);
    EXPECT_EQ(2u, count);
}

TEST_F(NxSceneTest, SceneWithoutWorkerThreadStepsInsideFetch)
{
    sdk_->releaseScene(*scene_);
    // Cleared at once so that nothing keeps the released scene; createWorld then sets up a new
    // one, here without the separate thread flag.
    scene_ = nullptr;
    createWorld(0);
    NxActor* box = addBox(NxVec3(0.0f, 10.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    scene_->simulate(1.0f / 60.0f);
    // simulate alone must not show any movement; the new position appears with fetchResults.
    EXPECT_EQ(box->getGlobalPosition().y, 10.0f);
    ASSERT_TRUE(scene_->fetchResults(NX_RIGID_BODY_FINISHED, true));
    EXPECT_LT(box->getGlobalPosition().y, 10.0f);
}

TEST_F(NxSceneTest, ForcesAndImpulsesChangeVelocity)
{
    sdk_->releaseScene(*scene_);
    scene_ = nullptr;
    createWorld(NX_SF_SIMULATE_SEPARATE_THREAD);
    scene_->setGravity(NxVec3(0.0f, 0.0f, 0.0f));
    NxActor* box = addBox(NxVec3(0.0f, 0.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f), 1, 0, 2.0f);
    // A 1 m cube at density 2 weighs 2 kg, the figure the speeds below depend on.
    ASSERT_NEAR(box->getMass(), 2.0f, 1e-5f);
    box->addForce(NxVec3(4.0f, 0.0f, 0.0f), NX_IMPULSE);
    // An impulse changes the speed at once, without a step: 4 / 2 = 2 m/s. The force that follows
    // needs the step to act.
    EXPECT_NEAR(box->getLinearVelocity().x, 2.0f, 1e-5f);
    box->addForce(NxVec3(0.0f, 120.0f, 0.0f), NX_FORCE);
    step();
    // 120 N on 2 kg for 1/60 s.
    EXPECT_NEAR(box->getLinearVelocity().y, 1.0f, 1e-4f);
    // An off-centre impulse also spins it.
    box->addForceAtLocalPos(NxVec3(0.0f, 0.0f, 1.0f), NxVec3(0.5f, 0.0f, 0.0f), NX_IMPULSE);
    // The arm (0.5, 0, 0) crossed with the impulse (0, 0, 1) gives (0, -0.5, 0), so the spin is
    // about -y and its size is what gets checked.
    EXPECT_GT(std::fabs(box->getAngularVelocity().y), 0.1f);
}

TEST_F(NxSceneTest, MassFromShapesAndDensityUpdates)
{
    NxActor* box = addBox(NxVec3(0.0f, 10.0f, 0.0f), NxVec3(1.0f, 0.5f, 0.5f), 1, 0, 3.0f);
    // 2 x 1 x 1 m at density 3.
    EXPECT_NEAR(box->getMass(), 6.0f, 1e-4f);
    NxVec3 inertia = box->getMassSpaceInertiaTensor();
    // The solid box formula, mass / 12 times the sum of the squares of the two other sides. With
    // sides 2, 1 and 1 this gives 1.0 about x and 2.5 about y.
    EXPECT_NEAR(inertia.x, 6.0f / 12.0f * (1.0f + 1.0f), 1e-3f);
    EXPECT_NEAR(inertia.y, 6.0f / 12.0f * (4.0f + 1.0f), 1e-3f);
    // The zero total mass leaves the density to decide: 2 cubic metres at density 1 weigh 2 kg.
    ASSERT_TRUE(box->updateMassFromShapes(1.0f, 0.0f));
    EXPECT_NEAR(box->getMass(), 2.0f, 1e-4f);
    box->setCMassOffsetLocalPosition(NxVec3(0.5f, 0.0f, 0.0f));
    EXPECT_NEAR(box->getCMassLocalPosition().x, 0.5f, 1e-6f);
    // Moving the centre of mass does not move the actor.
    EXPECT_NEAR(box->getGlobalPosition().y, 10.0f, 1e-5f);
    EXPECT_NEAR(box->getGlobalPosition().x, 0.0f, 1e-5f);
}

TEST_F(NxSceneTest, InvalidDescriptionsAreRefusedWithAReport)
{
    NxBoxShapeDesc flat;
    // A zero half height makes the box flat and therefore invalid; the description has no body, so
    // the shape is what gets refused.
    flat.dimensions.set(1.0f, 0.0f, 1.0f);
    NxActorDesc desc;
    desc.shapes.pushBack(&flat);
    EXPECT_EQ(scene_->createActor(desc), nullptr);
    NxPlaneShapeDesc plane;
    NxBodyDesc body;
    NxActorDesc dynamicPlane;
    dynamicPlane.shapes.pushBack(&plane);
    // Planes can belong to static actors only, so giving this one a body makes the description
    // invalid.
    dynamicPlane.body = &body;
    dynamicPlane.density = 1.0f;
    EXPECT_EQ(scene_->createActor(dynamicPlane), nullptr);
    // One report for each refusal, and neither attempt may leave an actor behind in the scene.
    EXPECT_EQ(output_.codes_.size(), 2u);
    EXPECT_EQ(scene_->getNbActors(), 0u);
}
