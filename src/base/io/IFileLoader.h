// One source of files for the file system: a folder or the archives below one.
#pragma once

class File;

class IFileLoader {
public:
    virtual ~IFileLoader() = default;
    // A new file the caller deletes, or null when this loader cannot serve it.
    virtual File* open(const char* path, int mode, bool absolute) = 0;
    virtual unsigned int getPriority() const = 0;
};
