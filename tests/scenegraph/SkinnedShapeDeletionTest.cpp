// Deleting a character, its skinned mesh and its skeleton in every order:
// the mesh hears of each bone that goes while its neighbours may already be
// half destroyed, and must touch none of them (the sanitizer build stops at
// the first cast of one).
#include "scenegraph/Node.h"
#include "scenegraph/Shape.h"
#include "scenegraph/TransformGroup.h"
#include "scenegraph/geometry/Geometry.h"

#include "base/util/EntityRegistry.h"

#include "support/SkinnedTestGeometry.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <ostream>

namespace {

struct DeletionCase {
    const char* name;
    // The tree as parent:child pairs in the order the children are added;
    // "shape" is the skinned mesh, bound to "hips" and "knee".
    std::vector<std::pair<const char*, const char*>> links;
    // Deleted in turn (through Node::destroy or a plain delete, as asked).
    std::vector<const char*> deleted;
    bool throughDestroy;
};

void PrintTo(const DeletionCase& c, std::ostream* os) { *os << c.name; }

class SkinnedShapeDeletionTest : public ::testing::TestWithParam<DeletionCase> {};

TEST_P(SkinnedShapeDeletionTest, EveryOrderLeavesNothingBehind)
{
    const DeletionCase& c = GetParam();
    const size_t entitiesBefore = EntityRegistry::getInstance().getSize();
    Geometry* geometry = new SkinnedTestGeometry();
    std::map<std::string, TransformGroup*> nodes;
    std::map<std::string, int> ids;
    auto node = [&](const std::string& name) -> TransformGroup* {
        TransformGroup*& n = nodes[name];
        if (n == nullptr) {
            n = name == "shape" ? new Shape(name, geometry) : new TransformGroup(name);
            ids[name] = n->getId();
        }
        return n;
    };
    for (const auto& link : c.links)
        ASSERT_GE(node(link.first)->addChild(node(link.second)), 0) << link.first << " " << link.second;
    nodes["knee"]->setTranslation(Vector3(0, -1, 0));
    Shape* shape = static_cast<Shape*>(nodes["shape"]);
    TransformGroup* bones[] = {nodes["hips"], nodes["knee"]};
    shape->setSkinBindNodes(bones, 2);
    ASSERT_TRUE(shape->hasShapeFlags(Shape::SKINNED));
    // Bounds are clean before the deletion, so that a bone's going has
    // something to invalidate all the way up.
    ASSERT_NE(nullptr, nodes["root"]->getWorldBoundingVolume(RawTransformGroup::CHANNEL_RENDER));

    for (const char* name : c.deleted) {
        Entity* entity = EntityRegistry::getInstance().findEntity(ids[name]);
        ASSERT_NE(nullptr, entity) << name << " went with an earlier deletion";
        if (c.throughDestroy)
            Node::destroy(static_cast<Node*>(entity));
        else
            delete entity;
        EXPECT_EQ(nullptr, EntityRegistry::getInstance().findEntity(ids[name])) << name;
        // A mesh that outlives a bone is no longer skinned, and its
        // ancestors' bounds can be rebuilt.
        Entity* mesh = EntityRegistry::getInstance().findEntity(ids["shape"]);
        if (mesh != nullptr) {
            EXPECT_FALSE(shape->hasShapeFlags(Shape::SKINNED));
            if (Entity* root = EntityRegistry::getInstance().findEntity(ids["root"])) {
                EXPECT_NE(nullptr, static_cast<TransformGroup*>(root)->getWorldBoundingVolume(
                                       RawTransformGroup::CHANNEL_RENDER));
            }
        }
    }
    EXPECT_EQ(entitiesBefore, EntityRegistry::getInstance().getSize()) << "every node and the geometry are gone";
}

const std::vector<std::pair<const char*, const char*>> skeletonFirst = {
    {"root", "hips"}, {"hips", "knee"}, {"root", "body"}, {"body", "shape"}};
const std::vector<std::pair<const char*, const char*>> meshFirst = {
    {"root", "body"}, {"body", "shape"}, {"root", "hips"}, {"hips", "knee"}};
const std::vector<std::pair<const char*, const char*>> meshBesideBones = {
    {"root", "hips"}, {"hips", "knee"}, {"root", "shape"}};
const std::vector<std::pair<const char*, const char*>> bonesInsideTheMeshGroup = {
    {"root", "body"}, {"body", "hips"}, {"hips", "knee"}, {"body", "shape"}};
const std::vector<std::pair<const char*, const char*>> meshBelowABone = {
    {"root", "hips"}, {"hips", "knee"}, {"hips", "shape"}};

INSTANTIATE_TEST_SUITE_P(
    Orders, SkinnedShapeDeletionTest,
    ::testing::Values(DeletionCase{"SkeletonBeforeMesh", skeletonFirst, {"root"}, false},
                      DeletionCase{"SkeletonBeforeMeshDestroyed", skeletonFirst, {"root"}, true},
                      DeletionCase{"MeshBeforeSkeleton", meshFirst, {"root"}, false},
                      DeletionCase{"MeshBesideItsBones", meshBesideBones, {"root"}, true},
                      DeletionCase{"BonesInsideTheMeshGroup", bonesInsideTheMeshGroup, {"body", "root"}, true},
                      DeletionCase{"MeshBelowABone", meshBelowABone, {"root"}, false},
                      DeletionCase{"KneeThenHipsThenRoot", skeletonFirst, {"knee", "hips", "root"}, true},
                      DeletionCase{"HipsThenRoot", skeletonFirst, {"hips", "root"}, false},
                      DeletionCase{"MeshThenRoot", skeletonFirst, {"shape", "root"}, true}),
    [](const ::testing::TestParamInfo<DeletionCase>& info) { return std::string(info.param.name); });

} // namespace
