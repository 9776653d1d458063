-- The demo game. It loads one scene file (shared/scenes/demo.oxs: terrain,
-- plants, crates, a lamp with a fire, a pond, a car, a walker, rain) and
-- plays it:
--   W A S D or the arrow keys drive the car (or walk, out of the car),
--   E gets out of the car and back in, R switches the rain on and off,
--   F puts the lamp's fire out and lights it again,
--   Escape (or the console's "exit") ends the game.
-- The developer keys (` console, F2 frame rate, F3 frame limiter, F4
-- wireframe, F5 debug views, F7 next camera, F8 statistics pages, F10
-- script debugger) are the engine's own.
--
-- Without a display (scripts/run-demo.sh headless) the car drives itself
-- round the crates while the camera circles it; after ORV_DEMO_SECONDS
-- the game saves a screenshot to ORV_DEMO_SCREENSHOT and ends.
source("dataS/scripts/car.lua")
source("dataS/scripts/walker.lua")
source("dataS/scripts/view.lua")

local SCENE_FILE = "shared/scenes/demo.oxs"
local AMBIENT_FILE = "shared/sounds/ambient.ogg"

local runSeconds = tonumber(os.getenv("ORV_DEMO_SECONDS") or "")
local screenshot = os.getenv("ORV_DEMO_SCREENSHOT")
local autopilot = runSeconds ~= nil

local elapsed = 0
local frames = 0
local frameMs = 16
local nextReport = 0

local scene = 0
local car, walker, view, rain, fire, ground
local driving = true
local raining = false
local burning = true
local travelled = 0
local lastX, lastZ

-- Keys held down, by SDL key symbol.
local held = {}
local KEY = {W = 119, A = 97, S = 115, D = 100, E = 101, F = 102, R = 114}

local function log(text)
    General.callIfBound("print", "Demo: " .. text)
end

-- -1, 0 or 1 from a pair of keys (and their arrow-key twins).
local function axis(positive, positiveArrow, negative, negativeArrow)
    local value = 0
    if held[positive] or held[positiveArrow] then value = value + 1 end
    if held[negative] or held[negativeArrow] then value = value - 1 end
    return value
end

-- The scene below the renderer's root, seen through its camera, with
-- shadows on: the sun's map and the lamp's spot map. The low performance
-- class (software rasterisers among them) switches shadow maps off; the
-- demo keeps them at the normal size.
local function loadScene()
    scene = loadOXSFile(SCENE_FILE)
    if scene == 0 then
        log("scene " .. SCENE_FILE .. " did not load")
        return false
    end
    link(getRootNode(), scene)
    setAmbientColor(0.3, 0.3, 0.35)
    if getShadowQuality() == 0 then
        setShadowQuality(1)
    end
    local camera = getChild(scene, "DemoCamera")
    if camera then
        setCamera(camera)
        view = DemoView.create(camera, 7, 3)
    end
    car = DemoCar.create(scene)
    walker = DemoWalker.create(scene)
    rain = getChild(scene, "Rain")
    ground = getChild(scene, "Ground")
    -- The fire's particle system is the geometry of the LampFire shape.
    local lamp = getChild(scene, "Lamp")
    local fireShape = lamp and getChild(lamp, "LampFire")
    fire = fireShape and getGeometry(fireShape)
    return true
end

-- A soft wind that loops for as long as the demo runs (made by
-- tools/soundgen, streamed from disk).
local function startAmbient()
    local ambient = createStreamedSample("Ambient")
    loadStreamedSample(ambient, AMBIENT_FILE)
    setStreamedSampleVolume(ambient, 0.6)
    if getStreamedSampleVolume(ambient) == 0 then
        log("ambient sound " .. AMBIENT_FILE .. " is silent (no sound device or no file)")
        return
    end
    playStreamedSample(ambient, 0)
end

local function setRain(on)
    raining = on
    if rain then
        setVisibility(rain, on)
    end
    log(on and "rain on" or "rain off")
end

-- The fire's particle system stops making flames (those alive burn out)
-- or starts again.
local function setFire(on)
    if not fire or fire == 0 then
        log("the lamp has no fire")
        return
    end
    burning = on
    setEmittingState(fire, on)
    log(on and "fire lit" or "fire out")
end

-- Out of the car the walker appears beside the driver's door; back in, the
-- car is driven again. The camera follows whichever is driven.
local function switchMode()
    if not car or not walker then
        return
    end
    driving = not driving
    if driving then
        log("back in the car")
    else
        DemoCar.park(car)
        -- Standing on the ground there: the capsule's middle 0.55 m up.
        local x, y, z, heading = DemoCar.doorPosition(car)
        if ground then
            y = getTerrainHeightAtWorldPos(ground, x, y, z) or y
        end
        DemoWalker.placeAt(walker, x, y + 0.6, z, heading)
        log("walking")
    end
end

-- The self-driving path: a circle of 5.2 m round a point a little south of
-- the crates, on which the car starts (facing along it). It is wider than
-- the car's tightest turn at cruising speed (about 4.5 m), clear of the
-- lamp post, the crate beside it, the walker and the crates in the middle,
-- and stays on the flat middle of the terrain. The car aims at a point a
-- little ahead on the circle, as a driver would, and keeps to a cruising
-- speed at which it holds the line instead of sliding wide.
local PATH_X, PATH_Z, PATH_RADIUS = -0.5, -1.5, 5.2
local CRUISE_SPEED = 3.5  -- m/s
local function autopilotSteer()
    local x, _, z = getWorldTranslation(car.node)
    local ahead = math.atan2(z - PATH_Z, x - PATH_X) + 0.6
    local tx, tz = PATH_X + math.cos(ahead) * PATH_RADIUS, PATH_Z + math.sin(ahead) * PATH_RADIUS
    local lx, _, lz = worldToLocal(car.node, tx, 0, tz)
    return General.clamp(math.atan2(lx, lz) * 2, -1, 1)
end

-- Whatever the path, something can end up in the way (a crate pushed about,
-- the walker left on the road): a car that has made less than half a metre
-- of headway in a second and a half backs off for a second with the wheels
-- turned the other way, then goes on round the path.
local STUCK_MS, STUCK_METRES, BACK_OFF_MS = 1500, 0.5, 1000
local headway = {x = 0, z = 0, ms = 0}
local backingOff = 0

local function resetHeadway()
    local x, _, z = getWorldTranslation(car.node)
    headway.x, headway.z, headway.ms = x, z, 0
end

local function autopilotDrive(frameTime)
    local steer = autopilotSteer()
    -- A second to let the crates fall, then off round the path.
    if elapsed <= 1000 then
        resetHeadway()
        return 0, steer
    end
    if backingOff > 0 then
        backingOff = backingOff - frameTime
        if backingOff <= 0 then
            resetHeadway()
        end
        return -0.7, -steer
    end
    local x, _, z = getWorldTranslation(car.node)
    headway.ms = headway.ms + frameTime
    if math.sqrt((x - headway.x) ^ 2 + (z - headway.z) ^ 2) >= STUCK_METRES then
        resetHeadway()
    elseif headway.ms >= STUCK_MS then
        backingOff = BACK_OFF_MS
        log("the car is stuck: backing off")
        return -0.7, -steer
    end
    return car.speed < CRUISE_SPEED and 0.7 or 0, steer
end

local function report()
    local x, y, z = getWorldTranslation(car.node)
    log(string.format("car at %.2f %.2f %.2f, %.1f m/s, %.1f m driven", x, y, z, car.speed, travelled))
end

-- The frame rate over the whole run, for measuring the demo headless.
local function reportFrameRate()
    log(string.format("%d frames in %.1f s: %.1f frames a second", frames, elapsed / 1000,
                      frames * 1000 / math.max(elapsed, 1)))
end

function init()
    setCaption("Orvane demo")
    if loadScene() and car then
        local x, y, z = getWorldTranslation(car.node)
        lastX, lastZ = x, z
        log(string.format("car starts at %.2f %.2f %.2f", x, y, z))
    end
    startAmbient()
    General.callIfBound("print", "Demo game started")
end

function update(frameTime)
    elapsed = elapsed + frameTime
    frames = frames + 1
    frameMs = 0.9 * frameMs + 0.1 * frameTime

    if car then
        if driving then
            local throttle, steer
            if autopilot then
                throttle, steer = autopilotDrive(frameTime)
                -- Halfway round the weather turns.
                if not raining and elapsed > runSeconds * 500 then
                    setRain(true)
                end
            else
                throttle = axis(KEY.W, Input.KEY_UP, KEY.S, Input.KEY_DOWN)
                steer = axis(KEY.A, Input.KEY_LEFT, KEY.D, Input.KEY_RIGHT)
            end
            DemoCar.drive(car, throttle, steer, frameTime)
        end
        DemoCar.updateWheels(car, frameTime)
        if DemoCar.recover(car, frameTime) then
            log("the car is back on its wheels")
        end
        local x, _, z = getWorldTranslation(car.node)
        travelled = travelled + math.sqrt((x - lastX) ^ 2 + (z - lastZ) ^ 2)
        lastX, lastZ = x, z
        -- Headless the log gets where the car is every five seconds (every
        -- log line shows in the console too: a player's console stays clear).
        if autopilot and elapsed >= nextReport then
            report()
            nextReport = nextReport + 5000
        end
    end
    if walker and not driving then
        DemoWalker.move(walker, axis(KEY.W, Input.KEY_UP, KEY.S, Input.KEY_DOWN),
                        axis(KEY.A, Input.KEY_LEFT, KEY.D, Input.KEY_RIGHT), frameTime)
    end

    if view then
        if driving and car then
            -- Headless the camera swings from behind the car round to its
            -- right, the outside of the path, so that the last picture sees
            -- the car side on with the crates, the lamp and the pond behind.
            local angle = 0
            if autopilot then
                angle = -math.min(1, elapsed / (runSeconds * 1000)) * 1.4
            end
            DemoView.follow(view, car.node, angle, frameTime)
        elseif walker then
            -- The controller's group never turns (its figure does): the
            -- camera goes round to behind where the walker faces.
            DemoView.follow(view, walker.node, walker.heading, frameTime)
        end
    end

    if runSeconds and elapsed >= runSeconds * 1000 then
        if car then
            report()
        end
        reportFrameRate()
        if screenshot then
            saveScreenshot(screenshot)
        end
        requestExit()
    end
end

-- The text over the scene: the title and the state in the top right corner
-- (the statistics pages, F8, use the top left; the engine's frame-rate
-- text, F2, the last tenth of the top line, so the title ends before it),
-- the keys along the bottom.
-- Sizes are fractions of the screen height. The font's strokes are 3 image
-- pixels on a 16-pixel cell, so on the 600-pixel-high window these sizes
-- draw them 4 and 3 screen pixels wide: sharp, not smeared.
local TITLE = 64 / 3 / 600
local BODY = 16 / 600
local ALIGN_LEFT, ALIGN_CENTER, ALIGN_RIGHT = 0, 1, 2
function draw()
    setTextAlignment(ALIGN_RIGHT)
    setTextColor(1, 0.75, 0.25, 1)
    renderText(0.88, 0.95, TITLE, "ORVANE DEMO")
    setTextColor(1, 1, 1, 1)
    local status = "WALKING"
    if driving then
        status = string.format("DRIVING %d KM/H", math.floor(math.abs(car and car.speed or 0) * 3.6 + 0.5))
    end
    renderText(0.98, 0.91, BODY, string.format("%s%s   %d FPS", raining and "RAIN   " or "", status,
                                                   math.floor(1000 / frameMs + 0.5)))
    setTextAlignment(ALIGN_CENTER)
    setTextColor(1, 1, 0.45, 1)
    renderText(0.5, 0.065, BODY, "WASD OR ARROWS DRIVE   E WALK/DRIVE   R RAIN   F FIRE")
    renderText(0.5, 0.025, BODY, "` CONSOLE   F2 FPS   F8 STATS   ESC QUITS")
    setTextAlignment(ALIGN_LEFT)
end

-- The script hears every key, also those typed into the console: while the
-- console is open (` opens and closes it with the developer controls on,
-- the demo's setting) the game keys are left alone.
local KEY_BACKQUOTE = 96
local consoleOpen = false

function keyEvent(character, symbol, modifiers, isDown)
    if symbol == KEY_BACKQUOTE then
        if isDown then
            consoleOpen = not consoleOpen
            held = {}
        end
        return
    end
    if consoleOpen and symbol ~= Input.KEY_ESCAPE then
        return
    end
    held[symbol] = isDown or nil
    if not isDown then
        return
    end
    if symbol == Input.KEY_ESCAPE then
        requestExit()
    elseif symbol == KEY.E then
        switchMode()
    elseif symbol == KEY.R then
        setRain(not raining)
    elseif symbol == KEY.F then
        setFire(not burning)
    end
end
