// The worker-process compiler: inputs that crash the compiler fail their
// program with a message while the pool (and this process) go on; workers
// that die or answer nonsense are killed and replaced; a stalled worker
// costs its program the time limit and no more; a worker program that cannot
// run gives way to forked workers; results match the in-process compiler.
#include "platform/cg/CgInProcessCompiler.h"
#include "platform/cg/CgWireFormat.h"
#include "platform/cg/CgWorkerPool.h"
#include "platform/os/IOsMessageSink.h"
#include "platform/os/OsMessages.h"
#include "platform/os/OsProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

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
    int line; // of the statement the listing names
};

// Each of these ended the engine when it compiled in the engine's process.
const CrashCase CRASH_INPUTS[] = {
    {"parenthesised group stepped",
     "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    float4 r = float4(0, 0, 0, 1);\n"
     "    r.x = r.x + (uv.x * 15)--;\n    return r;\n}\n", 4},
    {"array size followed by a word",
     "static const float t[4 true] = {1, 2, 3, 4};\n"
     "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    return float4(t[1], uv, 1);\n}\n", 1},
    {"static local from a varying",
     "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    static float a = uv.x;\n    return float4(a, uv, 1);\n}\n",
     3},
    {"macro that steps a uniform",
     "#define K k\nuniform float k;\nfloat4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    K++;\n"
     "    return float4(k, uv, 1);\n}\n", 5},
    {"a word before a choice's second arm",
     "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    float4 a = float4(uv, 0, 1);\n"
     "    float4 b = float4(1, 0, 0, 1);\n    bool c = uv.x > 0.5;\n    return c ? a : word b;\n}\n", 6},
    {"a type name before a choice's second arm",
     "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    bool c = uv.x > 0.5;\n"
     "    return c ? uv.xyxy : half uv.yxyx;\n}\n", 4},
};

// A sink for the platform layer's messages while it lives.
class MessageRecorder : public IOsMessageSink {
public:
    MessageRecorder() { OsMessages::setSink(this); }
    ~MessageRecorder() override { OsMessages::setSink(nullptr); }
    void write(const char* text) override { text_ += text; }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// A shell command that writes the bytes, for scripts standing in for a
// worker.
std::string printfBytes(const std::string& bytes)
{
    std::string command = "printf '";
    char octal[8];
    for (unsigned char c : bytes) {
        std::snprintf(octal, sizeof(octal), "\\%03o", c);
        command += octal;
    }
    return command + "'";
}

// What a worker says first: scripts that stand for a worker that started
// and then fails on its program say it too.
const std::string READY = printfBytes(CgWireFormat::encodeReady()) + "; ";

double secondsSince(long long startMs) { return (OsProcess::nowMs() - startMs) / 1000.0; }

} // namespace

