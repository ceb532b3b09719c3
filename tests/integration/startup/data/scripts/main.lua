-- Drives the engine through start-up, frames and shutdown and prints one
-- verdict line per case.
local function verdict(name, ok) print((ok and "PASS " or "FAIL ") .. name) end

-- What the engine calls by name, as the sample game has it (copied in by the
-- build).
dofile("data/scripts/engine.lua")

local started = false
local ticked, elapsed = 0, 0
function beh_Init() started = true end
function obj_Tick(ms)
  ticked = ticked + 1
  elapsed = elapsed + ms
  if ms < 100 then verdict("obj_tick_at_least_100", false) end
end

function iLoading.Open(t)
  verdict("beh_init_before_loading", started)
  verdict("loading_args", t.loadgame == 1 and t.mission == 0 and t.id == "" and t.onLoad == "")
end
function iProfiles.Save()
  -- Runs at shutdown, after the frames.
  verdict("object_ticks", ticked > 0 and elapsed >= 100 * ticked)
  verdict("profiles_saved_at_shutdown", true)
end
