// The render root's frame: scene guards, the frame's device calls with and
// without render to texture, the render list's layers and passes, passes
// chosen by material, lights into the viewport's light manager, the
// multirole unit's drawing, the viewports, the cursor and the present.
#include <algorithm>
#include <utility>

#include "DeviceFixture.h"
#include "TestCamera.h"
#include "core/Logs.h"
#include "render/RE_Cursor.h"
#include "render/RE_Engine.h"
#include "render/RE_Lights.h"
#include "render/RE_Material.h"
#include "render/RE_Multirole.h"
#include "render/RE_RenderEnvironment.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "render/RE_TextureManager.h"

using namespace platform::d3d9;

namespace {

class TestEnvironment : public IRenderEnvironment {
public:
    bool HasEnvironmentUnit() override { return present; }
    bool GetAmbient(uint32_t& c) override {
        c = ambient;
        return present;
    }
    void GetSuns(std::vector<RenderSunLight>& out) override { out = suns; }
    bool present = true;
    uint32_t ambient = 0x00203040;
    std::vector<RenderSunLight> suns;
};

// A unit that records the entries it is run for.
class Listed : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(Listed)
public:
    void RenderSelf() override { journal().push_back(Name + "/1"); }
    void RestoreRenderStates() override { journal().push_back(Name + "/2"); }
    static std::vector<std::string>& journal() {
        static std::vector<std::string> j;
        return j;
    }
};
ZORV_DEFINE_CLASS(Listed, TBaseRenderUnit)

// Sends its own states as it draws, as the effects do.
class SelfStated : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(SelfStated)
public:
    void RenderSelf() override { ApplyRenderStates(); }
};
ZORV_DEFINE_CLASS(SelfStated, TBaseRenderUnit)

class FakeCapture : public IFrameCapture {
public:
    void Start() override { ++starts; }
    void Stop() override { ++stops; }
    void Screenshot() override { ++shots; }
    static inline int starts = 0, stops = 0, shots = 0;
};

class EngineTest : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        MakeDevice();
        RenderEnvironment() = &env;
        GameRenderCamera() = &camera;
        CreateEngine();
        engine = Engine();
        Listed::journal().clear();
        ClearCallLog();
    }
    void TearDown() override {
        engine->Free();
        DestroyManager().Process();
        RenderEnvironment() = nullptr;
        GameRenderCamera() = nullptr;
        CaptureFactory() = nullptr;
        ScreenshotTaker() = nullptr;
        ResetTextureManagerForTests();
        DeviceFixture::TearDown();
    }
    template <class T = TBaseRenderUnit>
    T* Add(const std::string& name, TBaseRenderUnit* parent, int16_t layer, uint64_t pass) {
        T* u = TBaseRenderUnit::New<T>(parent);
        u->Name = name;
        u->Layer = layer;
        u->Set(pass);
        parent->AddChild(u);
        return u;
    }
    // The render list's entries as "name/kind", as the list holds them and
    // as their pool slots' records hold them (the run reads the list's).
    void ListedAndRecorded(std::vector<std::string>& listed, std::vector<std::string>& recorded) {
        for (const RenderListEntry& e : engine->GetRenderList()) {
            listed.push_back(e.Unit->Name + "/" + std::to_string(e.Kind));
            ASSERT_EQ(e.Slot->Pool(), engine->RenderListPool);
            const auto* r = e.Slot->GetDataAs<RenderListUnitClass>();
            recorded.push_back(r->Unit->Name + "/" + std::to_string(r->Kind));
        }
    }

    TestEnvironment env;
    TestCamera camera;
    TEngineClass* engine = nullptr;
};

} // namespace

TEST_F(EngineTest, InitMakesTheRootItsViewportPoolAndCursor) {
    EXPECT_EQ(engine->Name, "3DEngine");
    EXPECT_TRUE(engine->Is(bru::ROOT));
    EXPECT_EQ(engine->MainViewport, 0);
    EXPECT_EQ(RenderViewports(), engine->GetViewports());
    D3DVIEWPORT9 vp;
    ASSERT_TRUE(engine->GetViewports()->GetViewport(0, vp));
    EXPECT_EQ(vp, D3DVIEWPORT9{}); // no record until the device's is read
    EXPECT_EQ(engine->RenderListPool->GetLimit(), 3000);
    EXPECT_EQ(engine->RenderListPool->GrowStep(), 1000);
    EXPECT_EQ(engine->RenderListPool->GetName(), "RL for TEngine");
    EXPECT_GE(engine->RenderList.capacity(), 6000u);
    CursorClass* cursor = nullptr;
    ASSERT_TRUE(engine->GetCursor(cursor));
    EXPECT_EQ(cursor->Name, "cursor");
    EXPECT_EQ(engine->ChildAt(0), cursor);
    EXPECT_FALSE(cursor->Is(bru::PASS1 | bru::PASS2));

    engine->CreateDrawObjects();
    ASSERT_TRUE(engine->GetViewports()->GetViewport(0, vp));
    EXPECT_EQ(vp.Width, 800u);
    EXPECT_EQ(engine->GetViewports()->GetCamera(0), &camera);

    // Ticks keep the step and the sum; the root's own lifetime is not run.
    engine->SetLifeTime(0.001f);
    engine->TickTree(5);
    engine->TickTree(7);
    EXPECT_EQ(engine->LastStep, 7);
    EXPECT_EQ(engine->TotalTime, 12);
    EXPECT_FALSE(engine->Is(bru::KILLED));
}

