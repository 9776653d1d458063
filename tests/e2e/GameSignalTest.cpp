// SIGINT and SIGTERM end a running game the way the console's "exit" does:
// the frame loop ends, the shut-down runs (a delete listener on a script
// kept for the run saves the game's profile), the log gets its last lines,
// and the process ends with the shell's code for the signal. Also inside an
// endless script loop, which the signal breaks into, and after a start-up
// script that failed.
#include "GameRun.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

// The profile save every game below makes when its kept script goes at
// the shut-down; the main chunk sets it up, so a start-up script that fails
// after it still has it.
std::string profileSaver(const std::string& savePath)
{
    return "frames = 0\n"
           "profile = createXMLFile('profile', '" + savePath + "', 'save')\n"
           "function saveProfile()\n"
           "    setXMLInt(profile, 'save.frames', frames)\n"
           "    saveXMLFile(profile)\n"
           "    testLog('profile saved')\n"
           "end\n"
           "addDeleteListener(2, 'saveProfile')\n";
}

struct SignalCase {
    const char* name;
    int signal;
    // The rest of the start-up script, after the profile saver.
    const char* script;
    // The log text after which the test sends the signal.
    const char* ready;
    // Texts the log holds after the run besides the shut-down's.
    std::vector<std::string> expected;
};

const char* const IDLE = R"(
function update()
    frames = frames + 1
    if frames == 3 then testLog('ready') end
end
)";

const char* const LOOP_IN_UPDATE = R"(
local function spin()
    local n = 0
    while true do n = n + 1 end
end
function update()
    frames = frames + 1
    if frames == 3 then
        testLog('ready')
        spin()
    end
end
)";

// Catches every error, the interruption's too, and goes on looping.
const char* const LOOP_THAT_CATCHES = R"(
function update()
    frames = frames + 1
    if frames == 3 then
        testLog('ready')
        while true do pcall(function() while true do end end) end
    end
end
)";

const char* const LOOP_IN_INIT = R"(
function init()
    testLog('ready')
    while true do end
end
)";

const char* const FAILED_START = R"(
local broken = nil
broken.field = 1
)";

const SignalCase cases[] = {
    {"IdleBySigint", SIGINT, IDLE, "Test: ready\n", {}},
    {"IdleBySigterm", SIGTERM, IDLE, "Test: ready\n", {}},
    {"LoopInUpdateBySigint", SIGINT, LOOP_IN_UPDATE, "Test: ready\n",
     {"Error running lua function: update\n", "interrupted (SIGINT)\nstack traceback:\n", "in function 'spin'\n"}},
    {"LoopInUpdateBySigterm", SIGTERM, LOOP_IN_UPDATE, "Test: ready\n",
     {"Error running lua function: update\n", "interrupted (SIGTERM)\nstack traceback:\n"}},
    {"LoopThatCatchesBySigterm", SIGTERM, LOOP_THAT_CATCHES, "Test: ready\n",
     {"Error running lua function: update\n", "interrupted (SIGTERM)\nstack traceback:\n"}},
    {"LoopInInitBySigint", SIGINT, LOOP_IN_INIT, "Test: ready\n",
     {"Error running lua function: init\n", "interrupted (SIGINT)\nstack traceback:\n"}},
    {"FailedStartBySigint", SIGINT, FAILED_START, "attempt to index local 'broken' (a nil value)\n", {}},
    {"FailedStartBySigterm", SIGTERM, FAILED_START, "attempt to index local 'broken' (a nil value)\n", {}},
};

void PrintTo(const SignalCase& c, std::ostream* out)
{
    *out << c.name;
}

class GameSignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(GameSignalTest, EndsTheGameWithItsShutDownAndProfileSaved)
{
    const SignalCase& c = GetParam();
    GameRun game;
    game.writeGameXml(false, true);
    const std::string savePath = game.profileFolder() + "save.xml";
    game.writeGameFile("scripts/game.lua", profileSaver(savePath) + c.script);

    const pid_t child = game.start({"-script", "scripts/game.lua"}, {"ALSOFT_DRIVERS=null"});
    ASSERT_GT(child, 0);
    // Only against a game that never gets ready: start-up takes seconds.
    const auto readyDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (game.readLog().find(c.ready) == std::string::npos && std::chrono::steady_clock::now() < readyDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(std::string::npos, game.readLog().find(c.ready)) << game.readLog();
    // A few more frames: the loop is entered, the idle game sleeps in its
    // frame limiter.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    ASSERT_EQ(0, kill(child, c.signal));
    const auto signalled = std::chrono::steady_clock::now();
    // The wall limit is there against a game the signal did not end.
    RunResult result = game.wait(child, 60.0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    RecordProperty("secondsToExit", std::to_string(seconds));
    std::printf("%s: ended %.2f s after the signal\n", c.name, seconds);

    const std::string log = game.readLog();
    EXPECT_EQ(128 + c.signal, result.exitCode) << result.output << log;
    const std::string quitLine =
        std::string("Quit: ") + (c.signal == SIGINT ? "SIGINT" : "SIGTERM") + " received, shutting down\n";
    EXPECT_NE(std::string::npos, log.find(quitLine)) << log;
    // The shut-down ran: the kept script's listener saved the profile.
    EXPECT_NE(std::string::npos, log.find("Test: profile saved\n")) << log;
    EXPECT_GT(log.find("Test: profile saved\n"), log.find(quitLine)) << log;
    EXPECT_NE(std::string::npos, GameRun::readFile(savePath).find("<frames>")) << GameRun::readFile(savePath);
    // (That an idle game gets no break-in is the script host's own test: a
    // signal here may just meet the few microseconds of its update.)
    for (const std::string& text : c.expected)
        EXPECT_NE(std::string::npos, log.find(text)) << text << "\n" << log;
}

INSTANTIATE_TEST_SUITE_P(Cases, GameSignalTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

} // namespace
