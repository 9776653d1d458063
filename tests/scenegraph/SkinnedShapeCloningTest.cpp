// Cloning skinned shapes: the copy is rebound to cloned bones, a skeleton
// outside the cloned subtree is copied beside its source, and a skeleton
// that can only partly be cloned leaves the copy unskinned.
#include "scenegraph/Shape.h"
#include "scenegraph/TransformGroup.h"
#include "scenegraph/geometry/Geometry.h"

#include "support/RecordingLogSink.h"
#include "support/SkinnedTestGeometry.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds a small character whose shape is bound to two bones in a sibling branch, then checks
// which nodes a cloned shape names as its bones. The fixture makes a fresh rig for each test, so a
// test chooses the case by the node it hands to cloneTree: root takes in mesh and bones, body the
// mesh alone. The pointers in the rig are only shortcuts into one tree, which goes when root is
// deleted.
struct Rig {
    TransformGroup* root;
    TransformGroup* body;
    Shape* shape;
    TransformGroup* hips;
    TransformGroup* knee;
};

// root(body(shape), hips(knee)); the shape is bound to hips and knee.
Rig buildRig(Geometry* geometry)
{
    Rig rig;
    rig.root = new TransformGroup("root");
    rig.body = new TransformGroup("body");
    rig.shape = new Shape("shape", geometry);
    rig.hips = new TransformGroup("hips");
    rig.knee = new TransformGroup("knee");
    rig.root->addChild(rig.body);
    rig.body->addChild(rig.shape);
    rig.root->addChild(rig.hips);
    rig.hips->addChild(rig.knee);
    rig.knee->setTranslation(Vector3(0, -1, 0));
    // The array order fixes the bone indices: hips is bone 0 and knee is bone 1, which the tests
    // rely on.
    TransformGroup* bones[] = {rig.hips, rig.knee};
    rig.shape->setSkinBindNodes(bones, 2);
    return rig;
}

} // namespace

class SkinnedShapeCloningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        geometry_ = new SkinnedTestGeometry();
        // The fixture holds a reference of its own, so the geometry outlives the rig's shape and
        // any copy until TearDown releases it.
        geometry_->addRef();
        rig_ = buildRig(geometry_);
        ASSERT_TRUE(rig_.shape->hasShapeFlags(Shape::SKINNED));
        ASSERT_EQ(2u, rig_.shape->getNumOfBones());
    }
    void TearDown() override
    {
        // Deleting root takes body, shape and bones along, and also a skeleton that a clone added
        // below root.
        delete rig_.root;
        geometry_->release();
    }

    Geometry* geometry_ = nullptr;
    Rig rig_;
};

TEST_F(SkinnedShapeCloningTest, CloningShapeAndSkeletonRebindsToTheClonedBones)
{
    std::unique_ptr<TransformGroup> copy(TransformGroup::cloneTree(rig_.root, false));
    ASSERT_NE(nullptr, copy);
    Shape* shape = static_cast<Shape*>(copy->getChildAt(0)->getChildAt(0));
    TransformGroup* hips = static_cast<TransformGroup*>(copy->getChildAt(1));

    ASSERT_TRUE(shape->hasShapeFlags(Shape::SKINNED));
    ASSERT_EQ(2u, shape->getNumOfBones());
    // Bones are matched by index: 0 must be the cloned hips and 1 the knee below it, not the
    // source nodes.
    EXPECT_EQ(hips, shape->getBoneNode(0));
    EXPECT_EQ(hips->getChildAt(0), shape->getBoneNode(1));
    // The source shape must still be bound to its own bones after the clone.
    EXPECT_EQ(rig_.hips, rig_.shape->getBoneNode(0));
    EXPECT_EQ(rig_.knee, rig_.shape->getBoneNode(1));
}

TEST_F(SkinnedShapeCloningTest, CloningOnlyTheShapeCopiesTheSkeletonBesideTheSource)
{
    // The copy owns only the new body and shape. It is deleted at the end of the test, before
    // TearDown deletes the copied bones below the source root.
    std::unique_ptr<TransformGroup> copy(TransformGroup::cloneTree(rig_.body, false));
    ASSERT_NE(nullptr, copy);
    Shape* shape = static_cast<Shape*>(copy->getChildAt(0));

    // root now holds body, hips and the copied hips.
    ASSERT_EQ(3u, rig_.root->getNumOfChildren());
    TransformGroup* copiedHips = static_cast<TransformGroup*>(rig_.root->getChildAt(2));
    EXPECT_STREQ("hips", copiedHips->getName());
    EXPECT_NE(rig_.hips, copiedHips);
    ASSERT_EQ(2u, shape->getNumOfBones());
    EXPECT_EQ(copiedHips, shape->getBoneNode(0));
    EXPECT_EQ(copiedHips->getChildAt(0), shape->getBoneNode(1));
}

TEST_F(SkinnedShapeCloningTest, PartlyClonedSkeletonLeavesTheCopyUnskinned)
{
    // Bind to a bone inside the cloned subtree and one outside it.
    TransformGroup* inner = new TransformGroup("inner");
    // Added after the shape, so the shape stays child 0 of body and can be found at index 0 in the
    // copy.
    rig_.body->addChild(inner);
    TransformGroup* bones[] = {inner, rig_.knee};
    // Replaces the binding made in SetUp. Cloning body gives inner a counterpart but knee none.
    rig_.shape->setSkinBindNodes(bones, 2);
    ASSERT_TRUE(rig_.shape->hasShapeFlags(Shape::SKINNED));
    RecordingLogSink sink;

    std::unique_ptr<TransformGroup> copy(TransformGroup::cloneTree(rig_.body, false));

    ASSERT_NE(nullptr, copy);
    Shape* shape = static_cast<Shape*>(copy->getChildAt(0));
    EXPECT_FALSE(shape->hasShapeFlags(Shape::SKINNED));
    EXPECT_TRUE(sink.contains(
        "Skinned shape cloning failed. Not all transforms have been cloned: shape\n"));
    // Still only body and hips: the failed rebinding put no copied skeleton beside the source.
    EXPECT_EQ(2u, rig_.root->getNumOfChildren());
}
