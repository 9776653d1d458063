// Shader parameter and sampler binding, and the shader cache file format.
#include "render/Shader.h"

#include "platform/cg/CgCompilerVersion.h"

#include "support/FakeShaderDevice.h"
#include "base/io/File.h"
#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

using fakedevice::FakeParameters;
using fakedevice::FakeShaderDevice;
using fakedevice::NameList;

namespace {

// Drives Shader against a fake device that hands out preset parameter and sampler names instead of
// compiling anything. A test gives the device its names, lets createFromSource, bindParameters or
// loadFromCache match them by text, and then reads back which table, light binding or custom slot
// each index reached. The cache tests add a second path: the names are written to XML in a
// temporary folder and matched afresh on load. Each count in noLights belongs to one light type,
// and with zeros no slot is given to a typed light.
const int noLights[5] = {0, 0, 0, 0, 0};

TEST(ShaderTest, NewShaderIsEmpty)
{
    Shader shader(ShaderKey(1, 2, 3, 4));
    EXPECT_EQ(ShaderKey(1, 2, 3, 4), shader.getKey());
    EXPECT_EQ(nullptr, shader.getProgram());
    EXPECT_EQ(nullptr, shader.getLight(0));
    // 0xffff is the index for a parameter the program does not have, since 0 is a valid index.
    // Lights use a null pointer instead.
    EXPECT_EQ(0xffff, shader.getShadowDepthBiasIndex());
    EXPECT_FALSE(shader.usesSampler(0));
}

TEST(ShaderTest, SamplersMatchTheTableAndCustomNames)
{
    // Declared before the shader, so it is destroyed after it and outlives the program it handed
    // out.
    FakeShaderDevice device;
    device.compiledSamplers = {"In.samplers.baseMap", "In.samplers.myMap", "In.samplers.other"};
    std::vector<std::string> custom = {"unused", "myMap"};
    // The extra parentheses matter: without them this line would declare a function named shader
    // instead of an object.
    Shader shader((ShaderKey()));
    ASSERT_TRUE(shader.createFromSource(device, false, "src", &custom, nullptr, noLights));
    EXPECT_TRUE(shader.usesSampler(0));
    EXPECT_FALSE(shader.usesSampler(1));
    // The result has one flag per requested custom name, in the caller's order. "unused" is not
    // among the compiled samplers and stays false, while "In.samplers.other" matches neither list
    // and is dropped without failing the call.
    ASSERT_EQ(2u, shader.getCustomMapUsed().size());
    EXPECT_FALSE(shader.getCustomMapUsed()[0]);
    EXPECT_TRUE(shader.getCustomMapUsed()[1]);
    // The false passed to createFromSource selects the fragment side, which shows in the entry
    // point and in only the fragment level being set.
    EXPECT_EQ("main_fp", std::string(device.descs.back().entry));
    EXPECT_EQ(2, device.descs.back().fragmentLevel);
    EXPECT_EQ(0, device.descs.back().vertexLevel);
    EXPECT_EQ(1, device.descs.back().keepProgramString);
}

TEST(ShaderTest, ParametersLandInTheirTables)
{
    NameList names = {{"In.viewMatrix", 0},       {"In.modelViewProjMatrix", 4}, {"In.mat.depthBias_Opacity", 8},
                      {"In.lights.ambientColor", 9}, {"In.lights.shadowDepthBias", 10}, {"myParam", 11},
                      {"In.unknown", 12}};
    FakeParameters block(names, {});
    Shader::ParameterMap custom = {{"other", 0}, {"myParam", 1}};
    FakeShaderDevice device;
    device.compiledParameters = names;
    Shader shader((ShaderKey()));
    ASSERT_TRUE(shader.createFromSource(device, true, "src", nullptr, &custom, noLights));
    // Each pair is the position in the shader's own parameter table, then the device index:
    // In.mat.depthBias_Opacity is entry 18 and was compiled to index 8. Index 12, from In.unknown,
    // must turn up in none of the results.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}, {18, 8}}), shader.getGlobalParameters());
    EXPECT_EQ((std::vector<std::pair<int, int>>{{22, 4}, {24, 9}}), shader.getObjectParameters());
    EXPECT_EQ(10, shader.getShadowDepthBiasIndex());
    // The map gives each custom name its position in this list. "other" has position 0 but was not
    // compiled, so it holds 0xffff; "myParam" has position 1 and device index 11.
    EXPECT_EQ((std::vector<int>{0xffff, 11}), shader.getCustomParameterIndices());
    // Ambient colour and shadow bias share the In.lights prefix but belong to no slot, so they
    // must not create a light binding.
    EXPECT_EQ(nullptr, shader.getLight(0));
}

// Colours are indexed by slot across all types, positions and directions within their own type.
// One directional light takes slot 0, so point light 0 lands in slot 1 and diffuseColors[1] is its
// colour, while specularColors[0] goes to the directional light.
TEST(ShaderTest, LightSlotsFollowTheLightCounts)
{
    const int counts[5] = {1, 1, 0, 0, 0};
    FakeParameters block({{"In.lights.dirLightDirections[0]", 3},
                          {"In.lights.pointLightPositions[0]", 5},
                          {"In.lights.diffuseColors[1]", 7},
                          {"In.lights.specularColors[0]", 8}},
                         {});
    Shader shader((ShaderKey()));
    shader.bindParameters(block, nullptr, counts);
    const ShaderLightBinding* dir = shader.getLight(0);
    const ShaderLightBinding* point = shader.getLight(1);
    ASSERT_NE(nullptr, dir);
    ASSERT_NE(nullptr, point);
    EXPECT_EQ(nullptr, shader.getLight(2));
    EXPECT_EQ(0, dir->type);
    EXPECT_EQ(0, dir->slot);
    EXPECT_EQ(3, dir->attributes[0]);
    EXPECT_EQ(8, dir->specularColorIndex);
    EXPECT_EQ(1, point->type);
    EXPECT_EQ(1, point->slot);
    EXPECT_EQ(5, point->attributes[0]);
    // A binding may be partly filled: only the point light's position was compiled, so its next
    // attribute keeps the missing index.
    EXPECT_EQ(0xffff, point->attributes[1]);
    EXPECT_EQ(7, point->diffuseColorIndex);
}

// With all counts zero, slot 2 belongs to none of the types 0 to 4. The binding gets type 5 and
// keeps its slot number, yet is found at getLight(0), because getLight counts the bindings made
// and not the slots.
TEST(ShaderTest, ColourOnlySlotGetsABindingOfItsOwn)
{
    FakeParameters block({{"In.lights.diffuseColors[2]", 4}}, {});
    Shader shader((ShaderKey()));
    shader.bindParameters(block, nullptr, noLights);
    ASSERT_NE(nullptr, shader.getLight(0));
    EXPECT_EQ(5, shader.getLight(0)->type);
    EXPECT_EQ(2, shader.getLight(0)->slot);
    EXPECT_EQ(4, shader.getLight(0)->diffuseColorIndex);
    EXPECT_EQ(nullptr, shader.getLight(1));
}

// The last slot is 3, reached here by directional light 3. Point light 0 would come after the four
// directional ones, at 4 + 0 = 4, and gets no binding, as the null getLight(1) shows.
TEST(ShaderTest, LightSlotsPastFourAreIgnored)
{
    // Four directional lights fill the slots; a point light would be slot 4.
    const int counts[5] = {4, 1, 0, 0, 0};
    FakeParameters block({{"In.lights.dirLightDirections[3]", 1},
                          {"In.lights.pointLightPositions[0]", 2},
                          {"In.lights.spotLightPositions[3]", 3}},
                         {});
    Shader shader((ShaderKey()));
    shader.bindParameters(block, nullptr, counts);
    ASSERT_NE(nullptr, shader.getLight(0));
    EXPECT_EQ(3, shader.getLight(0)->slot);
    EXPECT_EQ(0, shader.getLight(0)->type);
    EXPECT_EQ(nullptr, shader.getLight(1));
}

class ShaderCacheFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The file system is a singleton, so loaders left by another test would otherwise still be
        // searched.
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(dir_.path(), 10));
    }
    void TearDown() override { FileSystem::getInstance().removeAllLoaders(); }

    File* open(const std::string& name) { return FileSystem::getInstance().open(name.c_str(), File::MODE_READ); }

    // Writes the current compiler version, so a refused load can only come from the type or index
    // under test. The one parameter, In.time, is enough to carry the index.
    std::string cacheFile(const std::string& type, const std::string& index)
    {
        return "<?xml version=\"1.0\"?>\n<ShaderCache compiler=\"" + std::string(CgCompilerVersion::get()) +
               "\">\n  <ShaderCode type=\"" + type +
               "\"><![CDATA[!!ARBvp1.0\nEND\n]]></ShaderCode>\n  <Parameters>\n    <Parameter name=\"In.time\" index=\"" +
               index + "\"/>\n  </Parameters>\n  <Samplers/>\n</ShaderCache>\n";
    }

    TempDir dir_;
    FakeShaderDevice device_;
};

