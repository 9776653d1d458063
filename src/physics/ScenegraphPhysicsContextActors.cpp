// Actors from scene nodes: the walk over a subtree handed to physics, the
// shape descriptions of shapes, compounds and level-of-detail groups, mesh
// cooking through memory and the per-shape materials.
#include "physics/ScenegraphPhysicsContext.h"

#include "physics/PhysicsConvertUtil.h"
#include "physics/PhysicsJointObject.h"
#include "physics/PhysicsRBObject.h"
#include "physics/PhysicsValueRange.h"
#include "physics/UserMemoryStream.h"

#include "base/log/Log.h"
#include "base/math/MathUtil.h"
#include "platform/physx/BulletSolverLimits.h"
#include "platform/physx/NxActor.h"
#include "platform/physx/NxConvexMesh.h"
#include "platform/physx/NxConvexShape.h"
#include "platform/physx/NxCookingInterface.h"
#include "platform/physx/NxHeightFieldShape.h"
#include "platform/physx/NxMaterial.h"
#include "platform/physx/NxPhysicsSDK.h"
#include "platform/physx/NxD6Joint.h"
#include "platform/physx/NxScene.h"
#include "platform/physx/NxTriangleMesh.h"
#include "platform/physx/NxTriangleMeshShape.h"
#include "scenegraph/RawTransformGroup.h"
#include "scenegraph/Shape.h"
#include "scenegraph/TransformGroup.h"
#include "scenegraph/geometry/Geometry.h"
#include "scenegraph/geometry/MeshData.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Turns scene nodes into physics actors. addNode builds at once or, while a step runs, queues the
// root for the change pass; createObjects then walks the subtree, picks a builder from each node's
// flags and kind, and makes the joints last. Static shapes become triangle meshes unless they are
// triggers, dynamic and kinematic ones become convex hulls, and terrain becomes a height field.
// The builders gather shape descriptions, pass them to createActorFrom and bind the actor through
// the node object's addToScene. A scaled flag travels down the walk and decides between scaling
// vertices and refusing the node.
bool isTransformGroup(const Node* node)
{
    return (node->getKindBits() & EntityKind::TRANSFORM_GROUP) != 0;
}

bool isShape(const RawTransformGroup* node)
{
    return (node->getKindBits() & EntityKind::SHAPE) != 0;
}

// Shape derives from ActionListener before its transform-group part, so the
// two pointers differ: always convert through the class, never by address.
Shape* asShape(RawTransformGroup* node)
{
    return static_cast<Shape*>(static_cast<TransformGroup*>(node));
}

// A node without a physics object gives 0, so every flag test on the result fails and callers need
// no null check of their own.
unsigned int objectFlags(const RawTransformGroup* node)
{
    const PhysicsObject* object = node->getPhysicsObject();
    return object != nullptr ? object->flags_ : 0;
}

// Null both for a node without an object and for one whose object is not a rigid body, such as a
// joint, so the cast is made only after the type is known.
PhysicsRBObject* rigidBodyOf(RawTransformGroup* node)
{
    PhysicsObject* object = node->getPhysicsObject();
    return object != nullptr && object->isRigidBody() ? static_cast<PhysicsRBObject*>(object) : nullptr;
}

// Translation, rotation and scale brought up to date with a local matrix
// that was set directly.
void refreshStaleTRS(RawTransformGroup* node)
{
    // Has to run before hasScale, which reads the stored scale of a transform group and would
    // otherwise judge the node by values older than its matrix.
    if (isTransformGroup(node)) {
        TransformGroup* group = static_cast<TransformGroup*>(node);
        if (group->isTRSStale()) {
            group->updateTRSFromMatrix();
        }
    }
}

// Scaled when any scale component differs from 1 (exact: the snapping to 1
// of the TRS decomposition already absorbs rounding).
bool hasScale(RawTransformGroup* node)
{
    Vector3 scale;
    if (isTransformGroup(node)) {
        scale = static_cast<TransformGroup*>(node)->getScale();
    } else {
        MathUtil::getScale(node->getLocalMatrix(), scale);
    }
    return scale.x != 1.0f || scale.y != 1.0f || scale.z != 1.0f;
}

// Taken from the world matrix, so the scales of all ancestors are in it. Vertices multiplied by it
// have their final size, and the actor's pose can stay free of scale.
Vector3 worldScale(RawTransformGroup* node)
{
    Vector3 scale;
    MathUtil::getScale(node->getWorldMatrix(), scale);
    return scale;
}

// SDK poses are rigid, so the scale of a matrix has to be taken out here and put into the vertices
// instead.
Matrix4 withoutScale(const Matrix4& matrix)
{
    Matrix4 unscaled;
    MathUtil::removeScale(unscaled, matrix);
    return unscaled;
}

void logScaleRefused(const RawTransformGroup* node)
{
    Log::getInstance() << "Physics: " << node->getName()
                       << " failed. Scale not allowed for kinematic or dynamic objects.\n";
}

