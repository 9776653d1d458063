// The fork, the answer's bytes over a pipe, and the statement search over
// probes that each run the front end in a child of their own.
#include "platform/cg/CgFrontEndChild.h"

#include "platform/cg/CgFaultLocator.h"
#include "platform/cg/CgFrontEnd.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::atomic<bool> enabled {false};

// A child that has not answered within this wall time is ended: the front
// end never takes more than a fraction of it on a program within the
// guards' bounds.
const int kChildWallMs = 60000;

long long wallMs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

double childrenProcessorMs()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

bool writeAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The child's end of a fork: what it runs, then _exit. Faults are left to
// end it with their signal, and leave no core file.
void becomeChild()
{
    const rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    for (int fatal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(fatal, SIG_DFL);
    enabled = false;
}

enum class Ending { ANSWERED, FAULTED, FAILED };

// Runs `work` in a child that writes its answer to `out`; collects the
// bytes until the child ends, then reaps it.
Ending runChild(const std::function<void(int fd)>& work, std::string* answer)
{
    int fds[2];
    if (pipe(fds) != 0)
        return Ending::FAILED;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return Ending::FAILED;
    }
    if (pid == 0) {
        close(fds[0]);
        becomeChild();
        work(fds[1]);
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    const long long deadline = wallMs() + kChildWallMs;
    bool killed = false;
    char buffer[65536];
    for (;;) {
        const long long left = deadline - wallMs();
        if (left <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        fd_set read;
        FD_ZERO(&read);
        FD_SET(fds[0], &read);
        timeval wait = {static_cast<time_t>(left / 1000), static_cast<suseconds_t>((left % 1000) * 1000)};
        const int ready = select(fds[0] + 1, &read, nullptr, nullptr, &wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answer->append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (killed)
        return Ending::FAILED;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return Ending::ANSWERED;
    return Ending::FAULTED;
}

uint32_t readWord(const std::string& bytes, size_t* at)
{
    uint32_t word = 0;
    if (*at + 4 <= bytes.size())
        std::memcpy(&word, bytes.data() + *at, 4);
    *at += 4;
    return word;
}

} // namespace

void CgFrontEndChild::setEnabled(bool on)
{
    enabled = on;
}

bool CgFrontEndChild::isEnabled()
{
    return enabled;
}

bool CgFrontEndChild::translate(const std::string& source, const std::string& hlsl, const std::string& entry,
    bool vertexStage, bool lineInfo, std::vector<unsigned int>* spirv, std::string* listing)
{
    std::string answer;
    const Ending ending = runChild(
        [&](int fd) {
            std::vector<unsigned int> words;
            std::string text;
            const uint32_t ok = CgFrontEnd::translate(hlsl, entry, vertexStage, lineInfo, &words, &text) ? 1 : 0;
            const uint32_t count = static_cast<uint32_t>(words.size());
            const uint32_t length = static_cast<uint32_t>(text.size());
            writeAll(fd, &ok, 4) && writeAll(fd, &count, 4) && writeAll(fd, words.data(), 4 * words.size())
                && writeAll(fd, &length, 4) && writeAll(fd, text.data(), text.size());
        },
        &answer);
    if (ending == Ending::ANSWERED) {
        size_t at = 0;
        const uint32_t ok = readWord(answer, &at);
        const uint32_t count = readWord(answer, &at);
        if (at + 4ull * count + 4 <= answer.size()) {
            spirv->assign(count, 0);
            if (count > 0)
                std::memcpy(spirv->data(), answer.data() + at, 4ull * count);
            at += 4ull * count;
            const uint32_t length = readWord(answer, &at);
            if (at + length <= answer.size()) {
                *listing = answer.substr(at, length);
                return ok != 0;
            }
        }
        *listing = "error: internal: the front end's answer was cut short\n";
        return false;
    }
    if (ending == Ending::FAILED) {
        *listing = "error: the compiler did not finish\n";
        return false;
    }
    // The statement search: each piece of the source through the whole
    // front end (pre-pass included) in a child of its own, until the
    // probes together used their share of processor time.
    const double start = childrenProcessorMs();
    const CgFaultLocator locator(source);
    const std::string found = locator.locate([&](const std::string& piece) {
        if (childrenProcessorMs() - start > kSearchMs)
            return CgFaultLocator::PROBE_GAVE_UP;
        std::string ignored;
        const Ending probe = runChild(
            [&](int) {
                std::vector<unsigned int> words;
                std::map<std::string, int> units;
                std::set<std::string> shadows;
                std::string text;
                CgFrontEnd::compile(piece, entry, vertexStage, &words, &units, &text, &shadows, false);
            },
            &ignored);
        return probe == Ending::ANSWERED ? CgFaultLocator::PROBE_CLEAN
            : probe == Ending::FAULTED   ? CgFaultLocator::PROBE_FAULTS
                                         : CgFaultLocator::PROBE_GAVE_UP;
    });
    *listing = found.empty() ? "error: the compiler faults on this program\n" : found;
    return false;
}
