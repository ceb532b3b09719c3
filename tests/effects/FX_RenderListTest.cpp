// The frame's render list made in one walk of the tree holds the entries of
// the four listing walks (layer 1 pass 2, layer 1 pass 1, layer 0 pass 2,
// layer 0 pass 1) in their order, and the units that do work of their own
// while listed (particles, lamps, helpers, a sprite renderer made on first
// use) do it in the same order.
#include <cstring>
#include <functional>
#include <limits>
#include <optional>

#include "FXSceneFixture.h"
#include "effects/FX_Bullet.h"
#include "effects/FX_Burst.h"
#include "render/RE_Helpers.h"
#include "render/RE_Lamp.h"
#include "render/RE_Math.h"
#include "render/RE_RenderEnvironment.h"
#include "render/RE_RenderStates.h"
#include "render/RE_Rotator.h"
#include "render/RE_Ship.h"
#include "render/RE_Sprites.h"
#include "render/RE_Viewport.h"

namespace {

class Present : public IRenderEnvironment {
public:
    bool HasEnvironmentUnit() override { return true; }
    bool GetAmbient(uint32_t& c) override {
        c = 0;
        return true;
    }
    void GetSuns(std::vector<RenderSunLight>& out) override { out.clear(); }
};

class RenderListTest : public FXSceneFixture {
protected:
    void SetUp() override {
        FXSceneFixture::SetUp();
        RenderEnvironment() = &env;
    }
    void TearDown() override {
        RenderEnvironment() = nullptr;
        FXSceneFixture::TearDown();
    }

    // The world and local matrices of each particle, in turn, the local one
    // as the particle answers it (the listing of a spark of a stepped slot
    // leaves the field's place, which its Position holds).
    static std::vector<D3DXMATRIX> Matrices(const std::vector<FXParticleClass*>& particles) {
        std::vector<D3DXMATRIX> out;
        for (FXParticleClass* p : particles) {
            out.push_back(p->WorldMatrix);
            out.push_back(p->GetLocalMatrix());
        }
        return out;
    }

    // One scene, built the same way each time: plain units of both layers
    // and passes nested in each other (a killed one among them), particles
    // of both layers (one black, two with a child), a lamp with its glow, a
    // helper with a listed child.
    void BuildScene() {
        MathRandom().seed(59); // the renderers' priorities
        LoadFx("{ p = { type = 'particle', id = 'p' }, fx_simple_lamp = { type = 'particle', "
               "id = 'fx_simple_lamp' } }");
        auto unit = [&](const char* name, TBaseRenderUnit* parent, int16_t layer, uint64_t flags) {
            TBaseRenderUnit* u = Add(name, parent);
            u->SetLayer(layer);
            u->Set(flags);
            u->SetLocalMatrix(Translation(20, 0, 0));
            return u;
        };
        TBaseRenderUnit* a = unit("a", engine, 0, bru::PASS1);
        TBaseRenderUnit* b = unit("b", a, 1, bru::PASS2);
        unit("c", b, 0, bru::PASS1 | bru::PASS2);
        unit("d", a, 1, bru::PASS1);
        TBaseRenderUnit* dead = unit("dead", engine, 0, bru::PASS2);
        dead->Kill();
        unit("under_dead", dead, 0, bru::PASS2);
        TBaseRenderUnit* holder = unit("holder", engine, 1, bru::PASS2);
        for (auto [name, layer, colour] :
             {std::tuple{"p0", 0, 0xFFFFFFFFu}, std::tuple{"p1", 1, 0xFFFFFFFFu},
              std::tuple{"black", 0, 0xFF000000u}}) {
            FXParticleClass* p = Spawn("p", holder);
            p->Name = name;
            p->SetLayer(static_cast<int16_t>(layer));
            p->SetCurrentColor(colour);
            p->SetPosition({10, 0, 0});
            // A particle with a child of its own (as a model piece is) lists it.
            if (layer == 1 || colour == 0xFF000000u)
                unit(layer == 1 ? "under_p1" : "under_black", p, 0, bru::PASS2);
        }
        TLampClass* lamp = a->AddLamp("lamp", {0, 0, 0}, 10);
        lamp->SetIntensity(1);
        HelperClass* h = a->AddHelper("h", {0, 0, 0});
        unit("on_helper", h, 0, bru::PASS1);
        engine->SmartTransform(nullptr);
    }
    static D3DXMATRIX Translation(float x, float y, float z) {
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, x, y, z);
        return m;
    }
    // The list as names and kinds, then the sprites handed to the renderers
    // in their order; the list and the renderers are emptied.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        for (const RenderListEntry& e : engine->GetRenderList()) {
            out.push_back(e.Unit->ClassName() + std::string(":") + e.Unit->Name + "/" +
                          std::to_string(e.Kind));
        }
        if (auto* dr = engine->GetRenderOps()->DRRenderer)
            for (int i = 0, n = Listed(); i < n; ++i) {
                auto* client = dynamic_cast<TBaseRenderUnit*>(
                    static_cast<SpritesRendererDRClass*>(dr->GetObject())->ClientAt(i));
                // A glow is named after its address.
                const bool glow = client->Name.rfind("_copy_of_fx_simple_lamp", 0) == 0;
                out.push_back("sprite " + (glow ? std::string("glow") : client->Name));
            }
        engine->RunRenderList();
        engine->GetRenderOps()->ResetRenderers();
        return out;
    }
    std::vector<std::string> FourWalks() {
        engine->HasEnvironmentFlag = 1;
        engine->RenderInList(1, 2);
        engine->RenderInList(1, 1);
        engine->RenderInList(0, 2);
        engine->RenderInList(0, 1);
        return Take();
    }
    std::vector<std::string> OneWalk() {
        engine->BuildRenderList();
        return Take();
    }
    // The one walk's entries, which the four walks list too; the device gets
    // the fog colour 0x123 once from the run of either.
    std::vector<std::string> OneWalkRestoringTheFogOnce() {
        auto restores = [] {
            int n = 0;
            for (const auto& c : platform::d3d9::CallLog())
                n += c.call == "SetRenderState" && c.args == "34, 291";
            return n;
        };
        platform::d3d9::ClearCallLog();
        const std::vector<std::string> one = OneWalk();
        EXPECT_EQ(restores(), 1);
        platform::d3d9::ClearCallLog();
        EXPECT_EQ(one, FourWalks());
        EXPECT_EQ(restores(), 1);
        return one;
    }
    static bool Lists(const std::vector<std::string>& entries, const char* entry) {
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }
    // A burst under the root, in layer 0 and the first pass, with one white
    // particle of the loaded "p" ten units ahead. A priority, where given,
    // is set before the rest, as the root keeps its children in its order.
    FXBurstClass* PlainBurst(const char* name, std::optional<float> priority = std::nullopt) {
        auto* burst = TBaseRenderUnit::New<FXBurstClass>(engine);
        engine->AddChild(burst);
        burst->Name = name;
        if (priority) burst->SetPriority(*priority);
        burst->SetLayer(0);
        burst->Set(bru::PASS1);
        FXParticleClass* p = Spawn("p", burst);
        p->SetColor(0xFFFFFFFF);
        p->SetEndColor(0xFFFFFFFF);
        p->SetPosition({10, 0, 0});
        return burst;
    }
    Present env;
    // A new render engine with nothing under it.
    void NewEngine() {
        EndFrame();
        if (engine->DiscardBRU()) engine->Release();
        DestroyManager().Process();
        CreateEngine();
        engine = Engine();
        engine->CreateDrawObjects();
        engine->BeginScene();
    }
};

