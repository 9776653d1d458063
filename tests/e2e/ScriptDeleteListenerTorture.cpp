// The delete-listener torture: the real engine runs a game whose delete
// listeners, on every kind of node an engine object holds, drive those
// holders while the node dies (see tests/data/e2e/deleteListenerTorture.lua).
// Each fixed seed must end with code 0, its summary line, nothing the script
// saw broken, every kind of node heard of, and the refusals that show the
// hostile calls reached the engine.
#include "GameRun.h"
#include "TortureTerrainMaps.h"

#include "OggVorbisWriter.h"
#include "SoundSynth.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace {

std::string tail(const std::string& text, size_t bytes = 20000)
{
    return text.size() <= bytes ? text : "..." + text.substr(text.size() - bytes);
}

class ScriptDeleteListenerTortureTest : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(ScriptDeleteListenerTortureTest, ListenersThatDriveTheHoldersOfTheDyingNodeKeepTheGameRunning)
{
    const int seed = GetParam();
    GameRun game;
    game.writeGameXml(false, true, true);
    game.writeGameFile("scenes/deleteListenerTorture.oxs",
                       GameRun::readFile(std::string(ORV_TEST_DATA_DIR) + "/e2e/deleteListenerTorture.oxs"));
    ASSERT_TRUE(TortureTerrainMaps::write(game.gameFolder() + "scenes/deleteListenerTorture/"));
    game.writeGameFile("sounds/hum.ogg", OggVorbisWriter::encode(SoundSynth::tone(1, 22050, 11025, 220, 0.5f), 22050));
    game.writeGameFile("scripts/deleteListenerTorture.lua",
                       "TORTURE_SEED = " + std::to_string(seed) + "\n" +
                           GameRun::readFile(std::string(ORV_TEST_DATA_DIR) + "/e2e/deleteListenerTorture.lua"));

    RunResult result = game.run({"-script", "scripts/deleteListenerTorture.lua"}, 900.0, {"ALSOFT_DRIVERS=null"});
    const std::string log = game.readLog();
    ASSERT_EQ(0, result.exitCode) << tail(result.output) << "\n--- log ---\n" << tail(log);

    std::smatch summary;
    ASSERT_TRUE(std::regex_search(log, summary,
                                  std::regex("torture: done, seed \\d+, (\\d+) rounds \\((\\d+) stopped, (\\d+) "
                                             "running\\), (\\d+) listened, (\\d+) heard, (\\d+) actions, (\\d+) "
                                             "triggered; heard by kind: ([^\\n]*)")))
        << tail(log);
    std::cout << summary[0] << "\n";
    // Rounds with the simulation stopped and running, listeners added and
    // run, calls made, trigger reports on the body lying in the gate.
    for (int group = 1; group <= 7; ++group)
        EXPECT_GT(std::stol(summary[group]), 0) << "group " << group << " of " << summary[0];
    // Every kind of node had listeners that ran.
    std::map<std::string, long> heard;
    std::istringstream kinds(summary[8].str());
    std::string entry;
    while (kinds >> entry) {
        const size_t equals = entry.find('=');
        ASSERT_NE(std::string::npos, equals) << entry;
        heard[entry.substr(0, equals)] = std::stol(entry.substr(equals + 1));
    }
    for (const char* kind : {"terrain", "foliage", "detail", "emitter", "fire", "animated", "bone", "skin", "audio",
                             "body", "joint", "wheels", "controller", "trigger", "light", "camera"}) {
        ASSERT_TRUE(heard.count(kind)) << kind << " in " << summary[0];
        EXPECT_GT(heard[kind], 0) << kind << " in " << summary[0];
    }

    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line))
        EXPECT_EQ(std::string::npos, line.find("torture: broken")) << line;
    // Listeners drove the holders into the dying node: the calls on it were
    // refused, and a group whose terrain went edited nothing.
    EXPECT_NE(std::string::npos, log.find("refused for entity")) << tail(log);
    EXPECT_NE(std::string::npos, log.find("has lost its terrain")) << tail(log);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ScriptDeleteListenerTortureTest, ::testing::Values(3, 11, 2718));
