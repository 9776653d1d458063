// The OpenGL device's state and drawing, probed at known pixels of a
// 320 x 240 window.
#include "render/GLRenderDevice.h"

#include "support/RenderTestSupport.h"
#include "support/SuiteWindowFixture.h"
#include "support/RecordingLogSink.h"
#include "platform/cg/ICgCompiler.h"
#include "render/GLFunctionTable.h"
#include "render/IIndexBuffer.h"
#include "render/ITextureObject.h"
#include "render/IVertexBuffer.h"
#include "render/IVertexDeclaration.h"
#include "render/IndexBufferDesc.h"
#include "render/SdlGLRenderDevice.h"
#include "render/ShaderDesc.h"
#include "render/TextureDesc.h"
#include "render/VertexBufferDesc.h"
#include "render/VertexDeclarationDesc.h"

#include <SDL.h>
#include <dirent.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <GL/glext.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>

using namespace rendertest;

namespace {

// Draws simple shapes through the OpenGL device, then compares window pixels read back, or state
// queried straight from GL, with known values. Most tests share a fixture that puts the device in
// a fixed state before the test and checks the GL error flag after it; two at the end build
// devices of their own. Pixel rows count from the bottom, and column p of the 320 lies at x = p /
// 160 - 1, so columns 80 and 240 are the middles of the left and right halves. Buffers and streams
// are set before the vertex declaration, which points the vertex arrays at them, and the
// declaration is unset again after use. Some device state outlives a test, so a test that changes
// something SetUp does not reset puts it back itself.
const float BLACK[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// Front faces (left half) count up, back faces (right half) down, with one
// call; an inverted winding exchanges the roles of the faces.
void expectTwoSidedStencil(GLRenderDevice* d, int width, int height)
{
    // Samples the middle of each half, far from the shared edge: columns 80 and 240 for a width of
    // 320, 16 and 48 for 64.
    const int left = width / 4, right = 3 * width / 4, middle = height / 2;
    for (int flip = 0; flip < 2; ++flip) {
        SCOPED_TRACE(flip);
        // The clear relies on the colour mask being fully on, which the end of the previous pass
        // restored; with the mask off the old red and blue would stay.
        d->clear(CLEAR_COLOR | CLEAR_STENCIL, BLACK, 1.0f, 0);
        d->setFlipCulling(flip != 0);
        d->enableStencilTest();
        // The counting draws must touch the stencil alone, so that the colours seen later come
        // from the two comparisons below.
        d->setColorWriteMask(false, false, false, false);
        // With the last argument true, back faces get the opposite of the operation named here.
        // From 0, a front face gives 1 and a back face wraps round to 255, so the two halves hold
        // different counts after one draw each.
        d->setStencilOps(CMP_ALWAYS, 0, 0xFF, STENCIL_KEEP, STENCIL_KEEP, STENCIL_INCR_WRAP, true);
        std::vector<float> front = quad(-1, -1, 0, 1, 0, true);
        std::vector<float> back = quad(0, -1, 1, 1, 0, false);
        d->drawUserPrimitives(front.data(), 0, nullptr, 0, PRIM_TRIANGLE_LIST, 6);
        d->drawUserPrimitives(back.data(), 0, nullptr, 0, PRIM_TRIANGLE_LIST, 6);
        d->setColorWriteMask(true, true, true, true);
        std::vector<float> all = quad(-1, -1, 1, 1, 0);
        // The counts are made visible with a one-sided comparison that changes nothing: one quad
        // over both halves turns red where the stencil is 1, the next turns blue where it is 255.
        // A pixel with any other count stays black and fails.
        d->setStencilOps(CMP_EQUAL, 1, 0xFF, STENCIL_KEEP, STENCIL_KEEP, STENCIL_KEEP, false);
        d->setUserPrimitiveColor(1, 0, 0, 1);
        d->drawUserPrimitives(all.data(), 0, nullptr, 0, PRIM_TRIANGLE_LIST, 6);
        d->setStencilOps(CMP_EQUAL, 255, 0xFF, STENCIL_KEEP, STENCIL_KEEP, STENCIL_KEEP, false);
        d->setUserPrimitiveColor(0, 0, 1, 1);
        d->drawUserPrimitives(all.data(), 0, nullptr, 0, PRIM_TRIANGLE_LIST, 6);
        d->disableStencilTest();
        if (!flip) {
            EXPECT_RGB_NEAR(pixelAt(left, middle), 255, 0, 0, 0);
            EXPECT_RGB_NEAR(pixelAt(right, middle), 0, 0, 255, 0);
        } else {
            EXPECT_RGB_NEAR(pixelAt(left, middle), 0, 0, 255, 0);
            EXPECT_RGB_NEAR(pixelAt(right, middle), 255, 0, 0, 0);
        }
    }
    // The last pass leaves the winding inverted; callers get the device back with normal winding.
    d->setFlipCulling(false);
}

// Gives each test a 320 x 240 window, the device d in a known state and helpers that draw quads in
// one flat colour. The device belongs to the window and is not deleted here.
class GLRenderDeviceTest : public SuiteWindowFixture<320, 240> {
protected:

    void SetUp() override
    {
        SuiteWindowFixture<320, 240>::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the next line could use a window that was never made.
        if (HasFatalFailure())
            return;
        d = window_->device();
        // A known state: identity matrices, no culling, depth test off.
        d->setViewport(0, 0, 320, 240);
        // The scissor goes off before the clear below, since GL limits a clear to the scissor
        // rectangle and pixels outside it would keep an earlier test's colours.
        d->disableScissor();
        d->setCullMode(CULL_NONE);
        d->setFlipCulling(false);
        d->disableDepthTest();
        d->disableStencilTest();
        d->setBlendFunc(BLEND_ONE, BLEND_ZERO);
        d->clear(CLEAR_COLOR | CLEAR_DEPTH | CLEAR_STENCIL, BLACK, 1.0f, 0);
    }
    // Undoes the clip plane and the stencil operations, which SetUp does not reset. GL keeps an
    // error flag until it is read, so an error raised anywhere in the test body and not read there
    // shows up here.
    void TearDown() override
    {
        d->disableClipPlane(0);
        d->setStencilOps(CMP_ALWAYS, 0, 0xFF, STENCIL_KEEP, STENCIL_KEEP, STENCIL_KEEP, false);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    // Draws a list of x, y, z positions in one colour. The vertex count is the number of floats
    // divided by 3, so a quad of 18 floats gives 6 vertices, or two triangles.
    void fill(const std::vector<float>& triangles, float r, float g, float b, float a = 1.0f)
    {
        d->setUserPrimitiveColor(r, g, b, a);
        d->drawUserPrimitives(triangles.data(), 0, nullptr, 0, PRIM_TRIANGLE_LIST, unsigned(triangles.size() / 3));
    }
    // Covers the whole viewport at depth 0 as long as the world and view matrices are identity.
    void fullScreen(float r, float g, float b, float a = 1.0f) { fill(quad(-1, -1, 1, 1, 0), r, g, b, a); }

    GLRenderDevice* d = nullptr;
};

} // namespace

TEST_F(GLRenderDeviceTest, TexturedIndexedMeshThroughBuffersAndDeclaration)
{
    // 2 x 2 texture, bottom row first: red, green / blue, white.
    const uint8_t texels[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    TextureDesc textureDesc;
    // The rows are tightly packed at 6 bytes each. If GL read them with a row alignment of 4, the
    // top row would start at byte 8 instead of 6 and the two upper samples would be wrong.
    textureDesc.data = texels;
    textureDesc.width = textureDesc.height = 2;
    textureDesc.mipLevels = 0;
    // Point filtering makes each texel fill an exact 160 x 120 quarter of the window, so the
    // samples can be compared with no tolerance.
    textureDesc.minFilter = textureDesc.magFilter = FILTER_POINT;
    textureDesc.mipFilter = FILTER_NONE;
    std::unique_ptr<ITextureObject> texture(d->createTexture(textureDesc));

    // Stream 0: position and packed colour; stream 1: texture coordinates.
    struct Vertex {
        float x, y, z;
        uint32_t color;
    };
    // The device packs the colour because the byte order has to match what its colour array
    // expects. White leaves the texel colours unchanged when the two are multiplied.
    const uint32_t white = d->packColor(255, 255, 255, 255);
    const Vertex vertices[4] = {{-1, -1, 0, white}, {1, -1, 0, white}, {1, 1, 0, white}, {-1, 1, 0, white}};
    const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    // The counters cover all live buffers of the device, so the test compares growth from here and
    // not absolute values.
    const unsigned vertexMemory = d->getVertexBufferMemory();
    const unsigned indexMemory = d->getIndexBufferMemory();
    VertexBufferDesc positionsDesc;
    positionsDesc.data = vertices;
    positionsDesc.size = sizeof vertices;
    VertexBufferDesc uvDesc;
    uvDesc.data = uvs;
    uvDesc.size = sizeof uvs;
    IndexBufferDesc indexDesc;
    indexDesc.data = indices;
    indexDesc.size = sizeof indices;
    std::unique_ptr<IVertexBuffer> positions(d->createVertexBuffer(positionsDesc));
    std::unique_ptr<IVertexBuffer> texCoords(d->createVertexBuffer(uvDesc));
    std::unique_ptr<IIndexBuffer> indexBuffer(d->createIndexBuffer(indexDesc));
    VertexDeclarationDesc layout;
    layout.numStreams = 2;
    // Each element names its type and its stream. Elements of one stream follow each other: 12
    // bytes of position and 4 of colour make the stride of 16 for stream 0, and two floats make 8
    // for stream 1.
    layout.position = {VET_FLOAT3, 0};
    layout.color = {VET_COLOR, 0};
    layout.texCoord[0] = {VET_FLOAT2, 1};
    std::unique_ptr<IVertexDeclaration> declaration(d->createVertexDeclaration(layout));
    EXPECT_EQ(declaration->getStride(0), 16);
    EXPECT_EQ(declaration->getStride(1), 8);
    // Four vertices of 16 bytes and eight floats add 64 + 32 = 96 bytes; the six 16-bit indices
    // add 12 to the separate index counter.
    EXPECT_EQ(d->getVertexBufferMemory(), vertexMemory + unsigned(sizeof vertices + sizeof uvs));
    EXPECT_EQ(d->getIndexBufferMemory(), indexMemory + unsigned(sizeof indices));

    IVertexBuffer* streams[2] = {positions.get(), texCoords.get()};
    d->setVertexStreams(streams, 2);
    d->setIndexBuffer(indexBuffer.get());
    d->setTexture(0, texture.get());
    d->setVertexDeclaration(declaration.get());
    d->drawPrimitives(6, 0, PRIM_TRIANGLE_LIST, 0, 4);
    d->unsetVertexDeclaration();
    d->setTexture(0, nullptr);
    d->setIndexBuffer(nullptr);

    // The samples are the centres of the four quarters. Red and green at row 60 show that the
    // first texel row lands at the bottom.
    EXPECT_RGB_NEAR(pixelAt(80, 60), 255, 0, 0, 0);
    EXPECT_RGB_NEAR(pixelAt(240, 60), 0, 255, 0, 0);
    EXPECT_RGB_NEAR(pixelAt(80, 180), 0, 0, 255, 0);
    EXPECT_RGB_NEAR(pixelAt(240, 180), 255, 255, 255, 0);
}

TEST_F(GLRenderDeviceTest, IndexedDrawStartsAtTheFirstIndexOfEitherWidth)
{
    // The quad covers x from -1 to 0, so the right half has to stay black in both passes.
    const float vertices[12] = {-1, -1, 0, 0, -1, 0, 0, 1, 0, -1, 1, 0};
    VertexBufferDesc vertexDesc;
    vertexDesc.data = vertices;
    vertexDesc.size = sizeof vertices;
    std::unique_ptr<IVertexBuffer> buffer(d->createVertexBuffer(vertexDesc));
    VertexDeclarationDesc layout;
    layout.position = {VET_FLOAT3, 0};
    std::unique_ptr<IVertexDeclaration> declaration(d->createVertexDeclaration(layout));

    // Ten unused indices, then the left half's two triangles.
    const uint16_t short16[16] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0, 1, 2, 0, 2, 3};
    // The leading 3s make triangles without area. A draw that ignored the first index, or stepped
    // to it with the wrong width, would show nothing: 10 two-byte steps into the 32-bit array
    // reach index 5, and the six indices from there are 3, 3, 3, 3, 3, 0.
    const uint32_t int32[16] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0, 1, 2, 0, 2, 3};
    for (int wide = 0; wide < 2; ++wide) {
        d->clear(CLEAR_COLOR, BLACK, 1.0f, 0);
        IndexBufferDesc indexDesc;
        indexDesc.data = wide ? static_cast<const void*>(int32) : static_cast<const void*>(short16);
        indexDesc.size = wide ? sizeof int32 : sizeof short16;
        indexDesc.use32BitIndices = wide;
        std::unique_ptr<IIndexBuffer> indices(d->createIndexBuffer(indexDesc));
        const float green[4] = {0, 1, 0, 1};
        // The layout has no colour element, so the triangles take the current colour.
        d->setColor(green);
        d->setVertexStream(buffer.get());
        d->setIndexBuffer(indices.get());
        d->setVertexDeclaration(declaration.get());
        d->drawPrimitives(6, 10, 9, 0, 0); // an unknown type draws triangles
        d->unsetVertexDeclaration();
        d->setIndexBuffer(nullptr);
        SCOPED_TRACE(wide);
        EXPECT_RGB_NEAR(pixelAt(80, 120), 0, 255, 0, 0);
        EXPECT_RGB_NEAR(pixelAt(240, 120), 0, 0, 0, 0);
    }
}

TEST_F(GLRenderDeviceTest, DrawingWithoutADeclarationDoesNothingAndPointsAreFivePixels)
{
    // No declaration is set at this point, so the draw has no vertex layout to work with and must
    // leave the cleared window alone.
    d->drawPrimitives(3, 0, PRIM_TRIANGLE_LIST, 0, 0);
    EXPECT_RGB_NEAR(pixelAt(160, 120), 0, 0, 0, 0);

    const float point[3] = {0, 0, 0};
    VertexBufferDesc vertexDesc;
    vertexDesc.data = point;
    vertexDesc.size = sizeof point;
    std::unique_ptr<IVertexBuffer> buffer(d->createVertexBuffer(vertexDesc));
    VertexDeclarationDesc layout;
    layout.position = {VET_FLOAT3, 0};
    std::unique_ptr<IVertexDeclaration> declaration(d->createVertexDeclaration(layout));
    d->setVertexStream(buffer.get());
    d->setVertexDeclaration(declaration.get());
    d->drawPrimitives(1, 0, PRIM_POINT_LIST, 0, 0);
    d->unsetVertexDeclaration();
    // The size is read after the draw and the unset, so it is the value the point draw leaves
    // behind in GL.
    GLfloat size = 0;
    glGetFloatv(GL_POINT_SIZE, &size);
    EXPECT_EQ(size, 5.0f);
}

TEST_F(GLRenderDeviceTest, DeletingTheCurrentDeclarationLeavesTheDeviceWithoutOne)
{
    const float point[3] = {0, 0, 0};
    VertexBufferDesc vertexDesc;
    vertexDesc.data = point;
    vertexDesc.size = sizeof point;
    std::unique_ptr<IVertexBuffer> buffer(d->createVertexBuffer(vertexDesc));
    VertexDeclarationDesc layout;
    layout.position = {VET_FLOAT3, 0};
    d->setVertexStream(buffer.get());
    IVertexDeclaration* first = d->createVertexDeclaration(layout);
    d->setVertexDeclaration(first);
    delete first;  // still set: the device must not keep it
    // Drawing now draws nothing, and a new declaration takes effect at once.
    d->drawPrimitives(1, 0, PRIM_POINT_LIST, 0, 0);
    EXPECT_RGB_NEAR(pixelAt(160, 120), 0, 0, 0, 0);
    // The allocator may hand out the address just freed. A device that still compared against the
    // old pointer would take the set below for a repeat and skip it, and the point would not
    // appear.
    std::unique_ptr<IVertexDeclaration> second(d->createVertexDeclaration(layout));
    glColor4f(1, 1, 1, 1);  // the point has no colour array: earlier tests may have left another
    d->setVertexDeclaration(second.get());
    d->drawPrimitives(1, 0, PRIM_POINT_LIST, 0, 0);
    d->unsetVertexDeclaration();
    EXPECT_RGB_NEAR(pixelAt(160, 120), 255, 255, 255, 0);
}

// A buffer deleted while it is still a stream or the index buffer: the
// device forgets it, so a declaration set (or a draw) later reads nothing of
// it, and a new buffer made at the same address is not taken for the old.
TEST_F(GLRenderDeviceTest, DeletedBuffersLeaveTheStreamTableAndTheIndexBinding)
{
    const float point[3] = {0, 0, 0};
    VertexBufferDesc vertexDesc;
    vertexDesc.data = point;
    vertexDesc.size = sizeof point;
    // These are raw pointers because the test deletes the buffers by hand while the device still
    // refers to them.
    IVertexBuffer* streams[2] = {d->createVertexBuffer(vertexDesc), d->createVertexBuffer(vertexDesc)};
    d->setVertexStreams(streams, 2);
    const uint16_t index = 0;
    IndexBufferDesc indexDesc;
    indexDesc.data = &index;
    indexDesc.size = sizeof index;
    IIndexBuffer* indices = d->createIndexBuffer(indexDesc);
    d->setIndexBuffer(indices);

    // The second stream goes first, to show that a deletion clears its own entry and leaves the
    // other one in place.
    delete streams[1];
    EXPECT_EQ(streams[0], d->getVertexStreams()[0]);
    EXPECT_EQ(nullptr, d->getVertexStreams()[1]);
    delete streams[0];
    EXPECT_EQ(nullptr, d->getVertexStreams()[0]);
    delete indices;
    EXPECT_EQ(nullptr, d->getIndexBuffer());

    VertexDeclarationDesc layout;
    // The layout reads both streams, whose entries are null by now. Setting it has to cope with
    // that; nothing is drawn, and a GL error would be caught in TearDown.
    layout.numStreams = 2;
    layout.position = {VET_FLOAT3, 0};
    layout.normal = {VET_FLOAT3, 1};
    std::unique_ptr<IVertexDeclaration> declaration(d->createVertexDeclaration(layout));
    d->setVertexDeclaration(declaration.get());
    d->unsetVertexDeclaration();
}

TEST_F(GLRenderDeviceTest, BlendingMixesWithTheFrameBuffer)
{
    d->clear(CLEAR_COLOR, nullptr, 1.0f, 0); // null colour clears to black
    fullScreen(0, 0, 1);
    d->setBlendFunc(BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA);
    // Half red over full blue gives 0.5 x 255 = 127.5 in both channels, which may round either
    // way, so the comparison allows a difference of 1.
    fill(quad(-1, -1, 0, 1, 0), 1, 0, 0, 0.5f);
    // One and zero replace what is there, so the alpha of 0.5 has no effect and the right half
    // becomes full red. The device expresses this pair by turning blending off, which the last
    // check confirms.
    d->setBlendFunc(BLEND_ONE, BLEND_ZERO);
    fill(quad(0, -1, 1, 1, 0), 1, 0, 0, 0.5f);
    EXPECT_RGB_NEAR(pixelAt(80, 120), 128, 0, 127, 1);
    EXPECT_RGB_NEAR(pixelAt(240, 120), 255, 0, 0, 0);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(GLRenderDeviceTest, BlendCacheSkipsRepeatedPairs)
{
    d->setBlendFunc(BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    glDisable(GL_BLEND); // behind the device's back
    // The same pair again must not reach GL. Had the device passed it on, blending would be
    // enabled once more.
    d->setBlendFunc(BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    // A different pair gets past the cache, and it means blending off, so the device and GL agree
    // again.
    d->setBlendFunc(BLEND_ONE, BLEND_ZERO);
}

TEST_F(GLRenderDeviceTest, DepthTestKeepsTheNearerSurface)
{
    d->enableDepthTest();
    d->setDepthFunc(CMP_LESS);
    EXPECT_EQ(d->getDepthFunc(), CMP_LESS);
    fullScreen(1, 0, 0); // at depth 0 (window depth 0.5)
    // Window depth is (z + 1) / 2, so z = 0.5 lies at 0.75, behind the 0.5 already stored.
    fill(quad(-1, -1, 1, 1, 0.5f), 0, 1, 0); // farther: hidden
    EXPECT_RGB_NEAR(pixelAt(160, 120), 255, 0, 0, 0);
    d->setDepthFunc(CMP_GREATER);
    // With the comparison reversed, 0.75 passes against 0.5. The left half now stores 0.75, while
    // the right half still holds 0.5, which matters for the last sample.
    fill(quad(-1, -1, 0, 1, 0.5f), 0, 1, 0);
    EXPECT_RGB_NEAR(pixelAt(80, 120), 0, 255, 0, 0);

    // Without depth writes a clear of depth still works and leaves writes off.
    d->disableDepthWrite();
    d->setDepthFunc(CMP_LESS_EQUAL);
    // GL ignores a depth clear while depth writes are off, so the device has to turn them on for
    // the clear and off again afterwards; the query below checks the second part.
    d->clear(CLEAR_DEPTH, nullptr, 0.25f, 0);
    GLboolean writes = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
    EXPECT_FALSE(writes);
    fill(quad(-1, -1, 1, 1, -0.6f), 0, 0, 1); // window depth 0.2 passes
    fill(quad(-1, -1, 1, 1, 0.0f), 1, 1, 1);  // window depth 0.5 fails
    // The sample lies in the right half, where the depth was 0.5 before the clear. Had the clear
    // to 0.25 been lost, the white quad at 0.5 would have passed the less-or-equal test and
    // covered the blue.
    EXPECT_RGB_NEAR(pixelAt(240, 120), 0, 0, 255, 0);
    // SetUp does not turn depth writes back on, so this has to happen here for the tests that
    // follow.
    d->enableDepthWrite();
    d->clear(CLEAR_DEPTH, nullptr, 1.0f, 0);
}

TEST_F(GLRenderDeviceTest, TwoSidedStencilCountsFrontFacesUpAndBackFacesDown)
{
    ASSERT_TRUE(d->hasTwoSidedStencil());
    expectTwoSidedStencil(d, 320, 240);
}

TEST_F(GLRenderDeviceTest, CullingFollowsFlippedCulling)
{
    d->setCullMode(CULL_BACK);
    fill(quad(-1, -1, 0, 1, 0, true), 1, 0, 0);
    fill(quad(0, -1, 1, 1, 0, false), 1, 0, 0);
    EXPECT_RGB_NEAR(pixelAt(80, 120), 255, 0, 0, 0);
    EXPECT_RGB_NEAR(pixelAt(240, 120), 0, 0, 0, 0);

    d->clear(CLEAR_COLOR, BLACK, 1.0f, 0);
    d->setFlipCulling(true);
    // The mode is named again after the flip although it has not changed, so the test relies on
    // flip first, mode second.
    d->setCullMode(CULL_BACK); // now culls front faces
    fill(quad(-1, -1, 0, 1, 0, true), 0, 1, 0);
    fill(quad(0, -1, 1, 1, 0, false), 0, 1, 0);
    EXPECT_RGB_NEAR(pixelAt(80, 120), 0, 0, 0, 0);
    EXPECT_RGB_NEAR(pixelAt(240, 120), 0, 255, 0, 0);

    d->setCullMode(CULL_FRONT); // inverted: culls back faces
    // The left half is still black from the clear, and the winding is still inverted, so blue here
    // shows that front faces are drawn again.
    fill(quad(-1, -1, 0, 1, 0, true), 0, 0, 1);
    EXPECT_RGB_NEAR(pixelAt(80, 120), 0, 0, 255, 0);
}

TEST_F(GLRenderDeviceTest, ScissorRectangleMeasuresYFromTheTop)
{
    // The top 120 rows are rows 120 to 239 counted from the bottom, so the sample at row 180 lies
    // inside the rectangle and the one at row 60 outside.
    d->setScissorRect(0, 0, 160, 120); // the top-left quarter
    fullScreen(1, 1, 0);
    d->disableScissor();
    EXPECT_RGB_NEAR(pixelAt(80, 180), 255, 255, 0, 0);
    EXPECT_RGB_NEAR(pixelAt(80, 60), 0, 0, 0, 0);
    EXPECT_RGB_NEAR(pixelAt(240, 180), 0, 0, 0, 0);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    GLint box[4];
    // Disabling also puts the box back to the full window, so a later enable without a new
    // rectangle would not cut anything off.
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[2], 320);
    EXPECT_EQ(box[3], 240);
}

TEST_F(GLRenderDeviceTest, ViewportIsStoredWithYFromTheBottom)
{
    d->setViewport(0, 0, 320, 120); // the top half
    Viewport top = d->getViewport();
    // The stored y is the window height less the given y and the height: 240 - 0 - 120 = 120 here,
    // and 240 - 40 - 200 = 0 for the second viewport.
    EXPECT_EQ(top.y, 120);
    EXPECT_EQ(top.height, 120);
    fullScreen(0, 1, 1);
    EXPECT_RGB_NEAR(pixelAt(160, 200), 0, 255, 255, 0);
    EXPECT_RGB_NEAR(pixelAt(160, 40), 0, 0, 0, 0);
    d->setViewport(0, 40, 320, 200);
    EXPECT_EQ(d->getViewport().y, 0);
}

TEST_F(GLRenderDeviceTest, ClipPlanesKeepThePositiveSide)
{
    ASSERT_GE(d->getMaxClipPlanes(), 1);
    // The fourth number is the distance compared with the dot product, not GL's own plane
    // constant. Handed to GL unchanged it would mean x + 0.5 >= 0 and keep x = 0.25, which the
    // first sample expects to be black.
    const float keepRight[4] = {1, 0, 0, 0.5f}; // x >= 0.5
    d->setClipPlane(0, keepRight);
    d->enableClipPlane(0);
    fullScreen(1, 0, 1);
    d->disableClipPlane(0);
    EXPECT_RGB_NEAR(pixelAt(200, 120), 0, 0, 0, 0);  // x = 0.25
    EXPECT_RGB_NEAR(pixelAt(280, 120), 255, 0, 255, 0); // x = 0.75
    EXPECT_RGB_NEAR(pixelAt(40, 120), 0, 0, 0, 0);
}

TEST_F(GLRenderDeviceTest, WorldAndViewMatricesComposeOnTheModelViewStack)
{
    Matrix4 view;
    view[12] = 0.5f; // shift right by a quarter of the screen
    Matrix4 world;
    world[0] = 0.25f;
    world[5] = 0.25f;
    d->setViewMatrix(view);
    d->setWorldMatrix(world);
    // The world scale applies first and the view shift second: 0.25 x 1 + 0.5 = 0.75. In the other
    // order the quad would span x from -0.125 to 0.375, and both samples below would come out
    // reversed.
    fullScreen(1, 1, 1); // now covers x in [0.25, 0.75], y in [-0.25, 0.25]
    d->setWorldMatrix(Matrix4());
    d->setViewMatrix(Matrix4());
    EXPECT_RGB_NEAR(pixelAt(240, 120), 255, 255, 255, 0);
    EXPECT_RGB_NEAR(pixelAt(160, 120), 0, 0, 0, 0);
    Matrix4 out;
    d->getViewMatrix(out);
    EXPECT_EQ(out[12], 0.0f);
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    // After two world and two view changes the depth is still 2, so setting a matrix replaces an
    // entry and does not push a new one each time.
    EXPECT_EQ(depth, 2);
}

TEST_F(GLRenderDeviceTest, StreamsAndTextureUnitsStayInRange)
{
    IVertexBuffer* buffers[6] = {};
    // Six entries are cut down to the four streams the device supports; a count of 0 empties the
    // table.
    d->setVertexStreams(buffers, 6);
    EXPECT_EQ(d->getNumVertexStreams(), 4u);
    d->setVertexStreams(buffers, 0);
    EXPECT_EQ(d->getNumVertexStreams(), 0u);
    EXPECT_EQ(d->getMaxVertexStreams(), 4u);

    ASSERT_EQ(d->getNumTextureUnits(), 8);
    TextureDesc desc;
    desc.width = desc.height = 4;
    std::unique_ptr<ITextureObject> texture(d->createTexture(desc));
    // Valid units are 0 to 7. Unit 8 is one past the end, so the set is ignored and the lookup
    // gives null.
    d->setTexture(8, texture.get());
    EXPECT_EQ(d->getTexture(8), nullptr);
    d->setTexture(3, texture.get());
    EXPECT_EQ(d->getTexture(3), texture.get());
    GLint active = 0;
    // Unit 3 had to be selected to bind the texture, and unit 0 must be active again afterwards,
    // or later texture calls would act on the wrong unit.
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    EXPECT_EQ(active, GL_TEXTURE0_ARB);
    d->setTexture(3, nullptr);
    EXPECT_EQ(d->getTexture(3), nullptr);
}

// A texture larger than the driver takes is refused with a line before
// the driver sees it (some drivers write past their own buffers instead
// of refusing); one at a size the driver takes is made.
TEST_F(GLRenderDeviceTest, TexturesBeyondTheDriversLimitsAreRefused)
{
    GLint maxTexture = 0, maxCube = 0, maxRenderbuffer = 0, maxViewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &maxCube);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &maxRenderbuffer);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
    ASSERT_GT(maxTexture, 0);
    EXPECT_EQ(maxTexture, d->getMaxTextureSize());
    EXPECT_EQ(maxCube, d->getMaxCubeMapSize());
    // A render target has to fit all of these limits, so the smallest counts: a texture limit of
    // 16384 with a renderbuffer limit of 8192 gives 8192.
    const int maxTarget = std::min({int(maxTexture), int(maxRenderbuffer), int(maxViewport[0]), int(maxViewport[1])});
    EXPECT_EQ(maxTarget, d->getMaxRenderTargetSize());
    struct Case {
        const char* what;
        int type;
        bool renderTarget;
        int width, height;
        bool made;
    };
    // The cases one past a limit keep the other side at 4 where they can, so a single dimension
    // causes the refusal. At 2^31 - 1, adding to or multiplying the size in 32 bits would
    // overflow, and a negative width is below every maximum, so it needs a check of its own.
    const Case cases[] = {
        {"2D of 2^31 - 1", TEX_2D, false, 2147483647, 2147483647, false},
        {"2D one wider than the limit", TEX_2D, false, maxTexture + 1, 4, false},
        {"2D one higher than the limit", TEX_2D, false, 4, maxTexture + 1, false},
        {"2D of negative width", TEX_2D, false, -4, 4, false},
        {"cube of 2^31 - 1", TEX_CUBE, true, 2147483647, 2147483647, false},
        {"cube one larger than the limit", TEX_CUBE, false, maxCube + 1, maxCube + 1, false},
        {"render target one larger than the limit", TEX_2D, true, maxTarget + 1, 4, false},
        {"render target of 64", TEX_2D, true, 64, 64, true},
        {"cube of 16", TEX_CUBE, true, 16, 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextureDesc desc;
        desc.type = c.type;
        desc.width = c.width;
        desc.height = c.height;
        desc.mipLevels = 0;
        if (c.renderTarget)
            desc.usage = TextureDesc::USAGE_RENDER_TARGET;
        // A fresh sink for each case keeps a refusal logged by an earlier case from counting for
        // this one.
        RecordingLogSink log;
        std::unique_ptr<ITextureObject> texture(d->createTexture(desc));
        EXPECT_EQ(c.made, texture != nullptr);
        EXPECT_EQ(c.made, !log.contains("Error: GLRenderDevice::createTexture, a texture of ")) << log.text();
        if (texture) {
            EXPECT_EQ(c.width, texture->getWidth());
            EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
        }
    }
}

TEST_F(GLRenderDeviceTest, AlphaTestAlwaysDisablesIt)
{
    d->setAlphaTest(CMP_GREATER, 0.5f);
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
    // A comparison that always passes needs no test, so the reference of 0.9 plays no part and
    // GL's alpha test is switched off.
    d->setAlphaTest(CMP_ALWAYS, 0.9f);
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
}

TEST_F(GLRenderDeviceTest, UserLinesUseTheirColourArray)
{
    const float line[6] = {-1, 0, 0, 1, 0, 0};
    const float colors[8] = {0, 1, 0, 1, 0, 1, 0, 1};
    // The width of 3 matters: the line runs along y = 0, the border between rows 119 and 120, and
    // must reliably cover row 120.
    d->drawLines(line, 0, colors, 0, 1, 3.0f);
    EXPECT_RGB_NEAR(pixelAt(160, 120), 0, 255, 0, 0);
    // GL leaves the current colour undefined after a draw with a colour array. The array's red is
    // 0, so a red of 1 shows that the device set the colour anew.
    GLfloat current[4];
    glGetFloatv(GL_CURRENT_COLOR, current);
    EXPECT_EQ(current[0], 1.0f);
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
}

TEST_F(GLRenderDeviceTest, BuffersWriteReadAndLock)
{
    const unsigned before = d->getVertexBufferMemory();
    const uint8_t initial[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    VertexBufferDesc desc;
    desc.data = initial;
    desc.size = sizeof initial;
    desc.usage = 4; // write-only locks
    std::unique_ptr<IVertexBuffer> buffer(d->createVertexBuffer(desc));
    EXPECT_EQ(buffer->getSize(), 16u);
    EXPECT_EQ(d->getVertexBufferMemory(), before + 16u);

    const uint8_t patch[4] = {90, 91, 92, 93};
    // Bytes 4 to 7 are replaced. The checks on bytes 3 and 8 show that the neighbours on both
    // sides keep their values.
    buffer->setData(4, 4, patch, false);
    uint8_t out[16] = {};
    buffer->getData(0, 16, out);
    EXPECT_EQ(out[3], 4);
    EXPECT_EQ(out[4], 90);
    EXPECT_EQ(out[8], 9);

    // The returned pointer starts at the locked offset, not at the start of the buffer.
    uint8_t* mapped = static_cast<uint8_t*>(buffer->lock(8, 4, 0));
    ASSERT_NE(mapped, nullptr);
    EXPECT_TRUE(buffer->isLocked());
    mapped[0] = 77; // byte 8
    buffer->unlock();
    EXPECT_FALSE(buffer->isLocked());
    const uint8_t* readOnly = static_cast<const uint8_t*>(buffer->lock(0, 16, 2));
    ASSERT_NE(readOnly, nullptr);
    EXPECT_EQ(readOnly[8], 77);
    EXPECT_EQ(readOnly[4], 90);
    buffer->unlock();
    // An unknown lock mode gives null and must not leave the buffer marked as locked, so no unlock
    // follows.
    EXPECT_EQ(buffer->lock(0, 16, 9), nullptr);
    EXPECT_FALSE(buffer->isLocked());

    const uint16_t indices[4] = {7, 8, 9, 10};
    IndexBufferDesc indexDesc;
    indexDesc.data = indices;
    indexDesc.size = sizeof indices;
    std::unique_ptr<IIndexBuffer> indexBuffer(d->createIndexBuffer(indexDesc));
    const uint16_t replacement = 42;
    indexBuffer->setData(2, 2, &replacement, true); // discard: the rest is undefined
    uint16_t back = 0;
    indexBuffer->getData(2, 2, &back);
    EXPECT_EQ(back, 42);
    // Deleting the buffer takes its 16 bytes off the counter again. The index buffer is still
    // alive but is counted separately.
    buffer.reset();
    EXPECT_EQ(d->getVertexBufferMemory(), before);
}

TEST_F(GLRenderDeviceTest, GenericAttributesBindAtTheirOffsetInTheStream)
{
    // These queries are extension functions looked up at run time, and a lookup may give null, so
    // the assertion comes before the first call.
    auto getAttribute = reinterpret_cast<PFNGLGETVERTEXATTRIBIVARBPROC>(SDL_GL_GetProcAddress("glGetVertexAttribivARB"));
    auto getPointer =
        reinterpret_cast<PFNGLGETVERTEXATTRIBPOINTERVARBPROC>(SDL_GL_GetProcAddress("glGetVertexAttribPointervARB"));
    ASSERT_TRUE(getAttribute && getPointer);

    // Stream 0: position (12 bytes), a generic left without an attribute
    // index (8 bytes), then generic attribute 6 (16 bytes).
    VertexDeclarationDesc layout;
    layout.position = {VET_FLOAT3, 0};
    // The middle number is the attribute index. An element with -1 is not bound but still takes
    // its 8 bytes, so the next one starts at 12 + 8 = 20 and the stride is 12 + 8 + 16 = 36.
    layout.generic[0] = {VET_FLOAT2, -1, 0};
    layout.generic[1] = {VET_FLOAT4, 6, 0};
    std::unique_ptr<IVertexDeclaration> declaration(d->createVertexDeclaration(layout));
    ASSERT_EQ(declaration->getStride(0), 36);
    VertexBufferDesc bufferDesc;
    bufferDesc.size = 36 * 3;
    std::unique_ptr<IVertexBuffer> buffer(d->createVertexBuffer(bufferDesc));

    d->setVertexStream(buffer.get());
    d->setVertexDeclaration(declaration.get());
    GLint enabled = 0, components = 0, stride = 0;
    void* offset = nullptr;
    getAttribute(6, GL_VERTEX_ATTRIB_ARRAY_ENABLED_ARB, &enabled);
    getAttribute(6, GL_VERTEX_ATTRIB_ARRAY_SIZE_ARB, &components);
    getAttribute(6, GL_VERTEX_ATTRIB_ARRAY_STRIDE_ARB, &stride);
    // With a vertex buffer bound, GL keeps the array pointer as a byte offset into that buffer,
    // which is why it is compared with a plain 20 below.
    getPointer(6, GL_VERTEX_ATTRIB_ARRAY_POINTER_ARB, &offset);
    // The queries come before this line because unsetting the declaration disables the array, as
    // the last check confirms.
    d->unsetVertexDeclaration();
    EXPECT_EQ(enabled, GL_TRUE);
    EXPECT_EQ(components, 4);
    EXPECT_EQ(stride, 36);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(offset), 20u);
    getAttribute(6, GL_VERTEX_ATTRIB_ARRAY_ENABLED_ARB, &enabled);
    EXPECT_EQ(enabled, GL_FALSE);
}

TEST_F(GLRenderDeviceTest, DrawUsesTheSetIndexBufferAfterAnotherOneWasFilled)
{
    const float vertices[12] = {-1, -1, 0, 0, -1, 0, 0, 1, 0, -1, 1, 0};
    VertexBufferDesc vertexDesc;
    vertexDesc.data = vertices;
    vertexDesc.size = sizeof vertices;
    std::unique_ptr<IVertexBuffer> buffer(d->createVertexBuffer(vertexDesc));
    VertexDeclarationDesc layout;
    layout.position = {VET_FLOAT3, 0};
    std::unique_ptr<IVertexDeclaration> declaration(d->createVertexDeclaration(layout));
    const uint16_t leftHalf[6] = {0, 1, 2, 0, 2, 3};
    IndexBufferDesc indexDesc;
    indexDesc.data = leftHalf;
    indexDesc.size = sizeof leftHalf;
    std::unique_ptr<IIndexBuffer> indices(d->createIndexBuffer(indexDesc));
    d->setVertexStream(buffer.get());
    d->setIndexBuffer(indices.get());

    // Filling another index buffer binds that one as the element array.
    const uint16_t degenerate[6] = {0, 0, 0, 0, 0, 0};
    // Just the data changes; the size stays at 12 bytes, which fits the six indices here as well.
    // They form triangles without area, so a draw that used this buffer by mistake would leave the
    // left half black.
    indexDesc.data = degenerate;
    std::unique_ptr<IIndexBuffer> other(d->createIndexBuffer(indexDesc));
    other->setData(0, sizeof degenerate, degenerate, false);

    const float white[4] = {1, 1, 1, 1};
    d->setColor(white);
    d->setVertexDeclaration(declaration.get());
    // The draw has to bind the index buffer set earlier on the device again, because GL's element
    // array binding moved to the other one in between.
    d->drawPrimitives(6, 0, PRIM_TRIANGLE_LIST, 0, 0);
    d->unsetVertexDeclaration();
    d->setIndexBuffer(nullptr);
    EXPECT_RGB_NEAR(pixelAt(80, 120), 255, 255, 255, 0);
}

TEST_F(GLRenderDeviceTest, UnknownProgramKindIsRefused)
{
    ShaderDesc desc;
    // No program kind has this number, so creation gives null and records an error. The getters
    // that follow must then answer with their empty values: null, -1 and an empty string.
    desc.kind = 7;
    EXPECT_EQ(d->createShader(desc), nullptr);
    EXPECT_EQ(d->getLastError(), RDE_UNSUPPORTED_SHADER_FORMAT);
    EXPECT_EQ(d->getVertexShader(), nullptr);
    EXPECT_EQ(d->getShaderParameterIndex(false, "modelViewProj"), -1);
    EXPECT_STREQ(d->getLastProgramString(), "");
}

TEST_F(GLRenderDeviceTest, WireframeFillLeavesTheInteriorEmpty)
{
    d->setFillMode(FILL_LINES);
    EXPECT_EQ(d->getFillMode(), FILL_LINES);
    fill(quad(-0.5f, -0.5f, 0.5f, 0.5f, 0), 1, 1, 1);
    // SetUp does not reset the fill mode, so a later test would draw outlines without this.
    d->setFillMode(FILL_SOLID);
    EXPECT_RGB_NEAR(pixelAt(130, 150), 0, 0, 0, 0); // inside, away from the diagonal
    int edgePixels = 0; // the left edge, x = -0.5, lands on one of these columns
    // x = -0.5 falls exactly on the border at column 80, and which side the line takes is up to
    // rasterisation. Row 110 lies between the quad's lower and upper edges at 60 and 180.
    for (int x = 78; x <= 82; ++x)
        edgePixels += pixelAt(x, 110) == Rgb{255, 255, 255};
    EXPECT_GE(edgePixels, 1);
}

TEST_F(GLRenderDeviceTest, WrapAndBorderColourActOnTheUnitsTexture)
{
    TextureDesc desc;
    desc.width = desc.height = 4;
    std::unique_ptr<ITextureObject> texture(d->createTexture(desc));
    d->setTexture(1, texture.get());
    const float border[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    d->setTextureWrap(1, WRAP_CLAMP_TO_EDGE, WRAP_CLAMP_TO_BORDER, WRAP_MIRRORED_REPEAT);
    d->setTextureBorderColor(1, border);
    // The device leaves unit 0 active, while GL answers texture queries for the active unit, so
    // unit 1 is selected for the queries and unit 0 again afterwards.
    glExt.glActiveTextureARB(GL_TEXTURE1_ARB);
    GLint s = 0, t = 0;
    GLfloat color[4] = {};
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &t);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, color);
    glExt.glActiveTextureARB(GL_TEXTURE0_ARB);
    EXPECT_EQ(s, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(t, GL_CLAMP_TO_BORDER);
    EXPECT_EQ(color[2], 0.75f);
    d->setTexture(1, nullptr);
}

namespace {

// A device that takes the GL_EXT_stencil_two_side path even where the
// OpenGL 2.0 separate-stencil functions exist.
class ExtensionStencilDevice : public SdlGLRenderDevice {
public:
    // Needs a current GL context, so a window has to exist before the call. Without the extension
    // it returns false and changes nothing; otherwise it marks the capability and loads the
    // function that selects the active stencil face.
    bool useStencilTwoSideExtension()
    {
        if (!GLCapabilityUtil::hasExtension(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)),
                                            "GL_EXT_stencil_two_side"))
            return false;
        caps_.hasStencilTwoSideExt = true;
        glExt.loadActiveStencilFace();
        return true;
    }
};

} // namespace

