// The spline script functions from Lua: world-space points, directions and
// control vertices of a spline shape, and the failure results.
#include "BindingTestFixture.h"

#include "base/math/MathUtil.h"
#include "scenegraph/Shape.h"
#include "scenegraph/TransformGroup.h"
#include "scenegraph/geometry/CubicSpline.h"
#include "scenegraph/geometry/SplineGeometry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Places a straight spline under a moved parent in a rotated and scaled shape, then compares what
// the Lua spline functions return with positions worked out by hand. Points and directions are
// expected in world space, length and vertex count in the spline's own. The geometry declared here
// is registered but is no spline, and stands for the shapes that these functions must turn down.
class MeshGeometry : public Geometry {
public:
    MeshGeometry() : Geometry("mesh", true) {}
    void draw(RenderContext&) override {}
};

class SplineScriptFunctionsTest : public BindingTestFixture {
protected:
    // An open spline along +x from 0 to 3, in a shape rotated a quarter turn
    // about y, scaled by 2 and moved to (10, 20, 30).
    SplineScriptFunctionsTest()
        : shape_("track", new SplineGeometry(new CubicSpline(4, POINTS, false), "track")),
          parent_("parent")
    {
        // The move sits on the parent, the rotation and scale on the shape, so a right answer
        // needs the whole chain of transforms and not just the shape's own.
        parent_.setTranslation(Vector3(10, 20, 30));
        shape_.setRotation(Vector3(0, MathUtil::PI / 2.0f, 0));
        shape_.setScale(Vector3(2, 2, 2));
        parent_.addChild(&shape_);
    }
    // parent_ is declared last and so destroyed first. The shape is unlinked before that, because
    // a node deletes its children and this one is a member, not a heap object.
    ~SplineScriptFunctionsTest() override { parent_.removeChild(&shape_, false); }

    std::string id() const { return std::to_string(shape_.getId()); }

    void expectTriple(const char* prefix, const Vector3& expected, float tolerance)
    {
        const std::string name(prefix);
        EXPECT_NEAR(number((name + "x").c_str()), expected.x, tolerance) << prefix;
        EXPECT_NEAR(number((name + "y").c_str()), expected.y, tolerance) << prefix;
        EXPECT_NEAR(number((name + "z").c_str()), expected.z, tolerance) << prefix;
    }

    static const Vector3 POINTS[4];
    Shape shape_;
    TransformGroup parent_;
};

// The vertices are evenly spaced on a line, so the parameter t lies at local x = 3 * t.
const Vector3 SplineScriptFunctionsTest::POINTS[4] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};

} // namespace

TEST_F(SplineScriptFunctionsTest, PointsAndDirectionsAreInWorldSpace)
{
    runOk("sx, sy, sz = getSplinePosition(" + id() + ", 0) " + "mx, my, mz = getSplinePosition(" + id() +
          ", 0.5) " + "ex, ey, ez = getSplinePosition(" + id() + ", 1) " + "dx, dy, dz = getSplineDirection(" +
          id() + ", 0.5) " + "cx, cy, cz = getSplineCV(" + id() + ", 2)");
    // Local +x becomes world -z under the quarter turn; the scale doubles it.
    expectTriple("s", Vector3(10, 20, 30), 1e-4f);
    // Half way is local x = 1.5, doubled to 3 by the scale, so z = 30 - 3 = 27. The end gives 30 -
    // 6 = 24, and control vertex 2 gives 30 - 4 = 26.
    expectTriple("m", Vector3(10, 20, 27), 1e-3f);
    expectTriple("e", Vector3(10, 20, 24), 1e-3f);
    // A direction keeps unit length despite the scale of 2 and takes no part of the translation.
    expectTriple("d", Vector3(0, 0, -1), 1e-3f);
    expectTriple("c", Vector3(10, 20, 26), 1e-4f);
}

TEST_F(SplineScriptFunctionsTest, LengthAndCountAreTheSplinesOwn)
{
    runOk("length = getSplineLength(" + id() + ") count = getSplineNumOfCV(" + id() + ")");
    EXPECT_NEAR(number("length"), 3.0, 1e-4); // not scaled by the world matrix
    EXPECT_EQ(number("count"), 4);
}

TEST_F(SplineScriptFunctionsTest, OrientationUsesTheGivenUpVector)
{
    runOk("ax, ay, az = getSplineOrientation(" + id() + ", 0.5, 0, 1, 0) " + "bx, by, bz = getSplineOrientation(" +
          id() + ", 0.5, 1, 0, 0)");
    // The frame's z axis points back along the world direction (0, 0, -1);
    // x = z cross up: (-1, 0, 0) for up +y, (0, 1, 0) for up +x.
    const struct {
        const char* prefix;
        Vector3 x;
    } cases[] = {{"a", Vector3(-1, 0, 0)}, {"b", Vector3(0, 1, 0)}};
    for (const auto& c : cases) {
        const std::string name(c.prefix);
        const Vector3 angles(float(number((name + "x").c_str())), float(number((name + "y").c_str())),
                             float(number((name + "z").c_str())));
        // The angles are turned back into a matrix and its axes compared, since different sets of
        // angles can describe the same rotation. Column 2 is the z axis and column 0 the x axis.
        Matrix4 rotation;
        MathUtil::composeTransform(rotation, Vector3(), angles, Vector3(1, 1, 1));
        EXPECT_NEAR(rotation.at(0, 2), 0.0f, 1e-3f) << c.prefix;
        EXPECT_NEAR(rotation.at(1, 2), 0.0f, 1e-3f) << c.prefix;
        EXPECT_NEAR(rotation.at(2, 2), 1.0f, 1e-3f) << c.prefix;
        EXPECT_NEAR(rotation.at(0, 0), c.x.x, 1e-3f) << c.prefix;
        EXPECT_NEAR(rotation.at(1, 0), c.x.y, 1e-3f) << c.prefix;
        EXPECT_NEAR(rotation.at(2, 0), c.x.z, 1e-3f) << c.prefix;
    }
}

TEST_F(SplineScriptFunctionsTest, NoSplineGivesNilOrZero)
{
    Shape mesh("mesh", new MeshGeometry());
    Shape empty("empty", nullptr);
    // In turn: a shape whose geometry is no spline, a shape without geometry, a node that is no
    // shape, and an id that belongs to nothing.
    const std::string ids[] = {std::to_string(mesh.getId()), std::to_string(empty.getId()),
                               std::to_string(parent_.getId()), "123456"};
    for (const std::string& other : ids) {
        runOk("px = getSplinePosition(" + other + ", 0.5) ox = getSplineOrientation(" + other +
              ", 0.5, 0, 1, 0) dx = getSplineDirection(" + other + ", 0.5) cx = getSplineCV(" + other +
              ", 0) length = getSplineLength(" + other + ") count = getSplineNumOfCV(" + other + ")" +
              " none = px == nil and ox == nil and dx == nil and cx == nil");
        EXPECT_TRUE(boolean("none")) << other;
        EXPECT_EQ(number("length"), 0) << other;
        EXPECT_EQ(number("count"), 0) << other;
    }
    // With four vertices the valid indices are 0 to 3. The count itself, 4, is one past the end
    // and -1 lies before the start; both must give nil for all three values.
    runOk("a, b, c = getSplineCV(" + id() + ", getSplineNumOfCV(" + id() + ")) " + "d, e, f = getSplineCV(" + id() +
          ", -1) none = a == nil and b == nil and c == nil and d == nil and e == nil and f == nil");
    EXPECT_TRUE(boolean("none"));
}
