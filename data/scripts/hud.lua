-- The head-up display: every control the desktop binds when it uploads the
-- interface (the weapon panel, the status engine's gauges and target panel,
-- the marker layers, the map, the warning lamps, the field-of-view variator,
-- the radar, the two timers) and the cursor layer, built through the desktop's
-- command language on a 1024 by 768 screen. hud.Build(visible) builds it
-- under the control "HUD", shown or hidden.

hud = {}

-- One node: its name, its parent, its class (a button when empty) and its
-- properties in order.
local function node(name, parent, class, props)
  if class and class ~= "" then
    engine_Desktop("insert", name, parent, "", class)
  else
    engine_Desktop("insert", name, parent)
  end
  if props and table.getn(props) > 0 then
    local args = { "update", name }
    for i = 1, table.getn(props), 2 do
      args[table.getn(args) + 1] = props[i]
      args[table.getn(args) + 1] = tostring(props[i + 1])
    end
    engine_Desktop(unpack(args))
  end
end
hud.node = node

-- A lamp or icon: a small coloured square.
local function lamp(name, parent, left, top, color)
  node(name, parent, "TImageNode", { "LEFT", left, "TOP", top, "WIDTH", 16, "HEIGHT", 16,
                                     "COLOR", color or "FFFFC040" })
end

-- A gauge bar: the bar lays out its two images itself, the value's part in
-- the first colours and the rest in the second, each by how full it is.
local function bar(name, parent, left, top, width)
  node(name, parent, "TActiveHelperBar",
       { "LEFT", left, "TOP", top, "WIDTH", width, "HEIGHT", 6,
         "DCOLOR1_100", "FF40C040", "DCOLOR1_50", "FFC0C040", "DCOLOR1_25", "FFC04040",
         "DCOLOR2_100", "FF303030", "DCOLOR2_50", "FF303030", "DCOLOR2_25", "FF303030" })
  engine_Desktop("insert", "Bar_1", name, "", "TImageNode")
  engine_Desktop("insert", "Bar_2", name, "", "TImageNode")
end

-- A label draws inside its text rectangle only, which is empty until given:
-- it takes the label's own size, set before the text is laid out.
local function label(name, parent, left, top, width, text)
  node(name, parent, "TLabelNode", { "LEFT", left, "TOP", top, "WIDTH", width, "HEIGHT", 14,
                                     "FONTSIZE", 11, "TEXTCOLOR", "FFE0E0E0",
                                     "TEXTWIDTH", width, "TEXTHEIGHT", 14, "TEXT", text or "" })
end

-- The ship's gauges at the bottom left: shield, armor and durability, each
-- an icon, a value and a bar.
local function parameters()
  node("ParametersPanel", "HUD", "", { "LEFT", 10, "TOP", 640, "WIDTH", 220, "HEIGHT", 110 })
  node("p_back_icon", "ParametersPanel", "TImageNode",
       { "WIDTH", 220, "HEIGHT", 110, "COLOR", "60203040" })
  for i, g in ipairs({ "sp", "ap", "dp" }) do
    local top = 10 + (i - 1) * 32
    lamp(g .. "_icon", "ParametersPanel", 10, top)
    label(g .. "_label", "ParametersPanel", 34, top, 60, "100")
    bar(g .. "_bar", "ParametersPanel", 100, top + 5, 110)
  end
end

-- The selected target at the top right: its name, speed, range, three bars,
-- the 3-D view and the idle animation shown while nothing is selected.
local function target()
  node("TargetPanel", "HUD", "", { "LEFT", 774, "TOP", 10, "WIDTH", 240, "HEIGHT", 200 })
  node("TargetAnimationPanel", "TargetPanel", "TImageNode",
       { "WIDTH", 240, "HEIGHT", 200, "COLOR", "40203040" })
  node("TargetViewport", "TargetPanel", "TViewportNode",
       { "LEFT", 10, "TOP", 70, "WIDTH", 220, "HEIGHT", 120, "VISIBLE", 0 })
  node("EnemyShipInfo", "TargetPanel", "", { "WIDTH", 240, "HEIGHT", 70, "VISIBLE", 0 })
  label("ShipName", "EnemyShipInfo", 10, 4, 220)
  label("SpeedValue", "EnemyShipInfo", 10, 20, 100)
  label("RangeValue", "EnemyShipInfo", 120, 20, 100)
  bar("TargetShieldBar", "EnemyShipInfo", 10, 40, 220)
  bar("TargetArmorBar", "EnemyShipInfo", 10, 50, 220)
  bar("TargetDurabilityBar", "EnemyShipInfo", 10, 60, 220)
  label("KillMessage", "TargetPanel", 10, 90, 220, "DESTROYED")
  engine_Desktop("KillMessage::VISIBLE", "0")
