// The terrain material: the code injections per layer count, colour map and
// lighting switch, the define-set cache, its levels per pass type and the
// order it binds its textures and uniforms in, on a recording device.
#include "terrain/TerrainMaterial.h"

#include "support/MaterialTestSupport.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/ResourceManager.h"
#include "render/MaterialBindContext.h"
#include "render/MaterialManager.h"
#include "render/MaterialPassTable.h"
#include "render/ShaderBuilder.h"
#include "render/ShaderKey.h"
#include "render/TextureResource.h"
#include "support/TempDir.h"
#include "terrain/TerrainMaterialDesc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using materialtest::RecordingParameters;

namespace {

// Returns the first snippet registered under the position, or null when the set has none. The
// pointer refers into the set, so it must not outlive it; tests compare it with null to prove that
// an injection is absent.
const std::string* snippet(const DefineSet& set, const std::string& position)
{
    for (const ShaderCodeSnippet& s : set.snippets)
        if (s.name == position)
            return &s.code;
    return nullptr;
}

// Returns a copy, so it may be called on a temporary set. The marker text keeps an absent snippet
// from passing as one that is present but empty.
std::string code(const DefineSet& set, const std::string& position)
{
    const std::string* text = snippet(set, position);
    return text ? *text : "<missing>";
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(TerrainMaterialCodeTest, InjectionsComeInTheirOrder)
{
    // The arguments are the layer count, whether there is a colour map, and whether lighting is
    // per vertex.
    const DefineSet set = TerrainMaterial::makeDefineSet(2, true, false);
    std::vector<std::string> names;
    for (const ShaderCodeSnippet& s : set.snippets)
        names.push_back(s.name);
    // Comparing whole vectors pins the sequence as well as the names, so an added, dropped or
    // moved injection fails here.
    EXPECT_EQ(names, (std::vector<std::string>{"NUM_TEXCOORDS", "VS_INPUT", "VS_OUTPUT", "POST_SET_TEXCOORDS_VS",
                                               "GET_NORMAL_VS", "VS_END", "SAMPLERS", "POST_ALBEDO_FS",
                                               "DIFFUSE_LIGHTING_DIR_FS", "HAS_TEXTURES"}));
    // The weight rises linearly from 0 at distance x to 1 at distance y, and saturate clamps it
    // outside that range. With x = 30 and y = 90, a vertex 60 units away gets (60-30)/(90-30) =
    // 0.5.
    EXPECT_EQ(code(set, "VS_END"),
              "Out.terrainLodMapWeight = saturate((length(viewDir)-In.terrainLodBlendInfosWorldOffsetInvScale.x)/"
              "(In.terrainLodBlendInfosWorldOffsetInvScale.y-In.terrainLodBlendInfosWorldOffsetInvScale.x));");
    // The blend runs from the layers at weight 0 to the colour map at weight 1, so swapping the
    // first two lerp arguments would show the colour map up close.
    EXPECT_TRUE(contains(code(set, "POST_ALBEDO_FS"),
                         "albedo.xyz = lerp(layersColor, tex2D(In.samplers.lodMap, getTexCoords(In, globals, "
                         "ALBEDOMAP_TEXCOORD)).xyz, In.vs.terrainLodMapWeight);\n"));
    EXPECT_EQ(code(set, "HAS_TEXTURES"), "#define _HAS_TEXTURES");
    // The normal is unpacked from a 0 to 255 range: 0 gives -1, 127.5 gives 0 and 255 gives 1.
    EXPECT_EQ(code(set, "GET_NORMAL_VS"), "return In.blendIndices.xyz/127.5 - 1.0;");
}

TEST(TerrainMaterialCodeTest, TwoLayersWithoutColorMap)
{
    const DefineSet set = TerrainMaterial::makeDefineSet(2, false, false);
    // Each layer takes one coordinate slot and the weights take one after them, so two layers
    // claim three slots here.
    EXPECT_EQ(code(set, "NUM_TEXCOORDS"),
              "#defeval TERRAINLAYER0_TEXCOORD NEXT_TEXCOORD\n"
              "#defeval TERRAINLAYER1_TEXCOORD NEXT_TEXCOORD\n"
              "#defeval TERRAINBLENDWEIGHTS_TEXCOORD NEXT_TEXCOORD\n");
    // The declaration order matters: TEXUNITN carries no explicit number, and the bind test
    // expects the layers first and the weights after them, on units counted up from 0.
    EXPECT_EQ(code(set, "SAMPLERS"),
              "uniform sampler2D   layer0Map    : TEXUNITN;\n"
              "uniform sampler2D   layer1Map    : TEXUNITN;\n"
              "uniform sampler2D   weightsMap   : TEXUNITN;\n");
    // Component i of the weights texel scales layer i. The sum starts from zero and replaces the
    // albedo outright, since no colour map is there to blend with.
    EXPECT_EQ(code(set, "POST_ALBEDO_FS"),
              "float4 terrainBlendWeights = tex2D(In.samplers.weightsMap, getTexCoords(In, globals, "
              "TERRAINBLENDWEIGHTS_TEXCOORD).xy);\n"
              "float3 layersColor = float3(0, 0, 0);\n"
              "layersColor += tex2D(In.samplers.layer0Map, getTexCoords(In, globals, TERRAINLAYER0_TEXCOORD).xy).xyz * "
              "terrainBlendWeights[0];\n"
              "layersColor += tex2D(In.samplers.layer1Map, getTexCoords(In, globals, TERRAINLAYER1_TEXCOORD).xy).xyz * "
              "terrainBlendWeights[1];\n"
              "albedo.xyz = layersColor;\n");
    // The base coordinate is (position + z) * w. With z = 200 and w = 1/400, a position of -200
    // maps to 0 and 200 maps to 1; each layer then multiplies that by its own repeat. The weights
    // have separate coordinates, where an input of 32767 becomes 1.0.
    EXPECT_EQ(code(set, "POST_SET_TEXCOORDS_VS"),
              "float3 albedoTexCoords = (float3(position.xz, In.normal.w)+In.terrainLodBlendInfosWorldOffsetInvScale.z)"
              "*In.terrainLodBlendInfosWorldOffsetInvScale.w;\n"
              "setTexCoords(Out.texCoords[ALBEDOMAP_TEXCOORD/2], ALBEDOMAP_TEXCOORD, albedoTexCoords.xy);\n"
              "setTexCoords(Out.texCoords[TERRAINLAYER0_TEXCOORD/2], TERRAINLAYER0_TEXCOORD, "
              "albedoTexCoords.xy*In.terrainLayerRepeat[0]);\n"
              "setTexCoords(Out.texCoords[TERRAINLAYER1_TEXCOORD/2], TERRAINLAYER1_TEXCOORD, "
              "albedoTexCoords.xy*In.terrainLayerRepeat[1]);\n"
              "float2 blendWeightTexCoord = getTexCoords(In, ALBEDOMAP_INPUT_TEXCOORD)/32767.0;\n"
              "setTexCoords(Out.texCoords[TERRAINBLENDWEIGHTS_TEXCOORD/2], TERRAINBLENDWEIGHTS_TEXCOORD, "
              "blendWeightTexCoord);\n");
    // No colour map: no distance weight, and the entry has no position.
    EXPECT_EQ(snippet(set, "VS_END"), nullptr);
    EXPECT_EQ(code(set, ""), "");
    EXPECT_EQ(code(set, "DIFFUSE_LIGHTING_DIR_FS"), "");
}

TEST(TerrainMaterialCodeTest, ColorMapOnly)
{
    // With no layers the colour map is the whole albedo, so neither layer nor weight coordinates
    // may be emitted.
    const DefineSet set = TerrainMaterial::makeDefineSet(0, true, false);
    EXPECT_EQ(code(set, "NUM_TEXCOORDS"), "");
    EXPECT_EQ(code(set, "SAMPLERS"), "uniform sampler2D   lodMap       : TEXUNITN;\n");
    EXPECT_EQ(code(set, "POST_ALBEDO_FS"),
              "albedo.xyz = tex2D(In.samplers.lodMap, getTexCoords(In, globals, ALBEDOMAP_TEXCOORD)).xyz;\n");
    EXPECT_FALSE(contains(code(set, "POST_SET_TEXCOORDS_VS"), "blendWeightTexCoord"));
    EXPECT_FALSE(contains(code(set, "POST_SET_TEXCOORDS_VS"), "TERRAINLAYER"));
    // The distance weight needs both layers and a colour map; with only one of them there is
    // nothing to fade between.
    EXPECT_EQ(snippet(set, "VS_END"), nullptr);
}

TEST(TerrainMaterialCodeTest, PerVertexLightingCarriesTheLightTermsInTexCoords)
{
    // Pairs the switch with whether the lighting code should appear, so the same three checks
    // prove both its presence and its absence.
    struct Case {
        bool perVertex;
        bool expectLighting;
    };
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        const DefineSet set = TerrainMaterial::makeDefineSet(1, true, c.perVertex);
        // The slot count depends on NUM_DIRECTIONAL_LIGHTS, which the shader source resolves, so
        // one define set serves any number of lights.
        EXPECT_EQ(contains(code(set, "NUM_TEXCOORDS"),
                           "#defeval VERTEXLIGHTING_TEXCOORD NEXT_I_TEXCOORD(NUM_DIRECTIONAL_LIGHTS)\n"),
                  c.expectLighting);
        // Each light stores one scalar, its clamped cosine against the normal. Two slots share one
        // output register, hence the division by 2: slot 5 lands in register 2.
        EXPECT_EQ(contains(code(set, "POST_SET_TEXCOORDS_VS"),
                           "#if (NUM_DIRECTIONAL_LIGHTS > 0)\n"
                           "for (int i=0; i < NUM_DIRECTIONAL_LIGHTS; i++) {\n"
                           "    float3 lightDir = normalize(-In.lights.dirLightDirections[i].xyz);\n"
                           "    float lighting = saturate(dot(lightDir, worldNormal));\n"
                           "    setTexCoords(Out.texCoords[(VERTEXLIGHTING_TEXCOORD+i)/2], (VERTEXLIGHTING_TEXCOORD+i), "
                           "lighting);\n"
                           "}\n"
                           "#endif\n"),
                  c.expectLighting);
        // The guard leaves the per-vertex return out when TERRAIN_VERTEX_LIGHTING is undefined.
        // The set can therefore carry this code even for programs that end up lit per pixel.
        EXPECT_EQ(code(set, "DIFFUSE_LIGHTING_DIR_FS"),
                  c.expectLighting
                      ? "#ifdef TERRAIN_VERTEX_LIGHTING\n"
                        "return (lightColor.xyz*getTexCoords(In, globals, (VERTEXLIGHTING_TEXCOORD+dirLightI)).x);\n"
                        "#endif\n"
                      : "");
    }
}

// The process-wide manager on a recording device, over tiny shared sources
// so that a shader builder can be made.
class TerrainMaterialFixture : public ::testing::Test {
protected:
    // Saves the global texture settings and the lighting switch before a test can change them, and
    // points textures and materials at the recording device. TearDown restores both, because this
    // state is shared by the whole process.
    void SetUp() override
    {
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(data_.path(), 10));
        for (const char* file : {"shared.cg", "functions_vs.cg", "functions_fs.cg", "shaderbuilder.cg"})
            data_.writeFile(std::string("shared/shader/") + file, "\n");
        savedSettings_ = Texture::getSettings();
        Texture::getSettings().device = &device_;
        MaterialManager::getInstance().setRenderDevice(&device_, profile_.path());
        savedSwitch_ = TerrainMaterial::perVertexLighting();
    }
    // Undoes SetUp in dependency order. Materials go before the test's own texture references, and
    // device objects are released while the manager still has its device. The device is a member
    // of the fixture, so the manager must drop its pointer before the fixture is destroyed.
    void TearDown() override
    {
        for (TerrainMaterial* m : materials_)
            MaterialManager::getInstance().releaseMaterial(m);
        for (Texture* texture : textures_)
            ResourceManager::getInstance().release(texture);
        TerrainMaterial::perVertexLighting() = savedSwitch_;
        MaterialManager::getInstance().releaseDeviceObjects();
        MaterialManager::getInstance().setRenderDevice(nullptr, "");
        Texture::getSettings() = savedSettings_;
        FileSystem::getInstance().removeAllLoaders();
    }

