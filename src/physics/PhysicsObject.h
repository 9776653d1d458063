// The physics state every transform node owns: two flag words saying what the
// node is to physics (rigid body, joint, in the scene...) and what changed.
// Header-only so the node code can own and delete one without linking physics.
#pragma once

class RawTransformGroup;

class PhysicsObject {
public:
    // Flag bits; the same bit in changed_ marks a change of that flag.
    static constexpr unsigned int FLAG_RIGID_BODY = 0x1;
    static constexpr unsigned int FLAG_STATIC = 0x2;
    static constexpr unsigned int FLAG_DYNAMIC = 0x4;
    static constexpr unsigned int FLAG_KINEMATIC = 0x8;
    static constexpr unsigned int FLAG_COMPOUND = 0x10;
    static constexpr unsigned int FLAG_COMPOUND_CHILD = 0x20;
    static constexpr unsigned int FLAG_COLLISION = 0x40;
    static constexpr unsigned int FLAG_TRIGGER = 0x80;
    static constexpr unsigned int FLAG_JOINT = 0x200;
    static constexpr unsigned int FLAG_IN_SCENE = 0x10000;
    // Rigid bodies only.
    static constexpr unsigned int FLAG_CENTRE_OF_MASS_KNOWN = 0x20000;
    static constexpr unsigned int FLAG_POSE_UPDATE_PENDING = 0x40000;

    static constexpr unsigned int KIND_BITS = FLAG_STATIC | FLAG_DYNAMIC | FLAG_KINEMATIC;

    PhysicsObject() = default;
    PhysicsObject(unsigned int flags, unsigned int changed) : flags_(flags), changed_(changed) {}
    virtual ~PhysicsObject() {}

    // A new object of the same kind for another owner node. The plain object
    // copies its flags into both words of the copy.
    virtual PhysicsObject* clone(RawTransformGroup* /*node*/) const {
        return new PhysicsObject(flags_, flags_);
    }

    virtual void removeFromScene() {
        flags_ &= ~FLAG_IN_SCENE;
        changed_ |= FLAG_IN_SCENE;
    }

    bool isRigidBody() const { return (flags_ & FLAG_RIGID_BODY) != 0; }
    bool isJoint() const { return (flags_ & FLAG_JOINT) != 0; }
    bool isInScene() const { return (flags_ & FLAG_IN_SCENE) != 0; }

    unsigned int flags_ = 0;
    unsigned int changed_ = 0;
};
