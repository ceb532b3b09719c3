-- The sample game's start-up script.

-- The shared scripts beside this one: the game folder's data/scripts, or the
-- folder this script was loaded from by its full path.
local here = string.match(debug.getinfo(1, "S").source, "^@(.*[/\\])") or ""
local function beside(name)
  return assert(loadfile("data/scripts/" .. name) or loadfile(here .. name))
end

-- What the engine calls by name.
beside("engine.lua")()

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

-- The scene's tables.
beside("scene.lua")()

-- The head-up display, which the desktop binds once the start-up script is done.
beside("hud.lua")()

-- The main menu and its screens, and the mission.
beside("menu.lua")()
beside("mission.lua")()

-- The game camera at a point of the camera player's track "view": its
-- position, its direction and its up vector, shown on the camera. A point
-- keeps its vectors in children x, y and z.
function game.PointCamera(position, direction)
  local track = "cameraPlayer.tracks.view"
  engine_Execute("cameraPlayer", "newTrack", "view")
  engine_Execute("cameraPlayer", "newPoint", "view")
  local point = track .. ".points." .. engine_GetVar(track .. ".curPoint")
  for name, v in pairs({ position = position, direction = direction, upvector = { 0, 0, 1 } }) do
    engine_SetVar(point .. "." .. name .. ".x", tostring(v[1]))
    engine_SetVar(point .. "." .. name .. ".y", tostring(v[2]))
    engine_SetVar(point .. "." .. name .. ".z", tostring(v[3]))
  end
  engine_SetVar(track .. ".curPoint", "")
  engine_Execute("cameraPlayer", "nextPoint", "view")
end

-- The sample ship as the game object "obj.<name>" of the space model
-- SampleShip: on the next game tick it enters the scene at the planet
-- system's helper "gate".
function game.PlaceShip(name)
  local path = "obj." .. name
  engine_AddVar("obj", name, "TGameObject")
  engine_SetVar(path .. ".max_name", "gate")
  engine_SetVar(path .. ".spacemodel", "SampleShip")
  engine_SetVar(path .. ".mainClass", "ship")
  engine_SetVar(path .. ".SOClass", "2")
  engine_SetVar(path .. ".name", name)
  obj[name] = {}
end

-- The effect templates of the fx table, the mesh table in the object tree;
-- the planet system with one location at its helper "gate", the planet
-- added to the environment and the sample ship placed. The camera stands at the system's centre: the
-- planet (5000 units along X, radius 1500) 17 degrees to one side of its
-- view, the sun 23 degrees to the other and 8 up. Planets are drawn in a space
-- shrunk a thousand times, with its near plane at 2 there: a planet must be
-- more than 2000 units away to be seen, so the camera does not follow it.
function game.LoadSystem()
  engine_ReloadFx()
  scene.MeshToTree()
  engine_CreatePlanetSystem("data/models/system.cm")
  game.location = engine_LoadLocation("data/models/location.cm")
  engine_AssignLocationToUHelper(game.location, "gate")
  game.planet = scene.AddPlanet("earth")
  game.PlaceShip("ship")
  local turn = math.rad(17)
  game.PointCamera({ 0, 0, 0 }, { math.cos(turn), math.sin(turn), 0 })
end

-- The planet system behind the main menu, the head-up display hidden until
-- the mission starts.
function beh_Init()
  game.started = true
  sound.Start()
  game.LoadSystem()
  hud.Build(false)
  menu.Build()
  mission.BuildKeys()
  hud.BuildCursor()
  menu.Open()
end

function obj_Tick(ms)
  game.ticks = game.ticks + 1
  game.elapsed = game.elapsed + ms
  mission.Tick()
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
