// The shader corpus through the whole compiler: every program must load into
// Mesa, and the pixels it draws must match the same front-end SPIR-V turned
// into GLSL by SPIRV-Cross (a translator that shares nothing with our back
// end), plus hand-computed colours where they are easy to state.
#include "platform/cg/CgContext.h"
#include "platform/cg/SpirvModule.h"
#include "platform/cg/SpirvReflection.h"

#include "CgValueProbe.h"

#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <glslang/SPIRV/spirv.hpp>
#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The ARB program entry points are extensions: the GL library the build links
// does not export them, so they come from SDL once a context exists.
struct ArbEntryPoints {
    // Each pointer stays null until load() runs, so a GL call made through this table before then
    // would jump to address zero.
    PFNGLGENPROGRAMSARBPROC genPrograms = nullptr;
    PFNGLBINDPROGRAMARBPROC bindProgram = nullptr;
    PFNGLPROGRAMSTRINGARBPROC programString = nullptr;
    PFNGLPROGRAMLOCALPARAMETER4FVARBPROC programLocalParameter4fv = nullptr;
    PFNGLVERTEXATTRIB4FARBPROC vertexAttrib4f = nullptr;
    PFNGLDELETEPROGRAMSARBPROC deletePrograms = nullptr;

    // Must run with a current GL context, since the addresses SDL returns belong to that context's
    // driver. SetUpTestSuite calls it right after creating the window and checking that both ARB
    // extensions are listed. Each later suite opens a new window and fills the table again.
    void load()
    {
        genPrograms = reinterpret_cast<PFNGLGENPROGRAMSARBPROC>(SDL_GL_GetProcAddress("glGenProgramsARB"));
        bindProgram = reinterpret_cast<PFNGLBINDPROGRAMARBPROC>(SDL_GL_GetProcAddress("glBindProgramARB"));
        programString = reinterpret_cast<PFNGLPROGRAMSTRINGARBPROC>(SDL_GL_GetProcAddress("glProgramStringARB"));
        programLocalParameter4fv = reinterpret_cast<PFNGLPROGRAMLOCALPARAMETER4FVARBPROC>(
            SDL_GL_GetProcAddress("glProgramLocalParameter4fvARB"));
        vertexAttrib4f = reinterpret_cast<PFNGLVERTEXATTRIB4FARBPROC>(SDL_GL_GetProcAddress("glVertexAttrib4fARB"));
        deletePrograms = reinterpret_cast<PFNGLDELETEPROGRAMSARBPROC>(SDL_GL_GetProcAddress("glDeleteProgramsARB"));
    }
};

// Shared by every fixture in the binary. The corpus test body has a local pixel buffer also called
// arb, which hides this table there; the fixture's own methods still reach it.
ArbEntryPoints arb;

// Width and height of the window, the viewport and the read-back. The hand-computed colours depend
// on it: some expressions spell out 64 instead of kSize, so changing it means changing those as
// well.
const int kSize = 64;
// Also serves as an expected value: a fragment that is discarded leaves this colour in place, and
// the clip and loops cases look for it.
const float kClear[4] = {0.2f, 0.4f, 0.6f, 1.0f};

