-- The sample mission played through the sample game's own scripts (copied
-- in as sample.lua) by the runs' input scripts. The first start
-- (data/input1.txt) makes a new pilot from the main menu, reads the
-- briefing, flies at the raider, shoots it down, saves with F5 and leaves by the menu's
-- EXIT; the second (ZORV_CASE_RUN=2, data/input2.txt) loads the pilot's game
-- from the profiles screen and checks what it holds. One verdict line per
-- case.
local function verdict(name, ok) print((ok and "PASS " or "FAIL ") .. name) end

dofile("data/scripts/sample.lua")
dofile("data/scripts/bmp.lua")

local second = os.getenv("ZORV_CASE_RUN") == "2"
-- ZORV_CASE=sound: the main menu only, each tick taking about 100 ms of
-- real time so that the sound thread plays the theme into the mix.
local soundCase = os.getenv("ZORV_CASE") == "sound"
-- ZORV_CASE_WINDOW=1: in a window, the screenshots of the main menu and of
-- the mission's first frames.
local window = os.getenv("ZORV_CASE_WINDOW") == "1"
local P = "data/profiles/ann/"

local function exists(file)
  local f = io.open(file, "r")
  if f then f:close() end
  return f ~= nil
end
local function var(path) return engine_IsVar(path) == 1 and engine_GetVar(path) or nil end
local function hex(name) return engine_GetHex("obj." .. name) end
local function unit(name) return engine_GetVar("obj." .. name .. ".hex") end
local function shield() return tonumber(engine_GetVar("obj.ship.param.shield.cur")) end

local ticks, range0 = 0, nil

local function first(t)
  if t == 6 then
    verdict("new_pilot", mission.started and engine_GetVar("ini.curPlayerProfile") == "ann" and
            engine_GetVar("playerSettings.PlayerName") == "Ann" and exists(P .. "settings.lua") and
            get_visible("MainMenu") == 0 and get_visible("HUD") == 1)
    verdict("raider_placed", engine_IsVar("obj.pirate") == 1 and (hex("pirate") or 0) ~= 0 and
            engine_GetVar("obj.pirate.fraction") == "pirates" and
            var("player.objectives.kill_raider") == "Destroy the raider" and
            (objectives.kill_raider or {}).state == "open")
  end
  -- The ships entered the scene on the tick after the start; W at frame 60
  -- gave full speed ahead, towards the raider.
  if t == 8 then range0 = engine_PhRange(unit("ship"), unit("pirate")) end
  -- ZORV_CASE=indestructible: the raider cannot be destroyed, so the case
  -- must fail.
  if t == 7 and os.getenv("ZORV_CASE") == "indestructible" then
    engine_SetVar("obj.pirate.indestructable", "1")
  end
  if t == 11 then
    verdict("briefing_two_lines", mission.lines and
            mission.lines[1] == "Pilot, a raider is coming through the gate." and
            mission.lines[2] == "Destroy it before it reaches the planet." and
            get_visible("DialogPanel") == 0)
  end
  if t == 48 then
    -- The guns have shot the raider's shield, armour and hull away: it is
    -- destroyed and the objective done.
    verdict("raider_destroyed", engine_IsVar("obj.pirate") == 0 and mission.done and
            var("player.objectives.kill_raider") == nil and
            (objectives.kill_raider or {}).state == "done" and
            tonumber(engine_GetVar("player.statistics.destroyedEnemyCounter")) == 1)
    -- The raider's volleys hit the player's ship before it went.
    verdict("player_hit", shield() < 100)
    if engine_IsVar("obj.pirate") == 1 then
      print("raider", var("obj.pirate.param.shield.cur"), var("obj.pirate.param.durability.cur"),
            var("obj.pirate.isDestroyed"), var("obj.pirate.indestructable"), engine_GetTable("obj.pirate.effects"))
    end
  end
  if t == 12 then
    -- The raider's combat model has taken the player's ship as its enemy.
    local enemy = var("obj.pirate.ai.curEnemy")
    verdict("raider_attacks", enemy == tostring(hex("ship")) or enemy == "ship")
    if not (enemy == tostring(hex("ship")) or enemy == "ship") then print("enemy", enemy, hex("ship")) end
  end
  if t == 14 then
    -- Two ticks at speed, before the guns fire.
    local range = engine_PhRange(unit("ship"), unit("pirate"))
    verdict("flown", range0 == 600 and range < range0 and tonumber(engine_GetObjSpeed(hex("ship"))) > 0)
    if not (range0 == 600 and range < range0) then print("range", range0, range) end
  end
  if t == 55 then
    -- The state the save keeps: the shield at 42.
    engine_SetVar("obj.ship.param.shield.cur", "42")
  end
  if t == 62 then
    verdict("game_saved", engine_GetVar("playerSettings.curSave") == "save_0" and
            exists(P .. "save/save_0/player.lua") and exists(P .. "save/save_0/pship.lua"))
  end
