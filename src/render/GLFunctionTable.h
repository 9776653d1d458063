// The OpenGL entry points the device loads at run time, process-wide. A
// pointer from SDL_GL_GetProcAddress is never proof of support (it is
// non-null for names the driver lacks): callers decide from the extension
// string and only then call through the table.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

// Lists the run-time OpenGL functions as macros of (pointer type, name) pairs and builds the table
// struct from them. Each list takes another macro X and applies it to its pairs: in the struct X
// declares a null pointer member, while in the loaders it fetches the address. Adding a pair to a
// list therefore gives both the member and its loading, except for the single functions, which
// have hand-written loaders. A group's loader must run before its pointers are called.
#define ORV_GL_MULTITEXTURE_FUNCTIONS(X)                                        \
    X(PFNGLACTIVETEXTUREARBPROC, glActiveTextureARB)                            \
    X(PFNGLCLIENTACTIVETEXTUREARBPROC, glClientActiveTextureARB)                \
    X(PFNGLCOMPRESSEDTEXIMAGE1DARBPROC, glCompressedTexImage1DARB)              \
    X(PFNGLCOMPRESSEDTEXIMAGE2DARBPROC, glCompressedTexImage2DARB)              \
    X(PFNGLCOMPRESSEDTEXIMAGE3DARBPROC, glCompressedTexImage3DARB)              \
    X(PFNGLGETCOMPRESSEDTEXIMAGEARBPROC, glGetCompressedTexImageARB)

// Volume-texture upload and ranged drawing came with OpenGL 1.2. initGL() loads them once the
// driver has been accepted, with no further version test.
#define ORV_GL_12_FUNCTIONS(X)                                                   \
    X(PFNGLTEXIMAGE3DPROC, glTexImage3D)                                        \
    X(PFNGLTEXSUBIMAGE3DPROC, glTexSubImage3D)                                  \
    X(PFNGLDRAWRANGEELEMENTSPROC, glDrawRangeElements)

// Stencil state per face, and separate blend equations for colour and alpha. initGL() loads them
// when caps_.version20 is set; otherwise they stay null.
#define ORV_GL_20_FUNCTIONS(X)                                                   \
    X(PFNGLSTENCILFUNCSEPARATEPROC, glStencilFuncSeparate)                      \
    X(PFNGLSTENCILMASKSEPARATEPROC, glStencilMaskSeparate)                      \
    X(PFNGLSTENCILOPSEPARATEPROC, glStencilOpSeparate)                          \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)

// Keeping even one function as a list lets the common declaring and loading macros serve it.
#define ORV_GL_SECONDARY_COLOR_FUNCTIONS(X)                                      \
    X(PFNGLSECONDARYCOLORPOINTEREXTPROC, glSecondaryColorPointerEXT)

// GLIndexBuffer goes through these for creation, mapping and transfer, so loadBufferObjects() has
// to run before the first buffer is made.
#define ORV_GL_BUFFER_FUNCTIONS(X)                                               \
    X(PFNGLBINDBUFFERARBPROC, glBindBufferARB)                                  \
    X(PFNGLBUFFERDATAARBPROC, glBufferDataARB)                                  \
    X(PFNGLBUFFERSUBDATAARBPROC, glBufferSubDataARB)                            \
    X(PFNGLDELETEBUFFERSARBPROC, glDeleteBuffersARB)                            \
    X(PFNGLGENBUFFERSARBPROC, glGenBuffersARB)                                  \
    X(PFNGLGETBUFFERPARAMETERIVARBPROC, glGetBufferParameterivARB)              \
    X(PFNGLGETBUFFERPOINTERVARBPROC, glGetBufferPointervARB)                    \
    X(PFNGLGETBUFFERSUBDATAARBPROC, glGetBufferSubDataARB)                      \
    X(PFNGLISBUFFERARBPROC, glIsBufferARB)                                      \
    X(PFNGLMAPBUFFERARBPROC, glMapBufferARB)                                    \
    X(PFNGLUNMAPBUFFERARBPROC, glUnmapBufferARB)

