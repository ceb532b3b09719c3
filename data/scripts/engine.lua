-- What the engine calls by name in every game: the table and tree helpers,
-- the event hooks and the interface tables it talks to. A game's main.lua
-- loads it first and replaces what it handles itself.

exec_table = {}

-- Keys of a global table, each followed by "^".
function GetGameTable(name)
  local t = _G[name]
  if type(t) ~= "table" then return "" end
  local keys = {}
  for k in pairs(t) do keys[#keys + 1] = tostring(k) .. "^" end
  table.sort(keys)
  return table.concat(keys)
end

-- The number of keys of a table (every key, as pairs walks them); 0 for nil.
function length(t)
  if type(t) ~= "table" then return 0 end
  local n = 0
  for _ in pairs(t) do n = n + 1 end
  return n
end

-- The engine saves a tree node by mirroring it into exec_table and calling
-- saveData(node path, file); loadData(node path, file) reads such a file back
-- into the node: lists missing under it are made with their class, values
-- are set by the engine's value functions.
local function serialise(v, indent)
  if type(v) == "table" then
    local keys = {}
    for k in pairs(v) do keys[#keys + 1] = k end
    table.sort(keys, function(x, y) return tostring(x) < tostring(y) end)
    local parts = {}
    for _, k in ipairs(keys) do
      local key = type(k) == "number" and ("[" .. k .. "]") or ("[" .. string.format("%q", k) .. "]")
      parts[#parts + 1] = indent .. "  " .. key .. " = " .. serialise(v[k], indent .. "  ")
    end
    return "{\n" .. table.concat(parts, ",\n") .. "\n" .. indent .. "}"
  elseif type(v) == "string" then
    return string.format("%q", v)
  else
    return tostring(v)
  end
end

function saveData(path, file)
  local f = io.open(file, "w")
  if not f then return false end
  f:write("exec_table = " .. serialise(exec_table, "") .. "\n")
  f:close()
  return true
end

local function join(path, name)
  if path == "" then return name end
  return path .. "." .. name
end

-- Lists whose entries are plain values of the list's own child class (the
-- player's objectives): entries the file holds that the list lacks are made.
local valueLists = { TGameObjectives = true }

-- Values are set in the node's own child order (a gauge's "max" before its
-- "cur"); lists the file holds that the node lacks are made with their class,
-- then in the order of their names.
local function restore(path, t)
  local done = {}
  local names = loadstring("return " .. engine_GetTable(path))() or {}
  for _, name in ipairs(names) do
    local v = t[name]
    if v ~= nil then
      done[name] = true
      local child = join(path, name)
      if type(v) == "table" then restore(child, v) else engine_SetVar(child, tostring(v)) end
    end
  end
  local missing = {}
  for k in pairs(t) do
    if k ~= "engineType" and not done[tostring(k)] then missing[#missing + 1] = k end
  end
  table.sort(missing, function(x, y) return tostring(x) < tostring(y) end)
  for _, k in ipairs(missing) do
    local v, name = t[k], tostring(k)
    if type(v) == "table" and v.engineType then
      engine_AddVar(path, name, v.engineType)
      restore(join(path, name), v)
    elseif type(v) ~= "table" and valueLists[t.engineType] then
      engine_AddVar(path, name)
      engine_SetVar(join(path, name), tostring(v))
    end
  end
end

function loadData(path, file)
  exec_table = nil
  local chunk = loadfile(file)
  if not chunk then return false end
  chunk()
  if type(exec_table) ~= "table" then return false end
  restore(path, exec_table)
  return true
end

-- Around the Lua code of an event: remember which event runs, for reports.
hookPath = ""
function setHook(path, code) hookPath = path end
function emptyHook() hookPath = "" end

-- The interface the engine talks to: the profile saved at shutdown, the build
-- version and the debug start it sets, the loading screen it opens and the
-- console it writes to.
iProfiles = { CurProfileId = "", saved = 0 }
function iProfiles.Save()
  iProfiles.saved = iProfiles.saved + 1
end

iRootMenu = { BuildVersion = "" }
iDesktop = { DebugStart = 0 }

iLoading = { opened = nil }
function iLoading.Open(args)
  iLoading.opened = args
end

iConsole = { lines = {} }
function iConsole.AddLine(text)
  local lines = iConsole.lines
  lines[#lines + 1] = text
end

-- The player's ship and selection changed (the engine has set them).
function updatePlayerShip() end
function updateSelectedShip() end

-- Every key press, by its upper-cased name; the cursor's position after
-- every move.
iGame = { keys = {} }
function iGame.ParseCheatCode(name)
  local keys = iGame.keys
  keys[#keys + 1] = name
end
iCursor = { x = 511, y = 383 }
function iCursor.SetPos(x, y)
  iCursor.x, iCursor.y = x, y
end

-- The game's settings table, which the engine reads keys of (capture_init, ...).
ini = ini or {}

-- The head-up display's calls: the post-process value of the speed blur,
-- the interface sounds by the names of i_sound (played counts them by
-- name), the distance to an incoming rocket.
function SetPPParam(effect, param, value) end
i_sound = {}
played = {}
function play_ex(name)
  local key = tostring(name)
  played[key] = (played[key] or 0) + 1
end
function showDistanceToRocket(text) end
