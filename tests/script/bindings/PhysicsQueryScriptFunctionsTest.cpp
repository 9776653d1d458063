// Ray casts and overlap queries called from Lua against a real physics
// scene: the callbacks get node ids, points and distances in order, and
// their answers steer the casts.
#include "BindingTestFixture.h"

#include "support/PhysicsActorTestSupport.h"

#include "base/util/EntityRegistry.h"
#include "script/bindings/ScriptingPhysicsEntityReport.h"
#include "script/bindings/ScriptingRaycastReport.h"
#include "support/RecordingLogSink.h"

#include <memory>
#include <ostream>
#include <string>

using namespace physicstest;

namespace {

// Three static boxes of half size 0.5 along +x at 5, 10 and 15; their ids
// are the globals a, b and c.
class PhysicsQueryScriptFunctionsTest : public BindingTestFixture {
protected:
    void SetUp() override
    {
        BindingTestFixture::SetUp();
        world_ = std::make_unique<PhysicsActorScene>();
        const char* names[3] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) {
            Shape* box = world_->addBox(names[i], Vector3(5.0f * (i + 1), 0, 0), Vector3(0.5f, 0.5f, 0.5f),
                                        PhysicsObject::FLAG_STATIC);
            runOk(std::string(names[i]) + " = " + std::to_string(box->getId()));
        }
        world_->context().addNode(world_->root());
        runOk("calls = 0\n"
              "ids = {}\n"
              "xs = {}\n"
              "ds = {}\n"
              "function record(id, x, y, z, d)\n"
              "  calls = calls + 1\n"
              "  ids[calls] = id; xs[calls] = x; ds[calls] = d\n"
              "  return true\n"
              "end\n"
              "function stop(id) calls = calls + 1; ids[calls] = id; return false end\n"
              "function silent(id) calls = calls + 1 end\n"
              "function found(id) calls = calls + 1; ids[calls] = id end\n");
    }

    void TearDown() override
    {
        world_.reset();
        BindingTestFixture::TearDown();
    }

    std::unique_ptr<PhysicsActorScene> world_;
};

TEST_F(PhysicsQueryScriptFunctionsTest, RaycastAllCallsBackPerHitInOrderWithANormalisedDirection)
{
    // The direction is twice unit length: distances still come in metres.
    runOk("n = raycastAll(0, 0, 0, 2, 0, 0, 'record', 100)");
    EXPECT_EQ(number("n"), 3);
    EXPECT_EQ(number("calls"), 3);
    runOk("ok = ids[1] == a and ids[2] == b and ids[3] == c");
    EXPECT_TRUE(boolean("ok"));
    runOk("x1, x2, x3 = xs[1], xs[2], xs[3]; d1, d3 = ds[1], ds[3]");
    EXPECT_NEAR(number("x1"), 4.5, 1e-3);
    EXPECT_NEAR(number("x2"), 9.5, 1e-3);
    EXPECT_NEAR(number("x3"), 14.5, 1e-3);
    EXPECT_NEAR(number("d1"), 4.5, 1e-3);
    EXPECT_NEAR(number("d3"), 14.5, 1e-3);
}

struct StopCase {
    const char* function;
    int calls;
};

void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << c.function;
}

class RaycastStopTest : public PhysicsQueryScriptFunctionsTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(RaycastStopTest, AnythingButTrueEndsTheCast)
{
    const StopCase& c = GetParam();
    runOk(std::string("n = raycastAll(0, 0, 0, 1, 0, 0, '") + c.function + "', 100)");
    EXPECT_EQ(number("calls"), c.calls);
    EXPECT_EQ(number("n"), c.calls > 0 ? c.calls : 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, RaycastStopTest,
                         ::testing::Values(StopCase{"stop", 1},    // false
                                           StopCase{"silent", 1},  // no result
                                           StopCase{"missing", 0}  // no such function: the first hit ends it
                                           ),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                             return std::string(info.param.function);
                         });

TEST_F(PhysicsQueryScriptFunctionsTest, RaycastAllHonoursTheMaximumDistance)
{
    runOk("n = raycastAll(0, 0, 0, 1, 0, 0, 'record', 12)");
    EXPECT_EQ(number("n"), 2);
    EXPECT_EQ(number("calls"), 2);
}

