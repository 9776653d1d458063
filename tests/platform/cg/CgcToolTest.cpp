// The cgc tool: whatever the compiler does with a file, cgc ends with an exit
// code and a message naming the file, never with a signal.
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

namespace {

struct ToolRun {
    int status = 0;
    std::string output;
};

ToolRun runCgc(const std::string& profile, const std::string& entry, const std::string& path)
{
    ToolRun run;
    const std::string command =
        std::string("exec '") + ORV_CGC_PATH + "' -profile " + profile + " -entry " + entry + " '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        run.output.append(buffer, n);
    run.status = pclose(pipe);
    return run;
}

struct ToolCase {
    const char* what;
    const char* source;
    const char* listing; // the line that says what is wrong
};

} // namespace

TEST(CgcToolTest, AProgramThatFaultsTheCompilerEndsCgcWithAnExitCodeAndAMessage)
{
    // These ended cgc with SIGSEGV when it compiled in its own process; now
    // each is an exit code, the file and the line that is wrong.
    const ToolCase cases[] = {
        {"a word before a choice's second arm",
         "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    float4 a = float4(uv, 0, 1);\n"
         "    float4 b = float4(1, 0, 0, 1);\n    bool c = uv.x > 0.5;\n    return c ? a : word b;\n}\n",
         "(6) : error: the compiler faults on this statement: return c ? a : word b;\n"},
        // Both end the compiler's process: the statement is found by
        // compiling the program again in pieces.
        {"a type name before a choice's second arm",
         "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    bool c = uv.x > 0.5;\n"
         "    return c ? uv.xyxy : half uv.yxyx;\n}\n",
         "(4) : error: the compiler faults on this statement: return c ? uv.xyxy : half uv.yxyx;\n"},
    };
    TempDir dir;
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(c.what);
        dir.writeFile("crash.cg", c.source);
        const ToolRun run = runCgc("arbfp1", "main_fp", dir.file("crash.cg"));
        ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status) << "\n" << run.output;
        EXPECT_EQ(1, WEXITSTATUS(run.status)) << run.output;
        // A fault of the compiler, or a refusal of the program: either way
        // the file is named.
        EXPECT_NE(std::string::npos, run.output.find(dir.file("crash.cg"))) << run.output;
        EXPECT_EQ(0u, run.output.find(dir.file("crash.cg") + c.listing)) << run.output;
        EXPECT_NE(std::string::npos, run.output.find(dir.file("crash.cg") + ": the compile returned an error"))
            << run.output;
    }
}

TEST(CgcToolTest, AGoodProgramAndARefusedOneKeepTheirOutputAndCodes)
{
    TempDir dir;
    dir.writeFile("good.cg", "uniform float4 tint;\nfloat4 main_fp(float4 c : COLOR0) : COLOR { return c * tint; }\n");
    dir.writeFile("bad.cg", "float4 main_fp() : COLOR { return nothing; }\n");
    const ToolRun good = runCgc("arbfp1", "main_fp", dir.file("good.cg"));
    ASSERT_TRUE(WIFEXITED(good.status));
    EXPECT_EQ(0, WEXITSTATUS(good.status)) << good.output;
    EXPECT_EQ(0u, good.output.find("!!ARBfp1.0")) << good.output;
    EXPECT_NE(std::string::npos, good.output.find("#   tint local 0 1\n")) << good.output;

    const ToolRun bad = runCgc("arbfp1", "main_fp", dir.file("bad.cg"));
    ASSERT_TRUE(WIFEXITED(bad.status));
    EXPECT_EQ(1, WEXITSTATUS(bad.status)) << bad.output;
    EXPECT_NE(std::string::npos, bad.output.find("nothing")) << bad.output;
    EXPECT_NE(std::string::npos, bad.output.find(dir.file("bad.cg") + ": the compile returned an error\n")) << bad.output;
}