// The shape's settings: its own rigid-body object, else the actor node's.
PhysicsRBObject* settingsFor(Shape* shape, PhysicsRBObject* fallback)
{
    PhysicsRBObject* own = rigidBodyOf(shape);
    return own != nullptr ? own : fallback;
}

// Shape descriptions of one actor, deleted when the actor is built.
using ShapeDescList = std::vector<std::unique_ptr<NxShapeDesc>>;

// The actor description stores plain pointers, while the list keeps ownership. The list must
// therefore stay alive until createActor returns; the callers hold it as a local, which frees the
// descriptions whether or not an actor was made.
NxActor* createActorFrom(NxScene* scene, NxActorDesc& desc, const ShapeDescList& shapes)
{
    for (const std::unique_ptr<NxShapeDesc>& shape : shapes) {
        desc.shapes.push_back(shape.get());
    }
    return scene->createActor(desc);
}

}  // namespace

void ScenegraphPhysicsContext::addNode(RawTransformGroup* node)
{
    if (node == nullptr) {
        return;
    }
    // Actors may not be added to the scene while a step runs, so only the idle case builds here.
    if (!simulationRunning_) {
        createObjects(node);
        return;
    }
    pendingNodes_.push_back(node);
    PhysicsObject* object = node->getPhysicsObject();
    if (object == nullptr || !(object->isRigidBody() || object->isJoint())) {
        // Only the queued root can leave pendingNodes_ by its deletion; a
        // deleted descendant simply is not walked. Listening to the root
        // alone keeps no listener behind on nodes the pass never visits.
        node->addListener(this);
    }
    // Rigid bodies learn their context now, so that their removal clears
    // the queues of this subtree; registered, they are unlinked should the
    // context go first.
    // Every body and joint below the root waits in pendingSubtreeNodes_ as
    // well: a script may take one out of the subtree (getChild, then link
    // it elsewhere) before the pass, and the pass walks the root's children
    // as they are then. One still below the root is made by the root's walk
    // and then skipped as already in the scene; one deleted meanwhile leaves
    // the list with its object.
    std::vector<RawTransformGroup*> walk{node};
    while (!walk.empty()) {
        RawTransformGroup* current = walk.back();
        walk.pop_back();
        PhysicsObject* object = current->getPhysicsObject();
        // The root is left out because pendingNodes_ already holds it.
        if (current != node && object != nullptr && (object->isRigidBody() || object->isJoint())) {
            pendingSubtreeNodes_.push_back(current);
        }
        PhysicsRBObject* body = rigidBodyOf(current);
        // A body that already has a context keeps it.
        if (body != nullptr && body->context_ == nullptr) {
            body->context_ = this;
            registerRigidBody(body);
        }
        for (Node* child : current->getChildren()) {
            if (isTransformGroup(child)) {
                walk.push_back(static_cast<RawTransformGroup*>(child));
            }
        }
    }
}

