-- Drives the physics Lua functions on ships that scripts place as game
-- objects, and prints one verdict line per case: the sample's ship entering
-- the scene twice, once as the player's ship, at the planet system's helpers
-- "gate" and "far" (500 units apart).
local function verdict(name, ok) print((ok and "PASS " or "FAIL ") .. name) end

-- What the engine calls by name, as the sample game has it (copied in by the
-- build).
dofile("data/scripts/engine.lua")

function SetPPParam(a, b, c) end
function updatePlayerShip() end

-- The material every model material falls back to, as the sample game has it.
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

-- The sample game's scene tables (copied in by the build).
dofile("data/scripts/scene.lua")

player = {}

-- A game object of the space model SampleShip at the helper, its engine at
-- full power and its top speed (which a non-player ship's engine gauge
-- reads) that of the model; it enters the scene on the next game tick.
local function placeShip(name, helper)
  local path = "obj." .. name
  engine_AddVar("obj", name, "TGameObject")
  engine_SetVar(path .. ".max_name", helper)
  engine_SetVar(path .. ".spacemodel", "SampleShip")
  engine_SetVar(path .. ".mainClass", "ship")
  engine_SetVar(path .. ".SOClass", "2")
  engine_SetVar(path .. ".name", name)
  engine_SetVar(path .. ".param.p_engine.max", "100")
  engine_SetVar(path .. ".param.p_engine.cur", "100")
  engine_SetVar(path .. ".param.temperature.max", "100")
  engine_AddVar(path, "physic_params", "TBaseGameObjectList")
  engine_AddVar(path .. ".physic_params", "ph_MaxVelocity", "TGameObjectSubParam")
  engine_SetVar(path .. ".physic_params.ph_MaxVelocity",
                tostring(mesh.SampleShip.physic_params.ph_MaxVelocity))
  obj[name] = {}
end

local function hex(name) return engine_GetVar("obj." .. name .. ".hex") end
local function speed(name) return tonumber(engine_GetObjSpeed(engine_GetHex("obj." .. name))) end

function beh_Init()
  -- Too few arguments: a console line and -1 (a function not yet served
  -- would give nothing).
  verdict("ph_range_too_few", engine_PhRange("1") == -1 and engine_PhRange() == -1)
  verdict("ph_gun_getting_too_few", engine_PhGunGetting("1", "a", "b", 15, "2") == -1)

  engine_ReloadFx()
  scene.MeshToTree()
  engine_SetVar("bal.maxOverheatValue", "1000")
  engine_SetVar("bal.forsageMaxSpeedCoefficient", "2")
  engine_SetVar("bal.forsageAccselerationTime", "1")
  engine_SetVar("bal.forsageDecelerationTime", "1")
  engine_SetVar("bal.forsageQuakeTime", "0.5")
  engine_SetVar("bal.forsageQuakeAmplitude", "0.2")
  engine_SetVar("bal.forsageQuakeFrequency", "30")
  engine_CreatePlanetSystem("data/models/system.cm")
  placeShip("playership1", "gate")
  placeShip("npc", "far")
end

local ticks, log = 0, {}
local npcBefore, npcForsage, playerBefore, playerForsage
function obj_Tick(ms)
  ticks = ticks + 1
  if ticks == 2 then
    player.ship = "playership1"
    engine_UpdatePlayerShip()
    engine_SetVar("player.selfShipControl", "1")
    verdict("ships_placed", tonumber(hex("playership1")) > 0 and tonumber(hex("npc")) > 0)
    -- Ships enter the registry of targetable objects and tick.
    verdict("ships_targetable", engine_GetVar("obj.npc.isTargeted.active") == "1" and
            engine_GetVar("obj.npc.events.onTick.active") == "1")
    verdict("ph_range_between_ships", engine_PhRange(hex("playership1"), hex("npc")) == 500)
    engine_PhCommand("npc", "goToPoint", "", "0", "2000", "0")
  elseif ticks == 40 then
    npcBefore = speed("npc")
    verdict("ph_command_moves_npc", npcBefore > 0 and
            engine_PhRange(hex("playership1"), hex("npc")) > 500)
    engine_onObjForsage(hex("npc"), "400")
  elseif ticks == 80 then
    npcForsage = speed("npc")
    -- The afterburner's top speed is the value given.
    verdict("npc_forsage_on", npcBefore == 200 and npcForsage == 400)
    engine_offObjForsage(hex("npc"))
    playerBefore = speed("playership1")
    engine_Execute("obj.playership1.events.startForsage")
  elseif ticks == 120 then
    playerForsage = speed("playership1")
    verdict("npc_forsage_off", speed("npc") == 200)
    -- p_engine.max / 100 * the top speed 200 * forsageMaxSpeedCoefficient 2,
    -- from a ship at rest under the player's physics.
    verdict("player_forsage_on", playerBefore == 0 and playerForsage == 400 and
            engine_GetVar("obj.playership1.isForsage") == "1")
    engine_Execute("obj.playership1.events.endForsage")
  elseif ticks == 180 then
    verdict("player_forsage_off", speed("playership1") == 0 and
            engine_GetVar("obj.playership1.isForsage") == "0")
  end
end
