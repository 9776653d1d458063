// The capability decisions against made-up driver strings.
#include "render/GLCapabilityUtil.h"

#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// What Mesa's llvmpipe reports under Xvfb, cut to what the decisions read.
GLDriverInfo llvmpipe()
{
    // Most tests below start from this record and change one thing, so a changed field reaches
    // nvidia15() and the expected numbers of many tests.
    GLDriverInfo info;
    info.vendor = "Mesa";
    info.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
    info.version = "4.5 (Compatibility Profile) Mesa 22.3.6";
    info.hasExtensionString = true;
    // Each literal but the last ends in a space, so names stay separate when the pieces join.
    // Tests that remove a name search for it with its trailing space, so such a name must not come
    // last here.
    info.extensions = "GL_ARB_multitexture GL_EXT_texture_compression_s3tc GL_ARB_texture_non_power_of_two "
                      "GL_ARB_vertex_buffer_object GL_EXT_framebuffer_object GL_EXT_framebuffer_blit "
                      "GL_ARB_occlusion_query GL_ARB_vertex_program GL_ARB_fragment_program GL_ARB_draw_buffers "
                      "GL_ARB_texture_float GL_ARB_depth_texture GL_EXT_stencil_two_side GL_EXT_stencil_wrap";
    info.maxTextureUnits = 8;
    info.maxTextureImageUnits = 32;
    info.maxTextureSize = 16384;
    info.maxAnisotropy = 16.0f;
    info.stencilBits = 8;
    info.maxVertexLocalParams = 4096;
    info.maxFragmentLocalParams = 4096;
    info.maxDrawBuffers = 8;
    info.maxClipPlanes = 8;
    return info;
}

// An old NVIDIA card at OpenGL 1.5 with every program extension.
GLDriverInfo nvidia15()
{
    // Fields not overwritten below keep the llvmpipe values, among them the renderer name, the 8
    // stencil bits and the draw buffer limit.
    GLDriverInfo info = llvmpipe();
    info.vendor = "NVIDIA Corporation";
    info.version = "1.5.8 NVIDIA 96.43";
    // This replaces the whole list. GL_EXT_stencil_wrap is left out so that a test can show wrap
    // support coming from version 1.5 alone.
    info.extensions = "GL_EXT_texture_compression_s3tc GL_NV_texture_compression_vtc GL_ARB_vertex_buffer_object "
                      "GL_EXT_framebuffer_object GL_ARB_occlusion_query GL_ARB_vertex_program "
                      "GL_NV_vertex_program2_option GL_NV_vertex_program3 GL_ARB_fragment_program "
                      "GL_NV_fragment_program_option GL_NV_fragment_program2 GL_EXT_stencil_two_side "
                      "GL_NV_register_combiners2 GL_NV_texture_shader";
    // The unit counts differ (4 fixed-function, 16 image units), so the resulting number shows
    // which of them evaluate() used.
    info.maxTextureUnits = 4;
    info.maxTextureImageUnits = 16;
    info.maxVertexLocalParams = 256;
    info.maxFragmentLocalParams = 512;
    return info;
}

} // namespace

TEST(GLCapabilityUtil, ExtensionsMatchWholeWordsOnly)
{
    // The double space puts an empty word in the list, and the last name ends at the terminator
    // instead of at a space; the search has to cope with both.
    const char* list = "GL_ARB_vertex_program GL_EXT_framebuffer_object_extra  GL_EXT_stencil_wrap";
    EXPECT_TRUE(GLCapabilityUtil::hasExtension(list, "GL_ARB_vertex_program"));
    EXPECT_TRUE(GLCapabilityUtil::hasExtension(list, "GL_EXT_stencil_wrap"));
    // A listed name that merely begins with the wanted one is no match, nor is one in another
    // letter case, and a null list holds nothing.
    EXPECT_FALSE(GLCapabilityUtil::hasExtension(list, "GL_ARB_vertex"));
    EXPECT_FALSE(GLCapabilityUtil::hasExtension(list, "GL_EXT_framebuffer_object"));
    EXPECT_FALSE(GLCapabilityUtil::hasExtension(list, "gl_ext_stencil_wrap"));
    EXPECT_FALSE(GLCapabilityUtil::hasExtension(nullptr, "GL_EXT_stencil_wrap"));
}

