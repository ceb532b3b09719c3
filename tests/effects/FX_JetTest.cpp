// Nozzle jets: the trail records, the strip drawn in the camera's space, the
// particles laid along the path and the jets the nozzles spawn.
#include <cmath>
#include <cstring>
#include <functional>

#include "FXSceneFixture.h"
#include "core/GameIniTable.h"
#include "core/Routines.h"
#include "effects/FX_Jet.h"
#include "render/BRUFixture.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_Helpers.h"
#include "render/RE_Lamp.h"
#include "render/RE_Nozzles.h"
#include "render/RE_RenderObject.h"
#include "render/RE_Ship.h"

namespace {

struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

// A nozzle: a unit with a physics unit whose velocity the jet reads.
class JetTest : public FXSceneFixture {
protected:
    void SetUp() override {
        FXSceneFixture::SetUp();
        GameIniTable()->SetText("nozzlesEnable", "1");
        nozzle = TBaseRenderUnit::New<TBaseRenderUnit>(engine);
        nozzle->Name = "nozzle";
        engine->AddChild(nozzle);
        physics = new TestPhysics();
        nozzle->SetBPU(physics);
    }
    void TearDown() override {
        GameIniTable()->SetText("nozzlesEnable", "1");
        FXSceneFixture::TearDown();
    }
    // Moves the nozzle to p with velocity v (units per second).
    void Move(const D3DXVECTOR3& p, const D3DXVECTOR3& v) {
        nozzle->SetPosition(p);
        nozzle->SmartTransform(nullptr);
        physics->velocity = v;
    }
    FXJetClass* Jet(const std::string& table) {
        LoadFx(table);
        FXDescrStruct d;
        d.JetBRU = nozzle;
        auto* j = SpawnJet(&d);
        if (j) j->Set(jet::EMITTING);
        return j;
    }
    // A ship in the scene with one nozzle jet 'j' (and its lamp) on the
    // helper "engine"; `nozzles` is the ship's builder, null if it has none.
    ShipClass* ShipWithOneNozzle(INozzlesBuilder*& nozzles) {
        LoadFx("{ j = { type = 'nozzlejet', id = 'j', lifetime = '1', thickness = '6' },"
               "  fx_simple_lamp = { type = 'particle', id = 'fx_simple_lamp' } }");
        auto* ship = TBaseRenderUnit::New<ShipClass>(engine);
        ship->Name = "alpha";
        engine->AddChild(ship);
        ship->AddHelper("engine", {0, 0, -5});
        void* p = nullptr;
        nozzles = nullptr;
        if (ship->QueryInterface(IID_INozzlesBuilder, &p) != S_OK) return ship;
        nozzles = static_cast<INozzlesBuilder*>(p);
        NozzleDescStruct n;
        n.helper_name = "engine";
        n.fx_name = "j";
        nozzles->CreateNozzles({n});
        return ship;
    }
    FXJetClass* SpawnJet(const FXDescrStruct* d) {
        return dynamic_cast<FXJetClass*>(engine->SpawnEffect(Fx<FXJetClass>("j"), d));
    }
    // The parts of the one nozzle of a ship made by ShipWithOneNozzle: its
    // builder and controller, the jet's record and jet, the lamp and its glow.
    struct OneNozzle {
        INozzlesBuilder* nozzles = nullptr;
        INozzlesController* controller = nullptr;
        TBRUFXStruct* record = nullptr;
        FXJetClass* jet = nullptr;
        TLampClass* lamp = nullptr;
        FXParticleClass* glow = nullptr;
    };
    void MakeOneNozzle(OneNozzle& n) {
        ShipClass* ship = ShipWithOneNozzle(n.nozzles);
        ASSERT_TRUE(n.nozzles);
        ASSERT_EQ(n.nozzles->GetJets().size(), 1u);
        ASSERT_EQ(n.nozzles->GetLamps().size(), 1u);
        void* p = nullptr;
        ship->QueryInterface(IID_INozzlesController, &p);
        n.controller = static_cast<INozzlesController*>(p);
        ASSERT_TRUE(n.controller);
        n.record = n.nozzles->GetJets()[0];
        n.jet = dynamic_cast<FXJetClass*>(n.record->Jet);
        ASSERT_TRUE(n.jet);
        n.lamp = n.nozzles->GetLamps()[0];
        n.glow = static_cast<FXParticleClass*>(n.lamp->Glow);
        ASSERT_TRUE(n.glow);
    }
    // A second nozzle jet, to be put into a nozzle's record.
    FXJetClass* AnotherNozzleJet() {
        FXDescrStruct d;
        d.JetBRU = nozzle;
        FXJetClass* other = SpawnJet(&d);
        if (other) other->Set(jet::NOZZLE);
        return other;
    }
    // The first vertices of the strip object drawn last, as its buffer holds them.
    static std::vector<Vertex> StripVertices(FXJetClass* j, uint32_t count) {
        TRenderObject* ro = j->GetLastStrip();
        if (!ro || !ro->GetVertexBuffer()) return {};
        IVertexBuffer* vb = ro->GetVertexBuffer();
        const std::vector<uint8_t> all = platform::d3d9::BytesOf(vb->GetD3DBuffer());
        std::vector<Vertex> out(count);
        std::memcpy(out.data(), all.data() + size_t(vb->GetStart()) * vb->GetStride(),
                    count * sizeof(Vertex));
        return out;
    }

