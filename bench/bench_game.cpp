// One frame of a battle of game objects in the running core on the headless
// device: N ships of the sample mission's kind, each a game object "obj.<name>"
// placed as the mission places its raider, half of the player's faction and
// half of the pirates', each thinking with the combat AI model through the
// mission's task sequences (scan, close in, fire a volley) and firing the
// mission's turret item, whose tracer bullets end themselves at their hit.
// The ships cannot be destroyed and their shields are deep, so the battle
// keeps its size; each hit takes one point of a shield, which counts the hits.
// Each iteration is one TCore::Frame of 16 ms: the whole game tick (the
// scripts' obj_Tick, the AI models and their tasks, the guns, physics, the
// bullets and their hits) and the frame's render list.
// Ships: 50, 100, 200, 400.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "SampleCore.h"
#include "core/BaseGameObject.h"
#include "core/Errors.h"
#include "core/GameObjectParams.h"
#include "core/LuaMachine.h"
#include "core/ObjManager.h"
#include "core/engine/Core.h"
#include "effects/FX_Bullet.h"
#include "interface/IE_DeskTop.h"
#include "physics/PE_BaseAIUnit.h"
#include "platform/d3d9/D3D9Headless.h"
#include "platform/win/Backend.h"
#include "platform/win/Clock.h"
#include "platform/win/Files.h"
#include "platform/win/Process.h"
#include "render/RE_Engine.h"
#include "setup/ConfigRecordFile.h"

namespace {

constexpr float kFrameMs = SampleCore::kFrameMs;
constexpr float kSpacing = 300; // between neighbouring ships at the start
// A gun's shot each 0.12 s and the tracer's 1.5 s of flight keep about ten
// bullets in flight a ship.
const char* const kReload = "0.12";
constexpr double kShield = 1e6; // deep enough for every hit of the runs

// The mission started as its menu starts it. `bench_Fighters()` makes the
// fighters' attack: the guns fire at the enemy without a pause while the
// ship closes in, and the model scans again each half second.
// `bench_MakeShip(name, faction)` places one fighter as the mission places
// its raider; `bench_ArmShip(name)` arms it once it is in the scene with the
// mission's turret item and sets its combat model scanning.
const char* kSetup = R"(
mission.Start()
function bench_Fighters()
  if engine_IsVar("sequences.newAttackManeur") == 1 then engine_DelVar("sequences.newAttackManeur") end
  engine_AddVar("sequences", "newAttackManeur", "TGameObjTaskManager")
  for i, t in ipairs({ { "TTaskrelinkDefaultAiObject", { aiObjString = "curEnemy" } },
                       { "TTaskstartShotToDefAiObj" }, { "TTaskoneStepAttackToDefAiObj" },
                       { "TTaskwait", { time = 0.5 } }, { "TTaskaiEvent", { eventId = "onScan" } } }) do
    local task = "sequences.newAttackManeur.t" .. i
    engine_AddVar("sequences.newAttackManeur", "t" .. i, t[1])
    for k, v in pairs(t[2] or {}) do engine_SetVar(task .. "." .. k, tostring(v)) end
    engine_Execute(task .. ".isLast")
  end
end
function bench_MakeShip(name, faction)
  local path = "obj." .. name
  game.PlaceShip(name)
  engine_SetVar(path .. ".fraction", faction)
  engine_SetVar(path .. ".ai_model", "fighter")
  engine_SetVar(path .. ".indestructable", "1")
  -- Full gauges as the mission fills them, the heat and the engine at rest
  -- (the combat model drives the ship), the shield deep.
  for g, max in pairs({ durability = 100, armor = 80, shield = %SHIELD%, damagefactor = 100,
                        defencefactor = 100, temperature = 0, p_engine = 0 }) do
    engine_SetVar(path .. ".param." .. g .. ".max", tostring(max == 0 and 100 or max))
    engine_SetVar(path .. ".param." .. g .. ".cur", tostring(max))
  end
end
function bench_ArmShip(name)
  local path = "obj." .. name
  mission.Arm(name, 1)
  engine_SetVar("items." .. name .. "_gun.reloading.max", "%RELOAD%")
  engine_SetVar(path .. ".ai.maxAnchorRange", "5000")
  engine_SetVar(path .. ".ai.curAnchor", engine_GetHex(path))
  engine_Execute(path .. ".ai.onScan")
end
)";