    // A wrapped texture the test holds once; every further holder adds one.
    Texture* texture(const std::string& name)
    {
        TextureDesc desc;
        desc.format = PF_BYTE_RGBA32;
        // The recording device supplies the texture object, so the bind tests can recognise it by
        // pointer in the recorded calls.
        Texture* t = new Texture(name, device_.createTexture(desc));
        t->addRef();
        textures_.push_back(t);
        return t;
    }
    // Adds the reference that goes with a pointer stored in a material description, leaving the
    // one that TearDown releases untouched.
    Texture* held(Texture* t)
    {
        t->addRef();
        return t;
    }

    // Creates a material with its passes initialised from the same description, and takes one
    // reference that TearDown gives back through the manager.
    TerrainMaterial* material(const TerrainMaterialDesc& desc)
    {
        TerrainMaterial* m = new TerrainMaterial(desc);
        m->initPasses(desc);
        m->addRef();
        materials_.push_back(m);
        return m;
    }

    TempDir data_;
    TempDir profile_;
    materialtest::RecordingDevice device_;
    TextureSettings savedSettings_;
    // Each entry stands for exactly one reference owned by the test, so nothing may be added here
    // without an addRef.
    std::vector<Texture*> textures_;
    std::vector<TerrainMaterial*> materials_;
    bool savedSwitch_ = false;
};

