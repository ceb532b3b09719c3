-- Drives the game camera through the engine's Lua camera functions and prints
-- one verdict line per case.
local function verdict(name, ok) print((ok and "PASS " or "FAIL ") .. name) end

function GetGameTable(name) return "" end
function length(t) return table.getn(t) end
function saveData(path, file) end
function loadData(path, file) end
function setHook(p, c) end
function emptyHook() end
function SetPPParam(a, b, c) end

iRootMenu = {}
iDesktop = {}
iConsole = { AddLine = function(s) end }
iLoading = { Open = function(t) end }
iProfiles = { Save = function() end }

local startY
function beh_Init()
  -- cam.fov=60 from default.ini reaches the camera at start-up.
  verdict("fov_from_settings", engine_GetFov() == 60)
  local r = engine_SetFov(90.4)
  verdict("set_fov", engine_GetFov() == 90 and tonumber(r) == 90.4)
  engine_CameraSetFOV(75)
  verdict("camera_set_fov", engine_GetFov() == 75)
  engine_CameraSetPos(10.5, 11.5, -2.5)
  local x, y, z = engine_CameraGetPos()
  verdict("get_pos_rounds_half_to_even", x == 10 and y == 12 and z == -2)
  -- Free look at the default angles flies along +Y at 100 units per second.
  engine_CameraSetPos(3, 4, 5)
  engine_CameraSetFreeLookMode()
  engine_CameraSetFreeLookModeVelocity(100, 0, 0)
  startY = 4
end

local ticks, stopY = 0, nil
function obj_Tick(ms)
  ticks = ticks + 1
  local x, y, z = engine_CameraGetPos()
  if ticks == 1 then
    verdict("free_look_flies", y > startY and x == 3 and z == 5)
    engine_CameraResetFreeLookMode()
    stopY = y
  elseif ticks == 2 then
    -- Out of free look, with nothing to orbit, the camera stays put.
    verdict("free_look_off_stays", y == stopY)
  end
end
