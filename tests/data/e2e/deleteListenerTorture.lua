-- The delete-listener torture: delete listeners on every kind of node that an
-- engine object holds, whose functions drive those holders while the node
-- is dying. Round after round a scene is loaded (a terrain with a foliage
-- and a detail layer, a particle system with an emitter shape, an animated
-- hip and knee that a skinned shape uses as bones, bodies with a joint, a
-- cart with a wheel, a walker with a character controller, a trigger, a
-- lamp, a camera) and an audio source is made; every one of them gets a
-- listener, and then they are deleted in a random order, now and then the
-- whole scene at once. A listener queries, sets, clones, poses, plays,
-- steps, deletes a holder, links and relinks; and it checks that no holder
-- still hands out the dying node. Rounds run in init (no simulation yet), in
-- frames with the simulation stopped and in frames with it running.
--
-- The test prepends TORTURE_SEED (and may set TORTURE_ROUNDS). The script
-- reports on the log: "torture: broken ..." for anything a script can see
-- gone wrong, and one "torture: done, ..." line at the end with its counts
-- and, per kind of node, how many of its listeners ran; then it asks to
-- exit, and the run must end with code 0.

local SEED = rawget(_G, "TORTURE_SEED") or 1
local ROUNDS = rawget(_G, "TORTURE_ROUNDS") or 36
local INIT_ROUNDS = 4
local MAX_DEPTH = 2

math.randomseed(SEED)

local KINDS = {"terrain", "foliage", "detail", "emitter", "fire", "animated", "bone", "skin", "audio", "body",
               "joint", "wheels", "controller", "trigger", "light", "camera"}
local counts = {rounds = 0, stopped = 0, running = 0, listened = 0, heard = 0, actions = 0, triggered = 0}
local heardByKind = {}
for _, kind in ipairs(KINDS) do heardByKind[kind] = 0 end

local f            -- the round's fixture
local depth = 0
local keepRoot, keepCamera
local finished = false

local function report(text)
    testLog(text)
end

local function broken(text)
    report("torture: broken: " .. text)
end

-- A call whose target may be dying or gone: the engine refuses it with a
-- log line and no value, and never raises into the script.
local function try(fn, ...)
    counts.actions = counts.actions + 1
    local results = {pcall(fn, ...)}
    if not results[1] then
        broken("a call raised: " .. tostring(results[2]))
        return nil
    end
    return unpack(results, 2)
end

