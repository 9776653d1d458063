// The device vocabulary that needs no OpenGL: error texts, description
// defaults, translation tables, vertex layouts.
#include "render/GLEnumUtil.h"
#include "render/GLTexture.h"
#include "render/GLVertexBuffer.h"
#include "render/GLVertexDeclaration.h"
#include "render/IRenderDevice.h"
#include "render/SdlGLRenderDevice.h"
#include "render/TextureDesc.h"
#include "render/VertexDeclarationDesc.h"

#include <gtest/gtest.h>

#include <GL/glext.h>

// Pins down the parts of the rendering layer that can be checked as plain values, with no window
// or GL context created first. Integer codes go through static translators and come back as GL
// constants or texts, with codes outside the known range included to fix the fallback. The vertex
// declaration tests fill a description, build a declaration from it and read back the strides,
// offsets and counts it worked out. The tests share no state. Order matters only inside the device
// test, where formats are registered before one is chosen.
TEST(RenderDeviceError, TextsByCode)
{
    // Codes on both sides of the known range 2 to 8 share one fallback text.
    EXPECT_STREQ(IRenderDevice::getErrorText(1), "ERROR UNKNOWN");
    EXPECT_STREQ(IRenderDevice::getErrorText(9), "ERROR UNKNOWN");
    EXPECT_STREQ(IRenderDevice::getErrorText(-1), "ERROR UNKNOWN");
    EXPECT_STREQ(IRenderDevice::getErrorText(2), "Error: UNSUPPORTED COLOR BUFFER FORMAT");
    EXPECT_STREQ(IRenderDevice::getErrorText(3), "Error: UNSUPPORTED DEPTH_BUFFER FORMAT");
    EXPECT_STREQ(IRenderDevice::getErrorText(4), "Error: UNSUPPORTED STENCIL BUFFER FORMAT");
    EXPECT_STREQ(IRenderDevice::getErrorText(5), "Error: UNSUPPORTED SHADER FORMAT");
    EXPECT_STREQ(IRenderDevice::getErrorText(6), "Error: UNSUPPORTED SHADER VERSION");
    EXPECT_STREQ(IRenderDevice::getErrorText(7), "Error: INVALID SHADER CODE");
    // Code 8 has an entry of its own, and its text differs from the fallback "ERROR UNKNOWN", so
    // the two cases stay distinguishable in a log.
    EXPECT_STREQ(IRenderDevice::getErrorText(8), "Error: UNKNOWN");
}

// Callers set only the fields they care about, so a changed default here silently alters each
// texture that relied on it. A null data pointer goes with zero mips in data: a fresh record
// carries no pixels.
TEST(TextureDesc, FreshRecordDescribesFullChainLinearRgbTexture)
{
    TextureDesc desc;
    EXPECT_EQ(desc.data, nullptr);
    EXPECT_EQ(desc.mipsInData, 0);
    EXPECT_EQ(desc.mipLevels, -1);
    EXPECT_EQ(desc.width, 512);
    EXPECT_EQ(desc.height, 512);
    EXPECT_EQ(desc.depth, 1);
    EXPECT_EQ(desc.type, TEX_2D);
    EXPECT_EQ(desc.format, PF_BYTE_RGB24);
    EXPECT_EQ(desc.usage, 5u);
    EXPECT_EQ(desc.minFilter, FILTER_LINEAR);
    EXPECT_EQ(desc.mipFilter, FILTER_POINT);
    EXPECT_EQ(desc.magFilter, FILTER_LINEAR);
    EXPECT_EQ(desc.wrapS, WRAP_REPEAT);
    EXPECT_EQ(desc.wrapT, WRAP_REPEAT);
    EXPECT_EQ(desc.wrapR, WRAP_REPEAT);
    EXPECT_EQ(desc.maxAnisotropy, 2.0f);
}

