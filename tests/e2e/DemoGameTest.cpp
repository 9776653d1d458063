// The demo game as a player meets it, run headless on the real engine with
// OpenAL Soft's null back end: the self-driving run ends cleanly, logs no
// error, moves the car and leaves a screenshot of sky, terrain and car in
// which the car's shadow darkens the ground; a long self-driving run keeps
// the car going to its end, and a car held up backs off and drives on; and
// the keys drive the car, switch to the walker (drawn where it gets out)
// and back, toggle the rain and put the fire out, and an overturned car is
// put back on its wheels.
#include "GameRun.h"
#include "Screenshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

const char* const STARTUP = "dataS/scripts/startup.lua";

// The sky box's glow (0.45 0.65 0.92); a rain streak over it is bluer still.
bool sky(const uint8_t* p)
{
    return p[2] > 190 && p[0] < 160 && p[1] > 120 && p[1] < 215 && p[2] > p[1] + 30;
}

// The terrain's sand, grass and rock and the plants on it: never blue
// over green, as sky and water are.
bool ground(const uint8_t* p)
{
    return p[1] + 8 >= p[2] && !sky(p);
}

// Ground (or a plant on it) in shade: dark, not blue, not the car's red.
bool shadedGround(const uint8_t* p)
{
    return p[1] >= p[2] && p[0] + p[1] + p[2] < 210 && !(p[0] > 2 * p[1]);
}

// The car's red paint, lit or in shade.
bool carRed(const uint8_t* p)
{
    return p[0] > 60 && p[0] > 2 * p[1] && p[0] > 2 * p[2];
}

// Lines of the log that contain the word.
std::vector<std::string> linesWith(const std::string& log, const std::string& word)
{
    std::vector<std::string> found;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find(word) != std::string::npos)
            found.push_back(line);
    return found;
}

struct Position {
    bool found = false;
    float x = 0, y = 0, z = 0;
};

// The position in the last log line that starts with the prefix followed
// by "x y z".
Position lastPosition(const std::string& log, const std::string& prefix)
{
    Position position;
    for (const std::string& line : linesWith(log, prefix)) {
        if (line.rfind(prefix, 0) != 0)
            continue;
        Position p;
        if (std::sscanf(line.c_str() + prefix.size(), "%f %f %f", &p.x, &p.y, &p.z) == 3) {
            p.found = true;
            position = p;
        }
    }
    return position;
}

