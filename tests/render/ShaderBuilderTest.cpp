// The shader builder's define sets, feature lines, source assembly with
// snippet placement, and preprocessing of the engine's shared sources.
#include "render/ShaderBuilder.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "base/log/ILogSink.h"
#include "base/log/Log.h"
#include "render/Shader.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The demo folder is reached from the test data folder by going up two levels.
const std::string demoFolder = std::string(ORV_TEST_DATA_DIR) + "/../../demo/";

// Shared sources small enough to read the assembled text in a test.
void writeTinySources(const TempDir& dir)
{
    // The text covers the cases line-end handling must tell apart: a plain CRLF, and a CRLF after
    // a backslash. Position markers appear in both line and block comments, since snippets are to
    // be placed before either kind.
    dir.writeFile("shared/shader/shared.cg", "// shared\r\nint a; \\\r\n//customPos_first\r\n");
    dir.writeFile("shared/shader/functions_vs.cg", "/*customPos_second*/\n");
    dir.writeFile("shared/shader/functions_fs.cg", "//customPos_thirdOne\n");
    dir.writeFile("shared/shader/shaderbuilder.cg", "int b;\n");
}

class ShaderBuilderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The file system is one object for the whole process, so loaders left by another test
        // could otherwise supply the shared sources.
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(data_.path(), 10));
        writeTinySources(data_);
    }
    void TearDown() override { FileSystem::getInstance().removeAllLoaders(); }

    // The builder is made on first use, not in SetUp, because its constructor reads the shared
    // sources and ends the process if one is missing. A test can thus change the data folder
    // first, or do without a builder. Later calls return the same one, so registered sets and
    // remembered warnings last through a test.
    ShaderBuilder& builder()
    {
        if (!builder_) {
            // With no device there is nothing to compile with or to ask for limits; the tests only
            // look at text and lookups, and the info is set by hand below.
            builder_.reset(new ShaderBuilder(nullptr, profile_.path()));
            ShaderDeviceInfo info;
            info.vertexLevel = 2;
            // The fragment level differs from the vertex level so that the two can be told apart
            // in the cache name, which shows 2_3. The feature lines still give
            // FRAGMENTSHADER_VERSION 2 for this level.
            info.fragmentLevel = 3;
            info.vendor = 1;
            info.maxVertexLocalParams = 96;
            info.maxFragmentLocalParams = 64;
            builder_->setDeviceInfo(info);
        }
        return *builder_;
    }

    TempDir data_;
    TempDir profile_;
    std::unique_ptr<ShaderBuilder> builder_;
};

TEST_F(ShaderBuilderTest, ReadsAndNormalizesTheFourSharedSources)
{
    // Each carriage return turns into a space. After a backslash the space goes in front of it, so
    // that the backslash stays last on its line and still continues it. The four files follow each
    // other with nothing put between them.
    EXPECT_EQ("// shared \nint a;  \\\n//customPos_first \n/*customPos_second*/\n//customPos_thirdOne\nint b;\n",
              builder().getSharedSource());
    EXPECT_EQ(profile_.path() + "shader_cache/", builder().getUserCacheFolder());
    EXPECT_EQ("shared/shader/cache/", builder().getShippedCacheFolder());
    // On Linux a directory can be opened for reading even though it cannot be read as a file, so a
    // successful open shows that the folder exists.
    FILE* probe = std::fopen((profile_.path() + "shader_cache/").c_str(), "r");
    EXPECT_NE(nullptr, probe) << "user cache folder made";
    if (probe)
        std::fclose(probe);
}

TEST_F(ShaderBuilderTest, MissingSharedSourceIsLoggedWithItsPath)
{
    // The static loader is called directly because it reports failure by its result, while
    // constructing a builder over the same folder would end the test process.
    std::remove(data_.file("shared/shader/functions_fs.cg").c_str());
    RecordingLogSink sink;
    std::string source;
    EXPECT_FALSE(ShaderBuilder::loadSharedSource(source));
    EXPECT_TRUE(sink.contains("shared/shader/functions_fs.cg")) << sink.text();
}