TEST_F(EngineTest, TheSceneOpensOnce) {
    engine->EndScene(); // none open: nothing
    engine->BeginScene();
    engine->BeginScene();
    engine->EndScene();
    engine->EndScene();
    EXPECT_EQ(CallsOf({"BeginScene", "EndScene"}),
              (std::vector<std::string>{"BeginScene()", "EndScene()"}));
}

TEST_F(EngineTest, TheFrameSelectsClearsDrawsCleansAndSelectsAgain) {
    engine->CreateDrawObjects();
    MultiroleBRUClass* m = Add<MultiroleBRUClass>("m", engine, 0, 0);
    m->DefaultSetup();
    m->Set(bru::PASS2 | bru::VISIBLE);
    TRenderObject* ro =
        TRenderObject::CreateWithFormat(D3DPOOL_DEFAULT, 0, 0, RO_BUILDSCREENSTRIPQUAD, 1, 0);
    m->AddRO(ro);
    TBaseRenderUnit* dying = Add("dying", engine, 0, bru::PASS2);
    dying->Kill();
    ClearCallLog();

    engine->RenderFrame();
    EXPECT_EQ(CallsOf({"SetViewport", "Clear", "SetRenderTarget", "DrawPrimitive"}),
              (std::vector<std::string>{"SetViewport(0, 0, 800, 600, 0, 1)",
                                        "Clear(0, 0x1, 0xD1A26, 1, 0)", "Clear(0, 0x2, 0x0, 1, 0)",
                                        CallsOf({"DrawPrimitive"}).at(0),
                                        "SetViewport(0, 0, 800, 600, 0, 1)"}));
    // The killed unit left after the frame.
    EXPECT_EQ(engine->FindChildBRU("dying"), nullptr);
    EXPECT_EQ(engine->ChildCount(), 2);

    // Render to texture: its surface as target, only the z-buffer cleared, the
    // back buffer again before the post quad.
    engine->EnableRenderToTexture(true);
    ASSERT_TRUE(engine->RTSurface);
    ASSERT_NE(engine->PostQuad, nullptr);
    EXPECT_EQ(engine->PostQuad->GetMaterial(0)->GetTechnique(), 133);
    ASSERT_NE(engine->RTTextureNode, nullptr);
    EXPECT_EQ(engine->RTTextureNode->GetPath(), "renderTarget.avi");
    EXPECT_EQ(engine->RTTextureNode->GetD3DTexture(), engine->RTTexture.Get());
    ASSERT_NE(engine->RTTextureNode2, nullptr);
    EXPECT_EQ(engine->RTTextureNode2->GetPath(), "renderTarget2.avi");
    ClearCallLog();
    engine->RenderFrame();
    const auto calls = CallsOf({"SetRenderTarget", "Clear"});
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "SetRenderTarget(0, " + Id(engine->RTSurface.Get()) + ")");
    EXPECT_EQ(calls[1], "Clear(0, 0x2, 0x0, 1, 0)");
    EXPECT_EQ(calls[2],
              "SetRenderTarget(0, " + Id(D3DRoutineClass::GetRenderTargetSurface().Get()) + ")");
    // Switching off keeps the textures and the quad for the next switch-on.
    TRenderObject* quad = engine->PostQuad;
    engine->EnableRenderToTexture(false);
    EXPECT_FALSE(engine->RenderToTexture());
    engine->EnableRenderToTexture(true);
    EXPECT_EQ(engine->PostQuad, quad);
    ro->Free();
}

