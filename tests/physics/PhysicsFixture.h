// Physics units on real render units placed by hand: a render unit under the
// render root with a world position and a main bounding sphere, listed among
// the root's built units (and flagged a ship unless told otherwise), and its
// physics unit built from a parameter block.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/Errors.h"
#include "physics/PE_BaseAIUnit.h"
#include "physics/PE_BasePhysicUnit.h"
#include "physics/PE_NPCPhysic.h"
#include "physics/PE_UnitAccess.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Engine.h"
#include "render/RE_GameOps.h"
#include "render/RE_PhysicOps.h"
#include "render/RE_ShipsOps.h"
#include "support/NearChecks.h"

// A render unit that gives no physics operations.
class UnitWithoutPhysicOps : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(UnitWithoutPhysicOps)
public:
    int32_t QueryInterface(const TGUID& iid, void** out) override {
        if (iid == IID_IPhysicOps) return E_NOINTERFACE;
        return TBaseRenderUnit::QueryInterface(iid, out);
    }
};
inline ZORV_DEFINE_CLASS(UnitWithoutPhysicOps, TBaseRenderUnit)

    struct PhysicsUnitSpec {
    int32_t phClass = PH_CLASS_SMALL;
    float maxVelocity = 100.0f;
    float accelerateTime = 1.0f;
    float radius = 20.0f;
    D3DXVECTOR3 position{0, 0, 0};
    bool useInFindWay = false;
    bool withPhysics = true;
    bool ship = true;
    float collDist = -1.0f; // the default 75 / radius + 1.2 when negative
};

class PhysicsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetErrorRouter();
        CreateEngine();
        root = Engine();
    }
    void TearDown() override {
        for (TBaseRenderUnit* u : units)
            FreeUnit(u);
        units.clear();
        root->Free();
        PhysicsRandom() = savedRandom;
        DestroyManager().Process();
        ResetErrorRouter();
    }

    // A render unit at the position with a main sphere of the radius and,
    // unless told otherwise, its physics unit.
    TBaseRenderUnit* MakeUnit(const PhysicsUnitSpec& spec) {
        return MakeUnitOf<TBaseRenderUnit>(spec);
    }
    template <class T> T* MakeUnitOf(const PhysicsUnitSpec& spec) {
        T* u = TBaseRenderUnit::New<T>(root);
        root->AddChild(u);
        if (spec.ship) u->Set(bru::SHIP);
        ShipsOpsClass* ops = root->GetGameOps()->GetShipsOps();
        ops->AddCreatedShip(u);
        // As after a frame: the root's cached lists are made again.
        ops->ClearCache();
        MatrixSetTranslation(u->LocalMatrix, spec.position);
        u->WorldMatrix = u->LocalMatrix;
        u->MainSphere = std::make_unique<BRUSphereStruct>();
        u->MainSphere->worldCentre = spec.position;
        u->MainSphere->worldRadius = spec.radius;
        ++BoundingSphereChanges();
        u->strID = "unit" + std::to_string(units.size());
        units.push_back(u);
        if (!spec.withPhysics) return u;
        PhConfigObjClass* base = PhConfigObjClass::CreateFromParams(nullptr, spec.radius);
        TShipPhysicParams p = base->Data();
        base->Free();
        p.phClass = spec.phClass;
        p.maxVelocity = p.topSpeed = spec.maxVelocity;
        p.accelerateTime = spec.accelerateTime;
        p.useInFindWay = spec.useInFindWay;
        if (spec.collDist >= 0) p.collDist = spec.collDist;
        PhConfigObjClass* config = PhConfigObjClass::CreateFromData(p);
        BaseAIUnitClass* bpu = BaseAIUnitClass::Init(u, config);
        config->Free();
        u->MainSphere->collisionRadius = p.collDist * spec.radius;
        bpu->SetMatrix(u->LocalMatrix);
        return u;
    }
    static BaseAIUnitClass* BPU(TBaseRenderUnit* u) { return PhysicsUnitOf(u); }
    static TNPCPhysicComponent* NPC(TBaseRenderUnit* u) {
        TNPCPhysicComponent* npc = nullptr;
        BPU(u)->GetNPCComponent(npc);
        return npc;
    }
    // Moves a unit (its physics position, its matrices and its sphere).
    static void Place(TBaseRenderUnit* u, const D3DXVECTOR3& p) {
        MatrixSetTranslation(u->LocalMatrix, p);
        u->WorldMatrix = u->LocalMatrix;
        u->MainSphere->worldCentre = p;
        ++BoundingSphereChanges();
        if (BaseAIUnitClass* bpu = BPU(u)) bpu->SetMatrix(u->LocalMatrix);
    }
    // One physics step as the scene runs it: the unit's tick, then the
    // world matrix into the render unit, whose sphere follows it.
    static void Step(TBaseRenderUnit* u, float ms) {
        BaseAIUnitClass* bpu = BPU(u);
        bpu->Tick(ms);
        bpu->UpdateBRUMatrix();
        u->WorldMatrix = u->LocalMatrix;
        u->MainSphere->worldCentre = bpu->GetPos();
        ++BoundingSphereChanges();
    }
    // Frees a unit and its physics unit; the root's lists forget it.
    void FreeUnit(TBaseRenderUnit* u) {
        if (BaseAIUnitClass* bpu = BPU(u)) bpu->Free();
        root->RemoveChild(u);
        u->Free();
    }
    // The test frees the unit itself.
    void Forget(TBaseRenderUnit* u) { std::erase(units, u); }
    // Fixed draws for the random source, in order.
    void Draws(std::vector<float> values) {
        auto shared = std::make_shared<std::vector<float>>(std::move(values));
        auto index = std::make_shared<size_t>(0);
        PhysicsRandom() = [shared, index] { return (*shared)[(*index)++ % shared->size()]; };
    }

    TEngineClass* root = nullptr;
    std::vector<TBaseRenderUnit*> units;
    std::function<float()> savedRandom = PhysicsRandom();
};

inline void ExpectVec(const D3DXVECTOR3& v, float x, float y, float z, float eps = 1e-4f) {
    testsupport::ExpectVec(v, x, y, z, eps);
}
