// The node tree: ownership, moving and removing children, deleting subtrees,
// class-mask walks, class names and the listener lists of scene nodes.
#include "NodeEventRecorder.h"

#include "scenegraph/Camera.h"
#include "scenegraph/LODTransformGroup.h"
#include "scenegraph/LightSource.h"
#include "scenegraph/Node.h"
#include "scenegraph/TransformGroup.h"

#include "base/util/ActionListener.h"
#include "base/util/EntityRegistry.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Turns nodes into names so that whole lists can be compared at once and a failure prints readable
// text. The nodes must still be alive.
std::vector<std::string> names(const std::vector<Node*>& nodes)
{
    std::vector<std::string> result;
    for (Node* node : nodes) {
        result.push_back(node->getName());
    }
    return result;
}

std::vector<std::string> childNames(const Node& node)
{
    return names(node.getChildren());
}

// The caller owns the light.
LightSource* makePointLight(const std::string& name)
{
    return new LightSource(name, LightSource::TYPE_POINT, true, true, false, 0.005f, 0.005f, 0.02f,
                           512, false, 1.0f, 2, 60.0f, 4.0f, 80.0f, 0.45f, 200.0f, 5.0f,
                           Vector3(1, 1, 1), Vector3(1, 1, 1));
}

} // namespace

TEST(NodeTest, AddingAChildOfAnotherParentMovesItAndDirtiesTheOldParentsBounds)
{
    TransformGroup a("a");
    TransformGroup b("b");
    TransformGroup* child = new TransformGroup("child");
    a.addChild(child);
    // Reading the volume clears the dirty bit. Without this the bit would still be set from
    // addChild, and the last check would pass whatever the move did.
    a.getBoundingVolume(0);
    ASSERT_FALSE(a.hasNodeFlags(ScenegraphNode::FLAG_BOUNDS_DIRTY));

    // addChild returns the child's index in its new parent. The move also passes ownership: b
    // deletes the child now, and a must have let go of it or it would be deleted twice.
    EXPECT_EQ(0, b.addChild(child));
    EXPECT_EQ(0u, a.getNumOfChildren());
    EXPECT_EQ(&b, child->getParent());
    EXPECT_TRUE(a.hasNodeFlags(ScenegraphNode::FLAG_BOUNDS_DIRTY));
}

TEST(NodeTest, ReAddingAChildMovesItToTheEnd)
{
    TransformGroup parent("p");
    Node* first = new TransformGroup("1");
    Node* second = new TransformGroup("2");
    Node* third = new TransformGroup("3");
    parent.addChild(first);
    parent.addChild(second);
    EXPECT_EQ(2, parent.addChild(third));

    // The child leaves the list before it is appended again, so the index is 2, not 3, and the
    // list does not grow.
    EXPECT_EQ(2, parent.addChild(third));
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), childNames(parent));

    // The others close up when the first leaves: 1, 2, 3 becomes 2, 3 and then 2, 3, 1.
    EXPECT_EQ(2, parent.addChild(first));
    EXPECT_EQ((std::vector<std::string>{"2", "3", "1"}), childNames(parent));
}

TEST(NodeTest, RemovingANodeThatIsNotAChildChangesNothing)
{
    TransformGroup parent("p");
    TransformGroup stranger("s");
    parent.addChild(new TransformGroup("c"));
    parent.getBoundingVolume(0);

    parent.removeChild(&stranger, false);
    // The parent has one child, so index 5 is out of range and must be ignored.
    parent.removeChildAt(5, false);

    EXPECT_EQ(1u, parent.getNumOfChildren());
    // A removal that found nothing must not cost a rebuild of the bounds either.
    EXPECT_FALSE(parent.hasNodeFlags(ScenegraphNode::FLAG_BOUNDS_DIRTY));
}

TEST(NodeTest, RemovedChildIsDetachedAndLivesOn)
{
    TransformGroup parent("p");
    TransformGroup* child = new TransformGroup("c");
    parent.addChild(child);
    parent.removeChildAt(0, false);
    // With false as the second argument the child is not deleted, so ownership falls to the
    // caller.
    std::unique_ptr<TransformGroup> owned(child);
    EXPECT_EQ(nullptr, child->getParent());
    EXPECT_EQ(0u, parent.getNumOfChildren());
}

