// The shield effect: its intensity table, the layers of its model, the hits
// it takes or refuses, where it turns and the glow it scales.
#include "effects/FX_Shield.h"
#include "FXKindsFixture.h"
#include "core/Routines.h"
#include "effects/FX_Bullet.h"
#include "platform/win/Clock.h"
#include "render/RE_AnimatedObj.h"
#include "render/RE_FrameCounter.h"
#include "render/RE_GameOps.h"
#include "render/RE_Helpers.h"
#include "render/RE_Shield.h"
#include "render/RE_Ship.h"

namespace {

// Checks shield effects on three levels: the key lookup with plain numbers, the template built
// from an fx table and a model, and hits spawned live on a ship with an ellipsoid. A model and its
// mesh entry must be in place before LoadFXTemplates runs, because the loaded template already
// holds its layers. The platform reads a manual clock owned by the fixture, so the time between
// two hits is whatever a test sets.
class ShieldTest : public FXKindsFixture {
protected:
    void SetUp() override {
        FXKindsFixture::SetUp();
        platform::SetClock(&clock);
        clock.Advance(9000);
    }
    void TearDown() override {
        // The clock is a member of this fixture, so the platform must drop its pointer before the
        // fixture goes, or later reads would reach a dead object.
        platform::SetClock(nullptr);
        FXKindsFixture::TearDown();
    }
    // A layered model: "fx1", "fx2" and an "fx4" after the gap.
    void LayerModel(const std::string& entry) {
        Model(entry, "scene \"s\"\nobject \"fx1\"\n  sphere 1 8 4\n  material \"glass\"\nend\n"
                     "object \"fx2\"\n  sphere 1 8 4\n  material \"glass\"\nend\n"
                     "object \"fx4\"\n  sphere 1 8 4\n  material \"glass\"\nend\n");
        // This indexes mesh[entry], so the entry must exist by now; the quoting keeps the name a
        // plain Lua string.
        Lua("mesh[" + LuaQuote(entry) + "].name = " + LuaQuote(entry) + " mesh[" + LuaQuote(entry) +
            "].path = " + LuaQuote(dataPath + "models"));
    }
    // Keeps child order, so index 1 is the second layer; children of other classes are skipped,
    // and the pointers stay owned by the tree.
    std::vector<AnimatedObjClass*> Layers(TBaseRenderUnit* u) {
        std::vector<AnimatedObjClass*> out;
        for (int i = 0; i < u->ChildCount(); ++i)
            if (auto* a = dynamic_cast<AnimatedObjClass*>(u->ChildAt(i))) out.push_back(a);
        return out;
    }
    platform::ManualClock clock;
};

} // namespace

TEST(ShieldKeys, IntensityRunsBetweenThePairOfKeysAroundThePhase) {
    using K = FXShieldClass::ShieldIntensityKey;
    const FXShieldClass::KeyList keys{K{0, 0}, K{40, 1}, K{100, 0.2f}};
    struct Case {
        float phase, intensity;
    };
    // Phases run from 0 to 1 and keys from 0 to 100 percent. Phase 0.2 is halfway from 0 to 40,
    // giving 0.5; 0.7 is halfway from 40 to 100, giving 1 - 0.8 / 2 = 0.6; 0.4 and 1 fall on keys.
    for (const Case& c : {Case{0.2f, 0.5f}, Case{0.4f, 1.0f}, Case{0.7f, 0.6f}, Case{1, 0.2f}}) {
        // No key can give -1, so a call that returned true without writing the result would show.
        float x = -1;
        ASSERT_TRUE(FXShieldClass::IntensityAt(keys, c.phase, x)) << c.phase;
        EXPECT_NEAR(x, c.intensity, 1e-6) << c.phase;
    }
    float x = -1;
    // Phase 1.5 is 150 percent, past the last key: the lookup fails instead of holding the last
    // intensity.
    EXPECT_FALSE(FXShieldClass::IntensityAt(keys, 1.5f, x));
    EXPECT_FALSE(FXShieldClass::IntensityAt({K{0, 1}}, 0, x)); // one key: no pair
    // Equal percents give the first key's intensity, not a division by zero.
    ASSERT_TRUE(FXShieldClass::IntensityAt({K{50, 0.3f}, K{50, 0.9f}}, 0.5f, x));
    EXPECT_FLOAT_EQ(x, 0.3f);
}

TEST_F(ShieldTest, TheTemplateLoadsItsLayersAndRefusesAllButTheIntensity) {
    LayerModel("shell");
    Lua("fx = { s = { type = 'shield', id = 's', mesh = 'shell', gloweffect = 'g',"
        "  intensity_keys = { { percents = 0, intensity = 0 }, { percents = 100, intensity = 1 } } "
        "},"
        "  l = { type = 'shield', id = 'l', mesh = 'shell', loopanimation = 1 } }");
    LoadFXTemplates();
    auto* s = Template<FXShieldClass>("s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Name, "s");
    EXPECT_EQ(s->GlowEffectName, "g");
    ASSERT_EQ(s->IntensityKeys->size(), 2u);
    const auto layers = Layers(s);
    ASSERT_EQ(layers.size(), 2u); // "fx3" is missing: "fx4" is not reached
    for (AnimatedObjClass* a : layers) {
        EXPECT_TRUE(a->IsAnimFlag(anim::KILL | anim::PLAYING));
        // Looping comes from loopanimation alone: "s" does not set it, "l" does.
        EXPECT_FALSE(a->IsAnimFlag(anim::LOOP));
        EXPECT_TRUE(a->Is(bru::PASS1));
    }
    for (AnimatedObjClass* a : Layers(Template<FXShieldClass>("l")))
        EXPECT_TRUE(a->IsAnimFlag(anim::LOOP));

    void* p = nullptr;
    ASSERT_EQ(s->QueryInterface(IID_IColorInterface, &p), S_OK);
    // The void pointer stands for the colour interface itself, so it must be cast to exactly that
    // type.
    auto* c = static_cast<IColorInterface*>(p);
    // Clears what loading may have reported, so the list below holds just the four refusals, in
    // call order.
    ResetErrorRouter();
    c->GetColor();
    c->GetColorDWORD();
    c->SetColor({});
    c->SetIntensity(1);
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "FXShieldClass.GetColor [mhl]", "FXShieldClass.GetColorDWORD [mhl]",
                             "FXShieldClass.SetColor [mhl]", "FXShieldClass.SetIntensity [mhl]"}));
}