TEST_F(EngineTest, LayerOneIsListedFirstAndPassTwoBeforePassOne) {
    Listed* a = Add<Listed>("A", engine, 0, bru::PASS2);
    Add<Listed>("B", a, 0, bru::PASS2);
    Add<Listed>("C", engine, 1, bru::PASS1);
    Add<Listed>("D", engine, 0, bru::PASS1);
    engine->BuildRenderList();
    // Each entry is a slot of the pool whose record holds the unit and kind
    // the list holds beside it (the run reads the list's).
    std::vector<std::string> listed, recorded;
    ASSERT_NO_FATAL_FAILURE(ListedAndRecorded(listed, recorded));
    const std::vector<std::string> expected{"C/1", "C/2", "A/1", "B/1", "B/2", "A/2", "D/1", "D/2"};
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(recorded, expected);
    EXPECT_EQ(engine->RenderListPool->GetCount(), 8);
    engine->RunRenderList();
    EXPECT_EQ(Listed::journal(), expected);
    EXPECT_TRUE(engine->GetRenderList().empty());
    EXPECT_EQ(engine->RenderListPool->GetCount(), 0);

    // Without an environment nothing is listed.
    env.present = false;
    engine->BuildRenderList();
    EXPECT_TRUE(engine->GetRenderList().empty());
}

// Listed by a call in its place: the call lists the unit and its children
// as the base RenderInList lists them.
class Called : public Listed {
    ZORV_ENGINE_CLASS(Called)
public:
    void CollectInList(RenderListBuckets& out, unsigned mask) override {
        if (const unsigned listed = ListedBuckets(mask)) out.AddCalls(listed, this);
    }
};
ZORV_DEFINE_CLASS(Called, Listed)

// The list's entries around a call that makes entries of its own keep their
// places: those before it come first, the call's in its place, then the next
// ones; calls first and last in a bucket and two calls side by side too.
TEST_F(EngineTest, EntriesMadeByACallStandBetweenTheEntriesAroundIt) {
    Add<Called>("C0", engine, 0, bru::PASS2);
    Add<Listed>("L1", engine, 0, bru::PASS2);
    Add<Listed>("L2", engine, 0, bru::PASS2);
    Called* c = Add<Called>("C", engine, 0, bru::PASS2);
    Add<Listed>("C1", c, 0, bru::PASS2);
    Add<Called>("D", engine, 0, bru::PASS2);
    Add<Listed>("L3", engine, 0, bru::PASS2);
    Add<Called>("E", engine, 0, bru::PASS2);
    engine->BuildRenderList();
    std::vector<std::string> listed, recorded;
    ASSERT_NO_FATAL_FAILURE(ListedAndRecorded(listed, recorded));
    const std::vector<std::string> expected{"C0/1", "C0/2", "L1/1", "L1/2", "L2/1", "L2/2",
                                            "C/1",  "C1/1", "C1/2", "C/2",  "D/1",  "D/2",
                                            "L3/1", "L3/2", "E/1",  "E/2"};
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(recorded, expected);
    EXPECT_EQ(engine->RenderListPool->GetCount(), int(expected.size()));
    engine->RunRenderList();
    EXPECT_EQ(Listed::journal(), expected);
    EXPECT_EQ(engine->RenderListPool->GetCount(), 0);
}

// Gives back a slot of the engine's pool and takes one, as it draws.
class PoolUser : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(PoolUser)
public:
    void RenderSelf() override {
        if (giveBack) std::exchange(giveBack, nullptr)->Release();
        if (take) taken = Engine()->RenderListPool->Acquire();
    }
    ManagedObjectClass* giveBack = nullptr;
    bool take = false;
    ManagedObjectClass* taken = nullptr;
};
ZORV_DEFINE_CLASS(PoolUser, TBaseRenderUnit)

TEST_F(EngineTest, TheListsSlotsGoBackEvenWhenADrawTakesOrGivesBackSlotsOfThePool) {
    for (int i = 0; i < 3; ++i)
        Add<Listed>("L" + std::to_string(i), engine, 0, bru::PASS2);
    PoolUser* user = Add<PoolUser>("user", engine, 0, bru::PASS2);
    ObjManagerClass* pool = engine->RenderListPool;
    // What happens to the pool besides the list's own slots: a slot held
    // from before the list given back, and a slot taken, by the user's draw
    // or between the listing and the run.
    enum When { Never, InDraw, BeforeRun };
    struct Case {
        const char* what;
        When giveBack, take;
    } cases[] = {
        {"nothing", Never, Never},
        {"a draw takes a slot", Never, InDraw},
        {"a draw gives back a slot held from before the list", InDraw, Never},
        {"a draw gives back a slot and takes one", InDraw, InDraw},
        {"a slot is taken before the run", Never, BeforeRun},
        {"a slot held from before the list is given back before the run", BeforeRun, Never},
        {"a slot is given back and one taken before the run", BeforeRun, BeforeRun}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManagedObjectClass* early = c.giveBack != Never ? pool->Acquire() : nullptr;
        user->giveBack = c.giveBack == InDraw ? early : nullptr;
        user->take = c.take == InDraw;
        user->taken = nullptr;
        engine->BuildRenderList();
        std::vector<ManagedObjectClass*> slots;
        for (const RenderListEntry& e : engine->GetRenderList())
            slots.push_back(e.Slot);
        ASSERT_EQ(slots.size(), 8u);
        if (c.giveBack == BeforeRun) early->Release();
        if (c.take == BeforeRun) user->taken = pool->Acquire();
        engine->RunRenderList();
        // Every slot of the list is free again; only the one taken is handed out.
        EXPECT_TRUE(engine->GetRenderList().empty());
        ASSERT_EQ(pool->GetCount(), c.take != Never ? 1 : 0);
        for (ManagedObjectClass* s : slots)
            EXPECT_GE(s->Position(), pool->GetCount());
        if (c.take != Never) {
            EXPECT_EQ(user->taken->Position(), 0);
            user->taken->Release();
        }
        EXPECT_TRUE(ReportedErrors().empty());
    }
}

