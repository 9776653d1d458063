// The one abstract render device everything draws through, and the device
// objects it creates. Objects the device creates belong to the caller, who
// deletes them before the device; a creation failure is a null result with a
// code in getLastError. Main thread only.
#pragma once

#include "base/3d/PixelFormat.h"
#include "base/math/Matrix4.h"
#include "render/RenderTypes.h"

#include <cstdint>

struct TextureDesc;
struct VertexBufferDesc;
struct IndexBufferDesc;
struct VertexDeclarationDesc;
struct ShaderDesc;
struct RenderTextureDesc;
struct RenderWindowSettings;
class IRenderTarget;
class IRenderWindow;
class IRenderTexture;
class ITextureObject;
class IVertexBuffer;
class IIndexBuffer;
class IVertexDeclaration;
class IShaderObject;
class IShaderParameters;

class IRenderDevice {
public:
    virtual ~IRenderDevice() {}

    // The text of a RenderDeviceError code.
    static const char* getErrorText(int code);

    virtual bool init(bool verbose) = 0;
    virtual int getLastError() = 0;

    virtual void setWorldMatrix(const Matrix4& m) = 0;
    virtual void getWorldMatrix(Matrix4& out) = 0;
    virtual void setViewMatrix(const Matrix4& m) = 0;
    virtual void getViewMatrix(Matrix4& out) = 0;
    virtual void setProjectionMatrix(const Matrix4& m) = 0;
    virtual void getProjectionMatrix(Matrix4& out) = 0;
    virtual bool alwaysTrue() = 0;

    // Rectangles measure y from the top of the current render target.
    virtual void setScissorRect(int x, int y, int width, int height) = 0;
    virtual void disableScissor() = 0;

    virtual void enableDepthTest() = 0;
    virtual void disableDepthTest() = 0;
    virtual void setDepthFunc(int func) = 0; // CompareFunc
    virtual int getDepthFunc() = 0;
    virtual void enableDepthWrite() = 0;
    virtual void disableDepthWrite() = 0;
    virtual void setColorWriteMask(bool r, bool g, bool b, bool a) = 0;
    virtual void setAlphaTest(int func, float reference) = 0;

    virtual bool hasStencil() = 0;
    virtual bool hasTwoSidedStencil() = 0;
    virtual bool hasStencilWrap() = 0;
    virtual int getStencilBits() = 0;
    virtual void enableStencilTest() = 0;
    virtual void disableStencilTest() = 0;
    virtual void setStencilOps(int func, int reference, unsigned mask, int stencilFail, int depthFail, int pass,
                               bool twoSided) = 0;

    virtual int getMaxClipPlanes() = 0;
    virtual void enableClipPlane(int index) = 0;
    virtual void disableClipPlane(int index) = 0;
    // Points with a*x + b*y + c*z >= d are kept.
    virtual void setClipPlane(int index, const float plane[4]) = 0;

    virtual bool supportsAutoMipmaps() = 0;
    virtual bool supportsFloatTextures() = 0;
    virtual bool supportsS3TC() = 0;
    virtual bool supportsVTC() = 0;
    virtual bool supportsNPOT() = 0;
    virtual bool supportsFBO() = 0;
    virtual int getNumTextureUnits() = 0; // at most 8
    virtual int getMaxTextureSize() = 0;
    // The largest side of a cube-map face, and of a texture that is to be
    // a render target (with the depth buffer and viewport that go with it);
    // a device that tells no more gives its largest texture's.
    virtual int getMaxCubeMapSize() { return getMaxTextureSize(); }
    virtual int getMaxRenderTargetSize() { return getMaxTextureSize(); }
    virtual float getMaxAnisotropy() = 0;
    virtual void setTextureWrap(unsigned unit, int s, int t, int r) = 0;
    virtual void setTextureBorderColor(unsigned unit, const float rgba[4]) = 0;
    virtual void setTexture(unsigned unit, ITextureObject* texture) = 0; // null unbinds
    virtual ITextureObject* getTexture(unsigned unit) = 0;
    virtual int getMaxDrawBuffers() = 0;

    virtual bool supportsDepthTextureTargets() = 0;
    virtual int chooseRenderTargetFormat(int depthBits, int stencilBits, const int* candidates,
                                         unsigned count) = 0; // PixelFormat, PF_UNKNOWN when none fits
    virtual void setRenderTarget(IRenderTarget* target) = 0; // null = the window
    virtual IRenderTarget* getRenderTarget() = 0;
    virtual int copyFramebufferRect(IRenderTarget* source, int srcX, int srcY, int srcWidth, int srcHeight,
                                    IRenderTarget* destination, int dstX, int dstY, int dstWidth,
                                    int dstHeight) = 0;

