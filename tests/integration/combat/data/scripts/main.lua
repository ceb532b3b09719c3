-- Drives the real game through a profile and a saved game: a new profile,
-- a save of the player with its ship and objectives, a changed state loaded
-- back, and the profile deleted again (names that are no profile names
-- delete nothing). Prints one verdict line per case.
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

local ticks = 0
function obj_Tick(ms)
  ticks = ticks + 1
  if ticks == 1 then profile_cases() end
end
