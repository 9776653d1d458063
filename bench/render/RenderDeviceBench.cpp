// The device's overhead against the bare work: a 2048 x 2048 RGBA texture
// upload (made new, and replaced in place) beside a memcpy of the same bytes,
// the driver's own costs of a new texture (zero-filled storage, layouts),
// and 10,000 small indexed meshes drawn through the device beside the same
// calls made on raw OpenGL.
#include "BenchWindow.h"
#include "render/GLFunctionTable.h"
#include "render/IIndexBuffer.h"
#include "render/IRenderWindow.h"
#include "render/ITextureObject.h"
#include "render/IVertexBuffer.h"
#include "render/IVertexDeclaration.h"
#include "render/IndexBufferDesc.h"
#include "render/RenderWindowSettings.h"
#include "render/SdlGLRenderDevice.h"
#include "render/TextureDesc.h"
#include "render/VertexBufferDesc.h"
#include "render/VertexDeclarationDesc.h"
#include "render/GLIndexBuffer.h"
#include "render/GLVertexBuffer.h"
#include "support/XvfbDisplay.h"

#include "support/BenchSink.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const int MESH_COUNT = 10000;
const int TEXTURE_SIDE = 2048;

// One display, device and window for the whole run, torn down at exit in
// reverse order (window, device, then the server).
struct BenchContext {
    XvfbDisplay display;
    std::unique_ptr<SdlGLRenderDevice> device;
    IRenderWindow* window = nullptr;
    std::vector<std::unique_ptr<IVertexBuffer>> vertexBuffers;
    std::vector<std::unique_ptr<IIndexBuffer>> indexBuffers;
    std::unique_ptr<IVertexDeclaration> declaration;

    BenchContext()
    {
        window = openBenchWindow(display, device, 256, 256);
        if (!window)
            return;
        // Quads of a fraction of a pixel spread over the window: the
        // per-mesh calls, not the rasteriser, dominate.
        for (int i = 0; i < MESH_COUNT; ++i) {
            float x = -1.0f + 2.0f * float(i % 100) / 100.0f;
            float y = -1.0f + 2.0f * float(i / 100) / 100.0f;
            const float s = 0.002f;
            const float vertices[12] = {x, y, 0, x + s, y, 0, x + s, y + s, 0, x, y + s, 0};
            const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
            VertexBufferDesc vertexDesc;
            vertexDesc.data = vertices;
            vertexDesc.size = sizeof vertices;
            vertexBuffers.emplace_back(device->createVertexBuffer(vertexDesc));
            IndexBufferDesc indexDesc;
            indexDesc.data = indices;
            indexDesc.size = sizeof indices;
            indexBuffers.emplace_back(device->createIndexBuffer(indexDesc));
        }
        VertexDeclarationDesc layout;
        layout.position = {VET_FLOAT3, 0};
        declaration.reset(device->createVertexDeclaration(layout));
        device->setCullMode(CULL_NONE);
    }
    ~BenchContext()
    {
        declaration.reset();
        indexBuffers.clear();
        vertexBuffers.clear();
        delete window;
        device.reset();
    }
};

BenchContext& context()
{
    static BenchContext instance;
    return instance;
}

