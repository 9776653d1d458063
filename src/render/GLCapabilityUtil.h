// The capability decisions of the OpenGL device as functions of what the
// driver reports (version, vendor and extension strings, a few limits), so
// they can be checked against any driver's strings without one.
#pragma once

#include <string>

// What the driver reports, gathered before the decision.
struct GLDriverInfo {
    std::string vendor;
    std::string renderer;
    std::string version;
    bool hasExtensionString = false; // false: every extension counts as absent
    std::string extensions;
    int maxTextureUnits = 0;         // GL_MAX_TEXTURE_UNITS
    int maxTextureImageUnits = 0;    // GL_MAX_TEXTURE_IMAGE_UNITS_ARB
    int maxTextureSize = 0;
    int maxCubeMapSize = 0;          // GL_MAX_CUBE_MAP_TEXTURE_SIZE
    int max3DTextureSize = 0;        // GL_MAX_3D_TEXTURE_SIZE
    int maxRenderbufferSize = 0;     // GL_MAX_RENDERBUFFER_SIZE of the frame-buffer extension
    int maxViewportDims[2] = {0, 0}; // GL_MAX_VIEWPORT_DIMS
    float maxAnisotropy = 1.0f;
    int stencilBits = 0;             // of the window
    int maxVertexLocalParams = 0;    // GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB of vertex programs
    int maxFragmentLocalParams = 0;  // the same of fragment programs
    int maxDrawBuffers = 1;          // GL_MAX_DRAW_BUFFERS_ARB
    int maxClipPlanes = 0;
};

// What the decision found; the device copies it into its fields.
struct GLCapabilities {
    int vendor = 2; // Vendor
    bool version14 = false, version15 = false, version20 = false;
    int numTextureUnits = 0;
    int maxTextureSize = 0;
    // The largest side of a cube face and of a 3D texture (a reported 0
    // means the largest texture's), and of a render target: a colour
    // texture with its depth buffer and viewport, so the smallest of the
    // three limits.
    int maxCubeMapSize = 0;
    int max3DTextureSize = 0;
    int maxRenderTargetSize = 0;
    float maxAnisotropy = 1.0f;
    bool supportsAutoMipmaps = false;
    bool supportsS3TC = false, supportsVTC = false, supportsNPOT = false;
    bool supportsFBO = false;
    bool framebufferCoreNames = false; // the frame-buffer group comes from GL_ARB_framebuffer_object
    bool supportsFramebufferBlit = false;
    bool hasStencil = false, hasTwoSidedStencil = false, hasStencilWrap = false;
    bool hasStencilTwoSideExt = false; // GL_EXT_stencil_two_side was tested and found
    int stencilBits = 0;
    bool hasArbVertexProgram = false, hasNvVertexProgram2Option = false, hasNvVertexProgram3 = false;
    bool hasNvTextureShader = false, hasAtiFragmentShader = false, hasArbFragmentProgram = false;
    bool hasNvFragmentProgramOption = false, hasNvFragmentProgram2 = false;
    int vertexProgramLevel = 0, fragmentProgramLevel = 0;
    unsigned maxVertexLocalParams = 0, maxFragmentLocalParams = 0;
    bool hasDrawBuffers = false;
    int maxDrawBuffers = 1;
    bool supportsFloatTextures = false;
    int maxClipPlanes = 0;
};

class GLCapabilityUtil {
public:
    // Whole-word, case-sensitive search of a blank-separated list.
    static bool hasExtension(const char* extensions, const char* name);
    // "major.minor[.release][ text]"; false when it does not start that way.
    static bool parseVersion(const char* version, int& major, int& minor);
    static bool versionAtLeast(const char* version, int major, int minor);
    // Case-insensitive substring search: "NVIDIA" (1), else "ATI" (0), else 2.
    static int detectVendor(const char* vendor);

    // The set-up decisions in their order, writing the capability log when
    // verbose (the "not supported" lines included). On a failure its message
    // goes to the log and the result is false.
    static bool evaluate(const GLDriverInfo& info, bool verbose, GLCapabilities& out);
};