// The engine's order is not the order of GL's own constants, where GL_LESS follows GL_NEVER
// directly, so the translation needs a table and not an offset. Codes 8, 9 and negative ones fall
// back to GL_ALWAYS, which lets every fragment pass.
TEST(GLEnumUtil, CompareFunctions)
{
    const GLenum expected[] = {GL_NEVER, GL_ALWAYS, GL_LESS, GL_LEQUAL, GL_EQUAL, GL_NOTEQUAL, GL_GEQUAL, GL_GREATER,
                               GL_ALWAYS, GL_ALWAYS};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(GLEnumUtil::compareFunc(i), expected[i]) << i;
    EXPECT_EQ(GLEnumUtil::compareFunc(-3), GLenum(GL_ALWAYS));
}

// Code 0 is GL_ONE and code 1 is GL_ZERO, the reverse of the numeric values GL gives them, so a
// code must not be passed to GL untranslated. Code 10, one past the table, gives GL_ONE.
TEST(GLEnumUtil, BlendFactors)
{
    const GLenum expected[] = {GL_ONE,       GL_ZERO,      GL_DST_COLOR,           GL_SRC_COLOR,
                               GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_DST_ALPHA,
                               GL_SRC_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(GLEnumUtil::blendFactor(i), expected[i]) << i;
}

// The second argument exchanges increment and decrement in both the clamping and the wrapping
// form: code 3 turns from GL_INCR to GL_DECR, code 6 from GL_DECR_WRAP to GL_INCR_WRAP. The other
// operations ignore it, and unknown codes keep the stencil value either way.
TEST(GLEnumUtil, StencilOpsSwapIncrementAndDecrement)
{
    struct Case {
        int op;
        GLenum plain;
        GLenum swapped;
    };
    const Case cases[] = {{0, GL_KEEP, GL_KEEP},           {1, GL_ZERO, GL_ZERO},
                          {2, GL_REPLACE, GL_REPLACE},     {3, GL_INCR, GL_DECR},
                          {4, GL_DECR, GL_INCR},           {5, GL_INCR_WRAP, GL_DECR_WRAP},
                          {6, GL_DECR_WRAP, GL_INCR_WRAP}, {7, GL_INVERT, GL_INVERT},
                          {8, GL_KEEP, GL_KEEP},           {99, GL_KEEP, GL_KEEP}};
    for (const Case& c : cases) {
        EXPECT_EQ(GLEnumUtil::stencilOp(c.op, false), c.plain) << c.op;
        EXPECT_EQ(GLEnumUtil::stencilOp(c.op, true), c.swapped) << c.op;
    }
}

TEST(GLEnumUtil, WrapAndFilters)
{
    EXPECT_EQ(GLEnumUtil::textureWrap(0), GLenum(GL_REPEAT));
    EXPECT_EQ(GLEnumUtil::textureWrap(1), GLenum(GL_MIRRORED_REPEAT));
    EXPECT_EQ(GLEnumUtil::textureWrap(2), GLenum(GL_CLAMP_TO_EDGE));
    EXPECT_EQ(GLEnumUtil::textureWrap(3), GLenum(GL_CLAMP_TO_BORDER));
    EXPECT_EQ(GLEnumUtil::textureWrap(4), GLenum(GL_REPEAT));

    // The magnification filter reports success by its return value and writes the constant through
    // the reference. Code 4 is refused, so a caller has to check the result before using the
    // constant.
    GLenum mag = 0;
    EXPECT_TRUE(GLEnumUtil::magFilter(1, mag));
    EXPECT_EQ(mag, GLenum(GL_NEAREST));
    EXPECT_TRUE(GLEnumUtil::magFilter(3, mag));
    EXPECT_EQ(mag, GLenum(GL_LINEAR));
    EXPECT_FALSE(GLEnumUtil::magFilter(4, mag));

    struct Case {
        int minFilter, mipFilter;
        GLenum expected;
    };
    // The two codes combine into one GL constant: 0 and 1 are nearest, 2 and 3 linear, while mip
    // code 0 means no mipmapping and 2 and 3 both blend between levels. A code out of range on
    // either side drops the whole pair to GL_NEAREST: {3, 7} loses its linear part and {4, 1} its
    // mipmapping.
    const Case cases[] = {{0, 0, GL_NEAREST},
                          {1, 1, GL_NEAREST_MIPMAP_NEAREST},
                          {1, 2, GL_NEAREST_MIPMAP_LINEAR},
                          {0, 3, GL_NEAREST_MIPMAP_LINEAR},
                          {1, 4, GL_NEAREST},
                          {2, 0, GL_LINEAR},
                          {2, 1, GL_LINEAR_MIPMAP_NEAREST},
                          {3, 2, GL_LINEAR_MIPMAP_LINEAR},
                          {3, 7, GL_NEAREST},
                          {4, 1, GL_NEAREST}};
    for (const Case& c : cases)
        EXPECT_EQ(GLEnumUtil::minFilter(c.minFilter, c.mipFilter), c.expected) << c.minFilter << "," << c.mipFilter;
}

TEST(GLEnumUtil, PrimitiveTypeOutsideTheListDrawsTriangles)
{
    EXPECT_EQ(GLEnumUtil::primitiveMode(0), GLenum(GL_TRIANGLES));
    EXPECT_EQ(GLEnumUtil::primitiveMode(1), GLenum(GL_TRIANGLE_STRIP));
    EXPECT_EQ(GLEnumUtil::primitiveMode(2), GLenum(GL_LINES));
    EXPECT_EQ(GLEnumUtil::primitiveMode(3), GLenum(GL_LINE_STRIP));
    EXPECT_EQ(GLEnumUtil::primitiveMode(4), GLenum(GL_POINTS));
    EXPECT_EQ(GLEnumUtil::primitiveMode(9), GLenum(GL_TRIANGLES));
}

// Counts how often the largest of the three sides can be halved, rounding down, until it reaches
// 1. For 300 the steps are 150, 75, 37, 18, 9, 4, 2, 1, which makes 8. A 1x1x1 texture needs no
// halving but still reports 1, and in the last case the depth of 32 decides, giving 5.
TEST(GLTexture, MipLimitIsHalvingRoundsOfTheLargestSide)
{
    EXPECT_EQ(GLTexture::getMipLimit(512, 512, 1), 9u);
    EXPECT_EQ(GLTexture::getMipLimit(640, 480, 1), 9u);
    EXPECT_EQ(GLTexture::getMipLimit(1, 1, 1), 1u);
    EXPECT_EQ(GLTexture::getMipLimit(1, 300, 1), 8u);
    EXPECT_EQ(GLTexture::getMipLimit(4, 4, 32), 5u);
}

TEST(GLVertexBuffer, UsageHintsAndLockAccess)
{
    EXPECT_EQ(GLVertexBuffer::usageHint(1), GLenum(GL_STATIC_DRAW_ARB));
    EXPECT_EQ(GLVertexBuffer::usageHint(5), GLenum(GL_STATIC_DRAW_ARB));
    // 14 contains the bit of 2, which alone gives the dynamic hint, so stream has to win when both
    // apply.
    EXPECT_EQ(GLVertexBuffer::usageHint(14), GLenum(GL_STREAM_DRAW_ARB));
    EXPECT_EQ(GLVertexBuffer::usageHint(2), GLenum(GL_DYNAMIC_DRAW_ARB));
    EXPECT_EQ(GLVertexBuffer::lockAccess(0, 1), GLenum(GL_READ_WRITE_ARB));
    EXPECT_EQ(GLVertexBuffer::lockAccess(3, 4), GLenum(GL_WRITE_ONLY_ARB));
    EXPECT_EQ(GLVertexBuffer::lockAccess(1, 8), GLenum(GL_WRITE_ONLY_ARB));
    EXPECT_EQ(GLVertexBuffer::lockAccess(2, 12), GLenum(GL_READ_ONLY_ARB)); // write-only usage still reads
    // 0 is none of GL's access constants, so it marks a first argument that has no translation.
    EXPECT_EQ(GLVertexBuffer::lockAccess(4, 1), 0u);
}

// An attribute index of -1 marks a generic slot as unused. With no element described, the single
// default stream exists but takes no bytes.
TEST(GLVertexDeclaration, FreshDescriptorHasOneStreamAndStrideZero)
{
    VertexDeclarationDesc desc;
    EXPECT_EQ(desc.numStreams, 1);
    EXPECT_EQ(desc.generic[3].attributeIndex, -1);
    GLVertexDeclaration declaration(desc);
    EXPECT_EQ(declaration.getNumStreams(), 1u);
    EXPECT_EQ(declaration.getStride(0), 0);
}

TEST(GLVertexDeclaration, StridesOffsetsAndStreamClamping)
{
    VertexDeclarationDesc desc;
    desc.numStreams = 2;
    desc.position = {VET_FLOAT3, 0};
    desc.color = {VET_COLOR, 0};
    desc.texCoord[0] = {VET_FLOAT2, 1};
    desc.normal = {VET_FLOAT3, 5}; // beyond the last stream: counts toward stream 1
    GLVertexDeclaration declaration(desc);
    // Stream 0 holds the position (12 bytes) and the color (4), which makes 16. Stream 1 holds the
    // redirected normal (12) and two floats of texture coordinates (8), which makes 20. Asking for
    // a stream that does not exist gives 0.
    EXPECT_EQ(declaration.getStride(0), 16);
    EXPECT_EQ(declaration.getStride(1), 20);
    EXPECT_EQ(declaration.getStride(4), 0);
    EXPECT_EQ(declaration.getOffset(declaration.getColor()), 12);
    // Normal precedes the texture set inside stream 1.
    EXPECT_EQ(declaration.getOffset(declaration.getTexCoord(0)), 12);
}

// The position ends at 12, the packed normal at 16 and the two shorts at 20. Counting the normal
// as three bytes would move the texture set to 15 and break the stride.
TEST(GLVertexDeclaration, ASignedByteNormalTakesFourBytes)
{
    VertexDeclarationDesc desc;
    desc.position = {VET_FLOAT3, 0};
    desc.normal = {VET_BYTE4N, 0};
    desc.texCoord[0] = {VET_SHORT2, 0};
    GLVertexDeclaration declaration(desc);
    EXPECT_EQ(declaration.getStride(0), 20);
    EXPECT_EQ(declaration.getOffset(declaration.getTexCoord(0)), 16);
}

// Six streams are cut to four, so the normal asked for in stream 5 lands in stream 3 beside the
// color: 12 + 4 = 16. Stream 5 itself then no longer exists and reports a stride of 0.
TEST(GLVertexDeclaration, StreamsBeyondTheDevicesFourFoldIntoTheLast)
{
    VertexDeclarationDesc desc;
    desc.numStreams = 6;
    desc.position = {VET_FLOAT3, 0};
    desc.normal = {VET_FLOAT3, 5};
    desc.color = {VET_COLOR, 3};
    GLVertexDeclaration declaration(desc);
    EXPECT_EQ(declaration.getNumStreams(), 4u);
    EXPECT_EQ(declaration.getStride(3), 16);
    EXPECT_EQ(declaration.getStride(5), 0);
}

// Counting stops at the first unused slot, and what lies behind the gap adds nothing to the
// stride. Texture set 1 without set 0 leaves only the position's 12 bytes. Generic 2 is dropped
// because slot 1 is empty, so the stride is 12 + 16 = 28.
TEST(GLVertexDeclaration, TextureSetsAndGenericsCountOnlyWithoutGaps)
{
    VertexDeclarationDesc gap;
    gap.position = {VET_FLOAT3, 0};
    gap.texCoord[1] = {VET_FLOAT2, 0};
    GLVertexDeclaration withGap(gap);
    EXPECT_EQ(withGap.getNumTexCoords(), 0);
    EXPECT_EQ(withGap.getStride(0), 12);

    VertexDeclarationDesc generics;
    generics.position = {VET_FLOAT3, 0};
    generics.generic[0] = {VET_FLOAT4, 6, 0};
    generics.generic[2] = {VET_FLOAT1, 9, 0};
    GLVertexDeclaration withGenerics(generics);
    EXPECT_EQ(withGenerics.getNumGenerics(), 1);
    // The attribute index is the one given in the description, not the slot number.
    EXPECT_EQ(withGenerics.getGeneric(0).attributeIndex, 6);
    EXPECT_EQ(withGenerics.getGeneric(0).components, 4);
    EXPECT_EQ(withGenerics.getOffset(withGenerics.getGeneric(0)), 12);
    EXPECT_EQ(withGenerics.getStride(0), 28);
}

TEST(SdlGLRenderDevice, PackColorAndModeRulesNeedNoWindow)
{
    SdlGLRenderDevice device;
    // The first argument ends up in the lowest byte and the fourth in the highest.
    EXPECT_EQ(device.packColor(0x11, 0x22, 0x33, 0x44), 0x44332211u);
    // Starting from -5 shows that both outputs are overwritten, even for an index that names no
    // mode.
    int width = -5, height = -5;
    device.getDisplayMode(-1, width, height);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    // The count itself is the first index past the end. It yields 0 by 0, unlike -1, which yields
    // the default size.
    device.getDisplayMode(int(device.getNumDisplayModes()), width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);

    typedef SdlGLRenderDevice::DisplayMode M;
    std::vector<M> offered = {M(1920, 1080), M(1280, 1024), M(800, 600), M(640, 480), M(600, 800), M(320, 240)};
    // The order offered is kept. 600x800 is dropped although it is tall enough, so height alone
    // does not qualify a mode, while 640x480 still passes.
    EXPECT_EQ(SdlGLRenderDevice::filterModes(offered), std::vector<M>({M(1920, 1080), M(1280, 1024), M(800, 600), M(640, 480)}));
    EXPECT_EQ(SdlGLRenderDevice::chooseFullscreenSize({M(1280, 1024), M(1024, 768)}, 1111, 777), M(1024, 768));
    // The size chosen may exceed the request in one direction: 1280x720 is wider than 1111 but far
    // closer than 1920x1080. With an empty list the answer is 1024x768, whatever was asked for.
    EXPECT_EQ(SdlGLRenderDevice::chooseFullscreenSize({M(1920, 1080), M(1280, 720)}, 1111, 777), M(1280, 720));
    EXPECT_EQ(SdlGLRenderDevice::chooseFullscreenSize({M(1920, 1080), M(1280, 720)}, 1920, 1080), M(1920, 1080));
    EXPECT_EQ(SdlGLRenderDevice::chooseFullscreenSize({}, 1920, 1080), M(1024, 768));

    // A probe that accepted only (RGBA32, 24, 8) and (RGBA32, 24, 0).
    device.addRenderTargetFormat(PF_BYTE_RGBA32, 24, 8);
    device.addRenderTargetFormat(PF_BYTE_RGBA32, 24, 0);
    const int candidates[2] = {PF_BYTE_RGB24, PF_BYTE_RGBA32};
    // Candidates are tried against the registered combinations, so RGB24 is passed over although
    // it comes first. Depth and stencil must match a registered entry: 4 stencil bits are not
    // rounded up to 8, and the answer is PF_UNKNOWN.
    EXPECT_EQ(device.chooseRenderTargetFormat(24, 8, candidates, 2), PF_BYTE_RGBA32);
    EXPECT_EQ(device.chooseRenderTargetFormat(24, 4, candidates, 2), PF_UNKNOWN);
}
