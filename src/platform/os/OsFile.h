// File and folder primitives of the operating system (POSIX here): existence,
// path type, last-write stamps, folder creation, copying and listing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class OsFile {
public:
    enum PathType { PATH_NONE = 0, PATH_FILE = 1, PATH_FOLDER = 2 };

    struct Entry {
        std::string name;  // the entry's own name, without its folder
        bool folder;
    };

    static bool exists(const std::string& path);
    // Regular files and folders only: devices, pipes and sockets count as
    // PATH_NONE, the way the engine ignores system entries. Links are followed.
    static int getPathType(const std::string& path);
    // Last-write time in 100 ns units since 1601-01-01 (the Windows file time
    // the engine's callers expect), 0 when the path cannot be read.
    static uint64_t getLastWriteTime(const std::string& path);
    // One folder, not its parents. True only when the folder exists afterwards
    // (also when it existed before).
    static bool createFolder(const std::string& path);
    // Copies the bytes and the last-write time. Without overwrite an existing
    // destination is left alone and the copy fails. A file is never copied
    // onto itself. A copy that fails half-way removes what it wrote.
    static bool copyFile(const std::string& from, const std::string& to, bool overwrite);
    // Appends the entries of a folder in the order the system yields them,
    // never "." or "..". False (nothing appended) when the folder cannot be read.
    static bool listFolder(const std::string& path, std::vector<Entry>& out);
};