TEST(NodeTest, DeletingAParentDeletesItsSubtreeChildrenFirst)
{
    std::vector<RecordedNodeEvent> log;
    NodeEventRecorder recorder("deleted", &log);
    TransformGroup* root = new TransformGroup("root");
    TransformGroup* middle = new TransformGroup("middle");
    TransformGroup* leaf = new TransformGroup("leaf");
    root->addChild(middle);
    middle->addChild(leaf);
    root->addChild(new TransformGroup("sibling"));
    // The ids are read while the nodes exist. After the delete the pointers dangle, and an id is
    // the one thing left to look up.
    const int ids[] = {root->getId(), middle->getId(), leaf->getId()};
    // Registered in another order than the nodes die in, so the log shows the order of deletion
    // and not that of registration.
    root->addListener(&recorder);
    leaf->addListener(&recorder);
    middle->addListener(&recorder);

    delete root;

    // Fatal, since the lines below index the log. The sibling has no listener, which is why four
    // nodes give three entries.
    ASSERT_EQ(3u, log.size());
    EXPECT_EQ("leaf", log[0].sender);
    EXPECT_EQ("middle", log[1].sender);
    EXPECT_EQ("root", log[2].sender);
    for (int id : ids) {
        EXPECT_EQ(nullptr, EntityRegistry::getInstance().findEntity(id));
    }
}

TEST(NodeTest, DeletingAGroupDeletesItsChildrenFirstToLast)
{
    // Children leave a dying group from the end of its list, so the list is
    // turned round first; the order they are told in must not turn with it.
    std::vector<RecordedNodeEvent> log;
    NodeEventRecorder recorder("deleted", &log);
    TransformGroup* group = new TransformGroup("group");
    const std::vector<std::string> order = {"a", "b", "c", "d", "e"};
    for (const std::string& name : order) {
        TransformGroup* child = new TransformGroup(name);
        group->addChild(child);
        child->addListener(&recorder);
        // Each child gets a leaf, so the log shows both orders at once: siblings from first to
        // last, and within each branch the leaf before its parent.
        TransformGroup* leaf = new TransformGroup(name + "-leaf");
        child->addChild(leaf);
        leaf->addListener(&recorder);
    }

    delete group;

    std::vector<std::string> told;
    for (const RecordedNodeEvent& event : log) {
        told.push_back(event.sender);
    }
    EXPECT_EQ((std::vector<std::string>{"a-leaf", "a", "b-leaf", "b", "c-leaf", "c", "d-leaf", "d", "e-leaf", "e"}),
              told);
}

TEST(NodeTest, DeletingAChildTakesItOutOfItsParent)
{
    TransformGroup parent("p");
    TransformGroup* child = new TransformGroup("c");
    // A neighbour on each side shows that the remaining children keep their order when the middle
    // one goes.
    parent.addChild(new TransformGroup("a"));
    parent.addChild(child);
    parent.addChild(new TransformGroup("b"));
    parent.getBoundingVolume(0);

    delete child;

    EXPECT_EQ((std::vector<std::string>{"a", "b"}), childNames(parent));
    EXPECT_TRUE(parent.hasNodeFlags(ScenegraphNode::FLAG_BOUNDS_DIRTY));
}

// A listener that runs a script and, as a game's may, deletes the parent of
// the node it was told of.
struct ParentDeletingListener : ActionListener {
    // An id and not a pointer: once the parent is gone the lookup gives null, while a pointer
    // would dangle.
    int parentId = 0;
    bool runsScript() const override { return true; }
    void onAction(Entity*, int, void*, void*) override
    {
        Entity* parent = EntityRegistry::getInstance().findEntity(parentId);
        if (parent != nullptr)
            Node::destroy(static_cast<Node*>(parent));
    }
};