TEST(GLCapabilityUtil, VersionTests)
{
    struct Case {
        const char* version;
        int major, minor;
        bool atLeast;
    };
    // The numbers are compared as integers, major first: 2.0 passes for 1.5 although its minor is
    // lower, and 10.0 passes for 9.9, which a text comparison would refuse. Text without a leading
    // number fails even for 1.0.
    const Case cases[] = {{"1.2.1", 1, 3, false},      {"1.3", 1, 3, true},
                          {"2.0.0 Vendor text", 1, 5, true}, {"2.0.0 Vendor text", 2, 0, true},
                          {"1.5.8 NVIDIA", 2, 0, false}, {"4.5 (Compatibility Profile) Mesa 22.3.6", 2, 0, true},
                          {"garbage", 1, 0, false},    {"10.0", 9, 9, true}};
    for (const Case& c : cases)
        EXPECT_EQ(GLCapabilityUtil::versionAtLeast(c.version, c.major, c.minor), c.atLeast) << c.version;
}

TEST(GLCapabilityUtil, VendorIsASubstringSearch)
{
    // "Corporation" contains "ati" here too, so the NVIDIA name has to win over the ATI one when
    // both are found.
    EXPECT_EQ(GLCapabilityUtil::detectVendor("NVIDIA Corporation"), 1);
    EXPECT_EQ(GLCapabilityUtil::detectVendor("ATI Technologies Inc."), 0);
    EXPECT_EQ(GLCapabilityUtil::detectVendor("Intel Corporation"), 0); // "corporATIon"
    EXPECT_EQ(GLCapabilityUtil::detectVendor("Mesa"), 2);
}

TEST(GLCapabilityUtil, LlvmpipeGivesVertexLevelOneAndFragmentLevelThree)
{
    GLCapabilities caps;
    // The second argument switches the verbose log. The return value tells whether the
    // requirements are met, and the findings go into caps.
    ASSERT_TRUE(GLCapabilityUtil::evaluate(llvmpipe(), false, caps));
    // The list has GL_ARB_vertex_program but none of the NV vertex names, so the level stays at 1;
    // nvidia15() has them and reaches 3.
    EXPECT_EQ(caps.vertexProgramLevel, 1);
    EXPECT_EQ(caps.fragmentProgramLevel, 3);
    EXPECT_EQ(caps.vendor, 2);
    EXPECT_EQ(caps.numTextureUnits, 8);
    EXPECT_TRUE(caps.supportsFBO);
    // Only the EXT framebuffer name is in the list; the core names are chosen when
    // GL_ARB_framebuffer_object is present.
    EXPECT_FALSE(caps.framebufferCoreNames);
    EXPECT_TRUE(caps.hasTwoSidedStencil);
    EXPECT_FALSE(caps.hasStencilTwoSideExt); // OpenGL 2.0 decides first
    EXPECT_TRUE(caps.hasStencilWrap);
    EXPECT_TRUE(caps.supportsFloatTextures);
    EXPECT_TRUE(caps.supportsS3TC);
    EXPECT_FALSE(caps.supportsVTC);
    EXPECT_EQ(caps.maxDrawBuffers, 8);
    EXPECT_EQ(caps.maxVertexLocalParams, 4096u);
    EXPECT_EQ(caps.maxFragmentLocalParams, 4096u);
}

TEST(GLCapabilityUtil, NvidiaProgramExtensionsRaiseTheLevels)
{
    GLCapabilities caps;
    ASSERT_TRUE(GLCapabilityUtil::evaluate(nvidia15(), false, caps));
    EXPECT_EQ(caps.vendor, 1);
    EXPECT_EQ(caps.vertexProgramLevel, 3);
    EXPECT_EQ(caps.fragmentProgramLevel, 3);
    EXPECT_TRUE(caps.hasNvTextureShader);
    EXPECT_TRUE(caps.hasNvFragmentProgramOption);
    EXPECT_TRUE(caps.hasNvFragmentProgram2);
    EXPECT_TRUE(caps.hasStencilTwoSideExt);
    EXPECT_TRUE(caps.hasStencilWrap); // from the version, without GL_EXT_stencil_wrap
}

TEST(GLCapabilityUtil, FragmentProgramRaisesTextureUnitsToImageUnitsCappedAtEight)
{
    GLDriverInfo info = nvidia15();
    GLCapabilities caps;
    ASSERT_TRUE(GLCapabilityUtil::evaluate(info, false, caps));
    // The driver has 4 fixed-function units and 16 image units; with fragment programs the 16
    // count, cut to 8.
    EXPECT_EQ(caps.numTextureUnits, 8);

    // Without the fragment extension the fixed-function units stand, and the
    // shader 2.0 requirement then fails.
    info.extensions += " GL_ATI_fragment_shader";
    std::string::size_type at = info.extensions.find("GL_ARB_fragment_program ");
    // If the name were missing from nvidia15(), find() would give npos and erase() would throw, so
    // the test cannot pass on an unchanged list.
    info.extensions.erase(at, strlen("GL_ARB_fragment_program "));
    // The sink is not handed to evaluate(), so it must exist before the call to receive the
    // message.
    RecordingLogSink log;
    // caps still holds the first result. The checks below show that a failing evaluate()
    // overwrites it too, the units going from 8 to 4.
    EXPECT_FALSE(GLCapabilityUtil::evaluate(info, false, caps));
    EXPECT_EQ(caps.numTextureUnits, 4);
    EXPECT_EQ(caps.fragmentProgramLevel, 2);
    // The 512 that the driver record reports belongs to the ARB extension and does not count
    // without it.
    EXPECT_EQ(caps.maxFragmentLocalParams, 8u);
    EXPECT_EQ(log.text(), "Error: No vertex/fragment shader 2.0 support!\n");
}

