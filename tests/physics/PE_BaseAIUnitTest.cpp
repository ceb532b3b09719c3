// The physics unit of a game object: which classes the step moves, the world
// matrix it writes into its render unit (scale kept, a NaN position
// repaired), the speed setters, the engine glow and the unsupported saving.
#include <cmath>
#include <cstring>

#include "PhysicsFixture.h"
#include "core/GameObjectParams.h"
#include "platform/win/Text.h"
#include "render/JetStandIn.h"
#include "render/RE_Lamp.h"
#include "render/RE_Nozzles.h"
#include "render/RE_PhysicOps.h"
#include "render/RE_Ship.h"

namespace {

using PhysicsUnit = PhysicsFixture;

// A unit of its own class that keeps a nozzle controller as a ship does.
class NozzleOwner : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(NozzleOwner)
public:
    int32_t QueryInterface(const TGUID& iid, void** out) override {
        int32_t result = 0;
        if (QueryNozzles(this, Nozzles, iid, out, result)) return result;
        return TBaseRenderUnit::QueryInterface(iid, out);
    }
    NozzlesController* Nozzles = nullptr;
};
ZORV_DEFINE_CLASS(NozzleOwner, TBaseRenderUnit)

// The unit's nozzle builder, or null where it has none.
INozzlesBuilder* NozzlesOf(TBaseRenderUnit* u) {
    void* p = nullptr;
    return u->QueryInterface(IID_INozzlesBuilder, &p) == S_OK ? static_cast<INozzlesBuilder*>(p)
                                                              : nullptr;
}

// A stand-in jet under root, listed in the nozzles through record.
JetStandIn* AddStandInJet(TBaseRenderUnit* root, INozzlesBuilder* nozzles, TBRUFXStruct& record) {
    auto* jet = TBaseRenderUnit::New<JetStandIn>(root);
    root->AddChild(jet);
    record.Jet = jet;
    nozzles->AddJet(&record);
    return jet;
}

TEST_F(PhysicsUnit, OnlyExactlyImmobileClassesAreSkipped) {
    const struct {
        int32_t cls;
        bool moves;
    } cases[] = {{PH_CLASS_BIG, false},    {PH_CLASS_FIELD, false}, {PH_CLASS_FIELD_NSC, false},
                 {PH_CLASS_BIG | 4, true}, {PH_CLASS_BARGA, true},  {PH_CLASS_MISSILE, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cls);
        TBaseRenderUnit* u = MakeUnit({.phClass = c.cls, .position = {0, 0, 0}});
        BPU(u)->SetVelocity({50, 0, 0});
        Step(u, 20);
        // A combination of bits is ticked: its orientation follows the velocity.
        EXPECT_EQ(BPU(u)->TickDone(), c.moves);
        Forget(u);
        FreeUnit(u);
    }
}

TEST_F(PhysicsUnit, TheWorldMatrixKeepsTheScaleAndRepairsANaNPosition) {
    TBaseRenderUnit* u = MakeUnit({.phClass = PH_CLASS_BARGA});
    BaseAIUnitClass* bpu = BPU(u);
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    m._11 = m._22 = m._33 = 2;
    m._41 = 5;
    bpu->SetMatrix(m);
    ExpectVec(bpu->Scale(), 2, 2, 2);
    D3DXVECTOR3 x;
    bpu->GetOrientationMatrix()->GetAxes(&x, nullptr, nullptr);
    ExpectVec(x, 1, 0, 0);
    ExpectVec(bpu->GetPos(), 5, 0, 0);
    EXPECT_EQ(u->LocalMatrix._11, 2);
    EXPECT_EQ(u->BaseMatrix()._41, 5);
    bpu->SetVelocity({0, 10, 0});
    Step(u, 100);
    const D3DXMATRIX w = u->LocalMatrix;
    EXPECT_NEAR(VectorLength({w._11, w._12, w._13}), 2, 1e-5f);
    EXPECT_NEAR(w._42, 1, 1e-5f);
    // A position that is not a number falls back to the previous one.
    bpu->SetPos({1, 2, 3});
    bpu->SetPosD({NAN, 0, 0});
    bpu->UpdateBRUMatrix();
    EXPECT_EQ(u->LocalMatrix._41, 1);
    ExpectVec(bpu->GetPos(), 1, 2, 3);
    // Both not numbers: the last world matrix stays.
    bpu->SetPrevPosD({NAN, 0, 0});
    bpu->SetPosD({NAN, 0, 0});
    bpu->UpdateBRUMatrix();
    EXPECT_EQ(u->LocalMatrix._41, 1);
}

