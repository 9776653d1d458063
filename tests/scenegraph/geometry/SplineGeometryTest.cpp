// Spline geometry: its control-point and curve buffers, their draw counts
// and the bound around both.
#include "scenegraph/geometry/SplineGeometry.h"

#include "DeviceFixture.h"
#include "base/math/BoundingSphere.h"
#include "render/IVertexBuffer.h"
#include "render/MaterialManager.h"
#include "scenegraph/geometry/CubicSpline.h"
#include "scenegraph/geometry/RenderContext.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Checks the two sub-geometries a spline is drawn with, a point list and a line strip, together
// with the bounding sphere around them. The fixture hands its device and a temporary profile
// directory to the shared MaterialManager before each test and withdraws them afterwards, so no
// test leaves a device behind in that singleton. Tests build a geometry from a heap-allocated
// spline that they pass on and do not delete, then read its counts, draw it, or inspect its bound.
class SplineGeometryTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, as the device passed on below belongs to the base
        // fixture.
        DeviceFixture::SetUp();
        MaterialManager::getInstance().setRenderDevice(device, profile_.path());
    }
    void TearDown() override { MaterialManager::getInstance().setRenderDevice(nullptr, ""); }

    static CubicSpline* square(bool closed, float offset = 0.0f)
    {
        // The third point is raised by 2 in y, so the bound has some extent on all three axes.
        const Vector3 points[] = {{offset, offset, offset},
                                  {offset + 4, offset, offset},
                                  {offset + 4, offset + 2, offset + 4},
                                  {offset, offset, offset + 4}};
        return new CubicSpline(4, points, closed);
    }

    TempDir profile_;
};

} // namespace

TEST_F(SplineGeometryTest, ClosedAndOpenSplinesDrawTheirPointsAndCurve)
{
    // Closing the spline adds one point, 5 instead of 4. The curve count is 8 times the point
    // count plus 1: 8 x 5 + 1 = 41 and 8 x 4 + 1 = 33.
    const struct {
        bool closed;
        unsigned points;
        unsigned curve;
    } cases[] = {{true, 5, 41}, {false, 4, 33}};
    for (const auto& c : cases) {
        SplineGeometry geometry(square(c.closed), "curve");
        EXPECT_TRUE(geometry.getKindBits() & EntityKind::SPLINE_GEOMETRY);
        EXPECT_TRUE(geometry.hasGeometryKind(GeometryKind::SPLINE));
        ASSERT_EQ(geometry.getNumOfSubGeometries(), 2u);
        EXPECT_EQ(geometry.getPrimitiveType(0), PRIM_POINT_LIST);
        EXPECT_EQ(geometry.getVertexCount(0), c.points);
        EXPECT_EQ(geometry.getPrimitiveType(1), PRIM_LINE_STRIP);
        EXPECT_EQ(geometry.getVertexCount(1), c.curve);
        // The size is in bytes, at 4 bytes per float.
        EXPECT_EQ(geometry.getVertexBuffer(1)->getSize(), c.curve * SplineGeometry::VERTEX_FLOATS * 4);

        // Zeroed anew for each case, so the totals below belong to one geometry: 2 buffers and,
        // when closed, 5 + 41 = 46 vertices.
        uint32_t stats[RenderStatIndex::COUNT] = {};
        RenderContext context;
        context.device = device;
        context.stats = stats;
        for (int sub = 0; sub < 2; ++sub) {
            context.subGeometry = sub;
            // The buffer returned by prepare must be bound before draw is called for the same
            // sub-geometry.
            device->setVertexStream(geometry.prepare(context));
            geometry.draw(context);
        }
        // Unbinds the stream before the geometry goes out of scope at the end of this pass.
        device->setVertexStream(nullptr);
        EXPECT_EQ(stats[RenderStatIndex::VERTEX_BUFFERS], 2u);
        EXPECT_EQ(stats[RenderStatIndex::VERTICES], c.points + c.curve);
    }
}

TEST_F(SplineGeometryTest, BoundEnclosesPointsAndCurveEvenAtNegativeCoordinates)
{
    SplineGeometry geometry(square(false, -100.0f), "negative");
    const BoundingSphere* sphere = geometry.getBoundingSphere();
    ASSERT_NE(sphere, nullptr);
    // Box (-100..-96, -100..-98, -100..-96): the curve stays inside the
    // control points' hull, so the box is theirs.
    EXPECT_NEAR(sphere->getCenter().x, -98.0f, 1e-4f);
    EXPECT_NEAR(sphere->getCenter().y, -99.0f, 1e-4f);
    EXPECT_NEAR(sphere->getCenter().z, -98.0f, 1e-4f);
    // Half the box is 2 x 1 x 2, so the radius is sqrt(4 + 1 + 4) = 3.
    EXPECT_NEAR(sphere->getRadius(), 3.0f, 1e-4f);
    const CubicSpline* spline = geometry.getSpline();
    for (float t = 0.0f; t <= 1.0f; t += 0.05f) {
        Vector3 p;
        spline->evaluate(t, p);
        EXPECT_LE(std::sqrt((p - sphere->getCenter()).lengthSquared()), sphere->getRadius() + 1e-4f) << t;
    }
}

TEST_F(SplineGeometryTest, WithoutADeviceTheSplineAndBoundRemain)
{
    // The device is withdrawn before construction, so the geometry never has one to create buffers
    // with.
    MaterialManager::getInstance().setRenderDevice(nullptr, "");
    SplineGeometry geometry(square(true), "headless");
    EXPECT_EQ(geometry.getNumOfSubGeometries(), 0u);
    ASSERT_NE(geometry.getSpline(), nullptr);
    EXPECT_EQ(geometry.getSpline()->getCount(), 4u);
    ASSERT_NE(geometry.getBoundingSphere(), nullptr);
    EXPECT_GT(geometry.getBoundingSphere()->getRadius(), 0.0f);

    // A null spline is accepted: it gives no sub-geometries and a null bound, not a zero-sized
    // one.
    SplineGeometry empty(nullptr, "empty");
    EXPECT_EQ(empty.getNumOfSubGeometries(), 0u);
    EXPECT_EQ(empty.getBoundingSphere(), nullptr);
}
