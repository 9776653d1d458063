// The Node, ScenegraphNode and TransformGroup script methods.
#include "script/bindings/NodeScriptFunctions.h"

#include "base/log/Log.h"
#include "base/math/MathUtil.h"
#include "physics/PhysicsHolder.h"
#include "physics/ScenegraphPhysicsContext.h"
#include "scenegraph/TransformGroup.h"
#include "scenegraph/UserAttribute.h"
#include "script/ScriptApi.h"
#include "script/ScriptCallFrame.h"
#include "script/ScriptEntityUtil.h"

#include <cstring>

namespace {

// The physics flag bits setScale looks at: a dynamic rigid body.
constexpr uint32_t PHYSICS_RIGID_BODY = 0x1;
constexpr uint32_t PHYSICS_DYNAMIC = 0x4;

// The dispatcher hands methods the Entity* they are called on; each cast
// checks the kind bits, so a row reached through an unexpected class does
// nothing.
Node* nodeOf(void* object)
{
    Entity* entity = static_cast<Entity*>(object);
    return (entity->getKindBits() & EntityKind::NODE) ? static_cast<Node*>(entity) : nullptr;
}

ScenegraphNode* sceneNodeOf(void* object)
{
    Entity* entity = static_cast<Entity*>(object);
    return (entity->getKindBits() & EntityKind::SCENEGRAPH_NODE)
               ? static_cast<ScenegraphNode*>(entity)
               : nullptr;
}

TransformGroup* groupOf(void* object)
{
    Entity* entity = static_cast<Entity*>(object);
    return (entity->getKindBits() & EntityKind::TRANSFORM_GROUP)
               ? static_cast<TransformGroup*>(entity)
               : nullptr;
}

// Takes three consecutive arguments beginning at first, so setDirection can read its second vector
// with first = 3.
Vector3 readVector(const ScriptCallFrame& frame, int first)
{
    return Vector3(frame.arg(first).getFloat(), frame.arg(first + 1).getFloat(),
                   frame.arg(first + 2).getFloat());
}

void writeVector(ScriptCallFrame& frame, const Vector3& v)
{
    frame.result(0).setFloat(v.x);
    frame.result(1).setFloat(v.y);
    frame.result(2).setFloat(v.z);
}

// A 0-based index argument, or -1 when it is not a number.
int readIndex(const ScriptCallFrame& frame, int slot)
{
    return frame.arg(slot).isNumber() ? frame.arg(slot).getInt() : -1;
}

} // namespace

void NodeScriptFunctions::getParent(void* object, ScriptCallFrame& frame)
{
    Node* node = nodeOf(object);
    // A node without a parent leaves the result slot untouched; it does not write 0.
    if (node != nullptr && node->getParent() != nullptr) {
        frame.result(0).setInt(node->getParent()->getId());
    }
}

void NodeScriptFunctions::link(void* object, ScriptCallFrame& frame)
{
    Node* node = nodeOf(object);
    // Anything but a number is dropped silently here, whereas an id of the wrong kind of entity is
    // logged below.
    if (node == nullptr || !frame.arg(0).isNumber()) {
        return;
    }
    Entity* entity = ScriptEntityUtil::findEntity(frame.arg(0).getInt(), "link");
    if (entity == nullptr) {
        return;
    }
    // Only entities with the NODE bit may be cast to Node and added as children.
    if ((entity->getKindBits() & EntityKind::NODE) == 0) {
        Log::getInstance() << "Error: link: " << entity->getName() << " is not a node\n";
        return;
    }
    // addChild refuses this node itself and its ancestors.
    node->addChild(static_cast<Node*>(entity));
}

void NodeScriptFunctions::unlink(void* object, ScriptCallFrame&)
{
    Node* node = nodeOf(object);
    // The removal is done by the parent, so a node that has none is left alone and unlinking twice
    // does no harm.
    if (node != nullptr && node->getParent() != nullptr) {
        node->getParent()->removeChild(node, false);
    }
}

void NodeScriptFunctions::getNumOfChildren(void* object, ScriptCallFrame& frame)
{
    Node* node = nodeOf(object);
    if (node != nullptr) {
        frame.result(0).setInt(static_cast<int32_t>(node->getNumOfChildren()));
    }
}

