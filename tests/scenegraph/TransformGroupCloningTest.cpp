// Subtree cloning: node kinds, structure, what is shared and what copied,
// and the failure of a character-set copy.
#include "scenegraph/Camera.h"
#include "scenegraph/LODTransformGroup.h"
#include "scenegraph/LightSource.h"
#include "scenegraph/Shape.h"
#include "scenegraph/TransformGroup.h"

#include "base/util/EntityRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// "name:Class(child,child)" of a subtree, for comparing shapes of trees.
std::string describe(const Node* node)
{
    // The class part is what getClassName returns, which can differ from the C++ type: a
    // LODTransformGroup reads as TransformGroup and a LightSource as Light.
    std::string text = std::string(node->getName()) + ":" + node->getClassName();
    if (node->getNumOfChildren() == 0) {
        return text;
    }
    text += "(";
    // Children are written in index order, so two equal strings also mean equal child order. A
    // leaf returned above without parentheses, as in "near:TransformGroup".
    for (unsigned i = 0; i < node->getNumOfChildren(); ++i) {
        text += (i ? "," : "") + describe(node->getChildAt(i));
    }
    return text + ")";
}

// root(camera, light, lod(near, far), shape(under), raw(hidden))
TransformGroup* buildTree()
{
    // The caller owns the returned root, and deleting it deletes all nodes added below.
    TransformGroup* root = new TransformGroup("root");
    root->setTranslation(Vector3(1, 2, 3));
    root->getUserAttributes().findOrCreate("tag", UserAttribute::TYPE_STRING)->setString("x");
    Camera* camera = new Camera("camera", 50.0f, 0.2f, 300.0f);
    root->addChild(camera);
    LightSource* light = new LightSource("light", LightSource::TYPE_SPOT, true, true, false,
                                         0.005f, 0.005f, 0.02f, 512, false, 8.0f, 2, 60.0f, 4.0f,
                                         80.0f, 0.45f, 200.0f, 5.0f, Vector3(1, 0, 0),
                                         Vector3(0, 1, 0));
    root->addChild(light);
    // One distance for each child in order: 0 for near and 25 for far.
    const float distances[] = {0, 25};
    LODTransformGroup* lod = new LODTransformGroup("lod", distances, 2);
    lod->addChild(new TransformGroup("near"));
    lod->addChild(new TransformGroup("far"));
    root->addChild(lod);
    // Without a geometry and bones this shape takes the plain path, with no skeleton to rebind.
    Shape* shape = new Shape("shape", nullptr);
    shape->addChild(new TransformGroup("under"));
    root->addChild(shape);
    // A RawTransformGroup that is not a TransformGroup: cloning leaves it out together with its
    // child, so the source root has five children and its copy four. Keeping it last leaves the
    // indices of the others equal in both trees.
    RawTransformGroup* raw = new RawTransformGroup("raw");
    raw->addChild(new TransformGroup("hidden"));
    root->addChild(raw);
    return root;
}

// Used only through its address in place of a CharacterSet. It lives on the test's stack, so the
// releaser counts the release and deletes nothing.
struct FakeCharacterSet {
    int releases = 0;
};

FakeCharacterSet* fakeSet(CharacterSet* set)
{
    // Valid only for pointers that were cast from a FakeCharacterSet in the first place.
    return reinterpret_cast<FakeCharacterSet*>(set);
}

// Installs the two character-set hooks for one scope. They are static members shared by all
// groups, so the destructor clears them to keep one test's hooks out of the next.
class CharacterSetHooks {
public:
    // The step is a plain function pointer, so a lambda passed here cannot capture. That is why
    // the call count is a static member.
    explicit CharacterSetHooks(bool (*step)(TransformGroup*, TransformGroup*, CloneNodeMap&))
    {
        // The counter is static and would otherwise carry over the calls of an earlier test.
        calls = 0;
        RawTransformGroup::characterSetReleaser = [](CharacterSet* set) { ++fakeSet(set)->releases; };
        TransformGroup::characterSetCloneStep = step;
    }
    ~CharacterSetHooks()
    {
        RawTransformGroup::characterSetReleaser = nullptr;
        TransformGroup::characterSetCloneStep = nullptr;
    }
    static inline int calls = 0;
};

} // namespace

