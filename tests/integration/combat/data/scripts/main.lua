-- Drives the real game through a profile and a saved game (a new profile,
-- a save of the player with its ship and objectives, a changed state loaded
-- back, the profile deleted again while names that are no profile names
-- delete nothing), a subsystem and its location loaded and unloaded, and a
-- fight: the player's ship pulls its gun's trigger twice at a hostile ship,
-- which is hit, then destroyed. Prints one verdict line per case.
local function verdict(name, ok) print((ok and "PASS " or "FAIL ") .. name) end

dofile("data/scripts/engine.lua")

-- What the engine calls in the scripts, recorded in order.
calls = {}
local function record(name)
  _G[name] = function(...)
    local parts = {}
    for i = 1, select("#", ...) do
      local v = select(i, ...)
      parts[i] = type(v) == "string" and string.format("%q", v) or tostring(v)
    end
    calls[#calls + 1] = name .. "(" .. table.concat(parts, ",") .. ")"
  end
end
for _, name in ipairs({"saveGameAdv", "loadPlayershipToLua", "loadSavedScene",
                       "ClearObjectivesReal", "AddObjectiveReal", "updatePlayerShip",
                       "updateSelectedShip"}) do
  record(name)
end
local function called(text)
  for _, c in ipairs(calls) do if c == text then return true end end
  return false
end

function SetPPParam(a, b, c) end
-- The sky model of the planet system (its generated stars left out).
mesh = { Sky = { path = "data/models", name = "sky", Stars = { disable = "1" },
                 DustParticles = { DustLen = 15, BaseColor = "FF302020" } },
         box_gun = { path = "data/models", name = "box_gun" },
         BoxShip = { path = "data/models", name = "box_ship",
                     physic_params = { ph_MaxVelocity = 200, ph_AccelerateTime = 2 } } }

gunmodel = { box_gun = { mesh = "box_gun", type = "gun" } }
fx = { tracer = { type = "bullet", id = "tracer", velocity = "950", lifetime = "3", len = "0.2",
                  color = "FFFFC080" } }

-- The engine asks for a model's entry the first time it looks its name up:
-- the entry goes into the tree's "mesh", tables as lists, numbers as floats.
local function toTree(path, t)
  for k, v in pairs(t) do
    local name, child = tostring(k), path .. "." .. tostring(k)
    if type(v) == "table" then
      if engine_IsVar(child) == 0 then engine_AddVar(path, name, "TBaseGameObjectList") end
      toTree(child, v)
    else
      if engine_IsVar(child) == 0 then
        engine_AddVar(path, name, type(v) == "number" and "TGameObjectSubParam"
                                  or "TGameObjectStringParam")
      end
      engine_SetVar(child, tostring(v))
    end
  end
end
function updateMeshToEngine(name)
  local t = mesh[name]
  if type(t) ~= "table" then return end
  engine_AddVar("mesh", name, "TGameMesh")
  toTree("mesh." .. name, t)
end

service = {}
uniq = 0
function getUniqId() uniq = uniq + 7; return uniq end
function beh_Init() end

local function exists(file)
  local f = io.open(file, "r")
  if f then f:close() end
  return f ~= nil
end
local function has_entry(mask, name)
  for _, n in pairs(engine_GetDirContent(mask) or {}) do if n == name then return true end end
  return false
end
local function act(action, a, b) return engine_Execute("player", action, a, b) end
player = {}

local P = "data/profiles/"

local function profile_cases()
  -- The start-up loaded the default profile (defPlayerProfile is empty).
  verdict("default_profile_at_start", engine_GetVar("playerSettings.PlayerName") == "Nobody" and
          engine_GetVar("ini.curPlayerProfile") == "default")

  act("newProfile", "p1", "Ann")
  verdict("profile_made", exists(P .. "p1/settings.lua") and has_entry(P .. "p1/*", "save") and
          engine_GetVar("ini.curPlayerProfile") == "p1" and
          engine_GetVar("playerSettings.PlayerName") == "Ann" and
          called('saveGameAdv("main",nil,nil)'))

  -- A ship to save, objective o1 and the subsystem s1.
  engine_AddVar("obj", "hero", "TBaseGameSceneObject")
  engine_AddVar("obj.hero", "effects", "TBaseGameObjectList")
  player.ship = "hero"
  engine_UpdatePlayerShip()
  engine_Execute("player.objectives", "add", "o1", "Kill")
  engine_SetVar("player.subsystem", "s1")
  engine_SetVar("player.statistics.shotCounter", "3")

  local id = act("getNewSaveId")
  local saved = act("save", id)
  local F = P .. "p1/save/save_0/"
  verdict("game_saved", id == "save_0" and saved == "save_0" and exists(F .. "info.lua") and
          exists(F .. "player.lua") and exists(F .. "pship.lua") and exists(F .. "items.lua") and
          engine_GetVar("playerSettings.numberSaves") == "1" and
          engine_GetVar("playerSettings.saves.save_0.name") ==
            "\237\229\239\238\232\236\229\237\238\226\224\237\237\251\233 \241\229\233\226 " ..
            "\241 \232\228\229\237\242\232\244\232\234\224\242\238\240\238\236 save_0")

  -- Another state, then the save read back.
  engine_Execute("player.objectives", "clear")
  engine_SetVar("player.subsystem", "elsewhere")
  engine_SetVar("player.statistics.shotCounter", "9")
  calls = {}
  act("load", "save_0")
  verdict("game_loaded",
          calls[1] == "ClearObjectivesReal()" and calls[2] == 'AddObjectiveReal("o1","Kill")' and
          called('loadPlayershipToLua("' .. F .. 'pship.lua")') and
          calls[#calls] == 'loadSavedScene("s1","")' and service.objcount == 7 and
          engine_GetVar("player.statistics.shotCounter") == "3" and
          engine_GetVar("player.subsystem") == "s1" and player.subsystem == "s1")

  for _, bad in ipairs({"", "..", "a/b", "default"}) do act("delProfile", bad) end
  local kept = exists(P .. "p1/settings.lua") and exists(P .. "default/settings.lua")
  act("delProfile", "p1")
  verdict("profile_deleted", kept and not has_entry(P .. "*", "p1") and
          exists(P .. "default/settings.lua"))
end

-- The calls that take a table record its fields sorted by key.
local function ser(v)
  if type(v) == "table" then
    local keys = {}
    for k in pairs(v) do keys[#keys + 1] = k end
    table.sort(keys)
    local parts = {}
    for _, k in ipairs(keys) do parts[#parts + 1] = k .. "=" .. ser(v[k]) end
    return "{" .. table.concat(parts, ",") .. "}"
  elseif type(v) == "string" then
    return string.format("%q", v)
  end
  return tostring(v)
end
for _, name in ipairs({"updateLocSpheres", "updateGlobalHelpers", "addTrigger", "addPlayerShip",
                       "loadLocationFiles", "updateLocalHelpers"}) do
  record(name)
end
-- The scenery the location asks for is an object of "obj" at the location.
function CreateObj(t)
  calls[#calls + 1] = "CreateObj(" .. ser(t) .. ")"
  engine_AddVar("obj", t.id, "TBaseGameSceneObject")
  engine_AddVar("obj." .. t.id, "location", "TGameObjectStringParam")
  engine_SetVar("obj." .. t.id .. ".location", t.location)
end
loc = {}
function loc.l1_npc() calls[#calls + 1] = "l1_npc" end
function loc.l1_startscript() calls[#calls + 1] = "l1_startscript" end
camera = { fluctuation = function() end }

local S = "scene.s1"
local L = S .. ".locations.l1"
local function scene_cases()
  engine_AddVar("scene", "s1")
  engine_SetVar(S .. ".mesh", "data/models/system.cm")
  engine_AddVar(S .. ".locations", "l1")
  engine_SetVar(L .. ".mesh", "data/models/loc.cm")
  engine_AddVar(L .. ".helpers.mesh", "ast", "TBaseGameObjectList")
  engine_AddVar(L .. ".helpers.mesh.ast", "01", "TGameObjectStringParam")
  engine_AddVar(L .. ".helpers.mesh.ast", "02", "TGameObjectStringParam")
  calls = {}
  engine_Execute(S .. ".load")
  verdict("subsystem_loaded", called('updateLocSpheres("s1")') and called("addPlayerShip()") and
          engine_GetVar("player.subsystem") == "s1" and
          string.find(engine_GetPlanetSystemHelpersList(), "start_b#", 1, true) ~= nil)

  -- The player's ship stands in the location too.
  engine_AddVar("obj", "hero", "TBaseGameSceneObject")
  engine_AddVar("obj.hero", "location", "TGameObjectStringParam")
  engine_SetVar("obj.hero.location", "l1")
  player.ship = "hero"
  engine_UpdatePlayerShip()
  calls = {}
  engine_Execute(L .. ".load")
  local scenic = ',class="scenic",fract_cost=0,id="ast0%d",indestructable=3,location="l1",' ..
                 'max_name="mesh:ast0%d",selectable=0,spacemodel="ast"})'
  verdict("location_loaded", called("CreateObj({" .. string.format(scenic, 1, 1):sub(2)) and
          called("CreateObj({" .. string.format(scenic, 2, 2):sub(2)) and
          engine_GetVar(L .. ".loaded") == "1" and tonumber(engine_GetVar(L .. ".hex")) ~= nil and
          engine_IsVar("obj.ast01") == 1 and engine_IsVar("player.loadedLocations.l1") == 1)
end

local function unload_case()
  local scripts = called("l1_npc") and called("l1_startscript")
  engine_Execute(L .. ".unload")
  verdict("location_unloaded", scripts and engine_IsVar("obj.hero") == 1 and
          engine_IsVar("obj.ast01") == 0 and engine_IsVar("obj.ast02") == 0 and
          engine_GetVar(L .. ".loaded") == "0")
end

-- Two ships of two hostile factions, 500 apart on +X.
local function ship(name, fraction, at)
  engine_AddVar("obj", name, "TGameObject")
  engine_SetVar("obj." .. name .. ".max_name", at)
  engine_SetVar("obj." .. name .. ".SOClass", "2")
  engine_SetVar("obj." .. name .. ".spacemodel", "BoxShip")
  engine_SetVar("obj." .. name .. ".fraction", fraction)
end
local function fight_setup()
  engine_AddVar("fractions", "player", "TFraction")
  engine_AddVar("fractions", "pirates", "TFraction")
  engine_SetVar("fractions.player.attitudes.pirates", "0")
  engine_SetVar("fractions.pirates.attitudes.player", "0")
  engine_SetVar("bal.maxOverheatValue", "1000")
  ship("A", "player", "start_a")
  ship("B", "pirates", "start_b")
end
local function built(name)
  local hex, ph = engine_GetVar("obj." .. name .. ".hex"), engine_GetVar("obj." .. name .. ".ph")
  return hex ~= nil and hex ~= "" and hex ~= "0" and ph ~= nil and ph ~= "" and ph ~= "0"
end
local function gauge(path, cur, max, speed)
  engine_SetVar(path .. ".max", tostring(max or cur))
  engine_SetVar(path .. ".cur", tostring(cur))
  if speed then engine_SetVar(path .. ".speed", tostring(speed)) end
end
local function value(path) return engine_GetVar(path) end
local function number(path) return tonumber(engine_GetVar(path)) end
local function stat(name) return value("player.statistics." .. name) end

local G = "items.gunA"
local function fight_cases()
  verdict("ships_built", built("A") and built("B"))
  engine_ReloadFx()
  for _, s in ipairs({"A", "B"}) do
    gauge("obj." .. s .. ".param.damagefactor", 100)
    gauge("obj." .. s .. ".param.defencefactor", 100)
  end
  gauge("obj.B.param.durability", 100)
  player.ship = "A"
  engine_UpdatePlayerShip()
  -- The counters start afresh (the saved game above brought back its own).
  engine_SetVar("player.statistics.shotCounter", "0")
  -- B goes when it has been destroyed, noting how it stood then.
  engine_SetVar("obj.B.events.onDeleted.event",
                "bDestroyed = engine_GetVar('obj.B.isDestroyed') engine_DelVar('obj.B')")
  -- The gun: class 1, its charge spent one a pull, no reloading, one shot
  -- of a bullet whose damage template comes from the pool.
  engine_AddVar("items", "gunA", "TGameItem")
  engine_SetVar(G .. ".class", "1")
  engine_SetVar(G .. ".bulletType", "2")
  engine_SetVar(G .. ".mesh", "box_gun")
  gauge(G .. ".charge", 100, 100, -1)
  gauge(G .. ".reloading", 0, 0)
  engine_AddVar(G .. ".effects", "gun", "TGameObjectGunEffect")
  local shot = G .. ".effects.gun.shots.shot"
  engine_AddVar(G .. ".effects.gun.shots", "shot", "TGameObjectShotEffect")
  for _, n in ipairs({"mainFx", "endFx", "startFx"}) do engine_SetVar(shot .. "." .. n, "tracer") end
  engine_SetVar(shot .. ".bulletType", "TGameObjectBullet")
  engine_AddCashedVar(shot .. ".effects", "hit", "TDamageEffect")
  engine_SetVar(shot .. ".effects.hit.damage", "60")
  engine_AddVar("obj.A.slots", "gunSlot", "TGameSlot")
  engine_SetVar("obj.A.slots.gunSlot.helper", "gun_h")
  engine_SetVar("obj.A.slots.gunSlot.class", "gun")
  engine_SetVar("obj.A.slots.gunSlot.itemType", "1")
  engine_SetVar("obj.A.slots.gunSlot.item", "gunA")
end

local function pull()
  engine_Execute("obj.A.events.onShipBeginShot", engine_GetHex("obj.A"), engine_GetHex("obj.B"))
  engine_Execute("obj.A.events.onShipEndShot", engine_GetHex("obj.A"))
end
local function first_pull()
  verdict("gun_ready", value(G .. ".status") == "1")
  pull()
  verdict("shot_counted", stat("shotCounter") == "1" and stat("primaryShotCounter") == "1" and
          number(G .. ".charge.cur") == 99)
end
local function first_hit()
  verdict("hit_counted", number("obj.B.param.durability.cur") == 40 and
          stat("damageEnemyCounter") == "1" and stat("primaryDamageCounter") == "1" and
          stat("primaryDamageEnemyCounter") == "1")
  pull()
end
local function destroyed()
  verdict("enemy_destroyed", bDestroyed == "1" and stat("destroyedEnemyCounter") == "1")
  verdict("enemy_gone", engine_IsVar("obj.B") == 0 and engine_IsVar("obj.A") == 1)
end

local ticks = 0
function obj_Tick(ms)
  ticks = ticks + 1
  if ticks == 1 then profile_cases() end
  if ticks == 2 then scene_cases() end
  if ticks == 4 then unload_case() end
  if ticks == 5 then fight_setup() end
  if ticks == 7 then fight_cases() end
  if ticks == 9 then first_pull() end
  if ticks == 60 then first_hit() end
  if ticks == 110 then destroyed() end
end
