-- The sample mission "Gate patrol" in the sample planet system: the player's
-- ship "ship" enters at the gate, the raider "pirate" of the pirates at the
-- helper "raid" ahead of it, flown by the combat AI model against the
-- player. The objective is to destroy the raider; the base speaks two lines
-- when the mission starts. The mission is saved under the player's profile
-- and loaded back from it.

mission = { id = "gate_patrol", objective = "kill_raider", enemy = "pirate", started = false,
            done = false, line = 0 }

-- The AI models the table ai names for a game object's ai_model; setAi
-- fills a model the engine has just made (nothing to add for the sample).
ai = ai or {}
ai.fighter = { engineType = "TGameObjectShipAIModel" }
-- The model of a ship without a named one (the player's ship): passive.
ai.dummy = { engineType = "TGameObjectEmptyShipAIModel" }
function setAi(path, model) end

-- Reference numbers of the game objects the mission makes, which saves keep.
service = service or { objcount = 0 }
function getUniqId()
  service.objcount = (service.objcount or 0) + 1
  return service.objcount
end

-- The ships' guns: a turret item in the ship's slot at its helper
-- "turret01", firing tracer bullets whose hits take their damage from the
-- shield, then the armour, then the hull (40 the player's, 5 the raider's).
fx.ship_tracer = { type = "bullet", id = "ship_tracer", velocity = "950", lifetime = "1.5",
                   len = "0.2", rnd_length_from = "0.5", rnd_length_to = "1.5",
                   color = "FFFFC080", bursts = { { id = "fx_simple_lamp", size = "2" } } }
gunmodel.sample_turret.type = "turret"

local function set(path, values)
  for k, v in pairs(values) do engine_SetVar(path .. "." .. k, tostring(v)) end
end

local function add(parent, name, class)
  if engine_IsVar(parent .. "." .. name) == 0 then engine_AddVar(parent, name, class) end
  return parent .. "." .. name
end

-- Arms the ship once it is in the scene (its slot hangs at its model's
-- helper); a loaded game's item is used again.
function mission.Arm(ship, damage)
  local name = ship .. "_gun"
  local item = "items." .. name
  if engine_IsVar(item) == 0 then
    engine_AddVar("items", name, "TGameItem")
    set(item, { mesh = "sample_turret", class = 1, bulletType = 1, range = 1500 })
    set(item .. ".charge", { max = 1000, cur = 1000 })
    set(item .. ".reloading", { max = 0.2, cur = 0.2 })
    local shot = add(add(item .. ".effects", "gun", "TGameObjectGunEffect") .. ".shots", "shot",
                     "TGameObjectShotEffect")
    set(shot, { mainFx = "ship_tracer", endFx = "fx_simple_lamp", startFx = "fx_simple_lamp",
                shieldFx = "fx_simple_lamp", defectFx = "fx_simple_lamp",
                bulletType = "TGameObjectBullet" })
    set(add(shot .. ".effects", "hit", "TDamageEffect"),
        { damage = damage, shieldDamage = damage, armorDamage = damage })
  end
  local slot = add("obj." .. ship .. ".slots", "gun", "TGameSlot")
  set(slot, { helper = "turret01", class = "turret", itemType = 1 })
  engine_SetVar(slot .. ".item", name)
end

-- F: the guns fire at the raider (selected as the target, the guns' aim)
-- until F is pressed again.
function mission.Fire()
  mission.firing = not mission.firing
  if not mission.firing then
    engine_Serv("GUNS", "SHOOTOFF")
    return
  end
  if engine_IsVar("obj." .. mission.enemy) == 1 then
    engine_Serv("TARGET", "SETID", mission.enemy)
    engine_SetCursorObj(engine_GetHex("obj." .. mission.enemy))
  end
  engine_Serv("GUNS", "SHOOTON")
end

-- The factions: the player's and the pirates', hostile to each other.
local function factions()
  -- Heat up to 100 is no overheat.
  engine_SetVar("bal.maxOverheatValue", "100")
  for _, f in ipairs({ "player", "pirates" }) do
    if engine_IsVar("fractions." .. f) == 0 then engine_AddVar("fractions", f, "TFraction") end
  end
  engine_SetVar("fractions.player.attitudes.pirates", "0")
  engine_SetVar("fractions.pirates.attitudes.player", "0")
  engine_SetVar("fractions.player.attitudes.player", "100")
  engine_SetVar("fractions.pirates.attitudes.pirates", "100")
end

-- The speaker of the briefing and the texts of its [names].
function getPersFace(group, id) return "Base^base.tga^dispatcher" end
function DialogVar(name) return name end

-- The dialogue panel above the head-up display: the speaker and the line.
local function dialogPanel()
  hud.node("DialogPanel", "desktop", "", { "LEFT", 212, "TOP", 40, "WIDTH", 600, "HEIGHT", 60,
                                            "COLOR", "C0203048", "VISIBLE", 0 })
  hud.node("DialogText", "DialogPanel", "", {
    "WIDTH", 600, "HEIGHT", 60, "COLOR", "00000000", "ENABLED", 0, "FONTSIZE", 18,
    "TEXTCOLOR", "FFF0F0C0", "TEXTLEFT", 12, "TEXTTOP", 16, "TEXTWIDTH", 576, "TEXTHEIGHT", 30,
    "TEXT", "" })
  hud.node("DialogKey", "desktop", "THotKeyNode",
           { "HOTKEY", "SPACE", "ONKEYDOWN", "mission.NextLine()" })
end

-- The fields of a text engine_GetDialog gives ("key=value^" each).
local function fields(text)
  local t = {}
  for k, v in string.gfind(text or "", "([^=^]+)=([^^]*)%^") do t[k] = v end
  return t
end

-- Shows the dialogue's current cue; "0" or no cue closes the panel.
local function showCue(text)
  local f = fields(text)
  if text == "0" or not f.NPCCue then
    engine_Desktop("DialogPanel::VISIBLE", "0")
    mission.line = -1
    return
  end
  mission.line = mission.line + 1
  mission.lines = mission.lines or {}
  mission.lines[mission.line] = f.NPCCue
  engine_Desktop("update", "DialogText", "TEXT", f.NPCName .. ": " .. f.NPCCue)
  engine_Desktop("DialogPanel::VISIBLE", "1")
end

function mission.StartDialog()
  mission.line = 0
  engine_LoadDialog("briefing.txt", "sample", "base")
  showCue(engine_GetDialog(0))
end

-- The player's answer (SPACE): the next line, or the panel closed after the last.
function mission.NextLine()
  if mission.line <= 0 then return end
  showCue(engine_GetDialog(1))
end

-- The task sequences the combat model runs: with no enemy it waits a second
-- and scans again; with one it closes in, fires a volley, waits half a
-- second and scans; shut down, it stops.
local function sequence(name, tasks)
  if engine_IsVar("sequences." .. name) == 1 then return end
  engine_AddVar("sequences", name, "TGameObjTaskManager")
  for i, t in ipairs(tasks) do
    local task = "sequences." .. name .. ".t" .. i
    engine_AddVar("sequences." .. name, "t" .. i, t[1])
    set(task, t[2] or {})
    engine_Execute(task .. ".isLast")
  end
end
local function sequences()
  sequence("nothing", { { "TTaskwait", { time = 1 } }, { "TTaskaiEvent", { eventId = "onScan" } } })
  sequence("newAttackManeur", {
    { "TTaskrelinkDefaultAiObject", { aiObjString = "curEnemy" } },
    { "TTaskoneStepAttackToDefAiObj" },
    { "TTaskoneShotToDefAiObj" },
    { "TTaskwait", { time = 0.5 } },
    { "TTaskaiEvent", { eventId = "onScan" } } })
  sequence("onShutdown", { { "TTaskstop" } })
end

-- The raider: a ship of the pirates at "raid", thinking with the combat model.
local function placeEnemy()
  local path = "obj." .. mission.enemy
  game.PlaceShip(mission.enemy)
  engine_SetVar(path .. ".max_name", "raid")
  engine_SetVar(path .. ".fraction", "pirates")
  engine_SetVar(path .. ".ai_model", "fighter")
  -- Once its destruction effects have played, the raider leaves the scene
  -- on the next tick.
  engine_SetVar(path .. ".events.onDeleted.event", "mission.gone = '" .. mission.enemy .. "'")
end

-- The ship's gauges as the mission starts them: full, but no heat and the
-- engine (the percent of the top speed it drives at) at rest.
local gauges = { durability = 100, armor = 80, shield = 100, temperature = 100, p_engine = 100,
                 damagefactor = 100, defencefactor = 100 }
local atRest = { temperature = true, p_engine = true }
local function fillGauges(name)
  for g, max in pairs(gauges) do
    local p = "obj." .. name .. ".param." .. g
    engine_SetVar(p .. ".max", tostring(max))
    engine_SetVar(p .. ".cur", atRest[g] and "0" or tostring(max))
  end
end

-- Into the Game mode with the head-up display shown.
function mission.EnterGame()
  engine_Desktop("MainMenu::VISIBLE", "0")
  engine_Desktop("HUD::VISIBLE", "1")
  engine_Serv("DESKTOP", "MODE", "IMGAME")
  mission.started = true
end

-- The player's ship and the raider in the scene (the raider only while the
-- objective is open; a game started again keeps the ships already there).
local function buildScene()
  factions()
  if engine_IsVar("obj.ship") == 0 then game.PlaceShip("ship") end
  engine_SetVar("obj.ship.fraction", "player")
  fillGauges("ship")
  player = player or {}
  player.ship = "ship"
  engine_SetVar("player.subsystem", mission.id)
  engine_UpdatePlayerShip()
  -- The player steers the ship (its physics follows the ship controller).
  engine_SetVar("player.selfShipControl", "1")
  if not mission.done and engine_IsVar("obj." .. mission.enemy) == 0 then
    placeEnemy()
    fillGauges(mission.enemy)
  end
  mission.armPending = true
end

-- A new game: the scene, the objective, the briefing.
function mission.Start()
  mission.done = false
  buildScene()
  engine_Execute("player.objectives", "clear")
  engine_Execute("player.objectives", "add", mission.objective, "Destroy the raider")
  mission.EnterGame()
  mission.StartDialog()
end

-- Saves the game under the current profile; gives the save's id.
function mission.Save()
  local id = engine_Execute("player", "getNewSaveId")
  return engine_Execute("player", "save", id)
end

-- The objectives the engine announces, by id: their texts and states.
objectives = {}
function ClearObjectivesReal() objectives = {} end
function AddObjectiveReal(id, text) objectives[id] = { text = text, state = "open" } end
function DoneObjectiveReal(id)
  if objectives[id] then objectives[id].state = "done" end
end
function FailedObjectiveReal(id)
  if objectives[id] then objectives[id].state = "failed" end
end
function saveGameAdv(kind) end

-- A loaded game: the player's ship's file is read into the tree once the
-- ship is back; the scene is built for the saved subsystem.
function loadPlayershipToLua(file) mission.shipFile = file end
function loadSavedScene(subsystem, location)
  -- A done objective is no longer among the player's.
  mission.done = engine_IsVar("player.objectives." .. mission.objective) == 0
  buildScene()
  if mission.shipFile then loadData("obj.ship", mission.shipFile) end
  mission.EnterGame()
  mission.loaded = true
end

-- The ships in the scene: both armed, the raider marked as an enemy and
-- hunting the player.
-- The raider is gone: the objective is done.
function mission.Tick()
  if not mission.started then return end
  if mission.armPending and tonumber(engine_GetVar("obj.ship.hex")) ~= 0 then
    mission.armPending = false
    mission.Arm("ship", 40)
    local enemy = "obj." .. mission.enemy
    if engine_IsVar(enemy) == 1 then
      engine_Serv("HELPER", "ADD", "ENEMY", engine_GetHex(enemy))
      -- The raider guards its own post, 5000 around, and starts scanning.
      mission.Arm(mission.enemy, 5)
      sequences()
      engine_SetVar(enemy .. ".ai.maxAnchorRange", "5000")
      engine_SetVar(enemy .. ".ai.curAnchor", engine_GetHex(enemy))
      engine_Execute(enemy .. ".ai.onScan")
    end
  end
  if mission.gone then
    engine_DelVar("obj." .. mission.gone)
    mission.gone = nil
  end
  if mission.done then return end
  if mission.enemySeen and engine_IsVar("obj." .. mission.enemy) == 0 then
    mission.done = true
    engine_Execute("player.objectives", "done", mission.objective)
  end
  if engine_IsVar("obj." .. mission.enemy) == 1 then mission.enemySeen = true end
end

-- The mission's keys: W full speed, S stop, F fire, F5 saves the game while
-- it is played.
function mission.BuildKeys()
  local keys = {
    { "FullSpeedKey", "W", "engine_Serv('SHIP', 'SPEED', 'MAX')" },
    { "StopKey", "S", "engine_Serv('SHIP', 'SPEED', 'MIN')" },
    { "FireKey", "F", "mission.Fire()" },
    { "SaveKey", "F5", "mission.Save()" },
  }
  for _, k in ipairs(keys) do
    hud.node(k[1], "desktop", "THotKeyNode",
             { "HOTKEY", k[2], "ONKEYDOWN", "if mission.started then " .. k[3] .. " end" })
  end
  dialogPanel()
end
