// What a real run puts on the screen and on the wire: the demo's text and the
// console's text read back from screenshots, and F10 reaching a stand-in
// script debugger.
#include "GameRun.h"
#include "Screenshot.h"

#include "script/DebugMessage.h"
#include "support/FakeDebugger.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The demo's text colours: the orange title, the white status line and the
// yellow key help. The scene behind them (sky, terrain, plants, crates, the
// red car) has none of these: its brightest parts are the pale blue sky and
// the sandy path, whose blue or green stays well below the text's.
bool titleOrange(const uint8_t* p)
{
    return p[0] > 220 && p[1] > 150 && p[1] < 215 && p[2] < 110;
}
bool statusWhite(const uint8_t* p)
{
    return p[0] > 235 && p[1] > 235 && p[2] > 235;
}
bool helpYellow(const uint8_t* p)
{
    return p[0] > 230 && p[1] > 230 && p[2] < 160;
}
bool anyText(const uint8_t* p)
{
    return titleOrange(p) || statusWhite(p) || helpYellow(p);
}

// This test game clears to black.
bool notClearColour(const uint8_t* p)
{
    return p[0] > 16 || p[1] > 16 || p[2] > 16;
}

// Brighter than the console's grey panel can be, on any background here.
bool bright(const uint8_t* p)
{
    return p[0] > 180 && p[1] > 180 && p[2] > 180;
}

TEST(ScreenTextTest, TheDemoScreenshotShowsTheScriptsTextWhereItDrawsIt)
{
    GameRun game;
    const std::string shot = game.profileRoot() + "shot.png";
    // The demo world loads in seconds, under the sanitizers in tens of them.
    RunResult result = game.run({"-script", "dataS/scripts/startup.lua"}, GameRun::HANG_SECONDS,
                                {"ORV_DEMO_SECONDS=1", "ORV_DEMO_SCREENSHOT=" + shot});
    ASSERT_EQ(0, result.exitCode) << result.output;
    EXPECT_EQ(std::string::npos, game.readLog().find("Texture font")) << game.readLog();
    Screenshot screen;
    ASSERT_TRUE(screen.load(shot)) << result.output;
    ASSERT_EQ(800, screen.info.width);
    ASSERT_EQ(600, screen.info.height);

    // Text regions: the title and the status line in the top right corner,
    // the two lines of key help along the bottom. A glyph covers part of its
    // cell only.
    struct Region {
        const char* what;
        float left, top, right, bottom;
        bool (*colour)(const uint8_t*);
        int atLeast;
    };
    const Region text[] = {
        {"title", 0.7f, 0.0f, 1.0f, 0.055f, titleOrange, 400},
        {"status line", 0.5f, 0.055f, 1.0f, 0.095f, statusWhite, 250},
        {"key help", 0.1f, 0.88f, 0.9f, 0.935f, helpYellow, 600},
        {"developer key help", 0.1f, 0.935f, 0.9f, 0.99f, helpYellow, 400},
    };
    for (const Region& r : text)
        EXPECT_GE(screen.count(r.left, r.top, r.right, r.bottom, r.colour), r.atLeast) << r.what;

    // Away from the text no pixel has a text colour: the text is text, not
    // a screen filled with one colour.
    const Region empty[] = {
        {"sky left of the title", 0.0f, 0.0f, 0.45f, 0.2f, anyText, 0},
        {"middle of the view", 0.2f, 0.3f, 0.8f, 0.8f, anyText, 0},
    };
    for (const Region& r : empty)
        EXPECT_EQ(0, screen.count(r.left, r.top, r.right, r.bottom, r.colour)) << r.what;
}

TEST(ScreenTextTest, TheOpenConsoleShowsItsText)
{
    GameRun game;
    game.writeGameXml(true, true);
    // The console's text is sized for a real window, not the test games'
    // small default one.
    std::string xml = GameRun::readFile(game.gameFolder() + "game.xml");
    const std::string small = "<width>320</width><height>240</height>";
    ASSERT_NE(std::string::npos, xml.find(small));
    xml.replace(xml.find(small), small.size(), "<width>800</width><height>600</height>");
    game.writeGameFile("game.xml", xml);
    const std::string shot = game.profileRoot() + "console.png";
    const std::string blank = game.profileRoot() + "closed.png";
    // The script draws nothing itself: every bright pixel at the top is the
    // console's. The first shot is taken before the console opens.
    game.writeGameFile("scripts/test.lua", R"(
local frames = 0
function update()
    frames = frames + 1
    if frames == 3 then saveScreenshot(")" + blank + R"(") end
    if frames == 4 then
        testPushKey(96, 96, true)
        for _, c in ipairs({104, 101, 108, 108, 111}) do testPushKey(c, c, true) end
    end
    if frames == 60 then saveScreenshot(")" + shot + R"("); requestExit() end
end
)");
    RunResult result = game.run({"-script", "scripts/test.lua"});
    ASSERT_EQ(0, result.exitCode) << result.output;

    Screenshot closed, open;
    ASSERT_TRUE(closed.load(blank));
    ASSERT_TRUE(open.load(shot));
    // The console's lines start at the top left and run down the panel.
    EXPECT_EQ(0, closed.count(0.0f, 0.0f, 1.0f, 0.3f, bright));
    EXPECT_GE(open.count(0.0f, 0.0f, 0.6f, 0.3f, bright), 300);
    // The panel itself shows: grey, not the clear colour, beside the text.
    const uint8_t* panel = open.pixel(open.info.width - 4, 4);
    EXPECT_TRUE(notClearColour(panel));
    EXPECT_FALSE(bright(panel));
}

TEST(ScreenTextTest, F10ConnectsTheRemoteScriptDebugger)
{
    FakeDebugger debugger;
    ASSERT_GT(debugger.port(), 0);
    GameRun game;
    game.writeGameXml(true, true);
    game.writeGameFile("scripts/test.lua", R"(
local frames = 0
function init() testSetDebuggerPort()" + std::to_string(debugger.port()) + R"() end
function update()
    frames = frames + 1
    if frames == 2 then
        testLog("before F10: " .. tostring(testIsDebuggerConnected()))
        testPushKey(291, 0, true)
    end
    if frames == 5 then testLog("after F10: " .. tostring(testIsDebuggerConnected())) end
    if frames == 30 then requestExit() end
end
)");
    RunResult result;
    std::thread run([&] { result = game.run({"-script", "scripts/test.lua"}); });
    const bool accepted = debugger.accept(15000);
    std::vector<uint8_t> payload;
    const bool firstFrame = accepted && debugger.nextFrame(payload);
    // The engine's log reaches the debugger from the connection on; the
    // game ends with the debugger still connected.
    const bool sawLog = accepted && debugger.waitForLog("connected");
    run.join();

    ASSERT_TRUE(accepted) << result.output;
    ASSERT_TRUE(firstFrame);
    ASSERT_FALSE(payload.empty());
    EXPECT_EQ(DBG_LOG, payload[0]);
    EXPECT_EQ("Remote Debugger: ", FakeDebugger::logText(payload));
    EXPECT_TRUE(sawLog);
    EXPECT_EQ(0, result.exitCode) << result.output;
    const std::string log = game.readLog();
    EXPECT_NE(std::string::npos, log.find("Test: before F10: false\n")) << log;
    EXPECT_NE(std::string::npos, log.find("Test: after F10: true\n")) << log;
    EXPECT_NE(std::string::npos, log.find("Remote Debugger: connected")) << log;
}

} // namespace
