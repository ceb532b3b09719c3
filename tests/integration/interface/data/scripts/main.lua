-- A main menu played by the run's input script (ZORV_INPUT_SCRIPT,
-- data/input.txt): the scripts build the head-up display (hidden), a cursor
-- layer, a menu and a name dialogue through the desktop's command language;
-- the events move the cursor onto a button, click it, type a name with shift,
-- press ENTER, the escape hot key and print screen. One verdict line per case.
-- In a window (ZORV_CASE_WINDOW=1) the screenshot's pixels show the menu.
local function verdict(name, ok) print((ok and "PASS " or "FAIL ") .. name) end

dofile("data/scripts/engine.lua")
dofile("data/scripts/hud.lua")
dofile("data/scripts/bmp.lua")

local window = os.getenv("ZORV_CASE_WINDOW") == "1"
local node = hud.node
menu = { over = {}, clicks = {}, escapes = 0, editEscapes = 0 }

-- The menu fills the screen in its background colour; "New game" sits to the
-- right of the centre with a white label, "Quit" below it.
local background, buttonColor = { 0x18, 0x30, 0x50 }, { 0xC0, 0x30, 0x20 }
local function buildMenu()
  node("MainMenu", "desktop", "", { "WIDTH", 1024, "HEIGHT", 768, "COLOR", "FF183050" })
  for _, b in ipairs({ { "NewGame", 350, "NEW GAME" }, { "Quit", 450, "QUIT" } }) do
    node(b[1], "MainMenu", "", {
      "LEFT", 540, "TOP", b[2], "WIDTH", 240, "HEIGHT", 60, "COLOR", "FFC03020",
      "TEXT", b[3], "FONTSIZE", 24, "TEXTCOLOR", "FFFFFFFF", "TEXTLEFT", 20, "TEXTTOP", 14,
      "TEXTWIDTH", 200, "TEXTHEIGHT", 40,
      "ONMOUSEOVER", "table.insert(menu.over, slf)",
      "ONMOUSECLICK", "table.insert(menu.clicks, slf) if slf == 'NewGame' then menu.OpenName() end",
    })
  end
  node("NameDialog", "desktop", "", { "LEFT", 312, "TOP", 300, "WIDTH", 400, "HEIGHT", 100,
                                      "COLOR", "FF303030", "VISIBLE", 0 })
  node("PlayerName", "NameDialog", "TEditNode", {
    "LEFT", 20, "TOP", 30, "WIDTH", 360, "HEIGHT", 40, "FONTSIZE", 20, "TEXT", "",
    "ONENTER", "menu.name = EditText menu.CloseName()",
    "ONESC", "menu.editEscapes = menu.editEscapes + 1",
  })
  node("EscKey", "desktop", "THotKeyNode",
       { "HOTKEY", "ESC", "ONKEYDOWN", "menu.escapes = menu.escapes + 1" })
end

function menu.OpenName()
  engine_Desktop("NameDialog::VISIBLE", "1")
  engine_Desktop("update", "PlayerName", "EDIT", "1")
end
function menu.CloseName()
  engine_Desktop("update", "PlayerName", "EDIT", "0")
  engine_Desktop("NameDialog::VISIBLE", "0")
  engine_Desktop("MainMenu::VISIBLE", "1")
end

function beh_Init()
  hud.Build(false)
  buildMenu()
  hud.BuildCursor()
  engine_Serv("DESKTOP", "MODE", "IMSHELL")
end

local readBmp, pixel, near = bmp.Read, bmp.Pixel, bmp.Near

local function screenshots()
  local found = {}
  for _, name in ipairs(engine_GetDirContent("screenshots\\*")) do
    if string.find(name, "^Zorv_Mirevo_.*%.bmp$") then found[#found + 1] = name end
  end
  return found
end

local done = false
local function finish(shots)
  done = true
  verdict("cursor_on_button", iCursor.x == 571 and iCursor.y == 398
    and table.getn(menu.over) == 1 and menu.over[1] == "NewGame")
  verdict("button_clicked", table.getn(menu.clicks) == 1 and menu.clicks[1] == "NewGame")
  -- Shift gives the capital; the key names reach the cheat-code parser.
  local keys = table.concat(iGame.keys, " ")
  verdict("name_typed", menu.name == "Ann" and get_visible("NameDialog") == 0
    and string.find(keys, "LSHIFT A N N ENTER ESC", 1, true) ~= nil)
  -- The edit field no longer edits: the hot key takes the escape.
  verdict("escape_hot_key", menu.escapes == 1 and menu.editEscapes == 0)
  local bmp = shots[1] and readBmp("screenshots/" .. shots[1])
  verdict("screenshot_written", table.getn(shots) == 1 and bmp ~= nil and bmp.width == 1024
    and bmp.height == 768 and bmp.bpp >= 24)
  if not bmp then return end
  if not window then
    -- The headless device draws no polygons: the frame is its clear colour.
    verdict("screenshot_cleared", near(pixel(bmp, 100, 100), { 0x0D, 0x1A, 0x26 }))
    return
  end
  -- The label's glyphs are the only white pixels inside the button.
  local lit = 0
  for y = 352, 408, 2 do
    for x = 542, 778, 2 do
      local p = pixel(bmp, x, y)
      if p[1] > 200 and p[2] > 200 and p[3] > 200 then lit = lit + 1 end
    end
  end
  local bg, button = pixel(bmp, 100, 100), pixel(bmp, 545, 405)
  verdict("screenshot_shows_menu", near(bg, background) and near(button, buttonColor) and lit >= 10)
  if not (near(bg, background) and near(button, buttonColor) and lit >= 10) then
    print(string.format("background %d %d %d, button %d %d %d, lit %d", bg[1], bg[2], bg[3],
                        button[1], button[2], button[3], lit))
  end
end

local ticks, printed = 0, false
function obj_Tick(ms)
  ticks = ticks + 1
  if done then return end
  local shots = screenshots()
  if table.getn(shots) > 0 or ticks > 400 then
    finish(shots)
    if window then engine_Serv("GAME", "QUIT") end
  end
end

function iProfiles.Save()
  if not done then finish(screenshots()) end
end
