// Checks FuzzCpuBudget the way the fuzz targets use it: an input that spins
// past its processor-time limit aborts, in this process or in a process it
// names (a compile worker); one that only waits as long does not, however
// long the wall clock runs. Each case runs in a child of its own.
#include "FuzzCpuBudget.h"

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

pid_t spinner = 0;

double ownProcessorSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

void spin(double seconds)
{
    const double start = ownProcessorSeconds();
    volatile double sink = 0;
    while (ownProcessorSeconds() - start < seconds)
        sink = sink + 1;
}

std::vector<int> namedSpinner()
{
    return {static_cast<int>(spinner)};
}

// How a case ended: its exit status, or 128 + the signal that ended it.
int runCase(void (*body)())
{
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("ORV_FUZZ_CPU_LIMIT_MS", "150", 1);
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

void spinsHere()
{
    const FuzzCpuBudget budget;
    spin(0.4);
}

void waitsLong()
{
    const FuzzCpuBudget budget;
    usleep(600 * 1000);
}

void namedProcessSpins()
{
    spinner = fork();
    if (spinner == 0) {
        spin(30);
        _exit(0);
    }
    {
        const FuzzCpuBudget budget(namedSpinner);
        usleep(600 * 1000);
        kill(spinner, SIGKILL);
    }
}

} // namespace

int main()
{
    struct Case {
        const char* what;
        void (*body)();
        int expected;
    } cases[] = {
        {"an input that spins past the limit", spinsHere, 128 + SIGABRT},
        {"an input that waits past the limit on the wall clock", waitsLong, 0},
        {"a named process that spins past the limit", namedProcessSpins, 128 + SIGABRT},
    };
    int failed = 0;
    for (const Case& c : cases) {
        const int got = runCase(c.body);
        std::printf("%s: %s (ended %d, expected %d)\n", c.what, got == c.expected ? "ok" : "FAILED", got, c.expected);
        failed += got != c.expected;
    }
    return failed == 0 ? 0 : 1;
}
