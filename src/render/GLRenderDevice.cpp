// The OpenGL device: construction, the one-time set-up and the creation of
// device objects.
#include "render/GLRenderDevice.h"

#include "base/log/Log.h"
#include "platform/cg/CgContext.h"
#include "platform/cg/ICgCompiler.h"
#include "render/GLFboRenderTargetManager.h"
#include "render/GLFunctionTable.h"
#include "render/GLIndexBuffer.h"
#include "render/GLTexture.h"
#include "render/GLVertexBuffer.h"
#include "render/GLVertexDeclaration.h"
#include "render/IRenderTexture.h"
#include "render/IRenderWindow.h"
#include "render/RenderMapBudget.h"
#include "render/TextureDesc.h"

#include <GL/glext.h>

#include <algorithm>
#include <string>

// Brings up an OpenGL device and makes its textures, buffers, vertex declarations and render
// textures. initGL() needs a current context and works in a fixed order: read the driver's data,
// judge it, load the entry points, build the render-target manager, then set the base state. The
// creation methods leave their outcome in lastError_, and a refused texture comes back as null.
// Buffers and declarations are registered but not owned, so that the destructor can detach those
// still alive. The three memory totals are static and so common to all devices.
unsigned GLRenderDevice::textureMemory_ = 0;
unsigned GLRenderDevice::vertexBufferMemory_ = 0;
unsigned GLRenderDevice::indexBufferMemory_ = 0;

GLRenderDevice::GLRenderDevice()
{
    textureMemory_ = 0;
    vertexBufferMemory_ = 0;
    indexBufferMemory_ = 0;
}

GLRenderDevice::~GLRenderDevice()
{
    // Declarations and buffers may outlive the device. Detaching them first means that one deleted
    // later does not call into a device that is gone.
    for (GLVertexDeclaration* declaration : declarations_)
        declaration->detachOwner();
    declarations_.clear();
    for (GLVertexBuffer* buffer : vertexBuffers_)
        buffer->detachOwner();
    vertexBuffers_.clear();
    for (GLIndexBuffer* buffer : indexBuffers_)
        buffer->detachOwner();
    indexBuffers_.clear();
    releaseGL();
    compiler_.reset();
    renderTargetFormats_.clear();
}

// Leaves targetManager_ null in either case, which setRenderTarget(), copyFramebufferRect() and
// createRenderTexture() all test for; a second call does nothing.
void GLRenderDevice::releaseGL()
{
    // Another device's manager may have replaced (and so deleted) ours.
    if (targetManager_ && targetManager_ == GLRenderTargetManager::getCurrent())
        delete targetManager_;
    targetManager_ = nullptr;
}

// Stores the flag and nothing else; the work that needs a context waits for initGL().
bool GLRenderDevice::init(bool verbose)
{
    verbose_ = verbose;
    return true;
}

GLDriverInfo GLRenderDevice::gatherDriverInfo()
{
    GLDriverInfo info;
    // glGetString returns null on an error, and a std::string must not be built from a null
    // pointer.
    auto text = [](GLenum name) {
        const GLubyte* value = glGetString(name);
        return std::string(value ? reinterpret_cast<const char*>(value) : "");
    };
    info.vendor = text(GL_VENDOR);
    info.renderer = text(GL_RENDERER);
    info.version = text(GL_VERSION);
    const GLubyte* extensions = glGetString(GL_EXTENSIONS);
    // Tells a driver that returned no string from one that lists no extensions; initGL() logs a
    // missing extension only if there was a string to search.
    info.hasExtensionString = extensions != nullptr;
    if (extensions)
        info.extensions = reinterpret_cast<const char*>(extensions);
    // Points into info.extensions, which therefore must not change until the last lookup below.
    const char* ext = info.extensions.c_str();

    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &info.maxTextureUnits);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &info.maxTextureSize);
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &info.maxCubeMapSize);
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &info.max3DTextureSize);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, info.maxViewportDims);
    // Limits of an extension are asked for only when it is listed: a name unknown to the driver
    // would raise GL_INVALID_ENUM and leave the field as it was.
    if (GLCapabilityUtil::hasExtension(ext, "GL_EXT_framebuffer_object") ||
        GLCapabilityUtil::hasExtension(ext, "GL_ARB_framebuffer_object"))
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &info.maxRenderbufferSize);
    if (GLCapabilityUtil::hasExtension(ext, "GL_EXT_texture_filter_anisotropic"))
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &info.maxAnisotropy);
    glGetIntegerv(GL_STENCIL_BITS, &info.stencilBits);
    glGetIntegerv(GL_MAX_CLIP_PLANES, &info.maxClipPlanes);

    bool arbVertex = GLCapabilityUtil::hasExtension(ext, "GL_ARB_vertex_program");
    bool arbFragment = GLCapabilityUtil::hasExtension(ext, "GL_ARB_fragment_program");
    if (arbFragment)
        glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS_ARB, &info.maxTextureImageUnits);
    // These pointers are needed here already, since the limits are read through glGetProgramivARB;
    // initGL() loads the remaining groups later.
    if (arbVertex || arbFragment) {
        glExt.loadArbPrograms();
        if (arbVertex)
            glExt.glGetProgramivARB(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB,
                                    &info.maxVertexLocalParams);
        if (arbFragment)
            glExt.glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB,
                                    &info.maxFragmentLocalParams);
    }
    if (GLCapabilityUtil::versionAtLeast(info.version.c_str(), 2, 0) ||
        GLCapabilityUtil::hasExtension(ext, "GL_ARB_draw_buffers"))
        glGetIntegerv(GL_MAX_DRAW_BUFFERS_ARB, &info.maxDrawBuffers);
    return info;
}