using TerrainMaterialCacheTest = TerrainMaterialFixture;

TEST_F(TerrainMaterialCacheTest, SetsAreBuiltOnceAndReused)
{
    // With neither layers nor a colour map there is nothing to inject, and the answer is 0, the
    // index the pass test expects for passes without a custom set.
    EXPECT_EQ(TerrainMaterial::buildShaderCode(0, false), 0);
    // The switch must be fixed before the first build, because the set keeps the lighting mode it
    // was built with.
    TerrainMaterial::perVertexLighting() = false;
    const int twoNear = TerrainMaterial::buildShaderCode(2, false);
    const int twoBlend = TerrainMaterial::buildShaderCode(2, true);
    const int far = TerrainMaterial::buildShaderCode(0, true);
    EXPECT_NE(twoNear, 0);
    EXPECT_NE(twoNear, twoBlend);
    EXPECT_NE(twoBlend, far);
    ShaderBuilder* builder = MaterialManager::getInstance().getShaderBuilder();
    const DefineSet* registered = builder->getDefineSet(twoNear);
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(code(*registered, "SAMPLERS"), code(TerrainMaterial::makeDefineSet(2, false, false), "SAMPLERS"));

    // A second terrain with the same count, even after the switch changed,
    // gets the set built first.
    TerrainMaterial::perVertexLighting() = true;
    EXPECT_EQ(TerrainMaterial::buildShaderCode(2, false), twoNear);
    // The returned set still has no lighting code, which shows that the switch is not part of what
    // the cache looks up.
    EXPECT_EQ(code(*builder->getDefineSet(twoNear), "DIFFUSE_LIGHTING_DIR_FS"), "");
}