TEST_F(ShieldTest, AHitTurnsTheShieldToTheShotScalesTheGlowAndASecondSoonAfterDies) {
    LayerModel("shell2");
    Lua("fx = { s = { type = 'shield', id = 's', mesh = 'shell2', gloweffect = 'g',"
        "  intensity_keys = { { percents = 0, intensity = 0 }, { percents = 100, intensity = 1 } } "
        "},"
        "  g = { type = 'glow', id = 'g', size = 1, color = 'FFFFFFFF' },"
        "  b = { type = 'bullet', id = 'b', velocity = 10, lifetime = 1, len = 1 } }");
    LoadFXTemplates();
    ShipClass* ship = Add<ShipClass>("ship", engine);
    D3DXMATRIX e;
    // Half axes 3, 4 and 12 are all different, so each number checked below can be traced to one
    // axis or to their length.
    D3DXMatrixScaling(&e, 3, 4, 12);
    ship->GetGameOps()->GetEllipsoidShield()->SetEllipseMatrix(e);
    auto* bullet =
        dynamic_cast<FXBulletClass*>(engine->SpawnEffect(Template<FXBulletClass>("b"), nullptr));
    ASSERT_NE(bullet, nullptr);
    // A shot along -y from far out: it crosses the ellipsoid at (0, 4, 0).
    D3DXMatrixTranslation(&bullet->WorldMatrix, 0, 50, 0);
    bullet->Particle()->Velocity = {0, -10, 0};
    FXDescrStruct d;
    // The ship is the shielded object and the bullet the source of the shot; the crossing point
    // follows from both. The same descriptor serves the second hit.
    d.ShieldBRU = ship;
    d.ShieldBRUSpawner = bullet;
    ResetErrorRouter();
    auto* hit = dynamic_cast<FXShieldClass*>(ship->SpawnEffect(Template<FXShieldClass>("s"), &d));
    ASSERT_NE(hit, nullptr);
    EXPECT_FALSE(hit->Is(bru::KILLED));
    // The crossing (0, 4, 0) divided by the half axes is (0, 1, 0).
    EXPECT_NEAR(hit->CrossPoint.y, 1, 1e-4); // on the unit sphere
    // The first axis points at the crossing, scaled by the ellipsoid.
    EXPECT_NEAR(hit->LocalMatrix._12, 4, 1e-4);
    HelperClass* h = nullptr;
    ASSERT_TRUE(hit->GetHelper("glow_helper", h));
    // The helper is offset along x, the axis turned to the shot, by the 4 units from the centre to
    // the crossing.
    EXPECT_NEAR(h->LocalMatrix._41, 4, 1e-4);
    TBaseRenderUnit* glow = nullptr;
    // The glow hangs on the engine, not on the ship or the shield, and is recognised by its
    // template.
    for (int i = 0; i < engine->ChildCount(); ++i)
        if (engine->ChildAt(i)->GetTemplate() == Template<TBaseRenderUnit>("g"))
            glow = engine->ChildAt(i);
    ASSERT_NE(glow, nullptr);
    // The root of 9 + 16 + 144 is 13, used as one even scale, so the glow is not stretched like
    // the ellipsoid.
    EXPECT_FLOAT_EQ(glow->LocalMatrix._11, 13); // |(3, 4, 12)|
    EXPECT_FLOAT_EQ(glow->LocalMatrix._33, 13);

    // The shield lives while a layer does, its intensity following the keys;
    // its tick is counted by "ShieldsPC".
    auto* shieldsPC = static_cast<PerfomanceCounterClass*>(DebugOps().GetShieldsPC()->GetObject());
    const int32_t ticks = shieldsPC->Calls();
    hit->Tick(10);
    EXPECT_EQ(shieldsPC->Calls(), ticks + 1);
    EXPECT_FALSE(hit->Is(bru::KILLED));
    // Keys from 0 to 0 and from 100 to 1 make the intensity equal to the phase, so the layer's
    // phase can be compared directly.
    EXPECT_FLOAT_EQ(hit->GetIntensity(), Layers(hit)[1]->GetPhase());

    clock.Advance(100);
    auto* second =
        dynamic_cast<FXShieldClass*>(ship->SpawnEffect(Template<FXShieldClass>("s"), &d));
    ASSERT_NE(second, nullptr);
    // A refused hit still comes back as an object, already marked as killed and hidden, so a
    // caller must look at the flag and not just at the pointer.
    EXPECT_TRUE(second->Is(bru::KILLED));
    EXPECT_FALSE(second->Is(bru::VISIBLE));
    // Refusing a hit is ordinary behaviour and reports nothing.
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}