TEST_F(ShaderCacheFileTest, SavedFileLoadsTheSameNames)
{
    device_.compiledParameters = {{"In.modelViewProjMatrix", 0}, {"In.lights.diffuseColors[0]", 4}, {"In.time", 5}};
    device_.compiledSamplers = {"In.samplers.baseMap", "In.samplers.myMap"};
    Shader compiled((ShaderKey()));
    ASSERT_TRUE(compiled.createFromSource(device_, true, "src", nullptr, nullptr, noLights));
    ASSERT_TRUE(compiled.saveToCache(dir_.file("a_vs.xml"), device_.lastProgramString.c_str()));
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n\n<ShaderCache compiler=\"" +
                  std::string(CgCompilerVersion::get()) + "\">\n  <ShaderCode type=\"asm\">\n"
              "<![CDATA[!!ARBvp1.0\n# main_vp\nEND\n]]>\n  </ShaderCode>\n\n  <Parameters>\n"
              "    <Parameter name=\"In.modelViewProjMatrix\" index=\"0\"/>\n"
              "    <Parameter name=\"In.lights.diffuseColors[0]\" index=\"4\"/>\n"
              "    <Parameter name=\"In.time\" index=\"5\"/>\n  </Parameters>\n\n  <Samplers>\n"
              "    <Sampler name=\"In.samplers.baseMap\"/>\n    <Sampler name=\"In.samplers.myMap\"/>\n"
              "  </Samplers>\n\n</ShaderCache>\n",
              dir_.readFile("a_vs.xml"));

    // The compile was given no custom names, so the flag checked below can only come from matching
    // the names in the file again during the load.
    std::vector<std::string> custom = {"myMap"};
    Shader loaded((ShaderKey()));
    ASSERT_TRUE(loaded.loadFromCache(device_, open("a_vs.xml"), "a_vs.xml", true, &custom, nullptr, noLights));
    auto* program = static_cast<fakedevice::FakeProgram*>(loaded.getProgram());
    // The unary plus makes a temporary int of the constant, as EXPECT_EQ takes its arguments by
    // reference.
    EXPECT_EQ(+ShaderDesc::KIND_ARB_ASSEMBLY, program->kind);
    // The file has line breaks and spaces around the CDATA section; none of them may end up in the
    // program text.
    EXPECT_EQ("!!ARBvp1.0\n# main_vp\nEND\n", program->source);
    EXPECT_EQ(device_.compiledParameters, program->names);
    EXPECT_EQ(device_.compiledSamplers, program->samplers);
    EXPECT_TRUE(loaded.usesSampler(0));
    EXPECT_TRUE(loaded.getCustomMapUsed()[0]);
    EXPECT_EQ(compiled.getGlobalParameters(), loaded.getGlobalParameters());
    ASSERT_NE(nullptr, loaded.getLight(0));
    EXPECT_EQ(4, loaded.getLight(0)->diffuseColorIndex);
}