void NodeScriptFunctions::getChildAt(void* object, ScriptCallFrame& frame)
{
    Node* node = nodeOf(object);
    int index = readIndex(frame, 0);
    // Negative indexes must be stopped before the unsigned cast, which would turn -1 into
    // 4294967295. This also covers arguments that are not numbers, since readIndex gives -1 for
    // them.
    if (node == nullptr || index < 0) {
        return;
    }
    Node* child = node->getChildAt(static_cast<unsigned>(index));
    // An index for which the node gives no child leaves the result untouched, so a script can use
    // that to detect the end.
    if (child != nullptr) {
        frame.result(0).setInt(child->getId());
    }
}

void NodeScriptFunctions::getChild(void* object, ScriptCallFrame& frame)
{
    Node* node = nodeOf(object);
    if (node == nullptr) {
        return;
    }
    Node* child = node->findChild(frame.arg(0).getString());
    // Unlike getChildAt, a failed search writes an explicit 0, so scripts compare the result with
    // 0.
    frame.result(0).setInt(child != nullptr ? child->getId() : 0);
}

void NodeScriptFunctions::getName(void* object, ScriptCallFrame& frame)
{
    // Names belong to Entity itself, so neither this method nor setName needs a kind check.
    frame.result(0).setString(static_cast<Entity*>(object)->getName());
}

void NodeScriptFunctions::setName(void* object, ScriptCallFrame& frame)
{
    const char* name = frame.arg(0).getString();
    // A missing string keeps the old name.
    if (name != nullptr) {
        static_cast<Entity*>(object)->setName(name);
    }
}

void NodeScriptFunctions::removeChildAt(void* object, ScriptCallFrame& frame)
{
    Node* node = nodeOf(object);
    int index = readIndex(frame, 0);
    // The same guard as in getChildAt: a negative or non-numeric index removes nothing.
    if (node != nullptr && index >= 0) {
        node->removeChildAt(static_cast<unsigned>(index), false);
    }
}

void NodeScriptFunctions::setCullOverride(void* object, ScriptCallFrame& frame)
{
    // The culling methods need only the SCENEGRAPH_NODE bit, not a full transform group.
    ScenegraphNode* node = sceneNodeOf(object);
    if (node != nullptr) {
        node->setCullOverride(frame.arg(0).getBool());
    }
}

void NodeScriptFunctions::getCullOverride(void* object, ScriptCallFrame& frame)
{
    ScenegraphNode* node = sceneNodeOf(object);
    if (node != nullptr) {
        frame.result(0).setBool(node->getCullOverride());
    }
}

Entity* NodeScriptFunctions::createTransformGroup(ScriptCallFrame& frame)
{
    // An argument that is not a string falls back to the empty name, so a group is created in any
    // case.
    return new TransformGroup(frame.arg(0).getString(""));
}

void NodeScriptFunctions::setTranslation(void* object, ScriptCallFrame& frame)
{
    if (TransformGroup* group = groupOf(object)) {
        group->setTranslation(readVector(frame, 0));
    }
}

void NodeScriptFunctions::getTranslation(void* object, ScriptCallFrame& frame)
{
    if (TransformGroup* group = groupOf(object)) {
        writeVector(frame, group->getTranslation());
    }
}

void NodeScriptFunctions::getWorldTranslation(void* object, ScriptCallFrame& frame)
{
    if (TransformGroup* group = groupOf(object)) {
        const Matrix4& world = group->getWorldMatrix();
        // World matrices keep their translation in elements 12 to 14. The getter takes it from the
        // world matrix, while getTranslation gives the value relative to the parent.
        writeVector(frame, Vector3(world[12], world[13], world[14]));
    }
}

void NodeScriptFunctions::localToWorld(void* object, ScriptCallFrame& frame)
{
    if (TransformGroup* group = groupOf(object)) {
        Vector3 out;
        // Transforming a point includes the translation: with an unrotated, unscaled group at (10,
        // 0, 0), local (2, 0, 0) becomes world (12, 0, 0).
        MathUtil::transformPoint(group->getWorldMatrix(), readVector(frame, 0), out);
        writeVector(frame, out);
    }
}

void NodeScriptFunctions::localDirectionToWorld(void* object, ScriptCallFrame& frame)
{
    if (TransformGroup* group = groupOf(object)) {
        Vector3 out;
        // A direction has no position, so the group's translation must not be added; the point
        // version would shift it by the group's place in the world.
        MathUtil::rotateVector(group->getWorldMatrix(), readVector(frame, 0), out);
        writeVector(frame, out);
    }
}

