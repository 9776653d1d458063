// Runs one compiled Cg program on a 1 x 1 float render target and reads back
// the four values it writes: through our ARB program, or through the same
// front-end SPIR-V turned into GLSL by SPIRV-Cross (a translator that shares
// nothing with our back end). A vertex program hands its value on in
// TEXCOORD0 to a fragment stage that only copies it. Uniforms are float4s
// set by leaf name. Nothing is clamped or quantised on the way back. The
// pieces (window, loading, drawing, the translation) serve tests that set
// their programs up in their own way.
#pragma once

#include "platform/cg/CgContext.h"
#include "platform/cg/SpirvModule.h"
#include "platform/cg/SpirvReflection.h"

#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <glslang/SPIRV/spirv.hpp>
#include <spirv_cross/spirv_cross_c.h>

#include <array>
#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace CgValueProbe {

using Uniforms = std::map<std::string, std::array<float, 4>>;
using Value = std::array<float, 4>;
// Texture-coordinate sets by number, for fixed-function vertices.
using Texcoords = std::map<int, Value>;

struct Calls {
    PFNGLGENPROGRAMSARBPROC genPrograms = nullptr;
    PFNGLBINDPROGRAMARBPROC bindProgram = nullptr;
    PFNGLPROGRAMSTRINGARBPROC programString = nullptr;
    PFNGLPROGRAMLOCALPARAMETER4FVARBPROC programLocalParameter4fv = nullptr;
    PFNGLDELETEPROGRAMSARBPROC deletePrograms = nullptr;
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
    PFNGLCLAMPCOLORARBPROC clampColor = nullptr;
};

inline Calls& gl()
{
    static Calls calls;
    return calls;
}

template <typename T> T entry(const char* name)
{
    return reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
}

// Opens the window and the float target; call once per test suite.
inline void open()
{
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE), 0) << SDL_GetError();
    ASSERT_NE(SDL_SetVideoMode(8, 8, 32, SDL_OPENGL), nullptr) << SDL_GetError();
    Calls& c = gl();
    c.genPrograms = entry<PFNGLGENPROGRAMSARBPROC>("glGenProgramsARB");
    c.bindProgram = entry<PFNGLBINDPROGRAMARBPROC>("glBindProgramARB");
    c.programString = entry<PFNGLPROGRAMSTRINGARBPROC>("glProgramStringARB");
    c.programLocalParameter4fv = entry<PFNGLPROGRAMLOCALPARAMETER4FVARBPROC>("glProgramLocalParameter4fvARB");
    c.deletePrograms = entry<PFNGLDELETEPROGRAMSARBPROC>("glDeleteProgramsARB");
    c.genFramebuffers = entry<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers");
    c.bindFramebuffer = entry<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
    c.framebufferTexture2D = entry<PFNGLFRAMEBUFFERTEXTURE2DPROC>("glFramebufferTexture2D");
    c.checkFramebufferStatus = entry<PFNGLCHECKFRAMEBUFFERSTATUSPROC>("glCheckFramebufferStatus");
    c.clampColor = entry<PFNGLCLAMPCOLORARBPROC>("glClampColorARB");
    ASSERT_NE(c.genFramebuffers, nullptr);
    ASSERT_NE(c.clampColor, nullptr);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 1, 1, 0, GL_RGBA, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    GLuint framebuffer = 0;
    c.genFramebuffers(1, &framebuffer);
    c.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    c.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(c.checkFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    c.clampColor(GL_CLAMP_VERTEX_COLOR_ARB, GL_FALSE);
    c.clampColor(GL_CLAMP_FRAGMENT_COLOR_ARB, GL_FALSE);
    c.clampColor(GL_CLAMP_READ_COLOR_ARB, GL_FALSE);
    glViewport(0, 0, 1, 1);
}

inline void close()
{
    SDL_Quit();
}

inline GLuint loadArb(GLenum target, const std::string& text)
{
    GLuint id = 0;
    gl().genPrograms(1, &id);
    gl().bindProgram(target, id);
    gl().programString(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.c_str());
    GLint position = 0;
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
    EXPECT_EQ(position, -1) << glGetString(GL_PROGRAM_ERROR_STRING_ARB) << "\n" << text;
    return id;
}

