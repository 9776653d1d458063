-- The demo car: a dynamic body from the scene file (its physics hull is the
-- body mesh, its mass comes from the file's density) carried by four wheel
-- shapes this script adds. The back wheels drive, the front wheels steer;
-- the wheel meshes are plain child shapes turned every frame to follow the
-- physics wheels. The engine sound is an audio-source node on the car whose
-- pitch rises with the speed.
DemoCar = {}

-- Wheel mounts in the body's frame (metres; +z is the front, +x the left).
local WHEELS = {
    {name = "WheelBackLeft", x = 0.85, z = -1.1, driven = true},
    {name = "WheelBackRight", x = -0.85, z = -1.1, driven = true},
    {name = "WheelFrontLeft", x = 0.85, z = 1.1, steered = true},
    {name = "WheelFrontRight", x = -0.85, z = 1.1, steered = true},
}
local MOUNT_Y = -0.25     -- the underside of the body
local RADIUS = 0.35
local TRAVEL = 0.3        -- suspension travel
local SPRING = 9000       -- N/m: about 6 cm of sag under the 205 kg body
local DAMPER = 1000
local WHEEL_MASS = 10
local MOTOR = 180         -- Nm on each driven wheel at full throttle
local BRAKE = 600         -- Nm on every wheel when braking
local ROLL_BRAKE = 20     -- Nm that slow a car left to roll
local MAX_STEER = 0.6     -- radians: a turning circle of about 9 m
local MAX_SPEED = 9       -- m/s, the motor stops pushing above it
local OVERTURNED_MS = 2000 -- on its side or roof this long: put back up

-- Finds the car in the loaded scene and adds its wheels; nil without one.
function DemoCar.create(scene)
    local node = getChild(scene, "Car")
    if not node then
        return nil
    end
    local car = {node = node, wheels = {}, steer = 0, speed = 0}
    for i, mount in ipairs(WHEELS) do
        local wheel = {
            id = createWheelShape(node, mount.x, MOUNT_Y, mount.z, RADIUS, TRAVEL, SPRING, DAMPER, WHEEL_MASS),
            mesh = getChild(node, mount.name),
            driven = mount.driven,
            steered = mount.steered,
            spin = 0,
        }
        car.wheels[i] = wheel
    end
    -- The engine's sample: its pitch follows the speed.
    local engine = getChild(node, "CarEngine")
    if engine then
        car.engineSample = getAudioSourceSample(engine)
    end
    return car
end

-- The speed along the car's own forward axis, in m/s (negative reversing).
function DemoCar.forwardSpeed(car)
    local vx, vy, vz = getLinearVelocity(car.node)
    local fx, fy, fz = localDirectionToWorld(car.node, 0, 0, 1)
    if not vx or not fx then
        return 0
    end
    return vx * fx + vy * fy + vz * fz
end

-- throttle and steer from -1 to 1 (steer 1 turns left). Pressing against
-- the direction of travel brakes first, then reverses.
function DemoCar.drive(car, throttle, steer, frameTime)
    local speed = car.speed
    local motor, brake = 0, 0
    if throttle ~= 0 and speed * throttle < -0.5 then
        brake = BRAKE * math.abs(throttle)
    elseif throttle ~= 0 then
        if math.abs(speed) < MAX_SPEED then
            motor = MOTOR * throttle
        end
    else
        brake = ROLL_BRAKE
    end
    -- Steering eases towards the wanted angle instead of jumping.
    local wanted = General.clamp(steer, -1, 1) * MAX_STEER
    car.steer = car.steer + (wanted - car.steer) * math.min(1, frameTime / 150)
    for _, wheel in ipairs(car.wheels) do
        setWheelShapeProps(car.node, wheel.id, wheel.driven and motor or 0, brake,
                           wheel.steered and car.steer or 0)
    end
end

-- Turns the wheel meshes to where the physics wheels are: the hub's height
-- on its spring, the spin of the axle and the steering angle.
function DemoCar.updateWheels(car, frameTime)
    -- Read every frame, driven or parked, so that what the HUD, the engine
    -- sound and the log show is this frame's speed.
    car.speed = DemoCar.forwardSpeed(car)
    -- The wheels are made at the first physics step after create: until
    -- then there is nothing to read.
    if not car.stepped then
        car.stepped = true
        return
    end
    for _, wheel in ipairs(car.wheels) do
        if wheel.mesh then
            local x, y, z = getWheelShapePosition(car.node, wheel.id)
            if x then
                setTranslation(wheel.mesh, x, y, z)
            end
            local degreesPerSecond = getWheelShapeAxleSpeed(car.node, wheel.id) or 0
            wheel.spin = (wheel.spin + math.rad(degreesPerSecond) * frameTime / 1000) % (2 * math.pi)
            setRotation(wheel.mesh, wheel.spin, wheel.steered and car.steer or 0, 0)
        end
    end
    if car.engineSample then
        setSamplePitch(car.engineSample, 0.8 + math.min(1.2, math.abs(car.speed) * 0.12))
    end
end

-- Holds the car where it is (when the player gets out).
function DemoCar.park(car)
    for _, wheel in ipairs(car.wheels) do
        setWheelShapeProps(car.node, wheel.id, 0, BRAKE, 0)
    end
    car.steer = 0
end

-- A point on the ground beside the driver's door (the car's left), in
-- world space, and the car's heading (radians from +z towards +x).
function DemoCar.doorPosition(car)
    local x, y, z = localToWorld(car.node, 1.6, 0, 0)
    local fx, _, fz = localDirectionToWorld(car.node, 0, 0, 1)
    return x, y, z, math.atan2(fx, fz)
end

-- A car on its side or roof for two seconds (or fallen off the world) is
-- put back on its wheels a little above where it lies, facing its way.
-- Moving a body's node moves the body itself: it starts again at rest.
-- Returns true when it did.
function DemoCar.recover(car, frameTime)
    local _, upY = localDirectionToWorld(car.node, 0, 1, 0)
    local x, y, z = getWorldTranslation(car.node)
    if not upY or not x then
        return false
    end
    if upY < 0.3 or y < -20 then
        car.overturned = (car.overturned or 0) + frameTime
    else
        car.overturned = 0
    end
    if car.overturned < OVERTURNED_MS then
        return false
    end
    car.overturned = 0
    local fx, _, fz = localDirectionToWorld(car.node, 0, 0, 1)
    if y < -20 then
        x, y, z = 0, 0, -4
    end
    setTranslation(car.node, x, y + 1.5, z)
    setRotation(car.node, 0, math.atan2(fx, fz), 0)
    return true
end