    // The primitives of the jet's draw with the projection given, 0 without a draw.
    uint32_t DrawnPrimitives(FXJetClass* j, const D3DXMATRIX& proj) {
        platform::d3d9::ClearCallLog();
        engine->BeginScene();
        d3dd->SetTransform(D3DTS_PROJECTION, &proj);
        j->RenderSelf();
        const std::vector<uint32_t> draws = Draws();
        return draws.empty() ? 0u : draws[0];
    }
    // The camera at p looking along x.
    void PlaceCamera(const D3DXVECTOR3& p) {
        camera.pos = p;
        camera.target = p + D3DXVECTOR3(1, 0, 0);
        camera.Setup();
    }

    TBaseRenderUnit* nozzle = nullptr;
    TestPhysics* physics = nullptr;
};

const char* kRibbon =
    "{ j = { type = 'nozzlejet', id = 'j', lifetime = '1', color = '80FF8040', thickness = '4' } }";

} // namespace

TEST_F(JetTest, TheTemplateReadsItsEntryAndCopiesTakeItsCurrentLifetime) {
    LoadFx("{ j = { type = 'nozzlejet', id = 'j', lifetime = '2', color = '40102030',"
           "        thickness = '6', spawntimer_sec = '0.5', texture = '' } }");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    auto* t = Fx<FXJetClass>("j");
    ASSERT_TRUE(t);
    EXPECT_EQ(NozzleJetTemplates(), BRUList{t});
    EXPECT_TRUE(t->Is(bru::EFFECT | bru::PASS1 | jet::NOZZLE));
    EXPECT_FLOAT_EQ(t->GetPriority(), 0.99f);
    EXPECT_FLOAT_EQ(t->JetLifetime, 2);
    EXPECT_EQ(t->Color, 0x40102030u);
    EXPECT_FLOAT_EQ(t->GetThickness(), 6);
    EXPECT_FLOAT_EQ(t->GetSpawnTimeBase(), 0.5f);
    t->ScaleLifetime(0.5f);
    t->ScaleSpawnTime(0.1f);
    EXPECT_FLOAT_EQ(t->CurrentLifetime, 1);
    EXPECT_FLOAT_EQ(t->SpawnTime, 0.05f);
    auto* c = SpawnJet(nullptr);
    ASSERT_TRUE(c);
    EXPECT_FLOAT_EQ(c->JetLifetime, 1);
    EXPECT_EQ(c->Color, 0x40102030u);
    EXPECT_FLOAT_EQ(c->GetSpawnTimeBase(), 0.5f);
    EXPECT_NE(c->PoolSlot, nullptr);

    // More than one particle template is refused by name.
    LoadFx("{ p = { type = 'particle', id = 'p' }, q = { type = 'particle', id = 'q' },"
           "  k = { type = 'nozzlejet', id = 'k', particles = { 'p', 'q' } } }");
    EXPECT_EQ(Reports(), std::vector<std::string>{
                             "FXJetClass.CreateFromLua: k: particle can be one only [mhl]"});
}

TEST_F(JetTest, AStillNozzleBuildsRecordsAtOnePointAndDrawsNothing) {
    FXJetClass* j = Jet(kRibbon);
    ASSERT_TRUE(j);
    // Standing: each record is as old as the trail lasts and goes at once.
    Move({100, 0, 0}, {0, 0, 0});
    Ticks(5, 10);
    EXPECT_LE(j->RecordCount(), 1u);
    // Barely moving: the records stay, all at one point; every segment is
    // shorter than 10 and no draw is made.
    physics->velocity = {0, 0.5f, 0};
    Ticks(5, 10);
    EXPECT_GE(j->RecordCount(), 5u);
    platform::d3d9::ClearCallLog();
    engine->BeginScene();
    j->RenderSelf();
    EXPECT_EQ(Draws(), std::vector<uint32_t>{});
}