end

-- Speed and energy scales at the bottom right, the afterburner and heat lamps.
local function scales()
  node("panel_Energy", "HUD", "", { "LEFT", 794, "TOP", 560, "WIDTH", 220, "HEIGHT", 200 })
  node("bar_Energy", "panel_Energy", "TImageNode",
       { "LEFT", 10, "TOP", 180, "WIDTH", 200, "HEIGHT", 8, "COLOR", "FF4080FF",
         "IMAGEWIDTH", 200, "IMAGEHEIGHT", 150 })
  label("MaxEnergy", "panel_Energy", 10, 160, 60)
  label("P_PowerValue", "panel_Energy", 80, 160, 60)
  node("bar_Speed", "panel_Energy", "TImageNode",
       { "LEFT", 190, "TOP", 0, "WIDTH", 12, "HEIGHT", 150, "COLOR", "FF40C0FF",
         "IMAGEHEIGHT", 200 })
  -- The two marks on the speed scale are pictures of its height clipped to
  -- a band: they need their picture size before their clips.
  node("point_Speed", "panel_Energy", "TImageNode",
       { "LEFT", 180, "TOP", 0, "WIDTH", 8, "HEIGHT", 150, "COLOR", "FFFFFFFF",
         "IMAGEWIDTH", 8, "IMAGEHEIGHT", 200 })
  node("point_MaxSpeed", "panel_Energy", "TImageNode",
       { "LEFT", 180, "TOP", 0, "WIDTH", 8, "HEIGHT", 150, "COLOR", "FFFF8040",
         "IMAGEWIDTH", 8, "IMAGEHEIGHT", 200 })
  label("MaxSpeed", "panel_Energy", 110, 0, 60)
  label("MinSpeed", "panel_Energy", 110, 136, 60)
  label("cur_MaxSpeed", "panel_Energy", 110, 68, 60)
  label("P_SpeedValue", "panel_Energy", 110, 100, 60)
  lamp("MachSpeedIcon", "panel_Energy", 10, 0)
  lamp("ForsageTransporant", "panel_Energy", 30, 0, "FFFF6020")
  -- Overheated, the energy scale takes this lamp's lit text colour.
  label("Overheat", "panel_Energy", 50, 0, 60, "HEAT")
  engine_Desktop("update", "Overheat", "TOGGLEONTEXTCOLOR", "FFFF2020")
  for _, n in ipairs({ "MachSpeedIcon", "ForsageTransporant", "Overheat" }) do
    engine_Desktop(n .. "::VISIBLE", "0")
  end
end

-- The warning lamps, one for each name the lamp array knows, in a row at
-- the top left; off until the game lights them.
local lamps = {
  "itApproach", "itShieldOff", "itShieldOffPermanent", "itShieldDismount", "itArmorOff",
  "itArmorOffPermanent", "itArmorDismount", "itFire", "itCriticalDamageValue", "itAutopilot",
  "itMessage", "itDefendMode", "itAttackMode", "itImpact", "itMissileApproach",
  "itMissileDestroy", "itMineField", "itCriticalDamage", "itRepair", "itFreez", "itSafety",
  "itOnAim", "itOnGunning", "itNewMission", "itMissionComplete", "itProtectWarning",
  "itFormation", "itCheckFormation",
}
local function indicators()
  node("IndicatorArray", "HUD", "TIndicator", { "LEFT", 10, "TOP", 10, "WIDTH", 560, "HEIGHT", 20 })
  for i, n in ipairs(lamps) do
    if n == "itCriticalDamageValue" then
      -- The lamp that shows how much of the ship is left, in percent.
      label(n, "IndicatorArray", (i - 1) * 20, 0, 40, "100%")
    else
      lamp(n, "IndicatorArray", (i - 1) * 20, 0, "FFFF4040")
    end
    engine_Desktop(n .. "::VISIBLE", "0")
  end
  engine_Desktop("IndicatorArray::INIT")