// The records are found by the numbers of the slots handed out: a slot given
// back out of order stands at another number's place, and a list longer than
// the pool makes it grow past a block of records.
TEST_F(EngineTest, EachEntrysSlotHoldsTheEntrysRecordInAShuffledAndGrowingPool) {
    ObjManagerClass* pool = engine->RenderListPool;
    std::vector<ManagedObjectClass*> held;
    for (int i = 0; i < 5; ++i)
        held.push_back(pool->Acquire());
    // The slot of number 4 goes to place 0, that of number 0 to place 4.
    held[0]->Release();
    ASSERT_NE(pool->SlotNumberAt(pool->GetCount()), pool->GetCount());
    const int units = 1600;
    for (int i = 0; i < units; ++i)
        Add<Listed>("L" + std::to_string(i), engine, 0, bru::PASS2);
    engine->BuildRenderList();
    ASSERT_EQ(engine->GetRenderList().size(), size_t(2 * units));
    ASSERT_GT(pool->GetLimit(), 3000);
    std::vector<const RenderListUnitClass*> records;
    for (const RenderListEntry& e : engine->GetRenderList()) {
        const auto* r = e.Slot->GetDataAs<RenderListUnitClass>();
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->Unit, e.Unit);
        ASSERT_EQ(r->Kind, e.Kind);
        records.push_back(r);
    }
    std::sort(records.begin(), records.end());
    EXPECT_EQ(std::adjacent_find(records.begin(), records.end()), records.end());
    engine->RunRenderList();
    for (int i = 1; i < 5; ++i)
        held[i]->Release();
    EXPECT_EQ(pool->GetCount(), 0);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(EngineTest, ExclusionFollowsPassBitsEnvironmentAndKill) {
    engine->BuildRenderList(); // the environment is found
    TBaseRenderUnit* u = Add("u", engine, 0, 0);
    struct Case {
        uint64_t bits;
        bool pass2, pass1;
    } cases[] = {{0, true, true},
                 {bru::PASS2, false, true},
                 {bru::PASS1, true, false},
                 {bru::PASS1 | bru::PASS2, true, true},
                 {bru::PASS2 | bru::KILLED, true, true}};
    for (const Case& c : cases) {
        u->Flags = c.bits;
        EXPECT_EQ(u->IsExcluded(2), c.pass2) << c.bits;
        EXPECT_EQ(u->IsExcluded(1), c.pass1) << c.bits;
    }
    // A killed unit is not drawn; its living children still are.
    u->Flags = bru::PASS2 | bru::KILLED;
    Listed* kid = Add<Listed>("kid", u, 0, bru::PASS2);
    engine->RenderLists();
    EXPECT_EQ(Listed::journal(), (std::vector<std::string>{"kid/1", "kid/2"}));
    kid->Kill();
}

// Drawn in pass 1 alone, whatever its pass bits say.
class PassOneAlone : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(PassOneAlone)
public:
    bool IsExcluded(int pass) override { return pass != 1; }
};
ZORV_DEFINE_CLASS(PassOneAlone, TBaseRenderUnit)

TEST_F(EngineTest, TheListingsBucketsAreThoseItsPassesAreNotExcludedFrom) {
    // A plain unit's class answers that it excludes through the base, whose
    // answers the listing works out for both passes at once; a class with an
    // exclusion of its own is asked.
    TBaseRenderUnit* plain = Add("plain", engine, 0, 0);
    PassOneAlone* own = Add<PassOneAlone>("own", engine, 0, 0);
    const uint64_t bitsCases[] = {0,
                                  bru::PASS2,
                                  bru::PASS1,
                                  bru::PASS1 | bru::PASS2,
                                  bru::PASS2 | bru::KILLED,
                                  bru::PASS1 | bru::KILLED};
    for (bool environment : {true, false}) {
        env.present = environment;
        engine->BuildRenderList(); // the environment is looked for
        for (TBaseRenderUnit* u : {plain, static_cast<TBaseRenderUnit*>(own)})
            for (int16_t layer : {0, 1, 2})
                for (uint64_t bits : bitsCases)
                    for (unsigned mask : {RenderListBuckets::kAll, 0x5u, 0xAu}) {
                        SCOPED_TRACE(u->Name + " environment " + std::to_string(environment) +
                                     " layer " + std::to_string(layer) + " bits " +
                                     std::to_string(bits) + " mask " + std::to_string(mask));
                        u->Flags = bits;
                        u->Layer = layer;
                        unsigned expected = 0;
                        if (layer <= 1)
                            for (int pass : {2, 1}) {
                                const int b = RenderListBuckets::BucketOf(layer, pass);
                                if (mask >> b & 1 && !u->IsExcluded(pass)) expected |= 1u << b;
                            }
                        EXPECT_EQ(u->ListedBuckets(mask), expected);
                    }
    }
    plain->Flags = own->Flags = 0;
}

