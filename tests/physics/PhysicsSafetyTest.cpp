// What no script or scene can do to the physics: queued requests for nodes
// deleted before the change pass are never resolved, values that are not
// finite numbers are refused where they enter, and the layer's own fatal
// failure ends the process with code 1 after the log is written.
#include "PhysicsTestScene.h"

#include "support/RecordingLogSink.h"

#include "base/log/FileLogSink.h"
#include "base/log/Log.h"
#include "platform/physx/BulletActor.h"
#include "platform/physx/NxWheelShape.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <ostream>

namespace {

const float NOT_NUMBERS[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 1.0e30f};

class PhysicsSafetyTest : public PhysicsTestScene {
protected:
    // Every request kind that names a node, queued for node.
    void queueEverything(RawTransformGroup* node)
    {
        context_->enqueueAddForce(Vector3(0, 10, 0), Vector3(), false, node);
        context_->enqueueAddForce(Vector3(0, 10, 0), Vector3(), true, node);
        context_->enqueueSetVelocity(node, Vector3(1, 0, 0), true);
        context_->enqueueSetVelocity(node, Vector3(0, 1, 0), false);
        context_->enqueueContactReport(node, true, 5.0f);
        context_->enqueueControlWheelShape(node, 0, 1.0f, 0.0f, 0.0f);
        context_->enqueueSetTireFunction(node, 0, true, 5000.0f);
    }

    bool isFinite(RawTransformGroup* node)
    {
        const Matrix4& world = node->getWorldMatrix();
        for (float v : world.m) {
            if (!std::isfinite(v))
                return false;
        }
        NxActor* a = actor(node);
        return !a || (a->getGlobalPose().isFinite() && a->getLinearVelocity().isFinite());
    }
};

// Parallel mode: every frame fetches, applies the queues, starts a step.
TEST_F(PhysicsSafetyTest, RequestsForNodesDeletedBeforeThePassAreNeverResolved)
{
    // A plain node (no rigid body), an unbound rigid body (no actor yet) and
    // a bound dynamic body, each deleted after its requests were queued.
    TransformGroup* plain = new TransformGroup("plain");
    TransformGroup* unbound = new TransformGroup("unbound");
    unbound->setPhysicsObject(new PhysicsRBObject(unbound));
    TransformGroup* bound = makeBody("bound", PhysicsObject::FLAG_DYNAMIC, Vector3(0, 5, 0));
    nodes_.pop_back();  // deleted here, not by the fixture
    const int ids[] = {plain->getId(), unbound->getId(), bound->getId()};
    frames(1);  // a simulation runs from here on
    for (TransformGroup* node : {plain, unbound, bound}) {
        queueEverything(node);
        delete node;  // while the simulation runs
    }
    for (int id : ids)
        EXPECT_EQ(ScenegraphPhysicsContext::findNode(id), nullptr);
    // The records that stayed are resolved by id and find nothing; under the
    // sanitizer a resolved freed node would fail here.
    frames(3);
    EXPECT_TRUE(context_->forceQueue_.empty());
    EXPECT_TRUE(context_->velocityQueue_.empty());
    EXPECT_TRUE(context_->wheelControlQueue_.empty());
}

TEST_F(PhysicsSafetyTest, NotANumberNeverReachesTheSimulation)
{
    TransformGroup* box = makeBody("box", PhysicsObject::FLAG_DYNAMIC, Vector3(0, 5, 0));
    TransformGroup* car = makeBody("car", PhysicsObject::FLAG_DYNAMIC, Vector3(5, 5, 0));
    const int wheel = context_->enqueueCreateWheelShape(car, Vector3(0, -0.5f, 0), 0.3f, 0.2f, 100, 10, 0, 1);
    ASSERT_EQ(wheel, 0);
    frames(1);
    RecordingLogSink log;
    for (float bad : NOT_NUMBERS) {
        const Vector3 v(bad, 0, 0);
        context_->enqueueAddForce(v, Vector3(), false, box);
        context_->enqueueAddForce(Vector3(0, 1, 0), v, true, box);
        context_->enqueueSetVelocity(box, v, true);
        context_->enqueueSetVelocity(box, v, false);
        context_->enqueueContactReport(box, true, bad);
        EXPECT_EQ(PhysicsRBObject::setMass(box, bad), 0.0f);
        body(box)->setCentreOfMass(v);
        EXPECT_EQ(context_->enqueueCreateWheelShape(car, v, 0.3f, 0.2f, 100, 10, 0, 1),
                  ScenegraphPhysicsContext::WHEEL_REFUSED);
        EXPECT_EQ(context_->enqueueCreateWheelShape(car, Vector3(), bad, 0.2f, 100, 10, 0, 1),
                  ScenegraphPhysicsContext::WHEEL_REFUSED);
        context_->enqueueControlWheelShape(car, wheel, bad, bad, bad);
        context_->enqueueSetTireFunction(car, wheel, false, bad);
        context_->createCCT(box, bad, 1.0f, 0.3f, 45.0f, 0.01f, 255, 0.0f);
        frames(2);
        // A node moved to a pose that is not a number: the actor stays.
        box->setTranslation(Vector3(0, bad, 0));
        frames(2);
        box->setTranslation(Vector3(0, 5, 0));
        frames(2);
        EXPECT_TRUE(isFinite(box)) << bad;
        EXPECT_TRUE(isFinite(car)) << bad;
    }
    EXPECT_TRUE(context_->forceQueue_.empty());
    EXPECT_TRUE(context_->velocityQueue_.empty());
    EXPECT_TRUE(context_->wheelControlQueue_.empty());
    EXPECT_FALSE(log.contains("Physics: Crash"));
    EXPECT_TRUE(log.contains("Physics: addForce refused for object box, the force or position is not a finite number\n"));
    EXPECT_TRUE(log.contains("Physics: setMass refused for object box, the mass must be a positive finite number\n"));
    // The box still takes sane values.
    context_->enqueueSetVelocity(box, Vector3(0, 0, 3), true);
    frames(1);
    EXPECT_NEAR(actor(box)->getLinearVelocity().z, 3.0f, 0.01f);
    EXPECT_EQ(context_->findWheelShape(car, wheel)->getMotorTorque(), 0.0f);
}

// The layer's own failure (here forced by writing a non-finite velocity into
// the body behind the layer's back): "Physics: Crash" is in the log file
// and the process ends with code 1, not with a crash in a destructor.
TEST_F(PhysicsSafetyTest, TheLayersOwnFailureEndsTheProcessWithCodeOne)
{
    // The simulation thread does not survive a fork: the child runs the
    // test again from the start, so the log path must be the same in both.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = std::string(ORV_BUILD_DIR) + "/physics_fatal_exit_log.txt";
    std::remove(path.c_str());
    TransformGroup* box = makeBody("box", PhysicsObject::FLAG_DYNAMIC, Vector3(0, 5, 0));
    EXPECT_EXIT(
        {
            FileLogSink sink(path);
            Log::getInstance().addSink(&sink);
            context_->parallelMode_ = false;
            static_cast<BulletActor*>(actor(box))
                ->body()
                ->setLinearVelocity(btVector3(std::numeric_limits<float>::quiet_NaN(), 0, 0));
            context_->update(FRAME_MS);
        },
        ::testing::ExitedWithCode(1), "");
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Physics: Crash\n"), std::string::npos) << text.str();
    std::remove(path.c_str());
}

}  // namespace

