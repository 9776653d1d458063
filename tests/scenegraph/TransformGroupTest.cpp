// Transform groups: lazy world matrices and bounding channels, the walks that
// invalidate them, pose keeping, and translation/rotation/scale against a
// directly set local matrix.
#include "FakePhysicsHooks.h"
#include "NodeEventRecorder.h"

#include "scenegraph/TransformGroup.h"

#include "base/math/MathUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Moves small trees of groups and compares what they report with positions worked out by hand or
// matrices composed through MathUtil. Many tests read a world value first so that it is cached,
// then move a node and read again, which exposes a missed invalidation as a stale result.
// Recorders log the sender and order of events, CountingGroup counts the work done on volumes, and
// the physics hooks supply objects whose flags a test can set. Roots mostly live on the stack and
// delete the heap children added to them.
Matrix4 compose(const Vector3& t, const Vector3& r, const Vector3& s)
{
    Matrix4 m;
    MathUtil::composeTransform(m, t, r, s);
    return m;
}

Matrix4 translation(float x, float y, float z)
{
    // The scale has to be given as one, since a default Vector3 is zero and would collapse the
    // matrix.
    return compose(Vector3(x, y, z), Vector3(), Vector3(1, 1, 1));
}

Vector3 worldTranslation(RawTransformGroup& node)
{
    // This is a real read: it brings the node's world matrix up to date, so calling the helper
    // changes what is cached. The translation sits in elements 12 to 14 of the column-major
    // matrix.
    const Matrix4& m = node.getWorldMatrix();
    return Vector3(m[12], m[13], m[14]);
}

void expectNear(const Vector3& expected, const Vector3& actual, float tolerance = 1e-4f)
{
    // The tolerance is absolute and applies to each component. Passing 0 demands equal values.
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

void expectNear(const Matrix4& expected, const Matrix4& actual, float tolerance = 1e-4f)
{
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(expected[i], actual[i], tolerance) << "element " << i;
    }
}

// A group that adds a sphere of its own to each channel (radius 1, 2, 3 at
// the local origin) and counts rebuilds and invalidation calls.
class CountingGroup : public TransformGroup {
public:
    explicit CountingGroup(const std::string& name) : TransformGroup(name) {}

    void invalidateBoundingVolumes() override
    {
        // Counts each call that reaches this group, whether from its own move or from a child's,
        // and leaves the work to the base class.
        ++volumeInvalidations;
        TransformGroup::invalidateBoundingVolumes();
    }

    // One counter for each channel, so a test can tell that building one channel left the others
    // alone.
    int rebuilds[NUM_BOUNDING_CHANNELS] = {0, 0, 0};
    int volumeInvalidations = 0;

protected:
    void addOwnBoundingVolume(int channel, BoundingSphere& volume) override
    {
        ++rebuilds[channel];
        // The radii are 1, 2 and 3 for channels 0, 1 and 2, so a mixed-up channel shows in the
        // result.
        BoundingSphere own(Vector3(), float(channel + 1));
        // The sphere is merged through the local matrix, so the volume from getBoundingVolume lies
        // in the parent's space and moves with the group's own translation.
        volume.merge(own, &getLocalMatrix());
    }
};

// Keeps order and repeats, so a comparison catches a wrong sequence as well as a node told twice.
std::vector<std::string> senders(const std::vector<RecordedNodeEvent>& log)
{
    std::vector<std::string> result;
    for (const RecordedNodeEvent& e : log) {
        result.push_back(e.sender);
    }
    return result;
}

} // namespace

TEST(TransformGroupTest, WorldMatrixIsParentWorldTimesLocal)
{
    TransformGroup parent("p");
    TransformGroup* child = new TransformGroup("c");
    parent.addChild(child);
    parent.setTRS(Vector3(1, 0, 0), Vector3(0, 0, MathUtil::PI / 2), Vector3(2, 2, 2));
    // The offset (1, 0, 0) is doubled to (2, 0, 0), turned to (0, 2, 0) and shifted by the
    // parent's (1, 0, 0), giving (1, 2, 0).
    child->setTranslation(Vector3(1, 0, 0));

    // The child's offset is rotated a quarter turn about z and doubled.
    expectNear(Vector3(1, 2, 0), worldTranslation(*child));

    Matrix4 expected;
    // The parent comes first in the product. The rotation and scale make the swapped order give
    // another result.
    MathUtil::multiply(expected, parent.getLocalMatrix(), child->getLocalMatrix());
    expectNear(expected, child->getWorldMatrix());
}