local function pick(list)
    return list[math.random(#list)]
end

-- --- what the listeners do ----------------------------------------------

local actions = {}

function actions.query(victim)
    try(getDensityParallelogram, f.foliage, -16, -16, 15, 0, 0, 15, 0, 1)
    try(getDensityRegion, f.detail, 0, 0, 8, 8, 0, 1)
    try(getDensityRegionWorld, f.detail, -16, -16, 16, 16, 0, 1)
    try(getTerrainHeightAtWorldPos, f.land, 1, 5, 1)
    try(getEmitterShape, f.system)
    try(getAnimTrackTime, f.set, 0)
    try(getWheelShapeAxleSpeed, f.cart, f.wheel or 0)
    try(getWheelShapePosition, f.cart, f.wheel or 0)
    try(getCCTCollisionFlags, f.cct or 0)
    try(getCamera)
    try(getSampleVolume, f.sample)
    if depth < MAX_DEPTH then
        depth = depth + 1
        try(raycastAll, (math.random() - 0.5) * 8, 10, (math.random() - 0.5) * 8, 0, -1, 0, "tortureTold", 50)
        try(overlapSphere, 0, 1, 0, 4 + math.random() * 4, "tortureTold")
        depth = depth - 1
    end
end

function actions.set(victim)
    try(setDensityParallelogram, f.foliage, -8, -8, 4, 0, 0, 4, 0, 1, math.random(0, 1))
    try(setDensityParallelogram, f.detail, -8, -8, 4, 0, 0, 4, 0, 1, math.random(0, 1))
    -- The dying node itself, then a live one.
    try(setEmitterShape, f.system, victim)
    try(setEmitterShape, f.system, pick({f.torch, f.crate, f.cart}))
    try(setCamera, victim)
    try(setCamera, math.random(2) == 1 and f.eye or keepCamera)
    try(setLightRange, f.lamp, 2 + math.random() * 8)
    try(setWheelShapeProps, f.cart, f.wheel or 0, 5, 0, 0.2)
    try(setJointDrive, f.door, 10, 0, 1, 0)
    try(setAnimTrackBlendWeight, f.set, 0, math.random())
    try(setTranslation, f.torch, -2 + math.random(), 1, -2)
end

function actions.clone(victim)
    for _, source in ipairs({f.fireNode, f.hip, f.cart, f.torch}) do
        if math.random(2) == 1 then
            local copy = try(clone, source, true, false)
            if type(copy) == "number" and copy ~= 0 then f.copies[#f.copies + 1] = copy end
        end
    end
    local copy = try(clone, victim, true, false)
    if type(copy) == "number" and copy ~= 0 then
        broken("a dying node was cloned: " .. tostring(victim))
        f.copies[#f.copies + 1] = copy
    end
end

function actions.pose(victim)
    try(assignAnimTrackClip, f.set, 0, 0)
    try(enableAnimTrack, f.set, 0)
    try(setAnimTrackTime, f.set, 0, math.random() * 1000, true)
end

function actions.play(victim)
    try(playSample, f.sample, 0, 1, 0)
    try(setSampleVolume, f.sample, math.random())
    if math.random(2) == 1 then try(stopSample, f.sample) end
end

function actions.step(victim)
    try(moveCCT, f.cct or 0, 0.1, -0.05, 0, 0xffff)
    try(extraUpdatePhysics, 16)
    try(addForce, f.cart, 0, 5, 0, 0, 0, 0, false)
end

function actions.deleteHolder(victim)
    local holder = pick({"fireNode", "foliage", "detail", "land", "source", "skin", "cart", "gate", "joint", "cct"})
    if holder == "joint" then
        if f.joint then try(removeJoint, f.joint) f.joint = nil end
    elseif holder == "cct" then
        if f.cct then try(removeCCT, f.cct) f.cct = nil end
    else
        try(delete, f[holder])
    end
end

function actions.link(victim)
    -- The groups out from under their terrain and back; the dying node
    -- somewhere (refused).
    try(link, f.scene, pick({f.foliage, f.detail}))
    try(link, f.land, pick({f.foliage, f.detail}))
    try(link, f.scene, victim)
    try(link, victim, f.torch)
    try(unlink, pick({f.foliage, f.detail, f.torch}))
    try(link, f.scene, f.torch)
end

local ACTION_NAMES = {"query", "set", "clone", "pose", "play", "step", "deleteHolder", "link"}

-- No holder may still hand out the dying node once its listeners run.
local function checkLetGo(victim)
    local shape = try(getEmitterShape, f.system)
    if shape == victim then broken("the particle system still has its dying emitter " .. victim) end
    local camera = try(getCamera)
    if camera == victim then broken("the renderer still has its dying camera " .. victim) end
    if victim == f.land then
        for _, group in ipairs({f.foliage, f.detail}) do
            local sum, count = try(getDensityParallelogram, group, -16, -16, 15, 0, 0, 15, 0, 1)
            if (sum ~= nil and sum ~= 0) or (count ~= nil and count ~= 0) then
                broken("a group reads the dying terrain: " .. tostring(sum) .. " " .. tostring(count))
            end
        end
    end
end

-- The delete listeners' target: {id = ..., kind = ...}; the engine calls
-- the function of that name in it.
local Listened = {}
Listened.__index = Listened

function Listened:tortureGone()
    if finished or f == nil or f.dropped then return end
    counts.heard = counts.heard + 1
    heardByKind[self.kind] = heardByKind[self.kind] + 1
    checkLetGo(self.id)
    for _, name in ipairs(ACTION_NAMES) do
        if math.random() < 0.6 then actions[name](self.id) end
    end
end

function tortureTold(id)
    if math.random() < 0.2 then try(delete, id) end
    return math.random() < 0.8
end

function tortureTriggered(target, ...)
    counts.triggered = counts.triggered + 1
    if f ~= nil and not f.dropped and math.random() < 0.3 then try(delete, pick({f.partner, f.gate, f.crate})) end
end

-- --- a round ------------------------------------------------------------

local function listen(id, kind)
    if type(id) == "number" and id ~= 0 and pcall(addDeleteListener, id, "tortureGone", setmetatable({id = id, kind = kind}, Listened)) then
        counts.listened = counts.listened + 1
        f.listened[#f.listened + 1] = id
    end
end

local function makeFixture()
    f = {copies = {}, listened = {}}
    local scene = loadOXSFile("scenes/deleteListenerTorture.oxs")
    if not scene or scene == 0 then
        broken("the scene did not load")
        return false
    end
    f.scene = scene
    link(getRootNode(), scene)
    f.land = getChild(scene, "Land")
    f.foliage = getChild(f.land, "Tufts")
    f.detail = getChild(f.land, "Moss")
    f.hip = getChild(scene, "Hip")
    f.knee = getChild(f.hip, "Knee")
    f.crate = getChild(f.hip, "Crate")
    f.skin = getChild(scene, "Skin")
    f.partner = getChild(scene, "Partner")
    f.door = getChild(scene, "Door")
    f.cart = getChild(scene, "Cart")
    f.walker = getChild(scene, "Walker")
    f.gate = getChild(scene, "Gate")
    f.torch = getChild(scene, "Torch")
    f.fireNode = getChild(scene, "Fire")
    f.lamp = getChild(scene, "Lamp")
    f.eye = getChild(scene, "Eye")
    f.system = getGeometry(f.fireNode)
    f.set = getAnimCharacterSet(f.hip)
    setEmitterShape(f.system, f.torch)
    if getEmitterShape(f.system) ~= f.torch then
        local names = {}
        for i = 0, getNumOfChildren(scene) - 1 do names[#names + 1] = getName(getChildAt(scene, i)) end
        broken("the emitter was not set: " .. tostring(f.fireNode) .. " " .. tostring(f.system) .. " "
               .. table.concat(names, ","))
    end
    f.source = createAudioSource("tortureHum", "sounds/hum.ogg", 10, 1, 1, 0)
    if f.source and f.source ~= 0 then
        link(scene, f.source)
        f.sample = getAudioSourceSample(f.source)
        pcall(playSample, f.sample, 0, 1, 0)
    end
    f.camera = createCamera("tortureEye", 60, 0.5, 200)
    link(scene, f.camera)
    setCamera(math.random(2) == 1 and f.camera or f.eye)
    f.wheel = try(createWheelShape, f.cart, 0, -0.5, 0, 0.3, 0.2, 50, 5, 1)
    f.cct = try(createCCT, f.walker, 0.3, 1, 0.3, 0.2, 45, 0xffff, 0.01)
    local builder = JointConstructor.new()
    builder:setActors(f.crate, f.partner)
    builder:setJointTransforms(f.crate, f.partner)
    f.joint = builder:finalize()
    try(addTrigger, f.gate, "tortureTriggered")
    pcall(assignAnimTrackClip, f.set, 0, 0)
    pcall(enableAnimTrack, f.set, 0)
    -- Half the time the groups are linked out from under their terrain,
    -- so that they outlive it.
    if math.random(2) == 1 then
        link(scene, f.foliage)
        link(scene, f.detail)
    end

    listen(f.land, "terrain")
    listen(f.foliage, "foliage")
    listen(f.detail, "detail")
    listen(f.torch, "emitter")
    listen(f.fireNode, "fire")
    listen(f.hip, "animated")
    listen(f.knee, "bone")
    listen(f.skin, "skin")
    listen(f.source, "audio")
    listen(f.crate, "body")
    listen(f.partner, "body")
    listen(f.door, "joint")
    listen(f.cart, "wheels")
    listen(f.walker, "controller")
    listen(f.gate, "trigger")
    listen(f.lamp, "light")
    listen(f.eye, "camera")
    listen(f.camera, "camera")
    return true
end

local function dropFixture()
    if f == nil then return end
    setRootNode(keepRoot)
    setCamera(keepCamera)
    f.dropped = true
    if f.cct then pcall(removeCCT, f.cct) end
    pcall(delete, f.scene)
    for _, id in ipairs(f.listened) do pcall(delete, id) end
    for _, id in ipairs(f.copies) do pcall(delete, id) end
    f = nil
end

-- A round: the fixture, then its nodes deleted in a random order over a
-- few steps (frames, once the game runs), now and then the whole scene at
-- once so that every listener runs while its neighbours die.
local function startRound()
    counts.rounds = counts.rounds + 1
    if not makeFixture() then return false end
    local order = {}
    for i, id in ipairs(f.listened) do order[i] = id end
    for i = #order, 2, -1 do
        local j = math.random(i)
        order[i], order[j] = order[j], order[i]
    end
    if math.random(4) == 1 then order = {f.scene} end
    f.order = order
    f.stepsLeft = math.random(2, 6)
    return true
end

-- One step of the round: true when the round is over.
local function stepRound()
    -- The first step deletes nothing: once the game runs, the simulation
    -- takes the new bodies in (and the trigger finds what lies in it).
    local chunk = f.started and math.ceil(#f.order / f.stepsLeft) or 0
    f.started = true
    for _ = 1, chunk do
        local id = table.remove(f.order)
        if id then try(delete, id) end
    end
    f.stepsLeft = f.stepsLeft - 1
    -- The holders left work on without what they held.
    actions.query(0)
    actions.pose(0)
    actions.step(0)
    if f.stepsLeft > 0 then return false end
    actions.clone(0)
    dropFixture()
    return true
end

local function round()
    if not startRound() then return end
    while not stepRound() do end
end

function init()
    keepRoot = getRootNode()
    keepCamera = createCamera("tortureKeep", 60, 0.5, 500)
    link(keepRoot, keepCamera)
    setTranslation(keepCamera, 0, 4, 14)
    setCamera(keepCamera)
    for _ = 1, INIT_ROUNDS do round() end
end

local frames = 0
local stopped = false

function update()
    if f ~= nil then
        if stopped then
            counts.stopped = counts.stopped + 1
        else
            counts.running = counts.running + 1
        end
        stepRound()
        return
    end
    if counts.rounds < ROUNDS then
        -- Stopped and running a round each in turn.
        stopped = counts.rounds % 2 == 0
        simulatePhysics(not stopped)
        startRound()
        return
    end
    simulatePhysics(true)
    frames = frames + 1
    if frames == 5 then
        local kinds = {}
        for _, kind in ipairs(KINDS) do kinds[#kinds + 1] = kind .. "=" .. heardByKind[kind] end
        report(string.format("torture: done, seed %d, %d rounds (%d stopped, %d running), %d listened, %d heard, "
                             .. "%d actions, %d triggered; heard by kind: %s",
                             SEED, counts.rounds, counts.stopped, counts.running, counts.listened, counts.heard,
                             counts.actions, counts.triggered, table.concat(kinds, " ")))
        finished = true
        requestExit()
    end
end

function draw()
    renderText(0.05, 0.05, 0.03, "delete-listener torture " .. counts.rounds .. " / " .. ROUNDS)
end