TEST_F(EngineTest, TheListingReadsTheEnvironmentOfTheEngineInPlace) {
    // The listing reads the flag of the engine that is the engine now: a
    // second engine made, its flag changed, the first one freed, and no
    // engine at all.
    TBaseRenderUnit* u = Add("u", engine, 0, bru::PASS2);
    const unsigned pass2 = 1u << RenderListBuckets::BucketOf(0, 2);
    engine->BuildRenderList();
    EXPECT_EQ(u->ListedBuckets(RenderListBuckets::kAll), pass2);
    TEngineClass* first = engine;
    CreateEngine();
    TEngineClass* second = Engine();
    ASSERT_NE(second, first);
    EXPECT_EQ(u->ListedBuckets(RenderListBuckets::kAll), 0u);
    second->HasEnvironmentFlag = 1;
    EXPECT_EQ(u->ListedBuckets(RenderListBuckets::kAll), pass2);
    first->HasEnvironmentFlag = 0;
    EXPECT_EQ(u->ListedBuckets(RenderListBuckets::kAll), pass2);
    if (second->DiscardBRU()) second->Release();
    DestroyManager().Process();
    ASSERT_EQ(Engine(), nullptr);
    first->HasEnvironmentFlag = 1;
    EXPECT_EQ(u->ListedBuckets(RenderListBuckets::kAll), 0u);
}

// Lists through the base and names its class for it; a subclass with a
// listing of its own, which its parent class's answer does not cover: it
// lists nothing of itself, only its children.
class BaseListed : public Listed {
    ZORV_ENGINE_CLASS(BaseListed)
protected:
    const TClassInfo* BaseListingClass() const override { return &StaticClass(); }
};
ZORV_DEFINE_CLASS(BaseListed, Listed)

class OwnListing : public BaseListed {
    ZORV_ENGINE_CLASS(OwnListing)
public:
    void CollectInList(RenderListBuckets& out, unsigned mask) override {
        CollectChildrenInList(out, mask);
    }
    void RenderInList(int layer, int pass) override {
        for (int i = 0; i < ChildCount(); ++i)
            ChildAt(i)->RenderInList(layer, pass);
    }
};
ZORV_DEFINE_CLASS(OwnListing, BaseListed)

TEST_F(EngineTest, AClassListsThroughTheBaseForItsOwnUnitsAlone) {
    // The listing walk lists a unit of an answering class by the base
    // listing, and a unit of its subclass by the subclass's, at the first
    // walk and at those after, which keep the answers.
    BaseListed* a = Add<BaseListed>("A", engine, 0, bru::PASS2);
    Add<Listed>("B", a, 0, bru::PASS2);
    OwnListing* own = Add<OwnListing>("O", a, 0, bru::PASS2);
    Add<Listed>("C", own, 0, bru::PASS2);
    Add<OwnListing>("P", engine, 0, bru::PASS2);
    for (int frame = 0; frame < 2; ++frame) {
        Listed::journal().clear();
        engine->RenderLists();
        EXPECT_EQ(Listed::journal(),
                  (std::vector<std::string>{"A/1", "B/1", "B/2", "C/1", "C/2", "A/2"}))
            << "frame " << frame;
    }
}

