// A lock with the semantics of the critical sections the engine's threading
// was designed around: the owning thread may take it again (recursive), and
// must release it as often as it took it.
#pragma once

#include <mutex>

class OsMutex {
public:
    void lock() { mutex_.lock(); }
    bool tryLock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

// Holds an OsMutex for the lifetime of the guard.
class OsMutexLock {
public:
    explicit OsMutexLock(OsMutex& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~OsMutexLock() { mutex_.unlock(); }
    OsMutexLock(const OsMutexLock&) = delete;
    OsMutexLock& operator=(const OsMutexLock&) = delete;

private:
    OsMutex& mutex_;
};
