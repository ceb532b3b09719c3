-- The sample mission played through the sample game's own scripts (copied
-- in as sample.lua) by the runs' input scripts. The first start
-- (data/input1.txt) makes a new pilot from the main menu, reads the
-- briefing, flies at the raider, saves with F5 and leaves by the menu's
-- EXIT; the second (ZORV_CASE_RUN=2, data/input2.txt) loads the pilot's game
-- from the profiles screen and checks what it holds. One verdict line per
-- case.
local function verdict(name, ok) print((ok and "PASS " or "FAIL ") .. name) end

dofile("data/scripts/sample.lua")

local second = os.getenv("ZORV_CASE_RUN") == "2"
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
  if t == 11 then
    verdict("briefing_two_lines", mission.lines and
            mission.lines[1] == "Pilot, a raider is coming through the gate." and
            mission.lines[2] == "Destroy it before it reaches the planet." and
            get_visible("DialogPanel") == 0)
  end
  if t == 35 then
    local range = engine_PhRange(unit("ship"), unit("pirate"))
    verdict("flown", range0 == 600 and range < 500 and tonumber(engine_GetObjSpeed(hex("ship"))) > 0)
    if not (range0 == 600 and range < 500) then print("range", range0, range) end
    -- The state the save keeps: the shield at 42.
    engine_SetVar("obj.ship.param.shield.cur", "42")
  end
  if t == 42 then
    verdict("game_saved", engine_GetVar("playerSettings.curSave") == "save_0" and
            exists(P .. "save/save_0/player.lua") and exists(P .. "save/save_0/pship.lua"))
  end
end

local function secondRun(t)
  if t == 12 then
    verdict("game_loaded", mission.loaded and mission.started and
            engine_GetVar("ini.curPlayerProfile") == "ann" and
            engine_GetVar("playerSettings.PlayerName") == "Ann" and get_visible("HUD") == 1)
    verdict("loaded_state", var("player.objectives.kill_raider") == "Destroy the raider"
            and engine_IsVar("obj.pirate") == 1 and (hex("pirate") or 0) ~= 0 and shield() == 42)
    if shield() ~= 42 then print("shield", shield()) end
  end
end

local sampleTick = obj_Tick
function obj_Tick(ms)
  sampleTick(ms)
  ticks = ticks + 1
  if second then secondRun(ticks) else first(ticks) end
end

-- The shutdown saves the profile: the first run ended by the menu's EXIT.
local sampleSave = iProfiles.Save
function iProfiles.Save()
  sampleSave()
  if not second then verdict("menu_exit", menu.exited == true and not mission.started) end
end
