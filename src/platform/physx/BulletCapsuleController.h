// The capsule character controller: a kinematic capsule actor moved by
// our own sweep-and-slide (up, side and down passes of a capsule inflated
// by the skin width; see NxController.h).
#pragma once

#include "platform/physx/BulletScene.h"
#include "platform/physx/NxCapsuleController.h"

#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <LinearMath/btVector3.h>

#include <functional>
#include <memory>
#include <vector>

class BulletActor;
class BulletShape;

class BulletCapsuleController : public NxCapsuleController {
public:
    // Null (with a report) for an invalid description.
    static BulletCapsuleController* create(BulletScene& scene, const NxCapsuleControllerDesc& desc);
    ~BulletCapsuleController() override;

    void move(const NxVec3& disp, NxU32 activeGroups, NxF32 minDist, NxU32& collisionFlags, NxF32 sharpness,
              const NxGroupsMask* groupsMask) override;
    bool setPosition(const NxExtendedVec3& position) override;
    const NxExtendedVec3& getPosition() const override { return position_; }
    const NxExtendedVec3& getFilteredPosition() const override { return filtered_; }
    const NxExtendedVec3& getDebugPosition() const override { return position_; }
    NxActor* getActor() const override;
    void setStepOffset(NxF32 offset) override;
    NxF32 getStepOffset() const override { return stepOffset_; }
    void setCollision(bool enabled) override { collision_ = enabled; }
    void setInteraction(NxCCTInteractionFlag flag) override { interaction_ = flag; }
    NxCCTInteractionFlag getInteraction() const override { return interaction_; }
    void reportSceneChanged() override {}
    NxControllerType getType() override { return NX_CONTROLLER_CAPSULE; }
    void* getUserData() const override { return userData_; }

    bool setRadius(NxF32 radius) override;
    NxF32 getRadius() const override { return radius_; }
    bool setHeight(NxF32 height) override;
    NxF32 getHeight() const override { return height_; }
    NxCapsuleClimbingMode getClimbingMode() const override { return climbingMode_; }
    bool setClimbingMode(NxCapsuleClimbingMode mode) override;

    // Brings the actor to the controller's position.
    void syncActor();
    // Steps out of moving bodies that pushed into the capsule.
    void recoverFromPushes();
    BulletScene& scene() const { return scene_; }

private:
    enum PassKind { PASS_UP, PASS_SIDE, PASS_DOWN };
    struct Hit {
        BulletShape* shape;
        btVector3 point;
        btVector3 normal;
        btVector3 direction;
        btScalar length;
    };
    using ShapeFilter = std::function<bool(const BulletShape&)>;

    BulletCapsuleController(BulletScene& scene, const NxCapsuleControllerDesc& desc);
    bool buildActor();
    void rebuildSweepShape();
    // One attempt of the three passes from start; false when the step it
    // climbed ended on a slope too steep to stand on.
    bool tryMove(const btVector3& start, const btVector3& disp, bool allowStep, btScalar minDist,
                 const ShapeFilter& filter, btVector3& end, NxU32& flags, std::vector<Hit>& hits);
    bool slidePass(btVector3& position, const btVector3& motion, PassKind kind, btScalar minDist,
                   const ShapeFilter& filter, std::vector<Hit>& hits);
    bool downPass(btVector3& position, btScalar distance, const ShapeFilter& filter, btVector3& groundNormal,
                  btVector3& groundPoint, std::vector<Hit>& hits);
    // The normal of the surface a down-pass hit stands on.
    btVector3 surfaceNormal(const BulletScene::SweepHit& hit, const btVector3& centre);
    void reportHits(const std::vector<Hit>& hits);

    BulletScene& scene_;
    // Owned by the scene; released with the controller.
    BulletActor* actor_ = nullptr;
    NxF32 radius_;
    NxF32 height_;
    NxF32 stepOffset_;
    NxF32 slopeLimit_;
    NxF32 skinWidth_;
    NxCapsuleClimbingMode climbingMode_;
    NxUserControllerHitReport* callback_;
    NxCCTInteractionFlag interaction_;
    void* userData_;
    bool collision_ = true;
    NxExtendedVec3 position_;
    NxExtendedVec3 filtered_;
    std::unique_ptr<btCapsuleShape> sweepShape_;
};
