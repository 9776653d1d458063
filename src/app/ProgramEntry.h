// The program's entry after the platform start: command line, profile
// folder and game.xml, the file system's folder loaders, then building,
// running and deleting the application.
#pragma once

#include <cstdint>
#include <string>

class ProgramEntry {
public:
    // The process exit code: 0 after a run or the usage text, 128 + the
    // signal's number after a run that SIGINT or SIGTERM ended, -1 after a
    // caught exception; fatal paths end the process with code 1.
    static int run(int argc, char** argv, uint64_t expectedArchiveChecksum);

    static std::string getUsageText();

    // Makes sure the profile folder holds a current copy of the template
    // game.xml: copies it when the profile has none (ending the process on
    // failure), and offers to replace an older copy.
    static void prepareProfileConfig(const std::string& templatePath, const std::string& profileFolder,
                                     const std::string& applicationName);

private:
    static int runGuarded(int argc, char** argv, uint64_t expectedArchiveChecksum);
};
