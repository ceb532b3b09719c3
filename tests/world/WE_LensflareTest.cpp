// Lens flares: lenses from the fx table, their place on the line through the
// viewport centre, the spread from the view angle, fading, occlusion by
// planets and ships, the screen quad, the reports and the sun's end.
#include <cmath>

#include "SkyFixture.h"
#include "core/Errors.h"
#include "core/Routines.h"
#include "platform/d3d9/D3D9Headless.h"
#include "render/CM_Parser.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_GameOps.h"
#include "render/RE_Math.h"
#include "render/RE_RenderObject.h"
#include "render/RE_ShipsOps.h"
#include "render/RE_VertexFormats.h"
#include "world/WE_Lensflare.h"
#include "world/WE_Planet.h"

using namespace platform::d3d9;

namespace {

// Sets up a 1024 by 768 viewport, whose centre (512, 384) the expected lens positions rest on,
// gives the device the camera's matrices and adds an fx entry with two lenses. Tests then build a
// flare, step it with Frame and read its lenses back.
class Lensflares : public SkyFixture {
protected:
    void SetUp() override {
        SkyFixture::SetUp();
        D3DVIEWPORT9 vp{0, 0, 1024, 768, 0, 1};
        d3dd->SetViewport(&vp);
        d3dd->SetTransform(D3DTS_VIEW, &camera.t.view);
        d3dd->SetTransform(D3DTS_PROJECTION, &camera.t.proj);
        Lua("fx.sun01 = { id = 'flare', lens = {"
            "{ RelativePos = '0', RelativeSize = '1', texture = 'lens1.bmp' },"
            "{ RelativePos = '0.25', RelativeSize = '0.5', texture = 'lens2.bmp' } } }");
    }
    // The closing SmartTransform brings the matrices up to date, so a test can use the flare at
    // once. The default place lies straight ahead of the camera.
    LensflareClass* Flare(const std::string& light = "sun01", float radius = 2,
                          D3DXVECTOR3 at = {100, 0, 0}) {
        auto* f = Unit<LensflareClass>();
        BoundingSphereStruct sphere;
        sphere.centre = at;
        sphere.radius = radius;
        f->Build(sphere, light, 0xFF336699);
        f->SmartTransform(nullptr);
        return f;
    }
    // The cast is unchecked: i must be the index of a child that really is a lens.
    static LensClass* Lens(LensflareClass* f, int i) {
        return static_cast<LensClass*>(f->ChildAt(i));
    }
    // Reads back what the lens wrote to its vertex buffer. GetStart counts vertices of 32 bytes,
    // so a quad starting at vertex 4 is copied from byte 128. The result is a copy and does not
    // follow later draws.
    static std::vector<TVertexTL> Quad(LensClass* l) {
        IVertexBuffer* vb = l->Quad->GetVertexBuffer();
        const std::vector<uint8_t> bytes = BytesOf(vb->GetD3DBuffer());
        std::vector<TVertexTL> out(4);
        std::memcpy(out.data(), bytes.data() + size_t(vb->GetStart()) * 32, 4 * 32);
        return out;
    }
    // Draws first and ticks afterwards, in milliseconds. The fade factors expected below depend on
    // this order.
    void Frame(LensflareClass* f, float ms) {
        f->RenderSelf();
        f->TickTree(ms);
    }
};

// Whether a device culling by `cull` draws the screen triangle a, b, c.
bool Faces(uint32_t cull, const TVertexTL& a, const TVertexTL& b, const TVertexTL& c) {
    // The sign of the cross product gives the winding. With y pointing down, positive means
    // clockwise: (0,0), (1,0), (0,1) gives 1 * 1 - 0 * 0 = 1.
    const bool clockwise = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) > 0;
    // D3DCULL_CCW drops counter-clockwise triangles and so draws the clockwise ones; for
    // D3DCULL_CW it is the other way round.
    return cull == D3DCULL_NONE || (cull == D3DCULL_CCW) == clockwise;
}

} // namespace