TEST(ShaderBuilderDeathTest, MissingSharedSourceEndsTheProcessAfterLoggingIt)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // A death test matches its pattern against what the child process writes to stderr, so the log
    // has to be sent there.
    struct StderrSink : ILogSink {
        void write(const char* text) override { std::fputs(text, stderr); }
    };
    // The statement runs in a child process, so the loaders and the sink it changes do not affect
    // the tests that follow. With no loader at all, the first shared source is already missing.
    EXPECT_DEATH(
        {
            FileSystem::getInstance().removeAllLoaders();
            StderrSink sink;
            Log::getInstance().addSink(&sink);
            TempDir profile;
            ShaderBuilder builder(nullptr, profile.path());
        },
        "shared/shader/shared.cg");
}

TEST(ShaderBuilderStaticTest, NormalizeLineEnds)
{
    // Three cases in one text: "a" has a plain CRLF, "b" a continued line whose space must land
    // before the backslash, and "c" a carriage return at the very end with no line feed after it.
    std::string text = "a\r\nb\\\r\nc\r";
    ShaderBuilder::normalizeLineEnds(text);
    EXPECT_EQ("a \nb \\\nc ", text);
}

TEST_F(ShaderBuilderTest, DefineSetsStopAt127AndReuseFreedIndices)
{
    RecordingLogSink sink;
    // Indices start at 1, because 0 is the answer for a refused set and, in a key, means no set.
    for (int i = 1; i <= 127; ++i)
        ASSERT_EQ(i, builder().addCustomDefineSet(DefineSet()));
    EXPECT_EQ("", sink.text());
    EXPECT_EQ(0, builder().addCustomDefineSet(DefineSet()));
    EXPECT_EQ("Error: too many custom defines\n", sink.text());
    // The index freed last is given out first: 5 and then 9 are freed, so 9 comes back before 5.
    builder().removeCustomDefineSet(5);
    builder().removeCustomDefineSet(9);
    EXPECT_EQ(9, builder().addCustomDefineSet(DefineSet()));
    EXPECT_EQ(5, builder().addCustomDefineSet(DefineSet()));
}

TEST_F(ShaderBuilderTest, DefinesStopAt15AndReuseFreedIndices)
{
    int set = builder().addCustomDefineSet(DefineSet());
    // Set 0 names no set and set + 1 is not registered yet, so neither can take a define.
    EXPECT_EQ(0, builder().addCustomDefine("#define X", 0));
    EXPECT_EQ(0, builder().addCustomDefine("#define X", set + 1));
    RecordingLogSink sink;
    for (int i = 1; i <= 15; ++i)
        ASSERT_EQ(i, builder().addCustomDefine("#define D" + std::to_string(i), set));
    EXPECT_EQ("", sink.text());
    EXPECT_EQ(0, builder().addCustomDefine("#define D16", set));
    EXPECT_EQ("Error: too many custom defines\n", sink.text());
    builder().removeCustomDefine(set, 4);
    // Index 4 lives in defines[3]. Removing it empties the slot in place instead of moving the
    // later ones down, since keys hold these indices and 5 to 15 must keep their meaning.
    EXPECT_EQ("", builder().getDefineSet(set)->defines[3].text);
    EXPECT_EQ(4, builder().addCustomDefine("#define AGAIN", set));
    EXPECT_EQ("#define AGAIN", builder().getDefineSet(set)->defines[3].text);
}

