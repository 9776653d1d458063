// A scene material; contacts read it through the shapes that name its index.
#pragma once

#include "platform/physx/NxMaterial.h"

class BulletScene;

// What a contact between two materials takes: the static friction while
// its point does not slip, the dynamic friction while it does, and the
// restitution, each combined as the materials' combine modes say. Kept by
// the scene for each pair of material indices a contact was made between,
// at a fixed address, so that contact points can name theirs.
struct BulletMaterialPair {
    // How a contact point names its pair, which also tells whether the
    // point was held still (took static friction) in the last step: the
    // name is all Bullet keeps of a point from step to step.
    struct Name {
        const BulletMaterialPair* pair = nullptr;
        bool held = false;
    };

    NxMaterialIndex first = 0;
    NxMaterialIndex second = 0;
    NxReal staticFriction = 0.0f;
    NxReal dynamicFriction = 0.0f;
    NxReal restitution = 0.0f;
    // The two names, set once the pair has its fixed address: a point
    // that slid, or is new, and a point that was held.
    Name moving, heldStill;

    void name()
    {
        moving.pair = this;
        heldStill.pair = this;
        heldStill.held = true;
    }
};

class BulletMaterial : public NxMaterial {
public:
    BulletMaterial(BulletScene& scene, NxMaterialIndex index, const NxMaterialDesc& desc);
    ~BulletMaterial() override = default;

    NxMaterialIndex getMaterialIndex() override { return index_; }
    void loadFromDesc(const NxMaterialDesc& desc) override;
    void saveToDesc(NxMaterialDesc& desc) const override { desc = desc_; }
    NxScene& getScene() const override;

    void setDynamicFriction(NxReal coefficient) override;
    NxReal getDynamicFriction() const override { return desc_.dynamicFriction; }
    void setStaticFriction(NxReal coefficient) override;
    NxReal getStaticFriction() const override { return desc_.staticFriction; }
    void setRestitution(NxReal restitution) override;
    NxReal getRestitution() const override { return desc_.restitution; }
    void setFlags(NxU32 flags) override;
    NxU32 getFlags() const override { return desc_.flags; }
    void setFrictionCombineMode(NxCombineMode mode) override;
    NxCombineMode getFrictionCombineMode() const override { return desc_.frictionCombineMode; }
    void setRestitutionCombineMode(NxCombineMode mode) override;
    NxCombineMode getRestitutionCombineMode() const override { return desc_.restitutionCombineMode; }

    // The coefficients two touching materials give a contact.
    static NxReal combinedStaticFriction(const BulletMaterial& a, const BulletMaterial& b);
    static NxReal combinedDynamicFriction(const BulletMaterial& a, const BulletMaterial& b);
    static NxReal combinedRestitution(const BulletMaterial& a, const BulletMaterial& b);

private:
    static NxReal combine(NxCombineMode mode, NxReal a, NxReal b);

    BulletScene& scene_;
    NxMaterialIndex index_;
    NxMaterialDesc desc_;
};