TEST_F(Lensflares, BuildMakesTheLensesOfTheFxEntryAndPlacesTheFlareAtItsSphere) {
    LensflareClass* f = Flare();
    EXPECT_TRUE(ReportedErrors().empty());
    EXPECT_TRUE(f->Is(bru::PASS1));
    EXPECT_TRUE(f->Is(bru::LENSFLARE));
    EXPECT_EQ(f->Flare, f);
    ASSERT_EQ(f->ChildCount(), 2);
    LensClass* a = Lens(f, 0);
    LensClass* b = Lens(f, 1);
    EXPECT_TRUE(a->Is(bru::PASS1) && a->Is(bru::LENSFLARE));
    EXPECT_FLOAT_EQ(b->RelativePos, 0.25f);
    EXPECT_FLOAT_EQ(b->RelativeSize, 0.5f);
    // Relative size 1 gives 600 here, so the second lens with 0.5 gets 300.
    EXPECT_FLOAT_EQ(a->Size, 600);
    EXPECT_FLOAT_EQ(b->Size, 300);
    EXPECT_FLOAT_EQ(b->BaseColor.r, 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(b->BaseColor.g, 0x66 / 255.0f);
    EXPECT_FLOAT_EQ(b->BaseColor.b, 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(b->BaseColor.a, 1.0f);
    EXPECT_EQ(b->Name, "Lensflare_" + ObjToHex(f) + ".lensfx_" + ObjToHex(b));
    EXPECT_EQ(b->Texture->GetName(), "Fx\\lens2.bmp");
    EXPECT_EQ(b->Quad->GetMaterial(0)->GetTechnique(), lensflare::TECHNIQUE);
    // The sphere's radius becomes the scale in the base matrix, and its centre becomes the
    // translation in the local matrix.
    EXPECT_FLOAT_EQ(f->BaseMatrix()._11, 2);
    EXPECT_FLOAT_EQ(f->BaseMatrix()._33, 2);
    EXPECT_EQ(MatrixGetTranslation(f->LocalMatrix), (D3DXVECTOR3{100, 0, 0}));
}

TEST_F(Lensflares, AnEntryGivesAtMostAHundredLensesAndAGapEndsTheList) {
    Lua("fx.many = { lens = {} } for i = 1, 120 do fx.many.lens[i] = { RelativePos = "
        "tostring(i / 100), RelativeSize = '1', texture = 'l.bmp' } end");
    // The entry holds 120 valid lenses; those past the limit are dropped without a report.
    EXPECT_EQ(Flare("many")->ChildCount(), lensflare::MAX_LENSES);
    Lua("fx.gap = { lens = { { RelativePos = '0', RelativeSize = '1', texture = 'l.bmp' }, {},"
        "{ RelativePos = '1', RelativeSize = '1', texture = 'l.bmp' } } }");
    // The empty second table has no RelativePos, which ends the list quietly, so the valid third
    // lens is not made.
    EXPECT_EQ(Flare("gap")->ChildCount(), 1);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(Lensflares, EntriesWithoutSizeTextureOrAnyLensAreReported) {
    struct Case {
        const char* lua;
        std::vector<std::string> reports;
    };
    // Unlike a missing RelativePos, a missing size or texture is a fault. Without any lens, the
    // report comes from setting the base colour, which finds no children.
    const Case cases[] = {
        {"fx.bad = { lens = { { RelativePos = '0', texture = 't' } } }", {"RelativeSize [mhl]"}},
        {"fx.bad = { lens = { { RelativePos = '0', RelativeSize = '1' } } }", {"texture [mhl]"}},
        {"fx.bad = { id = 'flare' }",
         {"LensflareClass.SetOnlyBaseColor: ChildsBRU.Count=0, (there is no element to set base "
          "color, Lensflare [mhl]"}},
    };
    for (const Case& c : cases) {
        ResetErrorRouter();
        Lua(c.lua);
        Flare("bad");
        EXPECT_EQ(Reports(), c.reports) << c.lua;
    }
    // The other operations of a flare without lenses, and a child that is no lens.
    ResetErrorRouter();
    // Never built, so it has no lenses at all.
    auto* empty = Unit<LensflareClass>();
    empty->SetRelativeDelta2(2);
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "LensflareClass.SetRelativeDelta2: ChildsBRU.Count=0, (there is no "
                             "element to set , Lensflare [mhl]"}));
    auto* f = Flare();
    // A plain unit without the LENSFLARE flag, placed behind the two real lenses. Each operation
    // on the lenses must report it instead of treating it as one.
    auto* stray = TBaseRenderUnit::New<TBaseRenderUnit>(f);
    f->AddChild(stray);
    for (auto [op, call] : std::vector<std::pair<std::string, std::function<void()>>>{
             {"SetRelativeDelta2", [&] { f->SetRelativeDelta2(2); }},
             {"SetOnlyBaseColor", [&] { f->SetOnlyBaseColor(0); }},
             {"SetSize", [&] { f->SetSize(0); }},
             {"BeginFading", [&] { f->BeginFading(true); }}}) {
        ResetErrorRouter();
        call();
        EXPECT_EQ(Reports(),
                  (std::vector<std::string>{"LensflareClass." + op +
                                            ": not bru._Is(BRU_LENSFLARE); Lensflare [mhl]"}));
    }
}