end

-- The weapon panel on the left: five guns and five launchers, each a name
-- and a reload bar, from the bottom up; the two colours a gun takes; the
-- four items.
local function weapons()
  node("dataWeaponOn", "HUD", "", { "VISIBLE", 0, "COLOR", "FF60FF60" })
  node("dataWeaponOff", "HUD", "", { "VISIBLE", 0, "COLOR", "FF606060" })
  for i = 0, 4 do
    local top = 540 - i * 22
    node("Gun_" .. i, "HUD", "", { "LEFT", 10, "TOP", top, "WIDTH", 120, "HEIGHT", 18,
                                   "FONTSIZE", 11, "TEXTCOLOR", "FFE0E0E0", "VISIBLE", 0 })
    node("Gun_Bar_" .. i, "HUD", "TImageNode", { "LEFT", 10, "TOP", top + 18, "WIDTH", 120,
                                                 "HEIGHT", 3, "COLOR", "FF60C0FF", "VISIBLE", 0 })
    node("Rocket_" .. i, "HUD", "", { "LEFT", 140, "TOP", top, "WIDTH", 120, "HEIGHT", 18,
                                      "FONTSIZE", 11, "TEXTCOLOR", "FFE0E0E0", "VISIBLE", 0 })
    node("Rocket_Bar_" .. i, "HUD", "TImageNode", { "LEFT", 140, "TOP", top + 18, "WIDTH", 120,
                                                    "HEIGHT", 3, "COLOR", "FF60C0FF", "VISIBLE", 0 })
  end
  node("Items_Panel_Left", "HUD", "", { "LEFT", 270, "TOP", 700, "WIDTH", 200, "HEIGHT", 50 })
  for k = 1, 4 do
    lamp("LItems_" .. k, "Items_Panel_Left", (k - 1) * 50, 0, "FF808080")
    label("LItems_" .. k .. "_count", "Items_Panel_Left", (k - 1) * 50, 20, 40, "0")
  end
end

