// Rigid-body objects: flag words, cloning, kinds, mass, settings reaching
// the actor, collision masks and the release of actors.
#include "PhysicsTestScene.h"

#include "physics/IRaycastReport.h"
#include "platform/physx/NxMaterial.h"

namespace {

// Checks rigid-body objects at two levels: bare objects whose flag and change words are compared
// bit by bit, and bodies bound to actors in a live scene. A setting is written on the object
// together with its bit in changed_, waits there, and reaches the actor when the context next
// updates. The later tests delete or move nodes while queued requests, a running simulation or
// sleeping neighbours still depend on them. The fixture deletes what is left in nodes_, so a test
// that deletes a node itself must also take it off that list.
class PhysicsRBObjectTest : public PhysicsTestScene {
protected:
    // Runs one update with the simulation off: a running step is fetched and pending changes are
    // applied, but no new step starts. Actor values read afterwards are therefore those just
    // applied, not moved on by another step.
    void pass()
    {
        context_->simulationEnabled_ = false;
        context_->update(FRAME_MS);
        context_->simulationEnabled_ = true;
    }
    NxShape* firstShape(TransformGroup* node) { return actor(node)->getShapes()[0]; }
};

// The source's own changed_ (0x2) is not copied: the clone's flags 0x10041 go into both words.
// Leaving the scene clears 0x10000 in flags_ (0x10041 becomes 0x41) and adds the same bit to
// changed_ (0x2 becomes 0x10002), so the change word records which bits were touched, not their
// new value.
TEST(PhysicsObjectTest, PlainCloneCopiesFlagsIntoBothWords)
{
    PhysicsObject object(0x10041, 0x2);
    std::unique_ptr<PhysicsObject> copy(object.clone(nullptr));
    EXPECT_EQ(copy->flags_, 0x10041u);
    EXPECT_EQ(copy->changed_, 0x10041u);
    object.removeFromScene();
    EXPECT_EQ(object.flags_, 0x41u);
    EXPECT_EQ(object.changed_, 0x10002u);
}

TEST(PhysicsRBObjectDefaultsTest, StartsUnboundWithTheDefaultSettings)
{
    PhysicsRBObject object(nullptr);
    EXPECT_EQ(object.flags_, 0x41u);
    EXPECT_EQ(object.changed_, 0u);
    EXPECT_EQ(object.collisionMask_, 255u);
    EXPECT_FLOAT_EQ(object.restitution_, 0.0f);
    EXPECT_FLOAT_EQ(object.staticFriction_, 0.5f);
    EXPECT_FLOAT_EQ(object.dynamicFriction_, 0.5f);
    EXPECT_FLOAT_EQ(object.skinWidth_, 0.01f);
    EXPECT_FLOAT_EQ(object.density_, 1.0f);
    EXPECT_EQ(object.solverIterationCount_, 4u);
    EXPECT_EQ(object.getLinearVelocity(), Vector3());
    EXPECT_EQ(object.getAngularVelocity(), Vector3());
    // With no actor bound there is nothing to weigh, so the mass is 0 although the density is
    // already 1.
    EXPECT_FLOAT_EQ(object.getMass(), 0.0f);
}

// The clone has no actor yet, so its settings are marked as changed for a later pass to apply.
// Density is the exception: its value is copied, but its change bit stays clear.
TEST(PhysicsRBObjectDefaultsTest, CloneMarksEverySettingButDensity)
{
    PhysicsRBObject object(nullptr);
    object.flags_ |= PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_IN_SCENE |
                     PhysicsObject::FLAG_POSE_UPDATE_PENDING;
    object.collisionMask_ = 6;
    object.density_ = 3.0f;
    object.setCentreOfMass(Vector3(1, 2, 3));
    std::unique_ptr<PhysicsObject> base(object.clone(nullptr));
    PhysicsRBObject* copy = static_cast<PhysicsRBObject*>(base.get());
    // The copy keeps the default 0x41 plus 0x4 and 0x20000. Bit 0x10000, which removeFromScene()
    // clears in the test above, is not carried over into flags_.
    EXPECT_EQ(copy->flags_, 0x41u | 0x4u | 0x20000u);
    // The change word starts from the source's flags, not the copy's. 0x3E0000 is five adjacent
    // bits, 0x20000 to 0x200000, and two more bits follow separately.
    EXPECT_EQ(copy->changed_, object.flags_ | 0x10000u | 0x3E0000u | 0x1000000u | 0x800000u);
    EXPECT_FALSE(copy->changed_ & PhysicsRBObject::CHANGED_DENSITY);
    EXPECT_EQ(copy->collisionMask_, 6u);
    EXPECT_FLOAT_EQ(copy->density_, 3.0f);
    EXPECT_EQ(copy->centreOfMass_, Vector3(1, 2, 3));
}

TEST_F(PhysicsRBObjectTest, DynamicBodyLearnsItsCentreOfMassWhenBound)
{
    TransformGroup* box = makeBody("box", PhysicsObject::FLAG_DYNAMIC, Vector3(0, 5, 0));
    EXPECT_TRUE(body(box)->flags_ & PhysicsObject::FLAG_CENTRE_OF_MASS_KNOWN);
    // The centre is in the body's own frame: the box stands at height 5, yet its centre of mass
    // reads (0, 0, 0).
    EXPECT_EQ(body(box)->centreOfMass_, Vector3(0, 0, 0));
    TransformGroup* floor = makeBody("floor", PhysicsObject::FLAG_STATIC, Vector3(0, 0, 0));
    EXPECT_FALSE(body(floor)->flags_ & PhysicsObject::FLAG_CENTRE_OF_MASS_KNOWN);
}

TEST_F(PhysicsRBObjectTest, SetMassScalesTheDensity)
{
    // The last vector holds half extents: the box measures 1 x 1 x 2 m, a volume of 2, and at the
    // default density 1 it weighs 2.
    TransformGroup* box = makeBody("box", PhysicsObject::FLAG_DYNAMIC, Vector3(0, 5, 0), Vector3(0.5f, 0.5f, 1.0f));
    ASSERT_NEAR(actor(box)->getMass(), 2.0f, 1e-4f);
    // setMass() returns the mass before the call. The new mass is stored as a density: 1 * 6 / 2 =
    // 3, which over the volume of 2 gives 6 once the pass has applied it.
    EXPECT_NEAR(PhysicsRBObject::setMass(box, 6.0f), 2.0f, 1e-4f);
    EXPECT_NEAR(body(box)->density_, 3.0f, 1e-4f);
    EXPECT_TRUE(body(box)->changed_ & PhysicsRBObject::CHANGED_DENSITY);
    pass();
    EXPECT_NEAR(actor(box)->getMass(), 6.0f, 1e-3f);
}

// A refusal returns 0 and must leave no trace: neither the density nor a change bit may differ, or
// a later pass would apply a mass the caller was told was refused.
TEST_F(PhysicsRBObjectTest, SetMassRefusesStaticAndPlainNodes)
{
    TransformGroup* floor = makeBody("floor", PhysicsObject::FLAG_STATIC, Vector3(0, 0, 0));
    EXPECT_FLOAT_EQ(PhysicsRBObject::setMass(floor, 6.0f), 0.0f);
    EXPECT_FLOAT_EQ(body(floor)->density_, 1.0f);
    EXPECT_EQ(body(floor)->changed_, 0u);
    TransformGroup plain("plain");
    EXPECT_FLOAT_EQ(PhysicsRBObject::setMass(&plain, 6.0f), 0.0f);
}

TEST_F(PhysicsRBObjectTest, SettingChangesReachTheActorAtTheNextPass)
{
    TransformGroup* box = makeBody("box", PhysicsObject::FLAG_DYNAMIC, Vector3(0, 5, 0));
    PhysicsRBObject* object = body(box);
    object->setSolverIterationCount(9);
    object->setCollisionMask(0x30);
    object->restitution_ = 0.7f;
    object->skinWidth_ = 0.05f;
    // These two fields were written directly, without a setter, so their change bits have to be
    // set by hand. The solver count and the mask above go through setters, which do the marking
    // themselves.
    object->changed_ |= PhysicsRBObject::CHANGED_RESTITUTION | PhysicsRBObject::CHANGED_SKIN_WIDTH;
    object->flags_ &= ~PhysicsObject::FLAG_COLLISION;
    object->changed_ |= PhysicsObject::FLAG_COLLISION;
    // Nothing is written through at once: until the pass runs, the actor still has the default
    // count of 4.
    EXPECT_EQ(actor(box)->getSolverIterationCount(), 4u);
    pass();
    // The pass consumes the change word, so the same settings are not applied again at the next
    // one.
    EXPECT_EQ(object->changed_, 0u);
    EXPECT_EQ(actor(box)->getSolverIterationCount(), 9u);
    EXPECT_EQ(firstShape(box)->getGroupsMask().bits0, 0x30u);
    EXPECT_FLOAT_EQ(firstShape(box)->getSkinWidth(), 0.05f);
    // Restitution is not held by the shape but by the material it refers to by index, so the check
    // has to look that material up in the scene.
    NxMaterial* material = context_->getScene()->getMaterialFromIndex(firstShape(box)->getMaterial());
    ASSERT_NE(material, nullptr);
    EXPECT_FLOAT_EQ(material->getRestitution(), 0.7f);
    EXPECT_TRUE(actor(box)->readActorFlag(NX_AF_DISABLE_COLLISION));
}

TEST_F(PhysicsRBObjectTest, CollisionMasksDecideWhoCollides)
{
    context_->parallelMode_ = false;
    makeBody("floor", PhysicsObject::FLAG_STATIC, Vector3(0, 0, 0), Vector3(5, 0.5f, 5), 0x1);
    TransformGroup* apart = makeBody("apart", PhysicsObject::FLAG_DYNAMIC, Vector3(-2, 1.5f, 0),
                                     Vector3(0.5f, 0.5f, 0.5f), 0x2);
    TransformGroup* changed = makeBody("changed", PhysicsObject::FLAG_DYNAMIC, Vector3(2, 1.5f, 0),
                                       Vector3(0.5f, 0.5f, 0.5f), 0x2);
    // A mask sharing the floor's bit, set the way scripts set it.
    body(changed)->setCollisionMask(0x3);
    // 64 frames are about one second. The floor's top is at 0.5, so a box that collides comes to
    // rest with its centre at 1.0. Masks 0x2 and 0x1 share no bit, so the other box falls about
    // 4.9 m, from 1.5 to well below -2.
    for (int i = 0; i < 64; ++i)
        context_->update(FRAME_MS);
    EXPECT_LT(worldY(apart), -2.0f);
    EXPECT_GT(worldY(changed), 0.8f);
    EXPECT_LT(worldY(changed), 1.2f);
}

TEST_F(PhysicsRBObjectTest, TypeNoneRemovesTheActorAndKeepsTheSettings)
{
    TransformGroup* box = makeBody("box", PhysicsObject::FLAG_DYNAMIC, Vector3(0, 5, 0));
    body(box)->setCollisionMask(0x7);
    const NxU32 actors = context_->getScene()->getNbActors();
    // The call returns the kind the body had before. The actor is gone as soon as it returns, with
    // no pass in between, as the actor count shows.
    EXPECT_EQ(PhysicsRBObject::setRigidBodyType(PhysicsRBObject::KIND_NONE, box), PhysicsRBObject::KIND_DYNAMIC);
    EXPECT_EQ(context_->getScene()->getNbActors(), actors - 1);
    PhysicsObject* object = box->getPhysicsObject();
    ASSERT_TRUE(object->isRigidBody());
    EXPECT_EQ(object->flags_ & PhysicsObject::KIND_BITS, 0u);
    // All the kind bits are marked, not just the one that was cleared, so a change of kind is seen
    // whichever kind it came from.
    EXPECT_EQ(object->changed_ & PhysicsObject::KIND_BITS, PhysicsObject::KIND_BITS);
    EXPECT_EQ(body(box)->collisionMask_, 0x7u);
    EXPECT_EQ(body(box)->actor_, nullptr);
    EXPECT_FLOAT_EQ(body(box)->getMass(), 0.0f);
    // A plain node has nothing to remove.
    TransformGroup plain("plain");
    EXPECT_EQ(PhysicsRBObject::setRigidBodyType(PhysicsRBObject::KIND_NONE, &plain), PhysicsRBObject::KIND_NONE);
}

TEST_F(PhysicsRBObjectTest, PlainNodeGetsARigidBodyOfTheKind)
{
    TransformGroup* node = new TransformGroup("node");
    nodes_.push_back(node);
    // Walked by an earlier addition: the plain object is in the scene.
    context_->addNode(node);
    ASSERT_TRUE(node->getPhysicsObject()->isInScene());
    EXPECT_EQ(PhysicsRBObject::setRigidBodyType(PhysicsRBObject::KIND_DYNAMIC, node), PhysicsRBObject::KIND_NONE);
    // The object is fetched again after the call, because the node now holds a rigid-body object
    // where the plain one was. A pointer kept from before must not be used.
    PhysicsObject* object = node->getPhysicsObject();
    ASSERT_TRUE(object->isRigidBody());
    EXPECT_EQ(object->flags_ & PhysicsObject::KIND_BITS, PhysicsObject::FLAG_DYNAMIC);
    EXPECT_TRUE(object->flags_ & PhysicsObject::FLAG_COLLISION);
    EXPECT_EQ(object->changed_ & PhysicsObject::KIND_BITS, PhysicsObject::KIND_BITS);
    // It was walked again by the new addition.
    EXPECT_TRUE(object->isInScene());
}

// No step is running here, so the deletion takes effect at once: the actor leaves the scene and
// the velocity, force and pose requests leave their queues before any pass.
TEST_F(PhysicsRBObjectTest, DeletedNodeReleasesItsActorAndItsRequests)
{
    TransformGroup* box = makeBody("box", PhysicsObject::FLAG_DYNAMIC, Vector3(0, 5, 0));
    const NxU32 actors = context_->getScene()->getNbActors();
    context_->enqueueSetVelocity(box, Vector3(1, 0, 0), true);
    context_->enqueueAddForce(Vector3(1, 0, 0), Vector3(), false, box);
    box->setTranslation(Vector3(0, 6, 0));
    nodes_.clear();
    delete box;
    EXPECT_TRUE(context_->velocityQueue_.empty());
    EXPECT_TRUE(context_->forceQueue_.empty());
    EXPECT_TRUE(context_->poseUpdateQueue_.empty());
    EXPECT_EQ(context_->getScene()->getNbActors(), actors - 1);
    // One more pass shows that nothing left behind still refers to the deleted node.
    pass();
}

// While a step runs the actor cannot be taken out of the scene, so the deletion puts it on a list,
// and the next update releases it after fetching the results.
TEST_F(PhysicsRBObjectTest, ActorOfANodeDeletedDuringASimulationIsReleasedAfterTheFetch)
{
    TransformGroup* box = makeBody("box", PhysicsObject::FLAG_DYNAMIC, Vector3(0, 5, 0));
    const NxU32 actors = context_->getScene()->getNbActors();
    context_->update(FRAME_MS);
    // Without a running step the actor would be released directly and the deferred path would go
    // untested.
    ASSERT_TRUE(context_->simulationRunning_);
    nodes_.clear();
    delete box;
    EXPECT_EQ(context_->deferredActorReleases_.size(), 1u);
    pass();
    EXPECT_TRUE(context_->deferredActorReleases_.empty());
    EXPECT_EQ(context_->getScene()->getNbActors(), actors - 1);
}

TEST_F(PhysicsRBObjectTest, NodeDeletedAfterTheContextDoesNotReachIt)
{
    TransformGroup* box = makeBody("box", PhysicsObject::FLAG_DYNAMIC, Vector3(0, 5, 0));
    PhysicsHolder::deletePhysicsContext();
    // The pointer would dangle from here on. The body has its own context_ and actor_ cleared by
    // the context's deletion, so the move and the delete below have nothing left to reach.
    context_ = nullptr;
    EXPECT_EQ(body(box)->context_, nullptr);
    EXPECT_EQ(body(box)->actor_, nullptr);
    box->setTranslation(Vector3(1, 1, 1));
    nodes_.clear();
    delete box;
}

// The body's node moves by script while its world pose was not read since
// the last change (here: the poses the simulation wrote back): the body
// must still go where the node went, in both stepping modes.
TEST_F(PhysicsRBObjectTest, TeleportWithoutAReadOfTheWorldPoseMovesTheBody)
{
    struct ClosestHit : IRaycastReport {
        bool onHit(RawTransformGroup* hitNode, const Vector3& point, float) override
        {
            node = hitNode;
            y = point.y;
            return false;
        }
        RawTransformGroup* node = nullptr;
        float y = 0.0f;
    };
    for (bool parallel : {false, true}) {
        SCOPED_TRACE(parallel ? "parallel" : "serial");
        context_->parallelMode_ = parallel;
        makeBody("floor", PhysicsObject::FLAG_STATIC, Vector3(0, 0, 0), Vector3(10, 0.5f, 10));
        TransformGroup* box = makeBody("box", PhysicsObject::FLAG_DYNAMIC, Vector3(0, 1, 0));
        // A few steps let the simulation write poses back to the node, which is the unread change
        // the test needs.
        frames(4);
        box->setTranslation(Vector3(0, 6.5f, 0));
        context_->simulationEnabled_ = false;  // fetch and apply, start nothing
        context_->update(FRAME_MS);
        context_->simulationEnabled_ = true;

        ClosestHit hit;
        // The ray tells where the actor is without calling worldY(), which would read the world
        // pose and hide the case under test. The box's centre is at 6.5 and its half height is
        // 0.5, so its top is hit at 7.0.
        ASSERT_EQ(context_->raycast(Vector3(0, 20, 0), Vector3(0, -1, 0), &hit, 100.0f, true), 1);
        EXPECT_EQ(hit.node, box);
        EXPECT_NEAR(hit.y, 7.0f, 1e-3f);

        // It falls from its new place: after half a second it is about
        // 1.2 m lower, nowhere near the floor.
        frames(32);
        context_->simulationEnabled_ = false;
        context_->update(FRAME_MS);
        context_->simulationEnabled_ = true;
        // Half a second of free fall is 0.5 * 9.81 * 0.25, about 1.23 m, so the box should be near
        // 5.27. Had it stayed on the floor it would be at 1.0.
        EXPECT_NEAR(worldY(box), 6.5f - 0.5f * 9.81f * 0.25f, 0.25f);
        EXPECT_NEAR(worldY(box), actorY(box), 1e-4f);

        // Both modes share one context, so the bodies of the first round must go before the second
        // builds its own at the same places.
        for (TransformGroup* node : nodes_)
            delete node;
        nodes_.clear();
    }
}

}  // namespace

