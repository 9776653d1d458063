// A scene node with a local and a cached world matrix, three lazily rebuilt
// bounding channels, its physics object and its per-node render settings.
#pragma once

#include "scenegraph/ScenegraphNode.h"

#include "base/math/BoundingSphere.h"
#include "base/math/Matrix4.h"

#include <cstdint>
#include <string>

class CharacterSet;
class PhysicsObject;

class RawTransformGroup : public ScenegraphNode {
public:
    // The arg the physics step writes simulated poses with: it travels with
    // the world-transform events so physics objects ignore their own moves,
    // and it makes a joint object's node leave its children in place.
    static constexpr uint32_t physicsPoseUpdateArg = 0xDEADBABEu;

    static constexpr int NUM_BOUNDING_CHANNELS = 3;
    static constexpr int CHANNEL_RENDER = 0;
    static constexpr int CHANNEL_LIGHT = 1;
    static constexpr int CHANNEL_AUDIO = 2;

    // Transform flags word.
    static constexpr uint32_t TRANSFORM_FLAG_OC = 0x1;
    static constexpr uint32_t TRANSFORM_FLAG_NO_INHERIT = 0x2;

    // Physics object bit this layer reads: the object is a joint.
    static constexpr uint32_t PHYSICS_FLAG_JOINT = 0x200;

    // The scene graph never links physics; physics fills these in at start.
    // factory makes a node's initial plain object (null factory: the node
    // starts without one); deleter frees an object a node owns (it must be
    // set before any node holds one); cloner makes the copy a cloned node
    // gets; flagsReader reads an object's flag word.
    static PhysicsObject* (*physicsObjectFactory)(RawTransformGroup* owner);
    static void (*physicsObjectDeleter)(PhysicsObject* object);
    static PhysicsObject* (*physicsObjectCloner)(const PhysicsObject* source,
                                                 RawTransformGroup* newOwner);
    static uint32_t (*physicsObjectFlagsReader)(const PhysicsObject* object);
    // Releases the node's counted reference on its character set (set by
    // the animation code, which cannot be linked from here either).
    static void (*characterSetReleaser)(CharacterSet* set);

    // Identity matrices, empty volumes, flags 0x1FD (visible, all dirty).
    explicit RawTransformGroup(const std::string& name);
    // Frees the physics object and releases the character set before the
    // scene-node and node parts run.
    ~RawTransformGroup() override;

    const char* getClassName() const override;

    void removeChildAt(unsigned index, bool deleting) override;
    int addChild(Node* child) override;
    void invalidateWorldTransform(uint32_t arg) override;
    BoundingVolume* getBoundingVolume(int channel) override;
    // Local matrix = matrix; tells the local-transform listeners, then marks
    // the volumes and the world transform dirty.
    virtual void setLocalMatrix(const Matrix4& matrix, uint32_t arg = 0);
    // Parent world × local (affine), recomputed only when dirty.
    virtual const Matrix4& getWorldMatrix();
    // Marks this node's world volumes dirty and the parent-space volumes up
    // to the first ancestor whose channel-0 volume is already dirty.
    virtual void invalidateBoundingVolumes();

    // The world-space volume of a channel, rebuilt when dirty.
    BoundingVolume* getWorldBoundingVolume(int channel);

    const Matrix4& getLocalMatrix() const { return localMatrix_; }

    uint32_t getTransformFlags() const { return transformFlags_; }
    void setTransformFlags(uint32_t flags);
    bool getInheritTransform() const { return (transformFlags_ & TRANSFORM_FLAG_NO_INHERIT) == 0; }
    void setInheritTransform(bool inherit);

    // Owned. Replacing deletes the previous object through the deleter.
    PhysicsObject* getPhysicsObject() const { return physicsObject_; }
    void setPhysicsObject(PhysicsObject* object);
    // The physics object's flag word; 0 without an object or a reader.
    uint32_t getPhysicsObjectFlags() const;

    // The node holds one reference: setCharacterSet takes over a reference
    // the caller already added and releases the previous set's.
    CharacterSet* getCharacterSet() const { return characterSet_; }
    void setCharacterSet(CharacterSet* set);

    float getViewDistance() const { return viewDistance_; }
    void setViewDistance(float distance) { viewDistance_ = distance; }
    uint32_t getObjectMask() const { return objectMask_; }
    void setObjectMask(uint32_t mask) { objectMask_ = mask; }

protected:
    // Makes every descendant that will keep its world pose through a change
    // of this node's local matrix (or parent) compute its world matrix now,
    // under the old pose: a node still dirty from an earlier change would
    // otherwise read its world through the new one. Walks only while nodes
    // that do not inherit exist, or for a joint's children under a physics
    // write.
    void resolveKeptPoses(uint32_t arg);

    // Adds the node's own contribution to a channel's parent-space volume
    // before the children are merged in: volume is empty on entry and in
    // the parent's space (so contributions go through the local matrix).
    // Shapes, lights and audio sources override it; a plain group adds
    // nothing.
    virtual void addOwnBoundingVolume(int channel, BoundingSphere& volume);
    // The physics body (its actor, joints, wheels) goes before the delete
    // listeners run, so that no physics query, step or joint reaches a
    // dying node.
    void releaseEngineLinks() override;

private:
    // World = parent world × local, the parent's world matrix being
    // current; clears the world-dirty bit.
    void updateWorldMatrixFromParent();

    Matrix4 localMatrix_;
    Matrix4 worldMatrix_;
    BoundingSphere bounds_[NUM_BOUNDING_CHANNELS];
    BoundingSphere worldBounds_[NUM_BOUNDING_CHANNELS];
    uint32_t transformFlags_ = 0;
    PhysicsObject* physicsObject_ = nullptr;
    // Counted reference, see setCharacterSet.
    CharacterSet* characterSet_ = nullptr;
    float viewDistance_ = 1.0e6f;
    uint32_t objectMask_ = 0xffff;
};
