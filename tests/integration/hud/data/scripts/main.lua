-- The head-up display in a running game: the sample game (its scene, its
-- head-up display and its ship, copied in as sample.lua) in the Game mode,
-- its ship the player's, with two guns and two enemies ahead, "scout" 300
-- units away and "raider" 800. The run's input script (ZORV_INPUT_SCRIPT,
-- data/input.txt) presses the game's hot keys: T picks the next enemy, D
-- weakens the shield, R revolves the guns. One verdict line per case.
local function verdict(name, ok) print((ok and "PASS " or "FAIL ") .. name) end

dofile("data/scripts/sample.lua")

i_sound.event_target_lock = "target_lock"
i_sound.event_weapon_select = "weapon_select"

-- A gun of the player's ship: an item of "items" (class 1, bullets of type
-- 2, enabled) in the ship's "slots", held by a cargo link, which takes no
-- mounting on the model: the weapon panel reads a slot by its item link.
local function gun(slot, item, shortName)
  engine_AddVar("items", item, "TGameItem")
  local i = "items." .. item
  engine_SetVar(i .. ".mesh", "SampleTurret")
  engine_SetVar(i .. ".class", "1")
  engine_SetVar(i .. ".bulletType", "2")
  engine_SetVar(i .. ".status", "1")
  engine_SetVar(i .. ".shortName", shortName)
  engine_AddVar("obj.ship.slots", slot, "TGameObjectCargo")
  engine_AddVar("obj.ship.slots." .. slot, "item")
  engine_SetVar("obj.ship.slots." .. slot .. ".item", item)
end

local function hotKey(name, key, command)
  hud.node(name, "desktop", "THotKeyNode", { "HOTKEY", key, "ONKEYDOWN", command })
end

local sampleInit = beh_Init
function beh_Init()
  sampleInit()
  mission.EnterGame()
  game.PlaceShip("raider")
  engine_SetVar("obj.raider.max_name", "far")
  game.PlaceShip("scout")
  engine_SetVar("obj.scout.max_name", "near")
  player = player or {}
  player.ship = "ship"
  engine_UpdatePlayerShip()
  -- The ship's gauges: the shield low, the rest full, no heat.
  for name, v in pairs({ durability = { 100, 100 }, armor = { 80, 80 }, shield = { 15, 100 },
                         temperature = { 0, 100 } }) do
    for _, ship in ipairs({ "ship", "scout", "raider" }) do
      local g = "obj." .. ship .. ".param." .. name
      engine_SetVar(g .. ".max", tostring(v[2]))
      engine_SetVar(g .. ".cur", tostring(v[1]))
    end
  end
  gun("s1", "laserA", "Laser A")
  gun("s2", "laserB", "Laser B")
  hotKey("TargetKey", "T", "engine_Serv('TARGET', 'NEXTENEMY')")
  hotKey("ShieldKey", "D", "engine_Serv('DEBUG', 'DECSHIELD')")
  hotKey("RevolveKey", "R", "engine_Serv('GUNS', 'REVOLVE')")
end

-- The guns' "status" values, in slot order.
local function statuses()
  return engine_GetVar("items.laserA.status") .. engine_GetVar("items.laserB.status")
end

local function text(name)
  return getfast_text(get_hex(name))
end

local sampleTick = obj_Tick
local revolved = {}
local ticks = 0
function obj_Tick(ms)
  sampleTick(ms)
  ticks = ticks + 1
  -- The ships have entered the scene on the first tick: the enemies get
  -- their markers.
  if ticks == 2 then
    engine_Serv("HELPER", "ADD", "ENEMY", engine_GetHex("obj.raider"))
    engine_Serv("HELPER", "ADD", "ENEMY", engine_GetHex("obj.scout"))
  end
  if ticks == 8 then
    -- Before the keys: nothing selected, the shield at 15 with its lamps off.
    verdict("before_the_keys", get_visible("EnemyShipInfo") == 0 and text("sp_label") == "15"
      and get_visible("itShieldOffPermanent") == 0)
    -- The weapon panel shows the two guns in its two lowest entries.
    verdict("guns_shown", text("Gun_0") == "Laser A" and text("Gun_1") == "Laser B"
      and get_visible("Gun_2") == 0)
  end
  -- R is pressed on three ticks: the selection goes to the first gun, the
  -- second, the first again; the gun left is disabled.
  if ticks == 27 then revolved = { statuses() } end
  if ticks == 31 then table.insert(revolved, statuses()) end
  if ticks == 40 then
    verdict("next_enemy_is_the_nearer", engine_Serv("TARGET", "GETID") == "scout"
      and text("ShipName") == "scout" and get_visible("EnemyShipInfo") == 1
      and (played.target_lock or 0) == 1)
    -- The shield fell from 15 to 5 of 100: below a tenth its lamps light.
    verdict("decshield_lights_the_shield_lamps", text("sp_label") == "5"
      and get_visible("itShieldOff") == 1 and get_visible("itShieldOffPermanent") == 1)
    table.insert(revolved, statuses())
    verdict("guns_revolved", table.concat(revolved, " ") == "11 01 10"
      and (played.weapon_select or 0) == 3)
  end
end