TEST(TransformGroupTest, NodeWithoutParentHasLocalAsWorld)
{
    CountingGroup node("n");
    node.setTRS(Vector3(3, 4, 5), Vector3(0.1f, 0.2f, 0.3f), Vector3(1, 2, 1));
    // Zero tolerance: without a parent the world matrix must hold the very same numbers, and so
    // must the volumes below.
    expectNear(node.getLocalMatrix(), node.getWorldMatrix(), 0.0f);
    for (int channel = 0; channel < 3; ++channel) {
        BoundingVolume* local = node.getBoundingVolume(channel);
        BoundingVolume* world = node.getWorldBoundingVolume(channel);
        expectNear(local->getCenter(), world->getCenter(), 0.0f);
        EXPECT_EQ(local->getRadius(), world->getRadius());
    }
}

TEST(TransformGroupTest, WorldMatrixIsCachedUntilAnAncestorMoves)
{
    TransformGroup root("root");
    TransformGroup* child = new TransformGroup("c");
    root.addChild(child);
    // The read computes the matrix and clears the dirty flag, which gives the move below something
    // to invalidate.
    child->getWorldMatrix();
    EXPECT_FALSE(child->hasNodeFlags(ScenegraphNode::FLAG_WORLD_MATRIX_DIRTY));

    root.setTranslation(Vector3(0, 7, 0));
    // Moving the root only marks the child. The new matrix is worked out at the read that follows.
    EXPECT_TRUE(child->hasNodeFlags(ScenegraphNode::FLAG_WORLD_MATRIX_DIRTY |
                                    ScenegraphNode::FLAG_WORLD_BOUNDS_DIRTY_ALL));
    expectNear(Vector3(0, 7, 0), worldTranslation(*child));
}

TEST(TransformGroupTest, EveryMoveTellsTheWholeSubtreeWhetherOrNotItWasRead)
{
    std::vector<RecordedNodeEvent> log;
    NodeEventRecorder recorder("world", &log);
    TransformGroup root("root");
    TransformGroup* a = new TransformGroup("a");
    TransformGroup* b = new TransformGroup("b");
    root.addChild(a);
    a->addChild(b);
    for (TransformGroup* n : {&root, a, b}) {
        // All three nodes share one recorder, so the log shows the order across nodes: ancestors
        // before descendants.
        n->addWorldTransformListener(&recorder);
    }
    // The three rounds start from different states: b has been read before the first, nothing
    // before the second, and only a before the third.
    b->getWorldMatrix();

    root.setTranslation(Vector3(1, 0, 0));
    EXPECT_EQ((std::vector<std::string>{"root", "a", "b"}), senders(log));

    // Nothing was recomputed since: the listeners still hear of the move.
    log.clear();
    root.setTranslation(Vector3(2, 0, 0));
    EXPECT_EQ((std::vector<std::string>{"root", "a", "b"}), senders(log));

    // Only a recomputed: b, still dirty, is told as well.
    log.clear();
    a->getWorldMatrix();
    root.setTranslation(Vector3(3, 0, 0));
    EXPECT_EQ((std::vector<std::string>{"root", "a", "b"}), senders(log));
    // b was last read before the first move, and must now show the third one.
    expectNear(Vector3(3, 0, 0), worldTranslation(*b));
}