TEST_F(ShaderCacheFileTest, WrongCodeTypeIsRefused)
{
    dir_.writeFile("arb_vs.xml", cacheFile("ARB", "3"));
    RecordingLogSink sink;
    Shader shader((ShaderKey()));
    EXPECT_FALSE(shader.loadFromCache(device_, open("arb_vs.xml"), "arb_vs.xml", true, nullptr, nullptr, noLights));
    EXPECT_EQ("Error: invalid shader code type\n", sink.text());
    EXPECT_EQ(nullptr, shader.getProgram());
}

TEST_F(ShaderCacheFileTest, IndicesOutsideTheDeviceTableFailTheLoad)
{
    // 96 vertex program parameters on the fake device.
    for (const char* index : {"-1", "96", "70000", "x", "3x"}) {
        dir_.writeFile("bad_vs.xml", cacheFile("asm", index));
        // A new sink for each pass, since every pass uses the same file name and an earlier
        // message would satisfy the check.
        RecordingLogSink sink;
        Shader shader((ShaderKey()));
        EXPECT_FALSE(shader.loadFromCache(device_, open("bad_vs.xml"), "bad_vs.xml", true, nullptr, nullptr, noLights))
            << index;
        EXPECT_TRUE(sink.contains("bad_vs.xml")) << sink.text();
    }
    // 95 is the last of the 96 indices, 0 to 95. Its success proves that the index alone failed
    // the loads above.
    dir_.writeFile("good_vs.xml", cacheFile("asm", "95"));
    Shader shader((ShaderKey()));
    EXPECT_TRUE(shader.loadFromCache(device_, open("good_vs.xml"), "good_vs.xml", true, nullptr, nullptr, noLights));
}

TEST_F(ShaderCacheFileTest, SaveIntoAMissingFolderFailsAndLeavesNothing)
{
    Shader shader((ShaderKey()));
    ASSERT_TRUE(shader.createFromSource(device_, true, "src", nullptr, nullptr, noLights));
    EXPECT_FALSE(shader.saveToCache(dir_.file("no/such/folder/x_vs.xml"), "!!ARBvp1.0\nEND\n"));
    // The folder exists this time, so only the missing program can make the save fail.
    EXPECT_FALSE(Shader(ShaderKey()).saveToCache(dir_.file("y_vs.xml"), "text")) << "no program, nothing to save";
}

TEST(ShaderFailureTest, RefusedCompilationLeavesNoProgram)
{
    FakeShaderDevice device;
    device.failCompile = true;
    Shader shader((ShaderKey()));
    EXPECT_FALSE(shader.createFromSource(device, true, "src", nullptr, nullptr, noLights));
    EXPECT_EQ(nullptr, shader.getProgram());
}

} // namespace
