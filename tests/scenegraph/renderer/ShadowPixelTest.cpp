// A real frame on the test display: a box floating above a floor, a sun
// shining down at 45 degrees with a shadow map, seen from straight above.
// The floor is dark where the box's shadow falls and bright beside it.
#include "scenegraph/renderer/SceneRenderer.h"

#include "render/RenderTestSupport.h"

#include "scenegraph/Camera.h"
#include "scenegraph/LightSource.h"
#include "scenegraph/Shape.h"
#include "scenegraph/geometry/IndexedTriangleSetGeometry.h"
#include "scenegraph/geometry/MeshData.h"
#include "scenegraph/renderer/LightRenderRecord.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "base/math/MathUtil.h"
#include "render/GLTexture.h"
#include "render/MaterialManager.h"
#include "render/MaterialPassTable.h"
#include "render/TextureResource.h"
#include "support/TempDir.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using rendertest::pixelAt;
using rendertest::Rgb;

namespace {

const std::string DEMO_DIR = ORV_TEST_DATA_DIR "/../../demo/";
const int SIZE = 128;

// Quads given by centre, normal and half-extent, each facing along its
// normal.
Geometry* quads(IRenderDevice* device, const std::vector<Vector3>& centres, const std::vector<Vector3>& normals,
                float halfSize)
{
    const unsigned count = static_cast<unsigned>(centres.size());
    MeshData* mesh = new MeshData();
    mesh->alloc(MeshData::NORMALS, count * 4);
    mesh->allocIndices(count * 6);
    for (unsigned q = 0; q < count; ++q) {
        const Vector3& n = normals[q];
        // v up the quad, u = v x n to its right: u x v = n.
        const Vector3 v = std::fabs(n.y) > 0.5f ? Vector3(0, 0, -1) : Vector3(0, 1, 0);
        Vector3 u;
        MathUtil::cross(u, v, n);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int c = 0; c < 4; ++c) {
            const Vector3 p = centres[q] + u * (corners[c][0] * halfSize) + v * (corners[c][1] * halfSize);
            for (int i = 0; i < 3; ++i) {
                mesh->getPositions()[(q * 4 + c) * 3 + i] = p[i];
                mesh->getNormals()[(q * 4 + c) * 3 + i] = n[i];
            }
        }
        const uint16_t order[6] = {0, 1, 2, 0, 2, 3};
        for (int i = 0; i < 6; ++i)
            mesh->getIndices16()[q * 6 + i] = static_cast<uint16_t>(q * 4 + order[i]);
    }
    MeshSubset subset;
    subset.vertexCount = count * 4;
    subset.indexCount = count * 6;
    mesh->addSubset(subset);
    return new IndexedTriangleSetGeometry(device, mesh, "quads", 0);
}

class ShadowPixelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window_.open(SIZE, SIZE));
        device_ = window_.device();
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(DEMO_DIR, 10));
        savedTextures_ = Texture::getSettings();
        Texture::getSettings() = TextureSettings();
        Texture::getSettings().device = device_;
        MaterialManager::getInstance().setRenderDevice(device_, profile_.path());

        renderer_.reset(new SceneRenderer(device_, nullptr));
        renderer_->getSettings().shadowQuality_ = &quality_;
        root_ = new TransformGroup("RootNode");
        renderer_->setRootNode(root_);
        // Straight above the origin, looking down; screen x is world x.
        Camera* camera = new Camera("default camera", 55.0f, 0.25f, 100.0f);
        camera->setVisible(false);
        camera->setTranslation(Vector3(0, 10, 0));
        camera->setRotation(Vector3(-MathUtil::PI / 2.0f, 0, 0));
        root_->addChild(camera);
        renderer_->setCamera(camera);

        // The floor casts too, so that the fitted map reaches down to it.
        Shape* floor = new Shape("floor", quads(device_, {Vector3(0, 0, 0)}, {Vector3(0, 1, 0)}, 6.0f));
        floor->addMaterial(MaterialManager::getInstance().getDefaultMaterial());
        floor->addFlags(Shape::RECEIVES_SHADOWS | Shape::CASTS_SHADOWS);
        // Moved, so that its object space is not world space.
        floor->setTranslation(Vector3(0, 0, 3));
        root_->addChild(floor);
        const std::vector<Vector3> normals = {Vector3(1, 0, 0),  Vector3(-1, 0, 0), Vector3(0, 1, 0),
                                              Vector3(0, -1, 0), Vector3(0, 0, 1),  Vector3(0, 0, -1)};
        std::vector<Vector3> centres;
        for (const Vector3& n : normals)
            centres.push_back(n * 0.5f);
        box_ = new Shape("box", quads(device_, centres, normals, 0.5f));
        box_->addMaterial(MaterialManager::getInstance().getDefaultMaterial());
        box_->addFlags(Shape::CASTS_SHADOWS);
        box_->setTranslation(Vector3(0, 1.5f, 0));
        root_->addChild(box_);

        // Shines along (1, -1, 0) / sqrt 2: the box's shadow falls on the
        // floor from x = 0.5 to 2.5.
        sun_ = new LightSource("sun", LightSource::TYPE_DIRECTIONAL, true, false, true, 0.005f, 2.0f, 0.02f, 512,
                               false, 1000.0f, 2, 60.0f, 4.0f, 80.0f, 0.45f, 200.0f, 5.0f, Vector3(1, 1, 1),
                               Vector3(0, 0, 0));
        sun_->setTranslation(Vector3(0, 20, 0));
        sun_->setRotation(Vector3(-MathUtil::PI / 2.0f, 0, MathUtil::PI / 4.0f));
        root_->addChild(sun_);
    }
    void TearDown() override
    {
        renderer_.reset();
        MaterialManager::getInstance().releaseDeviceObjects();
        MaterialManager::getInstance().setRenderDevice(nullptr, "");
        MaterialPassTable::setProvider(nullptr);
        Texture::getSettings() = savedTextures_;
        FileSystem::getInstance().removeAllLoaders();
        window_.close();
    }

    void frame()
    {
        renderer_->render(SIZE, SIZE, 1.0f);
        device_->flush();
    }
    // The window column of a world x on the floor (10 below the camera).
    static int column(float x)
    {
        return SIZE / 2 + int(x / (10.0f * std::tan(27.5f * MathUtil::PI / 180.0f)) * SIZE / 2);
    }

    rendertest::TestWindow window_;
    IRenderDevice* device_ = nullptr;
    TempDir profile_;
    TextureSettings savedTextures_;
    std::unique_ptr<SceneRenderer> renderer_;
    TransformGroup* root_ = nullptr;
    Shape* box_ = nullptr;
    LightSource* sun_ = nullptr;
    float quality_ = 1.0f;
};

TEST_F(ShadowPixelTest, BoxShadowDarkensTheFloorBesideIt)
{
    frame();
    LightRenderRecord* record = dynamic_cast<LightRenderRecord*>(sun_->getShadowState());
    ASSERT_NE(nullptr, record);
    ASSERT_NE(nullptr, record->shadowTexture_);
    // The device makes depth textures for hardware comparison, while the
    // generated shaders compare the depth they read themselves: read the
    // map as plain depth values.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLTexture*>(record->shadowTexture_)->getName());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
    glBindTexture(GL_TEXTURE_2D, 0);
    frame();

    const Rgb shadowed = pixelAt(column(1.8f), SIZE / 2);
    const Rgb lit = pixelAt(column(-2.5f), SIZE / 2);
    const Rgb litBeyond = pixelAt(column(3.6f), SIZE / 2);
    // Lit: ambient 0.2 plus the sun at 45 degrees (0.71); in shadow only
    // the ambient part is left.
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(231, lit[c], 25) << c;
        EXPECT_NEAR(231, litBeyond[c], 25) << c;
        EXPECT_NEAR(51, shadowed[c], 25) << c;
    }

    // Without shadow maps the same spot is lit.
    quality_ = 0.0f;
    frame();
    EXPECT_NEAR(231, pixelAt(column(1.8f), SIZE / 2)[0], 25);
}

} // namespace
