// Monotonic counter and sleeping over POSIX clocks.
#include "platform/os/OsClock.h"

#include <cerrno>
#include <ctime>

uint64_t OsClock::getPerformanceCounter()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t OsClock::getPerformanceFrequency()
{
    return 1000000000ull;
}

void OsClock::sleepMs(unsigned int ms)
{
    timespec remaining;
    remaining.tv_sec = ms / 1000;
    // 1500 ms becomes 1 s and 500000000 ns, as nanosleep rejects a tv_nsec of a full second or
    // more.
    remaining.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // nanosleep writes the unslept time back into remaining, so a retry after a signal waits only
    // for the rest.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}
