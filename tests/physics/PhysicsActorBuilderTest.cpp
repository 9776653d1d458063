// Scene subtrees becoming physics actors: the kinds and shapes each node
// gets, compounds and level-of-detail groups, scale refusals, the convex
// cache, queued creation while a step runs, and the cooking stream.
#include "support/PhysicsActorTestSupport.h"

#include "physics/PhysicsJointObject.h"
#include "physics/UserMemoryStream.h"
#include "support/RecordingLogSink.h"

#include "platform/physx/NxConvexShape.h"
#include "platform/physx/NxMaterial.h"
#include "platform/physx/NxPhysicsSDK.h"
#include "platform/physx/NxShape.h"
#include "scenegraph/LODTransformGroup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

using namespace physicstest;

namespace {

// Builds small scene trees, hands them to the physics context with addNode and inspects the SDK
// actors that come out. With no step running, addNode makes the actors at once; after
// stepFrames(1) a step is under way, so the node waits in pendingNodes_ until the next frame, and
// the queue tests change or delete it in between. The fixture gives a test its own world, and the
// parameterized suites derive from it to run one body over a table of cases. The stream tests at
// the end need no world.
class PhysicsActorBuilderTest : public ::testing::Test {
protected:
    PhysicsActorScene world_;

    std::vector<NxShape*> shapesOf(NxActor* actor)
    {
        // Copies the pointers out of the SDK's array, so the loop works on a snapshot; the shapes
        // still belong to the actor.
        return std::vector<NxShape*>(actor->getShapes(), actor->getShapes() + actor->getNbShapes());
    }

