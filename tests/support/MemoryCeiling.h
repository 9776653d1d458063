// Runs a piece of work in a child process whose address space may grow only
// by a given amount, so a test can show that hostile input is not met with
// a huge allocation. Sanitizer builds reserve far more address space than
// any such limit allows: there the work runs without the ceiling.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace memoryceiling {

inline bool sanitized()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

inline size_t addressSpaceBytes()
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmSize:") {
            size_t kb = 0;
            status >> kb;
            return kb * 1024;
        }
    }
    return 0;
}

// "ok" when the work returned true with at most extraBytes more address
// space; otherwise what went wrong.
inline std::string runWithin(size_t extraBytes, const std::function<bool()>& work)
{
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0)
        return "fork failed";
    if (child == 0) {
        size_t now = addressSpaceBytes();
        if (!sanitized() && now > 0) {
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = now + extraBytes;
            setrlimit(RLIMIT_AS, &limit);
        }
        bool ok = false;
        try {
            ok = work();
        } catch (...) {
            _exit(2);
        }
        std::fflush(nullptr);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return "lost the child";
    if (WIFEXITED(status)) {
        switch (WEXITSTATUS(status)) {
        case 0:
            return "ok";
        case 1:
            return "the work gave a wrong result";
        default:
            return "an allocation failed";
        }
    }
    return "the child died of signal " + std::to_string(WTERMSIG(status));
}

}  // namespace memoryceiling