TEST_F(Lensflares, ALensSitsOnTheLineThroughTheViewportCentreBySpread) {
    LensflareClass* f = Flare();
    LensClass* l = Lens(f, 1); // relative position 0.25
    struct Case {
        float spread;
        float x, y;
    };
    // The flare's point is 200 short of the centre on both axes. The lens moves by 200 * 2 *
    // position * spread: 200 * 2 * 0.25 * 1.5 = 150 gives 312 + 150 = 462, and spread 2.25 gives
    // 225 and so 537.
    for (const Case& c : {Case{1.5f, 462, 334}, Case{2.25f, 537, 409}}) {
        l->Spread = c.spread;
        l->SetPosition({312, 184, 0});
        EXPECT_FLOAT_EQ(l->WorldMatrix._41, c.x);
        EXPECT_FLOAT_EQ(l->WorldMatrix._42, c.y);
    }
    // Relative position 0 stays on the flare's point.
    Lens(f, 0)->SetPosition({312, 184, 0});
    EXPECT_FLOAT_EQ(Lens(f, 0)->WorldMatrix._41, 312);
}

TEST_F(Lensflares, AFlareAheadFadesItsLensesInOverThreeTenthsOfASecond) {
    LensflareClass* f = Flare();
    LensClass* l = Lens(f, 1);
    std::vector<float> factors;
    for (int tick = 0; tick < 4; ++tick) {
        Frame(f, 150);
        // Fading scales only the colour channels; alpha stays the same throughout.
        EXPECT_FLOAT_EQ(l->CurColor.a, 0.3f);
        factors.push_back(l->CurColor.r / l->BaseColor.r);
    }
    // The colour shows the fade as it stood before the frame's tick. Fade goes 0, 0.15, 0.3 and
    // stops there, so the factors are 0 / 0.3, 0.15 / 0.3 and then 1.
    EXPECT_EQ(factors, (std::vector<float>{0, 0.5f, 1, 1}));
    // Looking straight at it: spread 1.5, the lenses at the screen centre.
    EXPECT_NEAR(l->Spread, 1.5f, 1e-5f);
    // The flare's point is the centre itself, so the offset is zero whatever the lens's relative
    // position.
    EXPECT_NEAR(l->WorldMatrix._41, 512, 1e-2);
    EXPECT_NEAR(l->WorldMatrix._42, 384, 1e-2);

    // Turned away: it fades out.
    camera.target = {-1, 0, 0};
    // The device keeps its own copy of the view matrix, so the new one has to be set there as
    // well.
    camera.Setup();
    d3dd->SetTransform(D3DTS_VIEW, &camera.t.view);
    factors.clear();
    for (int tick = 0; tick < 4; ++tick) {
        Frame(f, 150);
        factors.push_back(l->CurColor.r / l->BaseColor.r);
    }
    // The first frame still shows the full colour, because the fade drops only in the tick after
    // the drawing.
    EXPECT_EQ(factors, (std::vector<float>{1, 0.5f, 0, 0}));
}

