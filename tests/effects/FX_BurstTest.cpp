// Bursts: their entry, the particles they throw, the anchor they follow and
// the end that takes the anchor's helper with it.
#include "effects/FX_Burst.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "FXSceneFixture.h"
#include "core/Routines.h"
#include "effects/FX_Bullet.h"
#include "effects/FX_Jet.h"
#include "render/RE_FrameCounter.h"
#include "render/RE_Helpers.h"
#include "render/RE_RenderEnvironment.h"

namespace {

const char* kFx = "{ spark = { type = 'particle', id = 'spark' },"
                  "  s = { type = 'sound', id = 's' },"
                  "  b = { type = 'burst', id = 'b', numParticles = '12', vmin = '10', "
                  "        vmax = '20', MinSize = '1', MaxSize = '3', MinLifeTime = '0.5', "
                  "        MaxLifeTime = '1', particleID = 'spark', color = 'FFC96533', "
                  "        color2 = '00FF0000', friction = '5', notattached = '1', "
                  "        sounds = { { id = 's' } } },"
                  "  a = { type = 'burst', id = 'a', numParticles = '3', vmin = '0', vmax = '0', "
                  "        MinSize = '1', MaxSize = '1', MinLifeTime = '1', MaxLifeTime = '1', "
                  "        particleID = 'spark', color = '80FFFFFF', friction = '0' },"
                  "  none = { type = 'burst', id = 'none', numParticles = '0', vmin = '0', "
                  "        vmax = '0', MinSize = '1', MaxSize = '1', MinLifeTime = '1', "
                  "        MaxLifeTime = '1', particleID = 'spark', color = 'FFFFFFFF', "
                  "        friction = '0' },"
                  "  j = { type = 'nozzlejet', id = 'j', lifetime = '1' } }";

class BurstTest : public FXSceneFixture {
protected:
    void SetUp() override {
        FXSceneFixture::SetUp();
        LoadFx(kFx);
        ship = Add("ship", engine);
        Move(100);
    }
    void Move(float x) {
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, x, 0, 0);
        ship->SetLocalMatrix(m);
        engine->SmartTransform(nullptr);
    }
    FXBurstClass* SpawnAt(const std::string& name, const FXDescrStruct& d) {
        return Spawn<FXBurstClass>(name, engine, &d);
    }
    // A burst "a" attached to the ship's helper "gun" at (0, 5, 0).
    FXBurstClass* SpawnOnGun(HelperClass*& gun) {
        gun = ship->AddHelper("gun", {0, 5, 0});
        engine->SmartTransform(nullptr);
        FXDescrStruct d;
        d.BurstTargetBRU = ship;
        d.BurstTargetHelper = "gun";
        return SpawnAt("a", d);
    }
    // The burst on the gun and its sparks.
    FXBurstClass* SpawnOnGun(std::vector<FXParticleClass*>& sparks) {
        HelperClass* gun = nullptr;
        FXBurstClass* b = SpawnOnGun(gun);
        sparks = SparksOf(b);
        return b;
    }
    // The burst's children, each a spark.
    static std::vector<FXParticleClass*> SparksOf(FXBurstClass* b) {
        std::vector<FXParticleClass*> sparks;
        for (int i = 0; i < b->ChildCount(); ++i)
            sparks.push_back(static_cast<FXParticleClass*>(b->ChildAt(i)));
        return sparks;
    }
    int Sounds() {
        int n = 0;
        for (int i = 0; i < engine->ChildCount(); ++i)
            n += engine->ChildAt(i) && engine->ChildAt(i)->IsClassType(TestSound::StaticClass());
        return n;
    }
    TBaseRenderUnit* Anchor(FXBurstClass* b) {
        TEngineObject* o = nullptr;
        if (b->FollowPosition) b->FollowPosition->GetTarget(o);
        return dynamic_cast<TBaseRenderUnit*>(o);
    }
    TBaseRenderUnit* ship = nullptr;
};

} // namespace

TEST_F(BurstTest, TheEntryIsReadWithItsDefaultsAndFaults) {
    FXBurstClass* b = Fx<FXBurstClass>("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->ParticleCount, 12);
    EXPECT_EQ(b->Spread.SpeedMin, 10.0f);
    EXPECT_EQ(b->Spread.SpeedMax, 20.0f);
    EXPECT_EQ(b->Spread.LifeTimeMin, 0.5f);
    EXPECT_EQ(b->Spread.Color, 0xFFC96533u);
    EXPECT_EQ(b->Spread.Color2, 0x00FF0000u);
    EXPECT_EQ(b->Spread.Friction, 5.0f);
    EXPECT_TRUE(b->NotAttached());
    EXPECT_TRUE(b->Is(bru::EFFECT | bru::PASS1 | 0x4000));
    // Without color2 both colours are one.
    EXPECT_EQ(Fx<FXBurstClass>("a")->Spread.Color2, 0x80FFFFFFu);
    EXPECT_FALSE(Fx<FXBurstClass>("a")->NotAttached());
    EXPECT_EQ(Reports(), std::vector<std::string>{});

    LoadFx("{ c = { type = 'burst', id = 'c', numParticles = 'many', vmin = '0', vmax = '1', "
           "  MinSize = '1', MaxSize = '1', MinLifeTime = '1', MaxLifeTime = '1', "
           "  color = 'FF', friction = '0' },"
           "  d = { type = 'burst', id = 'd', numParticles = '1', vmin = '0', "
           "  MinSize = '1', MaxSize = '1', MinLifeTime = '1', MaxLifeTime = '1', "
           "  color = 'zz', friction = '0' } }");
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  "Exception brels2i: _str=many: FXBurstClass.CreateFromLua: c: numParticles [mhl]",
                  "brels2f: _str=FXBurstClass.CreateFromLua: d: vmax [mhl]",
                  "Exception brels2i: _str=$zz: FXBurstClass.CreateFromLua: d: color [mhl]"}));
}