float groundDistance(const Position& a, const Position& b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

TEST(DemoGameTest, TheHeadlessRunDrivesTheCarAndShowsSkyTerrainAndCar)
{
    GameRun game;
    const std::string shot = game.profileRoot() + "demo.png";
    RunResult result = game.run({"-script", STARTUP}, GameRun::HANG_SECONDS,
                                {"ALSOFT_DRIVERS=null", "ORV_DEMO_SECONDS=4", "ORV_DEMO_SCREENSHOT=" + shot});
    ASSERT_EQ(0, result.exitCode) << result.output;
    const std::string log = game.readLog();
    EXPECT_NE(std::string::npos, log.find("Demo game started")) << log;
    EXPECT_TRUE(linesWith(log, "Error").empty()) << log;
    EXPECT_TRUE(linesWith(log, "Warning").empty()) << log;
    EXPECT_TRUE(linesWith(result.output, "Error").empty()) << result.output;

    // The car drove itself round its path: metres from where it started,
    // on its wheels (its centre about 0.85 m over the flat ground).
    const Position start = lastPosition(log, "Demo: car starts at ");
    const Position end = lastPosition(log, "Demo: car at ");
    ASSERT_TRUE(start.found) << log;
    ASSERT_TRUE(end.found) << log;
    EXPECT_GT(groundDistance(start, end), 3.0f) << log;
    EXPECT_NEAR(end.y, 0.85f, 0.3f) << log;
    // The weather turned halfway.
    EXPECT_NE(std::string::npos, log.find("Demo: rain on\n")) << log;
    // The run ends with its frame count and average rate, which agree.
    int frames = 0;
    float seconds = 0, rate = 0;
    const std::vector<std::string> rateLines = linesWith(log, " frames a second");
    ASSERT_EQ(1u, rateLines.size()) << log;
    ASSERT_EQ(3, std::sscanf(rateLines[0].c_str(), "Demo: %d frames in %f s: %f frames a second", &frames,
                             &seconds, &rate))
        << rateLines[0];
    EXPECT_GT(frames, 10);
    EXPECT_NEAR(seconds, 4.0f, 0.2f);
    EXPECT_NEAR(rate, frames / seconds, 0.1f * rate);

    Screenshot screen;
    ASSERT_TRUE(screen.load(shot)) << result.output;
    ASSERT_EQ(800, screen.info.width);
    ASSERT_EQ(600, screen.info.height);
    // Sky above the hills (below the status text), ground along the bottom
    // (above the key help), and the red car in the middle, where the camera
    // keeps it.
    EXPECT_GT(screen.share(0.4f, 0.1f, 1.0f, 0.2f, sky), 0.9);
    EXPECT_GT(screen.share(0.0f, 0.75f, 1.0f, 0.87f, ground), 0.9);
    EXPECT_GT(screen.share(0.25f, 0.3f, 0.75f, 0.75f, carRed), 0.04);
}

// Where the car was, once a second, from the "Test: car T at X Y Z" lines a
// wrapper script logs.
struct CarSample {
    float seconds = 0;
    Position at;
};

std::vector<CarSample> carSamples(const std::string& log)
{
    std::vector<CarSample> samples;
    for (const std::string& line : linesWith(log, "Test: car ")) {
        CarSample sample;
        if (std::sscanf(line.c_str(), "Test: car %f at %f %f %f", &sample.seconds, &sample.at.x, &sample.at.y,
                        &sample.at.z) == 4) {
            sample.at.found = true;
            samples.push_back(sample);
        }
    }
    return samples;
}

// The demo's start-up script with a wrapper round its update that logs the
// car's place once a second, then runs `extra` (Lua, inside update, with
// `t` the milliseconds since the start and `car` the car's node).
std::string carLoggingScript(const std::string& extra)
{
    return R"(
source("dataS/scripts/startup.lua")
local demoUpdate = update
local t, nextSample = 0, 0
function update(frameTime)
    demoUpdate(frameTime)
    t = t + frameTime
    local car = getChild(getChild(getRootNode(), "DemoScene"), "Car")
    if t >= nextSample then
        local x, y, z = getWorldTranslation(car)
        testLog(string.format("car %.2f at %.2f %.2f %.2f", t / 1000, x, y, z))
        nextSample = nextSample + 1000
    end
)" + extra + R"(
end
)";
}

// A self-driving run four times as long as the default: the car drives on
// round its path, at about its cruising speed, from the second second to
// the last, and stays on its wheels on the flat middle of the terrain.
TEST(DemoGameTest, TheSelfDrivingCarKeepsGoingToTheEndOfALongRun)
{
    GameRun game;
    game.writeGameFile("scripts/long.lua", carLoggingScript(""));
    RunResult result = game.run({"-script", "scripts/long.lua"}, GameRun::HANG_SECONDS,
                                {"ALSOFT_DRIVERS=null", "ORV_DEMO_SECONDS=16"});
    ASSERT_EQ(0, result.exitCode) << result.output;
    const std::string log = game.readLog();
    EXPECT_TRUE(linesWith(log, "Error").empty()) << log;
    EXPECT_EQ(std::string::npos, log.find("stuck")) << log;

    const std::vector<CarSample> samples = carSamples(log);
    ASSERT_GE(samples.size(), 16u) << log;
    for (size_t i = 1; i < samples.size(); ++i) {
        const CarSample& before = samples[i - 1];
        const CarSample& after = samples[i];
        EXPECT_NEAR(after.at.y, 0.85f, 0.3f) << "on its wheels at " << after.seconds << " s\n" << log;
        EXPECT_LT(std::hypot(after.at.x, after.at.z), 7.5f) << "off the flat at " << after.seconds << " s\n" << log;
        if (before.seconds >= 2.0f) {
            EXPECT_GT(groundDistance(before.at, after.at), 1.5f * (after.seconds - before.seconds))
                << "from " << before.seconds << " s to " << after.seconds << " s\n" << log;
        }
    }
    EXPECT_GT(samples.back().seconds, 15.0f) << log;
}

