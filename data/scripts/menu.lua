-- The sample game's screens outside the mission: the main menu (new game,
-- load, settings, exit), the name of a new pilot, the profiles to load a
-- game from and the settings, built through the desktop's command language
-- on a 1024 by 768 screen in the Shell mode.

menu = {}
local node = hud.node

local function button(name, parent, top, text, script)
  node(name, parent, "", {
    "LEFT", 540, "TOP", top, "WIDTH", 240, "HEIGHT", 60, "COLOR", "FFC03020",
    "TEXT", text, "FONTSIZE", 24, "TEXTCOLOR", "FFFFFFFF", "TEXTLEFT", 20, "TEXTTOP", 14,
    "TEXTWIDTH", 200, "TEXTHEIGHT", 40,
    "ONMOUSECLICK", "engine_PlaySound('data\\\\Sounds\\\\click.wav', 'interface') " .. script,
  })
end

local function show(name, on) engine_Desktop(name .. "::VISIBLE", on and "1" or "0") end

-- The panels, one shown at a time over the menu's background.
local panels = { "MainButtons", "NameDialog", "ProfilesPanel", "SettingsPanel" }
local function only(name)
  for _, p in ipairs(panels) do show(p, p == name) end
end

-- The profiles to load from, as the game starts: one button each (the
-- default profile has no saved games), in the order of their names. Profile
-- names are letters and digits (see profileId), so they stand in the click
-- script as they are.
local function profileButtons()
  local names = {}
  for _, n in pairs(engine_GetDirContent("data/profiles/*") or {}) do
    if n ~= "default" and n ~= "." and n ~= ".." then names[#names + 1] = n end
  end
  table.sort(names)
  iProfiles.list = names
  for i, n in ipairs(names) do
    button("Profile" .. i, "ProfilesPanel", 230 + i * 70, string.upper(n),
           "menu.LoadProfile('" .. n .. "')")
  end
  button("ProfilesBack", "ProfilesPanel", 230 + (#names + 1) * 70, "BACK", "menu.Back()")
end

function menu.Build()
  node("MainMenu", "desktop", "", { "WIDTH", 1024, "HEIGHT", 768, "COLOR", "FF183050" })
  node("Title", "MainMenu", "TLabelNode", { "LEFT", 540, "TOP", 200, "WIDTH", 400, "HEIGHT", 40,
                                            "FONTSIZE", 32, "TEXTCOLOR", "FFFFE080",
                                            "TEXTWIDTH", 400, "TEXTHEIGHT", 40,
                                            "TEXT", "GATE PATROL" })
  node("MainButtons", "MainMenu", "", { "WIDTH", 1024, "HEIGHT", 768 })
  button("NewGame", "MainButtons", 300, "NEW GAME", "menu.OpenName()")
  button("LoadGame", "MainButtons", 370, "LOAD", "menu.OpenProfiles()")
  button("Settings", "MainButtons", 440, "SETTINGS", "menu.OpenSettings()")
  button("Exit", "MainButtons", 510, "EXIT", "menu.exited = true engine_Serv('GAME', 'QUIT')")

  node("NameDialog", "MainMenu", "", { "LEFT", 312, "TOP", 300, "WIDTH", 400, "HEIGHT", 100,
                                       "COLOR", "FF303030", "VISIBLE", 0 })
  node("PlayerName", "NameDialog", "TEditNode", {
    "LEFT", 20, "TOP", 30, "WIDTH", 360, "HEIGHT", 40, "FONTSIZE", 20, "TEXT", "",
    "ONENTER", "menu.NewPilot(EditText)", "ONESC", "menu.Back()" })

  node("ProfilesPanel", "MainMenu", "", { "WIDTH", 1024, "HEIGHT", 768, "VISIBLE", 0 })
  profileButtons()
  node("SettingsPanel", "MainMenu", "", { "WIDTH", 1024, "HEIGHT", 768, "VISIBLE", 0 })
  button("MusicToggle", "SettingsPanel", 300, "MUSIC ON", "menu.ToggleMusic()")
  button("SettingsBack", "SettingsPanel", 370, "BACK", "menu.Back()")
  node("MenuEsc", "desktop", "THotKeyNode", { "HOTKEY", "ESC", "ONKEYDOWN", "menu.Escape()" })
end

function menu.Open()
  show("MainMenu", true)
  only("MainButtons")
  engine_Serv("DESKTOP", "MODE", "IMSHELL")
end

function menu.Back() only("MainButtons") end

-- ESC in the menu goes back to its buttons; in the mission it opens the menu.
function menu.Escape()
  if mission.started then
    mission.started = false
    engine_Desktop("HUD::VISIBLE", "0")
    menu.Open()
  else
    menu.Back()
  end
end

function menu.OpenName()
  only("NameDialog")
  engine_Desktop("update", "PlayerName", "EDIT", "1")
end

-- A profile's folder name from the pilot's name: its letters and digits in
-- lower case.
local function profileId(name)
  local id = string.lower(string.gsub(name or "", "[^%w]", ""))
  if id == "" or id == "default" then id = "pilot" end
  return id
end

-- A new pilot: the profile made under the name, then the mission.
function menu.NewPilot(name)
  engine_Desktop("update", "PlayerName", "EDIT", "0")
  iProfiles.CurProfileId = profileId(name)
  engine_Execute("player", "newProfile", iProfiles.CurProfileId, name)
  show("MainMenu", false)
  mission.Start()
end

function menu.OpenProfiles() only("ProfilesPanel") end

-- The profile's last saved game, loaded.
function menu.LoadProfile(name)
  engine_Execute("player", "loadProfile", name)
  iProfiles.CurProfileId = name
  local save = engine_GetVar("playerSettings.curSave")
  if save == nil or save == "" then return end
  show("MainMenu", false)
  engine_Execute("player", "load", save)
end

function menu.OpenSettings() only("SettingsPanel") end

-- The music on or off: its channel's volume.
function menu.ToggleMusic()
  sound.musicOff = not sound.musicOff
  engine_Sound("VOLUME", "MUSIC", sound.musicOff and 0 or 60)
  engine_Desktop("update", "MusicToggle", "TEXT", sound.musicOff and "MUSIC OFF" or "MUSIC ON")
end
