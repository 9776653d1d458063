// Starting and releasing the physics SDK, and the failures on the way.
#include "physics/PhysicsManager.h"

#include "physics/PhysicsDebugUserAllocator.h"
#include "physics/PhysicsErrorStream.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "platform/physx/NxPhysicsSDK.h"
#include "platform/physx/NxScene.h"
#include "platform/physx/PhysicsLayerInfo.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// PhysicsManager is one instance for the whole process, so whatever a test starts or swaps would
// still be there for the next one. Teardown runs even after a failed ASSERT, so tests may leave
// the SDK running at their end.
class PhysicsManagerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        PhysicsManager::resetSdkEntries();
        PhysicsManager::getInstance().releaseSDK();
    }
};

TEST_F(PhysicsManagerTest, StartsOnceLogsAndReleasesTwice)
{
    PhysicsManager& manager = PhysicsManager::getInstance();
    RecordingLogSink log;
    ASSERT_TRUE(manager.initSDK(PhysicsSettings()));
    EXPECT_NE(manager.getSDK(), nullptr);
    EXPECT_NE(manager.getCooking(), nullptr);
    // The block names this engine's layer and the Bullet version under it.
    EXPECT_EQ(log.text(), "Physics\n  Driver: Orvane physics layer (PhysX 2.8.1 interface) over Bullet\n"
                          "  Version: Bullet " + PhysicsLayerInfo::getBulletVersion() + "\n");

    PhysicsSettings other;
    // Differs from the 0.0166 of the default settings, so the check below shows that the refused
    // second start kept the first settings.
    other.timestep = 0.5f;
    EXPECT_FALSE(manager.initSDK(other));
    EXPECT_FLOAT_EQ(manager.getSettings().timestep, 0.0166f);

    manager.releaseSDK();
    EXPECT_EQ(manager.getSDK(), nullptr);
    EXPECT_EQ(manager.getCooking(), nullptr);
    // The SDK is already null here: a repeated release must be harmless and leave the manager able
    // to start again, now with the new settings.
    manager.releaseSDK();
    EXPECT_TRUE(manager.initSDK(other));
    EXPECT_FLOAT_EQ(manager.getSettings().timestep, 0.5f);
}

TEST_F(PhysicsManagerTest, SceneOnlyWithSdkAndOnTheSettingsTiming)
{
    PhysicsManager& manager = PhysicsManager::getInstance();
    NxScene* scene = nullptr;
    // No SDK is running yet, so the call must return false and leave the caller's pointer null.
    EXPECT_FALSE(manager.createScene(scene));
    EXPECT_EQ(scene, nullptr);

    PhysicsSettings settings;
    settings.timestep = 0.02f;
    settings.maxIterations = 3;
    ASSERT_TRUE(manager.initSDK(settings));
    ASSERT_TRUE(manager.createScene(scene));
    ASSERT_NE(scene, nullptr);
    // These starting values differ from the expected 0.02, 3 and fixed, so the checks pass only if
    // getTiming writes all three.
    NxReal timestep = 0.0f;
    NxU32 iterations = 0;
    NxTimeStepMethod method = NX_TIMESTEP_VARIABLE;
    scene->getTiming(timestep, iterations, method);
    EXPECT_FLOAT_EQ(timestep, 0.02f);
    EXPECT_EQ(iterations, 3u);
    EXPECT_EQ(method, NX_TIMESTEP_FIXED);
    // The scene came from this SDK, so it goes back before teardown releases the SDK.
    manager.getSDK()->releaseScene(*scene);
}

TEST_F(PhysicsManagerTest, MemoryStatisticsInstallTheCountingAllocator)
{
    PhysicsManager& manager = PhysicsManager::getInstance();
    ASSERT_TRUE(manager.initSDK(PhysicsSettings()));
    EXPECT_EQ(manager.getAllocator(), nullptr);
    manager.releaseSDK();

    PhysicsSettings settings;
    settings.memoryStats = true;
    ASSERT_TRUE(manager.initSDK(settings));
    ASSERT_NE(manager.getAllocator(), nullptr);
    NxScene* scene = nullptr;
    ASSERT_TRUE(manager.createScene(scene));
    // A count above zero once a scene exists shows that allocations really pass through this
    // object, not just that it was created.
    EXPECT_GT(manager.getAllocator()->allocationCount_, 0);
    manager.getSDK()->releaseScene(*scene);
}

TEST_F(PhysicsManagerTest, MissingConfigFileFailsWithoutStarting)
{
    RecordingLogSink log;
    EXPECT_FALSE(PhysicsManager::getInstance().loadConfig());
    EXPECT_TRUE(log.contains("Physics config file not found: physics.xml\n")) << log.text();
    EXPECT_EQ(PhysicsManager::getInstance().getSDK(), nullptr);
}

TEST_F(PhysicsManagerTest, ConfigFileThroughTheFileSystemStartsTheSdk)
{
    TempDir dir;
    // Only the iteration limit is given, and reading 7 back below shows that the file's value
    // reached the settings.
    dir.writeFile("physics.xml", "<Physics><simulation><maxiter>7</maxiter></simulation></Physics>");
    FileSystem::getInstance().addLoader(new NativeFileLoader(dir.path(), 10));
    ASSERT_TRUE(PhysicsManager::getInstance().loadConfig());
    EXPECT_NE(PhysicsManager::getInstance().getSDK(), nullptr);
    EXPECT_EQ(PhysicsManager::getInstance().getSettings().maxIterations, 7u);
}

NxPhysicsSDK* noSdk(PhysicsErrorStream*, PhysicsDebugUserAllocator*)
{
    return nullptr;
}

NxCookingInterface* noCooking()
{
    return nullptr;
}

TEST_F(PhysicsManagerTest, FailedSdkStartShowsTheMessageAndEnds)
{
    PhysicsManager::setSdkEntries(noSdk, nullptr);
    // EXPECT_EXIT runs the call in a child process, so the exit with code 1 does not end the test
    // run. The text is a regular expression searched for in the child's stderr.
    EXPECT_EXIT(PhysicsManager::getInstance().initSDK(PhysicsSettings()), ::testing::ExitedWithCode(1),
                "PhysX Error. Re-installing the application may fix this problem.");
}

// Starts the SDK for real, so that the failure comes from the cooking entry alone.
NxPhysicsSDK* realSdk(PhysicsErrorStream* stream, PhysicsDebugUserAllocator* allocator)
{
    NxPhysicsSDKDesc desc;
    return NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, allocator, stream, desc, nullptr);
}

TEST_F(PhysicsManagerTest, FailedCookingStartEndsToo)
{
    PhysicsManager::setSdkEntries(realSdk, noCooking);
    EXPECT_EXIT(PhysicsManager::getInstance().initSDK(PhysicsSettings()), ::testing::ExitedWithCode(1),
                "PhysX Error. Re-installing the application may fix this problem.");
}

}  // namespace
