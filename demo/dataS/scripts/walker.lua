-- The demo walker: a transform group from the scene file moved by a
-- character controller, a capsule that slides along walls, climbs small
-- steps and pushes the crates. The script gives it gravity and turns its
-- figure (a body and a head) to face where it walks. The script never
-- moves or turns the controller's own group except to put it somewhere
-- new: any change of that group's place is taken as a teleport.
DemoWalker = {}

local RADIUS = 0.25
local HEIGHT = 0.6         -- the capsule's middle part: 1.1 m with the caps
local STEP = 0.3           -- the highest step it climbs
local SLOPE = 45           -- degrees; steeper ground is a wall
local SKIN = 0.02
local ALL_GROUPS = 255
local PUSH = 20000         -- how hard it shoves dynamic bodies
local WALK_SPEED = 3       -- m/s
local TURN_SPEED = 2.5     -- radians a second
local GRAVITY = 9.81

function DemoWalker.create(scene)
    local node = getChild(scene, "Walker")
    if not node then
        return nil
    end
    local controller = createCCT(node, RADIUS, HEIGHT, STEP, SLOPE, SKIN, ALL_GROUPS, PUSH)
    if not controller or controller < 0 then
        return nil
    end
    return {node = node, figure = getChild(node, "WalkerFigure"), controller = controller, heading = 0, fall = 0}
end

-- Puts the walker at (x, y, z) facing `heading` (radians from +z towards +x).
function DemoWalker.placeAt(walker, x, y, z, heading)
    setTranslation(walker.node, x, y, z)
    walker.heading = heading
    walker.fall = 0
end

-- forward and turn from -1 to 1 (turn 1 turns left); frameTime in ms.
function DemoWalker.move(walker, forward, turn, frameTime)
    local seconds = frameTime / 1000
    walker.heading = walker.heading + turn * TURN_SPEED * seconds
    -- Falling speed grows until the controller reports ground below.
    local _, _, onGround = getCCTCollisionFlags(walker.controller)
    if onGround then
        walker.fall = 0.5
    else
        walker.fall = math.min(walker.fall + GRAVITY * seconds, 20)
    end
    local step = forward * WALK_SPEED * seconds
    moveCCT(walker.controller, math.sin(walker.heading) * step, -walker.fall * seconds,
            math.cos(walker.heading) * step, ALL_GROUPS)
    if walker.figure then
        setRotation(walker.figure, 0, walker.heading, 0)
    end
end
