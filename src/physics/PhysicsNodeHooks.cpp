// The scene graph's physics-object hooks.
#include "physics/PhysicsNodeHooks.h"

#include "physics/PhysicsObject.h"
#include "scenegraph/RawTransformGroup.h"

namespace {

PhysicsObject* makePlainObject(RawTransformGroup*)
{
    // The owner is ignored: a plain object holds flags but no node.
    return new PhysicsObject();
}

void deleteObject(PhysicsObject* object)
{
    // The virtual destructor lets joint and rigid-body objects leave the scene first.
    delete object;
}

PhysicsObject* cloneObject(const PhysicsObject* source, RawTransformGroup* newOwner)
{
    // Virtual, so the copy has the source's own kind.
    return source ? source->clone(newOwner) : nullptr;
}

uint32_t readFlags(const PhysicsObject* object)
{
    // A node without an object reads as having no flags set.
    return object ? object->flags_ : 0;
}

}  // namespace

void PhysicsNodeHooks::install()
{
    RawTransformGroup::physicsObjectFactory = &makePlainObject;
    RawTransformGroup::physicsObjectDeleter = &deleteObject;
    RawTransformGroup::physicsObjectCloner = &cloneObject;
    RawTransformGroup::physicsObjectFlagsReader = &readFlags;
}
