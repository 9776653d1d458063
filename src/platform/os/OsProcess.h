// A child process that the engine talks to over a socket pair: a program
// started with posix_spawn (safe beside the engine's other threads) on the
// pair bound to its standard input and output, or a forked copy of this
// process running a function on its end of the pair. Read with deadlines,
// killed and reaped by its owner, and reaped by a SIGCHLD handler when it
// dies while watched, so that no zombie is left behind.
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
    // Forks this process; the child runs body(its end of the channel,
    // context) and ends with the result, running no exit handlers (the
    // engine's state it holds a copy of is not its own). The child's fatal
    // signals have their default actions, so that a fault ends it with its
    // signal as it would end a spawned program. Only the calling thread
    // lives on in the child: body must not wait for what another thread
    // holds.
    using ChildBody = int (*)(int fd, void* context);
    bool startFork(ChildBody body, void* context, std::string* error);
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

    // While watched, a child that ends is reaped at once by the process's
    // SIGCHLD handler (an idle worker that dies is no zombie until its next
    // request). unwatch ends the watch before the child is talked to again:
    // false when it ended meanwhile, which reap() then describes.
    void watch();
    bool unwatch();
    bool isWatched() const { return watchSlot_ >= 0; }

    // Milliseconds of a monotonic clock, for deadlines.
    static long long nowMs();
    // Milliseconds of processor time the child has used so far (all its
    // threads, not its own children); -1 when none runs or it can't be read.
    long long cpuTimeMs() const;
    // True when the child sleeps or is stopped (waits for something rather
    // than computes or waits for a processor); false when it runs, is
    // runnable, or can't be read.
    bool isWaiting() const;

private:
    void closeChannel();
    bool takeChannel(int pair[2], std::string* error);
    static std::string describe(int status);

    pid_t pid_ = -1;
    int fd_ = -1;
    int watchSlot_ = -1;
    // How a child reaped while watched ended; empty while none was.
    std::string endedHow_;
};
