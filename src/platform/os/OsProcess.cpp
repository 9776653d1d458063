// Child processes over a socket pair: spawning and forking, deadline
// writes, non-blocking reads, kill and reap, and the SIGCHLD watch.
#include "platform/os/OsProcess.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Watched children, shared with the SIGCHLD handler. A slot holds 0 (free),
// a watched pid, BUSY while the handler looks at its pid, or REAPED with the
// child's wait status beside it. The owner frees a slot only by changing it
// from its pid (or from REAPED), so the handler never waits for a pid that
// was handed back: an unreaped child's pid cannot be reused.
constexpr int SLOT_COUNT = 64;
constexpr int BUSY = -1;
constexpr int REAPED = -2;

struct WatchSlot {
    std::atomic<int> state{0};
    int status = 0; // written before REAPED is stored
};

WatchSlot gSlots[SLOT_COUNT];
struct sigaction gPreviousChildAction;
std::atomic<bool> gHandlerInstalled{false};

void reapSlot(WatchSlot& slot)
{
    int pid = slot.state.load();
    if (pid <= 0 || !slot.state.compare_exchange_strong(pid, BUSY))
        return;
    int status = 0;
    pid_t got;
    while ((got = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (got == pid) {
        slot.status = status;
        slot.state.store(REAPED);
    } else {
        slot.state.store(pid);
    }
}

void onChildSignal(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    for (WatchSlot& slot : gSlots)
        reapSlot(slot);
    errno = savedErrno;
    // Whoever handled SIGCHLD before still hears of every child.
    if (gPreviousChildAction.sa_flags & SA_SIGINFO) {
        if (gPreviousChildAction.sa_sigaction)
            gPreviousChildAction.sa_sigaction(signal, info, context);
    } else if (gPreviousChildAction.sa_handler != SIG_DFL && gPreviousChildAction.sa_handler != SIG_IGN) {
        gPreviousChildAction.sa_handler(signal);
    }
}

void installChildHandler()
{
    bool expected = false;
    if (!gHandlerInstalled.compare_exchange_strong(expected, true))
        return;
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = onChildSignal;
    sigemptyset(&action.sa_mask);
    // Restarted calls elsewhere never see EINTR from a worker's end.
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &action, &gPreviousChildAction);
}

// What a forked child needs before it runs its body: the engine's handlers
// (and any a sanitizer set) would turn its fault into something else than
// the signal its parent is to report.
void resetChildSignals()
{
    static const int defaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS,
                                   SIGCHLD, SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGALRM};
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : defaults)
        sigaction(signal, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

} // namespace

OsProcess::~OsProcess() { kill(); }

long long OsProcess::nowMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