TEST_F(ShaderBuilderTest, FeatureLinesInOrder)
{
    // Every feature bit and a light configuration with counts 1..5 and
    // specular-only counts 2..6.
    uint64_t light = 0;
    light |= 1ull << 0 | 1ull << 3 | 1ull << 4 | 1ull << 6 | 1ull << 45;
    // The light counts are fields of three bits. Specular-only counts sit at bits 7, 10, 13, 16
    // and 19 and ordinary counts at 22, 25, 28, 31 and 34, both running from projective spot
    // lights down to directional ones. So 6 at bit 7 gives six specular-only projective spot
    // lights, and 1 at bit 34 one directional light.
    light |= 6ull << 7 | 5ull << 10 | 4ull << 13 | 3ull << 16 | 2ull << 19;
    light |= 5ull << 22 | 4ull << 25 | 3ull << 28 | 2ull << 31 | 1ull << 34;
    // Bit 37 starts the shadow map size as a power of two, so 10 gives 1024. Bit 41 starts the fog
    // mode, here 2, and bit 43 the volume fog mode, here 3.
    light |= 10ull << 37 | 2ull << 41 | 3ull << 43;
    // The configuration is put together in 64 bits and split afterwards because the point light
    // count at bits 31 to 33 crosses from word 2 into word 3. Word 0 has bits 0 to 17 and 19 set
    // and bit 18 clear.
    ShaderKey key(0x000BFFFF, 0, static_cast<uint32_t>(light), static_cast<uint32_t>(light >> 32));
    // This is a setting of the builder and not part of the key, yet it changes the text.
    builder().setUseColorShadowMaps(true);
    int counts[5] = {};
    std::string lines = builder().generateFeatureLines(key, counts);
    EXPECT_EQ("#define VERTEXSHADER_VERSION 2\n#define FRAGMENTSHADER_VERSION 2\n#define VENDOR_NVIDIA\n"
              "#define NUM_DIRECTIONAL_LIGHTS 1\n#define NUM_DIRECTIONAL_LIGHTS_SPECULAR_ONLY 2\n"
              "#define NUM_POINT_LIGHTS 2\n#define NUM_POINT_LIGHTS_SPECULAR_ONLY 3\n"
              "#define NUM_SPOT_LIGHTS 3\n#define NUM_SPOT_LIGHTS_SPECULAR_ONLY 4\n"
              "#define NUM_PROJECTIVE_POINT_LIGHTS 4\n#define NUM_PROJECTIVE_POINT_LIGHTS_SPECULAR_ONLY 5\n"
              "#define NUM_PROJECTIVE_SPOT_LIGHTS 5\n#define NUM_PROJECTIVE_SPOT_LIGHTS_SPECULAR_ONLY 6\n"
              "#define PERPIXEL\n#define AMBIENT\n#define DIFFUSE\n#define SPECULAR\n#define ALPHA_BLENDED\n"
              "#define ALBEDO_MAP\n#define NORMAL_MAP\n#define PARALLAX_MAP\n#define GLOSS_MAP\n"
              "#define DEPTH_SHADOW_MAP\n#define SHADOW_MAP_SIZE 1024\n#define EMISSIVE_MAP\n"
              "#define REFLECTION_MAP_2D\n#define REFRACTION_MAP\n#define DEPTH_BLEND_MAP\n#define LIGHT_MAP\n"
              "#define VERTEX_COLOR\n#define USE_COLOR_SHADOW_MAPS\n#define DEPTH_VIS\n#define PROJ_DEPTH_VIS\n"
              "#define SKINNING\n#define NUM_BONES 40\n#define FOG_MODE 2\n#define VOLUME_FOG_MODE 3\n"
              "#define SUBSEQUENT_PASS\n#define DEPTH_BLEND_MAP_RENDERING\n",
              lines);
    // The counts come back as directional, point, spot, projective point and projective spot
    // lights, without the specular-only ones.
    const int expectedCounts[5] = {1, 2, 3, 4, 5};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(expectedCounts[i], counts[i]);
}

TEST_F(ShaderBuilderTest, FeatureLinesOfAnEmptyKeyAndDependentBits)
{
    int counts[5];
    std::string empty = builder().generateFeatureLines(ShaderKey(), counts);
    // A key of zeros still writes these lines: the bone count does not go below 2 here, and both
    // fog modes are written even when they are 0. Searching for the four as one string also shows
    // that no other feature line comes between them.
    EXPECT_NE(std::string::npos, empty.find("#define PERPIXEL\n#define NUM_BONES 2\n#define FOG_MODE 0\n#define VOLUME_FOG_MODE 0\n"));

    struct Case {
        uint32_t word0;
        const char* present;
        const char* absent;
    };
    // Where two bits exclude each other the lower one wins: bit 1 alone gives ALPHA_TESTED, but
    // bits 0 and 1 together give ALPHA_BLENDED, and bit 8 alone gives the cube reflection map, but
    // bits 7 and 8 together the 2D one. Bits 12 and 17 have no effect on their own, as SKINNING
    // and PROJ_DEPTH_VIS need more than that single bit.
    for (const Case& c : {Case{1u << 1, "ALPHA_TESTED", "ALPHA_BLENDED"}, Case{3u, "ALPHA_BLENDED", "ALPHA_TESTED"},
                          Case{1u << 8, "REFLECTION_MAP_CUBE", "REFLECTION_MAP_2D"},
                          Case{3u << 7, "REFLECTION_MAP_2D", "REFLECTION_MAP_CUBE"},
                          Case{1u << 17, "FOG_MODE 0", "PROJ_DEPTH_VIS"}, Case{1u << 12, "FOG_MODE 0", "SKINNING"},
                          Case{1u << 18 | 1u << 20, "PERPIXEL", "SUBSEQUENT_PASS"}}) {
        std::string lines = builder().generateFeatureLines(ShaderKey(c.word0, 0, 0, 0), counts);
        EXPECT_NE(std::string::npos, lines.find(c.present)) << c.word0;
        EXPECT_EQ(std::string::npos, lines.find(c.absent)) << c.word0;
    }
    // Copying the present info keeps the levels and limits, so only the vendor changes; 1 gave
    // VENDOR_NVIDIA above.
    ShaderDeviceInfo other = builder().getDeviceInfo();
    other.vendor = 7;
    builder().setDeviceInfo(other);
    EXPECT_NE(std::string::npos, builder().generateFeatureLines(ShaderKey(), counts).find("#define VENDOR_UNKNOWN\n"));
}

