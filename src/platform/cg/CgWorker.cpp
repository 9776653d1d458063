// The compile worker's loop.
#include "platform/cg/CgWorker.h"

#include "platform/cg/CgFaultLocator.h"
#include "platform/cg/CgInProcessCompiler.h"
#include "platform/cg/CgWireFormat.h"
#include "platform/os/OsProcess.h"

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// False at the end of input or on an error; true when all size bytes came.
bool readExactly(int fd, char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const std::string& bytes)
{
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// The compiler's one-time set-up (its built-in tables for each profile) is
// done before the first request is read, so that a worker started early
// pays it while the engine is still loading rather than on a program a
// frame waits for.
void warmUp()
{
    CgCompileRequest request;
    request.source = "float4 main_vp(float4 p : POSITION) : POSITION { return p; }\n"
                     "float4 main_fp(float4 c : COLOR0) : COLOR { return c; }\n";
    request.profile = CG_PROFILE_ARBVP1;
    request.entry = "main_vp";
    CgInProcessCompiler::run(request);
    request.profile = CG_PROFILE_ARBFP1;
    request.entry = "main_fp";
    CgInProcessCompiler::run(request);
}

// Compiles the request in a child of this process, which has the
// compiler set up already: whether the child faulted (ended by a signal, or
// by a sanitizer's report) rather than finished.
CgFaultLocator::ProbeResult faultsInChild(const CgCompileRequest& request, CgWorker::RequestHook hook,
                                          long long deadline)
{
    if (OsProcess::nowMs() >= deadline)
        return CgFaultLocator::PROBE_GAVE_UP;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        return CgFaultLocator::PROBE_GAVE_UP;
    if (pid == 0) {
        // A worker stopped meanwhile takes its probe with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(0);
        // Many probes may fault: none leaves a core file.
        const rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
        for (int fatal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
            std::signal(fatal, SIG_DFL);
        if (hook)
            hook(request);
        CgInProcessCompiler::run(request);
        _exit(0);
    }
    int status = 0;
    for (;;) {
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid)
            break;
        if (got < 0 && errno != EINTR)
            return CgFaultLocator::PROBE_GAVE_UP;
        if (OsProcess::nowMs() >= deadline) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return CgFaultLocator::PROBE_GAVE_UP;
        }
        usleep(200);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? CgFaultLocator::PROBE_CLEAN
                                                         : CgFaultLocator::PROBE_FAULTS;
}

// The answer to a request whose compile faulted a worker: the statement it
// faults on as a compile error, or CG_COMPILER_FAILED_ERROR when there is
// no telling.
CgCompileResult findFault(const CgCompileRequest& request, CgWorker::RequestHook hook)
{
    const long long deadline = OsProcess::nowMs() + request.faultSearchMs;
    CgCompileRequest probe = request;
    probe.faultSearchMs = 0;
    CgCompileResult result;
    const CgFaultLocator locator(request.source);
    result.listing = locator.locate([&](const std::string& piece) {
        probe.source = piece;
        return faultsInChild(probe, hook, deadline);
    });
    result.error = result.listing.empty() ? CG_COMPILER_FAILED_ERROR : CG_COMPILER_ERROR;
    return result;
}

} // namespace

int CgWorker::serve(int inFd, int outFd, RequestHook beforeCompile, ReplyHook beforeReply)
{
    warmUp();
    if (!writeAll(outFd, CgWireFormat::encodeReady()))
        return 0;
    for (;;) {
        char header[CgWireFormat::HEADER_SIZE];
        if (!readExactly(inFd, header, sizeof(header)))
            return 0;
        uint32_t length = 0;
        if (CgWireFormat::readHeader(header, sizeof(header), length) != CgWireFormat::HEADER_OK)
            return 2;
        std::string payload(length, '\0');
        if (length > 0 && !readExactly(inFd, &payload[0], length))
            return 2;
        uint64_t id = 0;
        CgCompileRequest request;
        if (!CgWireFormat::decodeRequest(payload.data(), payload.size(), id, request))
            return 2;
        CgCompileResult result;
        if (request.faultSearchMs > 0) {
            result = findFault(request, beforeCompile);
        } else {
            if (beforeCompile)
                beforeCompile(request);
            result = CgInProcessCompiler::run(request);
        }
        if (beforeReply)
            beforeReply(result);
        if (!writeAll(outFd, CgWireFormat::encodeReply(id, result)))
            return 0;
    }
}
