// A render device that draws nothing and "compiles" programs from a table,
// so shader code can be tested without a GPU: Cg source gives a program
// with the parameter and sampler names set on the device, assembly the
// names that the cache file hands to it.
#pragma once

#include "render/IRenderDevice.h"
#include "render/IShaderObject.h"
#include "render/IShaderParameters.h"
#include "render/ShaderDesc.h"

#include <string>
#include <utility>
#include <vector>

namespace fakedevice {

// Pairs of a parameter name and its index, in the order the test gave them.
typedef std::vector<std::pair<std::string, int>> NameList;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// A parameter block that answers questions about names but stores no values. Setters by name
// return -1, the same answer getParameterIndex() gives for an unknown name, and setters by index
// drop what they get. A test that needs the values overrides the setters in a derived class.
class FakeParameters : public IShaderParameters {
public:
    // Both lists are copied, so a block outlives the program that made it and does not see names
    // the program is given later.
    FakeParameters(const NameList& names, const std::vector<std::string>& samplers) : names_(names), samplers_(samplers) {}
    int setFloat4ByName(const char* name, const float v[4]) override { return -1; }
    void setFloat4(int index, const float v[4]) override {}
    int setFloat4ArrayByName(const char* name, const float* v, unsigned count) override { return -1; }
    void setFloat4Array(int index, const float* v, unsigned count) override {}
    int setMatrixByName(const char* name, const Matrix4& m) override { return -1; }
    void setMatrix(int index, const Matrix4& m) override {}
    int setMatrixArrayByName(const char* name, const Matrix4* m, unsigned count) override { return -1; }
    void setMatrixArray(int index, const Matrix4* m, unsigned count) override {}
    int setTextureByName(const char* name, const unsigned t[4]) override { return -1; }
    void setTexture(int index, const unsigned t[4]) override {}
    int setTextureArrayByName(const char* name, const unsigned* t, unsigned count) override { return -1; }
    void setTextureArray(int index, const unsigned* t, unsigned count) override {}
    int getParameterIndex(const char* name) override
    {
        // The first match wins: with "a" at 1 and again at 4, the answer is 1.
        for (const auto& p : names_)
            if (p.first == name)
                return p.second;
        return -1;
    }
    // Replaces the contents of out rather than adding to them.
    void getParameterNames(NameList& out) override { out = names_; }
    void getTextureNames(std::vector<std::string>& out) override { out = samplers_; }

private:
    NameList names_;
    std::vector<std::string> samplers_;
};

// A program that keeps what it was created from in public members, where a test can read them. Its
// name lists come from the device for Cg source; for assembly they start empty and are filled
// through setParameterNames() and setTextureNames().
class FakeProgram : public IShaderObject {
public:
    // A null source becomes an empty string. The text is copied, so it can be read after the
    // caller's buffer is gone.
    FakeProgram(const ShaderDesc& desc, const NameList& names, const std::vector<std::string>& samplers)
        : kind(desc.kind), source(desc.source ? desc.source : ""), entry(desc.entry), names(names), samplers(samplers)
    {
    }
    // Goes through a temporary block so that program and block share one lookup rule. It uses the
    // current names, so the answer can change after setParameterNames().
    int getParameterIndex(const char* name) override { return FakeParameters(names, samplers).getParameterIndex(name); }
    // The block is a snapshot of the lists at this moment. The program keeps no pointer to it, so
    // it belongs to the caller.
    IShaderParameters* createShaderParameters() override { return new FakeParameters(names, samplers); }
    // Takes the place of the whole list; earlier names are not merged in.
    void setParameterNames(const NameList& pairs) override { names = pairs; }
    void setTextureNames(const std::vector<std::string>& list) override { samplers = list; }