// A world volume read while the node's world matrix was not (a culled
// shape's case) must not hide the node from the next move of an ancestor.
TEST(TransformGroupTest, WorldVolumeFollowsAnAncestorMoveAfterAReadWithoutTheMatrix)
{
    TransformGroup root("root");
    TransformGroup* a = new TransformGroup("a");
    CountingGroup* b = new CountingGroup("b");
    root.addChild(a);
    a->addChild(b);
    b->setTranslation(Vector3(40, 0, 0));
    for (int step = 1; step <= 3; ++step) {
        // The loop reads only the volume and never asks for the matrix. The centre is at 40, 50
        // and 60 in steps 1 to 3, and the last move to 30 makes it 70 after the loop.
        expectNear(Vector3(40.0f + 10.0f * (step - 1), 0, 0), b->getWorldBoundingVolume(0)->getCenter());
        a->setTranslation(Vector3(10.0f * step, 0, 0));
    }
    expectNear(Vector3(70, 0, 0), b->getWorldBoundingVolume(0)->getCenter());
}

TEST(TransformGroupTest, TransformEventsCarryTheirArg)
{
    std::vector<RecordedNodeEvent> log;
    NodeEventRecorder local("local", &log);
    NodeEventRecorder world("world", &log);
    TransformGroup parent("p");
    TransformGroup* child = new TransformGroup("c");
    parent.addChild(child);
    parent.addLocalTransformListener(&local);
    parent.addWorldTransformListener(&world);
    child->addLocalTransformListener(&local);
    child->addWorldTransformListener(&world);
    child->getWorldMatrix();

    // The second argument travels with the events, down to the world event that the child sends.
    parent.setLocalMatrix(translation(1, 2, 3), 42);

    // Three events and not four: the child's local matrix did not change, so it sends only a world
    // event.
    ASSERT_EQ(3u, log.size());
    const char* expected[][2] = {{"local", "p"}, {"world", "p"}, {"world", "c"}};
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(expected[i][0], log[i].tag);
        EXPECT_EQ(expected[i][1], log[i].sender);
        EXPECT_EQ(42u, ScenegraphNode::eventArg(log[i].arg1));
        EXPECT_EQ(nullptr, log[i].arg2);
    }
    EXPECT_EQ(ScenegraphNode::localTransformEventId, log[0].eventId);
    EXPECT_EQ(ScenegraphNode::worldTransformEventId, log[1].eventId);
}

TEST(TransformGroupTest, ChannelsAreBuiltLazilyAndSeparately)
{
    CountingGroup root("root");
    CountingGroup* child = new CountingGroup("child");
    root.addChild(child);
    child->setTranslation(Vector3(10, 0, 0));

    for (int channel = 0; channel < 3; ++channel) {
        BoundingVolume* volume = root.getBoundingVolume(channel);
        // Own sphere r at the origin merged with the child's r at x = 10.
        const float r = float(channel + 1);
        // For channel 0 the spheres of radius 1 at x = 0 and x = 10 span -1 to 11, which gives
        // radius 6 around x = 5.
        EXPECT_NEAR(5.0f + r, volume->getRadius(), 1e-4f) << channel;
        expectNear(Vector3(5, 0, 0), volume->getCenter());
    }
    // A second request rebuilds nothing.
    root.getBoundingVolume(0);
    root.getBoundingVolume(2);
    // Channel 0 was asked for twice, in the loop and again after it, but built once.
    EXPECT_EQ(1, root.rebuilds[0]);
    EXPECT_EQ(1, root.rebuilds[2]);
    // The child was never asked directly. Building the root's channel built the child's as well.
    EXPECT_EQ(1, child->rebuilds[1]);

    root.setTranslation(Vector3(0, 0, 100));
    BoundingVolume* world = child->getWorldBoundingVolume(1);
    expectNear(Vector3(10, 0, 100), world->getCenter());
    // The child has only its own sphere in channel 1, so the radius is 2. The centre joins its own
    // x = 10 with the root's z = 100.
    EXPECT_NEAR(2.0f, world->getRadius(), 1e-5f);
    // Moving the root dirtied the child's world volumes only.
    EXPECT_EQ(1, child->rebuilds[1]);
}

