// The friction and restitution Bullet's contact points take from the two
// shapes' materials, read from the points themselves: a change of a
// material, of a shape's material or of the set of materials between two
// steps reaches the points made after it, however the layer keeps the
// combinations it has worked out. (A point Bullet keeps from step to step
// keeps what it was made with.)
#include "PhysicsTestWorld.h"

#include "platform/physx/BulletActor.h"
#include "platform/physx/BulletScene.h"

#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include <cmath>
#include <ostream>
#include <string>

namespace {

// Ground: friction 0.2, restitution 0.1. Box: friction 0.6, restitution 0.3.
// The default material: friction 0.5, restitution 0.
NxMaterialDesc materialDesc(NxReal friction, NxReal restitution)
{
    NxMaterialDesc desc;
    desc.dynamicFriction = desc.staticFriction = friction;
    desc.restitution = restitution;
    return desc;
}

class ContactMaterialTest : public PhysicsTestWorld {
protected:
    void SetUp() override
    {
        PhysicsTestWorld::SetUp();
        groundMaterial_ = scene_->createMaterial(materialDesc(0.2f, 0.1f));
        boxMaterial_ = scene_->createMaterial(materialDesc(0.6f, 0.3f));
        ASSERT_NE(groundMaterial_, nullptr);
        ASSERT_NE(boxMaterial_, nullptr);
        NxActor* ground = addBox(NxVec3(0.0f, -0.5f, 0.0f), NxVec3(20.0f, 0.5f, 20.0f), 0);
        ground->getShapes()[0]->setMaterial(groundMaterial_->getMaterialIndex());
        // One box of the material resting on the ground from the start, so
        // its pair's points are made again and again, and one that lands
        // later, away from it.
        box_ = addBox(NxVec3(0.0f, 0.5f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
        box_->getShapes()[0]->setMaterial(boxMaterial_->getMaterialIndex());
        faller_ = addBox(NxVec3(3.0f, 3.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
        faller_->getShapes()[0]->setMaterial(boxMaterial_->getMaterialIndex());
        steps(10);
    }

    // Steps until the actor touches something; false when it never does.
    bool stepUntilTouching(const NxActor* actor)
    {
        for (int i = 0; i < 240; ++i) {
            step();
            if (touches(actor)) {
                return true;
            }
        }
        return false;
    }

    bool touches(const NxActor* actor)
    {
        btCollisionDispatcher* dispatcher = this->dispatcher();
        for (int i = 0; i < dispatcher->getNumManifolds(); ++i) {
            const btPersistentManifold* manifold = dispatcher->getInternalManifoldPointer()[i];
            if ((BulletActor::fromBody(manifold->getBody0()) == actor
                 || BulletActor::fromBody(manifold->getBody1()) == actor)
                && manifold->getNumContacts() > 0) {
                return true;
            }
        }
        return false;
    }

    btCollisionDispatcher* dispatcher()
    {
        return static_cast<btCollisionDispatcher*>(static_cast<BulletScene*>(scene_)->world().getDispatcher());
    }

    // Every contact point of the actor's pairs has the friction and the
    // restitution given; false when the actor touches nothing.
    ::testing::AssertionResult pointsOf(const NxActor* actor, NxReal friction, NxReal restitution)
    {
        btCollisionDispatcher* dispatcher = this->dispatcher();
        int points = 0;
        for (int i = 0; i < dispatcher->getNumManifolds(); ++i) {
            const btPersistentManifold* manifold = dispatcher->getInternalManifoldPointer()[i];
            const NxActor* a = BulletActor::fromBody(manifold->getBody0());
            const NxActor* b = BulletActor::fromBody(manifold->getBody1());
            if (a != actor && b != actor) {
                continue;
            }
            for (int j = 0; j < manifold->getNumContacts(); ++j) {
                const btManifoldPoint& point = manifold->getContactPoint(j);
                ++points;
                if (std::fabs(point.m_combinedFriction - friction) > 1e-6f
                    || std::fabs(point.m_combinedRestitution - restitution) > 1e-6f) {
                    return ::testing::AssertionFailure() << "a point has friction " << point.m_combinedFriction
                                                         << " and restitution " << point.m_combinedRestitution
                                                         << ", not " << friction << " and " << restitution;
                }
            }
        }
        if (points == 0) {
            return ::testing::AssertionFailure() << "the actor touches nothing";
        }
        return ::testing::AssertionSuccess() << points << " points";
    }

    NxMaterial* groundMaterial_ = nullptr;
    NxMaterial* boxMaterial_ = nullptr;
    NxActor* box_ = nullptr;
    NxActor* faller_ = nullptr;
};

struct ChangeCase {
    const char* name;
    // Done between two steps, to the boxes' material, the falling box's
    // shape or the scene.
    void (*change)(NxScene& scene, NxMaterial& boxMaterial, NxShape& boxShape);
    NxReal friction;
    NxReal restitution;
};

void PrintTo(const ChangeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ContactMaterialChangeTest : public ContactMaterialTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ContactMaterialChangeTest, PointsMadeAfterTheChangeTakeIt)
{
    const ChangeCase& c = GetParam();
    // Average combine, the default: (0.6 + 0.2) / 2 and (0.3 + 0.1) / 2.
    ASSERT_TRUE(pointsOf(box_, 0.4f, 0.2f));
    ASSERT_FALSE(touches(faller_));
    c.change(*scene_, *boxMaterial_, *faller_->getShapes()[0]);
    ASSERT_TRUE(stepUntilTouching(faller_));
    EXPECT_TRUE(pointsOf(faller_, c.friction, c.restitution));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContactMaterialChangeTest,
    ::testing::Values(
        ChangeCase{"nothing", [](NxScene&, NxMaterial&, NxShape&) {}, 0.4f, 0.2f},
        ChangeCase{"friction",
                   [](NxScene&, NxMaterial& m, NxShape&) {
                       m.setStaticFriction(0.9f);
                       m.setDynamicFriction(0.9f);
                   },
                   0.55f, 0.2f},
        // A point that lands and does not slip takes the static friction:
        // a change of the dynamic one alone leaves it as it was.
        ChangeCase{"staticFriction", [](NxScene&, NxMaterial& m, NxShape&) { m.setStaticFriction(0.9f); }, 0.55f,
                   0.2f},
        ChangeCase{"dynamicFrictionOnly", [](NxScene&, NxMaterial& m, NxShape&) { m.setDynamicFriction(0.9f); }, 0.4f,
                   0.2f},
        ChangeCase{"restitution", [](NxScene&, NxMaterial& m, NxShape&) { m.setRestitution(0.7f); }, 0.4f, 0.4f},
        ChangeCase{"frictionCombineMin", [](NxScene&, NxMaterial& m, NxShape&) { m.setFrictionCombineMode(NX_CM_MIN); },
                   0.2f, 0.2f},
        ChangeCase{"restitutionCombineMultiply",
                   [](NxScene&, NxMaterial& m, NxShape&) { m.setRestitutionCombineMode(NX_CM_MULTIPLY); }, 0.4f,
                   0.3f * 0.1f},
        ChangeCase{"frictionDisabled", [](NxScene&, NxMaterial& m, NxShape&) { m.setFlags(NX_MF_DISABLE_FRICTION); },
                   0.0f, 0.2f},
        ChangeCase{"loadedFromADescription",
                   [](NxScene&, NxMaterial& m, NxShape&) { m.loadFromDesc(materialDesc(1.0f, 0.5f)); }, 0.6f, 0.3f},
        // The shape's index then names no material: the default one answers.
        ChangeCase{"released", [](NxScene& s, NxMaterial& m, NxShape&) { s.releaseMaterial(m); }, 0.35f, 0.05f},
        ChangeCase{"indexTakenByANewMaterial",
                   [](NxScene& s, NxMaterial& m, NxShape&) {
                       const NxMaterialIndex index = m.getMaterialIndex();
                       s.releaseMaterial(m);
                       NxMaterial* taken = s.createMaterial(materialDesc(0.8f, 0.9f));
                       ASSERT_NE(taken, nullptr);
                       ASSERT_EQ(taken->getMaterialIndex(), index);
                   },
                   0.5f, 0.5f},
        ChangeCase{"shapeTakesTheDefault", [](NxScene&, NxMaterial&, NxShape& shape) { shape.setMaterial(0); }, 0.35f,
                   0.05f},
        ChangeCase{"defaultChangedUnderTheShape",
                   [](NxScene& s, NxMaterial&, NxShape& shape) {
                       shape.setMaterial(0);
                       s.getMaterialFromIndex(0)->setRestitution(0.5f);
                   },
                   0.35f, 0.3f}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

TEST_F(ContactMaterialTest, PairsOfDifferentMaterialsLandingInOneStepEachTakeTheirOwn)
{
    // Bullet adds the points of one pair after the other's: a box of
    // another material beside the falling one, landing in the same step.
    NxMaterial* other = scene_->createMaterial(materialDesc(1.0f, 0.9f));
    ASSERT_NE(other, nullptr);
    NxVec3 where = faller_->getGlobalPosition();
    where.x = -3.0f;
    NxActor* beside = addBox(where, NxVec3(0.5f, 0.5f, 0.5f));
    ASSERT_NE(beside, nullptr);
    beside->getShapes()[0]->setMaterial(other->getMaterialIndex());
    beside->setLinearVelocity(faller_->getLinearVelocity());
    ASSERT_TRUE(stepUntilTouching(faller_));
    ASSERT_TRUE(touches(beside));
    EXPECT_TRUE(pointsOf(faller_, 0.4f, 0.2f));
    EXPECT_TRUE(pointsOf(beside, 0.6f, 0.5f));
}

}  // namespace
