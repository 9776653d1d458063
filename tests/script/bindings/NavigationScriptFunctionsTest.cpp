// The NavigationPath script methods from Lua: creating a path, building it
// through a navigation-mesh node and sampling it.
#include "BindingTestFixture.h"

#include "scenegraph/TransformGroup.h"
#include "support/GridMesh.h"
#include "scenegraph/nav/NavigationMeshScenegraphNode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class NavigationScriptFunctionsTest : public BindingTestFixture {
protected:
    // 3 x 3 cells with the centre missing.
    NavigationScriptFunctionsTest() : node_("nav", GridMesh(3, 3, {{1, 1}}).build()) {}

    std::string nodeId() const { return std::to_string(node_.getId()); }

    NavigationMeshScenegraphNode node_;
};

} // namespace

TEST_F(NavigationScriptFunctionsTest, FreshPathHasNoLengthAndNoPoints)
{
    runOk("p = createNavPath('route') kind = getClassName(p) length = getNavPathLength(p) "
          "x, y, z = getNavPathPosition(p, 0.5) rx, ry, rz = getNavPathOrientation(p, 0.5) "
          "none = x == nil and y == nil and z == nil and rx == nil and ry == nil and rz == nil");
    EXPECT_EQ(text("kind"), "NavigationPath");
    EXPECT_EQ(number("length"), 0);
    EXPECT_TRUE(boolean("none"));
}

TEST_F(NavigationScriptFunctionsTest, BuiltPathRunsAroundTheHoleFromStartToEnd)
{
    runOk("p = createNavPath('route') buildNavPath(p, " + nodeId() +
          ", 0.5, 0, 1.5, 2.5, 0, 1.5) length = getNavPathLength(p) "
          "sx, sy, sz = getNavPathPosition(p, 0) ex, ey, ez = getNavPathPosition(p, 1) "
          "mx, my, mz = getNavPathPosition(p, 0.5) rx, ry, rz = getNavPathOrientation(p, 0) delete(p)");
    // Around the centre cell: longer than the blocked straight line of 2.
    EXPECT_GT(number("length"), 2.5);
    EXPECT_LT(number("length"), 4.0);
    EXPECT_NEAR(number("sx"), 0.5, 1e-5);
    EXPECT_NEAR(number("sz"), 1.5, 1e-5);
    EXPECT_NEAR(number("ex"), 2.5, 1e-5);
    EXPECT_NEAR(number("ez"), 1.5, 1e-5);
    // Halfway it passes the top or bottom row, never the hole.
    EXPECT_NEAR(number("mx"), 1.5, 0.05);
    const double mz = number("mz");
    EXPECT_TRUE(mz > 2.0 || mz < 1.0) << mz;
    EXPECT_EQ(number("my"), 0);
    EXPECT_TRUE(boolean("rx"));
}

TEST_F(NavigationScriptFunctionsTest, OrdinaryNodeOrUnknownIdBuildsNothing)
{
    TransformGroup plain("plain");
    runOk("p = createNavPath('route') buildNavPath(p, " + std::to_string(plain.getId()) +
          ", 0.5, 0, 0.5, 2.5, 0, 2.5) a = getNavPathLength(p) buildNavPath(p, 987654, 0.5, 0, 0.5, 2.5, 0, 2.5) "
          "b = getNavPathLength(p) x = getNavPathPosition(p, 0) none = x == nil delete(p)");
    EXPECT_EQ(number("a"), 0);
    EXPECT_EQ(number("b"), 0);
    EXPECT_TRUE(boolean("none"));
}
