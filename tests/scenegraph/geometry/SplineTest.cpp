// Cubic and Catmull-Rom splines: arc-length parameter, end points, wrapping,
// direction and orientation.
#include "scenegraph/geometry/CatmullRomSpline.h"
#include "scenegraph/geometry/CubicSpline.h"

#include "base/math/MathUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Checks that both spline kinds map a parameter from 0 to 1 onto distance along the curve, and
// that direction and orientation follow from it. Tests build a spline from control points whose
// curve is known in advance, such as a straight line, a quarter circle or a square, and compare
// evaluated points with the exact ones. The table of cumulative lengths ties the parts together:
// it turns a parameter into a segment and gives the total length. Outside 0 to 1, open curves
// clamp while closed ones wrap.
const float RADIUS = 10.0f;

void expectNear(const Vector3& actual, const Vector3& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

Vector3 at(const Spline& spline, float t)
{
    Vector3 p;
    spline.evaluate(t, p);
    return p;
}

// A quarter circle of RADIUS in the xz plane from +x to +z, as a
// Catmull-Rom spline through 9 points on it plus one outer control on the
// circle beyond each end.
CatmullRomSpline quarterCircle()
{
    std::vector<Vector3> points;
    // Steps of 11.25 degrees: i = 0 is at 0 and i = 8 at 90 degrees, while i = -1 and i = 9 are
    // the outer controls at -11.25 and 101.25 degrees.
    for (int i = -1; i <= 9; ++i) {
        const float angle = float(i) / 8.0f * MathUtil::PI / 2.0f;
        points.push_back(Vector3(RADIUS * std::cos(angle), 0.0f, RADIUS * std::sin(angle)));
    }
    return CatmullRomSpline(unsigned(points.size()), points.data());
}

// Evenly spaced points along x; the curve runs from 0 to 4.
CatmullRomSpline straightLine()
{
    // The points at -1 and 5 only shape the ends; the five between them bound four segments of
    // length 1.
    const Vector3 points[] = {{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}};
    return CatmullRomSpline(7, points);
}

} // namespace

TEST(SplineTest, FindSegmentPicksTheSegmentHoldingTheDistance)
{
    // Cumulative lengths: segment k starts at entry k, and a distance equal to an entry belongs to
    // the segment starting there, so 1.0 gives 1. Distances below zero give 0, and those at or
    // past the end give the last index.
    const float lengths[] = {0.0f, 1.0f, 3.0f, 6.0f};
    const struct {
        float distance;
        unsigned segment;
    } cases[] = {{-1.0f, 0}, {0.0f, 0}, {0.99f, 0}, {1.0f, 1}, {2.5f, 1}, {3.0f, 2}, {5.9f, 2}, {6.0f, 3}, {9.0f, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(Spline::findSegment(4, lengths, c.distance), c.segment) << c.distance;
    // The count limits the search: with three entries the table ends at 3.0, so 6.0 gives index 2.
    EXPECT_EQ(Spline::findSegment(3, lengths, 6.0f), 2u);
    EXPECT_EQ(Spline::findSegment(1, lengths, 6.0f), 0u);
}

TEST(SplineTest, StraightCatmullRomIsParameterisedByDistance)
{
    const CatmullRomSpline line = straightLine();
    EXPECT_NEAR(line.getTotalLength(), 4.0f, 1e-3f);
    for (float t : {0.0f, 0.1f, 0.25f, 0.5f, 0.8f, 1.0f})
        expectNear(at(line, t), Vector3(4.0f * t, 0, 0), 1e-4f);
    // Clamped outside [0, 1].
    expectNear(at(line, -0.5f), Vector3(0, 0, 0), 1e-5f);
    expectNear(at(line, 1.5f), Vector3(4, 0, 0), 1e-5f);
}

TEST(SplineTest, QuarterCircleHasItsLengthAndEvenlySpacedPoints)
{
    const CatmullRomSpline arc = quarterCircle();
    // 10 x pi / 2 is about 15.71; the 0.5 percent tolerance allows for the spline not being a true
    // circle.
    const float expectedLength = RADIUS * MathUtil::PI / 2.0f;
    EXPECT_NEAR(arc.getTotalLength(), expectedLength, expectedLength * 0.005f);
    expectNear(at(arc, 0.0f), Vector3(RADIUS, 0, 0), 1e-4f);
    expectNear(at(arc, 1.0f), Vector3(0, 0, RADIUS), 1e-4f);
    for (float t : {0.125f, 0.3f, 0.5f, 0.7f, 0.9f}) {
        const Vector3 p = at(arc, t);
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.z * p.z), RADIUS, 0.01f) << t;
        // Even spacing by length means the angle grows in step with t: t = 0.5 must lie at 45
        // degrees.
        EXPECT_NEAR(std::atan2(p.z, p.x), t * MathUtil::PI / 2.0f, 0.01f) << t;
        EXPECT_EQ(p.y, 0.0f);
    }
}

