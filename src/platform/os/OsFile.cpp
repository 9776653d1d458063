// File and folder primitives over POSIX calls.
#include "platform/os/OsFile.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
const uint64_t kEpochDifference = 11644473600ULL;

bool isFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// write may take fewer bytes than asked, so the loop moves on by what was taken: of 65536 bytes
// with 4096 accepted, 61440 remain for the next round.
bool writeAll(int fd, const char* data, size_t count)
{
    while (count > 0) {
        ssize_t n = ::write(fd, data, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool OsFile::exists(const std::string& path)
{
    // A device or socket gives false here even though something has that name.
    return getPathType(path) != PATH_NONE;
}

int OsFile::getPathType(const std::string& path)
{
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return PATH_NONE;
    if (S_ISREG(st.st_mode))
        return PATH_FILE;
    if (S_ISDIR(st.st_mode))
        return PATH_FOLDER;
    return PATH_NONE;
}

uint64_t OsFile::getLastWriteTime(const std::string& path)
{
    struct stat st;
    // A stamp before 1970 gives 0 too, the same answer as an unreadable path.
    if (path.empty() || stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0)
        return 0;
    uint64_t seconds = static_cast<uint64_t>(st.st_mtim.tv_sec) + kEpochDifference;
    // One second and 500 ns after 1970 began gives 11644473601 * 10000000 + 5.
    return seconds * 10000000ULL + static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
}

bool OsFile::createFolder(const std::string& path)
{
    if (path.empty())
        return false;
    // The result is ignored because mkdir also fails when the folder is already there; the check
    // below decides, and a regular file of that name gives false.
    mkdir(path.c_str(), 0777);
    return isFolder(path);
}

bool OsFile::copyFile(const std::string& from, const std::string& to, bool overwrite)
{
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat source;
    // Opening a folder read-only succeeds, so the type has to be checked; fstat asks about the
    // file actually opened, not whatever the path names by now.
    if (fstat(in, &source) != 0 || !S_ISREG(source.st_mode)) {
        close(in);
        return false;
    }
    struct stat target;
    // stat follows links, so a symbolic or hard link to the source shows the same device and inode
    // and is refused.
    if (stat(to.c_str(), &target) == 0) {
        // Truncating the destination would destroy a source that is the same file.
        if (!overwrite || (target.st_dev == source.st_dev && target.st_ino == source.st_ino)) {
            close(in);
            return false;
        }
    }
    // O_EXCL makes open fail if the destination appeared after the stat above, so no overwrite
    // holds even then.
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (overwrite ? 0 : O_EXCL);
    int out = open(to.c_str(), flags, 0666);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (!writeAll(out, buffer, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    if (ok) {
        // The copy keeps the source's write time, so comparing the two
        // stamps later does not see the fresh copy as newer.
        struct timespec times[2] = { source.st_atim, source.st_mtim };
        // This comes after the last write, which would stamp the file anew. A failure here does
        // not fail the copy.
        futimens(out, times);
    }
    // close can still report an error from an earlier write, so the copy counts as good only after
    // it succeeds.
    if (close(out) != 0)
        ok = false;
    close(in);
    if (!ok)
        unlink(to.c_str());
    return ok;
}

bool OsFile::listFolder(const std::string& path, std::vector<Entry>& out)
{
    // An empty path lists the current folder; the prefix then stays empty, so the names resolve
    // against that same folder.
    DIR* dir = opendir(path.empty() ? "." : path.c_str());
    if (!dir)
        return false;
    std::string prefix = path;
    if (!prefix.empty() && prefix.back() != '/')
        prefix += '/';
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        bool folder;
        // d_type saves a stat for most entries. Links and file systems that report no type go
        // through isFolder, so a link to a folder counts as a folder and a dangling link does not.
        if (entry->d_type == DT_DIR)
            folder = true;
        else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK)
            folder = isFolder(prefix + name);
        else
            folder = false;
        out.push_back(Entry{ name, folder });
    }
    closedir(dir);
    return true;
}
