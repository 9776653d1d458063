// The material cache: sharing equal descriptions, releasing, single-colour
// textures, the default material and the shared screen texture.
#include "render/MaterialManager.h"

#include "MaterialFixture.h"

#include "base/util/ActionListener.h"
#include "base/util/EntityRegistry.h"
#include "render/Material.h"

namespace {

// Checks who owns what in the material manager, mostly by watching reference counts, cache size
// and the textures made on the recording device. A get call hands out one reference that the test
// must give back, and the last release destroys the object and makes its key or name unknown
// again. A material takes over the texture reference in its description and returns it when it
// dies. The closing test follows that teardown step by step through a listener.
class MaterialManagerTest : public MaterialFixture {};

TEST_F(MaterialManagerTest, DescriptionsDifferingOnlyInNameShareOneMaterial)
{
    MaterialDesc a, b;
    a.name = "First";
    b.name = "Second";
    Material* first = manager_->getMaterial(a);
    Material* second = manager_->getMaterial(b);
    EXPECT_EQ(first, second);
    // Both calls returned the same object, so it holds two references; the name stays that of the
    // description that created it.
    EXPECT_EQ(2, first->getRefCount());
    EXPECT_STREQ("First", first->getName());
    EXPECT_EQ(1u, manager_->getMaterialCount());

    MaterialDesc c;
    c.customParameterNames[3][5] = 'z'; // behind the terminating zero of an empty name
    Material* third = manager_->getMaterial(c);
    EXPECT_NE(first, third);
    EXPECT_EQ(2u, manager_->getMaterialCount());

    // The first release only lowers the count to 1 and the second destroys the material, so the
    // one entry left belongs to third.
    manager_->releaseMaterial(first);
    manager_->releaseMaterial(second);
    EXPECT_EQ(1u, manager_->getMaterialCount()) << "the last release removes the entry";
    manager_->releaseMaterial(third);
    // Releasing null is accepted and leaves the cache as it is.
    manager_->releaseMaterial(nullptr);
    EXPECT_EQ(0u, manager_->getMaterialCount());

    int entityIdBefore = 0;
    {
        Material* again = manager_->getMaterial(a);
        // Ids are compared instead of pointers, because a new material may be allocated at the
        // address of the dead one. The id has to be read before the release.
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
    // Each channel is multiplied by 255, cut to an integer and reduced to its low byte: 1.5 gives
    // 382, so 126, and -1 gives -255, so 1. The name holds the bytes as one number with red lowest
    // and alpha highest: 126 + 127 * 16777216 = 2130706558. RGBA32 is chosen only when alpha is to
    // be kept and is below full, as in the second case.
    const Case cases[] = {
        {1.0f, 0.0f, 0.0f, 1.0f, true, "gen_singleColorTexture4278190335", PF_BYTE_RGB24, {255, 0, 0, 255}},
        {1.5f, 0.0f, 0.0f, 0.5f, true, "gen_singleColorTexture2130706558", PF_BYTE_RGBA32, {126, 0, 0, 127}},
        {0.0f, -1.0f, 0.2f, 0.5f, false, "gen_singleColorTexture2134049024", PF_BYTE_RGB24, {0, 1, 51, 127}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.name, MaterialManager::singleColorTextureName(c.r, c.g, c.b, c.a));
        // The device records textures across all cases, so new ones are counted from here.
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
        // Four bytes are handed over even for the RGB24 cases, alpha included.
        EXPECT_EQ(std::vector<uint8_t>(c.bytes, c.bytes + 4), device_.textureBytes.back());
        EXPECT_EQ(1, texture->getRefCount());

        // The second request finds the texture by its name: one more reference, but no new device
        // texture.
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
    // Infinity and NaN have no integer value to cut down to, so they are expected to give 0.
    EXPECT_EQ(0, MaterialManager::colorByte(std::numeric_limits<float>::infinity()));
    EXPECT_EQ(0, MaterialManager::colorByte(std::numeric_limits<float>::quiet_NaN()));
}

TEST_F(MaterialManagerTest, DefaultMaterialIsWhiteAndUncached)
{
    Material* material = manager_->getDefaultMaterial();
    ASSERT_NE(nullptr, material);
    EXPECT_EQ(material, manager_->getDefaultMaterial());
    EXPECT_EQ(2, material->getRefCount());
    // The default material is counted and shared like the others but kept outside the description
    // cache, so the cache size stays 0.
    EXPECT_EQ(0u, manager_->getMaterialCount());
    ASSERT_NE(nullptr, material->getBaseMap());
    EXPECT_STREQ("gen_singleColorTexture4294967295", material->getBaseMap()->getName());
    EXPECT_EQ(PF_BYTE_RGB24, material->getBaseMap()->getTextureObject()->getFormat());
    // A key of 0 would mean there is no program to build for this pass.
    EXPECT_NE(0u, material->getPassKey(4, 0));

    // One release for each of the two get calls; the second destroys the material and with it the
    // last reference to the white texture.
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
    // Two calls, one creation: the texture is made on first use and then reused.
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
    // The manager owns this texture, so the test does not release it; it must be deleted exactly
    // once here.
    manager_->releaseDeviceObjects();
    EXPECT_EQ(1, device_.textureDeletions);
}

// A delete listener of a material, or of the texture the material held, that
// looks at the dying object and at what held it. The holders have let go and
// forgotten it before it is told, and it is still whole.
struct MaterialDeathProbe : ActionListener {
    MaterialManager* manager = nullptr;
    bool scripts = false;
    // Tells the two kinds of sender apart: a sender with this id is the material, any other is
    // taken to be its texture.
    int materialId = 0;
    // What the listener observed, in order; the test compares the whole list, so a missing or
    // repeated call shows up too.
    std::vector<std::string> seen;
    // Carries one reference that the test has to release; stays null when the probe listens to the
    // texture.
    Material* remade = nullptr;

    bool runsScript() const override { return scripts; }
    void onAction(Entity* sender, int, void*, void*) override
    {
        const EntityRegistry& registry = EntityRegistry::getInstance();
        seen.push_back(registry.findEntity(sender->getId()) == nullptr ? "unfound" : "found");
        if (sender->getId() == materialId) {
            // Once the Material destructor has finished, the object is no longer a Material and
            // this cast gives null, so it shows whether the listener is called early enough.
            Material* material = dynamic_cast<Material*>(sender);
            seen.push_back(material != nullptr ? "whole material" : "half-destroyed");
            if (material == nullptr)
                return;
            Texture* base = material->getBaseMap();
            seen.push_back(base != nullptr && registry.findEntity(base->getId()) == base ? "base map held"
                                                                                        : "base map gone");
            seen.push_back(manager->getMaterialCount() == 0 ? "uncached" : "cached");
            // An equal description now makes a new material, with its own
            // reference of the base map.
            MaterialDesc desc;
            material->getDesc(desc);
            // getMaterial takes over one reference to the base map. The one in the copied
            // description still belongs to the dying material, so without this the two materials
            // would share it and release it twice.
            base->addRef();
            remade = manager->getMaterial(desc);
            seen.push_back(remade != material ? "remade" : "dying one handed out");
        } else {
            // The texture dies because its material let go of it, so the material must already be
            // out of the registry by now.
            seen.push_back(registry.findEntity(materialId) == nullptr ? "holder unreachable" : "holder reachable");
            Texture* texture = dynamic_cast<Texture*>(sender);
            seen.push_back(texture != nullptr ? "whole texture" : "half-destroyed");
            seen.push_back(ResourceManager::getInstance().find(sender->getName()) == nullptr ? "name forgotten"
                                                                                             : "name held");
        }
    }
};

// The last release of a material: it leaves the cache and the look-ups,
// its listeners see it whole with its textures, and then its texture's
// listeners see the texture whole, its name forgotten and its material out
// of reach.
TEST_F(MaterialManagerTest, ListenersOfTheLastReleaseSeeWholeObjectsTheirHoldersForgot)
{
    struct Case {
        const char* name;
        bool onTexture;
        bool scripts;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> ofMaterial = {"unfound", "whole material", "base map held", "uncached", "remade"};
    const std::vector<std::string> ofTexture = {"unfound", "holder unreachable", "whole texture", "name forgotten"};
    // Both listener kinds must see the same sequence, so runsScript may not change when a listener
    // is told.
    const Case cases[] = {
        {"engine listener of the material", false, false, ofMaterial},
        {"script listener of the material", false, true, ofMaterial},
        {"engine listener of its texture", true, false, ofTexture},
        {"script listener of its texture", true, true, ofTexture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MaterialDesc desc;
        desc.setDefaults();
        desc.baseMap = manager_->getSingleColorTexture(0.25f, 0.5f, 0.75f, 1.0f, false);
        ASSERT_NE(nullptr, desc.baseMap);
        Texture* texture = desc.baseMap;
        // Copied, because the texture and its name may be gone by the time it is looked up again.
        const std::string textureName = texture->getName();
        Material* material = manager_->getMaterial(desc);
        ASSERT_EQ(1, texture->getRefCount()) << "the material took over the description's reference";

        MaterialDeathProbe probe;
        probe.manager = manager_.get();
        probe.scripts = c.scripts;
        probe.materialId = material->getId();
        if (c.onTexture)
            texture->addListener(&probe);
        else
            material->addListener(&probe);
        // The last reference: the listeners run inside this call, so probe.seen is complete when
        // it returns.
        manager_->releaseMaterial(material);
        EXPECT_EQ(c.expected, probe.seen);
        // Set only in the material cases. There the texture outlives the first material: its count
        // goes from 1 to 2 in the listener and back to 1 when the dying material lets go.
        if (probe.remade != nullptr) {
            EXPECT_EQ(1u, manager_->getMaterialCount());
            EXPECT_EQ(1, probe.remade->getRefCount());
            EXPECT_EQ(1, probe.remade->getBaseMap()->getRefCount()) << "the dying material gave its reference back";
            manager_->releaseMaterial(probe.remade);
        }
        EXPECT_EQ(0u, manager_->getMaterialCount());
        EXPECT_EQ(nullptr, ResourceManager::getInstance().find(textureName));
    }
}

} // namespace
