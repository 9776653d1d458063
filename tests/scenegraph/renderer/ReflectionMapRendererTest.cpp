// Planar reflections: the mirrored view and its oblique near plane by hand,
// and through the pass tree on a recording device: the mirror left out of
// its own map, the material's object mask, the flipped winding, cube maps
// left alone, a map per eye in stereo and a target refusing the map.
#include "scenegraph/renderer/ReflectionMapRenderer.h"

#include "MapTestFixture.h"

#include "base/math/MathUtil.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace renderertest;

namespace {

Vector3 apply(const Matrix4& m, const Vector3& p)
{
    Vector3 out;
    MathUtil::transformPointHomogeneous(m, p, out);
    return out;
}

void expectMatrixNear(const Matrix4& expected, const Matrix4& actual)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(expected[i], actual[i], 1e-5f) << "element " << i;
}

TEST(ReflectionMatrixTest, HouseholderReflectionInAPlane)
{
    // The plane y = 2.
    const Matrix4 r = ReflectionMapRenderer::buildReflectionMatrix(Plane(Vector3(0, 1, 0), -2.0f));
    const Vector3 p = apply(r, Vector3(1, 5, 3));
    EXPECT_NEAR(1.0f, p.x, 1e-6f);
    EXPECT_NEAR(-1.0f, p.y, 1e-6f);
    EXPECT_NEAR(3.0f, p.z, 1e-6f);
    // A slanted plane through the origin: x and y swap.
    const float s = std::sqrt(0.5f);
    const Vector3 q = apply(ReflectionMapRenderer::buildReflectionMatrix(Plane(Vector3(s, -s, 0), 0.0f)),
                            Vector3(2, 7, 1));
    EXPECT_NEAR(7.0f, q.x, 1e-5f);
    EXPECT_NEAR(2.0f, q.y, 1e-5f);
    EXPECT_NEAR(1.0f, q.z, 1e-5f);
}

class ObliqueProjectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The parent camera 5 above a mirror at y = 0, looking along -z.
        parentView_[13] = -5.0f;
        MathUtil::buildPerspective(parentProjection_, 60.0f, 1.0f, 0.5f, 100.0f);
    }
    // Normalized device depth of a world point in the mirrored view.
    float mirroredDepth(const Vector3& normal, const Vector3& world)
    {
        Matrix4 view, projection, viewProjection;
        ReflectionMapRenderer::computeReflectionMatrix(Vector3(0, 0, -10), normal, view, parentView_);
        ReflectionMapRenderer::computeObliqueProjection(view, Vector3(0, 0, -10), normal, parentProjection_,
                                                        projection);
        MathUtil::multiply(viewProjection, projection, view);
        return apply(viewProjection, world).z;
    }

    Matrix4 parentView_;
    Matrix4 parentProjection_;
};

TEST_F(ObliqueProjectionTest, NearPlaneLiesOnTheMirror)
{
    const Vector3 up(0, 1, 0);
    EXPECT_NEAR(-1.0f, mirroredDepth(up, Vector3(3, 0, -20)), 1e-3f) << "the mirror is the near plane";
    const float above = mirroredDepth(up, Vector3(0, 1, -10));
    EXPECT_GT(above, -1.0f) << "the scene above the mirror shows";
    EXPECT_LT(above, 1.0f);
    EXPECT_LT(mirroredDepth(up, Vector3(0, -1, -10)), -1.0f) << "what lies below the mirror is cut away";
    // A mirror whose normal points down gives the same plane, turned so
    // that the camera lies on its negative side.
    EXPECT_NEAR(above, mirroredDepth(Vector3(0, -1, 0), Vector3(0, 1, -10)), 1e-5f);
}

TEST_F(ObliqueProjectionTest, CameraOnTheMirrorKeepsThePlaneUnflipped)
{
    parentView_[13] = 0.0f;
    Matrix4 view, projection;
    ReflectionMapRenderer::computeReflectionMatrix(Vector3(0, 0, -10), Vector3(0, 1, 0), view, parentView_);
    ReflectionMapRenderer::computeObliqueProjection(view, Vector3(0, 0, -10), Vector3(0, 1, 0), parentProjection_,
                                                    projection);
    // The mirrored view turns the normal to (0, -1, 0); d is 0.
    Matrix4 expected = parentProjection_;
    const float plane[4] = {0.0f, -1.0f, 0.0f, 0.0f};
    MathUtil::setObliqueNearPlane(plane, expected);
    expectMatrixNear(expected, projection);
}