TEST(NodeTest, AListenerOfANodeDeletedDirectlyMayDeleteItsFormerParent)
{
    // Both ways a node is deleted take it out of its parent before its
    // listeners run: the parent's destruction must not reach it again.
    for (const bool direct : {true, false}) {
        // On the heap, because the listener destroys it; a parent on the stack would be destroyed
        // twice.
        TransformGroup* parent = new TransformGroup("p");
        TransformGroup* child = new TransformGroup("c");
        TransformGroup* sibling = new TransformGroup("s");
        parent->addChild(child);
        parent->addChild(sibling);
        const int parentId = parent->getId(), siblingId = sibling->getId();
        ParentDeletingListener listener;
        listener.parentId = parentId;
        child->addListener(&listener);
        if (direct)
            delete child;
        else
            Node::destroy(child);
        EXPECT_EQ(EntityRegistry::getInstance().findEntity(parentId), nullptr) << direct;
        // The sibling shows that the parent's destruction ran in full, down to its remaining
        // children, although it began inside the deletion of another child.
        EXPECT_EQ(EntityRegistry::getInstance().findEntity(siblingId), nullptr) << direct;
    }
}

TEST(NodeTest, CyclicLinksAreRefusedWithALogLine)
{
    // Captures the log from here on, so it has to exist before the refused calls are made.
    RecordingLogSink sink;
    TransformGroup root("root");
    TransformGroup* child = new TransformGroup("child");
    root.addChild(child);

    // The three refusals: an ancestor as child, the node itself, and null. Each returns -1, and
    // the first two must leave the existing links as they were.
    EXPECT_EQ(-1, child->addChild(&root));
    EXPECT_EQ(-1, child->addChild(child));
    EXPECT_EQ(-1, root.addChild(nullptr));

    EXPECT_EQ(nullptr, root.getParent());
    EXPECT_EQ(&root, child->getParent());
    EXPECT_EQ(0u, child->getNumOfChildren());
    EXPECT_TRUE(sink.contains("cyclic"));
}

namespace {

// A delete listener that, told of its node's end, tries to put a new node
// (listening the same way) below the node's dying parent, as a "respawn on
// delete" game rule does; bounded, so a fault shows as a count, not a hang.
class RespawningListener : public ActionListener {
public:
    explicit RespawningListener(Node* parent) : parent_(parent) {}
    void onAction(Entity* sender, int eventId, void*, void*) override
    {
        // The event id is tested first, so told_ counts deletions alone. Past 50 of them nothing
        // more is spawned, which ends the chain if the parent ever accepts new nodes.
        if (eventId != Entity::getDeletedEventId() || ++told_ > 50) {
            return;
        }
        // Joined with the earlier result, so a single call that finds the parent unmarked makes it
        // false for good. The sibling's result on the next line is that of the latest call.
        parentDyingWhenTold_ = parentDyingWhenTold_ && parent_->isBeingDestroyed();
        // Reads the sibling, so it must still exist when the listener runs: choose one in a branch
        // that is deleted after the node listened to.
        siblingDyingWhenTold_ = sibling_ == nullptr || sibling_->isBeingDestroyed();
        auto* spawned = new TransformGroup(std::string("spawned by ") + sender->getName());
        // Added before the attach, so a spawned node that was accepted and then deleted would call
        // this listener again.
        spawned->addListener(this);
        // On refusal the node still belongs to the caller, and refused_ keeps it. On success the
        // parent owns it, and keeping it here too would delete it twice.
        if (parent_->addChild(spawned) < 0) {
            refused_.emplace_back(spawned);
        }
    }
    Node* parent_;
    const Node* sibling_ = nullptr;
    int told_ = 0;
    bool parentDyingWhenTold_ = true;
    bool siblingDyingWhenTold_ = false;
    std::vector<std::unique_ptr<TransformGroup>> refused_;
};

}  // namespace