    // userData holds a RawTransformGroup pointer, so the parameter has that type too: a Shape* is
    // converted to its base before the addresses are compared. The result is null when no shape of
    // the actor came from the node, and callers that dereference it directly rely on the shape
    // being there.
    NxShape* shapeOfNode(NxActor* actor, RawTransformGroup* node)
    {
        for (NxShape* shape : shapesOf(actor)) {
            if (shape->userData == node) {
                return shape;
            }
        }
        return nullptr;
    }
};

// One row of the table of kinds. The fields after hasActor are read only when an actor is
// expected, and kinematic only when that actor is dynamic.
struct SingleShapeCase {
    // Serves as node name, expected actor name and test name suffix, so it must be unique in the
    // table and hold only characters GoogleTest accepts in a test name.
    const char* name;
    unsigned int flags;
    bool hasActor;
    bool dynamic;
    bool kinematic;
    NxShapeType shapeType;
    bool trigger;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct; without it a failure would print the raw bytes of the case.
void PrintTo(const SingleShapeCase& c, std::ostream* out)
{
    *out << c.name;
}

// The fixture is already a Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class SingleShapeTest : public PhysicsActorBuilderTest, public ::testing::WithParamInterface<SingleShapeCase> {};

TEST_P(SingleShapeTest, ShapeBecomesTheActorOfItsKind)
{
    const SingleShapeCase& c = GetParam();
    // The 77 is the collision mask, expected back in bits0 of the shape's groups mask with bits1
    // left zero.
    Shape* shape = world_.addBox(c.name, Vector3(1, 2, 3), Vector3(0.5f, 0.5f, 0.5f), c.flags, nullptr, 77);
    world_.context().addNode(world_.root());

    // Being marked as in the scene doesn't depend on getting an actor: the rows without one must
    // pass this too.
    EXPECT_TRUE(rigidBodyOf(shape)->isInScene());
    NxActor* actor = actorOf(shape);
    // An ASSERT, because the lines below dereference the actor.
    ASSERT_EQ(actor != nullptr, c.hasActor);
    if (!c.hasActor) {
        return;
    }
    EXPECT_EQ(actor->userData, static_cast<RawTransformGroup*>(shape));
    EXPECT_STREQ(actor->getName(), c.name);
    EXPECT_EQ(actor->isDynamic(), c.dynamic);
    // Body flags exist only on dynamic actors, so a static one must not be asked for them.
    if (c.dynamic) {
        EXPECT_EQ(actor->readBodyFlag(NX_BF_KINEMATIC), c.kinematic);
    }
    EXPECT_FLOAT_EQ(actor->getGlobalPosition().z, 3.0f);
    ASSERT_EQ(actor->getNbShapes(), 1u);
    NxShape* nxShape = actor->getShapes()[0];
    EXPECT_EQ(nxShape->getType(), c.shapeType);
    EXPECT_EQ(nxShape->userData, static_cast<RawTransformGroup*>(shape));
    EXPECT_EQ(nxShape->getGroupsMask().bits0, 77u);
    EXPECT_EQ(nxShape->getGroupsMask().bits1, 0u);
    EXPECT_EQ(nxShape->getFlag(NX_TRIGGER_ENABLE), c.trigger);
}

// A static shape that is no trigger keeps its triangles as a mesh; the other rows that get an
// actor get a convex hull. In the last two rows the fields after the first false are only fillers.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SingleShapeTest,
    ::testing::Values(
        SingleShapeCase{"floor", PhysicsObject::FLAG_STATIC, true, false, false, NX_SHAPE_MESH, false},
        SingleShapeCase{"crate", PhysicsObject::FLAG_DYNAMIC, true, true, false, NX_SHAPE_CONVEX, false},
        SingleShapeCase{"lift", PhysicsObject::FLAG_KINEMATIC, true, true, true, NX_SHAPE_CONVEX, false},
        // A trigger needs a volume: a hull even in a static actor.
        SingleShapeCase{"zone", PhysicsObject::FLAG_STATIC | PhysicsObject::FLAG_TRIGGER, true, false, false,
                        NX_SHAPE_CONVEX, true},
        SingleShapeCase{"sensor", PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_TRIGGER, true, true, false,
                        NX_SHAPE_CONVEX, true},
        // Built by an enclosing compound only.
        SingleShapeCase{"part", PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_COMPOUND_CHILD, false, false,
                        false, NX_SHAPE_CONVEX, false},
        SingleShapeCase{"kindless", 0, false, false, false, NX_SHAPE_CONVEX, false}),
    [](const ::testing::TestParamInfo<SingleShapeCase>& info) { return std::string(info.param.name); });

TEST_F(PhysicsActorBuilderTest, PlainNodesAreWalkedAndMarkedButGetNoActor)
{
    TransformGroup* group = new TransformGroup("group");
    world_.root()->addChild(group);
    Shape* plainShape = makeBoxShape("plainShape", Vector3(), Vector3(1, 1, 1));
    group->addChild(plainShape);
    Shape* crate = world_.addBox("crate", Vector3(0, 5, 0), Vector3(1, 1, 1), PhysicsObject::FLAG_DYNAMIC, group);
    // Actors are counted against this baseline, so the test doesn't depend on what the scene holds
    // from the start.
    NxU32 before = world_.scene().getNbActors();

    world_.context().addNode(world_.root());
    EXPECT_TRUE(group->getPhysicsObject()->isInScene());
    EXPECT_TRUE(plainShape->getPhysicsObject()->isInScene());
    // The one new actor is the crate's, though it lies below a group without a rigid body: the
    // walk goes on through such nodes.
    EXPECT_EQ(world_.scene().getNbActors(), before + 1);
    ASSERT_NE(actorOf(crate), nullptr);
}

TEST_F(PhysicsActorBuilderTest, DynamicCompoundGathersItsChildShapesIntoOneActor)
{
    TransformGroup* cart = new TransformGroup("cart");
    cart->setTranslation(Vector3(0, 10, 0));
    // The cart's own mask is 3 while its children carry 1, 2 and 4. The children's masks are the
    // ones expected on the shapes, unlike in the level-of-detail test below.
    giveRigidBody(cart, PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_COMPOUND, 3);
    world_.root()->addChild(cart);
    const unsigned int child = PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_COMPOUND_CHILD;
    Shape* hull = world_.addBox("hull", Vector3(0, 0, 0), Vector3(1, 0.5f, 2), child, cart, 1);
    Shape* cabin = world_.addBox("cabin", Vector3(0, 1, 0), Vector3(0.5f, 0.5f, 0.5f), child, cart, 2);
    cabin->setRotation(Vector3(0, 0.5f, 0));
    // Shapes deeper down, below a plain group, belong to the compound too.
    TransformGroup* axle = new TransformGroup("axle");
    // The wheel's offset in the actor is the sum of the steps down from the cart: the axle's (0,
    // 0, 2) plus the wheel's (1, 0, 0) gives (1, 0, 2). The cart's own height of 10 belongs to the
    // actor's pose and doesn't enter.
    axle->setTranslation(Vector3(0, 0, 2));
    cart->addChild(axle);
    Shape* wheel = world_.addBox("wheel", Vector3(1, 0, 0), Vector3(0.3f, 0.3f, 0.3f), child, axle, 4);
    // A shape without the child flag is a body of its own.
    Shape* loose = world_.addBox("loose", Vector3(5, 0, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_DYNAMIC,
                                 cart);

    world_.context().addNode(world_.root());

    NxActor* actor = actorOf(cart);
    ASSERT_NE(actor, nullptr);
    EXPECT_TRUE(actor->isDynamic());
    EXPECT_EQ(actor->userData, static_cast<RawTransformGroup*>(cart));
    // Hull, cabin and wheel; loose is a child of the cart as well, but lacks the child flag and
    // isn't counted.
    ASSERT_EQ(actor->getNbShapes(), 3u);
    struct Expected {
        Shape* node;
        uint32_t mask;
        Vector3 offset;
    };
    for (const Expected& e : {Expected{hull, 1, Vector3(0, 0, 0)}, Expected{cabin, 2, Vector3(0, 1, 0)},
                              Expected{wheel, 4, Vector3(1, 0, 2)}}) {
        // Shapes are looked up by node, so the test doesn't depend on the order in which the
        // builder adds them.
        NxShape* shape = shapeOfNode(actor, e.node);
        ASSERT_NE(shape, nullptr) << e.node->getName();
        EXPECT_EQ(shape->getType(), NX_SHAPE_CONVEX);
        EXPECT_EQ(shape->getGroupsMask().bits0, e.mask) << e.node->getName();
        NxVec3 position = shape->getLocalPosition();
        EXPECT_NEAR(position.x, e.offset.x, 1e-5f) << e.node->getName();
        EXPECT_NEAR(position.y, e.offset.y, 1e-5f) << e.node->getName();
        EXPECT_NEAR(position.z, e.offset.z, 1e-5f) << e.node->getName();
        // The children are in the scene but own no actor.
        EXPECT_EQ(actorOf(e.node), nullptr);
        EXPECT_TRUE(rigidBodyOf(e.node)->isInScene());
    }
    // The cabin's rotation is its frame in the actor.
    EXPECT_NEAR(shapeOfNode(actor, cabin)->getLocalOrientation().m[0][2], std::sin(0.5f), 1e-5f);
    ASSERT_NE(actorOf(loose), nullptr);
    // Sitting below a compound doesn't make a body part of it: loose must have an actor other than
    // the cart's.
    EXPECT_NE(actorOf(loose), actor);
}

TEST_F(PhysicsActorBuilderTest, StaticCompoundIsOneActorOfMeshesWithTriggersAsHulls)
{
    TransformGroup* house = new TransformGroup("house");
    giveRigidBody(house, PhysicsObject::FLAG_STATIC | PhysicsObject::FLAG_COMPOUND);
    world_.root()->addChild(house);
    const unsigned int child = PhysicsObject::FLAG_STATIC | PhysicsObject::FLAG_COMPOUND_CHILD;
    Shape* wallA = world_.addBox("wallA", Vector3(-2, 0, 0), Vector3(0.1f, 1, 1), child, house);
    Shape* wallB = world_.addBox("wallB", Vector3(2, 0, 0), Vector3(0.1f, 1, 1), child, house);
    // The door differs from the walls only by the trigger flag and its size, so its hull among
    // their meshes comes from that flag: the choice is made per shape, not per compound.
    Shape* door = world_.addBox("door", Vector3(0, 0, 1), Vector3(0.5f, 1, 0.1f),
                                child | PhysicsObject::FLAG_TRIGGER, house);

    world_.context().addNode(world_.root());

    NxActor* actor = actorOf(house);
    ASSERT_NE(actor, nullptr);
    EXPECT_FALSE(actor->isDynamic());
    ASSERT_EQ(actor->getNbShapes(), 3u);
    EXPECT_EQ(shapeOfNode(actor, wallA)->getType(), NX_SHAPE_MESH);
    EXPECT_EQ(shapeOfNode(actor, wallB)->getType(), NX_SHAPE_MESH);
    EXPECT_EQ(shapeOfNode(actor, door)->getType(), NX_SHAPE_CONVEX);
    EXPECT_TRUE(shapeOfNode(actor, door)->getFlag(NX_TRIGGER_ENABLE));
    // The context notes that a static mesh was made; here the two walls are what sets it.
    EXPECT_TRUE(world_.context().staticMeshCreated_);
}

TEST_F(PhysicsActorBuilderTest, LevelOfDetailGroupLendsItsSettingsToEveryLevel)
{
    const float distances[2] = {0.0f, 50.0f};
    LODTransformGroup* lod = new LODTransformGroup("tree", distances, 2);
    // The group's mask is 7 and both levels carry 1, so finding 7 on the shapes shows that the
    // group's value replaced theirs.
    giveRigidBody(lod, PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_COMPOUND, 7);
    world_.root()->addChild(lod);
    const unsigned int child = PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_COMPOUND_CHILD;
    Shape* near = world_.addBox("near", Vector3(), Vector3(0.5f, 2, 0.5f), child, lod, 1);
    Shape* far = world_.addBox("far", Vector3(), Vector3(0.5f, 2, 0.5f), child, lod, 1);

    world_.context().addNode(world_.root());

    NxActor* actor = actorOf(lod);
    ASSERT_NE(actor, nullptr);
    // Both levels become shapes of the one actor at the same time; the switching distances play no
    // part in the build.
    ASSERT_EQ(actor->getNbShapes(), 2u);
    EXPECT_EQ(shapeOfNode(actor, near)->getGroupsMask().bits0, 7u);
    EXPECT_EQ(shapeOfNode(actor, far)->getGroupsMask().bits0, 7u);
}

TEST_F(PhysicsActorBuilderTest, CompoundOfTriggersOnlyWeighsOne)
{
    TransformGroup* probe = new TransformGroup("probe");
    giveRigidBody(probe, PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_COMPOUND);
    world_.root()->addChild(probe);
    const unsigned int trigger =
        PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_COMPOUND_CHILD | PhysicsObject::FLAG_TRIGGER;
    // Half sizes of 3 make boxes of 6 x 6 x 6. At density 1 either would weigh 216, so the mass of
    // 1 expected below shows that trigger volumes don't count and that the body still gets a
    // usable mass.
    world_.addBox("a", Vector3(-1, 0, 0), Vector3(3, 3, 3), trigger, probe);
    world_.addBox("b", Vector3(1, 0, 0), Vector3(3, 3, 3), trigger, probe);

    world_.context().addNode(world_.root());

    ASSERT_NE(actorOf(probe), nullptr);
    EXPECT_FLOAT_EQ(actorOf(probe)->getMass(), 1.0f);
}

TEST_F(PhysicsActorBuilderTest, ScaledDynamicBodiesAreRefusedScaledStaticOnesCookedScaled)
{
    RecordingLogSink log;
    Shape* stretched = world_.addBox("stretched", Vector3(0, 5, 0), Vector3(0.5f, 0.5f, 0.5f),
                                     PhysicsObject::FLAG_DYNAMIC);
    // Two ways to be scaled: stretched carries the scale itself, while rider has none of its own
    // and takes it from the group above. Both must be refused, so the check has to look at the
    // scale in the world.
    stretched->setScale(Vector3(2, 1, 1));
    TransformGroup* big = new TransformGroup("big");
    big->setScale(Vector3(3, 3, 3));
    world_.root()->addChild(big);
    Shape* rider = world_.addBox("rider", Vector3(0, 0, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_KINEMATIC,
                                 big);
    Shape* wall = world_.addBox("wall", Vector3(10, 0, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_STATIC);
    wall->setScale(Vector3(2, 1, 1));

    world_.context().addNode(world_.root());

    for (Shape* refused : {stretched, rider}) {
        EXPECT_EQ(actorOf(refused), nullptr) << refused->getName();
        // A refusal takes the rigid body flag off the object and records that in changed_, so the
        // node stays in the scene as an object without a body.
        EXPECT_FALSE(refused->getPhysicsObject()->flags_ & PhysicsObject::FLAG_RIGID_BODY);
        EXPECT_TRUE(refused->getPhysicsObject()->changed_ & PhysicsObject::FLAG_RIGID_BODY);
        EXPECT_TRUE(log.contains(std::string("Physics: ") + refused->getName() +
                                 " failed. Scale not allowed for kinematic or dynamic objects.\n"))
            << log.text();
    }
    NxActor* actor = actorOf(wall);
    ASSERT_NE(actor, nullptr);
    // The vertices carry the scale, the pose none.
    NxBounds3 bounds;
    actor->getShapes()[0]->getWorldBounds(bounds);
    // Half size 0.5 gives an edge of 1; scaled by (2, 1, 1) the box spans 2 in x and still 1 in y.
    EXPECT_NEAR(bounds.max.x - bounds.min.x, 2.0f, 0.1f);
    EXPECT_NEAR(bounds.max.y - bounds.min.y, 1.0f, 0.1f);
    // The first column is the pose's x axis. If the scale had gone into the pose as well, its
    // length would be 2 and the wall would be stretched twice.
    EXPECT_NEAR(actor->getGlobalPose().M.getColumn(0).magnitude(), 1.0f, 1e-5f);
}

TEST_F(PhysicsActorBuilderTest, ScaledCompoundChildIsLeftOut)
{
    RecordingLogSink log;
    TransformGroup* cart = new TransformGroup("cart");
    giveRigidBody(cart, PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_COMPOUND);
    world_.root()->addChild(cart);
    const unsigned int child = PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_COMPOUND_CHILD;
    Shape* good = world_.addBox("good", Vector3(), Vector3(0.5f, 0.5f, 0.5f), child, cart);
    Shape* wide = world_.addBox("wide", Vector3(2, 0, 0), Vector3(0.5f, 0.5f, 0.5f), child, cart);
    // Scaling a single axis is enough for the refusal.
    wide->setScale(Vector3(1, 1, 2));

    world_.context().addNode(world_.root());

    ASSERT_NE(actorOf(cart), nullptr);
    // Only the scaled child is dropped. The compound is still built from what remains, so one bad
    // part doesn't cost the cart its body.
    ASSERT_EQ(actorOf(cart)->getNbShapes(), 1u);
    EXPECT_EQ(actorOf(cart)->getShapes()[0]->userData, static_cast<RawTransformGroup*>(good));
    EXPECT_TRUE(log.contains("Physics: wide failed. Scale not allowed for kinematic or dynamic objects.\n"));
}

struct BadMeshCase {
    const char* name;
    unsigned int flags;
    // The number of vertices the geometry is made with, kept too low for a usable hull or mesh.
    uint32_t vertices;
    // Whether the refusal line is expected. The test compares it for equality, so a line that
    // appears where none is due fails as well.
    bool logged;
};

void PrintTo(const BadMeshCase& c, std::ostream* out)
{
    *out << c.name;
}

class BadMeshTest : public PhysicsActorBuilderTest, public ::testing::WithParamInterface<BadMeshCase> {};

TEST_P(BadMeshTest, ShapeWithoutUsableMeshIsLeftOut)
{
    const BadMeshCase& c = GetParam();
    RecordingLogSink log;
    // The geometry is handed in ready-made, so the half size argument stays zero.
    Shape* shape = makeBoxShape(c.name, Vector3(), Vector3(), makeBoxGeometry(Vector3(1, 1, 1), c.vertices));
    giveRigidBody(shape, c.flags);
    world_.root()->addChild(shape);

    world_.context().addNode(world_.root());

    EXPECT_EQ(actorOf(shape), nullptr);
    // A shape left out still counts as being in the scene; only its actor is missing.
    EXPECT_TRUE(shape->getPhysicsObject()->isInScene());
    EXPECT_EQ(log.contains(std::string("Physics: ") + c.name + " failed. Too many vertices or bad geometry.\n"),
              c.logged)
        << log.text();
}

INSTANTIATE_TEST_SUITE_P(
    Meshes, BadMeshTest,
    ::testing::Values(
        // Three points make no hull; two make no mesh at all.
        BadMeshCase{"flatHull", PhysicsObject::FLAG_DYNAMIC, 3, true},
        BadMeshCase{"twoPointHull", PhysicsObject::FLAG_DYNAMIC, 2, true},
        // A static mesh without data is left out silently.
        BadMeshCase{"twoPointMesh", PhysicsObject::FLAG_STATIC, 2, false}),
    [](const ::testing::TestParamInfo<BadMeshCase>& info) { return std::string(info.param.name); });

TEST_F(PhysicsActorBuilderTest, UnscaledHullsAreCookedOncePerGeometry)
{
    // One geometry under two shapes: the cache goes by the geometry's id, so two separate boxes of
    // equal size wouldn't test the sharing.
    Geometry* shared = makeBoxGeometry(Vector3(0.5f, 0.5f, 0.5f));
    Shape* a = makeBoxShape("a", Vector3(0, 0, 0), Vector3(), shared);
    Shape* b = makeBoxShape("b", Vector3(3, 0, 0), Vector3(), shared);
    for (Shape* shape : {a, b}) {
        giveRigidBody(shape, PhysicsObject::FLAG_DYNAMIC);
        world_.root()->addChild(shape);
    }
    // Convex meshes are counted on the SDK, not on the scene, so the baseline is taken just before
    // the build.
    NxU32 meshesBefore = world_.context().getSDK()->getNbConvexMeshes();

    world_.context().addNode(world_.root());

    ASSERT_NE(actorOf(a), nullptr);
    ASSERT_NE(actorOf(b), nullptr);
    NxConvexShape* hullA = actorOf(a)->getShapes()[0]->isConvexMesh();
    NxConvexShape* hullB = actorOf(b)->getShapes()[0]->isConvexMesh();
    ASSERT_NE(hullA, nullptr);
    ASSERT_NE(hullB, nullptr);
    // The addresses are compared: both actors must refer to the same cooked mesh object, not to
    // two equal ones.
    EXPECT_EQ(&hullA->getConvexMesh(), &hullB->getConvexMesh());
    EXPECT_EQ(world_.context().getSDK()->getNbConvexMeshes(), meshesBefore + 1);
    // The cache holds the hull under the geometry's id, which is how the second shape finds what
    // the first one cooked.
    EXPECT_EQ(world_.context().convexMeshCache_.count(shared->getId()), 1u);
}

TEST_F(PhysicsActorBuilderTest, AddingASubtreeTwiceMakesEachActorOnce)
{
    world_.addBox("a", Vector3(0, 0, 0), Vector3(1, 1, 1), PhysicsObject::FLAG_STATIC);
    Shape* b = world_.addBox("b", Vector3(5, 0, 0), Vector3(1, 1, 1), PhysicsObject::FLAG_DYNAMIC);
    // Taken after the boxes are in the tree but before addNode, because placing a box in the tree
    // makes no actor by itself.
    NxU32 before = world_.scene().getNbActors();
    world_.context().addNode(world_.root());
    NxActor* first = actorOf(b);
    // The repeat comes in two forms, through the root's walk and directly on a body. Neither may
    // add an actor or replace the one that b has.
    world_.context().addNode(world_.root());
    world_.context().addNode(b);
    EXPECT_EQ(world_.scene().getNbActors(), before + 2);
    EXPECT_EQ(actorOf(b), first);
}

TEST_F(PhysicsActorBuilderTest, CollisionSwitchAndMaterialsComeFromTheObject)
{
    Shape* ghost = world_.addBox("ghost", Vector3(0, 0, 0), Vector3(1, 1, 1), PhysicsObject::FLAG_DYNAMIC);
    // Flags and friction have to be set before addNode, since the build below reads them from the
    // object.
    rigidBodyOf(ghost)->flags_ &= ~PhysicsObject::FLAG_COLLISION;
    Shape* ice = world_.addBox("ice", Vector3(5, 0, 0), Vector3(1, 1, 1), PhysicsObject::FLAG_STATIC);
    rigidBodyOf(ice)->staticFriction_ = 0.05f;
    rigidBodyOf(ice)->dynamicFriction_ = 0.02f;
    rigidBodyOf(ice)->restitution_ = 0.3f;

    world_.context().addNode(world_.root());

    ASSERT_NE(actorOf(ghost), nullptr);
    EXPECT_TRUE(actorOf(ghost)->readActorFlag(NX_AF_DISABLE_COLLISION));
    // Switching collision off reaches both the actor and its shape, so both flags are checked.
    EXPECT_TRUE(actorOf(ghost)->getShapes()[0]->getFlag(NX_SF_DISABLE_COLLISION));
    ASSERT_NE(actorOf(ice), nullptr);
    EXPECT_FALSE(actorOf(ice)->readActorFlag(NX_AF_DISABLE_COLLISION));
    NxMaterialIndex index = actorOf(ice)->getShapes()[0]->getMaterial();
    // The two objects differ in friction, so they must not end up sharing a material; the values
    // of the ice are then read back through its index.
    EXPECT_NE(index, actorOf(ghost)->getShapes()[0]->getMaterial());
    NxMaterial* material = world_.scene().getMaterialFromIndex(index);
    EXPECT_FLOAT_EQ(material->getStaticFriction(), 0.05f);
    EXPECT_FLOAT_EQ(material->getDynamicFriction(), 0.02f);
    EXPECT_FLOAT_EQ(material->getRestitution(), 0.3f);
}

TEST_F(PhysicsActorBuilderTest, SubtreeAddedWhileAStepRunsIsMadeAtTheNextPass)
{
    ScenegraphPhysicsContext& context = world_.context();
    world_.stepFrames(1);  // parallel mode: a step now runs
    ASSERT_TRUE(context.simulationRunning_);

    // The box is added to the tree while the step runs. That is allowed, since only the making of
    // its actor has to wait.
    Shape* crate = world_.addBox("crate", Vector3(0, 5, 0), Vector3(1, 1, 1), PhysicsObject::FLAG_DYNAMIC);
    context.addNode(crate);
    EXPECT_EQ(actorOf(crate), nullptr);
    ASSERT_EQ(context.pendingNodes_.size(), 1u);
    // The body knows its context while it waits, before it has an actor.
    EXPECT_EQ(rigidBodyOf(crate)->context_, &context);

    // One more frame is enough: the queue is emptied and the actor made within it.
    world_.stepFrames(1);
    EXPECT_TRUE(context.pendingNodes_.empty());
    EXPECT_NE(actorOf(crate), nullptr);
}

TEST_F(PhysicsActorBuilderTest, AMassSetBeforeTheActorExistsIsKept)
{
    // A 2 x 2 x 2 crate of density 1 weighs 8; asked for 20 while its
    // creation waits for the running step.
    ScenegraphPhysicsContext& context = world_.context();
    world_.stepFrames(1);
    ASSERT_TRUE(context.simulationRunning_);
    Shape* crate = world_.addBox("crate", Vector3(0, 5, 0), Vector3(1, 1, 1), PhysicsObject::FLAG_DYNAMIC);
    context.addNode(crate);
    ASSERT_EQ(actorOf(crate), nullptr);
    // With no actor there is no mass to report, so the call returns 0 and the 20 is kept in the
    // object as a request.
    EXPECT_EQ(PhysicsRBObject::setMass(crate, 20.0f), 0.0f);
    EXPECT_EQ(rigidBodyOf(crate)->density_, 1.0f);  // no mass to scale from yet
    // Two frames are run before the mass is read: the first makes the actor, and the second leaves
    // time for the requested mass to reach it.
    world_.stepFrames(1);
    ASSERT_NE(actorOf(crate), nullptr);
    world_.stepFrames(1);
    EXPECT_NEAR(actorOf(crate)->getMass(), 20.0f, 0.05f);
    // Density follows mass at a fixed volume: 1 x 20 / 8 = 2.5.
    EXPECT_NEAR(rigidBodyOf(crate)->density_, 2.5f, 0.01f);
    // A rebuilt object (its clone) keeps nothing pending: the mass stays.
    EXPECT_EQ(rigidBodyOf(crate)->requestedMass_, 0.0f);
}

TEST_F(PhysicsActorBuilderTest, NodeDeletedBeforeItsQueuedCreationIsNeverMade)
{
    ScenegraphPhysicsContext& context = world_.context();
    world_.stepFrames(1);
    ASSERT_TRUE(context.simulationRunning_);
    NxU32 before = world_.scene().getNbActors();

    // A plain group (the context listens for its deletion) and a rigid
    // body (its object's removal clears the queue).
    TransformGroup* group = new TransformGroup("group");
    world_.root()->addChild(group);
    world_.addBox("inside", Vector3(), Vector3(1, 1, 1), PhysicsObject::FLAG_DYNAMIC, group);
    Shape* body = world_.addBox("body", Vector3(4, 0, 0), Vector3(1, 1, 1), PhysicsObject::FLAG_DYNAMIC);
    context.addNode(group);
    context.addNode(body);
    // Two entries for three nodes: the box named inside is covered by its group and isn't queued
    // by itself.
    ASSERT_EQ(context.pendingNodes_.size(), 2u);
    // Both are deleted with the step still running, before a frame could take them from the queue.
    // An entry left behind would point at freed memory when the next frame reads it.
    delete group;
    delete body;
    EXPECT_TRUE(context.pendingNodes_.empty());

    // The frames are run to give a leftover entry its chance to be made; an unchanged count shows
    // there was none.
    world_.stepFrames(2);
    EXPECT_EQ(world_.scene().getNbActors(), before);
}

// A subtree queued while a step runs, then taken apart before the pass (a
// script's getChild and link): a body linked below the root is made there;
// one linked out and then deleted is never made; a joint node taken out
// with its body joins that body to the world where the node now is; what
// stays below the queued root is made by the root's walk, once.
TEST_F(PhysicsActorBuilderTest, BodiesTakenOutOfAQueuedSubtreeAreMadeWhereTheyWereLinked)
{
    ScenegraphPhysicsContext& context = world_.context();
    world_.stepFrames(1);
    ASSERT_TRUE(context.simulationRunning_);
    const NxU32 before = world_.scene().getNbActors();

    // The group has no parent yet when it is queued; it is linked below the root only after its
    // children have been taken apart.
    TransformGroup* file = new TransformGroup("file");
    Shape* stays = world_.addBox("stays", Vector3(0, 10, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_DYNAMIC,
                                 file);
    Shape* moved = world_.addBox("moved", Vector3(3, 10, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_DYNAMIC,
                                 file);
    Shape* dropped = world_.addBox("dropped", Vector3(6, 10, 0), Vector3(0.5f, 0.5f, 0.5f),
                                   PhysicsObject::FLAG_DYNAMIC, file);
    TransformGroup* hinge = new TransformGroup("hinge");
    hinge->setTranslation(Vector3(9, 10, 0));
    PhysicsJointObject* joint = new PhysicsJointObject(hinge);
    hinge->setPhysicsObject(joint);
    // Limiting translation on the three axes pins the body to the joint's place. Without it hung
    // would fall like the others and the last checks would fail.
    for (int axis = 0; axis < 3; ++axis)
        joint->translationLimited_[axis] = true;
    file->addChild(hinge);
    Shape* hung = world_.addBox("hung", Vector3(0, 0, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_DYNAMIC,
                                hinge);
    // A single entry for the whole subtree, so the bodies moved out below have none of their own
    // and would be missed if the pass only walked down from file.
    context.addNode(file);

    TransformGroup* aside = new TransformGroup("aside");
    aside->setTranslation(Vector3(0, 0, 20));
    world_.root()->addChild(aside);
    // Linking a node to a new parent takes it away from the old one, so file no longer reaches
    // moved.
    aside->addChild(moved);
    // A group of its own: a rigid sibling would be the joint's first body.
    TransformGroup* post = new TransformGroup("post");
    post->setTranslation(Vector3(0, 0, 20));
    world_.root()->addChild(post);
    post->addChild(hinge);
    world_.root()->addChild(dropped);
    // dropped is linked out of the queued subtree first and then deleted, so removing the entry of
    // file wouldn't help here: the node itself has to be forgotten.
    delete dropped;
    // By now file holds only stays; linking it before the frame puts it in the scene in time for
    // the pass.
    world_.root()->addChild(file);

    world_.stepFrames(1);
    ASSERT_NE(actorOf(stays), nullptr);
    ASSERT_NE(actorOf(moved), nullptr);
    ASSERT_NE(actorOf(hung), nullptr);
    // The three are stays, moved and hung. A body made twice, once from its new place and once
    // from the root's walk, would raise the count.
    EXPECT_EQ(world_.scene().getNbActors(), before + 3);
    // The pose comes from where the node is now: (3, 10, 0) below aside at (0, 0, 20) gives (3,
    // 10, 20).
    const NxVec3 at = actorOf(moved)->getGlobalPosition();
    EXPECT_NEAR(at.x, 3.0f, 1e-4f);
    EXPECT_NEAR(at.z, 20.0f, 1e-4f);
    ASSERT_NE(joint->getJoint(), nullptr);
    EXPECT_EQ(world_.scene().getNbJoints(), 1u);

    // Half a second on: the free bodies fell, the hung one is held at the
    // joint's new place.
    world_.stepFrames(30);
    // Half a second of free fall at earth gravity covers about 1.2 m, from 10 down to about 8.8,
    // so 9.2 leaves room for the solver's steps.
    EXPECT_LT(actorOf(stays)->getGlobalPosition().y, 9.2f);
    EXPECT_LT(actorOf(moved)->getGlobalPosition().y, 9.2f);
    const NxVec3 held = actorOf(hung)->getGlobalPosition();
    // The hinge's (9, 10, 0) below post at (0, 0, 20) gives (9, 10, 20). A joint fixed from the
    // old place would hold the body at z = 0.
    EXPECT_NEAR(held.x, 9.0f, 0.01f);
    EXPECT_NEAR(held.y, 10.0f, 0.01f);
    EXPECT_NEAR(held.z, 20.0f, 0.01f);
}

// A scene file nests at most 200,000 elements: the document, its scene and
// the leaves take three, the rest may be nested groups.
const int DEEPEST_CHAIN = 199997;

// depth nested plain groups below top; returns the bottom one.
TransformGroup* hangChain(TransformGroup* top, int depth)
{
    TransformGroup* bottom = top;
    // top counts as the first level, so depth 3 adds two groups and depth 1 returns top itself.
    // The loop keeps the helper's own stack use constant at such depths.
    for (int level = 1; level < depth; ++level) {
        TransformGroup* next = new TransformGroup("g");
        bottom->addChild(next);
        bottom = next;
    }
    return bottom;
}

TEST_F(PhysicsActorBuilderTest, TheDeepestTreeASceneFileHoldsBecomesActorsAndMoves)
{
    // A walk that called itself once per level would need nearly 200,000 nested calls here. The
    // test therefore takes such a tree through the queue, the build, the pose updates and the
    // deletion.
    ScenegraphPhysicsContext& context = world_.context();
    world_.stepFrames(1);  // a step runs: the subtree waits in the queue
    ASSERT_TRUE(context.simulationRunning_);

    // A compound whose child shape lies at the bottom of the chain, beside
    // a body of its own.
    TransformGroup* cart = new TransformGroup("cart");
    cart->setTranslation(Vector3(0, 10, 0));
    giveRigidBody(cart, PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_COMPOUND, 3);
    world_.root()->addChild(cart);
    TransformGroup* bottom = hangChain(cart, DEEPEST_CHAIN - 1);
    Shape* hull = world_.addBox("hull", Vector3(0, 0, 0), Vector3(1, 0.5f, 2),
                                PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_COMPOUND_CHILD, bottom, 1);
    // Lies at the same depth as hull but without the child flag, so the walk must part the two at
    // the very bottom: one goes to the cart's actor, the other gets its own.
    Shape* loose = world_.addBox("loose", Vector3(20, 0, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_DYNAMIC,
                                 bottom);
    context.addNode(cart);
    // The depth doesn't matter to the queue: the subtree waits as one entry, its top node.
    ASSERT_EQ(context.pendingNodes_.size(), 1u);

    world_.stepFrames(1);
    EXPECT_TRUE(context.pendingNodes_.empty());
    NxActor* actor = actorOf(cart);
    ASSERT_NE(actor, nullptr);
    ASSERT_EQ(actor->getNbShapes(), 1u);
    EXPECT_EQ(actor->getShapes()[0]->userData, static_cast<RawTransformGroup*>(hull));
    ASSERT_NE(actorOf(loose), nullptr);
    EXPECT_NE(actorOf(loose), actor);

    // Both fall, and their poses come back into the nodes at the bottom.
    world_.stepFrames(30);
    // The world matrix is read at the bottom node, so the cart's movement must have come down
    // through the whole chain for the height to drop from 10.
    EXPECT_LT(hull->getWorldMatrix().m[13], 9.5f);
    EXPECT_LT(loose->getWorldMatrix().m[13], 9.5f);
    // loose hangs below the cart in the tree but moves as a body of its own, so it must still be
    // at x = 20 in the world while the cart falls.
    EXPECT_NEAR(loose->getWorldMatrix().m[12], 20.0f, 0.01f);

    // A deep subtree still queued when the context goes is let go of.
    world_.stepFrames(1);
    ASSERT_TRUE(context.simulationRunning_);
    // This one is never linked below the root, so no parent will delete it and the test must do
    // so.
    TransformGroup* late = new TransformGroup("late");
    giveRigidBody(late, PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_COMPOUND, 3);
    world_.addBox("late box", Vector3(0, 0, 0), Vector3(1, 1, 1), PhysicsObject::FLAG_DYNAMIC,
                  hangChain(late, DEEPEST_CHAIN));
    context.addNode(late);
    ASSERT_EQ(context.pendingNodes_.size(), 1u);
    // The context goes while late is still queued, and the trees go after it, so their deletion
    // has to work without a context. The local reference to it must not be used from here on.
    PhysicsHolder::deletePhysicsContext();
    delete late;
    delete cart;
}

// A node with the terrain class bit that is no terrain holds no heights.
class FakeTerrainNode : public TransformGroup {
public:
    // The bit is set on an ordinary group, so code that tells nodes apart by their kind bits takes
    // this one for terrain although it has no height data behind it.
    FakeTerrainNode() : TransformGroup("terrain") { addKindBits(EntityKind::TERRAIN_TRANSFORM_GROUP); }
};

TEST_F(PhysicsActorBuilderTest, ANodeWithTheTerrainBitButNoHeightsGetsNoActor)
{
    FakeTerrainNode* terrain = new FakeTerrainNode();
    giveRigidBody(terrain, PhysicsObject::FLAG_STATIC);
    world_.root()->addChild(terrain);

    world_.context().addNode(world_.root());

    EXPECT_EQ(actorOf(terrain), nullptr);
    // Finding no heights ends only the making of the actor; the node is still walked and marked.
    EXPECT_TRUE(terrain->getPhysicsObject()->isInScene());
}

TEST_F(PhysicsActorBuilderTest, CollectedGeometryKeepsWideIndicesAndScalesPoints)
{
    // Past 65536 vertices the indices are 32 bits wide.
    class WideMesh : public Geometry {
    public:
        WideMesh() : Geometry("wide", false)
        {
            MeshData* mesh = new MeshData();
            mesh->alloc(0, 65537);
            // Positions are three floats per vertex. The last vertex, number 65536, becomes (1, 2,
            // 0), so a wrong index or stride would show in the values read below.
            mesh->getPositions()[65536 * 3] = 1.0f;
            mesh->getPositions()[65536 * 3 + 1] = 2.0f;
            mesh->allocIndices(3);
            // 65536 is the first index that 16 bits can't hold: cut to that width it would become
            // 0 and the triangle would use vertex 0 twice.
            mesh->setIndex(0, 65536);
            mesh->setIndex(1, 0);
            mesh->setIndex(2, 1);
            setMeshData(mesh);
        }
        void draw(RenderContext&) override {}
        // The mesh has vertices 0 to 65536, so 70000 lies outside it, yet still fits the 32-bit
        // index.
        void breakIndex() { getMeshData()->setIndex(1, 70000); }
    };
    WideMesh geometry;
    std::vector<float> points;
    std::vector<uint32_t> indices;
    unsigned int vertexCount = 0;
    unsigned int triangleCount = 0;
    ASSERT_TRUE(world_.context().collectGeometry(Vector3(2, 3, 4), &geometry, true, points, indices, vertexCount,
                                                 triangleCount));
    EXPECT_EQ(vertexCount, 65537u);
    EXPECT_EQ(triangleCount, 1u);
    // The points come out four floats apart, while the mesh stores three per vertex, so the last
    // point starts at 65536 x 4.
    ASSERT_EQ(points.size(), 65537u * 4);
    // The scale (2, 3, 4) is applied per axis: x is 1 x 2 = 2, and y in the next line is 2 x 3 =
    // 6.
    EXPECT_FLOAT_EQ(points[65536 * 4], 2.0f);
    EXPECT_FLOAT_EQ(points[65536 * 4 + 1], 6.0f);
    EXPECT_EQ(indices, (std::vector<uint32_t>{65536, 0, 1}));
    // An index past the vertices would make the cooker read past the points.
    geometry.breakIndex();
    // The vectors still hold the first call's results when they are passed again; after a refusal
    // only the return value is looked at.
    EXPECT_FALSE(world_.context().collectGeometry(Vector3(1, 1, 1), &geometry, false, points, indices, vertexCount,
                                                  triangleCount));
}

TEST(UserMemoryStreamTest, ReadsBackWhatWasStoredAndZerosPastTheEnd)
{
    UserMemoryStream stream;
    // The store calls return the stream, so they can be chained. No type is checked on reading, so
    // the reads below have to follow the same order.
    stream.storeByte(0xAB).storeWord(0x1234).storeDword(0xDEADBEEF).storeFloat(1.5f).storeDouble(-2.25);
    const char text[] = "hull";
    stream.storeBuffer(text, 4);
    // The sizes add up to 23 bytes. The first byte alone makes the buffer grow to 1 + 4096 = 4097,
    // and the other 22 fit into that.
    EXPECT_EQ(stream.getSize(), 1u + 2u + 4u + 4u + 8u + 4u);
    // Grown once, to the needed size plus 4096.
    EXPECT_EQ(stream.getCapacity(), 1u + 4096u);

    EXPECT_EQ(stream.readByte(), 0xAB);
    EXPECT_EQ(stream.readWord(), 0x1234);
    EXPECT_EQ(stream.readDword(), 0xDEADBEEFu);
    EXPECT_FLOAT_EQ(stream.readFloat(), 1.5f);
    EXPECT_DOUBLE_EQ(stream.readDouble(), -2.25);
    // Filled with ones, so that the zeros expected in the last two places must have been written
    // by the stream.
    char back[6] = {1, 1, 1, 1, 1, 1};
    // Only four bytes are left when six are asked for: the four are delivered and the rest of the
    // target is zeroed.
    stream.readBuffer(back, 6);
    EXPECT_EQ(std::string(back, 4), "hull");
    EXPECT_EQ(back[4], 0);
    EXPECT_EQ(back[5], 0);
    EXPECT_EQ(stream.readDword(), 0u);
    // Reading past the end leaves the offset at the size, rather than moving it on by the bytes
    // that were asked for.
    EXPECT_EQ(stream.getReadOffset(), stream.getSize());
}

TEST(UserMemoryStreamTest, GrowsPastItsCapacityKeepingTheReadPosition)
{
    UserMemoryStream stream;
    // Four bytes give a capacity of 4 + 4096 = 4100, which the block of 5000 below is large enough
    // to exceed.
    stream.storeDword(7);
    EXPECT_EQ(stream.readDword(), 7u);
    std::vector<uint8_t> block(5000, 0x5A);
    stream.storeBuffer(block.data(), static_cast<NxU32>(block.size()));
    // The needed size is 4 + 5000 = 5004, and the same 4096 is added on top, giving 9100.
    EXPECT_EQ(stream.getCapacity(), 5004u + 4096u);
    // Growing may move the data, but the read position stays at 4, just behind the number already
    // read, so the next byte is the block's first.
    EXPECT_EQ(stream.readByte(), 0x5A);
    EXPECT_EQ(stream.getReadOffset(), 5u);
}

}  // namespace

namespace {

// A dynamic hull of any finite size: too small for a solid hull, or past
// the solver's extent, it is refused with a line (the latter naming the
// point and the bound) and gets no actor; in between it simulates with a
// finite pose. None ends the game.
struct HullExtentCase {
    // Half the edge of the cube, so its corners lie at plus and minus this value on the three
    // axes.
    float halfSize;
    bool hasActor;
    const char* line;  // null: none
};

// Prints the size for a failing case. The suite has no name generator, so GoogleTest tells the
// cases apart by number only.
void PrintTo(const HullExtentCase& c, std::ostream* out) { *out << "half size " << c.halfSize; }

class HullExtentTest : public PhysicsActorBuilderTest, public ::testing::WithParamInterface<HullExtentCase> {};

TEST_P(HullExtentTest, HullsPastTheSolversExtentAreRefused)
{
    const HullExtentCase& c = GetParam();
    RecordingLogSink log;
    Shape* shape = world_.addBox("crate", Vector3(0, 2, 0), Vector3(c.halfSize, c.halfSize, c.halfSize),
                                 PhysicsObject::FLAG_DYNAMIC);
    world_.context().addNode(world_.root());
    // Half a second of simulation, so that a hull which is accepted but upsets the solver has time
    // to show a pose that isn't finite.
    world_.stepFrames(30);
    NxActor* actor = actorOf(shape);
    // An EXPECT, not an ASSERT: the node's matrix and the log are checked for refused hulls too.
    EXPECT_EQ(actor != nullptr, c.hasActor) << c.halfSize;
    if (actor != nullptr) {
        EXPECT_TRUE(actor->getGlobalPose().isFinite()) << c.halfSize;
        EXPECT_TRUE(actor->getLinearVelocity().isFinite()) << c.halfSize;
    }
    // The node's matrix must stay finite whether or not an actor was made, since a bad pose would
    // be written back into it.
    for (float v : shape->getWorldMatrix().m)
        EXPECT_TRUE(std::isfinite(v)) << c.halfSize;
    // A hull has to be refused before it reaches the solver; a logged crash that was caught would
    // count as a failure here.
    EXPECT_FALSE(log.contains("Physics: Crash"));
    if (c.line != nullptr)
        EXPECT_TRUE(log.contains(c.line)) << log.text();
    else
        EXPECT_FALSE(log.contains("crate failed")) << log.text();
}

// The bound is inclusive and measured from the hull's own origin: 1e6 passes even though the box
// sits at y = 2. At the small end, a half size of 1e-22 gives a volume of 8e-66, below what a
// float can hold. At the large end 3e38 is still finite, but the full edge of 6e38 is not. The
// messages show a negative distance because the point they name lies on the negative side, and
// they round to six digits.
INSTANTIATE_TEST_SUITE_P(
    FiniteExtremes, HullExtentTest,
    ::testing::Values(
        HullExtentCase{1e-45f, false, "Physics: crate failed. Too many vertices or bad geometry.\n"},
        HullExtentCase{1e-30f, false, "Physics: crate failed. Too many vertices or bad geometry.\n"},
        HullExtentCase{1e-22f, false, "Physics: crate failed. Too many vertices or bad geometry.\n"},
        HullExtentCase{1e-3f, true, nullptr}, HullExtentCase{1e5f, true, nullptr},
        HullExtentCase{1e6f, true, nullptr},
        HullExtentCase{2e6f, false, "Physics: crate failed. A hull point lies -2e+06 m out, beyond 1e+06.\n"},
        HullExtentCase{2147483647.0f, false,
                       "Physics: crate failed. A hull point lies -2.14748e+09 m out, beyond 1e+06.\n"},
        HullExtentCase{1e30f, false, "Physics: crate failed. A hull point lies -1e+30 m out, beyond 1e+06.\n"},
        HullExtentCase{3e38f, false, "Physics: crate failed. A hull point lies -3e+38 m out, beyond 1e+06.\n"}));

}  // namespace
