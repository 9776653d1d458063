// A collision shape of an actor, the base of every shape kind, with the
// descriptor fields all kinds share.
#pragma once

#include "platform/physx/NxBounds3.h"
#include "platform/physx/NxMat34.h"
#include "platform/physx/NxTypes.h"
#include "platform/physx/NxUserTriggerReport.h"

#include <cmath>

class NxActor;
class NxBoxShape;
class NxSphereShape;
class NxCapsuleShape;
class NxPlaneShape;
class NxConvexShape;
class NxTriangleMeshShape;
class NxHeightFieldShape;
class NxWheelShape;

enum NxShapeType {
    NX_SHAPE_PLANE = 0,
    NX_SHAPE_SPHERE = 1,
    NX_SHAPE_BOX = 2,
    NX_SHAPE_CAPSULE = 3,
    NX_SHAPE_WHEEL = 4,
    NX_SHAPE_CONVEX = 5,
    NX_SHAPE_MESH = 6,
    NX_SHAPE_HEIGHTFIELD = 7,
    NX_SHAPE_COUNT = 8
};

// Shape flags. The trigger bits 0 to 2 are NxTriggerFlag's: a shape with any
// of them set is a trigger (no contact response, enter/stay/leave reports
// for the bits it has).
enum NxShapeFlag {
    NX_SF_VISUALIZATION = 1 << 3,
    // The shape takes part in no collision (queries still see it).
    NX_SF_DISABLE_COLLISION = 1 << 4,
    NX_SF_FEATURE_INDICES = 1 << 5,
    NX_SF_DISABLE_RAYCASTING = 1 << 6,
    NX_SF_POINT_CONTACT_FORCE = 1 << 7,
    // Contacts are generated and reported but do not push the bodies apart.
    NX_SF_DISABLE_RESPONSE = 1 << 12,
    NX_SF_DYNAMIC_DYNAMIC_CCD = 1 << 13,
    // Scene queries do not see the shape.
    NX_SF_DISABLE_SCENE_QUERIES = 1 << 14
};

class NxShapeDesc {
public:
    NxMat34 localPose;
    NxU32 shapeFlags = NX_SF_VISUALIZATION;
    NxCollisionGroup group = 0;
    NxMaterialIndex materialIndex = 0;
    // Density used for the actor's mass when the shape's mass is not > 0.
    NxReal density = 1.0f;
    // A mass > 0 overrides the density.
    NxReal mass = -1.0f;
    // Contact offset; negative takes the SDK's NX_SKIN_WIDTH parameter.
    NxReal skinWidth = -1.0f;
    void* userData = nullptr;
    // Not copied: must outlive the shape.
    const char* name = nullptr;
    NxGroupsMask groupsMask;

    NxShapeType getType() const { return type_; }
    virtual ~NxShapeDesc() {}
    virtual void setToDefault()
    {
        localPose.id();
        shapeFlags = NX_SF_VISUALIZATION;
        group = 0;
        materialIndex = 0;
        density = 1.0f;
        mass = -1.0f;
        skinWidth = -1.0f;
        userData = nullptr;
        name = nullptr;
        groupsMask = NxGroupsMask();
    }
    virtual bool isValid() const
    {
        return group < 32 && density >= 0.0f && std::isfinite(density) && std::isfinite(mass)
            && std::isfinite(skinWidth) && localPose.isFinite();
    }

protected:
    explicit NxShapeDesc(NxShapeType type) : type_(type) {}

private:
    NxShapeType type_;
};

class NxShape {
public:
    virtual NxActor& getActor() const = 0;
    virtual NxShapeType getType() const = 0;

    // Null unless the shape is of that kind.
    virtual NxPlaneShape* isPlane() { return nullptr; }
    virtual NxSphereShape* isSphere() { return nullptr; }
    virtual NxBoxShape* isBox() { return nullptr; }
    virtual NxCapsuleShape* isCapsule() { return nullptr; }
    virtual NxWheelShape* isWheel() { return nullptr; }
    virtual NxConvexShape* isConvexMesh() { return nullptr; }
    virtual NxTriangleMeshShape* isTriangleMesh() { return nullptr; }
    virtual NxHeightFieldShape* isHeightField() { return nullptr; }

    // flag may combine several NxShapeFlag / NxTriggerFlag bits (for example
    // NX_TRIGGER_ENABLE); all of them are set or cleared.
    virtual void setFlag(NxU32 flag, bool value) = 0;
    // True when any of the given bits is set.
    virtual bool getFlag(NxU32 flag) const = 0;
    virtual NxU32 getFlags() const = 0;

    // Pose relative to the actor.
    virtual void setLocalPose(const NxMat34& pose) = 0;
    virtual void setLocalPosition(const NxVec3& position) = 0;
    virtual void setLocalOrientation(const NxMat33& orientation) = 0;
    virtual NxMat34 getLocalPose() const = 0;
    virtual NxVec3 getLocalPosition() const = 0;
    virtual NxMat33 getLocalOrientation() const = 0;
    // World pose: the actor's pose times the local pose.
    virtual NxMat34 getGlobalPose() const = 0;
    virtual NxVec3 getGlobalPosition() const = 0;
    virtual NxMat33 getGlobalOrientation() const = 0;

    virtual void setGroup(NxCollisionGroup group) = 0;
    virtual NxCollisionGroup getGroup() const = 0;
    virtual void setGroupsMask(const NxGroupsMask& mask) = 0;
    virtual const NxGroupsMask getGroupsMask() const = 0;
    virtual void setMaterial(NxMaterialIndex index) = 0;
    virtual NxMaterialIndex getMaterial() const = 0;
    virtual void setSkinWidth(NxReal skinWidth) = 0;
    virtual NxReal getSkinWidth() const = 0;

    // Not copied: must outlive the shape.
    virtual void setName(const char* name) = 0;
    virtual const char* getName() const = 0;

    // World-space bounds.
    virtual void getWorldBounds(NxBounds3& bounds) const = 0;

    void* userData = nullptr;

protected:
    virtual ~NxShape() {}
};
