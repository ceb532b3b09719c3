-- Sound files the readers refuse, played through the engine's Lua sound
-- functions in the real binary. ZORV_CASE picks the file:
--   ogg_empty, ogg_random, ogg_cut: a music theme whose Ogg Vorbis file is
--     empty, random bytes or the first 931 bytes of a good one. The load's
--     fatal report, made under the channel's lock, ends the game through the
--     orderly shutdown (exit 1, a crash report naming the decoder's fault).
--   wave_headers: themes whose wave file has no "data" chunk or a false byte
--     rate: one error-log line each, the end script runs at once, the game
--     goes on; the same file as an interface sound is not added.
local function verdict(name, ok) print((ok and "PASS " or "FAIL ") .. name) end

dofile("data/scripts/engine.lua")

local case = os.getenv("ZORV_CASE") or ""

local function write(name, bytes)
  local f = assert(io.open("data/Sounds/" .. name, "wb"))
  f:write(bytes)
  f:close()
end
local function read(name)
  local f = assert(io.open("data/Sounds/" .. name, "rb"))
  local bytes = f:read("*a")
  f:close()
  return bytes
end
local function le32(n)
  return string.char(n % 256, math.floor(n / 256) % 256, math.floor(n / 65536) % 256,
                     math.floor(n / 16777216) % 256)
end
-- A wave file of the chunks given (id, body), bodies unpadded.
local function wave(chunks)
  local body = "WAVE"
  for _, c in ipairs(chunks) do body = body .. c[1] .. le32(string.len(c[2])) .. c[2] end
  return "RIFF" .. le32(string.len(body)) .. body
end
-- PCM, 2 channels, 44100 Hz, 16 bits, with the byte rate given.
local function fmt(byteRate)
  return "\1\0\2\0" .. le32(44100) .. le32(byteRate) .. "\4\0\16\0"
end

local ticks, played = 0, {}
ended = {}

function beh_Init()
  if case == "ogg_empty" then
    write("bad.ogg", "")
  elseif case == "ogg_random" then
    local bytes = {}
    math.randomseed(57)
    for i = 1, 4096 do bytes[i] = string.char(math.random(0, 255)) end
    write("bad.ogg", table.concat(bytes))
  elseif case == "ogg_cut" then
    write("bad.ogg", string.sub(read("theme.ogg"), 1, 931))
  elseif case == "wave_headers" then
    write("nodata.wav", wave({{"fmt ", fmt(176400)}}))
    write("rate.wav", wave({{"fmt ", fmt(1000)}, {"data", string.rep("\0", 4000)}}))
  end
  engine_Sound("VOLUME", "MUSIC", 50)
  if case ~= "wave_headers" then
    engine_Sound("PLAY", "MUSIC", "data\\Sounds\\bad.wav", 0, 0, "ended.bad = true")
  end
end

function obj_Tick(ms)
  if case ~= "wave_headers" then
    -- The fatal report ends the game before the first frame's tick.
    print("FAIL ogg_fault_ends_before_the_frames")
    return
  end
  ticks = ticks + 1
  if ticks == 1 then
    engine_Sound("PLAY", "MUSIC", "data\\Sounds\\nodata.wav", 0, 0, "ended.nodata = " .. ticks)
  elseif ticks == 2 then
    verdict("no_data_theme_ends", ended.nodata == 1)
    engine_Sound("PLAY", "MUSIC", "data\\Sounds\\rate.wav", 0, 0, "ended.rate = " .. ticks)
  elseif ticks == 3 then
    verdict("false_rate_theme_ends", ended.rate == 2)
    engine_PlaySound("data\\Sounds\\nodata.wav", "interface")
  end
end

function iProfiles.Save()
  if case ~= "wave_headers" then
    verdict("ogg_fault_shuts_down_in_order", ended.bad == nil)
    return
  end
  local f = io.open("logs/errlog.txt", "rb")
  local log = f and f:read("*a") or ""
  if f then f:close() end
  local function count(text)
    local n, at = 0, 1
    while true do
      local s, e = string.find(log, text, at, true)
      if not s then return n end
      n, at = n + 1, e + 1
    end
  end
  verdict("one_log_line_a_file",
          count("nodata.wav refused: no \"data\" chunk") == 2 and
          count("rate.wav refused: a format the output cannot play") == 1)
  verdict("interface_sound_not_added",
          count("Add fault. Channel=Interface") == 1 and count(", no \"data\" chunk") == 1)
end
