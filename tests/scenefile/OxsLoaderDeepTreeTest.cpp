// Very deep node hierarchies from a scene file: loaded in time linear in
// their size, linked under another tree, moved, measured and deleted
// without any walk running out of stack; a file deeper than the loader's
// bound is refused with a line.
#include "OxsLoaderFixture.h"

#include "base/math/BoundingSphere.h"
#include "base/math/Vector3.h"
#include "scenegraph/Shape.h"

#include <chrono>
#include <string>
#include <vector>

namespace {

// count nested TransformGroups, each one unit along x from its parent, with
// a triangle shape at the bottom.
std::string nestedGroups(int count)
{
    std::string body;
    body.reserve(size_t(count) * 64);
    body += "<Shapes><IndexedTriangleSet name=\"tri\" shapeId=\"5\">"
            "<Vertices count=\"3\"><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 1 0\"/></Vertices>"
            "<Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles>"
            "<Subsets count=\"1\"><Subset firstVertex=\"0\" numVertices=\"3\" firstIndex=\"0\" numIndices=\"3\"/>"
            "</Subsets></IndexedTriangleSet></Shapes>\n<Scene>\n";
    for (int i = 0; i < count; ++i)
        body += "<TransformGroup name=\"g\" translation=\"1 0 0\">";
    body += "<Shape name=\"leaf\" shapeId=\"5\"/>";
    for (int i = 0; i < count; ++i)
        body += "</TransformGroup>";
    body += "\n</Scene>\n";
    return body;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

class OxsLoaderDeepTreeTest : public OxsLoaderFixture {};

TEST_F(OxsLoaderDeepTreeTest, HundredThousandNestedGroupsLoadLinkMoveAndDelete)
{
    const int depth = 100000;
    const auto start = std::chrono::steady_clock::now();
    TransformGroup* root = loadText(doc(nestedGroups(depth)));
    // A guard against the quadratic build (about a minute at this depth),
    // far above what a linear load takes even under the sanitizers.
    EXPECT_LT(secondsSince(start), 30.0);
    ASSERT_NE(root, nullptr);

    // Find the leaf without recursion: every group has one child.
    Node* node = root;
    int groups = 0;
    while (node->getNumOfChildren() == 1 && std::string(node->getChildAt(0)->getName()) == "g") {
        node = node->getChildAt(0);
        ++groups;
    }
    ASSERT_EQ(groups, depth);
    ASSERT_EQ(node->getNumOfChildren(), 1u);
    Shape* leaf = dynamic_cast<Shape*>(node->getChildAt(0));
    ASSERT_NE(leaf, nullptr);

    // Linked under a world root, then the world root moves: the leaf sits
    // depth units along x from it (whole numbers, exact in float).
    TransformGroup world("RootNode");
    ASSERT_GE(world.addChild(root), 0);
    root_ = nullptr; // the world owns it now
    world.setTranslation(Vector3(0, 5, 0));
    const Matrix4& leafWorld = leaf->getWorldMatrix();
    EXPECT_EQ(leafWorld.m[12], float(depth));
    EXPECT_EQ(leafWorld.m[13], 5.0f);
    EXPECT_EQ(leafWorld.m[14], 0.0f);

    // The world volume reaches down to the triangle at the bottom.
    BoundingSphere* bounds = static_cast<BoundingSphere*>(world.getWorldBoundingVolume(0));
    ASSERT_NE(bounds, nullptr);
    EXPECT_GT(bounds->getRadius(), 0.0f);
    EXPECT_GE(bounds->getCenter().x + bounds->getRadius(), float(depth));

    // Moved again, and the cached matrices follow.
    world.setTranslation(Vector3(-3, 0, 0));
    EXPECT_EQ(leaf->getWorldMatrix().m[12], float(depth - 3));

    // Unlinked, re-linked, then deleted with its world root.
    world.removeChild(root, false);
    EXPECT_EQ(leaf->getWorldMatrix().m[12], float(depth));
    ASSERT_GE(world.addChild(root), 0);
    EXPECT_EQ(leaf->getWorldMatrix().m[12], float(depth - 3));
    delete root;
    EXPECT_EQ(world.getNumOfChildren(), 0u);
}

TEST_F(OxsLoaderDeepTreeTest, CloneOfADeepTreeKeepsItsShape)
{
    const int depth = 100000;
    TransformGroup* root = loadText(doc(nestedGroups(depth)));
    ASSERT_NE(root, nullptr);
    TransformGroup* copy = TransformGroup::cloneTree(root, false);
    ASSERT_NE(copy, nullptr);
    Node* node = copy;
    int groups = 0;
    while (node->getNumOfChildren() == 1 && std::string(node->getChildAt(0)->getName()) == "g") {
        node = node->getChildAt(0);
        ++groups;
    }
    EXPECT_EQ(groups, depth);
    ASSERT_EQ(node->getNumOfChildren(), 1u);
    Shape* leaf = dynamic_cast<Shape*>(node->getChildAt(0));
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->getWorldMatrix().m[12], float(depth));
    delete copy;
}

TEST_F(OxsLoaderDeepTreeTest, NestingBeyondTheBoundIsRefusedWithALine)
{
    RecordingLogSink sink;
    const int depth = OxsLoader::MAX_NESTING_DEPTH + 1;
    std::string body = "<Scene>";
    for (int i = 0; i < depth; ++i)
        body += "<a>";
    for (int i = 0; i < depth; ++i)
        body += "</a>";
    body += "</Scene>\n";
    EXPECT_EQ(loadText(doc(body)), nullptr);
    EXPECT_TRUE(sink.contains("Error: Scene file nested deeper than " +
                              std::to_string(OxsLoader::MAX_NESTING_DEPTH) + " elements at line 3\n"));
}

TEST_F(OxsLoaderDeepTreeTest, TheDeepestAcceptedTreeLoadsClonesAndDeletes)
{
    // The document and its scene take two levels and the leaf one.
    const int depth = OxsLoader::MAX_NESTING_DEPTH - 3;
    TransformGroup* root = loadText(doc(nestedGroups(depth)));
    ASSERT_NE(root, nullptr);
    std::vector<Node*> shapes;
    Node::collectByClassMask(root, EntityKind::SHAPE, shapes);
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(static_cast<Shape*>(shapes[0])->getWorldMatrix().m[12], float(depth));

    TransformGroup* copy = TransformGroup::cloneTree(root, true);
    ASSERT_NE(copy, nullptr);
    std::vector<Node*> copies;
    Node::collectByClassMask(copy, EntityKind::TRANSFORM_GROUP, copies);
    EXPECT_EQ(copies.size(), size_t(depth) + 2);
    EXPECT_EQ(static_cast<TransformGroup*>(copies.back())->getWorldMatrix().m[12], float(depth));
    delete copy;
}