-- The templates the marker layer and the radar copy their markers from,
-- in a hidden container. A marker is a frame around its object, a pointer
-- toward it when it is off screen, and their lit forms for the selected one,
-- with the parts its kind shows. A copy takes a template's subtree, so each
-- frame of a template is copied in from a model of its own, which holds its
-- parts (the names of frames and parts repeat from kind to kind, and the
-- command language finds a parent by its name).
local frameLook = { "WIDTH", 32, "HEIGHT", 32, "FRAMECOLOR", "C0FFFFFF", "VISIBLE", 0 }
local activeLook = { "WIDTH", 40, "HEIGHT", 40, "FRAMECOLOR", "FFFF4040", "VISIBLE", 0 }
local pointerLook = { "WIDTH", 16, "HEIGHT", 16, "COLOR", "C0FFFFFF", "VISIBLE", 0 }
local function markers()
  node("Patterns", "HUD", "", { "VISIBLE", 0 })
  local function model(name, look, parts)
    node(name, "Patterns", "", look)
    for _, n in ipairs(parts or {}) do engine_Desktop("insert", n, name) end
  end
  -- Seen up to 20000 units away; the frame between 20 and 60 units wide.
  local reach = { "MAXDIST", 20000, "MINRADIUS", 20, "MAXRADIUS", 60 }
  -- A waypoint counts as reached within 100 units and fades in up to 600.
  local waypointReach = { "MINDIST", 100, "FADEDIST", 600 }
  local function marker(kind, class, active, pointer, frame, own)
    model(kind .. "_frame", frameLook, frame)
    model(kind .. "_active", activeLook, active)
    model(kind .. "_pointer", pointerLook)
    model(kind .. "_activePointer", pointerLook, pointer)
    node(kind, "Patterns", class, class == "TAHWaypoint" and waypointReach or reach)
    engine_Desktop("insert", "HelperFrame", kind, kind .. "_frame")
    engine_Desktop("insert", "ActiveFrame", kind, kind .. "_active")
    engine_Desktop("insert", "HelperPointer", kind, kind .. "_pointer")
    engine_Desktop("insert", "ActivePointer", kind, kind .. "_activePointer")
    for _, n in ipairs(own or {}) do engine_Desktop("insert", n, kind) end
  end
  local enemyOwn = { "_RocketLock", "e_Speed" }
  for i = 1, 10 do enemyOwn[table.getn(enemyOwn) + 1] = "_tg_" .. i end
  marker("TESHelper", "TEnemyShipHelper", { "Durability", "Armor", "Shield", "e_Distance" }, { "APE_Distance" },
         { "AttackPlayerShip", "AttackFriendShip" }, enemyOwn)
  marker("TFSHelper", "TShipHelper", { "Durability", "Armor", "Shield", "F_Distance", "F_Speed" },
         { "APF_Distance" }, { "TargetedCounter" })
  marker("TNSHelper", "TShipHelper", { "Durability", "Armor", "Shield", "F_Distance", "F_Speed" })
  marker("TWPHelper", "TAHWaypoint", { "W_Distance" })
  marker("TMineHelper", "TMineHelper")
  marker("TEnemyRocketHelper", "TRocketHelper")
  for _, n in ipairs({ "RadarLabel_enemy", "RadarLabel_friend", "RadarLabel_Waypoint",
                       "RadarLabel_ShipWaypoint" }) do
    node(n, "Patterns", "", { "WIDTH", 6, "HEIGHT", 6, "COLOR", "FFFF4040" })
  end
end

function hud.Build(visible)
  node("HUD", "desktop", "", { "VISIBLE", visible and 1 or 0 })
  node("spaceAH", "HUD", "TAHLayer")
  for _, n in ipairs({ "WaypointAHLayer", "FriendAHLayer", "EnemyAHLayer" }) do
    node(n, "spaceAH", "")
  end
  node("Deflection", "HUD", "TImageNode",
       { "WIDTH", 12, "HEIGHT", 12, "COLOR", "FFFF4040", "VISIBLE", 0 })
  node("RocketLockAnimPointer", "HUD", "TMovingNode",
       { "WIDTH", 32, "HEIGHT", 32, "COLOR", "80FF4040", "VISIBLE", 0 })
  parameters()
  target()
  scales()
  indicators()
  weapons()
  markers()
  node("Map", "HUD", "TMap", { "LEFT", 262, "TOP", 134, "WIDTH", 500, "HEIGHT", 500, "VISIBLE", 0 })
  -- The picture the map shows a loaded planet system's minimap in.
  node("TacticMap", "Map", "TImageNode", { "WIDTH", 500, "HEIGHT", 500, "COLOR", "80102030" })
  node("Radar", "HUD", "TRadar", { "LEFT", 412, "TOP", 600, "WIDTH", 200, "HEIGHT", 160,
                                  "COLOR", "40204060" })
  node("FOVVariator", "HUD", "TVarFOV")
  node("CountdownTimer", "HUD", "TGameTimer", { "LEFT", 480, "TOP", 10, "WIDTH", 64,
                                               "HEIGHT", 14, "VISIBLE", 0 })
  node("GameTimer", "HUD", "TGameTimer", { "LEFT", 480, "TOP", 26, "WIDTH", 64, "HEIGHT", 14 })
end

-- The cursor layer with its one arrow, above everything else; it takes no
-- clicks, so they reach the nodes under the arrow.
function hud.BuildCursor()
  node("CursorLayer", "desktop", "", { "ENABLED", 0 })
  node("Cursor_Arrow", "CursorLayer", "TImageNode",
       { "WIDTH", 12, "HEIGHT", 12, "COLOR", "FFFFFFFF" })
end
