// Every physics script function fed numbers that are not numbers (NaN,
// infinities, 1e30) and ids of deleted, unknown and wrong objects, frame
// after frame: the game keeps running, nothing reaches the fatal physics
// path, and the bodies still answer sane requests afterwards.
#include "BindingTestFixture.h"

#include "support/PhysicsActorTestSupport.h"
#include "support/RecordingLogSink.h"

#include <cmath>
#include <memory>
#include <string>

using namespace physicstest;

namespace {

// Calls every physics function with each bad number for each float argument
// and each bad id for each id argument. pcall: a refused call may raise a
// script error, which is fine; ending the process is not.
const char* const TORTURE = R"LUA(
local bad = {0/0, 1/0, -1/0, 1e30, -1e30}
local ids = {gone, 0, -7, 99999999, ground}
local calls = 0
local function try(f, ...) calls = calls + 1 pcall(f, ...) end
for _, v in ipairs(bad) do
  for _, n in ipairs({box, car, gone, ground, plain}) do
    try(setTranslation, n, v, 1, 0)
    try(setRotation, n, 0, v, 0)
    try(setScale, n, v, 1, 1)
    try(addForce, n, v, 0, 0, 0, 0, 0, false)
    try(addForce, n, 0, 1, 0, v, 0, 0, true)
    try(addImpulse, n, 0, v, 0, 0, 0, 0, true)
    try(setLinearVelocity, n, v, v, v)
    try(setAngularVelocity, n, 0, v, 0)
    try(getLinearVelocity, n)
    try(getAngularVelocity, n)
    try(setMass, n, v)
    try(getMass, n)
    try(setCenterOfMass, n, v, 0, 0)
    try(getCenterOfMass, n)
    try(setSolverIterationCount, n, v)
    try(setCollisionMask, n, v)
    try(setJointDrive, n, v, 1, 0, 0)
    try(setJointDrive, n, 10, v, v, v)
    local w = -1
    pcall(function() w = createWheelShape(n, 0, v, 0, 0.4, 0.3, 100, 10, 1) end)
    pcall(function() w = createWheelShape(n, 0, -0.3, 0, v, v, v, v, v) end)
    try(setWheelShapeProps, n, 0, v, v, v)
    try(setWheelShapeProps, n, w, v, 0, 0)
    try(setWheelShapeTireFunction, n, 0, true, v)
    try(getWheelShapeAxleSpeed, n, v)
    try(getWheelShapeContactPoint, n, 0)
    try(getWheelShapePosition, n, 0)
    try(setRigidBodyType, n, "Dynamic")
  end
  for _, id in ipairs(ids) do
    try(raycastAll, v, 0, 0, 0, -1, 0, "onHit", 100)
    try(raycastAll, 0, 5, 0, v, v, v, "onHit", v)
    try(raycastClosest, 0, 5, 0, 0, -1, 0, "onHit", v)
    try(overlapSphere, v, 0, 0, v, "onHit")
    try(overlapBox, 0, 0, 0, v, v, v, v, 1, 1, "onHit")
    try(extraUpdatePhysics, v)
    try(simulatePhysicsTimeScale, v)
    local cct = -1
    pcall(function() cct = createCCT(id, v, 1, 0.3, 45, 0.01, 255, 0) end)
    pcall(function() cct = createCCT(walker, 0.3, 1, v, v, v, 255, v) end)
    try(moveCCT, id, v, v, v, 255)
    try(moveCCT, walkerCct, v, 0, v, 255)
    try(removeCCT, id)
    try(getCCTCollisionFlags, id)
    try(addTrigger, id, "onHit")
    try(removeTrigger, id)
    try(addContactReport, id, v, "onHit")
    try(removeContactReport, id)
    try(removeJoint, id)
    try(setJointRotationLimit, joint, id, true, v, v)
    try(setJointTranslationLimit, joint, 0, true, v, -v)
    try(setJointFrame, joint, id, id)
    try(setJointFrame, joint, 0, id)
    pcall(function()
      local b = JointConstructor.new()
      b:setActors(id, box)
      b:setJointTransforms(id, box)
      b:setBreakable(v, v)
      b:setRotationLimit(0, v, v)
      b:setTranslationLimit(1, true, v, v)
      newJoint = b:finalize()
    end)
  end
end
simulatePhysicsTimeScale(1)
return calls
)LUA";

