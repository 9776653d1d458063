// A child process that the engine talks to over a socket pair bound to its
// standard input and output: started with posix_spawn (safe beside the
// engine's other threads), read with deadlines, killed and reaped by its
// owner so that no zombie is left behind.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class OsProcess {
public:
    OsProcess() = default;
    // Kills a child that still runs and reaps it.
    ~OsProcess();
    OsProcess(const OsProcess&) = delete;
    OsProcess& operator=(const OsProcess&) = delete;

    // Starts command[0] (a path) with the arguments; standard error is the
    // engine's. False with the reason in error when it cannot be started.
    bool start(const std::vector<std::string>& command, std::string* error);
    bool isStarted() const { return pid_ > 0; }
    pid_t getPid() const { return pid_; }
    // The engine's end of the channel (non-blocking), -1 when not started.
    int getFd() const { return fd_; }

    // Writes all bytes unless the child stops reading for timeoutMs or goes
    // away. Writing to a child that has ended gives false, never SIGPIPE.
    bool writeAll(const void* data, size_t size, int timeoutMs);
    // Reads what is there without waiting: the byte count, 0 when the child
    // closed its end, -1 when nothing is there yet, -2 on an error.
    long readSome(void* data, size_t size);

    // SIGKILL, then waits for the child; nothing when none runs.
    void kill();
    // Reaps a child that ended on its own (waits for it) and describes how
    // it ended ("killed by signal 11", "exited with code 1").
    std::string reap();

    // Milliseconds of a monotonic clock, for deadlines.
    static long long nowMs();

private:
    void closeChannel();

    pid_t pid_ = -1;
    int fd_ = -1;
};
