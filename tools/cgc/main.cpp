// cgc: compiles one Cg file for a profile and an entry function and prints
// the listing, the ARB program and the parameter table. The compiler runs in
// a child process, so that a fault inside it is reported with an exit code,
// never ended by a signal: as a compile error of the statement it faults on
// where that is found, else as a failed compile. With --worker it is the
// engine's compile worker, serving requests on its standard input.
#include "platform/cg/CgContext.h"
#include "platform/cg/CgIncludeResolver.h"
#include "platform/cg/CgWorker.h"
#include "platform/cg/CgWorkerPool.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int TIME_LIMIT_MS = 30000;

void usage()
{
    std::fprintf(stderr,
        "usage: cgc -profile <arbvp1|vp40|arbfp1|fp30|fp40> -entry <name> [-MaxLocalParams=N] file.cg\n"
        "       cgc --worker   (the engine's compile worker, on standard input and output)\n");
}

const char* resourceName(CgResource resource)
{
    switch (resource) {
    case CG_RESOURCE_LOCAL:
        return "local";
    case CG_RESOURCE_TEXUNIT:
        return "texunit";
    case CG_RESOURCE_VERTEX_INPUT:
    case CG_RESOURCE_FRAGMENT_INPUT:
        return "input";
    case CG_RESOURCE_RESULT:
        return "result";
    default:
        return "-";
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && !std::strcmp(argv[1], "--worker"))
        return CgWorker::serve(0, 1);
    std::string profileName;
    std::string entry = "main";
    std::string path;
    std::vector<std::string> options;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-profile") && i + 1 < argc)
            profileName = argv[++i];
        else if (!std::strcmp(argv[i], "-entry") && i + 1 < argc)
            entry = argv[++i];
        else if (!std::strncmp(argv[i], "-MaxLocalParams=", 16))
            options.push_back(argv[i] + 1);
        else if (argv[i][0] == '-') {
            usage();
            return 2;
        } else
            path = argv[i];
    }
    CgProfile profile = CgContext::getProfileByName(profileName);
    if (profile == CG_PROFILE_UNKNOWN || path.empty()) {
        usage();
        return 2;
    }
    // Includes are read here, where the file's folder is known; the worker
    // sees one text.
    CgIncludeResolver includes;
    std::string text;
    std::string error;
    if (!includes.resolve(path, &text, &error)) {
        std::fprintf(stderr, "cgc: %s\n", error.c_str());
        return 2;
    }

    CgCompileRequest request;
    request.source = text;
    request.profile = profile;
    request.entry = entry;
    request.arguments = options;
    request.sourceName = path;
    // One file, one child; far longer than the engine allows a program, as
    // a tool may be asked for the slowest.
    CgWorkerPool compiler({}, 1, TIME_LIMIT_MS);
    const CgCompileResult result = compiler.compile(request);
    if (result.error == CG_COMPILER_FAILED_ERROR) {
        // The listing names the file and says how the compiler ended.
        std::printf("%s: %s\n", CgContext::getErrorString(result.error), result.listing.c_str());
        return 1;
    }
    // Every message names its file: the one its line is in, or the file
    // compiled for a message of the whole program.
    const std::string listing = includes.placeMessages(result.listing);
    if (!listing.empty())
        std::printf("%s", listing.c_str());
    if (result.error != CG_NO_ERROR) {
        std::printf("%s: %s\n", path.c_str(), CgContext::getErrorString(result.error));
        return 1;
    }
    std::printf("%s", result.programString.c_str());
    std::printf("# parameters (name, resource, index, registers)\n");
    for (const CgParameter& p : result.parameters) {
        if (p.variability != CG_VARIABILITY_UNIFORM)
            continue;
        std::printf("#   %s %s %d %d%s\n", p.name.c_str(), resourceName(p.resource), p.resourceIndex,
            cgIsSamplerType(p.type) ? 1 : p.registerCount, p.referenced ? "" : " (unreferenced)");
    }
    return 0;
}