// The reverse of localToWorld: with an unrotated, unscaled group at (10, 0, 0), world (12, 0, 0)
// becomes local (2, 0, 0).
void NodeScriptFunctions::worldToLocal(void* object, ScriptCallFrame& frame)
{
    TransformGroup* group = groupOf(object);
    Matrix4 inverse;
    // A matrix that cannot be inverted, for instance one with a scale of 0 on an axis, leaves the
    // results unwritten.
    if (group != nullptr && MathUtil::invertAffine(group->getWorldMatrix(), inverse)) {
        Vector3 out;
        MathUtil::transformPoint(inverse, readVector(frame, 0), out);
        writeVector(frame, out);
    }
}

void NodeScriptFunctions::worldDirectionToLocal(void* object, ScriptCallFrame& frame)
{
    TransformGroup* group = groupOf(object);
    Matrix4 inverse;
    // The inverse is computed anew on each call, so it matches the group's current world matrix;
    // failure leaves the results unwritten, as in worldToLocal.
    if (group != nullptr && MathUtil::invertAffine(group->getWorldMatrix(), inverse)) {
        Vector3 out;
        MathUtil::rotateVector(inverse, readVector(frame, 0), out);
        writeVector(frame, out);
    }
}

void NodeScriptFunctions::setRotation(void* object, ScriptCallFrame& frame)
{
    if (TransformGroup* group = groupOf(object)) {
        group->setRotation(readVector(frame, 0));
    }
}

void NodeScriptFunctions::getRotation(void* object, ScriptCallFrame& frame)
{
    if (TransformGroup* group = groupOf(object)) {
        writeVector(frame, group->getRotation());
    }
}

void NodeScriptFunctions::getWorldRotation(void* object, ScriptCallFrame& frame)
{
    if (TransformGroup* group = groupOf(object)) {
        Matrix4 unscaled;
        // Euler angles can only be read from a pure rotation, so the scale gathered along the
        // parent chain has to come out first. It goes into a separate matrix, leaving the group's
        // own untouched.
        MathUtil::removeScale(unscaled, group->getWorldMatrix());
        Vector3 angles;
        MathUtil::getEulerAngles(unscaled, angles);
        writeVector(frame, angles);
    }
}

// Replaces the group's orientation by a basis built from two vectors, a direction in arguments 0
// to 2 and an up vector in 3 to 5, both in the parent's space because the result becomes the local
// matrix.
void NodeScriptFunctions::setDirection(void* object, ScriptCallFrame& frame)
{
    TransformGroup* group = groupOf(object);
    if (group == nullptr) {
        return;
    }
    Matrix4 local;
    MathUtil::buildBasis(local, readVector(frame, 0), readVector(frame, 3));
    const Vector3& translation = group->getTranslation();
    // The new basis would otherwise lose the group's position, so the current translation is
    // copied in before the matrix is set.
    local[12] = translation.x;
    local[13] = translation.y;
    local[14] = translation.z;
    group->setLocalMatrix(local, 0);
}

void NodeScriptFunctions::setScale(void* object, ScriptCallFrame& frame)
{
    TransformGroup* group = groupOf(object);
    if (group == nullptr) {
        return;
    }
    Vector3 scale = readVector(frame, 0);
    const uint32_t flags = group->getPhysicsObjectFlags();
    // Both bits are needed: flags of 0x5 count as a dynamic body, 0x1 or 0x4 alone do not.
    const bool dynamicBody = (flags & PHYSICS_RIGID_BODY) && (flags & PHYSICS_DYNAMIC);
    if (dynamicBody && scale != Vector3(1.0f, 1.0f, 1.0f)) {
        Log::getInstance() << "Error: setScale, scale is not allowed for dynamic objects\n";
    }
    group->setScale(scale);
}

void NodeScriptFunctions::getScale(void* object, ScriptCallFrame& frame)
{
    if (TransformGroup* group = groupOf(object)) {
        writeVector(frame, group->getScale());
    }
}

void NodeScriptFunctions::setVisibility(void* object, ScriptCallFrame& frame)
{
    if (TransformGroup* group = groupOf(object)) {
        group->setVisible(frame.arg(0).getBool());
    }
}

void NodeScriptFunctions::getVisibility(void* object, ScriptCallFrame& frame)
{
    if (TransformGroup* group = groupOf(object)) {
        frame.result(0).setBool(group->isVisible());
    }
}

void NodeScriptFunctions::setInheritTransform(void* object, ScriptCallFrame& frame)
{
    if (TransformGroup* group = groupOf(object)) {
        group->setInheritTransform(frame.arg(0).getBool());
    }
}

