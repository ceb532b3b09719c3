-- Drives the game side's Lua functions that need no game objects: the
-- dialogues, script folders, the bitmap list and the small checks, and
-- prints one verdict line per case.
local function verdict(name, ok) print((ok and "PASS " or "FAIL ") .. name) end

-- What the engine calls by name, as the sample game has it (copied in by the
-- build).
dofile("data/scripts/engine.lua")

-- The speakers and text variables of the dialogues.
function getPersFace(group, id)
  if group == "g" and id == "1" then return "Bob^face.tga^pilot" end
  return "Chief " .. id .. "^" .. group .. ".tga^commander"
end
function DialogVar(name) return "pilot " .. name end

-- "Конец диалога." as the engine's text.
local END = "\202\238\237\229\246\32\228\232\224\235\238\227\224\46"

-- A 1 x 1 bitmap of 24 bits.
local function write_bitmap(path)
  local function u32(v)
    return string.char(v % 256, math.floor(v / 256) % 256, math.floor(v / 65536) % 256, 0)
  end
  local f = io.open(path, "wb")
  f:write("BM", u32(58), u32(0), u32(54), u32(40), u32(1), u32(1), string.char(1, 0, 24, 0),
          u32(0), u32(4), u32(2835), u32(2835), u32(0), u32(0), string.char(10, 20, 30, 0))
  f:close()
end

function beh_Init()
  engine_LoadDialog("one.txt", "g", "1")
  verdict("dialog_one_cue", engine_GetDialog(0) ==
          "NPCName=Bob^NPCDuty=pilot^NPCHead=face.tga^NPCCue=Hello^Answer_1=" .. END .. "^")
  verdict("dialog_past_the_answers", engine_GetDialog(2) == "0")

  engine_LoadDialog("HELLO.TXT", "g", "1")
  local first = engine_GetDialog(0)
  local boss = engine_GetDialog(1)
  verdict("dialog_walk",
          first == "NPCName=Bob^NPCDuty=pilot^NPCHead=face.tga^NPCCue=Hello pilot who^" ..
                   "Answer_1=Take me to your boss^Answer_2=Bye^" and
          boss == "NPCName=Chief 7^NPCDuty=commander^NPCHead=crew.tga^NPCCue=The boss is busy^" ..
                  "Answer_1=" .. END .. "^" and
          greeted == 1 and busy == 4)

  engine_IncludeTree("data/tree")
  verdict("include_tree_order",
          included == "data/tree/b/x.lua;data/tree/b/y.lua;data/tree/z.lua;" and
          lastInclude == "data/tree/z.lua")
  included = nil
  engine_IncludeDir("data/tree/b")
  verdict("include_dir_order", included == "data/tree/b/x.lua;data/tree/b/y.lua;")

  write_bitmap("data/pic.bmp")
  engine_BitMapList("CLEAR")
  engine_BitMapList("ADD", "pic.bmp")
  engine_BitMapList("CLEAR")
  engine_SetStatus("status", 1, 2, 3, 4)
  -- A video view needs no model: it makes its unit, viewport entry and camera.
  engine_RegistryModel("sample_clip", "self", "video")
  verdict("small_functions", engine_RegistryTexture("a.dds") == 0 and
          select("#", engine_ChangeInterface("x")) == 0 and type(engine_GetSPTS()) == "string")

  -- The attack priority from the values the scripts give.
  vals = {loyalty = 20, rep = 30, sensibility = 80, invisibility = 10}
  function getAlParam(a, k) if k == "loyalty" then return vals.loyalty end return "" end
  function getShipFraction(t) return "f" .. t end
  function getShipFractRep(a, f) return vals.rep end
  function getRoundShipParamVar(x, p) return vals[p] end
  local near = engine_AttackActuality("a", "t", 0)
  local far = engine_AttackActuality("a", "t", "250")
  vals.loyalty, vals.rep = 50, 50
  verdict("attack_priority", near == 170 and far == 168.75 and
          engine_AttackActuality("a", "t", 0) == 0)

  -- A game object thinks with the model the table ai names for its ai_model.
  ai = {fighter = {engineType = "TGameObjectShipAIModel"}}
  function setAi(path, m) aiSet = path .. "/" .. m end
  engine_AddVar("obj", "aiShip", "TGameObject")
  engine_SetVar("obj.aiShip.ai_model", "fighter")
  verdict("ai_model_choice", aiSet == "obj.aiShip/fighter" and
          engine_IsVar("obj.aiShip.ai.maxAttackRange") == 1)
end
function obj_Tick(ms) end