TEST(TransformGroupTest, VolumeInvalidationStopsAtTheFirstDirtyAncestor)
{
    CountingGroup root("root");
    CountingGroup* a = new CountingGroup("a");
    CountingGroup* b = new CountingGroup("b");
    root.addChild(a);
    a->addChild(b);
    // Builds channel 0 along the whole chain. One built channel is enough for the next
    // invalidation to pass through a and reach the root.
    root.getBoundingVolume(0);
    // Building the tree may already have counted calls, so counting starts afresh here.
    root.volumeInvalidations = a->volumeInvalidations = 0;

    b->setTranslation(Vector3(1, 0, 0));
    EXPECT_EQ(1, a->volumeInvalidations);
    EXPECT_EQ(1, root.volumeInvalidations);
    // The walk marks all channels dirty, not just the one that had been built.
    EXPECT_TRUE(root.hasNodeFlags(ScenegraphNode::FLAG_BOUNDS_DIRTY_ALL));

    // b's own volumes rebuilt, a still dirty: the walk ends at a.
    b->getBoundingVolume(0);
    b->setTranslation(Vector3(2, 0, 0));
    // a is told a second time but was still dirty from the first move, so it does not pass the
    // call on and the root stays at one. This relies on a dirty node having dirty ancestors.
    EXPECT_EQ(2, a->volumeInvalidations);
    EXPECT_EQ(1, root.volumeInvalidations);

    // Spheres of radius 1 at x = 0 (root and a) and x = 2 (b).
    EXPECT_NEAR(2.0f, root.getBoundingVolume(0)->getRadius(), 1e-4f);
    // The spheres span x from -1 to 3, hence radius 2 around x = 1.
    expectNear(Vector3(1, 0, 0), root.getBoundingVolume(0)->getCenter());
}

TEST(TransformGroupTest, DetachedChildsWorldMatrixIsItsLocalMatrix)
{
    TransformGroup parent("p");
    TransformGroup* child = new TransformGroup("c");
    parent.addChild(child);
    parent.setTranslation(Vector3(5, 5, 5));
    child->setTranslation(Vector3(1, 0, 0));
    expectNear(Vector3(6, 5, 5), worldTranslation(*child));

    // With false the child is detached but not deleted, so the test takes ownership of it on the
    // next line.
    parent.removeChild(child, false);
    std::unique_ptr<TransformGroup> owned(child);
    // The world matrix cached under the parent, at (6, 5, 5), must not survive the detachment.
    expectNear(Vector3(1, 0, 0), worldTranslation(*child));
}

TEST(TransformGroupTest, ChildThatDoesNotInheritKeepsItsWorldPose)
{
    std::vector<RecordedNodeEvent> log;
    NodeEventRecorder recorder("local", &log);
    TransformGroup parent("p");
    TransformGroup* child = new TransformGroup("c");
    parent.addChild(child);
    parent.setTranslation(Vector3(1, 0, 0));
    child->setTranslation(Vector3(0, 2, 0));
    child->setInheritTransform(false);
    EXPECT_EQ(RawTransformGroup::TRANSFORM_FLAG_NO_INHERIT, child->getTransformFlags());
    // Turning inheritance off does not move the child. This is the pose that it must keep.
    expectNear(Vector3(1, 2, 0), worldTranslation(*child));
    // Added only now, so that the setup above leaves nothing in the log.
    child->addLocalTransformListener(&recorder);

    // The rotation matters: keeping the pose takes a new local rotation as well as a new
    // translation.
    parent.setTRS(Vector3(5, 0, 0), Vector3(0, 0, 0.5f), Vector3(1, 1, 1));

    expectNear(Vector3(1, 2, 0), worldTranslation(*child));
    // The child stays put in the world because its local matrix is rewritten, and its local
    // listeners hear of that once.
    EXPECT_EQ(1u, log.size());
    // The rewrite sets the matrix directly, so the stored translation, rotation and scale no
    // longer match it.
    EXPECT_TRUE(child->isTRSStale());

    child->setInheritTransform(true);
    EXPECT_EQ(0u, child->getTransformFlags());
}

