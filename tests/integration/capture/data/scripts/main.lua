-- Drives frame capture through the engine's Lua functions: engine_Brel1
-- starts it on the first object tick, engine_Brel2 stops it at shutdown,
-- and the captured frames must be on disk by then. With ZORV_CASE=unwritable
-- a file stands where the capture folders go: the writer threads' fault ends
-- the game through its orderly shutdown.
local function verdict(name, ok) print((ok and "PASS " or "FAIL ") .. name) end

-- What the engine calls by name, as the sample game has it (copied in by the
-- build).
dofile("data/scripts/engine.lua")

ini = { capture_fps = 50, capture_num_devices = 2, capture_path_0 = "cap/a_",
        capture_path_1 = "cap/b_", capture_init = "1" }

local unwritable = os.getenv("ZORV_CASE") == "unwritable"
local started = false
function beh_Init() end
function obj_Tick(ms)
  if started and unwritable then
    -- Wall time for the capture worker (it wakes every 30 ms) to hand a
    -- frame to a writer, whatever the speed of the frames.
    local c = os.clock()
    while os.clock() - c < 0.05 do end
  end
  if started then return end
  started = true
  if unwritable then
    local f = io.open("cap", "w")
    f:write("not a folder")
    f:close()
  else
    os.execute("mkdir -p cap")
  end
  engine_Brel1()
  engine_SetVideoWideScreen("1")
  engine_EnableRenderPostProcess("1")
  engine_UpdatePostProcess("", "fotofilter", "", "true", "ftime", "0.5")
  verdict("capture_started", true)
end

local function count_frames()
  local n = 0
  local p = io.popen("ls cap/*/ 2>/dev/null")
  for line in p:lines() do
    if string.find(line, "^%d%d%d%d%d%d%.bmp$") then n = n + 1 end
  end
  p:close()
  return n
end

function iProfiles.Save()
  if unwritable then
    -- The shutdown runs on the main thread, with the frames' state intact.
    verdict("capture_fault_ends_in_order", started)
    return
  end
  -- At shutdown: give the capture worker a few passes, then stop it.
  local t0 = os.time()
  local c0 = os.clock()
  while os.clock() - c0 < 0.3 and os.time() - t0 < 5 do end
  engine_Brel2()
  local n = count_frames()
  verdict("frames_captured", started and n > 0)
  -- Stopped: no frame is added any more.
  local c1 = os.clock()
  while os.clock() - c1 < 0.1 and os.time() - t0 < 5 do end
  verdict("capture_stopped", count_frames() == n)
end
