-- The demo's camera: it follows a target from behind and above, easing
-- after it so that turns and bumps look smooth, and always looks at it.
DemoView = {}

-- camera: the scene's camera node; distance and height in metres.
function DemoView.create(camera, distance, height)
    return {camera = camera, distance = distance, height = height, x = nil, y = 0, z = 0}
end

-- Follows the node from `angle` radians round its back (0 right behind,
-- pi/2 its left side); frameTime in ms.
function DemoView.follow(view, node, angle, frameTime)
    local tx, ty, tz = getWorldTranslation(node)
    local fx, _, fz = localDirectionToWorld(node, 0, 0, 1)
    if not tx or not fx then
        return
    end
    -- The node's heading on the ground, turned by the angle.
    local heading = math.atan2(fx, fz) + angle
    local wx = tx - math.sin(heading) * view.distance
    local wz = tz - math.cos(heading) * view.distance
    local wy = ty + view.height
    if view.x == nil then
        view.x, view.y, view.z = wx, wy, wz
    else
        local ease = math.min(1, frameTime / 300)
        view.x = view.x + (wx - view.x) * ease
        view.y = view.y + (wy - view.y) * ease
        view.z = view.z + (wz - view.z) * ease
    end
    DemoView.place(view, view.x, view.y, view.z, tx, ty + 0.5, tz)
end

-- The camera at (x, y, z) looking at (lx, ly, lz): it looks along its -z.
function DemoView.place(view, x, y, z, lx, ly, lz)
    setTranslation(view.camera, x, y, z)
    setDirection(view.camera, x - lx, y - ly, z - lz, 0, 1, 0)
end
