// The peephole pass on real programs: the ARB text our compiler writes for the
// test corpus, the fuzz corpus and the shader builder's programs over the
// shipped shaders, run on the driver before and after the pass with random
// parameters, vertex inputs and textures, and compared lane by lane on a
// float render target.
#include "platform/cg/ArbPeephole.h"
#include "platform/cg/ArbProgramWriter.h"
#include "platform/cg/CgContext.h"
#include "platform/cg/CgFrontEndChild.h"
#include "platform/cg/CgProgram.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "render/ShaderBuilder.h"
#include "render/ShaderKey.h"
#include "support/SampleShaderKeys.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- the programs

enum class Origin { TEST_CORPUS, FUZZ_CORPUS, SHADER_BUILDER };

// A test corpus file, one share of the fuzz corpus (a few cases, not one
// a file: most of its files are sources the compiler refuses, and every
// case of a window test costs a display and a window of its own; not one
// for all: drawn by a driver with a cold shader cache the whole corpus
// takes over a minute, past what one case may take), or a shader builder key.
struct RealSource {
    Origin origin;
    std::string name; // file name, or the builder key's label
    ShaderKey key;    // the builder's key
    int share = 0;    // of the fuzz corpus: the files whose index % kFuzzShares is this
};

constexpr int kFuzzShares = 6;

void PrintTo(const RealSource& s, std::ostream* os)
{
    *os << (s.origin == Origin::TEST_CORPUS ? "tests/data/cg/" : s.origin == Origin::FUZZ_CORPUS ? "" : "builder key ")
        << s.name;
    if (s.origin == Origin::FUZZ_CORPUS)
        *os << " (share " << s.share + 1 << " of " << kFuzzShares << ")";
}

