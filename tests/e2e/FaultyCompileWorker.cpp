// A compile worker that faults like a compiler crash on every program that
// names `crashTheCompiler`, and compiles every other program as `cgc --worker`
// does. The end-to-end tests put it in place of a test game's `cgc`: the
// compiler's own crashes are guarded against one by one, so a test of what
// the engine does when the compiler dies needs one that surely does.
#include "platform/cg/CgCompileJob.h"
#include "platform/cg/CgWorker.h"

#include <csignal>

namespace {

void crashOnMarkedPrograms(const CgCompileRequest& request)
{
    if (request.source.find("crashTheCompiler") != std::string::npos) {
        // The default action, so that a sanitizer's handler (which would
        // report and exit with a code) cannot turn the fault into an exit.
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
    }
}

} // namespace

int main()
{
    return CgWorker::serve(0, 1, &crashOnMarkedPrograms);
}