TEST_F(PhysicsQueryScriptFunctionsTest, CallbackOfATargetTableGetsTheTableFirst)
{
    runOk("t = {hits = 0}\n"
          "function t.onHit(self, id, x, y, z, d)\n"
          "  self.hits = self.hits + 1; self.last = id; self.isSelf = (self == t)\n"
          "  return true\n"
          "end\n"
          "n = raycastAll(0, 0, 0, 1, 0, 0, 'onHit', 100, t)\n"
          "hits = t.hits; last = t.last; isSelf = t.isSelf");
    EXPECT_EQ(number("n"), 3);
    EXPECT_EQ(number("hits"), 3);
    EXPECT_TRUE(boolean("isSelf"));
    runOk("ok = last == c");
    EXPECT_TRUE(boolean("ok"));
}

TEST_F(PhysicsQueryScriptFunctionsTest, RaycastClosestCallsOnceForTheNearestHitOrNotAtAll)
{
    runOk("n = raycastClosest(30, 0, 0, -1, 0, 0, 'record', 100)");
    EXPECT_EQ(number("n"), 1);
    EXPECT_EQ(number("calls"), 1);
    runOk("ok = ids[1] == c; x1 = xs[1]; d1 = ds[1]");
    EXPECT_TRUE(boolean("ok"));
    EXPECT_NEAR(number("x1"), 15.5, 1e-3);
    EXPECT_NEAR(number("d1"), 14.5, 1e-3);

    runOk("calls = 0\n"
          "n = raycastClosest(0, 0, 0, 0, 1, 0, 'record', 100)");
    EXPECT_EQ(number("n"), 0);
    EXPECT_EQ(number("calls"), 0);
}

TEST_F(PhysicsQueryScriptFunctionsTest, OverlapSphereCallsBackPerShape)
{
    runOk("n = overlapSphere(10, 0, 0, 4.6, 'found')\n"
          "seen = {}; for i, id in ipairs(ids) do seen[id] = true end\n"
          "ok = seen[a] and seen[b] and seen[c]");
    EXPECT_EQ(number("n"), 3);
    EXPECT_EQ(number("calls"), 3);
    EXPECT_TRUE(boolean("ok"));

    runOk("calls = 0; ids = {}\n"
          "n = overlapSphere(10, 0, 0, 1, 'found')\n"
          "ok = ids[1] == b");
    EXPECT_EQ(number("n"), 1);
    EXPECT_EQ(number("calls"), 1);
    EXPECT_TRUE(boolean("ok"));
}

TEST_F(PhysicsQueryScriptFunctionsTest, OverlapBoxTakesRotationBeforeExtents)
{
    // Upright between two boxes it touches nothing; turned a right angle
    // about z it lies along the row and touches a and b.
    runOk("n = overlapBox(7.5, 0, 0, 0, 0, 0, 0.1, 2.6, 0.1, 'found')");
    EXPECT_EQ(number("n"), 0);
    EXPECT_EQ(number("calls"), 0);
    runOk("n = overlapBox(7.5, 0, 0, 0, 0, math.pi / 2, 0.1, 2.6, 0.1, 'found')\n"
          "seen = {}; for i, id in ipairs(ids) do seen[id] = true end\n"
          "ok = seen[a] and seen[b] and not seen[c]");
    EXPECT_EQ(number("n"), 2);
    EXPECT_EQ(number("calls"), 2);
    EXPECT_TRUE(boolean("ok"));
}

TEST_F(PhysicsQueryScriptFunctionsTest, ErrorInTheCallbackIsLoggedAndStopsTheCast)
{
    RecordingLogSink log;
    runOk("function broken(id) calls = calls + 1; error('boom') end\n"
          "n = raycastAll(0, 0, 0, 1, 0, 0, 'broken', 100)");
    EXPECT_EQ(number("calls"), 1);
    EXPECT_EQ(number("n"), 1);
    EXPECT_TRUE(log.contains("Error running lua function: ")) << log.text();
}

TEST_F(PhysicsQueryScriptFunctionsTest, ATargetTableWhoseLookUpRaisesIsLoggedAndStopsTheCast)
{
    // The look-up runs inside the physics query, below the script's call:
    // the error must be caught there, not unwind through the query.
    RecordingLogSink log;
    runOk("t = setmetatable({}, { __index = function(_, k) calls = calls + 1; error('no field ' .. k) end })\n"
          "ok, n = pcall(raycastAll, 0, 0, 0, 1, 0, 0, 'onHit', 100, t)\n"
          "after = 1");
    EXPECT_TRUE(boolean("ok")) << "the error does not reach the script's pcall";
    EXPECT_EQ(number("calls"), 1);
    EXPECT_EQ(number("after"), 1);
    EXPECT_TRUE(log.contains("Error running lua function: onHit\n")) << log.text();
    EXPECT_TRUE(log.contains("no field onHit")) << log.text();
}

