// textures/trees/oak.png under B/ tries the archive B/textures with
// trees/oak.png, then B/textures/trees with oak.png.
#include "base/io/ArchiveFileLoader.h"

#include "base/io/CryptoFileArchive.h"
#include "base/io/File.h"
#include "base/io/FileUtil.h"
#include "base/io/ZIPFileArchive.h"
#include "base/util/PathUtil.h"

#include <vector>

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

FileArchive* ArchiveFileLoader::findCachedArchive(const std::string& archivePath) const {
    auto found = archives_.find(archivePath);
    return found != archives_.end() ? found->second.get() : nullptr;
}

FileArchive* ArchiveFileLoader::getArchive(const std::string& archivePath) {
    if (FileArchive* cached = findCachedArchive(archivePath))
        return cached;
    if (failed_.count(archivePath))
        return nullptr;
    FileArchive* archive = openArchive(archivePath);
    if (!archive) {
        failed_.insert(archivePath);
        return nullptr;
    }
    archives_[archivePath].reset(archive);
    return archive;
}

FileArchive* ArchiveFileLoader::openArchive(const std::string& archivePath) {
    if (FileUtil::getPathType(archivePath + ".ovp") == FileUtil::PATH_FILE) {
        CryptoFileArchive* archive = new CryptoFileArchive(archivePath + ".ovp");
        if (archive->isOpen())
            return archive;
        delete archive;
    }
    if (FileUtil::getPathType(archivePath + ".zip") == FileUtil::PATH_FILE) {
        ZIPFileArchive* archive = new ZIPFileArchive(archivePath + ".zip");
        if (archive->isOpen())
            return archive;
        delete archive;
    }
    return nullptr;
}