TEST_F(BurstTest, ANotAttachedBurstThrowsItsParticlesAndEndsWithItsHelper) {
    // Spawned as the game objects do, by the references in a string list.
    auto* b = dynamic_cast<FXBurstClass*>(
        FXSpawn({"", ObjToStr(Fx<FXBurstClass>("b")), ObjToStr(ship), ""}));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->PParent, engine);
    EXPECT_GE(b->GetPriority(), 1.01f);
    EXPECT_LT(b->GetPriority(), 2.0f);
    ASSERT_EQ(b->ChildCount(), 12);
    EXPECT_EQ(Sounds(), 1);
    TBaseRenderUnit* anchor = Anchor(b);
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(static_cast<HelperClass*>(anchor)->HelperName, "!attached");
    EXPECT_EQ(anchor->GetRoot(), engine);
    for (int i = 0; i < 12; ++i) {
        auto* p = dynamic_cast<FXParticleClass*>(b->ChildAt(i));
        ASSERT_NE(p, nullptr);
        const float speed = VecLength(p->Velocity);
        EXPECT_GE(speed, 10.0f - 1e-4f);
        EXPECT_LE(speed, 20.0f + 1e-4f);
        EXPECT_GE(p->GetSize(), 1.0f);
        EXPECT_LT(p->GetSize(), 3.0f);
        EXPECT_GE(p->Lifetime, 0.5f);
        EXPECT_LT(p->Lifetime, 1.0f);
        EXPECT_EQ(p->StartColor, 0xFFC96533u);
        EXPECT_EQ(p->EndColor, 0x00FF0000u);
        EXPECT_EQ(p->Friction, 5.0f);
    }
    // The ship moves off; the burst stays where it began.
    Move(300);
    b->Tick(20);
    D3DXVECTOR3 at;
    b->GetPosition(at);
    EXPECT_EQ(at, D3DXVECTOR3(100, 0, 0));

    // The particles expire; the next tick ends the burst and its helper.
    for (int i = 0; i < 60 && b->ChildCount() > 0; ++i) {
        b->TickTree(20);
        EndFrame();
    }
    EXPECT_EQ(b->ChildCount(), 0);
    EXPECT_FALSE(b->Is(bru::KILLED));
    b->Tick(20);
    EXPECT_TRUE(b->Is(bru::KILLED));
    EXPECT_TRUE(anchor->Is(bru::KILLED));
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(BurstTest, AnAttachedBurstMovesWithItsTargetWhoseHelperStays) {
    HelperClass* gun = nullptr;
    FXBurstClass* b = SpawnOnGun(gun);
    ASSERT_EQ(b->ChildCount(), 3);
    D3DXVECTOR3 at;
    b->GetPosition(at);
    EXPECT_EQ(at, D3DXVECTOR3(100, 5, 0));
    Move(300);
    b->Tick(20);
    b->GetPosition(at);
    EXPECT_EQ(at, D3DXVECTOR3(300, 5, 0));
    // A particle sits at its burst's place.
    engine->RenderInList(0, 1);
    EXPECT_EQ(static_cast<FXParticleClass*>(b->ChildAt(0))->GetSpritePosition(),
              D3DXVECTOR3(300, 5, 0));
    for (int i = 0; i < 3; ++i)
        b->ChildAt(i)->Kill();
    EndFrame();
    b->Tick(20);
    EXPECT_TRUE(b->Is(bru::KILLED));
    EXPECT_FALSE(gun->Is(bru::KILLED));
}

