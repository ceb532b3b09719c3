// Physics steps: a scene of 100 small ships steering to points among each
// other (their dynamic obstacle lists filled by the registration) and ten
// stations, one 30 ms step of every ship per iteration; and the player ship's
// own flight, one 30 ms slice per iteration; and its collision search.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "physics/PE_BaseAIUnit.h"
#include "physics/PE_Collision.h"
#include "physics/PE_NPCPhysic.h"
#include "physics/PE_PlayerCollision.h"
#include "physics/PE_UnitAccess.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Engine.h"
#include "render/RE_GameOps.h"
#include "render/RE_MeshGeometry.h"
#include "render/RE_PhysicOps.h"
#include "render/RE_ShipsOps.h"

namespace {

// The units hang below the render root, flagged ships and listed among its
// built units, as the ship factory makes them.
struct Scene {
    // Holds every unit that Add made, in order, for the destructor to free.
    std::vector<TBaseRenderUnit*> units;
    // Only the physics units of class PH_CLASS_SMALL, which are the ones the steering benchmark
    // moves. They are freed through their owners in units.
    std::vector<BaseAIUnitClass*> ships;
    TEngineClass* root;

    Scene() {
        CreateEngine();
        root = Engine();
    }
    // Builds one unit with its matrices and bounding sphere set by hand, then its physics unit
    // from a config. The position goes into the local matrix first, since the world matrix and the
    // physics unit both take it from there.
    TBaseRenderUnit* Add(int32_t cls, const D3DXVECTOR3& p, float radius, bool obstacle) {
        auto* u = TBaseRenderUnit::New<TBaseRenderUnit>(root);
        root->AddChild(u);
        u->Set(bru::SHIP);
        ShipsOpsClass* ops = root->GetGameOps()->GetShipsOps();
        ops->AddCreatedShip(u);
        ops->ClearCache();
        D3DXMatrixIdentity(&u->LocalMatrix);
        MatrixSetTranslation(u->LocalMatrix, p);
        u->WorldMatrix = u->LocalMatrix;
        u->MainSphere = std::make_unique<BRUSphereStruct>();
        u->MainSphere->worldCentre = p;
        u->MainSphere->worldRadius = radius;
        // The sphere was written directly, so the shared change count is raised by hand, as it is
        // after each step in BM_NPCSteeringStep.
        ++BoundingSphereChanges();
        TShipPhysicParams params{};
        params.phClass = cls;
        params.maxVelocity = params.topSpeed = 200;
        params.accelerateTime = 2;
        params.rotateForceMultiply = 2;
        params.rotateFading = 0.5f;
        params.maxRotateVelocity = 1;
        params.maxPitchAngle = 0.6f;
        params.maxRollAngle = 0.5f;
        params.rollForceMultiply = 5;
        params.rollFading = 2;
        // The factor falls as the radius grows: 75 / 20 + 1.2 = 4.95 for a small ship and 75 / 300
        // + 1.2 = 1.45 for a station.
        params.collDist = 75 / radius + 1.2f;
        params.useInFindWay = obstacle;
        units.push_back(u);
        PhConfigObjClass* config = PhConfigObjClass::CreateFromData(params);
        BaseAIUnitClass* bpu = BaseAIUnitClass::Init(u, config);
        // Init is given the config, so this release has to wait until that call has returned.
        config->Free();
        bpu->SetMatrix(u->LocalMatrix);
        if (cls == PH_CLASS_SMALL) ships.push_back(bpu);
        return u;
    }
    // Each physics unit is looked up through its render unit, so it is freed first, and the render
    // unit is detached from the root before its own release. The root goes after all its children.
    ~Scene() {
        for (TBaseRenderUnit* u : units) {
            if (BaseAIUnitClass* bpu = PhysicsUnitOf(u)) bpu->Free();
            root->RemoveChild(u);
            u->Free();
        }
        root->Free();
        DestroyManager().Process();
    }
};

void BM_NPCSteeringStep(benchmark::State& state) {
    Scene scene;
    // The stations stand in a row at y = 3000 from x = 0 to 18000. The ships start in a 10 by 10
    // grid below it with 100 between centres, which leaves 60 between spheres of radius 20.
    for (int i = 0; i < 10; ++i)
        scene.Add(PH_CLASS_BIG, {2000.0f * i, 3000, 0}, 300, true);
    for (int i = 0; i < 100; ++i)
        scene.Add(PH_CLASS_SMALL, {100.0f * (i % 10) + 1000, 100.0f * (i / 10) + 1000, 0}, 20,
                  true);
    // Targets lie 10 apart, from y = 3000 for the first ship to 3990 for the last, so no two ships
    // steer to the same point.
    for (size_t i = 0; i < scene.ships.size(); ++i) {
        TNPCPhysicComponent* npc;
        scene.ships[i]->GetNPCComponent(npc);
        npc->AIMoveToPoint({20000.0f, 3000.0f + 10.0f * i, 500}, nullptr);
    }
    for (auto _ : state) {
        for (BaseAIUnitClass* bpu : scene.ships) {
            bpu->Tick(30);
            // The new pose goes from the physics unit to the local matrix, then to the world
            // matrix and the sphere. This happens inside the loop, so ships later in the same pass
            // already meet the moved one.
            bpu->UpdateBRUMatrix();
            TBaseRenderUnit* u = bpu->GetOwnerBRU();
            u->WorldMatrix = u->LocalMatrix;
            u->MainSphere->worldCentre = bpu->GetPos();
            ++BoundingSphereChanges();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(scene.ships.size()));
}
BENCHMARK(BM_NPCSteeringStep);

void BM_PlayerFlightSlice(benchmark::State& state) {
    Scene scene;
    TBaseRenderUnit* u = scene.Add(PH_CLASS_PLAYER, {0, 0, 0}, 20, false);
    BaseAIUnitClass* bpu = PhysicsUnitOf(u);
    bpu->SetPShipPhType();
    // Speed, steering and strafe are set once before timing, and the loop only ticks, so each
    // slice continues from the state the last one left.
    bpu->SetSpeed(200);
    bpu->GetPlayerShipControl()->SetIntensities(0.5f, 0.2f);
    bpu->StrafeLeft();
    for (auto _ : state)
        bpu->Tick(30);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlayerFlightSlice);

// The player ship's collision search among 200 units: ten touch its box by
// their spheres, each with a low-poly mesh of 24 triangles of which one
// crosses the box; the rest lie off.
void BM_PlayerCollisionSearch(benchmark::State& state) {
    Scene scene;
    TBaseRenderUnit* ship = scene.Add(PH_CLASS_PLAYER, {0, 0, 0}, 12, false);
    ship->BoxMin = {-10, -5, -5};
    ship->BoxMax = {10, 5, 5};
    for (int i = 0; i < 200; ++i) {
        // True for i = 0, 20, ..., 180, which gives the ten units that the check after the loop
        // counts. Their centres run from x = -8 to 6.4 at y = 6.5, so a sphere of radius 2 reaches
        // down to 4.5, just under the box top at 5. The others start at x = 150 and y = 300.
        const bool near = i % 20 == 0;
        const D3DXVECTOR3 c = near ? D3DXVECTOR3{-8.0f + 1.6f * (i / 20), 6.5f, 0}
                                   : D3DXVECTOR3{100.0f + 50.0f * i, 300, 0};
        TBaseRenderUnit* u = scene.Add(PH_CLASS_BIG, c, 2, false);
        u->ExtraSpheres = std::make_shared<std::vector<BRUSphereStruct>>(1);
        u->ExtraSpheres->at(0).worldCentre = c;
        u->ExtraSpheres->at(0).worldRadius = 2;
        std::vector<D3DXVECTOR3> v;
        std::vector<int32_t> idx;
        // For a near unit the first 23 triangles lie at y = 14.5 to 36.5, and only the last, at 4,
        // is inside the box. A search that goes through them in order meets the hit at the end.
        for (int t = 0; t < 24; ++t) {
            // The last triangle reaches into the box; the others stay above it.
            const float y = t == 23 ? 4.0f : c.y + 8.0f + t;
            // Triangles share no vertices, so the 24 of them give 72 vertices and the indices
            // simply run from 0 to 71.
            v.insert(v.end(), {{c.x - 1, y, -1}, {c.x + 1, y, -1}, {c.x, y, 1}});
            idx.insert(idx.end(), {3 * t, 3 * t + 1, 3 * t + 2});
        }
        auto* ops = static_cast<PhysicOpsClass*>(u->GetPhysicOps());
        auto* mesh = static_cast<MeshGeometryClass*>(ops->GetMeshGeometry()->GetObject());
        const auto n = static_cast<int32_t>(v.size());
        mesh->SetVertexData(v, v, n, std::vector<D3DXVECTOR3>(n), std::vector<D3DXVECTOR3>(n));
        mesh->SetIndices(idx);
    }
    TCollisionComponet collision;
    collision.Init(static_cast<PhysicOpsClass*>(ship->GetPhysicOps()));
    for (auto _ : state) {
        collision.Update();
        benchmark::DoNotOptimize(collision.HasHit());
        collision.ClearCandidates();
    }
    if (!collision.HasHit() || collision.Candidates().size() != 10)
        state.SkipWithError("the scene does not give ten candidates and a hit");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlayerCollisionSearch);

} // namespace