TEST_F(PhysicsUnit, SpeedPercentAndEnginePowerLimits) {
    TBaseRenderUnit* u = MakeUnit({.maxVelocity = 400});
    BaseAIUnitClass* bpu = BPU(u);
    bpu->SetSpeedPercent(-50);
    EXPECT_FLOAT_EQ(bpu->Params().topSpeed, 200);
    bpu->SetSpeedPercent(300);
    EXPECT_FLOAT_EQ(bpu->Params().topSpeed, 400);

    auto* minmax = new TGameMinMaxPhysicParams("minmax_ph_param", nullptr);
    auto range = [&](const char* name, float lo, float hi) {
        static_cast<TGameObjectSubParam*>(minmax->Get(name)->Get("min"))->setValue(lo);
        static_cast<TGameObjectSubParam*>(minmax->Get(name)->Get("max"))->setValue(hi);
    };
    range("maxVelocity", 100, 300);
    range("accelerateTime", 1, 5);
    bpu->SetEnginePower(minmax, 150, -20);
    EXPECT_FLOAT_EQ(bpu->Params().maxVelocity, 300);
    EXPECT_FLOAT_EQ(bpu->Params().accelerateTime, 1);
    EXPECT_FLOAT_EQ(bpu->Params().topSpeed, 300); // lowered to the new maximum
    bpu->SetEnginePower(minmax, 50, 50);
    EXPECT_FLOAT_EQ(bpu->Params().maxVelocity, 200);
    EXPECT_FLOAT_EQ(bpu->Params().accelerateTime, 3);
    EXPECT_FLOAT_EQ(bpu->Params().topSpeed, 200);
    minmax->Free();
}

