// The front end in a forked child: programs it dies on become compile errors
// that name the statement, and this process goes on; programs it takes
// compile to the same program as in process.
#include "platform/cg/CgContext.h"
#include "platform/cg/CgFrontEndChild.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Turns the forked-child mode on around each test through a static switch, so a test body starts
// with it on and may turn it off itself.
class CgFrontEndChildTest : public ::testing::Test {
protected:
    void SetUp() override { CgFrontEndChild::setEnabled(true); }
    // GoogleTest runs this even after a failed ASSERT has left the test body early, so the setting
    // does not carry over into tests of other fixtures.
    void TearDown() override { CgFrontEndChild::setEnabled(false); }
};

TEST_F(CgFrontEndChildTest, AFaultOfTheFrontEndIsACompileErrorNamingTheStatement)
{
    struct Case {
        const char* what;
        const char* source;
        const char* listing;
    };
    const Case cases[] = {
        {"a stepped uniform in a declaration's initial value",
            "uniform float k;\n"
            "float4 helper(float4 r)\n{\n    float4 s = r * 2;\n    float a = 1, k = 0/ k++;\n    return s + a;\n}\n"
            "float4 main_fp(float4 c : COLOR0) : COLOR\n{\n    float4 r = c;\n    return helper(r);\n}\n",
            "(5) : error: the compiler faults on this statement: float a = 1, k = 0/ k++;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new context per case keeps the error and listing of one case from standing in for the
        // next.
        CgContext context;
        EXPECT_EQ(context.createProgram(c.source, CG_PROFILE_ARBFP1, "main_fp", nullptr), nullptr);
        EXPECT_EQ(context.getLastError(), CG_COMPILER_ERROR);
        EXPECT_EQ(context.getLastListing(), c.listing);
    }
}

TEST_F(CgFrontEndChildTest, AProgramTheFrontEndTakesCompilesAsInProcess)
{
    const char* source = "uniform float4 u;\nfloat4 main_fp(float4 c : COLOR0) : COLOR\n{\n"
                         "    float4 s = 0;\n    for (int i = 0; i < 4; i++) { if (s.x > u.y) break; s += c * u; }\n"
                         "    return s;\n}\n";
    CgContext inChild;
    CgProgram* fromChild = inChild.createProgram(source, CG_PROFILE_ARBFP1, "main_fp", nullptr);
    ASSERT_NE(fromChild, nullptr) << inChild.getLastListing();
    // The switch must change between the two createProgram calls; otherwise both would compile in
    // the same mode and the comparison would prove nothing.
    CgFrontEndChild::setEnabled(false);
    CgContext inProcess;
    CgProgram* fromProcess = inProcess.createProgram(source, CG_PROFILE_ARBFP1, "main_fp", nullptr);
    ASSERT_NE(fromProcess, nullptr) << inProcess.getLastListing();
    EXPECT_EQ(fromChild->getProgramString(), fromProcess->getProgramString());
    // Comparing the SPIR-V as well catches a difference that the final program text would hide.
    EXPECT_EQ(fromChild->getFrontEndSpirv(), fromProcess->getFrontEndSpirv());
}

} // namespace