TEST_F(Lensflares, SpreadGrowsTowardsThreeAsTheSunMovesAsideAndOffScreenItFades) {
    // 60 degrees aside: c = 0.5, spread 2.25; the point is off the screen.
    LensflareClass* f = Flare("sun01", 2, {50, 86.60254f, 0});
    Frame(f, 150);
    Frame(f, 150);
    LensClass* l = Lens(f, 1);
    // With c the cosine of the angle, the values fit 3 - 1.5 * c: 1.5 straight ahead, 2.25 at c =
    // 0.5, and 3 at a right angle.
    EXPECT_NEAR(l->Spread, 2.25f, 1e-4f);
    EXPECT_FLOAT_EQ(l->Fade, 0);
    // Behind the camera (w <= 0) the lenses keep their last place.
    LensflareClass* g = Flare();
    Frame(g, 150);
    // Taken while the flare is ahead, to compare with after it has moved behind the camera.
    // Dividing by a negative w would mirror the point, and by zero would make it infinite.
    const float x = Lens(g, 1)->Screen.x;
    g->SetPosition({-100, 0, 0});
    g->SmartTransform(nullptr);
    Frame(g, 150);
    EXPECT_EQ(Lens(g, 1)->Screen.x, x);
    EXPECT_TRUE(std::isfinite(Lens(g, 1)->Screen.y));
}

TEST_F(Lensflares, PlanetsOfTheEnvironmentAndShipsOfTheRootHideTheSun) {
    LensflareClass* f = Flare();
    EXPECT_FALSE(f->IsOccluded());

    Lua("mesh.space.Stars = { disable = '1' }");
    TEnvironmentClass* env =
        LoadSystem(Model("system", "scene \"system\"\nobject \"sky:space\"\n  box 1 1 1\nend\n"));
    auto* body = Unit<PlanetClass>(env);
    body->Set(bru::PASS2);
    // The world sphere is set by hand, in the middle of the line from the camera to the sun at
    // (100, 0, 0).
    BRUSphereStruct* s = body->GetBoundingSphere();
    s->worldCentre = {50, 0, 0};
    s->worldRadius = 5;
    // An atmosphere layer (pass 1) does not hide; the body does.
    body->Set(bru::PASS1);
    EXPECT_FALSE(f->IsOccluded());
    body->Reset(bru::PASS1);
    EXPECT_TRUE(f->IsOccluded());
    // Now 20 off the line with a radius of 5, so the planet no longer covers the sun. It stays
    // there, which leaves the ship below as the only thing that can hide it.
    s->worldCentre = {50, 20, 0};
    EXPECT_FALSE(f->IsOccluded());

    auto* ship = Unit<TBaseRenderUnit>();
    ship->Set(bru::SHIP);
    BRUSphereStruct* hull = ship->GetBoundingSphere();
    // The centre is 1 off the line, within the radius of 3.
    hull->worldCentre = {30, 1, 0};
    hull->worldRadius = 3;
    // The earlier checks ran before this ship existed, so a list of ships kept from them would
    // miss it.
    engine->GetGameOps()->GetShipsOps()->ClearCache(); // as every frame does
    EXPECT_TRUE(f->IsOccluded());

    // A hidden sun fades its lenses out.
    LensClass* l = Lens(f, 0);
    // Starts fully shown; from zero there would be nothing left to fade out.
    l->Fade = l->FadeMax;
    Frame(f, 150);
    // Direction 1 is fading out: 150 ms takes 0.15 from the full 0.3.
    EXPECT_FLOAT_EQ(l->FadeDirection, 1.0f);
    EXPECT_FLOAT_EQ(l->Fade, 0.15f);
}