TEST_F(EngineTest, BlendedTechniquesDrawInPassOneWithoutZWrites) {
    struct Case {
        int32_t technique;
        bool pass1;
    } cases[] = {{70, true}, {50, true}, {112, true}, {69, false}, {0, false}};
    for (const Case& c : cases) {
        TBaseRenderUnit* u = Add("u", engine, 0, 0);
        auto* ro = new TRenderObject();
        ro->AddMaterial()->SetTechnique(c.technique);
        ro->GetRenderStates()->AddState(D3DRS_ZWRITEENABLE, 1, "");
        EXPECT_EQ(TBaseRenderUnit::ChoosePassByMaterial(u, ro), c.pass1) << c.technique;
        EXPECT_EQ(u->Is(bru::PASS1), c.pass1);
        EXPECT_EQ(u->Is(bru::PASS2), !c.pass1);
        auto* rs = static_cast<RenderStateManagerClass*>(ro->GetRenderStates()->GetObject());
        const std::vector<TRSType> before = c.pass1
                                                ? std::vector<TRSType>{{D3DRS_ZWRITEENABLE, 0, ""}}
                                                : std::vector<TRSType>{{D3DRS_ZWRITEENABLE, 1, ""}};
        EXPECT_EQ(rs->BeforeList(), before) << c.technique;
        const std::vector<TRSType> after =
            c.pass1 ? std::vector<TRSType>{{D3DRS_ZWRITEENABLE, 0xFFFFFFFF, ""}}
                    : std::vector<TRSType>{};
        EXPECT_EQ(rs->AfterList(), after) << c.technique;
        ro->Free();
    }
    // No material: false, the bits stay.
    TBaseRenderUnit* u = Add("bare", engine, 0, bru::PASS1);
    auto* ro = new TRenderObject();
    EXPECT_FALSE(TBaseRenderUnit::ChoosePassByMaterial(u, ro));
    EXPECT_TRUE(u->Is(bru::PASS1));
    ro->Free();
}

TEST_F(EngineTest, LightsComeFromTheParentTheUnitAndTheSuns) {
    env.suns = {{{100, 0, 0}, {1, 0.5f, 0, 1}}};
    TBaseRenderUnit* parent = Add("parent", engine, 0, bru::PASS2);
    parent->Lights = LightClass::Init(parent);
    parent->GetLights()->AddPointLight("p", {1, 2, 3}, 0x00FFFFFF, 0, 0.5f, 0.25f);
    TBaseRenderUnit* u = Add("u", parent, 0, bru::PASS2);
    u->Lights = LightClass::Init(u);
    u->GetLights()->AddPointLight("own", {4, 5, 6}, 0xFF800000, 0, 1, 0);
    D3DLIGHT9 rec;
    ASSERT_TRUE(parent->GetLights()->GetLight(0, rec));
    EXPECT_EQ(rec.Type, D3DLIGHT_POINT);
    EXPECT_EQ(rec.Diffuse, (D3DCOLORVALUE{1, 1, 1, 0}));
    EXPECT_EQ(rec.Range, 1e9f);
    EXPECT_FALSE(parent->GetLights()->GetLight(1, rec));

    TLightManager& lights = engine->GetViewports()->GetLightManager();
    u->ApplyLights(0x2);
    ASSERT_EQ(lights.LightsInUse(), 2); // the parent's only with option 0x200
    EXPECT_EQ(lights.Light(0).Position, (D3DVECTOR{4, 5, 6}));
    EXPECT_EQ(lights.Light(1).Position, (D3DVECTOR{100, 0, 0}));
    EXPECT_EQ(lights.Light(1).Diffuse, (D3DCOLORVALUE{1, 0.5f, 0, 1}));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(lights.Tag(i), 6);
        EXPECT_EQ(lights.Light(i).Attenuation0, 1.0f);
        EXPECT_EQ(lights.Light(i).Attenuation1, 0.0f);
    }
    u->ResetLights();
    EXPECT_EQ(lights.LightsInUse(), 0);

    // The suns are asked at every draw: one added is lit, the ones removed are not.
    env.suns.push_back({{0, 200, 0}, {0, 0, 1, 1}});
    u->ApplyLights(0x2);
    ASSERT_EQ(lights.LightsInUse(), 3);
    EXPECT_EQ(lights.Light(1).Position, (D3DVECTOR{100, 0, 0}));
    EXPECT_EQ(lights.Light(2).Position, (D3DVECTOR{0, 200, 0}));
    u->ResetLights();
    env.suns.erase(env.suns.begin());
    u->ApplyLights(0x2);
    ASSERT_EQ(lights.LightsInUse(), 2);
    EXPECT_EQ(lights.Light(1).Position, (D3DVECTOR{0, 200, 0}));
    u->ResetLights();
    env.suns.clear();
    u->ApplyLights(0x2);
    EXPECT_EQ(lights.LightsInUse(), 1);
    u->ResetLights();

    u->Set2(bru::OPT_PARENTLIGHTS | bru::OPT_KEEPLIGHTS);
    u->ApplyLights(0);
    ASSERT_EQ(lights.LightsInUse(), 2);
    EXPECT_EQ(lights.Light(0).Position, (D3DVECTOR{1, 2, 3}));
    u->ResetLights(); // kept
    EXPECT_EQ(lights.LightsInUse(), 2);
    parent->ResetLights();
    EXPECT_EQ(lights.LightsInUse(), 0);

    // A copy clones the lights.
    TBaseRenderUnit* copy = u->CreateCopy(u->ClassType(), engine);
    engine->AddChild(copy);
    ASSERT_NE(copy->GetLights(), nullptr);
    EXPECT_NE(copy->GetLights(), u->GetLights());
    EXPECT_EQ(copy->GetLights()->GetCount(), 1);
}