TEST(SplineTest, CatmullRomThroughDoubledEndsStartsAndEndsThere)
{
    // The first and last points appear twice, so the outer controls coincide with the ends and the
    // curve covers the full path.
    const Vector3 points[] = {{1, 2, 3}, {1, 2, 3}, {4, 0, 1}, {6, 1, -2}, {9, 9, 9}, {9, 9, 9}};
    const CatmullRomSpline spline(6, points);
    // Six points leave three segments, which need four boundaries, the first at 0.
    ASSERT_EQ(spline.getLengths().size(), 4u);
    EXPECT_EQ(spline.getLengths()[0], 0.0f);
    expectNear(at(spline, 0.0f), points[0], 1e-5f);
    expectNear(at(spline, 1.0f), points[5], 1e-5f);
    // Segment boundaries sit at their cumulative lengths.
    const float t1 = spline.getLengths()[1] / spline.getTotalLength();
    expectNear(at(spline, t1), points[2], 1e-4f);
}

TEST(SplineTest, DegenerateSplinesEvaluateToDefinedPoints)
{
    // Coinciding points give a total length of zero, so evaluation must not depend on dividing by
    // it.
    const Vector3 same[] = {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}};
    const CatmullRomSpline still(4, same);
    EXPECT_EQ(still.getTotalLength(), 0.0f);
    EXPECT_EQ(at(still, 0.5f), Vector3(2, 2, 2));

    const Vector3 few[] = {{5, 0, 0}, {6, 0, 0}, {7, 0, 0}};
    // Three points are too few for a Catmull-Rom segment, which needs four; the spline then stays
    // at its first point with length 0.
    EXPECT_EQ(at(CatmullRomSpline(3, few), 0.5f), Vector3(5, 0, 0));
    EXPECT_EQ(CatmullRomSpline(3, few).getTotalLength(), 0.0f);
    // The count is 1, so the other two entries of the array are not part of this spline.
    EXPECT_EQ(at(CubicSpline(1, few, false), 0.5f), Vector3(5, 0, 0));
    EXPECT_EQ(at(CubicSpline(0, nullptr, true), 0.5f), Vector3());
}

TEST(SplineTest, OpenCubicRunsFromFirstToLastControlPoint)
{
    const Vector3 points[] = {{0, 0, 0}, {2, 1, 0}, {3, 4, 1}, {6, 4, 2}, {7, 0, 0}};
    const CubicSpline spline(5, points, false);
    EXPECT_FALSE(spline.isClosed());
    // Beyond an open end the neighbour is mirrored: 2 x P0 - P1 = (-2, -1, 0), and at the other
    // end 2 x (7, 0, 0) - (6, 4, 2) = (8, -4, -2). With B-spline weights of 1, 4, 1 over 6 this
    // makes the curve start exactly at P0.
    expectNear(spline.getControlPoint(-1), Vector3(-2, -1, 0), 0.0f);
    expectNear(spline.getControlPoint(5), Vector3(8, -4, -2), 0.0f);
    expectNear(at(spline, 0.0f), points[0], 1e-5f);
    expectNear(at(spline, 1.0f), points[4], 1e-5f);
    expectNear(at(spline, 1.25f), points[4], 1e-5f);
    expectNear(at(spline, -3.0f), points[0], 1e-5f);
    // Five points make four open segments, so the total is entry 4 although the table has a sixth
    // entry.
    ASSERT_EQ(spline.getLengths().size(), 6u);
    EXPECT_EQ(spline.getTotalLength(), spline.getLengths()[4]);
}

