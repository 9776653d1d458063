-- The callback torture: a game whose callbacks delete what the engine is in
-- the middle of walking. Round after round a scene of physics bodies is
-- loaded; its onCreate callbacks, then ray casts and overlaps, call back
-- into functions that delete what they are told of (or anything else of
-- the scene) and ask further questions from inside; delete listeners on
-- every entity the scene brought (nodes, and what their destructors release:
-- geometries, textures, materials, an audio source's sample) delete at
-- random, the scene's root above the dying node first. Between rounds the
-- script hands file handles, under the metatable of each constructor class,
-- to that class's functions and finaliser. Rounds run in init (no simulation
-- yet), in frames with the simulation stopped and in frames with it running.
--
-- The test prepends TORTURE_SEED (and may set TORTURE_ROUNDS). The script
-- reports on the log: "torture: broken ..." for anything that went wrong
-- in a way a script can see, and one "torture: done, ..." line at the end
-- with its counts, before it asks to exit; the run must end with code 0.

local SEED = rawget(_G, "TORTURE_SEED") or 1
local ROUNDS = rawget(_G, "TORTURE_ROUNDS") or 96
local INIT_ROUNDS = 8
local QUERIES_PER_ROUND = 12
local MAX_DEPTH = 3

math.randomseed(SEED)

local counts = {rounds = 0, queries = 0, told = 0, deletes = 0, listened = 0, heard = 0, foreign = 0,
                onCreate = 0, stopped = 0, running = 0}
local fixture        -- the round's scene: {scene = id, ids = {...}}
local depth = 0      -- questions asked from inside callbacks
local keepCamera, keepRoot
-- Set once the summary is written: entities the engine keeps to the end (a
-- cached texture) tell their listeners at shut-down, which is not this
-- torture's business.
local finished = false

local function report(text)
    testLog(text)
end

