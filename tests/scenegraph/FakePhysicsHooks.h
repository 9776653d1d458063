// Installs physics-object hooks for the length of a test: objects are small
// records behind the opaque PhysicsObject pointer, and the hooks count what
// happens to them.
#pragma once

#include "scenegraph/RawTransformGroup.h"

#include <cstdint>

struct FakePhysicsRecord {
    uint32_t flags;
    // The record this one was cloned from, null for a factory-made one.
    const FakePhysicsRecord* clonedFrom;
    const RawTransformGroup* owner;
};

class FakePhysicsHooks {
public:
    FakePhysicsHooks()
    {
        created = 0;
        deleted = 0;
        RawTransformGroup::physicsObjectFactory = &create;
        RawTransformGroup::physicsObjectDeleter = &destroy;
        RawTransformGroup::physicsObjectCloner = &cloneObject;
        RawTransformGroup::physicsObjectFlagsReader = &flags;
    }
    ~FakePhysicsHooks()
    {
        RawTransformGroup::physicsObjectFactory = nullptr;
        RawTransformGroup::physicsObjectDeleter = nullptr;
        RawTransformGroup::physicsObjectCloner = nullptr;
        RawTransformGroup::physicsObjectFlagsReader = nullptr;
    }

    static FakePhysicsRecord* record(PhysicsObject* object)
    {
        return reinterpret_cast<FakePhysicsRecord*>(object);
    }
    static PhysicsObject* make(uint32_t flagWord, const RawTransformGroup* owner)
    {
        ++created;
        return reinterpret_cast<PhysicsObject*>(new FakePhysicsRecord{flagWord, nullptr, owner});
    }

    static inline int created = 0;
    static inline int deleted = 0;

private:
    static PhysicsObject* create(RawTransformGroup* owner) { return make(0, owner); }
    static void destroy(PhysicsObject* object)
    {
        ++deleted;
        delete record(object);
    }
    static PhysicsObject* cloneObject(const PhysicsObject* source, RawTransformGroup* owner)
    {
        ++created;
        const FakePhysicsRecord* from = reinterpret_cast<const FakePhysicsRecord*>(source);
        return reinterpret_cast<PhysicsObject*>(new FakePhysicsRecord{from->flags, from, owner});
    }
    static uint32_t flags(const PhysicsObject* object)
    {
        return reinterpret_cast<const FakePhysicsRecord*>(object)->flags;
    }
};