long long OsProcess::cpuTimeMs() const
{
    if (pid_ <= 0)
        return -1;
    clockid_t clock;
    timespec t;
    if (clock_getcpuclockid(pid_, &clock) != 0 || clock_gettime(clock, &t) != 0)
        return -1;
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool OsProcess::isWaiting() const
{
    if (pid_ <= 0)
        return false;
    // The state is the field after the command name, which is in
    // parentheses and may itself hold any character.
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/stat", static_cast<int>(pid_));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[512];
    const ssize_t n = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (n <= 0)
        return false;
    text[n] = 0;
    const char* end = std::strrchr(text, ')');
    if (!end || end[1] != ' ')
        return false;
    const char state = end[2];
    return state == 'S' || state == 'T' || state == 't';
}

bool OsProcess::takeChannel(int pair[2], std::string* error)
{
    kill();
    endedHow_.clear();
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        if (error)
            *error = std::string("socketpair: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool OsProcess::start(const std::vector<std::string>& command, std::string* error)
{
    if (command.empty() || command[0].empty()) {
        kill();
        if (error)
            *error = "no program given";
        return false;
    }
    int pair[2];
    if (!takeChannel(pair, error))
        return false;
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies; every other descriptor of
    // the pair closes at exec.
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int result = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pair[1]);
    if (result != 0) {
        close(pair[0]);
        if (error)
            *error = command[0] + ": " + std::strerror(result);
        return false;
    }
    pid_ = pid;
    fd_ = pair[0];
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    return true;
}

bool OsProcess::startFork(ChildBody body, void* context, std::string* error)
{
    int pair[2];
    if (!takeChannel(pair, error))
        return false;
    const pid_t pid = fork();
    if (pid < 0) {
        const int code = errno;
        close(pair[0]);
        close(pair[1]);
        if (error)
            *error = std::string("fork: ") + std::strerror(code);
        return false;
    }
    if (pid == 0) {
        resetChildSignals();
        // The engine's files, sockets and display connection are not the
        // child's to hold open: a peer waiting for one of them to close
        // would wait for this child too.
        const int keep = pair[1];
        if (keep > 3)
            close_range(3, static_cast<unsigned int>(keep - 1), 0);
        close_range(static_cast<unsigned int>(keep + 1), ~0u, 0);
        if (keep < 3)
            close(pair[0]);
        _exit(body(keep, context));
    }
    close(pair[1]);
    pid_ = pid;
    fd_ = pair[0];
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    return true;
}

bool OsProcess::writeAll(const void* data, size_t size, int timeoutMs)
{
    if (fd_ < 0)
        return false;
    const char* bytes = static_cast<const char*>(data);
    const long long deadline = nowMs() + timeoutMs;
    while (size > 0) {
        ssize_t n = send(fd_, bytes, size, MSG_NOSIGNAL);
        if (n > 0) {
            bytes += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            long long left = deadline - nowMs();
            if (left <= 0)
                return false;
            pollfd p = {fd_, POLLOUT, 0};
            poll(&p, 1, static_cast<int>(left));
            continue;
        }
        return false;
    }
    return true;
}

long OsProcess::readSome(void* data, size_t size)
{
    if (fd_ < 0)
        return -2;
    for (;;) {
        ssize_t n = recv(fd_, data, size, 0);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : -2;
    }
}

void OsProcess::closeChannel()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

void OsProcess::watch()
{
    if (pid_ <= 0 || watchSlot_ >= 0)
        return;
    installChildHandler();
    for (int i = 0; i < SLOT_COUNT; ++i) {
        int expected = 0;
        if (gSlots[i].state.compare_exchange_strong(expected, pid_)) {
            watchSlot_ = i;
            // A child that ended before it was watched sent its signal to
            // nobody: looked at once here.
            reapSlot(gSlots[i]);
            return;
        }
    }
    // Every slot taken: this child is reaped when next talked to.
}

bool OsProcess::unwatch()
{
    if (watchSlot_ < 0)
        return pid_ > 0;
    WatchSlot& slot = gSlots[watchSlot_];
    watchSlot_ = -1;
    for (;;) {
        int state = slot.state.load();
        if (state == pid_ && slot.state.compare_exchange_strong(state, 0))
            return true;
        if (state == REAPED) {
            endedHow_ = describe(slot.status);
            slot.state.store(0);
            pid_ = -1;
            closeChannel();
            return false;
        }
        sched_yield(); // the handler is looking at it on another thread
    }
}

void OsProcess::kill()
{
    unwatch();
    closeChannel();
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

std::string OsProcess::describe(int status)
{
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status))
        return "exited with code " + std::to_string(WEXITSTATUS(status));
    return "ended";
}

std::string OsProcess::reap()
{
    unwatch();
    closeChannel();
    if (pid_ <= 0)
        return endedHow_.empty() ? "not running" : endedHow_;
    int status = 0;
    pid_t got;
    // The channel closed, so the child has ended or is about to; a child
    // that closed its output but lingers is killed rather than waited for.
    const long long deadline = nowMs() + 1000;
    while ((got = waitpid(pid_, &status, WNOHANG)) == 0 && nowMs() < deadline)
        usleep(1000);
    if (got == 0) {
        ::kill(pid_, SIGKILL);
        while ((got = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
    if (got < 0)
        return "ended";
    return describe(status);
}