// A ctest name of letters, digits and underscores.
std::string caseName(const RealSource& s)
{
    if (s.origin == Origin::FUZZ_CORPUS)
        return "FuzzCorpus" + std::to_string(s.share + 1);
    std::string out = s.origin == Origin::TEST_CORPUS ? "Corpus_" : "Builder_";
    std::string stem = s.name.substr(0, s.name.rfind(".cg") == std::string::npos ? s.name.size() : s.name.rfind(".cg"));
    for (char c : stem)
        out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

std::vector<std::string> cgFiles(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".cg") == 0)
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<RealSource> realSources()
{
    std::vector<RealSource> sources;
    for (const std::string& name : cgFiles(std::string(ORV_TEST_DATA_DIR) + "/cg"))
        sources.push_back({Origin::TEST_CORPUS, name, ShaderKey()});
    for (int share = 0; share < kFuzzShares; ++share)
        sources.push_back({Origin::FUZZ_CORPUS, "fuzz/corpus/cg", ShaderKey(), share});
    for (const SampleShaderKey& k : SampleShaderKeys::kCommon)
        sources.push_back({Origin::SHADER_BUILDER, k.name, k.key()});
    for (const SampleShaderKey& k : SampleShaderKeys::kRare)
        sources.push_back({Origin::SHADER_BUILDER, k.name, k.key()});
    return sources;
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct Compilation {
    CgProfile profile;
    const char* entry;
    const char* const* arguments;
};

// One program before the peephole, and where it came from.
struct RealProgram {
    bool vertex;
    std::string label; // file or key, profile and entry
    std::string before;
};

// ---------------------------------------------------------------- reading the text

// What a program reads and writes, found in its text.
struct ProgramUse {
    int locals = 0; // program.local[0 .. locals - 1]
    int envs = 0;
    std::map<int, std::string> textures; // unit -> target
    std::set<std::string> inputs;        // "vertex.color", "fragment.texcoord[1]", ...
    std::vector<std::string> outputs;    // "result.color", ... in first-seen order
    bool readsState = false;
};

const std::regex kOutput("result\\.(position|color(\\.(front|back))?(\\.(primary|secondary))?|texcoord(\\[[0-9]+\\])?|"
                         "fogcoord|pointsize|depth)");

ProgramUse readUse(const std::string& text)
{
    ProgramUse use;
    const std::regex range("program\\.(local|env)\\[([0-9]+)(\\.\\.([0-9]+))?\\]");
    for (std::sregex_iterator it(text.begin(), text.end(), range), end; it != end; ++it) {
        int last = std::stoi((*it)[4].matched ? (*it)[4].str() : (*it)[2].str());
        int& count = (*it)[1].str() == "local" ? use.locals : use.envs;
        count = std::max(count, last + 1);
    }
    const std::regex texture("texture\\[([0-9]+)\\],\\s*(SHADOW1D|SHADOW2D|SHADOWRECT|1D|2D|3D|CUBE|RECT)");
    for (std::sregex_iterator it(text.begin(), text.end(), texture), end; it != end; ++it)
        use.textures[std::stoi((*it)[1].str())] = (*it)[2].str();
    const std::regex input("(vertex\\.(position|normal|color(\\.(primary|secondary))?|fogcoord|texcoord(\\[[0-9]+\\])?|"
                           "attrib\\[[0-9]+\\]|weight(\\[[0-9]+\\])?|matrixindex(\\[[0-9]+\\])?))|"
                           "(fragment\\.(color(\\.(primary|secondary))?|texcoord(\\[[0-9]+\\])?|fogcoord|position))");
    for (std::sregex_iterator it(text.begin(), text.end(), input), end; it != end; ++it)
        use.inputs.insert((*it)[0].str());
    for (std::sregex_iterator it(text.begin(), text.end(), kOutput), end; it != end; ++it)
        if (std::find(use.outputs.begin(), use.outputs.end(), (*it)[0].str()) == use.outputs.end())
            use.outputs.push_back((*it)[0].str());
    use.readsState = text.find("state.") != std::string::npos;
    return use;
}

// The program with every output written to a temporary of its own instead,
// and that temporary's value moved to where the probe reads it: a vertex
// program's to result.texcoord[0] of a point placed by the attribute
// `placement`, a fragment program's to result.color. The same rewrite of
// the program before and after the pass, so it cannot hide a difference.
std::string probeOutput(const std::string& text, const ProgramUse& use, bool vertex, int output, int placement)
{
    std::string body;
    size_t last = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), kOutput), end; it != end; ++it) {
        body += text.substr(last, it->position() - last);
        size_t index = std::find(use.outputs.begin(), use.outputs.end(), (*it)[0].str()) - use.outputs.begin();
        body += "orvOut" + std::to_string(index);
        last = it->position() + it->length();
    }
    body += text.substr(last);

    // The header and any OPTION lines stay first.
    size_t start = body.find('\n') + 1;
    while (body.compare(start, 7, "OPTION ") == 0)
        start = body.find('\n', start) + 1;
    std::string prologue;
    for (size_t i = 0; i < use.outputs.size(); ++i)
        prologue += "TEMP orvOut" + std::to_string(i) + ";\nMOV orvOut" + std::to_string(i) + ", {0, 0, 0, 0};\n";
    body.insert(start, prologue);

    const size_t endAt = body.rfind("END");
    std::string epilogue;
    if (vertex)
        epilogue = "MOV result.position, vertex.attrib[" + std::to_string(placement) + "];\n"
                   "MOV result.texcoord[0], orvOut" + std::to_string(output) + ";\n";
    else
        epilogue = "MOV result.color, orvOut" + std::to_string(output) + ";\n";
    body.insert(endAt, epilogue);
    return body;
}

// ---------------------------------------------------------------- the driver

#define ORV_GL_FUNCTIONS(X)                                                        \
    X(PFNGLGENPROGRAMSARBPROC, glGenProgramsARB)                                   \
    X(PFNGLBINDPROGRAMARBPROC, glBindProgramARB)                                   \
    X(PFNGLPROGRAMSTRINGARBPROC, glProgramStringARB)                               \
    X(PFNGLPROGRAMLOCALPARAMETER4FVARBPROC, glProgramLocalParameter4fvARB)         \
    X(PFNGLPROGRAMENVPARAMETER4FVARBPROC, glProgramEnvParameter4fvARB)             \
    X(PFNGLGETPROGRAMIVARBPROC, glGetProgramivARB)                                 \
    X(PFNGLDELETEPROGRAMSARBPROC, glDeleteProgramsARB)                             \
    X(PFNGLVERTEXATTRIBPOINTERARBPROC, glVertexAttribPointerARB)                   \
    X(PFNGLENABLEVERTEXATTRIBARRAYARBPROC, glEnableVertexAttribArrayARB)           \
    X(PFNGLDISABLEVERTEXATTRIBARRAYARBPROC, glDisableVertexAttribArrayARB)         \
    X(PFNGLSECONDARYCOLORPOINTERPROC, glSecondaryColorPointer)                     \
    X(PFNGLFOGCOORDPOINTERPROC, glFogCoordPointer)                                 \
    X(PFNGLCLIENTACTIVETEXTUREARBPROC, glClientActiveTextureARB)                        \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                     \
    X(PFNGLTEXIMAGE3DPROC, glTexImage3D)                                           \
    X(PFNGLGENFRAMEBUFFERSEXTPROC, glGenFramebuffersEXT)                           \
    X(PFNGLBINDFRAMEBUFFEREXTPROC, glBindFramebufferEXT)                           \
    X(PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, glFramebufferTexture2DEXT)                 \
    X(PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, glCheckFramebufferStatusEXT)             \
    X(PFNGLDELETEFRAMEBUFFERSEXTPROC, glDeleteFramebuffersEXT)

