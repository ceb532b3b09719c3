-- Drives the interface tools' general functions (text, folders, ini
-- variables, the time of day) and prints one verdict line per case.
local function verdict(name, ok) print((ok and "PASS " or "FAIL ") .. name) end

-- What the engine calls by name, as the sample game has it (copied in by the
-- build).
dofile("data/scripts/engine.lua")

-- The entries a mask lists, as a set.
local function listed(mask)
  local set, n = {}, 0
  for _, name in ipairs(engine_GetDirContent(mask)) do
    set[name] = true
    n = n + 1
  end
  return set, n
end

function beh_Init()
  -- Windows-1251 "ёж" and a hex-encoded "ё".
  verdict("upper_case", engine_UpperCase("\184\230") == "\168\198"
    and engine_UpperCase("@0451@") == "@0401@" and engine_UpperCase("ab1") == "AB1")
  verdict("hex_round_trip", engine_AnsiStr2HexString("a\184") == "@00610451@"
    and engine_HexStr2AnsiString("@00610451@") == "a\184")
  local t = engine_GetTime()
  verdict("time_text", type(t) == "string" and string.find(t, "^%d%d%d%d%d%d%d%d%d?$") ~= nil)
  local r = engine_SetIniParam("maxstars", 2.5)
  verdict("ini_param", r == 2.5 and engine_GetIniParam("maxstars") == 2)

  -- Folders by any letter case; removing is not recursive.
  engine_CreateDir("Saves")
  local made = engine_CreateDir("saves\\Slot1")
  local all, n = listed("SAVES\\*")
  verdict("dir_made_and_listed", made == "saves\\Slot1" and all["Slot1"] and all["."]
    and all[".."] and n == 3)
  engine_RemoveDir("saves")
  local still = listed("*")
  engine_RemoveDir("SAVES\\slot1")
  local _, left = listed("saves\\slot*")
  engine_RemoveDir("SAVES")
  local _, gone = listed("saves")
  verdict("dir_removed", still["Saves"] and left == 0 and gone == 0)

  -- A decimal text, plain or hex-encoded alike (the start-up makes no text
  -- layer yet, so the width is 0 here; the interface suite measures glyphs).
  local w = engine_GetLineWidth("ab", 12)
  verdict("line_width", type(w) == "string" and string.find(w, "^%d+$") ~= nil
    and engine_GetLineWidth(engine_AnsiStr2HexString("ab"), 12) == w)
  engine_EnableRender("0")
  engine_EnableRender("1")
  FirstTimeInit()
end

-- After the desktop's start-up: build a few nodes through the command
-- language and read them back through their handles.
function iLoading.Open(t)
  engine_Desktop("insert", "Menu", "desktop")
  engine_Desktop("insert", "Title", "Menu", "", "TLabelNode")
  engine_Desktop("update", "Title", "LEFT", "10", "TEXT", "hello")
  engine_Desktop("insert", "Title", "desktop", "", "TLabelNode") -- held already: nothing new
  engine_Desktop("insert", "Copy", "Menu", "Title", "TLabelNode")
  engine_Desktop("insert", "Pic", "Menu", "", "TImageNode")
  local h, c = get_hex("Title"), get_hex("Copy")
  verdict("desktop_built", string.find(h, "^%$[0-9A-F]+$") ~= nil and string.len(h) == 9
    and h ~= "$00000000" and c ~= h and getfast_text(h) == "hello"
    and getfast_text(c) == "hello" and get_visible("Title") == 1)
  setfast_text(h, "bye")
  engine_Desktop("Title::VISIBLE", "0")
  local m, p = get_hex("Menu"), get_hex("Pic")
  -- An image node has no text; the menu (a button) is a label.
  verdict("desktop_read_back", getfast_text(h) == "bye" and getfast_visible(h) == 0
    and get_visible("Title") == 0 and getfast_text(p) == nil and getfast_visible(p) == 1
    and getfast_text(m) == "" and get_hex("Nope") == "$00000000")
  engine_Desktop("delete", "Menu")
  verdict("desktop_deleted", getfast_text(h) == nil and getfast_visible(m) == nil)
end