TEST(SplineTest, OpenCubicOverEvenlySpacedCollinearPointsIsAStraightLine)
{
    const Vector3 points[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    const CubicSpline spline(4, points, false);
    EXPECT_NEAR(spline.getTotalLength(), 3.0f, 1e-4f);
    for (float t : {0.0f, 0.2f, 0.5f, 0.75f, 1.0f})
        expectNear(at(spline, t), Vector3(3.0f * t, 0, 0), 1e-4f);
}

TEST(SplineTest, ClosedCubicWrapsItsParameter)
{
    const Vector3 points[] = {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}};
    const CubicSpline spline(4, points, true);
    EXPECT_TRUE(spline.isClosed());
    // Control indices wrap round the four points: -1 is point 3 and 5 is point 1.
    expectNear(spline.getControlPoint(-1), points[3], 0.0f);
    expectNear(spline.getControlPoint(5), points[1], 0.0f);
    // A closed curve has one segment per point, so the total is entry 4 for four points.
    EXPECT_EQ(spline.getTotalLength(), spline.getLengths()[4]);
    // Whole turns are dropped: 1.25 becomes 0.25 and -0.25 becomes 0.75. At 1e30 a float has no
    // fraction left, so the result is the seam, where 0 and 1 meet.
    const struct {
        float t;
        float same;
    } cases[] = {{1.25f, 0.25f}, {-0.25f, 0.75f}, {2.5f, 0.5f}, {-1.0f, 0.0f}, {2.0f, 1.0f}, {1e30f, 1.0f}};
    for (const auto& c : cases)
        expectNear(at(spline, c.t), at(spline, c.same), 1e-4f);
    // A closed curve meets itself.
    expectNear(at(spline, 0.0f), at(spline, 1.0f), 1e-4f);
    // The square's B-spline passes (P3 + 4 P0 + P1) / 6 at the start.
    expectNear(at(spline, 0.0f), Vector3(4.0f / 6.0f, 0, 4.0f / 6.0f), 1e-5f);
}

TEST(SplineTest, DirectionFollowsTheWorldMatrixAndCapsTheParameter)
{
    const CatmullRomSpline line = straightLine();
    Matrix4 world;
    // The scale of 2 and the move to (5, 6, 7) must not show in the result: a direction is only
    // rotated and has unit length.
    MathUtil::composeTransform(world, Vector3(5, 6, 7), Vector3(0, MathUtil::PI / 2.0f, 0), Vector3(2, 2, 2));
    Vector3 direction;
    Spline::getDirection(line, world, 0.5f, direction);
    Vector3 expected;
    MathUtil::rotateVector(world, Vector3(1, 0, 0), expected);
    MathUtil::normalize(expected);
    expectNear(direction, expected, 1e-3f);

    const CatmullRomSpline arc = quarterCircle();
    const Matrix4 identity;
    Vector3 atEnd;
    Vector3 beforeEnd;
    Spline::getDirection(arc, identity, 1.0f, atEnd);
    Spline::getDirection(arc, identity, 0.9995f, beforeEnd);
    // Exact equality shows that both parameters are capped to the same value just below the end.
    EXPECT_EQ(atEnd, beforeEnd);
    expectNear(atEnd, Vector3(-1, 0, 0), 0.01f);
    Vector3 middle;
    Spline::getDirection(arc, identity, 0.5f, middle);
    // At 45 degrees the tangent of the circle is (-sin, 0, cos), about (-0.707, 0, 0.707).
    const float s = std::sqrt(0.5f);
    expectNear(middle, Vector3(-s, 0, s), 0.01f);
}

TEST(SplineTest, OrientationLooksAlongThePath)
{
    const CatmullRomSpline arc = quarterCircle();
    const Matrix4 identity;
    const Vector3 up(0, 1, 0);
    for (float t : {0.0f, 0.3f, 0.5f, 0.9f}) {
        Vector3 angles;
        Spline::getOrientation(identity, arc, t, up, angles);
        Matrix4 rotation;
        // Rebuilding the matrix with no move and unit scale makes its columns the rotated axes
        // themselves, so the angles are tested by their effect and not by their values.
        MathUtil::composeTransform(rotation, Vector3(), angles, Vector3(1, 1, 1));
        Vector3 direction;
        Spline::getDirection(arc, identity, t, direction);
        // Column z points back along the path, column x lies level.
        expectNear(Vector3(rotation.at(0, 2), rotation.at(1, 2), rotation.at(2, 2)), -direction, 1e-3f);
        // Row 1 of column x is its y component; zero means there is no roll against the up vector.
        EXPECT_NEAR(rotation.at(1, 0), 0.0f, 1e-3f) << t;
        Vector3 x;
        // Back direction and up together fix the remaining axis, so this also pins the sign of
        // column x, which the level check alone leaves open.
        MathUtil::cross(x, -direction, up);
        MathUtil::normalize(x);
        expectNear(Vector3(rotation.at(0, 0), rotation.at(1, 0), rotation.at(2, 0)), x, 1e-3f);
    }
}
