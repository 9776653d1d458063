// The SDK object: creation, the user allocator, parameters, diagnostics.
#include "PhysicsTestWorld.h"

#include <cstdlib>
#include <string>

namespace {

// Counts blocks the way the engine's debug allocator does, with a size header.
class CountingAllocator : public NxUserAllocator {
public:
    // Puts the size in front of the block and hands out the address just after it. With an 8 byte
    // size_t, a request for 100 bytes takes 108. realloc and free must step back over the same
    // header.
    void* malloc(size_t size) override
    {
        ++live_;
        ++total_;
        size_t* block = static_cast<size_t*>(std::malloc(size + sizeof(size_t)));
        *block = size;
        return block + 1;
    }
    void* realloc(void* memory, size_t size) override
    {
        if (memory == nullptr) {
            // Inside the class this name means the member malloc, so a block that begins life
            // through realloc is counted like the others.
            return malloc(size);
        }
        // Steps back to the header, because std::realloc accepts only the address that std::malloc
        // returned. The counters stay as they are: one live block has become another.
        size_t* block = static_cast<size_t*>(std::realloc(static_cast<size_t*>(memory) - 1, size + sizeof(size_t)));
        *block = size;
        return block + 1;
    }
    void free(void* memory) override
    {
        // Freeing null is allowed and must not touch live_, or the count would fall below the
        // number of blocks really held.
        if (memory == nullptr) {
            return;
        }
        --live_;
        std::free(static_cast<size_t*>(memory) - 1);
    }
    // Blocks handed out and not yet returned; zero again once everything has been given back.
    // total_ only grows, so it shows that the allocator was used at all.
    long live_ = 0;
    long total_ = 0;
};

// Appends each batch of reported actors to its list, so the sizes count reports over the whole
// test and a repeated report shows up as a second entry.
class SleepRecorder : public NxUserNotify {
public:
    bool onJointBreak(NxReal, NxJoint&) override { return false; }
    void onWake(NxActor** actors, NxU32 count) override { woken_.insert(woken_.end(), actors, actors + count); }
    void onSleep(NxActor** actors, NxU32 count) override { slept_.insert(slept_.end(), actors, actors + count); }
    std::vector<NxActor*> woken_;
    std::vector<NxActor*> slept_;
};

// Searches by the text of the name, not by its pointer. An unknown name gives -1, which no real
// count can equal, so a misspelt name fails the test that uses it.
NxI32 statistic(const NxSceneStats2* stats, const char* name)
{
    for (NxU32 i = 0; i < stats->numStats; ++i) {
        if (std::string(stats->stats[i].name) == name) {
            return stats->stats[i].curValue;
        }
    }
    return -1;
}

}

TEST(NxPhysicsSDKTest, WrongVersionIsRefused)
{
    // Starts as no error, so the check below passes only if the refusal writes its reason here.
    NxSDKCreateError error = NXCE_NO_ERROR;
    EXPECT_EQ(NxCreatePhysicsSDK(0x02070100, nullptr, nullptr, NxPhysicsSDKDesc(), &error), nullptr);
    EXPECT_EQ(error, NXCE_WRONG_VERSION);
}

TEST(NxPhysicsSDKTest, UserAllocatorReceivesTheSimulationsMemoryAndGetsItAllBack)
{
    // Declared before the SDK is created, because it must still be there when the SDK returns its
    // last block.
    CountingAllocator allocator;
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, &allocator, nullptr);
    ASSERT_NE(sdk, nullptr);
    NxSceneDesc sceneDesc;
    sceneDesc.gravity.set(0.0f, -9.81f, 0.0f);
    NxScene* scene = sdk->createScene(sceneDesc);
    ASSERT_NE(scene, nullptr);
    for (int i = 0; i < 10; ++i) {
        NxBoxShapeDesc box;
        box.dimensions.set(0.5f, 0.5f, 0.5f);
        NxBodyDesc body;
        NxActorDesc desc;
        desc.shapes.pushBack(&box);
        // desc points at box and body, so both must live until createActor returns; all three end
        // with this pass of the loop.
        desc.body = &body;
        desc.density = 1.0f;
        // Cubes of 1 m placed 1.1 m apart, from y = 1.0 up to 10.9, so they start with gaps of 0.1
        // m and none overlap.
        desc.globalPose.t.set(0.0f, 1.0f + 1.1f * float(i), 0.0f);
        ASSERT_NE(scene->createActor(desc), nullptr);
    }
    scene->simulate(1.0f / 60.0f);
    // Waits for the step to finish, so the count below is not read while the simulation is still
    // allocating.
    scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    EXPECT_GT(allocator.live_, 10);
    // The scene and its ten actors are left open on purpose: releasing the SDK has to give back
    // their memory as well.
    sdk->release();
    EXPECT_EQ(allocator.live_, 0);
    EXPECT_GT(allocator.total_, 10);
}

