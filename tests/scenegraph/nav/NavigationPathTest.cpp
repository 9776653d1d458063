// Path search over a navigation mesh, the navigation-mesh node and the
// Catmull-Rom paths built from search results.
#include "scenegraph/nav/NavigationMeshScenegraphNode.h"
#include "scenegraph/nav/NavigationPath.h"
#include "scenegraph/nav/NavigationPathResult.h"
#include "scenegraph/nav/PolygonPathFinder.h"

#include "support/GridMesh.h"
#include "base/math/MathUtil.h"
#include "base/util/EntityRegistry.h"
#include "scenegraph/geometry/CatmullRomSpline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Compares axis by axis, not by distance. A tolerance of 0 asks for equal values, which the edge
// midpoints can meet because their coordinates are whole numbers and halves.
void expectNear(const Vector3& actual, const Vector3& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// t runs from 0 at the start of the path to 1 at its end. If the path gives no position, the test
// is marked as failed but goes on with a default vector.
Vector3 positionAt(const NavigationPath& path, float t)
{
    Vector3 p;
    EXPECT_TRUE(path.getNavPathPosition(t, p));
    return p;
}

// 4 cells wide, 5 deep, with a 2 x 2 block missing at x 1..2, z 1..2: from
// the left column to the right one the way below the block (row 0) is
// shorter than the way above it (rows 3 and 4).
GridMesh blockedGrid()
{
    // Each pair is the x and z of a missing cell, so 16 of the 20 cells remain.
    return GridMesh(4, 5, {{1, 1}, {2, 1}, {1, 2}, {2, 2}});
}

// A result given by hand.
class FixedResult : public NavigationPathResult {
public:
    int failed() const override { return failed_; }
    const Vector3& getStart() const override { return start_; }
    const Vector3& getEnd() const override { return end_; }
    int getNumOfSteps() const override { return int(steps_.size()); }
    // A step is a polygon index and the number of the edge through which the path leaves that
    // polygon.
    int getStepPolygon(int i) const override { return steps_[size_t(i)].first; }
    int getStepEdge(int i) const override { return steps_[size_t(i)].second; }

    int failed_ = 0;
    Vector3 start_;
    Vector3 end_;
    std::vector<std::pair<int, int>> steps_;
};

// The result is a member of the finder, so releasePath must not delete it and only counts the
// call. The counter belongs to the test and has to outlive the finder.
class FailingFinder : public NavigationPathFinder {
public:
    explicit FailingFinder(int* released) : released_(released) { result_.failed_ = 1; }
    NavigationPathResult* findPath(const NavigationPathRequest&) override { return &result_; }
    void releasePath(NavigationPathResult* result) override
    {
        EXPECT_EQ(result, &result_);
        ++*released_;
    }

private:
    FixedResult result_;
    int* released_;
};

class CountedMesh : public NavigationMesh {
public:
    explicit CountedMesh(int* deaths) : NavigationMesh(Vector3(), Vector3(), Vector3(), 1, 0, 0, 0), deaths_(deaths) {}
    ~CountedMesh() override { ++*deaths_; }

private:
    int* deaths_;
};

} // namespace

TEST(NavigationPathTest, LocatesPolygonsAndRefusesPointsOffTheMesh)
{
    const GridMesh grid = blockedGrid();
    std::unique_ptr<NavigationMesh> mesh(grid.build());
    const PolygonPathFinder finder(*mesh);
    EXPECT_EQ(finder.locatePolygon(Vector3(0.5f, 0, 0.5f)), grid.cell(0, 0));
    // Height plays no part: the mesh lies at y = 0, and the cell is still found from x and z for a
    // point at y = 2.
    EXPECT_EQ(finder.locatePolygon(Vector3(3.5f, 2, 4.5f)), grid.cell(3, 4));
    // x = 1 belongs to two neighbouring cells alike, so either one is a right answer.
    EXPECT_GE(finder.locatePolygon(Vector3(1.0f, 0, 0.5f)), 0); // on a shared edge
    EXPECT_EQ(finder.locatePolygon(Vector3(1.5f, 0, 1.5f)), -1); // in the hole
    EXPECT_EQ(finder.locatePolygon(Vector3(-0.5f, 0, 0.5f)), -1);
    // Edge 3 runs from the last vertex back to the first, which is the cell's side at x = 0.
    expectNear(finder.getEdgeMidpoint(grid.cell(0, 0), 3), Vector3(0, 0, 0.5f), 0.0f);
}