struct GlEntryPoints {
#define ORV_DECLARE(type, name) type name = nullptr;
    ORV_GL_FUNCTIONS(ORV_DECLARE)
#undef ORV_DECLARE
    bool load()
    {
        bool all = true;
#define ORV_LOAD(type, name)                                                       \
    name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name));                   \
    all = all && name != nullptr;
        ORV_GL_FUNCTIONS(ORV_LOAD)
#undef ORV_LOAD
        return all;
    }
};

GlEntryPoints gl;

// The target is a grid of cells: a fragment program draws one quad a cell
// with corners of their own, a vertex program one point a pixel.
const int kSize = 16;
const int kCells = 4;
const int kSeeds = 3;

const int kMaxTextureUnits = 16;

// Lanes agree when both are NaN, both infinities of one sign, or their
// values differ by no more than a few units in the last place of the larger
// operand magnitude the driver rounds at. The driver may or may not fuse a
// multiply with the add after it (ARB programs leave MAD's rounding open),
// and Mesa decides that on the program's shape: it fuses a product used
// once, so "MUL R0, a, b; MUL R1, R0, {1, 1, 1, 1}; ADD R2, R1, c" rounds
// the product on its own while the peephole's "MUL R1, a, b; ADD R2, R1, c"
// comes out as one fused multiply-add. What the pass can break (a lane
// moved, a saturate, negation or write mask lost, a copy read after its
// source changed) shows as far more than that.
const float kTolerance = 1.0e-5f;

bool sameLane(float a, float b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    if (std::isinf(a) || std::isinf(b))
        return a == b;
    return std::fabs(a - b) <= kTolerance * std::max({1.0f, std::fabs(a), std::fabs(b)});
}

class ArbPeepholeOnRealPrograms : public ::testing::TestWithParam<RealSource> {
public:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE), 0) << SDL_GetError();
        ASSERT_NE(SDL_SetVideoMode(kSize, kSize, 32, SDL_OPENGL), nullptr) << SDL_GetError();
        const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        for (const char* needed : {"GL_ARB_vertex_program", "GL_ARB_fragment_program", "GL_ARB_texture_float",
                 "GL_EXT_framebuffer_object", "GL_ARB_fragment_program_shadow"})
            ASSERT_NE(std::strstr(extensions, needed), nullptr) << needed;
        ASSERT_TRUE(gl.load());
        gl.glGetProgramivARB(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB, &maxVertexLocals_);
        gl.glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB, &maxFragmentLocals_);

        // Every lane as the program wrote it: no clamping to [0, 1], no
        // rounding to bytes.
        glGenTextures(1, &target_);
        glBindTexture(GL_TEXTURE_2D, target_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F_ARB, kSize, kSize, 0, GL_RGBA, GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.glGenFramebuffersEXT(1, &framebuffer_);
        gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer_);
        gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target_, 0);
        ASSERT_EQ(gl.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
        glBindTexture(GL_TEXTURE_2D, 0);
        glViewport(0, 0, kSize, kSize);
        glDisable(GL_DITHER);
        glDisable(GL_DEPTH_TEST);
    }
    static void TearDownTestSuite()
    {
        gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        gl.glDeleteFramebuffersEXT(1, &framebuffer_);
        glDeleteTextures(1, &target_);
        SDL_Quit();
    }

