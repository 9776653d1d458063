// textures/trees/oak.png under B/ tries the archive B/textures with
// trees/oak.png, then B/textures/trees with oak.png.
#include "base/io/ArchiveFileLoader.h"

#include "base/io/CryptoFileArchive.h"
#include "base/io/File.h"
#include "base/io/FileUtil.h"
#include "base/io/PathCaseUtil.h"
#include "base/io/ZIPFileArchive.h"
#include "base/util/PathUtil.h"

#include <vector>

// Finds a file by trying its leading folders as archives, shortest first, and asking each one that
// opens for the rest of the path. open builds the candidates and getArchive answers them from the
// caches or through openArchive. Successes and failures are both remembered for the loader's
// lifetime, so an archive that appears after a failed attempt is not noticed.
ArchiveFileLoader::ArchiveFileLoader(const std::string& baseFolder) : baseFolder_(baseFolder) {}

ArchiveFileLoader::~ArchiveFileLoader() = default;

File* ArchiveFileLoader::open(const char* path, int mode, bool absolute) {
    if (!path || (mode & File::MODE_WRITE))
        return nullptr;
    std::string copy = path;
    PathUtil::normalizePathInPlace(copy);
    std::vector<char*> pieces;
    PathUtil::splitPath(&copy[0], pieces);
    if (pieces.size() < 2)
        return nullptr;
    std::string candidate = absolute ? std::string() : baseFolder_;
    // The last piece is never tried as an archive, since something must remain to name the entry.
    // An archive that lacks the entry does not end the search; deeper folders are still tried.
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        if (i > 0)
            candidate += "/";
        candidate += pieces[i];
        FileArchive* archive = getArchive(candidate);
        if (!archive)
            continue;
        std::string inner = pieces[i + 1];
        for (size_t k = i + 2; k < pieces.size(); ++k) {
            inner += "/";
            inner += pieces[k];
        }
        if (File* file = archive->openFile(inner.c_str()))
            return file;
    }
    return nullptr;
}

// Null means either never asked for or failed before; getArchive tells the two apart with failed_.
FileArchive* ArchiveFileLoader::findCachedArchive(const std::string& archivePath) const {
    auto found = resolved_.find(archivePath);
    return found != resolved_.end() ? found->second : nullptr;
}

FileArchive* ArchiveFileLoader::getArchive(const std::string& archivePath) {
    if (FileArchive* cached = findCachedArchive(archivePath))
        return cached;
    if (failed_.count(archivePath))
        return nullptr;
    // Absolute paths, like the folder loaders' ones, are taken as written.
    const bool below = archivePath.compare(0, baseFolder_.size(), baseFolder_) == 0 &&
                       !(baseFolder_.empty() && PathUtil::isAbsolute(archivePath));
    std::string opened;
    // The base prefix is cut off so that only the part after it is matched in any case: with base
    // B/, the path B/textures is looked up as textures in B/.
    std::unique_ptr<FileArchive> archive(below ? openArchive(baseFolder_, archivePath.substr(baseFolder_.size()),
                                                             true, opened)
                                               : openArchive(std::string(), archivePath, false, opened));
    if (!archive) {
        failed_.insert(archivePath);
        return nullptr;
    }
    // Another spelling may have opened the same file already: keep one.
    std::unique_ptr<FileArchive>& slot = archives_[opened];
    // If the slot is taken, the archive just opened is destroyed on return and the first one
    // stays, which keeps pointers already handed out valid.
    if (!slot)
        slot = std::move(archive);
    resolved_[archivePath] = slot.get();
    return slot.get();
}

FileArchive* ArchiveFileLoader::openArchive(const std::string& folder, const std::string& relative, bool ignoreCase,
                                            std::string& openedFile) {
    // The scrambled archive wins when it opens, whatever the zip's spelling.
    for (const char* extension : {".ovp", ".zip"}) {
        std::string file = folder + relative + extension;
        // Without ignoreCase the lookup is skipped and the spelling built above is used.
        if (ignoreCase && !PathCaseUtil::resolve(folder, relative + extension, false, file))
            continue;
        if (FileUtil::getPathType(file) != FileUtil::PATH_FILE)
            continue;
        std::unique_ptr<FileArchive> archive;
        if (std::string(extension) == ".ovp")
            archive.reset(new CryptoFileArchive(file));
        else
            archive.reset(new ZIPFileArchive(file));
        // A file that exists but does not open as an archive is dropped here, so a damaged .ovp
        // still lets the .zip be tried.
        if (archive->isOpen()) {
            openedFile = file;
            return archive.release();
        }
    }
    return nullptr;
}

// Bypasses the caches: each call opens a new archive, which the caller must delete.
FileArchive* ArchiveFileLoader::openArchive(const std::string& archivePath) {
    std::string opened;
    return openArchive(std::string(), archivePath, false, opened);
}
