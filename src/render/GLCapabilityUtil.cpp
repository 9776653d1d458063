// The OpenGL device's capability decisions over the driver's strings.
#include "render/GLCapabilityUtil.h"

#include "base/log/Log.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

// Turns a driver's strings and limits into the feature set the renderer works with, or refuses the
// driver. evaluate runs the checks in sequence: the version comes first, because many later
// features count as present from a certain version on and only otherwise need an extension.
// Extension tests go through a small functor that searches the list word by word and can log what
// is absent. No GL call is made and no state is kept between calls; apart from the log, the result
// depends on the arguments alone.
bool GLCapabilityUtil::hasExtension(const char* extensions, const char* name)
{
    if (!extensions || !name || !*name)
        return false;
    size_t length = strlen(name);
    const char* p = extensions;
    while (*p) {
        while (*p == ' ')
            ++p;
        const char* end = p;
        while (*end && *end != ' ')
            ++end;
        // Comparing the length as well as the text stops a name from matching a longer one:
        // GL_EXT_texture (14 characters) is not found in GL_EXT_texture3D (16). Trailing blanks
        // give a word of length 0, which cannot match because the name is not empty.
        if (size_t(end - p) == length && strncmp(p, name, length) == 0)
            return true;
        p = end;
    }
    return false;
}

bool GLCapabilityUtil::parseVersion(const char* version, int& major, int& minor)
{
    // Both outputs are written even on failure: "3" returns false with major already 3, so callers
    // must check the result before using them.
    major = minor = 0;
    if (!version || !isdigit(static_cast<unsigned char>(version[0])))
        return false;
    char* end = nullptr;
    major = int(strtol(version, &end, 10));
    if (*end != '.' || !isdigit(static_cast<unsigned char>(end[1])))
        return false;
    // Parsing stops at the first character that is not a digit, so "2.1.2 text" gives 2 and 1. The
    // minor part is a whole number, not a decimal fraction: "1.10" gives 10 and counts as newer
    // than 1.4.
    minor = int(strtol(end + 1, &end, 10));
    return true;
}

bool GLCapabilityUtil::versionAtLeast(const char* version, int major, int minor)
{
    int haveMajor = 0;
    int haveMinor = 0;
    // A version string that cannot be parsed satisfies no requirement, so evaluate rejects such a
    // driver at its first version check.
    if (!parseVersion(version, haveMajor, haveMinor))
        return false;
    return haveMajor > major || (haveMajor == major && haveMinor >= minor);
}

int GLCapabilityUtil::detectVendor(const char* vendor)
{
    std::string upper(vendor ? vendor : "");
    for (char& c : upper)
        c = char(toupper(static_cast<unsigned char>(c)));
    // NVIDIA has to be tested first: "NVIDIA CORPORATION" also contains "ATI", inside
    // "CORPORATION", and would otherwise give 0.
    if (upper.find("NVIDIA") != std::string::npos)
        return 1;
    if (upper.find("ATI") != std::string::npos)
        return 0;
    return 2;
}

namespace {

// One extension test with its "not supported" line.
class ExtensionTester {
public:
    // Keeps a reference to info, so the tester must not outlive it.
    ExtensionTester(const GLDriverInfo& info, bool verbose) : info_(info), verbose_(verbose) {}
    bool operator()(const char* name) const
    {
        if (!info_.hasExtensionString)
            return false;
        if (GLCapabilityUtil::hasExtension(info_.extensions.c_str(), name))
            return true;
        if (verbose_)
            Log::getInstance() << "    " << name << " not supported" << "\n";
        return false;
    }

private:
    const GLDriverInfo& info_;
    bool verbose_;
};

// Returns false on every call, so that evaluate can log its reason and leave in one statement.
bool fail(const char* message)
{
    Log::getInstance() << message << "\n";
    return false;
}

} // namespace