void NodeScriptFunctions::setObjectMask(void* object, ScriptCallFrame& frame)
{
    TransformGroup* group = groupOf(object);
    // The type is tested and the raw integer read, so the mask bits reach the group without any
    // numeric conversion. A float or other value leaves the mask as it was.
    if (group != nullptr && frame.arg(0).type_ == SV_INT) {
        group->setObjectMask(static_cast<uint32_t>(frame.arg(0).value_.int_));
    }
}

void NodeScriptFunctions::getObjectMask(void* object, ScriptCallFrame& frame)
{
    if (TransformGroup* group = groupOf(object)) {
        // Scripts see the mask as a signed integer: 0xFFFFFFFF comes back as -1, and passing -1 to
        // setObjectMask restores the same bits.
        frame.result(0).setInt(static_cast<int32_t>(group->getObjectMask()));
    }
}

// Copies the group's tree, registers the copy with physics if a context exists, optionally links
// it beside the source and returns its id. The copy can run script code, so the source pointer
// must not be used after it until the id has been looked up again.
void NodeScriptFunctions::clone(void* object, ScriptCallFrame& frame)
{
    TransformGroup* group = groupOf(object);
    if (group == nullptr) {
        return;
    }
    const bool linkToParent = frame.arg(0).getBool();
    // Only the boolean true counts; any other value is no.
    const bool callOnCreate = frame.arg(1).type_ == SV_BOOL && frame.arg(1).getBool();
    // Taken before cloning, while the source certainly still exists; afterwards it is the only way
    // to find out whether the group pointer is still valid.
    const int sourceId = group->getId();
    TransformGroup* copy = TransformGroup::cloneTree(group, callOnCreate);
    // If no copy was made, the result stays unwritten and neither physics nor the parent is
    // touched.
    if (copy == nullptr) {
        return;
    }
    // Unlike the joint functions, which use the context directly, cloning also has to work where
    // there is none.
    if (ScenegraphPhysicsContext* physics = PhysicsHolder::findPhysicsContext()) {
        physics->addNode(copy);
    }
    // An onCreate function may have deleted the source.
    if (linkToParent && ScriptEntityUtil::findEntity(sourceId, nullptr) == group &&
        group->getParent() != nullptr) {
        // The copy becomes a sibling of the source. The parent is read only now, so it is the one
        // the source has after any onCreate functions ran.
        group->getParent()->addChild(copy);
    }
    // The id is returned even when the copy was not linked, as the script then needs it to place
    // the copy itself.
    frame.result(0).setInt(copy->getId());
}

// The result takes the type the attribute was stored with, so the script gets a boolean, integer,
// float or string; an unknown name leaves it unwritten.
void NodeScriptFunctions::getUserAttribute(void* object, ScriptCallFrame& frame)
{
    TransformGroup* group = groupOf(object);
    const char* name = frame.arg(0).getString();
    if (group == nullptr || name == nullptr) {
        return;
    }
    const UserAttribute* attribute = group->getUserAttributes().find(name);
    if (attribute == nullptr) {
        return;
    }
    switch (attribute->getType()) {
    case UserAttribute::TYPE_BOOLEAN:
        frame.result(0).setBool(attribute->getBool());
        break;
    case UserAttribute::TYPE_INTEGER:
        frame.result(0).setInt(attribute->getInt());
        break;
    case UserAttribute::TYPE_FLOAT:
        frame.result(0).setFloat(attribute->getFloat());
        break;
    default: {
        // The attribute may go before the dispatcher pushes the result.
        const char* text = attribute->getString();
        // One extra byte holds the terminator: "abc" needs 4.
        char* copy = new char[std::strlen(text) + 1];
        std::strcpy(copy, text);
        // Ownership of the array passes to the result, so it must not be deleted here.
        frame.result(0).setOwnedString(copy);
        break;
    }
    }
}

