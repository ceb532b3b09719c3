-- Drives the sound engine through its Lua functions in the real binary and
-- prints one verdict line per case. The same script runs with sound on and
-- with sound off (the silent engine, whose master volume reads 0).
local function verdict(name, ok) print((ok and "PASS " or "FAIL ") .. name) end

-- What the engine calls by name, as the sample game has it (copied in by the
-- build).
dofile("data/scripts/engine.lua")

soundOn = false
themeEnded = false
local elapsed, startedAt, seenAfter = 0, nil, nil

function beh_Init()
  -- The master volume starts at full with a device, at 0 without one.
  soundOn = engine_GetGeneralVolume() == 100
  verdict("sound_length", engine_SoundLength("data/Sounds/theme1.wav") == "1000"
          and engine_SoundLength("data\\Sounds\\theme.wav") == "2000")
  engine_Sound("VOLUME", "MUSIC", 50)
  engine_Sound("VOLUME", "INTERFACE", 80)
  engine_Sound("MUTE", "SPACE", "OFF")
  -- 1 s of 44100 Hz stereo: its end is found once the cursor has passed the
  -- whole ring, about 1.5 s after the start.
  -- The sound plays by the wall clock (the performance counter, in ns), the
  -- game by its frames.
  startedAt = engine_GetTickCount()
  engine_Sound("PLAY", "MUSIC", "data\\Sounds\\theme1.wav", 0, 0, "themeEnded = true")
  engine_PlaySound("data\\Sounds\\click.wav", "interface")
end

function obj_Tick(ms)
  -- Each tick takes about 100 ms of real time, so the frames give the sound
  -- thread time to play the theme out (the verdict only needs it to end at
  -- all, and not before it played).
  local t = os.clock()
  while os.clock() - t < 0.1 do end
  elapsed = elapsed + ms
  if themeEnded and not seenAfter then seenAfter = (engine_GetTickCount() - startedAt) / 1e9 end
end

function iProfiles.Save()
  -- Runs at shutdown, after the frames.
  if soundOn then
    verdict("theme_end_script", seenAfter ~= nil and seenAfter >= 1.4)
  else
    verdict("theme_end_script", not themeEnded and elapsed > 0)
  end
end
