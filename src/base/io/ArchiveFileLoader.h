// Serves files from archives below a folder: each leading folder of a path
// may be an archive (name.ovp, else name.zip) holding the rest of the path.
#pragma once

#include "base/io/IFileLoader.h"

#include <map>
#include <memory>
#include <set>
#include <string>

class FileArchive;

class ArchiveFileLoader : public IFileLoader {
public:
    static const unsigned int kPriority = 25;

    // baseFolder is a plain prefix and ends with "/".
    explicit ArchiveFileLoader(const std::string& baseFolder);
    ~ArchiveFileLoader() override;

    // Read mode only: archive entries are never written.
    File* open(const char* path, int mode, bool absolute) override;
    unsigned int getPriority() const override { return kPriority; }

    FileArchive* findCachedArchive(const std::string& archivePath) const;
    // Cached, or opened once: a failure is remembered and never retried.
    FileArchive* getArchive(const std::string& archivePath);
    // A new open archive for archivePath + ".ovp" or + ".zip", or null.
    static FileArchive* openArchive(const std::string& archivePath);

private:
    std::string baseFolder_;
    std::map<std::string, std::unique_ptr<FileArchive>> archives_;
    std::set<std::string> failed_;
};