protected:
    void TearDown() override { ArbProgramWriter::setPeepholeForTesting(true); }

    // The programs of the source before the peephole; the ones the compiler
    // refuses are left out.
    std::vector<RealProgram> compile(const RealSource& s)
    {
        if (s.origin != Origin::FUZZ_CORPUS)
            return compile(s, s.name);
        std::vector<RealProgram> programs;
        const std::vector<std::string> files = cgFiles(ORV_FUZZ_CORPUS_DIR);
        for (size_t i = s.share; i < files.size(); i += kFuzzShares) {
            std::vector<RealProgram> some = compile(s, files[i]);
            programs.insert(programs.end(), some.begin(), some.end());
        }
        return programs;
    }

    std::vector<RealProgram> compile(const RealSource& s, const std::string& name)
    {
        std::string source;
        std::vector<Compilation> compilations;
        const std::string vertexLimit = "MaxLocalParams=" + std::to_string(maxVertexLocals_);
        const std::string fragmentLimit = "MaxLocalParams=" + std::to_string(maxFragmentLocals_);
        const char* const vertexArguments[] = {vertexLimit.c_str(), nullptr};
        const char* const fragmentArguments[] = {fragmentLimit.c_str(), nullptr};
        static const char* const limited[] = {"MaxLocalParams=8", nullptr};
        if (s.origin == Origin::SHADER_BUILDER) {
            TempDir profile;
            FileSystem::getInstance().removeAllLoaders();
            FileSystem::getInstance().addLoader(new NativeFileLoader(ORV_DEMO_DIR, 10));
            {
                ShaderBuilder builder(nullptr, profile.path());
                ShaderDeviceInfo info;
                info.vertexLevel = 1;
                info.fragmentLevel = 3;
                info.maxVertexLocalParams = static_cast<unsigned>(maxVertexLocals_);
                info.maxFragmentLocalParams = static_cast<unsigned>(maxFragmentLocals_);
                builder.setDeviceInfo(info);
                int counts[5];
                EXPECT_TRUE(builder.buildProgramSource(s.key, source, counts));
            }
            FileSystem::getInstance().removeAllLoaders();
        } else if (s.origin == Origin::TEST_CORPUS) {
            source = readFile(std::string(ORV_TEST_DATA_DIR) + "/cg/" + name);
        } else {
            // The fuzzer's own reading of its first byte, where it names an
            // ARB profile, and the engine's two entries besides.
            const std::string bytes = readFile(std::string(ORV_FUZZ_CORPUS_DIR) + "/" + name);
            if (bytes.empty())
                return {};
            const unsigned char first = static_cast<unsigned char>(bytes[0]);
            source = bytes.substr(1);
            static const char* const entries[] = {"main_vp", "main_fp", "main", ""};
            const int profile = first % 5;
            if (profile == 0 || profile == 2)
                compilations.push_back({profile == 0 ? CG_PROFILE_ARBVP1 : CG_PROFILE_ARBFP1, entries[(first >> 3) % 4],
                    (first & 0x80) ? limited : (profile == 0 ? vertexArguments : fragmentArguments)});
        }
        compilations.push_back({CG_PROFILE_ARBVP1, "main_vp", vertexArguments});
        compilations.push_back({CG_PROFILE_ARBFP1, "main_fp", fragmentArguments});

        std::vector<RealProgram> programs;
        std::set<std::string> seen;
        ArbProgramWriter::setPeepholeForTesting(false);
        // The fuzz corpus holds what the front end dies on: it runs in a
        // child, as the engine's workers keep it out of the engine.
        CgFrontEndChild::setEnabled(s.origin == Origin::FUZZ_CORPUS);
        for (const Compilation& c : compilations) {
            CgContext context;
            CgProgram* program = context.createProgram(source.c_str(), c.profile, c.entry, c.arguments);
            if (!program) {
                // Shipped shaders and the test corpus must compile.
                EXPECT_EQ(s.origin, Origin::FUZZ_CORPUS) << name << " " << c.entry << ": " << context.getLastListing();
                continue;
            }
            const std::string& text = program->getProgramString();
            if (seen.insert(text).second)
                programs.push_back({c.profile == CG_PROFILE_ARBVP1,
                    name + (c.profile == CG_PROFILE_ARBVP1 ? " ARBvp1 " : " ARBfp1 ") + c.entry, text});
            context.destroyProgram(program);
        }
        ArbProgramWriter::setPeepholeForTesting(true);
        CgFrontEndChild::setEnabled(false);
        return programs;
    }

    GLuint load(GLenum target, const std::string& text)
    {
        GLuint id = 0;
        gl.glGenProgramsARB(1, &id);
        gl.glBindProgramARB(target, id);
        while (glGetError() != GL_NO_ERROR) {
        }
        gl.glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.c_str());
        GLint position = 0;
        glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
        EXPECT_EQ(position, -1) << glGetString(GL_PROGRAM_ERROR_STRING_ARB) << "\n" << text;
        if (position != -1) {
            gl.glDeleteProgramsARB(1, &id);
            return 0;
        }
        return id;
    }

    // Random inputs of one seed: parameters, textures and the vertex data.
    struct Inputs {
        std::vector<float> locals;
        std::vector<float> envs;
        std::vector<GLuint> textures; // one a unit and target in use
        // Per input binding, four floats a vertex.
        std::map<std::string, std::vector<float>> vertexData;
        std::vector<float> positions; // clip-space placement, four a vertex
        int vertexCount = 0;
    };

    void makeInputs(const ProgramUse& use, bool vertex, unsigned seed, Inputs* in)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> spread(-2.0f, 2.0f);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        // A quarter of the values are the ones a rewrite by a literal could
        // get wrong at the edges (zeros, ones, halves), the rest spread over
        // both signs.
        std::uniform_int_distribution<int> pick(0, 23);
        auto wide = [&](std::mt19937& r) {
            static const float edges[6] = {0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 2.0f};
            const int k = pick(r);
            return k < 6 ? edges[k] : spread(r);
        };
        in->locals.resize(4 * static_cast<size_t>(use.locals));
        for (float& v : in->locals)
            v = wide(random);
        in->envs.resize(4 * static_cast<size_t>(use.envs));
        for (float& v : in->envs)
            v = wide(random);
        for (const auto& t : use.textures)
            in->textures.push_back(makeTexture(t.first, t.second, random));

        if (vertex) {
            // One point at the centre of every pixel.
            in->vertexCount = kSize * kSize;
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x) {
                    const float px[4] = {(2 * x + 1) / float(kSize) - 1, (2 * y + 1) / float(kSize) - 1, 0, 1};
                    in->positions.insert(in->positions.end(), px, px + 4);
                }
        } else {
            // A quad a cell, with corners of its own.
            in->vertexCount = 4 * kCells * kCells;
            const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int y = 0; y < kCells; ++y)
                for (int x = 0; x < kCells; ++x)
                    for (const auto& c : corners) {
                        const float px[4] = {2 * (x + c[0]) / kCells - 1, 2 * (y + c[1]) / kCells - 1, 0, 1};
                        in->positions.insert(in->positions.end(), px, px + 4);
                    }
        }
        // Colours stay in [0, 1], where a fixed-function colour lives;
        // everything else spreads over both signs.
        std::vector<std::string> bindings(use.inputs.begin(), use.inputs.end());
        if (!vertex) {
            for (int i = 0; i < 8; ++i)
                bindings.push_back("vertex.texcoord[" + std::to_string(i) + "]");
            bindings.push_back("vertex.color");
            bindings.push_back("vertex.color.secondary");
            bindings.push_back("vertex.fogcoord");
        }
        for (const std::string& b : bindings) {
            if (b.compare(0, 7, "vertex.") != 0 || b == "vertex.position")
                continue;
            std::vector<float>& data = in->vertexData[canonical(b)];
            if (!data.empty())
                continue;
            const bool colour = b.compare(0, 12, "vertex.color") == 0;
            for (int k = 0; k < 4 * in->vertexCount; ++k)
                data.push_back(colour ? unit(random) : wide(random));
        }
        if (use.inputs.count("vertex.position")) {
            std::vector<float>& data = in->vertexData["vertex.position"];
            for (int k = 0; k < 4 * in->vertexCount; ++k)
                data.push_back(wide(random));
        }
    }

    static std::string canonical(const std::string& binding)
    {
        if (binding == "vertex.texcoord")
            return "vertex.texcoord[0]";
        if (binding == "vertex.color.primary")
            return "vertex.color";
        return binding;
    }

    GLuint makeTexture(int unit, const std::string& target, std::mt19937& random)
    {
        std::uniform_int_distribution<int> byte(0, 255);
        std::vector<unsigned char> texels(4 * 4 * 4 * 4);
        for (unsigned char& t : texels)
            t = static_cast<unsigned char>(byte(random));
        GLuint id = 0;
        glGenTextures(1, &id);
        gl.glActiveTexture(GL_TEXTURE0 + unit);
        GLenum bindAs = GL_TEXTURE_2D;
        if (target == "1D" || target == "SHADOW1D")
            bindAs = GL_TEXTURE_1D;
        else if (target == "3D")
            bindAs = GL_TEXTURE_3D;
        else if (target == "CUBE")
            bindAs = GL_TEXTURE_CUBE_MAP_ARB;
        else if (target == "RECT" || target == "SHADOWRECT")
            bindAs = GL_TEXTURE_RECTANGLE_ARB;
        glBindTexture(bindAs, id);
        const bool shadow = target.compare(0, 6, "SHADOW") == 0;
        const GLenum internal = shadow ? GL_DEPTH_COMPONENT24_ARB : GL_RGBA8;
        const GLenum format = shadow ? GL_DEPTH_COMPONENT : GL_RGBA;
        std::vector<float> depths(4 * 4);
        std::uniform_real_distribution<float> depth(0.0f, 1.0f);
        for (float& d : depths)
            d = depth(random);
        const void* pixels = shadow ? static_cast<const void*>(depths.data()) : texels.data();
        const GLenum type = shadow ? GL_FLOAT : GL_UNSIGNED_BYTE;
        if (bindAs == GL_TEXTURE_1D)
            glTexImage1D(bindAs, 0, internal, 4, 0, format, type, pixels);
        else if (bindAs == GL_TEXTURE_3D)
            gl.glTexImage3D(bindAs, 0, internal, 4, 4, 4, 0, format, type, pixels);
        else if (bindAs == GL_TEXTURE_CUBE_MAP_ARB)
            for (int face = 0; face < 6; ++face)
                glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face, 0, internal, 4, 4, 0, format, type,
                    texels.data() + 4 * 4 * 4 * (face % 4));
        else
            glTexImage2D(bindAs, 0, internal, 4, 4, 0, format, type, pixels);
        glTexParameteri(bindAs, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(bindAs, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        const GLint wrap = bindAs == GL_TEXTURE_RECTANGLE_ARB ? GL_CLAMP_TO_EDGE : GL_REPEAT;
        glTexParameteri(bindAs, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(bindAs, GL_TEXTURE_WRAP_T, wrap);
        glTexParameteri(bindAs, GL_TEXTURE_WRAP_R, wrap);
        if (shadow) {
            glTexParameteri(bindAs, GL_TEXTURE_COMPARE_MODE_ARB, GL_COMPARE_R_TO_TEXTURE_ARB);
            glTexParameteri(bindAs, GL_TEXTURE_COMPARE_FUNC_ARB, GL_LEQUAL);
        }
        gl.glActiveTexture(GL_TEXTURE0);
        return id;
    }

    // Points the arrays at one seed's vertex data; returns the generic
    // attributes it enabled.
    std::vector<int> bindVertexData(const Inputs& in, int placement)
    {
        std::vector<int> generic;
        const std::vector<float>* position = &in.positions;
        auto found = in.vertexData.find("vertex.position");
        if (found != in.vertexData.end())
            position = &found->second;
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(4, GL_FLOAT, 0, position->data());
        if (placement >= 0) {
            gl.glVertexAttribPointerARB(placement, 4, GL_FLOAT, GL_FALSE, 0, in.positions.data());
            gl.glEnableVertexAttribArrayARB(placement);
            generic.push_back(placement);
        }
        for (const auto& d : in.vertexData) {
            const std::string& b = d.first;
            const float* data = d.second.data();
            int index = -1;
            if (b == "vertex.position")
                continue;
            if (b == "vertex.normal") {
                glEnableClientState(GL_NORMAL_ARRAY);
                glNormalPointer(GL_FLOAT, 4 * sizeof(float), data);
            } else if (b == "vertex.color") {
                glEnableClientState(GL_COLOR_ARRAY);
                glColorPointer(4, GL_FLOAT, 0, data);
            } else if (b == "vertex.color.secondary") {
                glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
                gl.glSecondaryColorPointer(3, GL_FLOAT, 4 * sizeof(float), data);
            } else if (b == "vertex.fogcoord") {
                glEnableClientState(GL_FOG_COORDINATE_ARRAY);
                gl.glFogCoordPointer(GL_FLOAT, 4 * sizeof(float), data);
            } else if (std::sscanf(b.c_str(), "vertex.texcoord[%d]", &index) == 1) {
                gl.glClientActiveTextureARB(GL_TEXTURE0 + index);
                glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                glTexCoordPointer(4, GL_FLOAT, 0, data);
                gl.glClientActiveTextureARB(GL_TEXTURE0);
            } else if (std::sscanf(b.c_str(), "vertex.attrib[%d]", &index) == 1) {
                gl.glVertexAttribPointerARB(index, 4, GL_FLOAT, GL_FALSE, 0, data);
                gl.glEnableVertexAttribArrayARB(index);
                generic.push_back(index);
            } else {
                ADD_FAILURE() << "no vertex data for " << b;
            }
        }
        return generic;
    }

    void unbindVertexData(const std::vector<int>& generic)
    {
        for (GLenum array : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_SECONDARY_COLOR_ARRAY,
                 GL_FOG_COORDINATE_ARRAY})
            glDisableClientState(array);
        for (int i = 0; i < 8; ++i) {
            gl.glClientActiveTextureARB(GL_TEXTURE0 + i);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        gl.glClientActiveTextureARB(GL_TEXTURE0);
        for (int index : generic)
            gl.glDisableVertexAttribArrayARB(index);
    }

    // One output of the program over the grid, four floats a pixel; empty
    // when the driver refuses a program.
    std::vector<float> draw(bool vertex, const std::string& text, const ProgramUse& use, const Inputs& in,
        int output, int placement)
    {
        const GLenum target = vertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
        const GLuint program = load(target, probeOutput(text, use, vertex, output, placement));
        // The other stage: the inputs passed on as they are, or the probed
        // vertex output written as the colour.
        const std::string other = vertex ? "!!ARBfp1.0\nMOV result.color, fragment.texcoord[0];\nEND\n"
                                         : "!!ARBvp1.0\nMOV result.position, vertex.position;\n"
                                           "MOV result.color, vertex.color;\nMOV result.color.secondary, "
                                           "vertex.color.secondary;\nMOV result.fogcoord, vertex.fogcoord.x;\n"
                                           "MOV result.texcoord[0], vertex.texcoord[0];\n"
                                           "MOV result.texcoord[1], vertex.texcoord[1];\n"
                                           "MOV result.texcoord[2], vertex.texcoord[2];\n"
                                           "MOV result.texcoord[3], vertex.texcoord[3];\n"
                                           "MOV result.texcoord[4], vertex.texcoord[4];\n"
                                           "MOV result.texcoord[5], vertex.texcoord[5];\n"
                                           "MOV result.texcoord[6], vertex.texcoord[6];\n"
                                           "MOV result.texcoord[7], vertex.texcoord[7];\nEND\n";
        const GLenum otherTarget = vertex ? GL_FRAGMENT_PROGRAM_ARB : GL_VERTEX_PROGRAM_ARB;
        const GLuint otherProgram = load(otherTarget, other);
        if (!program || !otherProgram) {
            gl.glDeleteProgramsARB(1, &program);
            gl.glDeleteProgramsARB(1, &otherProgram);
            return {};
        }
        gl.glBindProgramARB(target, program);
        for (size_t i = 0; i < in.locals.size() / 4; ++i)
            gl.glProgramLocalParameter4fvARB(target, static_cast<GLuint>(i), &in.locals[4 * i]);
        for (size_t i = 0; i < in.envs.size() / 4; ++i)
            gl.glProgramEnvParameter4fvARB(target, static_cast<GLuint>(i), &in.envs[4 * i]);
        size_t t = 0;
        for (const auto& unitTarget : use.textures) {
            gl.glActiveTexture(GL_TEXTURE0 + unitTarget.first);
            const std::string& name = unitTarget.second;
            GLenum bindAs = name == "1D" || name == "SHADOW1D" ? GL_TEXTURE_1D
                : name == "3D"                                  ? GL_TEXTURE_3D
                : name == "CUBE"                                ? GL_TEXTURE_CUBE_MAP_ARB
                : name == "RECT" || name == "SHADOWRECT"        ? GL_TEXTURE_RECTANGLE_ARB
                                                                : GL_TEXTURE_2D;
            glBindTexture(bindAs, in.textures[t++]);
        }
        gl.glActiveTexture(GL_TEXTURE0);

        // A value no program writes by chance, where a fragment is killed
        // or no point lands.
        glClearColor(-123.0f, 456.0f, -789.0f, 1024.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_VERTEX_PROGRAM_ARB);
        glEnable(GL_FRAGMENT_PROGRAM_ARB);
        const std::vector<int> generic = bindVertexData(in, vertex ? placement : -1);
        glDrawArrays(vertex ? GL_POINTS : GL_QUADS, 0, in.vertexCount);
        unbindVertexData(generic);
        glDisable(GL_VERTEX_PROGRAM_ARB);
        glDisable(GL_FRAGMENT_PROGRAM_ARB);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        std::vector<float> pixels(4 * kSize * kSize);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_FLOAT, pixels.data());
        gl.glDeleteProgramsARB(1, &program);
        gl.glDeleteProgramsARB(1, &otherProgram);
        return pixels;
    }

    // The generic attribute that places the probe's points: one without a
    // conventional binding, which a vertex program may not read beside it.
    static int placementAttribute(const ProgramUse& use)
    {
        for (int index : {6, 7})
            if (!use.inputs.count("vertex.attrib[" + std::to_string(index) + "]"))
                return index;
        return -1;
    }

    static GLint maxVertexLocals_;
    static GLint maxFragmentLocals_;
    static GLuint target_;
    static GLuint framebuffer_;
};

