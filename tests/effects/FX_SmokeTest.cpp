// Smokes: their entry, the emission on the updater's steps, the stop and the
// end; defects: placement on the hull, the fade in and out, the sprite.
#include "effects/FX_Smoke.h"
#include "FXSceneFixture.h"
#include "core/Routines.h"
#include "effects/FX_Config.h"
#include "render/RE_CollDetector.h"
#include "render/RE_Helpers.h"
#include "render/RE_UpdaterManager.h"

namespace {

// Drives smokes and hull defects made from one shared fx table. Smokes emit when the updater's
// general group is stepped, while their particles age only through TickTree, and killed objects
// leave at EndFrame; a test combines these three as it needs. Defects are spawned through a config
// that carries the hit point and normal, then ticked directly. The numbers in the table are the
// ones the expected steps, sizes and colours are worked out from.
const char* kFx = "{ puff = { type = 'particle', id = 'puff' },"
                  "  s = { type = 'sound', id = 's' },"
                  "  smoke = { type = 'smoke_alpha', id = 'smoke', vmin = '1', vmax = '2', "
                  "        MinSize = '4', MaxSize = '5', MinLifeTime = '3', MaxLifeTime = '4', "
                  "        particleID = 'puff', color = '80FFFFFF', color2 = '00404040', "
                  "        friction = '10', frequency = '4', sounds = { { id = 's' } } },"
                  "  grey = { type = 'smoke_blend', id = 'grey', vmin = '1', vmax = '1', "
                  "        MinSize = '1', MaxSize = '1', MinLifeTime = '0.1', "
                  "        MaxLifeTime = '0.1', particleID = 'puff', color = 'FF808080', "
                  "        friction = '0', frequency = '10' },"
                  "  scorch = { type = 'defect', id = 'scorch', texture = 'fx/scorch.bmp', "
                  "        LifeTime = '2', SpawnTime = '0.4', size = '3', color = 'FF804020', "
                  "        color2 = '00000000' },"
                  "  mark = { type = 'defect', id = 'mark', LifeTime = '1', size = '2', "
                  "        color = 'FF102030' } }";

class SmokeTest : public FXSceneFixture {
protected:
    void SetUp() override {
        FXSceneFixture::SetUp();
        LoadFx(kFx);
        ship = Add("ship", engine);
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, 100, 0, 0);
        ship->SetLocalMatrix(m);
        ship->AddHelper("engine", {0, 0, 5});
        // Carries the local matrices into world places: the helper at (0, 0, 5) on a ship at x =
        // 100 ends up at (100, 0, 5), the point the smokes follow.
        engine->SmartTransform(nullptr);
    }
    // The smoke becomes a child of the engine and only follows the ship's helper, which is why it
    // can outlive the ship.
    FXSmokeClass* SmokeOnShip(const std::string& name) {
        FXDescrStruct d;
        d.SmokeTargetBRU = ship;
        d.SmokeTargetHelper = "engine";
        return Spawn<FXSmokeClass>(name, engine, &d);
    }
    // One step of the updater's general group.
    void Step(float ms = 20) { UpdaterManager().General->UpdateOnce(ms, steps); }
    // The hit is described by a collision object, packed with the size into a config, and the
    // template spawns the defect from that config; no descriptor is used on this path.
    FXDefectClass* Defect(const std::string& name, const D3DXVECTOR3& point,
                          const D3DXVECTOR3& normal, float size) {
        auto* info = CollisionInformatorClass::Create(ship, ship, point, normal);
        FXConfigDefectClass* c = nullptr;
        FXConfigurator().CreateDefectConfig(c);
        IFXConfigBase* out = nullptr;
        c->SetData(ship, info, out, size);
        auto* d = dynamic_cast<FXDefectClass*>(Fx<FXDefectClass>(name)->SpawnEffect2(c));
        infos.push_back(info);
        return d;
    }
    TBaseRenderUnit* ship = nullptr;
    int steps = 0;
    std::vector<CollisionInformatorClass*> infos;
};

} // namespace

