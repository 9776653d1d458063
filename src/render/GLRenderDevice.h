// The OpenGL implementation of IRenderDevice. It leaves the window and the
// display modes to the platform layer (SdlGLRenderDevice); its set-up runs
// once the first window and its OpenGL context exist.
#pragma once

#include "platform/cg/CgTypes.h"
#include "render/GLCapabilityUtil.h"
#include "render/IRenderDevice.h"

#include <GL/gl.h>

#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

class ICgCompiler;
class GLRenderTargetManager;
class GLIndexBuffer;
class GLShader;
class GLVertexBuffer;

class GLVertexDeclaration;

class GLRenderDevice : public IRenderDevice {
public:
    static const unsigned MAX_TEXTURE_UNITS = 8;
    static constexpr unsigned MAX_VERTEX_STREAMS = 4;

    // A (colour PixelFormat, depth bits, stencil bits) combination the
    // frame-buffer objects accept.
    typedef std::tuple<int, int, int> RenderTargetFormat;

    GLRenderDevice();
    ~GLRenderDevice() override;
    GLRenderDevice(const GLRenderDevice&) = delete;
    GLRenderDevice& operator=(const GLRenderDevice&) = delete;

    // Process-wide byte counters, kept by the textures and buffers.
    static unsigned textureMemory_;
    static unsigned vertexBufferMemory_;
    static unsigned indexBufferMemory_;

    bool init(bool verbose) override;
    int getLastError() override { return lastError_; }
    void setLastError(int code) { lastError_ = code; }

    // The one-time OpenGL set-up; needs a current context.
    bool initGL();
    bool isInitialized() const { return initialized_; }
    const GLCapabilities& getCapabilities() const { return caps_; }
    bool isVerbose() const { return verbose_; }

    void setWorldMatrix(const Matrix4& m) override;
    void getWorldMatrix(Matrix4& out) override { out = worldMatrix_; }
    void setViewMatrix(const Matrix4& m) override;
    void getViewMatrix(Matrix4& out) override { out = viewMatrix_; }
    void setProjectionMatrix(const Matrix4& m) override;
    void getProjectionMatrix(Matrix4& out) override { out = projectionMatrix_; }
    bool alwaysTrue() override { return true; }

    void setScissorRect(int x, int y, int width, int height) override;
    void disableScissor() override;

    void enableDepthTest() override;
    void disableDepthTest() override;
    void setDepthFunc(int func) override;
    int getDepthFunc() override { return depthFuncCache_; }
    void enableDepthWrite() override;
    void disableDepthWrite() override;
    void setColorWriteMask(bool r, bool g, bool b, bool a) override;
    void setAlphaTest(int func, float reference) override;

    bool hasStencil() override { return caps_.hasStencil; }
    bool hasTwoSidedStencil() override { return caps_.hasTwoSidedStencil; }
    bool hasStencilWrap() override { return caps_.hasStencilWrap; }
    int getStencilBits() override { return caps_.stencilBits; }
    void enableStencilTest() override;
    void disableStencilTest() override;
    void setStencilOps(int func, int reference, unsigned mask, int stencilFail, int depthFail, int pass,
                       bool twoSided) override;

    int getMaxClipPlanes() override { return caps_.maxClipPlanes; }
    void enableClipPlane(int index) override;
    void disableClipPlane(int index) override;
    void setClipPlane(int index, const float plane[4]) override;

    bool supportsAutoMipmaps() override { return caps_.supportsAutoMipmaps; }
    bool supportsFloatTextures() override { return caps_.supportsFloatTextures; }
    bool supportsS3TC() override { return caps_.supportsS3TC; }
    bool supportsVTC() override { return caps_.supportsVTC; }
    bool supportsNPOT() override { return caps_.supportsNPOT; }
    bool supportsFBO() override { return caps_.supportsFBO; }
    int getNumTextureUnits() override { return caps_.numTextureUnits; }
    int getMaxTextureSize() override { return caps_.maxTextureSize; }
    int getMaxCubeMapSize() override { return caps_.maxCubeMapSize; }
    int getMaxRenderTargetSize() override { return caps_.maxRenderTargetSize; }
    float getMaxAnisotropy() override { return caps_.maxAnisotropy; }
    void setTextureWrap(unsigned unit, int s, int t, int r) override;
    void setTextureBorderColor(unsigned unit, const float rgba[4]) override;
    void setTexture(unsigned unit, ITextureObject* texture) override;
    ITextureObject* getTexture(unsigned unit) override;
    int getMaxDrawBuffers() override { return caps_.maxDrawBuffers; }

    bool supportsDepthTextureTargets() override { return supportsDepthTextureTargets_; }
    int chooseRenderTargetFormat(int depthBits, int stencilBits, const int* candidates, unsigned count) override;
    void setRenderTarget(IRenderTarget* target) override;
    IRenderTarget* getRenderTarget() override { return currentTarget_; }
    int copyFramebufferRect(IRenderTarget* source, int srcX, int srcY, int srcWidth, int srcHeight,
                            IRenderTarget* destination, int dstX, int dstY, int dstWidth, int dstHeight) override;
    // Filled by the render-target manager's probe.
    void addRenderTargetFormat(int format, int depthBits, int stencilBits);
    const std::set<RenderTargetFormat>& getRenderTargetFormats() const { return renderTargetFormats_; }

