// Effect configurators: spawn parents, the positions handed to the new effect
// and their faults.
#include "FXFixture.h"
#include "core/Routines.h"
#include "render/RE_Helpers.h"
#include "render/RE_Turret.h"

namespace {

// Drives the effect configurators and checks what they pass to a new effect. The spawning tests
// fill a config through its SetData call, get it back as an IFXConfigBase, hand it to a template's
// SpawnEffect2 and inspect the parent, initiator and target of the resulting TestFX. The fixture
// keeps one ship under engine, and SmartTransform must run after a matrix or helper changes,
// before positions are read. Faults are compared as a complete, ordered list from Reports(), so an
// unexpected report fails the test too.
D3DXMATRIX Translation(float x, float y, float z) {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// The unit a position follows (a helper's name or the unit's) and where it is.
struct Followed {
    TBaseRenderUnit* unit = nullptr;
    D3DXVECTOR3 at{0, 0, 0};
};
// A null position gives a null unit at the origin. The unit also stays null when GetTarget fails
// or yields something that is no TBaseRenderUnit, but the point is still read, so a position
// without a unit can be checked.
Followed Of(IDynamicTargetPosition* p) {
    Followed f;
    TEngineObject* o = nullptr;
    if (p && p->GetTarget(o)) f.unit = dynamic_cast<TBaseRenderUnit*>(o);
    if (p) p->GetPosition(f.at);
    return f;
}

class FXConfigTest : public FXFixture {
protected:
    // A world whose root is the engine: a moving ship at (100, 0, 0).
    void SetUp() override {
        FXFixture::SetUp();
        ship = Add("ship", engine);
        ship->Set(bru::SHIP);
        ship->SetLocalMatrix(Translation(100, 0, 0));
        engine->SmartTransform(nullptr);
        burst = Loose<TestBurst>("burst");
    }
    // Sets an absolute x rather than adding an offset: Move(100) followed by Move(50) leaves the
    // ship at 50.
    void Move(float x) {
        ship->SetLocalMatrix(Translation(x, 0, 0));
        engine->SmartTransform(nullptr);
    }
    // The cast is unchecked, so the template must be one that spawns a TestFX. A null result
    // passes through, which is why callers assert on it before reading fields.
    TestFX* Spawned(TBaseRenderUnit* tmpl, IFXConfigBase* c) {
        return static_cast<TestFX*>(tmpl->SpawnEffect2(c->GetObject()));
    }
    TBaseRenderUnit* ship = nullptr;
    TestBurst* burst = nullptr;
};

} // namespace

TEST_F(FXConfigTest, PositionsNeedTheSpawnedOwner) {
    FXConfigBurstBase* c = nullptr;
    FXConfigurator().CreateBurstDynamicPosConfig(c);
    IFXConfigBase* out = nullptr;
    c->SetDataDynamicPos(ship, "", out);
    EXPECT_EQ(out, static_cast<IFXConfigBase*>(c));
    EXPECT_EQ(c->GetCreatorClass(), &FXConfiguratorClass::StaticClass());
    void* p = nullptr;
    EXPECT_NE(c->QueryInterface(IID_IFXInitiator, &p), S_OK);
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "FXConfigBase.GetOwner: Owner = nil: use set owner [mhl]"}));
    // Every kind answers its own interface and the base one.
    ASSERT_EQ(c->QueryInterface(IID_IFXConfigBurst, &p), S_OK);
    ASSERT_EQ(c->QueryInterface(IID_IFXConfigBase, &p), S_OK);
    // The spawn parent is the root found above the ship, not the ship itself. The cast from void*
    // is valid only because p was just filled for IID_IFXConfigBase.
    EXPECT_EQ(static_cast<IFXConfigBase*>(p)->GetSpawnParent(), engine);
    c->Release();
}