TEST_F(SmokeTest, ASmokeEmitsAtItsFrequencyOnTheUpdatersStepsFromItsPoint) {
    FXSmokeClass* s = SmokeOnShip("smoke");
    ASSERT_NE(s, nullptr);
    // The blend mode follows the type in the table: smoke_alpha gives 4 and smoke_blend gives 3.
    EXPECT_EQ(s->GetBlendMode(), 4);
    EXPECT_EQ(Fx<FXSmokeClass>("grey")->GetBlendMode(), 3);
    EXPECT_GE(s->GetPriority(), 2.01f);
    EXPECT_LT(s->GetPriority(), 3.0f);
    // Frequency 4 per second is a period of 0.25 s.
    EXPECT_EQ(s->Period, 0.25f);
    EXPECT_TRUE(UpdaterManager().IsClient(s));
    std::vector<int> emitted;
    // A period of 250 ms is 12.5 steps of 20 ms, so each gap takes 13 steps. The 10 ms left over
    // are not carried on: with a carry the third emission would fall on step 26, not 27.
    for (int step = 1; step <= 53; ++step) {
        const int before = s->ChildCount();
        Step();
        // A growing child count marks an emission. Nothing ages the particles in this loop, so
        // none leaves and hides a new one.
        if (s->ChildCount() > before) emitted.push_back(step);
    }
    // Steps 1, 14, 27, 40 in the first second; the fifth at 1.06 s.
    EXPECT_EQ(emitted, (std::vector<int>{1, 14, 27, 40, 53}));
    // This is the particle of step 1; the updater's steps have not moved it, so its starting
    // values can still be read.
    auto* p = dynamic_cast<FXParticleClass*>(s->ChildAt(0));
    ASSERT_NE(p, nullptr);
    // The particle starts at the helper's world place, relative to the smoke at the origin.
    EXPECT_EQ(p->Position, D3DXVECTOR3(100, 0, 5));
    EXPECT_EQ(p->GetBlendMode(), 4);
    EXPECT_EQ(p->StartColor, 0x80FFFFFFu);
    EXPECT_EQ(p->EndColor, 0x00404040u);
    EXPECT_EQ(p->Friction, 10.0f);
    // The speed is drawn between vmin and vmax as the length of the vector, so rounding in the
    // square root needs a small tolerance.
    EXPECT_GE(VecLength(p->Velocity), 1.0f - 1e-5f);
    EXPECT_LE(VecLength(p->Velocity), 2.0f + 1e-5f);
    EXPECT_GE(p->Lifetime, 3.0f);
    EXPECT_LT(p->Lifetime, 4.0f);
    // Its sound follows the same point.
    int sounds = 0;
    for (int i = 0; i < engine->ChildCount(); ++i)
        if (auto* snd = dynamic_cast<TestSound*>(engine->ChildAt(i))) {
            ++sounds;
            D3DXVECTOR3 at;
            ASSERT_NE(snd->desc.SoundCarrier, nullptr);
            // The sound holds a carrier, not a fixed place, so it is asked for its position.
            snd->desc.SoundCarrier->GetPosition(at);
            EXPECT_EQ(at, D3DXVECTOR3(100, 0, 5));
        }
    EXPECT_EQ(sounds, 1);

    // Paused, nothing comes.
    RenderPauseSource() = [] { return true; };
    // Twenty steps are more than the 13 between emissions, so a smoke that ignored the pause would
    // show a sixth particle.
    for (int i = 0; i < 20; ++i)
        Step();
    EXPECT_EQ(s->ChildCount(), 5);
    // The pause source is shared state and would hold back the tests that follow.
    RenderPauseSource() = nullptr;
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(SmokeTest, AKilledSmokeEmitsNoMoreAndGoesWithItsLastParticle) {
    FXSmokeClass* s = SmokeOnShip("grey");
    Step();
    Step();
    // Frequency 10 is one particle every five steps, so two steps give just the first.
    ASSERT_EQ(s->ChildCount(), 1);
    s->Kill();
    // Kill does not mark a smoke that still has particles; it only stops the emission and leaves
    // the end to a later step.
    EXPECT_FALSE(s->Is(bru::KILLED));
    EXPECT_TRUE(s->Stopped);
    // The step gives the smoke a chance to emit, TickTree ages the particle and EndFrame removes
    // it. A life of 0.1 s is about five passes of 20 ms; ten is the upper bound.
    for (int i = 0; i < 10; ++i) {
        Step();
        s->TickTree(20);
        EndFrame();
        if (s->ChildCount() == 0) break;
    }
    EXPECT_EQ(s->ChildCount(), 0);
    // Losing the last particle is not enough: the smoke finds itself empty only at its next step
    // on the updater.
    EXPECT_FALSE(s->Is(bru::KILLED));
    Step();
    EXPECT_TRUE(s->Is(bru::KILLED));
    // The clean-up takes it out of the updater.
    const uint32_t ref = s->Ref();
    EndFrame();
    EXPECT_EQ(ObjectRegistry::Find(ref), nullptr);
    // The updater let go of it: a step reaches nothing freed.
    Step();
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(SmokeTest, ASmokeWhoseShipGoesStopsAndKeepsItsParticles) {
    FXSmokeClass* s = SmokeOnShip("grey");
    Step();
    ASSERT_EQ(s->ChildCount(), 1);
    ship->Kill();
    EndFrame();
    // With the ship gone the followed point is cleared, while the smoke and its particle remain.
    EXPECT_EQ(s->FollowPosition, nullptr);
    EXPECT_EQ(s->ChildCount(), 1);
    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_EQ(s->ChildCount(), 1);
    // 200 ms outlasts the particle's 0.1 s. The end of the frame then removes it, and the next
    // step kills the empty smoke.
    s->TickTree(200);
    EndFrame();
    Step();
    EXPECT_TRUE(s->Is(bru::KILLED));
}

TEST_F(SmokeTest, ASmokeNeedsATargetOrACarrierAndOnlyParticlesAsChildren) {
    FXDescrStruct none;
    FXSmokeClass* s = Spawn<FXSmokeClass>("grey", engine, &none);
    EXPECT_EQ(Reports(), std::vector<std::string>{
                             "FXSmokeClass.SetFromDescStruct: FCarrier=nil: invalid params [mhl]"});
    // A smoke with no point to follow is reported and never enters the updater, so it cannot emit.
    EXPECT_FALSE(UpdaterManager().IsClient(s));
    ResetErrorRouter();
    // A carrier handed in is followed as it is.
    auto* carrier = DynamicPositionClass::Create(nullptr, ship, "engine");
    FXDescrStruct d;
    d.SmokeCarrier = carrier;
    FXSmokeClass* c = Spawn<FXSmokeClass>("grey", engine, &d);
    EXPECT_EQ(c->FollowPosition, carrier);
    // A child of another class does not stop the step; it is reported there.
    Add("stray", c);
    Step();
    EXPECT_EQ(Reports(),
              std::vector<std::string>{"FXSmokeClass._Tick: bru.ClassType<>FXParticleClass [mhl]"});
    c->Kill();
    carrier->Release();
    // Once the reference is released, this pass frees the carrier and the smoke's pointer is
    // cleared. The smoke itself can still be read, because Kill only stopped it.
    DestroyManager().Process();
    EXPECT_EQ(c->FollowPosition, nullptr);

    ResetErrorRouter();
    // The record has no frequency, and the report names both the record and the field.
    LoadFx("{ bad = { type = 'smoke_blend', id = 'bad', vmin = '1', vmax = '1', "
           "  MinSize = '1', MaxSize = '1', MinLifeTime = '1', MaxLifeTime = '1', "
           "  color = 'FF', friction = '0' } }");
    EXPECT_EQ(Reports(), std::vector<std::string>{"brels2f: _str=FXSmokeClass."
                                                  "CreateFromLua: bad: frequency [mhl]"});
}

TEST_F(SmokeTest, ADefectLiesOnTheHullAtTheHitPointAndMovesWithIt) {
    FXDefectClass* d = Defect("scorch", {100, 0, 4}, {0, 0, 1}, 2);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->PParent, ship);
    // Size 3 from the table times 2 from the config.
    EXPECT_EQ(d->Size, 6.0f);
    EXPECT_EQ(d->GetBlendMode(), 4);
    EXPECT_EQ(d->TextureName, "fx/scorch.bmp");
    engine->SmartTransform(nullptr);
    EXPECT_EQ(d->GetSpritePosition(), D3DXVECTOR3(100, 0, 4));
    // The hit normal is the third axis of the sprite's matrix.
    D3DXMATRIX b = d->GetSpriteMatrix();
    EXPECT_NEAR(b._31, 0, 1e-6);
    EXPECT_NEAR(b._32, 0, 1e-6);
    EXPECT_NEAR(b._33, 1, 1e-6);
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, 200, 0, 0);
    ship->SetLocalMatrix(m);
    engine->SmartTransform(nullptr);
    // The defect keeps the hit point in the ship's space, (0, 0, 4), so moving the ship from x =
    // 100 to 200 moves it along.
    EXPECT_EQ(d->GetSpritePosition(), D3DXVECTOR3(200, 0, 4));
    // Drawn whatever the camera sees.
    d->RenderSelf();
    EXPECT_EQ(Listed(), 1);

    ResetErrorRouter();
    FXConfigDefectClass* c = nullptr;
    FXConfigurator().CreateDefectConfig(c);
    IFXConfigBase* out = nullptr;
    // Without collision information there is no point or normal to place the defect by, which is
    // reported.
    c->SetData(ship, nullptr, out, 1);
    Fx<FXDefectClass>("scorch")->SpawnEffect2(c);
    EXPECT_EQ(Reports(), std::vector<std::string>{"FXDefectClass.SetFromDescStruct: "
                                                  "_fConfig.QueryInterface "
                                                  "IID_BRUCollisionInfom [mhl]"});
}