TEST(GLRenderDeviceStencil, TwoSidedStencilThroughTheExtExtension)
{
    std::unique_ptr<ExtensionStencilDevice> device(new ExtensionStencilDevice());
    ASSERT_TRUE(device->init(false));
    IRenderWindow* window = device->createRenderWindow(windowedSettings(64, 64));
    ASSERT_NE(window, nullptr);
    if (!device->useStencilTwoSideExtension()) {
        // The skip below returns from the test, so the window has to be deleted first; it must
        // also go before the device that made it.
        delete window;
        GTEST_SKIP() << "no GL_EXT_stencil_two_side";
    }
    device->setCullMode(CULL_NONE);
    device->disableDepthTest();
    // Hides the separate-stencil functions so that the device takes the extension path. The
    // function table is shared with other tests, so the flag is set back further down.
    glExt.separateStencilLoaded = false;
    expectTwoSidedStencil(device.get(), 64, 64);
    device->setStencilOps(CMP_ALWAYS, 0, 0xFF, STENCIL_KEEP, STENCIL_KEEP, STENCIL_KEEP, false);
    // Going back to one-sided operations must also switch off the extension's own enable, or back
    // faces would keep their separate state. The check runs while the extension path is still
    // selected.
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST_TWO_SIDE_EXT));
    glExt.separateStencilLoaded = true;
    // There is no fixture here, so the test reads the GL error flag itself, while the window still
    // exists.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    delete window;
}

