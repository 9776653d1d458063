// Materials built from descriptions: shading values, pass keys per pass
// type and LOD level, custom textures and parameters with their references,
// descriptions back, clones and the per-object render textures.
#include "render/Material.h"

#include "MaterialFixture.h"

#include "render/CustomShader.h"
#include "render/MaterialDesc.h"
#include "render/ShaderKey.h"

namespace {

// Bit 20 is part of each nonzero key written out in full below, even for a pass that samples
// nothing. It keeps such a key apart from 0, the value of a pass the material takes no part in.
const uint32_t C = 1u << 20;
// The feature enumerators are bit positions, not masks, so they go through this shift before they
// are combined. b must lie in 0 to 31, the width of the shifted value.
uint32_t bit(int b)
{
    return 1u << b;
}
typedef MaterialFeatures F;

// A description hands its texture references over to the material. The tests therefore call
// addRef() on what texture() returns: one reference stays with the fixture and the added one goes
// to the material. Without the addRef() the material's release would use up the fixture's
// reference.
class MaterialTest : public MaterialFixture {
protected:
    // The material of a description through the cache, released at the end.
    Material* material(const MaterialDesc& desc)
    {
        Material* m = manager_->getMaterial(desc);
        // Recorded once per call, so the releases in TearDown balance the lookups even if two
        // calls return the same pointer.
        materials_.push_back(m);
        return m;
    }
    // The releases come before the fixture's own TearDown because they still need manager_. A test
    // that releases a material itself must take it out of materials_ or get it from manager_
    // directly, or it would be released a second time here.
    void TearDown() override
    {
        for (Material* m : materials_)
            manager_->releaseMaterial(m);
        materials_.clear();
        MaterialFixture::TearDown();
    }
    // The position in the result is the pass type, so keys[7] belongs to pass type 7.
    std::vector<uint32_t> level0Keys(const Material& m)
    {
        std::vector<uint32_t> keys;
        for (int p = 0; p < MaterialPassTable::PASS_TYPE_COUNT; ++p)
            keys.push_back(m.getPassKey(p, 0));
        return keys;
    }
    // The counter gives each body its own file name (custom1.xml, custom2.xml), so a second shader
    // in a test is not looked up under the first one's name. The returned pointer carries a
    // reference, which the material built from the description takes over.
    CustomShader* customShader(const std::string& body)
    {
        return manager_->getCustomShader(customShaderFile("custom" + std::to_string(++files_) + ".xml", body));
    }