class Game {
public:
    bool Start(std::string& why) {
        if (!core_.Start("zorv_game", why)) return false;

        std::string setup = kSetup;
        setup.replace(setup.find("%SHIELD%"), 8, std::to_string(static_cast<long long>(kShield)));
        setup.replace(setup.find("%RELOAD%"), 8, kReload);
        LuaMachine()->RunCommand(setup.c_str());
        Frames(3);
        Lua("bench_Fighters()");
        return Clean(why);
    }

    // Up to `ships` fighters, the new ones placed and armed, then all spread
    // over a lattice about the gate, even ones of the player's faction and
    // odd ones of the pirates'; a second of fighting before the measure.
    bool Grow(int ships, std::string& why) {
        const int first = static_cast<int>(names_.size());
        for (int i = first; i < ships; ++i) {
            names_.push_back("fighter" + std::to_string(i));
            Lua("bench_MakeShip('" + names_.back() + "', '" + (i % 2 ? "pirates" : "player") +
                "')");
        }
        Frames(1);
        for (int i = first; i < ships; ++i)
            Lua("bench_ArmShip('" + names_[i] + "')");
        const int side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(ships))));
        const float half = 0.5f * kSpacing * static_cast<float>(side - 1);
        D3DXVECTOR3 gate{0, 0, 0};
        for (int i = 0; i < ships; ++i) {
            BaseAIUnitClass* bpu = Unit(names_[i]);
            if (!bpu) {
                why = "ship " + names_[i] + " has no units";
                return false;
            }
            if (i == 0) gate = bpu->GetPos();
            bpu->SetPos(gate + D3DXVECTOR3{kSpacing * float(i % side) - half,
                                           kSpacing * float(i / side % side) - half,
                                           kSpacing * float(i / (side * side)) - half});
            bpu->GetOwnerBRU()->SyncBRUWithBPU();
        }
        Frames(static_cast<int>(1000 / kFrameMs));
        return Clean(why);
    }

    void Frame() { Frames(1); }

    // The points the fighters' shields lost: one a hit.
    double ShieldLost() {
        double lost = 0;
        for (const std::string& n : names_) {
            auto* s = FindByPath(("obj." + n + ".param.shield").c_str());
            auto* cur = s ? s->Find("cur") : nullptr;
            if (cur) lost += kShield - cur->singleValue();
        }
        return lost;
    }

    bool Clean(std::string& why) const { return core_.Clean(why); }

    // The render units in the root's tree, and the bullets among them.
    static void Units(TBaseRenderUnit* u, int& units, int& bullets) {
        ++units;
        bullets += dynamic_cast<FXBulletClass*>(u) != nullptr;
        for (int i = 0; i < u->ChildCount(); ++i)
            if (TBaseRenderUnit* c = u->ChildAt(i)) Units(c, units, bullets);
    }
    // The game objects under "obj".
    static int Objects() { return FindByPath("obj")->Count(); }

private:
    void Frames(int n) { core_.Frames(n); }
    static void Lua(const std::string& command) { LuaMachine()->RunCommand(command.c_str()); }
    static BaseAIUnitClass* Unit(const std::string& name) {
        TBaseGameObject* o = FindByPath(("obj." + name).c_str());
        auto* link = o ? dynamic_cast<TGameObjectFreeLink*>(o->Find("ph")) : nullptr;
        return link ? dynamic_cast<BaseAIUnitClass*>(link->getValue()) : nullptr;
    }

    SampleCore core_;
    std::vector<std::string> names_;
};

void BM_GameFrame(benchmark::State& state) {
    const int ships = static_cast<int>(state.range(0));
    RunGameFrames<Game>(
        state, ships, [](Game& game) { return game.ShieldLost(); },
        [&](Game& game, double lostBefore, double frames) {
            int units = 0, bullets = 0;
            Game::Units(Engine(), units, bullets);
            state.counters["ships"] = ships;
            state.counters["objects"] = Game::Objects();
            state.counters["units"] = units;
            state.counters["bullets"] = bullets;
            state.counters["hits_per_frame"] = (game.ShieldLost() - lostBefore) / frames;
        });
}

} // namespace

BENCHMARK(BM_GameFrame)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
