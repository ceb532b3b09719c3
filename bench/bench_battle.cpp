// One frame of a battle in the running core on the headless device: N ships
// built by the unit builder from the sample ship's mesh entry, each placed
// by the scene holder with its physics unit and steering through the others,
// and 10 x N bullets in flight between neighbours, fired from the ships'
// guns as the effects code fires them. Each iteration is one TCore::Frame of
// 16 ms: the game tick (physics slices, the bullets' sweeps for ships and the
// bursts of their hits, the render units' ticks) and the frame's render list,
// then the guns refill what died, so the count in flight stays 10 x N.
// Ships: 50, 100, 200, 400.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SampleCore.h"
#include "camera/CA_GameCamera.h"
#include "core/BaseGameObject.h"
#include "core/Errors.h"
#include "core/GameObjectParams.h"
#include "core/LuaMachine.h"
#include "core/ObjManager.h"
#include "core/eClasses.h"
#include "core/engine/Core.h"
#include "effects/FX_Base.h"
#include "effects/FX_Bullet.h"
#include "effects/FX_Config.h"
#include "game/ge_Env.h"
#include "game/ge_SceneObject.h"
#include "interface/IE_DeskTop.h"
#include "physics/PE_BaseAIUnit.h"
#include "physics/PE_NPCPhysic.h"
#include "platform/d3d9/D3D9Headless.h"
#include "platform/win/Backend.h"
#include "platform/win/Clock.h"
#include "platform/win/Files.h"
#include "platform/win/Process.h"
#include "render/RE_Engine.h"
#include "render/RE_Ship.h"
#include "setup/ConfigRecordFile.h"
#include "world/WE_ScenePlacement.h"

namespace {

constexpr float kFrameMs = SampleCore::kFrameMs;
constexpr float kSpacing = 40;      // between neighbouring ships at the start
constexpr float kBulletLife = 1.0f; // seconds
constexpr int kBulletsPerShip = 10;

// The battle's effects: a tracer bullet that throws a small burst of sparks
// where it hits; the sprite renderers' materials where the sample has none,
// made from its fall-back material.
const char* kFx = R"(
for _, name in ipairs({ 'fx_burst', 'fx_smoke_blend', 'fx_lamp', 'fx_smoke_alpha' }) do
  if materials[name] == nil then
    local m = {}
    for k, v in pairs(materials.checker) do m[k] = v end
    m.id = name
    materials[name] = m
  end
end
fx.BattleSpark = { type = 'particle', id = 'BattleSpark' }
fx.BattleHit = { type = 'burst', id = 'BattleHit', numParticles = '6', vmin = '10', vmax = '20',
  MinSize = '1', MaxSize = '2', MinLifeTime = '0.2', MaxLifeTime = '0.4',
  particleID = 'BattleSpark', color = 'FFFFC060', friction = '2' }
fx.BattleBullet = { type = 'bullet', id = 'BattleBullet', velocity = 950, lifetime = 1,
  len = 12, startsize = 2, endsize = 2, color = 'FFFFE080',
  bursts = { { id = 'BattleHit', size = 1 } } }
)";

// One game for the whole run, as a process holds one: its battle grows from
// one ship count to the next.
class Battle {
public:
    // Starts the core over a copy of the sample data; false with the reason
    // when something is missing or was reported.
    bool Start(std::string& why) {
        if (!core_.Start("zorv_battle", why)) return false;

        LuaMachine()->RunCommand(kFx);
        LoadFXTemplates();
        bullet_ = dynamic_cast<FXBulletClass*>(TBaseRenderUnit::FindFXTemplate("BattleBullet"));
        if (!bullet_) {
            why = "no bullet template";
            return false;
        }
        entry_ = FindByPath("mesh")->Get("SampleShip");
        if (!entry_) {
            why = "the sample has no mesh entry SampleShip";
            return false;
        }
        // The fighters are small ships that steer round each other.
        TBaseGameObject* physic = entry_->Find("physic_params");
        if (!physic) physic = new TBaseGameObjectList("physic_params", entry_);
        if (!physic->Find("ph_Type")) new TGameObjectStringParam("ph_Type", physic, "small");
        if (!physic->Find("ph_UseInFindWay"))
            new TGameObjectStringParam("ph_UseInFindWay", physic, "true");
        return true;
    }

