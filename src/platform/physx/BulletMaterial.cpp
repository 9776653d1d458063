// Material values and their combination rules.
#include "platform/physx/BulletMaterial.h"

#include "platform/physx/BulletScene.h"

#include <algorithm>

// Holds one material's description for a scene and works out the coefficients two touching
// materials share. Changes go through the scene's write check first, are then stored, and end with
// materialsChanged() so the scene hears of them after the new values are in place. The combining
// functions only read the two descriptions and give the same result whichever material comes
// first.
BulletMaterial::BulletMaterial(BulletScene& scene, NxMaterialIndex index, const NxMaterialDesc& desc)
    : scene_(scene), index_(index), desc_(desc)
{
}

NxScene& BulletMaterial::getScene() const
{
    return scene_;
}

void BulletMaterial::loadFromDesc(const NxMaterialDesc& desc)
{
    // A description is taken whole or not at all: its values are not clamped as the setters clamp
    // theirs, and an invalid one leaves the old values without telling the scene.
    if (scene_.checkWritable("NxMaterial::loadFromDesc") && desc.isValid()) {
        desc_ = desc;
        scene_.materialsChanged();
    }
}

void BulletMaterial::setDynamicFriction(NxReal coefficient)
{
    if (scene_.checkWritable("NxMaterial::setDynamicFriction")) {
        // The argument order matters: std::max gives its first argument when the comparison fails,
        // so a NaN becomes 0, as a negative value does.
        desc_.dynamicFriction = std::max(0.0f, coefficient);
        scene_.materialsChanged();
    }
}

void BulletMaterial::setStaticFriction(NxReal coefficient)
{
    if (scene_.checkWritable("NxMaterial::setStaticFriction")) {
        desc_.staticFriction = std::max(0.0f, coefficient);
        scene_.materialsChanged();
    }
}

void BulletMaterial::setRestitution(NxReal restitution)
{
    if (scene_.checkWritable("NxMaterial::setRestitution")) {
        // Held to 0 to 1, so 1.5 is stored as 1; a NaN becomes 0 in the inner std::max.
        desc_.restitution = std::min(1.0f, std::max(0.0f, restitution));
        scene_.materialsChanged();
    }
}

void BulletMaterial::setFlags(NxU32 flags)
{
    if (scene_.checkWritable("NxMaterial::setFlags")) {
        desc_.flags = flags;
        scene_.materialsChanged();
    }
}

void BulletMaterial::setFrictionCombineMode(NxCombineMode mode)
{
    if (scene_.checkWritable("NxMaterial::setFrictionCombineMode")) {
        desc_.frictionCombineMode = mode;
        scene_.materialsChanged();
    }
}

void BulletMaterial::setRestitutionCombineMode(NxCombineMode mode)
{
    if (scene_.checkWritable("NxMaterial::setRestitutionCombineMode")) {
        desc_.restitutionCombineMode = mode;
        scene_.materialsChanged();
    }
}

NxReal BulletMaterial::combine(NxCombineMode mode, NxReal a, NxReal b)
{
    switch (mode) {
    case NX_CM_MIN:
        return std::min(a, b);
    case NX_CM_MULTIPLY:
        return a * b;
    case NX_CM_MAX:
        return std::max(a, b);
    // A mode outside the known ones averages too.
    case NX_CM_AVERAGE:
    default:
        return 0.5f * (a + b);
    }
}

NxReal BulletMaterial::combinedStaticFriction(const BulletMaterial& a, const BulletMaterial& b)
{
    // One material's flag is enough, and it is tested before combining: a mere zero averaged with
    // 0.8 would still leave 0.4.
    if ((a.desc_.flags & NX_MF_DISABLE_FRICTION) != 0 || (b.desc_.flags & NX_MF_DISABLE_FRICTION) != 0) {
        return 0.0f;
    }
    // Where the modes differ, the one with the greater enum value wins, so the order of
    // NxCombineMode's values is a priority.
    NxCombineMode mode = std::max(a.desc_.frictionCombineMode, b.desc_.frictionCombineMode);
    return combine(mode, a.desc_.staticFriction, b.desc_.staticFriction);
}

NxReal BulletMaterial::combinedDynamicFriction(const BulletMaterial& a, const BulletMaterial& b)
{
    if ((a.desc_.flags & NX_MF_DISABLE_FRICTION) != 0 || (b.desc_.flags & NX_MF_DISABLE_FRICTION) != 0) {
        return 0.0f;
    }
    NxCombineMode mode = std::max(a.desc_.frictionCombineMode, b.desc_.frictionCombineMode);
    return combine(mode, a.desc_.dynamicFriction, b.desc_.dynamicFriction);
}

NxReal BulletMaterial::combinedRestitution(const BulletMaterial& a, const BulletMaterial& b)
{
    // Restitution has a combine mode of its own, and NX_MF_DISABLE_FRICTION does not touch it.
    NxCombineMode mode = std::max(a.desc_.restitutionCombineMode, b.desc_.restitutionCombineMode);
    return combine(mode, a.desc_.restitution, b.desc_.restitution);
}
