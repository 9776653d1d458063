// The test-game harness.
#include "GameRun.h"

#include "support/GLDriverKeeper.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Gives a test its own copy of the program, starts it in an environment the test controls and
// collects exit status, output and log. The constructor fills the folder, the write methods then
// change it, and run is start followed by wait. start and wait share no member for the child: they
// agree only on output.txt in the temporary folder, which start truncates, so one object serves
// one running child at a time.
extern char** environ;

namespace fs = std::filesystem;

// Copies the build folder recursively, so a test can overwrite or remove files without touching
// the build or another test's copy. gameFolder_ ends in a slash because callers append file names
// to it directly.
GameRun::GameRun()
{
    gameFolder_ = dir_.path() + "game/";
    const fs::path bin(ORV_BIN_DIR);
    fs::create_directories(gameFolder_);
    fs::copy(bin, gameFolder_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

void GameRun::writeGameFile(const std::string& name, const std::string& bytes) const
{
    fs::path path = fs::path(gameFolder_) / name;
    // An output stream creates no folders, so a name such as "base/scripts/test.lua" needs its
    // parents made first.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void GameRun::removeGameFile(const std::string& name) const
{
    // Removing a name that does not exist is no error here; the call just answers false.
    fs::remove(fs::path(gameFolder_) / name);
}

void GameRun::replaceGameFileWith(const std::string& name, const std::string& source) const
{
    // Without overwrite_existing the copy would throw when the name is already there. The target's
    // folder must exist, as none is created here.
    fs::copy_file(source, fs::path(gameFolder_) / name, fs::copy_options::overwrite_existing);
}

// GameRunTest.cpp replaces the first "auto" in this text to choose a GPU class, so that word must
// not appear earlier in it.
void GameRun::writeGameXml(bool developerControls, bool logFile, bool audio) const
{
    std::string xml = "<?xml version=\"1.0\" ?>\n<game>\n"
                      "  <graphic><display><width>320</width><height>240</height>"
                      "<fullscreen>false</fullscreen><vsync>false</vsync></display>"
                      "<scalability><gpuPerformanceClass>auto</gpuPerformanceClass></scalability></graphic>\n"
                      "  <input><keyboard enable=\"true\"/><mouse enable=\"true\"/><joystick enable=\"false\"/></input>\n";
    xml += std::string("  <audio enable=\"") + (audio ? "true" : "false") + "\"/>\n";
    xml += std::string("  <development><controls>") + (developerControls ? "true" : "false") + "</controls></development>\n";
    // readLog opens log.txt in the profile folder, so this name and the one there must change
    // together.
    xml += std::string("  <logging><file enable=\"") + (logFile ? "TRUE" : "false") +
           "\" filename=\"log.txt\"/></logging>\n</game>\n";
    writeGameFile("game.xml", xml);
}

RunResult GameRun::run(const std::vector<std::string>& arguments, double timeoutSeconds,
                       const std::vector<std::string>& extraEnvironment) const
{
    const pid_t child = start(arguments, extraEnvironment);
    // A failed start must not reach wait: waitpid and kill take 0 to mean the whole process group,
    // not one child. The exit code stays -1000.
    if (child <= 0) {
        RunResult result;
        result.output = "posix_spawn failed";
        return result;
    }
    return wait(child, timeoutSeconds);
}

pid_t GameRun::start(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment) const
{
    const std::string program = gameFolder_ + "orvane";
    const std::string outputPath = dir_.path() + "output.txt";
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argvPointers;
    for (std::string& argument : argv)
        argvPointers.push_back(argument.data());
    // The pointers lead into the strings of argv, which must not change from here until the spawn.
    // The null ends the list.
    argvPointers.push_back(nullptr);

    // The test's own entries first: the first of a name is the one getenv sees.
    std::vector<std::string> environment = extraEnvironment;
    // In the sanitizer build the game's leak check names the GL driver's
    // own blocks, so that they can be told from the engine's.
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    for (const std::string& entry : GLDriverKeeper::childEnvironment(asanOptions ? asanOptions : ""))
        environment.push_back(entry);
    environment.push_back("ORV_PROFILE_ROOT=" + profileRoot());
    environment.push_back("ORV_TEST_HOOKS=1");
    // Only the two names set above are filtered out; others may occur twice. With
    // ALSOFT_DRIVERS=null from a test and another value inherited, the test's entry stands first
    // and wins.
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        if (text.rfind("ORV_PROFILE_ROOT=", 0) != 0 && text.rfind("ORV_TEST_HOOKS=", 0) != 0)
            environment.push_back(text);
    }
    std::vector<char*> environmentPointers;
    for (std::string& entry : environment)
        environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // Must follow the opening of standard output. Sharing that descriptor gives both streams one
    // file position, so neither overwrites the other.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

    pid_t child = 0;
    int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argvPointers.data(),
                              environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? child : 0;
}

RunResult GameRun::wait(pid_t child, double timeoutSeconds) const
{
    const std::string outputPath = dir_.path() + "output.txt";
    RunResult result;
    // A hung game gets SIGKILL: SIGTERM would let it run its shut-down.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    int status = 0;
    bool ended = false;
    while (!ended) {
        // WNOHANG answers 0 while the child still runs, which lets the loop check the deadline
        // every 20 ms.
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            ended = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // Reaps the killed child before its output is read. ended stays false, so the result
            // keeps -1000 whatever the status says.
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // An exit gives 0 to 255 and a signal its negative number, so a segmentation fault on Linux
    // gives -11. Neither can be mistaken for -1000.
    if (ended && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (ended && WIFSIGNALED(status))
        result.exitCode = -WTERMSIG(status);
    result.output = readFile(outputPath);
    return result;
}

std::string GameRun::readLog(const std::string& applicationName) const
{
    // Can be called while the game runs, to poll for a line.
    return readFile(profileFolder(applicationName) + "log.txt");
}

bool GameRun::fileExists(const std::string& path)
{
    return fs::exists(path);
}

std::string GameRun::readFile(const std::string& path)
{
    // A file that cannot be opened gives an empty string, so callers polling for a log need not
    // check that it exists.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
