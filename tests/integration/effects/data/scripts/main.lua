-- Loads effect templates of the kinds the engine knows through engine_ReloadFx
-- in the real binary and prints one verdict line per case.
local function verdict(name, ok) print((ok and "PASS " or "FAIL ") .. name) end

-- What the engine calls by name, as the sample game has it (copied in by the
-- build).
dofile("data/scripts/engine.lua")

mesh = { gate = { name = "gate", path = "data/models" } }
-- What bursts and smokes give their particles.
local spread = { vmin = "1", vmax = "2", MinSize = "1", MaxSize = "2", MinLifeTime = "0.5",
                 MaxLifeTime = "1", particleID = "spark", color = "FFC96533", friction = "0" }
local function with(t)
  for k, v in pairs(spread) do if t[k] == nil then t[k] = v end end
  return t
end

fx = {
  spark = { type = "particle", id = "spark", StartSize = "1", EndSize = "3" },
  haze = { type = "particle_alpha", id = "haze", ColorController = "CameraDist",
           CameraDistFactor = "1.5" },
  boom = with({ type = "burst", id = "boom", numParticles = "12", notattached = "1" }),
  trail = with({ type = "smoke_blend", id = "trail", frequency = "4" }),
  fume = with({ type = "smoke_alpha", id = "fume", frequency = "2", color2 = "00000000" }),
  scorch = { type = "defect", id = "scorch", LifeTime = "2", SpawnTime = "0.4", size = "3",
             color = "FF804020" },
  hum = { type = "sound", id = "hum", name = "Sounds\\hum.wav", loop = 1, maxrange = "2000" },
  click = { type = "sound", id = "click", name = "Sounds\\click.wav", player = "1" },
  fx_simple_lamp = { type = "particle", id = "fx_simple_lamp" },
  shine = { type = "glow", id = "shine", size = "8", color = "FF80C0FF", texture = "",
            sounds = { { id = "click" } } },
  exhaust = { type = "nozzlejet", id = "exhaust", lifetime = "1", thickness = "4",
              color = "80FFC080" },
  sparks = { type = "nozzlejet", id = "sparks", lifetime = "1", thickness = "20",
             particles = { "fx_simple_lamp" } },
  odd = { type = "no such kind", id = "odd" },
  tracer = { type = "bullet", id = "tracer", velocity = "950", lifetime = "1.5", len = "0.2",
             rnd_length_from = "0.5", rnd_length_to = "1.5", color = "FFFFC080",
             bursts = { { id = "fx_simple_lamp", size = "2" } } },
  door = { type = "portal", id = "door", mesh = "gate", t1 = "30", t2 = "70" },
  beam = { type = "laser", id = "beam", lifetime = "0.5", color = "FF40FF40", thickness = "6" },
}

local function isRef(v) return v ~= nil and tonumber(v) ~= nil and tonumber(v) > 0 end

function beh_Init()
  engine_ReloadFx()
  verdict("fx_templates_made", isRef(fx.hum.hex) and isRef(fx.click.hex)
          and isRef(fx.shine.hex) and isRef(fx.fx_simple_lamp.hex)
          and isRef(fx.exhaust.hex) and isRef(fx.sparks.hex)
          and fx.odd.hex == nil)
  verdict("fx_bullet_template", isRef(fx.tracer.hex))
  verdict("fx_laser_template", isRef(fx.beam.hex))
  verdict("particles_made", isRef(fx.spark.hex) and isRef(fx.haze.hex))
  verdict("burst_made", isRef(fx.boom.hex))
  verdict("smokes_made", isRef(fx.trail.hex) and isRef(fx.fume.hex))
  verdict("defect_made", isRef(fx.scorch.hex))
  -- A reload makes a second set: the table names the new templates.
  local first = fx.hum.hex
  engine_ReloadFx()
  verdict("fx_reload_appends", isRef(fx.hum.hex) and fx.hum.hex ~= first)
  verdict("fx_portal_template", isRef(fx.door.hex))
  -- A portal takes its commands in any case and ignores KillEffect; any
  -- refusal would stop the run with its report before the verdict.
  local door = string.format("%X", tonumber(fx.door.hex))
  engine_ModifyVEffect(door, "KillEffect", "")
  engine_ModifyVEffect(door, "Close", "")
  engine_ModifyVEffect(door, "spin", "")
  verdict("modify_portal", true)
end
function obj_Tick(ms) end

