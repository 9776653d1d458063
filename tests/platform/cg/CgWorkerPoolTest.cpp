// The worker-process compiler: inputs that crash the compiler fail their
// program with a message while the pool (and this process) go on; workers
// that die, stall or answer nonsense are killed and replaced; results
// match the in-process compiler.
#include "platform/cg/CgInProcessCompiler.h"
#include "platform/cg/CgWorkerPool.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace {

const std::vector<std::string> WORKER = {ORV_CGC_PATH, "--worker"};

const char* const GOOD_FRAGMENT = "uniform sampler2D baseMap;\n"
                                  "uniform float4 tint;\n"
                                  "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n"
                                  "{\n    return tex2D(baseMap, uv) * tint;\n}\n";

CgCompileRequest fragment(const std::string& source, const std::string& name = "test.cg")
{
    CgCompileRequest request;
    request.source = source;
    request.profile = CG_PROFILE_ARBFP1;
    request.entry = "main_fp";
    request.arguments = {"MaxLocalParams=24"};
    request.sourceName = name;
    return request;
}

void expectGoodProgram(ICgCompiler& compiler)
{
    CgCompileResult result = compiler.compile(fragment(GOOD_FRAGMENT));
    ASSERT_EQ(CG_NO_ERROR, result.error) << result.listing;
    EXPECT_EQ(0u, result.programString.rfind("!!ARBfp1.0", 0)) << result.programString;
}

struct CrashCase {
    const char* what;
    const char* source;
};

// Each of these ended the engine when it compiled in the engine's process.
const CrashCase CRASH_INPUTS[] = {
    {"parenthesised group stepped",
     "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    float4 r = float4(0, 0, 0, 1);\n"
     "    r.x = r.x + (uv.x * 15)--;\n    return r;\n}\n"},
    {"array size followed by a word",
     "static const float t[4 true] = {1, 2, 3, 4};\n"
     "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    return float4(t[1], uv, 1);\n}\n"},
    {"static local from a varying",
     "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    static float a = uv.x;\n    return float4(a, uv, 1);\n}\n"},
    {"macro that steps a uniform",
     "#define K k\nuniform float k;\nfloat4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    K++;\n"
     "    return float4(k, uv, 1);\n}\n"},
};

} // namespace

TEST(CgWorkerPoolTest, CompilerCrashInputsFailOnlyTheirProgram)
{
    CgWorkerPool pool(WORKER, 2, 20000);
    for (const CrashCase& c : CRASH_INPUTS) {
        SCOPED_TRACE(c.what);
        CgCompileResult result = pool.compile(fragment(c.source, "shared/shader/crash.cg"));
        // Whether the compiler refuses the text or dies on it, the program
        // fails with words saying why, and the next program compiles.
        EXPECT_NE(CG_NO_ERROR, result.error);
        EXPECT_FALSE(result.listing.empty());
        if (result.error == CG_COMPILER_FAILED_ERROR) {
            EXPECT_NE(std::string::npos, result.listing.find("shared/shader/crash.cg")) << result.listing;
        }
        expectGoodProgram(pool);
    }
}

TEST(CgWorkerPoolTest, ResultsMatchTheInProcessCompiler)
{
    CgWorkerPool pool(WORKER, 1, 20000);
    CgInProcessCompiler local;
    const CgCompileResult there = pool.compile(fragment(GOOD_FRAGMENT));
    const CgCompileResult here = local.compile(fragment(GOOD_FRAGMENT));
    ASSERT_EQ(CG_NO_ERROR, there.error) << there.listing;
    EXPECT_EQ(here.programString, there.programString);
    EXPECT_EQ(here.listing, there.listing);
    ASSERT_EQ(here.parameters.size(), there.parameters.size());
    for (size_t i = 0; i < here.parameters.size(); ++i) {
        EXPECT_EQ(here.parameters[i].name, there.parameters[i].name);
        EXPECT_EQ(here.parameters[i].type, there.parameters[i].type);
        EXPECT_EQ(here.parameters[i].resource, there.parameters[i].resource);
        EXPECT_EQ(here.parameters[i].resourceIndex, there.parameters[i].resourceIndex);
        EXPECT_EQ(here.parameters[i].referenced, there.parameters[i].referenced);
    }
    // A refused program carries the compiler's own listing back.
    const CgCompileResult refused = pool.compile(fragment("float4 main_fp() : COLOR { return nothing; }\n"));
    EXPECT_EQ(CG_COMPILER_ERROR, refused.error);
    EXPECT_EQ(local.compile(fragment("float4 main_fp() : COLOR { return nothing; }\n")).listing, refused.listing);
}

struct BadWorkerCase {
    const char* what;
    const char* script; // run by /bin/sh in place of the worker
    const char* expected;
    int timeLimitMs; // short only where the stall is the case: a loaded machine may start a shell slowly
};

