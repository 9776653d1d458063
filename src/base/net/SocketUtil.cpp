// POSIX sockets: names through getaddrinfo, waits through poll.
#include "base/net/SocketUtil.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Wraps the system's socket calls so that waiting is kept apart from moving data. connect makes
// the descriptor non-blocking, so later send and receive calls return at once, with a would-block
// result when nothing can move; the caller then waits with waitReadable or waitWritable and tries
// again. No state is kept here: the socket from createTcp belongs to the caller, who must close it
// even when connect fails.
const size_t MAX_HOST_NAME_LENGTH = 256;

// poll, restarted after signals with the time still left.
bool waitFor(int socket, short events, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            // Worked out anew on each pass: if a signal interrupts a 1000 ms wait after 300 ms,
            // poll goes on with 700.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd entry;
        entry.fd = socket;
        entry.events = events;
        entry.revents = 0;
        const int result = ::poll(&entry, 1, wait);
        if (result > 0)
            return true;
        if (result == 0)
            return false;
        if (errno != EINTR)
            return true;  // let the next send or receive report the error
    }
}

bool setNonBlocking(int socket)
{
    // F_SETFL replaces the whole set of flags, so the present ones are read first and kept.
    const int flags = ::fcntl(socket, F_GETFL, 0);
    return flags != -1 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) != -1;
}

}  // namespace

void SocketUtil::startup()
{
}

bool SocketUtil::createTcp(int& socket)
{
    // The protocol database may be absent on a minimal system; TCP's number
    // is fixed anyway.
    const protoent* entry = ::getprotobyname("tcp");
    const int protocol = entry ? entry->p_proto : IPPROTO_TCP;
    // SOCK_CLOEXEC keeps the descriptor from staying open in a program started through exec.
    socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, protocol);
    return socket != NO_SOCKET;
}

bool SocketUtil::connect(const char* hostName, int socket, int port, int timeoutMs)
{
    if (socket == NO_SOCKET || !hostName || std::strlen(hostName) > MAX_HOST_NAME_LENGTH)
        return false;

    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(hostName, nullptr, &hints, &found) != 0 || !found)
        return false;
    sockaddr_in address;
    std::memcpy(&address, found->ai_addr, sizeof(address));
    ::freeaddrinfo(found);
    // The lookup was given no service name, so the port is filled in here, in network byte order.
    address.sin_port = htons(static_cast<uint16_t>(port));

    // Must come before the connect call, which would otherwise block without regard to timeoutMs.
    if (!setNonBlocking(socket))
        return false;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
        return true;
    // With either of these errors the attempt carries on in the background, so it is waited for
    // rather than started again.
    if (errno != EINPROGRESS && errno != EINTR)
        return false;
    if (!waitWritable(socket, timeoutMs))
        return false;
    // Being writable only means that the attempt has ended. SO_ERROR holds its outcome, 0 when
    // connected.
    int error = 0;
    socklen_t length = sizeof(error);
    return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

void SocketUtil::close(int socket)
{
    if (socket != NO_SOCKET)
        ::close(socket);
}

long SocketUtil::send(int socket, const void* data, size_t size)
{
    for (;;) {
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent >= 0)
            return static_cast<long>(sent);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? RESULT_WOULD_BLOCK : RESULT_ERROR;
    }
}

long SocketUtil::receive(int socket, void* buffer, size_t size)
{
    for (;;) {
        const ssize_t received = ::recv(socket, buffer, size, 0);
        if (received >= 0)
            return static_cast<long>(received);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? RESULT_WOULD_BLOCK : RESULT_ERROR;
    }
}

bool SocketUtil::waitReadable(int socket, int timeoutMs)
{
    return waitFor(socket, POLLIN, timeoutMs);
}

bool SocketUtil::waitWritable(int socket, int timeoutMs)
{
    return waitFor(socket, POLLOUT, timeoutMs);
}