TEST_F(BurstTest, ABurstIsPlacedByItsTickAndItsDrawLeavesThePlaceItHas) {
    // The tick places the burst at its anchor and the listing places the
    // particles from there; the burst's draw (kept by the listing, where the
    // draw would only keep the matrix) places nothing, even when the anchor
    // has moved since the tick: the next tick takes the burst and then its
    // particles to the new place.
    struct Shown : IRenderEnvironment {
        bool HasEnvironmentUnit() override { return true; }
        bool GetAmbient(uint32_t&) override { return false; }
        void GetSuns(std::vector<RenderSunLight>& out) override { out.clear(); }
    } shown;
    struct Showing {
        explicit Showing(IRenderEnvironment* e) { RenderEnvironment() = e; }
        ~Showing() { RenderEnvironment() = nullptr; }
    } showing(&shown);
    HelperClass* gun = nullptr;
    FXBurstClass* b = SpawnOnGun(gun);
    ASSERT_EQ(b->ChildCount(), 3);
    auto* p = static_cast<FXParticleClass*>(b->ChildAt(0));
    auto place = [](TBaseRenderUnit* u) {
        D3DXVECTOR3 at;
        u->GetPosition(at);
        return at;
    };
    // The ship moved by itself, without the walk that places the burst.
    auto moveShip = [&](float x) {
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, x, 0, 0);
        ship->SetLocalMatrix(m);
        ship->SmartTransform(&engine->WorldMatrix);
    };
    Move(300);
    engine->TickTree(20);
    EXPECT_EQ(place(b), D3DXVECTOR3(300, 5, 0));
    moveShip(500);
    EXPECT_EQ(place(gun), D3DXVECTOR3(500, 5, 0));
    b->RenderedMatrix = D3DXMATRIX{};
    engine->BuildRenderList();
    EXPECT_EQ(p->GetSpritePosition(), D3DXVECTOR3(300, 5, 0));
    engine->RunRenderList();
    EXPECT_EQ(place(b), D3DXVECTOR3(300, 5, 0));
    EXPECT_EQ(b->RenderedMatrix, b->WorldMatrix); // it was drawn
    engine->TickTree(20);
    EXPECT_EQ(place(b), D3DXVECTOR3(500, 5, 0));
    engine->BuildRenderList();
    EXPECT_EQ(p->GetSpritePosition(), D3DXVECTOR3(500, 5, 0));
    engine->RunRenderList();
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(BurstTest, ABurstsWalkTicksEachChildOnceAPlainParticleByItsOwnStep) {
    HelperClass* gun = nullptr;
    FXBurstClass* b = SpawnOnGun(gun);
    ASSERT_EQ(b->ChildCount(), 3);
    // A particle holding a unit, and a unit of another class beside the
    // particles: both are ticked by their own walks, the holder's below it.
    TBaseRenderUnit* below = Add("below", b->ChildAt(1));
    TBaseRenderUnit* beside = Add("beside", b);
    below->SetLifeTime(1);
    beside->SetLifeTime(1);
    std::vector<float> left;
    for (int i = 0; i < 3; ++i)
        left.push_back(static_cast<FXParticleClass*>(b->ChildAt(i))->LifeRemaining);
    float unitLeft = 1;
    // The burst's own tick counts one call of the burst counter.
    PerfomanceCounterClass* counter = DebugOps().BurstCounter();
    ASSERT_EQ(static_cast<IPerfomanceCounter*>(counter), DebugOps().GetBurstPC());
    const int32_t calls = counter->Calls();
    for (int walk = 0; walk < 3; ++walk) {
        b->TickTree(20);
        EXPECT_EQ(counter->Calls(), calls + walk + 1);
        unitLeft -= 20 * 0.001f;
        for (int i = 0; i < 3; ++i) {
            left[i] -= 20 * 0.001f;
            EXPECT_EQ(static_cast<FXParticleClass*>(b->ChildAt(i))->LifeRemaining, left[i])
                << "particle " << i << ", walk " << walk;
        }
        EXPECT_EQ(below->LifeLeft, unitLeft) << walk;
        EXPECT_EQ(beside->LifeLeft, unitLeft) << walk;
    }
}