bool GLRenderDevice::initGL()
{
    // With a separate specular colour the highlight is added after texturing, so a dark texture
    // does not dim it.
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glEnable(GL_COLOR_SUM_EXT);
    glDisable(GL_DITHER);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glFrontFace(GL_CCW);

    GLDriverInfo info = gatherDriverInfo();
    // A refusal ends the set-up here, before further entry points are loaded or the target manager
    // is made.
    if (!GLCapabilityUtil::evaluate(info, verbose_, caps_))
        return false;

    glExt.loadGL12();
    glExt.loadMultitexture();
    if (caps_.version20)
        glExt.loadGL20();
    glExt.loadSecondaryColor();
    glExt.loadBufferObjects();
    // Has to come before the target manager, whose render textures call these functions. The flag
    // says whether the names go without the EXT suffix.
    glExt.loadFramebufferObjects(caps_.framebufferCoreNames);
    if (caps_.supportsFramebufferBlit)
        glExt.loadBlitFramebuffer();
    glExt.loadOcclusionQueries();
    if (caps_.hasStencilTwoSideExt)
        glExt.loadActiveStencilFace();
    if (caps_.hasDrawBuffers)
        glExt.loadDrawBuffers();

    // A limit of 256 yields the argument MaxLocalParams=256.
    vertexCompilerArg_ = "MaxLocalParams=" + std::to_string(caps_.maxVertexLocalParams);
    fragmentCompilerArg_ = "MaxLocalParams=" + std::to_string(caps_.maxFragmentLocalParams);
    // The argument arrays hold bare pointers into the two strings, so they are filled once the
    // strings are final and must be filled again if a string changes.
    vertexCompilerArgs_[0] = vertexCompilerArg_.c_str();
    fragmentCompilerArgs_[0] = fragmentCompilerArg_.c_str();

    targetManager_ = new GLFboRenderTargetManager();
    targetManager_->init(false, this);
    bool depthTextures = GLCapabilityUtil::hasExtension(info.extensions.c_str(), "GL_ARB_depth_texture");
    if (!depthTextures && verbose_ && info.hasExtensionString)
        Log::getInstance() << "    " << "GL_ARB_depth_texture" << " not supported" << "\n";
    // The manager's flag starts as false, so it is read only after its init() has run. The
    // extension and frame-buffer support must hold as well.
    supportsDepthTextureTargets_ = depthTextures && caps_.supportsFBO && targetManager_->supportsDepthTextureTargets();

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glPushMatrix(); // the upper level holds view x world, the lower one the view
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Keeps the cached value equal to the state just sent to OpenGL; the clear depth below is
    // paired with its cache in the same way.
    depthFuncCache_ = CMP_LESS_EQUAL;
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glClearDepth(1.0);
    clearDepthCache_ = 1.0f;
    if (verbose_)
        Log::getInstance() << "OpenGL initialization successful" << "\n";
    initialized_ = true;
    // The font's program is compiled on every start: one worker is begun
    // now, its set-up running while the game loads.
    startShaderCompilers(1);
    return true;
}

// The string belongs to OpenGL and must not be freed. When there is none, the result is an empty
// string, not null.
const char* GLRenderDevice::getRendererString()
{
    const GLubyte* renderer = glGetString(GL_RENDERER);
    return renderer ? reinterpret_cast<const char*>(renderer) : "";
}

// --- render targets ---------------------------------------------------------

int GLRenderDevice::chooseRenderTargetFormat(int depthBits, int stencilBits, const int* candidates, unsigned count)
{
    // The first match wins, so candidates are passed in order of preference. Depth and stencil
    // bits must match exactly: an entry with 24 and 8 bits does not serve a request for 24 and 0.
    for (unsigned i = 0; i < count; ++i)
        if (renderTargetFormats_.count(RenderTargetFormat(candidates[i], depthBits, stencilBits)))
            return candidates[i];
    // Also the answer for an empty candidate list.
    return PF_UNKNOWN;
}