namespace {

// The processes whose parent is this one, zombies included, read from /proc.
std::set<pid_t> childProcesses()
{
    std::set<pid_t> children;
    DIR* proc = opendir("/proc");
    if (!proc)
        return children;
    while (dirent* entry = readdir(proc)) {
        // Entries that are not processes, such as "self", convert to 0 and are skipped.
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        // A process may end between the directory read and this open. The line then stays empty,
        // no bracket is found and the entry is skipped.
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        // "pid (name) state ppid ...": the name may hold spaces, not ')'.
        const size_t close = line.rfind(')');
        char state = 0;
        int parent = 0;
        if (close != std::string::npos && std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
            parent == getpid())
            children.insert(pid);
    }
    closedir(proc);
    return children;
}

} // namespace

// The device owns the compiler it makes on the first compilation: deleting
// the device runs the compiler's destructor, which ends and reaps its worker
// processes (they are forked copies of this process here).
TEST(GLRenderDeviceCompiler, DeletingTheDeviceEndsAndReapsItsCompileWorkers)
{
    // This process may already have children, so later counts are compared with this set and not
    // with zero.
    const std::set<pid_t> before = childProcesses();
    {
        // The inner scope ends the device's life before the last check, which is what the test is
        // about. The device needs no window for compiling.
        SdlGLRenderDevice device;
        device.setShaderCompilerWorkers({}, 2, 20000);
        CgCompileRequest request;
        request.source = "float4 main() : COLOR { return float4(1, 0, 0, 1); }";
        request.profile = CG_PROFILE_ARBFP1;
        request.entry = "main";
        const CgCompileResult result = device.getShaderCompiler()->compile(request);
        ASSERT_EQ(result.error, CG_NO_ERROR) << result.listing;
        // Shows that a worker really runs at this point; without it the comparison after the scope
        // would also pass if none had ever started.
        EXPECT_GT(childProcesses().size(), before.size()) << "no compile worker was started";
    }
    // Zombies are listed as children too, so a worker that ended but was not waited for would
    // still make the sets differ.
    EXPECT_EQ(childProcesses(), before);
}