// The type name selects both the kind of attribute and the getter used on the value, so the value
// argument is read as the named type whatever type the script passed.
void NodeScriptFunctions::setUserAttribute(void* object, ScriptCallFrame& frame)
{
    TransformGroup* group = groupOf(object);
    const char* name = frame.arg(0).getString();
    const char* type = frame.arg(1).getString();
    if (group == nullptr || name == nullptr || type == nullptr) {
        return;
    }
    int attributeType;
    // The comparison is exact, including case: "Integer" is accepted, "integer" is not.
    if (std::strcmp(type, "Integer") == 0) {
        attributeType = UserAttribute::TYPE_INTEGER;
    } else if (std::strcmp(type, "Float") == 0) {
        attributeType = UserAttribute::TYPE_FLOAT;
    } else if (std::strcmp(type, "String") == 0) {
        attributeType = UserAttribute::TYPE_STRING;
    } else if (std::strcmp(type, "Boolean") == 0) {
        attributeType = UserAttribute::TYPE_BOOLEAN;
    } else {
        // Leaving before findOrCreate ensures that an unknown type name never creates an
        // attribute.
        return;
    }
    UserAttribute* attribute = group->getUserAttributes().findOrCreate(name, attributeType);
    const ScriptValue& value = frame.arg(2);
    switch (attributeType) {
    case UserAttribute::TYPE_INTEGER:
        attribute->setInt(value.getInt());
        break;
    case UserAttribute::TYPE_FLOAT:
        attribute->setFloat(value.getFloat());
        break;
    case UserAttribute::TYPE_STRING:
        // A value that is not a string is stored as the empty string.
        attribute->setString(value.getString(""));
        break;
    // Only Boolean can arrive here, since the other three types have cases and unknown names have
    // already returned.
    default:
        attribute->setBool(value.getBool());
        break;
    }
}

void NodeScriptFunctions::extendScriptApi()
{
    static const MethodTable nodeMethods = {
        Method("getParent", &getParent, {}, {SV_INT}),
        Method("link", &link, {SV_INT}),
        Method("unlink", &unlink, {}),
        Method("getNumOfChildren", &getNumOfChildren, {}, {SV_INT}),
        Method("getChildAt", &getChildAt, {SV_INT}, {SV_INT}),
        Method("getChild", &getChild, {SV_STRING}, {SV_INT}),
        Method("getName", &getName, {}, {SV_STRING}),
        Method("setName", &setName, {SV_STRING}),
        Method("removeChildAt", &removeChildAt, {SV_INT}),
    };
    static const MethodTable sceneNodeMethods = {
        Method("setCullOverride", &setCullOverride, {SV_BOOL}),
        Method("getCullOverride", &getCullOverride, {}, {SV_BOOL}),
    };
    // SV_NONE marks places where the type is not fixed: the second argument of clone, which checks
    // for a boolean itself, and the attribute values, whose type depends on the attribute.
    static const MethodTable transformGroupMethods = {
        Method("setTranslation", &setTranslation, {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
        Method("getTranslation", &getTranslation, {}, {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
        Method("getWorldTranslation", &getWorldTranslation, {}, {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
        Method("localToWorld", &localToWorld, {SV_FLOAT, SV_FLOAT, SV_FLOAT},
               {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
        Method("localDirectionToWorld", &localDirectionToWorld, {SV_FLOAT, SV_FLOAT, SV_FLOAT},
               {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
        Method("worldToLocal", &worldToLocal, {SV_FLOAT, SV_FLOAT, SV_FLOAT},
               {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
        Method("worldDirectionToLocal", &worldDirectionToLocal, {SV_FLOAT, SV_FLOAT, SV_FLOAT},
               {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
        Method("setRotation", &setRotation, {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
        Method("getRotation", &getRotation, {}, {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
        Method("getWorldRotation", &getWorldRotation, {}, {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
        Method("setDirection", &setDirection,
               {SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT}),
        Method("setScale", &setScale, {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
        Method("getScale", &getScale, {}, {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
        Method("setVisibility", &setVisibility, {SV_BOOL}),
        Method("getVisibility", &getVisibility, {}, {SV_BOOL}),
        Method("setInheritTransform", &setInheritTransform, {SV_BOOL}),
        Method("clone", &clone, {SV_BOOL, SV_NONE}, {SV_INT}),
        Method("getUserAttribute", &getUserAttribute, {SV_STRING}, {SV_NONE}),
        Method("setUserAttribute", &setUserAttribute, {SV_STRING, SV_STRING, SV_NONE}),
        Method("setObjectMask", &setObjectMask, {SV_INT}),
        Method("getObjectMask", &getObjectMask, {}, {SV_INT}),
    };
    // The rows are spread over three classes to match the kind bit each group of methods needs,
    // from the general Node to TransformGroup.
    ScriptApi::extendClass("Node", &nodeMethods);
    ScriptApi::extendClass("ScenegraphNode", &sceneNodeMethods);
    // Only this class gets a creator, so of these three it is the one this code lets scripts
    // instantiate.
    ScriptApi::extendClass("TransformGroup", &transformGroupMethods, &createTransformGroup);
}
