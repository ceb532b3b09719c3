-- The game scripts the engine calls by name, as the game suite's games have
-- them. engine.lua gives the table and tree helpers, the event hooks and the
-- interface tables; every other script function that the game logic calls
-- is a recorder: it notes its call text in `calls` ("name(args)", strings in
-- double quotes, tables as their sorted fields) and gives back what its
-- answer table holds, if anything.
-- The mesh copy, the helper lookup and the unique numbers do their work too.
--
-- The loader sets engineScript to the path of engine.lua; a game folder that
-- has engine.lua beside its main.lua needs not.

dofile(engineScript or "data/scripts/engine.lua")

calls = {}

-- A table's text is its fields sorted by key: {k=v,...}.
local function argText(v)
  if type(v) == "string" then return string.format("%q", v) end
  if type(v) == "table" then
    local keys = {}
    for k in pairs(v) do keys[#keys + 1] = k end
    table.sort(keys, function(x, y) return tostring(x) < tostring(y) end)
    local parts = {}
    for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. "=" .. argText(v[k]) end
    return "{" .. table.concat(parts, ",") .. "}"
  end
  return tostring(v)
end

function callText(name, ...)
  local parts = {}
  for i = 1, select("#", ...) do parts[i] = argText(select(i, ...)) end
  return name .. "(" .. table.concat(parts, ",") .. ")"
end

-- The calls recorded since the last clear, one text each, joined by "^"
-- (the form the engine's list reader splits).
function callList()
  local out = {}
  for i, c in ipairs(calls) do out[i] = c .. "^" end
  return table.concat(out)
end

-- What a recorder gives back: answers[name] is a value, or a function of the
-- call's arguments.
answers = {}

-- Makes `name` ("f" or "t.f", the table made when missing) a recorder.
function recorder(name)
  local fn = function(...)
    calls[#calls + 1] = callText(name, ...)
    local a = answers[name]
    if type(a) == "function" then return a(...) end
    return a
  end
  local t, key = _G, name
  local head, rest = string.match(name, "^([^.]+)%.(.+)$")
  if head then
    if type(_G[head]) ~= "table" then _G[head] = {} end
    t, key = _G[head], rest
  end
  t[key] = fn
  return fn
end

for _, name in ipairs({
  -- values the engine reads
  "getPersFace", "DialogVar", "getAlParam", "getShipFractRep", "getShipFraction",
  "getRoundShipParamVar",
  -- the AI and the mines
  "setAi", "iActiveHelpers.i_AddMineAHHers",
  -- scenes and locations
  "updateLocSpheres", "updateGlobalHelpers", "createGlobalObj", "addTrigger", "addPlayerShip",
  "realLoadLocation", "toBlack", "loadLocationFiles", "updateLocalHelpers", "CreateObj",
  -- parts and objectives
  "loadScene", "AddObjectiveReal", "DoneObjectiveReal", "FailedObjectiveReal",
  "ClearObjectivesReal", "ingame.MissionFailed",
  -- the player and the saves
  "updateSelectedShip", "updatePlayerShip", "saveGameAdv", "loadPlayershipToLua",
  "loadSavedScene",
  -- the interface
  "iGame.ParseCheatCode", "iSubtitles.Start", "iSubtitles.Stop", "play_ex",
  "showDistanceToRocket", "SetPPParam", "camera.callback", "camera.fluctuation",
  "iDesktop.SetMode", "iConsole.Clear", "iDebug.SetVisible", "log", "iCursor.SetPos",
}) do
  recorder(name)
end

-- The player as the scripts see it; the engine sets its "selected" and
-- "cursor" and reads its "ship".
player = {}

-- The game's start and its periodic tick.
function beh_Init() end
function obj_Tick(ms) end

-- Copies the fields of t into the tree node at path: tables become lists of
-- their engineType (a plain list without one), numbers floats, other values
-- texts; a child the node has already keeps its class and takes the value.
-- Numbered entries come first, in order, then the named ones sorted.
local function copyInto(path, t)
  local keys = {}
  for i = 1, #t do keys[#keys + 1] = i end
  local named = {}
  for k in pairs(t) do
    if type(k) ~= "number" and k ~= "engineType" then named[#named + 1] = k end
  end
  table.sort(named)
  for _, k in ipairs(named) do keys[#keys + 1] = k end
  for _, k in ipairs(keys) do
    local v, name = t[k], tostring(k)
    local child = path .. "." .. name
    if type(v) == "table" then
      if engine_IsVar(child) == 0 then
        engine_AddVar(path, name, v.engineType or "TBaseGameObjectList")
      end
      copyInto(child, v)
    else
      if engine_IsVar(child) == 0 then
        engine_AddVar(path, name, type(v) == "number" and "TGameObjectSubParam"
                                  or "TGameObjectStringParam")
      end
      engine_SetVar(child, tostring(v))
    end
  end
end

-- The script table of models; the engine asks for an entry the first time
-- it looks a name up, and this copies it into the tree's "mesh".
mesh = {}
function updateMeshToEngine(name)
  calls[#calls + 1] = callText("updateMeshToEngine", name)
  local t = mesh[name]
  if type(t) ~= "table" then return end
  engine_AddVar("mesh", name, t.engineType or "TGameMesh")
  copyInto("mesh." .. name, t)
end

-- Helpers by location and name: helperHex[location][name] is the decimal
-- reference of the helper's render unit (nil for one the game lacks).
helperHex = {}
function getHelperHex(name, location)
  calls[#calls + 1] = callText("getHelperHex", name, location)
  local loc = helperHex[location]
  return loc and loc[name]
end

-- The next unique object number.
uniqId = 0
function getUniqId()
  uniqId = uniqId + 1
  return uniqId
end