TEST_F(EngineTest, RenderStatesTakeTheEnvironmentAmbientWithTheOption) {
    TBaseRenderUnit* u = Add("u", engine, 0, bru::PASS2);
    u->GetRenderStates()->AddState(D3DRS_LIGHTING, 0, "");
    u->ApplyRenderStates();
    EXPECT_EQ(CallsOf({"SetRenderState"}), (std::vector<std::string>{"SetRenderState(137, 0)"}));
    ClearCallLog();
    u->Set2(bru::OPT_ENVAMBIENT);
    u->ApplyRenderStates();
    EXPECT_EQ(CallsOf({"SetRenderState"}),
              (std::vector<std::string>{"SetRenderState(139, 2109504)", "SetRenderState(137, 0)"}));
}

TEST_F(EngineTest, StatesGivenToAUnitAfterItsFirstFramesAreSentFromTheNextFrame) {
    TBaseRenderUnit* u = Add<SelfStated>("u", engine, 0, bru::PASS2);
    engine->RenderLists();
    EXPECT_TRUE(CallsOf({"SetRenderState"}).empty());
    u->GetRenderStates()->AddState(D3DRS_LIGHTING, 0, "");
    u->GetRenderStates()->AddRestoreState(D3DRS_LIGHTING, 0xFFFFFFFF, "");
    ClearCallLog();
    engine->RenderLists();
    EXPECT_EQ(
        CallsOf({"SetRenderState"}),
        (std::vector<std::string>{"SetRenderState(137, 0)", "SetRenderState(137, 4294967295)"}));
}

TEST_F(EngineTest, TheMultiroleUnitDrawsAfterItsSkippedFrames) {
    engine->BuildRenderList(); // the environment is found
    MultiroleBRUClass* m = Add<MultiroleBRUClass>("m", engine, 0, 0);
    EXPECT_EQ(m->Name, "m");
    EXPECT_TRUE(m->Is(bru::MULTIROLE));
    m->DefaultSetup();
    EXPECT_EQ(m->Flags, bru::SELFDRAW | bru::MULTIROLE);
    EXPECT_TRUE(m->IsExcluded(2)); // no pass bit
    m->Set(bru::PASS2 | bru::VISIBLE);
    m->SkipFrames = 3;
    int firstDrawn = 0;
    for (int frame = 1; frame <= 5 && !firstDrawn; ++frame) {
        ClearCallLog();
        engine->RenderLists();
        if (!CallsOf({"SetTransform"}).empty()) firstDrawn = frame;
    }
    EXPECT_EQ(firstDrawn, 4);

    // Fog off with NoFog and clip planes off with the option, both restored.
    m->SetFog(false);
    m->Set2(bru::OPT_NOCLIP);
    ClearCallLog();
    m->RenderSelf();
    EXPECT_EQ(CallsOf({"SetRenderState"}),
              (std::vector<std::string>{"SetRenderState(152, 0)", "SetRenderState(28, 0)",
                                        "SetRenderState(28, 0)", "SetRenderState(152, 0)"}));

    // The copy keeps ambient and fog; a viewport root restores ambient 0.
    m->SetAmbient(0x112233);
    auto* copy = static_cast<MultiroleBRUClass*>(m->CreateCopy(m->ClassType(), engine));
    engine->AddChild(copy);
    EXPECT_EQ(copy->Ambient, 0x112233u);
    EXPECT_TRUE(copy->NoFog);
    ClearCallLog();
    copy->RestoreRenderStates();
    EXPECT_TRUE(Calls().empty());
    copy->Set(bru::VIEWPORTROOT);
    copy->RestoreRenderStates();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetRenderState(139, 0)"}));
}

TEST_F(EngineTest, RelativeViewportsScaleToTheWindowAndRound) {
    RenderInterfaceScale() = {1280 / 1024.0f, 720 / 768.0f};
    TViewportClass* v = engine->GetViewports();
    const int i = v->AddViewport(nullptr, nullptr);
    v->SetViewportRelative(i, 10, 8, 100, 100);
    const D3DVIEWPORT9* r = v->GetViewportRecord(i);
    EXPECT_EQ(r->X, 12u);
    EXPECT_EQ(r->Y, 8u);
    EXPECT_EQ(r->Width, 125u);
    EXPECT_EQ(r->Height, 94u);
    RenderInterfaceScale() = {};

    // Selecting an entry without a camera stores the game camera's; with one,
    // it becomes current with its projection and aspect.
    TestCamera other;
    const int j = v->AddViewport(nullptr, &other);
    D3DVIEWPORT9 vp{0, 0, 320, 200, 0, 1};
    v->SetViewport(j, vp);
    v->SelectViewport(i);
    EXPECT_EQ(v->GetCamera(i), &camera);
    EXPECT_EQ(v->Current(), i);
    v->SelectViewport(j);
    EXPECT_EQ(v->GetCurrentCamera(), &other);
    EXPECT_EQ(other.setups, 1);
    EXPECT_EQ(other.width, 320);
    EXPECT_EQ(other.height, 200);
    EXPECT_EQ(v->GetCamera(99), nullptr);
}

