// The light cameras of shadow maps against hand-computed matrices: the
// plain directional and spot views, the focused fit of a directional light
// around one receiver/caster box seen by an unrotated camera, its
// perspective warp and the fall-back when the light runs along the view;
// and the swept caster volume.
#include "scenegraph/renderer/ShadowMapAlgorithm.h"

#include "scenegraph/renderer/NPlaneFrustum.h"
#include "scenegraph/renderer/PassCamera.h"
#include "scenegraph/renderer/SceneRendererSettings.h"

#include "base/math/MathUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const float TOLERANCE = 1e-4f;

void expectMatrixNear(const Matrix4& expected, const Matrix4& actual, float tolerance = TOLERANCE)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(expected[i], actual[i], tolerance) << "element " << i;
}

Vector3 apply(const Matrix4& m, const Vector3& p)
{
    Vector3 out;
    MathUtil::transformPointHomogeneous(m, p, out);
    return out;
}

Matrix4 product(const Matrix4& a, const Matrix4& b)
{
    Matrix4 out;
    MathUtil::multiply(out, a, b);
    return out;
}

// A light whose -z axis points along direction (unit), placed at position.
ShadowLightParameters light(int type, const Vector3& direction, const Vector3& position)
{
    ShadowLightParameters p;
    p.type = type;
    Vector3 up = std::fabs(direction.y) > 0.9f ? Vector3(0, 0, 1) : Vector3(0, 1, 0);
    MathUtil::buildBasis(p.worldMatrix, direction * -1.0f, up);
    p.worldMatrix[12] = position.x;
    p.worldMatrix[13] = position.y;
    p.worldMatrix[14] = position.z;
    p.range = 20.0f;
    p.coneAngle = 60.0f;
    p.shadowFarDistance = 80.0f;
    p.shadowExtrusionDistance = 200.0f;
    p.shadowPerspectiveParameter = 5.0f;
    return p;
}

class ShadowMapAlgorithmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An unrotated camera at the origin: view space is world space.
        MathUtil::buildPerspective(camera_.projectionMatrix_, 90.0f, 1.0f, 0.25f, 100.0f);
        camera_.refreshAxes();
        camera_.updateViewProjection();
        // One box as receivers and casters, well inside the view.
        box_.push_back(BoundingAxisAlignedBox(Vector3(-1, -3, -6), Vector3(1, -1, -4)));
    }

    SceneRendererSettings settings_{nullptr, nullptr};
    PassCamera camera_{&settings_};
    ShadowMapAlgorithm::Boxes box_;
    ShadowMapAlgorithm algorithm_;
};