// Names here keep their EXT ending, because loading under the core names works by stripping it.
// The members are called by the EXT name in both cases, and loadFramebufferObjects() returns false
// if a single one is null.
#define ORV_GL_FRAMEBUFFER_FUNCTIONS(X)                                          \
    X(PFNGLISRENDERBUFFEREXTPROC, glIsRenderbufferEXT)                          \
    X(PFNGLBINDRENDERBUFFEREXTPROC, glBindRenderbufferEXT)                      \
    X(PFNGLDELETERENDERBUFFERSEXTPROC, glDeleteRenderbuffersEXT)                \
    X(PFNGLGENRENDERBUFFERSEXTPROC, glGenRenderbuffersEXT)                      \
    X(PFNGLRENDERBUFFERSTORAGEEXTPROC, glRenderbufferStorageEXT)                \
    X(PFNGLGETRENDERBUFFERPARAMETERIVEXTPROC, glGetRenderbufferParameterivEXT)  \
    X(PFNGLISFRAMEBUFFEREXTPROC, glIsFramebufferEXT)                            \
    X(PFNGLBINDFRAMEBUFFEREXTPROC, glBindFramebufferEXT)                        \
    X(PFNGLDELETEFRAMEBUFFERSEXTPROC, glDeleteFramebuffersEXT)                  \
    X(PFNGLGENFRAMEBUFFERSEXTPROC, glGenFramebuffersEXT)                        \
    X(PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, glCheckFramebufferStatusEXT)          \
    X(PFNGLFRAMEBUFFERTEXTURE1DEXTPROC, glFramebufferTexture1DEXT)              \
    X(PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, glFramebufferTexture2DEXT)              \
    X(PFNGLFRAMEBUFFERTEXTURE3DEXTPROC, glFramebufferTexture3DEXT)              \
    X(PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC, glFramebufferRenderbufferEXT)        \
    X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVEXTPROC, glGetFramebufferAttachmentParameterivEXT) \
    X(PFNGLGENERATEMIPMAPEXTPROC, glGenerateMipmapEXT)

// Begin and end bracket the draws whose passing samples are counted; the result is then read
// through the query object getters.
#define ORV_GL_QUERY_FUNCTIONS(X)                                                \
    X(PFNGLBEGINQUERYARBPROC, glBeginQueryARB)                                  \
    X(PFNGLDELETEQUERIESARBPROC, glDeleteQueriesARB)                            \
    X(PFNGLENDQUERYARBPROC, glEndQueryARB)                                      \
    X(PFNGLGENQUERIESARBPROC, glGenQueriesARB)                                  \
    X(PFNGLGETQUERYOBJECTIVARBPROC, glGetQueryObjectivARB)                      \
    X(PFNGLGETQUERYOBJECTUIVARBPROC, glGetQueryObjectuivARB)                    \
    X(PFNGLGETQUERYIVARBPROC, glGetQueryivARB)                                  \
    X(PFNGLISQUERYARBPROC, glIsQueryARB)

// Assembly vertex and fragment programs with their parameters. gatherDriverInfo() loads this group
// ahead of the others because it needs glGetProgramivARB to ask for the local-parameter limits.
#define ORV_GL_ARB_PROGRAM_FUNCTIONS(X)                                          \
    X(PFNGLVERTEXATTRIBPOINTERARBPROC, glVertexAttribPointerARB)                \
    X(PFNGLENABLEVERTEXATTRIBARRAYARBPROC, glEnableVertexAttribArrayARB)        \
    X(PFNGLDISABLEVERTEXATTRIBARRAYARBPROC, glDisableVertexAttribArrayARB)      \
    X(PFNGLPROGRAMSTRINGARBPROC, glProgramStringARB)                            \
    X(PFNGLBINDPROGRAMARBPROC, glBindProgramARB)                                \
    X(PFNGLDELETEPROGRAMSARBPROC, glDeleteProgramsARB)                          \
    X(PFNGLGENPROGRAMSARBPROC, glGenProgramsARB)                                \
    X(PFNGLPROGRAMENVPARAMETER4FVARBPROC, glProgramEnvParameter4fvARB)          \
    X(PFNGLPROGRAMLOCALPARAMETER4FARBPROC, glProgramLocalParameter4fARB)        \
    X(PFNGLPROGRAMLOCALPARAMETER4FVARBPROC, glProgramLocalParameter4fvARB)      \
    X(PFNGLGETPROGRAMLOCALPARAMETERFVARBPROC, glGetProgramLocalParameterfvARB)  \
    X(PFNGLGETPROGRAMIVARBPROC, glGetProgramivARB)                              \
    X(PFNGLGETPROGRAMSTRINGARBPROC, glGetProgramStringARB)                      \
    X(PFNGLISPROGRAMARBPROC, glIsProgramARB)

