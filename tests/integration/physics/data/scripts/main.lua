-- Drives the physics Lua functions that need no scene objects and prints one
-- verdict line per case.
local function verdict(name, ok) print((ok and "PASS " or "FAIL ") .. name) end

-- What the engine calls by name, as the sample game has it (copied in by the
-- build).
dofile("data/scripts/engine.lua")

function beh_Init()
  -- Too few arguments: a console line and -1 (a function not yet served
  -- would give nothing).
  verdict("ph_range_too_few", engine_PhRange("1") == -1 and engine_PhRange() == -1)
  verdict("ph_gun_getting_too_few", engine_PhGunGetting("1", "a", "b", 15, "2") == -1)
end
function obj_Tick(ms) end