TEST(NxPhysicsSDKTest, CreationCountsReferencesAndParametersReadBack)
{
    NxPhysicsSDK* first = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
    NxPhysicsSDK* second = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
    ASSERT_NE(first, nullptr);
    // Creating twice yields the same object with two references, so each create needs its own
    // release.
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first->setParameter(NX_SKIN_WIDTH, 0.01f));
    EXPECT_EQ(first->getParameter(NX_SKIN_WIDTH), 0.01f);
    // A parameter given by bare number, without a name, must be kept and read back like the named
    // ones.
    EXPECT_TRUE(first->setParameter(NxParameter(39), 1.0f));
    EXPECT_EQ(first->getParameter(NxParameter(39)), 1.0f);
    // This is the number of parameters, one past the last valid one, so it must be refused.
    EXPECT_FALSE(first->setParameter(NX_PARAMS_NUM_VALUES, 1.0f));
    NxRemoteDebugger* debugger = first->getFoundationSDK().getRemoteDebugger();
    ASSERT_NE(debugger, nullptr);
    debugger->connect("localhost", 5425);
    // The connection attempt has to return and leave the debugger unconnected.
    EXPECT_FALSE(debugger->isConnected());
    second->release();
    // Calling first after second was released shows that one release does not destroy the shared
    // object.
    EXPECT_EQ(first->getNbScenes(), 0u);
    first->release();
}

using NxSceneDiagnosticsTest = PhysicsTestWorld;

