// A worker's reply is untrusted input: a well-formed reply whose indices,
// counts or texts break the device's bounds fails its program with words
// saying which bound, and what the compiler really writes keeps them all.
#include "platform/cg/CgInProcessCompiler.h"
#include "platform/cg/CgReplyBounds.h"
#include "platform/cg/CgWireFormat.h"
#include "platform/cg/CgWorkerPool.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

// The three uniforms cover the ways a resource is counted in the cases below: a sampler takes a
// texture unit, tint one local parameter and warp four in a row. The entry reads all three, so
// each has a resource to tamper with.
const char* const PROGRAM = "uniform sampler2D baseMap;\n"
                            "uniform float4 tint;\n"
                            "uniform float4x4 warp;\n"
                            "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n"
                            "{\n    return tex2D(baseMap, mul(warp, float4(uv, 0, 1)).xy) * tint;\n}\n";

CgCompileRequest request(const std::string& source, const std::string& name)
{
    CgCompileRequest r;
    r.source = source;
    r.profile = CG_PROFILE_ARBFP1;
    r.entry = "main_fp";
    // This 24 is the limit quoted in the expected messages of the tampered replies; the corpus
    // test replaces it with its own.
    r.arguments = {"MaxLocalParams=24"};
    r.sourceName = name;
    return r;
}

// Hands back a reference so that a tamper function can change the parameter in place. A missing
// name is recorded as a failure without stopping the test, and the caller gets a static dummy,
// shared by all such calls, to read or write harmlessly.
CgParameter& named(CgCompileResult& result, const std::string& name)
{
    for (CgParameter& p : result.parameters)
        if (p.name == name)
            return p;
    ADD_FAILURE() << "no parameter " << name;
    static CgParameter none;
    return none;
}

struct TamperCase {
    const char* what;
    std::function<void(CgCompileResult&)> tamper;
    const char* expected; // in the failure's listing; null: the reply is used
};

} // namespace

TEST(CgReplyBoundsTest, AReplyBreakingABoundFailsItsProgramAndOneKeepingThemIsUsed)
{
    const CgCompileResult honest = CgInProcessCompiler::run(request(PROGRAM, "x.cg"));
    ASSERT_EQ(CG_NO_ERROR, honest.error) << honest.listing;
    // The edges are worked from the limit of 24, which allows local parameters 0 to 23. The matrix
    // warp spans four, so at 20 it ends on 23 and is accepted, while at 21 it would reach 24 and
    // is refused. The zero byte is built as a one-character string because a literal starting with
    // it would be read as empty.
    const TamperCase cases[] = {
        {"an index two billion slots out", [](CgCompileResult& r) { named(r, "tint").resourceIndex = 0x7FFFFFF0; },
         "the compiler process sent 'tint' at local parameter 2147483632, past the 24 the program may use"},
        {"a matrix whose rows run past the limit",
         [](CgCompileResult& r) { named(r, "warp").resourceIndex = 21; },
         "'warp' at local parameter 21 spanning 4, past the 24"},
        {"a negative index", [](CgCompileResult& r) { named(r, "tint").resourceIndex = -7; },
         "'tint' at local parameter -7"},
        {"a texture unit no program has", [](CgCompileResult& r) { named(r, "baseMap").resourceIndex = 40; },
         "'baseMap' at texture unit 40, past the 32"},
        {"a negative register count", [](CgCompileResult& r) { named(r, "tint").registerCount = -1; },
         "'tint' spanning -1 registers"},
        {"a register count past any program", [](CgCompileResult& r) { named(r, "tint").registerCount = 1 << 30; },
         "'tint' spanning 1073741824 registers"},
        {"a name that would break the cache file",
         [](CgCompileResult& r) { named(r, "tint").name = "tint\" index=\"0"; }, "a parameter name no program could have"},
        {"a zero byte in the program text", [](CgCompileResult& r) { r.programString += std::string(1, '\0') + "MOV"; },
         "a program text with a zero byte in it"},
        {"the last registers exactly", [](CgCompileResult& r) { named(r, "warp").resourceIndex = 20; }, nullptr},
        {"unchanged", [](CgCompileResult&) {}, nullptr},
    };
    TempDir dir;
    for (const TamperCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case tampers with its own copy, so no change carries over into the next one.
        CgCompileResult reply = honest;
        c.tamper(reply);
        // The worker says it is ready and answers the first request (ticket
        // 1) with the reply.
        dir.writeFile("reply", CgWireFormat::encodeReady() + CgWireFormat::encodeReply(1, reply));
        // The shell plays the worker: head holds the answer back until twelve bytes of input have
        // come, then cat sends the prepared bytes. The sleep keeps the process alive afterwards,
        // so a failure comes from the reply's content and not from the worker exiting.
        CgWorkerPool pool({"/bin/sh", "-c", "head -c 12 >/dev/null; cat '" + dir.file("reply") + "'; exec sleep 60"},
                          1, 20000);
        const CgCompileResult result = pool.compile(request(PROGRAM, "shared/shader/lied.cg"));
        if (!c.expected) {
            ASSERT_EQ(CG_NO_ERROR, result.error) << result.listing;
            EXPECT_EQ(reply.programString, result.programString);
            // The cast only lets the helper, which takes a mutable reference, look the parameter
            // up; nothing is written. In the last-registers case this shows that 20 comes back
            // unchanged.
            EXPECT_EQ(named(reply, "warp").resourceIndex, named(const_cast<CgCompileResult&>(result), "warp").resourceIndex);
            continue;
        }
        EXPECT_EQ(CG_COMPILER_FAILED_ERROR, result.error);
        EXPECT_NE(std::string::npos, result.listing.find(c.expected)) << result.listing;
        // Position 0 means the listing must open with the name given in this request, not with the
        // x.cg of the compile the reply was copied from.
        EXPECT_EQ(0u, result.listing.find("shared/shader/lied.cg (")) << result.listing;
        EXPECT_TRUE(result.parameters.empty());
        for (int pid : pool.getWorkerPids())
            EXPECT_EQ(0, pid) << "a worker that lied is let go";
    }
}

