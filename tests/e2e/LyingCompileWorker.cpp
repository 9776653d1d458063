// A compile worker whose replies are well formed but lie: every local
// parameter of a compiled program is said to sit at index 0x7FFFFFF0. The
// end-to-end tests put it in place of a test game's cgc to show that the
// engine holds a worker's reply to the device's bounds.
#include "platform/cg/CgCompileJob.h"
#include "platform/cg/CgWorker.h"

namespace {

void moveLocalParametersFarOut(CgCompileResult& result)
{
    for (CgParameter& parameter : result.parameters)
        if (parameter.resource == CG_RESOURCE_LOCAL)
            parameter.resourceIndex = 0x7FFFFFF0;
}

} // namespace

int main()
{
    return CgWorker::serve(0, 1, nullptr, &moveLocalParametersFarOut);
}