// Held where it is for two seconds (as a wedged crate would), the car backs
// off and then drives on round its path.
TEST(DemoGameTest, ACarHeldUpBacksOffAndDrivesOn)
{
    GameRun game;
    game.writeGameFile("scripts/held.lua", carLoggingScript(R"(
    if t >= 3000 and t < 5000 then
        if not heldAt then heldAt = {getWorldTranslation(car)} end
        setTranslation(car, heldAt[1], heldAt[2], heldAt[3])
    end
)"));
    RunResult result = game.run({"-script", "scripts/held.lua"}, GameRun::HANG_SECONDS,
                                {"ALSOFT_DRIVERS=null", "ORV_DEMO_SECONDS=10"});
    ASSERT_EQ(0, result.exitCode) << result.output;
    const std::string log = game.readLog();
    EXPECT_TRUE(linesWith(log, "Error").empty()) << log;
    EXPECT_EQ(1u, linesWith(log, "Demo: the car is stuck: backing off").size()) << log;

    // From a second after it was let go to the end: on its way again.
    const std::vector<CarSample> samples = carSamples(log);
    Position released, last;
    for (const CarSample& sample : samples) {
        if (sample.seconds >= 6.0f && !released.found)
            released = sample.at;
        last = sample.at;
    }
    ASSERT_TRUE(released.found) << log;
    EXPECT_GT(groundDistance(released, last), 5.0f) << log;
}

// The walker's blue clothes, lit or in shade; bluer than the sky, the pond
// and the car's dark cabin.
bool walkerBlue(const uint8_t* p)
{
    return p[2] > 45 && p[2] > 2 * p[1] && p[2] > 3 * p[0];
}

// Out of the car (E) the walker stands by its door, where the camera now
// looks: it is drawn there. The same picture a moment later with the
// walker's figure hidden tells its pixels from anything else blue.
TEST(DemoGameTest, AfterETheWalkerIsDrawnBesideTheCar)
{
    GameRun game;
    const std::string with = game.profileRoot() + "with.png";
    const std::string without = game.profileRoot() + "without.png";
    game.writeGameFile("scripts/walk.lua", "local shotWith, shotWithout = \"" + with + "\", \"" + without + "\"\n" +
                                               R"(
source("dataS/scripts/startup.lua")
local demoUpdate = update
-- The game moves by its time, not by frames (a busy machine draws fewer
-- of them): each step waits for the game time it needs, in milliseconds,
-- and for a number of frames after the step before.
local elapsed = 0
local step = 1
local framesSince = 0
local function tap(key) testPushKey(key, key, true) testPushKey(key, key, false) end
local steps = {
    -- Drive on (W) past the walker, who leaves the view by its edge, then
    -- get out (E) and stand still while the camera comes round.
    {500, 1, function() testPushKey(119, 119, true) end},
    {2500, 1, function() testPushKey(119, 119, false) end},
    {3333, 1, function() tap(101) end},
    {4000, 1, function() saveScreenshot(shotWith) end},
    {0, 1, function()
        setVisibility(getChild(getChild(getChild(getRootNode(), "DemoScene"), "Walker"), "WalkerFigure"), false)
    end},
    {0, 5, function() saveScreenshot(shotWithout) end},
    {0, 1, function() requestExit() end},
}
function update(frameTime)
    demoUpdate(frameTime)
    elapsed = elapsed + frameTime
    framesSince = framesSince + 1
    local next = steps[step]
    if next and elapsed >= next[1] and framesSince >= next[2] then
        next[3]()
        step = step + 1
        framesSince = 0
    end
end
)");
    RunResult result = game.run({"-script", "scripts/walk.lua"}, GameRun::HANG_SECONDS, {"ALSOFT_DRIVERS=null"});
    ASSERT_EQ(0, result.exitCode) << result.output;
    const std::string log = game.readLog();
    EXPECT_TRUE(linesWith(log, "Error").empty()) << log;
    ASSERT_NE(std::string::npos, log.find("Demo: walking\n")) << log;

    Screenshot shown, hidden;
    ASSERT_TRUE(shown.load(with)) << result.output;
    ASSERT_TRUE(hidden.load(without)) << result.output;
    // The camera keeps the walker in the middle: a figure 0.9 m high seen
    // from about 7.6 m covers some 2,000 pixels of the 800 x 600 picture.
    const int figure = shown.count(0.3f, 0.2f, 0.7f, 0.8f, walkerBlue);
    const int rest = hidden.count(0.3f, 0.2f, 0.7f, 0.8f, walkerBlue);
    EXPECT_GT(figure, 800) << figure << " walker pixels shown, " << rest << " with the figure hidden";
    EXPECT_LT(rest, 100) << figure << " walker pixels shown, " << rest << " with the figure hidden";
}

// The headless run's last picture, with the demo's shadow maps or with the
// shadow quality set to none after the demo's start (the demo itself turns
// shadows on).
Screenshot demoShot(bool shadows)
{
    GameRun game;
    game.writeGameFile("scripts/noShadows.lua", R"(
source("dataS/scripts/startup.lua")
local demoInit = init
function init()
    demoInit()
    setShadowQuality(0)
end
)");
    const std::string shot = game.profileRoot() + "demo.png";
    RunResult result = game.run({"-script", shadows ? STARTUP : "scripts/noShadows.lua"}, GameRun::HANG_SECONDS,
                                {"ALSOFT_DRIVERS=null", "ORV_DEMO_SECONDS=4", "ORV_DEMO_SCREENSHOT=" + shot});
    EXPECT_EQ(0, result.exitCode) << result.output;
    Screenshot screen;
    EXPECT_TRUE(screen.load(shot)) << result.output;
    return screen;
}

TEST(DemoGameTest, TheSunsShadowDarkensTheGroundBelowTheCar)
{
    const Screenshot lit = demoShot(false);
    const Screenshot shadowed = demoShot(true);
    ASSERT_FALSE(lit.info.data.empty());
    ASSERT_FALSE(shadowed.info.data.empty());
    // The ground below and beside the car, where the sun (from the left,
    // behind the camera) throws the car's shadow: a good part of it darker
    // with the shadow maps than without (the dark plants are in both).
    const double without = lit.share(0.3f, 0.6f, 0.8f, 0.85f, shadedGround);
    const double with = shadowed.share(0.3f, 0.6f, 0.8f, 0.85f, shadedGround);
    EXPECT_GT(with, without + 0.1) << with << " in shade with shadow maps, " << without << " without";
}

// A player's session: the test game's script is the demo's, with the keys
// pressed from a wrapper around its update.
TEST(DemoGameTest, ThePlayersKeysWorkAndAnOverturnedCarIsRighted)
{
    GameRun game;
    game.writeGameFile("scripts/player.lua", R"(
source("dataS/scripts/startup.lua")
local demoUpdate = update
local frames = 0
local function where(name)
    local node = getChild(getChild(getRootNode(), "DemoScene"), name)
    local x, y, z = getWorldTranslation(node)
    return string.format("%.2f %.2f %.2f", x, y, z)
end
local function tap(key) testPushKey(key, key, true) testPushKey(key, key, false) end
function update(frameTime)
    demoUpdate(frameTime)
    frames = frames + 1
    -- Hold W in the car for a second of game time (the car then rolls on
    -- to a stop a few metres on, well inside the 40 m terrain), let go, get
    -- out (E), hold W walking, get back in, switch the rain on (R), put the
    -- fire out (F).
    if frames == 30 then testLog("car before " .. where("Car")) testPushKey(119, 119, true) throttle = 0 end
    if throttle then
        throttle = throttle + frameTime
        if throttle >= 1000 then testPushKey(119, 119, false) throttle = nil end
    end
    if frames == 200 then testLog("car after " .. where("Car")) tap(101) end
    if frames == 210 then testLog("walker before " .. where("Walker")) testPushKey(119, 119, true) end
    if frames == 330 then testPushKey(119, 119, false) end
    -- Keys typed into the console are no game keys: "e" there leaves the
    -- walker walking.
    if frames == 335 then tap(96) tap(101) tap(96) end
    if frames == 340 then testLog("walker after " .. where("Walker")) tap(101) tap(114) tap(102) end
    -- Turn the car over: the demo puts it back on its wheels after two
    -- seconds on its roof.
    if frames == 350 then
        local car = getChild(getChild(getRootNode(), "DemoScene"), "Car")
        local x, y, z = getWorldTranslation(car)
        setTranslation(car, x, y + 1, z)
        setRotation(car, math.pi, 0, 0)
        flipped = 0
    end
    if flipped then
        flipped = flipped + frameTime
        local _, up = localDirectionToWorld(getChild(getChild(getRootNode(), "DemoScene"), "Car"), 0, 1, 0)
        if flipped > 1000 and up > 0.9 or flipped > 8000 then
            testLog(string.format("car up %.2f after %.0f ms", up, flipped))
            requestExit()
        end
    end
end
)");
    RunResult result = game.run({"-script", "scripts/player.lua"}, GameRun::HANG_SECONDS, {"ALSOFT_DRIVERS=null"});
    ASSERT_EQ(0, result.exitCode) << result.output;
    const std::string log = game.readLog();
    EXPECT_TRUE(linesWith(log, "Error").empty()) << log;

    const Position carBefore = lastPosition(log, "Test: car before ");
    const Position carAfter = lastPosition(log, "Test: car after ");
    const Position walkerBefore = lastPosition(log, "Test: walker before ");
    const Position walkerAfter = lastPosition(log, "Test: walker after ");
    ASSERT_TRUE(carBefore.found && carAfter.found && walkerBefore.found && walkerAfter.found) << log;
    // A second of throttle: a few metres.
    EXPECT_GT(groundDistance(carBefore, carAfter), 1.5f) << log;
    // Out of the car the walker stands by its door, then walks.
    EXPECT_LT(groundDistance(carAfter, walkerBefore), 2.5f) << log;
    EXPECT_GT(groundDistance(walkerBefore, walkerAfter), 1.5f) << log;
    // The order of what happened.
    const size_t walking = log.find("Demo: walking\n");
    const size_t backIn = log.find("Demo: back in the car\n");
    const size_t rain = log.find("Demo: rain on\n");
    const size_t fireOut = log.find("Demo: fire out\n");
    ASSERT_NE(std::string::npos, walking) << log;
    ASSERT_NE(std::string::npos, backIn) << log;
    ASSERT_NE(std::string::npos, rain) << log;
    ASSERT_NE(std::string::npos, fireOut) << log;
    EXPECT_LT(walking, backIn);
    EXPECT_EQ(std::string::npos, log.find("Demo: back in the car\n", backIn + 1)) << "once, not from the console";
    EXPECT_LT(log.find("Test: walker after "), backIn) << "the console's e did not end the walk";
    EXPECT_LT(backIn, rain);
    EXPECT_LT(rain, fireOut);
    // The overturned car stands on its wheels again.
    const size_t recovered = log.find("Demo: the car is back on its wheels\n");
    ASSERT_NE(std::string::npos, recovered) << log;
    EXPECT_LT(fireOut, recovered);
    const size_t upLine = log.find("Test: car up ", recovered);
    ASSERT_NE(std::string::npos, upLine) << log;
    float up = 0.0f;
    EXPECT_EQ(1, std::sscanf(log.c_str() + upLine, "Test: car up %f", &up)) << log;
    EXPECT_GT(up, 0.9f) << log;
}

} // namespace