TEST(TransformGroupTest, PhysicsPoseWritesKeepChildrenOnlyUnderJointObjects)
{
    struct Case {
        uint32_t physicsFlags;
        uint32_t arg;
        bool childrenStay;
    };
    // Children stay only if the joint flag and the physics argument come together. The other rows
    // lack one of the two or both.
    const Case cases[] = {
        {RawTransformGroup::PHYSICS_FLAG_JOINT, RawTransformGroup::physicsPoseUpdateArg, true},
        {RawTransformGroup::PHYSICS_FLAG_JOINT, 0, false},
        {0x41, RawTransformGroup::physicsPoseUpdateArg, false},
        {0, 0, false},
    };
    // Declared before the groups, so the hooks are in place when a group gets its physics object
    // and still there when it deletes it.
    FakePhysicsHooks hooks;
    for (const Case& c : cases) {
        TransformGroup parent("p");
        FakePhysicsHooks::record(parent.getPhysicsObject())->flags = c.physicsFlags;
        TransformGroup* child = new TransformGroup("c");
        parent.addChild(child);
        child->setTranslation(Vector3(0, 1, 0));
        // Gives the child a computed world pose at (0, 1, 0) before the parent moves.
        child->getWorldMatrix();
        std::vector<RecordedNodeEvent> log;
        NodeEventRecorder recorder("world", &log);
        child->addWorldTransformListener(&recorder);

        parent.setLocalMatrix(translation(4, 0, 0), c.arg);

        // The parent moves to x = 4. A child that stays is still at (0, 1, 0), and one that
        // follows lands at (4, 1, 0).
        Vector3 expected = c.childrenStay ? Vector3(0, 1, 0) : Vector3(4, 1, 0);
        expectNear(expected, worldTranslation(*child));
        // World listeners are told once in each case, even when the child ends up where it was.
        ASSERT_EQ(1u, log.size());
        EXPECT_EQ(c.arg, ScenegraphNode::eventArg(log[0].arg1));
    }
}

TEST(TransformGroupTest, KeptPosesSurviveSeveralChangesBeforeAWorldRead)
{
    // The child sits at x = 1 in world space. Its parent moves to 10 and to
    // 20 with no world read between: the child must still be at 1, also
    // when the moving node is its grandparent, or a joint written twice by
    // the physics step.
    enum Mover { PARENT, GRANDPARENT, JOINT };
    FakePhysicsHooks hooks;
    for (Mover mover : {PARENT, GRANDPARENT, JOINT}) {
        TransformGroup top("top");
        TransformGroup* parent = new TransformGroup("parent");
        top.addChild(parent);
        TransformGroup* child = new TransformGroup("child");
        parent->addChild(child);
        child->setTranslation(Vector3(1, 0, 0));
        if (mover == JOINT)
            FakePhysicsHooks::record(parent->getPhysicsObject())->flags = RawTransformGroup::PHYSICS_FLAG_JOINT;
        else
            child->setInheritTransform(false);
        // This read settles the world pose to be kept before the moves begin.
        expectNear(Vector3(1, 0, 0), worldTranslation(*child));

        // For GRANDPARENT the parent keeps its local matrix and is carried along by top, so the
        // change reaches the child through a node that did not itself move.
        TransformGroup* moving = mover == GRANDPARENT ? &top : parent;
        const uint32_t arg = mover == JOINT ? RawTransformGroup::physicsPoseUpdateArg : 0;
        moving->setLocalMatrix(translation(10, 0, 0), arg);
        // No read comes between the two writes. The pose to keep must still be the one at x = 1
        // and not one worked out from the half-finished state.
        moving->setLocalMatrix(translation(20, 0, 0), arg);

        expectNear(Vector3(1, 0, 0), worldTranslation(*child));
        // The moving node ends at x = 20, so the child needs a local x of 1 - 20 = -19 to stay at
        // 1.
        EXPECT_NEAR(-19.0f, child->getTranslation().x, 1e-4f) << mover;
        // Moving again after the read behaves the same.
        moving->setLocalMatrix(translation(5, 0, 0), arg);
        moving->setLocalMatrix(translation(7, 0, 0), arg);
        expectNear(Vector3(1, 0, 0), worldTranslation(*child));
    }
}

