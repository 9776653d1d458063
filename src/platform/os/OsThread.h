// A thin thread handle for the few engine threads (the remote debugger's
// receive thread). There is deliberately no way to pin a thread to a
// processor: on Linux a pinned thread passes its mask on to every thread it
// starts later (the GL driver's, the audio mixer's, physics'), so pinning the
// main thread would squeeze them all onto one core.
#pragma once

#include <functional>
#include <thread>

class OsThread {
public:
    OsThread() = default;
    // Joins a thread that is still running: an engine thread never outlives
    // its owner (unless the thread itself drops the handle: then it is
    // detached).
    ~OsThread();

    OsThread(const OsThread&) = delete;
    OsThread& operator=(const OsThread&) = delete;

    // False (with a log line) when a thread is already running in this
    // handle or the system refuses a new one.
    bool start(std::function<void()> body);
    // Waits for the thread to end; nothing when none was started or when
    // called from the thread itself.
    void join();
    bool isStarted() const { return thread_.joinable(); }

    static void sleepMs(unsigned int ms);

private:
    std::thread thread_;
};
