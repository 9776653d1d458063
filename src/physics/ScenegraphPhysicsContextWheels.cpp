// The physics context's wheel shapes: the requests that create and drive
// them, their part of the change pass, and the reads that go to the wheel
// at once.
#include "physics/ScenegraphPhysicsContext.h"

#include "physics/PhysicsConvertUtil.h"
#include "physics/PhysicsRBObject.h"
#include "physics/PhysicsValueRange.h"
#include "physics/PhysicsWheelShapeUtil.h"

#include "base/log/Log.h"
#include "base/math/MathUtil.h"
#include "platform/physx/NxActor.h"
#include "platform/physx/NxMaterial.h"
#include "platform/physx/NxScene.h"
#include "platform/physx/NxWheelShape.h"
#include "scenegraph/RawTransformGroup.h"

namespace {

// The wheel starts braked.
constexpr float INITIAL_BRAKE_TORQUE = 100000.0f;
// Seconds the body is kept awake after a control request, so that the new torque or steering gets
// to act on a car that had fallen asleep.
constexpr float WAKE_COUNTER = 0.4f;

// Gives null for a missing node, a node without physics and an object that is no rigid body. The
// static cast relies on the isRigidBody() test before it.
PhysicsRBObject* rigidBodyOf(RawTransformGroup* node)
{
    PhysicsObject* object = node ? node->getPhysicsObject() : nullptr;
    return object && object->isRigidBody() ? static_cast<PhysicsRBObject*>(object) : nullptr;
}

Vector3 toVector3(const NxVec3& v)
{
    return PhysicsConvertUtil::toVector3(v);
}

float dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

}  // namespace

// Checks the values now and leaves the SDK work to createQueuedWheels(). The id is returned at
// once, but the wheel behind it exists only after that pass; until then findWheelShape() reports
// it as not found.
int ScenegraphPhysicsContext::enqueueCreateWheelShape(RawTransformGroup* node, const Vector3& position, float radius,
                                                      float suspensionTravel, float spring, float damper,
                                                      float springTarget, float wheelMass)
{
    if (!node)
        return WHEEL_REFUSED;
    PhysicsRBObject* body = rigidBodyOf(node);
    // Either flag is enough; a static body is refused.
    if (!body || !(body->flags_ & (PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_KINEMATIC))) {
        Log::getInstance() << "Physics: enqueueCreateWheelShape failed, object " << node->getName()
                           << " is not dynamic or kinematic" << "\n";
        return WHEEL_REFUSED;
    }
    const char* reason = "a value is not a finite number";
    // The range check may change a value as well as refuse it, so it works on a copy of the
    // position. The other values are by-value parameters and are adjusted in place through the
    // pointers in the rows.
    Vector3 checkedPosition = position;
    struct Row {
        PhysicsValueRange::Kind kind;
        float* value;
    };
    const Row rows[] = {{PhysicsValueRange::SIZE, &radius},          {PhysicsValueRange::SIZE, &suspensionTravel},
                        {PhysicsValueRange::SPRING, &spring},        {PhysicsValueRange::DAMPER, &damper},
                        {PhysicsValueRange::POSITION, &springTarget}, {PhysicsValueRange::MASS, &wheelMass}};
    bool usable = PhysicsValueRange::check(PhysicsValueRange::POSITION, checkedPosition, node->getName(),
                                           "enqueueCreateWheelShape", reason);
    // After the first refused value the && skips the remaining checks. A NaN wheel mass is not
    // caught by the <= test and so still reaches its check.
    for (const Row& row : rows) {
        // A wheel mass of 0 or less weighs 1 (the creation pass sees to it).
        if (row.value == &wheelMass && wheelMass <= 0.0f)
            continue;
        usable = usable && PhysicsValueRange::check(row.kind, *row.value, node->getName(),
                                                    "enqueueCreateWheelShape", reason);
    }
    if (!usable)
        return WHEEL_REFUSED;
    WheelCreateRequest request;
    request.nodeId = node->getId();
    request.position = checkedPosition;
    // A radius of 0 or less that gets through the check is replaced by 1.
    request.radius = radius > 0.0f ? radius : 1.0f;
    request.suspensionTravel = suspensionTravel;
    request.spring = spring;
    request.damper = damper;
    request.springTarget = springTarget;
    // Stored as given, even at 0 or below; the division happens at creation, where a mass of 20
    // becomes an inverse mass of 0.05.
    request.wheelMass = wheelMass;
    request.collisionMask = 255;
    // The id is used up here, whether or not the wheel can be created later.
    request.wheelId = nextWheelId_++;
    wheelCreateQueue_.push_back(request);
    return request.wheelId;
}