// Builds the scene that TORTURE works on: a ground, a loose box, a car with four wheels, a walker
// with a character controller, a joint, a plain node without a body, and one node that is deleted
// while requests for it are still waiting. Their ids, the controller and the joint are kept in Lua
// globals under the names the script uses, so renaming one here means renaming it there.
class PhysicsScriptSafetyTest : public BindingTestFixture {
protected:
    void SetUp() override
    {
        BindingTestFixture::SetUp();
        world_ = std::make_unique<PhysicsActorScene>();
        // Centre -0.5 and half height 0.5 put the ground's top at 0. The box starts with its
        // underside at 0.5, just above it.
        ground_ = world_->addBox("ground", Vector3(0, -0.5f, 0), Vector3(50, 0.5f, 50), PhysicsObject::FLAG_STATIC);
        box_ = world_->addBox("box", Vector3(0, 1, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_DYNAMIC);
        car_ = world_->addBox("car", Vector3(5, 1, 0), Vector3(1, 0.25f, 2), PhysicsObject::FLAG_DYNAMIC);
        // A local and not a member, since the node doesn't survive SetUp; only its id lives on, in
        // the Lua global gone.
        Shape* gone = world_->addBox("gone", Vector3(-5, 1, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_DYNAMIC);
        TransformGroup* plain = new TransformGroup("plain");
        TransformGroup* walker = new TransformGroup("walker");
        walker->setTranslation(Vector3(10, 0.85f, 0));
        world_->root()->addChild(plain);
        world_->root()->addChild(walker);
        // The whole tree is added at once, and before the script below, which attaches wheels and
        // a joint to bodies that must already exist.
        world_->context().addNode(world_->root());
        runOk("ground = " + std::to_string(ground_->getId()) + " box = " + std::to_string(box_->getId()) +
              " car = " + std::to_string(car_->getId()) + " gone = " + std::to_string(gone->getId()) +
              " plain = " + std::to_string(plain->getId()) + " walker = " + std::to_string(walker->getId()));
        // onHit returns true so that a ray cast goes on to further hits instead of ending at the
        // first. The wheels sit at the car's sides, x -1 and 1, level with its underside at -0.25.
        // joint and walkerCct are left global because TORTURE reads them.
        runOk("function onHit() return true end"
              " walkerCct = createCCT(walker, 0.3, 1, 0.3, 45, 0.01, 255, 0)"
              " for _, p in ipairs({{-1, -1.5}, {1, -1.5}, {-1, 1.5}, {1, 1.5}}) do"
              "   createWheelShape(car, p[1], -0.25, p[2], 0.4, 0.5, 400, 40, 1)"
              " end"
              " local b = JointConstructor.new() b:setActors(box, ground) b:setJointTransforms(box, box)"
              " joint = b:finalize()");
        // Two frames with sound values let the wheels, the controller and the joint go through a
        // physics step before any bad number arrives.
        world_->stepFrames(2);
        // Queue requests for the node, then delete it before the pass.
        runOk("addForce(gone, 0, 10, 0, 0, 0, 0, true) setLinearVelocity(gone, 1, 0, 0)"
              " setWheelShapeProps(gone, 0, 1, 0, 0) addContactReport(gone, 1, 'onHit')");
        // The requests above are still queued, so the first stepFrames of the test has to cope
        // with entries whose node is gone.
        delete gone;
    }

    void TearDown() override
    {
        world_.reset();
        BindingTestFixture::TearDown();
    }

    std::unique_ptr<PhysicsActorScene> world_;
    // Plain pointers to nodes in the scene of world_; they are not deleted here.
    Shape* ground_ = nullptr;
    Shape* box_ = nullptr;
    Shape* car_ = nullptr;
};

TEST_F(PhysicsScriptSafetyTest, NotANumberAndDeletedIdsKeepTheGameRunning)
{
    RecordingLogSink log;
    // Three rounds, because the later ones start from whatever state the bad values and the frames
    // between have left behind.
    for (int frame = 0; frame < 3; ++frame) {
        // TORTURE declares locals and ends in a return, so it is wrapped in a function that is
        // called on the spot, and its count lands in the global calls.
        runOk("calls = (function() " + std::string(TORTURE) + " end)()");
        // For each bad number there are 25 counted calls on each of 5 nodes and 20 on each of 5
        // ids, 225 in all, and 5 numbers make 1125. ipairs stops at the first nil, so a global
        // that was never set cuts the count: without plain it is 5 * (100 + 100) = 1000, which
        // fails.
        EXPECT_GT(number("calls"), 1000);
        // Stepping moves time on even after the bad time scales, since TORTURE sets the scale back
        // to 1 at its end.
        world_->stepFrames(5);
    }
    EXPECT_FALSE(log.contains("Physics: Crash"));
    // Everything still finite, and the box still does what it is asked.
    runOk("setTranslation(box, 0, 3, 0) setRotation(box, 0, 0, 0)");
    // The new position gets its own frames before the velocity is asked for, so the two requests
    // don't share a step.
    world_->stepFrames(2);
    runOk("setLinearVelocity(box, 0, 0, 2)");
    world_->stepFrames(10);
    runOk("vx, vy, vz = getLinearVelocity(box) x, y, z = getWorldTranslation(box)");
    // Each value is checked by name, so a failure tells which one is not finite.
    for (const char* name : {"vx", "vy", "vz", "x", "y", "z"})
        EXPECT_TRUE(std::isfinite(number(name))) << name;
    // The velocity was along z alone, so the box must have moved that way and hardly sideways. Its
    // height is only checked to be finite, as it falls from 3 meanwhile.
    EXPECT_GT(number("z"), 0.1);
    EXPECT_LT(std::fabs(number("x")), 0.5);
}

}  // namespace