TEST(TransformGroupTest, AKeptPoseSurvivesAParentMovedAndThenReparented)
{
    TransformGroup a("a");
    TransformGroup b("b");
    b.setTranslation(Vector3(0, 3, 0));
    TransformGroup* parent = new TransformGroup("parent");
    a.addChild(parent);
    TransformGroup* child = new TransformGroup("child");
    parent->addChild(child);
    child->setTranslation(Vector3(1, 0, 0));
    child->setInheritTransform(false);
    expectNear(Vector3(1, 0, 0), worldTranslation(*child));

    // Not followed by a read, so the kept pose is still pending when the parent changes trees.
    parent->setTranslation(Vector3(10, 0, 0));
    // False keeps the parent alive with its child, so that b can take it over.
    a.removeChildAt(0, false);
    b.addChild(parent);
    expectNear(Vector3(1, 0, 0), worldTranslation(*child));
    // The parent itself does inherit, so its own x of 10 joins the y of 3 from b.
    expectNear(Vector3(10, 3, 0), worldTranslation(*parent));
}

TEST(TransformGroupTest, NodesOwnAndDeleteTheirPhysicsObjects)
{
    // The inner block ends the node's life before the counts are compared, while the hooks still
    // exist.
    FakePhysicsHooks hooks;
    {
        TransformGroup node("n");
        ASSERT_NE(nullptr, node.getPhysicsObject());
        EXPECT_EQ(0u, node.getPhysicsObjectFlags());
        // The node takes ownership of the new object and deletes the one it was created with,
        // hence one deletion at this point.
        node.setPhysicsObject(FakePhysicsHooks::make(0x41, &node));
        EXPECT_EQ(1, FakePhysicsHooks::deleted);
        EXPECT_EQ(0x41u, node.getPhysicsObjectFlags());
    }
    // One object came with the node and one from make. Both are gone after the block.
    EXPECT_EQ(2, FakePhysicsHooks::created);
    EXPECT_EQ(2, FakePhysicsHooks::deleted);
}

TEST(TransformGroupTest, DirectMatrixMakesTRSStaleAndReadsReDeriveThem)
{
    struct Case {
        Vector3 t, r, s, expectedScale;
    };
    // The second case has x and y scales within 0.000004 of one, which must be read back as
    // exactly 1.
    const Case cases[] = {
        {Vector3(1, 2, 3), Vector3(0.3f, -0.2f, 1.1f), Vector3(2, 3, 4), Vector3(2, 3, 4)},
        {Vector3(-5, 0, 9), Vector3(0, 0.7f, 0), Vector3(1.000004f, 0.999996f, 0.5f),
         Vector3(1, 1, 0.5f)},
    };
    for (const Case& c : cases) {
        TransformGroup node("n");
        node.setLocalMatrix(compose(c.t, c.r, c.s));
        EXPECT_TRUE(node.isTRSStale());
        // The first read after a direct matrix derives the values again and clears the stale mark.
        expectNear(c.t, node.getTranslation());
        expectNear(c.r, node.getRotation());
        EXPECT_FALSE(node.isTRSStale());
        const Vector3& scale = node.getScale();
        expectNear(c.expectedScale, scale);
        // The tolerance above would also accept 1.000004, so the rounding to one needs this exact
        // comparison.
        if (c.expectedScale.x == 1.0f) {
            EXPECT_EQ(1.0f, scale.x);
            EXPECT_EQ(1.0f, scale.y);
        }
    }
}

TEST(TransformGroupTest, SetterAfterDirectMatrixKeepsTheMatrixsRotationAndScale)
{
    TransformGroup node("n");
    const Vector3 r(0.2f, 0.4f, -0.6f);
    const Vector3 s(2, 1, 3);
    node.setLocalMatrix(compose(Vector3(1, 1, 1), r, s));

    // The setter has to derive rotation and scale from the matrix before it composes a new one.
    // Otherwise it would write back the values from before setLocalMatrix.
    node.setTranslation(Vector3(7, 8, 9));

    EXPECT_FALSE(node.isTRSStale());
    expectNear(compose(Vector3(7, 8, 9), r, s), node.getLocalMatrix());
}