TEST(CgReplyBoundsTest, TheLimitIsTheRequestsOwnCappedAtTheRegistersAnyProgramHas)
{
    struct LimitCase {
        std::vector<std::string> arguments;
        int limit;
    };
    // Zero is a real limit and is kept. No argument, a negative number or a number with trailing
    // text falls back to 4096, so 12x is not read as 12, and 100000 is cut down to 4096.
    const LimitCase cases[] = {
        {{"MaxLocalParams=24"}, 24},
        {{"MaxLocalParams=0"}, 0},
        {{}, 4096},
        {{"MaxLocalParams=100000"}, 4096},
        {{"MaxLocalParams=-3"}, 4096},
        {{"MaxLocalParams=12x"}, 4096},
    };
    for (const LimitCase& c : cases) {
        CgCompileRequest r;
        r.arguments = c.arguments;
        EXPECT_EQ(c.limit, CgReplyBounds::localLimit(r)) << (c.arguments.empty() ? "none" : c.arguments[0]);
    }
}

TEST(CgReplyBoundsTest, EveryCorpusProgramKeepsTheBounds)
{
    // A bound that refused what the compiler writes would fail good programs.
    const std::string folder = std::string(ORV_TEST_DATA_DIR) + "/cg/";
    DIR* dir = opendir(folder.c_str());
    ASSERT_NE(nullptr, dir);
    int checked = 0;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // The length test must come first: for a name such as "." the subtraction of 3 would wrap
        // around and compare would throw.
        if (name.size() < 4 || name.compare(name.size() - 3, 3, ".cg") != 0)
            continue;
        std::ifstream file(folder + name, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        // Each file is tried both as a fragment program with main_fp and as a vertex program with
        // main_vp. One that does not compile in a given role is skipped below, since only
        // successful results have bounds to check.
        for (int vertex = 0; vertex < 2; ++vertex) {
            CgCompileRequest r = request(text.str(), name);
            r.profile = vertex ? CG_PROFILE_ARBVP1 : CG_PROFILE_ARBFP1;
            r.entry = vertex ? "main_vp" : "main_fp";
            r.arguments = {"MaxLocalParams=96"};
            const CgCompileResult result = CgInProcessCompiler::run(r);
            if (result.error != CG_NO_ERROR)
                continue;
            std::string why;
            EXPECT_TRUE(CgReplyBounds::check(result, CgReplyBounds::localLimit(r), &why)) << name << ": " << why;
            ++checked;
        }
    }
    closedir(dir);
    // Counts successful compiles, not files, so a file with both entries counts twice. Without
    // this floor, a folder where nothing compiled would pass with nothing checked.
    EXPECT_GE(checked, 20);
}