TEST(GLCapabilityUtil, NoStencilBitsMeansNoStencilFeatures)
{
    GLDriverInfo info = llvmpipe();
    // Version 4.5 and both stencil extensions remain, so the missing bits alone must switch every
    // stencil feature off.
    info.stencilBits = 0;
    GLCapabilities caps;
    ASSERT_TRUE(GLCapabilityUtil::evaluate(info, false, caps));
    EXPECT_FALSE(caps.hasStencil);
    EXPECT_FALSE(caps.hasTwoSidedStencil);
    EXPECT_FALSE(caps.hasStencilWrap);
}

TEST(GLCapabilityUtil, FailuresLogTheirMessage)
{
    struct Case {
        const char* version;
        const char* removeExtension;
        const char* message;
    };
    // Each row passes the checks of the rows before it and stops at the next. Version 1.3 fails on
    // mipmap generation because the list has no SGIS name and it became core in 1.4. The last row
    // shows that version 2.0 does not replace GL_ARB_vertex_program.
    const Case cases[] = {
        {"1.2.1 Old", nullptr, "Version 1.3.0 or better is required. Your version is 1.2.1 Old\n"},
        {"1.3", nullptr, "GLRenderDevice::initGL: No sgi generate mipmap support!\n"},
        {"1.5", "GL_EXT_framebuffer_object", "GLRenderDevice::initGL: No frame buffer object support!\n"},
        {"2.0", "GL_ARB_vertex_program", "Error: No vertex/fragment shader 2.0 support!\n"},
    };
    for (const Case& c : cases) {
        GLDriverInfo info = llvmpipe();
        info.version = c.version;
        if (c.removeExtension) {
            std::string name = std::string(c.removeExtension) + " ";
            // The trailing space goes with the name, so its neighbours stay one space apart.
            info.extensions.erase(info.extensions.find(name), name.size());
        }
        RecordingLogSink log;
        GLCapabilities caps;
        EXPECT_FALSE(GLCapabilityUtil::evaluate(info, false, caps)) << c.version;
        // Comparing the whole text also proves that evaluation stops at the first failure, with a
        // single message.
        EXPECT_EQ(log.text(), c.message);
    }
}

TEST(GLCapabilityUtil, ArbFramebufferNameStandsInForTheExtExtension)
{
    GLDriverInfo info = llvmpipe();
    std::string name = "GL_EXT_framebuffer_object ";
    info.extensions.erase(info.extensions.find(name), name.size());
    info.extensions += " GL_ARB_framebuffer_object";
    GLCapabilities caps;
    ASSERT_TRUE(GLCapabilityUtil::evaluate(info, false, caps));
    EXPECT_TRUE(caps.supportsFBO);
    EXPECT_TRUE(caps.framebufferCoreNames);
}

TEST(GLCapabilityUtil, VerboseLogNamesTheDriverAndEveryMissingExtension)
{
    RecordingLogSink log;
    GLCapabilities caps;
    ASSERT_TRUE(GLCapabilityUtil::evaluate(llvmpipe(), true, caps));
    const std::string text = log.text();
    // Position 0 means that the log begins with this block.
    EXPECT_EQ(text.find("OpenGL Rendersystem\n  Card Vendor: Mesa\n  Renderer: llvmpipe (LLVM 15.0.6, 256 bits)\n"
                        "  Version: 4.5 (Compatibility Profile) Mesa 22.3.6\n"),
              0u);
    EXPECT_NE(text.find("    GL_NV_texture_compression_vtc not supported\n"), std::string::npos);
    EXPECT_NE(text.find("    GL_NV_vertex_program2_option not supported\n"), std::string::npos);
    EXPECT_NE(text.find("    max_texture_layers: 8\n"), std::string::npos);
    EXPECT_EQ(text.find("GL_ARB_vertex_program not supported"), std::string::npos);

    // Without an extension string nothing counts and nothing is logged per name.
    GLDriverInfo none = llvmpipe();
    none.hasExtensionString = false;
    none.extensions.clear();
    // The first run logged several "not supported" lines, which would fail the last check if they
    // were kept.
    log.clear();
    EXPECT_FALSE(GLCapabilityUtil::evaluate(none, true, caps));
    EXPECT_EQ(log.text().find("not supported"), std::string::npos);
}
