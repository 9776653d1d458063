-- The demo game: the demo scene (a terrain, crates, a lamp and a sun) seen
-- through its own camera, with a title, the frame rate, the logical axes and
-- the last key and mouse button drawn as text every frame. Escape (or the
-- console's "exit") ends it.
local elapsed = 0
local frames = 0
local frameMs = 16
local lastKey = "none"
local mouse = "none"
-- A headless run (scripts/run-demo.sh without a display) stops by itself
-- after this many seconds and saves a screenshot first.
local runSeconds = tonumber(os.getenv("ORV_DEMO_SECONDS") or "")
local screenshot = os.getenv("ORV_DEMO_SCREENSHOT")

-- Text sizes are fractions of the screen height. The font's pixels are 3
-- image pixels on a 16-pixel cell, so on the 600-pixel-high demo window
-- these sizes draw them 6, 4 and 3 screen pixels wide: sharp, not smeared.
local TITLE = 32 / 600
local BODY = 64 / 3 / 600
local SMALL = 16 / 600
local ALIGN_LEFT, ALIGN_CENTER = 0, 1

local SCENE_FILE = "shared/scenes/demo.oxs"
local scene = 0
local smallCrate = nil

-- Loads the scene below the renderer's root and looks through the scene's
-- camera. Without the scene the demo still shows its text.
local function loadScene()
    scene = loadOXSFile(SCENE_FILE)
    if scene == 0 then
        General.callIfBound("print", "Demo scene " .. SCENE_FILE .. " did not load")
        return
    end
    link(getRootNode(), scene)
    local camera = getChild(scene, "DemoCamera")
    if camera then
        setCamera(camera)
    end
    local props = getChild(scene, "Props")
    if props then
        smallCrate = getChild(props, "SmallCrate")
    end
    setAmbientColor(0.25, 0.25, 0.3)
    -- The sun's shadow is part of the scene: the low performance class
    -- (software rasterisers among them) switches shadow maps off, the demo
    -- keeps them at the normal size.
    if getShadowQuality() == 0 then
        setShadowQuality(1)
    end
end

-- A soft wind that loops for as long as the demo runs (made by
-- tools/soundgen, streamed from disk).
local AMBIENT_FILE = "shared/sounds/ambient.ogg"
local ambient = nil

local function startAmbient()
    ambient = createStreamedSample("Ambient")
    loadStreamedSample(ambient, AMBIENT_FILE)
    setStreamedSampleVolume(ambient, 0.6)
    if getStreamedSampleVolume(ambient) == 0 then
        General.callIfBound("print", "Ambient sound " .. AMBIENT_FILE .. " is silent (no sound device or no file)")
        return
    end
    playStreamedSample(ambient, 0)
end

function init()
    setCaption("Orvane demo")
    loadScene()
    startAmbient()
    General.callIfBound("print", "Demo game started")
end

function update(frameTime)
    elapsed = elapsed + frameTime
    frames = frames + 1
    frameMs = 0.9 * frameMs + 0.1 * frameTime
    if smallCrate then
        -- One turn every six seconds.
        setRotation(smallCrate, 0, elapsed / 6000 * 2 * math.pi, 0)
    end
    if runSeconds and elapsed >= runSeconds * 1000 then
        if screenshot then
            saveScreenshot(screenshot)
        end
        requestExit()
    end
end

local function line(y, label, value)
    setTextColor(0.55, 0.8, 1, 1)
    renderText(0.08, y, BODY, label)
    setTextColor(1, 1, 1, 1)
    renderText(0.36, y, BODY, value)
end

function draw()
    setTextAlignment(ALIGN_CENTER)
    setTextColor(1, 0.75, 0.25, 1)
    renderText(0.5, 0.84, TITLE, "ORVANE ENGINE")
    setTextColor(0.7, 0.7, 0.7, 1)
    renderText(0.5, 0.77, SMALL, "DEMO GAME - LUA SCRIPTS ON OPENGL")
    setTextAlignment(ALIGN_LEFT)

    line(0.62, "FRAME RATE", string.format("%d FPS", math.floor(1000 / frameMs + 0.5)))
    line(0.56, "RUNNING", string.format("%.1f S, %d FRAMES", elapsed / 1000, frames))
    line(0.50, "AXES", string.format("%.0f %.0f", getInputAxis(0), getInputAxis(1)))
    line(0.44, "LAST KEY", lastKey)
    line(0.38, "MOUSE", mouse)

    setTextAlignment(ALIGN_CENTER)
    setTextColor(1, 1, 0.45, 1)
    renderText(0.5, 0.08, SMALL, "WASD MOVES   ` CONSOLE   F2 FPS   F8 STATS   ESC QUITS")
    setTextAlignment(ALIGN_LEFT)
end

function keyEvent(character, symbol, modifiers, isDown)
    if isDown then
        if character >= 33 and character < 127 then
            lastKey = string.format("%s (%d)", string.upper(string.char(character)), symbol)
        else
            lastKey = tostring(symbol)
        end
        if symbol == Input.KEY_ESCAPE then
            requestExit()
        end
    end
end

function mouseEvent(x, y, isDown, isUp, button)
    if isDown then
        mouse = string.format("BUTTON %d AT %.2f %.2f", button, x, y)
    end
end