// A file that cannot be opened gives an empty string rather than an error here; compile() turns
// that into a test failure naming the file. Binary mode hands the compiler the bytes exactly as
// stored.
std::string readCorpus(const std::string& name)
{
    std::ifstream file(std::string(ORV_TEST_DATA_DIR) + "/cg/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// "TEXCOORD", "texcoord0" and "TEXCOORD0" are the same binding.
std::string normalSemantic(const std::string& semantic)
{
    std::string upper;
    for (char c : semantic)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Done before the digit check, so that "SV_Position" ends up as "POSITION0" like plain
    // "POSITION".
    if (upper == "SV_POSITION")
        upper = "POSITION";
    // The empty test comes first because back() on an empty string is undefined. A variable with
    // no semantic therefore becomes "0". A name that already ends in a digit, such as "TEXCOORD1",
    // is left alone.
    if (upper.empty() || !std::isdigit(static_cast<unsigned char>(upper.back())))
        upper += "0";
    return upper;
}

// Generic attribute index per vertex semantic for the GLSL path, and the
// fixed-function array the ARB path feeds it through.
int attributeLocation(const std::string& semantic)
{
    // Keys are in the form normalSemantic() returns. drawArb() sends 1, 7 and 14 as generic
    // attributes and the rest through fixed-function calls, while drawGlsl() uses all eight as
    // generic indices. A semantic added here must also be added to the lists in those two methods.
    static const std::map<std::string, int> locations = {{"POSITION0", 0}, {"BLENDWEIGHT0", 1}, {"NORMAL0", 2},
        {"COLOR0", 3}, {"BLENDINDICES0", 7}, {"TEXCOORD0", 8}, {"TEXCOORD1", 9}, {"TANGENT0", 14}};
    auto it = locations.find(semantic);
    // The -1 for an unlisted semantic is not a usable attribute index, so callers must stick to
    // the names in the table.
    return it == locations.end() ? -1 : it->second;
}

// One 4 x 4 RGBA texture, described by a function instead of stored bytes, so that the expected
// colours can be computed from the same function that fills the GL texture.
struct Texture {
    int unit = 0;
    // Called once for each texel with x and y from 0 to 3, and must write all four bytes. Row 0 is
    // uploaded first, so it covers v from 0 to 0.25.
    std::function<void(int x, int y, unsigned char* rgba)> texel;
};

// One program pair with its inputs and checks. What a case leaves out has a fallback for vertex
// data, where corner() supplies defaults, but not for uniforms: a local-register uniform without a
// value fails the test.
struct CorpusCase {
    const char* file;
    // A 4 x 4 matrix takes 16 floats, the first four being register 0. The ARB path pads a short
    // vector with zeros, but the GLSL path passes the raw pointer on, so each vector must hold at
    // least as many floats as its type has components.
    std::map<std::string, std::vector<float>> uniforms;             // leaf name -> 4 floats a register
    // Corners run lower left, lower right, upper right, upper left, as in quadPositions(). Each
    // needs four floats, since both draw methods may read v[0] to v[3].
    std::map<std::string, std::vector<std::vector<float>>> vertices; // semantic -> 4 corners
    std::vector<Texture> textures;
    // Pixel (0, 0) is the lower left, the order glReadPixels returns. Colours are in 0 to 1, and
    // they are compared with the ARB image, never with the GLSL one.
    std::vector<std::pair<std::pair<int, int>, std::vector<float>>> expected; // pixel -> rgb
    // False where SPIRV-Cross's GLSL means something else than Cg (the
    // window position's origin): only the expected pixels are checked.
    bool oracle = true;
    // Distinct colours the sample grid must show, so that agreement with
    // the oracle is not agreement on a blank image.
    int minDistinct = 6;
};

// gtest finds this by argument-dependent lookup when it prints a parameter, and shows the file
// name in place of a dump of the object's bytes.
void PrintTo(const CorpusCase& c, std::ostream* os)
{
    *os << c.file;
}

std::vector<float> identity()
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

std::vector<std::vector<float>> quadPositions()
{
    // Clip-space corners in counter-clockwise order. With an identity transform they cover the
    // whole viewport, so every pixel is drawn unless the program discards it.
    return {{-1, -1, 0, 1}, {1, -1, 0, 1}, {1, 1, 0, 1}, {-1, 1, 0, 1}};
}

std::vector<std::vector<float>> quadUvs()
{
    // Same corner order as quadPositions(), which puts uv (0, 0) at the lower left. The two lists
    // must stay in step or every computed lookup shifts.
    return {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
}

class CgCorpusTest : public ::testing::TestWithParam<CorpusCase> {
public:
    // The order matters: video must be initialised before the window, and the window creates the
    // GL context that glGetString and arb.load() need. A failed ASSERT returns at once, leaving
    // the later steps undone.
    static void SetUpTestSuite()
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE), 0) << SDL_GetError();
        ASSERT_NE(SDL_SetVideoMode(kSize, kSize, 32, SDL_OPENGL), nullptr) << SDL_GetError();
        const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        ASSERT_NE(std::strstr(extensions, "GL_ARB_vertex_program"), nullptr);
        ASSERT_NE(std::strstr(extensions, "GL_ARB_fragment_program"), nullptr);
        arb.load();
    }
    // Takes the window and its context down, and with them the GL objects still alive, so per-test
    // objects have to be deleted earlier, in the tests or in TearDown().
    static void TearDownTestSuite() { SDL_Quit(); }

protected:
    // Borrowed pointers to programs that context_ created; nothing in the tests deletes them.
    struct Compiled {
        CgProgram* vertex = nullptr;
        CgProgram* fragment = nullptr;
    };

    // Returns void and fills an out parameter because gtest's ASSERT macros can only return from
    // void functions. They leave this method alone, not the test, so the caller has to check
    // HasFatalFailure() before it uses the pointers. If the vertex program fails, fragment is
    // still null.
    void compile(const CorpusCase& c, Compiled* out)
    {
        std::string source = readCorpus(c.file);
        ASSERT_FALSE(source.empty()) << c.file;
        // The null pointer marks the end of the argument list. Both stages get the same options.
        const char* arguments[] = {"MaxLocalParams=96", nullptr};
        out->vertex = context_.createProgram(source.c_str(), CG_PROFILE_ARBVP1, "main_vp", arguments);
        ASSERT_NE(out->vertex, nullptr) << context_.getLastListing();
        out->fragment = context_.createProgram(source.c_str(), CG_PROFILE_ARBFP1, "main_fp", arguments);
        ASSERT_NE(out->fragment, nullptr) << context_.getLastListing();
    }

    // Loads one program and leaves it bound to target; the caller deletes the returned name.
    // Problems are reported with EXPECT, since a method that returns a value cannot use ASSERT, so
    // an id comes back even when the text was rejected.
    GLuint loadArb(GLenum target, const std::string& text)
    {
        GLuint id = 0;
        arb.genPrograms(1, &id);
        arb.bindProgram(target, id);
        // Drains errors left by earlier calls, so that the glGetError check below speaks for this
        // load alone.
        while (glGetError() != GL_NO_ERROR) {
        }
        arb.programString(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.c_str());
        GLint position = 0;
        // The driver sets this to -1 when the text was accepted and otherwise to the offset where
        // parsing stopped, which is why the message prints the error string together with the
        // whole program.
        glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
        EXPECT_EQ(position, -1) << glGetString(GL_PROGRAM_ERROR_STRING_ARB) << "\n" << text;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return id;
    }

    // Leaves every texture bound to its unit. Both draws rely on those bindings, so this has to
    // run before them, and the names are kept for TearDown().
    void makeTextures(const CorpusCase& c)
    {
        for (const Texture& t : c.textures) {
            // Sixteen texels of four bytes. Texel (1, 2) starts at 4 * (2 * 4 + 1) = byte 36.
            unsigned char pixels[4 * 4 * 4];
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    t.texel(x, y, pixels + 4 * (y * 4 + x));
            GLuint id = 0;
            glGenTextures(1, &id);
            glActiveTexture(GL_TEXTURE0 + t.unit);
            glBindTexture(GL_TEXTURE_2D, id);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
            // No mipmaps are uploaded, and with GL's default minifying filter the texture would be
            // incomplete. Nearest filtering also lets the CPU-side checks reproduce a lookup
            // exactly from the texel function.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
            textures_.push_back(id);
        }
        // Back to unit 0, so that later calls which depend on the active unit start from the usual
        // state.
        glActiveTexture(GL_TEXTURE0);
    }

    // Each draw path begins here, so both images have the same background and pixels the quad
    // misses or discards still agree.
    void clear()
    {
        glViewport(0, 0, kSize, kSize);
        glClearColor(kClear[0], kClear[1], kClear[2], kClear[3]);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // Value of one semantic at corner k, 0 to 3. A case's own data wins; otherwise positions and
    // the two texture coordinate sets get the full-screen quad. Both draw methods take their
    // vertices from here, which keeps their inputs identical.
    std::vector<float> corner(const CorpusCase& c, const std::string& semantic, int k)
    {
        auto it = c.vertices.find(semantic);
        if (it != c.vertices.end())
            return it->second[k];
        if (semantic == "POSITION0")
            return quadPositions()[k];
        if (semantic == "TEXCOORD0" || semantic == "TEXCOORD1")
            return quadUvs()[k];
        // Anything else defaults to (0, 0, 0, 1), the same value GL gives an attribute nobody has
        // set.
        return {0, 0, 0, 1};
    }

    // Returns the image with the bottom row first, so pixel (x, y) starts at 4 * (y * kSize + x);
    // for (8, 56) that is byte 14368. It must be called before the next clear(), which reuses the
    // same buffer.
    std::vector<unsigned char> readBack()
    {
        std::vector<unsigned char> pixels(kSize * kSize * 4);
        glFinish();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    // The ARB path: fixed-function arrays, program.local registers, texture
    // units from the parameter table.
    std::vector<unsigned char> drawArb(const CorpusCase& c, const Compiled& compiled)
    {
        clear();
        GLuint vp = loadArb(GL_VERTEX_PROGRAM_ARB, compiled.vertex->getProgramString());
        GLuint fp = loadArb(GL_FRAGMENT_PROGRAM_ARB, compiled.fragment->getProgramString());
        for (CgProgram* program : {compiled.vertex, compiled.fragment}) {
            GLenum target = program == compiled.vertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
            // Local parameters belong to the program bound to the target, so the right one has to
            // be bound before any are set.
            arb.bindProgram(target, program == compiled.vertex ? vp : fp);
            for (int i = 0; i < program->getLeafParameterCount(); ++i) {
                const CgParameter& p = program->getLeafParameter(i);
                // Samplers and varyings are in the leaf list too, but only local registers take
                // values from the case.
                if (p.resource != CG_RESOURCE_LOCAL)
                    continue;
                auto it = c.uniforms.find(p.name);
                // Recorded without stopping, so one run lists every uniform the case forgot.
                EXPECT_NE(it, c.uniforms.end()) << "no test value for " << p.name;
                if (it == c.uniforms.end())
                    continue;
                // Register k takes floats 4k to 4k + 3, so entry 7 of a matrix lands in register 1
                // as w. Missing trailing floats stay zero.
                for (int k = 0; k < p.registerCount; ++k) {
                    float v[4] = {0, 0, 0, 0};
                    for (int j = 0; j < 4 && 4 * k + j < static_cast<int>(it->second.size()); ++j)
                        v[j] = it->second[4 * k + j];
                    arb.programLocalParameter4fv(target, p.resourceIndex + k, v);
                }
            }
        }
        glEnable(GL_VERTEX_PROGRAM_ARB);
        glEnable(GL_FRAGMENT_PROGRAM_ARB);
        arb.bindProgram(GL_VERTEX_PROGRAM_ARB, vp);
        arb.bindProgram(GL_FRAGMENT_PROGRAM_ARB, fp);

        // In immediate mode glVertex4f emits the vertex with whatever attributes are current, so
        // the position has to come last in each pass.
        glBegin(GL_QUADS);
        for (int k = 0; k < 4; ++k) {
            std::vector<float> v = corner(c, "NORMAL0", k);
            glNormal3f(v[0], v[1], v[2]);
            v = corner(c, "COLOR0", k);
            glColor4f(v[0], v[1], v[2], v[3]);
            for (int t = 0; t < 2; ++t) {
                v = corner(c, "TEXCOORD" + std::to_string(t), k);
                glMultiTexCoord4f(GL_TEXTURE0 + t, v[0], v[1], v[2], v[3]);
            }
            // These three have no fixed-function array in use here, so they go in by generic
            // index: 1, 7 and 14 from attributeLocation().
            for (const char* generic : {"BLENDWEIGHT0", "BLENDINDICES0", "TANGENT0"}) {
                v = corner(c, generic, k);
                arb.vertexAttrib4f(attributeLocation(generic), v[0], v[1], v[2], v[3]);
            }
            v = corner(c, "POSITION0", k);
            glVertex4f(v[0], v[1], v[2], v[3]);
        }
        glEnd();
        // Switched off again so that the GLSL draw that follows starts without ARB programs
        // enabled.
        glDisable(GL_VERTEX_PROGRAM_ARB);
        glDisable(GL_FRAGMENT_PROGRAM_ARB);
        std::vector<unsigned char> pixels = readBack();
        arb.deletePrograms(1, &vp);
        arb.deletePrograms(1, &fp);
        return pixels;
    }

    // SPIRV-Cross's GLSL for a module, with interface names we can bind.
    std::string toGlsl(const CgProgram& program, bool vertex)
    {
        return CgValueProbe::crossCompile(program.getFrontEndSpirv(),
            [vertex](spvc_compiler compiler, const SpirvInstruction& inst, const SpirvReflection& info) {
                // For an OpVariable the first operand is its storage class, and that decides which
                // naming rule applies.
                const uint32_t storage = inst.operands[0];
                std::string name;
                // Vertex inputs become "a_TEXCOORD0" and so on, the names drawGlsl() binds to
                // attribute indices. Fragment inputs get the "v_" prefix that vertex outputs also
                // get, so the GLSL linker pairs the two stages by semantic even if one source says
                // "TEXCOORD" and the other "texcoord0".
                if (storage == spv::StorageClassInput)
                    name = (vertex ? "a_" : "v_") + normalSemantic(info.semantic(inst.result));
                else if (storage == spv::StorageClassOutput && vertex)
                    name = "v_" + normalSemantic(info.semantic(inst.result));
                else if (storage == spv::StorageClassUniform)
                    name = vertex ? "GV" : "GF";
                else if (storage == spv::StorageClassUniformConstant)
                    name = (info.isOpaque(info.pointee(inst.type)) ? "S" : "U") + std::string(vertex ? "V" : "F")
                        + std::to_string(inst.result);
                // Fragment outputs reach this point with an empty name and keep the one they have.
                if (!name.empty())
                    spvc_compiler_set_name(compiler, inst.result, name.c_str());
                // The colour output is draw buffer 0 whatever location glslang
                // numbered it with.
                if (storage == spv::StorageClassOutput && !vertex)
                    spvc_compiler_set_decoration(compiler, inst.result, SpvDecorationLocation, 0);
            });
    }

    // Name of a leaf in the GLSL SPIRV-Cross wrote.
    std::string glslName(const CgProgram& program, const CgParameter& p)
    {
        // Finds the variable behind the leaf in the front-end module and rebuilds the name
        // toGlsl() gave it. The letter has to match the one chosen there.
        std::string stage = cgIsVertexProfile(program.getProfile()) ? "V" : "F";
        SpirvModule module;
        std::string error;
        module.parse(program.getFrontEndSpirv(), &error);
        SpirvReflection info(module);
        for (const SpirvInstruction& inst : module.instructions()) {
            if (inst.opcode != spv::OpVariable || inst.result != p.variable)
                continue;
            // Members of the global uniform block are addressed through the block's name, for
            // example "GV.modelViewProj".
            if (inst.operands[0] == spv::StorageClassUniform)
                return "G" + stage + "." + p.name;
            // An element of a sampler array keeps its subscripts.
            if (cgIsSamplerType(p.type)) {
                // With a variable called "s" and id 23, leaf "s[1]" yields "SF23[1]". The bracket
                // must follow the name directly, so a leaf called "shadow" is not taken for an
                // element of "s".
                const std::string own = info.name(p.variable);
                const bool element = p.name.compare(0, own.size(), own) == 0 && p.name.size() > own.size()
                    && p.name[own.size()] == '[';
                return "S" + stage + std::to_string(p.variable) + (element ? p.name.substr(own.size()) : "");
            }
            // Swaps the variable's own name for the generated one and keeps the rest, so
            // "light.color" of variable 31 in the fragment stage becomes "UF31.color". The leaf
            // name has to begin with the variable's name for the cut to fall in the right place.
            std::string own = info.name(p.variable);
            return "U" + stage + std::to_string(p.variable) + p.name.substr(own.size());
        }
        // No variable matched. glGetUniformLocation then returns -1, and the glUniform calls
        // silently ignore that location.
        return std::string();
    }

    std::vector<unsigned char> drawGlsl(const CorpusCase& c, const Compiled& compiled)
    {
        clear();
        GLuint vs = CgValueProbe::compileGlsl(GL_VERTEX_SHADER, toGlsl(*compiled.vertex, true));
        GLuint fs = CgValueProbe::compileGlsl(GL_FRAGMENT_SHADER, toGlsl(*compiled.fragment, false));
        // Maps each "a_" name to the index glVertexAttrib4f uses below. It goes into the link step
        // because attribute bindings take effect when a program is linked.
        std::map<std::string, GLuint> attributes;
        for (const char* semantic : {"POSITION0", "BLENDWEIGHT0", "NORMAL0", "COLOR0", "BLENDINDICES0", "TEXCOORD0",
                 "TEXCOORD1", "TANGENT0"})
            attributes[std::string("a_") + semantic] = static_cast<GLuint>(attributeLocation(semantic));
        const GLuint program = CgValueProbe::linkGlsl(vs, fs, attributes);
        // The glUniform calls below act on the program in use, so this cannot move after them.
        glUseProgram(program);
        for (CgProgram* cg : {compiled.vertex, compiled.fragment}) {
            for (int i = 0; i < cg->getLeafParameterCount(); ++i) {
                const CgParameter& p = cg->getLeafParameter(i);
                if (p.variability != CG_VARIABILITY_UNIFORM || !p.referenced)
                    continue;
                GLint location = glGetUniformLocation(program, glslName(*cg, p).c_str());
                if (cgIsSamplerType(p.type)) {
                    // Uses the unit our compiler assigned, so both paths read the same texture for
                    // the same sampler.
                    glUniform1i(location, p.resourceIndex);
                    continue;
                }
                auto it = c.uniforms.find(p.name);
                // Passed over quietly, as drawArb() has already reported local uniforms that have
                // no test value.
                if (it == c.uniforms.end())
                    continue;
                const float* v = it->second.data();
                switch (p.type) {
                case CG_TYPE_FLOAT:
                    glUniform1fv(location, 1, v);
                    break;
                case CG_TYPE_FLOAT2:
                    glUniform2fv(location, 1, v);
                    break;
                case CG_TYPE_FLOAT3:
                    glUniform3fv(location, 1, v);
                    break;
                case CG_TYPE_FLOAT4:
                    glUniform4fv(location, 1, v);
                    break;
                case CG_TYPE_FLOAT4X4:
                    // One register is one SPIR-V column.
                    glUniformMatrix4fv(location, 1, GL_FALSE, v);
                    break;
                // A uniform of any other type fails loudly here instead of leaving GLSL at zero
                // and showing up as a puzzling colour mismatch. Cases that use new types need a
                // setter above.
                default:
                    ADD_FAILURE() << "no GLSL setter for " << p.name;
                }
            }
        }
        glBegin(GL_QUADS);
        for (int k = 0; k < 4; ++k) {
            // POSITION0 must stay last: inside glBegin and glEnd, writing generic attribute 0
            // emits the vertex, and an attribute set after it would apply to the next corner.
            for (const char* semantic :
                {"BLENDWEIGHT0", "NORMAL0", "COLOR0", "BLENDINDICES0", "TEXCOORD0", "TEXCOORD1", "TANGENT0", "POSITION0"}) {
                std::vector<float> v = corner(c, semantic, k);
                glVertexAttrib4f(attributeLocation(semantic), v[0], v[1], v[2], v[3]);
            }
        }
        glEnd();
        glUseProgram(0);
        std::vector<unsigned char> pixels = readBack();
        glDeleteProgram(program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        return pixels;
    }

    // gtest runs this even when the test body returned early on a fatal failure, and before the
    // suite closes the window, so the context is still there to delete from.
    void TearDown() override
    {
        if (!textures_.empty())
            glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
    }

    // gtest builds a new fixture for each test, so every case gets a fresh compiler context and
    // nothing carries over from the previous one.
    CgContext context_;
    std::vector<GLuint> textures_;
};

TEST_P(CgCorpusTest, CompilesLoadsAndDrawsLikeTheGlslTranslation)
{
    const CorpusCase& c = GetParam();
    Compiled compiled;
    compile(c, &compiled);
    // A fatal failure inside compile() comes back here as a normal return, possibly with null
    // programs, so the body has to stop by itself.
    if (HasFatalFailure())
        return;
    makeTextures(c);
    std::vector<unsigned char> arb = drawArb(c, compiled);
    // Without an oracle the ARB image is compared with itself, which passes trivially; the
    // expected pixels below then carry the check.
    std::vector<unsigned char> glsl = c.oracle ? drawGlsl(c, compiled) : arb;

    std::set<int> distinct;
    // Samples x and y at 2, 6, ... 62, which makes 256 pixels. When a 4 x 4 texture spans the quad
    // once, its texel borders lie at 16, 32 and 48, and the nearest samples, 14 and 18, stay clear
    // of them.
    for (int y = 2; y < kSize; y += 4)
        for (int x = 2; x < kSize; x += 4) {
            const unsigned char* a = &arb[4 * (y * kSize + x)];
            // Packs red, green and blue into one integer, so (255, 128, 64) becomes 0xFF8040.
            // Alpha does not count as a difference.
            distinct.insert(a[0] << 16 | a[1] << 8 | a[2]);
        }
    EXPECT_GE(static_cast<int>(distinct.size()), c.minDistinct)
        << c.file << " draws too plain an image: " << distinct.size() << " colours";

    int mismatches = 0;
    for (int y = 2; y < kSize; y += 4) {
        for (int x = 2; x < kSize; x += 4) {
            const unsigned char* a = &arb[4 * (y * kSize + x)];
            const unsigned char* g = &glsl[4 * (y * kSize + x)];
            for (int k = 0; k < 3; ++k) {
                // Allows 3 steps out of 255 for rounding and precision differences between the two
                // programs. The counter is reached only when a channel really differs, because &&
                // stops early, and it limits the report to the first five.
                if (std::abs(a[k] - g[k]) > 3 && mismatches++ < 5)
                    ADD_FAILURE() << c.file << " pixel (" << x << ", " << y << ") channel " << k << ": ARB "
                                  << int(a[k]) << ", GLSL " << int(g[k]);
            }
        }
    }
    for (const auto& e : c.expected) {
        const unsigned char* a = &arb[4 * (e.first.second * kSize + e.first.first)];
        // Expected values are scaled to bytes but not rounded: 0.5 is 127.5, and with the 2.5
        // tolerance anything from 125 to 130 passes.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(a[k], e.second[k] * 255.0f, 2.5f)
                << c.file << " pixel (" << e.first.first << ", " << e.first.second << ") channel " << k;
    }
}

void solid(unsigned char r, unsigned char g, unsigned char b, unsigned char a, unsigned char* out)
{
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

std::vector<CorpusCase> corpus()
{
    // gtest evaluates this list while registering tests, before SetUpTestSuite has made a context,
    // so it may build data and callbacks but must not touch GL. The callbacks outlive this
    // function and so must not capture its locals by reference.
    std::vector<CorpusCase> cases;
    auto checker = [](int x, int y, unsigned char* p) {
        // Red alternates, green encodes the column and blue the row, so each of the 16 texels has
        // its own colour and a lookup one texel off is visible. Texel (3, 2) is (230, 180, 155).
        unsigned char v = ((x + y) & 1) ? 230 : 40;
        solid(v, static_cast<unsigned char>(60 * x), static_cast<unsigned char>(255 - 50 * y), 255, p);
    };
    // Lower left red, lower right green, upper right blue, upper left white.
    std::vector<std::vector<float>> colors = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};

    CorpusCase textured;
    textured.file = "textured.cg";
    textured.uniforms["modelViewProj"] = identity();
    textured.uniforms["tint"] = {0.5f, 1, 1, 1};
    textured.vertices["COLOR0"] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    textured.textures.push_back({0, [](int, int, unsigned char* p) { solid(255, 128, 64, 255, p); }});
    // One flat colour is the correct result here, so the usual minimum of six does not apply.
    textured.minDistinct = 1;
    // The tint halves the full red of the texel, 1 to 0.5, and leaves 128 and 64 as they are; the
    // white vertex colours change nothing.
    textured.expected.push_back({{32, 32}, {0.5f, 128 / 255.0f, 64 / 255.0f}});
    cases.push_back(textured);

    CorpusCase lighting;
    lighting.file = "lighting.cg";
    lighting.uniforms["modelViewProj"] = identity();
    lighting.uniforms["modelMatrix"] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    // Each array element is a leaf of its own, so it needs its own entry with the subscript in the
    // key.
    lighting.uniforms["lightPositions[0]"] = {0, 0, 3, 0};
    lighting.uniforms["lightPositions[1]"] = {-3, 1, 1, 0};
    lighting.uniforms["lightPositions[2]"] = {2, -2, 1, 0};
    lighting.uniforms["lightColors[0]"] = {0.5f, 0.2f, 0.1f, 0};
    lighting.uniforms["lightColors[1]"] = {0.1f, 0.4f, 0.1f, 0};
    lighting.uniforms["lightColors[2]"] = {0.1f, 0.1f, 0.5f, 0};
    lighting.uniforms["eyePosition"] = {0, 0, 4, 0};
    lighting.uniforms["shininess"] = {16, 0, 0, 0};
    lighting.uniforms["ambient"] = {0.05f, 0.05f, 0.1f, 0};
    lighting.vertices["NORMAL0"] = {{-0.3f, -0.3f, 1, 0}, {0.3f, -0.3f, 1, 0}, {0.3f, 0.3f, 1, 0}, {-0.3f, 0.3f, 1, 0}};
    cases.push_back(lighting);

    CorpusCase normal;
    normal.file = "normalmap.cg";
    normal.uniforms["modelViewProj"] = identity();
    normal.uniforms["lightDirection"] = {0.3f, 0.5f, 0.8f, 0};
    normal.uniforms["lightColor"] = {1, 0.9f, 0.8f, 1};
    normal.vertices["NORMAL0"] = {{0, 0, 1, 0}, {0, 0, 1, 0}, {0.2f, 0, 1, 0}, {0, 0.2f, 1, 0}};
    // Only corner 2 tilts the tangent, and its normal tilts to match. Where corner 2 has weight w,
    // the normal's x is 0.2w and the tangent's z is -0.2w, so their dot product 0.2w - 0.2w stays
    // 0 across the quad, while neither vector keeps unit length.
    normal.vertices["TANGENT0"] = {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, -0.2f, 0}, {1, 0, 0, 0}};
    normal.textures.push_back({1, [](int x, int y, unsigned char* p) {
                                   solid(static_cast<unsigned char>(100 + 30 * x), static_cast<unsigned char>(90 + 40 * y), 230, 255, p);
                               }});
    normal.textures.push_back({0, checker});
    cases.push_back(normal);

    CorpusCase shadow;
    shadow.file = "shadow.cg";
    shadow.minDistinct = 4; // four taps: five shades of the lit colour at most
    shadow.uniforms["modelViewProj"] = identity();
    // Maps clip x, y to [0, 1] texture space; depth is a ramp along x.
    shadow.uniforms["shadowMatrix"] = {0.5f, 0, 0, 0.5f, 0, 0.5f, 0, 0.5f, 0.3f, 0, 0, 0.5f, 0, 0, 0, 1};
    // With the matrix above, depth is 0.3x + 0.5, so it runs from 0.2 at the left edge to 0.8 at
    // the right.
    shadow.uniforms["texelOffset"] = {0.05f, 0.05f, 0, 0};
    shadow.uniforms["litColor"] = {1, 0.8f, 0.6f, 1};
    // Red goes from 40 to 220, or 0.16 to 0.86, which spans the depth ramp from 0.2 to 0.8. Column
    // 0 alone holds 0.16 to 0.27 against depths of 0.2 to 0.35, so the comparison goes both ways
    // within it.
    shadow.textures.push_back({0, [](int x, int y, unsigned char* p) {
                                   solid(static_cast<unsigned char>(40 + 50 * x + 10 * y), 0, 0, 255, p);
                               }});
    cases.push_back(shadow);

    CorpusCase terrain;
    terrain.file = "terrain.cg";
    terrain.uniforms["modelViewProj"] = identity();
    terrain.uniforms["detailScale"] = {2, 3, 0, 0};
    // The largest bytes are 80 * 3 = 240 and 40 * 6 = 240, so nothing wraps in the casts.
    terrain.textures.push_back({0, [](int x, int y, unsigned char* p) {
                                    solid(static_cast<unsigned char>(80 * x), static_cast<unsigned char>(80 * y),
                                        static_cast<unsigned char>(40 * (x + y)), 255, p);
                                }});
    terrain.textures.push_back({1, [](int, int, unsigned char* p) { solid(200, 30, 30, 255, p); }});
    terrain.textures.push_back({2, checker});
    terrain.textures.push_back({3, [](int x, int, unsigned char* p) { solid(30, static_cast<unsigned char>(60 * x), 200, 255, p); }});
    terrain.textures.push_back({4, [](int, int y, unsigned char* p) { solid(250, 250, static_cast<unsigned char>(60 * y), 255, p); }});
    cases.push_back(terrain);

    CorpusCase font;
    font.file = "font.cg";
    // Scale 2 and bias -1 take the 0 to 1 positions below to clip space: 0 goes to -1 and 1 to 1,
    // which fills the viewport again.
    font.uniforms["screenScaleBias"] = {2, 2, -1, -1};
    font.vertices["POSITION0"] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
    // Corner colours that make red follow x and green follow y across the
    // quad, whichever diagonal splits it.
    font.vertices["COLOR0"] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
    font.textures.push_back({0, [](int, int, unsigned char* p) { solid(255, 255, 255, 255, p); }});
    // White texels leave the vertex colour unchanged, so the pixel centre can be read straight
    // off: 16.5 / 64 = 0.258 in red and 48.5 / 64 = 0.758 in green.
    font.expected.push_back({{16, 48}, {16.5f / 64, 48.5f / 64, 0}});
    cases.push_back(font);

    CorpusCase clip;
    clip.file = "clip.cg";
    clip.uniforms["alphaRef"] = {0.5f, 0, 0, 0};
    // Red rises with x, blue falls with y and green is constant, so the expected colour of a drawn
    // pixel follows from its position alone.
    clip.vertices["COLOR0"] = {{0, 0.5f, 1, 1}, {1, 0.5f, 1, 1}, {1, 0.5f, 0, 1}, {0, 0.5f, 0, 1}};
    // Columns 0 and 1 have alpha 1, the other two 60 / 255 = 0.24, on either side of the 0.5
    // reference.
    clip.textures.push_back({0, [](int x, int, unsigned char* p) { solid(255, 255, 255, x < 2 ? 255 : 60, p); }});
    // Left: drawn (texel alpha passes, red below 0.75); right: the clip
    // discards and the clear colour stays.
    clip.expected.push_back({{4, 32}, {4.5f / 64, 0.5f, 1 - 32.5f / 64}});
    clip.expected.push_back({{50, 32}, {kClear[0], kClear[1], kClear[2]}});
    cases.push_back(clip);

    CorpusCase intrinsics;
    intrinsics.file = "intrinsics.cg";
    intrinsics.uniforms["time"] = {0.7f, 2.5f, 1.25f, 0};
    intrinsics.uniforms["lightDir"] = {0.2f, 0.6f, 0.7f, 0};
    intrinsics.uniforms["params"] = {0.4f, 8, 0.8f, 0};
    intrinsics.vertices["COLOR0"] = colors;
    intrinsics.vertices["NORMAL0"] = {{-0.5f, -0.2f, 1, 0}, {0.5f, -0.2f, 1, 0}, {0.4f, 0.6f, 0.8f, 0}, {-0.4f, 0.5f, 1, 0}};
    cases.push_back(intrinsics);

    // The oracle reads the unflattened SPIR-V, so this compares the
    // predication pass with real branches.
    CorpusCase branches;
    branches.file = "branches.cg";
    branches.uniforms["threshold"] = {0.1f, 0, 0, 0};
    branches.uniforms["params"] = {0.45f, 0.6f, 0.1f, 0.7f};
    branches.vertices["COLOR0"] = {{1, 0.2f, 0.4f, 1}, {0.3f, 0.9f, 0.2f, 1}, {0.8f, 0.8f, 0.1f, 0.5f}, {0.2f, 0.3f, 1, 1}};
    branches.textures.push_back({0, checker});
    branches.textures.push_back({1, [](int x, int y, unsigned char* p) {
                                     solid(static_cast<unsigned char>(50 + 60 * y), static_cast<unsigned char>(240 - 50 * x),
                                         static_cast<unsigned char>(30 * (x + y)), 200, p);
                                 }});
    cases.push_back(branches);

    CorpusCase math;
    math.file = "mathlib.cg";
    math.uniforms["k"] = {0.6f, 0.3f, 0.4f, 0.35f};
    math.uniforms["m"] = {0.9f, 0.1f, 0, 0.2f, -0.2f, 1.1f, 0.1f, 0, 0.05f, 0, 1, 0.3f, 0, 0.1f, 0, 1};
    math.uniforms["palette[0]"] = {0.1f, 0, 0, 0};
    math.uniforms["palette[1]"] = {0, 0.2f, -0.1f, 0};
    math.uniforms["palette[2]"] = {-0.2f, 0, 0.3f, 0};
    cases.push_back(math);

    CorpusCase screen;
    screen.file = "screenspace.cg";
    screen.oracle = false;
    screen.uniforms["viewportSize"] = {kSize, kSize, 0, 0};
    screen.vertices["COLOR0"] = {{0, 0, 0.25f, 1}, {0, 0, 0.25f, 1}, {0, 0, 0.25f, 1}, {0, 0, 0.25f, 1}};
    // Row 56 is near the top, because read-back counts from the bottom. The expected green of 56.5
    // / 64 = 0.883 thus also pins down that the window position's y grows upwards.
    screen.expected.push_back({{8, 56}, {8.5f / kSize, 56.5f / kSize, 0.25f}});
    screen.expected.push_back({{40, 20}, {40.5f / kSize, 20.5f / kSize, 0.25f}});
    cases.push_back(screen);

    CorpusCase skinning;
    skinning.file = "skinning.cg";
    skinning.uniforms["viewProj"] = identity();
    for (int b = 0; b < 4; ++b) {
        std::vector<float> bone = identity();
        // Registers hold matrix rows, so the translation sits at entries 3 and 7 rather than 12
        // and 13. Blended by the weights below, corner 2 moves in x by 0.2 * 0.2 + 0.8 * 0.3 =
        // 0.28 and in y by -0.14.
        bone[3] = 0.1f * b;  // row 0, w: a shift in x per bone
        bone[7] = -0.05f * b;
        skinning.uniforms["bones[" + std::to_string(b) + "]"] = bone;
    }
    skinning.vertices["BLENDINDICES0"] = {{0, 1, 0, 0}, {1, 2, 0, 0}, {2, 3, 0, 0}, {3, 0, 0, 0}};
    skinning.vertices["BLENDWEIGHT0"] = {{0.5f, 0.5f, 0, 0}, {0.7f, 0.3f, 0, 0}, {0.2f, 0.8f, 0, 0}, {1, 0, 0, 0}};
    cases.push_back(skinning);

    // The library functions the profiles have no instruction for, expanded
    // or approximated; the oracle uses the driver's own.
    CorpusCase inverseTrig;
    inverseTrig.file = "inverse_trig.cg";
    inverseTrig.uniforms["mixing"] = {0.35f, 0.5f, 0, 0};
    inverseTrig.minDistinct = 40;
    cases.push_back(inverseTrig);

    CorpusCase misc;
    misc.file = "stdlib_misc.cg";
    misc.minDistinct = 40;
    cases.push_back(misc);

    // Pixel (x, y) reads uv ((x + 0.5) / 64, (y + 0.5) / 64); the vertex
    // side gives 0.6 uv.x and uv.y / 4, both linear across the quad.
    CorpusCase ldexpCase;
    ldexpCase.file = "ldexp.cg";
    ldexpCase.oracle = false;
    ldexpCase.uniforms["exponents"] = {1, -2, 0, 0};
    ldexpCase.minDistinct = 4;
    // Computes the colour as the program should. For pixel (10, 10), u and v are 0.164, the
    // exponents are floor(0.49) - 1 = -1 and floor(0.66) - 2 = -2, and the result is about (0.094,
    // 0.010, 0.090).
    auto ldexpPixel = [](int x, int y) {
        float u = (x + 0.5f) / 64;
        float v = (y + 0.5f) / 64;
        float ex = std::floor(u * 3) - 1;
        float ey = std::floor(v * 4) - 2;
        return std::vector<float>{0.75f * std::exp2(ex) * 0.25f, u * std::exp2(ey) * 0.25f, 0.6f * u * 0.5f + v / 4};
    };
    // Between them these pixels reach each value of both exponents: -1, 0 and 1 along x, and -2,
    // -1, 0 and 1 along y, so negative, zero and positive powers are all checked.
    for (auto xy : {std::make_pair(10, 10), std::make_pair(30, 40), std::make_pair(50, 20), std::make_pair(60, 60)})
        ldexpCase.expected.push_back({xy, ldexpPixel(xy.first, xy.second)});
    cases.push_back(ldexpCase);

    CorpusCase loops;
    loops.file = "loops.cg";
    loops.minDistinct = 40;
    // The corner the discard removes keeps the clear colour.
    loops.expected.push_back({{62, 1}, {kClear[0], kClear[1], kClear[2]}});
    cases.push_back(loops);

    // The march reads a texture whose red channel passes one half from
    // column 2 on in rows 0 and 1 and from column 3 on in rows 2 and 3.
    CorpusCase breaks;
    breaks.file = "loops_break.cg";
    breaks.minDistinct = 12;
    breaks.textures.push_back({0, [](int x, int y, unsigned char* p) {
        const bool high = x >= (y < 2 ? 2 : 3);
        solid(high ? 200 : 40, static_cast<unsigned char>(50 * x), static_cast<unsigned char>(50 * y), 255, p);
    }});
    // Pixel (8, 8): uv (0.133, 0.133). Red: the march reads columns 0 and 1
    // of row 0 (p.x 0, 0.125, 0.25, 0.375 are column 0 and 1 until 0.5),
    // so 4 steps at 0.1. The vertex side runs at the corners (uv 0 or 1)
    // and is interpolated: a.x = 5 * 0.05 everywhere, a.y = 0.1 at
    // uv.x = 0 and 0.8 at 1, a.z 0 at uv.y = 0 and 0.4 at 1.
    {
        const double u = 8.5 / 64, v = 8.5 / 64;
        // Runs the vertex side's two loops for one corner. The first tests before it adds, so x =
        // 0 still gets one step of 0.1. The second adds before it tests, so y = 1 stops at 0.4,
        // past the 0.3 limit, and keeps that value.
        auto cornerA = [](double x, double y, double* ay, double* az) {
            *ay = 0;
            for (int k = 0; k < 8; ++k) {
                if (x * 8 < k)
                    break;
                *ay += 0.1;
            }
            *az = 0;
            for (int n = 0; n < 6; ++n) {
                *az += y * 0.2;
                if (*az > 0.3)
                    break;
            }
        };
        double ay0, az0, ay1, az1;
        cornerA(0, 0, &ay0, &az0);
        cornerA(1, 1, &ay1, &az1);
        // a.y depends on uv.x alone and a.z on uv.y alone, so two opposite corners are enough to
        // interpolate both. At this pixel they come to about 0.193 and 0.053.
        const double ax = 0.25, ay = ay0 + (ay1 - ay0) * u, az = az0 + (az1 - az0) * v;
        double g = 0;
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) {
                // The break leaves the inner loop only. Here u * 4 is 0.53, so k = 0 counts in
                // each of the four rows and k = 1 never does: g ends at 4 * 0.05 = 0.2.
                if (k > j || u * 4 < k)
                    break;
                g += 0.05;
            }
        double t = 0;
        // Steps of 0.25 are exact in binary, so the loop count is certain. The sum goes 0, 0.25,
        // 0.75 and stops there, because 0.75 exceeds v * 2 = 0.27.
        for (double f = 0; f < 1; f += 0.25) {
            t += f;
            if (t > v * 2)
                break;
        }
        // Comes to about (0.448, 0.213, 0.35).
        breaks.expected.push_back({{8, 8}, {static_cast<float>(0.4 + ay * 0.25), static_cast<float>(g + az * 0.25),
                                               static_cast<float>(t * 0.3 + ax * 0.5)}});
    }
    cases.push_back(breaks);

    // Six units, each its own texture: the layers from their binding on
    // (3, 4, 5), the pair in the units left (1, 2).
    CorpusCase samplerArrays;
    samplerArrays.file = "sampler_arrays.cg";
    {
        using Texel = std::function<void(int, int, unsigned char*)>;
        // The index in this list is the texture unit, so reordering the entries changes which
        // sampler sees which image.
        const std::vector<Texel> texels = {
            [](int x, int y, unsigned char* p) {
                solid(static_cast<unsigned char>(60 * x + 40), static_cast<unsigned char>(50 * y + 60), 100, 255, p);
            },
            [](int, int, unsigned char* p) { solid(200, 30, 30, 255, p); },
            [](int x, int, unsigned char* p) { solid(30, static_cast<unsigned char>(60 * x), 200, 255, p); },
            checker,
            [](int, int y, unsigned char* p) { solid(250, 250, static_cast<unsigned char>(60 * y), 255, p); },
            [](int x, int y, unsigned char* p) {
                solid(static_cast<unsigned char>(80 * x), static_cast<unsigned char>(80 * y),
                    static_cast<unsigned char>(40 * (x + y)), 255, p);
            },
        };
        for (int unit = 0; unit < 6; ++unit)
            samplerArrays.textures.push_back({unit, texels[unit]});
        // A nearest lookup of a 4 x 4 repeating texture.
        auto sample = [texels](int unit, double u, double v, int k) {
            unsigned char p[4];
            // Masking with 3 does what GL_REPEAT does on a width of four: 2.7 * 4 floors to 10,
            // and 10 & 3 is column 2.
            const int x = static_cast<int>(std::floor(u * 4)) & 3;
            const int y = static_cast<int>(std::floor(v * 4)) & 3;
            texels[unit](x, y, p);
            return p[k] / 255.0;
        };
        // The GLSL translation keeps the loop, and GLSL takes no sampler
        // array index that is not a constant: every sampled pixel is
        // computed here instead.
        samplerArrays.oracle = false;
        for (int y = 2; y < kSize; y += 4)
            for (int x = 2; x < kSize; x += 4) {
                // For x = 2 + 4m the scaled column u * (i + 1) * 4 is (2.5 + 4m)(i + 1) / 16,
                // which is never whole for i from 0 to 2. No lookup falls on a texel border, where
                // rounding on the GPU could choose the neighbour.
                const double u = (x + 0.5) / kSize, v = (y + 0.5) / kSize;
                std::vector<float> rgb;
                for (int k = 0; k < 3; ++k) {
                    double c = 0;
                    for (int i = 0; i < 3; ++i)
                        c += sample(3 + i, u * (i + 1), v * (i + 1), k) * sample(0, u, v, i);
                    // The pair is read with u and v swapped, and its difference can be negative,
                    // which is why the sum is clamped at both ends below, as the framebuffer does
                    // on writing.
                    c += 0.25 * (sample(2, v, u, k) - sample(1, v, u, k)) + 0.1 * sample(5, u, v, k);
                    rgb.push_back(static_cast<float>(std::min(1.0, std::max(0.0, c))));
                }
                samplerArrays.expected.push_back({{x, y}, rgb});
            }
    }
    cases.push_back(samplerArrays);

    // Marches that break on data, against the GLSL translation and against
    // the loops run here on every sampled pixel.
    CorpusCase march;
    march.file = "march_break.cg";
    // The loops below repeat these steps and the 0.7 threshold as literals, so the two places must
    // change together.
    march.uniforms["stepUv"] = {0.13f, 0.07f, 0, 0};
    march.uniforms["threshold"] = {0.7f, 0, 0, 0};
    auto heights = [](int x, int y, unsigned char* p) {
        // Scrambled bytes make neighbouring texels jump, so marches stop after different numbers
        // of steps. Red in row 0 is 0, 97, 194, 35, and of these just 194, or 0.76, passes the
        // threshold of 0.7.
        solid(static_cast<unsigned char>((x * 97 + y * 61) % 256), static_cast<unsigned char>((x * 53 + y * 151) % 256),
            static_cast<unsigned char>((x * 29 + y * 83 + 40) % 256), 255, p);
    };
    march.textures.push_back({0, heights});
    {
        auto tex = [heights](double u, double v, int k) {
            unsigned char p[4];
            heights(static_cast<int>(std::floor(u * 4)) & 3, static_cast<int>(std::floor(v * 4)) & 3, p);
            return p[k] / 255.0;
        };
        for (int y = 2; y < kSize; y += 4)
            for (int x = 2; x < kSize; x += 4) {
                const double u = (x + 0.5) / kSize, v = (y + 0.5) / kSize;
                double px = u, py = v, h = 0;
                // The break comes before the advance, so px stays at the hit; with no hit it ends
                // six steps on. Pixel (2, 2) starts at 0.039, reads 0, 0, 0.38, 0.38 and then 1.0
                // at px = 0.559, which gives a red of 0.5 + 0.28 = 0.78.
                for (int i = 0; i < 6; i++) {
                    h = tex(px, py, 0);
                    if (h > 0.7)
                        break;
                    px += 0.13;
                    py += 0.07;
                }
                const double dx = (v - 0.5) * 0.3 / 8, dy = (0.5 - u) * 0.3 / 8;
                // The first surface value is read before the loop and later ones after each step,
                // so the test at the top always compares the current depth with the current texel.
                double depth = 1, qx = u, qy = v, surface = tex(qx, qy, 1);
                int steps = 0;
                for (int j = 0; j < 8; j++) {
                    if (surface >= depth)
                        break;
                    depth -= 1.0 / 8;
                    qx -= dx;
                    qy -= dy;
                    surface = tex(qx, qy, 1);
                    steps++;
                }
                // On a break last still holds the sum before the tap that crossed 0.6; if the loop
                // runs to the end, both are equal.
                double sum = 0, last = 0;
                for (int k = 0; k < 7; k++) {
                    sum += tex(u + k * 0.11, v + k * 0.11, 2) * 0.29;
                    if (sum > 0.6)
                        break;
                    last = sum;
                }
                double found = 0, tries = 0;
                for (int a = 0; a < 3; a++) {
                    for (int b = 0; b < 4; b++) {
                        tries += 1;
                        // A hit ends the inner loop alone, and the outer one stops once two of its
                        // passes have hit. tries counts lookups, the hit included, so it shows if
                        // either break leaves the wrong loop.
                        if (tex(u + a * 0.25, v + b * 0.2, 0) > 0.6) {
                            found += 1;
                            break;
                        }
                    }
                    if (found >= 2)
                        break;
                }
                // In green each completed step takes 0.0625 off depth * 0.5 and adds 0.0625
                // through steps, so it stays at 0.5 as long as the two advance together. Red uses
                // the fraction of px because the march can run past 1.
                const double rgb[3] = {h * 0.5 + (px - std::floor(px)) * 0.5, depth * 0.5 + steps * 0.0625,
                    sum * 0.5 + last * 0.25 + tries * 0.02};
                std::vector<float> expected;
                for (double c : rgb)
                    expected.push_back(static_cast<float>(std::min(1.0, std::max(0.0, c))));
                march.expected.push_back({{x, y}, expected});
            }
    }
    cases.push_back(march);

    // lit's terms and the fog are computed here too: the GLSL translation
    // reads the same front-end module, so it cannot tell a wrong lit.
    CorpusCase litFog;
    litFog.file = "lit_fog.cg";
    litFog.uniforms["modelViewProj"] = identity();
    const double lightDirections[2][3] = {{0.3, 0.4, 1}, {-0.8, 0.2, 0.5}};
    const double lightColors[2][3] = {{0.9, 0.8, 0.7}, {0.2, 0.3, 0.6}};
    const double diffuse[3] = {0.5, 0.4, 0.3}, specular[3] = {0.6, 0.6, 0.5}, fogColor[3] = {0.3, 0.35, 0.4};
    // These doubles drive the expected colours, while the uniforms below give the program the same
    // values as floats; edit both sides together.
    const double shininess = 12, fogDensity = 0.2;
    for (int i = 0; i < 2; ++i) {
        // Leaves of an array of structs are named with subscript and member, for example
        // "lights[0].direction".
        const std::string light = "lights[" + std::to_string(i) + "].";
        litFog.uniforms[light + "direction"] = {static_cast<float>(lightDirections[i][0]),
            static_cast<float>(lightDirections[i][1]), static_cast<float>(lightDirections[i][2]), 0};
        litFog.uniforms[light + "color"] = {static_cast<float>(lightColors[i][0]),
            static_cast<float>(lightColors[i][1]), static_cast<float>(lightColors[i][2]), 1};
    }
    litFog.uniforms["material.diffuse"] = {0.5f, 0.4f, 0.3f, 1};
    litFog.uniforms["material.specular"] = {0.6f, 0.6f, 0.5f, 1};
    litFog.uniforms["material.shininess"] = {static_cast<float>(shininess), 0, 0, 0};
    litFog.uniforms["fogColor"] = {0.3f, 0.35f, 0.4f, 1};
    litFog.uniforms["fogDensity"] = {static_cast<float>(fogDensity), 0, 0, 0};
    {
        // There is no guard for zero length. The vectors passed in below all have a positive z, so
        // the division is sound; new lights should keep that true.
        auto normalized = [](double x, double y, double z, double* out) {
            const double length = std::sqrt(x * x + y * y + z * z);
            out[0] = x / length;
            out[1] = y / length;
            out[2] = z / length;
        };
        auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
        for (int y = 2; y < kSize; y += 4)
            for (int x = 2; x < kSize; x += 4) {
                // Every varying is linear in the position, so it is the same
                // whichever diagonal splits the quad.
                const double px = 2 * (x + 0.5) / kSize - 1, py = 2 * (y + 0.5) / kSize - 1;
                // The normal and the view vector are interpolated first and normalised per pixel,
                // so the order here matters: normalising at the corners would give other values in
                // between.
                double n[3], v[3];
                normalized(px * 0.6, py * 0.45, 1, n);
                normalized(-px * 0.5, -py * 0.5, 2, v);
                double c[3] = {0, 0, 0};
                for (int i = 0; i < 2; ++i) {
                    double l[3], h[3];
                    normalized(lightDirections[i][0], lightDirections[i][1], lightDirections[i][2], l);
                    normalized(l[0] + v[0], l[1] + v[1], l[2] + v[2], h);
                    const double nDotL = dot(n, l), nDotH = dot(n, h);
                    const double diffuseTerm = std::max(nDotL, 0.0);
                    // The highlight needs both dot products positive, so a surface facing away
                    // from the light gets none even if it faces the half vector.
                    const double specularTerm = nDotL > 0 && nDotH > 0 ? std::pow(nDotH, shininess) : 0;
                    for (int k = 0; k < 3; ++k)
                        c[k] += lightColors[i][k] * (diffuseTerm * diffuse[k] + specularTerm * specular[k]);
                }
                // The fog distance is 2 + 1.5 px, from 0.5 at the left edge to 3.5 at the right.
                // In the middle f is exp(-0.4) = 0.67, so two thirds of the lit colour remains and
                // the rest is fog.
                const double f = std::exp(-fogDensity * (2 + px * 1.5));
                std::vector<float> rgb;
                for (int k = 0; k < 3; ++k)
                    rgb.push_back(static_cast<float>(std::min(1.0, std::max(0.0, fogColor[k] + f * (c[k] - fogColor[k])))));
                litFog.expected.push_back({{x, y}, rgb});
            }
    }
    cases.push_back(litFog);

    CorpusCase tables;
    tables.file = "tables.cg";
    tables.minDistinct = 12;
    cases.push_back(tables);
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<CorpusCase>& info)
{
    // gtest accepts letters, digits and underscores in a test name, so the extension has to go:
    // "march_break.cg" becomes "march_break".
    std::string name = info.param.file;
    return name.substr(0, name.find('.'));
}

INSTANTIATE_TEST_SUITE_P(Corpus, CgCorpusTest, ::testing::ValuesIn(corpus()), caseName);

// Valid programs the source guards once refused (they read the source before
// the preprocessor and took a name for any of its declarations): each must
// compile and draw as its GLSL translation does.
std::vector<CorpusCase> guardedCorpus()
{
    const std::vector<float> k = {0.3f, 0.6f, 0.8f, 1};
    const std::vector<float> t = {0.8f, 0.1f, 0, 0.1f, 0.2f, 0.7f, 0.1f, 0, 0, 0.3f, 0.9f, 0.2f, 0.1f, 0, 0, 1};
    std::vector<CorpusCase> cases;
    // These cases keep the defaults: the oracle is on, six distinct colours are required and there
    // are no hand-computed pixels, so the GLSL comparison decides. Vertices and missing data come
    // from corner().
    auto add = [&](const char* file, const std::map<std::string, std::vector<float>>& uniforms) {
        CorpusCase c;
        c.file = file;
        c.uniforms = uniforms;
        cases.push_back(c);
    };
    add("guards/shadowing-locals-stepped.cg", {{"k", k}});
    add("guards/vector-named-as-a-matrix-elsewhere.cg", {{"t", t}});
    add("guards/float1-name-elsewhere-in-mul.cg", {{"t", t}});
    add("guards/macro-steps-its-argument.cg", {});
    add("guards/choice-of-template-vectors.cg", {});
    add("guards/step-inside-if-0.cg", {{"k", k}});
    add("guards/alternative-uniform-declarations.cg", {{"tint", k}});
    add("guards/annotation-string-with-a-parenthesis.cg", {{"tint", k}});
    return cases;
}

std::string guardedCaseName(const ::testing::TestParamInfo<CorpusCase>& info)
{
    // Drops the directory and the extension and turns dashes into capitals, since neither '/' nor
    // '-' may appear in a gtest name: "guards/step-inside-if-0.cg" becomes "StepInsideIf0".
    std::string name = info.param.file;
    name = name.substr(name.find('/') + 1);
    name = name.substr(0, name.find('.'));
    std::string out;
    bool upper = true;
    for (char c : name) {
        if (c == '-') {
            upper = true;
            continue;
        }
        out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return out;
}

// A separate prefix makes this a suite of its own, with its own window and context.
INSTANTIATE_TEST_SUITE_P(ValidOnceRefused, CgCorpusTest, ::testing::ValuesIn(guardedCorpus()), guardedCaseName);

} // namespace

namespace {

// Forms the pixel corpus does not draw: other texture targets and lookups,
// other outputs. Each must compile and load into Mesa without complaint.
struct LoadCase {
    // Appears in failure messages, which is how a failing row is told apart, since one test runs
    // the whole table.
    const char* label;
    CgProfile profile;
    const char* entry;
    const char* source;
    // Text that must occur verbatim in the generated program. Some entries include temporary
    // register numbers, such as R1, so a change in register allocation can break them although the
    // program is still right.
    const char* mustContain;
};

// Inherits the window setup, context_ and loadArb(). Its tests are not parameterised, so
// GetParam() must not be called from them.
class CgLoadTest : public CgCorpusTest {};

const LoadCase kLoadCases[] = {
    {"CubeMapReflection", CG_PROFILE_ARBFP1, "main_fp",
        "float4 main_fp(float3 n : TEXCOORD0, float3 v : TEXCOORD1, uniform samplerCUBE envMap : TEXUNIT3) : COLOR"
        " { return texCUBE(envMap, reflect(-v, normalize(n))); }",
        "texture[3], CUBE;"},
    {"OneAndThreeDimensional", CG_PROFILE_ARBFP1, "main_fp",
        "float4 main_fp(float3 uvw : TEXCOORD0, uniform sampler1D ramp, uniform sampler3D volume) : COLOR"
        " { return tex1D(ramp, uvw.x) * tex3D(volume, uvw); }",
        "3D;"},
    {"BiasedLookup", CG_PROFILE_FP30, "main_fp",
        "float4 main_fp(float2 uv : TEXCOORD0, uniform sampler2D map) : COLOR"
        " { return tex2Dbias(map, float4(uv, 0, 1.5)); }",
        "TXB"},
    {"ProjectiveWithThreeComponents", CG_PROFILE_FP40, "main_fp",
        "float4 main_fp(float3 uvq : TEXCOORD0, uniform sampler2D map) : COLOR { return tex2Dproj(map, uvq); }",
        "TXP"},
    {"DepthOutput", CG_PROFILE_ARBFP1, "main_fp",
        "void main_fp(float4 c : COLOR0, out float4 color : COLOR, out float depth : DEPTH)"
        " { color = c; depth = c.a * 0.5; }",
        "result.depth.z"},
    {"FogSecondaryColourAndPointSize", CG_PROFILE_VP40, "main_vp",
        "void main_vp(float4 p : POSITION, float4 c : COLOR0, uniform float4x4 mvp, out float4 o : POSITION,"
        " out float4 secondary : COLOR1, out float fog : FOG, out float size : PSIZE)"
        " { o = mul(mvp, p); secondary = c.bgra; fog = o.z; size = 2; }",
        "result.fogcoord.x"},
    {"SecondColourOutput", CG_PROFILE_ARBFP1, "main_fp",
        "void main_fp(float4 c : COLOR0, out float4 a : COLOR0, out float4 b : COLOR1) { a = c; b = c.bgra; }",
        "MOV result.color[1], fragment.color.zyxw;"},
    // tex2D on a depth sampler compares with r of (s, t, r).
    {"ShadowLookupWithThreeComponents", CG_PROFILE_ARBFP1, "main_fp",
        "float4 main_fp(float3 c : TEXCOORD0, uniform sampler2DShadow depthMap : TEXUNIT2) : COLOR"
        " { return tex2D(depthMap, c) * 0.5; }",
        "fragment.texcoord[0].xyzz, texture[2], SHADOW2D;"},
    {"GenericAttributes", CG_PROFILE_ARBVP1, "main_vp",
        "float4 main_vp(float4 p : POSITION, float4 w : BLENDWEIGHT, float3 t : TANGENT, float3 b : BINORMAL)"
        " : POSITION { return p + w * dot(t, b); }",
        "vertex.attrib[15]"},
    // Each element of a sampler array is a unit of its own.
    {"SamplerArrayElements", CG_PROFILE_ARBFP1, "main_fp",
        "uniform sampler2D s[2];\nfloat4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n"
        "    return tex2D(s[0], uv) + tex2D(s[1], uv);\n}\n",
        "TEX R1, fragment.texcoord[0].xyyy, texture[1], 2D;"},
};

TEST_F(CgLoadTest, ProgramsOfEveryFormLoadIntoMesa)
{
    for (const LoadCase& c : kLoadCases) {
        CgProgram* program = context_.createProgram(c.source, c.profile, c.entry, nullptr);
        // A program that does not compile ends the whole test, since there is nothing to load; a
        // missing string or a load error is recorded and the next row still runs.
        ASSERT_NE(program, nullptr) << c.label << "\n" << context_.getLastListing();
        EXPECT_NE(program->getProgramString().find(c.mustContain), std::string::npos)
            << c.label << "\n" << program->getProgramString();
        // The profile decides the target, so the table can mix vertex and fragment programs.
        // loadArb() does the actual checking, and the program is deleted without being drawn.
        GLuint id = loadArb(cgIsVertexProfile(c.profile) ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB,
            program->getProgramString());
        arb.deletePrograms(1, &id);
    }
}

} // namespace
