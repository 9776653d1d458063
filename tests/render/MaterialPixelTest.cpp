// Lit, textured quads drawn the way the scene renderer draws: the shader
// builder makes the programs for the material's pass key and a directional
// light, the material binds its textures and parameters, and the pixels show
// the texture lit by the ambient and the light, with a custom shader's
// detail map and tint (and an object's own tint) where one is used.
#include "render/Material.h"

#include "MaterialQuadFixture.h"

#include "support/MaterialTestSupport.h"
#include "support/RenderTestSupport.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/ResourceManager.h"
#include "render/CustomShader.h"
#include "render/IMaterialObject.h"
#include "render/IVertexBuffer.h"
#include "render/IVertexDeclaration.h"
#include "render/MaterialBindContext.h"
#include "render/MaterialDesc.h"
#include "render/MaterialManager.h"
#include "render/Shader.h"
#include "render/ShaderBuilder.h"
#include "render/ShaderKey.h"
#include "render/TextureResource.h"
#include "render/VertexBufferDesc.h"
#include "render/VertexDeclarationDesc.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

using rendertest::pixelAt;

namespace {

const int SIZE = 128;

// Left half red, right half blue.
bool writeSplitTexture(const std::string& path)
{
    ImageInfo info;
    info.width = 8;
    info.height = 8;
    info.bitDepth = 8;
    info.channels = 3;
    info.componentType = 1;
    info.layout = IL_RGB;
    info.data.resize(8 * 8 * 3);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t* p = &info.data[(y * 8 + x) * 3];
            p[0] = x < 4 ? 255 : 0;
            p[1] = 0;
            p[2] = x < 4 ? 0 : 255;
        }
    return ImageUtil::savePNG(info, path.c_str());
}

class Tinted : public IMaterialObject {
public:
    const float* getShaderParameter(const std::string& name) const override
    {
        auto found = values.find(name);
        return found == values.end() ? nullptr : found->second;
    }
    std::map<std::string, const float*> values;
};

class MaterialPixelTest : public MaterialQuadFixture {
protected:
    MaterialPixelTest() : MaterialQuadFixture(SIZE, 0.25f, 0.5f) {}

    void SetUp() override
    {
        MaterialQuadFixture::SetUp();
        if (HasFatalFailure())
            return;
        data_.writeFile("maps/placeholder", "");
        ASSERT_TRUE(writeSplitTexture(data_.file("maps/split.png")));
    }
    void TearDown() override
    {
        if (material_) {
            manager_->releaseMaterial(material_);
            device_->setTexture(0, nullptr);
        }
        MaterialQuadFixture::TearDown();
    }

    // Loaded and uploaded as the resource manager would, with one reference
    // that the material takes over.
    Texture* splitTexture()
    {
        Texture* texture = new Texture("maps/split.png", Resource::TYPE_TEXTURE);
        if (!texture->load() || !texture->upload()) {
            delete texture;
            return nullptr;
        }
        texture->addRef();
        return texture;
    }

    bool buildPrograms() { return MaterialQuadFixture::buildPrograms(material_); }

    void draw(const IMaterialObject* object) { ASSERT_TRUE(drawQuad(material_, object, SIZE, SIZE)); }

    Material* material_ = nullptr;
};

TEST_F(MaterialPixelTest, LitTexturedQuad)
{
    MaterialDesc desc;
    desc.baseMap = splitTexture();
    ASSERT_NE(nullptr, desc.baseMap);
    material_ = manager_->getMaterial(desc);
    ASSERT_TRUE(buildPrograms());
    ASSERT_TRUE(context_.fragmentShader->usesSampler(0));

    // Albedo x (scene ambient 0.25 x material ambient 1 + diffuse 0.5 x N.L 1).
    draw(nullptr);
    EXPECT_RGB_NEAR(pixelAt(SIZE / 4, SIZE / 2), 191, 0, 0, 4);
    EXPECT_RGB_NEAR(pixelAt(3 * SIZE / 4, SIZE / 2), 0, 0, 191, 4);

    // The light turned to shine along +x: the quad keeps the ambient only.
    sun_.worldMatrix.at(0, 2) = -1.0f; // z axis = (-1, 0, 0)
    sun_.worldMatrix.at(2, 2) = 0.0f;
    draw(nullptr);
    EXPECT_RGB_NEAR(pixelAt(SIZE / 4, SIZE / 2), 64, 0, 0, 4);
    EXPECT_RGB_NEAR(pixelAt(3 * SIZE / 4, SIZE / 2), 0, 0, 64, 4);
}

TEST_F(MaterialPixelTest, CustomShaderDetailMapTintAndObjectOverride)
{
    MaterialDesc desc;
    desc.baseMap = splitTexture();
    ASSERT_NE(nullptr, desc.baseMap);
    desc.customShader = manager_->getCustomShader("shared/materials/tintedDetail.xml");
    ASSERT_EQ(2, desc.customShader->getNumLodLevels());
    desc.addCustomMap("detailMap", manager_->getSingleColorTexture(1.0f, 1.0f, 0.5f, 1.0f, false));
    const float tint[4] = {0.5f, 1.0f, 1.0f, 1.0f};
    desc.addCustomParameter("tint", tint);
    material_ = manager_->getMaterial(desc);
    ASSERT_TRUE(buildPrograms());
    ASSERT_EQ(1u, context_.fragmentShader->getCustomMapUsed().size());
    EXPECT_TRUE(context_.fragmentShader->getCustomMapUsed()[0]);

    // Red halved by the tint, blue halved by the detail map.
    draw(nullptr);
    EXPECT_RGB_NEAR(pixelAt(SIZE / 4, SIZE / 2), 96, 0, 0, 4);
    EXPECT_RGB_NEAR(pixelAt(3 * SIZE / 4, SIZE / 2), 0, 0, 96, 4);

    // An object with its own tint, then one without: the material's value returns.
    Tinted own;
    const float white[4] = {1, 1, 1, 1};
    own.values["tint"] = white;
    draw(&own);
    EXPECT_RGB_NEAR(pixelAt(SIZE / 4, SIZE / 2), 191, 0, 0, 4);
    Tinted plain;
    draw(&plain);
    EXPECT_RGB_NEAR(pixelAt(SIZE / 4, SIZE / 2), 96, 0, 0, 4);

    // Far away: the second level, without the detail map.
    context_.lodLevel = material_->getLodLevel(50.0f);
    ASSERT_EQ(1, context_.lodLevel);
    ASSERT_TRUE(buildPrograms());
    draw(nullptr);
    EXPECT_RGB_NEAR(pixelAt(SIZE / 4, SIZE / 2), 96, 0, 0, 4);
    EXPECT_RGB_NEAR(pixelAt(3 * SIZE / 4, SIZE / 2), 0, 0, 191, 4);
}

} // namespace