TEST(NodeTest, ADyingSubtreeIsMarkedFirstAndCannotGrow)
{
    RecordingLogSink sink;
    TransformGroup* parent = new TransformGroup("parent");
    TransformGroup* first = new TransformGroup("first");
    TransformGroup* second = new TransformGroup("second");
    TransformGroup* grandchild = new TransformGroup("grandchild");
    parent->addChild(first);
    parent->addChild(second);
    second->addChild(grandchild);
    RespawningListener listener(parent);
    // The deepest node of the later branch: if it is marked when the first child's listener runs,
    // the whole subtree was marked before any of it was deleted.
    listener.sibling_ = grandchild;
    first->addListener(&listener);

    delete parent;

    // The first child's listener ran once: while it ran, the parent and
    // the rest of the subtree (not yet deleted) were already marked.
    EXPECT_EQ(1, listener.told_);
    EXPECT_TRUE(listener.parentDyingWhenTold_);
    EXPECT_TRUE(listener.siblingDyingWhenTold_);
    // Fatal, because the next line takes the first element.
    ASSERT_EQ(1u, listener.refused_.size());
    EXPECT_EQ(nullptr, listener.refused_[0]->getParent());
    EXPECT_TRUE(sink.contains("is being destroyed"));
    for (auto& spawned : listener.refused_) {
        // The refused nodes are freed as part of the listener's own destruction. Still registered,
        // they would call back into it then, and it holds a pointer to the deleted parent.
        spawned->removeListener(&listener);
    }
}

TEST(NodeTest, ANodeBeingDestroyedCannotBeAttached)
{
    RecordingLogSink sink;
    TransformGroup root("root");
    TransformGroup* dying = new TransformGroup("dying");
    TransformGroup* child = new TransformGroup("child");
    dying->addChild(child);
    // Marks the whole subtree but frees nothing, so its nodes can still be examined and offered to
    // another parent.
    dying->markSubtreeBeingDestroyed();

    EXPECT_TRUE(child->isBeingDestroyed());
    EXPECT_EQ(-1, root.addChild(dying));
    // The child is refused because of its own mark, and the attempt must not detach it: it stays
    // with its dying parent, which deletes it.
    EXPECT_EQ(-1, root.addChild(child));
    EXPECT_EQ(0u, root.getNumOfChildren());
    EXPECT_EQ(dying, child->getParent());
    EXPECT_TRUE(sink.contains("dying is being destroyed"));
    // The root refused the node, so nobody else owns it.
    delete dying;
}

TEST(NodeTest, CollectByClassMaskWalksInPreOrder)
{
    TransformGroup root("root");
    TransformGroup* a = new TransformGroup("a");
    Camera* camera = new Camera("cam1", 60, 1, 100);
    root.addChild(a);
    a->addChild(camera);
    a->addChild(new TransformGroup("a2"));
    root.addChild(new Camera("cam2", 60, 1, 100));

    std::vector<Node*> all;
    // Kind bits include those of the base classes, so a mask for the raw group also finds cameras.
    // Pre-order lists each node before its children, and a2 before cam2 because the branch of a is
    // finished first.
    Node::collectByClassMask(&root, EntityKind::RAW_TRANSFORM_GROUP, all);
    EXPECT_EQ((std::vector<std::string>{"root", "a", "cam1", "a2", "cam2"}), names(all));

    std::vector<Node*> cameras;
    Node::collectByClassMask(&root, EntityKind::CAMERA, cameras);
    EXPECT_EQ((std::vector<std::string>{"cam1", "cam2"}), names(cameras));
}

TEST(NodeTest, ClassNamesAndKindBits)
{
    const float distances[] = {0.0f, 10.0f};
    struct Case {
        std::unique_ptr<Node> node;
        const char* className;
        uint32_t kindBits;
    };
    // Each class adds bits to those of its base: 0x2, 0x32, 0x72, and from there 0x80 for the LOD
    // group, 0x8000 for the camera and 0x2000 for the light. The LOD group reports its base's
    // class name, so the bits are what tells the two apart.
    Case cases[] = {
        {std::make_unique<Node>("n"), "Node", 0x2},
        {std::make_unique<RawTransformGroup>("r"), "RawTransformGroup", 0x32},
        {std::make_unique<TransformGroup>("t"), "TransformGroup", 0x72},
        {std::make_unique<LODTransformGroup>("l", distances, 2), "TransformGroup", 0xF2},
        {std::make_unique<Camera>("c", 60, 1, 10), "Camera", 0x8072},
        {std::unique_ptr<Node>(makePointLight("p")), "Light", 0x2072},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.className, c.node->getClassName()) << c.node->getName();
        EXPECT_EQ(c.kindBits, c.node->getKindBits()) << c.node->getName();
    }
}