TEST(NavigationPathTest, PathGoesAroundTheObstacleTheShortWay)
{
    const GridMesh grid = blockedGrid();
    NavigationMeshScenegraphNode node("nav", grid.build());
    NavigationPath path("path");
    const Vector3 start(0.5f, 0, 1.5f);
    const Vector3 end(3.5f, 0, 1.5f);
    node.buildNavPath(start, end, path);
    ASSERT_NE(path.getSpline(), nullptr);
    // The search made the node create a finder of its own; a node that has not searched yet has
    // none.
    ASSERT_NE(node.getPathFinder(), nullptr);

    // Down one cell, along row 0, up one cell: start, start, five edge
    // midpoints, end, end.
    const std::vector<Vector3>& points = path.getSpline()->getPoints();
    // The ends are doubled because a Catmull-Rom curve runs only from its second point to its last
    // but one. Without that the path would not reach the start and end positions.
    ASSERT_EQ(points.size(), 9u);
    expectNear(points[2], Vector3(0.5f, 0, 1), 0.0f);
    expectNear(points[6], Vector3(3.5f, 0, 1), 0.0f);
    for (size_t i = 2; i < 7; ++i)
        EXPECT_LE(points[i].z, 1.0f) << i;

    // The longer way in the same form, with seven edge midpoints between doubled ends. Joined by
    // straight lines its points span about 6.41 units, against about 4.41 for the way below the
    // block.
    const Vector3 aboveRoute[] = {start, start, {0.5f, 0, 2}, {0.5f, 0, 3}, {1, 0, 3.5f}, {2, 0, 3.5f},
                                  {3, 0, 3.5f}, {3.5f, 0, 3}, {3.5f, 0, 2}, end, end};
    const CatmullRomSpline detour(11, aboveRoute);
    EXPECT_LT(path.getNavPathLength(), detour.getTotalLength());
    EXPECT_GT(path.getNavPathLength(), 3.0f); // longer than the blocked straight line

    expectNear(positionAt(path, 0.0f), start, 1e-5f);
    expectNear(positionAt(path, 1.0f), end, 1e-5f);
    // The cast holds only while the node uses the finder it made itself, not one given to
    // setPathFinder.
    const PolygonPathFinder& finder = *static_cast<PolygonPathFinder*>(node.getPathFinder());
    // Control points on the mesh do not prove that the curve between them stays there, since it
    // swings out at corners. The samples would catch it cutting into the hole or crossing the
    // outer border.
    for (int i = 0; i <= 100; ++i) {
        const Vector3 p = positionAt(path, float(i) / 100.0f);
        EXPECT_GE(finder.locatePolygon(p), 0) << "t " << float(i) / 100.0f << " at " << p.x << ", " << p.z;
    }
}

TEST(NavigationPathTest, StartAndEndInOnePolygonGiveTheStraightSegment)
{
    const GridMesh grid(1, 1, {});
    NavigationMeshScenegraphNode node("nav", grid.build());
    NavigationPath path("path");
    node.buildNavPath(Vector3(0.1f, 0, 0.1f), Vector3(0.9f, 0, 0.5f), path);
    ASSERT_NE(path.getSpline(), nullptr);
    // No edge is crossed, so only the doubled start and end remain.
    EXPECT_EQ(path.getSpline()->getCount(), 4u);
    EXPECT_NEAR(path.getNavPathLength(), std::sqrt(0.8f * 0.8f + 0.4f * 0.4f), 1e-5f);
    expectNear(positionAt(path, 0.5f), Vector3(0.5f, 0, 0.3f), 1e-3f);

    // Looking along +x with up +y: the frame's z axis points along -x.
    NavigationPath along("along");
    node.buildNavPath(Vector3(0.1f, 0, 0.5f), Vector3(0.9f, 0, 0.5f), along);
    Vector3 angles;
    ASSERT_TRUE(along.getNavPathOrientation(0.0f, angles));
    Matrix4 rotation;
    MathUtil::composeTransform(rotation, Vector3(), angles, Vector3(1, 1, 1));
    // The third column of the rotation is the frame's z axis. Comparing the axis and not the
    // angles matters because different angle triples can describe one rotation.
    expectNear(Vector3(rotation.at(0, 2), rotation.at(1, 2), rotation.at(2, 2)), Vector3(-1, 0, 0), 1e-4f);
}

