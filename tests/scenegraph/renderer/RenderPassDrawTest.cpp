// Drawing through the pass types on a recording device with programs from
// the shader builder: a shape's light sets decide how often it is drawn in
// the first-light and the additive pass types, wireframe touches only the
// first, and the items carry the light and fog keys.
#include "scenegraph/renderer/SceneRenderer.h"

#include "RecordingSceneFixture.h"
#include "RendererTestScene.h"

#include "support/RecordingRenderDevice.h"

#include "scenegraph/LightSource.h"
#include "scenegraph/renderer/LightSetUtil.h"
#include "scenegraph/renderer/ShapeRenderObject.h"

#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/TextureDesc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace renderertest;

namespace {

// Position and shadow casting are the only properties the tests vary; everything else is fixed
// here so that differences between light sets come from those two. The light is already attached
// to the parent on return.
LightSource* pointLight(Node* parent, const char* name, const Vector3& position, bool castsShadow)
{
    LightSource* light = new LightSource(name, LightSource::TYPE_POINT, true, true, castsShadow, 0.005f, 0.005f,
                                         0.02f, 512, false, 20.0f, 2, 60.0f, 4.0f, 80.0f, 0.45f, 200.0f, 5.0f,
                                         Vector3(1, 1, 1), Vector3(1, 1, 1));
    light->setTranslation(position);
    parent->addChild(light);
    return light;
}

// One shape in front of the camera, drawn through complete frames. Tests add lights or swap the
// material, call frame() and compare the recorded calls, then look into the render object, whose
// light sets and items are those of the frame just drawn.
class RenderPassDrawTest : public RecordingSceneFixture<RecordingRenderDevice> {
protected:
    void SetUp() override
    {
        RecordingSceneFixture::SetUp();
        // The settings keep a pointer and not a value, so the number lives in a fixture member
        // that is still there when a frame reads it.
        renderer_->getSettings().shadowQuality_ = &quality_;

        shape_ = shape(root_, "box", Vector3(0, 0, -10), new TriangleGeometry());
        shape_->addMaterial(MaterialManager::getInstance().getDefaultMaterial());
        shape_->addFlags(Shape::RECEIVES_SHADOWS);
    }

    // The blend, fill and draw calls of one frame.
    std::vector<std::string> frame()
    {
        // Dropping the earlier lines first limits the result to this one frame. The unfiltered
        // lines stay in the device afterwards, and a test that needs other calls can read them
        // there.
        device_.lines.clear();
        renderer_->render(320, 240, 320.0f / 240.0f);
        std::vector<std::string> out;
        for (const std::string& line : device_.lines)
            if (line.compare(0, 5, "blend") == 0 || line.compare(0, 4, "fill") == 0 || line.compare(0, 4, "draw") == 0)
                out.push_back(line);
        return out;
    }
    // The cast gives null if the shape has no render object or one of another type, which is why
    // the first light test asserts on it before going further.
    ShapeRenderObject* renderObject() { return dynamic_cast<ShapeRenderObject*>(shape_->getRenderObject()); }