TEST(NodeTest, FreshNodeFlags)
{
    TransformGroup node("n");
    // In 0x1FD the low nine bits are all set except bit 1. The exact word is compared, so a new
    // default flag must be added here too.
    EXPECT_EQ(0x1FDu, node.getNodeFlags());
    EXPECT_TRUE(node.getOwnsChildren());
    EXPECT_EQ(0xffffu, node.getObjectMask());
    EXPECT_FLOAT_EQ(1.0e6f, node.getViewDistance());
}

namespace {

// Adds another recorder to the node's render list when it is first told.
class AddingListener : public ActionListener {
public:
    AddingListener(ScenegraphNode* node, ActionListener* toAdd) : node_(node), toAdd_(toAdd) {}
    void onAction(Entity*, int, void*, void*) override
    {
        // Adds the listener once; the pointer is then cleared, so later events do nothing.
        if (toAdd_ != nullptr) {
            node_->addRenderListener(toAdd_);
            toAdd_ = nullptr;
        }
    }

private:
    ScenegraphNode* node_;
    ActionListener* toAdd_;
};

} // namespace

TEST(NodeTest, RenderListenersAreToldInOrderWithThePassCamera)
{
    std::vector<RecordedNodeEvent> log;
    NodeEventRecorder first("first", &log);
    NodeEventRecorder second("second", &log);
    NodeEventRecorder late("late", &log);
    TransformGroup node("n");
    // Changes the list while it is being walked. The walk must survive the list's growth and still
    // reach the newcomer in the same round.
    AddingListener adder(&node, &late);
    node.addRenderListener(&first);
    node.addRenderListener(&adder);
    node.addRenderListener(&second);
    // The same listener twice in the list is told twice; duplicates are not filtered out.
    node.addRenderListener(&first);
    int cameraStandIn = 0;
    // The address is compared and not read, so any object will do. notifyRendered has to hand it
    // on untouched.
    PassCamera* camera = reinterpret_cast<PassCamera*>(&cameraStandIn);

    node.notifyRendered(camera);

    std::vector<std::string> tags;
    for (const RecordedNodeEvent& e : log) {
        tags.push_back(e.tag);
        EXPECT_EQ(ScenegraphNode::renderEventId, e.eventId);
        EXPECT_EQ("n", e.sender);
        EXPECT_EQ(nullptr, e.arg1);
        EXPECT_EQ(static_cast<void*>(camera), e.arg2);
    }
    // The adder writes nothing to the log, so it is missing here although it ran between first and
    // second.
    EXPECT_EQ((std::vector<std::string>{"first", "second", "first", "late"}), tags);
}

TEST(NodeTest, RemovingAListenerErasesOnlyItsFirstOccurrence)
{
    std::vector<RecordedNodeEvent> log;
    NodeEventRecorder a("a", &log);
    NodeEventRecorder b("b", &log);
    TransformGroup node("n");
    node.addWorldTransformListener(&a);
    node.addWorldTransformListener(&b);
    node.addWorldTransformListener(&a);
    // The list goes from a, b, a to b, a, then to b. The third call finds nothing and must leave b
    // in place.
    node.removeWorldTransformListener(&a);
    node.removeWorldTransformListener(&a);
    node.removeWorldTransformListener(&a);
    // Has the world matrix computed before the change. The log may hold one entry over both steps.
    node.getWorldMatrix();

    node.setLocalMatrix(Matrix4(), 3);

    ASSERT_EQ(1u, log.size());
    EXPECT_EQ("b", log[0].tag);
}

// One onAction receives every kind of event, and the id is what tells them apart.
TEST(NodeTest, EventIdsAreDistinct)
{
    EXPECT_NE(ScenegraphNode::renderEventId, ScenegraphNode::localTransformEventId);
    EXPECT_NE(ScenegraphNode::renderEventId, ScenegraphNode::worldTransformEventId);
    EXPECT_NE(ScenegraphNode::localTransformEventId, ScenegraphNode::worldTransformEventId);
    EXPECT_NE(Entity::getDeletedEventId(), ScenegraphNode::worldTransformEventId);
}
