// The material cache: sharing equal descriptions, releasing, single-colour
// textures, the default material and the shared screen texture.
#include "render/MaterialManager.h"

#include "MaterialFixture.h"

#include "render/Material.h"

namespace {

class MaterialManagerTest : public MaterialFixture {};

TEST_F(MaterialManagerTest, DescriptionsDifferingOnlyInNameShareOneMaterial)
{
    MaterialDesc a, b;
    a.name = "First";
    b.name = "Second";
    Material* first = manager_->getMaterial(a);
    Material* second = manager_->getMaterial(b);
    EXPECT_EQ(first, second);
    EXPECT_EQ(2, first->getRefCount());
    EXPECT_STREQ("First", first->getName());
    EXPECT_EQ(1u, manager_->getMaterialCount());

    MaterialDesc c;
    c.customParameterNames[3][5] = 'z'; // behind the terminating zero of an empty name
    Material* third = manager_->getMaterial(c);
    EXPECT_NE(first, third);
    EXPECT_EQ(2u, manager_->getMaterialCount());

    manager_->releaseMaterial(first);
    manager_->releaseMaterial(second);
    EXPECT_EQ(1u, manager_->getMaterialCount()) << "the last release removes the entry";
    manager_->releaseMaterial(third);
    manager_->releaseMaterial(nullptr);
    EXPECT_EQ(0u, manager_->getMaterialCount());

    int entityIdBefore = 0;
    {
        Material* again = manager_->getMaterial(a);
        entityIdBefore = again->getId();
        EXPECT_EQ(1, again->getRefCount());
        manager_->releaseMaterial(again);
    }
    Material* fresh = manager_->getMaterial(a);
    EXPECT_NE(entityIdBefore, fresh->getId()) << "a new material after the old one died";
    manager_->releaseMaterial(fresh);
}

TEST_F(MaterialManagerTest, SingleColorTextures)
{
    struct Case {
        float r, g, b, a;
        bool keepAlpha;
        std::string name;
        int format;
        uint8_t bytes[4];
    };
    const Case cases[] = {
        {1.0f, 0.0f, 0.0f, 1.0f, true, "gen_singleColorTexture4278190335", PF_BYTE_RGB24, {255, 0, 0, 255}},
        {1.5f, 0.0f, 0.0f, 0.5f, true, "gen_singleColorTexture2130706558", PF_BYTE_RGBA32, {126, 0, 0, 127}},
        {0.0f, -1.0f, 0.2f, 0.5f, false, "gen_singleColorTexture2134049024", PF_BYTE_RGB24, {0, 1, 51, 127}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.name, MaterialManager::singleColorTextureName(c.r, c.g, c.b, c.a));
        size_t made = device_.textureDescs.size();
        Texture* texture = manager_->getSingleColorTexture(c.r, c.g, c.b, c.a, c.keepAlpha);
        ASSERT_NE(nullptr, texture);
        EXPECT_STREQ(c.name.c_str(), texture->getName());
        ASSERT_EQ(made + 1, device_.textureDescs.size());
        const TextureDesc& desc = device_.textureDescs.back();
        EXPECT_EQ(c.format, desc.format);
        EXPECT_EQ(1, desc.width);
        EXPECT_EQ(1, desc.height);
        EXPECT_EQ(0, desc.minFilter);
        EXPECT_EQ(0, desc.mipFilter);
        EXPECT_EQ(0, desc.magFilter);
        EXPECT_EQ(std::vector<uint8_t>(c.bytes, c.bytes + 4), device_.textureBytes.back());
        EXPECT_EQ(1, texture->getRefCount());

        Texture* again = manager_->getSingleColorTexture(c.r, c.g, c.b, c.a, c.keepAlpha);
        EXPECT_EQ(texture, again);
        EXPECT_EQ(2, texture->getRefCount());
        EXPECT_EQ(made + 1, device_.textureDescs.size());
        ResourceManager::getInstance().release(again);
        ResourceManager::getInstance().release(texture);
        EXPECT_EQ(nullptr, ResourceManager::getInstance().find(c.name));
    }
    EXPECT_EQ(126, MaterialManager::colorByte(1.5f));
    EXPECT_EQ(1, MaterialManager::colorByte(-1.0f));
    EXPECT_EQ(0, MaterialManager::colorByte(std::numeric_limits<float>::infinity()));
    EXPECT_EQ(0, MaterialManager::colorByte(std::numeric_limits<float>::quiet_NaN()));
}

TEST_F(MaterialManagerTest, DefaultMaterialIsWhiteAndUncached)
{
    Material* material = manager_->getDefaultMaterial();
    ASSERT_NE(nullptr, material);
    EXPECT_EQ(material, manager_->getDefaultMaterial());
    EXPECT_EQ(2, material->getRefCount());
    EXPECT_EQ(0u, manager_->getMaterialCount());
    ASSERT_NE(nullptr, material->getBaseMap());
    EXPECT_STREQ("gen_singleColorTexture4294967295", material->getBaseMap()->getName());
    EXPECT_EQ(PF_BYTE_RGB24, material->getBaseMap()->getTextureObject()->getFormat());
    EXPECT_NE(0u, material->getPassKey(4, 0));

    manager_->releaseMaterial(material);
    manager_->releaseMaterial(material);
    EXPECT_EQ(nullptr, ResourceManager::getInstance().find("gen_singleColorTexture4294967295"))
        << "the material gave its base map back";
    Material* next = manager_->getDefaultMaterial();
    EXPECT_EQ(1, next->getRefCount()) << "a new default material after the last release";
    manager_->releaseMaterial(next);
}

TEST_F(MaterialManagerTest, SharedScreenTexture)
{
    ITextureObject* texture = manager_->getReflectionTexture();
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(texture, manager_->getReflectionTexture());
    ASSERT_EQ(1u, device_.textureDescs.size());
    const TextureDesc& desc = device_.textureDescs[0];
    EXPECT_EQ(nullptr, desc.data);
    EXPECT_EQ(512, desc.width);
    EXPECT_EQ(512, desc.height);
    EXPECT_EQ(TEX_2D, desc.type);
    EXPECT_EQ(PF_BYTE_RGBA32, desc.format);
    EXPECT_EQ(16u, desc.usage);
    EXPECT_EQ(0, desc.mipLevels);
    EXPECT_EQ(FILTER_LINEAR, desc.minFilter);
    EXPECT_EQ(FILTER_LINEAR, desc.magFilter);
    EXPECT_EQ(0, desc.mipFilter);
    EXPECT_EQ(WRAP_CLAMP_TO_EDGE, desc.wrapS);
    EXPECT_EQ(WRAP_CLAMP_TO_EDGE, desc.wrapT);
    manager_->releaseDeviceObjects();
    EXPECT_EQ(1, device_.textureDeletions);
}

} // namespace
