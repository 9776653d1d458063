// Real frames on the test display: a quad shape with the default material
// in front of the default camera, lit by a directional light or only by the
// ambient colour, in mono and in stereo; the pixels are read back.
#include "scenegraph/renderer/SceneRenderer.h"

#include "support/RenderTestSupport.h"

#include "scenegraph/Camera.h"
#include "scenegraph/LightSource.h"
#include "scenegraph/Shape.h"
#include "scenegraph/geometry/IndexedTriangleSetGeometry.h"
#include "scenegraph/geometry/MeshData.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "render/MaterialManager.h"
#include "render/MaterialPassTable.h"
#include "render/TextureResource.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using rendertest::pixelAt;
using rendertest::Rgb;

namespace {

const std::string DEMO_DIR = ORV_TEST_DATA_DIR "/../../demo/";
const int SIZE = 128;

// A 2 x 2 quad in the x-y plane facing +z.
Geometry* quad(IRenderDevice* device)
{
    MeshData* mesh = new MeshData();
    mesh->alloc(MeshData::NORMALS, 4);
    const float positions[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    for (int i = 0; i < 12; ++i)
        mesh->getPositions()[i] = positions[i];
    for (int v = 0; v < 4; ++v)
        mesh->getNormals()[v * 3 + 2] = 1.0f;
    mesh->allocIndices(6);
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
        mesh->getIndices16()[i] = indices[i];
    MeshSubset subset;
    subset.vertexCount = 4;
    subset.indexCount = 6;
    mesh->addSubset(subset);
    return new IndexedTriangleSetGeometry(device, mesh, "quad", 0);
}

class SceneRendererPixelTest : public ::testing::Test {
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
        root_ = new TransformGroup("RootNode");
        renderer_->setRootNode(root_);
        Camera* camera = new Camera("default camera", 55.0f, 0.25f, 10000.0f);
        camera->setVisible(false);
        root_->addChild(camera);
        renderer_->setCamera(camera);

        shape_ = new Shape("quad", quad(device_));
        shape_->addMaterial(MaterialManager::getInstance().getDefaultMaterial());
        shape_->setTranslation(Vector3(0, 0, -3));
        root_->addChild(shape_);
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

    void addSun()
    {
        // Shines along its -z axis: straight onto the quad.
        LightSource* sun = new LightSource("sun", LightSource::TYPE_DIRECTIONAL, true, true, false, 0.005f, 0.005f,
                                           0.02f, 512, false, 1000.0f, 2, 60.0f, 4.0f, 80.0f, 0.45f, 200.0f, 5.0f,
                                           Vector3(0.5f, 0.5f, 0.5f), Vector3(0, 0, 0));
        sun->setTranslation(Vector3(0, 0, 10));
        root_->addChild(sun);
    }

    Rgb frame()
    {
        renderer_->render(SIZE, SIZE, 1.0f);
        device_->flush();
        return pixelAt(SIZE / 2, SIZE / 2);
    }

    rendertest::TestWindow window_;
    IRenderDevice* device_ = nullptr;
    TempDir profile_;
    TextureSettings savedTextures_;
    std::unique_ptr<SceneRenderer> renderer_;
    TransformGroup* root_ = nullptr;
    Shape* shape_ = nullptr;
};

TEST_F(SceneRendererPixelTest, AmbientOnlyWithoutLights)
{
    renderer_->getSettings().backgroundColor_[2] = 1.0f; // blue background
    const Rgb centre = frame();
    const Rgb corner = pixelAt(2, 2);
    // The white default material under an ambient colour of 0.2.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(51, centre[c], 12) << c;
    EXPECT_EQ((Rgb{0, 0, 255}), corner);
}

TEST_F(SceneRendererPixelTest, DirectionalLightBrightensTheQuad)
{
    addSun();
    const Rgb centre = frame();
    // Ambient 0.2 plus half-bright diffuse at normal incidence.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(178, centre[c], 20) << c;
    EXPECT_EQ((Rgb{0, 0, 0}), pixelAt(2, 2));
    EXPECT_EQ(2u, renderer_->getSettings().stats_[SceneRendererSettings::STAT_TRIANGLES]);
    EXPECT_EQ(1u, renderer_->getSettings().stats_[SceneRendererSettings::STAT_OBJECTS]);
}

// A sun with the scene file's default range of 1, far behind the camera
// and out of its view: a directional light has no range sphere to cull it
// by, so it still lights the quad, and a shape far from it as well.
TEST_F(SceneRendererPixelTest, DirectionalLightIsNotCulledByItsRange)
{
    LightSource* sun = new LightSource("sun", LightSource::TYPE_DIRECTIONAL, true, true, false, 0.005f, 0.005f,
                                       0.02f, 512, false, 1.0f, 2, 60.0f, 4.0f, 80.0f, 0.45f, 200.0f, 5.0f,
                                       Vector3(0.5f, 0.5f, 0.5f), Vector3(0, 0, 0));
    sun->setTranslation(Vector3(0, 0, 50));
    root_->addChild(sun);
    for (float z : {-3.0f, -300.0f}) {
        shape_->setTranslation(Vector3(0, 0, z));
        shape_->setScale(Vector3(-z / 3, -z / 3, 1));
        const Rgb centre = frame();
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(178, centre[c], 20) << "quad at z " << z << ", channel " << c;
    }
}

TEST_F(SceneRendererPixelTest, HiddenShapeAndFarClipLeaveTheBackground)
{
    shape_->setVisible(false);
    EXPECT_EQ((Rgb{0, 0, 0}), frame());
    shape_->setVisible(true);
    renderer_->getSettings().globalClipDistance_ = 1.0f;
    EXPECT_EQ((Rgb{0, 0, 0}), frame());
}

TEST_F(SceneRendererPixelTest, WireframeShowsOnlyEdges)
{
    addSun();
    // Inside the quad, away from its edges and its diagonal.
    frame();
    EXPECT_NEAR(178, pixelAt(84, 44)[0], 20);
    renderer_->getSettings().wireframe_ = true;
    frame();
    EXPECT_EQ((Rgb{0, 0, 0}), pixelAt(84, 44)) << "a wireframe quad is empty inside";
}

// A chain of groups under the root carries a parent with two quads: one
// beside the centre that keeps the parent in view, one 40 units aside that
// the renderer culls. Moving one ancestor brings the far quad to the centre
// of the view and back, again and again: it must be drawn each time it is
// there, whichever ancestor moves and however often it was culled before.
TEST_F(SceneRendererPixelTest, CulledShapeMovedBackIntoViewByAnAncestorIsDrawn)
{
    shape_->setVisible(false);
    const int DEPTH = 3;
    for (int moved = 0; moved <= DEPTH; ++moved) {
        SCOPED_TRACE("moved ancestor " + std::to_string(moved));
        std::vector<TransformGroup*> chain;
        TransformGroup* top = new TransformGroup("chain");
        top->setTranslation(Vector3(0, 0, -3));
        root_->addChild(top);
        chain.push_back(top);
        for (int i = 1; i <= DEPTH; ++i) {
            chain.push_back(new TransformGroup("link"));
            chain[i - 1]->addChild(chain[i]);
        }
        Shape* anchor = new Shape("anchor", quad(device_));
        anchor->addMaterial(MaterialManager::getInstance().getDefaultMaterial());
        anchor->setTranslation(Vector3(-1.4f, 0, 0));
        chain[DEPTH]->addChild(anchor);
        Shape* far = new Shape("far", quad(device_));
        far->addMaterial(MaterialManager::getInstance().getDefaultMaterial());
        far->setTranslation(Vector3(40, 0, 0));
        chain[DEPTH]->addChild(far);

        const Vector3 home = chain[moved]->getTranslation();
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            EXPECT_EQ((Rgb{0, 0, 0}), frame()) << "the far quad is out of view";
            EXPECT_NEAR(51, pixelAt(8, SIZE / 2)[0], 12) << "the anchor quad is drawn";
            chain[moved]->setTranslation(home + Vector3(-40, 0, 0));
            EXPECT_NEAR(51, frame()[0], 12) << "the far quad is in the centre";
            chain[moved]->setTranslation(home);
        }
        delete top;
    }
}

} // namespace