// Does not look for the wheel, which may still be waiting in the creation queue. The three values
// travel together and replace the wheel's previous ones, so a caller must repeat those it wants to
// keep.
void ScenegraphPhysicsContext::enqueueControlWheelShape(RawTransformGroup* node, int wheelId, float motorTorque,
                                                        float brakeTorque, float steerAngle)
{
    if (!node)
        return;
    const char* reason = "a value is not a finite number";
    // One refused value drops the whole request; the wheel never gets a partial update.
    if (!PhysicsValueRange::check(PhysicsValueRange::TORQUE, motorTorque, node->getName(), "enqueueControlWheelShape",
                                  reason) ||
        !PhysicsValueRange::check(PhysicsValueRange::BRAKE_TORQUE, brakeTorque, node->getName(),
                                  "enqueueControlWheelShape", reason) ||
        !PhysicsValueRange::check(PhysicsValueRange::STEER_ANGLE, steerAngle, node->getName(),
                                  "enqueueControlWheelShape", reason))
        return;
    WheelControlRequest request;
    // The queue holds the node's id and not its pointer, because the node may be gone by the time
    // the request is applied.
    request.nodeId = node->getId();
    request.wheelId = wheelId;
    request.motorTorque = motorTorque;
    request.brakeTorque = brakeTorque;
    request.steerAngle = steerAngle;
    wheelControlQueue_.push_back(request);
}

// Only the stiffness comes from the caller. The slip and value points of the curve stay as a new
// request holds them, and are sent along when it is applied.
void ScenegraphPhysicsContext::enqueueSetTireFunction(RawTransformGroup* node, int wheelId, bool longitudinal,
                                                      float stiffness)
{
    if (!node)
        return;
    if (!PhysicsValueRange::check(PhysicsValueRange::STIFFNESS, stiffness, node->getName(), "enqueueSetTireFunction",
                                  "the stiffness is not a finite number"))
        return;
    TireFunctionRequest request;
    request.nodeId = node->getId();
    request.wheelId = wheelId;
    request.longitudinal = longitudinal;
    request.stiffnessFactor = stiffness;
    tireFunctionQueue_.push_back(request);
}

NxWheelShape* ScenegraphPhysicsContext::findWheelShape(RawTransformGroup* node, int wheelId)
{
    // Ids are unique across nodes, but a wheel answers only to the node
    // whose actor carries it: one car's script cannot drive another's wheel.
    auto it = wheelShapes_.find(wheelId);
    PhysicsRBObject* body = rigidBodyOf(node);
    // The end test must come first, as the later terms read the entry. They also call into the
    // shape, so an entry has to leave wheelShapes_ before its shape is released.
    if (it != wheelShapes_.end() && body && body->actor_ && &it->second->getActor() == body->actor_)
        return it->second;
    Log::getInstance() << "Physics: wheel shape not found, object " << (node ? node->getName() : "")
                       << " wheelShapeIndex " << wheelId << "\n";
    return nullptr;
}

// Computes the wheel's centre in the body's local space from the suspension axis and the current
// contact. It reads the wheel directly, without a queue, and leaves the output untouched when it
// returns false.
bool ScenegraphPhysicsContext::getWheelShapePosition(int wheelId, RawTransformGroup* node, Vector3& out)
{
    NxWheelShape* wheel = findWheelShape(node, wheelId);
    if (!wheel)
        return false;
    const NxMat34 pose = wheel->getLocalPose();
    // The y axis of the wheel's pose is the line along which the suspension moves.
    const Vector3 up = toVector3(pose.M.getColumn(1));
    const Vector3 mount = toVector3(pose.t);
    NxWheelContactData contact;
    if (!wheel->getContact(contact) || !node) {
        // Touching nothing, the wheel hangs at full travel.
        out = mount - up * wheel->getSuspensionTravel();
        return true;
    }
    // The contact point is given in world space while the mount is local, so it is brought into
    // the node's space first. A world matrix without an inverse, such as one with a scale of 0,
    // ends the read.
    Matrix4 toLocal;
    if (!MathUtil::invertAffine(node->getWorldMatrix(), toLocal))
        return false;
    Vector3 point;
    MathUtil::transformPoint(toLocal, toVector3(contact.contactPoint), point);
    const Vector3 centre = point + up * wheel->getRadius();
    // Projecting on the axis drops the sideways part of the contact. With the mount at (1, 0.5,
    // 0), a local contact at (1.1, 0, 0) and a radius of 0.4, the centre is (1.1, 0.4, 0), the
    // projection -0.1 and the result (1, 0.4, 0).
    out = mount + up * dot(centre - mount, up);
    return true;
}