TEST(TransformGroupTest, AlignToWorldMatrixKeepsScale)
{
    TransformGroup parent("p");
    TransformGroup* child = new TransformGroup("c");
    parent.addChild(child);
    // The turned and shifted parent makes the child's local matrix differ from the target, so
    // copying the target into it would fail.
    parent.setTRS(Vector3(3, 0, 0), Vector3(0, 0.5f, 0), Vector3(1, 1, 1));
    child->setTRS(Vector3(1, 1, 1), Vector3(0.1f, 0, 0), Vector3(2, 2, 2));

    // The target has unit scale while the child has 2. Position and rotation come from the target
    // and the scale from the child.
    Matrix4 target = compose(Vector3(10, 20, 30), Vector3(0, 0, 1.0f), Vector3(1, 1, 1));
    child->alignToWorldMatrix(target);

    expectNear(compose(Vector3(10, 20, 30), Vector3(0, 0, 1.0f), Vector3(2, 2, 2)),
               child->getWorldMatrix());
    expectNear(Vector3(2, 2, 2), child->getScale());
}

TEST(TransformGroupTest, PlaceAlongViewAxisMovesAlongTheWorldZAxis)
{
    TransformGroup node("n");
    // The scale of 3 must not stretch the distance: the node moves by 2 and not by 6, from x = 1
    // to x = 3.
    node.setTRS(Vector3(), Vector3(0, MathUtil::PI / 2, 0), Vector3(3, 3, 3));
    node.placeAlongViewAxis(Vector3(1, 1, 1), 2.0f);
    // A quarter turn about y takes the z axis to +x.
    expectNear(Vector3(3, 1, 1), worldTranslation(node));
    expectNear(Vector3(3, 3, 3), node.getScale());
}

TEST(TransformGroupTest, CopyTransformToCopiesAllButMaskCharacterSetAndListeners)
{
    FakePhysicsHooks hooks;
    std::vector<RecordedNodeEvent> log;
    NodeEventRecorder recorder("r", &log);
    TransformGroup source("s");
    source.setLocalMatrix(compose(Vector3(1, 2, 3), Vector3(0.1f, 0.2f, 0.3f), Vector3(2, 2, 2)));
    // The values set here differ from those of a plain group, so that a member left out of the
    // copy shows up.
    source.setTransformFlags(0x3);
    source.setViewDistance(55.0f);
    source.setObjectMask(0x4);
    source.setVisible(false);
    source.setCullOverride(true);
    source.addWorldTransformListener(&recorder);
    source.getUserAttributes().findOrCreate("k", UserAttribute::TYPE_INTEGER)->setInt(9);
    // Written to the source's physics record before cloning, to be found again on the object made
    // for the copy.
    FakePhysicsHooks::record(source.getPhysicsObject())->flags = 0x45;

    // The clone is a separate node that the caller must delete.
    std::unique_ptr<TransformGroup> copy(source.cloneNode());

    EXPECT_STREQ("s", copy->getName());
    expectNear(source.getLocalMatrix(), copy->getLocalMatrix());
    EXPECT_EQ(0x3u, copy->getTransformFlags());
    EXPECT_FLOAT_EQ(55.0f, copy->getViewDistance());
    // The source's mask of 0x4 is not taken over.
    EXPECT_EQ(0xffffu, copy->getObjectMask());
    EXPECT_FALSE(copy->isVisible());
    EXPECT_TRUE(copy->getCullOverride());
    EXPECT_TRUE(copy->getWorldTransformListeners().empty());
    ASSERT_NE(nullptr, copy->getUserAttributes().find("k"));
    EXPECT_EQ(9, copy->getUserAttributes().find("k")->getInt());
    FakePhysicsRecord* physics = FakePhysicsHooks::record(copy->getPhysicsObject());
    EXPECT_EQ(FakePhysicsHooks::record(source.getPhysicsObject()), physics->clonedFrom);
    // The physics object is cloned from the source's but belongs to the copy. Sharing one object
    // would have two nodes delete it.
    EXPECT_EQ(copy.get(), physics->owner);
    EXPECT_EQ(0x45u, copy->getPhysicsObjectFlags());
}
