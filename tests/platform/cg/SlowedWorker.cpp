// A stand-in for a compiler worker on a machine busy with other work: for
// the given wall time it computes only part of each slice (as a process
// that gets a small share of a processor does), then it becomes the real
// worker program with the request still waiting on its standard input.
//
//   cg_slowed_worker <percent of each slice> <milliseconds> <program> [arguments...]
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

long long clockMs(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const long long percent = std::atoll(argv[1]);
    const long long endMs = clockMs(CLOCK_MONOTONIC) + std::atoll(argv[2]);
    const long long sliceMs = 20;
    volatile unsigned long long sum = 0;
    for (long long slice = clockMs(CLOCK_MONOTONIC); slice < endMs; slice += sliceMs) {
        const long long workUntil = clockMs(CLOCK_PROCESS_CPUTIME_ID) + sliceMs * percent / 100;
        while (clockMs(CLOCK_PROCESS_CPUTIME_ID) < workUntil && clockMs(CLOCK_MONOTONIC) < slice + sliceMs)
            sum = sum + 1;
        const long long rest = slice + sliceMs - clockMs(CLOCK_MONOTONIC);
        if (rest > 0)
            usleep(static_cast<useconds_t>(rest * 1000));
    }
    execv(argv[3], argv + 3);
    return 127;
}
