// Whole runs of the real executable on small test games: the script entry
// points, injected input, ending by script and by console, the statistics
// pages, the GPU class and the log file.
#include "GameRun.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Runs the real program on one small Lua script after another and judges it by its exit code, its
// log and the files in its profile folder. A test writes game.xml and the script, starts the game
// and waits for its end. The scripts count frames, push input in one frame and look at the effect
// in a callback or a later frame. What they pass to testLog appears in the log behind "Test: ",
// and the checks search for that text. A script has to end its own game, or the run lasts until
// the time limit.
const char* const STARTUP = "scripts/test.lua";

// The search moves on by one character after a match, so overlapping matches count too: "aa" is
// found twice in "aaa".
int count(const std::string& text, const std::string& needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

TEST(GameRunTest, ScriptEntryPointsAndInjectedInput)
{
    GameRun game;
    game.writeGameXml(false, true);
    // The main chunk cannot call testLog yet, so it stores what it saw and init logs it. Input
    // pushed in frame 3 has until frame 8 to reach the callbacks.
    game.writeGameFile(STARTUP, R"(
local boundAtLoad = tostring(requestExit ~= nil) .. " " .. tostring(testLog ~= nil)
local frames = 0
local drawn = 0
function init()
    testLog("main chunk saw app functions: " .. boundAtLoad)
    testLog("init")
end
function update(frameTime)
    frames = frames + 1
    if frames == 1 then testLog("update " .. type(frameTime)) end
    if frames == 3 then
        testPushKey(97, 97, true)
        testPushKey(97, 97, false)
        testPushMouseButton(3, true)
    end
    if frames == 8 then requestExit() end
end
function draw()
    drawn = drawn + 1
    if drawn == 1 then testLog("draw") end
end
function keyEvent(character, symbol, modifiers, isDown)
    testLog(string.format("keyEvent %d %d %s", character, symbol, tostring(isDown)))
end
function mouseEvent(x, y, isDown, isUp, button)
    testLog(string.format("mouseEvent %s %s %d", tostring(isDown), tostring(isUp), button))
end
)");
    RunResult result = game.run({"-script", STARTUP});
    ASSERT_EQ(0, result.exitCode) << result.output;

    // The profile was made and the template copied.
    EXPECT_EQ(GameRun::readFile(game.gameFolder() + "game.xml"),
              GameRun::readFile(game.profileFolder() + "game.xml"));
    const std::string log = game.readLog();
    // The main chunk runs before the application-level functions exist.
    EXPECT_NE(std::string::npos, log.find("Test: main chunk saw app functions: false false\n")) << log;
    EXPECT_NE(std::string::npos, log.find("Test: init\n")) << log;
    EXPECT_NE(std::string::npos, log.find("Test: update number\n")) << log;
    EXPECT_NE(std::string::npos, log.find("Test: draw\n")) << log;
    // One search text across both lines shows that the release follows the press directly, with
    // nothing logged between them.
    EXPECT_NE(std::string::npos, log.find("Test: keyEvent 97 97 true\nTest: keyEvent 97 97 false\n")) << log;
    EXPECT_NE(std::string::npos, log.find("Test: mouseEvent true false 3\n")) << log;
    // The checks above must have found both lines: a missing update line would give npos, the
    // largest position, and this comparison would still hold.
    EXPECT_LT(log.find("Test: init\n"), log.find("Test: update number\n"));
}

TEST(GameRunTest, TheConsoleCommandExitEndsTheRun)
{
    GameRun game;
    game.writeGameXml(true, true);
    // Key 96 opens the console, the next four codes type the command and 13 submits it, all in
    // frame 2. Frame 600 is a way out for when the command does nothing, so that the test fails
    // quickly instead of hanging.
    game.writeGameFile(STARTUP, R"(
local frames = 0
function update()
    frames = frames + 1
    if frames == 2 then
        testPushKey(96, 96, true)
        for _, c in ipairs({101, 120, 105, 116}) do testPushKey(c, c, true) end
        testPushKey(13, 13, true)
    end
    if frames == 3 then testLog("console open: " .. tostring(testIsConsoleOpen())) end
    if frames == 600 then testLog("still running"); requestExit() end
end
)");
    RunResult result = game.run({"-script", STARTUP});
    EXPECT_EQ(0, result.exitCode) << result.output;
    const std::string log = game.readLog();
    // The way out at frame 600 also ends with exit code 0, so only the absence of this line shows
    // that the command ended the run.
    EXPECT_EQ(std::string::npos, log.find("still running")) << log;
    EXPECT_NE(std::string::npos, log.find("Test: console open: true\n")) << log;
    // The typed command went through the console (its history file keeps it).
    EXPECT_NE(std::string::npos, GameRun::readFile(game.profileFolder() + ".shell_history").find("exit")) << log;
}

TEST(GameRunTest, WithoutDeveloperControlsKeysOnlyReachTheScript)
{
    GameRun game;
    game.writeGameXml(false, true);
    // Pushes the keys that open the console and turn the statistics page in the tests with
    // developer controls on. They are sent in frame 2 and the state is read in frame 4, so the
    // events have been handled by then.
    game.writeGameFile(STARTUP, R"(
local frames = 0
function update()
    frames = frames + 1
    if frames == 2 then testPushKey(96, 96, true); testPushKey(289, 0, true) end
    if frames == 4 then
        testLog("console " .. tostring(testIsConsoleOpen()) .. " page " .. testGetStatsPage())
        requestExit()
    end
end
function keyEvent(character, symbol) testLog("key " .. symbol) end
)");
    RunResult result = game.run({"-script", STARTUP});
    EXPECT_EQ(0, result.exitCode) << result.output;
    const std::string log = game.readLog();
    // Both keys must still arrive in keyEvent, in the order pushed; otherwise a game that lost all
    // input would pass the next check.
    EXPECT_NE(std::string::npos, log.find("Test: key 96\nTest: key 289\n")) << log;
    EXPECT_NE(std::string::npos, log.find("Test: console false page 0\n")) << log;
}

TEST(GameRunTest, F8CyclesTheStatisticsPages)
{
    GameRun game;
    game.writeGameXml(true, true);
    // Each frame reads the page before it pushes the next key, so a frame sees the effect of the
    // presses before it. Frames 2 to 10 store nine values. Presses 1 to 8 give 1 to 6, 0 and 1,
    // and the last 1 repeats because frame 9 pushes nothing.
    game.writeGameFile(STARTUP, R"(
local frames = 0
local pages = {}
function update()
    frames = frames + 1
    if frames > 1 then table.insert(pages, testGetStatsPage()) end
    if frames <= 8 then testPushKey(289, 0, true) end
    if frames == 10 then
        testLog("pages " .. testGetStatsPageCount() .. ": " .. table.concat(pages, " "))
        requestExit()
    end
end
)");
    RunResult result = game.run({"-script", STARTUP});
    EXPECT_EQ(0, result.exitCode) << result.output;
    // Six pages (render, physics, profiler, animation, effects, audio): 1 to
    // 6, then none, then 1 again.
    EXPECT_NE(std::string::npos, game.readLog().find("Test: pages 6: 1 2 3 4 5 6 0 1 1\n")) << game.readLog();
}

TEST(GameRunTest, GpuClassFromTheRendererStringAndTheLogFileSwitch)
{
    GameRun game;
    game.writeGameXml(false, true);
    game.writeGameFile(STARTUP, "function update() requestExit() end\n");
    RunResult result = game.run({"-script", STARTUP});
    ASSERT_EQ(0, result.exitCode) << result.output;
    // Mesa's software renderer is "llvmpipe ...", listed as low.
    const std::string log = game.readLog();
    // The five lines are searched as one text, so the values must stand together under this class.
    // The check depends on the tests running on Mesa's software renderer.
    EXPECT_NE(std::string::npos, log.find("GPU profile: Low\n  View Distance Coeff: 0.75\n  Shadow Quality: 0\n"
                                          "  Skip Mipmaps: 1\n  Terrain LOD Distance Coeff: 0.75\n"))
        << log;
    // The profile must be logged exactly once in a run.
    EXPECT_EQ(1, count(log, "GPU profile: "));

    // An explicit class wins over detection.
    GameRun explicitClass;
    // A new GameRun has an empty profile root, so no settings from the run above can carry over.
    explicitClass.writeGameXml(false, true);
    std::string xml = GameRun::readFile(explicitClass.gameFolder() + "game.xml");
    // The 4 is the length of "auto". The odd capitals are part of the test: the log must still say
    // "Very High", so case does not matter in the setting.
    xml.replace(xml.find("auto"), 4, "very HIGH");
    explicitClass.writeGameFile("game.xml", xml);
    explicitClass.writeGameFile(STARTUP, "function update() requestExit() end\n");
    result = explicitClass.run({"-script", STARTUP});
    ASSERT_EQ(0, result.exitCode) << result.output;
    EXPECT_NE(std::string::npos, explicitClass.readLog().find("GPU profile: Very High\n")) << explicitClass.readLog();

    // Without the log switch there is no log file.
    GameRun noLog;
    noLog.writeGameXml(false, false);
    noLog.writeGameFile(STARTUP, "function update() requestExit() end\n");
    result = noLog.run({"-script", STARTUP});
    ASSERT_EQ(0, result.exitCode) << result.output;
    // Shows that the run did make its profile in this folder, so the missing log below is not just
    // a search in the wrong place.
    EXPECT_TRUE(GameRun::fileExists(noLog.profileFolder() + "game.xml"));
    EXPECT_FALSE(GameRun::fileExists(noLog.profileFolder() + "log.txt"));
}

TEST(GameRunTest, AnExitAskedForDuringTheEventsSkipsTheRestOfTheFrame)
{
    GameRun game;
    game.writeGameXml(false, true);
    // The key pushed in update 2 is delivered before update 3 would run, and its callback asks for
    // the exit. Frame 100 ends the game if that request is lost.
    game.writeGameFile(STARTUP, R"(
local frames = 0
function update()
    frames = frames + 1
    testLog("update " .. frames)
    if frames == 2 then testPushKey(27, 27, true) end
    if frames == 100 then requestExit() end
end
function keyEvent(character, symbol, modifiers, isDown)
    if symbol == 27 then testLog("exit asked"); requestExit() end
end
)");
    RunResult result = game.run({"-script", STARTUP});
    ASSERT_EQ(0, result.exitCode) << result.output;
    const std::string log = game.readLog();
    EXPECT_NE(std::string::npos, log.find("Test: update 2\nTest: exit asked\n")) << log;
    // If the frame went on after its events, update would run once more and log this line.
    EXPECT_EQ(std::string::npos, log.find("Test: update 3\n")) << log;
}

TEST(GameRunTest, TheBaseFolderServesWhatTheGameFolderLacks)
{
    GameRun game;
    game.writeGameXml(false, true);
    game.writeGameFile("base/scripts/test.lua", "function init() testLog('from base') end\n"
                                                "function update() requestExit() end\n");
    // A file in both folders opens from the executable's folder.
    game.writeGameFile("base/scripts/both.lua", "function init() testLog('both from base') end\n");
    // Only this copy has an update that asks for the exit. If the one under base were opened
    // instead, the game would run until the time limit and fail on its exit code too.
    game.writeGameFile("scripts/both.lua", "function init() testLog('both from game') end\n"
                                           "function update() requestExit() end\n");
    RunResult result = game.run({"-base", game.gameFolder() + "base", "-script", STARTUP});
    ASSERT_EQ(0, result.exitCode) << result.output;
    EXPECT_NE(std::string::npos, game.readLog().find("Test: from base\n")) << game.readLog();
    // The same folder and profile serve a second run. The two runs log different texts, so a line
    // left from the first could not satisfy the check below.
    result = game.run({"-base", game.gameFolder() + "base", "-script", "scripts/both.lua"});
    ASSERT_EQ(0, result.exitCode) << result.output;
    EXPECT_NE(std::string::npos, game.readLog().find("Test: both from game\n")) << game.readLog();
}

TEST(GameRunTest, RestartStartsTheProgramAgainWithTheSameArguments)
{
    GameRun game;
    game.writeGameXml(false, true);
    // The first run leaves a marker and restarts; the second only logs. The
    // application name has a blank: a command line joined and cut again
    // would start the second run under another name.
    game.writeGameFile(STARTUP, R"(
function init()
    local marker = getUserProfileAppPath() .. "marker"
    local f = io.open(marker, "r")
    if f then
        f:close()
        testLog("second run")
        requestExit()
    else
        f = io.open(marker, "w")
        f:write("1")
        f:close()
        testLog("first run")
        restartApplication()
    end
end
)");
    // The name also names the profile folder, so the log has to be read under "Restart Game". run
    // waits for the first process only.
    RunResult result = game.run({"-name", "Restart Game", "-script", STARTUP});
    ASSERT_EQ(0, result.exitCode) << result.output;
    // The second process is not our child: wait for its log line.
    std::string log;
    // Polls up to 200 times at 50 ms, about ten seconds, and stops as soon as the line appears.
    for (int i = 0; i < 200 && log.find("Test: second run\n") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        log = game.readLog("Restart Game");
    }
    EXPECT_NE(std::string::npos, log.find("Test: second run\n")) << log;
    // A name cut at its blank would have made a profile called "Restart".
    EXPECT_FALSE(GameRun::fileExists(game.profileRoot() + "Restart/game.xml"));
}

} // namespace