TEST_F(ShaderBuilderTest, AssemblyOrderAndSnippetPlacement)
{
    DefineSet set;
    // Snippets are placed in list order, each just before its marker. "first" brings a marker of
    // its own, which "late" can use because it comes later in the list. "missing" has no marker
    // anywhere and must leave no trace.
    set.snippets = {{"second", "SECOND"}, {"first", "FIRST //customPos_late"}, {"late", "LATE"}, {"missing", "GONE"},
                    {"third", "THIRD"}};
    int s = builder().addCustomDefineSet(set);
    int d = builder().addCustomDefine("#define CUSTOM_FEATURE", s);
    int counts[5];

    // The set is already registered here, so this also shows that a key without indices is not
    // touched by it.
    std::string plain = builder().assembleSource(ShaderKey(), counts);
    std::string lines = builder().generateFeatureLines(ShaderKey(), counts);
    ASSERT_EQ(0u, plain.find("\n#define ALBEDOMAP_INPUT_TEXCOORD 0\n"));
    size_t fixed = plain.find("#define NUM_TEXCOORDS 1\n#define curUnit 0\n#define IncrementCurUnit #defeval curUnit #eval curUnit+1\n");
    EXPECT_NE(std::string::npos, fixed);
    size_t feature = plain.find("#define NEXT_I_TEXCOORD(step) NUM_TEXCOORDS INCREMENT_NUM_TEXCOORDS(step)\n" + lines);
    EXPECT_NE(std::string::npos, feature);
    // The shared source is found exactly its own length before the end, so it comes last and
    // nothing has been placed in it.
    EXPECT_EQ(plain.size() - builder().getSharedSource().size(), plain.find(builder().getSharedSource()));
    EXPECT_EQ(std::string::npos, plain.find("CUSTOM_FEATURE"));
    EXPECT_EQ(std::string::npos, plain.find("SECOND"));

    std::string custom = builder().assembleSource(ShaderKey(ShaderKey::packIndices(s, d), 0, 0, 0), counts);
    // The custom define goes after the feature lines and before the shared source, so shared code
    // can test it.
    EXPECT_NE(std::string::npos, custom.find(lines + "#define CUSTOM_FEATURE\n// shared"));
    // Placing "first" gives "FIRST //customPos_late" above its marker. "late" then goes in front
    // of the marker inside that text, which leaves "FIRST LATE" with both markers kept below it.
    EXPECT_NE(std::string::npos, custom.find("FIRST LATE\n//customPos_late\n//customPos_first"));
    EXPECT_NE(std::string::npos, custom.find("SECOND\n/*customPos_second*/"));
    EXPECT_NE(std::string::npos, custom.find("THIRD\n//customPos_thirdOne"));
    EXPECT_EQ(std::string::npos, custom.find("GONE"));

    // A set index with define index 0 is a valid key: the snippets are placed and no define is
    // written.
    std::string setOnly = builder().assembleSource(ShaderKey(ShaderKey::packIndices(s, 0), 0, 0, 0), counts);
    EXPECT_EQ(std::string::npos, setOnly.find("CUSTOM_FEATURE"));
    EXPECT_NE(std::string::npos, setOnly.find("SECOND"));

    // Indices past what is registered name nothing.
    EXPECT_EQ(plain, builder().assembleSource(ShaderKey(ShaderKey::packIndices(s + 1, 1), 0, 0, 0), counts));
    // A define index past the last one is ignored by itself, so the set's snippets still go in.
    std::string badDefine = builder().assembleSource(ShaderKey(ShaderKey::packIndices(s, d + 1), 0, 0, 0), counts);
    EXPECT_EQ(setOnly, badDefine);
}