bool GLCapabilityUtil::evaluate(const GLDriverInfo& info, bool verbose, GLCapabilities& out)
{
    Log& log = Log::getInstance();
    ExtensionTester has(info, verbose);
    // Resets results from an earlier call. After a failure, out holds only what was decided up to
    // that point.
    out = GLCapabilities();

    if (verbose) {
        log << "OpenGL Rendersystem" << "\n";
        log << "  Card Vendor: " << info.vendor << "\n";
        log << "  Renderer: " << info.renderer << "\n";
        log << "  Version: " << info.version << "\n";
    }
    out.vendor = detectVendor(info.vendor.c_str());

    const char* version = info.version.c_str();
    if (!versionAtLeast(version, 1, 3)) {
        log << "Version 1.3.0 or better is required. Your version is " << info.version << "\n";
        return false;
    }
    out.version14 = versionAtLeast(version, 1, 4);
    out.version15 = versionAtLeast(version, 1, 5);
    out.version20 = versionAtLeast(version, 2, 0);

    out.numTextureUnits = std::min(info.maxTextureUnits, 8);
    out.maxTextureSize = info.maxTextureSize;
    // An unreported limit (0) falls back to the 2D texture size.
    out.maxCubeMapSize = info.maxCubeMapSize > 0 ? info.maxCubeMapSize : info.maxTextureSize;
    out.max3DTextureSize = info.max3DTextureSize > 0 ? info.max3DTextureSize : info.maxTextureSize;
    out.maxRenderTargetSize = info.maxTextureSize;
    // Limits of 0 count as unreported and are skipped. With textures up to 8192, render buffers up
    // to 4096 and a viewport of 8192 by 8192, the result is 4096.
    for (int limit : {info.maxRenderbufferSize, info.maxViewportDims[0], info.maxViewportDims[1]})
        if (limit > 0 && limit < out.maxRenderTargetSize)
            out.maxRenderTargetSize = limit;
    out.maxAnisotropy = info.maxAnisotropy;

    // The version is tested first, so from 1.4 on the extension is neither searched for nor logged
    // as absent. The other tests that start with a version work the same way.
    out.supportsAutoMipmaps = out.version14 || has("GL_SGIS_generate_mipmap");
    if (!out.supportsAutoMipmaps)
        return fail("GLRenderDevice::initGL: No sgi generate mipmap support!");
    if (!(out.version14 || has("GL_EXT_secondary_color")))
        return fail("GLRenderDevice::initGL: No secondary color support!");

    out.supportsS3TC = has("GL_EXT_texture_compression_s3tc");
    out.supportsVTC = has("GL_NV_texture_compression_vtc");
    out.supportsNPOT = has("GL_ARB_texture_non_power_of_two");

    if (!(out.version15 || has("GL_ARB_vertex_buffer_object")))
        return fail("GLRenderDevice::initGL: No vertex buffer object support!");

    // Without the EXT extension the same functions may still come from the
    // ARB extension; the pointers cannot tell, so its name in the string does.
    if (has("GL_EXT_framebuffer_object")) {
        out.supportsFBO = true;
    } else if (has("GL_ARB_framebuffer_object")) {
        out.supportsFBO = true;
        out.framebufferCoreNames = true;
    } else {
        return fail("GLRenderDevice::initGL: No frame buffer object support!");
    }
    out.supportsFramebufferBlit = has("GL_EXT_framebuffer_blit");

    if (!(out.version15 || has("GL_ARB_occlusion_query")))
        return fail("GLRenderDevice::initGL: No occlusion query support!");

    out.stencilBits = info.stencilBits;
    if (info.stencilBits > 0) {
        out.hasStencil = true;
        // The extension flag is set only below 2.0, so it tells which of the two routes provides
        // two-sided stencil.
        if (out.version20) {
            out.hasTwoSidedStencil = true;
        } else if (has("GL_EXT_stencil_two_side")) {
            out.hasTwoSidedStencil = true;
            out.hasStencilTwoSideExt = true;
        }
        out.hasStencilWrap = out.version14 || has("GL_EXT_stencil_wrap");
    }

    if (has("GL_ARB_vertex_program")) {
        out.hasArbVertexProgram = true;
        if (has("GL_NV_vertex_program2_option")) {
            out.hasNvVertexProgram2Option = true;
            out.vertexProgramLevel = std::max(out.vertexProgramLevel, 2);
        }
        if (has("GL_NV_vertex_program3")) {
            out.hasNvVertexProgram3 = true;
            out.vertexProgramLevel = std::max(out.vertexProgramLevel, 3);
        }
        // Taking the maximum keeps a level of 2 or 3 set by the extensions above; plain ARB
        // support alone gives 1.
        out.vertexProgramLevel = std::max(out.vertexProgramLevel, 1);
    }

    if (has("GL_NV_register_combiners2") && has("GL_NV_texture_shader")) {
        out.hasNvTextureShader = true;
        out.fragmentProgramLevel = std::max(out.fragmentProgramLevel, 1);
    }
    if (has("GL_ATI_fragment_shader")) {
        out.hasAtiFragmentShader = true;
        out.fragmentProgramLevel = std::max(out.fragmentProgramLevel, 2);
        out.maxFragmentLocalParams = std::max(out.maxFragmentLocalParams, 8u);
    }
    if (has("GL_ARB_fragment_program")) {
        out.hasArbFragmentProgram = true;
        // Image units can raise the count found earlier but not lower it, and 8 stays the ceiling:
        // 4 texture units and 16 image units give 8.
        out.numTextureUnits = std::min(std::max(out.numTextureUnits, info.maxTextureImageUnits), 8);
        if (verbose)
            log << "    max_texture_layers: " << out.numTextureUnits << "\n";
        out.fragmentProgramLevel = std::max(out.fragmentProgramLevel, 3);
        out.hasNvFragmentProgramOption = has("GL_NV_fragment_program_option");
        out.hasNvFragmentProgram2 = has("GL_NV_fragment_program2");
    }
    // A negative limit is raised to 0 before the conversion to unsigned, where -1 would become a
    // huge count.
    if (out.hasArbFragmentProgram)
        out.maxFragmentLocalParams = std::max(out.maxFragmentLocalParams, unsigned(std::max(info.maxFragmentLocalParams, 0)));
    if (out.hasArbVertexProgram)
        out.maxVertexLocalParams = std::max(out.maxVertexLocalParams, unsigned(std::max(info.maxVertexLocalParams, 0)));

    // Fragment level 3 comes only from GL_ARB_fragment_program, so the two older fragment paths
    // are recorded but cannot pass this check by themselves.
    if (out.vertexProgramLevel < 1 || out.fragmentProgramLevel < 3)
        return fail("Error: No vertex/fragment shader 2.0 support!");

    if (out.version20 || has("GL_ARB_draw_buffers")) {
        out.hasDrawBuffers = true;
        out.maxDrawBuffers = info.maxDrawBuffers;
    } else {
        out.maxDrawBuffers = 1;
    }
    out.supportsFloatTextures = has("GL_ATI_texture_float") || has("GL_ARB_texture_float");
    out.maxClipPlanes = info.maxClipPlanes;
    return true;
}