// `#include "name"` is found beside the file that says it, at every depth:
// the folder of the top file holds a decoy of the same name with another
// value, so a name resolved from the wrong folder shows in the program.
// A refusal in an included file names that file and its own line.
TEST(CgcToolTest, IncludesAreFoundRelativeToTheIncludingFile)
{
    TempDir dir;
    dir.writeFile("main.cg", "#include \"sub/light.cg\"\n"
                             "float4 main_fp(float3 n : TEXCOORD0) : COLOR\n{\n    return shade(n);\n}\n");
    dir.writeFile("common.cg", "static const float kScale = 4.0;\n");
    dir.writeFile("sub/common.cg", "#pragma once\nstatic const float kScale = 0.5;\n");
    dir.writeFile("sub/light.cg", "#include \"common.cg\"\n#include \"common.cg\"\n"
                                  "float4 shade(float3 n) { return float4(n * kScale, 1); }\n");
    const ToolRun good = runCgc("arbfp1", "main_fp", dir.file("main.cg"));
    ASSERT_TRUE(WIFEXITED(good.status));
    EXPECT_EQ(0, WEXITSTATUS(good.status)) << good.output;
    EXPECT_NE(std::string::npos, good.output.find("{0.5, 0.5, 0.5, 0.5}")) << good.output;
    EXPECT_EQ(std::string::npos, good.output.find("{4, 4, 4, 4}")) << good.output;

    dir.writeFile("sub/light.cg", "#include \"common.cg\"\n"
                                  "float4 shade(float3 n)\n{\n    return float4(n * kScale, missing);\n}\n");
    const ToolRun bad = runCgc("arbfp1", "main_fp", dir.file("main.cg"));
    ASSERT_TRUE(WIFEXITED(bad.status));
    EXPECT_EQ(1, WEXITSTATUS(bad.status)) << bad.output;
    EXPECT_EQ(0u, bad.output.find(dir.file("sub/light.cg") + "(4) : error: undefined variable 'missing'\n"))
        << bad.output;
}

// Files that include each other behind include guards are read once each;
// a missing file under a false condition is no error, one under a true
// condition is the preprocessor's, at its line.
TEST(CgcToolTest, GuardedIncludeCyclesEndAndMissingFilesCountOnlyWhereTheyAreRead)
{
    TempDir dir;
    dir.writeFile("a.cg", "#ifndef A_CG\n#define A_CG\n#include \"b.cg\"\n"
                          "float4 fromA(float4 c) { return fromB(c) * 2; }\n#endif\n");
    dir.writeFile("b.cg", "#ifndef B_CG\n#define B_CG\n#include \"a.cg\"\n"
                          "float4 fromB(float4 c) { return c + 1; }\n#endif\n");
    dir.writeFile("main.cg", "#include \"a.cg\"\n#if 0\n#include \"nowhere.cg\"\n#endif\n"
                             "float4 main_fp(float4 c : TEXCOORD0) : COLOR\n{\n    return fromA(c);\n}\n");
    const ToolRun good = runCgc("arbfp1", "main_fp", dir.file("main.cg"));
    ASSERT_TRUE(WIFEXITED(good.status));
    EXPECT_EQ(0, WEXITSTATUS(good.status)) << good.output;
    EXPECT_EQ(0u, good.output.find("!!ARBfp1.0")) << good.output;

    dir.writeFile("main.cg", "#include \"a.cg\"\n\n#include \"nowhere.cg\"\n"
                             "float4 main_fp(float4 c : TEXCOORD0) : COLOR\n{\n    return fromA(c);\n}\n");
    const ToolRun bad = runCgc("arbfp1", "main_fp", dir.file("main.cg"));
    ASSERT_TRUE(WIFEXITED(bad.status));
    EXPECT_EQ(1, WEXITSTATUS(bad.status)) << bad.output;
    EXPECT_EQ(0u, bad.output.find(dir.file("main.cg") + "(3) : error: cannot open the included file 'nowhere.cg'\n"))
        << bad.output;
}