TEST(CgWorkerPoolTest, AWorkerThatDiesStallsOrAnswersNonsenseFailsThatProgram)
{
    const BadWorkerCase cases[] = {
        {"killed by a signal", "head -c 12 >/dev/null; kill -SEGV $$", "killed by signal 11", 30000},
        {"exits", "head -c 12 >/dev/null; exit 3", "exited with code 3", 30000},
        {"stalls", "exec sleep 60", "stalled past 300 ms", 300},
        {"answers with garbage", "head -c 12 >/dev/null; printf 'garbage garbage garbage'; exec sleep 60",
         "no reply it could have meant", 30000},
        {"claims a reply of 4 GB", "head -c 12 >/dev/null; printf 'ORCW\\001\\000\\000\\000\\377\\377\\377\\377'; exec sleep 60",
         "no reply it could have meant", 30000},
        {"answers another request",
         "head -c 12 >/dev/null; printf 'ORCW\\001\\000\\000\\000\\010\\000\\000\\000\\011\\000\\000\\000\\000\\000\\000\\000'; "
         "exec sleep 60",
         "no reply it could have meant", 30000},
    };
    for (const BadWorkerCase& c : cases) {
        SCOPED_TRACE(c.what);
        CgWorkerPool pool({"/bin/sh", "-c", c.script}, 1, c.timeLimitMs);
        CgCompileResult result = pool.compile(fragment(GOOD_FRAGMENT, "shared/shader/font.cg"));
        EXPECT_EQ(CG_COMPILER_FAILED_ERROR, result.error);
        EXPECT_NE(std::string::npos, result.listing.find(c.expected)) << result.listing;
        EXPECT_NE(std::string::npos, result.listing.find("shared/shader/font.cg")) << result.listing;
        // The next program gets a new worker (which fails the same way).
        EXPECT_EQ(CG_COMPILER_FAILED_ERROR, pool.compile(fragment(GOOD_FRAGMENT)).error);
        EXPECT_EQ(2, pool.getStartCount());
        for (int pid : pool.getWorkerPids())
            EXPECT_EQ(0, pid) << "a failed worker is gone";
    }
}

TEST(CgWorkerPoolTest, AWorkerKilledWhileIdleIsReplaced)
{
    CgWorkerPool pool(WORKER, 1, 20000);
    expectGoodProgram(pool);
    const int pid = pool.getWorkerPids().at(0);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(0, kill(pid, SIGKILL));
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    expectGoodProgram(pool);
    EXPECT_EQ(2, pool.getStartCount());
    EXPECT_NE(pid, pool.getWorkerPids().at(0));
}

TEST(CgWorkerPoolTest, TicketsCompleteSideBySideInAnyOrder)
{
    CgWorkerPool pool(WORKER, 3, 20000);
    std::vector<CgTicket> tickets;
    for (int i = 0; i < 7; ++i) {
        std::string source = GOOD_FRAGMENT;
        source += "// " + std::to_string(i) + "\n";
        tickets.push_back(pool.submit(fragment(i == 3 ? CRASH_INPUTS[0].source : source)));
    }
    EXPECT_EQ(3, pool.getStartCount()) << "three compile at once, the rest wait";
    // Taken last first: every result belongs to its own request.
    for (int i = 6; i >= 0; --i) {
        CgCompileResult result = pool.wait(tickets[i]);
        if (i == 3)
            EXPECT_NE(CG_NO_ERROR, result.error);
        else
            EXPECT_EQ(CG_NO_ERROR, result.error) << i << ": " << result.listing;
    }
    EXPECT_EQ(CG_INVALID_ARGUMENT_ERROR, pool.wait(tickets[0]).error) << "a ticket is waited for once";
}

TEST(CgWorkerPoolTest, AMissingWorkerProgramFailsWithItsName)
{
    CgWorkerPool pool({"/nonexistent/cgc", "--worker"}, 1, 1000);
    CgCompileResult result = pool.compile(fragment(GOOD_FRAGMENT));
    EXPECT_EQ(CG_COMPILER_FAILED_ERROR, result.error);
    EXPECT_NE(std::string::npos, result.listing.find("/nonexistent/cgc")) << result.listing;
}

TEST(CgWorkerPoolTest, WorkersStartedAheadTakeTheRequestsAndNoMoreAreStarted)
{
    CgWorkerPool pool(WORKER, 4, 20000);
    EXPECT_EQ(2, pool.startWorkers(2));
    EXPECT_EQ(2, pool.getStartCount());
    std::vector<int> pids = pool.getWorkerPids();
    EXPECT_GT(pids[0], 0);
    EXPECT_GT(pids[1], 0);
    EXPECT_EQ(0, pids[2]);
    // Two at a time, as often as wanted: the running workers serve them all.
    for (int round = 0; round < 3; ++round) {
        CgTicket a = pool.submit(fragment(GOOD_FRAGMENT));
        CgTicket b = pool.submit(fragment(GOOD_FRAGMENT));
        EXPECT_EQ(CG_NO_ERROR, pool.wait(b).error);
        EXPECT_EQ(CG_NO_ERROR, pool.wait(a).error);
    }
    EXPECT_EQ(2, pool.getStartCount());
    EXPECT_EQ(pids, pool.getWorkerPids());
    // Asking for more than the limit starts up to the limit.
    EXPECT_EQ(4, pool.startWorkers(10));
    EXPECT_EQ(4, pool.getStartCount());
}
