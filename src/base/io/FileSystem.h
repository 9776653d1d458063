// The layered file system: an ordered list of loaders (folders, archives)
// asked in turn for each path.
#pragma once

#include "base/io/IFileLoader.h"

#include <memory>
#include <vector>

class File;

class FileSystem {
public:
    // The process-wide file system; its loaders are deleted at process exit.
    static FileSystem& getInstance();

    FileSystem() = default;
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // Takes ownership. The smallest priority number is asked first; equal
    // priorities keep their order of registration.
    void addLoader(IFileLoader* loader);
    // A new file the caller deletes, or null when every loader refuses. The
    // path is absolute for the loaders when it begins with "/", has ":" as
    // its second character or begins with two backslashes.
    File* open(const char* path, int mode) const;

    static bool isAbsolute(const char* path);

    size_t getLoaderCount() const { return loaders_.size(); }
    IFileLoader* getLoader(size_t index) const { return loaders_[index].get(); }
    // The engine never drops loaders while it runs; tests start afresh.
    void removeAllLoaders() { loaders_.clear(); }

private:
    std::vector<std::unique_ptr<IFileLoader>> loaders_;
};
