// The compile worker's loop.
#include "platform/cg/CgWorker.h"

#include "platform/cg/CgInProcessCompiler.h"
#include "platform/cg/CgWireFormat.h"

#include <cerrno>
#include <string>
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
        if (beforeCompile)
            beforeCompile(request);
        CgCompileResult result = CgInProcessCompiler::run(request);
        if (beforeReply)
            beforeReply(result);
        if (!writeAll(outFd, CgWireFormat::encodeReply(id, result)))
            return 0;
    }
}
