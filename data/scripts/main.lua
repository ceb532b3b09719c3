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

-- Values are set in the node's own child order (a gauge's "max" before its
-- "cur"); lists the file holds that the node lacks are made with their class.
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
  for k, v in pairs(t) do
    local name = tostring(k)
    if k ~= "engineType" and not done[name] and type(v) == "table" and v.engineType then
      engine_AddVar(path, name, v.engineType)
      restore(join(path, name), v)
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

game = { ticks = 0, elapsed = 0, started = false }

-- Sound: the channel volumes (which also unmute), the space channel
-- unmuted, the theme played with an end script that counts its ends and
-- starts it again, and an interface click.
sound = { themeEnds = 0 }
function sound.PlayTheme()
  engine_Sound("PLAY", "MUSIC", "data\\Sounds\\theme.wav", 1000, 1000,
               "sound.themeEnds = sound.themeEnds + 1 sound.PlayTheme()")
end
function sound.Start()
  engine_Sound("MUTETIME", "ALL", 500)
  engine_Sound("VOLUME", "MUSIC", 60)
  engine_Sound("VOLUME", "INTERFACE", 80)
  engine_Sound("VOLUME", "SPACE", 70)
  engine_Sound("MUTE", "SPACE", "OFF")
  sound.PlayTheme()
  engine_PlaySound("data\\Sounds\\click.wav", "interface")
end

-- The scene's tables, from beside this script: the game folder's
-- data/scripts, or the folder the script was loaded from by its full path.
local here = string.match(debug.getinfo(1, "S").source, "^@(.*[/\\])") or ""
assert(loadfile("data/scripts/scene.lua") or loadfile(here .. "scene.lua"))()

-- The effect templates of the fx table, the mesh table in the object tree;
-- the planet system with one location at
-- its helper "gate", the planet added to the environment, and the game camera
-- on the planet.
function game.LoadSystem()
  engine_ReloadFx()
  scene.MeshToTree()
  engine_CreatePlanetSystem("data/models/system.cm")
  game.location = engine_LoadLocation("data/models/location.cm")
  engine_AssignLocationToUHelper(game.location, "gate")
  game.planet = scene.AddPlanet("earth")
  engine_CameraOnObj("earth")
end

function beh_Init()
  game.started = true
  sound.Start()
  game.LoadSystem()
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

-- Materials, by name. "checker" is the fall-back entry: every material read
-- falls back to it for values it lacks, and its maps give the filters of named
-- maps that do not set their own (only its diffuse map names a texture).
local mapFilters = { mipbias = "0", minfilter = "2", magfilter = "2", mipfilter = "2" }
materials = {
  checker = {
    id = "checker", texture_technique = "20",
    diffuse_color = "FFFFFF", specular_color = "000000", ambient_color = "FFFFFF",
    emissive_color = "000000", power = "0",
    diffuse_map = { name = "general\\checker", mipmaps = "1", mipbias = "0",
                    minfilter = "2", magfilter = "2", mipfilter = "2" },
    luminace_map = mapFilters, light_map = mapFilters, opacity_map = mapFilters,
  },
}
-- The sprite renderers' materials (bursts, blended smoke, lamps, alpha smoke):
-- the soft glow until a batch of sprites sets its own texture.
for _, name in ipairs({ "fx_burst", "fx_smoke_blend", "fx_lamp", "fx_smoke_alpha" }) do
  materials[name] = {
    id = name, texture_technique = "20", diffuse_color = "FFFFFF", specular_color = "000000",
    ambient_color = "FFFFFF", emissive_color = "000000", power = "0",
    diffuse_map = { name = "Fx\\flare", mipmaps = "1", mipbias = "0", minfilter = "2",
                    magfilter = "2", mipfilter = "2" },
    luminace_map = mapFilters, light_map = mapFilters, opacity_map = mapFilters,
  }
end
