// Cg source of arbitrary text through the engine's compile workers, as the
// engine compiles it: a compiler crash or hang is a failed program, not a
// finding; a finding is a fault of the pool or of this process. The first
// byte picks the profile and the entry function, the rest is the source.
#include "FuzzCpuBudget.h"
#include "platform/cg/CgWorkerPool.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 16 * 1024)
        return 0;
    // One worker: the machine is shared, and the fuzzer's own process is
    // the other core it uses. A compile may take 20 s, the statement search
    // after a contained crash half of that: the target's processor-time
    // limit (SECONDS in CMakeLists.txt) stands above the search's bound.
    static CgWorkerPool pool({ORV_CGC_PATH, "--worker"}, 1, 20000);
    const FuzzCpuBudget budget([]() { return pool.getWorkerPids(); });
    static const CgProfile profiles[] = {CG_PROFILE_ARBVP1, CG_PROFILE_VP40, CG_PROFILE_ARBFP1, CG_PROFILE_FP30,
                                         CG_PROFILE_FP40};
    static const char* const entries[] = {"main_vp", "main_fp", "main", ""};
    CgCompileRequest request;
    request.profile = profiles[data[0] % 5];
    request.entry = entries[(data[0] >> 3) % 4];
    if (data[0] & 0x80)
        request.arguments.push_back("MaxLocalParams=8");
    request.source.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    request.sourceName = "fuzz.cg";
    const CgCompileResult result = pool.compile(request);
    static long failures = 0;
    if (result.error != CG_COMPILER_FAILED_ERROR)
        return 0;
    ++failures;
    if ((failures & (failures - 1)) == 0) // at 1, 2, 4, 8, ... failures
        std::fprintf(stderr, "cgworker: %ld handled compiler failures so far (last: %s)\n", failures,
                     result.listing.c_str());
    return 0;
}
