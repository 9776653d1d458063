// The engine's file functions outside the loaders: the executable's and the
// user's folders, folder creation, path tests, file times, copies, listings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class FileUtil {
public:
    enum PathType { PATH_NONE = 0, PATH_FILE = 1, PATH_FOLDER = 2 };

    struct DirectoryEntry {
        std::string name;  // without its folder
        int type;          // PATH_FILE or PATH_FOLDER
    };

    // The folder of the running program, normalised, ending in "/"; empty
    // when it cannot be found.
    static std::string getExecutableDirectory();
    // The folder that holds the per-application profiles, ending in "/" and
    // created when missing ("My Games" in the documents folder, or
    // $ORV_PROFILE_ROOT). False, with out unchanged, when it cannot be
    // determined or made.
    static bool getMyGamesPath(std::string& out);
    // getMyGamesPath followed by the application name and "/"; that last
    // folder is not created here. False, with out unchanged, on failure.
    static bool getProfilePath(const std::string& applicationName, std::string& out);

    // One folder, not its parents. True only when the folder exists
    // afterwards, so an existing folder counts as success and a file in the
    // way or a missing parent as failure.
    static bool createDirectory(const std::string& path);
    // PATH_NONE also for entries that are neither files nor folders.
    static int getPathType(const std::string& path);
    // Last-write time in 100 ns units; 0 when the path cannot be read.
    static uint64_t getFileTime(const std::string& path);
    // Keeps the source's write time. Without overwrite an existing
    // destination is kept and the copy fails.
    static bool copyFile(const std::string& from, const std::string& to, bool overwrite);
    // Appends the folder's entries in the order the system yields them,
    // never "." or ".."; nothing when the folder cannot be read.
    static void listDirectory(const std::string& folder, std::vector<DirectoryEntry>& out);
};