end

local function secondRun(t)
  if t == 12 then
    verdict("game_loaded", mission.loaded and mission.started and
            engine_GetVar("ini.curPlayerProfile") == "ann" and
            engine_GetVar("playerSettings.PlayerName") == "Ann" and get_visible("HUD") == 1)
    -- The objective was done before the save: no raider comes back.
    verdict("loaded_state", var("player.objectives.kill_raider") == nil and mission.done and
            engine_IsVar("obj.pirate") == 0 and shield() == 42)
    if shield() ~= 42 then print("shield", shield()) end
  end
end

-- The menu: its background and the NEW GAME button in their colours, the
-- title's glyphs lit. The mission: the menu gone, the briefing's first line
-- lit in its panel.
local shotsChecked = false
local function windowCase()
  local shots = bmp.Screenshots()
  if shotsChecked or (table.getn(shots) < 2 and ticks < 600) then return end
  shotsChecked = true
  local m = shots[1] and bmp.Read("screenshots/" .. shots[1])
  local g = shots[2] and bmp.Read("screenshots/" .. shots[2])
  local menuShown = m and bmp.Near(bmp.Pixel(m, 100, 100), { 0x18, 0x30, 0x50 }) and
                    bmp.Near(bmp.Pixel(m, 545, 305), { 0xC0, 0x30, 0x20 }) and
                    bmp.Lit(m, 540, 200, 940, 240, 100) >= 10
  verdict("screenshot_menu", menuShown)
  local missionShown = g and not bmp.Near(bmp.Pixel(g, 100, 100), { 0x18, 0x30, 0x50 }) and
                       bmp.Lit(g, 224, 50, 800, 90, 180) >= 10
  verdict("screenshot_mission", missionShown)
  if m and not menuShown then
    local a, b = bmp.Pixel(m, 100, 100), bmp.Pixel(m, 545, 305)
    print("menu", a[1], a[2], a[3], b[1], b[2], b[3], bmp.Lit(m, 540, 200, 940, 240, 100))
  end
  if g and not missionShown then
    local a = bmp.Pixel(g, 100, 100)
    print("mission", a[1], a[2], a[3], bmp.Lit(g, 224, 50, 800, 90, 180))
  end
  engine_Serv("GAME", "QUIT")
end

local sampleTick = obj_Tick
function obj_Tick(ms)
  sampleTick(ms)
  ticks = ticks + 1
  if window then
    windowCase()
  elseif soundCase then
    local t = os.clock()
    while os.clock() - t < 0.1 do end
  elseif second then secondRun(ticks) else first(ticks) end
end

-- The shutdown saves the profile: the first run ended by the menu's EXIT.
local sampleSave = iProfiles.Save
function iProfiles.Save()
  sampleSave()
  if not second and not soundCase and not window then verdict("menu_exit", menu.exited == true and not mission.started) end
end