TEST(NavigationPathTest, FailedSearchesLeaveThePathAsItWas)
{
    // Two islands: cells 0 and 2 of a row with the middle one missing.
    const GridMesh grid(3, 1, {{1, 0}});
    NavigationMeshScenegraphNode node("nav", grid.build());
    NavigationPath path("path");
    // A good path comes first, so that the failing searches have something they could spoil.
    node.buildNavPath(Vector3(0.2f, 0, 0.5f), Vector3(0.8f, 0, 0.5f), path);
    const float length = path.getNavPathLength();
    ASSERT_GT(length, 0.0f);
    const CatmullRomSpline* spline = path.getSpline();

    node.buildNavPath(Vector3(0.5f, 0, 0.5f), Vector3(2.5f, 0, 0.5f), path); // no way across
    node.buildNavPath(Vector3(-4, 0, 0.5f), Vector3(0.5f, 0, 0.5f), path);   // start off the mesh
    EXPECT_EQ(path.getSpline(), spline);
    EXPECT_EQ(path.getNavPathLength(), length);

    int released = 0;
    node.setPathFinder(new FailingFinder(&released));
    // These ends gave a path above, so only the finder's failure can stop the build now.
    node.buildNavPath(Vector3(0.2f, 0, 0.5f), Vector3(0.8f, 0, 0.5f), path);
    // A failed result must still be handed back to its finder, and just once.
    EXPECT_EQ(released, 1);
    EXPECT_EQ(path.getSpline(), spline);
}

TEST(NavigationPathTest, PathWithoutBuildAnswersDefaults)
{
    NavigationPath path("fresh");
    EXPECT_EQ(path.getNavPathLength(), 0.0f);
    // The sevens are a marker: a query that returns false must leave the output untouched.
    Vector3 out(7, 7, 7);
    EXPECT_FALSE(path.getNavPathPosition(0.5f, out));
    EXPECT_FALSE(path.getNavPathOrientation(0.5f, out));
    EXPECT_EQ(out, Vector3(7, 7, 7));
    EXPECT_STREQ(path.getClassName(), "NavigationPath");
    EXPECT_EQ(EntityRegistry::getInstance().findEntity(path.getId()), &path);

    // A node without a mesh builds nothing.
    NavigationMeshScenegraphNode empty("empty", static_cast<INavigationMesh*>(nullptr));
    empty.buildNavPath(Vector3(), Vector3(1, 0, 0), path);
    EXPECT_EQ(path.getSpline(), nullptr);
}

TEST(NavigationPathTest, StepOnTheLastEdgeUsesTheLastAndFirstVertices)
{
    const GridMesh grid(2, 1, {});
    std::unique_ptr<NavigationMesh> mesh(grid.build());
    FixedResult result;
    result.start_ = Vector3(1.5f, 0, 0.5f);
    result.end_ = Vector3(0.5f, 0, 0.5f);
    // The mesh has two four-cornered polygons, so polygon 99 and edge 7 do not exist. Only the
    // first step adds a point, the middle of the side at x = 1, giving 2 + 1 + 2 = 5.
    result.steps_ = {{grid.cell(1, 0), 3}, {99, 0}, {grid.cell(1, 0), 7}};
    NavigationPath path("path");
    path.build(result, *mesh);
    ASSERT_NE(path.getSpline(), nullptr);
    const std::vector<Vector3>& points = path.getSpline()->getPoints();
    // The steps naming no polygon or edge are skipped.
    ASSERT_EQ(points.size(), 5u);
    expectNear(points[2], Vector3(1, 0, 0.5f), 0.0f);
    expectNear(positionAt(path, 0.5f), Vector3(1, 0, 0.5f), 1e-3f);
}

TEST(NavigationPathTest, NodeIsANavigationMeshGroupAndFreesASharedMeshOnce)
{
    int deaths = 0;
    {
        std::shared_ptr<INavigationMesh> mesh(new CountedMesh(&deaths));
        NavigationMeshScenegraphNode first("first", mesh);
        {
            NavigationMeshScenegraphNode second("second", mesh);
            // From here on the two nodes are the only owners, so the mesh must survive the inner
            // one and go with the outer one.
            mesh.reset();
            EXPECT_EQ(second.getMesh(), first.getMesh());
        }
        EXPECT_EQ(deaths, 0);
        EXPECT_STREQ(first.getClassName(), "NavigationMesh");
        // The node carries its base class's kind bit beside its own, so a check for transform
        // groups matches it too.
        EXPECT_EQ(first.getKindBits() & (EntityKind::NAVIGATION_MESH_SCENEGRAPH_NODE | EntityKind::TRANSFORM_GROUP),
                  EntityKind::NAVIGATION_MESH_SCENEGRAPH_NODE | EntityKind::TRANSFORM_GROUP);
        EXPECT_EQ(first.getPathFinder(), nullptr);
    }
    EXPECT_EQ(deaths, 1);
}