TEST_F(ShaderBuilderTest, AMissingInjectionPositionIsLoggedOnceForEachKey)
{
    DefineSet set;
    set.snippets = {{"first", "FIRST"}, {"missing", "GONE"}, {"alsoMissing", "GONE TOO"}, {"", ""}};
    int s = builder().addCustomDefineSet(set);
    int counts[5];
    const ShaderKey key(ShaderKey::packIndices(s, 0), 0, 0, 0);
    // Only word 1 differs, which does not change the source text. It still counts as another key,
    // so the warnings must come again for it.
    const ShaderKey other(ShaderKey::packIndices(s, 0), 1, 0, 0);

    RecordingLogSink log;
    std::string source = builder().assembleSource(key, counts);
    EXPECT_EQ(std::string::npos, source.find("GONE"));
    // If FIRST were not placed, find would give npos, the largest value, and the comparison would
    // fail as well.
    EXPECT_LT(source.find("FIRST\n"), source.find("//customPos_first")) << source;
    const std::string missing = "Warning: the shader templates have no position 'missing' for custom code";
    const std::string alsoMissing = "Warning: the shader templates have no position 'alsoMissing' for custom code";
    EXPECT_TRUE(log.contains(missing)) << log.text();
    EXPECT_TRUE(log.contains(alsoMissing)) << log.text();
    EXPECT_EQ(std::string::npos, log.text().find("position ''")) << "the empty entry places nothing, silently";
    char words[64];
    // The warning names the key by its four words in hexadecimal, eight digits each.
    std::snprintf(words, sizeof(words), "%08x 00000000 00000000 00000000\n", key.words[0]);
    EXPECT_TRUE(log.contains(std::string("left out of shader ") + words)) << log.text();

    log.clear();
    builder().assembleSource(key, counts);
    EXPECT_EQ("", log.text()) << "the same key again";
    builder().assembleSource(other, counts);
    EXPECT_TRUE(log.contains(missing)) << "another key";
}

TEST_F(ShaderBuilderTest, PreprocessedSourceAndItsFailure)
{
    std::string out;
    int counts[5];
    ASSERT_TRUE(builder().buildProgramSource(ShaderKey(), out, counts));
    EXPECT_EQ(std::string::npos, out.find("#define"));
    // The backslash joins the first marker to the "int a;" line, where it is dropped as a comment
    // and leaves the two spaces. The other two marker lines become the two empty lines, and every
    // line is written with CRLF.
    EXPECT_NE(std::string::npos, out.find("int a;  \r\n\r\n\r\nint b;\r\n")) << out;

    int s = builder().addCustomDefineSet(DefineSet());
    // The text of a custom define goes into the source as it stands, so any directive can be
    // given. This one closes a condition that was never opened.
    int d = builder().addCustomDefine("#endif", s);
    RecordingLogSink sink;
    EXPECT_FALSE(builder().buildProgramSource(ShaderKey(ShaderKey::packIndices(s, d), 0, 0, 0), out, counts));
    EXPECT_TRUE(sink.contains("shared/shader/tempFile.cg(")) << sink.text();
    EXPECT_TRUE(sink.contains(") : error: #endif without #if\n")) << sink.text();
}

TEST_F(ShaderBuilderTest, CacheNameFromDigestAndDeviceLimits)
{
    // MD5 of nothing: d41d8cd9 8f00b204 e9800998 ecf8427e, read as four
    // little-endian words.
    EXPECT_EQ("d98c1dd4_4b2008f_980980e9_7e42f8ec_2_3_96_64_1", builder().cacheName(""));
    EXPECT_NE(builder().cacheName("a"), builder().cacheName("b"));
}

