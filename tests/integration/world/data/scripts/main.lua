-- Builds a planet system and a location through the engine's world
-- functions and prints one verdict line per case.
local function verdict(name, ok) print((ok and "PASS " or "FAIL ") .. name) end

-- What the engine calls by name, as the sample game has it (copied in by the
-- build).
dofile("data/scripts/engine.lua")

function SetPPParam(a, b, c) end

-- The sky model of the star field (its generated stars left out here).
mesh = { Sky = { path = "data/models", name = "sky", Stars = { disable = "1" },
                 DustParticles = { DustLen = 15, BaseColor = "FF302020" } } }

local gate, loc
function beh_Init()
  local psys = engine_CreatePlanetSystem("data/models/system.cm")
  verdict("create_planet_system", tonumber(psys) ~= nil and tonumber(psys) > 0)
  verdict("planet_system_helpers", engine_GetPlanetSystemHelpersList() == "gate#dock#s1#sky:Sky#")
  verdict("sphere_list_rounds_radii",
          engine_GetLocationsBSphereList() == "s1# 1.50000000000000E+0002#")
  gate = engine_GetUniversalHelperHex("gate")
  local dock = engine_GetUniversalHelperHex("dock")
  verdict("helper_range", engine_GetHelperRange(gate, dock) == 13)
  loc = engine_LoadLocation("data/models/loc.cm")
  verdict("location_helpers", engine_GetLocationHelpersList(loc) == "a#")
  engine_AssignLocationToUHelper(loc, "dock")
  local a = engine_GetUniversalHelperHex("a", loc)
  verdict("location_at_helper", engine_GetHelperRange(a, dock) == 1)
  verdict("is_helper", engine_IsHelper("gate") == 1 and engine_IsHelper("nothere") == 0
          and engine_IsHelper("a", loc) == 1 and engine_IsHelper("gate", loc) == 0
          and engine_IsHelper() == nil)
  engine_Dump()
end

local done = false
function obj_Tick(ms)
  if done then return end
  done = true
  -- The planet system has been transformed every tick since: the location
  -- still stands at the dock.
  local a = engine_GetUniversalHelperHex("a", loc)
  verdict("ticks_keep_the_world", engine_GetHelperRange(a, gate) == 13)
end
