-- The planet system's scene, the sample game's and the sky game folder's:
-- the sky model with its dust and star field, the sun's lens flare, the
-- planet "earth" with a cloud layer and a halo, and the game objects the
-- planet is described by.
mesh = {
  Sky = { path = "data/models", name = "sky", DustParticles = { DustLen = 15 },
          Stars = { maxstars = "300", maxbigstars = "20" } },
  earth_mesh = { path = "data/models", name = "planet" },
}
fx = {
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

-- The game object "obj.<name>" that planet_<name> of the planet system is
-- described by, with its script object; then the planet added to the
-- environment. Gives the planet's reference.
function scene.AddPlanet(name)
  local path = "obj." .. name
  engine_AddVar("obj", name, "TBaseGameObjectList")
  engine_AddVar(path, "max_name", "TGameObjectStringParam")
  engine_SetVar(path .. ".max_name", "planet_" .. name)
  engine_AddVar(path, "spacemodel", "TGameObjectStringParam")
  engine_SetVar(path .. ".spacemodel", name)
  obj[name] = {}
  return engine_AddEnvObj(name)
end