// Turns the queued requests into SDK shapes and registers them under the ids already handed out. A
// control queued in the same frame as its wheel finds it only if this pass runs before
// applyWheelControls().
void PhysicsWheelShapeUtil::createQueuedWheels(ScenegraphPhysicsContext& context)
{
    NxScene* scene = context.getScene();
    for (const WheelCreateRequest& request : context.wheelCreateQueue_) {
        RawTransformGroup* node = ScenegraphPhysicsContext::findNode(request.nodeId);
        PhysicsRBObject* body = rigidBodyOf(node);
        // The node may have lost its body or actor since the request; such a request is dropped,
        // not retried.
        if (!scene || !body || !body->actor_)
            continue;
        NxWheelShapeDesc desc;
        desc.localPose.id();
        desc.localPose.t = PhysicsConvertUtil::toNxVec3(request.position);
        desc.radius = request.radius;
        desc.suspensionTravel = request.suspensionTravel;
        desc.suspension = NxSpringDesc(request.spring, request.damper, request.springTarget);
        // A massless wheel would have an infinite inverse mass: it weighs 1.
        desc.inverseWheelMass = request.wheelMass > 0.0f ? 1.0f / request.wheelMass : 1.0f;
        // The brake holds until the first control request replaces it, so a caller has to send a
        // brake torque of 0 to let the wheel roll.
        desc.brakeTorque = INITIAL_BRAKE_TORQUE;
        desc.motorTorque = 0.0f;
        desc.steerAngle = 0.0f;
        desc.wheelFlags = 0;
        desc.longitudalTireForceFunction.setToDefault();
        desc.lateralTireForceFunction.setToDefault();
        desc.groupsMask.bits0 = request.collisionMask;

        // The wheel's own tire model gives the grip: its material has none.
        NxMaterialDesc materialDesc;
        materialDesc.dynamicFriction = 0.0f;
        materialDesc.staticFriction = 0.0f;
        materialDesc.restitution = 0.0f;
        materialDesc.flags = NX_MF_DISABLE_FRICTION;
        // If no material can be made, the descriptor keeps its own index and the wheel is created
        // all the same.
        if (NxMaterial* material = scene->createMaterial(materialDesc))
            desc.materialIndex = material->getMaterialIndex();

        // The SDK returns null when it rejects the descriptor; isWheel() then gives the typed
        // pointer the maps need.
        NxShape* shape = body->actor_->createShape(desc);
        NxWheelShape* wheel = shape ? shape->isWheel() : nullptr;
        if (!wheel) {
            Log::getInstance() << "Physics: wheel shape " << request.wheelId << " of object "
                               << node->getName() << " could not be created\n";
            continue;
        }
        // The two maps describe the same wheel from both sides, id to shape and actor to id, and
        // must be kept in step.
        context.wheelShapes_[request.wheelId] = wheel;
        context.actorWheels_.insert(std::make_pair(body->actor_, request.wheelId));
    }
    context.wheelCreateQueue_.clear();
}

// Applies the controls and then the tire functions, each in the order they were queued, so the
// last request for a wheel wins.
void PhysicsWheelShapeUtil::applyWheelControls(ScenegraphPhysicsContext& context)
{
    for (const WheelControlRequest& request : context.wheelControlQueue_) {
        RawTransformGroup* node = ScenegraphPhysicsContext::findNode(request.nodeId);
        if (!node)
            continue;  // the car went away since the request
        NxWheelShape* wheel = context.findWheelShape(node, request.wheelId);
        if (!wheel) {
            // Follows the line findWheelShape() has already logged and adds which call the request
            // came from.
            Log::getInstance() << "Physics: enqueueControlWheelShape failed, wheel shape with index "
                               << request.wheelId << " doesn't exist" << "\n";
            continue;
        }
        // These set absolute values and do not add up: two requests of 500 leave a motor torque of
        // 500.
        wheel->setMotorTorque(request.motorTorque);
        wheel->setBrakeTorque(request.brakeTorque);
        wheel->setSteerAngle(request.steerAngle);
        wheel->getActor().wakeUp(WAKE_COUNTER);
    }
    context.wheelControlQueue_.clear();

    for (const TireFunctionRequest& request : context.tireFunctionQueue_) {
        RawTransformGroup* node = ScenegraphPhysicsContext::findNode(request.nodeId);
        // A vanished node is passed over silently, while a missing wheel is logged by
        // findWheelShape().
        NxWheelShape* wheel = node ? context.findWheelShape(node, request.wheelId) : nullptr;
        if (!wheel)
            continue;
        // The whole curve is replaced, not just its stiffness, and only for the chosen direction;
        // the other one keeps its function.
        NxTireFunctionDesc function;
        function.extremumSlip = request.extremumSlip;
        function.extremumValue = request.extremumValue;
        function.asymptoteSlip = request.asymptoteSlip;
        function.asymptoteValue = request.asymptoteValue;
        function.stiffnessFactor = request.stiffnessFactor;
        if (request.longitudinal)
            wheel->setLongitudalTireForceFunction(function);
        else
            wheel->setLateralTireForceFunction(function);
    }
    // Emptied whatever became of the requests, so one that found no wheel is not tried again next
    // time.
    context.tireFunctionQueue_.clear();
}
