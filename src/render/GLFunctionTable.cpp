// Loading of the run-time OpenGL entry points through SDL.
#include "render/GLFunctionTable.h"

#include <SDL.h>

#include <string>

// Fills the shared table of OpenGL pointers, one group of functions per loader, by asking SDL for
// each name. Most names come from the list macros in the header, so a member and the string looked
// up for it cannot drift apart. The caller decides beforehand which groups the driver supports;
// apart from the frame-buffer group, the loaders report nothing back.
GLFunctionTable glExt;

namespace {

template <typename T>
void loadProc(T& slot, const char* name)
{
    slot = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
}

// The ARB frame-buffer functions carry the EXT names minus the suffix.
template <typename T>
void loadProcWithoutSuffix(T& slot, const char* name)
{
    // glBindFramebufferEXT is looked up as glBindFramebuffer but still stored in the EXT slot, so
    // callers use one name for both variants. A name without the suffix is looked up unchanged.
    std::string core(name);
    if (core.size() > 3 && core.compare(core.size() - 3, 3, "EXT") == 0)
        core.resize(core.size() - 3);
    slot = reinterpret_cast<T>(SDL_GL_GetProcAddress(core.c_str()));
}

} // namespace

// The # operator turns the member's name into the string to look up.
#define ORV_GL_LOAD(type, name) loadProc(name, #name);

void GLFunctionTable::loadMultitexture() { ORV_GL_MULTITEXTURE_FUNCTIONS(ORV_GL_LOAD) }
void GLFunctionTable::loadGL12() { ORV_GL_12_FUNCTIONS(ORV_GL_LOAD) }
void GLFunctionTable::loadGL20()
{
    ORV_GL_20_FUNCTIONS(ORV_GL_LOAD)
    separateStencilLoaded = true;
}
void GLFunctionTable::loadSecondaryColor() { ORV_GL_SECONDARY_COLOR_FUNCTIONS(ORV_GL_LOAD) }
void GLFunctionTable::loadBufferObjects() { ORV_GL_BUFFER_FUNCTIONS(ORV_GL_LOAD) }
void GLFunctionTable::loadOcclusionQueries() { ORV_GL_QUERY_FUNCTIONS(ORV_GL_LOAD) }
void GLFunctionTable::loadArbPrograms() { ORV_GL_ARB_PROGRAM_FUNCTIONS(ORV_GL_LOAD) }
void GLFunctionTable::loadBlitFramebuffer() { loadProc(glBlitFramebufferEXT, "glBlitFramebufferEXT"); }
void GLFunctionTable::loadActiveStencilFace() { loadProc(glActiveStencilFaceEXT, "glActiveStencilFaceEXT"); }
void GLFunctionTable::loadDrawBuffers() { loadProc(glDrawBuffersARB, "glDrawBuffersARB"); }

bool GLFunctionTable::loadFramebufferObjects(bool coreNames)
{
    // Every entry is fetched even after one has come back null, since the load stands before the
    // && that gathers the result.
    bool all = true;
#define ORV_GL_LOAD_FBO(type, name)                                                                          \
    if (coreNames)                                                                                           \
        loadProcWithoutSuffix(name, #name);                                                                  \
    else                                                                                                     \
        loadProc(name, #name);                                                                               \
    all = all && name != nullptr;
    ORV_GL_FRAMEBUFFER_FUNCTIONS(ORV_GL_LOAD_FBO)
#undef ORV_GL_LOAD_FBO
    return all;
}

#undef ORV_GL_LOAD
