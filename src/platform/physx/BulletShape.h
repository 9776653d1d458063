// The state and Bullet collision shape behind every Nx shape kind, and the
// template that gives each kind's Nx interface its common half.
//
// Every Nx shape owns its own btCollisionShape (its user pointer is the
// BulletShape), so contacts and queries can be traced back to the shape.
// Shapes of an actor are the children of the actor's compound; wheels have
// no collision shape (their suspension casts rays instead).
#pragma once

#include "platform/physx/BulletActor.h"
#include "platform/physx/NxShape.h"

#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <LinearMath/btMatrix3x3.h>
#include <LinearMath/btTransform.h>

#include <memory>

class BulletShape {
public:
    // Null (with a report) for an invalid description or a kind the actor
    // cannot hold.
    static BulletShape* create(BulletActor& actor, const NxShapeDesc& desc);
    virtual ~BulletShape();

    virtual NxShape& nx() = 0;
    BulletActor& actor() const { return actor_; }
    NxShapeType type() const { return type_; }
    // Inline: the contact callback asks it for both shapes of every point.
    static BulletShape* fromCollisionShape(const btCollisionShape* shape)
    {
        return shape != nullptr ? static_cast<BulletShape*>(shape->getUserPointer()) : nullptr;
    }

    // Null for wheels.
    btCollisionShape* collisionShape() const { return collisionShape_.get(); }
    // Where the Bullet geometry sits in the shape frame (Bullet centres
    // height fields on their middle).
    virtual btTransform geometryOffset() const { return btTransform::getIdentity(); }
    btTransform localTransform() const;
    // The geometry's world transform (actor pose, local pose, offset).
    btTransform geometryWorldTransform() const;
    // Density-1 volume, inertia about the shape's centre of mass (shape
    // frame) and that centre; false for shapes without volume.
    virtual bool massProperties(btScalar& volume, btMatrix3x3& inertia, btVector3& centre) const;

    bool isTrigger() const { return (flags_ & NX_TRIGGER_ENABLE) != 0; }
    // Takes part in mass and contacts.
    bool isSolid() const { return !isTrigger() && type_ != NX_SHAPE_WHEEL; }
    bool collisionDisabled() const { return (flags_ & NX_SF_DISABLE_COLLISION) != 0; }

    // The shared setters of the Nx interface.
    void setFlags(NxU32 flags);
    void setLocalPose(const NxMat34& pose);
    void setGroup(NxCollisionGroup group);
    void setGroupsMask(const NxGroupsMask& mask);
    void setMaterial(NxMaterialIndex index);
    void setSkinWidth(NxReal width);
    // Rebuilds the Bullet shape after a geometry change.
    void rebuild();
    // The material touched at a feature (triangle) of this shape.
    virtual NxMaterialIndex materialAt(int triangle) const { (void)triangle; return material_; }

    NxMat34 localPose_;
    NxU32 flags_;
    NxCollisionGroup group_;
    NxGroupsMask groupsMask_;
    NxMaterialIndex material_;
    NxReal skinWidth_;
    NxReal density_;
    NxReal mass_;
    const char* name_;

protected:
    BulletShape(BulletActor& actor, const NxShapeDesc& desc);
    // The geometry's Bullet shape, or null (wheels).
    virtual btCollisionShape* makeCollisionShape() = 0;
    // Called once the derived part is built.
    void buildCollisionShape();
    bool writable() const;

private:
    BulletActor& actor_;
    NxShapeType type_;
    std::unique_ptr<btCollisionShape> collisionShape_;
};

// The NxShape half every kind shares, forwarding to BulletShape.
template <class Interface>
class BulletShapeOf : public Interface, public BulletShape {
public:
    NxShape& nx() override { return *this; }
    NxActor& getActor() const override { return actor(); }
    NxShapeType getType() const override { return type(); }

    void setFlag(NxU32 flag, bool value) override { setFlags(value ? (flags_ | flag) : (flags_ & ~flag)); }
    bool getFlag(NxU32 flag) const override { return (flags_ & flag) != 0; }
    NxU32 getFlags() const override { return flags_; }

    void setLocalPose(const NxMat34& pose) override { BulletShape::setLocalPose(pose); }
    void setLocalPosition(const NxVec3& position) override
    {
        NxMat34 pose = localPose_;
        pose.t = position;
        BulletShape::setLocalPose(pose);
    }
    void setLocalOrientation(const NxMat33& orientation) override
    {
        NxMat34 pose = localPose_;
        pose.M = orientation;
        BulletShape::setLocalPose(pose);
    }
    NxMat34 getLocalPose() const override { return localPose_; }
    NxVec3 getLocalPosition() const override { return localPose_.t; }
    NxMat33 getLocalOrientation() const override { return localPose_.M; }
    NxMat34 getGlobalPose() const override { return actor().getGlobalPose() * localPose_; }
    NxVec3 getGlobalPosition() const override { return getGlobalPose().t; }
    NxMat33 getGlobalOrientation() const override { return getGlobalPose().M; }

    void setGroup(NxCollisionGroup group) override { BulletShape::setGroup(group); }
    NxCollisionGroup getGroup() const override { return group_; }
    void setGroupsMask(const NxGroupsMask& mask) override { BulletShape::setGroupsMask(mask); }
    const NxGroupsMask getGroupsMask() const override { return groupsMask_; }
    void setMaterial(NxMaterialIndex index) override { BulletShape::setMaterial(index); }
    NxMaterialIndex getMaterial() const override { return material_; }
    void setSkinWidth(NxReal width) override { BulletShape::setSkinWidth(width); }
    NxReal getSkinWidth() const override { return skinWidth_; }
    void setName(const char* name) override { name_ = name; }
    const char* getName() const override { return name_; }
    void getWorldBounds(NxBounds3& bounds) const override;

protected:
    BulletShapeOf(BulletActor& actor, const NxShapeDesc& desc) : BulletShape(actor, desc)
    {
        this->userData = desc.userData;
    }
};

// Bounds of a shape without Bullet geometry (a wheel): its position.
void bulletShapeWorldBounds(const BulletShape& shape, NxBounds3& bounds);

template <class Interface>
void BulletShapeOf<Interface>::getWorldBounds(NxBounds3& bounds) const
{
    bulletShapeWorldBounds(*this, bounds);
}