TEST(CgWorkerPoolTest, CompilerCrashInputsFailOnlyTheirProgram)
{
    CgWorkerPool pool(WORKER, 2, 20000);
    for (const CrashCase& c : CRASH_INPUTS) {
        SCOPED_TRACE(c.what);
        CgCompileResult result = pool.compile(fragment(c.source, "shared/shader/crash.cg"));
        // Whether the compiler refuses the text or dies on it, the program
        // fails with a compile error of the line (ours, or the front end's
        // own where it refuses the text), and the next program compiles.
        EXPECT_EQ(CG_COMPILER_ERROR, result.error) << result.listing;
        const std::string line = std::to_string(c.line);
        EXPECT_TRUE(result.listing.find("(" + line + ") : error: ") == 0
            || result.listing.find("ERROR: :" + line + ": ") == 0)
            << result.listing;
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

struct FaultCase {
    const char* what;
    const char* source;
    const char* expected; // the listing's line
};

// Each of these ends the compiler's process in its front end; the guards
// before it know none of them. The worker names the statement as a
// compile error of its line, as the front end names others.
const FaultCase FRONT_END_FAULTS[] = {
    {"a type name where a choice's value belongs",
     "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    bool c = uv.x > 0.5;\n"
     "    return c ? uv.xyxy : half uv.yxyx;\n}\n",
     "(4) : error: the compiler faults on this statement: return c ? uv.xyxy : half uv.yxyx;\n"},
    {"the same in a helper, a line continued",
     "float4 pick(bool c, float4 a)\n{\n    float4 b = a.wzyx;\n    return c ? a\n        : int b;\n}\n"
     "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    return pick(uv.x > 0.5, uv.xyxy);\n}\n",
     "(4) : error: the compiler faults on this statement: return c ? a : int b;\n"},
    {"the type name from a macro, in a block of a conditional",
     "#define VALUE_TYPE float\n#define USE_CHOICE\n"
     "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    float4 a = uv.xyxy;\n#ifdef USE_CHOICE\n"
     "    if (uv.y > 0.25) {\n        return uv.x > 0.5 ? a : VALUE_TYPE a.x;\n    }\n#endif\n    return a;\n}\n",
     "(8) : error: the compiler faults on this statement: return uv.x > 0.5 ? a : VALUE_TYPE a.x;\n"},
    {"after a line directive",
     "#line 70\nfloat4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    float4 a = uv.xyxy;\n"
     "    return uv.x > 0.5 ? a : half a;\n}\n",
     "(73) : error: the compiler faults on this statement: return uv.x > 0.5 ? a : half a;\n"},
};

TEST(CgWorkerPoolTest, AProgramThatFaultsTheCompilerIsAnErrorOfTheStatementItFaultsOn)
{
    CgWorkerPool workers(WORKER, 1, 20000);
    CgWorkerPool forked({}, 1, 20000);
    for (CgWorkerPool* pool : {&workers, &forked}) {
        SCOPED_TRACE(pool == &forked ? "forked workers" : "cgc workers");
        for (const FaultCase& c : FRONT_END_FAULTS) {
            SCOPED_TRACE(c.what);
            const CgCompileResult result = pool->compile(fragment(c.source, "shared/shader/fault.cg"));
            EXPECT_EQ(CG_COMPILER_ERROR, result.error) << result.listing;
            EXPECT_EQ(c.expected, result.listing);
            expectGoodProgram(*pool);
        }
    }
}

struct BadWorkerCase {
    const char* what;
    const char* script; // run by /bin/sh in place of the worker, after it said it is ready
    const char* expected;
    int timeLimitMs;
};

TEST(CgWorkerPoolTest, AWorkerThatDiesOrAnswersNonsenseFailsThatProgram)
{
    const BadWorkerCase cases[] = {
        {"killed by a signal", "head -c 12 >/dev/null; kill -SEGV $$", "killed by signal 11", 30000},
        {"exits", "head -c 12 >/dev/null; exit 3", "exited with code 3", 30000},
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
        CgWorkerPool pool({"/bin/sh", "-c", READY + c.script}, 1, c.timeLimitMs);
        CgCompileResult result = pool.compile(fragment(GOOD_FRAGMENT, "shared/shader/font.cg"));
        EXPECT_EQ(CG_COMPILER_FAILED_ERROR, result.error);
        EXPECT_NE(std::string::npos, result.listing.find(c.expected)) << result.listing;
        EXPECT_NE(std::string::npos, result.listing.find("shared/shader/font.cg")) << result.listing;
        // The next program gets a new worker (which fails the same way). A
        // worker that ends on a program is followed by one that looks for
        // the statement it ended on; one that lies is not.
        const int perProgram = pool.getStartCount();
        EXPECT_EQ(std::string(c.expected).find("no reply") == 0 ? 1 : 2, perProgram);
        EXPECT_EQ(CG_COMPILER_FAILED_ERROR, pool.compile(fragment(GOOD_FRAGMENT)).error);
        EXPECT_EQ(2 * perProgram, pool.getStartCount());
        for (int pid : pool.getWorkerPids())
            EXPECT_EQ(0, pid) << "a failed worker is gone";
    }
}

// The state letter of /proc/PID/stat ('Z' for a zombie), 0 once the
// process is gone (reaped).
// 0 once the process is gone. Read with read(2): the process may be reaped
// between the open and the read, which then fails (ESRCH), and a stream
// would throw.
char processState(int pid)
{
    const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buffer[512];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    close(fd);
    if (got <= 0)
        return 0;
    const std::string text(buffer, static_cast<size_t>(got));
    const size_t paren = text.rfind(')');
    return paren == std::string::npos || paren + 2 >= text.size() ? 0 : text[paren + 2];
}

TEST(CgWorkerPoolTest, AWorkerKilledWhileIdleIsReapedAtOnceAndReplaced)
{
    CgWorkerPool pool(WORKER, 1, 20000);
    expectGoodProgram(pool);
    const int pid = pool.getWorkerPids().at(0);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(0, kill(pid, SIGKILL));
    // Nothing asks the pool for anything meanwhile: the worker must not stay
    // a zombie until the next request. Reaping takes milliseconds; 10 s
    // only guards against a hang.
    const long long start = OsProcess::nowMs();
    while (processState(pid) != 0 && secondsSince(start) < 10.0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(0, processState(pid)) << "state " << processState(pid);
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

TEST(CgWorkerPoolTest, AWorkerProgramThatCannotStartGivesWayToForkedWorkers)
{
    TempDir dir;
    dir.writeFile("folder/cgc/x", "");
    dir.writeFile("text/cgc", "these are not instructions\n");
    dir.writeFile("script/cgc", "not a program either\n");
    chmod(dir.file("script/cgc").c_str(), 0755);
    const std::string cases[] = {"/nonexistent/cgc", dir.file("folder/cgc"), dir.file("text/cgc"),
                                 dir.file("script/cgc")};
    for (const std::string& program : cases) {
        SCOPED_TRACE(program);
        MessageRecorder messages;
        CgWorkerPool pool({program, "--worker"}, 2, 20000);
        CgInProcessCompiler local;
        // Every program compiles, as with a working cgc; the first failed
        // start says why, the second turns the pool to forked workers.
        for (int i = 0; i < 3; ++i) {
            const CgCompileResult result = pool.compile(fragment(GOOD_FRAGMENT));
            ASSERT_EQ(CG_NO_ERROR, result.error) << result.listing;
            EXPECT_EQ(local.compile(fragment(GOOD_FRAGMENT)).programString, result.programString);
        }
        EXPECT_TRUE(pool.isForking());
        EXPECT_EQ(1, pool.getForkCount()) << "the forked worker serves every request";
        EXPECT_NE(std::string::npos, messages.text().find("Warning: cannot start the shader compiler: " + program))
            << messages.text();
        EXPECT_NE(std::string::npos, messages.text().find("compiled in child processes of the engine from now on"))
            << messages.text();
    }
}

// An executable the kernel loads and that faults at its first instruction:
// an ELF header for this machine and one segment, entered at an address
// nothing is mapped at.
std::string faultingExecutable()
{
    std::ifstream self("/proc/self/exe", std::ios::binary);
    char ident[20] = {};
    self.read(ident, sizeof(ident));
    std::string elf;
    auto put = [&elf](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            elf.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    elf.append("\x7f" "ELF\x02\x01\x01", 7);
    elf.append(9, '\0');
    put(2, 2);                                    // an executable
    elf.append(ident + 18, 2);                    // this machine
    put(1, 4);                                    // version
    put(0x10, 8);                                 // entry: unmapped
    put(64, 8);                                   // program headers at 64
    put(0, 8);                                    // no section headers
    put(0, 4);                                    // flags
    put(64, 2), put(56, 2), put(1, 2);            // sizes, one program header
    put(0, 2), put(0, 2), put(0, 2);
    put(1, 4), put(4, 4);                         // a loaded, readable segment
    put(0, 8), put(0x400000, 8), put(0x400000, 8); // of the file's first bytes
    put(120, 8), put(120, 8), put(0x1000, 8);
    return elf;
}

TEST(CgWorkerPoolTest, AWorkerProgramThatDiesBeforeItServesGivesWayToForkedWorkers)
{
    TempDir dir;
    dir.writeFile("script/cgc", "#!/bin/sh\nexit 127\n");
    dir.writeFile("junk/cgc", faultingExecutable());
    dir.writeFile("usage/cgc", "#!/bin/sh\necho 'usage: cgc [options] file.cg'\nexec sleep 60\n");
    for (const char* program : {"script/cgc", "junk/cgc", "usage/cgc"})
        chmod(dir.file(program).c_str(), 0755);
    struct StartCase {
        std::string program;
        const char* how;
    };
    const StartCase cases[] = {
        {ORV_MISSING_LIBRARY_WORKER, "ended before it served (exited with code 127)"},
        {dir.file("script/cgc"), "ended before it served (exited with code 127)"},
        {dir.file("junk/cgc"), "ended before it served (killed by signal 11)"},
        {dir.file("usage/cgc"), "sent something else than a compile worker's ready frame"},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.program);
        for (int ahead = 0; ahead < 2; ++ahead) {
            SCOPED_TRACE(ahead ? "started ahead" : "started by the first request");
            MessageRecorder messages;
            CgWorkerPool pool({c.program, "--worker"}, 2, 20000);
            if (ahead)
                pool.startWorkers(2);
            CgInProcessCompiler local;
            // Every program compiles, as with a working cgc; the first
            // failed start says how it ended, the second turns the pool to
            // forked workers.
            for (int i = 0; i < 3; ++i) {
                const CgCompileResult result = pool.compile(fragment(GOOD_FRAGMENT));
                ASSERT_EQ(CG_NO_ERROR, result.error) << result.listing;
                EXPECT_EQ(local.compile(fragment(GOOD_FRAGMENT)).programString, result.programString);
            }
            EXPECT_TRUE(pool.isForking());
            EXPECT_EQ(2, pool.getStartCount() - pool.getForkCount()) << "two failed starts, then no more";
            EXPECT_EQ(1, pool.getForkCount()) << "the forked worker serves every request";
            const std::string first = "Warning: the shader compiler " + c.program + " " + c.how + "\n";
            const std::string turn = "Warning: the shader compiler " + c.program +
                                     " does not start; shaders are compiled in child processes of the engine from "
                                     "now on\n";
            EXPECT_NE(std::string::npos, messages.text().find(first)) << messages.text();
            EXPECT_NE(std::string::npos, messages.text().find(turn)) << messages.text();
            EXPECT_EQ(first.size() + turn.size(), messages.text().size()) << "each said once: " << messages.text();
        }
    }
}

TEST(CgWorkerPoolTest, WithoutAWorkerProgramCrashInputsFailInAForkedWorkerOnly)
{
    // No compilation runs in this process: a fault ends a forked worker.
    CgWorkerPool pool({}, 1, 20000);
    pool.setForkedWorkerHook([](const CgCompileRequest& request) {
        if (request.source.find("crashTheCompiler") != std::string::npos)
            std::raise(SIGSEGV);
    });
    EXPECT_TRUE(pool.isForking());
    std::vector<CrashCase> cases(std::begin(CRASH_INPUTS), std::end(CRASH_INPUTS));
    cases.push_back({"a compiler that surely faults", "// crashTheCompiler\nfloat4 main_fp() : COLOR { return 1; }\n", 2});
    for (const CrashCase& c : cases) {
        SCOPED_TRACE(c.what);
        CgCompileResult result = pool.compile(fragment(c.source, "shared/shader/crash.cg"));
        EXPECT_NE(CG_NO_ERROR, result.error);
        EXPECT_FALSE(result.listing.empty());
        if (result.error == CG_COMPILER_FAILED_ERROR) {
            EXPECT_NE(std::string::npos, result.listing.find("shared/shader/crash.cg (compiler process killed by signal"))
                << result.listing;
        }
        expectGoodProgram(pool);
    }
    EXPECT_EQ(static_cast<int>(pool.getStartCount()), pool.getForkCount());
}

struct StallCase {
    const char* what;
    // run by /bin/sh in place of the worker, after it said it is ready
    const char* script;
};

// A worker sent a program as it starts gets the limit twice: once for its
// own start, once for the program.
TEST(CgWorkerPoolTest, AStalledWorkerCostsItsProgramTheTimeLimitAndAForkedWorkerCompilesIt)
{
    // A limit the forked worker's compile keeps to even on a busy machine
    // in the sanitizer build (a quiet one takes well under a second).
    const int limitMs = 5000;
    const StallCase cases[] = {
        {"never answers", "exec cat >/dev/null"},
        // A whole header at once, then one byte of the reply every 0.8 s:
        // each would otherwise buy the worker more time, for 40 s.
        {"trickles its reply",
         "head -c 12 >/dev/null; printf 'ORCW\\001\\000\\000\\000\\100\\000\\000\\000';"
         "i=0; while [ $i -lt 50 ]; do printf x; sleep 0.8; i=$((i+1)); done; exec sleep 60"},
        {"stopped", "kill -STOP $$"},
    };
    for (const StallCase& c : cases) {
        SCOPED_TRACE(c.what);
        MessageRecorder messages;
        CgWorkerPool pool({"/bin/sh", "-c", READY + c.script}, 1, limitMs);
        const long long start = OsProcess::nowMs();
        const CgCompileResult result = pool.compile(fragment(GOOD_FRAGMENT, "shared/shader/font.cg"));
        const double seconds = secondsSince(start);
        ASSERT_EQ(CG_NO_ERROR, result.error) << result.listing;
        // The limit twice, then a forked worker's start and one compile:
        // less than one more limit even on a loaded machine.
        EXPECT_GE(seconds, 2 * limitMs / 1000.0 - 0.05);
        EXPECT_LT(seconds, 3 * limitMs / 1000.0);
        EXPECT_EQ(1, pool.getForkCount());
        EXPECT_NE(std::string::npos,
                  messages.text().find("Warning: the shader compiler stalled past " + std::to_string(limitMs) +
                                       " ms on shared/shader/font.cg, compiling it again in a child process of the "
                                       "engine"))
            << messages.text();
        EXPECT_FALSE(pool.isForking()) << "one stall is not yet a pattern";
    }
}

TEST(CgWorkerPoolTest, AWorkerSlowedByABusyMachineIsNotStopped)
{
    // For three limits of wall time the worker gets a third of a processor,
    // using one limit of processor time: its program is not stuck, so it is
    // compiled by the program's worker with no warning and no fork.
    const int limitMs = 1000;
    MessageRecorder messages;
    CgWorkerPool pool({ORV_SLOWED_WORKER, "33", std::to_string(3 * limitMs), ORV_CGC_PATH, "--worker"}, 1, limitMs);
    const CgCompileResult result = pool.compile(fragment(GOOD_FRAGMENT, "shared/shader/font.cg"));
    ASSERT_EQ(CG_NO_ERROR, result.error) << result.listing;
    EXPECT_EQ(0, pool.getForkCount());
    EXPECT_EQ(std::string::npos, messages.text().find("stalled")) << messages.text();
}

TEST(CgWorkerPoolTest, AWorkerThatComputesForeverIsStoppedOnceItsProcessorTimeIsSpent)
{
    // It takes all the processor it gets: stopped after the time a new
    // worker may use (two limits), or, on a machine so busy that it gets
    // little of that, at the hang limit.
    const int limitMs = 1000;
    MessageRecorder messages;
    CgWorkerPool pool({"/bin/sh", "-c", READY + "head -c 12 >/dev/null; while :; do :; done"}, 1, limitMs);
    const long long start = OsProcess::nowMs();
    const CgCompileResult result = pool.compile(fragment(GOOD_FRAGMENT, "shared/shader/font.cg"));
    const double seconds = secondsSince(start);
    ASSERT_EQ(CG_NO_ERROR, result.error) << result.listing;
    EXPECT_GE(seconds, 2 * limitMs / 1000.0 - 0.05);
    // The hang limit, then a forked worker's start and one compile (a hang
    // bound: a quiet machine takes two limits and a little).
    EXPECT_LT(seconds, CgWorkerPool::HANG_FACTOR * 2 * limitMs / 1000.0 + 10.0);
    EXPECT_EQ(1, pool.getForkCount());
    EXPECT_NE(std::string::npos, messages.text().find("Warning: the shader compiler stalled past 1000 ms on "
                                                      "shared/shader/font.cg"))
        << messages.text();
}

TEST(CgWorkerPoolTest, AfterRepeatedStallsEveryProgramGoesToForkedWorkers)
{
    // As above: the forked workers' compiles keep to it on a busy machine.
    const int limitMs = 5000;
    MessageRecorder messages;
    CgWorkerPool pool({"/bin/sh", "-c", "exec cat >/dev/null"}, 3, limitMs);
    const long long start = OsProcess::nowMs();
    std::vector<CgTicket> tickets;
    for (int i = 0; i < 6; ++i)
        tickets.push_back(pool.submit(fragment(std::string(GOOD_FRAGMENT) + "// " + std::to_string(i) + "\n")));
    for (CgTicket ticket : tickets) {
        const CgCompileResult result = pool.wait(ticket);
        EXPECT_EQ(CG_NO_ERROR, result.error) << result.listing;
    }
    // Three stall together and are compiled again; the three queued behind
    // them never reach the stalled program (no new worker of it is started,
    // below). The time is a bound against a hang only: one stall's wait and
    // six forked compiles take a little over two limits on a quiet machine.
    EXPECT_LT(secondsSince(start), 10 * limitMs / 1000.0);
    EXPECT_TRUE(pool.isForking());
    EXPECT_EQ(3, pool.getStartCount() - pool.getForkCount()) << "no new worker of the program after the stalls";
    const std::string turn = "Warning: the shader compiler /bin/sh stalled 2 times; shaders are compiled in child "
                             "processes of the engine from now on\n";
    EXPECT_NE(std::string::npos, messages.text().find(turn)) << messages.text();
    EXPECT_EQ(messages.text().find(turn), messages.text().rfind(turn)) << "said once";
}

TEST(CgWorkerPoolTest, AProgramThatKeepsEveryWorkerBusyFailsInABoundedTime)
{
    // What the compiler itself cannot finish: the worker stalls, the forked
    // worker stalls too, and the program fails; the game waited for it as
    // long as two fresh workers may take, never more.
    const int limitMs = 500;
    CgWorkerPool pool({"/bin/sh", "-c", "exec cat >/dev/null"}, 1, limitMs);
    pool.setForkedWorkerHook([](const CgCompileRequest& request) {
        if (request.source.find("neverDone") != std::string::npos)
            for (;;)
                pause();
    });
    const long long start = OsProcess::nowMs();
    const CgCompileResult result = pool.compile(fragment("// neverDone\n" + std::string(GOOD_FRAGMENT), "slow.cg"));
    const double seconds = secondsSince(start);
    EXPECT_EQ(CG_COMPILER_FAILED_ERROR, result.error);
    EXPECT_NE(std::string::npos, result.listing.find("slow.cg (the compiler took more than 500 ms on it and was stopped)"))
        << result.listing;
    EXPECT_GE(seconds, 4 * limitMs / 1000.0 - 0.05);
    // Room for a busy machine's forks, yet under the two hang limits (16 s)
    // it would take if a waiting worker were not seen to wait at its first
    // look.
    EXPECT_LT(seconds, 4 * limitMs / 1000.0 + 8.0);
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