TEST_F(TerrainMaterialCacheTest, ANewShaderBuilderGetsTheSetsAgain)
{
    // An index means something only to the builder that issued it. Releasing the device objects
    // discards that builder, so the cached number has to be replaced by registering the set again.
    const int first = TerrainMaterial::buildShaderCode(3, true);
    ASSERT_NE(first, 0);
    MaterialManager::getInstance().releaseDeviceObjects();
    const int again = TerrainMaterial::buildShaderCode(3, true);
    ASSERT_NE(again, 0);
    const DefineSet* set = MaterialManager::getInstance().getShaderBuilder()->getDefineSet(again);
    ASSERT_NE(set, nullptr);
    // The third layer's sampler shows that the index leads to the real three-layer set. The two
    // indices are not compared, since a new builder may hand out the same number.
    EXPECT_TRUE(contains(code(*set, "SAMPLERS"), "layer2Map"));
}

TEST_F(TerrainMaterialCacheTest, ANewShaderBuilderWhoseFirstSetIsAnothersGetsTheTerrainsOwn)
{
    const int first = TerrainMaterial::buildShaderCode(3, true);
    ASSERT_NE(first, 0);
    // The new builder may well sit where the old one was; another
    // component registers first and takes the old set's index.
    MaterialManager::getInstance().releaseDeviceObjects();
    ShaderBuilder* builder = MaterialManager::getInstance().getShaderBuilder();
    // Registers as many foreign sets as the old index counts. A cache that relied on the number
    // alone would now return a set holding otherMap.
    for (int i = 0; i < first; ++i) {
        DefineSet other;
        other.snippets.push_back(ShaderCodeSnippet{"SAMPLERS", "uniform sampler2D   otherMap : TEXUNITN;\n"});
        builder->addCustomDefineSet(other);
    }
    const int again = TerrainMaterial::buildShaderCode(3, true);
    const DefineSet* set = builder->getDefineSet(again);
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(contains(code(*set, "SAMPLERS"), "layer2Map")) << code(*set, "SAMPLERS");
}

