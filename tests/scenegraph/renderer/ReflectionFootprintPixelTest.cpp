// A planar mirror's map drawn only under the mirror's footprint on the
// screen, on the real device: the frame is the same, byte for byte, as the
// frame whose map is culled for and drawn whole, while a box whose mirror
// image falls outside the footprint is no longer drawn into the map; and
// the map does show in the frame (a mirror that reflects nothing differs).
#include "render/ITextureObject.h"
#include "render/Material.h"
#include "render/MaterialDesc.h"
#include "render/MaterialManager.h"
#include "scenegraph/LightSource.h"
#include "scenegraph/Shape.h"
#include "scenegraph/renderer/ReflectionMapRenderer.h"
#include "scenegraph/renderer/SceneRendererSettings.h"

#include "DrawnFrame.h"
#include "support/PixelSceneFixture.h"
#include "support/QuadTestGeometry.h"

#include <cstdint>
#include <vector>

namespace {

const int SIZE = 128;

class ReflectionFootprintPixelTest : public PixelSceneFixture {
protected:
    ReflectionFootprintPixelTest() : PixelSceneFixture(SIZE) {}
    void TearDown() override
    {
        ReflectionMapRenderer::setFootprintOnly(true);
        PixelSceneFixture::TearDown();
    }

    Material* coloured(float r, float g, float b)
    {
        MaterialDesc desc;
        desc.setDefaults();
        desc.emissiveMap = MaterialManager::getInstance().getSingleColorTexture(r, g, b, 1.0f, false);
        return MaterialManager::getInstance().getMaterial(desc);
    }
    Shape* box(const char* name, const Vector3& at, float half, Material* material)
    {
        Shape* s = new Shape(name, rendertest::box(device_, half));
        s->addMaterial(material);
        s->setTranslation(at);
        root_->addChild(s);
        return s;
    }
    // The frame, and the triangles it drew (the window's and the map's).
    std::vector<uint8_t> frame(uint32_t& triangles)
    {
        std::vector<uint8_t> pixels = drawnFrame(*renderer_, device_, SIZE);
        triangles = renderer_->getSettings().stats_[SceneRendererSettings::STAT_TRIANGLES];
        return pixels;
    }
};

} // namespace

TEST_F(ReflectionFootprintPixelTest, TheFrameIsTheWholeMapsFrameWithFewerTrianglesInTheMap)
{
    makeScene("eye", Vector3(0, 2.5f, 5), Vector3(-0.45f, 0, 0));
    camera_->setVisible(false);
    LightSource* sun = new LightSource("sun", LightSource::TYPE_DIRECTIONAL, true, true, false, 0.005f, 0.005f,
                                       0.02f, 512, false, 1000.0f, 2, 60.0f, 4.0f, 80.0f, 0.45f, 200.0f, 5.0f,
                                       Vector3(0.6f, 0.6f, 0.6f), Vector3(0, 0, 0));
    sun->setTranslation(Vector3(0, 10, 10));
    sun->setRotation(Vector3(-0.8f, 0, 0));
    root_->addChild(sun);

    MaterialDesc glassDesc;
    glassDesc.setDefaults();
    glassDesc.hasReflectionMap = 1;
    glassDesc.reflectionResolution = 256;
    glassDesc.refractiveIndex = 0.0f; // reflects all it is shown (Fresnel term 1)
    glassDesc.baseMap = MaterialManager::getInstance().getSingleColorTexture(0, 0, 0, 1, false);
    Material* glass = MaterialManager::getInstance().getMaterial(glassDesc);
    ASSERT_NE(nullptr, glass);
    // A mirror of 2 x 2 m on the ground, a red box over it (its image in
    // the mirror), a green one off to the left and a blue one behind on the
    // right, both in the window but with their images outside the mirror.
    Shape* mirror = new Shape("mirror", rendertest::quads(device_, {Vector3()}, {Vector3(0, 1, 0)}, 1.0f));
    mirror->addMaterial(glass);
    root_->addChild(mirror);
    box("red", Vector3(0, 0.8f, -0.3f), 0.3f, coloured(0.9f, 0.1f, 0.1f));
    box("green", Vector3(-2.5f, 0.5f, -1), 0.4f, coloured(0.1f, 0.8f, 0.1f));
    box("blue", Vector3(3.6f, 1.2f, -4), 0.5f, coloured(0.1f, 0.2f, 0.9f));

    uint32_t footprintTriangles = 0, wholeTriangles = 0, emptyTriangles = 0;
    ASSERT_TRUE(ReflectionMapRenderer::isFootprintOnly());
    const std::vector<uint8_t> footprint = frame(footprintTriangles);
    ReflectionMapRenderer::setFootprintOnly(false);
    const std::vector<uint8_t> whole = frame(wholeTriangles);
    EXPECT_TRUE(footprint == whole) << "the frame changed where the map is drawn only under its mirror";
    // Window: mirror 2 and three boxes of 12; map: the red box, and with the
    // whole map the green and blue boxes too.
    EXPECT_EQ(2u + 3 * 12 + 12, footprintTriangles);
    EXPECT_EQ(2u + 3 * 12 + 3 * 12, wholeTriangles);

    // Seen the other way round: drawn whole after being drawn in part, and
    // then in part again, the frame still does not change.
    ReflectionMapRenderer::setFootprintOnly(true);
    EXPECT_TRUE(frame(footprintTriangles) == whole);

    glass->setReflectionObjectMask(0);
    EXPECT_FALSE(frame(emptyTriangles) == whole) << "the mirror shows its map";
    EXPECT_EQ(2u + 3 * 12, emptyTriangles);
}
