// A compile worker whose replies are well formed but lie: every local
// parameter of a compiled program is said to sit at index 0x7FFFFFF0. The
// end-to-end tests put it in place of a test game's cgc to show that the
// engine holds a worker's reply to the device's bounds.
#include "platform/cg/CgInProcessCompiler.h"
#include "platform/cg/CgWireFormat.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace {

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
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

int main()
{
    for (;;) {
        char header[CgWireFormat::HEADER_SIZE];
        uint32_t length = 0;
        if (!readExactly(0, header, sizeof(header)) ||
            CgWireFormat::readHeader(header, sizeof(header), length) != CgWireFormat::HEADER_OK)
            return 0;
        std::string payload(length, '\0');
        uint64_t id = 0;
        CgCompileRequest request;
        if ((length > 0 && !readExactly(0, &payload[0], length)) ||
            !CgWireFormat::decodeRequest(payload.data(), payload.size(), id, request))
            return 2;
        CgCompileResult result = CgInProcessCompiler::run(request);
        for (CgParameter& parameter : result.parameters)
            if (parameter.resource == CG_RESOURCE_LOCAL)
                parameter.resourceIndex = 0x7FFFFFF0;
        if (!writeAll(1, CgWireFormat::encodeReply(id, result)))
            return 0;
    }
}
