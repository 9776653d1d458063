// The few TCP socket functions the HTTP client and the remote script debugger
// share. A socket is a descriptor kept by its owner in an int; -1 means none.
// Sends never raise SIGPIPE; every wait is bounded by a time limit.
#pragma once

#include <cstddef>

class SocketUtil {
public:
    static constexpr int NO_SOCKET = -1;
    static constexpr int DEFAULT_TIMEOUT_MS = 10000;
    // Results of send and receive besides a byte count (receive gives 0 when
    // the peer closed the connection).
    static constexpr long RESULT_WOULD_BLOCK = -2;
    static constexpr long RESULT_ERROR = -1;

    // Nothing needs starting on this platform; kept so that callers follow
    // one sequence everywhere. Safe to call any number of times.
    static void startup();
    // An IPv4 stream socket for TCP; false (socket set to -1) on failure.
    static bool createTcp(int& socket);
    // Resolves the name (at most 256 characters) and connects to its first
    // IPv4 address, waiting at most timeoutMs; the socket is left
    // non-blocking. False on any failure, a time-out included.
    static bool connect(const char* hostName, int socket, int port, int timeoutMs = DEFAULT_TIMEOUT_MS);
    static void close(int socket);

    static long send(int socket, const void* data, size_t size);
    static long receive(int socket, void* buffer, size_t size);
    // True when the socket is ready (or has an error the next call reports),
    // false when timeoutMs passed first. A negative time limit waits forever.
    static bool waitReadable(int socket, int timeoutMs);
    static bool waitWritable(int socket, int timeoutMs);
};