    std::vector<Material*> materials_;
    int files_ = 0;
};

TEST_F(MaterialTest, ShadingValuesFromTheDescription)
{
    struct Case {
        float n;
        float r0;
    };
    // The expected values follow ((n - 1) / (n + 1))^2: 1.5 gives (0.5 / 2.5)^2 = 0.04 and 3 gives
    // (2 / 4)^2 = 0.25. For -1 the divisor would be 0, and the material has to answer 0 instead.
    const Case cases[] = {{1.0f, 0.0f}, {-1.0f, 0.0f}, {1.5f, 0.04f}, {3.0f, 0.25f}};
    for (const Case& c : cases) {
        MaterialDesc desc;
        desc.refractiveIndex = c.n;
        desc.bumpDepth = 0.1f;
        desc.reflectionBumpScale = 0.75f;
        Material* m = material(desc);
        EXPECT_NEAR(c.r0, m->getFresnelR0(), 1e-6f) << c.n;
        EXPECT_EQ(0.75f, m->getReflectionRefractionValues()[1]);
        // A bump depth d is stored as the scale 2d and the bias -d, so a height of 0 to 1 ends up
        // between -0.1 and 0.1 here. Doubling a float is exact, which is why these two lines can
        // compare without a tolerance.
        EXPECT_EQ(0.2f, m->getShadingValues()[2]);
        EXPECT_EQ(-0.1f, m->getShadingValues()[3]);
        EXPECT_EQ(0, m->getGeometryFlags());
    }
    // The descriptions in the loop have no normal map and expect no geometry flags; the normal map
    // by itself raises the tangent flag.
    MaterialDesc bumped;
    bumped.normalMap = texture(PF_BYTE_RGB24, "normal");
    bumped.normalMap->addRef(); // the description's reference, which the material takes over
    EXPECT_EQ(Material::GEOMETRY_NEEDS_TANGENTS, material(bumped)->getGeometryFlags());
}

TEST_F(MaterialTest, PassKeysOfAnOpaqueMaterial)
{
    MaterialDesc desc;
    desc.baseMap = texture(PF_BYTE_RGB24, "base");
    desc.baseMap->addRef();
    Material* m = material(desc);
    const uint32_t lit = C | bit(F::ALBEDO_MAP) | bit(F::FOG) | bit(F::AMBIENT) | bit(F::DIFFUSE);
    // The position is the pass type, and the later tests rely on these numbers: 0 is depth only, 4
    // the first light set, 5 the further sets and 7 the transparent pass. The further sets swap
    // AMBIENT for SUBSEQUENT_PASS and keep the rest, so ambient light is part of the first set
    // alone.
    const std::vector<uint32_t> expected = {
        C,                                                                    // depth only: nothing sampled
        lit,                                                                  // all-lights marker
        C | bit(F::DEPTH_VISUALISATION) | bit(F::PROJECTED_DEPTH_VISUALISATION), // projective shadow depth
        C | bit(F::DEPTH_VISUALISATION),                                      // linear shadow depth
        lit,                                                                  // first light set
        (lit & ~bit(F::AMBIENT)) | bit(F::SUBSEQUENT_PASS),                   // further light sets
        0,                                                                    // refraction: not refractive
        0,                                                                    // transparent: not blended
    };
    EXPECT_EQ(expected, level0Keys(*m));
    // Without a custom shader a material has just LOD level 0, so its keys for the other two
    // levels stay 0.
    for (int p = 0; p < MaterialPassTable::PASS_TYPE_COUNT; ++p) {
        EXPECT_EQ(0u, m->getPassKey(p, 1));
        EXPECT_EQ(0u, m->getPassKey(p, 2));
    }
}

TEST_F(MaterialTest, AlphaDecidesThePassTypes)
{
    struct Case {
        const char* what;
        bool base, emissive, blending;
        // One entry per pass type, true where the key must be nonzero; depthOnly is the exact key
        // of pass type 0.
        std::vector<bool> takesPart;
        uint32_t depthOnly;
    };
    // The alpha comes from the texture format, RGBA32 or DXT5. Without blending it means alpha
    // testing: the depth pass then has to sample the map that holds the alpha, so that map's bit
    // joins its key, where an opaque material samples nothing. With blending the material leaves
    // the opaque and shadow passes and is drawn in pass type 7 only.
    const Case cases[] = {
        {"alpha-tested base map", true, false, false, {true, false, true, true, true, true, false, false},
         C | bit(F::ALPHA_TESTED) | bit(F::ALBEDO_MAP)},
        {"alpha-tested through the emissive map", false, true, false, {true, false, true, true, true, true, false, false},
         C | bit(F::ALPHA_TESTED) | bit(F::EMISSIVE_MAP)},
        {"alpha-blended base map", true, false, true, {false, false, false, false, false, false, false, true}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MaterialDesc desc;
        if (c.base) {
            desc.baseMap = texture(PF_BYTE_RGBA32, "alpha");
            desc.baseMap->addRef();
        }
        if (c.emissive) {
            desc.emissiveMap = texture(PF_DXT5, "emissive");
            desc.emissiveMap->addRef();
        }
        desc.alphaBlending = c.blending;
        Material* m = material(desc);
        std::vector<uint32_t> keys = level0Keys(*m);
        for (int p = 0; p < MaterialPassTable::PASS_TYPE_COUNT; ++p)
            EXPECT_EQ(c.takesPart[p], keys[p] != 0) << p;
        EXPECT_EQ(c.depthOnly, keys[0]);
        if (c.blending) {
            EXPECT_TRUE(keys[7] & bit(F::ALPHA_BLENDED));
        }
    }
}

TEST_F(MaterialTest, SpecularNormalAndSubsequentSwitches)
{
    struct Case {
        const char* what;
        float specular;
        bool gloss, normalWithAlpha, allowSubsequent;
        // All bits of mustHave have to be set and all bits of mustLack clear in the key of pass
        // type 4. A mask of 0 demands nothing.
        uint32_t mustHave, mustLack;
        bool subsequentPass;
    };
    // The gloss map row keeps the specular value at 0 and still expects SPECULAR, so the map
    // switches it on by itself. In the parallax row the normal map's alpha channel is what adds
    // PARALLAX_MAP.
    const Case cases[] = {
        {"black specular", 0.0f, false, false, true, 0, bit(F::SPECULAR), true},
        {"specular colour", 0.5f, false, false, true, bit(F::SPECULAR), bit(F::GLOSS_MAP), true},
        {"gloss map", 0.0f, true, false, true, bit(F::SPECULAR) | bit(F::GLOSS_MAP), 0, true},
        {"parallax", 0.0f, false, true, true, bit(F::NORMAL_MAP) | bit(F::PARALLAX_MAP), 0, true},
        {"no subsequent passes", 0.0f, false, false, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MaterialDesc desc;
        // One channel above 0 is enough to count as a specular colour.
        desc.specularColor[1] = c.specular;
        if (c.gloss) {
            desc.glossMap = texture(PF_BYTE_RGB24, "gloss");
            desc.glossMap->addRef();
        }
        if (c.normalWithAlpha) {
            desc.normalMap = texture(PF_BYTE_RGBA32, "normal");
            desc.normalMap->addRef();
        }
        desc.allowSubsequentPasses = c.allowSubsequent;
        Material* m = material(desc);
        EXPECT_EQ(c.mustHave, m->getPassKey(4, 0) & c.mustHave);
        EXPECT_EQ(0u, m->getPassKey(4, 0) & c.mustLack);
        // The switch removes the key of pass type 5 altogether, while the first light set in pass
        // type 4 is still checked as before.
        EXPECT_EQ(c.subsequentPass, m->getPassKey(5, 0) != 0);
    }
}

TEST_F(MaterialTest, CustomShaderLevelsGivePassKeysAndDefineSets)
{
    MaterialDesc desc;
    desc.customShader = customShader(
        "<LodLevel startDistance=\"0\"><CodeInjections><CodeInjection position=\"fragment\">x;</CodeInjection>"
        "</CodeInjections></LodLevel><LodLevel startDistance=\"40\" allowSubsequentPasses=\"false\"/>");
    Material* m = material(desc);
    // The shader can still be read through the description, because the material now holds the
    // reference that came with it.
    const int set = desc.customShader->getLodLevelAt(0)->customDefineSet;
    // A level without code injections has define set 0, as level 1 shows below. A set of at least
    // 1 makes sure the next comparison cannot pass on that default.
    ASSERT_GE(set, 1);
    EXPECT_EQ(set, ShaderKey(m->getPassKey(4, 0), 0, 0, 0).getDefineSetIndex());
    EXPECT_EQ(0, ShaderKey(m->getPassKey(4, 1), 0, 0, 0).getDefineSetIndex());
    EXPECT_EQ(0, ShaderKey(m->getPassKey(4, 1), 0, 0, 0).getDefineIndex());
    EXPECT_NE(0u, m->getPassKey(4, 1));
    EXPECT_EQ(0u, m->getPassKey(4, 2)) << "two levels only";
    EXPECT_NE(0u, m->getPassKey(5, 0));
    EXPECT_EQ(0u, m->getPassKey(5, 1)) << "level 1 stays out of the subsequent pass";

    // The lookup of a file that does not exist must still lead to a shader object, one with no
    // levels. Were the pointer null, the material would count as a plain one and get the usual
    // keys.
    MaterialDesc broken;
    broken.customShader = manager_->getCustomShader("missing.xml");
    Material* none = material(broken);
    for (int p = 0; p < MaterialPassTable::PASS_TYPE_COUNT; ++p)
        EXPECT_EQ(0u, none->getPassKey(p, 0)) << "a custom shader without levels takes part in nothing";
}

TEST_F(MaterialTest, LodLevelStaysInsideThePassKeyTable)
{
    MaterialDesc desc;
    desc.customShader = customShader("<LodLevel startDistance=\"0\"/><LodLevel startDistance=\"10\"/>"
                                     "<LodLevel startDistance=\"20\"/><LodLevel startDistance=\"30\"/>");
    Material* m = material(desc);
    // The shader itself knows four levels and answers 3 here, so the limit to level 2 in the cases
    // below is the material's own work. It keeps the level a valid second index for getPassKey.
    ASSERT_EQ(3, desc.customShader->getLodLevel(35.0f));
    // Distances behind the last start stay at level 2, and a negative one falls back to level 0.
    const std::pair<float, int> cases[] = {{5.0f, 0}, {15.0f, 1}, {25.0f, 2}, {35.0f, 2}, {1e9f, 2}, {-5.0f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c.second, m->getLodLevel(c.first)) << c.first;
    MaterialDesc plain;
    EXPECT_EQ(0, material(plain)->getLodLevel(1000.0f));
}

TEST_F(MaterialTest, CustomTexturesAreHeldPerLevelEntry)
{
    Texture* detail = texture(PF_BYTE_RGB24, "detail");
    Texture* unused = texture(PF_BYTE_RGB24, "unused");
    MaterialDesc desc;
    desc.customShader = customShader(
        "<LodLevel startDistance=\"0\"><Textures><Texture name=\"mask\"/><Texture name=\"detail\"/></Textures>"
        "<Parameters><Parameter name=\"tint\" target=\"In.tint\"/><Parameter name=\"alpha\" target=\"In.alpha\"/>"
        "</Parameters></LodLevel>"
        "<LodLevel startDistance=\"50\"><Textures><Texture name=\"detail\"/></Textures>"
        "<Parameters><Parameter name=\"tint\" target=\"In.tint\"/></Parameters></LodLevel>");
    CustomShader* shader = desc.customShader;
    detail->addRef();
    unused->addRef();
    desc.addCustomMap("detail", detail);
    desc.addCustomMap("unknown", unused);
    const float tint[4] = {1, 2, 3, 4};
    desc.addCustomParameter("tint", tint);
    // Fetched from the manager directly, since the test releases it by hand below and TearDown
    // must not do so again. The material uses the description's reference to detail for one level
    // entry and adds a reference for the other: 1 + 1 + 1 = 3.
    Material* m = manager_->getMaterial(desc);
    EXPECT_EQ(3, detail->getRefCount()) << "named in two levels: the fixture's, the description's and one more";
    EXPECT_EQ(2, unused->getRefCount()) << "named in no level: the description's reference stays with its maker";
    // Slots follow the order of the names within a level. The first slot of level 0 is "mask", for
    // which the description has no texture, so it stays null; "detail" is slot 1 there but slot 0
    // in level 1.
    EXPECT_EQ(nullptr, m->getLevelCustomMaps()[0][0]);
    EXPECT_EQ(detail, m->getLevelCustomMaps()[0][1]);
    EXPECT_EQ(detail, m->getLevelCustomMaps()[1][0]);
    EXPECT_EQ(4.0f, m->getLevelParameters()[1][0].value[3]);
    // "alpha" is declared by the level but not given by the description, so it reads as 0.
    EXPECT_EQ(0.0f, m->getLevelParameters()[0][1].value[0]);

    // The way back merges the levels: "detail" and "tint" appear once although two levels name
    // them, the empty "mask" slot is left out, and "alpha" is listed despite having no value from
    // the description.
    MaterialDesc back;
    m->getDesc(back);
    EXPECT_STREQ(m->getName(), back.name);
    EXPECT_EQ(1, back.numCustomMaps);
    EXPECT_STREQ("detail", back.customMapNames[0]);
    ASSERT_EQ(2, back.numCustomParameters);
    EXPECT_STREQ("alpha", back.customParameterNames[0]) << "ascending name order";
    EXPECT_STREQ("tint", back.customParameterNames[1]);
    EXPECT_EQ(3.0f, back.customParameterValues[1][2]);
    EXPECT_EQ(0.035f, back.bumpDepth);
    EXPECT_EQ(shader, back.customShader);

    const float red[4] = {1, 0, 0, 1};
    // A change by name must reach both levels. Component 1 was 2 before, so 0 shows that the new
    // value arrived.
    m->setShaderParameter("tint", red);
    EXPECT_EQ(0.0f, m->getLevelParameters()[0][0].value[1]);
    EXPECT_EQ(0.0f, m->getLevelParameters()[1][0].value[1]);
    Texture* other = texture(PF_BYTE_RGB24, "other");
    // Unlike a description, this call takes no reference from its caller: each of the two entries
    // adds its own to other (1 + 2 = 3) and gives back the one it held on detail.
    m->setCustomTexture("detail", other);
    EXPECT_EQ(1, detail->getRefCount());
    EXPECT_EQ(3, other->getRefCount());

    EXPECT_EQ(1, shader->getRefCount()) << "the lookup's reference went to the material";
    EXPECT_EQ(1u, manager_->getCustomShaderCount());
    manager_->releaseMaterial(m);
    EXPECT_EQ(1, other->getRefCount()) << "released once per level entry";
    // The last reference went with the material, so the check asks the manager's count and no
    // longer touches shader.
    EXPECT_EQ(0u, manager_->getCustomShaderCount()) << "the material released its custom shader";
    ResourceManager::getInstance().release(unused); // the description's
}

TEST_F(MaterialTest, RepeatedCustomMapNameDisplacesTheEarlierTextureSafely)
{
    // "detail" twice in the description: the later texture wins in both
    // levels. The earlier one is held by the description alone, so giving
    // its reference back must not happen before the second level is filled.
    TextureDesc objectDesc;
    // Created here and not through texture(), so the fixture holds no reference and the texture
    // can die while the material is being built.
    Texture* first = new Texture("first", device_.createTexture(objectDesc));
    first->addRef(); // the description's only reference
    Texture* second = texture(PF_BYTE_RGB24, "second");
    second->addRef(); // the description's
    MaterialDesc desc;
    desc.customShader = customShader(
        "<LodLevel startDistance=\"0\"><Textures><Texture name=\"detail\"/></Textures></LodLevel>"
        "<LodLevel startDistance=\"50\"><Textures><Texture name=\"detail\"/></Textures></LodLevel>");
    desc.addCustomMap("detail", first);
    desc.addCustomMap("detail", second);
    // Taken after both textures exist and before the material does, so the difference counts what
    // building the material deletes.
    const int deletionsBefore = device_.textureDeletions;
    Material* m = material(desc);
    EXPECT_EQ(deletionsBefore + 1, device_.textureDeletions) << "the displaced texture died exactly once";
    EXPECT_EQ(second, m->getLevelCustomMaps()[0][0]);
    EXPECT_EQ(second, m->getLevelCustomMaps()[1][0]);
    EXPECT_EQ(3, second->getRefCount()) << "the fixture's and one per level entry";
}

TEST_F(MaterialTest, CloneHasItsOwnReferencesAndIsNotCached)
{
    Texture* base = texture(PF_BYTE_RGB24, "base");
    Texture* detail = texture(PF_BYTE_RGB24, "detail");
    MaterialDesc desc;
    desc.name = "Original";
    base->addRef();
    desc.baseMap = base;
    desc.customShader = customShader("<LodLevel startDistance=\"0\"><Textures><Texture name=\"detail\"/></Textures>"
                                     "</LodLevel>");
    detail->addRef();
    desc.addCustomMap("detail", detail);
    desc.specularColor[0] = 1.0f;
    Material* original = material(desc);
    // The caller owns the copy. It is absent from the manager's count, yet it is given back
    // through releaseMaterial like a cached one.
    Material* copy = original->clone();
    ASSERT_NE(original, copy);
    EXPECT_EQ(1, copy->getRefCount());
    EXPECT_EQ(1u, manager_->getMaterialCount());
    // One reference each for the fixture, the original and the copy. The shader has no fixture
    // reference, hence 2.
    EXPECT_EQ(3, base->getRefCount());
    EXPECT_EQ(3, detail->getRefCount());
    EXPECT_EQ(2, desc.customShader->getRefCount());
    EXPECT_STREQ("Original", copy->getName());
    EXPECT_EQ(level0Keys(*original), level0Keys(*copy));
    MaterialDesc a, b;
    original->getDesc(a);
    copy->getDesc(b);
    EXPECT_EQ(a, b);

    manager_->releaseMaterial(copy);
    // Back to the counts from before the clone: the copy released exactly what it had added, and
    // the original still holds its share.
    EXPECT_EQ(2, base->getRefCount());
    EXPECT_EQ(2, detail->getRefCount());
    EXPECT_EQ(1, desc.customShader->getRefCount());
}

// Has the form setProvider expects. The default rows are filled in first, so that drawsBlended is
// the one field that differs from them.
void everyRowBlended(MaterialPassType rows[MaterialPassTable::PASS_TYPE_COUNT])
{
    MaterialPassTable::buildDefaultRows(rows, false);
    for (int i = 0; i < MaterialPassTable::PASS_TYPE_COUNT; ++i)
        rows[i].drawsBlended = true;
}

TEST_F(MaterialTest, PassRowsComeFromTheRenderersProvider)
{
    MaterialPassType rows[MaterialPassTable::PASS_TYPE_COUNT];
    // The second argument decides between a colour format (false) and a depth format (true) for
    // the shadow passes; row 2 is the projective shadow depth.
    MaterialPassTable::buildDefaultRows(rows, false);
    EXPECT_TRUE(rows[2].writesAllColors()) << "a colour shadow format writes colour";
    MaterialPassTable::buildDefaultRows(rows, true);
    EXPECT_FALSE(rows[2].colorWrite[0]);

    // The provider is shared by all materials, so it is put back as soon as the material exists.
    // The keys are checked after that and are still 0, because they were worked out from the rows
    // when the material was built.
    MaterialPassTable::setProvider(everyRowBlended);
    MaterialDesc opaque;
    Material* m = material(opaque);
    MaterialPassTable::setProvider(nullptr);
    EXPECT_EQ(std::vector<uint32_t>(8, 0u), level0Keys(*m)) << "an opaque material in blended rows only";
    EXPECT_FALSE(MaterialPassTable::get()[4].drawsBlended) << "the default rows are back";
}

TEST_F(MaterialTest, PerObjectRenderTextures)
{
    MaterialDesc desc;
    desc.hasReflectionMap = 1;
    desc.reflectionIsCube = 1;
    desc.reflectionResolution = 128;
    desc.hasDepthBlendMap = 1;
    desc.depthBlendResolution = 64;
    Material* m = material(desc);
    // The addresses identify the objects; the values are not used. The same address gets its
    // texture back, another address gets a new one.
    int keyA = 0, keyB = 0;
    ITextureObject* reflection = m->getReflectionTexture(&keyA);
    ASSERT_NE(nullptr, reflection);
    EXPECT_EQ(reflection, m->getReflectionTexture(&keyA));
    EXPECT_NE(reflection, m->getReflectionTexture(&keyB));
    // The description brings no textures of its own, so the first texture the device created is
    // the reflection for keyA.
    const TextureDesc& r = device_.textureDescs[0];
    EXPECT_EQ(TEX_CUBE, r.type);
    EXPECT_EQ(128, r.width);
    EXPECT_EQ(PF_BYTE_RGB24, r.format);
    EXPECT_EQ(16u, r.usage);
    EXPECT_EQ(0, r.mipLevels);
    EXPECT_EQ(WRAP_CLAMP_TO_EDGE, r.wrapT);

    // Starts as true so that the call has to write false itself; the same is done again for the
    // plain material below.
    bool existed = true;
    ITextureObject* depth = m->getDepthBlendTexture(&keyA, existed);
    ASSERT_NE(nullptr, depth);
    EXPECT_FALSE(existed);
    EXPECT_EQ(depth, m->getDepthBlendTexture(&keyA, existed));
    EXPECT_TRUE(existed);
    EXPECT_EQ(TEX_2D, device_.textureDescs.back().type);
    EXPECT_EQ(64, device_.textureDescs.back().width);

    MaterialDesc plain;
    Material* none = material(plain);
    EXPECT_EQ(nullptr, none->getReflectionTexture(&keyA));
    existed = true;
    EXPECT_EQ(nullptr, none->getDepthBlendTexture(&keyA, existed));
    EXPECT_FALSE(existed);

    manager_->releaseMaterial(m);
    // m was the first material fetched, so begin() is its entry. It has to go, as TearDown would
    // release it again.
    materials_.erase(materials_.begin());
    // Two reflection textures, for keyA and keyB, and one depth texture; the repeated requests
    // created nothing.
    EXPECT_EQ(3, device_.textureDeletions);
}

} // namespace