TEST(GameRunTest, ADeleteListenerOnAScriptKeptForTheRunIsCalledAtShutDown)
{
    // Entity 2 is a foundation script, kept until the end: its delete
    // listener runs during the shut-down, while the script system and the
    // log file still exist, and the process ends normally.
    GameRun game;
    game.writeGameXml(false, true);
    // The script never deletes the entity itself, so a call to gone can only come from the
    // shut-down that requestExit begins.
    game.writeGameFile(STARTUP, R"(
function gone() testLog("kept script gone") end
function init()
    testLog("entity 2 is " .. tostring(getClassName(2)))
    testLog("listener " .. tostring(addDeleteListener(2, "gone")))
end
function update()
    requestExit()
end
)");
    RunResult result = game.run({"-script", STARTUP});
    ASSERT_EQ(0, result.exitCode) << result.output;
    const std::string log = game.readLog();
    EXPECT_NE(std::string::npos, log.find("Test: entity 2 is Entity\n")) << log;
    // A nil answer would mean that the listener was not added. The line about entity 2 above
    // proves that init ran, without which this absence would say nothing.
    EXPECT_EQ(std::string::npos, log.find("Test: listener nil\n")) << log;
    EXPECT_NE(std::string::npos, log.find("Test: kept script gone\n")) << log;
}
