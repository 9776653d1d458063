// Checks FuzzCpuBudget the way the fuzz targets use it: an input that spins
// past its processor-time limit aborts, in this process or in a process it
// names (a compile worker); one that only waits as long does not, however
// long the wall clock runs. Each case runs in a child of its own.
#include "FuzzCpuBudget.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

pid_t spinner = 0;

double ownProcessorSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Spins in user code: the clock (a system call) is read only every million
// steps, so nearly all the time used is user time.
void spin(double seconds)
{
    const double start = ownProcessorSeconds();
    volatile double sink = 0;
    while (ownProcessorSeconds() - start < seconds)
        for (int i = 0; i < 1000000; ++i)
            sink = sink + 1;
}

// The processor time a process has used so far (utime + stime of
// /proc/PID/stat), in seconds.
double processorSecondsOf(pid_t pid)
{
    std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (file == nullptr)
        return 0.0;
    char text[1024] = {};
    const size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    const char* close = std::strrchr(text, ')');
    if (close == nullptr || size_t(close - text) >= length)
        return 0.0;
    unsigned long user = 0, system = 0;
    if (std::sscanf(close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2)
        return 0.0;
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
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
        // Waits until the spinner has used 0.4 s of processor time (on a
        // busy machine that takes longer than 0.4 s of wall time), a minute
        // at most.
        const FuzzCpuBudget budget(namedSpinner);
        for (int waited = 0; waited < 6000 && processorSecondsOf(spinner) < 0.4; ++waited)
            usleep(10 * 1000);
        kill(spinner, SIGKILL);
    }
}

// A child that spends some 0.7 s in the kernel taking page faults (as a
// fork of a large fuzzer does on copy-on-write), with next to no user time.
void childTakesPageFaults()
{
    const pid_t child = fork();
    if (child == 0) {
        const size_t bytes = size_t(64) << 20;
        for (int round = 0; round < 20; ++round) {
            char* pages = static_cast<char*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
            if (pages == MAP_FAILED)
                _exit(1);
            for (size_t at = 0; at < bytes; at += 4096)
                pages[at] = 1;
            munmap(pages, bytes);
        }
        _exit(0);
    }
    waitpid(child, nullptr, 0);
}

void pageFaultsCountedWhole()
{
    const FuzzCpuBudget budget;
    childTakesPageFaults();
}

void pageFaultsLeftOutOfUserTime()
{
    const FuzzCpuBudget budget(nullptr, FuzzCpuBudget::Count::UserOnly);
    childTakesPageFaults();
}

void spinsCountedAsUserTime()
{
    const FuzzCpuBudget budget(nullptr, FuzzCpuBudget::Count::UserOnly);
    spin(0.4);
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
        {"a child's page faults past the limit, user and system time counted", pageFaultsCountedWhole,
         128 + SIGABRT},
        {"a child's page faults past the limit, user time counted", pageFaultsLeftOutOfUserTime, 0},
        {"an input that spins past the limit, user time counted", spinsCountedAsUserTime, 128 + SIGABRT},
    };
    int failed = 0;
    for (const Case& c : cases) {
        const int got = runCase(c.body);
        std::printf("%s: %s (ended %d, expected %d)\n", c.what, got == c.expected ? "ok" : "FAILED", got, c.expected);
        failed += got != c.expected;
    }
    return failed == 0 ? 0 : 1;
}