    int getVertexShaderVersion() override { return caps_.vertexProgramLevel; }
    int getFragmentShaderVersion() override { return caps_.fragmentProgramLevel; }
    unsigned getMaxVertexShaderLocalParams() override { return caps_.maxVertexLocalParams; }
    unsigned getMaxFragmentShaderLocalParams() override { return caps_.maxFragmentLocalParams; }
    void setVertexShader(IShaderObject* program) override;
    void unsetVertexShader() override;
    IShaderObject* getVertexShader() override { return vertexShader_; }
    void setFragmentShader(IShaderObject* program) override;
    void unsetFragmentShader() override;
    IShaderObject* getFragmentShader() override { return fragmentShader_; }
    void applyShaderParameters(bool fragment, IShaderParameters* block) override;
    int getShaderParameterIndex(bool fragment, const char* name) override;
    int setShaderParameterByName(bool fragment, const char* name, const float v[4]) override;
    void setShaderParameter(bool fragment, int index, const float v[4]) override;
    int setShaderParameterArrayByName(bool fragment, const char* name, const float* v, unsigned count) override;
    void setShaderParameterArray(bool fragment, int index, const float* v, unsigned count) override;
    int setShaderMatrixByName(bool fragment, const char* name, const Matrix4& m) override;
    void setShaderMatrix(bool fragment, int index, const Matrix4& m) override;
    // "MaxLocalParams=<limit>" lists (one text and a null) for the program compiler.
    const char* const* getVertexCompilerArgs() const { return vertexCompilerArgs_; }
    const char* const* getFragmentCompilerArgs() const { return fragmentCompilerArgs_; }
    // The compiler profile for a program request on a card with these
    // capabilities; CG_PROFILE_UNKNOWN when it offers none.
    static CgProfile chooseProgramProfile(const ShaderDesc& desc, const GLCapabilities& caps);

    unsigned getMaxVertexStreams() override { return MAX_VERTEX_STREAMS; }
    void setVertexStream(IVertexBuffer* buffer) override;
    void setVertexStreams(IVertexBuffer* const* buffers, unsigned count) override;
    IVertexBuffer* const* getVertexStreams() override { return vertexStreams_; }
    unsigned getNumVertexStreams() override { return numVertexStreams_; }
    void setIndexBuffer(IIndexBuffer* buffer) override;
    IIndexBuffer* getIndexBuffer() override { return indexBuffer_; }

    void setBlendFunc(int source, int destination) override;
    void setFlipCulling(bool flip) override { flipCulling_ = flip; }
    void setCullMode(int mode) override;
    void setFillMode(int mode) override;
    int getFillMode() override { return fillMode_; }
    void setViewport(int x, int y, int width, int height) override;
    Viewport getViewport() override { return viewport_; }
    unsigned getTextureMemory() override { return textureMemory_; }
    unsigned getVertexBufferMemory() override { return vertexBufferMemory_; }
    unsigned getIndexBufferMemory() override { return indexBufferMemory_; }
    void enablePolygonOffset(float factor, float units, bool lines) override;
    void disablePolygonOffset(bool lines) override;
    void setColor(const float rgba[4]) override;
    void setVertexDeclaration(IVertexDeclaration* declaration) override;
    void unsetVertexDeclaration() override;
    void drawPrimitives(unsigned count, unsigned first, int type, unsigned minVertex, unsigned numVertices) override;
    uint32_t packColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) override;
    void flush() override;
    void clearTarget(IRenderTarget* target, int flags, const float* rgba, float depth, int stencil) override;
    void clear(int flags, const float* rgba, float depth, int stencil) override;
    void setDrawBuffer(int buffer) override;
    GLenum getDrawBuffer() const { return drawBuffer_; }
    int getVendor() override { return caps_.vendor; }
    const char* getRendererString() override;
    float reservedValueA() override { return 0.0f; }
    float reservedValueB() override { return 0.0f; }

    IRenderTexture* createRenderTexture(const RenderTextureDesc& desc) override;
    IShaderObject* createShader(const ShaderDesc& desc) override;
    uint64_t submitShader(const ShaderDesc& desc) override;
    IShaderObject* finishShader(uint64_t ticket, const ShaderDesc& desc) override;
    int startShaderCompilers(int count) override;
    // Cg compiles run in worker processes started with command (the worker
    // program and its arguments), up to `workers` side by side, each program
    // given timeLimitMs; a worker's fault fails that program only. An empty
    // command (the default) makes the workers forked copies of this process.
    void setShaderCompilerWorkers(const std::vector<std::string>& command, int workers, int timeLimitMs);
    ICgCompiler* getShaderCompiler();
    const char* getLastProgramString() override { return lastProgramString_.c_str(); }
    ITextureObject* createTexture(const TextureDesc& desc) override;
    IVertexBuffer* createVertexBuffer(const VertexBufferDesc& desc) override;
    IIndexBuffer* createIndexBuffer(const IndexBufferDesc& desc) override;
    IVertexDeclaration* createVertexDeclaration(const VertexDeclarationDesc& desc) override;
    // A declaration being deleted: when it is the current one, its arrays
    // are unbound and the device no longer draws through it.
    void forgetVertexDeclaration(GLVertexDeclaration* declaration);
    // A buffer being deleted: the stream slots and the index binding that
    // hold it are cleared, so no later draw or declaration reads it.
    void forgetVertexBuffer(GLVertexBuffer* buffer);
    void forgetIndexBuffer(GLIndexBuffer* buffer);

    void setUserPrimitiveColor(float r, float g, float b, float a) override;
    void drawLines(const float* positions, int positionStride, const float* colors, int colorStride,
                   unsigned lineCount, float width) override;
    void drawPoints(const float* positions, int positionStride, const float* colors, int colorStride,
                    unsigned pointCount, float size) override;
    void drawUserPrimitives(const float* positions, int positionStride, const float* colors, int colorStride,
                            int type, unsigned vertexCount) override;

    GLRenderTargetManager* getTargetManager() { return targetManager_; }
    IRenderWindow* getWindow() { return window_; }