TEST_F(RenderListTest, OneWalkListsWhatTheFourWalksListInTheirOrder) {
    BuildScene();
    const std::vector<std::string> first = FourWalks();
    // Every kind of entry and work is there: the scene shows what it should.
    for (const char* entry : {"TBaseRenderUnit:b/1", "TBaseRenderUnit:b/2", "TBaseRenderUnit:d/1",
                              "TBaseRenderUnit:under_dead/1", "TBaseRenderUnit:on_helper/1",
                              "TBaseRenderUnit:under_p1/1", "TBaseRenderUnit:under_black/1",
                              "sprite p0", "sprite p1", "sprite glow"})
        EXPECT_NE(std::find(first.begin(), first.end(), entry), first.end()) << entry;
    EXPECT_EQ(std::find(first.begin(), first.end(), "sprite black"), first.end());
    // A killed unit is left out and its children are listed; both pass bits
    // leave a unit out of both passes.
    for (const char* entry : {"TBaseRenderUnit:dead/1", "TBaseRenderUnit:c/1"})
        EXPECT_EQ(std::find(first.begin(), first.end(), entry), first.end()) << entry;
    // The renderers made by the first walks are listed from the next frame on.
    const std::vector<std::string> steady = FourWalks();
    EXPECT_EQ(OneWalk(), steady);
    // A unit killed and one added between frames are seen by both alike.
    engine->FindChildBRU("d")->Kill();
    Add("late", engine->FindChildBRU("c"))->Set(bru::PASS1);
    EXPECT_EQ(OneWalk(), FourWalks());
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(RenderListTest, RenderersMadeWhileListingAreListedByTheWalksAfter) {
    // The first frame of a scene: the layer-1 particle makes the sprite
    // renderers in the second walk, and the last two walks list them.
    BuildScene();
    const std::vector<std::string> four = FourWalks();
    NewEngine();
    BuildScene();
    const std::vector<std::string> one = OneWalk();
    EXPECT_EQ(one, four);
    EXPECT_NE(std::find_if(one.begin(), one.end(),
                           [](const std::string& e) { return e.rfind("SpritesRenderer", 0) == 0; }),
              one.end());
}

TEST_F(RenderListTest, ParticlesOutOfViewArePlacedAsTheirOwnCallsPlaceThem) {
    // Moving particles of a burst under a turned, scaled matrix, in view
    // (ahead of the camera) and out of it (behind, or of a viewport without
    // a camera before the camera's): plain ones, a spinning one, one
    // with a child of its own that moves it (carrier) and plain ones under
    // that child, and plain ones under a unit of the burst's own and under a
    // plain holder. Each frame every particle's matrices after the one walk
    // are those its own call places, bit for bit, and the renderers get the
    // same sprites in the same order.
    MathRandom().seed(59);
    LoadFx("{ p = { type = 'particle', id = 'p' } }");
    auto* burst = TBaseRenderUnit::New<FXBurstClass>(engine);
    engine->AddChild(burst);
    D3DXMATRIX turn, scale;
    D3DXMatrixRotationZ(&turn, 0.3f);
    D3DXMatrixScaling(&scale, 2, 2, 2);
    burst->SetLocalMatrix(scale * turn * Translation(5, 1, 0));
    TBaseRenderUnit* inner = Add("inner", burst);
    inner->SetLocalMatrix(Translation(0, 1, 1));
    TBaseRenderUnit* holder = Add("holder", engine);
    holder->SetLocalMatrix(turn * Translation(-2, 0, 0));
    std::vector<FXParticleClass*> particles;
    auto particle = [&](const char* name, TBaseRenderUnit* parent, int16_t layer, D3DXVECTOR3 at) {
        FXParticleClass* p = Spawn("p", parent);
        p->Name = name;
        p->SetLayer(layer);
        p->SetColor(0xFFFFFFFF);
        p->SetEndColor(0xFFFFFFFF);
        p->SetPosition(at);
        p->SetVelocity({-3, 1, 0.5f});
        particles.push_back(p);
        return p;
    };
    particle("other_view", burst, 0, {11, 0, 0})->SetViewportIndex(1);
    particle("ahead", burst, 0, {10, 0, 0});
    particle("behind", burst, 0, {-40, 2, 0});
    particle("ahead2", burst, 0, {9, 1, 0});
    particle("behind1", burst, 1, {-30, 0, 1});
    FXParticleClass* spun = particle("spun_behind", burst, 0, {-20, 0, 0});
    spun->GetRotator()->SetAxes(8);
    spun->GetRotator()->SetAxis({0, 0, 1});
    spun->GetRotator()->SetSpeedAxis(1);
    FXParticleClass* carrier = particle("carrier", burst, 1, {12, 0, 0});
    carrier->SetVelocity({0, 4, 0});
    TBaseRenderUnit* child = Add("child", carrier);
    child->SetLayer(0);
    child->Set(bru::PASS2);
    child->SetLocalMatrix(Translation(1, 0, 0));
    particle("under_behind", child, 0, {-60, 0, 0});
    particle("under_ahead", child, 0, {8, 0, 0});
    particle("inner_behind", inner, 0, {-10, 0, 0});
    particle("inner_ahead", inner, 0, {10, 0, 0});
    particle("last_behind", burst, 0, {-15, 0, 0});
    // Among the burst's particles, in view: one black, one turned by its own
    // matrix, one drawn as a billboard, one killed; the burst's own unit
    // between them is listed in its pass.
    FXParticleClass* black = particle("black_ahead", burst, 0, {10, 2, 0});
    black->SetColor(0xFF000000);
    black->SetEndColor(0xFF000000);
    FXParticleClass* turned = particle("turned_ahead", burst, 0, {10, -1, 0});
    turned->SetLocalMatrix(turn);
    turned->SetPosition({10, -1, 0});
    particle("billboard_ahead", burst, 0, {10, 1, 1})->Set(bru::BILLBOARD);
    particle("killed_ahead", burst, 0, {10, 0, 1})->Kill();
    particles.pop_back();
    inner->Set(bru::PASS1);
    particle("after_inner", burst, 1, {10, 0, -1});
    particle("held_ahead", holder, 0, {20, 0, 0});
    particle("held_behind", holder, 0, {-20, 0, 0});
    engine->SmartTransform(nullptr);
    auto matrices = [&] { return Matrices(particles); };
    auto same = [](const std::vector<D3DXMATRIX>& a, const std::vector<D3DXMATRIX>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0;
    };
    FourWalks(); // the renderers are made
    std::vector<D3DXMATRIX> last = matrices();
    for (int frame = 0; frame < 3; ++frame) {
        Ticks(1, 100);
        const std::vector<std::string> one = OneWalk();
        const std::vector<D3DXMATRIX> placed = matrices();
        EXPECT_FALSE(same(placed, last)) << frame;
        const std::vector<std::string> four = FourWalks();
        EXPECT_EQ(one, four) << frame;
        EXPECT_TRUE(same(placed, matrices())) << frame;
        for (const char* sprite :
             {"sprite ahead", "sprite ahead2", "sprite carrier", "sprite under_ahead",
              "sprite inner_ahead", "sprite held_ahead", "sprite turned_ahead",
              "sprite billboard_ahead", "sprite after_inner"})
            EXPECT_NE(std::find(one.begin(), one.end(), sprite), one.end()) << sprite;
        for (const char* sprite :
             {"sprite behind", "sprite other_view", "sprite behind1", "sprite spun_behind",
              "sprite under_behind", "sprite inner_behind", "sprite last_behind",
              "sprite held_behind", "sprite black_ahead", "sprite killed_ahead"})
            EXPECT_EQ(std::find(one.begin(), one.end(), sprite), one.end()) << sprite;
        last = placed;
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(RenderListTest, ParticlesOfABurstNotTurnedArePlacedAsTheirOwnCallsPlaceThem) {
    // A burst that neither turns nor scales, moved between frames: ahead of
    // the camera, behind it at a place with signed zeros (and the camera
    // turned round to it), at an endless place (its product's rows are then
    // no numbers) and back. Each frame every particle's matrices after the
    // one walk are those its own call places, bit for bit, and the renderers
    // get the same sprites in the same order.
    LoadFx("{ p = { type = 'particle', id = 'p' } }");
    auto* burst = TBaseRenderUnit::New<FXBurstClass>(engine);
    engine->AddChild(burst);
    std::vector<FXParticleClass*> particles;
    for (const D3DXVECTOR3& at : {D3DXVECTOR3{10, 0, 0}, D3DXVECTOR3{-10, 2, 0},
                                  D3DXVECTOR3{-0.f, -0.f, 1}, D3DXVECTOR3{30, -1, -0.f}}) {
        FXParticleClass* p = Spawn("p", burst);
        p->SetColor(0xFFFFFFFF);
        p->SetEndColor(0xFFFFFFFF);
        p->SetPosition(at);
        particles.push_back(p);
    }
    auto matrices = [&] { return Matrices(particles); };
    const float endless = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        D3DXMATRIX at;
        float look;
        bool drawn;
    } cases[] = {{"ahead", Translation(5, 1, 0), 1, true},
                 {"behind, signed zeros", Translation(-40, -0.f, -0.f), 1, false},
                 {"behind, the camera turned round", Translation(-40, -0.f, -0.f), -1, true},
                 {"at an endless place", Translation(endless, 0, -endless), -1, false},
                 {"back ahead", Translation(1, -0.f, 2), 1, true}};
    FourWalks(); // the renderers are made
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        camera.target = {c.look, 0, 0};
        camera.Setup();
        burst->SetLocalMatrix(c.at);
        engine->SmartTransform(nullptr);
        const std::vector<std::string> one = OneWalk();
        const std::vector<D3DXMATRIX> placed = matrices();
        EXPECT_EQ(one, FourWalks());
        const std::vector<D3DXMATRIX> own = matrices();
        EXPECT_EQ(std::memcmp(placed.data(), own.data(), placed.size() * sizeof placed[0]), 0);
        EXPECT_EQ(std::count_if(one.begin(), one.end(),
                                [](const std::string& e) { return e.rfind("sprite", 0) == 0; }) > 0,
                  c.drawn);
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(RenderListTest, ManyParticlesOfABurstAreListedInTheirOrder) {
    // A burst of more particles than the listing places in one go, most
    // ahead of the camera, some behind, with a unit of the burst's own and a
    // spinning particle between them: the one walk lists what the four walks
    // list, in their order, and places every particle as its call does.
    MathRandom().seed(59);
    LoadFx("{ p = { type = 'particle', id = 'p' } }");
    auto* burst = TBaseRenderUnit::New<FXBurstClass>(engine);
    engine->AddChild(burst);
    burst->SetLocalMatrix(Translation(2, 1, 0));
    std::vector<FXParticleClass*> particles;
    int ahead = 0;
    for (int i = 0; i < 90; ++i) {
        if (i == 40) {
            TBaseRenderUnit* own = Add("own", burst);
            own->SetLayer(0);
            own->Set(bru::PASS1);
        }
        FXParticleClass* p = Spawn("p", burst);
        p->Name = "p" + std::to_string(i);
        p->SetLayer(static_cast<int16_t>(i % 5 == 0 ? 1 : 0));
        p->SetColor(0xFFFFFFFF);
        p->SetEndColor(0xFFFFFFFF);
        const bool behind = i % 9 == 4;
        p->SetPosition({behind ? -30.f : 10.f + 0.1f * static_cast<float>(i), 0.01f * i, 0});
        if (i == 70) {
            p->GetRotator()->SetAxes(8);
            p->GetRotator()->SetAxis({0, 0, 1});
            p->GetRotator()->SetSpeedAxis(1);
        }
        ahead += behind ? 0 : 1;
        particles.push_back(p);
    }
    engine->SmartTransform(nullptr);
    FourWalks(); // the renderers are made
    for (int frame = 0; frame < 2; ++frame) {
        Ticks(1, 100);
        const std::vector<std::string> one = OneWalk();
        const std::vector<D3DXMATRIX> placed = Matrices(particles);
        EXPECT_EQ(one, FourWalks()) << frame;
        const std::vector<D3DXMATRIX> own = Matrices(particles);
        EXPECT_EQ(std::memcmp(placed.data(), own.data(), placed.size() * sizeof placed[0]), 0);
        EXPECT_EQ(std::count_if(one.begin(), one.end(),
                                [](const std::string& e) { return e.rfind("sprite p", 0) == 0; }),
                  ahead)
            << frame;
        EXPECT_NE(std::find(one.begin(), one.end(), "TBaseRenderUnit:own/1"), one.end());
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(RenderListTest, ABurstListsTheEntriesItsDrawAndRestoreWouldSendSomethingFrom) {
    // Bursts with a particle each: a plain one under the root, one with a
    // render state to restore, one that takes the ambient and a plain one
    // under a holder unit. The one walk lists what the four walks list. The
    // plain burst under the root has no entry: its draw would only keep its
    // matrix, which the listing keeps. The other two under the root have
    // their draw entry, and a restore entry with render states alone, the
    // run restoring the state; the held one keeps its draw entry (a unit's
    // draw may place its children again).
    LoadFx("{ p = { type = 'particle', id = 'p' } }");
    TBaseRenderUnit* holder = Add("holder", engine);
    std::vector<FXBurstClass*> bursts;
    for (const char* name : {"plain", "stated", "ambient", "held"}) {
        TBaseRenderUnit* parent = name[0] == 'h' ? holder : engine;
        auto* burst = TBaseRenderUnit::New<FXBurstClass>(parent);
        parent->AddChild(burst);
        burst->Name = name;
        burst->SetLayer(0);
        burst->Set(bru::PASS1);
        burst->SetLocalMatrix(Translation(1, 2, float(bursts.size())));
        FXParticleClass* p = Spawn("p", burst);
        p->SetColor(0xFFFFFFFF);
        p->SetEndColor(0xFFFFFFFF);
        p->SetPosition({10, 0, 0});
        bursts.push_back(burst);
    }
    bursts[1]->GetRenderStates()->AddRestoreState(D3DRS_FOGCOLOR, 0x123, "");
    bursts[2]->Set2(bru::OPT_ENVAMBIENT);
    engine->SmartTransform(nullptr);
    FourWalks(); // the renderers are made
    for (FXBurstClass* b : bursts)
        b->RenderedMatrix = D3DXMATRIX{};
    const std::vector<std::string> one = OneWalkRestoringTheFogOnce();
    std::vector<std::string> entries;
    for (const std::string& e : one)
        if (e.rfind("FXBurstClass:", 0) == 0) entries.push_back(e.substr(13));
    EXPECT_EQ(entries, (std::vector<std::string>{"held/1", "stated/1", "stated/2", "ambient/1"}));
    // Each is kept as drawn, the quiet one too.
    for (FXBurstClass* b : bursts)
        EXPECT_EQ(b->RenderedMatrix, b->WorldMatrix) << b->Name;
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(RenderListTest, ABurstsEntriesFollowItsStatesAndAmbientAsTheyComeAndGo) {
    // A plain burst under the root, listed once without entries, then given
    // and relieved of the ambient by each way of writing the options, and
    // given render states at last: each listing after a change lists what
    // the four walks list, which ask the unit's fields themselves.
    LoadFx("{ p = { type = 'particle', id = 'p' } }");
    FXBurstClass* burst = PlainBurst("b");
    engine->SmartTransform(nullptr);
    FourWalks(); // the renderers are made
    IFlags2* face = burst;
    const uint32_t ambient = static_cast<uint32_t>(bru::OPT_ENVAMBIENT);
    struct Case {
        const char* change;
        std::function<void()> step;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"none", [] {}, {}},
        {"Set2", [&] { burst->Set2(bru::OPT_ENVAMBIENT); }, {"b/1"}},
        {"Reset2", [&] { burst->Reset2(bru::OPT_ENVAMBIENT); }, {}},
        {"the face's _Set2", [&] { face->_Set2(ambient, 0); }, {"b/1"}},
        {"the face's _Reset2", [&] { face->_Reset2(ambient, 0); }, {}},
        {"the whole word", [&] { burst->SetFlags2(burst->Flags2 | bru::OPT_ENVAMBIENT); }, {"b/1"}},
        {"the whole word without it", [&] { burst->SetFlags2(bru::OPT_NOCLIP); }, {}},
        {"render states",
         [&] { burst->GetRenderStates()->AddRestoreState(D3DRS_FOGCOLOR, 0x123, ""); },
         {"b/1", "b/2"}},
    };
    for (const Case& c : cases) {
        c.step();
        const std::vector<std::string> one = OneWalk();
        std::vector<std::string> entries;
        for (const std::string& e : one)
            if (e.rfind("FXBurstClass:", 0) == 0) entries.push_back(e.substr(13));
        EXPECT_EQ(entries, c.entries) << c.change;
        EXPECT_EQ(one, FourWalks()) << c.change;
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(RenderListTest, AQuietBurstAfterABulletEndsTheRunOfTracers) {
    // Plain bursts under the root, one before the first bullet and one
    // between two bullets of one template. The first is left out of the list;
    // the second keeps its draw entry, which ends the run the first bullet
    // opens: the tracers are drawn in two draws, as each entry's own draw
    // draws them, not in one.
    LoadFx("{ p = { type = 'particle', id = 'p' }, b = { type = 'bullet', id = 'b', velocity = 1,"
           "  lifetime = 1, len = 1, startsize = 2, endsize = 2, color = 'FF00FF00' } }");
    // The root's children are kept in the order of their priorities.
    auto burst = [&](const char* name, float priority) { PlainBurst(name, priority); };
    auto bullet = [&](const char* name, float priority) {
        auto* b =
            dynamic_cast<FXBulletClass*>(engine->SpawnEffect(Fx<FXBulletClass>("b"), nullptr));
        b->Name = name;
        b->SetPriority(priority);
        b->SetLayer(0);
        b->Set(bru::PASS1);
        b->Particle()->Direction = {1, 0, 0};
    };
    burst("first", 0.1f);
    bullet("b1", 0.2f);
    burst("between", 0.3f);
    bullet("b2", 0.4f);
    engine->SmartTransform(nullptr);
    FourWalks(); // the renderers are made
    // The tracers' draws, in view space.
    auto tracers = [] {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        std::vector<uint32_t> primitives;
        for (const auto& d : platform::d3d9::CallsNamed("DrawPrimitive"))
            if (d.draw->state.view == identity) primitives.push_back(d.draw->primitiveCount);
        return primitives;
    };
    platform::d3d9::ClearCallLog();
    engine->BuildRenderList();
    std::vector<std::string> entries;
    for (const RenderListEntry& e : engine->GetRenderList())
        if (e.Unit->ClassName() == std::string("FXBulletClass") ||
            e.Unit->ClassName() == std::string("FXBurstClass"))
            entries.push_back(e.Unit->Name + "/" + std::to_string(e.Kind));
    EXPECT_EQ(entries, (std::vector<std::string>{"b1/1", "between/1", "b2/1"}));
    const std::vector<std::string> one = Take();
    const std::vector<uint32_t> drawn = tracers();
    EXPECT_EQ(drawn, (std::vector<uint32_t>{2, 2}));
    platform::d3d9::ClearCallLog();
    EXPECT_EQ(one, FourWalks());
    EXPECT_EQ(tracers(), drawn);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(RenderListTest, ABulletListsItsRestoreEntryOnlyWithRenderStatesOrAChild) {
    // Three bullets: one with a render state to restore, a plain one and one
    // with a listed child between its entries. The one walk lists what the
    // four walks list; the plain bullet has its draw entry and no restore
    // entry, whose restore would send nothing, the others both; the run the
    // first opens restores its state once.
    LoadFx("{ b = { type = 'bullet', id = 'b', velocity = 1, lifetime = 1, len = 1,"
           "  startsize = 2, endsize = 2, color = 'FF00FF00' } }");
    std::vector<FXBulletClass*> bullets;
    for (const char* name : {"stated", "plain", "parent"}) {
        auto* b =
            dynamic_cast<FXBulletClass*>(engine->SpawnEffect(Fx<FXBulletClass>("b"), nullptr));
        b->Name = name;
        b->SetLayer(0);
        b->Set(bru::PASS1);
        b->Particle()->Direction = {1, 0, 0};
        bullets.push_back(b);
    }
    bullets[0]->GetRenderStates()->AddRestoreState(D3DRS_FOGCOLOR, 0x123, "");
    TBaseRenderUnit* child = Add("child", bullets[2]);
    child->SetLayer(0);
    child->Set(bru::PASS1);
    engine->SmartTransform(nullptr);
    const std::vector<std::string> one = OneWalkRestoringTheFogOnce();
    auto has = [&](const char* entry) { return Lists(one, entry); };
    for (const char* entry :
         {"FXBulletClass:plain/1", "FXBulletClass:stated/1", "FXBulletClass:stated/2",
          "FXBulletClass:parent/1", "TBaseRenderUnit:child/1", "FXBulletClass:parent/2"})
        EXPECT_TRUE(has(entry)) << entry;
    EXPECT_FALSE(has("FXBulletClass:plain/2"));
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(RenderListTest, EachListingWalkSeesTheCamerasAsTheyStandAtIt) {
    // Bursts listed one after another, each with a particle on either side
    // of the origin, and a lamp ahead and one behind: each walk judges every
    // particle and lamp by its viewport's camera as that stands at the walk.
    // Between walks the main camera turns round, the middle burst's
    // particles go to a second viewport whose camera looks the other way,
    // and that camera is taken away and given back. The one walk hands the
    // renderers what the four walks hand them, and the particles drawn are
    // those their camera sees.
    MathRandom().seed(59);
    LoadFx("{ p = { type = 'particle', id = 'p' }, fx_simple_lamp = { type = 'particle', "
           "id = 'fx_simple_lamp' } }");
    TestCamera other;
    const int second = RenderViewports()->AddViewport(nullptr, &other);
    std::vector<FXParticleClass*> middle;
    for (const char* name : {"a", "b", "c"}) {
        auto* burst = TBaseRenderUnit::New<FXBurstClass>(engine);
        engine->AddChild(burst);
        for (float x : {10.0f, -10.0f}) {
            FXParticleClass* p = Spawn("p", burst);
            p->Name = std::string(name) + (x > 0 ? "+" : "-");
            p->SetColor(0xFFFFFFFF);
            p->SetEndColor(0xFFFFFFFF);
            p->SetPosition({x, 0, 0});
            if (name[0] == 'b') middle.push_back(p);
        }
    }
    TBaseRenderUnit* holder = Add("holder", engine);
    holder->SetLayer(0);
    holder->AddLamp("ahead", {12, 0, 0}, 10)->SetIntensity(1);
    holder->AddLamp("behind", {-12, 0, 0}, 10)->SetIntensity(1);
    engine->SmartTransform(nullptr);
    struct Case {
        const char* what;
        float look;
        int middleView;
        IRenderCamera* otherCamera;
        std::vector<std::string> drawn;
    } cases[] = {
        {"ahead", 1, 0, &other, {"a+", "b+", "c+"}},
        {"turned round", -1, 0, &other, {"a-", "b-", "c-"}},
        {"the middle one seen by the other camera", -1, second, &other, {"a-", "b+", "c-"}},
        {"the other camera taken away", -1, second, nullptr, {"a-", "c-"}},
        {"given back, the main one turned", 1, second, &other, {"a+", "b-", "c+"}},
    };
    FourWalks(); // the renderers are made
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        camera.target = {c.look, 0, 0};
        camera.Setup();
        other.target = {-c.look, 0, 0};
        other.Setup();
        RenderViewports()->SetCamera(second, c.otherCamera);
        for (FXParticleClass* p : middle)
            p->SetViewportIndex(c.middleView);
        const std::vector<std::string> one = OneWalk();
        EXPECT_EQ(one, FourWalks());
        std::vector<std::string> drawn;
        for (const std::string& e : one)
            if (e.rfind("sprite ", 0) == 0 && e != "sprite glow") drawn.push_back(e.substr(7));
        // The renderer keeps its sprites in an order of its own.
        std::sort(drawn.begin(), drawn.end());
        EXPECT_EQ(drawn, c.drawn);
        // One of the two lamps is ahead of the main camera.
        EXPECT_EQ(std::count(one.begin(), one.end(), "sprite glow"), 1);
    }
    RenderViewports()->SetCamera(second, nullptr);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// A ship's lamps, whose world matrices the walk leaves to be read, are
// listed, placed and their glows placed and drawn as a plain unit's lamps in
// the same place, bit for bit: after walks of the units moved and turned
// between them, ahead of the camera and behind it, and as the units are moved
// outside the walk. The walks leave the matrices of a ship's lamps out of
// view alone.
TEST_F(RenderListTest, AShipsLampsAreListedAndPlacedAsAPlainUnitsLamps) {
    LoadFx("{ fx_simple_lamp = { type = 'particle', id = 'fx_simple_lamp' } }");
    TBaseRenderUnit* plain = Add("plain", engine);
    auto* ship = Add<ShipClass>("ship", engine);
    std::vector<std::pair<TLampClass*, TLampClass*>> lamps; // the plain unit's, the ship's
    for (const D3DXVECTOR3& at :
         {D3DXVECTOR3{4, 1, 0}, D3DXVECTOR3{-3, 0, 1}, D3DXVECTOR3{0, 2, -2}}) {
        TLampClass* a = plain->AddLamp("lamp", at, 10);
        TLampClass* b = ship->AddLamp("lamp", at, 10);
        a->SetIntensity(1);
        b->SetIntensity(1);
        lamps.push_back({a, b});
    }
    auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    auto expectSame = [&](const char* when) {
        for (auto [a, b] : lamps) {
            D3DXVECTOR3 pa, pb;
            a->GetPosition(pa);
            b->GetPosition(pb);
            EXPECT_TRUE(same(pa, pb)) << when << ": " << pa.x << " " << pb.x;
            EXPECT_TRUE(same(a->Glow->WorldMatrix, b->Glow->WorldMatrix)) << when;
        }
    };
    D3DXMATRIX turn, scale;
    D3DXMatrixRotationY(&turn, 0.4f);
    D3DXMatrixScaling(&scale, 2, 1, 1.5f);
    const struct {
        const char* what;
        D3DXMATRIX place;
        int drawn;
    } cases[] = {{"ahead", Translation(20, 0, 0), 6},
                 {"ahead, turned and scaled", scale * turn * Translation(25, 1, -1), 6},
                 {"behind", turn * Translation(-20, 0, 0), 0},
                 {"ahead again", Translation(18, -1, 0), 6}};
    FourWalks(); // the renderers are made
    for (const auto& c : cases) {
        // Two walks, the units moved between them.
        for (const D3DXMATRIX& m : {c.place * Translation(0, 5, 0), c.place}) {
            plain->SetLocalMatrix(m);
            ship->SetLocalMatrix(m);
            engine->SmartTransform(nullptr);
        }
        const std::vector<std::string> one = OneWalk();
        EXPECT_EQ(std::count(one.begin(), one.end(), "sprite glow"), c.drawn) << c.what;
        expectSame(c.what);
        if (c.drawn == 0) {
            for (auto [a, b] : lamps)
                EXPECT_FALSE(same(a->WorldMatrix, b->WorldMatrix))
                    << c.what << ": the walk placed it";
        }
        // Moved outside the walk, each unit's lamps keep the walk's places.
        plain->SetWorldPosition({0, 0, 0});
        ship->SetWorldPosition({0, 0, 0});
        const std::vector<std::string> again = OneWalk();
        EXPECT_EQ(std::count(again.begin(), again.end(), "sprite glow"), c.drawn) << c.what;
        expectSame(c.what);
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(RenderListTest, LampsOutOfViewAreLeftOutAsTheirOwnCallsLeaveThemOut) {
    // Lamps ahead of the camera and behind it, a dark one, one of a viewport
    // without a camera, and three following a helper: one behind following
    // one ahead, one ahead following one ahead and one ahead following one
    // behind; one ahead of layer 1 and one of layer 2, which has no walk.
    // A lamp's own place decides whether its glow is placed, at the
    // helper's, and the glow's place whether it is drawn. A lamp moves into the view and another
    // out of it between frames. The one walk hands the renderers the same glows in the same order
    // as the four walks, placed the same, bit for bit.
    MathRandom().seed(59);
    LoadFx("{ fx_simple_lamp = { type = 'particle', id = 'fx_simple_lamp' } }");
    TBaseRenderUnit* holder = Add("holder", engine);
    holder->SetLayer(0);
    HelperClass* helperAhead = holder->AddHelper("ahead", {30, 0, 0});
    HelperClass* helperBehind = holder->AddHelper("behind", {-30, 0, 0});
    HelperClass* helperAside = holder->AddHelper("aside", {25, 2, 0});
    std::vector<TLampClass*> lamps;
    auto lamp = [&](const char* name, D3DXVECTOR3 at) {
        TLampClass* l = holder->AddLamp(name, at, 10);
        l->SetIntensity(1);
        lamps.push_back(l);
        return l;
    };
    lamp("ahead", {10, 0, 0});
    TLampClass* entering = lamp("entering", {-10, 1, 0});
    TLampClass* leaving = lamp("leaving", {10, -1, 0});
    lamp("behind", {-10, 0, 0});
    lamp("dark", {10, 1, 1})->SetIntensity(0);
    lamp("other_view", {10, 0, 1})->SetViewportIndex(1);
    for (int16_t layer : {1, 2}) {
        TLampClass* l = lamp(layer == 1 ? "layer_one" : "layer_two", {12, 0.5f, 0.5f});
        l->SetLayer(layer);
        l->Glow->SetLayer(layer);
    }
    lamp("behind_following", {-20, 0, 0})->FollowUnit(helperAhead);
    lamp("ahead_following", {20, 0, 0})->FollowUnit(helperAside);
    // In view, its glow at the helper is not.
    lamp("glow_behind", {20, 1, 0})->FollowUnit(helperBehind);
    engine->SmartTransform(nullptr);
    auto glows = [&] {
        std::vector<D3DXMATRIX> out;
        for (TLampClass* l : lamps)
            out.push_back(l->Glow->WorldMatrix);
        return out;
    };
    auto count = [](const std::vector<std::string>& list, const char* entry) {
        return std::count(list.begin(), list.end(), entry);
    };
    FourWalks(); // the renderers are made
    for (int frame = 0; frame < 2; ++frame) {
        const std::vector<std::string> one = OneWalk();
        const std::vector<D3DXMATRIX> placed = glows();
        EXPECT_EQ(one, FourWalks()) << frame;
        EXPECT_EQ(std::memcmp(placed.data(), glows().data(), placed.size() * sizeof placed[0]), 0)
            << frame;
        // Ahead, ahead following, layer one and one of entering and leaving.
        EXPECT_EQ(count(one, "sprite glow"), 4) << frame;
        // The lamps move, and the helpers, so that a glow left unplaced keeps
        // a place of its own call's last frame.
        entering->SetLocalMatrix(Translation(10, 1, 0));
        leaving->SetLocalMatrix(Translation(-10, -1, 0));
        for (HelperClass* h : {helperAhead, helperBehind, helperAside})
            h->SetLocalMatrix(h->LocalMatrix * Translation(0, 0.5f, 0.25f));
        engine->SmartTransform(nullptr);
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

} // namespace
