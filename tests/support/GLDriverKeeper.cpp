/*
 * Looks for Mesa's software driver at fixed paths and, in a sanitizer build, either loads it into
 * this process for good or builds the environment that preloads it into a child. Without a
 * readable module neither has any effect.
 */
#include "support/GLDriverKeeper.h"

#include <dlfcn.h>
#include <unistd.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif

} // namespace

namespace GLDriverKeeper {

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
    // LD_PRELOAD accepts a list separated by spaces; the first path gets none in front.
    for (const std::string& path : modules)
        preload += (preload.empty() ? "" : " ") + path;
    std::string options = asanOptions;
    // Options are joined by colons: "detect_leaks=1" becomes
    // "detect_leaks=1:verify_asan_link_order=0", and an empty string gets no leading colon.
    options += (options.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
    return {"LD_PRELOAD=" + preload, "ASAN_OPTIONS=" + options};
}

} // namespace GLDriverKeeper
