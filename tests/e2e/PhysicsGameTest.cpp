// A test game that loads a file of four crates 50 m up and launches them at
// 20 m/s along z: in init, in the first update, or from a file loaded while
// the game runs whose crates it takes out one by one (getChild, then link
// below the root). Half a second of simulation later each crate must stand
// where the closed form of damped flight under gravity puts it.
#include "GameRun.h"

#include "support/CrateScene.h"
#include "support/DampedFlight.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// MODE is replaced by the case. The frame loop runs update, then the
// physics step of that frame, whose simulation runs while the frame draws
// and is fetched by the next frame's step: at update n the crates show the
// steps of frames launchFrame .. n - 2, the time the script logs.
const char* const GAME = R"(
local mode = "MODE"
local crates = {}
local frames = 0
local frameMs = {}
local launchFrame = nil
local function load(takeOut)
    local scene = loadOXSFile("scenes/crates.oxs")
    for i = 1, 4 do crates[i] = getChild(scene, "Crate" .. i) end
    if takeOut then
        for i = 1, 4 do link(getRootNode(), crates[i]) end
    else
        link(getRootNode(), scene)
    end
end
local function launch()
    for i = 1, 4 do setLinearVelocity(crates[i], 0, 0, 20) end
end
function init()
    if mode ~= "midgame" then load(false) end
    if mode == "init" then launch() launchFrame = 1 end
end
function update(frameTime)
    frames = frames + 1
    frameMs[frames] = frameTime
    if mode == "update" and frames == 1 then launch() launchFrame = 1 end
    if mode == "midgame" and frames == 10 then load(true) launch() launchFrame = 10 end
    if launchFrame ~= nil and frames >= launchFrame + 2 then
        local shown, next = 0, frameMs[frames - 1]
        for k = launchFrame, frames - 2 do shown = shown + frameMs[k] end
        if shown >= 500 then
            for i = 1, 4 do
                local x, y, z = getWorldTranslation(crates[i])
                testLog(string.format("crate %d %.4f %.4f %.4f %.3f %.3f", i, x, y, z, shown, next))
            end
            requestExit()
        end
    end
    if frames > 2000 then testLog("never launched") requestExit() end
end
)";

struct CrateLine {
    int index = 0;
    double x = 0, y = 0, z = 0;
    double shownMs = 0, nextMs = 0;
};

std::vector<CrateLine> crateLines(const std::string& log)
{
    std::vector<CrateLine> lines;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find("crate ");
        if (at == std::string::npos)
            continue;
        CrateLine c;
        if (std::sscanf(line.c_str() + at, "crate %d %lf %lf %lf %lf %lf", &c.index, &c.x, &c.y, &c.z, &c.shownMs,
                        &c.nextMs) == 6)
            lines.push_back(c);
    }
    return lines;
}

} // namespace

TEST(PhysicsGameTest, CratesLaunchedInInitTheFirstUpdateOrTakenOutOfAFileLoadedMidGameFly)
{
    // The demo's physics.xml steps 1/60 s; the simulated time may lag the
    // frames' by up to a step (the rest waits for the next) or be one frame
    // ahead (the other stepping mode fetches a frame sooner).
    const double step = 1.0 / 60.0;
    const Vector3 launch(0, 0, 20);
    const Vector3 gravity(0, -9.81f, 0);
    for (const char* mode : {"init", "update", "midgame"}) {
        SCOPED_TRACE(mode);
        GameRun game;
        game.writeGameXml(false, true);
        game.writeGameFile("scenes/crates.oxs", CrateScene::kFile);
        std::string script = GAME;
        script.replace(script.find("MODE"), 4, mode);
        game.writeGameFile("scripts/test.lua", script);
        RunResult result = game.run({"-script", "scripts/test.lua"});
        ASSERT_EQ(0, result.exitCode) << result.output;
        const std::string log = game.readLog();
        const std::vector<CrateLine> crates = crateLines(log);
        ASSERT_EQ(crates.size(), 4u) << log;
        for (const CrateLine& c : crates) {
            SCOPED_TRACE(c.index);
            const double earliest = c.shownMs / 1000.0 - step;
            // Crates made mid-game also get the part of a step the fixed-step
            // clock had gathered before they existed (up to one step; at
            // the start of a game it holds nothing).
            const double carried = std::string(mode) == "midgame" ? step : 0.0;
            const double latest = (c.shownMs + c.nextMs) / 1000.0 + carried;
            const Vector3 least = DampedFlight::displacement(launch, gravity, DampedFlight::kSceneBodyDamping, earliest);
            const Vector3 most = DampedFlight::displacement(launch, gravity, DampedFlight::kSceneBodyDamping, latest);
            EXPECT_NEAR(c.x, 3.0 * (c.index - 1), 0.01);
            // Along z 20 m/s damped: about 8.5 m in half a second.
            EXPECT_GE(c.z, least.z * 0.99) << log;
            EXPECT_LE(c.z, most.z * 1.01) << log;
            // Falling from 50 m: about 1.1 m.
            EXPECT_LE(c.y, 50.0 + least.y * 0.98) << log;
            EXPECT_GE(c.y, 50.0 + most.y * 1.02) << log;
        }
    }
}