    int kind;
    std::string source;
    std::string entry;
    NameList names;
    std::vector<std::string> samplers;
};

// Only shader creation does real work here; it is steered by the public fields and leaves its
// record in them. The rest satisfies the interface: commands do nothing, and queries without a
// field behind them give false, 0, null or a default value. A test sets the fields first, runs the
// code, then reads the counters and descs.
class FakeShaderDevice : public IRenderDevice {
public:
    bool init(bool verbose) override { return false; }
    int getLastError() override { return 0; }
    void setWorldMatrix(const Matrix4& m) override {}
    void getWorldMatrix(Matrix4& out) override {}
    void setViewMatrix(const Matrix4& m) override {}
    void getViewMatrix(Matrix4& out) override {}
    void setProjectionMatrix(const Matrix4& m) override {}
    void getProjectionMatrix(Matrix4& out) override {}
    bool alwaysTrue() override { return false; }
    void setScissorRect(int x, int y, int width, int height) override {}
    void disableScissor() override {}
    void enableDepthTest() override {}
    void disableDepthTest() override {}
    void setDepthFunc(int func) override {}
    int getDepthFunc() override { return 0; }
    void enableDepthWrite() override {}
    void disableDepthWrite() override {}
    void setColorWriteMask(bool r, bool g, bool b, bool a) override {}
    void setAlphaTest(int func, float reference) override {}
    bool hasStencil() override { return false; }
    bool hasTwoSidedStencil() override { return false; }
    bool hasStencilWrap() override { return false; }
    int getStencilBits() override { return 0; }
    void enableStencilTest() override {}
    void disableStencilTest() override {}
    void setStencilOps(int func, int reference, unsigned mask, int stencilFail, int depthFail, int pass, bool twoSided) override {}
    int getMaxClipPlanes() override { return 0; }
    void enableClipPlane(int index) override {}
    void disableClipPlane(int index) override {}
    void setClipPlane(int index, const float plane[4]) override {}
    // Capability queries all answer no or 0, so code that chooses a path by them sees a device
    // without these features. Derived devices override the ones they need.
    bool supportsAutoMipmaps() override { return false; }
    bool supportsFloatTextures() override { return false; }
    bool supportsS3TC() override { return false; }
    bool supportsVTC() override { return false; }
    bool supportsNPOT() override { return false; }
    bool supportsFBO() override { return false; }
    int getNumTextureUnits() override { return 0; }
    int getMaxTextureSize() override { return 0; }
    float getMaxAnisotropy() override { return 0; }
    void setTextureWrap(unsigned unit, int s, int t, int r) override {}
    void setTextureBorderColor(unsigned unit, const float rgba[4]) override {}
    void setTexture(unsigned unit, ITextureObject* texture) override {}
    // Null even after setTexture(), since the setters keep nothing. The getters for programs,
    // targets and buffers behave the same way, so state cannot be saved and restored through this
    // device.
    ITextureObject* getTexture(unsigned unit) override { return nullptr; }
    int getMaxDrawBuffers() override { return 0; }
    bool supportsDepthTextureTargets() override { return false; }
    int chooseRenderTargetFormat(int depthBits, int stencilBits, const int* candidates, unsigned count) override { return 0; }
    void setRenderTarget(IRenderTarget* target) override {}
    IRenderTarget* getRenderTarget() override { return nullptr; }
    int copyFramebufferRect(IRenderTarget* source, int srcX, int srcY, int srcWidth, int srcHeight, IRenderTarget* destination, int dstX, int dstY, int dstWidth, int dstHeight) override { return 0; }
    // Shader levels and parameter limits are read from the fields at each call, so a test can
    // change them between two queries.
    int getVertexShaderVersion() override { return vertexLevel; }
    int getFragmentShaderVersion() override { return fragmentLevel; }
    unsigned getMaxVertexShaderLocalParams() override { return maxVertexLocal; }
    unsigned getMaxFragmentShaderLocalParams() override { return maxFragmentLocal; }
    void setVertexShader(IShaderObject* program) override {}
    void unsetVertexShader() override {}
    IShaderObject* getVertexShader() override { return nullptr; }
    void setFragmentShader(IShaderObject* program) override {}
    void unsetFragmentShader() override {}
    IShaderObject* getFragmentShader() override { return nullptr; }
    void applyShaderParameters(bool fragment, IShaderParameters* block) override {}
    // Gives 0 for whatever name is asked, unlike FakeParameters, which returns -1 for a name it
    // does not have.
    int getShaderParameterIndex(bool fragment, const char* name) override { return 0; }
    int setShaderParameterByName(bool fragment, const char* name, const float v[4]) override { return 0; }
    void setShaderParameter(bool fragment, int index, const float v[4]) override {}
    int setShaderParameterArrayByName(bool fragment, const char* name, const float* v, unsigned count) override { return 0; }
    void setShaderParameterArray(bool fragment, int index, const float* v, unsigned count) override {}
    int setShaderMatrixByName(bool fragment, const char* name, const Matrix4& m) override { return 0; }
    void setShaderMatrix(bool fragment, int index, const Matrix4& m) override {}
    unsigned getMaxVertexStreams() override { return 0; }
    void setVertexStream(IVertexBuffer* buffer) override {}
    void setVertexStreams(IVertexBuffer* const* buffers, unsigned count) override {}
    IVertexBuffer* const* getVertexStreams() override { return nullptr; }
    unsigned getNumVertexStreams() override { return 0; }
    void setIndexBuffer(IIndexBuffer* buffer) override {}
    IIndexBuffer* getIndexBuffer() override { return nullptr; }
    void setBlendFunc(int source, int destination) override {}
    void setFlipCulling(bool flip) override {}
    void setCullMode(int mode) override {}
    void setFillMode(int mode) override {}
    int getFillMode() override { return 0; }
    void setViewport(int x, int y, int width, int height) override {}
    Viewport getViewport() override { return Viewport(); }
    unsigned getTextureMemory() override { return 0; }
    unsigned getVertexBufferMemory() override { return 0; }
    unsigned getIndexBufferMemory() override { return 0; }
    void enablePolygonOffset(float factor, float units, bool lines) override {}
    void disablePolygonOffset(bool lines) override {}
    void setColor(const float rgba[4]) override {}
    void setVertexDeclaration(IVertexDeclaration* declaration) override {}
    void unsetVertexDeclaration() override {}
    void drawPrimitives(unsigned count, unsigned first, int type, unsigned minVertex, unsigned numVertices) override {}
    uint32_t packColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) override { return 0; }
    void flush() override {}
    void clearTarget(IRenderTarget* target, int flags, const float* rgba, float depth, int stencil) override {}
    void clear(int flags, const float* rgba, float depth, int stencil) override {}
    void setDrawBuffer(int buffer) override {}
    int getVendor() override { return vendor; }
    const char* getRendererString() override { return nullptr; }
    float reservedValueA() override { return 0; }
    float reservedValueB() override { return 0; }
    // Windows, textures, buffers and declarations cannot be made here; createShader() is the one
    // create call that can return an object.
    IRenderWindow* createRenderWindow(const RenderWindowSettings& settings) override { return nullptr; }
    IRenderTexture* createRenderTexture(const RenderTextureDesc& desc) override { return nullptr; }
    IShaderObject* createShader(const ShaderDesc& desc) override;
    // The pointer is into lastProgramString and holds only until that string changes, which the
    // next successful Cg compile does. Before the first one it points to an empty string, not
    // null.
    const char* getLastProgramString() override { return lastProgramString.c_str(); }
    ITextureObject* createTexture(const TextureDesc& desc) override { return nullptr; }
    IVertexBuffer* createVertexBuffer(const VertexBufferDesc& desc) override { return nullptr; }
    IIndexBuffer* createIndexBuffer(const IndexBufferDesc& desc) override { return nullptr; }
    IVertexDeclaration* createVertexDeclaration(const VertexDeclarationDesc& desc) override { return nullptr; }
    void setUserPrimitiveColor(float r, float g, float b, float a) override {}
    void drawLines(const float* positions, int positionStride, const float* colors, int colorStride, unsigned lineCount, float width) override {}
    void drawPoints(const float* positions, int positionStride, const float* colors, int colorStride, unsigned pointCount, float size) override {}
    void drawUserPrimitives(const float* positions, int positionStride, const float* colors, int colorStride, int type, unsigned vertexCount) override {}
    unsigned getNumDisplayModes() override { return 0; }
    void getDisplayMode(int index, int& width, int& height) override {}

