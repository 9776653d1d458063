// Debug drawing: segment counts of spheres, the category mask, the light
// glyphs and the flush through the device.
#include "scenegraph/renderer/DebugDraw.h"

#include "support/RecordingRenderDevice.h"

#include "base/math/BoundingAxisAlignedBox.h"
#include "base/math/BoundingSphere.h"
#include "base/math/MathUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A segment takes 14 floats in the line buffer, two ends of 7 each, so the float count divided by
// 14 gives the number of segments.
size_t segments(const DebugDraw& draw)
{
    return draw.getLines().size() / 14;
}

TEST(DebugDrawTest, SphereSegmentsFollowTheRadius)
{
    const struct {
        float radius;
        size_t perCircle;
    } cases[] = {{0.5f, 8}, {2.0f, 16}, {100.0f, 128}, {0.0f, 8}};
    for (const auto& c : cases) {
        // A fresh object for each case keeps the counts from adding up across radii. No device is
        // needed, as nothing is flushed.
        DebugDraw draw(nullptr);
        draw.categoryMask_ = DebugDraw::CATEGORY_SHAPES;
        draw.drawShape(BoundingSphere(Vector3(1, 2, 3), c.radius));
        // Three circles make a sphere: radius 0.5 gives 3 x 8 = 24 segments, radius 100 gives 384,
        // and radius 0 still gets 8 per circle.
        EXPECT_EQ(3 * c.perCircle, segments(draw)) << c.radius;
    }
}

TEST(DebugDrawTest, BoxesHaveTwelveEdges)
{
    DebugDraw draw(nullptr);
    draw.categoryMask_ = DebugDraw::CATEGORY_SHAPES;
    draw.drawShape(BoundingAxisAlignedBox(Vector3(0, 0, 0), Vector3(1, 2, 3)));
    EXPECT_EQ(12u, segments(draw));
}

TEST(DebugDrawTest, CategoriesOutsideTheMaskAreNotCollected)
{
    // The first F5 state: only the physics lines, which callers add directly.
    DebugDraw draw(nullptr);
    draw.categoryMask_ = DebugDraw::CATEGORY_PHYSICS;
    draw.drawShape(BoundingSphere(Vector3(0, 0, 0), 1.0f));
    draw.drawLight(Matrix4(), 5.0f, 1.0f, 2);
    draw.drawPoint(Vector3(0, 0, 0), 1.0f);
    EXPECT_TRUE(draw.getLines().empty());
    EXPECT_TRUE(draw.getPoints().empty());
}

TEST(DebugDrawTest, SpotLightConeOfNinetyDegreesHasTheGlyphRadius)
{
    DebugDraw draw(nullptr);
    draw.categoryMask_ = DebugDraw::CATEGORY_LIGHTS;
    draw.drawLight(Matrix4(), 0.5f, MathUtil::PI / 2.0f, 2);
    // Sphere (3 x 8), arrow (1 + 4), circle (32), four cone lines.
    ASSERT_EQ(24u + 5u + 32u + 4u, segments(draw));
    // The first cone line ends at the circle: glyphSize down -z, glyphSize
    // to the side.
    const std::vector<float>& lines = draw.getLines();
    // Skips the 61 segments drawn before the cone, 854 floats. Offset 7 is then the x of the
    // line's far end and offset 9 its z. Half of 90 degrees has a tangent of 1, so 10 down the
    // axis is also 10 to the side.
    const size_t coneStart = (24 + 5 + 32) * 14;
    EXPECT_NEAR(10.0f, lines[coneStart + 7], 1e-4f);
    EXPECT_NEAR(-10.0f, lines[coneStart + 9], 1e-4f);
    EXPECT_TRUE(draw.getPoints().empty()) << "spot lights show no point";
}

TEST(DebugDrawTest, FlushDrawsPointsThenLinesAndClearEmpties)
{
    renderertest::RecordingRenderDevice device;
    DebugDraw draw(&device);
    draw.categoryMask_ = DebugDraw::CATEGORY_POINTS;
    draw.drawPoint(Vector3(0, 0, 0), 0.1f);
    EXPECT_EQ(7u, draw.getPoints().size());
    draw.flush();
    // The whole list is compared, so a second line draw in the same flush would fail here too.
    EXPECT_EQ(std::vector<std::string>{"lines 24"}, device.linesStartingWith("lines"));
    EXPECT_EQ(std::vector<std::string>{"blend 0 1"}, device.linesStartingWith("blend"));
    draw.clear();
    EXPECT_TRUE(draw.getPoints().empty());
    EXPECT_TRUE(draw.getLines().empty());
    // Drops the recorded device calls, not debug lines; otherwise the first flush's draw would
    // still be found below.
    device.lines.clear();
    draw.flush();
    EXPECT_TRUE(device.linesStartingWith("lines").empty()) << "empty buffers are not drawn";
}

} // namespace
