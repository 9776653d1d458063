// The engine's file functions outside the loaders, over the platform layer.
#include "base/io/FileUtil.h"

#include "base/util/PathUtil.h"
#include "platform/os/OsFile.h"
#include "platform/os/OsPaths.h"

// Builds the engine's folder paths from what OsPaths reports and hands the work on single files
// and folders to OsFile. Asking for a profile path goes through getMyGamesPath, so it touches the
// disk: the root folder is created if missing.
std::string FileUtil::getExecutableDirectory()
{
    std::string path;
    if (!OsPaths::getExecutablePath(path))
        return std::string();
    PathUtil::normalizePathInPlace(path);
    std::string folder;
    PathUtil::getDirectory(path, folder);
    return folder;
}

bool FileUtil::getMyGamesPath(std::string& out)
{
    std::string root;
    if (!OsPaths::getProfileRoot(root))
        return false;
    // The test below knows only "/" as a separator, so the path is normalised first.
    PathUtil::normalizePathInPlace(root);
    if (root.empty() || root.back() != '/')
        root += '/';
    if (!createDirectory(root))
        return false;
    out = root;
    return true;
}

bool FileUtil::getProfilePath(const std::string& applicationName, std::string& out)
{
    std::string root;
    if (!getMyGamesPath(root))
        return false;
    out = root + applicationName + "/";
    return true;
}

bool FileUtil::createDirectory(const std::string& path)
{
    return OsFile::createFolder(path);
}

int FileUtil::getPathType(const std::string& path)
{
    // The number passes through unconverted, so OsFile's values have to match PathType.
    return OsFile::getPathType(path);
}

uint64_t FileUtil::getFileTime(const std::string& path)
{
    return OsFile::getLastWriteTime(path);
}

bool FileUtil::copyFile(const std::string& from, const std::string& to, bool overwrite)
{
    return OsFile::copyFile(from, to, overwrite);
}

void FileUtil::listDirectory(const std::string& folder, std::vector<DirectoryEntry>& out)
{
    std::vector<OsFile::Entry> entries;
    OsFile::listFolder(folder, entries);
    // The folder flag is the sole test: whatever else OsFile lists is reported as PATH_FILE.
    for (const OsFile::Entry& entry : entries)
        out.push_back(DirectoryEntry{ entry.name, entry.folder ? PATH_FOLDER : PATH_FILE });
}
