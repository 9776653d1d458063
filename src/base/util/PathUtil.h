// Path text helpers: slashes, folders, absolute paths. Paths inside the
// engine use "/" everywhere except a network path's leading double backslash.
#pragma once

#include <string>
#include <vector>

class PathUtil {
public:
    // Replaces every "/" in text with a terminator and appends a pointer to
    // each piece, empty pieces included. The pointers point into text.
    static void splitPath(char* text, std::vector<char*>& out);

    static std::string toForwardSlashes(const std::string& path);
    static void toForwardSlashesInPlace(std::string& path);

    // As toForwardSlashes, but a result longer than one character that
    // begins with "//" gets its two leading backslashes back.
    static std::string normalizePath(const std::string& path);
    static void normalizePathInPlace(std::string& path);

    // The path up to and including its last "/"; false, with out left
    // unchanged, when there is none.
    static bool getDirectory(const std::string& path, std::string& out);

    // A leading "/" or a drive letter and ":". (The file system has its own,
    // different test for the paths it opens.)
    static bool isAbsolute(const char* path);
    static bool isAbsolute(const std::string& path) { return isAbsolute(path.c_str()); }
};
