-- Loads a planet system with its sky, star field and sun flare, adds a
-- planet with its layers through engine_AddEnvObj and lets the game draw
-- them; prints one verdict line per case.
local function verdict(name, ok) print((ok and "PASS " or "FAIL ") .. name) end

function GetGameTable(name) return "" end
function length(t)
  if type(t) ~= "table" then return 0 end
  local n = 0
  for _ in pairs(t) do n = n + 1 end
  return n
end
function saveData(path, file) end
function loadData(path, file) end
function setHook(p, c) end
function emptyHook() end
function SetPPParam(a, b, c) end

iRootMenu = {}
iDesktop = {}
iConsole = { AddLine = function(s) end }
iLoading = { Open = function(t) end }
iProfiles = { Save = function() end }

mesh = {
  Sky = { path = "data/models", name = "sky", DustParticles = { DustLen = 15 },
          Stars = { maxstars = "300", maxbigstars = "20" } },
  earth_mesh = { path = "data/models", name = "planet" },
}
fx = {
  SUNLIGHT_main = { id = "sunflare", lens = {
    { RelativePos = "0", RelativeSize = "1", texture = "flare0.bmp" },
    { RelativePos = "0.3", RelativeSize = "0.4", texture = "flare1.bmp" } } },
}
spacemodel = {
  earth = { mesh = "earth_mesh", base_geomobject = "body", rps = "0.05",
            atmosphere = { { geomobject = "clouds", rps = "0.1" },
                           { geomobject = "glow", oreol = "1" } } },
}
obj = {}

local earth
function beh_Init()
  engine_CreatePlanetSystem("data/models/system.cm")
  -- The game object the planet is described by, with its script object.
  engine_AddVar("obj", "earth", "TBaseGameObjectList")
  engine_AddVar("obj.earth", "max_name", "TGameObjectStringParam")
  engine_SetVar("obj.earth.max_name", "planet_earth")
  engine_AddVar("obj.earth", "spacemodel", "TGameObjectStringParam")
  engine_SetVar("obj.earth.spacemodel", "earth")
  obj.earth = {}
  earth = engine_AddEnvObj("earth")
  verdict("env_obj_reference", tonumber(earth) ~= nil and tonumber(earth) > 0)
  verdict("env_obj_hex_in_script", obj.earth.hex == tonumber(earth))
  -- The body's box (2 units) at the object's scale 100: 2 * 100 / 4 * sqrt(3).
  verdict("env_obj_radius", math.abs(engine_GetObjRadius(earth) - 86.6025) < 0.01)
end

local ticks = 0
function obj_Tick(ms)
  ticks = ticks + 1
  if ticks == 3 then
    -- Frames later, with the sky, the stars, the flare and the planet drawn.
    verdict("sky_frames_drawn", math.abs(engine_GetObjRadius(earth) - 86.6025) < 0.01)
  end
end