TEST(TransformGroupCloningTest, CloneCopiesEveryTransformGroupKindInOrder)
{
    std::unique_ptr<TransformGroup> root(buildTree());
    const std::string before = describe(root.get());

    std::unique_ptr<TransformGroup> copy(TransformGroup::cloneTree(root.get(), false));

    ASSERT_NE(nullptr, copy);
    // The names "raw" and "hidden" are missing on purpose, while the source must still describe
    // itself as before.
    EXPECT_EQ("root:TransformGroup(camera:Camera,light:Light,"
              "lod:TransformGroup(near:TransformGroup,far:TransformGroup),"
              "shape:Shape(under:TransformGroup))",
              describe(copy.get()));
    EXPECT_EQ(before, describe(root.get()));
    EXPECT_EQ(nullptr, copy->getParent());
    EXPECT_NE(root->getId(), copy->getId());
    EXPECT_EQ(copy.get(), EntityRegistry::getInstance().findEntity(copy->getId()));

    EXPECT_EQ(Vector3(1, 2, 3), copy->getTranslation());
    EXPECT_STREQ("x", copy->getUserAttributes().find("tag")->getString());
    for (unsigned i = 0; i < copy->getNumOfChildren(); ++i) {
        // Comparing by index works because the one child that is left out comes last.
        EXPECT_EQ(root->getChildAt(i)->getKindBits(), copy->getChildAt(i)->getKindBits());
        EXPECT_NE(root->getChildAt(i), copy->getChildAt(i));
    }
    Camera* camera = static_cast<Camera*>(copy->getChildAt(0));
    EXPECT_FLOAT_EQ(300.0f, camera->getFarClip());
    LightSource* light = static_cast<LightSource*>(copy->getChildAt(1));
    EXPECT_FLOAT_EQ(8.0f, light->getRange());
    EXPECT_EQ(LightSource::TYPE_SPOT, light->getType());
    LODTransformGroup* lod = static_cast<LODTransformGroup*>(copy->getChildAt(2));
    EXPECT_FLOAT_EQ(25.0f, lod->getDistance(1));
}

TEST(TransformGroupCloningTest, CopiesAreIndependentOfTheirSources)
{
    std::unique_ptr<TransformGroup> root(buildTree());
    std::unique_ptr<TransformGroup> copy(TransformGroup::cloneTree(root.get(), false));
    ASSERT_NE(nullptr, copy);

    copy->getUserAttributes().find("tag")->setString("changed");
    // Child 0 is the camera. Moving the copied one must leave the source camera at the zero
    // translation it was built with.
    static_cast<TransformGroup*>(copy->getChildAt(0))->setTranslation(Vector3(9, 9, 9));
    EXPECT_STREQ("x", root->getUserAttributes().find("tag")->getString());
    EXPECT_EQ(Vector3(), static_cast<TransformGroup*>(root->getChildAt(0))->getTranslation());

    // Counted with both trees alive, so the drop after the reset is exactly the size of the copy.
    const size_t entities = EntityRegistry::getInstance().getSize();
    copy.reset();
    // root, camera, light, lod, near, far, shape, under.
    EXPECT_EQ(entities - 8, EntityRegistry::getInstance().getSize());
    EXPECT_EQ(5u, root->getNumOfChildren());
}

TEST(TransformGroupCloningTest, CharacterSetStepRunsForNodesThatHoldASet)
{
    std::unique_ptr<TransformGroup> root(buildTree());
    FakeCharacterSet set;
    CharacterSetHooks hooks([](TransformGroup* source, TransformGroup* clone, CloneNodeMap& map) {
        ++CharacterSetHooks::calls;
        // The map must already lead from the source to its clone when the step runs.
        EXPECT_EQ(clone, map.at(source));
        return true;
    });
    TransformGroup* lod = static_cast<TransformGroup*>(root->getChildAt(2));
    // Only lod holds a set, so of the eight cloned nodes just one may trigger the step.
    lod->setCharacterSet(reinterpret_cast<CharacterSet*>(&set));

    std::unique_ptr<TransformGroup> copy(TransformGroup::cloneTree(root.get(), false));

    EXPECT_NE(nullptr, copy);
    EXPECT_EQ(1, CharacterSetHooks::calls);
    // The source is deleted by hand because hooks, declared later, would be destroyed first and
    // clear the releaser before the release could be counted.
    root.reset();
    EXPECT_EQ(1, set.releases);
}

TEST(TransformGroupCloningTest, FailedCharacterSetCopyFailsTheCloneAndLeavesNothing)
{
    std::unique_ptr<TransformGroup> root(buildTree());
    FakeCharacterSet set;
    CharacterSetHooks hooks([](TransformGroup*, TransformGroup*, CloneNodeMap&) { return false; });
    // The set sits on a child and not on the root, so the failure has to reach cloneTree from
    // further down.
    static_cast<TransformGroup*>(root->getChildAt(0))
        ->setCharacterSet(reinterpret_cast<CharacterSet*>(&set));
    const size_t entities = EntityRegistry::getInstance().getSize();

    EXPECT_EQ(nullptr, TransformGroup::cloneTree(root.get(), false));

    // The count was taken before the attempt, so equality means that no partly built copy remains
    // registered.
    EXPECT_EQ(entities, EntityRegistry::getInstance().getSize());
    EXPECT_EQ(5u, root->getNumOfChildren());
}

TEST(TransformGroupCloningTest, SubtreeAlreadyInTheMapIsNotClonedAgain)
{
    TransformGroup node("n");
    CloneNodeMap nodes;
    CloneShapeMap shapes;
    // Records the pair of node and copy in the map, which the next call is given again.
    std::unique_ptr<TransformGroup> first(TransformGroup::cloneSubtree(&node, nodes, shapes));
    ASSERT_NE(nullptr, first);
    // Null here means that the node was already in the map. The entry must still name the first
    // copy afterwards.
    EXPECT_EQ(nullptr, TransformGroup::cloneSubtree(&node, nodes, shapes));
    EXPECT_EQ(first.get(), nodes.at(&node));
    EXPECT_TRUE(shapes.empty());
}