local function randomId()
    if fixture == nil or #fixture.ids == 0 then
        return 0
    end
    return fixture.ids[math.random(#fixture.ids)]
end

local function deleteSomething()
    counts.deletes = counts.deletes + 1
    pcall(delete, randomId())
end

local ask

-- A query's callback: mostly deletes the body it is told of, now and then
-- something else of the scene, sometimes asks again from inside.
function tortureTold(id)
    counts.told = counts.told + 1
    if math.random() < 0.3 then
        counts.deletes = counts.deletes + 1
        pcall(delete, id)
    end
    if math.random() < 0.1 then deleteSomething() end
    if math.random() < 0.25 then ask() end
    return math.random() < 0.85
end

-- One question of a random kind somewhere over the scene.
ask = function()
    if depth >= MAX_DEPTH then return end
    depth = depth + 1
    counts.queries = counts.queries + 1
    local x, y, z = (math.random() - 0.5) * 10, math.random() * 3, (math.random() - 0.5) * 10
    local kind = math.random(12)
    if kind <= 2 then
        pcall(raycastAll, x, 10, z, 0, -1, 0, "tortureTold", 50)
    elseif kind <= 4 then
        -- Along a row of bodies: all of them, both parts of the cart (or
        -- the stack's two crates), whichever way the ray goes.
        local row = math.random(2) == 1 and 0 or 3
        local from = math.random(2) == 1 and -10 or 10
        pcall(raycastAll, from, 0.5 + math.random() * 1.5, row, -from, 0, 0, "tortureTold", 50)
    elseif kind == 5 then
        pcall(raycastClosest, x, 10, z, 0, -1, 0, "tortureTold", 50)
    elseif kind <= 8 then
        pcall(overlapSphere, x, y, z, 1 + math.random() * 6, "tortureTold")
    elseif kind == 9 then
        -- "Explosion deletes what it touches".
        pcall(overlapSphere, x, 1, z, 3, "delete")
    else
        pcall(overlapBox, x, y, z, math.random() * 3, math.random() * 3, math.random() * 3,
              0.5 + math.random() * 4, 0.5 + math.random() * 2, 0.5 + math.random() * 4, "tortureTold")
    end
    depth = depth - 1
end

-- The scene's onCreate callbacks: the scene is not yet the loader's
-- caller's, and the bodies were just handed to physics.
function tortureOnCreate(id)
    counts.onCreate = counts.onCreate + 1
    if math.random() < 0.5 then
        pcall(raycastAll, -10, 1.2, 0, 1, 0, 0, "tortureTold", 50)
    else
        pcall(overlapSphere, 0, 1, 0, 6, "tortureTold")
    end
    if math.random() < 0.15 then pcall(delete, id) end
end

-- A delete listener of anything the scene brought: first the scene's root
-- (an ancestor of whatever is dying, or the dying root itself: refused),
-- then anything, then a question.
function tortureGone()
    if finished then return end
    counts.heard = counts.heard + 1
    if fixture ~= nil then
        pcall(delete, fixture.scene)
    end
    if math.random() < 0.3 then deleteSomething() end
    if math.random() < 0.3 then ask() end
end

-- Every entity made between two probes: scripts reach geometries, textures
-- and samples only by their ids.
local function listenToEverything(fromId, toId)
    for id = fromId + 1, toId - 1 do
        local ok, className = pcall(getClassName, id)
        if ok and type(className) == "string" then
            if pcall(addDeleteListener, id, "tortureGone") then
                counts.listened = counts.listened + 1
            end
        end
    end
end

local function probeId()
    local probe = createTransformGroup("tortureProbe")
    delete(probe)
    return probe
end

local function collectNodes(node, out)
    out[#out + 1] = node
    local ok, count = pcall(getNumOfChildren, node)
    if not ok or type(count) ~= "number" then return end
    for i = 0, count - 1 do
        local child = getChildAt(node, i)
        if child and child ~= 0 then collectNodes(child, out) end
    end
end

local function makeFixture()
    local before = probeId()
    local ids = {}
    fixture = {scene = 0, ids = ids}
    local scene = loadOXSFile("scenes/callbackTorture.oxs")
    if scene and scene ~= 0 then
        fixture.scene = scene
        link(getRootNode(), scene)
        collectNodes(scene, ids)
    end
    local source = createAudioSource("tortureHum", "sounds/hum.ogg", 10, 1, 1, 0)
    if source and source ~= 0 then
        if fixture.scene ~= 0 then pcall(link, fixture.scene, source) end
        ids[#ids + 1] = source
        local ok, sample = pcall(getAudioSourceSample, source)
        if ok and sample and sample ~= 0 then ids[#ids + 1] = sample end
    end
    listenToEverything(before, probeId())
end

local function dropFixture()
    if fixture == nil then return end
    setRootNode(keepRoot)
    setCamera(keepCamera)
    local gone = fixture
    pcall(delete, gone.scene)
    for _, id in ipairs(gone.ids) do pcall(delete, id) end
    fixture = nil
end

-- A file handle under each constructor class's metatable: no function of
-- the class may take it for one of its records, and it must still be a
-- working file afterwards.
local classMetatables = {}
local function findClassMetatables()
    for key, value in pairs(debug.getregistry()) do
        if type(key) == "table" and type(value) == "string" and rawget(key, "__gc") then
            classMetatables[#classMetatables + 1] = {name = value, metatable = key}
        end
    end
    table.sort(classMetatables, function(a, b) return a.name < b.name end)
end

local function foreignUserdata()
    for _, class in ipairs(classMetatables) do
        local file = io.tmpfile()
        if file then
            local own = debug.getmetatable(file)
            debug.setmetatable(file, class.metatable)
            counts.foreign = counts.foreign + 1
            for name, fn in pairs(class.metatable) do
                if type(fn) == "function" and name ~= "new" then
                    pcall(fn, file)
                    pcall(fn, file, 1, 2.5, "x", true)
                end
            end
            pcall(rawget(class.metatable, "__gc"), file)
            pcall(rawget(class.metatable, "__gc"), file)
            debug.setmetatable(file, own)
            local wrote = file:write("intact")
            file:seek("set")
            local back = file:read("*a")
            file:close()
            if not wrote or back ~= "intact" then
                report("torture: broken file handle after the functions of " .. class.name .. ": "
                       .. tostring(back))
            end
        end
    end
end

local function round()
    counts.rounds = counts.rounds + 1
    makeFixture()
    for _ = 1, QUERIES_PER_ROUND do ask() end
    for _ = 1, 2 do deleteSomething() end
    foreignUserdata()
    dropFixture()
end

function init()
    keepRoot = getRootNode()
    keepCamera = createCamera("tortureKeep", 60, 0.5, 500)
    link(keepRoot, keepCamera)
    setTranslation(keepCamera, 0, 4, 14)
    setCamera(keepCamera)
    findClassMetatables()
    if #classMetatables == 0 then
        report("torture: broken: no constructor class metatable found")
    end
    -- No simulation has run yet.
    for _ = 1, INIT_ROUNDS do round() end
end

local frame = 0
local frames = 0

function update()
    frame = frame + 1
    if counts.rounds < ROUNDS then
        -- Stopped and running in turn, a few rounds each.
        local stopped = math.floor(frame / 3) % 2 == 0
        simulatePhysics(not stopped)
        if stopped then
            counts.stopped = counts.stopped + 1
        else
            counts.running = counts.running + 1
        end
        round()
        return
    end
    simulatePhysics(true)
    frames = frames + 1
    if frames == 5 then
        report(string.format("torture: done, seed %d, %d rounds (%d stopped, %d running), %d queries, %d told, "
                             .. "%d onCreate, %d deletes, %d listened, %d heard, %d foreign",
                             SEED, counts.rounds, counts.stopped, counts.running, counts.queries, counts.told,
                             counts.onCreate, counts.deletes, counts.listened, counts.heard, counts.foreign))
        finished = true
        requestExit()
    end
end

function draw()
    renderText(0.05, 0.05, 0.03, "callback torture " .. counts.rounds .. " / " .. ROUNDS)
end