using TerrainMaterialPassTest = TerrainMaterialFixture;

TEST_F(TerrainMaterialPassTest, LevelsAndPassTypesChooseTheDefineSet)
{
    TerrainMaterialDesc desc;
    // One distinct number per level, so a result shows which level it was taken from.
    desc.defineSets[0] = 11;
    desc.defineSets[1] = 12;
    desc.defineSets[2] = 13;
    TerrainMaterial* m = material(desc);

    MaterialPassType rows[MaterialPassTable::PASS_TYPE_COUNT];
    MaterialPassTable::buildDefaultRows(rows, true);
    struct Case {
        int row;
        int level;
        bool enabled;
        int defineSet;
    };
    // Rows 4 and 5 take the set of their level, while the other rows listed use set 0 at whatever
    // level. Level 3 has no set: the pass is refused and the preset -1 must stay as it was.
    const Case cases[] = {
        {4, 0, true, 11}, {4, 1, true, 12}, {4, 2, true, 13}, {5, 1, true, 12}, {4, 3, false, -1},
        {0, 0, true, 0},  // depth only
        {2, 1, true, 0},  // shadow generation, projective depth
        {3, 2, true, 0},  // shadow generation, linear depth (writes colour)
        {6, 0, true, 0},  // refraction
    };
    for (const Case& c : cases) {
        MaterialFeatures features;
        // Specular starts switched on and the set starts at -1, so the checks below can tell a
        // value written by isPassEnabled from one left alone.
        features[MaterialFeatures::SPECULAR] = true;
        features.customDefineSet = -1;
        EXPECT_EQ(m->isPassEnabled(c.level, rows[c.row], features), c.enabled) << c.row << " " << c.level;
        EXPECT_EQ(features.customDefineSet, c.defineSet) << c.row << " " << c.level;
        if (c.enabled) {
            EXPECT_FALSE(features[MaterialFeatures::SPECULAR]);
        }
    }
    // The pass keys carry the sets: the first light pass at each level.
    EXPECT_EQ(ShaderKey(m->getPassKey(4, 1), 0, 0, 0).getDefineSetIndex(), 12);
    EXPECT_EQ(ShaderKey(m->getPassKey(0, 1), 0, 0, 0).getDefineSetIndex(), 0);
    EXPECT_EQ(m->getParameterNameMap(3), nullptr);
    ASSERT_NE(m->getParameterNameMap(2), nullptr);
    EXPECT_EQ(m->getParameterNameMap(2)->at("In.terrainLodBlendInfosWorldOffsetInvScale"), 2);
}

using TerrainMaterialBindTest = TerrainMaterialFixture;

