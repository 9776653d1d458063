// Where the running program and the user's folders are on this system.
#pragma once

#include <string>

class OsPaths {
public:
    // The full path of the running program file (from /proc/self/exe).
    static bool getExecutablePath(std::string& out);
    // The user's documents folder without a trailing "/": $XDG_DOCUMENTS_DIR,
    // else ~/Documents (created when missing, as the desktop shells do).
    static bool getDocumentsFolder(std::string& out);
    // The folder that holds the per-application profile folders, without a
    // trailing "/": $ORV_PROFILE_ROOT when set (so tests never touch a real
    // home), else the documents folder followed by "/My Games". Not created here.
    static bool getProfileRoot(std::string& out);
};