TEST_F(Lensflares, ALensDrawsItsScreenQuadInItsColourOnlyWhileItShows) {
    LensflareClass* f = Flare();
    LensClass* l = Lens(f, 1);
    // Place and colour are set directly, so the quad can be checked without the flare's own
    // placing and fading.
    l->Screen = {400, 300};
    l->CurColor = {1, 0.5f, 0, 0.3f};
    ClearCallLog();
    l->RenderSelf();
    const auto q = Quad(l);
    // The lens is 300 wide, so its corners lie 150 to each side of (400, 300). The order is bottom
    // left, top left, bottom right, top right, with v running upwards.
    const float corners[4][4] = {
        {250, 450, 0, 0}, {250, 150, 0, 1}, {550, 450, 1, 0}, {550, 150, 1, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(q[i].x, corners[i][0]) << i;
        EXPECT_FLOAT_EQ(q[i].y, corners[i][1]) << i;
        EXPECT_FLOAT_EQ(q[i].u, corners[i][2]) << i;
        EXPECT_FLOAT_EQ(q[i].v, corners[i][3]) << i;
        EXPECT_FLOAT_EQ(q[i].z, 0.9f);
        EXPECT_FLOAT_EQ(q[i].rhw, 1.0f);
        // Packed as ARGB with rounding: 0.3 * 255 = 76.5 becomes 0x4D, and 0.5 * 255 = 127.5
        // becomes 0x80.
        EXPECT_EQ(q[i].color, 0x4DFF8000u);
    }
    auto draws = [] {
        int n = 0;
        for (const CallRecord& c : CallLog())
            if (c.draw) ++n;
        return n;
    };
    EXPECT_EQ(draws(), 1);
    // Both triangles of the strip face the screen under the cull mode the
    // draw ran with (the device culls by the winding on the screen, y down;
    // a strip's second triangle runs 1, 3, 2).
    for (const CallRecord& c : CallLog())
        if (c.draw) {
            const uint32_t cull = c.draw->state.RenderState(D3DRS_CULLMODE);
            EXPECT_TRUE(Faces(cull, q[0], q[1], q[2])) << "cull mode " << cull;
            EXPECT_TRUE(Faces(cull, q[1], q[3], q[2])) << "cull mode " << cull;
        }
    // Half of one 8-bit step: not zero, yet too faint to be drawn.
    l->CurColor.a = 0.5f / 255.0f;
    ClearCallLog();
    l->RenderSelf();
    EXPECT_EQ(draws(), 0);
}

TEST_F(Lensflares, AFlareKillsItselfWhenItsSunGoes) {
    LensflareClass* f = Flare();
    auto* sun = Unit<TBaseRenderUnit>();
    f->SetSun(sun);
    // The test makes the links between sun and flare itself, in both directions, besides storing
    // the sun in the flare.
    sun->Subscribe(f);
    f->Subscribe(sun);
    // Another unit's end changes nothing.
    auto* other = Unit<TBaseRenderUnit>();
    // Linked to the flare too, but not its sun, so the flare has to tell the two apart.
    other->Subscribe(f);
    other->Kill();
    // Kill alone does not finish a unit: it is first taken out of the root's child list, then the
    // destroy manager is run.
    engine->CleanAndRemoveZeroElementsFromChildsBRUList();
    DestroyManager().Process();
    EXPECT_FALSE(f->Is(bru::KILLED));
    sun->Kill();
    engine->CleanAndRemoveZeroElementsFromChildsBRUList();
    DestroyManager().Process();
    EXPECT_TRUE(f->Is(bru::KILLED));
    // The pointer is cleared too, so the flare keeps no reference to a unit that is gone.
    EXPECT_EQ(f->Sun, nullptr);
}