// A spark whose slot is marked stepped is listed without a read of its walks'
// line: the mark vouches that it is alive, no billboard, the burst's own child
// and of the burst's layer and viewport. Each change of these takes the mark
// off, and the listing then lists the spark as a listing without marks does:
// the same entries, the same sprites handed out and the same world matrices,
// after the change and after the next tick (which marks it again only where
// all holds again).
TEST_F(BurstTest, ASparksListingByItsStepMarkListsItAsTheListingOfItsOwnLinesWould) {
    struct Listing {
        std::vector<std::pair<const TBaseRenderUnit*, int16_t>> entries;
        std::vector<const void*> sprites;
        std::vector<D3DXMATRIX> worlds;
        bool operator==(const Listing& o) const {
            return entries == o.entries && sprites == o.sprites &&
                   std::memcmp(worlds.data(), o.worlds.data(),
                               worlds.size() * sizeof(D3DXMATRIX)) == 0 &&
                   worlds.size() == o.worlds.size();
        }
    };
    auto list = [&](const std::vector<FXParticleClass*>& sparks) {
        Listing out;
        engine->BuildRenderList();
        for (const RenderListEntry& e : engine->GetRenderList())
            out.entries.emplace_back(e.Unit, e.Kind);
        for (FXParticleClass* p : sparks)
            out.worlds.push_back(p->WorldMatrix);
        engine->RunRenderList();
        if (auto* dr = engine->GetRenderOps()->DRRenderer) {
            auto* sprites = static_cast<SpritesRendererDRClass*>(dr->GetObject());
            for (int i = 0; i < sprites->ClientCount(); ++i)
                out.sprites.push_back(sprites->ClientAt(i));
        }
        engine->GetRenderOps()->ResetRenderers();
        return out;
    };
    struct Case {
        const char* name;
        // The change, of the burst and its second spark.
        void (*change)(FXBurstClass* b, FXParticleClass* p, TBaseRenderUnit* ship);
        // The spark's slot is marked after the change, and after a tick.
        bool marked, markedAfterTick;
    };
    const Case cases[] = {
        {"none", [](FXBurstClass*, FXParticleClass*, TBaseRenderUnit*) {}, true, true},
        {"killed", [](FXBurstClass*, FXParticleClass* p, TBaseRenderUnit*) { p->Kill(); }, false,
         false},
        // Its leaf step kills it.
        {"at the end of its life",
         [](FXBurstClass* b, FXParticleClass* p, TBaseRenderUnit*) {
             p->LifeRemaining = 0.001f;
             b->TickTree(20);
         },
         false, false},
        {"a billboard",
         [](FXBurstClass*, FXParticleClass* p, TBaseRenderUnit*) { p->Set(bru::BILLBOARD); }, false,
         false},
        {"on another layer",
         [](FXBurstClass*, FXParticleClass* p, TBaseRenderUnit*) { p->SetLayer(1); }, false, false},
        {"the burst on another layer",
         [](FXBurstClass* b, FXParticleClass*, TBaseRenderUnit*) { b->SetLayer(1); }, false, false},
        // The layers are the same again: the next tick marks the spark.
        {"the burst and its sparks on another layer",
         [](FXBurstClass* b, FXParticleClass*, TBaseRenderUnit*) { b->SetLayerTree(1); }, false,
         true},
        {"of another viewport",
         [](FXBurstClass*, FXParticleClass* p, TBaseRenderUnit*) { p->SetViewportIndex(7); }, false,
         false},
        {"the burst of another viewport",
         [](FXBurstClass* b, FXParticleClass*, TBaseRenderUnit*) { b->SetViewportIndex(7); }, false,
         false},
        // The burst's slot keeps it; its list parent is the ship's now.
        {"moved to the ship's list",
         [](FXBurstClass*, FXParticleClass* p, TBaseRenderUnit* ship) { ship->AddChild(p); }, false,
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<FXParticleClass*> sparks;
        FXBurstClass* b = SpawnOnGun(sparks);
        ASSERT_EQ(sparks.size(), 3u);
        FXParticleClass* p = sparks[1];
        auto marked = [&] {
            const int i = b->ChildsBRU.IndexOf(p);
            return i >= 0 && b->ChildsBRU.Stepped(i);
        };
        engine->TickTree(20);
        ASSERT_TRUE(marked());
        // Listed by the marks and without them, the sparks are in view.
        const Listing before = list(sparks);
        ASSERT_EQ(before.sprites.size(), 3u);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            if (round == 0)
                k.change(b, p, ship);
            else
                engine->TickTree(20);
            const bool want = round == 0 ? k.marked : k.markedAfterTick;
            EXPECT_EQ(marked(), want);
            // A mark left where it should have gone is not listed by.
            if (marked() != want) b->ChildsBRU.ClearAllStepped();
            const Listing byMarks = list(sparks);
            b->ChildsBRU.ClearAllStepped();
            const Listing unmarked = list(sparks);
            EXPECT_TRUE(byMarks == unmarked);
        }
        // Gone before the next case.
        if (ship->ChildsBRU.IndexOf(p) >= 0) ship->RemoveChild(p);
        b->Kill();
        for (FXParticleClass* s : sparks)
            s->Kill();
        EndFrame();
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// The end-of-frame clean-up passes a spark's slot by while it is marked
// stepped, and finds every killed spark all the same: those whose lives end
// in their own steps, those killed from outside the burst, before their first
// step or after it, while the other sparks keep their order. A stepped spark
// later given a child has its child's end cleaned up too: the step that
// marked it left nothing for the clean-up to do below it, so the work noted
// there reaches the burst.
TEST_F(BurstTest, TheCleanUpPassingSteppedSparksFindsEveryKilledOneAndKeepsTheRest) {
    using Sparks = std::vector<FXParticleClass*>;
    struct Case {
        const char* name;
        // Before the first tick, of the sparks just thrown.
        void (*atBirth)(const Sparks&);
        // After a tick and a clean-up; the spark that stays and whose child
        // was killed, if any.
        std::function<TBaseRenderUnit*(FXBurstClass*, const Sparks&)> later;
        std::vector<int> killed;
    };
    auto none = [](const Sparks&) {};
    const Case cases[] = {
        {"nothing killed",
         none,
         [](FXBurstClass*, const Sparks&) -> TBaseRenderUnit* { return nullptr; },
         {}},
        {"lives ended in their own steps",
         none,
         [](FXBurstClass* b, const Sparks& s) -> TBaseRenderUnit* {
             for (int i : {0, 5, 11})
                 s[i]->LifeRemaining = 0.001f;
             b->TickTree(20);
             return nullptr;
         },
         {0, 5, 11}},
        {"killed from outside after their steps",
         none,
         [](FXBurstClass*, const Sparks& s) -> TBaseRenderUnit* {
             for (int i : {2, 3, 9})
                 s[i]->Kill();
             return nullptr;
         },
         {2, 3, 9}},
        {"killed from outside before the first step",
         [](const Sparks& s) { s[4]->Kill(); },
         [](FXBurstClass*, const Sparks&) -> TBaseRenderUnit* { return nullptr; },
         {4}},
        {"a stepped spark given a child that is killed",
         none,
         [this](FXBurstClass*, const Sparks& s) -> TBaseRenderUnit* {
             TBaseRenderUnit* child = Add("child", s[6]);
             child->Kill();
             return s[6];
         },
         {}},
        {"every spark, each way",
         [](const Sparks& s) { s[1]->Kill(); },
         [this](FXBurstClass* b, const Sparks& s) -> TBaseRenderUnit* {
             Add("child", s[8])->Kill();
             for (int i = 0; i < 12; ++i)
                 if (i % 2 == 0) s[i]->LifeRemaining = 0.001f;
             b->TickTree(20);
             for (int i = 3; i < 12; i += 2)
                 s[i]->Kill();
             // Its child goes with it.
             return nullptr;
         },
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    };
    auto cleanUp = [&] { engine->CleanAndPackChildLists(); };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto* b = dynamic_cast<FXBurstClass*>(
            FXSpawn({"", ObjToStr(Fx<FXBurstClass>("b")), ObjToStr(ship), ""}));
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->ChildCount(), 12);
        Sparks sparks = SparksOf(b);
        k.atBirth(sparks);
        engine->TickTree(20);
        cleanUp();
        // The sparks alive are stepped and stay through the clean-up.
        int stepped = 0;
        for (int i = 0; i < b->ChildCount(); ++i)
            stepped += b->ChildsBRU.Stepped(i);
        EXPECT_EQ(stepped, b->ChildCount());
        TBaseRenderUnit* withChild = k.later(b, sparks);
        cleanUp();
        Sparks alive;
        for (int i = 0; i < 12; ++i)
            if (std::find(k.killed.begin(), k.killed.end(), i) == k.killed.end())
                alive.push_back(sparks[size_t(i)]);
        Sparks listed;
        for (int i = 0; i < b->ChildCount(); ++i)
            listed.push_back(static_cast<FXParticleClass*>(b->ChildAt(i)));
        EXPECT_EQ(listed, alive);
        if (withChild) {
            EXPECT_EQ(withChild->ChildCount(), 0);
        }
        // The next frame's clean-up finds nothing more.
        engine->TickTree(20);
        cleanUp();
        EXPECT_EQ(b->ChildCount(), static_cast<int>(alive.size()));
        b->Kill();
        cleanUp();
        DestroyManager().Process();
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// A spark of a slot marked stepped is listed from its Position alone: its
// local matrix is neither read nor written. Each reader of that matrix finds
// the place the spark has now, not the one it had when the matrix was last
// written (its first step, sparks moving since): a script's or the camera's
// read through the class, its world matrix in view and out of view, a copy
// of it, a child it is given, and its listing after each change that ends
// the mark (a turn of its own, a new place, its burst's layer).
TEST_F(BurstTest, EveryReaderOfASparksLocalMatrixFindsThePlaceItHasNow) {
    auto frame = [&] {
        engine->BuildRenderList();
        engine->RunRenderList();
        engine->GetRenderOps()->ResetRenderers();
    };
    // Rows 0 to 2 of `turn` and the place in the last row.
    auto placed = [](const D3DXMATRIX& turn, const D3DXVECTOR3& at) {
        D3DXMATRIX m = turn;
        MatrixSetTranslation(m, at);
        return m;
    };
    auto same = [](const D3DXMATRIX& a, const D3DXMATRIX& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    };
    auto near = [](const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
        return std::fabs(a.x - b.x) < 1e-3f && std::fabs(a.y - b.y) < 1e-3f &&
               std::fabs(a.z - b.z) < 1e-3f;
    };
    auto worldPlace = [](const TBaseRenderUnit* u) {
        return D3DXVECTOR3(u->WorldMatrix._41, u->WorldMatrix._42, u->WorldMatrix._43);
    };
    D3DXMATRIX identity, turn;
    D3DXMatrixIdentity(&identity);
    D3DXMatrixRotationZ(&turn, 0.4f);
    struct Case {
        const char* name;
        // Reads the spark p (its burst b, its two sisters) after it moved
        // with its slot marked; the EXPECTs are its own.
        std::function<void(FXBurstClass* b, FXParticleClass* p, FXParticleClass* away)> read;
    };
    const Case cases[] = {
        {"through its class, as a script or the camera reads it",
         [&](FXBurstClass*, FXParticleClass* p, FXParticleClass*) {
             EXPECT_TRUE(same(p->GetLocalMatrix(), placed(identity, p->Position)));
             frame();
             EXPECT_TRUE(same(p->GetLocalMatrix(), placed(identity, p->Position)));
         }},
        // As the listing of its own lines places it, in view and out of it.
        {"its world matrix",
         [&](FXBurstClass* b, FXParticleClass* p, FXParticleClass* away) {
             away->Position = {-1000, 0, 0};
             engine->BuildRenderList();
             EXPECT_EQ(Listed(), 2); // the third is behind the camera
             const D3DXMATRIX shown = p->WorldMatrix, hidden = away->WorldMatrix;
             engine->RunRenderList();
             engine->GetRenderOps()->ResetRenderers();
             b->ChildsBRU.ClearAllStepped();
             frame();
             EXPECT_TRUE(same(shown, p->WorldMatrix));
             EXPECT_TRUE(same(hidden, away->WorldMatrix));
             EXPECT_TRUE(near(worldPlace(p), worldPlace(b) + p->Position));
             EXPECT_TRUE(near(worldPlace(away), worldPlace(b) + away->Position));
         }},
        {"a copy of it",
         [&](FXBurstClass* b, FXParticleClass* p, FXParticleClass*) {
             auto* copy =
                 static_cast<FXParticleClass*>(p->CreateCopy(FXParticleClass::StaticClass(), b));
             ASSERT_NE(copy, nullptr);
             b->AddChild(copy);
             EXPECT_TRUE(same(copy->GetLocalMatrix(), placed(identity, p->Position)));
             frame();
             EXPECT_TRUE(same(copy->WorldMatrix, p->WorldMatrix));
         }},
        {"a child it is given",
         [&](FXBurstClass* b, FXParticleClass* p, FXParticleClass*) {
             TBaseRenderUnit* child = Add("child", p);
             child->SetPosition({1, 0, 0});
             frame();
             EXPECT_TRUE(
                 near(worldPlace(child), worldPlace(b) + p->Position + D3DXVECTOR3(1, 0, 0)));
         }},
        {"turned through SetLocalMatrix",
         [&](FXBurstClass* b, FXParticleClass* p, FXParticleClass*) {
             p->SetLocalMatrix(turn);
             EXPECT_FALSE(b->ChildsBRU.Stepped(b->ChildsBRU.IndexOf(p)));
             EXPECT_TRUE(same(p->GetLocalMatrix(), placed(turn, p->Position)));
             frame();
             EXPECT_TRUE(near(worldPlace(p), worldPlace(b) + p->Position));
             EXPECT_TRUE(near({p->WorldMatrix._11, p->WorldMatrix._12, p->WorldMatrix._13},
                              {turn._11, turn._12, turn._13}));
         }},
        {"placed anew",
         [&](FXBurstClass* b, FXParticleClass* p, FXParticleClass*) {
             p->SetPosition({7, 8, 9});
             EXPECT_TRUE(same(p->GetLocalMatrix(), placed(identity, {7, 8, 9})));
             frame();
             EXPECT_TRUE(near(worldPlace(p), worldPlace(b) + D3DXVECTOR3(7, 8, 9)));
         }},
        // Listed without the mark, the matrix is written again.
        {"its burst and sparks on another layer",
         [&](FXBurstClass* b, FXParticleClass* p, FXParticleClass*) {
             b->SetLayerTree(1);
             EXPECT_FALSE(b->ChildsBRU.Stepped(b->ChildsBRU.IndexOf(p)));
             EXPECT_TRUE(same(p->GetLocalMatrix(), placed(identity, p->Position)));
             frame();
             EXPECT_TRUE(same(p->LocalMatrix, placed(identity, p->Position)));
             EXPECT_TRUE(near(worldPlace(p), worldPlace(b) + p->Position));
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<FXParticleClass*> sparks;
        FXBurstClass* b = SpawnOnGun(sparks);
        ASSERT_EQ(sparks.size(), 3u);
        for (int i = 0; i < 3; ++i)
            sparks[i]->SetVelocity({30.0f * float(i + 1), -10, 5});
        // The first tick marks the slots; the frames after it move the
        // sparks, listed by the marks.
        for (int f = 0; f < 3; ++f) {
            engine->TickTree(20);
            frame();
        }
        engine->TickTree(20);
        FXParticleClass* p = sparks[1];
        ASSERT_TRUE(b->ChildsBRU.Stepped(b->ChildsBRU.IndexOf(p)));
        ASSERT_NE(p->Position, D3DXVECTOR3(0, 0, 0));
        k.read(b, p, sparks[2]);
        b->Kill();
        for (int i = 0; i < b->ChildCount(); ++i)
            if (TBaseRenderUnit* c = b->ChildAt(i)) c->Kill();
        EndFrame();
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// The transform walk places a burst and a jet by the base transform without
// asking their classes: each ends with the matrix its own transform gives,
// under a parent moved, turned and scaled, with a turn of its own or none,
// and after the parent and the units move between walks.
TEST_F(BurstTest, TheWalkPlacesBurstsAndJetsAsTheirOwnTransformsDo) {
    TBaseRenderUnit* carrier = Add("carrier", engine);
    D3DXMATRIX turn, scale, at;
    const D3DXVECTOR3 axis(0.3f, -0.7f, 1.1f);
    D3DXMatrixRotationAxis(&turn, &axis, 1.3f);
    D3DXMatrixScaling(&scale, 2, 0.5f, 3);
    D3DXMatrixTranslation(&at, 1, -2, 3);
    carrier->SetLocalMatrix(scale * turn * at);
    HelperClass* gun = nullptr;
    FXBurstClass* placed = SpawnOnGun(gun);
    FXDescrStruct d;
    d.BurstTargetBRU = ship;
    auto* turned = Spawn<FXBurstClass>("a", carrier, &d);
    auto* onCarrier = Spawn<FXBurstClass>("a", carrier, &d);
    FXDescrStruct j;
    j.JetBRU = ship;
    auto* jet = Spawn<FXJetClass>("j", carrier, &j);
    ASSERT_TRUE(placed && turned && onCarrier && jet);
    ASSERT_EQ(turned->PParent, carrier);
    turned->SetLocalMatrix(turn * at);
    jet->SetLocalMatrix(turn);
    auto expectOwnTransform = [](TBaseRenderUnit* u, const char* what) {
        const D3DXMATRIX walked = u->WorldMatrix;
        u->SmartTransform(u->PParent ? &u->PParent->WorldMatrix : nullptr);
        EXPECT_EQ(std::memcmp(&walked, &u->WorldMatrix, sizeof walked), 0) << what;
    };
    for (int walk = 0; walk < 2; ++walk) {
        engine->SmartTransform(nullptr);
        expectOwnTransform(placed, "placed");
        expectOwnTransform(turned, "turned");
        expectOwnTransform(onCarrier, "on the carrier");
        expectOwnTransform(jet, "jet");
        // The walk moved them: their matrices are the carrier's products.
        EXPECT_EQ(turned->WorldMatrix._41, (turned->LocalMatrix * carrier->WorldMatrix)._41);
        carrier->LocalMatrix._42 = -20;
        onCarrier->SetPosition({5, 6, 7});
        jet->LocalMatrix._43 = 9;
    }
}

TEST_F(BurstTest, PoorEffectsAndEmptyBurstsSpawnNothingAndGoOnTheirNextTick) {
    FXDescrStruct d;
    d.BurstTargetBRU = ship;
    GameIniTable()->SetText("poorfx", "1");
    FXBurstClass* poor = SpawnAt("b", d);
    EXPECT_EQ(poor->ChildCount(), 0);
    EXPECT_EQ(Sounds(), 0);
    GameIniTable()->SetText("poorfx", "0");
    FXBurstClass* none = SpawnAt("none", d);
    EXPECT_EQ(none->ChildCount(), 0);
    for (FXBurstClass* b : {poor, none}) {
        b->Tick(20);
        EXPECT_TRUE(b->Is(bru::KILLED));
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(BurstTest, DescriptorsAndConfiguratorsWithoutAnAnchorAreFatal) {
    FXDescrStruct empty;
    SpawnAt("b", empty);
    SpawnAt("a", empty);
    auto* lost = DynamicPositionClass::Create(nullptr, nullptr, "");
    FXDescrStruct d;
    d.BurstInitiator = lost;
    SpawnAt("a", d);
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  "FXBurstClass.SetFromDescStruct: FInitiator=nil: invalid params 2 [mhl]",
                  "FXBurstClass.SetFromDescStruct: FInitiator=nil: invalid params 1 [mhl]",
                  "FXBurstClass.SetFromDescStruct: not FInitiator.GetObject(bru) [mhl]"}));
    lost->Release();
}

TEST_F(BurstTest, ABurstWhoseFollowedHelperWentKeepsItsLastPlace) {
    // The burst remembers where the unit it followed was only to ask for its
    // lines ahead: after the unit has gone (and its block went to another
    // unit) the burst reads its position object alone.
    HelperClass* gun = nullptr;
    FXBurstClass* b = SpawnOnGun(gun);
    ASSERT_NE(b, nullptr);
    Move(300);
    b->Tick(20);
    b->RenderSelf();
    gun->Kill();
    EndFrame();
    EXPECT_EQ(Anchor(b), nullptr);
    HelperClass* other = ship->AddHelper("other", {0, 50, 0});
    Move(500);
    D3DXVECTOR3 at;
    b->Tick(20);
    b->GetPosition(at);
    EXPECT_EQ(at, D3DXVECTOR3(300, 5, 0));
    b->RenderSelf();
    b->GetPosition(at);
    EXPECT_EQ(at, D3DXVECTOR3(300, 5, 0));
    D3DXVECTOR3 there;
    other->GetPosition(there);
    EXPECT_EQ(there, D3DXVECTOR3(500, 50, 0));
}

TEST_F(BurstTest, AConfiguredBurstFollowsTheHitPointAndTakesItsHelperAlong) {
    HelperClass* hull = ship->AddHelper("hull", {10, 0, 0});
    engine->SmartTransform(nullptr);
    auto* where = DynamicPositionClass::Create(nullptr, hull, "");
    FXConfigBurstBase* c = nullptr;
    FXConfigurator().CreateBurstConfig(c);
    IFXConfigBase* out = nullptr;
    c->SetDataCollise(hull, where, out);
    auto* b = dynamic_cast<FXBurstClass*>(Fx<FXBurstClass>("a")->SpawnEffect2(out->GetObject()));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->ChildCount(), 3);
    TBaseRenderUnit* anchor = Anchor(b);
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(static_cast<HelperClass*>(anchor)->HelperName, "attached");
    Move(200);
    b->Tick(20);
    D3DXVECTOR3 at;
    b->GetPosition(at);
    EXPECT_EQ(at, D3DXVECTOR3(210, 0, 0));
    for (int i = 0; i < 3; ++i)
        b->ChildAt(i)->Kill();
    EndFrame();
    b->Tick(20);
    EXPECT_TRUE(b->Is(bru::KILLED));
    EXPECT_TRUE(anchor->Is(bru::KILLED));
    EXPECT_FALSE(hull->Is(bru::KILLED));
    where->Release();
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// A hit's burst takes the helper made where the hit struck along when the
// burst is freed (not when it is killed), and only that helper: once the
// helper has gone first, a later helper that takes its block is left alone.
TEST_F(BurstTest, AHitsBurstEndsItsOwnHelperAsItIsFreed) {
    auto* shooter = Fx<FXBurstClass>("a");
    const FXBulletClass::BurstList hits{{"a", shooter, 0}};
    auto hitBurst = [&](const D3DXVECTOR3& at, HelperClass*& helper) {
        PlaceHitBursts(shooter, ship, at, hits, false);
        FXBurstClass* b = nullptr;
        for (int i = 0; i < engine->ChildCount(); ++i)
            if (auto* f = dynamic_cast<FXBurstClass*>(engine->ChildAt(i)); f && !f->Is(bru::KILLED))
                b = f;
        helper = b ? dynamic_cast<HelperClass*>(Anchor(b)) : nullptr;
        return b;
    };
    auto endBurst = [&](FXBurstClass* b) {
        for (int i = 0; i < b->ChildCount(); ++i)
            b->ChildAt(i)->Kill();
        EndFrame();
        b->Tick(20);
        ASSERT_TRUE(b->Is(bru::KILLED));
    };

    HelperClass* first = nullptr;
    FXBurstClass* b = hitBurst({10, 0, 0}, first);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->HelperName, "coll");
    endBurst(b);
    EXPECT_FALSE(first->Is(bru::KILLED));
    EndFrame();
    EXPECT_TRUE(first->Is(bru::KILLED));
    EXPECT_EQ(first->HelperName, "_deletedcoll");
    EndFrame();

    // The helper goes before its burst; the next helper takes its block.
    HelperClass* gone = nullptr;
    b = hitBurst({20, 0, 0}, gone);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(gone, nullptr);
    gone->Kill();
    EndFrame();
    EXPECT_EQ(Anchor(b), nullptr);
    HelperClass* next = ship->AddHelper("next", {0, 5, 0});
    // A sanitised build keeps no blocks: there a use of the freed helper is
    // what fails.
    if (KeptBlocks<HelperClass>::kKeeps) {
        ASSERT_EQ(next, gone);
    }
    endBurst(b);
    EndFrame();
    EXPECT_FALSE(next->Is(bru::KILLED));
    EXPECT_EQ(next->HelperName, "next");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(BurstTest, ABurstWithoutItsParticleTemplateIsFatal) {
    auto* b = TBaseRenderUnit::New<FXBurstClass>(nullptr);
    loose.push_back(b);
    b->ParticleCount = 2;
    b->AddParticle();
    EXPECT_EQ(Reports(),
              std::vector<std::string>{"FXBurstClass.AddParticle: ParticleTemplate=nil [mhl]"});
}

TEST_F(BurstTest, AUnitInAKeptBlockReadsTheIdentityWhereTheBlocksLastUnitChangedAMatrix) {
    // The base and billboard matrices of a new unit read as the identity
    // without their lines being written: a unit built in the block of one
    // that set both must read the identity all the same, made as the frame
    // makes it or by the virtual constructor.
    D3DXMATRIX identity, turned;
    D3DXMatrixIdentity(&identity);
    D3DXMatrixRotationZ(&turned, 0.5f);
    turned._41 = 7;
    auto create = [this](const TClassInfo* cls) {
        return [this, cls] {
            TBaseRenderUnit* u = TBaseRenderUnit::Create(*cls, engine);
            engine->AddChild(u);
            return u;
        };
    };
    struct Case {
        const char* what;
        std::function<TBaseRenderUnit*()> make;
    };
    const std::vector<Case> cases{
        {"a burst", create(&FXBurstClass::StaticClass())},
        {"a copy of a burst template", [&] { return Spawn<FXBurstClass>("a"); }},
        {"a bullet", create(&FXBulletClass::StaticClass())},
        {"a helper", create(&HelperClass::StaticClass())},
        {"a hit's helper",
         [&] {
             return ship->AddHelper("coll", {0, 5, 0});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TBaseRenderUnit* last = c.make();
        ASSERT_NE(last, nullptr);
        last->SetBaseMatrix(turned);
        last->WorldMatrix = turned;
        last->CalcBillboardMatrix();
        ASSERT_EQ(last->BaseMatrix(), turned);
        ASSERT_NE(last->BillboardMatrix(), identity);
        const void* block = last;
        last->Kill();
        EndFrame();
        TBaseRenderUnit* next = c.make();
        ASSERT_NE(next, nullptr);
        // A sanitised build keeps no blocks of any class.
        if (KeptBlocks<FXBurstClass>::kKeeps) {
            ASSERT_EQ(static_cast<const void*>(next), block);
        }
        EXPECT_EQ(next->BaseMatrix(), identity);
        EXPECT_EQ(next->GetBaseMatrix(), identity);
        EXPECT_EQ(next->BillboardMatrix(), identity);
        next->Kill();
        EndFrame();
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}