TEST_F(JetTest, AMovingNozzleAddsOneRecordAFrameUpToFiftyAndDrawsTheStrip) {
    FXJetClass* j = Jet(kRibbon);
    ASSERT_TRUE(j);
    for (int frame = 1; frame <= 60; ++frame) {
        Move({100, frame * 20.0f, 0}, {0, 2000, 0});
        engine->TickTree(10);
        ASSERT_EQ(j->RecordCount(), std::min<size_t>(frame, 50)) << frame;
        // The first record is transparent, a new one has the jet's colour.
        if (frame == 1) {
            EXPECT_EQ(j->Record(0).colour, 0x00FF8040u);
        }
        if (frame == 2) {
            EXPECT_EQ(j->Record(1).colour, 0x80FF8040u);
        }
    }
    EXPECT_EQ(j->Emitted, 50u);
    // Aged: the jet's colour by the life left times its alpha, alpha FF.
    EXPECT_EQ(j->Record(49).colour, ScaleColor(0x80FF8040u, (1 - 0.09f) * (128 / 255.0f)));

    platform::d3d9::ClearCallLog();
    engine->BeginScene();
    D3DXMATRIX proj;
    D3DXMatrixPerspectiveFovLH(&proj, 1.0f, 1.0f, 1.0f, 1000.0f);
    d3dd->SetTransform(D3DTS_PROJECTION, &proj);
    j->RenderSelf();
    const auto draws = platform::d3d9::CallsNamed("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    const auto& d = *draws[0].draw;
    // 50 segments 20 apart: 49 quads.
    EXPECT_EQ(d.primitiveCount, 98u);
    // Drawn with no world or view and the projection without its x and y scale.
    EXPECT_FLOAT_EQ(d.state.projection._11, 1);
    EXPECT_FLOAT_EQ(d.state.projection._22, 1);
    EXPECT_FLOAT_EQ(d.state.projection._34, proj._34);
    EXPECT_FLOAT_EQ(d.state.view._41, 0);
    D3DXMATRIX after;
    d3dd->GetTransform(D3DTS_PROJECTION, &after);
    EXPECT_FLOAT_EQ(after._11, proj._11);
    // The quads join neighbouring segments: edge B, the next edge B, the next
    // edge A, edge A; the edges 2 x thickness apart, the texture pairs and
    // the indices as preset.
    const std::vector<Vertex> v = StripVertices(j, 8);
    ASSERT_EQ(v.size(), 8u);
    auto at = [](const Vertex& x) { return D3DXVECTOR3(x.x, x.y, x.z); };
    EXPECT_NEAR(VecLength(at(v[0]) - at(v[3])), 8, 1e-3f);
    EXPECT_NEAR(VecLength(at(v[1]) - at(v[2])), 8, 1e-3f);
    EXPECT_NEAR(VecLength(at(v[1]) - at(v[4])), 0, 1e-3f);
    EXPECT_NEAR(VecLength(at(v[2]) - at(v[7])), 0, 1e-3f);
    EXPECT_GT(VecLength(at(v[0]) - at(v[1])), 10);
    EXPECT_EQ(v[0].colour, j->Record(49).colour);
    EXPECT_EQ(v[3].colour, j->Record(49).colour);
    EXPECT_EQ(v[1].colour, j->Record(48).colour);
    EXPECT_EQ(v[2].u, 1.0f);
    EXPECT_EQ(v[2].v, 1.0f);
    EXPECT_EQ(v[3].u, 0.0f);
    EXPECT_EQ(v[3].v, 1.0f);
    EXPECT_EQ(d.baseVertexIndex, int32_t(j->GetLastStrip()->GetVertexBuffer()->GetStart()));

    // A second of ticks: the oldest records expire and new ones come again.
    for (int frame = 61; frame <= 110; ++frame) {
        Move({100, frame * 20.0f, 0}, {0, 2000, 0});
        engine->TickTree(10);
    }
    EXPECT_GT(j->Emitted, 50u);
    EXPECT_LE(j->RecordCount(), 50u);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(JetTest, ASegmentCloserThanTenToTheNextOneIsLeftOut) {
    FXJetClass* j = Jet(kRibbon);
    ASSERT_TRUE(j);
    // Steps of 20 and 4 in turn: ten records, and of each close pair the
    // newer one goes (records 10, 8, 6, 4, 2 and 1 stay, newest first).
    float y = 0;
    for (int frame = 1; frame <= 10; ++frame) {
        if (frame > 1) y += frame % 2 == 0 ? 20.0f : 4.0f;
        Move({100, y, 0}, {0, 2000, 0});
        engine->TickTree(10);
    }
    ASSERT_EQ(j->RecordCount(), 10u);
    platform::d3d9::ClearCallLog();
    engine->BeginScene();
    j->RenderSelf();
    const auto draws = platform::d3d9::CallsNamed("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].draw->primitiveCount, 10u);
    const std::vector<Vertex> v = StripVertices(j, 20);
    ASSERT_EQ(v.size(), 20u);
    const size_t kept[6] = {9, 7, 5, 3, 1, 0};
    for (size_t q = 0; q < 5; ++q) {
        SCOPED_TRACE(q);
        EXPECT_EQ(v[4 * q].colour, j->Record(kept[q]).colour);
        EXPECT_EQ(v[4 * q + 1].colour, j->Record(kept[q + 1]).colour);
    }
    EXPECT_NE(j->Record(8).colour, j->Record(7).colour);
}

TEST_F(JetTest, AStripIsDrawnOnceAStepComesToTenInTheStripsSpace) {
    // Ten records across the view, `step` apart, drawn with a projection
    // scaling by `scale` from a jet whose world matrix scales by `world`. A
    // trail whose steps cannot come to 10 is not built; one whose steps do is
    // drawn: at 10 exactly, scaled to 10 by the projection or the world, or
    // rounded up to 10 by a camera ten million away, where the strip space's
    // coordinates are whole numbers. Each case's space differs from the one
    // before in one of the three.
    struct Case {
        const char* name;
        float step, scale, cameraY;
        bool drawn;
        float world = 1;
    };
    const Case cases[] = {
        {"under ten", 9.99f, 1, 0, false},
        {"ten", 10, 1, 0, true},
        {"five in a world scaled by two", 5, 1, 0, true, 2},
        {"five", 5, 1, 0, false},
        {"five scaled by two", 5, 2, 0, true},
        {"under five scaled by two", 4.99f, 2, 0, false},
        {"far camera", 9.9f, 2, -1.0e7f, true, 0.5f},
        {"near camera", 9.9f, 2, 0, false, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceCamera({0, c.cameraY, 0});
        FXJetClass* j = Jet(kRibbon);
        ASSERT_TRUE(j);
        for (int frame = 0; frame < 10; ++frame) {
            Move({100, frame * c.step, 0}, {0, 100 * c.step, 0});
            engine->TickTree(10);
        }
        ASSERT_EQ(j->RecordCount(), 10u);
        D3DXMATRIX proj;
        D3DXMatrixScaling(&proj, c.scale, c.scale, c.scale);
        D3DXMatrixScaling(&j->WorldMatrix, c.world, c.world, c.world);
        const uint32_t primitives = DrawnPrimitives(j, proj);
        if (!c.drawn) {
            EXPECT_EQ(primitives, 0u);
        }
        if (c.drawn && c.cameraY == 0) {
            EXPECT_EQ(primitives, 18u);
        }
        if (c.drawn) {
            EXPECT_GT(primitives, 0u);
        }
        j->Kill();
    }
    PlaceCamera({0, 0, 0});
}

TEST_F(JetTest, ARecordGoingBetweenTwoOthersLeavesTheirWholeStepToTheStrip) {
    // Steps of 6, no strip; every other record lives a twentieth of the
    // others' life. When the short ones go, the records left are 12 apart
    // and the strip has quads: as many as the steps of 10 or more between
    // the records left, newest first.
    FXJetClass* j = Jet(kRibbon);
    ASSERT_TRUE(j);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (int frame = 1; frame <= 8; ++frame) {
        j->ScaleLifetime(frame % 2 ? 0.05f : 1.0f);
        Move({100, frame * 6.0f, 0}, {0, 600, 0});
        engine->TickTree(10);
        // Before the first short one goes (five ticks): no strip.
        if (frame <= 5) {
            EXPECT_EQ(DrawnPrimitives(j, identity), 0u) << frame;
        }
    }
    j->ScaleLifetime(1);
    for (int frame = 9; frame <= 16; ++frame) {
        Move({100, frame * 6.0f, 0}, {0, 600, 0});
        engine->TickTree(10);
    }
    // The four short ones of frames 1, 3, 5 and 7 went; the rest live.
    ASSERT_EQ(j->RecordCount(), 12u);
    for (size_t i = 0; i < j->RecordCount(); ++i)
        EXPECT_GT(j->Record(i).lifeLeft, 0) << i;
    uint32_t steps = 0;
    for (size_t i = 1; i < j->RecordCount(); ++i)
        steps += VecLength(j->Record(i).position - j->Record(i - 1).position) >= 10;
    ASSERT_GE(steps, 2u);
    EXPECT_EQ(DrawnPrimitives(j, identity), 2 * steps);
}

TEST_F(JetTest, RecordsKeepTheirOrderAndTheColourOfTheirLastAgeingOverManyFrames) {
    // Three hundred frames of a trail of about thirty records: the oldest
    // go and new ones come every frame, each record 20 from the one before
    // it. The colours are those of the last ageing: a colour changed after
    // it shows at the next.
    FXJetClass* j = Jet(kRibbon);
    ASSERT_TRUE(j);
    j->ScaleLifetime(0.3f);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (int frame = 1; frame <= 300; ++frame) {
        Move({100, frame * 20.0f, 0}, {0, 2000, 0});
        engine->TickTree(10);
        const size_t n = j->RecordCount();
        ASSERT_GE(n, std::min(frame, 29)) << frame;
        ASSERT_LE(n, 31u) << frame;
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(j->Record(i).position.y, (frame - int(n - 1 - i)) * 20.0f) << frame;
            // Every record kept has life left: those without it went.
            ASSERT_GT(j->Record(i).lifeLeft, 0) << frame;
        }
    }
    const size_t n = j->RecordCount();
    std::vector<uint32_t> colours;
    for (size_t i = 0; i < n; ++i)
        colours.push_back(j->Record(i).colour);
    EXPECT_EQ(colours.back(), 0x80FF8040u);
    EXPECT_NE(colours[0], colours[n - 2]);
    j->Color = 0xFF0000FF;
    ASSERT_EQ(DrawnPrimitives(j, identity), 2 * (n - 1));
    const std::vector<Vertex> v = StripVertices(j, 4 * uint32_t(n - 1));
    for (size_t q = 0; q + 1 < n; ++q) {
        SCOPED_TRACE(q);
        EXPECT_EQ(j->Record(n - 1 - q).colour, colours[n - 1 - q]);
        EXPECT_EQ(v[4 * q].colour, colours[n - 1 - q]);
        EXPECT_EQ(v[4 * q + 1].colour, colours[n - 2 - q]);
    }
    Move({100, 301 * 20.0f, 0}, {0, 2000, 0});
    engine->TickTree(10);
    EXPECT_EQ(j->Record(j->RecordCount() - 2).colour & 0xFF00FF00u, 0xFF000000u);
}

TEST_F(JetTest, RecordsKeepTheirOrderAndTheirStepsAsTheArraysMoveThemToTheirStart) {
    // Four hundred and fifty frames, time for the arrays to move their
    // records to their start more than once: trails of about ten and thirty
    // records, a trail held at fifty, and one whose every other record goes
    // early, which joins two steps of 6 into one of 12. At every frame the
    // records are the nozzle's places of their frames, oldest first, each
    // with life left; every seventh frame the strip has a quad for each step
    // of 10 or more between neighbours.
    struct Case {
        const char* name;
        float lifetime, step;
        bool everyOtherShort;
    };
    const Case cases[] = {
        {"ten records", 0.1f, 20, false},
        {"thirty records", 0.3f, 20, false},
        {"held at fifty", 1, 20, false},
        {"every other record short", 0.3f, 6, true},
    };
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FXJetClass* j = Jet(kRibbon);
        ASSERT_TRUE(j);
        size_t drawn = 0;
        for (int frame = 1; frame <= 450; ++frame) {
            j->ScaleLifetime(c.everyOtherShort && frame % 2 ? c.lifetime / 6 : c.lifetime);
            Move({100, frame * c.step, 0}, {0, 100 * c.step, 0});
            engine->TickTree(10);
            const size_t n = j->RecordCount();
            ASSERT_GT(n, 0u) << frame;
            ASSERT_LE(n, FXJetClass::kMaxRecords) << frame;
            uint32_t steps = 0;
            for (size_t i = 0; i < n; ++i) {
                const JetRecord r = j->Record(i);
                ASSERT_GT(r.lifeLeft, 0) << frame;
                // A whole number of steps, at most this frame's place.
                const float at = r.position.y / c.step;
                ASSERT_EQ(r.position.y, std::round(at) * c.step) << frame;
                ASSERT_LE(at, frame) << frame;
                if (i == 0) continue;
                const JetRecord before = j->Record(i - 1);
                ASSERT_LT(before.position.y, r.position.y) << frame << " " << i;
                steps += VecLength(r.position - before.position) >= 10;
            }
            if (!c.everyOtherShort && c.lifetime < 1) {
                ASSERT_EQ(j->Record(n - 1).position.y, frame * c.step) << frame;
            }
            if (frame % 7 == 0) {
                ASSERT_EQ(DrawnPrimitives(j, identity), 2 * steps) << frame;
                drawn += steps > 0;
            }
        }
        EXPECT_GT(drawn, 0u);
        j->Kill();
    }
}

TEST_F(JetTest, TheStripEndsBeforeASegmentAlongTheViewDirection) {
    // The camera looks along x. Newest first: ten steps across the view, then
    // steps straight along it. Each direction is the mean of its own and the
    // one before, so the older steps keep half of the sideways part each;
    // at the fifteenth it is under a thousandth, that segment has no side,
    // and the strip ends before it however many come after it.
    FXJetClass* j = Jet(kRibbon);
    ASSERT_TRUE(j);
    D3DXVECTOR3 p{100, 0, 0};
    for (int frame = 1; frame <= 40; ++frame) {
        p += frame <= 30 ? D3DXVECTOR3{20, 0, 0} : D3DXVECTOR3{0, 20, 0};
        Move(p, {0, 2000, 0});
        engine->TickTree(10);
    }
    ASSERT_EQ(j->RecordCount(), 40u);
    platform::d3d9::ClearCallLog();
    engine->BeginScene();
    j->RenderSelf();
    const auto draws = platform::d3d9::CallsNamed("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].draw->primitiveCount, 2 * 23u);
}

TEST_F(JetTest, EachDrawTakesTheJetsTextureAsItIsThen) {
    // The strip's material gets the jet's texture for each draw: a texture
    // changed between draws is the one drawn.
    FXJetClass* j = Jet(kRibbon);
    ASSERT_TRUE(j);
    for (int frame = 1; frame <= 5; ++frame) {
        Move({100, frame * 20.0f, 0}, {0, 2000, 0});
        engine->TickTree(10);
    }
    auto drawnTexture = [&] {
        platform::d3d9::ClearCallLog();
        engine->BeginScene();
        j->RenderSelf();
        const auto draws = platform::d3d9::CallsNamed("DrawIndexedPrimitive");
        return draws.size() == 1 ? draws[0].draw->state.textures[0] : ~0ull;
    };
    EXPECT_EQ(drawnTexture(), 0u);
    j->SetTexture("checker");
    ASSERT_NE(j->GetTexture(), nullptr);
    EXPECT_EQ(drawnTexture(), IdOf(j->GetTexture()->GetD3DTexture()));
    j->Texture = nullptr;
    EXPECT_EQ(drawnTexture(), 0u);
}

TEST_F(JetTest, AKeptStripShowsOnlyThisFramesTrail) {
    // A jet draws a long trail, stops until its records are gone, and starts
    // again elsewhere with a short trail; a jet spawned at the restart draws
    // the same trail from a new strip object. The kept object must draw the
    // same quads with the same vertices: nothing left from its longer strip.
    FXJetClass* kept = Jet(kRibbon);
    ASSERT_TRUE(kept);
    D3DXMATRIX proj;
    D3DXMatrixPerspectiveFovLH(&proj, 1.0f, 1.0f, 1.0f, 1000.0f);
    auto draw = [&](FXJetClass* j) {
        platform::d3d9::ClearCallLog();
        engine->BeginScene();
        d3dd->SetTransform(D3DTS_PROJECTION, &proj);
        j->RenderSelf();
        const auto draws = platform::d3d9::CallsNamed("DrawIndexedPrimitive");
        return draws.empty() ? 0u : draws[0].draw->primitiveCount;
    };
    for (int frame = 1; frame <= 50; ++frame) {
        Move({100, frame * 20.0f, 0}, {0, 2000, 0});
        engine->TickTree(10);
        // Every frame: as many quads as the records allow (the object grows).
        ASSERT_EQ(draw(kept), 2 * (kept->RecordCount() - 1)) << frame;
    }
    ASSERT_EQ(draw(kept), 98u);
    TRenderObject* const object = kept->GetLastStrip();

    kept->Reset(jet::EMITTING);
    Move({100, 1000, 0}, {0, 0, 0});
    for (int frame = 0; frame < 120 && kept->RecordCount() > 0; ++frame)
        engine->TickTree(10);
    ASSERT_LE(kept->RecordCount(), 1u);
    EXPECT_EQ(draw(kept), 0u);

    kept->Set(jet::EMITTING);
    FXJetClass* fresh = Jet(kRibbon);
    ASSERT_TRUE(fresh);
    for (int frame = 1; frame <= 5; ++frame) {
        Move({-300, 40, frame * 25.0f}, {0, 0, 2500});
        engine->TickTree(10);
    }
    ASSERT_EQ(kept->RecordCount(), fresh->RecordCount());
    ASSERT_GE(kept->RecordCount(), 4u);
    const uint32_t quads = draw(fresh) / 2;
    ASSERT_GT(quads, 0u);
    const std::vector<Vertex> want = StripVertices(fresh, 4 * quads);
    EXPECT_EQ(draw(kept), 2 * quads);
    EXPECT_EQ(kept->GetLastStrip(), object);
    const std::vector<Vertex> got = StripVertices(kept, 4 * quads);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(got[i].x, want[i].x);
        EXPECT_FLOAT_EQ(got[i].y, want[i].y);
        EXPECT_FLOAT_EQ(got[i].z, want[i].z);
        EXPECT_EQ(got[i].colour, want[i].colour);
        EXPECT_EQ(got[i].u, want[i].u);
        EXPECT_EQ(got[i].v, want[i].v);
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(JetTest, ParticleModeLaysParticlesAlongThePathSpacedByHalfTheThickness) {
    FXJetClass* j = Jet("{ p = { type = 'particle', id = 'p' },"
                        "  j = { type = 'nozzlejet', id = 'j', lifetime = '1', thickness = '20',"
                        "        color = 'FF00FF00', particles = { 'p' } } }");
    ASSERT_TRUE(j);
    ASSERT_EQ(j->ParticleTemplate, Fx("p"));
    const D3DXVECTOR3 start = j->LastPoint;
    Move(start + D3DXVECTOR3(35, 0, 0), {100, 0, 0});
    j->Tick(10);
    ASSERT_EQ(j->ChildCount(), 3);
    const float lifetimes[3] = {0.75f, 0.85f, 0.95f};
    for (int i = 0; i < 3; ++i) {
        auto* p = dynamic_cast<FXParticleClass*>(j->ChildAt(i));
        ASSERT_TRUE(p);
        EXPECT_NEAR(p->Lifetime, lifetimes[i], 1e-4f) << i;
        EXPECT_FLOAT_EQ(p->GetSize(), 10);
        EXPECT_EQ(p->StartColor, 0xFF00FF00u);
        EXPECT_EQ(p->EndColor, 0u);
        EXPECT_NEAR(p->Position.x, start.x + 10 * (i + 1), 1e-4f);
    }
    EXPECT_NEAR(j->LastPoint.x, start.x + 30, 1e-4f);
    EXPECT_EQ(j->RecordCount(), 0u);

    // A jump of 150: nothing, and the trail starts again there.
    Move(start + D3DXVECTOR3(185, 0, 0), {100, 0, 0});
    j->Tick(10);
    EXPECT_EQ(j->ChildCount(), 3);
    EXPECT_NEAR(j->LastPoint.x, start.x + 185, 1e-4f);
    // Standing still (speed² at most 0.0001): every particle would be dead at birth.
    Move(start + D3DXVECTOR3(205, 0, 0), {0, 0, 0});
    j->Tick(10);
    EXPECT_EQ(j->ChildCount(), 3);
}

TEST_F(JetTest, NoThicknessNoSwitchOrNoNozzlesEmitNothing) {
    struct Case {
        const char* thickness;
        bool on;
        const char* enable;
    };
    for (const Case& c : {Case{"0", true, "1"}, Case{"-4", true, "1"}, Case{"20", false, "1"},
                          Case{"20", true, "0"}}) {
        SCOPED_TRACE(std::string(c.thickness) + (c.on ? " on " : " off ") + c.enable);
        GameIniTable()->SetText("nozzlesEnable", c.enable);
        FXJetClass* j = Jet(std::string("{ p = { type = 'particle', id = 'p' },"
                                        "  j = { type = 'nozzlejet', id = 'j', lifetime = '1',"
                                        "        particles = { 'p' }, thickness = '") +
                            c.thickness + "' } }");
        ASSERT_TRUE(j);
        if (!c.on) j->Reset(jet::EMITTING);
        Move(j->LastPoint + D3DXVECTOR3(35, 0, 0), {100, 0, 0});
        j->Tick(10);
        EXPECT_EQ(j->ChildCount(), 0);
        j->Kill();
    }
}

TEST_F(JetTest, AnOrphanedJetFadesOutAndKillsItself) {
    FXJetClass* j = Jet(kRibbon);
    ASSERT_TRUE(j);
    for (int frame = 1; frame <= 5; ++frame) {
        Move({100, frame * 20.0f, 0}, {0, 2000, 0});
        engine->TickTree(10);
    }
    ASSERT_EQ(j->RecordCount(), 5u);
    // The nozzle goes: message 6 from the follow position.
    nozzle->Kill();
    engine->CleanAndRemoveZeroElementsFromChildsBRUList();
    DestroyManager().Process();
    EXPECT_TRUE(j->Is(jet::ORPHANED));
    EXPECT_EQ(j->GetFollowPosition(), nullptr);
    engine->BeginScene();
    j->RenderSelf();
    EXPECT_FALSE(j->Is(jet::EMITTING));
    EXPECT_FALSE(j->Is(bru::KILLED));
    j->Tick(2000); // the trail expires
    EXPECT_EQ(j->RecordCount(), 0u);
    j->RenderSelf();
    EXPECT_TRUE(j->Is(bru::KILLED));
}

TEST_F(JetTest, ShipNozzlesSpawnJetsThatFollowTheirHelpers) {
    INozzlesBuilder* nozzles = nullptr;
    ShipClass* ship = ShipWithOneNozzle(nozzles);
    ASSERT_TRUE(nozzles);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    void* p = nullptr;
    ASSERT_EQ(nozzles->GetJets().size(), 1u);
    auto* jet = dynamic_cast<FXJetClass*>(nozzles->GetJets()[0]->Jet);
    ASSERT_TRUE(jet);
    EXPECT_EQ(jet->PParent, engine);
    EXPECT_TRUE(jet->Is(jet::EMITTING));
    HelperClass* helper = nullptr;
    ASSERT_TRUE(ship->GetHelper("engine", helper));
    TEngineObject* followed = nullptr;
    ASSERT_TRUE(jet->GetFollowPosition());
    EXPECT_TRUE(jet->GetFollowPosition()->GetTarget(followed));
    EXPECT_EQ(followed, static_cast<TEngineObject*>(helper));
    // The lamp is drawn 1.5 times the jet's thickness; the glow scales the jet.
    ASSERT_EQ(nozzles->GetLamps().size(), 1u);
    EXPECT_FLOAT_EQ(static_cast<FXParticleClass*>(nozzles->GetLamps()[0]->Glow)->GetSize(), 9);
    ship->QueryInterface(IID_INozzlesController, &p);
    static_cast<INozzlesController*>(p)->Update(0.1f, 0.5f, 1);
    EXPECT_FLOAT_EQ(jet->CurrentLifetime, 0.5f);
    EXPECT_FLOAT_EQ(jet->SpawnTime, 0.03f);
    // The lamp's particle glow takes the scaled colour.
    TLampClass* lamp = nozzles->GetLamps()[0];
    lamp->SetColor(0x00FF8040);
    static_cast<INozzlesController*>(p)->Update(0.1f, 0.5f, 0.5f);
    EXPECT_EQ(static_cast<FXParticleClass*>(lamp->Glow)->CurrentColor,
              ScaleColor(0x00FF8040, lamp->BaseIntensity * 0.5f));
    // Another jet put into the record is the one the next update scales.
    FXJetClass* other = AnotherNozzleJet();
    ASSERT_TRUE(other);
    nozzles->GetJets()[0]->Jet = other;
    static_cast<INozzlesController*>(p)->Update(0.2f, 0.25f, 1);
    EXPECT_FLOAT_EQ(other->CurrentLifetime, 0.25f);
    EXPECT_FLOAT_EQ(other->SpawnTime, 0.06f);
    EXPECT_FLOAT_EQ(jet->CurrentLifetime, 0.5f);
    EXPECT_FLOAT_EQ(jet->SpawnTime, 0.03f);
}

TEST_F(JetTest, TheNozzlesNoteTheLinesOfWhatTheirUpdateReadsAsItIsThen) {
    OneNozzle n;
    ASSERT_NO_FATAL_FAILURE(MakeOneNozzle(n));
    n.controller->Update(0.1f, 0.5f, 1);
    NozzleLines lines;
    n.controller->NoteUpdateLines(lines);
    const struct {
        const char* what;
        const void* at;
    } read[] = {{"the jet list", n.nozzles->GetJets().data()},
                {"the lamp list", n.nozzles->GetLamps().data()},
                {"the record's jet", &n.record->Jet},
                {"the jet's marks", &n.jet->Flags},
                {"the jet's lifetime", &n.jet->CurrentLifetime},
                {"the jet's spawn time", &n.jet->SpawnTime},
                {"the lamp's intensity", &n.lamp->Intensity},
                {"the lamp's base intensity", &n.lamp->BaseIntensity},
                {"the glow's colour", &n.glow->CurrentColor}};
    for (const auto& r : read)
        EXPECT_TRUE(lines.Has(r.at)) << r.what;
    // Another jet put into the record: the next note has its lines in place
    // of the first one's.
    FXJetClass* other = AnotherNozzleJet();
    ASSERT_TRUE(other);
    n.record->Jet = other;
    n.controller->Update(0.1f, 0.5f, 1);
    n.controller->NoteUpdateLines(lines);
    EXPECT_TRUE(lines.Has(&other->Flags));
    EXPECT_TRUE(lines.Has(&other->SpawnTime));
    EXPECT_FALSE(lines.Has(&n.jet->SpawnTime));
    EXPECT_FALSE(lines.Has(&n.jet->Flags));
    // Without its lamp, the update reads none of the lamp's lines.
    n.nozzles->RemoveLamps({n.lamp});
    n.controller->NoteUpdateLines(lines);
    EXPECT_FALSE(lines.Has(&n.lamp->Intensity));
    EXPECT_FALSE(lines.Has(&n.glow->CurrentColor));
    EXPECT_TRUE(lines.Has(&other->SpawnTime));
}

TEST_F(JetTest, AnUpdateThatNotesItsLinesScalesAsAnUpdateAndNotesWhatANoteAfterItWould) {
    OneNozzle n;
    ASSERT_NO_FATAL_FAILURE(MakeOneNozzle(n));
    n.lamp->SetColor(0x00FF8040);
    FXJetClass* other = AnotherNozzleJet();
    ASSERT_TRUE(other);
    static TBRUFXStruct empty; // a record whose jet has gone (it outlives the controller)
    // Each state: the scaled fields as an update leaves them, and the lines
    // a note after it takes, one by one and in order.
    const struct {
        const char* state;
        std::function<void()> make;
    } states[] = {{"as built", [] {}},
                  {"another jet in the record, a record without a jet",
                   [&] {
                       n.record->Jet = other;
                       n.nozzles->AddJet(&empty);
                   }},
                  {"the lamp removed", [&] { n.nozzles->RemoveLamps({n.lamp}); }}};
    float factor = 0.5f;
    for (const auto& s : states) {
        s.make();
        factor *= 0.5f;
        NozzleLines noted, after;
        noted.Add(&empty); // what it held goes
        n.controller->UpdateNoting(0.2f, factor, factor, noted);
        auto* scaled = dynamic_cast<FXJetClass*>(n.record->Jet);
        ASSERT_TRUE(scaled) << s.state;
        EXPECT_FLOAT_EQ(scaled->CurrentLifetime, factor) << s.state;
        EXPECT_FLOAT_EQ(scaled->SpawnTime, 0.06f) << s.state;
        if (!n.nozzles->GetLamps().empty()) {
            EXPECT_EQ(n.glow->CurrentColor, ScaleColor(0x00FF8040, n.lamp->BaseIntensity * factor))
                << s.state;
        }
        n.controller->NoteUpdateLines(after);
        ASSERT_EQ(noted.count, after.count) << s.state;
        for (uint32_t k = 0; k < after.count; ++k)
            EXPECT_EQ(noted.at[k], after.at[k]) << s.state << ", line " << k;
    }
    EXPECT_FLOAT_EQ(n.jet->CurrentLifetime, 0.25f); // scaled while it was in the record only
    n.nozzles->RemoveJets({&empty});
}
