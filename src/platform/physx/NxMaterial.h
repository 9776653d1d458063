// A surface material of a scene, addressed by its 16-bit index.
#pragma once

#include "platform/physx/NxVec3.h"

class NxScene;

enum NxMaterialFlag {
    NX_MF_ANISOTROPIC = 1 << 0,
    // Friction of contacts with this material is off (wheel shapes use it:
    // their tire model provides the grip).
    NX_MF_DISABLE_FRICTION = 1 << 4,
    NX_MF_DISABLE_STRONG_FRICTION = 1 << 5
};

// How the values of two touching materials combine; the larger mode of the
// two materials wins (average < min < multiply < max).
enum NxCombineMode {
    NX_CM_AVERAGE = 0,
    NX_CM_MIN = 1,
    NX_CM_MULTIPLY = 2,
    NX_CM_MAX = 3
};

class NxMaterialDesc {
public:
    NxReal dynamicFriction;
    NxReal staticFriction;
    NxReal restitution;
    NxReal dynamicFrictionV;
    NxReal staticFrictionV;
    NxVec3 dirOfAnisotropy;
    NxU32 flags;
    NxCombineMode frictionCombineMode;
    NxCombineMode restitutionCombineMode;

    NxMaterialDesc() { setToDefault(); }
    void setToDefault()
    {
        dynamicFriction = 0.0f;
        staticFriction = 0.0f;
        restitution = 0.0f;
        dynamicFrictionV = 0.0f;
        staticFrictionV = 0.0f;
        dirOfAnisotropy.set(1.0f, 0.0f, 0.0f);
        flags = 0;
        frictionCombineMode = NX_CM_AVERAGE;
        restitutionCombineMode = NX_CM_AVERAGE;
    }
    bool isValid() const
    {
        return dynamicFriction >= 0.0f && staticFriction >= 0.0f
            && restitution >= 0.0f && restitution <= 1.0f;
    }
};

// Bullet has one friction coefficient per contact: sliding and resting
// contacts both use the combined dynamic friction.
class NxMaterial {
public:
    virtual NxMaterialIndex getMaterialIndex() = 0;
    virtual void loadFromDesc(const NxMaterialDesc& desc) = 0;
    virtual void saveToDesc(NxMaterialDesc& desc) const = 0;
    virtual NxScene& getScene() const = 0;

    virtual void setDynamicFriction(NxReal coefficient) = 0;
    virtual NxReal getDynamicFriction() const = 0;
    virtual void setStaticFriction(NxReal coefficient) = 0;
    virtual NxReal getStaticFriction() const = 0;
    virtual void setRestitution(NxReal restitution) = 0;
    virtual NxReal getRestitution() const = 0;
    virtual void setFlags(NxU32 flags) = 0;
    virtual NxU32 getFlags() const = 0;
    virtual void setFrictionCombineMode(NxCombineMode mode) = 0;
    virtual NxCombineMode getFrictionCombineMode() const = 0;
    virtual void setRestitutionCombineMode(NxCombineMode mode) = 0;
    virtual NxCombineMode getRestitutionCombineMode() const = 0;

    void* userData = nullptr;

protected:
    virtual ~NxMaterial() {}
};