    // Up to `ships` ships, spread again over a lattice that keeps the space
    // per ship; then the guns fire until 10 x N bullets are in flight.
    bool Grow(int ships, std::string& why) {
        if (ships < static_cast<int>(ships_.size())) {
            why = "the battle only grows";
            return false;
        }
        if (!MakeShips(ships, why)) return false;
        // For one bullet life the guns fire an even share each frame, so the
        // bullets' ages spread over their life; then the shots the hits and
        // the ends took are fired again, as every timed frame does.
        const int wanted = kBulletsPerShip * ships;
        const int lifeFrames = static_cast<int>(std::ceil(kBulletLife * 1000 / kFrameMs));
        const int perFrame = (wanted + lifeFrames - 1) / lifeFrames;
        for (int f = 0; f < lifeFrames && Alive() < wanted; ++f) {
            Fire(std::min(perFrame, wanted - Alive()));
            Frames(1);
        }
        Fire(wanted - Alive());
        return Clean(why);
    }

    // One frame; a bullet that hit ends, as the game logic ends it on the
    // collision event it fires (a bullet left flying would hit the same ship
    // on each step it stays inside its sphere); then the guns replace the
    // bullets that died in the frame.
    void Frame() {
        Frames(1);
        // One look at each bullet: a hit ends it, and the ended go from the
        // list. The registry's line for a number eight ahead is asked for
        // before its look, so the look does not wait on the table. Each
        // number is a bullet's, taken when the shot made it, and a number is
        // never given to another object: what the registry finds under it is
        // that bullet, taken as one without a cast, which would read the
        // bullet's class line that nothing else of the frame reads.
        size_t kept = 0;
        for (size_t i = 0; i < bullets_.size(); ++i) {
            if (i + 8 < bullets_.size()) ObjectRegistry::Prefetch(bullets_[i + 8]);
            const uint32_t ref = bullets_[i];
            auto* b = static_cast<FXBulletClass*>(ObjectRegistry::Find(ref));
            if (!b || b->Is(bru::KILLED)) continue;
            if (b->CollisionRecord()) {
                b->Kill();
                ++hits_;
                continue;
            }
            bullets_[kept++] = ref;
        }
        bullets_.resize(kept);
        Fire(kBulletsPerShip * static_cast<int>(ships_.size()) - static_cast<int>(bullets_.size()));
    }
    // The bullets ended by a hit so far.
    int64_t Hits() const { return hits_; }

    bool Clean(std::string& why) const { return core_.Clean(why); }

    int Alive() {
        std::erase_if(bullets_, [](uint32_t ref) {
            auto* b = dynamic_cast<FXBulletClass*>(ObjectRegistry::Find(ref));
            return !b || b->Is(bru::KILLED);
        });
        return static_cast<int>(bullets_.size());
    }
    // The render units in the root's tree.
    static int Units(TBaseRenderUnit* u) {
        int n = 1;
        for (int i = 0; i < u->ChildCount(); ++i)
            if (TBaseRenderUnit* c = u->ChildAt(i)) n += Units(c);
        return n;
    }
    int ShipsListed() {
        Engine()->BuildRenderList();
        int n = 0;
        for (const RenderListEntry& e : Engine()->GetRenderList())
            n += e.Unit && e.Unit->IsClassType(ShipClass::StaticClass());
        Engine()->RunRenderList();
        return n;
    }

private:
    void Frames(int n) { core_.Frames(n); }

