-- Drives the input devices through the run's input script (ZORV_INPUT_SCRIPT,
-- data/input.txt) and the service commands, and prints one verdict line per case.
local function verdict(name, ok) print((ok and "PASS " or "FAIL ") .. name) end

dofile("data/scripts/engine.lua")

-- Every engine_Serv call the joystick bindings make, then the engine's own.
local served = {}
local engineServ = engine_Serv
function engine_Serv(...)
  served[#served + 1] = table.concat({...}, ",")
  return engineServ(...)
end

function beh_Init()
  verdict("directive_isexist", engine_Serv("DIRECTIVE", "ISEXIST") == "0")
  local r = {engine_Serv("game", "speedup")}
  verdict("speedup_answers_nothing", table.getn(r) == 0)
  engine_Serv("GAME", "SPEEDDOWN")
  -- The player needs a ship for the joystick to steer.
  engine_AddVar("obj", "ship1", "TBaseGameObjectList")
  engine_SetVar("player.ship", "ship1")
  Lua_SetJoyAction("JOYSTICK_AXIS_LX_INC", "velocity", "0")
  Lua_SetJoyAction("JOYSTICK_BUTTON1", "velocity", "0") -- not an axis: ignored
  served = {}
end

-- In a window the game runs until the script ends it: once the joystick's
-- steps are in, or after a while.
local ticks = 0
function obj_Tick(ms)
  ticks = ticks + 1
  if table.getn(served) >= 7 or ticks > 600 then engineServ("GAME", "QUIT") end
end

-- Runs at shutdown, after the frames.
function iProfiles.Save()
  -- 0 to 300 is five steps (a rest of 50 makes none), 300 to 420 two more.
  local downs = 0
  for _, c in ipairs(served) do
    if c == "SHIP,SPEED,DOWN" then downs = downs + 1 end
  end
  verdict("joystick_velocity", downs == 7 and table.getn(served) == 7)
  verdict("joystick_present", engine_GetVar("ini.joystick") == "1")
end
