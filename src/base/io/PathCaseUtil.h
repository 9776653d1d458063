// The one letter-case rule of game data paths: game data written on Windows
// names its folders, files and archives in any case, so a relative path that
// is not on disk as written is matched piece by piece against the entries of
// each folder without regard to ASCII case. Folder loaders and the archive
// loader both resolve their paths here.
#pragma once

#include <string>

class PathCaseUtil {
public:
    // The entry of folder whose name equals name ignoring ASCII case: the
    // exact spelling when it exists, else the byte-wise smallest match, so the
    // choice does not depend on listing order. False when none matches.
    static bool findEntry(const std::string& folder, const std::string& name, std::string& out);

    // Spells relative (pieces separated by "/") below base the way the disk
    // does; base is a plain prefix ending in "/" or empty. out is base
    // followed by the spelled pieces. False when a folder on the way (or,
    // unless keepMissingLast, the last piece) is missing. "." and ".." and
    // empty pieces are kept as written.
    static bool resolve(const std::string& base, const std::string& relative, bool keepMissingLast,
                        std::string& out);
};