const float kCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

// Clears to a value no program under test writes, then covers the pixel.
inline void drawQuad(bool generic)
{
    glClearColor(-7, -7, -7, -7);
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_QUADS);
    for (const auto& c : kCorners) {
        if (generic)
            glVertexAttrib4f(0, c[0], c[1], 0, 1);
        else
            glVertex4f(c[0], c[1], 0, 1);
    }
    glEnd();
}

// As above with fixed-function vertices that carry sets 0-7: the ones given,
// zero for the rest, so no set keeps what an earlier draw left in it.
inline void drawQuad(const Texcoords& texcoords)
{
    glClearColor(-7, -7, -7, -7);
    glClear(GL_COLOR_BUFFER_BIT);
    const Value zero = {0, 0, 0, 0};
    glBegin(GL_QUADS);
    for (const auto& c : kCorners) {
        for (int set = 0; set < 8; ++set) {
            const auto found = texcoords.find(set);
            glMultiTexCoord4fv(GL_TEXTURE0 + set, (found == texcoords.end() ? zero : found->second).data());
        }
        glVertex4f(c[0], c[1], 0, 1);
    }
    glEnd();
}

inline Value readBack()
{
    Value out = {0, 0, 0, 0};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, out.data());
    return out;
}

// The value our ARB program writes.
inline Value runArb(const CgProgram& program, const Uniforms& uniforms)
{
    const bool vertex = cgIsVertexProfile(program.getProfile());
    const GLenum target = vertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
    const GLuint id = loadArb(target, program.getProgramString());
    GLuint copy = 0;
    if (vertex)
        copy = loadArb(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nMOV result.color, fragment.texcoord[0];\nEND\n");
    gl().bindProgram(target, id);
    for (int i = 0; i < program.getLeafParameterCount(); ++i) {
        const CgParameter& p = program.getLeafParameter(i);
        if (p.resource != CG_RESOURCE_LOCAL)
            continue;
        auto it = uniforms.find(p.name);
        EXPECT_NE(it, uniforms.end()) << "no test value for " << p.name;
        if (it != uniforms.end())
            gl().programLocalParameter4fv(target, p.resourceIndex, it->second.data());
    }
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
    if (vertex)
        glEnable(GL_VERTEX_PROGRAM_ARB);
    drawQuad(false);
    glDisable(GL_VERTEX_PROGRAM_ARB);
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    const Value out = readBack();
    gl().deletePrograms(1, &id);
    if (copy)
        gl().deletePrograms(1, &copy);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return out;
}

// Names (and, where it must, places) one variable of a module before
// SPIRV-Cross writes it out, so the caller can bind what it wrote.
using GlslNaming = std::function<void(spvc_compiler, const SpirvInstruction&, const SpirvReflection&)>;

// SPIRV-Cross's GLSL 1.30 for a front-end module, uniform blocks as plain
// uniforms; `naming` sees every variable.
inline std::string crossCompile(const std::vector<unsigned int>& spirv, const GlslNaming& naming)
{
    SpirvModule module;
    std::string error;
    EXPECT_TRUE(module.parse(spirv, &error)) << error;
    SpirvReflection info(module);
    spvc_context context = nullptr;
    spvc_context_create(&context);
    spvc_parsed_ir ir = nullptr;
    spvc_context_parse_spirv(context, spirv.data(), spirv.size(), &ir);
    spvc_compiler compiler = nullptr;
    spvc_context_create_compiler(context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler);
    for (const SpirvInstruction& inst : module.instructions())
        if (inst.opcode == spv::OpVariable)
            naming(compiler, inst, info);
    spvc_compiler_options options = nullptr;
    spvc_compiler_create_compiler_options(compiler, &options);
    spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 130);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_EMIT_UNIFORM_BUFFER_AS_PLAIN_UNIFORMS, SPVC_TRUE);
    spvc_compiler_install_compiler_options(compiler, options);
    const char* text = nullptr;
    const spvc_result result = spvc_compiler_compile(compiler, &text);
    EXPECT_EQ(result, SPVC_SUCCESS) << spvc_context_get_last_error_string(context);
    std::string glsl = text ? text : "";
    spvc_context_destroy(context);
    return glsl;
}

