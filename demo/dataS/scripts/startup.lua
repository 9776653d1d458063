-- The demo game: a title, the frame time, the logical axes and the last key,
-- drawn as text every frame. Escape (or the console's "exit") ends it.
local elapsed = 0
local frames = 0
local lastKey = "none"
local mouse = "none"
-- A headless run (scripts/run-demo.sh without a display) stops by itself
-- after this many seconds and saves a screenshot first.
local runSeconds = tonumber(os.getenv("ORV_DEMO_SECONDS") or "")
local screenshot = os.getenv("ORV_DEMO_SCREENSHOT")

function init()
    setCaption("Orvane demo")
    General.callIfBound("print", "Demo game started")
end

function update(frameTime)
    elapsed = elapsed + frameTime
    frames = frames + 1
    if runSeconds and elapsed >= runSeconds * 1000 then
        if screenshot then
            saveScreenshot(screenshot)
        end
        requestExit()
    end
end

function draw()
    setTextColor(1, 1, 1, 1)
    setTextBold(true)
    renderText(0.05, 0.9, 0.05, "ORVANE DEMO")
    setTextBold(false)
    setTextColor(0.6, 0.9, 1, 1)
    renderText(0.05, 0.8, 0.03, string.format("TIME %.1f S  FRAMES %d", elapsed / 1000, frames))
    renderText(0.05, 0.74, 0.03, string.format("AXES %.0f %.0f", getInputAxis(0), getInputAxis(1)))
    renderText(0.05, 0.68, 0.03, "LAST KEY " .. lastKey .. "  MOUSE " .. mouse)
    setTextColor(1, 1, 0.4, 1)
    renderText(0.05, 0.1, 0.025, "WASD MOVES  ` CONSOLE  F8 STATS  ESC QUITS")
end

function keyEvent(character, symbol, modifiers, isDown)
    if isDown then
        lastKey = tostring(symbol)
        if symbol == Input.KEY_ESCAPE then
            requestExit()
        end
    end
end

function mouseEvent(x, y, isDown, isUp, button)
    if isDown then
        mouse = string.format("%d AT %.2f %.2f", button, x, y)
    end
end
