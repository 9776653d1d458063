-- The demo as it runs headless, with its frames' processor time logged at
-- the end: all threads (the driver's rasteriser threads too: os.clock is
-- the process's processor time) and the main thread alone (read from
-- /proc, in clock ticks), per frame, from the second second of the run to
-- its end. Processor time hardly moves with the machine's load, as frame
-- rates do. bench/app/demo-fps.sh runs it.
source("dataS/scripts/startup.lua")

local demoUpdate = update
local elapsed = 0
local frames = 0
local startFrame, startClock, startTicks

-- The main thread's user + system time in clock ticks (fields 14 and 15 of
-- its stat line, after the command name in parentheses).
local function mainThreadTicks()
    local file = io.open("/proc/thread-self/stat")
    if not file then
        return nil
    end
    local line = file:read("*l")
    file:close()
    local rest = line:match("%) (.*)")
    local fields = {}
    for field in rest:gmatch("%S+") do
        fields[#fields + 1] = field
    end
    -- Field 3 of the line is the first after the name: utime is field 14.
    return tonumber(fields[12]) + tonumber(fields[13])
end

-- ORV_BENCH_HIDE: names of nodes of the scene (comma-separated: "Sky,Pond")
-- hidden once the demo has started, to see what each costs. "shadows"
-- switches the shadow maps off instead.
local demoInit = init
function init()
    demoInit()
    local scene = getChild(getRootNode(), "DemoScene")
    for name in (os.getenv("ORV_BENCH_HIDE") or ""):gmatch("[^,]+") do
        if name == "shadows" then
            setShadowQuality(0)
        else
            local node = scene and getChild(scene, name)
            if node and node ~= 0 then
                setVisibility(node, false)
            else
                General.callIfBound("print", "Bench: no node " .. name)
            end
        end
    end
end

function update(frameTime)
    elapsed = elapsed + frameTime
    frames = frames + 1
    if not startFrame and elapsed >= 1000 then
        startFrame, startClock, startTicks = frames, os.clock(), mainThreadTicks()
    end
    local seconds = tonumber(os.getenv("ORV_DEMO_SECONDS") or "")
    if startFrame and seconds and elapsed >= seconds * 1000 then
        local counted = frames - startFrame
        if counted > 0 then
            local all = (os.clock() - startClock) * 1000 / counted
            local ticks = mainThreadTicks()
            local main = ticks and startTicks and (ticks - startTicks) * 10 / counted or -1
            General.callIfBound("print", string.format(
                "Bench: %.2f ms of processor time a frame, all threads; %.2f ms the main thread; %d frames",
                all, main, counted))
        end
        startFrame = nil
    end
    demoUpdate(frameTime)
end
