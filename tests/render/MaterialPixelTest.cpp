// Lit, textured quads drawn the way the scene renderer draws: the shader
// builder makes the programs for the material's pass key and a directional
// light, the material binds its textures and parameters, and the pixels show
// the texture lit by the ambient and the light, with a custom shader's
// detail map and tint (and an object's own tint) where one is used.
#include "render/Material.h"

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

const std::string DEMO_DIR = ORV_TEST_DATA_DIR "/../../demo/";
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

class MaterialPixelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window_.open(SIZE, SIZE));
        device_ = window_.device();
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(data_.path(), 5));
        FileSystem::getInstance().addLoader(new NativeFileLoader(DEMO_DIR, 10));
        data_.writeFile("maps/placeholder", "");
        ASSERT_TRUE(writeSplitTexture(data_.file("maps/split.png")));
        saved_ = Texture::getSettings();
        Texture::getSettings() = TextureSettings();
        Texture::getSettings().device = device_;
        manager_.reset(new MaterialManager());
        manager_->setRenderDevice(device_, profile_.path());

        const float quad[] = {
            // position, normal, texture coordinates
            -1, -1, 0, 0, 0, 1, 0, 0, 1, -1, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0, 0, 1, 1, 1,
            -1, -1, 0, 0, 0, 1, 0, 0, 1, 1,  0, 0, 0, 1, 1, 1, -1, 1, 0, 0, 0, 1, 0, 1,
        };
        VertexBufferDesc vbDesc;
        vbDesc.data = quad;
        vbDesc.size = sizeof quad;
        buffer_.reset(device_->createVertexBuffer(vbDesc));
        VertexDeclarationDesc declDesc;
        declDesc.position.type = VET_FLOAT3;
        declDesc.normal.type = VET_FLOAT3;
        declDesc.texCoord[0].type = VET_FLOAT2;
        declaration_.reset(device_->createVertexDeclaration(declDesc));
        ASSERT_TRUE(buffer_ && declaration_);

        state_.device = device_;
        state_.cameraPosition = Vector3(0, 0, 2);
        state_.ambientColor[0] = state_.ambientColor[1] = state_.ambientColor[2] = 0.25f;
        state_.setObjectMatrix(&object_);
        sun_.type = 0; // shines down -z onto the quad, which faces +z
        sun_.diffuseColor[0] = sun_.diffuseColor[1] = sun_.diffuseColor[2] = 0.5f;
        context_.state = &state_;
        context_.lights = lights_;
        context_.lightCount = 1;
    }
    void TearDown() override
    {
        if (material_) {
            manager_->releaseMaterial(material_);
            device_->setTexture(0, nullptr);
        }
        buffer_.reset();
        declaration_.reset();
        manager_.reset();
        Texture::getSettings() = saved_;
        FileSystem::getInstance().removeAllLoaders();
        window_.close();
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

    // The programs for the material's first-light pass key with one
    // directional light (its count sits at bits 34-36 of the light
    // configuration).
    bool buildPrograms()
    {
        const uint32_t word0 = material_->getPassKey(4, context_.lodLevel);
        if (!word0)
            return false;
        const ShaderKey key(word0, 0, 0, 1u << (34 - 32));
        const CustomShader::LodLevel* level = nullptr;
        if (material_->getCustomShader())
            level = material_->getCustomShader()->getLodLevelAt(context_.lodLevel);
        Shader* vs = nullptr;
        Shader* fs = nullptr;
        manager_->getShaderBuilder()->getShaders(key, level ? &level->textureNames : nullptr,
                                                 level ? &level->parameterSlots : nullptr, vs, fs);
        context_.vertexShader = vs;
        context_.fragmentShader = fs;
        return vs && fs;
    }

    void draw(const IMaterialObject* object)
    {
        const float black[4] = {0, 0, 0, 1};
        device_->setViewport(0, 0, SIZE, SIZE);
        device_->clear(CLEAR_COLOR | CLEAR_DEPTH, black, 1.0f, 0);
        device_->disableDepthTest();
        device_->setCullMode(CULL_NONE);
        device_->setVertexShader(context_.vertexShader->getProgram());
        device_->setFragmentShader(context_.fragmentShader->getProgram());
        ASSERT_TRUE(material_->bind(context_, true));
        material_->setParameters(object, context_);
        device_->setVertexStream(buffer_.get());
        device_->setIndexBuffer(nullptr);
        device_->setVertexDeclaration(declaration_.get());
        device_->drawPrimitives(6, 0, PRIM_TRIANGLE_LIST, 0, 6);
        device_->unsetVertexDeclaration();
        material_->unbind(context_);
        device_->unsetVertexShader();
        device_->unsetFragmentShader();
        device_->flush();
    }

    rendertest::TestWindow window_;
    IRenderDevice* device_ = nullptr;
    TempDir data_, profile_;
    TextureSettings saved_;
    std::unique_ptr<MaterialManager> manager_;
    std::unique_ptr<IVertexBuffer> buffer_;
    std::unique_ptr<IVertexDeclaration> declaration_;
    MaterialRenderState state_;
    Matrix4 object_;
    MaterialLight sun_;
    const MaterialLight* lights_[1] = {&sun_};
    MaterialBindContext context_;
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