// Bodies asleep on a support must not stay in the air when the support goes:
// deleted, or moved 10 m away by script, whatever its kind. Two boxes are
// stacked on it (the upper one touches only the lower); both must fall to
// the floor, 2.5 m below the shelf (1 m below a dynamic support, which
// itself rests on the floor).
TEST_F(PhysicsRBObjectTest, BodiesAsleepOnASupportFallWhenItIsDeletedOrMoved)
{
    struct Case {
        unsigned int kind;
        bool deleted; // else moved 10 m along x
        const char* name;
    };
    const Case cases[] = {
        {PhysicsObject::FLAG_STATIC, true, "static deleted"},
        {PhysicsObject::FLAG_STATIC, false, "static moved"},
        {PhysicsObject::FLAG_KINEMATIC, true, "kinematic deleted"},
        {PhysicsObject::FLAG_KINEMATIC, false, "kinematic moved"},
        {PhysicsObject::FLAG_DYNAMIC, true, "dynamic deleted"},
        {PhysicsObject::FLAG_DYNAMIC, false, "dynamic moved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool dynamic = c.kind == PhysicsObject::FLAG_DYNAMIC;
        // The floor's top is at 0 and the support is 1 m high, so a dynamic one starts at rest at
        // 0.5. The others need no floor under them and hang at 2.5.
        const float supportY = dynamic ? 0.5f : 2.5f;
        makeBody("floor", PhysicsObject::FLAG_STATIC, Vector3(0, -0.5f, 0), Vector3(30, 0.5f, 30));
        TransformGroup* support =
            makeBody("support", c.kind, Vector3(0, supportY, 0), Vector3(1.0f, 0.5f, 1.0f));
        TransformGroup* lower = makeBody("lower", PhysicsObject::FLAG_DYNAMIC, Vector3(0, supportY + 1.0f, 0));
        TransformGroup* upper = makeBody("upper", PhysicsObject::FLAG_DYNAMIC, Vector3(0, supportY + 2.0f, 0));
        // Bodies on a kinematic body do not sleep (it keeps what touches it
        // awake); on the others they settle and sleep.
        const bool sleeps = c.kind != PhysicsObject::FLAG_KINEMATIC;
        // Gives the stack up to 30 seconds and stops as soon as both boxes sleep. The kinematic
        // cases run through all 1920 frames, since their boxes stay awake.
        for (int frame = 0; frame < 64 * 30 && !(actor(lower)->isSleeping() && actor(upper)->isSleeping()); ++frame)
            frames(1);
        ASSERT_EQ(actor(lower)->isSleeping() && actor(upper)->isSleeping(), sleeps);
        ASSERT_NEAR(worldY(lower), supportY + 1.0f, 0.05f);

        if (c.deleted) {
            nodes_.erase(std::find(nodes_.begin(), nodes_.end(), support));
            delete support;
        } else {
            // The support is 2 m wide, so 10 m clears the stack entirely, while the floor, 30 m to
            // each side, still lies under it.
            support->setTranslation(Vector3(10.0f, supportY, 0));
        }
        // The longest fall takes the lower box from 3.5 to 0.5. Those 3 m need about 0.8 s, which
        // leaves the rest of the three seconds for settling.
        frames(64 * 3);
        // On the floor: the lower box's centre 0.5 m up, the upper on it.
        EXPECT_NEAR(worldY(lower), 0.5f, 0.05f);
        EXPECT_NEAR(worldY(upper), 1.5f, 0.05f);

        // Fetches the running step first, so the deletions below release their actors at once
        // instead of deferring them into the next case.
        pass();
        for (TransformGroup* node : nodes_)
            delete node;
        nodes_.clear();
    }
}
