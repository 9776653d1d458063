-- The script-API torture: every engine function bound in the script state
-- (globals, create functions, class methods and the constructor classes'
-- functions) is called inside pcall with hostile arguments: none, nil, wrong
-- types, NaN, +-inf, -1, 0, 2^31, 2^53, a 100 KB string, the id of a deleted
-- entity and ids of entities of other classes, besides plausible values that
-- reach the function's real work. Between the calls the game renders frames;
-- at the end it asks to exit, so the run must end with code 0.
--
-- The test prepends TORTURE_CATALOGUE, made from the engine's registration
-- tables: for every function its kind, its class(es) and the declared
-- argument types. The script reports on the log (lines "torture: ..."), and
-- the test checks that every catalogued name was called, skipped or excluded.
--
-- With TORTURE_HOSTILE set, the run is a game's worst habits at once: its
-- globals table raises on every unknown name (so every optional callback the
-- engine looks for and does not find is an error raised inside the engine's
-- look-up), and nodes of every fixture carry delete listeners that delete,
-- link and make current the dying scene and respawn nodes into it.

-- Functions that end the process by design: calling them would end the test.
local SKIPPED = {
    requestExit = "ends the run by design (called once, after the last frame)",
    restartApplication = "starts a new process and ends this one by design",
}

-- Known faults that another change is mending. Every entry names its fault
-- (name = "what breaks"); drop the entry when the fix lands, so the function
-- is tortured again.
local KNOWN_FAULTS = {
}

local FUNCTIONS_PER_FRAME = 3
local FRAMES_AFTER = 10

-- The standard globals of Lua 5.1: not engine functions.
local LUA_GLOBALS = {}
for _, name in ipairs({"assert", "collectgarbage", "dofile", "error", "gcinfo", "getfenv", "getmetatable",
                       "ipairs", "load", "loadfile", "loadstring", "module", "newproxy", "next", "pairs",
                       "pcall", "rawequal", "rawget", "rawset", "require", "select", "setfenv",
                       "setmetatable", "tonumber", "tostring", "type", "unpack", "xpcall"}) do
    LUA_GLOBALS[name] = true
end

local catalogue = TORTURE_CATALOGUE
-- Read raw: under the hostile run an unset global is an error.
local HOSTILE = rawget(_G, "TORTURE_HOSTILE")
local ONLY = rawget(_G, "TORTURE_ONLY")
-- testLog is bound after the script is loaded: looked up at call time.
local function report(text)
    testLog(text)
end

-- --- hostile values ------------------------------------------------------

local NONE = {}      -- marks "no argument at all" in an argument list
local BIG = string.rep("x", 100 * 1024)
local NAN = 0 / 0
local HOSTILE_VALUES = {
    {"nil", nil}, {"true", true}, {"false", false}, {"NaN", NAN}, {"+inf", math.huge}, {"-inf", -math.huge},
    {"-1", -1}, {"0", 0}, {"2^31", 2 ^ 31}, {"-2^31", -2 ^ 31}, {"2^53", 2 ^ 53}, {"0.5", 0.5},
    {"1e-40", 1e-40}, {"empty string", ""}, {"100 KB string", BIG}, {"number string", "12"},
    {"table", {1, 2, 3}}, {"function", function() end}, {"coroutine", coroutine.create(function() end)},
}

-- A plausible value for a declared argument type (ScriptValueType codes):
-- 1 integer or id, 2 boolean, 3 float, 4 and 5 text, others anything.
local function plausible(typeCode, object)
    if typeCode == 1 then return object or 1 end
    if typeCode == 2 then return true end
    if typeCode == 3 then return 1.5 end
    if typeCode == 4 or typeCode == 5 then return "torture" end
    return 1
end

-- --- the objects a function is tried on ------------------------------------

local function isA(className, wanted)
    while className do
        if className == wanted then return true end
        className = catalogue.classes[className]
    end
    return false
end

local keepCamera, keepRoot

-- --- hostile delete listeners (TORTURE_HOSTILE) -------------------------------

-- The fixture whose nodes carry the listeners, and the nodes they spawned.
local listening
local RESPAWNS_PER_FIXTURE = 3