TEST_F(EngineTest, AKilledCursorComesBackAsTheRootsLastChild) {
    CursorClass* cursor = nullptr;
    engine->GetCursor(cursor);
    Add("a", engine, 0, 0);
    cursor->Kill();
    engine->RenderFrame();
    ASSERT_GE(engine->ChildCount(), 2);
    EXPECT_EQ(engine->ChildAt(engine->ChildCount() - 1), cursor);
    EXPECT_EQ(engine->ChildAt(0)->Name, "a");
    EXPECT_FALSE(cursor->Is(bru::KILLED));
    EXPECT_EQ(cursor->Name, "cursor");
    EXPECT_EQ(cursor->AttachCount, 0);

    // It sits on the centre ray far ahead of the game camera.
    engine->CreateDrawObjects();
    engine->SelectMainViewport();
    D3DXMATRIX proj;
    camera.GetProjMatrix(proj);
    d3dd->SetTransform(D3DTS_PROJECTION, &proj);
    engine->SmartTransform(nullptr);
    D3DXVECTOR3 p;
    cursor->GetPosition(p);
    EXPECT_NEAR(p.x, 9999999, 1);
    EXPECT_NEAR(p.y, 0, 1);
    EXPECT_NEAR(p.z, 0, 1);
}

TEST_F(EngineTest, PresentTakesOneScreenshotPerRequestAndCopiesForTheCapture) {
    CaptureFactory() = [](IDirect3DTexture9* t) -> std::unique_ptr<IFrameCapture> {
        EXPECT_NE(t, nullptr);
        return std::make_unique<FakeCapture>();
    };
    FakeCapture::shots = FakeCapture::starts = FakeCapture::stops = 0;
    int bare = 0;
    ScreenshotTaker() = [&bare] { ++bare; };
    engine->StopCapture(); // no capture yet: nothing
    EXPECT_EQ(FakeCapture::stops, 0);
    // The print-screen key works before any capture was made.
    engine->RequestScreenshot();
    engine->Present();
    engine->Present();
    EXPECT_EQ(bare, 1);
    engine->StartCapture();
    EXPECT_EQ(FakeCapture::starts, 1);
    ASSERT_TRUE(engine->CaptureSurface);
    engine->RequestScreenshot();
    engine->RequestScreenshot();
    ClearCallLog();
    engine->Present();
    engine->Present();
    EXPECT_EQ(FakeCapture::shots, 1);
    EXPECT_EQ(bare, 1); // the capture object took it
    const auto copies = CallsOf({"StretchRect"});
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_NE(copies[0].find(Id(engine->CaptureSurface.Get())), std::string::npos);
    EXPECT_TRUE(Reports().empty()); // a valid copy
    engine->StopCapture();
    EXPECT_EQ(FakeCapture::stops, 1);
    EXPECT_EQ(engine->CopyFrames, 0);
    ClearCallLog();
    engine->Present();
    EXPECT_TRUE(CallsOf({"StretchRect"}).empty());
}

TEST_F(EngineTest, TheLaserOfAUnitIsFoundAmongTheRootsChildren) {
    struct Laser : TBaseRenderUnit, ILaserShot {
        TBaseRenderUnit* LaserFromBRU() override { return from; }
        TBaseRenderUnit* from = nullptr;
    };
    TBaseRenderUnit* ship = Add("ship", engine, 0, 0);
    auto* deep = new Laser();
    deep->Set(bru::LASER);
    deep->from = ship;
    ship->AddChild(deep);
    TBaseRenderUnit* out = ship;
    EXPECT_FALSE(engine->GetLaserByFromBRU(ship, out)); // only direct children
    EXPECT_EQ(out, nullptr);
    auto* laser = new Laser();
    laser->Set(bru::LASER);
    laser->from = ship;
    engine->AddChild(laser);
    EXPECT_TRUE(engine->GetLaserByFromBRU(ship, out));
    EXPECT_EQ(out, laser);
    EXPECT_FALSE(engine->GetLaserByFromBRU(nullptr, out));
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{"TEngineClass.GetLaserByFromBRU: _bruFrom=nil [mhl]"}));
}