TEST_F(TerrainMaterialBindTest, TexturesFollowTheSamplerOrderPerLevel)
{
    Texture* layer0 = texture("layer0");
    Texture* layer1 = texture("layer1");
    Texture* weights = texture("weights");
    Texture* color = texture("color");
    TerrainMaterialDesc desc;
    desc.layerTextures[0] = held(layer0);
    desc.layerTextures[1] = held(layer1);
    // Only two repeats are set; the remaining two keep their default, which shows up as 64 in the
    // uploaded vector.
    desc.layerRepeats[0] = 8.0f;
    desc.layerRepeats[1] = 16.0f;
    desc.layerPlanes[1] = 0.5f;
    desc.weightsTexture = held(weights);
    desc.colorTexture = held(color);
    desc.lodBlendStart = 30.0f;
    desc.lodBlendEnd = 90.0f;
    desc.terrainExtent = 400.0f;
    TerrainMaterial* m = material(desc);

    // The vertex program knows the repeats and the blend values, not the planes.
    Shader::ParameterMap names;
    // These numbers are the material's own parameter indices. The program below maps the same
    // names to its registers 7 and 9, and the recorded values are looked up by register.
    names["In.terrainLayerRepeat"] = 0;
    names["In.terrainLayerPlanes"] = 1;
    names["In.terrainLodBlendInfosWorldOffsetInvScale"] = 2;
    std::unique_ptr<Shader> vs = device_.makeShader(
        true, {{"In.terrainLayerRepeat", 7}, {"In.terrainLodBlendInfosWorldOffsetInvScale", 9}}, {}, nullptr, &names);
    std::unique_ptr<Shader> fs = device_.makeShader(false, {}, {});
    MaterialRenderState state;
    state.device = &device_;
    MaterialBindContext context;
    context.state = &state;
    context.vertexShader = vs.get();
    context.fragmentShader = fs.get();

    typedef std::vector<std::pair<int, ITextureObject*>> Calls;
    ITextureObject* l0 = layer0->getTextureObject();
    ITextureObject* l1 = layer1->getTextureObject();
    ITextureObject* w = weights->getTextureObject();
    ITextureObject* c = color->getTextureObject();
    // Units are numbered without gaps at each level, in the sampler declaration order. The colour
    // map therefore sits on unit 3 behind two layers and the weights, but on unit 0 at the last
    // level, where it is alone.
    const Calls expected[3] = {
        {{0, l0}, {1, l1}, {2, w}},
        {{0, l0}, {1, l1}, {2, w}, {3, c}},
        {{0, c}},
    };
    for (int level = 0; level < 3; ++level) {
        // Clears the log so that each level is judged on its own calls and not on bindings left
        // from the level before.
        device_.calls.clear();
        context.lodLevel = level;
        ASSERT_TRUE(m->bind(context, true));
        EXPECT_EQ(device_.textureCalls(), expected[level]) << level;
        EXPECT_EQ(m->getTextureUnitsUsed(), static_cast<int>(expected[level].size()));
        // Guards the indexing below, which reads the last two calls: the vertex parameters are
        // applied first and the fragment parameters last.
        ASSERT_GE(device_.calls.size(), 2u);
        EXPECT_EQ(device_.calls[device_.calls.size() - 2].op, materialtest::DeviceCall::APPLY);
        EXPECT_FALSE(device_.calls[device_.calls.size() - 2].fragment);
        EXPECT_TRUE(device_.calls.back().fragment);
    }
    // This is the vertex block from the last round, level 2. The repeats are expected in it even
    // though that level samples no layers.
    RecordingParameters* block = static_cast<RecordingParameters*>(device_.calls[device_.calls.size() - 2].block);
    EXPECT_EQ(block->values[7], (std::vector<float>{8.0f, 16.0f, 64.0f, 64.0f}));
    // Blend start and end, then half the extent and its inverse: 400 gives 200 and 1/400, the
    // offset and scale that the vertex code applies to positions.
    EXPECT_EQ(block->values[9], (std::vector<float>{30.0f, 90.0f, 200.0f, 1.0f / 400.0f}));
    EXPECT_EQ(block->values.size(), 2u) << "the planes have no index in this program";
}