// Records one accepted combination, which chooseRenderTargetFormat() can then find.
void GLRenderDevice::addRenderTargetFormat(int format, int depthBits, int stencilBits)
{
    renderTargetFormats_.insert(RenderTargetFormat(format, depthBits, stencilBits));
}

void GLRenderDevice::setRenderTarget(IRenderTarget* target)
{
    // Null selects the window. With no window either, nothing is bound and currentTarget_ becomes
    // null.
    IRenderTarget* next = target ? target : window_;
    if (targetManager_ && next)
        targetManager_->bindTarget(next);
    currentTarget_ = next;
}

int GLRenderDevice::copyFramebufferRect(IRenderTarget* source, int srcX, int srcY, int srcWidth, int srcHeight,
                                        IRenderTarget* destination, int dstX, int dstY, int dstWidth, int dstHeight)
{
    // Without a manager nothing is copied and the result is 0.
    if (!targetManager_)
        return 0;
    return targetManager_->copyRect(source, srcX, srcY, srcWidth, srcHeight, destination, dstX, dstY, dstWidth,
                                    dstHeight, this);
}

IRenderTexture* GLRenderDevice::createRenderTexture(const RenderTextureDesc& desc)
{
    if (!targetManager_) {
        lastError_ = RDE_UNKNOWN;
        return nullptr;
    }
    IRenderTexture* texture = targetManager_->createRenderTexture(desc, this);
    // A frame-buffer render texture records a failed construction in its own error code, so the
    // code is fetched here, before the object is deleted. Its destructor then returns the pooled
    // buffers it had acquired.
    lastError_ = texture->getLastError();
    if (lastError_ != RDE_NONE) {
        delete texture;
        return nullptr;
    }
    return texture;
}

// --- device objects ---------------------------------------------------------

ITextureObject* GLRenderDevice::createTexture(const TextureDesc& desc)
{
    lastError_ = RDE_NONE;
    // A size past the driver's limit is not always refused by the driver:
    // some write past their own buffers instead.
    int limit = caps_.maxTextureSize;
    if (desc.type == TEX_CUBE)
        limit = caps_.maxCubeMapSize;
    else if (desc.type == TEX_3D)
        limit = caps_.max3DTextureSize;
    // A render target has to meet both limits: 8192 for textures and 4096 for targets gives 4096.
    if (desc.usage & TextureDesc::USAGE_RENDER_TARGET)
        limit = std::min(limit, caps_.maxRenderTargetSize);
    // Only volume textures have a depth to check; for the others desc.depth is ignored and counts
    // as 1.
    const int depth = desc.type == TEX_3D ? desc.depth : 1;
    // Negative sizes are refused along with those above the limit; a size equal to the limit
    // passes, and so does zero.
    if (desc.width < 0 || desc.height < 0 || depth < 0 || desc.width > limit || desc.height > limit ||
        depth > limit) {
        Log::getInstance() << "Error: GLRenderDevice::createTexture, a texture of " << desc.width << " x "
                           << desc.height << " x " << depth << " is beyond the device's largest side of " << limit
                           << "\n";
        lastError_ = RDE_UNKNOWN;
        return nullptr;
    }
    // Every render target of the scene reserves its room here, whoever asks
    // for it; the texture gives it back when it is deleted.
    TextureDesc made = desc;
    // The reservation comes before the texture is made, so a refusal leaves no texture to delete.
    // The same copy of the description is reserved, built from and adopted.
    if (!RenderMapBudget::reserveTarget(made)) {
        lastError_ = RDE_UNKNOWN;
        return nullptr;
    }
    GLTexture* texture = new GLTexture(made, this);
    RenderMapBudget::adoptTarget(texture, made);
    return texture;
}

IVertexBuffer* GLRenderDevice::createVertexBuffer(const VertexBufferDesc& desc)
{
    lastError_ = RDE_NONE;
    GLVertexBuffer* buffer = new GLVertexBuffer(desc, this);
    // Registered without ownership: the device's destructor detaches the buffer but does not
    // delete it.
    vertexBuffers_.insert(buffer);
    return buffer;
}

IIndexBuffer* GLRenderDevice::createIndexBuffer(const IndexBufferDesc& desc)
{
    lastError_ = RDE_NONE;
    GLIndexBuffer* buffer = new GLIndexBuffer(desc, this);
    // The buffer's own destructor calls forgetIndexBuffer(), so whoever holds the buffer simply
    // deletes it.
    indexBuffers_.insert(buffer);
    return buffer;
}

IVertexDeclaration* GLRenderDevice::createVertexDeclaration(const VertexDeclarationDesc& desc)
{
    lastError_ = RDE_NONE;
    GLVertexDeclaration* declaration = new GLVertexDeclaration(desc, this);
    // The device's destructor walks this list to cut each declaration's link to the device.
    declarations_.push_back(declaration);
    return declaration;
}