TEST_F(ShaderBuilderTest, RemovingADefineDropsExactlyItsPrograms)
{
    int s = builder().addCustomDefineSet(DefineSet());
    int d1 = builder().addCustomDefine("#define ONE", s);
    int d2 = builder().addCustomDefine("#define TWO", s);
    ShaderKey k1(ShaderKey::packIndices(s, d1), 0, 0, 0);
    ShaderKey k2(ShaderKey::packIndices(s, d2), 0, 0, 0);
    ShaderKey kSet(ShaderKey::packIndices(s, 0), 0, 0, 0);
    ShaderKey kPlain(1u << 2, 0, 0, 0);
    // Each key gets one vertex and one fragment program, so a removal that missed one of the two
    // tables would show.
    for (const ShaderKey& k : {k1, k2, kSet, kPlain}) {
        builder().addShader(new Shader(k), true);
        builder().addShader(new Shader(k), false);
    }
    // Only keys with both this set and this define go. The second define's key and the key that
    // names the set alone stay.
    builder().removeCustomDefine(s, d1);
    EXPECT_EQ(nullptr, builder().findVertexShader(k1));
    EXPECT_EQ(nullptr, builder().findFragmentShader(k1));
    EXPECT_NE(nullptr, builder().findVertexShader(k2));
    EXPECT_NE(nullptr, builder().findFragmentShader(kSet));
    // Removing the set takes every key that names it, whatever the define index, and leaves the
    // key that names no set.
    builder().removeCustomDefineSet(s);
    EXPECT_EQ(nullptr, builder().findVertexShader(k2));
    EXPECT_EQ(nullptr, builder().findFragmentShader(kSet));
    EXPECT_NE(nullptr, builder().findVertexShader(kPlain));
    EXPECT_EQ(1u, builder().getVertexShaderCount());
}

// The engine's own shared sources go through the preprocessor for every
// feature combination the scene renderer asks for.
class ShaderBuilderDemoSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(demoFolder, 10));
        // The constructor reads the shared sources, so the loader for the demo folder has to be in
        // place before this line.
        builder_.reset(new ShaderBuilder(nullptr, profile_.path()));
    }
    void TearDown() override
    {
        builder_.reset();
        FileSystem::getInstance().removeAllLoaders();
    }

    TempDir profile_;
    std::unique_ptr<ShaderBuilder> builder_;
};

TEST_F(ShaderBuilderDemoSourceTest, EveryFeatureCombinationPreprocesses)
{
    RecordingLogSink sink;
    int counts[5];
    std::string out;
    const uint32_t features[] = {0, 0x7FFF, 0x1E004, 0x0FFFFF, 0x6004 | 1u << 12 | 1u << 11, 1u << 16};
    // The entries are no lights; one directional light; one directional, two point and one spot
    // light with a depth shadow map; fog mode 3 with volume fog mode 1; and one projective spot
    // with one projective point light.
    const uint64_t lights[] = {0, 1ull << 34, 1ull << 34 | 2ull << 31 | 1ull << 28 | 1ull << 6 | 9ull << 37,
                               1ull << 3 | 1ull << 4 | 1ull << 0 | 3ull << 41 | 1ull << 43, 1ull << 22 | 1ull << 25};
    for (uint32_t f : features) {
        for (uint64_t l : lights) {
            ShaderKey key(f, 0, static_cast<uint32_t>(l), static_cast<uint32_t>(l >> 32));
            ASSERT_TRUE(builder_->buildProgramSource(key, out, counts)) << f << " " << l << "\n" << sink.text();
            EXPECT_EQ(std::string::npos, out.find("#define"));
            // A directive left in the output would mean a condition or definition that was passed
            // through and not carried out.
            EXPECT_EQ(std::string::npos, out.find("#if"));
            EXPECT_NE(std::string::npos, out.find("main_vp"));
            EXPECT_NE(std::string::npos, out.find("main_fp"));
            EXPECT_EQ(std::string::npos, out.find("TEXUNITN"));
        }
    }
    // One sink listens over all thirty combinations, so a warning from a build that succeeded
    // fails the test too.
    EXPECT_EQ("", sink.text());
}