// These are declared through the list but loaded one by one, as each depends on a different
// capability. A new entry needs its own loader as well.
#define ORV_GL_SINGLE_FUNCTIONS(X)                                               \
    X(PFNGLBLITFRAMEBUFFEREXTPROC, glBlitFramebufferEXT)                        \
    X(PFNGLACTIVESTENCILFACEEXTPROC, glActiveStencilFaceEXT)                    \
    X(PFNGLDRAWBUFFERSARBPROC, glDrawBuffersARB)

// All pointers begin as null, so a null test tells whether an optional function was loaded at all;
// GLFboRenderTexture::bind() does this with glDrawBuffersARB before it falls back to a single
// buffer.
struct GLFunctionTable {
// Turns a pair such as (PFNGLDRAWBUFFERSARBPROC, glDrawBuffersARB) into a member declaration with
// a null initialiser. It is undefined after the last list so that it does not leak into including
// files.
#define ORV_GL_DECLARE(type, name) type name = nullptr;
    // Each list has to be expanded here once, or its loader would name members that do not exist.
    ORV_GL_MULTITEXTURE_FUNCTIONS(ORV_GL_DECLARE)
    ORV_GL_12_FUNCTIONS(ORV_GL_DECLARE)
    ORV_GL_20_FUNCTIONS(ORV_GL_DECLARE)
    ORV_GL_SECONDARY_COLOR_FUNCTIONS(ORV_GL_DECLARE)
    ORV_GL_BUFFER_FUNCTIONS(ORV_GL_DECLARE)
    ORV_GL_FRAMEBUFFER_FUNCTIONS(ORV_GL_DECLARE)
    ORV_GL_QUERY_FUNCTIONS(ORV_GL_DECLARE)
    ORV_GL_ARB_PROGRAM_FUNCTIONS(ORV_GL_DECLARE)
    ORV_GL_SINGLE_FUNCTIONS(ORV_GL_DECLARE)
#undef ORV_GL_DECLARE

    // Whether the OpenGL 2.0 separate-stencil group was loaded.
    bool separateStencilLoaded = false;

    // Each needs a current OpenGL context.
    void loadMultitexture();
    void loadGL12();
    // Also sets separateStencilLoaded, without testing the pointers, so the version check has to
    // come before the call.
    void loadGL20();
    void loadSecondaryColor();
    void loadBufferObjects();
    // coreNames: load the frame-buffer group under the names of
    // GL_ARB_framebuffer_object (the same functions without the EXT suffix).
    // Returns whether every pointer came back non-null.
    bool loadFramebufferObjects(bool coreNames);
    void loadOcclusionQueries();
    void loadArbPrograms();
    // Called when caps_.supportsFramebufferBlit is set; otherwise the blit pointer stays null.
    void loadBlitFramebuffer();
    // Fetches the call that selects which face later stencil calls affect under the two-sided
    // stencil extension; used when caps_.hasStencilTwoSideExt is set.
    void loadActiveStencilFace();
    // Called when caps_.hasDrawBuffers is set. Without it a render texture writes to one colour
    // buffer.
    void loadDrawBuffers();
};

// The loaded entry points, shared by every device object.
extern GLFunctionTable glExt;
