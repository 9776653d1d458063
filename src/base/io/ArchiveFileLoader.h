// Serves files from archives below a folder: each leading folder of a path
// may be an archive (name.ovp, else name.zip) holding the rest of the path.
// Archive names and the folders that hold them are matched in any letter
// case, as the folder loaders match files.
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

    // The archive cached under exactly that path (as it was asked for).
    FileArchive* findCachedArchive(const std::string& archivePath) const;
    // Cached, or opened once: a failure is remembered and never retried.
    // Below the base folder the archive and its folders are found in any
    // letter case, as the folder loaders find files (PathCaseUtil).
    FileArchive* getArchive(const std::string& archivePath);
    // A new open archive for folder + relative + ".ovp", else + ".zip", or
    // null; openedFile is then the archive file's path. With ignoreCase the
    // pieces of relative and the archive's file name are matched in any
    // letter case; folder is always used as written.
    static FileArchive* openArchive(const std::string& folder, const std::string& relative, bool ignoreCase,
                                    std::string& openedFile);
    // The same for a path taken exactly as written.
    static FileArchive* openArchive(const std::string& archivePath);

private:
    std::string baseFolder_;
    // Archives by the file that opened, so spellings of one archive share it.
    std::map<std::string, std::unique_ptr<FileArchive>> archives_;
    // Each archive path asked for, to the archive it resolved to.
    std::map<std::string, FileArchive*> resolved_;
    std::set<std::string> failed_;
};