void textureUpload(benchmark::State& state)
{
    BenchContext& c = context();
    if (!c.window) {
        state.SkipWithError("no window");
        return;
    }
    std::vector<uint8_t> pixels(size_t(TEXTURE_SIDE) * TEXTURE_SIDE * 4, 0x5A);
    TextureDesc desc;
    desc.data = pixels.data();
    desc.width = desc.height = TEXTURE_SIDE;
    desc.format = PF_BYTE_RGBA32;
    desc.mipLevels = 0;
    for (auto _ : state) {
        std::unique_ptr<ITextureObject> texture(c.device->createTexture(desc));
        glFinish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(textureUpload)->Unit(benchmark::kMillisecond);

// The same upload on raw OpenGL, to tell the device's share from the driver's.
void textureUploadOnRawGL(benchmark::State& state)
{
    if (!context().window) {
        state.SkipWithError("no window");
        return;
    }
    std::vector<uint8_t> pixels(size_t(TEXTURE_SIDE) * TEXTURE_SIDE * 4, 0x5A);
    for (auto _ : state) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, TEXTURE_SIDE, TEXTURE_SIDE, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glDeleteTextures(1, &name);
        glFinish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(textureUploadOnRawGL)->Unit(benchmark::kMillisecond);

// The same bytes handed to the driver in other layouts on raw OpenGL
// (0: RGBA bytes, 1: BGRA as 8_8_8_8_REV words, 2: BGRA bytes, 3: RGB
// bytes, a quarter fewer): what each costs the driver beyond its copy.
void textureUploadOnRawGLLayout(benchmark::State& state)
{
    if (!context().window) {
        state.SkipWithError("no window");
        return;
    }
    static const GLenum layouts[4][3] = {{GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
                                         {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV},
                                         {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE},
                                         {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE}};
    const GLenum* layout = layouts[state.range(0)];
    const size_t texel = layout[1] == GL_RGB ? 3 : 4;
    std::vector<uint8_t> pixels(size_t(TEXTURE_SIDE) * TEXTURE_SIDE * texel, 0x5A);
    for (auto _ : state) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(layout[0]), TEXTURE_SIDE, TEXTURE_SIDE, 0, layout[1], layout[2],
                     pixels.data());
        glDeleteTextures(1, &name);
        glFinish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(textureUploadOnRawGLLayout)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// A texture's whole image replaced (lock, unlock with new texels): the
// storage exists, so the driver copies the texels into it.
void textureReplace(benchmark::State& state)
{
    BenchContext& c = context();
    if (!c.window) {
        state.SkipWithError("no window");
        return;
    }
    std::vector<uint8_t> pixels(size_t(TEXTURE_SIDE) * TEXTURE_SIDE * 4, 0x5A);
    TextureDesc desc;
    desc.data = pixels.data();
    desc.width = desc.height = TEXTURE_SIDE;
    desc.format = PF_BYTE_RGBA32;
    desc.mipLevels = 0;
    std::unique_ptr<ITextureObject> texture(c.device->createTexture(desc));
    glFinish();
    LockedRegion region;
    region.data = pixels.data();
    for (auto _ : state) {
        texture->lock(0, 0, 0, 0, 0, 0, 0, 0, 0, &region);
        texture->unlock(&region);
        glFinish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(textureReplace)->Unit(benchmark::kMillisecond);

// What a new texture's storage costs at the least: the driver makes it
// zero-filled and then copies the texels in. Fresh memory of the size,
// zeroed, then the copy.
void freshZeroedStorageAndCopy(benchmark::State& state)
{
    std::vector<uint8_t> source(size_t(TEXTURE_SIDE) * TEXTURE_SIDE * 4, 0x5A);
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> storage(new uint8_t[source.size()]);
        memset(storage.get(), 0, source.size());
        BenchSink::keep(storage.get());
        benchmark::ClobberMemory();
        memcpy(storage.get(), source.data(), source.size());
        BenchSink::keep(storage.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(freshZeroedStorageAndCopy)->Unit(benchmark::kMillisecond);

void memcpySameBytes(benchmark::State& state)
{
    std::vector<uint8_t> source(size_t(TEXTURE_SIDE) * TEXTURE_SIDE * 4, 0x5A);
    std::vector<uint8_t> destination(source.size());
    for (auto _ : state) {
        memcpy(destination.data(), source.data(), source.size());
        BenchSink::keep(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(memcpySameBytes)->Unit(benchmark::kMillisecond);

void drawMeshesThroughDevice(benchmark::State& state)
{
    BenchContext& c = context();
    if (!c.window) {
        state.SkipWithError("no window");
        return;
    }
    GLRenderDevice* d = c.device.get();
    const Matrix4 world;
    for (auto _ : state) {
        for (int i = 0; i < MESH_COUNT; ++i) {
            d->setWorldMatrix(world);
            d->setVertexStream(c.vertexBuffers[i].get());
            d->setIndexBuffer(c.indexBuffers[i].get());
            d->setVertexDeclaration(c.declaration.get());
            d->drawPrimitives(6, 0, PRIM_TRIANGLE_LIST, 0, 4);
            d->unsetVertexDeclaration();
        }
        glFinish();
    }
    d->setIndexBuffer(nullptr);
    state.SetItemsProcessed(int64_t(state.iterations()) * MESH_COUNT);
}
BENCHMARK(drawMeshesThroughDevice)->Unit(benchmark::kMillisecond);

void drawMeshesOnRawGL(benchmark::State& state)
{
    BenchContext& c = context();
    if (!c.window) {
        state.SkipWithError("no window");
        return;
    }
    const Matrix4 world;
    for (auto _ : state) {
        for (int i = 0; i < MESH_COUNT; ++i) {
            glMatrixMode(GL_MODELVIEW);
            glPopMatrix();
            glPushMatrix();
            glMultMatrixf(world.data());
            GLuint vertices = static_cast<GLVertexBuffer*>(c.vertexBuffers[i].get())->getName();
            GLuint indices = static_cast<GLIndexBuffer*>(c.indexBuffers[i].get())->getName();
            glExt.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indices);
            glExt.glBindBufferARB(GL_ARRAY_BUFFER_ARB, vertices);
            glVertexPointer(3, GL_FLOAT, 12, nullptr);
            glEnableClientState(GL_VERTEX_ARRAY);
            glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
            glDisableClientState(GL_VERTEX_ARRAY);
            for (int unit = 0; unit < 8; ++unit) { // as the declaration's unbinding does
                glExt.glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
                glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            }
        }
        glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * MESH_COUNT);
}
BENCHMARK(drawMeshesOnRawGL)->Unit(benchmark::kMillisecond);

} // namespace