TEST_F(ShadowMapAlgorithmTest, DirectionalPlainViewLooksDownFromTheCamera)
{
    const ShadowLightParameters sun = light(0, Vector3(0, -1, 0), Vector3(3, 50, 7));
    Matrix4 view, projection;
    float depthScale = 1.0f;
    algorithm_.setupLightView(sun, camera_, view, projection, depthScale);
    // The camera's y axis runs along the light, so its z axis is the up
    // vector: right = (-1, 0, 0), up = (0, 0, 1), backward = (0, 1, 0).
    const float expectedView[16] = {-1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    expectMatrixNear(Matrix4(expectedView), view);
    const float expectedProjection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    expectMatrixNear(Matrix4(expectedProjection), projection);
    EXPECT_EQ(1.0f, depthScale);
}

TEST_F(ShadowMapAlgorithmTest, SpotViewIsAPerspectiveOfTheConeFromTheLight)
{
    const ShadowLightParameters spot = light(2, Vector3(0, -1, 0), Vector3(0, 5, 0));
    Matrix4 view, projection;
    float depthScale = 1.0f;
    algorithm_.fitProjective(spot, camera_, view, projection, depthScale);
    EXPECT_EQ(20.0f, depthScale);
    // The light sits at the view's origin; the point 5 below it lies 5
    // along minus z.
    const Vector3 origin = apply(view, Vector3(0, 5, 0));
    EXPECT_NEAR(0.0f, origin.x, TOLERANCE);
    EXPECT_NEAR(0.0f, origin.z, TOLERANCE);
    EXPECT_NEAR(-5.0f, apply(view, Vector3(0, 0, 0)).z, TOLERANCE);
    const float f = 1.0f / std::tan(30.0f * MathUtil::PI / 180.0f);
    EXPECT_NEAR(f, projection[0], TOLERANCE);
    EXPECT_NEAR(f, projection[5], TOLERANCE);
    EXPECT_NEAR(-20.2f / 19.8f, projection[10], TOLERANCE);
    EXPECT_NEAR(-8.0f / 19.8f, projection[14], TOLERANCE);
    EXPECT_EQ(-1.0f, projection[11]);
}

TEST_F(ShadowMapAlgorithmTest, FocusedFitMapsTheBoxOntoTheUnitCube)
{
    const ShadowLightParameters sun = light(0, Vector3(0, -1, 0), Vector3(0, 50, 0));
    Matrix4 view, projection;
    float depthScale = 0.0f;
    algorithm_.fitFocused(sun, camera_, 0.25f, box_, box_, view, projection, depthScale);
    EXPECT_EQ(1.0f, depthScale);
    // By hand: the light view takes (x, y, z) to (-x, z, y); the fit then
    // turns and scales the box x -1..1, y -3..-1, z -6..-4 so that the map
    // sees (x, y, z) as (-x, z + 5, -y - 2): depth -1 at the box's top,
    // nearest the light, and +1 at its bottom.
    const float expected[16] = {-1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 5, -2, 1};
    expectMatrixNear(Matrix4(expected), product(projection, view));
}

TEST_F(ShadowMapAlgorithmTest, WithoutReceiversTheDirectionalLightKeepsThePlainView)
{
    const ShadowLightParameters sun = light(0, Vector3(0, -1, 0), Vector3(0, 50, 0));
    Matrix4 view, projection, plainView, plainProjection;
    float depthScale = 1.0f;
    algorithm_.setupLightView(sun, camera_, plainView, plainProjection, depthScale);
    algorithm_.fitFocused(sun, camera_, 0.25f, ShadowMapAlgorithm::Boxes(), box_, view, projection, depthScale);
    expectMatrixNear(plainView, view);
    expectMatrixNear(plainProjection, projection);
}

TEST_F(ShadowMapAlgorithmTest, PerspectiveWarpKeepsTheFocusInsideAndScalesDepth)
{
    ShadowLightParameters sun = light(0, Vector3(0, -1, 0), Vector3(0, 50, 0));
    sun.shadowPerspective = true;
    Matrix4 view, projection;
    float depthScale = 0.0f;
    algorithm_.fitFocused(sun, camera_, 0.25f, box_, box_, view, projection, depthScale);
    // With the warp the focus is the whole view up to the shadow distance:
    // view depths 0.25 to 80. n = 5 x (sqrt(0.25 x 80) + 0.25), the nearest
    // focus point lying on the near plane; the far distance adds the
    // focus's extent along the view (79.75).
    const float n = 5.0f * (std::sqrt(20.0f) + 0.25f);
    EXPECT_NEAR(n + 79.75f, depthScale, 1e-2f);
    // The box inside the view lands in the map.
    const Matrix4 map = product(projection, view);
    Vector3 corners[8];
    box_[0].getCorners(corners);
    for (const Vector3& corner : corners) {
        const Vector3 p = apply(map, corner);
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(p[i], -1.0f) << i;
            EXPECT_LE(p[i], 1.0f) << i;
        }
    }
    // Near the viewer the warp spends more of the map: the box's near edge
    // is wider in the map than its far edge.
    const float nearWidth = std::fabs(apply(map, Vector3(1, -1, -4)).x - apply(map, Vector3(-1, -1, -4)).x);
    const float farWidth = std::fabs(apply(map, Vector3(1, -1, -6)).x - apply(map, Vector3(-1, -1, -6)).x);
    EXPECT_GT(nearWidth, farWidth);
}