    // Levels and limits reported to the code under test. createShader() does not look at them; it
    // takes the level from the description it is given.
    int vertexLevel = 2;
    int fragmentLevel = 2;
    unsigned maxVertexLocal = 96;
    unsigned maxFragmentLocal = 64;
    int vendor = 1;
    // What a Cg compilation yields; failCompile refuses every Cg source.
    NameList compiledParameters;
    // Copied into each program as it is created, like compiledParameters, so a change affects
    // later programs only.
    std::vector<std::string> compiledSamplers;
    bool failCompile = false;
    // Text of the last Cg compile that succeeded. A refused compile or an assembly load leaves it
    // alone.
    std::string lastProgramString;
    // Counts attempts, the refused ones included.
    int cgCompiles = 0;
    // Kept apart from cgCompiles, so a test can tell whether a program came from assembly or from
    // a compile.
    int assemblyLoads = 0;
    // One entry for each createShader() call, in call order. To check the source text after the
    // call, use FakeProgram::source, which has its own copy.
    std::vector<ShaderDesc> descs;
};

// Records the request, then branches on its kind: assembly always yields a program, Cg source only
// while failCompile is off. The device keeps no pointer to the result, so the caller owns it.
inline IShaderObject* FakeShaderDevice::createShader(const ShaderDesc& desc)
{
    // Stored before the outcome is known, so refused requests are listed too.
    descs.push_back(desc);
    // failCompile is not consulted on this path, so a test can refuse every compile and still load
    // assembly.
    if (desc.kind == ShaderDesc::KIND_ARB_ASSEMBLY) {
        ++assemblyLoads;
        return new FakeProgram(desc, NameList(), std::vector<std::string>());
    }
    ++cgCompiles;
    // Leaves before lastProgramString is written, so the text of the previous success remains.
    if (failCompile)
        return nullptr;
    // A stub that has the frame of an ARB program and names the entry point, so different entries
    // give different texts. A vertexLevel of 2 with entry "main" gives the lines "!!ARBvp1.0", "#
    // main" and "END"; a vertexLevel of 0 selects the fragment header instead.
    lastProgramString = std::string(desc.vertexLevel ? "!!ARBvp1.0\n" : "!!ARBfp1.0\n") + "# " + desc.entry + "\nEND\n";
    return new FakeProgram(desc, compiledParameters, compiledSamplers);
}

#pragma GCC diagnostic pop

} // namespace fakedevice