// A callback that deletes what it is told of, with no simulation running
// (as in init or an onCreate): the body's actor and shapes go at once, while
// the query still has hits on them. The body has two parts, so the query
// meets it twice; the second meeting names a node that is gone and is no hit.
struct DeletingQueryCase {
    const char* name;
    const char* call;  // cart is the two-part body's id
    int calls;         // of the counting callback eraser (-1: not counted)
};

void PrintTo(const DeletingQueryCase& c, std::ostream* out)
{
    *out << c.name;
}

class DeletingQueryCallbackTest : public PhysicsQueryScriptFunctionsTest,
                                  public ::testing::WithParamInterface<DeletingQueryCase> {};

TEST_P(DeletingQueryCallbackTest, ABodyDeletedByTheCallbackIsToldOnceAndGoes)
{
    const DeletingQueryCase& c = GetParam();
    TransformGroup* cart = new TransformGroup("cart");
    cart->setTranslation(Vector3(25, 0, 0));
    giveRigidBody(cart, PhysicsObject::FLAG_STATIC | PhysicsObject::FLAG_COMPOUND);
    world_->root()->addChild(cart);
    const unsigned int part = PhysicsObject::FLAG_STATIC | PhysicsObject::FLAG_COMPOUND_CHILD;
    world_->addBox("low", Vector3(0, 0, 0), Vector3(0.5f, 0.5f, 0.5f), part, cart);
    world_->addBox("high", Vector3(0, 2, 0), Vector3(0.5f, 0.5f, 0.5f), part, cart);
    world_->context().addNode(cart);
    ASSERT_NE(actorOf(cart), nullptr);
    ASSERT_FALSE(world_->context().isSimulationRunning());
    const int cartId = cart->getId();
    runOk("cart = " + std::to_string(cartId) + "\n"
          "function eraser(id) calls = calls + 1; ids[calls] = id; delete(id); return true end\n"
          "n = " + c.call);

    EXPECT_EQ(EntityRegistry::getInstance().findEntity(cartId), nullptr) << "the callback deleted the body";
    EXPECT_EQ(number("n"), 1) << "the body is one hit: its second part was gone when its turn came";
    if (c.calls >= 0) {
        EXPECT_EQ(number("calls"), c.calls);
        runOk("ok = ids[1] == cart");
        EXPECT_TRUE(boolean("ok"));
    }
    // The scene is whole: the other bodies are still found.
    runOk("calls = 0; ids = {}\n"
          "m = raycastAll(0, 0, 0, 1, 0, 0, 'record', 100)");
    EXPECT_EQ(number("m"), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, DeletingQueryCallbackTest,
    ::testing::Values(DeletingQueryCase{"raycastAll", "raycastAll(25, -5, 0, 0, 1, 0, 'eraser', 100)", 1},
                      DeletingQueryCase{"overlapSphere", "overlapSphere(25, 1, 0, 0.8, 'eraser')", 1},
                      DeletingQueryCase{"overlapBox", "overlapBox(25, 1, 0, 0, 0, 0, 0.3, 1.2, 0.3, 'eraser')", 1},
                      DeletingQueryCase{"overlapSphereDelete", "overlapSphere(25, 1, 0, 0.8, 'delete')", -1}),
    [](const ::testing::TestParamInfo<DeletingQueryCase>& info) { return std::string(info.param.name); });

// The adaptors on their own: a hit without a node passes id 0, and only the
// boolean true goes on.
class ScriptingQueryReportTest : public BindingTestFixture {};

TEST_F(ScriptingQueryReportTest, RaycastReportGoesOnOnlyForTrue)
{
    struct Case {
        const char* body;
        bool goesOn;
    };
    for (const Case& c : {Case{"return true", true}, Case{"return false", false}, Case{"return 1", false},
                          Case{"return 'yes'", false}, Case{"", false}}) {
        runOk(std::string("function onHit(id, x, y, z, d) gotId, gotY, gotD = id, y, d; ") + c.body + " end");
        ScriptingRaycastReport report("onHit", nullptr);
        EXPECT_EQ(report.onHit(nullptr, Vector3(1, 2, 3), 4.0f), c.goesOn) << c.body;
        EXPECT_EQ(number("gotId"), 0);
        EXPECT_EQ(number("gotY"), 2);
        EXPECT_EQ(number("gotD"), 4);
    }
}

TEST_F(ScriptingQueryReportTest, EntityReportPassesTheNodeId)
{
    TransformGroup node("node");
    runOk("function onFound(id) found = id end");
    ScriptingPhysicsEntityReport report("onFound", nullptr);
    report.onEvent(&node);
    EXPECT_EQ(number("found"), node.getId());
    report.onEvent(nullptr);
    EXPECT_EQ(number("found"), 0);
}

}  // namespace