class ReflectionMapRendererTest : public MapTestFixture {
protected:
    Material* mirrorMaterial(bool cube)
    {
        MaterialDesc desc;
        desc.setDefaults();
        desc.hasReflectionMap = 1;
        desc.reflectionResolution = 256;
        desc.reflectionIsCube = cube ? 1 : 0;
        Material* material = MaterialManager::getInstance().getMaterial(desc);
        EXPECT_NE(nullptr, material);
        return material;
    }
    // The draws into the 256 map.
    int reflectedDraws() const { return device_.countBetween("target target256", "target window", "draw"); }
};

TEST_F(ReflectionMapRendererTest, MirrorShowsWhatItsMaskAdmitsButNotItself)
{
    Material* glass = mirrorMaterial(false);
    glass->setReflectionObjectMask(1);
    addShape("mirror", Vector3(0, -2, -10), glass);
    addShape("ball", Vector3(0, 0, -10))->setObjectMask(1);
    addShape("ghost", Vector3(2, 0, -10))->setObjectMask(2);
    frame();
    EXPECT_EQ(1, reflectedDraws()) << "the ball only";
    // Mirrored winding for the map only; the window's target and winding
    // come back afterwards.
    EXPECT_EQ(1, device_.countBetween("target target256", "target window", "flip 1"));
    EXPECT_EQ(std::vector<std::string>({"target target256", "target window"}), device_.linesStartingWith("target"));
    EXPECT_EQ("flip 0", device_.linesStartingWith("flip").back());
    RenderPass& reflection = *renderer_->getRootPass().getReflectionChild();
    EXPECT_EQ(0xffffffffu, reflection.objectMask_);
    EXPECT_EQ(nullptr, reflection.excludedShape_);
    EXPECT_FALSE(reflection.getCamera().flipCulling_);

    glass->setReflectionObjectMask(-1);
    frame();
    EXPECT_EQ(2, reflectedDraws()) << "ball and ghost, still without the mirror";
}

TEST_F(ReflectionMapRendererTest, CubeMapsAreLeftAsTheyAre)
{
    addShape("globe", Vector3(0, -2, -10), mirrorMaterial(true));
    addShape("ball", Vector3(0, 0, -10));
    frame();
    EXPECT_TRUE(device_.linesStartingWith("flip 1").empty());
    EXPECT_TRUE(device_.linesStartingWith("target").empty());
}

TEST_F(ReflectionMapRendererTest, StereoRendersTheMapForEachEye)
{
    addShape("mirror", Vector3(0, -2, -10), mirrorMaterial(false));
    addShape("ball", Vector3(0, 0, -10));
    renderer_->getSettings().setStereo(true);
    frame();
    EXPECT_EQ(2u, device_.linesStartingWith("target target256").size());
}

// A target that refuses the map: logged, nothing drawn into a target, the
// window's pass goes on with its own winding.
TEST_F(ReflectionMapRendererTest, RefusedAttachmentIsLoggedAndTheSceneStillDrawn)
{
    device_.refuseAttachments = true;
    addShape("mirror", Vector3(0, -2, -10), mirrorMaterial(false));
    addShape("ball", Vector3(0, 0, -10));
    RecordingLogSink log;
    frame();
    EXPECT_TRUE(log.contains("Error: Can't attach a reflection map of size 256 to its render target\n"))
        << log.text();
    EXPECT_TRUE(device_.linesStartingWith("target target").empty());
    EXPECT_TRUE(device_.linesStartingWith("flip 1").empty());
    EXPECT_FALSE(renderer_->getRootPass().getReflectionChild()->getCamera().flipCulling_);
    EXPECT_EQ(2u, device_.linesStartingWith("draw").size()) << "mirror and ball in the window";
}

} // namespace