TEST_F(SmokeTest, ADefectFadesInFromColourTwoThenOutTowardsItAndDies) {
    FXDefectClass* d = Defect("scorch", {100, 0, 0}, {1, 0, 0}, 1);
    const uint32_t colour = 0xFF804020, colour2 = 0x00000000;
    // Each tick shows the colour for the time left before its own 100 ms are taken off: 0.4 s at
    // the first tick, 0.2 s at the third and none at the fifth, where the full colour is reached.
    d->Tick(100);
    EXPECT_EQ(d->GetSpriteColor(), colour2);
    d->Tick(100);
    // 0.2 s of the fade-in left: halfway.
    d->Tick(100);
    // Colour 2 is all zero, so halfway is simply half of each channel.
    EXPECT_NEAR(d->Current.r, 0.5f * 0x80 / 255.0f, 1e-6);
    EXPECT_NEAR(d->Current.g, 0.5f * 0x40 / 255.0f, 1e-6);
    EXPECT_NEAR(d->Current.a, 0.5f, 1e-6);
    d->Tick(100);
    d->Tick(100);
    EXPECT_EQ(d->GetSpriteColor(), colour);
    // Then it fades towards colour 2 over its 2 s of life and dies.
    float alpha = d->Current.a;
    int ticks = 0;
    // The limit of 30 keeps the loop from running on if the defect never died. A life of 2 s is 20
    // ticks of 100 ms, and the range below allows for where the last tick falls.
    while (!d->Is(bru::KILLED) && ticks < 30) {
        d->Tick(100);
        ++ticks;
        EXPECT_LE(d->Current.a, alpha + 1e-6f);
        alpha = d->Current.a;
    }
    EXPECT_TRUE(d->Is(bru::KILLED));
    EXPECT_GE(ticks, 20);
    EXPECT_LE(ticks, 22);
    // One tick of the fade is 0.1 / 2 = 0.05 of alpha, so the last colour shown may be one such
    // step above zero.
    EXPECT_LT(alpha, 0.06f);

    // Without color2 one colour for the whole life.
    FXDefectClass* m = Defect("mark", {100, 0, 0}, {1, 0, 0}, 1);
    // Nine ticks are 0.9 s, still inside the 1 s life of "mark".
    for (int i = 0; i < 9; ++i) {
        m->Tick(100);
        EXPECT_EQ(m->GetSpriteColor(), 0xFF102030u);
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}