TEST_F(PhysicsUnit, TheShipsNozzlesGlowWithTheSpeed) {
    // A ship with a jet and a lamp in its nozzle controller.
    ShipClass* u = MakeUnitOf<ShipClass>({.phClass = PH_CLASS_BARGA, .maxVelocity = 200});
    INozzlesBuilder* nozzles = NozzlesOf(u);
    ASSERT_TRUE(nozzles);
    TBRUFXStruct record;
    JetStandIn* jet = AddStandInJet(root, nozzles, record);
    auto* lamp = TBaseRenderUnit::New<TLampClass>(u);
    u->AddChild(lamp);
    lamp->SetBaseIntensity(0.8f);
    nozzles->AddLamp(lamp);
    auto glow = [&] {
        return std::vector<float>{jet->SpawnScale, jet->LifeScale, lamp->GetIntensity()};
    };

    BaseAIUnitClass* bpu = BPU(u);
    bpu->SetVelocity({1, 0, 0}); // exactly 1 is idle
    Step(u, 20);
    EXPECT_EQ(glow(), (std::vector<float>{0.1f, 0.1f, 0.0f}));
    bpu->SetEnginesAlwaysGlow(true);
    Step(u, 20);
    EXPECT_EQ(glow(), (std::vector<float>{0.1f, 0.1f, 0.8f}));
    bpu->SetVelocity({100, 0, 0});
    Step(u, 20);
    EXPECT_EQ(glow(), (std::vector<float>{0.1f, 1.0f, 0.4f}));
    // No wanted speed: full glow rather than a division by zero.
    bpu->Params().topSpeed = 0;
    EXPECT_EQ(bpu->Glow().lamp, 1.0f);
    nozzles->RemoveLamps({lamp});
    nozzles->GetJets().clear();
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(PhysicsUnit, EachStepNotesTheLinesOfItsNozzlesAsTheyAreThen) {
    // The step's nozzle update notes what it read for the next step to ask
    // for; a lamp that takes the place of another is noted from the step
    // after, the one it replaced no longer, and nozzles that go are noted
    // no more.
    ShipClass* u = MakeUnitOf<ShipClass>({.phClass = PH_CLASS_BARGA, .maxVelocity = 200});
    INozzlesBuilder* nozzles = NozzlesOf(u);
    ASSERT_TRUE(nozzles);
    TBRUFXStruct record;
    JetStandIn* jet = AddStandInJet(root, nozzles, record);
    auto lampOf = [&] {
        auto* lamp = TBaseRenderUnit::New<TLampClass>(u);
        u->AddChild(lamp);
        nozzles->AddLamp(lamp);
        return lamp;
    };
    TLampClass* first = lampOf();
    BaseAIUnitClass* bpu = BPU(u);
    EXPECT_EQ(bpu->GlowLines().count, 0u);
    bpu->SetVelocity({100, 0, 0});
    Step(u, 20);
    EXPECT_TRUE(bpu->GlowLines().Has(&record.Jet));
    EXPECT_TRUE(bpu->GlowLines().Has(&jet->Flags));
    EXPECT_TRUE(bpu->GlowLines().Has(&first->Intensity));
    nozzles->RemoveLamps({first});
    TLampClass* second = lampOf();
    Step(u, 20);
    EXPECT_TRUE(bpu->GlowLines().Has(&second->Intensity));
    EXPECT_FALSE(bpu->GlowLines().Has(&first->Intensity));
    EXPECT_TRUE(bpu->GlowLines().Has(&record.Jet));
    nozzles->RemoveLamps({second});
    nozzles->GetJets().clear();
    Step(u, 20);
    EXPECT_FALSE(bpu->GlowLines().Has(&second->Intensity));
    EXPECT_FALSE(bpu->GlowLines().Has(&record.Jet));
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(PhysicsUnit, NozzlesBuiltAfterTheFirstStepsGlowFromTheNextStep) {
    // A ship and a unit of another class step without nozzles, then get a
    // controller and a jet: the next step scales the jet, as the controller
    // each has then.
    const std::vector<std::pair<const char*, TBaseRenderUnit*>> owners = {
        {"ship", MakeUnitOf<ShipClass>({.phClass = PH_CLASS_BARGA, .maxVelocity = 200})},
        {"other", MakeUnitOf<NozzleOwner>({.phClass = PH_CLASS_BARGA, .maxVelocity = 200})}};
    for (const auto& [name, u] : owners) {
        SCOPED_TRACE(name);
        BaseAIUnitClass* bpu = BPU(u);
        bpu->SetVelocity({100, 0, 0});
        Step(u, 20);
        void* p = nullptr;
        ASSERT_EQ(u->QueryInterface(IID_INozzlesController, &p), E_NOINTERFACE);
        ASSERT_EQ(u->QueryInterface(IID_INozzlesBuilder, &p), S_OK);
        auto* nozzles = static_cast<INozzlesBuilder*>(p);
        TBRUFXStruct record;
        JetStandIn* jet = AddStandInJet(root, nozzles, record);
        Step(u, 20);
        EXPECT_EQ(jet->SpawnScale, 0.1f);
        EXPECT_EQ(jet->LifeScale, 1.0f);
        nozzles->GetJets().clear();
    }
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(PhysicsUnit, ARenderUnitWithoutPhysicsOperationsIsFatal) {
    TBaseRenderUnit* u = MakeUnitOf<UnitWithoutPhysicOps>({});
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message, "BaseAIUnitClass.Init: c_OwnerBRU.QueryInterface("
                                           "IID_IPhysicOps, PhysOpsInterface)<>S_OK");
    EXPECT_EQ(ReportedErrors()[0].flags, "mhl");
    // The unit still runs, without collisions of its own.
    BPU(u)->SetPShipPhType();
    BPU(u)->SetSpeed(50);
    Step(u, 30);
    EXPECT_GT(BPU(u)->GetSpeed(), 0.0f);
}

TEST_F(PhysicsUnit, SavingAsTextIsNotSupported) {
    TBaseRenderUnit* u = MakeUnit({});
    TStringStream stream;
    BPU(u)->SaveToString(&stream);
    BPU(u)->LoadFromString(&stream);
    ASSERT_EQ(ReportedErrors().size(), 2u);
    EXPECT_EQ(ReportedErrors()[0].message,
              platform::Utf8ToCp1251("BaseAIUnitClass.SaveToString - не реализована"));
    EXPECT_EQ(ReportedErrors()[1].message,
              platform::Utf8ToCp1251("BaseAIUnitClass.LoadFromString - не риализована"));
    EXPECT_EQ(ReportedErrors()[1].flags, "mhl");
}

TEST_F(PhysicsUnit, InitKeepsItsOwnCopyOfTheBlock) {
    TBaseRenderUnit* u = MakeUnit({});
    BaseAIUnitClass* bpu = BPU(u);
    EXPECT_EQ(bpu->Params().aiMode, 3.0f);
    EXPECT_EQ(bpu->Params().rotateMass, 0.25f);
    IBasePhysicsUnit* seen = nullptr;
    ASSERT_TRUE(u->GetBPU(seen));
    EXPECT_EQ(seen->PhysicsObject(), bpu);
    unsigned char record[76];
    bpu->GetPhysicParams(record);
    float collDist;
    std::memcpy(&collDist, record + 28, 4);
    EXPECT_FLOAT_EQ(collDist, 75.0f / 20 + 1.2f);
    // The render unit forgets a freed physics unit.
    Forget(u);
    bpu->Free();
    EXPECT_FALSE(u->GetBPU(seen));
    root->RemoveChild(u);
    u->Free();
}

} // namespace
