// The start-up record that the program entry fills from the command line and
// the profile, and hands to the application.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class XMLConfigFile;

struct ApplicationDesc {
    static constexpr const char* ENGINE_BANNER = "ORVANE Engine 4.1.2";

    // The loaded profile copy of game.xml; not owned (the entry deletes it
    // after the application).
    XMLConfigFile* configFile = nullptr;
    std::string applicationName = ENGINE_BANNER;
    // The executable's folder, "/" separators, trailing "/".
    std::string appBasePath = "./";
    // The profile folder, trailing "/".
    std::string userProfileAppPath = "./";
    // Every argument from argument 0 on, joined by one blank (for the log
    // and the scripts; a restart uses the argument vector below instead).
    std::string commandLine;
    bool saveCompiledScripts = false;
    std::string startupScript;
    // The arguments exactly as the program got them, so a restart passes
    // arguments with blanks through unchanged.
    std::vector<std::string> arguments;
    // The checksum dataS.ovp must have; the executable's build sets it from
    // the archive it packs.
    uint64_t expectedArchiveChecksum = 0;
};
