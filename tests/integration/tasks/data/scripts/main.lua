-- A ship works through a task sequence written in Lua: the templates of
-- "sequences.patrol" are copied behind the task that uses it and run one
-- after another, each for its wait; one of them sets a value of the ship's
-- AI model. Prints one verdict line per case.
local function verdict(name, ok) print((ok and "PASS " or "FAIL ") .. name) end

-- What the engine calls by name, as the sample game has it (copied in by the
-- build).
dofile("data/scripts/engine.lua")

local seen = {}
local function cur() return engine_GetVar("obj.hauler.tasks.curTask") end

function beh_Init()
  engine_AddVar("obj", "hauler", "TGameObject")
  -- The value the sequence sets, whatever model "ai" is.
  engine_AddVar("obj.hauler.ai", "messRadius", "TGameObjectSubParam")
  engine_AddVar("sequences", "patrol", "TGameObjTaskManager")
  local function template(name, class, values)
    engine_AddVar("sequences.patrol", name, class)
    for k, v in pairs(values) do engine_SetVar("sequences.patrol." .. name .. "." .. k, v) end
    engine_Execute("sequences.patrol." .. name .. ".isLast")
  end
  template("first", "TTaskwait", {time = "0.5"})
  template("radius", "TTasksetAiParam", {paramId = "messRadius", value = "1234"})
  template("last", "TTaskwait", {time = "0.2"})

  engine_AddCashedVar("obj.hauler.tasks", "go", "TTaskuseSequence")
  engine_SetVar("obj.hauler.tasks.go.sequenceId", "patrol")
  engine_SetVar("obj.hauler.tasks.go.selfObj", engine_GetHex("obj.hauler"))
  engine_Execute("obj.hauler.tasks.go.isLast")
  engine_Execute("obj.hauler.tasks")
  verdict("sequence_started", cur() == "go")
  seen[1] = "go"
end

-- The classes of the tasks in the order they ran.
local classes = {}
function obj_Tick(ms)
  local now = cur()
  if now ~= "" and now ~= seen[#seen] then
    seen[#seen + 1] = now
    engine_UpdateToScript("obj.hauler.tasks." .. now, "running")
    classes[#classes + 1] = running.engineType
  end
  if now == "" and not done then
    done = true
    verdict("templates_ran_in_order", #seen == 4 and
            table.concat(classes, ",") == "TTaskwait,TTasksetAiParam,TTaskwait")
    verdict("ai_param_set", tonumber(engine_GetVar("obj.hauler.ai.messRadius")) == 1234)
  end
end