    Shape* shape_ = nullptr;
    float quality_ = 1.0f;
};

TEST_F(RenderPassDrawTest, OneLightSetDrawsOnceInTheFirstLightPass)
{
    pointLight(root_, "lamp", Vector3(0, 2, -10), false);
    // The first-light pass; the additive pass skips a shape with one set;
    // the debug flush turns blending off at the end.
    const std::vector<std::string> expected = {"blend 0 1", "draw 3", "blend 0 1"};
    EXPECT_EQ(expected, frame());
    ASSERT_NE(nullptr, renderObject());
    ASSERT_EQ(1u, renderObject()->lightSets_.size());
    EXPECT_EQ(1ull << 26, renderObject()->lightSets_[0].key);
}

TEST_F(RenderPassDrawTest, ThreeLightSetsDrawThreeTimesWireframeOnlyFirst)
{
    pointLight(root_, "shadow1", Vector3(0, 2, -10), true);
    pointLight(root_, "shadow2", Vector3(0, -2, -10), true);
    pointLight(root_, "plain", Vector3(2, 0, -10), false);
    renderer_->getSettings().wireframe_ = true;
    // The first set is drawn between the two fill changes, then the fill mode is put back before
    // the additive pass starts with "blend 0 0". That pass draws the two remaining sets, so three
    // sets give 1 + 2 draws, and the last line comes from the debug flush.
    const std::vector<std::string> expected = {"blend 0 1", "fill 1", "draw 3", "fill 2",
                                               "blend 0 0", "draw 3", "draw 3", "blend 0 1"};
    EXPECT_EQ(expected, frame());
    ASSERT_EQ(3u, renderObject()->lightSets_.size());
    // The two shadow lights do not share a set, and the set of the plain light comes last.
    EXPECT_TRUE(renderObject()->lightSets_[0].key & (1u << LightSetUtil::SHADOW_BIT));
    EXPECT_FALSE(renderObject()->lightSets_[2].key & (1u << LightSetUtil::SHADOW_BIT));
}

TEST_F(RenderPassDrawTest, UnlitShapeIsDrawnOnceWithoutLights)
{
    // The same calls as with one light set: the first-light pass draws a shape even when its list
    // of sets is empty, otherwise unlit shapes would vanish.
    const std::vector<std::string> expected = {"blend 0 1", "draw 3", "blend 0 1"};
    EXPECT_EQ(expected, frame());
    EXPECT_TRUE(renderObject()->lightSets_.empty());
}

TEST_F(RenderPassDrawTest, ItemKeysCarryLightsFogAndShapeBits)
{
    pointLight(root_, "lamp", Vector3(0, 2, -10), false);
    renderer_->getSettings().fogMode_ = 2;
    renderer_->getSettings().volumeFogMode_ = 1;
    frame();
    MaterialRenderSlot* slot = renderObject()->getSlot(0, 0);
    ASSERT_NE(nullptr, slot);
    RenderItem* item = slot->getItem(4, 0);
    ASSERT_NE(nullptr, item);
    ASSERT_NE(nullptr, item->vertexShader);
    const uint64_t configuration = item->key.getLightConfiguration();
    // The light set key sits above the five shape bits, so 1 << 26 appears as 1 << 31 here. The
    // mask takes the 32 bits from bit 5 to bit 36, which needs 64-bit constants; the fog fields
    // follow at bits 41 and 43, two bits each.
    EXPECT_EQ((1ull << 26) << 5, configuration & (0xffffffffull << 5) & ~(0xfull << 41));
    EXPECT_EQ(2u, (configuration >> 41) & 3);
    EXPECT_EQ(1u, (configuration >> 43) & 3);
    EXPECT_EQ(0u, configuration & 0x1f) << "no skinning or vertex colours";
    EXPECT_EQ(0u, item->lightIndex);
    EXPECT_NE(0u, item->key.words[0]);

    // A changed shape flag reaches the key once the render object forgets.
    shape_->addFlags(Shape::VERTEX_COLORS);
    frame();
    // Looked up again instead of reusing the pointers from above, since the flag change may have
    // replaced the slot or the item.
    item = renderObject()->getSlot(0, 0)->getItem(4, 0);
    // The flag goes into the key with its own value, so this holds only while VERTEX_COLORS lies
    // within the lowest five bits.
    EXPECT_EQ(uint64_t(Shape::VERTEX_COLORS), item->key.getLightConfiguration() & 0x1f);
}

TEST_F(RenderPassDrawTest, TransparentMaterialDrawsInTheBlendedPass)
{
    // Blending needs a base map with alpha; the material takes over the
    // reference.
    TextureDesc textureDesc;
    textureDesc.format = PF_BYTE_RGBA32;
    Texture* base = new Texture("glass.png", device_.createTexture(textureDesc));
    base->addRef();
    MaterialDesc desc;
    desc.setDefaults();
    desc.baseMap = base;
    desc.alphaBlending = true;
    Material* glass = MaterialManager::getInstance().getMaterial(desc);
    ASSERT_NE(nullptr, glass);
    // The default material from the setup has to go first; with both on the shape, the opaque one
    // would add a draw of its own.
    shape_->removeFirstMaterial();
    shape_->addMaterial(glass);
    // 7 and 9 are the blend factors of pass-type row 7. The single draw shows that the first-light
    // pass left the shape alone.
    const std::vector<std::string> expected = {"blend 7 9", "draw 3", "blend 0 1"};
    EXPECT_EQ(expected, frame());
}

TEST_F(RenderPassDrawTest, RefractingShapeIsDrawnAfterTheScreenGrab)
{
    MaterialDesc desc;
    desc.setDefaults();
    desc.hasRefractionMap = 1;
    Material* water = MaterialManager::getInstance().getMaterial(desc);
    ASSERT_NE(nullptr, water);
    ASSERT_TRUE(water->hasRefractionMap());
    shape_->removeFirstMaterial();
    shape_->addMaterial(water);
    frame();
    std::vector<std::string> order;
    // frame() filters out clears, grabs and texture targets, so the order is taken from the
    // device's full record of the same frame.
    for (const std::string& line : device_.lines)
        if (line.compare(0, 5, "clear") == 0 || line.compare(0, 4, "grab") == 0 || line.compare(0, 4, "draw") == 0 ||
            line.compare(0, 13, "renderTexture") == 0)
            order.push_back(line);
    // The first-light pass finds nothing and clears; then the frame is
    // copied into the 512 x 512 screen texture through its level's target
    // and the refracting shape is drawn, without a further clear.
    const std::vector<std::string> expected = {"clear 3", "renderTexture 512x512", "grab 320x240 to 512x512",
                                               "draw 3"};
    EXPECT_EQ(expected, order);
    EXPECT_NE(nullptr, renderer_->getSettings().levelTargets_[2]) << "512 is level 2";
}

TEST_F(RenderPassDrawTest, ReflectionPassDrawsRefractingShapesInline)
{
    MaterialDesc desc;
    desc.setDefaults();
    desc.hasRefractionMap = 1;
    shape_->removeFirstMaterial();
    shape_->addMaterial(MaterialManager::getInstance().getMaterial(desc));
    RenderPass& reflection = *renderer_->getRootPass().getReflectionChild();
    RenderPass& root = renderer_->getRootPass();
    // A complete frame comes first so that the root camera holds valid matrices to copy.
    renderer_->render(320, 240, 320.0f / 240.0f);
    // With the root's matrices the reflection pass looks at the shape from the same place, so
    // culling cannot be what keeps it out of a list. The copy must precede applyCamera(), and that
    // must precede the culling.
    reflection.getCamera().worldMatrix_ = root.getCamera().worldMatrix_;
    reflection.getCamera().viewMatrix_ = root.getCamera().viewMatrix_;
    reflection.getCamera().projectionMatrix_ = root.getCamera().projectionMatrix_;
    reflection.applyCamera(256, 256, true);
    reflection.cullShapes(root_, false, reflection.getCamera().position_);
    // The root pass holds such a shape back until after the screen grab; here it goes into the
    // main list with the others and the refractive list stays empty.
    EXPECT_EQ(1u, reflection.getMainList().size());
    EXPECT_TRUE(reflection.getRefractiveList().empty());
}

} // namespace
