// HTTP responses of arbitrary bytes: the input is what the server sends
// before it closes the connection; the client reads it from the other end
// of a socket pair. The first line of the input is also parsed as a URL, and
// the whole input as a chunked body.
#include "base/net/HttpClient.h"

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    HttpClient::Url url;
    HttpClient::parseUrl(bytes.substr(0, bytes.find('\n')), url);

    std::string body;
    size_t position = 0;
    HttpClient::dechunk(bytes, position, body, 1 << 16);
    if (position > bytes.size())
        __builtin_trap();

    // Responses up to the socket buffer go through the real receive path.
    if (size > 128 * 1024)
        return 0;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return 0;
    int buffer = 256 * 1024;
    setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
    setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = write(pair[1], data + sent, size - sent);
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    close(pair[1]);
    fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
    HttpClient client;
    client.setTimeoutMs(2000);
    client.setMaxBodySize(1 << 20);
    std::string received;
    if (client.receive(pair[0], received) && received.size() > (1u << 20))
        __builtin_trap();
    close(pair[0]);
    return 0;
}
