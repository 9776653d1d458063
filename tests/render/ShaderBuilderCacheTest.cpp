// The shader builder's program lookup: maps, shipped and user cache files,
// compilation, error reports and remembered failures.
#include "render/ShaderBuilder.h"

#include "ShaderBuilderFixture.h"

#include "support/FakeShaderDevice.h"
#include "platform/cg/CgCompilerVersion.h"
#include "render/Shader.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>
#include <cstdlib>

using fakedevice::FakeProgram;
using fakedevice::FakeShaderDevice;

namespace {

// Runs ShaderBuilder on a fake device whose counters tell where a program came from: the builder's
// map raises no counter, a cache file raises assemblyLoads, and compiling raises cgCompiles, by
// two for a full vertex and fragment pair. A later run of the program is imitated by replacing
// builder_ with a new one over the same profile folder, which empties the maps but keeps the
// files. The device lives on through this, so expected counts are totals for the whole test unless
// a reading is taken first. Tests also plant, damage and read back cache files directly, and use a
// log sink to tell silent recovery from reported recovery.
bool exists(const std::string& path) { return std::ifstream(path).good(); }

class ShaderBuilderCacheTest : public ShaderBuilderFixture<FakeShaderDevice> {
protected:
    void SetUp() override
    {
        // What every compiled program reports, read when one is compiled.
        device_.compiledParameters = {{"In.time", 1}};
        device_.compiledSamplers = {"In.samplers.baseMap"};
        // The base set-up comes last, so whatever it does with the device already sees these
        // lists.
        ShaderBuilderFixture::SetUp();
    }
};

TEST_F(ShaderBuilderCacheTest, CompilesOnceSavesAndThenServesFromTheMap)
{
    ShaderKey key(1u << 2, 0, 0, 0);
    Shader* v = nullptr;
    Shader* f = nullptr;
    builder_->getShaders(key, nullptr, nullptr, v, f);
    ASSERT_NE(nullptr, v);
    ASSERT_NE(nullptr, f);
    EXPECT_TRUE(v->isVertexProgram());
    EXPECT_FALSE(f->isVertexProgram());
    EXPECT_EQ(2, device_.cgCompiles);
    // One build covers the pair, so it counts once while the device sees two compilations.
    EXPECT_EQ(1, builder_->getBuildCount());
    std::string name = nameOf(key);
    EXPECT_TRUE(exists(cacheFolder() + name + "_vs.xml"));
    EXPECT_TRUE(exists(cacheFolder() + name + "_fs.xml"));
    // This text shows that bit 2 of word 0 reached the source; the define-removal test gets the
    // same line from a custom define of ALBEDO_MAP.
    EXPECT_NE(std::string::npos, static_cast<FakeProgram*>(v->getProgram())->source.find("float4 b;"));

    Shader* v2 = nullptr;
    Shader* f2 = nullptr;
    builder_->getShaders(key, nullptr, nullptr, v2, f2);
    // The same pointers, not just equal programs: the second request is answered from the map.
    EXPECT_EQ(v, v2);
    EXPECT_EQ(f, f2);
    EXPECT_EQ(2, device_.cgCompiles);
    EXPECT_EQ(1, builder_->getBuildCount());
}

TEST_F(ShaderBuilderCacheTest, ALaterRunLoadsTheUsersCache)
{
    ShaderKey key(1u << 2, 0, 0, 0);
    Shader* v = nullptr;
    Shader* f = nullptr;
    builder_->getShaders(key, nullptr, nullptr, v, f);
    // The new builder knows nothing of the first one's programs except through the files in the
    // profile folder.
    builder_.reset(new ShaderBuilder(&device_, profile_.path()));
    builder_->getShaders(key, nullptr, nullptr, v, f);
    ASSERT_NE(nullptr, v);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(2, device_.cgCompiles);
    EXPECT_EQ(2, device_.assemblyLoads);
    // This program was loaded, not compiled, so its sampler use must have been stored in the cache
    // file beside the assembly.
    EXPECT_TRUE(f->usesSampler(0));
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A cache file whose program is the marker text.
std::string marked(const char* marker)
{
    // The compiler attribute has to be the current version, or the builder would treat the file as
    // stale and compile again. No source attribute is given here.
    return std::string("<ShaderCache compiler=\"") + CgCompilerVersion::get() + "\"><ShaderCode type=\"asm\">" + marker +
           "</ShaderCode></ShaderCache>";
}

// A cache file whose program is the marker text, saying which source it
// was built from.
std::string markedFor(const char* marker, const std::string& source)
{
    // The source value is the cacheName of the assembled text, before preprocessing. It lets the
    // builder notice that an index led it to another program's files.
    return std::string("<ShaderCache compiler=\"") + CgCompilerVersion::get() + "\" source=\"" + source +
           "\"><ShaderCode type=\"asm\">" + marker + "</ShaderCode></ShaderCache>";
}

TEST_F(ShaderBuilderCacheTest, ALaterRunTakesTheFileNameFromTheIndexWithoutPreprocessing)
{
    ShaderKey albedo(1u << 2, 0, 0, 0);
    ShaderKey plain;
    // assembleSource requires this array; its contents play no part in the checks.
    int counts[5];
    // The index path depends on the assembled text alone, so it can be worked out without
    // preprocessing. The file it leads to holds the cache name, which nameOf gives, and nothing
    // else.
    const std::string albedoIndex = builder_->nameIndexPath(builder_->assembleSource(albedo, counts));
    const std::string plainIndex = builder_->nameIndexPath(builder_->assembleSource(plain, counts));
    ASSERT_NE(albedoIndex, plainIndex);
    Shader* v = nullptr;
    Shader* f = nullptr;
    builder_->getShaders(albedo, nullptr, nullptr, v, f);
    builder_->getShaders(plain, nullptr, nullptr, v, f);
    EXPECT_EQ(nameOf(albedo), readAll(albedoIndex));
    EXPECT_EQ(nameOf(plain), readAll(plainIndex));

    builder_.reset(new ShaderBuilder(&device_, profile_.path()));
    builder_->getShaders(plain, nullptr, nullptr, v, f);
    ASSERT_NE(nullptr, v);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(0, builder_->getPreprocessCount());
    // The four compilations are the first run's two pairs; the second run adds just the two loads
    // for the plain key.
    EXPECT_EQ(4, device_.cgCompiles);
    EXPECT_EQ(2, device_.assemblyLoads);
}

TEST_F(ShaderBuilderCacheTest, AnIndexNamingAnotherProgramsFilesIsLoggedAndHealed)
{
    ShaderKey albedo(1u << 2, 0, 0, 0);
    ShaderKey plain;
    int counts[5];
    // Two kinds of name are in play: these come from the assembled text and go into the source
    // attribute, while albedoName and plainName below are the names of the cache files themselves.
    const std::string albedoSource = builder_->cacheName(builder_->assembleSource(albedo, counts));
    const std::string plainSource = builder_->cacheName(builder_->assembleSource(plain, counts));
    const std::string plainIndex = builder_->nameIndexPath(builder_->assembleSource(plain, counts));
    Shader* v = nullptr;
    Shader* f = nullptr;
    builder_->getShaders(albedo, nullptr, nullptr, v, f);
    builder_->getShaders(plain, nullptr, nullptr, v, f);
    const std::string albedoName = nameOf(albedo);
    const std::string plainName = nameOf(plain);
    // First check that the builder really records the source name, then swap in files with the
    // same source names but marker programs, so that the loaded text reveals which file was used.
    for (const char* suffix : {"_vs.xml", "_fs.xml"}) {
        EXPECT_NE(std::string::npos, readAll(cacheFolder() + plainName + suffix).find("source=\"" + plainSource + "\""));
        std::ofstream(cacheFolder() + albedoName + suffix) << markedFor("ALBEDO", albedoSource);
        std::ofstream(cacheFolder() + plainName + suffix) << markedFor("PLAIN", plainSource);
    }

    // The plain key's index is made to name the albedo key's files.
    struct HealCase {
        const char* what;
        bool ownFiles; // the plain key's own files are still there
    };
    // The order matters: the second case deletes the plain key's files and has them compiled
    // again, after which the PLAIN marker is gone.
    for (const HealCase& c : {HealCase{"own files loaded", true}, HealCase{"compiled again", false}}) {
        SCOPED_TRACE(c.what);
        if (!c.ownFiles) {
            std::remove((cacheFolder() + plainName + "_vs.xml").c_str());
            std::remove((cacheFolder() + plainName + "_fs.xml").c_str());
        }
        { std::ofstream(plainIndex, std::ios::binary) << albedoName; }
        // The counter keeps running across both cases, so each one is measured from its own start.
        const int compiles = device_.cgCompiles;
        RecordingLogSink sink;
        builder_.reset(new ShaderBuilder(&device_, profile_.path()));
        builder_->getShaders(plain, nullptr, nullptr, v, f);
        ASSERT_NE(nullptr, v);
        ASSERT_NE(nullptr, f);
        for (Shader* shader : {v, f}) {
            const std::string& program = static_cast<FakeProgram*>(shader->getProgram())->source;
            // Whatever the route, the wrongly named program must never be handed out. The exact
            // text is checked only when the marker files are still there to load.
            EXPECT_NE("ALBEDO", program);
            if (c.ownFiles)
                EXPECT_EQ("PLAIN", program);
        }
        EXPECT_EQ(compiles + (c.ownFiles ? 0 : 2), device_.cgCompiles);
        EXPECT_TRUE(sink.contains("Warning: the shader cache index '" + plainIndex + "' named the files of another "
                                  "program, " + albedoName + "; looking up " + plainName + " and rewriting it\n"))
            << sink.text();
        EXPECT_EQ(plainName, readAll(plainIndex));
    }
    // Healed: the next run trusts the index again, without preprocessing.
    RecordingLogSink sink;
    builder_.reset(new ShaderBuilder(&device_, profile_.path()));
    const int compiles = device_.cgCompiles;
    builder_->getShaders(plain, nullptr, nullptr, v, f);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(0, builder_->getPreprocessCount());
    EXPECT_EQ(compiles, device_.cgCompiles);
    EXPECT_EQ("", sink.text());
}

TEST_F(ShaderBuilderCacheTest, SourcesThatPreprocessAlikeShareTheirFilesThroughTheIndex)
{
    // A directional light changes the assembled text but not, with these
    // sources, the preprocessed one: both keys use the files the first wrote.
    ShaderKey plain;
    // Bit 34 of the 64-bit light configuration counts directional lights; its upper half is word
    // 3, so one such light is 1 << (34 - 32), or 1 << 2.
    ShaderKey lit(0, 0, 0, 1u << 2);
    // The rest of the test depends on this: different keys, yet one file name.
    ASSERT_EQ(nameOf(plain), nameOf(lit));
    int counts[5];
    const std::string litIndex = builder_->nameIndexPath(builder_->assembleSource(lit, counts));
    Shader* v = nullptr;
    Shader* f = nullptr;
    builder_->getShaders(plain, nullptr, nullptr, v, f);
    builder_->getShaders(lit, nullptr, nullptr, v, f);
    EXPECT_EQ(nameOf(plain), readAll(litIndex));
    // The shared files were first written for the plain key, but the lit key's index naming them
    // is not an error. Repeated runs must neither log, compile nor change the index.
    for (int run = 0; run < 2; ++run) {
        RecordingLogSink sink;
        builder_.reset(new ShaderBuilder(&device_, profile_.path()));
        builder_->getShaders(lit, nullptr, nullptr, v, f);
        ASSERT_NE(nullptr, v);
        ASSERT_NE(nullptr, f);
        EXPECT_EQ(2, device_.cgCompiles);
        EXPECT_EQ("", sink.text());
        EXPECT_EQ(nameOf(plain), readAll(litIndex));
    }
}

TEST_F(ShaderBuilderCacheTest, AnUnusableIndexFallsBackToPreprocessingAndIsRewritten)
{
    ShaderKey key(1u << 2, 0, 0, 0);
    int counts[5];
    const std::string index = builder_->nameIndexPath(builder_->assembleSource(key, counts));
    Shader* v = nullptr;
    Shader* f = nullptr;
    builder_->getShaders(key, nullptr, nullptr, v, f);
    const std::string name = nameOf(key);
    { std::ofstream(cacheFolder() + name + "_vs.xml") << marked("RIGHT"); }
    const std::string cases[] = {
        "",                                   // empty
        name.substr(0, name.size() - 3),      // a write cut short
        "../../elsewhere" + name,             // not a cache name
        "0" + name.substr(name.find('_')),    // a well-formed name without files
        std::string(200, 'a') + name,         // too long
    };
    // Each round overwrites the index that the round before repaired, so every kind of damage
    // starts from the same state.
    for (const std::string& content : cases) {
        { std::ofstream(index, std::ios::binary) << content; }
        RecordingLogSink sink;
        builder_.reset(new ShaderBuilder(&device_, profile_.path()));
        const int loads = device_.assemblyLoads;
        builder_->getShaders(key, nullptr, nullptr, v, f);
        ASSERT_NE(nullptr, v) << content;
        ASSERT_NE(nullptr, f) << content;
        EXPECT_EQ("RIGHT", static_cast<FakeProgram*>(v->getProgram())->source) << content;
        // Both programs are loaded from the files found by preprocessing; the compile count stays
        // at the first run's 2.
        EXPECT_EQ(loads + 2, device_.assemblyLoads) << content;
        EXPECT_EQ(2, device_.cgCompiles) << content;
        // A useless index is replaced silently, unlike one that names another program's existing
        // files, which is logged.
        EXPECT_EQ("", sink.text()) << content;
        EXPECT_EQ(name, readAll(index)) << content;
    }
}

TEST_F(ShaderBuilderCacheTest, SourcesThatIncludeAFileGetNoIndex)
{
    // What an included file says is not in the assembled text, so the text
    // alone cannot name the result.
    data_.writeFile("shared/shader/inc.cg", "float4 c;\n");
    data_.writeFile("shared/shader/shared.cg", "#include \"inc.cg\"\n");
    // A new builder after the source files change, so that it cannot work from text read earlier.
    builder_.reset(new ShaderBuilder(&device_, profile_.path()));
    ShaderKey key;
    int counts[5];
    const std::string index = builder_->nameIndexPath(builder_->assembleSource(key, counts));
    Shader* v = nullptr;
    Shader* f = nullptr;
    builder_->getShaders(key, nullptr, nullptr, v, f);
    ASSERT_NE(nullptr, v);
    EXPECT_NE(std::string::npos, static_cast<FakeProgram*>(v->getProgram())->source.find("float4 c;"));
    // An index here would go on naming the old result after inc.cg changed, because the assembled
    // text would still be the same.
    EXPECT_FALSE(exists(index));

    // A later run still finds the files, by preprocessing.
    builder_.reset(new ShaderBuilder(&device_, profile_.path()));
    builder_->getShaders(key, nullptr, nullptr, v, f);
    EXPECT_NE(nullptr, f);
    EXPECT_EQ(2, device_.cgCompiles);
    EXPECT_EQ(2, device_.assemblyLoads);
}

TEST_F(ShaderBuilderCacheTest, ShippedCacheIsAskedFirst)
{
    ShaderKey key;
    std::string name = nameOf(key);
    // Only the vertex program is shipped. The two halves of a pair are looked up separately, so
    // the fragment program takes the normal path and is compiled.
    data_.writeFile("shared/shader/cache/" + name + "_vs.xml",
                    marked("SHIPPED"));
    Shader* v = nullptr;
    Shader* f = nullptr;
    builder_->getShaders(key, nullptr, nullptr, v, f);
    ASSERT_NE(nullptr, v);
    EXPECT_EQ("SHIPPED", static_cast<FakeProgram*>(v->getProgram())->source);
    EXPECT_EQ(1, device_.cgCompiles) << "only the fragment program was compiled";
}

TEST_F(ShaderBuilderCacheTest, BrokenCacheFileIsReportedAndRebuilt)
{
    ShaderKey key;
    // The name follows from the key's source alone, so the broken file can be put in place before
    // the builder has written anything.
    std::string path = cacheFolder() + nameOf(key) + "_fs.xml";
    { std::ofstream(path) << "not xml <"; }
    RecordingLogSink sink;
    Shader* v = nullptr;
    Shader* f = nullptr;
    builder_->getShaders(key, nullptr, nullptr, v, f);
    EXPECT_NE(nullptr, v);
    EXPECT_NE(nullptr, f);
    EXPECT_TRUE(sink.contains("Error: Failed to load '" + path + "'\n")) << sink.text();
    // The vertex program had no file and the fragment program had a broken one, so both are
    // compiled.
    EXPECT_EQ(2, device_.cgCompiles);
    // A bad file is not a failed build: the key must not end up among the remembered failures.
    EXPECT_FALSE(builder_->hasFailed(key));

    // The rewritten file serves the next run.
    builder_.reset(new ShaderBuilder(&device_, profile_.path()));
    // Without this the first run's error would still be in the sink and the final check for
    // silence would fail.
    sink.clear();
    builder_->getShaders(key, nullptr, nullptr, v, f);
    EXPECT_NE(nullptr, f);
    EXPECT_EQ(2, device_.cgCompiles);
    EXPECT_EQ(2, device_.assemblyLoads);
    EXPECT_EQ("", sink.text());
}

TEST_F(ShaderBuilderCacheTest, BrokenShippedFileFallsBackToTheUsersCache)
{
    ShaderKey key;
    std::string name = nameOf(key);
    Shader* v = nullptr;
    Shader* f = nullptr;
    // This first request fills the user's cache, which the second builder then needs as its
    // fallback.
    builder_->getShaders(key, nullptr, nullptr, v, f);
    data_.writeFile("shared/shader/cache/" + name + "_vs.xml", "<ShaderCache><ShaderCode type=\"arb\">");
    builder_.reset(new ShaderBuilder(&device_, profile_.path()));
    RecordingLogSink sink;
    builder_->getShaders(key, nullptr, nullptr, v, f);
    EXPECT_NE(nullptr, v);
    EXPECT_TRUE(sink.contains("Error: Failed to load 'shared/shader/cache/" + name + "_vs.xml'\n")) << sink.text();
    EXPECT_EQ(2, device_.cgCompiles) << "the user's file served, nothing compiled";
    // One load for each program of the pair, both from the user's files; the broken shipped file
    // never gets as far as the device.
    EXPECT_EQ(2, device_.assemblyLoads);
}

TEST_F(ShaderBuilderCacheTest, CompileFailureWritesTheReportAndLogsOnce)
{
    device_.failCompile = true;
    int set = builder_->addCustomDefineSet(DefineSet());
    // packIndices(1, 0) is 0x02000000; with bit 2 added, word 0 appears in the log as 02000004.
    ShaderKey key(ShaderKey::packIndices(set, 0) | 1u << 2, 5, 7, 1);
    RecordingLogSink sink;
    Shader* v = nullptr;
    Shader* f = nullptr;
    // Only the first request builds. The later two find the remembered failure and return null
    // without compiling or logging again.
    for (int i = 0; i < 3; ++i) {
        builder_->getShaders(key, nullptr, nullptr, v, f);
        EXPECT_EQ(nullptr, v);
        EXPECT_EQ(nullptr, f);
    }
    EXPECT_EQ(1, builder_->getBuildCount());
    // The fragment program is tried even though the vertex program failed, so that both error
    // reports are written.
    EXPECT_EQ(2, device_.cgCompiles);
    std::string log = sink.text();
    size_t first = log.find("Error: no shader programs for key 02000004 00000005 00000007 00000001");
    EXPECT_NE(std::string::npos, first) << log;
    EXPECT_EQ(std::string::npos, log.find("Error: no shader programs", first + 1));

    std::string preprocessed;
    int counts[5];
    builder_->buildProgramSource(key, preprocessed, counts);
    // The name holds word 0, then words 3 and 2 joined into one 64-bit number, then the custom
    // set. Here that is 1 * 2^32 + 7 = 4294967303. Word 1, the 5, is left out.
    std::string report = cacheFolder() + "error_vs_" + std::to_string(key.words[0]) + "_4294967303_1.txt";
    std::ifstream in(report, std::ios::binary);
    ASSERT_TRUE(in.good()) << report;
    // The extra parentheses keep this from being read as a function declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ("Shader Cache:\nCustom shader index: 1\n" + preprocessed, text);
    EXPECT_TRUE(exists(cacheFolder() + "error_fs_" + std::to_string(key.words[0]) + "_4294967303_1.txt"));
}

// Lines of a text, from 1.
std::vector<std::string> linesOf(const std::string& text)
{
    // Line n of the text is element n - 1. A final newline adds an empty last element, so "a\nb\n"
    // gives "a", "b" and "", and an empty text gives one empty line.
    std::vector<std::string> lines;
    size_t begin = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', begin)) {
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    lines.push_back(text.substr(begin));
    return lines;
}

// A custom shader's '#if' left open is reported at the '#if', in the
// custom shader's file and at its line of the report file the message
// names, which holds the text as the preprocessor read it.
TEST_F(ShaderBuilderCacheTest, AnOpenIfInACustomShaderIsReportedAtItsLineOfTheReport)
{
    // The customPos comment marks where the builder inserts the snippet of the same name, so the
    // open '#if' lands between f and g.
    data_.writeFile("shared/shader/functions_vs.cg", "float4 f;\n//customPos_vertexFunctions\nfloat4 g;\n");
    builder_.reset(new ShaderBuilder(&device_, profile_.path()));
    DefineSet code;
    code.sourceName = "materials/rock.xml";
    code.snippets.push_back({"vertexFunctions", "float4 before;\n#if 1\nfloat4 inside;\n"});
    const int set = builder_->addCustomDefineSet(code);
    ShaderKey key(ShaderKey::packIndices(set, 0), 0, 0, 0);
    RecordingLogSink sink;
    Shader* v = nullptr;
    Shader* f = nullptr;
    builder_->getShaders(key, nullptr, nullptr, v, f);
    EXPECT_EQ(nullptr, v);
    EXPECT_EQ(nullptr, f);
    // Preprocessing fails first, so nothing is passed to the compiler.
    EXPECT_EQ(0, device_.cgCompiles);

    const std::string report =
        cacheFolder() + "error_vs_" + std::to_string(key.words[0]) + "_0_" + std::to_string(set) + ".txt";
    const std::string log = sink.text();
    const std::string prefix = "materials/rock.xml: " + report + "(";
    const size_t at = log.find(prefix);
    ASSERT_NE(std::string::npos, at) << log;
    // atoi stops at the closing parenthesis, leaving just the line number.
    const int line = std::atoi(log.c_str() + at + prefix.size());
    EXPECT_NE(std::string::npos, log.find(") : error: '#if' at line " + std::to_string(line) + " is never closed\n", at))
        << log;
    // The message has to name the report, which a user can open, and not this name.
    EXPECT_EQ(std::string::npos, log.find("tempFile.cg")) << log;
    const std::vector<std::string> lines = linesOf(readAll(report));
    // Guards the access below: a number past the end of the report would index outside the vector.
    ASSERT_GE(lines.size(), static_cast<size_t>(line)) << report;
    EXPECT_EQ("#if 1", lines[line - 1]);
    // The header is part of the numbering, so the reported line matches what an editor shows for
    // the report file.
    EXPECT_EQ("Shader Cache:", lines[0]);
}

TEST_F(ShaderBuilderCacheTest, RemovingADefineRebuildsItsKeys)
{
    int set = builder_->addCustomDefineSet(DefineSet());
    int define = builder_->addCustomDefine("#define ALBEDO_MAP", set);
    ShaderKey custom(ShaderKey::packIndices(set, define), 0, 0, 0);
    // The control: removing the custom define must leave this key's programs in place.
    ShaderKey plain(0, 0, 0, 0);
    Shader* v = nullptr;
    Shader* f = nullptr;
    builder_->getShaders(custom, nullptr, nullptr, v, f);
    builder_->getShaders(plain, nullptr, nullptr, v, f);
    EXPECT_NE(std::string::npos, static_cast<FakeProgram*>(builder_->findVertexShader(custom)->getProgram())->source.find("float4 b;"));
    builder_->removeCustomDefine(set, define);
    // The find functions only look in the maps and never build, so null shows that the entries
    // were dropped.
    EXPECT_EQ(nullptr, builder_->findVertexShader(custom));
    EXPECT_EQ(nullptr, builder_->findFragmentShader(custom));
    EXPECT_NE(nullptr, builder_->findVertexShader(plain));
    builder_->getShaders(custom, nullptr, nullptr, v, f);
    EXPECT_NE(nullptr, v);
    // The custom key, the plain key, and the custom key again after its removal.
    EXPECT_EQ(3, builder_->getBuildCount());
}

TEST_F(ShaderBuilderCacheTest, KeysDifferingInWordOneShareFilesNotPrograms)
{
    Shader* v1 = nullptr;
    Shader* f1 = nullptr;
    Shader* v2 = nullptr;
    Shader* f2 = nullptr;
    // Word 1 does not affect the source text, so both keys give the same file names. The map uses
    // the whole key, so the second key still gets its own Shader objects, loaded from the files
    // the first one wrote.
    builder_->getShaders(ShaderKey(0, 1, 0, 0), nullptr, nullptr, v1, f1);
    builder_->getShaders(ShaderKey(0, 2, 0, 0), nullptr, nullptr, v2, f2);
    ASSERT_NE(nullptr, v2);
    EXPECT_NE(v1, v2);
    EXPECT_NE(f1, f2);
    EXPECT_EQ(2, device_.cgCompiles);
    EXPECT_EQ(2, device_.assemblyLoads);
}

TEST_F(ShaderBuilderCacheTest, FragmentProgramGetsTheCustomTextureNames)
{
    // Replaces the fixture's sampler list; it must be set before the request, as the device reads
    // it when it compiles.
    device_.compiledSamplers = {"In.samplers.detail"};
    std::vector<std::string> textures = {"detail"};
    Shader* v = nullptr;
    Shader* f = nullptr;
    builder_->getShaders(ShaderKey(), &textures, nullptr, v, f);
    ASSERT_NE(nullptr, f);
    // The vertex program is given no custom texture list. The fragment program has one flag for
    // each name passed in, set here because "detail" matches the sampler the device reported.
    EXPECT_TRUE(v->getCustomMapUsed().empty());
    ASSERT_EQ(1u, f->getCustomMapUsed().size());
    EXPECT_TRUE(f->getCustomMapUsed()[0]);
}

} // namespace