// The barrel replaces the gun only when the gun is a TurretClass and has a "burel" below it, here
// two levels down through "mount". The bare turret lacks the barrel and the cannon lacks the type,
// so both are kept as they are.
TEST_F(FXConfigTest, ABulletFollowsTheBarrelOfATurretAndItsTarget) {
    auto* turret = Add<TurretClass>("turret", ship);
    TBaseRenderUnit* barrel = Add("burel", Add("mount", turret));
    auto* bare = Add<TurretClass>("bare", ship);
    TBaseRenderUnit* cannon = Add("cannon", ship);
    Add("burel", cannon);
    TBaseRenderUnit* target = Add("target", engine);
    struct Case {
        TBaseRenderUnit* gun;
        TBaseRenderUnit* kept;
    };
    for (const Case& k : {Case{turret, barrel}, Case{bare, bare}, Case{cannon, cannon}}) {
        SCOPED_TRACE(k.gun->Name);
        FXConfigBulletClass* c = nullptr;
        FXConfigurator().CreateBulletConfig(c);
        IFXConfigBase* out = nullptr;
        c->SetData(k.gun, "", out, target);
        EXPECT_EQ(c->Gun(), k.kept);
        TestFX* fx = Spawned(burst, out);
        ASSERT_NE(fx, nullptr);
        // The effect hangs under engine although the gun belongs to the ship; it follows the gun
        // through its initiator, not through parenting.
        EXPECT_EQ(fx->PParent, engine);
        EXPECT_EQ(Of(fx->initiator).unit, k.kept);
        EXPECT_EQ(Of(fx->target).unit, target);
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(FXConfigTest, BurstInitiatorsStayOrMoveWithTheHitObject) {
    // The hit point on the ship's hull, 10 units along x from its centre.
    HelperClass* hull = ship->AddHelper("hull", {10, 0, 0});
    engine->SmartTransform(nullptr);
    struct Case {
        const char* name;
        bool notAttached;
        bool lost;
        const char* helper;
        // Null stands for the hull in the parent check below.
        TBaseRenderUnit* carrier;
        D3DXVECTOR3 afterMove;
    };
    // Attached: a helper of the object the initiator follows (the hull point).
    for (const Case& k : {Case{"attached", false, false, "attached", nullptr, {60, 0, 0}},
                          Case{"not attached", true, false, "!attached", engine, {110, 0, 0}},
                          Case{"initiator lost", false, true, "!attached", engine, {110, 0, 0}}}) {
        SCOPED_TRACE(k.name);
        // Undoes the Move(50) of the previous case, so the hull point is back at 100 + 10 = 110.
        Move(100);
        burst->notAttached = k.notAttached;
        TBaseRenderUnit* spot = hull;
        if (k.lost) {
            spot = Add("debris", engine);
            // Debris sits exactly on the hull point, so one expected start, x = 110, serves all
            // three cases.
            spot->SetLocalMatrix(Translation(110, 0, 0));
            engine->SmartTransform(nullptr);
        }
        auto* where = DynamicPositionClass::Create(nullptr, spot, "");
        if (k.lost) {
            // The position was created while the debris existed; the unit is now removed and
            // destroyed before SetDataCollise sees it. The burst must still start at the last
            // known point, but fixed under engine even though notAttached is false.
            engine->RemoveChild(spot);
            if (spot->DiscardBRU()) spot->Release();
            DestroyManager().Process();
        }
        FXConfigBurstBase* c = nullptr;
        FXConfigurator().CreateBurstConfig(c);
        IFXConfigBase* out = nullptr;
        c->SetDataCollise(hull, where, out);
        TestFX* fx = Spawned(burst, out);
        ASSERT_NE(fx, nullptr);
        EXPECT_EQ(fx->PParent, engine);
        Followed f = Of(fx->initiator);
        ASSERT_NE(f.unit, nullptr);
        EXPECT_EQ(static_cast<HelperClass*>(f.unit)->HelperName, k.helper);
        // The helper sits two levels below its carrier, hence the double PParent.
        EXPECT_EQ(f.unit->PParent->PParent, k.carrier ? k.carrier : hull);
        EXPECT_EQ(f.at, (D3DXVECTOR3{110, 0, 0}));
        // An attached burst rides along to 50 + 10 = 60, while the fixed ones stay at 110.
        Move(50);
        EXPECT_EQ(Of(fx->initiator).at, k.afterMove);
        where->Release();
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(FXConfigTest, DynamicBurstsFollowTheUnitAtItsHelperUnlessNotAttached) {
    ship->AddHelper("gun", {0, 5, 0});
    engine->SmartTransform(nullptr);
    for (bool notAttached : {false, true}) {
        SCOPED_TRACE(notAttached);
        Move(100);
        // SetDataDynamicPos is not given the template, so this flag can only take effect once the
        // burst spawns from it.
        burst->notAttached = notAttached;
        FXConfigBurstBase* c = nullptr;
        FXConfigurator().CreateBurstDynamicPosConfig(c);
        IFXConfigBase* out = nullptr;
        c->SetDataDynamicPos(ship, "gun", out);
        TestFX* fx = Spawned(burst, out);
        ASSERT_NE(fx, nullptr);
        // Not attached: a fixed helper at the unit's own position, no helper name.
        const D3DXVECTOR3 first = notAttached ? D3DXVECTOR3{100, 0, 0} : D3DXVECTOR3{100, 5, 0};
        EXPECT_EQ(Of(fx->initiator).at, first);
        Move(0);
        const D3DXVECTOR3 moved = notAttached ? D3DXVECTOR3{100, 0, 0} : D3DXVECTOR3{0, 5, 0};
        EXPECT_EQ(Of(fx->initiator).at, moved);
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// Both burst kinds share one interface, but each accepts only its own SetData variant and reports
// the other. The accepted variant still fails when the unit's parent chain ends in something that
// is no root, as with "island". The expected reports follow the order of the four calls.
TEST_F(FXConfigTest, RefusedOperationsAndMissingRoots) {
    FXConfigBurstBase* a = nullptr;
    FXConfigBurstBase* b = nullptr;
    FXConfigurator().CreateBurstConfig(a);
    FXConfigurator().CreateBurstDynamicPosConfig(b);
    IFXConfigBase* out = nullptr;
    a->SetDataDynamicPos(ship, "", out);
    b->SetDataCollise(ship, nullptr, out);
    // Under a unit that is no root and has no parent.
    TBaseRenderUnit* lone = Add("lone", Loose<TBaseRenderUnit>("island"));
    a->SetDataCollise(lone, nullptr, out);
    b->SetDataDynamicPos(lone, "", out);
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  "FXConfigBurstClass.SetDataDynamicPos: not supported [mhl]",
                  "FXConfigBurstDynamicPosClass.SetDataCollise: not supported [mhl]",
                  "FXConfigBurstClass.SetData:  = nil: no root for lone [mhl]",
                  "FXConfigBurstDynamicPosClass.SetData:  = nil: no root for lone [mhl]"}));
    // Nothing was spawned from these two configs, so the test drops them itself.
    a->Release();
    b->Release();
}

// Unlike bullets and bursts, which spawn under engine, a defect becomes a child of the hit unit.
// Here root merely serves as a recognisable pointer that must come back unchanged as the collision
// info.
TEST_F(FXConfigTest, ADefectSpawnsOnTheHitUnitWithItsCollisionInfo) {
    FXConfigDefectClass* c = nullptr;
    FXConfigurator().CreateDefectConfig(c);
    IFXConfigBase* out = nullptr;
    c->SetData(ship, root, out, 1.5f);
    EXPECT_EQ(c->GetCollisionInfo(), root);
    EXPECT_FLOAT_EQ(c->GetSizeFactor(), 1.5f);
    TestFX* fx = Spawned(burst, out);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->PParent, ship);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}