TEST_F(NxSceneDiagnosticsTest, StatisticsCountActorsShapesAndJoints)
{
    addGroundPlane();
    addBox(NxVec3(0.0f, 0.5f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    addBox(NxVec3(3.0f, 0.5f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f), 2);
    // A static box whose shape is a trigger: it adds to the actors and to the trigger shapes, but
    // not to the dynamic actors.
    addBox(NxVec3(6.0f, 0.5f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f), 0, 0, 1.0f, NX_TRIGGER_ENABLE);
    step();
    const NxSceneStats2* stats = scene_->getStats2();
    EXPECT_EQ(statistic(stats, "TotalActors"), 4);
    // The kinematic box counts as dynamic too, so this is 2 although one body moves freely. With
    // the plane and the trigger the total is 4.
    EXPECT_EQ(statistic(stats, "TotalDynamicActors"), 2);
    EXPECT_EQ(statistic(stats, "TotalKinematicActors"), 1);
    EXPECT_EQ(statistic(stats, "TotalTriggerShapes"), 1);
    EXPECT_EQ(statistic(stats, "TotalJoints"), 0);
    EXPECT_EQ(statistic(stats, "NoSuchStatistic"), -1);
    const NxProfileData* profile = scene_->readProfileData(true);
    ASSERT_NE(profile, nullptr);
    ASSERT_GE(profile->numZones, 1u);
    // One step has been run, so the first zone was entered once.
    EXPECT_EQ(profile->profileZones[0].callCount, 1u);
    // Reading with true clears the data, so a second read with no step between them finds nothing.
    EXPECT_EQ(scene_->readProfileData(true), nullptr);
}

TEST_F(NxSceneDiagnosticsTest, IslandsCountTheGroupsOfTouchingAwakeBodies)
{
    // On the ground: three boxes apart and a stack of two, all awake; the
    // ground joins no islands. Then the lone boxes asleep leave the stack.
    addGroundPlane();
    NxActor* lone[3];
    // Centres 3 m apart leave 2 m between neighbouring boxes, so none of them touch.
    for (int i = 0; i < 3; ++i)
        lone[i] = addBox(NxVec3(3.0f * float(i), 0.5f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    addBox(NxVec3(-4.0f, 0.5f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    // Its underside is at 1.0, right on top of the box below, so the two form one island. Three
    // lone boxes and the stack make 4.
    addBox(NxVec3(-4.0f, 1.5f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    step();
    step();
    EXPECT_EQ(statistic(scene_->getStats2(), "TotalIslands"), 4);
    for (NxActor* actor : lone)
        actor->putToSleep();
    step();
    step();
    EXPECT_EQ(statistic(scene_->getStats2(), "TotalIslands"), 1);
}

TEST_F(NxSceneDiagnosticsTest, DebugLinesOnlyWhileVisualisationIsOn)
{
    addBox(NxVec3(0.0f, 0.5f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f), 0);
    sdk_->setParameter(NX_VISUALIZATION_SCALE, 0.0f);
    // With the scale at zero there is no renderable at all, rather than an empty one, so callers
    // have to check for null.
    EXPECT_EQ(scene_->getDebugRenderable(), nullptr);
    sdk_->setParameter(NX_VISUALIZATION_SCALE, 1.0f);
    const NxDebugRenderable* renderable = scene_->getDebugRenderable();
    ASSERT_NE(renderable, nullptr);
    // A box's wireframe has at least its twelve edges, all within its bounds.
    EXPECT_GE(renderable->getNbLines(), 12u);
    for (NxU32 i = 0; i < renderable->getNbLines(); ++i) {
        // The half width of 0.5 plus a little rounding; the box is centred on x = 0, so the same
        // bound serves both sides.
        EXPECT_LE(std::fabs(renderable->getLines()[i].p0.x), 0.51f);
    }
    // Puts the scale back to zero, since it is set on the SDK and not on this scene.
    sdk_->setParameter(NX_VISUALIZATION_SCALE, 0.0f);
}

TEST_F(NxSceneDiagnosticsTest, SleepAndWakeAreReported)
{
    SleepRecorder recorder;
    scene_->setUserNotify(&recorder);
    addGroundPlane();
    NxActor* box = addBox(NxVec3(0.0f, 0.51f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    // Stops as soon as the box sleeps, with 600 steps, about ten seconds, as the most it may take.
    // Starting 1 cm above the plane keeps the settling short.
    for (int i = 0; i < 600 && !box->isSleeping(); ++i) {
        step();
    }
    ASSERT_TRUE(box->isSleeping());
    // One entry also shows that the box did not fall asleep, wake and fall asleep again.
    ASSERT_EQ(recorder.slept_.size(), 1u);
    EXPECT_EQ(recorder.slept_[0], box);
    box->addForce(NxVec3(0.0f, 50.0f, 0.0f), NX_IMPULSE);
    step();
    ASSERT_EQ(recorder.woken_.size(), 1u);
    EXPECT_EQ(recorder.woken_[0], box);
}

TEST_F(NxSceneDiagnosticsTest, MaterialsCombineIntoContactFriction)
{
    // A box sliding on ice stops later than one on rubber.
    NxMaterialDesc ice;
    ice.dynamicFriction = ice.staticFriction = 0.02f;
    NxMaterialDesc rubber;
    rubber.dynamicFriction = rubber.staticFriction = 1.0f;
    NxMaterial* iceMaterial = scene_->createMaterial(ice);
    NxMaterial* rubberMaterial = scene_->createMaterial(rubber);
    ASSERT_NE(iceMaterial, nullptr);
    ASSERT_NE(rubberMaterial, nullptr);
    // Index 0 is the default material, so the first one created gets 1 and the second 2.
    EXPECT_EQ(iceMaterial->getMaterialIndex(), 1u);
    EXPECT_EQ(scene_->getMaterialFromIndex(2), rubberMaterial);
    // An unknown index answers the default material.
    EXPECT_EQ(scene_->getMaterialFromIndex(77), scene_->getMaterialFromIndex(0));
    NxActor* ground = addBox(NxVec3(0.0f, -0.5f, 0.0f), NxVec3(50.0f, 0.5f, 50.0f), 0);
    // Shapes take a material by index, not by pointer.
    ground->getShapes()[0]->setMaterial(iceMaterial->getMaterialIndex());
    NxActor* slider = addBox(NxVec3(0.0f, 0.5f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    NxActor* gripper = addBox(NxVec3(0.0f, 0.5f, 5.0f), NxVec3(0.5f, 0.5f, 0.5f));
    slider->getShapes()[0]->setMaterial(iceMaterial->getMaterialIndex());
    gripper->getShapes()[0]->setMaterial(rubberMaterial->getMaterialIndex());
    // Lets both boxes settle on the ice before they are given the same speed.
    steps(5);
    slider->setLinearVelocity(NxVec3(5.0f, 0.0f, 0.0f));
    gripper->setLinearVelocity(NxVec3(5.0f, 0.0f, 0.0f));
    steps(60);
    // Average combine: ice on ice 0.02, rubber on ice 0.51.
    EXPECT_GT(slider->getGlobalPosition().x, 3.5f);
    EXPECT_LT(gripper->getGlobalPosition().x, 3.0f);
}