// Custom code whose macros cost work without writing it: forty levels of
// macros that each call the one below twice, the last empty, would take
// days; the same writing macros called in an off branch cost nothing.
TEST_F(ShaderBuilderDemoSourceTest, CustomCodeEndsWithinTheWorkBudget)
{
    // M1 calls M0 twice, M2 calls M1 twice, and so on, so M40 comes to 2 to the 40th calls of M0,
    // about a million million, with no output to show for it. A limit on the length of the output
    // would never stop this, which is why the work itself is counted.
    std::string silent = "#define M0(x)\n", doubling = "#define D0 ab\n";
    for (int i = 1; i <= 40; ++i) {
        const std::string n = std::to_string(i), below = std::to_string(i - 1);
        silent += "#define M" + n + "(x) M" + below + "()M" + below + "()\n";
        // D1 is "ab ab" and each level doubles that, so expanding D40 even once would be far too
        // much text. The case builds only if skipped lines are never expanded.
        doubling += "#define D" + n + " D" + below + " D" + below + "\n";
    }
    struct Case {
        const char* name;
        std::string code;
        bool builds;
    };
    const Case cases[] = {
        {"macros that write nothing", silent + "M40()\n", false},
        {"writing macros in an off branch", doubling + "#if 0\nD40\n#endif\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DefineSet set;
        // The snippet goes to the vertexFunctions position of the demo sources, so it is
        // preprocessed together with the real shared code.
        set.snippets.push_back({"vertexFunctions", c.code});
        const int s = builder_->addCustomDefineSet(set);
        RecordingLogSink sink;
        int counts[5];
        std::string out;
        EXPECT_EQ(c.builds, builder_->buildProgramSource(ShaderKey(ShaderKey::packIndices(s, 0), 0, 0, 0), out, counts));
        if (c.builds) {
            // Two neighbouring "ab" are what any level from D1 up would write.
            EXPECT_EQ(std::string::npos, out.find("ab ab")) << "nothing of the off branch";
            EXPECT_NE(std::string::npos, out.find("main_vp"));
        } else {
            EXPECT_TRUE(sink.contains("shared/shader/tempFile.cg(")) << sink.text();
            EXPECT_TRUE(sink.contains(") : error: preprocessing takes more than ")) << sink.text();
        }
        // Taking the set away again lets each case start with only its own custom code registered.
        builder_->removeCustomDefineSet(s);
    }
}

TEST_F(ShaderBuilderDemoSourceTest, TextureUnitsAreNumberedInOrder)
{
    int counts[5];
    std::string out;
    // ALBEDO_MAP, NORMAL_MAP, GLOSS_MAP and a depth shadow map.
    ShaderKey key(1u << 2 | 1u << 3 | 1u << 5, 0, 1u << 6, 0);
    ASSERT_TRUE(builder_->buildProgramSource(key, out, counts));
    size_t base = out.find("sampler2D baseMap : TEXUNIT0 ;");
    size_t normal = out.find("sampler2D normalMap : TEXUNIT1 ;");
    size_t gloss = out.find("sampler2D glossMap : TEXUNIT2 ;");
    size_t shadow = out.find("sampler2DShadow depthShadowMap : TEXUNIT3 ;");
    EXPECT_NE(std::string::npos, base) << out;
    EXPECT_NE(std::string::npos, normal);
    EXPECT_NE(std::string::npos, gloss);
    EXPECT_NE(std::string::npos, shadow);
    EXPECT_EQ(std::string::npos, out.find("emissiveMap"));
}

TEST_F(ShaderBuilderDemoSourceTest, OutputIsStableAndKeyed)
{
    int counts[5];
    std::string a, b, c;
    ASSERT_TRUE(builder_->buildProgramSource(ShaderKey(1u << 2, 0, 0, 0), a, counts));
    ASSERT_TRUE(builder_->buildProgramSource(ShaderKey(1u << 2, 0, 0, 0), b, counts));
    // The 7 goes only into word 1, which is not written to the source, so both keys come to the
    // same text and share their cache files.
    ASSERT_TRUE(builder_->buildProgramSource(ShaderKey(1u << 2, 7, 0, 0), c, counts));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c) << "word 1 is identity only";
    EXPECT_EQ(builder_->cacheName(a), builder_->cacheName(c));
}

} // namespace
