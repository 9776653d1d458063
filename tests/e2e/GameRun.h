// A test game beside a copy of the real executable: a fresh folder holding
// orvane, the demo data (or files the test writes over it) and a profile
// root of its own; runs the program with a time limit and reads what it left.
#pragma once

#include "support/TempDir.h"

#include <string>
#include <sys/types.h>
#include <vector>

struct RunResult {
    int exitCode = -1000;  // -1000: did not end in time (killed)
    std::string output;    // stdout and stderr together
};

class GameRun {
public:
    // Copies the executable and the demo data into the game folder.
    GameRun();

    const std::string& gameFolder() const { return gameFolder_; }
    std::string profileRoot() const { return dir_.path() + "profiles/"; }
    std::string profileFolder(const std::string& applicationName = "ORVANE Engine 4.1.2") const
    {
        return profileRoot() + applicationName + "/";
    }

    // Writes (or with empty bytes still writes) a file below the game folder.
    void writeGameFile(const std::string& name, const std::string& bytes) const;
    void removeGameFile(const std::string& name) const;
    // Puts a copy of the file at `source` (keeping its permissions) in place
    // of the game folder's `name`.
    void replaceGameFileWith(const std::string& name, const std::string& source) const;
    // A game.xml like the demo's, with the given development and logging
    // parts; audio through OpenAL when asked, else the null device.
    void writeGameXml(bool developerControls, bool logFile, bool audio = false) const;

    // How long a run may take before it counts as hung: the tests' games
    // end by themselves after a number of frames or game seconds, so this
    // only catches a game that never ends, at over five times the longest
    // quiet run (60 s), however busy the machine. The binaries' CTest limit
    // lies above it, so a hung run is reported by the test that saw it.
    static constexpr double HANG_SECONDS = 300.0;

    // Runs orvane with the arguments (argument 0 is added), standard input
    // from /dev/null, the test hooks on. Killed after timeoutSeconds.
    RunResult run(const std::vector<std::string>& arguments, double timeoutSeconds = HANG_SECONDS,
                  const std::vector<std::string>& extraEnvironment = {}) const;

    // The same in two steps, for a test that acts on the running game
    // (signals it): start answers the process id, 0 when it did not start;
    // wait kills it after timeoutSeconds and reads its output.
    pid_t start(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment = {}) const;
    RunResult wait(pid_t child, double timeoutSeconds = HANG_SECONDS) const;

    std::string readLog(const std::string& applicationName = "ORVANE Engine 4.1.2") const;
    static bool fileExists(const std::string& path);
    static std::string readFile(const std::string& path);

private:
    TempDir dir_;
    std::string gameFolder_;
};
