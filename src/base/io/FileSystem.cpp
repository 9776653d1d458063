// The loader list every data file is opened through.
#include "base/io/FileSystem.h"

#include "base/io/File.h"
#include "base/io/IFileLoader.h"

#include <algorithm>

// Answers each open request with the first file a loader returns, so a loader early in the list
// hides the same path in later ones. The list is sorted again on every registration, which is why
// open can simply walk it.
FileSystem& FileSystem::getInstance()
{
    static FileSystem instance;
    return instance;
}

void FileSystem::addLoader(IFileLoader* loader)
{
    if (!loader)
        return;
    loaders_.emplace_back(loader);
    std::stable_sort(loaders_.begin(), loaders_.end(),
                     [](const std::unique_ptr<IFileLoader>& a, const std::unique_ptr<IFileLoader>& b) {
                         return a->getPriority() < b->getPriority();
                     });
}

bool FileSystem::isAbsolute(const char* path)
{
    if (!path || path[0] == '\0')
        return false;
    // An empty path has already returned, so path[1] is at worst the terminator.
    return path[0] == '/' || path[1] == ':' || (path[0] == '\\' && path[1] == '\\');
}

File* FileSystem::open(const char* path, int mode) const
{
    if (!path)
        return nullptr;
    bool absolute = isAbsolute(path);
    for (const std::unique_ptr<IFileLoader>& loader : loaders_) {
        if (File* file = loader->open(path, mode, absolute))
            return file;
    }
    return nullptr;
}
