// Child processes over a socket pair: spawning, deadline writes,
// non-blocking reads, kill and reap.
#include "platform/os/OsProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

OsProcess::~OsProcess() { kill(); }

long long OsProcess::nowMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool OsProcess::start(const std::vector<std::string>& command, std::string* error)
{
    kill();
    if (command.empty() || command[0].empty()) {
        if (error)
            *error = "no program given";
        return false;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        if (error)
            *error = std::string("socketpair: ") + std::strerror(errno);
        return false;
    }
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

void OsProcess::kill()
{
    closeChannel();
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

std::string OsProcess::reap()
{
    closeChannel();
    if (pid_ <= 0)
        return "not running";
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
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status))
        return "exited with code " + std::to_string(WEXITSTATUS(status));
    return "ended";
}
