// A file loader over one folder on disk.
#pragma once

#include "base/io/IFileLoader.h"

#include <string>

class NativeFileLoader : public IFileLoader {
public:
    // baseFolder is a plain prefix, so it ends with "/" (or is empty for
    // the working folder).
    NativeFileLoader(const std::string& baseFolder, unsigned int priority);

    // Game data written on Windows names its files with either slash and in
    // any letter case. A relative path has its backslashes read as "/"; when
    // it does not open as written, each folder and then the file name is
    // matched against the folder's entries without regard to case. For
    // writing, the folders are matched and a new file keeps the name as
    // written. Absolute paths are used exactly as given.
    File* open(const char* path, int mode, bool absolute) override;
    unsigned int getPriority() const override { return priority_; }

    const std::string& getBaseFolder() const { return baseFolder_; }

private:
    std::string baseFolder_;
    unsigned int priority_;
};
