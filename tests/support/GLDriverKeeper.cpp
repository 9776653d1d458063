#include "support/GLDriverKeeper.h"

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif

} // namespace

namespace {

int threadCount()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(tasks);
    }
    return count;
}

} // namespace

namespace GLDriverKeeper {

void checkLeaksAfterDriverThreadsEnd()
{
    if (!kSanitizerBuild)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (threadCount() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
}

std::vector<std::string> driverModules()
{
    std::vector<std::string> found;
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib64/dri/swrast_dri.so",
                             "/usr/lib/dri/swrast_dri.so"}) {
        if (access(path, R_OK) == 0)
            found.push_back(path);
    }
    return found;
}

void keepLoaded()
{
    if (!kSanitizerBuild)
        return;
    // Deliberately never closed: RTLD_NODELETE keeps the module past the
    // driver's own dlclose.
    for (const std::string& path : driverModules())
        dlopen(path.c_str(), RTLD_LAZY | RTLD_NODELETE);
}

std::vector<std::string> childEnvironment(const std::string& asanOptions)
{
    const std::vector<std::string> modules = driverModules();
    if (!kSanitizerBuild || modules.empty())
        return {};
    std::string preload;
    for (const std::string& path : modules)
        preload += (preload.empty() ? "" : " ") + path;
    std::string options = asanOptions;
    options += (options.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
    return {"LD_PRELOAD=" + preload, "ASAN_OPTIONS=" + options};
}

} // namespace GLDriverKeeper
