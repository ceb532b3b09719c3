-- The planet system's scene, the sample game's and the sky game folder's:
-- the sky model with its dust and star field, the sun's lens flare, the
-- planet "earth" with a cloud layer and a halo, and the game objects the
-- planet is described by.
mesh = {
  Sky = { path = "data/models", name = "sky", DustParticles = { DustLen = 15 },
          Stars = { maxstars = "300", maxbigstars = "20" } },
  earth_mesh = { path = "data/models", name = "planet" },
  -- The sample ship: levels of detail of its "base", its helpers, two engine
  -- nozzles with jets and lamps, a blinking beacon besides the lamps of its
  -- model's lights, the cockpit and the turning radar as sub-objects, its
  -- shield, low-poly hull and bounding spheres; the slot "turret01" takes the
  -- turret SampleTurret.
  SampleShip = {
    path = "data/models", name = "sample_ship", shield = "",
    nozzles = {
      { helper_name = "engine01", fx_name = "ship_jet", size = "1.5", texture = "Fx\\flare",
        color = "FF80B0FF", percents = "40", frequency = "3" },
      { helper_name = "engine02", fx_name = "ship_jet", size = "1.5", texture = "Fx\\flare",
        color = "FF80B0FF", percents = "40", frequency = "3" },
    },
    flares = { { max_point_name = "beacon", animation = "BLINK", size = "2", frequency = "1",
                 texture = "Fx\\flare", texture_interface = "" } },
    adsubobjects = { "cockpit", "radar" },
    physic_params = { ph_MaxVelocity = 200, ph_AccelerateTime = 2, ph_MaxRotateVelocity = 90,
                      ph_RotateForceMultiply = 1, ph_RotateFading = 1 },
  },
  SampleTurret = { path = "data/models", name = "sample_turret" },
  -- The same turret as the item in the player's gun slot, which names its
  -- entry after its model's file.
  sample_turret = { path = "data/models", name = "sample_turret" },
}
-- The guns: the turret's mesh entry and how fast and how far it turns (in
-- degrees).
gunmodel = {
  sample_turret = { mesh = "SampleTurret",
                    physic_params = { TurretRotV = "90", BurrelRotV = "60",
                                      RighTurretAngle = "180", LefTurretAngle = "-180",
                                      UpBurrelAngle = "80", DownBurrelAngle = "0" } },
}
fx = {
  -- The mist of the location's fog helper "fog:mist01".
  mist = { type = "particle_alpha", id = "mist", texture = "Fx\\flare" },
  -- The glow of every lamp and the ships' engine jet.
  fx_simple_lamp = { type = "particle", id = "fx_simple_lamp", texture = "Fx\\flare" },
  ship_jet = { type = "nozzlejet", id = "ship_jet", lifetime = "0.6", thickness = "1.5",
               color = "FF80B0FF", texture = "Fx\\flare" },
  SUNLIGHT_main = { id = "sunflare", lens = {
    { RelativePos = "0", RelativeSize = "1", texture = "flare" },
    { RelativePos = "0.3", RelativeSize = "0.4", texture = "flare" },
    { RelativePos = "0.7", RelativeSize = "0.2", texture = "flare" } } },
}
spacemodel = {
  earth = { mesh = "earth_mesh", base_geomobject = "body", rps = "0.05",
            atmosphere = { { geomobject = "clouds", rps = "0.1" },
                           { geomobject = "glow", oreol = "1" } } },
}
obj = {}
-- The flare reads its lenses by index until one has no RelativePos; a missing
-- index reads as an empty lens, so that read ends without a script error.
setmetatable(fx.SUNLIGHT_main.lens, { __index = function() return {} end })

scene = {}

-- The materials the planet's model names: the body lit in its own colour, the
-- clouds and the halo added faintly to what lies behind them.
local function material(id, technique, colour, map)
  return { id = id, texture_technique = technique, diffuse_color = colour,
           ambient_color = colour, specular_color = "000000", emissive_color = "000000",
           power = "0", diffuse_map = { name = map, mipmaps = "0", mipbias = "0",
                                        minfilter = "2", magfilter = "2", mipfilter = "0" },
           luminace_map = {}, light_map = {}, opacity_map = {} }
end
scene.materials = {
  earth_body = material("earth_body", "10", "4A90E8", "general\\noise"),
  earth_clouds = material("earth_clouds", "60", "303840", "general\\noise"),
  earth_glow = material("earth_glow", "60", "4070C0", "Fx\\flare"),
}

-- The game object "obj.<name>" that planet_<name> of the planet system is
-- described by, with its script object; then the planet added to the
-- environment, its materials joined to the game's. Gives the planet's
-- reference.
function scene.AddPlanet(name)
  materials = materials or {}
  for k, v in pairs(scene.materials) do materials[k] = materials[k] or v end
  local path = "obj." .. name
  engine_AddVar("obj", name, "TBaseGameObjectList")
  engine_AddVar(path, "max_name", "TGameObjectStringParam")
  engine_SetVar(path .. ".max_name", "planet_" .. name)
  engine_AddVar(path, "spacemodel", "TGameObjectStringParam")
  engine_SetVar(path .. ".spacemodel", name)
  obj[name] = {}
  return engine_AddEnvObj(name)
end

-- The mesh table in the object tree, as the game keeps it: one list per entry
-- of `mesh`, the array part of each table in order, then its other keys
-- sorted; numbers become number parameters, other values texts.
local function toTree(path, t)
  local keys = {}
  for k in pairs(t) do
    if type(k) ~= "number" then keys[#keys + 1] = k end
  end
  table.sort(keys)
  local function add(name, v)
    if type(v) == "table" then
      engine_AddVar(path, name, "TBaseGameObjectList")
      toTree(path .. "." .. name, v)
    elseif type(v) == "number" then
      engine_AddVar(path, name, "TGameObjectSubParam")
      engine_SetVar(path .. "." .. name, tostring(v))
    else
      engine_AddVar(path, name, "TGameObjectStringParam")
      engine_SetVar(path .. "." .. name, tostring(v))
    end
  end
  for i, v in ipairs(t) do add(tostring(i), v) end
  for _, k in ipairs(keys) do add(k, t[k]) end
end

function scene.MeshToTree()
  local keys = {}
  for k in pairs(mesh) do keys[#keys + 1] = k end
  table.sort(keys)
  for _, k in ipairs(keys) do
    engine_AddVar("mesh", k, "TBaseGameObjectList")
    toTree("mesh." .. k, mesh[k])
  end
end
