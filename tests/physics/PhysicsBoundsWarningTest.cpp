// A body kept leaving the scene bounds is warned about once, with the
// number of steps it spent outside reported once it stops (it is back
// inside, or it goes).
#include "physics/PhysicsHolder.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsNodeHooks.h"
#include "physics/ScenegraphPhysicsContext.h"
#include "support/PhysicsActorTestSupport.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <string>

using namespace physicstest;

namespace {

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST(PhysicsBoundsWarningTest, ABodyOutsideTheBoundsIsWarnedAboutOnceWithItsCount)
{
    PhysicsNodeHooks::install();
    PhysicsSettings settings;
    settings.worldBoundsMin = Vector3(-10, -10, -10);
    settings.worldBoundsMax = Vector3(10, 10, 10);
    ASSERT_TRUE(PhysicsManager::getInstance().initSDK(settings));
    ScenegraphPhysicsContext* context = PhysicsHolder::getPhysicsContext();
    context->parallelMode_ = false;
    TransformGroup* root = new TransformGroup("root");
    Shape* box = makeBoxShape("runaway", Vector3(8, 0, 0), Vector3(0.5f, 0.5f, 0.5f));
    giveRigidBody(box, PhysicsObject::FLAG_DYNAMIC, 255);
    root->addChild(box);
    context->addNode(root);
    {
        RecordingLogSink log;
        for (int frame = 0; frame < 40; ++frame) {
            // Pushed out again every frame (the request wakes the body).
            context->enqueueSetVelocity(box, Vector3(600, 0, 0), true);
            context->update(1000.0f / 60.0f);
        }
        EXPECT_EQ(occurrences(log.text(), "left the scene bounds"), 1u) << log.text();
        EXPECT_NE(log.text().find("runaway"), std::string::npos);
        // The body goes: the count of the steps it was warned about follows.
        delete root;
        EXPECT_NE(log.text().find("left the scene bounds and was put to sleep (runaway), 39 steps in all"),
                  std::string::npos)
            << log.text();
    }
    PhysicsHolder::deletePhysicsContext();
    PhysicsManager::getInstance().releaseSDK();
}

}  // namespace
