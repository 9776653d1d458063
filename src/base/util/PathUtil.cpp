// Path text helpers.
#include "base/util/PathUtil.h"

// Rewrites and inspects path text by character tests alone, without touching the file system. The
// functions that return a string copy their argument and hand it to the in-place versions;
// normalizePathInPlace builds on the slash conversion.
void PathUtil::splitPath(char* text, std::vector<char*>& out)
{
    char* pieceStart = text;
    for (char* p = text; *p; ++p) {
        if (*p == '/') {
            *p = '\0';
            out.push_back(pieceStart);
            pieceStart = p + 1;
        }
    }
    // The piece after the last slash is added here, so "a/b/" gives "a", "b" and "", and empty
    // text gives one empty piece.
    out.push_back(pieceStart);
}

std::string PathUtil::toForwardSlashes(const std::string& path)
{
    std::string result = path;
    toForwardSlashesInPlace(result);
    return result;
}

void PathUtil::toForwardSlashesInPlace(std::string& path)
{
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
}

std::string PathUtil::normalizePath(const std::string& path)
{
    std::string result = path;
    normalizePathInPlace(result);
    return result;
}

void PathUtil::normalizePathInPlace(std::string& path)
{
    toForwardSlashesInPlace(path);
    // A network path arrives here as "//srv/x", whichever slashes it had, and leaves as "\\srv/x".
    if (path.size() > 1 && path[0] == '/' && path[1] == '/') {
        path[0] = '\\';
        path[1] = '\\';
    }
}

bool PathUtil::getDirectory(const std::string& path, std::string& out)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return false;
    out = path.substr(0, slash + 1);
    return true;
}

bool PathUtil::isAbsolute(const char* path)
{
    if (!path || !*path)
        return false;
    if (path[0] == '/')
        return true;
    char c = path[0];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Reading path[1] is valid because path[0] is not the terminator; "C:x" passes too.
    return letter && path[1] == ':';
}