    // New ships of the sample's mesh entry through the scene holder at the
    // planet system's gate; then every ship moved to its place in a lattice
    // about the gate and sent steering across the battle, even ones one way
    // and odd ones back.
    bool MakeShips(int count, std::string& why) {
        TBaseGameObject* objects = FindByPath("obj");
        while (static_cast<int>(ships_.size()) < count) {
            const std::string name = "fighter" + std::to_string(ships_.size());
            auto* o = new TBaseGameSceneObject(name, objects);
            new TGameObjectStringParam("max_name", o, "gate");
            new TGameObjectStringParam("spacemodel", o, "SampleShip");
            new TGameObjectStringParam("mainClass", o, "ship");
            (new TGameObjectLinkParam("mesh", o, FindByPath("mesh")))->setValue(entry_);
            engine_AddObjAdv(o);
            auto* link = dynamic_cast<TGameObjectFreeLink*>(o->Find("ph"));
            auto* bpu = link ? dynamic_cast<BaseAIUnitClass*>(link->getValue()) : nullptr;
            if (!o->GetBRU() || !bpu) {
                why = "ship " + name + " has no units";
                return false;
            }
            if (ships_.empty()) gate_ = bpu->GetPos();
            ships_.push_back(bpu);
        }
        const int side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(count))));
        const float half = 0.5f * kSpacing * static_cast<float>(side - 1);
        for (int i = 0; i < count; ++i) {
            BaseAIUnitClass* bpu = ships_[i];
            TNPCPhysicComponent* npc = nullptr;
            if (!bpu->GetNPCComponent(npc) || !npc) {
                why = "a ship steers without its NPC component";
                return false;
            }
            const D3DXVECTOR3 at = gate_ + D3DXVECTOR3{kSpacing * float(i % side) - half,
                                                       kSpacing * float(i / side % side) - half,
                                                       kSpacing * float(i / (side * side)) - half};
            bpu->SetPos(at);
            bpu->GetOwnerBRU()->SyncBRUWithBPU();
            const float dir = i % 2 ? -1.0f : 1.0f;
            npc->AIMoveToPoint(at + D3DXVECTOR3{3000 * dir, 200 * dir, 0}, nullptr);
        }
        if (GameCamera()) GameCamera()->FollowObject(ships_.front()->GetOwnerBRU());
        Frames(1);
        return Clean(why);
    }

    // Each shot from the next ship in turn, from one of its guns at one of
    // the next three ships.
    void Fire(int shots) {
        const size_t n = ships_.size();
        for (int s = 0; s < shots; ++s) {
            const size_t from = next_++ % n;
            TBaseRenderUnit* gun = ships_[from]->GetOwnerBRU();
            TBaseRenderUnit* target = ships_[(from + 1 + next_ / n % 3) % n]->GetOwnerBRU();
            FXConfigBulletClass* c = nullptr;
            FXConfigurator().CreateBulletConfig(c);
            IFXConfigBase* out = nullptr;
            c->SetData(gun, next_ % 2 ? "gun01" : "gun02", out, target);
            if (auto* b = dynamic_cast<FXBulletClass*>(bullet_->SpawnEffect2(c)))
                bullets_.push_back(b->Ref());
        }
    }

    SampleCore core_;
    FXBulletClass* bullet_ = nullptr;
    TBaseGameObject* entry_ = nullptr;
    D3DXVECTOR3 gate_{0, 0, 0};
    std::vector<BaseAIUnitClass*> ships_;
    std::vector<uint32_t> bullets_;
    size_t next_ = 0;
    int64_t hits_ = 0;
};

void BM_BattleFrame(benchmark::State& state) {
    const int ships = static_cast<int>(state.range(0));
    RunGameFrames<Battle>(
        state, ships, [](Battle& battle) { return battle.Hits(); },
        [&](Battle& battle, int64_t hitsBefore, double frames) {
            state.counters["ships"] = ships;
            state.counters["bullets"] = battle.Alive();
            state.counters["hits_per_frame"] =
                static_cast<double>(battle.Hits() - hitsBefore) / frames;
            state.counters["ships_listed"] = battle.ShipsListed();
            state.counters["units"] = Battle::Units(Engine());
        });
}

} // namespace

BENCHMARK(BM_BattleFrame)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
