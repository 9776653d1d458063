// The script-callback torture: the real engine runs a game whose query
// callbacks, onCreate callbacks and delete listeners (on nodes, geometries,
// textures, materials, samples) delete at random what the engine is walking,
// and which hands file handles to the constructor classes under their
// metatables (see tests/data/e2e/callbackTorture.lua). Each fixed seed must
// end with code 0, its summary line, nothing the script saw broken, and the
// refusals that show the hostile deletions happened.
#include "GameRun.h"

#include "OggVorbisWriter.h"
#include "SoundSynth.h"
#include "base/io/ImageUtil.h"
#include "base/io/NativeFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A 4 x 4 texture of one colour.
bool writeTexture(const std::string& path)
{
    ImageInfo info;
    info.width = 4;
    info.height = 4;
    info.bitDepth = 8;
    info.channels = 3;
    info.componentType = 1;
    info.layout = IL_RGB;
    info.data.assign(size_t(4) * 4 * 3, 200);
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    NativeFile file(path, File::MODE_WRITE);
    return file.isOpen() && ImageUtil::savePNG(info, file) && !file.hasError();
}

std::string tail(const std::string& text, size_t bytes = 20000)
{
    return text.size() <= bytes ? text : "..." + text.substr(text.size() - bytes);
}

class ScriptCallbackTortureTest : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(ScriptCallbackTortureTest, CallbacksThatDeleteWhatTheEngineWalksKeepTheGameRunning)
{
    const int seed = GetParam();
    GameRun game;
    game.writeGameXml(false, true, true);
    game.writeGameFile("scenes/callbackTorture.oxs",
                       GameRun::readFile(std::string(ORV_TEST_DATA_DIR) + "/e2e/callbackTorture.oxs"));
    ASSERT_TRUE(writeTexture(game.gameFolder() + "scenes/callbackTorture/crate.png"));
    game.writeGameFile("sounds/hum.ogg", OggVorbisWriter::encode(SoundSynth::tone(1, 22050, 11025, 220, 0.5f), 22050));
    game.writeGameFile("scripts/callbackTorture.lua",
                       "TORTURE_SEED = " + std::to_string(seed) + "\n" +
                           GameRun::readFile(std::string(ORV_TEST_DATA_DIR) + "/e2e/callbackTorture.lua"));

    RunResult result = game.run({"-script", "scripts/callbackTorture.lua"}, 900.0, {"ALSOFT_DRIVERS=null"});
    const std::string log = game.readLog();
    ASSERT_EQ(0, result.exitCode) << tail(result.output) << "\n--- log ---\n" << tail(log);

    std::smatch summary;
    ASSERT_TRUE(std::regex_search(log, summary,
                                  std::regex("torture: done, seed \\d+, (\\d+) rounds \\((\\d+) stopped, (\\d+) "
                                             "running\\), (\\d+) queries, (\\d+) told, (\\d+) onCreate, (\\d+) "
                                             "deletes, (\\d+) listened, (\\d+) heard, (\\d+) foreign")))
        << tail(log);
    std::cout << summary[0] << "\n";
    // Every part of the run happened: rounds with the simulation stopped and
    // running, callbacks of queries and of onCreate, listeners told, file
    // handles handed over.
    for (int group = 1; group <= 10; ++group)
        EXPECT_GT(std::stol(summary[group]), 0) << "group " << group << " of " << summary[0];

    EXPECT_EQ(std::string::npos, log.find("torture: broken")) << tail(log);
    // A listener on something a node's destructor released tried to delete
    // the scene's root above it, and a callback tried to delete a node that
    // was going.
    EXPECT_NE(std::string::npos, log.find("a node below it is being destroyed")) << tail(log);
    EXPECT_NE(std::string::npos, log.find("it is being destroyed\n")) << tail(log);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ScriptCallbackTortureTest, ::testing::Values(1, 7, 1234, 90210));
