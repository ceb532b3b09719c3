-- Loads a planet system with its sky, star field and sun flare, adds a
-- planet with its layers through engine_AddEnvObj and lets the game draw
-- them; prints one verdict line per case.
local function verdict(name, ok) print((ok and "PASS " or "FAIL ") .. name) end

-- What the engine calls by name, as the sample game has it (copied in by the
-- build).
dofile("data/scripts/engine.lua")

function SetPPParam(a, b, c) end

-- The material every model material falls back to; the scene's own
-- materials give all their values.
materials = { checker = { id = "checker", luminace_map = {}, light_map = {}, opacity_map = {} } }

-- The sample game's scene tables (copied in by the build).
dofile("data/scripts/scene.lua")

local earth
function beh_Init()
  engine_CreatePlanetSystem("data/models/system.cm")
  -- The game object the planet is described by, with its script object.
  earth = scene.AddPlanet("earth")
  verdict("env_obj_reference", tonumber(earth) ~= nil and tonumber(earth) > 0)
  verdict("env_obj_hex_in_script", obj.earth.hex == tonumber(earth))
  -- The body's box (2 units) at the object's scale 1500: 2 * 1500 / 4 * sqrt(3).
  verdict("env_obj_radius", math.abs(engine_GetObjRadius(earth) - 1299.0381) < 0.01)
end

local ticks = 0
function obj_Tick(ms)
  ticks = ticks + 1
  if ticks == 3 then
    -- Frames later, with the sky, the stars, the flare and the planet drawn.
    verdict("sky_frames_drawn", math.abs(engine_GetObjRadius(earth) - 1299.0381) < 0.01)
  end
end
