-- Drives the game camera through the engine's Lua camera functions and prints
-- one verdict line per case.
local function verdict(name, ok) print((ok and "PASS " or "FAIL ") .. name) end

-- What the engine calls by name, as the sample game has it (copied in by the
-- build).
dofile("data/scripts/engine.lua")

function SetPPParam(a, b, c) end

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
  -- A recorded track of two points, made from the live camera.
  engine_Execute("cameraPlayer", "newTrack", "intro")
  engine_CameraSetPos(0, 0, 0)
  engine_Execute("cameraPlayer", "newPoint", "intro")
  engine_CameraSetPos(200, 0, 0)
  engine_Execute("cameraPlayer", "newPoint", "intro")
  engine_Execute("cameraPlayer", "prevPoint", "intro")
  local px = engine_CameraGetPos()
  verdict("track_point_shown", px == 0)
  -- Free look at the default angles flies along +Y at 100 units per second.
  engine_CameraSetPos(3, 4, 5)
  engine_CameraSetFreeLookMode()
  engine_CameraSetFreeLookModeVelocity(100, 0, 0)
  startY = 4
end

local ticks, stopY, stopX = 0, nil, nil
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
    -- The track plays as a flight from (0,0,0) towards (200,0,0) at 100 per second.
    engine_Execute("cameraPlayer", "play")
    local sx = engine_CameraGetPos()
    verdict("track_starts_at_first_point", sx == 0)
  elseif ticks == 3 then
    verdict("track_flies", x > 0 and x <= 200 and y == 0 and z == 0)
    -- The player goes while its track plays: the flight, whose end event
    -- went with it, stops where the camera is.
    engine_DelVar("cameraPlayer")
    stopX = x
  elseif ticks == 5 then
    verdict("deleted_player_stops_the_flight", x == stopX and y == 0 and z == 0)
  end
end