// SPIRV-Cross's GLSL for the program's front-end module, with names we can
// bind: the uniform block "G", the vertex input "a_POSITION", the vertex
// output handed on "v_TEXCOORD0".
inline std::string toGlsl(const CgProgram& program, bool vertex)
{
    return crossCompile(program.getFrontEndSpirv(),
        [vertex](spvc_compiler compiler, const SpirvInstruction& inst, const SpirvReflection& info) {
            const uint32_t storage = inst.operands[0];
            std::string name;
            std::string semantic = info.semantic(inst.result);
            for (char& ch : semantic)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            if (storage == spv::StorageClassInput && vertex && (semantic == "POSITION" || semantic == "SV_POSITION"))
                name = "a_POSITION";
            else if (storage == spv::StorageClassOutput && vertex
                && (semantic == "TEXCOORD0" || semantic == "TEXCOORD"))
                name = "v_TEXCOORD0";
            else if (storage == spv::StorageClassUniform)
                name = "G";
            if (!name.empty())
                spvc_compiler_set_name(compiler, inst.result, name.c_str());
            if (storage == spv::StorageClassOutput && !vertex)
                spvc_compiler_set_decoration(compiler, inst.result, SpvDecorationLocation, 0);
        });
}

inline GLuint compileGlsl(GLenum stage, const std::string& text)
{
    const GLuint shader = glCreateShader(stage);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    char log[2048] = "";
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    EXPECT_TRUE(ok) << log << "\n" << text;
    return shader;
}

// The two stages linked, each named vertex input at its attribute index.
inline GLuint linkGlsl(GLuint vs, GLuint fs, const std::map<std::string, GLuint>& attributes)
{
    const GLuint linked = glCreateProgram();
    glAttachShader(linked, vs);
    glAttachShader(linked, fs);
    for (const auto& attribute : attributes)
        glBindAttribLocation(linked, attribute.second, attribute.first.c_str());
    glLinkProgram(linked);
    GLint ok = 0;
    glGetProgramiv(linked, GL_LINK_STATUS, &ok);
    char log[2048] = "";
    glGetProgramInfoLog(linked, sizeof log, nullptr, log);
    EXPECT_TRUE(ok) << log;
    return linked;
}

// The value the GLSL translation of the same front-end module writes.
inline Value runGlsl(const CgProgram& program, const Uniforms& uniforms)
{
    const bool vertex = cgIsVertexProfile(program.getProfile());
    const std::string passVertex = "#version 130\nin vec4 a_POSITION;\nvoid main() { gl_Position = a_POSITION; }\n";
    const std::string passFragment =
        "#version 130\nin vec4 v_TEXCOORD0;\nout vec4 colour;\nvoid main() { colour = v_TEXCOORD0; }\n";
    const GLuint vs = compileGlsl(GL_VERTEX_SHADER, vertex ? toGlsl(program, true) : passVertex);
    const GLuint fs = compileGlsl(GL_FRAGMENT_SHADER, vertex ? passFragment : toGlsl(program, false));
    const GLuint linked = linkGlsl(vs, fs, {{"a_POSITION", 0}});
    glUseProgram(linked);
    for (int i = 0; i < program.getLeafParameterCount(); ++i) {
        const CgParameter& p = program.getLeafParameter(i);
        if (p.variability != CG_VARIABILITY_UNIFORM || !p.referenced || cgIsSamplerType(p.type))
            continue;
        auto it = uniforms.find(p.name);
        if (it == uniforms.end())
            continue;
        const GLint location = glGetUniformLocation(linked, ("G." + p.name).c_str());
        glUniform4fv(location, 1, it->second.data());
    }
    drawQuad(true);
    glUseProgram(0);
    const Value out = readBack();
    glDeleteProgram(linked);
    glDeleteShader(vs);
    glDeleteShader(fs);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return out;
}

} // namespace CgValueProbe