namespace {

// Sizes that are finite numbers yet break the solver's arithmetic when
// taken as they are: a capsule of 1e-22 m has a volume that underflows and
// an inverse inertia that overflows. Tiny positive sizes are raised to the
// floor, sizes up to the world's scale lowered to the ceiling, larger ones
// refused; each with a line that names the value and the bound.
struct SizeCase {
    float size;
    const char* line;  // expected in the log
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << "size " << c.size; }

class PhysicsSizeTest : public PhysicsSafetyTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(PhysicsSizeTest, ControllerAndWheelSizesKeepTheSolverFinite)
{
    const float size = GetParam().size;
    RecordingLogSink log;
    // A wheel of this radius under full motor torque, brakes off.
    TransformGroup* car = makeBody("car", PhysicsObject::FLAG_DYNAMIC, Vector3(0, 2, 0));
    const int wheel = context_->enqueueCreateWheelShape(car, Vector3(0, -0.5f, 0), size, 0.2f, 100, 10, 0, 1);
    context_->enqueueControlWheelShape(car, wheel, 1.0e12f, 0.0f, 0.0f);
    // Controllers of this radius, and of this height.
    TransformGroup* thin = new TransformGroup("thin");
    TransformGroup* flat = new TransformGroup("flat");
    nodes_.push_back(thin);
    nodes_.push_back(flat);
    thin->setTranslation(Vector3(40, 3, 0));
    flat->setTranslation(Vector3(-40, 3, 0));
    const int thinId = context_->createCCT(thin, size, 1.0f, 0.3f, 45.0f, 0.01f, 255, 0.0f);
    const int flatId = context_->createCCT(flat, 0.4f, size, 0.3f, 45.0f, 0.01f, 255, 0.0f);
    for (int i = 0; i < 30; ++i) {
        context_->moveCCT(thinId, Vector3(0.01f, -0.1f, 0), 255);
        context_->moveCCT(flatId, Vector3(-0.01f, -0.1f, 0), 255);
        frames(1);
        if (NxWheelShape* shape = context_->findWheelShape(car, wheel)) {
            ASSERT_TRUE(std::isfinite(shape->getAxleSpeed())) << "frame " << i;
        }
    }
    EXPECT_FALSE(log.contains("Physics: Crash"));
    EXPECT_TRUE(isFinite(car));
    for (TransformGroup* node : {thin, flat}) {
        const Matrix4& world = node->getWorldMatrix();
        for (float v : world.m)
            EXPECT_TRUE(std::isfinite(v)) << node->getName();
    }
    EXPECT_TRUE(log.contains(GetParam().line)) << log.text();
}

INSTANTIATE_TEST_SUITE_P(
    FiniteExtremes, PhysicsSizeTest,
    ::testing::Values(SizeCase{1.0e-45f, "size 1.4013e-45 is out of range, clamped to 0.001\n"},
                      SizeCase{1.0e-30f, "size 1e-30 is out of range, clamped to 0.001\n"},
                      SizeCase{1.0e-22f, "size 1e-22 is out of range, clamped to 0.001\n"},
                      SizeCase{1.0e-20f, "size 1e-20 is out of range, clamped to 0.001\n"},
                      SizeCase{2147483647.0f, "size 2.14748e+09 is out of range, clamped to 10000\n"},
                      SizeCase{1.0e30f, "(size 1e+30 is beyond 1e+15)\n"},
                      SizeCase{3.0e38f, "(size 3e+38 is beyond 1e+15)\n"},
                      SizeCase{-3.0e38f, "(size -3e+38 is beyond 1e+15)\n"}));

}  // namespace