TEST_F(ShadowMapAlgorithmTest, LightAlongTheViewFallsBackToThePlainFocusedFit)
{
    // |cos| between the light and the view axis above 0.92.
    const Vector3 direction(0.0f, -0.3f, -0.9539392f);
    ShadowLightParameters warped = light(0, direction, Vector3(0, 50, 0));
    warped.shadowPerspective = true;
    ShadowLightParameters plain = warped;
    plain.shadowPerspective = false;
    Matrix4 view, projection, plainView, plainProjection;
    float depthScale = 0.0f, plainDepthScale = 0.0f;
    algorithm_.fitFocused(warped, camera_, 0.25f, box_, box_, view, projection, depthScale);
    algorithm_.fitFocused(plain, camera_, 0.25f, box_, box_, plainView, plainProjection, plainDepthScale);
    EXPECT_EQ(1.0f, depthScale);
    expectMatrixNear(plainProjection, projection);
    expectMatrixNear(plainView, view);
}

TEST(ShadowMapAlgorithmUtilTest, FitToUnitCubeAndFlatAxes)
{
    const Matrix4 fit = ShadowMapAlgorithm::fitToUnitCube({Vector3(1, 2, 3), Vector3(3, 6, 3)});
    const Vector3 low = apply(fit, Vector3(1, 2, 3));
    const Vector3 high = apply(fit, Vector3(3, 6, 3));
    EXPECT_NEAR(-1.0f, low.x, TOLERANCE);
    EXPECT_NEAR(-1.0f, low.y, TOLERANCE);
    EXPECT_NEAR(1.0f, high.x, TOLERANCE);
    EXPECT_NEAR(1.0f, high.y, TOLERANCE);
    EXPECT_NEAR(0.0f, low.z, TOLERANCE) << "a flat axis is centred, not divided by zero";
    EXPECT_TRUE(std::isfinite(fit[10]));
}

TEST(NPlaneFrustumTest, CasterVolumeIsTheViewSweptTowardTheLight)
{
    SceneRendererSettings settings(nullptr, nullptr);
    PassCamera camera(&settings);
    MathUtil::buildPerspective(camera.projectionMatrix_, 90.0f, 1.0f, 1.0f, 100.0f);
    camera.refreshAxes();
    camera.updateViewProjection();
    NPlaneFrustum volume;
    // The light shines straight down; the offset points back up to it.
    volume.buildShadowCasterVolume(Vector3(0, 50, 0), camera.viewMatrix_, camera, 20.0f);
    EXPECT_LE(volume.getPlaneCount(), NPlaneFrustum::MAX_PLANES);
    EXPECT_GT(volume.getPlaneCount(), 6);

    struct Case {
        Vector3 point;
        bool inside;
        const char* what;
    };
    const Case cases[] = {
        {Vector3(0, 0, -10), true, "inside the view"},
        {Vector3(0, 30, -10), true, "above the view, toward the light"},
        {Vector3(0, -30, -10), false, "below the view, away from the light"},
        {Vector3(0, 0, -30), false, "beyond the shadow distance"},
        {Vector3(0, 30, -30), false, "above, but beyond the shadow distance"},
        {Vector3(30, 0, -10), false, "beside the view"},
        {Vector3(0, 80, -10), false, "beyond the extrusion"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.inside, volume.containsPoint(c.point)) << c.what;
        EXPECT_EQ(c.inside, volume.intersectsSphere(c.point, 0.01f)) << c.what;
    }
    EXPECT_TRUE(volume.intersectsSphere(Vector3(0, -30, -10), 25.0f)) << "a large sphere reaches in";
}

} // namespace