void ScenegraphPhysicsContext::onAction(Entity* sender, int eventId, void*, void*)
{
    if (sender == nullptr || eventId != Entity::getDeletedEventId() ||
        (sender->getKindBits() & EntityKind::TRANSFORM_GROUP) == 0) {
        return;
    }
    // Walks backwards, so an erase shifts only entries that were already looked at: erasing index
    // 2 of 4 moves just the old index 3. The loop does not stop at the first match, so a node
    // queued twice loses both entries.
    for (size_t i = pendingNodes_.size(); i-- > 0;) {
        // Both sides are compared as Entity pointers, because the address of a base part can
        // differ from that of the whole object.
        if (static_cast<Entity*>(pendingNodes_[i]) == sender) {
            pendingNodes_.erase(pendingNodes_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void ScenegraphPhysicsContext::createObjects(RawTransformGroup* node)
{
    // A root already in the scene ends the call here, so asking twice for the same node makes no
    // second actor.
    if (node == nullptr || scene_ == nullptr || (objectFlags(node) & PhysicsObject::FLAG_IN_SCENE) != 0) {
        return;
    }
    std::vector<RawTransformGroup*> jointNodes;
    createObjectsRecursive(node, jointNodes, false);
    // Joints are made by their joint objects once every actor of the
    // subtree exists.
    for (RawTransformGroup* jointNode : jointNodes) {
        if (PhysicsJointObject* joint = dynamic_cast<PhysicsJointObject*>(jointNode->getPhysicsObject()))
            joint->addToScene(this);
    }
    // A body rebuilt on its own (its rigid-body type changed) leaves the
    // scene-file joints around it holding its released actor: each is made
    // again, so it takes the new actor.
    PhysicsRBObject* body = rigidBodyOf(node);
    // Only the root of the call is looked at for joints to be renewed, not the bodies below it.
    if (body == nullptr || body->actor_ == nullptr) {
        return;
    }
    // The returned vector is a copy, so the joints can leave and enter the index during the loop
    // without disturbing it.
    for (PhysicsJointObject* joint : sceneJointsAround(node)) {
        NxActor* actor0 = nullptr;
        NxActor* actor1 = nullptr;
        joint->getJoint()->getActors(&actor0, &actor1);
        // A joint that already holds the new actor, for example one made by the loop above, is
        // left alone.
        if (actor0 == body->actor_ || actor1 == body->actor_) {
            continue;
        }
        joint->removeFromScene();
        joint->addToScene(this);
        // These joints do not pass through createObjectsRecursive, which sets the flag for the
        // nodes it walks, so it is set by hand here.
        joint->flags_ |= PhysicsObject::FLAG_IN_SCENE;
    }
}

void ScenegraphPhysicsContext::createObjectsRecursive(RawTransformGroup* root,
                                                      std::vector<RawTransformGroup*>& jointNodes,
                                                      bool parentScaled)
{
    // Pre-order on a stack of its own (children pushed last to first), so
    // the deepest tree a scene file may hold nests no calls.
    std::vector<std::pair<RawTransformGroup*, bool>> pending{{root, parentScaled}};
    while (!pending.empty()) {
        RawTransformGroup* node = pending.back().first;
        const bool scaledAbove = pending.back().second;
        pending.pop_back();
        PhysicsObject* object = node->getPhysicsObject();
        // The skip comes before the children are pushed, so the whole subtree of a node already in
        // the scene is passed over, not just the node.
        if (object != nullptr && object->isInScene()) {
            continue;
        }
        refreshStaleTRS(node);
        // Once set, the flag holds for everything below. A parent scaled by 2 with a child scaled
        // by 0.5 gives a world scale of 1, yet the child still counts as scaled.
        bool scaled = scaledAbove || hasScale(node);
        unsigned int flags = object != nullptr ? object->flags_ : 0;
        // This test stands apart from the chain below it, so a joint node is noted for later and
        // can still get an actor in the same visit.
        if (flags & PhysicsObject::FLAG_JOINT) {
            jointNodes.push_back(node);
        }
        // Compound is tested before shape: a compound node that is itself a shape must become one
        // actor with its children, and createCompoundActor adds the node's own shape.
        if (flags & PhysicsObject::FLAG_COMPOUND) {
            createCompoundActor(node, scaled);
        } else if (isShape(node)) {
            createShapeActor(asShape(node), scaled);
        } else if ((node->getKindBits() & EntityKind::TERRAIN_TRANSFORM_GROUP) != 0 &&
                   (flags & PhysicsObject::FLAG_RIGID_BODY) != 0 && (flags & PhysicsObject::FLAG_STATIC) != 0) {
            createTerrainActor(node, scaled);
        }
        // Set whether or not a builder produced an actor, so a node that was refused is not tried
        // and logged again by the next walk while the flag stands.
        if (object != nullptr) {
            object->flags_ |= PhysicsObject::FLAG_IN_SCENE;
        }
        // The children as they are now: actor creation never changes
        // children, but a listener called on the way might.
        const std::vector<Node*>& children = node->getChildren();
        // With children A and B, B is pushed first and A popped first, so A's whole subtree is
        // handled before B.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (isTransformGroup(*it)) {
                pending.emplace_back(static_cast<RawTransformGroup*>(*it), scaled);
            }
        }
    }
}

void ScenegraphPhysicsContext::createCompoundActor(RawTransformGroup* node, bool scaled)
{
    std::vector<Shape*> shapes;
    collectCompoundShapes(node, shapes, scaled, true);
    // The filter takes only shapes marked as compound children, and the compound node need not
    // carry that mark. Its own shape is added here, and the search keeps it from entering twice
    // when it is marked.
    if (isShape(node)) {
        Shape* self = asShape(node);
        if (std::find(shapes.begin(), shapes.end(), self) == shapes.end()) {
            shapes.push_back(self);
        }
    }
    // Shape poses are relative to the actor, so each frame is the inverse of the node's world
    // matrix times the shape's. Without rotation or scale, a node at x = 10 and a shape at x = 12
    // give a frame at x = 2.
    Matrix4 inverseNode;
    MathUtil::invertAffine(node->getWorldMatrix(), inverseNode);
    std::vector<Matrix4> frames;
    frames.reserve(shapes.size());
    for (Shape* shape : shapes) {
        Matrix4 frame;
        MathUtil::multiplyAffine(frame, inverseNode, shape->getWorldMatrix());
        frames.push_back(frame);
    }
    unsigned int flags = objectFlags(node);
    // Static is asked first and wins over the other types. Without static or kinematic the
    // compound is built as a dynamic body.
    if (flags & PhysicsObject::FLAG_STATIC) {
        createTriangleMeshActor(node, shapes, frames, scaled);
    } else {
        createConvexActor(node, shapes, frames, (flags & PhysicsObject::FLAG_KINEMATIC) != 0, scaled);
    }
}

void ScenegraphPhysicsContext::collectCompoundShapes(RawTransformGroup* root, std::vector<Shape*>& shapes,
                                                     bool parentScaled, bool childFilter)
{
    // Pre-order on a stack of its own, as createObjectsRecursive; a child
    // that is a compound of its own is left to its own actor.
    std::vector<std::pair<RawTransformGroup*, bool>> pending{{root, parentScaled}};
    while (!pending.empty()) {
        RawTransformGroup* node = pending.back().first;
        const bool scaledAbove = pending.back().second;
        pending.pop_back();
        refreshStaleTRS(node);
        bool scaled = scaledAbove || hasScale(node);
        // With childFilter set, only shapes marked as compound children count; without it, every
        // shape in the subtree does.
        if (isShape(node) && (!childFilter || (objectFlags(node) & PhysicsObject::FLAG_COMPOUND_CHILD) != 0)) {
            // Only this shape is dropped. The walk goes on to its children, but the flag is handed
            // down, so the shapes below it are refused as well.
            if (scaled) {
                logScaleRefused(node);
            } else {
                shapes.push_back(asShape(node));
            }
        }
        const std::vector<Node*>& children = node->getChildren();
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (!isTransformGroup(*it)) {
                continue;
            }
            RawTransformGroup* group = static_cast<RawTransformGroup*>(*it);
            // A nested compound is cut off together with its subtree. The root is never put to
            // this test, or the compound being collected would exclude itself.
            if ((objectFlags(group) & PhysicsObject::FLAG_COMPOUND) == 0) {
                pending.emplace_back(group, scaled);
            }
        }
    }
}

void ScenegraphPhysicsContext::createShapeActor(Shape* shape, bool scaled)
{
    unsigned int flags = objectFlags(shape);
    // A compound child is already part of its compound's actor; an actor of its own here would put
    // the same shape into the scene twice.
    if ((flags & PhysicsObject::FLAG_RIGID_BODY) == 0 || (flags & PhysicsObject::FLAG_COMPOUND_CHILD) != 0) {
        return;
    }
    // The first flag set in the order static, dynamic, kinematic decides. A rigid body with none
    // of the three gets no actor.
    if (flags & PhysicsObject::FLAG_STATIC) {
        createStaticActor(shape, scaled);
    } else if (flags & PhysicsObject::FLAG_DYNAMIC) {
        createDynamicActor(shape, false, scaled);
    } else if (flags & PhysicsObject::FLAG_KINEMATIC) {
        createDynamicActor(shape, true, scaled);
    }
}

void ScenegraphPhysicsContext::createStaticActor(Shape* shape, bool scaled)
{
    // The shape is its own actor node, so one shape with a default frame goes through the same
    // path as a compound.
    createTriangleMeshActor(shape, {shape}, {Matrix4()}, scaled);
}

void ScenegraphPhysicsContext::createDynamicActor(Shape* shape, bool kinematic, bool scaled)
{
    createConvexActor(shape, {shape}, {Matrix4()}, kinematic, scaled);
}

void ScenegraphPhysicsContext::createTriangleMeshActor(RawTransformGroup* node, const std::vector<Shape*>& shapes,
                                                       const std::vector<Matrix4>& frames, bool scaled)
{
    PhysicsRBObject* nodeObject = rigidBodyOf(node);
    // A node that still has an actor is left alone: a second one would replace the pointer and
    // leave the first in the scene with nothing to release it.
    if (nodeObject == nullptr || nodeObject->actor_ != nullptr || scene_ == nullptr) {
        return;
    }
    Vector3 nodeScale(1.0f, 1.0f, 1.0f);
    // Static actors may be scaled, unlike the convex bodies of createConvexActor, because their
    // scale can be worked into the vertices before cooking.
    if (scaled) {
        nodeScale = worldScale(node);
    }
    ShapeDescList descs;
    for (size_t i = 0; i < shapes.size() && i < frames.size(); ++i) {
        Shape* shape = shapes[i];
        PhysicsRBObject* object = settingsFor(shape, nodeObject);
        if (object->flags_ & PhysicsObject::FLAG_TRIGGER) {
            // A trigger needs a volume to be inside of: a hull, not a surface.
            NxConvexShapeDesc* desc = createConvexShapeDesc(shape->getGeometry(), frames[i], shape, object, scaled);
            if (desc != nullptr) {
                descs.emplace_back(desc);
            }
            continue;
        }
        Vector3 vertexScale(1.0f, 1.0f, 1.0f);
        if (scaled) {
            Vector3 frameScale;
            MathUtil::getScale(frames[i], frameScale);
            // The frame holds the shape's scale relative to the node, so the node's world scale is
            // multiplied back in. A node scaled by 2 with a child shape scaled by 3 has a world
            // scale of 6 at the shape; the frame gives 3, and 3 * 2 = 6 is applied.
            vertexScale = Vector3(frameScale.x * nodeScale.x, frameScale.y * nodeScale.y, frameScale.z * nodeScale.z);
        }
        std::vector<float> points;
        std::vector<uint32_t> indices;
        unsigned int vertexCount = 0;
        unsigned int triangleCount = 0;
        // Bad geometry or a failed cooking drops only this shape; the actor is still built from
        // the others.
        if (!collectGeometry(vertexScale, shape->getGeometry(), scaled, points, indices, vertexCount,
                             triangleCount)) {
            continue;
        }
        NxTriangleMeshDesc meshDesc;
        meshDesc.numVertices = vertexCount;
        meshDesc.numTriangles = triangleCount;
        // These strides must match the layout collectGeometry writes: four floats of 4 bytes a
        // point make 16, three 32-bit indices a triangle make 12.
        meshDesc.pointStrideBytes = 16;
        meshDesc.triangleStrideBytes = 12;
        meshDesc.points = points.data();
        meshDesc.triangles = indices.data();
        meshDesc.flags = 0;
        meshDesc.heightFieldVerticalAxis = NX_NOT_HEIGHTFIELD;
        meshDesc.convexEdgeThreshold = 0.001f;
        UserMemoryStream stream;
        if (cooking_ == nullptr || sdk_ == nullptr || !cooking_->NxCookTriangleMesh(meshDesc, stream)) {
            continue;
        }
        NxTriangleMesh* mesh = sdk_->createTriangleMesh(stream);
        if (mesh == nullptr) {
            continue;
        }
        std::unique_ptr<NxTriangleMeshShapeDesc> desc = std::make_unique<NxTriangleMeshShapeDesc>();
        desc->meshData = mesh;
        // Stays above the reads of density and skin width, since createMaterial first brings the
        // object's settings into range.
        desc->materialIndex = createMaterial(object);
        desc->density = object->density_;
        desc->skinWidth = object->skinWidth_;
        // This first mask word is the one the scene's collision filter, set in the context's
        // constructor, compares between two shapes.
        desc->groupsMask.bits0 = object->collisionMask_;
        desc->localPose = PhysicsConvertUtil::toNxMat34(scaled ? withoutScale(frames[i]) : frames[i]);
        // Converted to RawTransformGroup before it becomes an untyped pointer. Shape has more than
        // one base, so a reader casting back to RawTransformGroup would get a wrong address from a
        // plain Shape pointer.
        desc->userData = static_cast<RawTransformGroup*>(shape);
        descs.push_back(std::move(desc));
    }
    // When every shape was dropped there is nothing to collide with, so no actor is made and the
    // node stays unbound.
    if (descs.empty()) {
        return;
    }
    NxActorDesc actorDesc;
    // An actor without a body description is static in the SDK: it has no mass and is never moved
    // by the solver.
    actorDesc.body = nullptr;
    const Matrix4& world = node->getWorldMatrix();
    actorDesc.globalPose = PhysicsConvertUtil::toNxMat34(scaled ? withoutScale(world) : world);
    if ((nodeObject->flags_ & PhysicsObject::FLAG_COLLISION) == 0) {
        actorDesc.flags |= NX_AF_DISABLE_COLLISION;
    }
    actorDesc.name = node->getName();
    actorDesc.userData = node;
    NxActor* actor = createActorFrom(scene_, actorDesc, descs);
    if (actor != nullptr) {
        nodeObject->addToScene(this, actor);
        staticMeshCreated_ = true;
    }
}

void ScenegraphPhysicsContext::createConvexActor(RawTransformGroup* node, const std::vector<Shape*>& shapes,
                                                 const std::vector<Matrix4>& frames, bool kinematic, bool scaled)
{
    PhysicsRBObject* nodeObject = rigidBodyOf(node);
    if (nodeObject == nullptr || scene_ == nullptr) {
        return;
    }
    // Scale is refused here rather than cooked in. Taking the rigid-body flag away makes a later
    // createShapeActor return at its first test, and the bit in changed_ records that the flag was
    // altered.
    if (scaled) {
        logScaleRefused(node);
        nodeObject->flags_ &= ~PhysicsObject::FLAG_RIGID_BODY;
        nodeObject->changed_ |= PhysicsObject::FLAG_RIGID_BODY;
        return;
    }
    if (nodeObject->actor_ != nullptr) {
        return;
    }
    // A level-of-detail group is one body whatever level is drawn: its own
    // settings serve every level's shape.
    bool lodGroup = (node->getKindBits() & EntityKind::LOD_TRANSFORM_GROUP) != 0;
    ShapeDescList descs;
    // Counts the shapes that are not triggers; whether there is at least one decides below how the
    // body gets its mass.
    int solidShapes = 0;
    for (size_t i = 0; i < shapes.size() && i < frames.size(); ++i) {
        Shape* shape = shapes[i];
        PhysicsRBObject* object = lodGroup ? nodeObject : settingsFor(shape, nodeObject);
        // Scaled nodes were turned away above, so false is right here and lets the hulls come from
        // the mesh cache.
        NxConvexShapeDesc* desc = createConvexShapeDesc(shape->getGeometry(), frames[i], shape, object, false);
        if (desc == nullptr) {
            continue;
        }
        descs.emplace_back(desc);
        if ((object->flags_ & PhysicsObject::FLAG_TRIGGER) == 0) {
            ++solidShapes;
        }
    }
    if (descs.empty()) {
        return;
    }
    NxBodyDesc body;
    body.massLocalPose.id();
    body.linearVelocity.zero();
    body.angularVelocity.zero();
    body.wakeUpCounter = 0.4f;
    body.linearDamping = 0.5f;
    body.angularDamping = 0.5f;
    // A negative value in this field and the three sleep fields tells the SDK to use its own
    // default.
    body.maxAngularVelocity = -1.0f;
    body.sleepLinearVelocity = -1.0f;
    body.sleepAngularVelocity = -1.0f;
    body.sleepEnergyThreshold = -1.0f;
    body.CCDMotionThreshold = 0.0f;
    body.sleepDamping = 0.0f;
    // No contact force exceeds the largest float, so reports by force threshold stay silent until
    // something lowers this value.
    body.contactReportThreshold = NX_MAX_F32;
    body.flags = NX_BF_VISUALIZATION | NX_BF_ENERGY_SLEEP_TEST;
    if (kinematic) {
        body.flags |= NX_BF_KINEMATIC;
    }
    // The shapes may have used settings objects of their own, in which case createMaterial checked
    // those and not the node's. The node's settings are checked here before its iteration count is
    // read.
    nodeObject->checkSettings();
    body.solverIterationCount = nodeObject->solverIterationCount_;
    NxActorDesc actorDesc;
    // A density together with a mass of 0 asks the SDK to work out mass and inertia from the
    // shapes, which needs at least one that is solid.
    if (solidShapes > 0) {
        actorDesc.density = 1.0f;
        body.mass = 0.0f;
    } else {
        // Triggers have no volume to weigh: the body gets a unit mass.
        body.mass = 1.0f;
        body.massSpaceInertia = NxVec3(1.0f, 1.0f, 1.0f);
    }
    actorDesc.body = &body;
    // The world matrix can be used as it is, because a scaled node never gets this far.
    actorDesc.globalPose = PhysicsConvertUtil::toNxMat34(node->getWorldMatrix());
    if ((nodeObject->flags_ & PhysicsObject::FLAG_COLLISION) == 0) {
        actorDesc.flags |= NX_AF_DISABLE_COLLISION;
    }
    actorDesc.group = 0;
    actorDesc.name = node->getName();
    actorDesc.userData = node;
    NxActor* actor = createActorFrom(scene_, actorDesc, descs);
    if (actor != nullptr) {
        nodeObject->addToScene(this, actor);
    }
}

void ScenegraphPhysicsContext::createTerrainActor(RawTransformGroup* terrainNode, bool scaled)
{
    if (scaled) {
        Log::getInstance() << "Physics: " << terrainNode->getName() << " failed. Scale not allowed for terrain.\n";
        return;
    }
    PhysicsRBObject* object = rigidBodyOf(terrainNode);
    // Without a rigid-body object there is nothing to bind an actor to, and with an actor already
    // bound there is nothing left to do.
    if (object == nullptr || object->actor_ != nullptr) {
        return;
    }
    // Ownership is taken at once, so the description is freed on every way out of the method.
    std::unique_ptr<NxShapeDesc> desc(createHeightFieldShapeDesc(terrainNode));
    if (!desc) {
        return;
    }
    ShapeDescList descs;
    descs.push_back(std::move(desc));
    // No body description is set, so the terrain actor is static.
    NxActorDesc actorDesc;
    if ((object->flags_ & PhysicsObject::FLAG_COLLISION) == 0) {
        actorDesc.flags |= NX_AF_DISABLE_COLLISION;
    }
    actorDesc.name = terrainNode->getName();
    actorDesc.userData = terrainNode;
    actorDesc.globalPose = PhysicsConvertUtil::toNxMat34(terrainNode->getWorldMatrix());
    NxActor* actor = createActorFrom(scene_, actorDesc, descs);
    if (actor != nullptr) {
        object->addToScene(this, actor);
    }
}

NxConvexShapeDesc* ScenegraphPhysicsContext::createConvexShapeDesc(Geometry* geometry, const Matrix4& frame,
                                                                   Shape* shape, PhysicsRBObject* object,
                                                                   bool scaled)
{
    // The mesh comes first, so a failure returns before any description is allocated.
    NxConvexMesh* mesh = cookConvexMesh(shape, geometry, scaled);
    if (mesh == nullptr) {
        Log::getInstance() << "Physics: " << shape->getName() << " failed. Too many vertices or bad geometry.\n";
        return nullptr;
    }
    NxConvexShapeDesc* desc = new NxConvexShapeDesc();
    // The mesh may come from the cache and be shared with other shapes, so the description only
    // refers to it.
    desc->meshData = mesh;
    desc->localPose = PhysicsConvertUtil::toNxMat34(scaled ? withoutScale(frame) : frame);
    desc->materialIndex = createMaterial(object);
    desc->skinWidth = object->skinWidth_;
    desc->groupsMask.bits0 = object->collisionMask_;
    desc->name = shape->getName();
    desc->userData = static_cast<RawTransformGroup*>(shape);
    // A trigger gets a fixed mass and no density, since its volume should not weigh on the body; a
    // solid shape passes its density on for the mass computation.
    if (object->flags_ & PhysicsObject::FLAG_TRIGGER) {
        desc->shapeFlags |= NX_TRIGGER_ENABLE;
        desc->mass = 1.0f;
    } else {
        desc->density = object->density_;
    }
    // Switches collision off for this shape alone, by the settings object it uses. The actor flag
    // set by the builders follows the node's object and covers the whole actor.
    if ((object->flags_ & PhysicsObject::FLAG_COLLISION) == 0) {
        desc->shapeFlags |= NX_SF_DISABLE_COLLISION;
    }
    return desc;
}

NxConvexMesh* ScenegraphPhysicsContext::cookConvexMesh(Shape* shape, Geometry* geometry, bool scaled)
{
    if (geometry == nullptr || cooking_ == nullptr || sdk_ == nullptr) {
        return nullptr;
    }
    // Shapes that share a geometry share one cooked hull, found by the geometry's id. A scaled
    // hull depends on the world scale of one shape, so it is neither looked up nor stored.
    if (!scaled) {
        auto cached = convexMeshCache_.find(geometry->getId());
        if (cached != convexMeshCache_.end()) {
            return cached->second;
        }
    }
    Vector3 scale(1.0f, 1.0f, 1.0f);
    if (scaled) {
        scale = worldScale(shape);
    }
    std::vector<float> points;
    std::vector<uint32_t> indices;
    unsigned int vertexCount = 0;
    unsigned int triangleCount = 0;
    // Only the points go on to the cooker. The indices are gathered and checked all the same, so a
    // geometry with a bad triangle is refused here too.
    if (!collectGeometry(scale, geometry, scaled, points, indices, vertexCount, triangleCount)) {
        return nullptr;
    }
    // A hull past the solver's extent gives the body an inertia the step
    // cannot take (the pose becomes NaN and the game ends): refused here.
    for (size_t i = 0; i < points.size(); i += 4) {
        for (size_t k = 0; k < 3; ++k) {
            const float v = points[i + k];
            // Written as a negated comparison so that NaN is refused as well: every comparison
            // with NaN is false, and a plain "greater than" would let it through.
            if (!(std::fabs(v) <= BulletSolverLimits::MAX_EXTENT)) {
                Log::getInstance() << "Physics: " << shape->getName() << " failed. A hull point lies " << v
                                   << " m out, beyond " << BulletSolverLimits::MAX_EXTENT << ".\n";
                return nullptr;
            }
        }
    }
    NxConvexMeshDesc desc;
    desc.numVertices = vertexCount;
    desc.pointStrideBytes = 16;
    desc.points = points.data();
    desc.numTriangles = 0;
    desc.triangles = nullptr;
    // The cooker builds the hull around the points itself, which is why no triangles are handed
    // over.
    desc.flags = NX_CF_COMPUTE_CONVEX;
    UserMemoryStream stream;
    if (!cooking_->NxCookConvexMesh(desc, stream)) {
        return nullptr;
    }
    NxConvexMesh* mesh = sdk_->createConvexMesh(stream);
    // A failed creation is not stored, so the next shape with this geometry tries again instead of
    // finding a null in the cache.
    if (mesh != nullptr && !scaled) {
        convexMeshCache_[geometry->getId()] = mesh;
    }
    return mesh;
}

bool ScenegraphPhysicsContext::collectGeometry(const Vector3& scale, Geometry* geometry, bool scaled,
                                               std::vector<float>& points, std::vector<uint32_t>& indices,
                                               unsigned int& vertexCount, unsigned int& triangleCount)
{
    const MeshData* mesh = geometry != nullptr ? geometry->getMeshData() : nullptr;
    // Three vertices and three indices are the least that can form one triangle; a missing
    // geometry or mesh ends here too.
    if (mesh == nullptr || mesh->getVertexCount() <= 2 || mesh->getIndexCount() <= 2 ||
        mesh->getPositions() == nullptr) {
        return false;
    }
    // The outputs are filled from here on, before the indices are checked, so a caller must not
    // use them when the result is false.
    vertexCount = mesh->getVertexCount();
    const float* positions = mesh->getPositions();
    points.assign(static_cast<size_t>(vertexCount) * 4, 0.0f);
    for (unsigned int v = 0; v < vertexCount; ++v) {
        for (int c = 0; c < 3; ++c) {
            float value = positions[v * 3 + c];
            // The source has three floats a vertex and the target four, the last staying 0. For
            // vertex 2, component y, value 2 * 3 + 1 = 7 goes to 2 * 4 + 1 = 9.
            points[v * 4 + c] = scaled ? value * scale[c] : value;
        }
    }
    triangleCount = mesh->getTriangleCount();
    // Counted from the triangles, not from the mesh's index count, so the list always holds whole
    // triangles: 12 triangles give 36 indices.
    unsigned int indexCount = triangleCount * 3;
    indices.resize(indexCount);
    for (unsigned int i = 0; i < indexCount; ++i) {
        uint32_t index = mesh->getIndex(i);
        if (index >= vertexCount) {
            // A triangle naming a vertex that is not there would make the
            // cooker read past the points.
            return false;
        }
        indices[i] = index;
    }
    return true;
}

uint16_t ScenegraphPhysicsContext::createMaterial(PhysicsRBObject* object)
{
    if (scene_ == nullptr || object == nullptr) {
        // Index 0 is the SDK's default material, so a shape without settings still has a valid
        // one.
        return 0;
    }
    // Every shape description takes its material first: the object's
    // settings are brought into range before any of them is read.
    object->checkSettings();
    NxMaterialDesc desc;
    desc.dynamicFriction = object->dynamicFriction_;
    desc.staticFriction = object->staticFriction_;
    desc.restitution = object->restitution_;
    // The anisotropic flag is not set, so this direction and the two V frictions have no effect
    // and friction is the same in all directions.
    desc.dirOfAnisotropy.set(1.0f, 0.0f, 0.0f);
    desc.dynamicFrictionV = 0.0f;
    desc.staticFrictionV = 0.0f;
    desc.flags = 0;
    // When two materials made here touch, the mean of their values counts: frictions of 0.2 and
    // 0.6 act as 0.4.
    desc.frictionCombineMode = NX_CM_AVERAGE;
    desc.restitutionCombineMode = NX_CM_AVERAGE;
    NxMaterial* material = scene_->createMaterial(desc);
    // A failed creation falls back to the default material instead of failing the shape.
    return material != nullptr ? material->getMaterialIndex() : 0;
}

void ScenegraphPhysicsContext::indexSceneJoint(PhysicsJointObject* joint, bool add)
{
    if (joint == nullptr) {
        return;
    }
    // Any old entry is dropped first, also when adding, so a joint has at most one entry and a
    // repeated call files it under its new parent. The lookup uses the remembered parent, because
    // the node may have been moved since.
    if (joint->indexedParent_ != nullptr) {
        auto range = sceneJointsByParent_.equal_range(joint->indexedParent_);
        for (auto it = range.first; it != range.second; ++it) {
            // Joints under the same parent share a key, so the entry is matched by its joint. The
            // erase makes the iterator invalid, hence the break right after it.
            if (it->second == joint) {
                sceneJointsByParent_.erase(it);
                break;
            }
        }
        joint->indexedParent_ = nullptr;
    }
    // A joint whose node has no parent is not indexed, and indexedParent_ stays null to show it.
    if (add && joint->node_ != nullptr && joint->node_->getParent() != nullptr) {
        joint->indexedParent_ = joint->node_->getParent();
        sceneJointsByParent_.insert(std::make_pair(joint->indexedParent_, joint));
    }
}

std::vector<PhysicsJointObject*> ScenegraphPhysicsContext::sceneJointsAround(RawTransformGroup* node) const
{
    // The joints that may hold the node's body: its parent's, its siblings'
    // and its children's, found through the index by parent, so a body
    // among many siblings costs no walk over them.
    std::vector<PhysicsJointObject*> found;
    Node* parent = node->getParent();
    // The parent's own joint is filed under the grandparent, so neither key below would find it
    // and it is asked directly.
    if (parent != nullptr && isTransformGroup(parent)) {
        PhysicsObject* object = static_cast<TransformGroup*>(parent)->getPhysicsObject();
        if (object != nullptr && object->isJoint()) {
            PhysicsJointObject* joint = static_cast<PhysicsJointObject*>(object);
            // Joint objects without a live SDK joint are left out here and below, so createObjects
            // can call getJoint()->getActors on every result without a check.
            if (joint->getJoint() != nullptr) {
                found.push_back(joint);
            }
        }
    }
    // The parent as key gives the joints among the node's siblings, the node itself as key those
    // among its children.
    Node* keys[2] = {parent, node};
    for (Node* key : keys) {
        if (key == nullptr) {
            continue;
        }
        auto range = sceneJointsByParent_.equal_range(key);
        for (auto it = range.first; it != range.second; ++it) {
            PhysicsJointObject* joint = it->second;
            // The node is also a child of its parent, so it is excluded from its own result.
            // Comparing the current parent with the key skips an entry whose node has moved since
            // it was filed.
            if (static_cast<Node*>(joint->node_) != static_cast<Node*>(node) && joint->getJoint() != nullptr &&
                joint->node_->getParent() == key) {
                found.push_back(joint);
            }
        }
    }
    return found;
}
