-- The sample game's start-up script: what the engine calls by name.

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

function length(t)
  if type(t) ~= "table" then return 0 end
  return #t
end

-- Writes exec_table to path .. file as Lua text that assigns it back.
local function serialise(v, indent)
  if type(v) == "table" then
    local parts = {}
    for k, x in pairs(v) do
      local key = type(k) == "number" and ("[" .. k .. "]") or ("[" .. string.format("%q", k) .. "]")
      parts[#parts + 1] = indent .. "  " .. key .. " = " .. serialise(x, indent .. "  ")
    end
    return "{\n" .. table.concat(parts, ",\n") .. "\n" .. indent .. "}"
  elseif type(v) == "string" then
    return string.format("%q", v)
  else
    return tostring(v)
  end
end

function saveData(path, file)
  local f = io.open(path .. file, "w")
  if not f then return false end
  f:write("exec_table = " .. serialise(exec_table, "") .. "\n")
  f:close()
  return true
end

function loadData(path, file)
  local chunk = loadfile(path .. file)
  if not chunk then return false end
  chunk()
  return true
end

-- Around the Lua code of an event: remember which event runs, for reports.
hookPath = ""
function setHook(path, code) hookPath = path end
function emptyHook() hookPath = "" end

game = { ticks = 0, elapsed = 0, started = false }

function beh_Init()
  game.started = true
end

function obj_Tick(ms)
  game.ticks = game.ticks + 1
  game.elapsed = game.elapsed + ms
end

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
