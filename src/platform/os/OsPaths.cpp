// The program's, the documents and the profile folders on this system.
#include "platform/os/OsPaths.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// "/home/u//" becomes "/home/u"; the size test keeps the root "/" from shrinking to nothing.
std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool getHomeFolder(std::string& out)
{
    const char* home = getenv("HOME");
    if (home && *home) {
        out = home;
        return true;
    }
    // Without a usable HOME the user database decides. getpwuid returns storage that a later call
    // may overwrite, so the folder is copied out at once.
    struct passwd* user = getpwuid(getuid());
    if (user && user->pw_dir && *user->pw_dir) {
        out = user->pw_dir;
        return true;
    }
    return false;
}

}  // namespace

bool OsPaths::getExecutablePath(std::string& out)
{
    // The link's length is not known in advance: grow until it fits.
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return false;
        // readlink cuts a long path silently and adds no terminator. A completely filled buffer
        // may therefore be a cut path: 256 bytes returned into 256 means another try with 512.
        if (static_cast<size_t>(n) < buffer.size()) {
            out.assign(buffer.data(), static_cast<size_t>(n));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool OsPaths::getDocumentsFolder(std::string& out)
{
    const char* documents = getenv("XDG_DOCUMENTS_DIR");
    std::string folder;
    if (documents && *documents) {
        folder = documents;
    } else {
        if (!getHomeFolder(folder))
            return false;
        folder = withoutTrailingSlashes(folder) + "/Documents";
    }
    folder = withoutTrailingSlashes(folder);
    // The result is ignored, since mkdir also fails for a folder that exists; true therefore means
    // the path is known, not that the folder is there.
    mkdir(folder.c_str(), 0777);
    out = folder;
    return true;
}

bool OsPaths::getProfileRoot(std::string& out)
{
    // With this variable set, getDocumentsFolder is not called, so no documents folder gets
    // created either.
    const char* root = getenv("ORV_PROFILE_ROOT");
    if (root && *root) {
        out = withoutTrailingSlashes(root);
        return true;
    }
    std::string documents;
    if (!getDocumentsFolder(documents))
        return false;
    out = documents + "/My Games";
    return true;
}