GLint ArbPeepholeOnRealPrograms::maxVertexLocals_ = 0;
GLint ArbPeepholeOnRealPrograms::maxFragmentLocals_ = 0;
GLuint ArbPeepholeOnRealPrograms::target_ = 0;
GLuint ArbPeepholeOnRealPrograms::framebuffer_ = 0;

TEST_P(ArbPeepholeOnRealPrograms, ComputesWhatTheProgramBeforeItComputes)
{
    const RealSource& s = GetParam();
    const std::vector<RealProgram> programs = compile(s);
    ASSERT_FALSE(programs.empty());
    RecordProperty("programs", static_cast<int>(programs.size()));
    int rewritten = 0;
    for (const RealProgram& p : programs) {
        SCOPED_TRACE(p.label);
        const std::string after = ArbPeephole::run(p.before);
        rewritten += after != p.before;
        const ProgramUse use = readUse(p.before);
        EXPECT_FALSE(use.readsState) << "a state binding the probe does not set:\n" << p.before;
        ASSERT_FALSE(use.outputs.empty()) << p.before;
        const ProgramUse afterUse = readUse(after);
        EXPECT_EQ(afterUse.outputs.size(), use.outputs.size()) << "the pass changed what the program writes";
        for (const std::string& input : afterUse.inputs)
            EXPECT_TRUE(use.inputs.count(input)) << "the pass made the program read " << input;
        const int placement = placementAttribute(use);
        ASSERT_GE(placement, 0);

        int differing = 0;
        std::set<uint32_t> distinct;
        for (unsigned seed = 1; seed <= kSeeds && differing == 0; ++seed) {
            Inputs in;
            makeInputs(use, p.vertex, seed * 7919u, &in);
            for (size_t o = 0; o < use.outputs.size(); ++o) {
                const std::vector<float> expected = draw(p.vertex, p.before, use, in, static_cast<int>(o), placement);
                const std::vector<float> got = draw(p.vertex, after, use, in, static_cast<int>(o), placement);
                ASSERT_FALSE(expected.empty());
                ASSERT_EQ(got.size(), expected.size());
                for (size_t i = 0; i < got.size(); ++i) {
                    uint32_t bits = 0;
                    std::memcpy(&bits, &expected[i], sizeof bits);
                    distinct.insert(bits);
                    if (sameLane(got[i], expected[i]))
                        continue;
                    if (++differing <= 4)
                        ADD_FAILURE() << use.outputs[o] << " at pixel " << (i / 4) % kSize << "," << i / 4 / kSize
                                      << " lane " << "xyzw"[i % 4] << ", seed " << seed << ": " << got[i]
                                      << " after the pass, " << expected[i] << " before";
                }
            }
            glDeleteTextures(static_cast<GLsizei>(in.textures.size()), in.textures.data());
        }
        if (differing)
            ADD_FAILURE() << differing << " lanes differ; the program before the pass:\n"
                          << p.before << "\nafter it:\n" << after;
        // Agreement on a blank picture would show nothing.
        EXPECT_GE(distinct.size(), 16u) << "the outputs are too plain to tell the programs apart";
    }
    RecordProperty("rewritten", rewritten);
}

INSTANTIATE_TEST_SUITE_P(Programs, ArbPeepholeOnRealPrograms, ::testing::ValuesIn(realSources()),
    [](const ::testing::TestParamInfo<RealSource>& info) { return caseName(info.param); });

} // namespace