-- A global: delete listeners name their function. While a fixture's scene
-- (or any node of it) is destroyed, it tries everything a careless game
-- does with the dying nodes; every such call must be refused.
function tortureOnGone()
    local f = listening
    if not f or f.dropped then return end
    pcall(delete, f.scene)
    pcall(link, getRootNode(), f.scene)
    pcall(link, getRootNode(), f.objects.Camera)
    pcall(setCamera, f.objects.Camera)
    pcall(unlink, f.objects.TransformGroup)
    if #f.spawned < RESPAWNS_PER_FIXTURE then
        local spawned = createTransformGroup("tortureRespawn")
        f.spawned[#f.spawned + 1] = spawned
        pcall(addDeleteListener, spawned, "tortureOnGone")
        pcall(link, f.scene, spawned)
        pcall(link, f.objects.TransformGroup, spawned)
    end
end

local function listenHostilely(f)
    f.spawned = {}
    listening = f
    for _, id in ipairs({f.scene, f.objects.TransformGroup, f.objects.Shape, f.objects.Camera,
                         f.objects.Light, f.extra.knee}) do
        pcall(addDeleteListener, id, "tortureOnGone")
    end
end

local function makeFixture()
    local f = {objects = {}, extra = {}}
    local scene = loadOXSFile("scenes/torture.oxs")
    f.scene = scene
    if scene and scene ~= 0 then
        link(getRootNode(), scene)
        f.objects.TransformGroup = getChild(scene, "Hip")
        f.objects.Shape = getChild(getChild(scene, "Hip"), "Crate")
        f.objects.Camera = getChild(scene, "Eye")
        f.objects.Light = getChild(scene, "Lamp")
        f.objects.ParticleSystem = getGeometry(getChild(scene, "Chimney"))
        f.objects.Precipitation = getGeometry(getChild(scene, "Weather"))
        f.objects.CharacterSet = getAnimCharacterSet(getChild(scene, "Hip"))
        f.extra.curve = getChild(scene, "Curve")
        f.extra.door = getChild(scene, "Door")
        f.extra.nav = getChild(scene, "Nav")
        f.extra.ground = getChild(scene, "Ground")
        f.extra.knee = getChild(scene, "Knee")
        local land = getChild(scene, "Land")
        f.objects.TerrainTransformGroup = land
        f.objects.FoliageTransformGroup = getChild(land, "Tufts")
        f.objects.TerrainDetailTransformGroup = getChild(land, "Moss")
    end
    f.objects.Stream = testCreateStream("tortureStream", "torture message")
    f.objects.Overlay = createOverlay("tortureOverlay", "shared/font/defaultFont.png")
    f.objects.AudioSource = createAudioSource("tortureSource", "sounds/none.ogg", 10, 1, 1, 0)
    f.objects.Sample = createSample("tortureSample")
    f.objects.StreamedSample = createStreamedSample("tortureStream")
    f.objects.NavigationPath = createNavPath("torturePath")
    f.objects.XMLConfigFile = createXMLFile("tortureConfig", "torture.xml", "torture")
    local deleted = createTransformGroup("tortureDeleted")
    delete(deleted)
    f.deleted = deleted
    if HOSTILE then listenHostilely(f) end
    return f
end

local function dropFixture(f)
    -- Whatever the function did, the next one starts from the same state.
    setRootNode(keepRoot)
    setCamera(keepCamera)
    -- The scene first, then whatever a function took out of it, so every
    -- node the fixture made is gone before the next frame.
    if f.scene and f.scene ~= 0 then pcall(delete, f.scene) end
    for _, id in pairs(f.objects) do pcall(delete, id) end
    for _, id in pairs(f.extra) do pcall(delete, id) end
    -- Respawned nodes were refused a place in the dying scene: they are
    -- detached, and go without spawning more.
    f.dropped = true
    for _, id in ipairs(f.spawned or {}) do pcall(delete, id) end
end

-- --- calling ---------------------------------------------------------------

local calls = 0

local function call(fn, args, count)
    calls = calls + 1
    local values = {}
    local n = 0
    for i = 1, count do
        if args[i] ~= NONE then
            n = i
            values[i] = args[i]
        end
    end
    pcall(fn, unpack(values, 1, n))
end

-- Every argument position gets every hostile value while the others hold
-- plausible ones; the leading values (the object of a method) stay fixed.
local function tortureArguments(fn, leading, types, objects)
    local count = math.max(#types, 1)
    local base = {}
    for i = 1, #leading do base[i] = leading[i] end
    for i = 1, count do base[#leading + i] = plausible(types[i] or 0, nil) end
    local total = #leading + count
    call(fn, base, total)
    for position = #leading + 1, total do
        local args = {}
        for i = 1, total do args[i] = base[i] end
        for _, hostile in ipairs(HOSTILE_VALUES) do
            args[position] = hostile[2]
            call(fn, args, total)
        end
        for _, id in pairs(objects) do
            args[position] = id
            call(fn, args, total)
        end
        args[position] = NONE
        call(fn, args, total)
    end
    -- All hostile at once, and one argument too many.
    for _, hostile in ipairs(HOSTILE_VALUES) do
        local args = {}
        for i = 1, #leading do args[i] = leading[i] end
        for i = #leading + 1, 13 do args[i] = hostile[2] end
        call(fn, args, 13)
    end
end

local function allIds(f)
    local ids = {}
    for _, id in pairs(f.objects) do ids[#ids + 1] = id end
    for _, id in pairs(f.extra) do ids[#ids + 1] = id end
    ids[#ids + 1] = f.deleted
    return ids
end

local function tortureGlobal(name, fn, types)
    local f = makeFixture()
    call(fn, {}, 0)
    tortureArguments(fn, {}, types or {}, allIds(f))
    dropFixture(f)
end

local function tortureMethod(name, fn, rows)
    local f = makeFixture()
    local ids = allIds(f)
    call(fn, {}, 0)
    -- The object argument itself: hostile values, a deleted entity, every
    -- object (most of them of a wrong class).
    for _, hostile in ipairs(HOSTILE_VALUES) do call(fn, {hostile[2], 1, 1, 1}, 4) end
    for _, id in ipairs(ids) do call(fn, {id}, 1) end
    for _, row in ipairs(rows) do
        for className, id in pairs(f.objects) do
            if isA(className, row.class) then
                tortureArguments(fn, {id}, row.args, ids)
            end
        end
        -- Node classes the fixture holds only as scene nodes.
        if isA("TransformGroup", row.class) then
            for _, id in pairs(f.extra) do tortureArguments(fn, {id}, row.args, ids) end
        end
    end
    dropFixture(f)
end

local function tortureConstructor(className, name, fn, types)
    local class = _G[className]
    local f = makeFixture()
    local ids = allIds(f)
    call(fn, {}, 0)
    for _, hostile in ipairs(HOSTILE_VALUES) do call(fn, {hostile[2]}, 1) end
    if name == "new" then
        tortureArguments(function(...) return class.new(...) end, {}, types or {}, ids)
        tortureArguments(function(...) return class:new(...) end, {}, types or {}, ids)
    else
        local object = class.new()
        if object then
            tortureArguments(fn, {object}, types or {}, ids)
            -- Used again after finalize, and on another class's object.
            pcall(class.finalize, object)
            tortureArguments(fn, {object}, types or {}, ids)
        end
        call(fn, {newproxy(true)}, 1)
    end
    dropFixture(f)
end

-- --- the work list ---------------------------------------------------------

local work = {}
local function engineFunction(value)
    return type(value) == "function" and debug.getinfo(value, "S").what == "C"
end

local function planWork()
    for name, value in pairs(_G) do
        if engineFunction(value) and not LUA_GLOBALS[name] then
            work[#work + 1] = {name = name, fn = value}
        end
    end
    for className, entry in pairs(catalogue.constructors) do
        local class = _G[className]
        if type(class) == "table" then
            for name, value in pairs(class) do
                if engineFunction(value) then
                    work[#work + 1] = {name = className .. "." .. name, fn = value, constructor = className,
                                       member = name}
                end
            end
        end
    end
    table.sort(work, function(a, b) return a.name < b.name end)
end

local function runOne(item)
    local name = item.name
    if ONLY and not ONLY[name] then
        return
    end
    if SKIPPED[name] then
        report("torture: skipped " .. name .. ": " .. SKIPPED[name])
        return
    end
    if KNOWN_FAULTS[name] then
        report("torture: excluded " .. name .. ": " .. KNOWN_FAULTS[name])
        return
    end
    local before = calls
    if item.constructor then
        local entry = catalogue.constructors[item.constructor]
        tortureConstructor(item.constructor, item.member, item.fn, entry.methods[item.member])
    elseif catalogue.methods[name] then
        tortureMethod(name, item.fn, catalogue.methods[name])
    else
        tortureGlobal(name, item.fn, catalogue.globals[name])
    end
    report("torture: called " .. name .. " " .. (calls - before) .. " times")
end

-- --- the game --------------------------------------------------------------

local cursor = 1
local framesAfter = 0
local drawn = 0

function init()
    if HOSTILE then
        -- Every global the script uses is defined by now.
        setmetatable(_G, {__index = function(_, name) error("undeclared global " .. tostring(name), 2) end})
    end
    keepRoot = getRootNode()
    keepCamera = createCamera("tortureKeep", 60, 0.5, 500)
    link(keepRoot, keepCamera)
    setTranslation(keepCamera, 0, 3, 12)
    setCamera(keepCamera)
    planWork()
    local missing = {}
    local f = makeFixture()
    local have = {}
    for _, id in ipairs(allIds(f)) do
        local ok, className = pcall(getClassName, id)
        if ok and type(className) == "string" then have[#have + 1] = className end
    end
    for _, className in ipairs(catalogue.fixtureClasses) do
        local covered = false
        for _, held in ipairs(have) do
            if isA(held, className) then covered = true end
        end
        if not covered then missing[#missing + 1] = className end
    end
    dropFixture(f)
    report("torture: " .. #work .. " functions found, fixture lacks: [" .. table.concat(missing, ",") .. "]")
end

function update()
    if cursor <= #work then
        for _ = 1, FUNCTIONS_PER_FRAME do
            if cursor > #work then break end
            local item = work[cursor]
            cursor = cursor + 1
            local ok, message = pcall(runOne, item)
            if not ok then
                report("torture: harness error in " .. item.name .. ": " .. tostring(message))
            end
        end
        return
    end
    framesAfter = framesAfter + 1
    if framesAfter == FRAMES_AFTER then
        report("torture: done, " .. calls .. " calls, " .. drawn .. " frames drawn")
        requestExit()
    end
end

function draw()
    drawn = drawn + 1
    renderText(0.05, 0.05, 0.03, "torture " .. math.min(cursor, #work) .. " / " .. #work)
end