TEST_F(TerrainMaterialBindTest, WithoutLayersTheWeightsStayUnbound)
{
    Texture* weights = texture("weights");
    TerrainMaterialDesc desc;
    desc.weightsTexture = held(weights);
    TerrainMaterial* m = material(desc);
    std::unique_ptr<Shader> vs = device_.makeShader(true, {}, {});
    std::unique_ptr<Shader> fs = device_.makeShader(false, {}, {});
    MaterialRenderState state;
    state.device = &device_;
    MaterialBindContext context;
    context.state = &state;
    context.vertexShader = vs.get();
    context.fragmentShader = fs.get();
    // Binding still succeeds with no texture to set; a weights texture has no sampler unless there
    // are layers.
    ASSERT_TRUE(m->bind(context, false));
    EXPECT_TRUE(device_.textureCalls().empty());
    // No programs: nothing is bound at all.
    context.vertexShader = nullptr;
    // The fragment program is still set, so a missing vertex program alone is enough to make bind
    // refuse.
    EXPECT_FALSE(m->bind(context, false));
}

// Per-vertex lighting where the program still fits the eight texture-
// coordinate sets, per-pixel lighting where it would not. Oracle: the
// varyings of the shared programs counted by hand: two slots a set for the
// colour map, each layer, the weights and each light term, beside the
// position, normal, clip position, distance weight and, with a shadow map,
// the shadow coordinate.
TEST_F(TerrainMaterialCacheTest, LightTermsTakeSlotsOnlyWhereTheProgramStillFitsTheDevice)
{
    // A shared source holding only the marker and what the test reads back,
    // in a folder of its own that is looked in before the fixture's.
    TempDir probe;
    // The builder expands this text like any shader source, so the lit line reveals which branch
    // was taken and the slots line ends in the final slot count.
    probe.writeFile("shared/shader/shared.cg",
                    "//customPos_NUM_TEXCOORDS\n"
                    "#ifdef TERRAIN_VERTEX_LIGHTING\nlit=vertex\n#else\nlit=pixel\n#endif\n"
                    "slots=NUM_TEXCOORDS\n");
    FileSystem::getInstance().addLoader(new NativeFileLoader(probe.path(), 5));
    // Forces a new builder, so the shared source is read from the probe folder instead of the
    // fixture's.
    MaterialManager::getInstance().releaseDeviceObjects();
    TerrainMaterial::perVertexLighting() = true;
    for (int layers = 1; layers <= 4; ++layers) {
        const int set = TerrainMaterial::buildShaderCode(layers, false);
        ASSERT_NE(set, 0);
        // Zero lights is a real case: the program then fits for every layer count here, and the
        // vertex branch is expected although no light term takes a slot.
        for (int lights = 0; lights <= 4; ++lights) {
            for (bool shadow : {false, true}) {
                // The light count starts at bit 34 and the shadow map flag is bit 6. Split into
                // 32-bit words, three lights become 3 << 2 = 12 in the high word.
                const uint64_t light = (static_cast<uint64_t>(lights) << 34) | (shadow ? (1ull << 6) : 0);
                const ShaderKey key(static_cast<uint32_t>(set) << 25, 0, static_cast<uint32_t>(light),
                                    static_cast<uint32_t>(light >> 32));
                std::string source;
                int counts[5] = {};
                ASSERT_TRUE(MaterialManager::getInstance().getShaderBuilder()->buildProgramSource(key, source, counts));
                // One slot each for the colour map coordinates and the weights, plus one per
                // layer. The colour map slot counts although these sets are built without a colour
                // map.
                const int slotsPerPixel = 2 + layers;
                // Adding 1 before halving rounds an odd slot count up to a whole set. Four layers
                // and two lights give (6+2+1)/2 = 4, plus 4 fixed sets makes 8, which just fits. A
                // shadow map or a third light makes it 9, and lighting moves to the pixel program.
                const int sets = (slotsPerPixel + lights + 1) / 2 + 4 + (shadow ? 1 : 0);
                const bool fits = sets <= 8;
                const std::string where = std::to_string(layers) + " layers, " + std::to_string(lights) +
                                          " lights" + (shadow ? ", shadow map" : "");
                EXPECT_EQ(contains(source, fits ? "lit=vertex" : "lit=pixel"), true) << where << "\n" << source;
                // After the fallback the light terms must take no slots at all: four layers with
                // three lights leave 6, not 9.
                const int slots = slotsPerPixel + (fits ? lights : 0);
                EXPECT_TRUE(contains(source, "slots=" + std::to_string(slots))) << where << "\n" << source;
            }
        }
    }
}

}  // namespace
