// Cg source of arbitrary text through the engine's Cg layer (glslang's HLSL
// front end, our flattening, predication and ARB back end). The first byte
// picks the profile and the entry function, the rest is the source. The
// front end runs in a forked child, as the engine runs the compiler in its
// workers: its faults are compile errors naming a statement; everything
// of ours (pre-pass, guards, passes, back end) runs here, under the
// fuzzer's eyes.
#include "FuzzCpuBudget.h"
#include "platform/cg/CgContext.h"
#include "platform/cg/CgFrontEndChild.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 16 * 1024)
        return 0;
    // The front end's fork: its copy-on-write faults are not the input's.
    const FuzzCpuBudget budget(nullptr, FuzzCpuBudget::Count::UserOnly);
    CgFrontEndChild::setEnabled(true);
    static const CgProfile profiles[] = {CG_PROFILE_ARBVP1, CG_PROFILE_VP40, CG_PROFILE_ARBFP1, CG_PROFILE_FP30,
                                         CG_PROFILE_FP40};
    static const char* const entries[] = {"main_vp", "main_fp", "main", ""};
    static const char* const limited[] = {"MaxLocalParams=8", nullptr};
    const CgProfile profile = profiles[data[0] % 5];
    const char* entry = entries[(data[0] >> 3) % 4];
    const char* const* arguments = (data[0] & 0x80) ? limited : nullptr;
    const std::string source(reinterpret_cast<const char*>(data + 1), size - 1);

    CgContext context;
    if (CgProgram* program = context.createProgram(source.c_str(), profile, entry, arguments))
        context.destroyProgram(program);
    else
        (void)context.getLastListing().size();
    return 0;
}