    virtual int getVertexShaderVersion() = 0;   // 0 to 3
    virtual int getFragmentShaderVersion() = 0; // 0 to 3
    virtual unsigned getMaxVertexShaderLocalParams() = 0;
    virtual unsigned getMaxFragmentShaderLocalParams() = 0;
    virtual void setVertexShader(IShaderObject* program) = 0; // non-null
    virtual void unsetVertexShader() = 0;
    virtual IShaderObject* getVertexShader() = 0;
    virtual void setFragmentShader(IShaderObject* program) = 0; // non-null
    virtual void unsetFragmentShader() = 0;
    virtual IShaderObject* getFragmentShader() = 0;
    virtual void applyShaderParameters(bool fragment, IShaderParameters* block) = 0;
    virtual int getShaderParameterIndex(bool fragment, const char* name) = 0; // -1 when absent
    virtual int setShaderParameterByName(bool fragment, const char* name, const float v[4]) = 0;
    virtual void setShaderParameter(bool fragment, int index, const float v[4]) = 0;
    virtual int setShaderParameterArrayByName(bool fragment, const char* name, const float* v, unsigned count) = 0;
    virtual void setShaderParameterArray(bool fragment, int index, const float* v, unsigned count) = 0;
    virtual int setShaderMatrixByName(bool fragment, const char* name, const Matrix4& m) = 0;
    virtual void setShaderMatrix(bool fragment, int index, const Matrix4& m) = 0;

    virtual unsigned getMaxVertexStreams() = 0; // 4
    virtual void setVertexStream(IVertexBuffer* buffer) = 0;
    virtual void setVertexStreams(IVertexBuffer* const* buffers, unsigned count) = 0;
    virtual IVertexBuffer* const* getVertexStreams() = 0;
    virtual unsigned getNumVertexStreams() = 0;
    virtual void setIndexBuffer(IIndexBuffer* buffer) = 0;
    virtual IIndexBuffer* getIndexBuffer() = 0;

    virtual void setBlendFunc(int source, int destination) = 0; // BlendFactor each
    virtual void setFlipCulling(bool flip) = 0;
    virtual void setCullMode(int mode) = 0; // CullMode
    virtual void setFillMode(int mode) = 0; // FillMode
    virtual int getFillMode() = 0;
    virtual void setViewport(int x, int y, int width, int height) = 0; // y from the top
    virtual Viewport getViewport() = 0;                                  // y from the bottom
    virtual unsigned getTextureMemory() = 0;
    virtual unsigned getVertexBufferMemory() = 0;
    virtual unsigned getIndexBufferMemory() = 0;
    virtual void enablePolygonOffset(float factor, float units, bool lines) = 0;
    virtual void disablePolygonOffset(bool lines) = 0;
    virtual void setColor(const float rgba[4]) = 0;
    virtual void setVertexDeclaration(IVertexDeclaration* declaration) = 0;
    virtual void unsetVertexDeclaration() = 0;
    // The last two integers are a vertex range that callers pass and this device ignores.
    virtual void drawPrimitives(unsigned count, unsigned first, int type, unsigned minVertex,
                                unsigned numVertices) = 0;
    virtual uint32_t packColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) = 0;
    virtual void flush() = 0;
    virtual void clearTarget(IRenderTarget* target, int flags, const float* rgba, float depth, int stencil) = 0;
    virtual void clear(int flags, const float* rgba, float depth, int stencil) = 0; // ClearFlags
    virtual void setDrawBuffer(int buffer) = 0; // 1 back left, 2 back right, other back
    virtual int getVendor() = 0;                // Vendor
    virtual const char* getRendererString() = 0;
    virtual float reservedValueA() = 0; // always 0
    virtual float reservedValueB() = 0; // always 0

    virtual IRenderWindow* createRenderWindow(const RenderWindowSettings& settings) = 0;
    virtual IRenderTexture* createRenderTexture(const RenderTextureDesc& desc) = 0;
    virtual IShaderObject* createShader(const ShaderDesc& desc) = 0;
    // Starts compiling Cg source (kind 0) in the background where the device
    // can; the ticket (0: nothing started) goes to finishShader with the same
    // descriptor, which then does what createShader does. Lets callers
    // compile several programs side by side and wait only for the one they
    // need.
    virtual uint64_t submitShader(const ShaderDesc& desc)
    {
        (void)desc;
        return 0;
    }
    virtual IShaderObject* finishShader(uint64_t ticket, const ShaderDesc& desc)
    {
        (void)ticket;
        return createShader(desc);
    }
    // Starts up to count compile workers ahead of the first compilation
    // (where the device has them), so that their one-time set-up overlaps
    // the game's loading; gives how many run.
    virtual int startShaderCompilers(int count)
    {
        (void)count;
        return 0;
    }
    virtual const char* getLastProgramString() = 0;
    virtual ITextureObject* createTexture(const TextureDesc& desc) = 0;
    virtual IVertexBuffer* createVertexBuffer(const VertexBufferDesc& desc) = 0;
    virtual IIndexBuffer* createIndexBuffer(const IndexBufferDesc& desc) = 0;
    virtual IVertexDeclaration* createVertexDeclaration(const VertexDeclarationDesc& desc) = 0;

    virtual void setUserPrimitiveColor(float r, float g, float b, float a) = 0;
    virtual void drawLines(const float* positions, int positionStride, const float* colors, int colorStride,
                           unsigned lineCount, float width) = 0;
    virtual void drawPoints(const float* positions, int positionStride, const float* colors, int colorStride,
                            unsigned pointCount, float size) = 0;
    virtual void drawUserPrimitives(const float* positions, int positionStride, const float* colors,
                                    int colorStride, int type, unsigned vertexCount) = 0;

    virtual unsigned getNumDisplayModes() = 0;
    // Index -1 gives the desktop; an index outside the list gives 0 x 0.
    virtual void getDisplayMode(int index, int& width, int& height) = 0;
};