protected:
    // Deletes what needs the OpenGL context (the render-target manager);
    // safe to call twice. Platform devices call it before the context goes.
    void releaseGL();
    // Reads what the driver reports into the record the decisions take.
    GLDriverInfo gatherDriverInfo();
    // Whether the current winding is inverted (flipped target XOR flipped culling).
    bool isWindingInverted();
    void setPointSize(float size);
    void applyStencilFace(GLenum face, int func, int reference, unsigned mask, int stencilFail, int depthFail,
                          int pass, bool swap);
    GLShader* programSlot(bool fragment);
    IShaderObject* compileShader(const ShaderDesc& desc);
    IShaderObject* completeShader(uint64_t ticket, const ShaderDesc& desc);

    int lastError_ = 0;
    bool verbose_ = false;
    bool initialized_ = false;
    GLRenderTargetManager* targetManager_ = nullptr; // owned
    IRenderWindow* window_ = nullptr;                // owned by the device's owner
    Matrix4 worldMatrix_;
    Matrix4 viewMatrix_;
    Matrix4 projectionMatrix_;
    bool depthWriteCache_ = true;
    float clearDepthCache_ = 1.0f;
    int depthFuncCache_ = CMP_LESS;
    bool colorMaskCache_[4] = {true, true, true, true};
    int blendSourceCache_ = BLEND_ONE;
    int blendDestinationCache_ = BLEND_ZERO;
    GLCapabilities caps_;
    ITextureObject* boundTextures_[MAX_TEXTURE_UNITS] = {};
    GLenum unitTargets_[MAX_TEXTURE_UNITS] = {};
    bool supportsDepthTextureTargets_ = false;
    std::set<RenderTargetFormat> renderTargetFormats_;
    IRenderTarget* currentTarget_ = nullptr;
    unsigned numVertexStreams_ = 0;
    IVertexBuffer* vertexStreams_[MAX_VERTEX_STREAMS] = {};
    IIndexBuffer* indexBuffer_ = nullptr;
    IVertexDeclaration* vertexDeclaration_ = nullptr;
    // Every declaration this device made and that still lives; a device
    // that goes first detaches them, so they never call into it.
    std::vector<GLVertexDeclaration*> declarations_;
    // The same for the buffers (many of them live at once: sets).
    std::unordered_set<GLVertexBuffer*> vertexBuffers_;
    std::unordered_set<GLIndexBuffer*> indexBuffers_;
    int fillMode_ = FILL_SOLID;
    float userPrimitiveColor_[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    IShaderObject* vertexShader_ = nullptr;
    IShaderObject* fragmentShader_ = nullptr;
    std::string vertexCompilerArg_;
    std::string fragmentCompilerArg_;
    const char* vertexCompilerArgs_[2] = {nullptr, nullptr};
    const char* fragmentCompilerArgs_[2] = {nullptr, nullptr};
    std::string lastProgramString_;
    // Made on the first compilation. A unique_ptr, so that destroying it
    // where ICgCompiler is incomplete fails to build instead of skipping the
    // pool's destructor (its worker processes, pipes and threads).
    std::unique_ptr<ICgCompiler> compiler_;
    std::vector<std::string> workerCommand_;
    int workerCount_ = 1;
    int workerTimeLimitMs_ = 0;
    bool flipCulling_ = false;
    Viewport viewport_;
    bool pointSizeKnown_ = false; // the first point-size request always reaches OpenGL
    float pointSizeCache_ = 0.0f;
    GLenum drawBuffer_ = GL_BACK;
};
