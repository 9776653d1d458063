// Sixteen small mirrors asking for 16384 x 16384 maps each, drawn on the
// real device: the maps made for them fit in the scene's render-map budget
// together, each mirror that got one is drawn through it, and the frames go
// by without a device error.
#include "render/Material.h"
#include "render/MaterialDesc.h"
#include "render/MaterialManager.h"
#include "render/RenderMapBudget.h"
#include "render/ITextureObject.h"
#include "scenegraph/Shape.h"

#include "support/PixelSceneFixture.h"
#include "support/QuadTestGeometry.h"
#include "support/RecordingLogSink.h"

#include <string>
#include <vector>

namespace {

class RenderMapBudgetPixelTest : public PixelSceneFixture {
protected:
    RenderMapBudgetPixelTest() : PixelSceneFixture(64) {}
};

} // namespace

TEST_F(RenderMapBudgetPixelTest, SixteenHugeMirrorsShareTheSceneBudget)
{
    makeScene("eye", Vector3(0, 3, 6), Vector3(-0.4f, 0, 0));
    camera_->setVisible(false);
    const uint64_t before = RenderMapBudget::used();
    std::vector<Shape*> mirrors;
    RecordingLogSink log;
    for (int i = 0; i < 16; ++i) {
        MaterialDesc desc;
        desc.setDefaults();
        desc.hasReflectionMap = 1;
        desc.reflectionResolution = 16384;
        desc.cosPower = 10.0f + float(i); // a material of its own
        Material* glass = MaterialManager::getInstance().getMaterial(desc);
        ASSERT_NE(nullptr, glass);
        Shape* mirror = new Shape("mirror", rendertest::quads(device_, {Vector3()}, {Vector3(0, 1, 0)}, 0.4f));
        mirror->addMaterial(glass);
        mirror->setTranslation(Vector3(float(i % 4) - 1.5f, 0, float(i / 4) - 1.5f));
        root_->addChild(mirror);
        mirrors.push_back(mirror);
    }
    for (int frame = 0; frame < 2; ++frame) {
        renderer_->render(64, 64, 1.0f);
        device_->flush();
    }
    uint64_t made = 0;
    int maps = 0;
    for (Shape* mirror : mirrors) {
        ITextureObject* map = mirror->getMaterial(0)->getReflectionTexture(static_cast<const IMaterialObject*>(mirror));
        if (!map)
            continue;
        ++maps;
        made += RenderMapBudget::bytesOf(map->getWidth(), false);
    }
    EXPECT_GE(maps, 2);
    EXPECT_LE(made, RenderMapBudget::SCENE_BYTES);
    EXPECT_LE(RenderMapBudget::used() - before, RenderMapBudget::SCENE_BYTES);
    EXPECT_TRUE(log.contains("the render maps of the scene may take 512 MiB")) << log.text();
    EXPECT_EQ(std::string::npos, log.text().find("GL error")) << log.text();
}
