// What a render unit carries: helper points and universal helpers, dynamic
// positions that follow units, lamps with their glow and light, animations by
// name, sub-meshes from the mesh table and the mesh-table reader.
#include <cstring>
#include <functional>
#include <regex>

#include "BRUFixture.h"
#include "GlowStandIn.h"
#include "RE_TestDevice.h"
#include "TestCamera.h"
#include "core/BaseGameObject.h"
#include "core/GameIniTable.h"
#include "core/GameObjectParams.h"
#include "core/LuaMachine.h"
#include "core/Routines.h"
#include "render/CM_Parser.h"
#include "render/RE_DynamicPosition.h"
#include "render/RE_Engine.h"
#include "render/RE_Helpers.h"
#include "render/RE_KeyAnimation.h"
#include "render/RE_Lamp.h"
#include "render/RE_LuaAdapter.h"
#include "render/RE_Math.h"
#include "render/RE_Multirole.h"
#include "render/RE_RenderEnvironment.h"
#include "render/RE_TextureManager.h"
#include "render/RE_Viewport.h"

namespace {

D3DXMATRIX Translation(float x, float y, float z) {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// A subscriber that counts the messages it gets.
class Listener : public TEngineObject {
public:
    void Message(IEngineObject* s, int32_t m, int32_t p) override {
        ++counts[m];
        TEngineObject::Message(s, m, p);
    }
    std::map<int32_t, int> counts;
};

// A unit that counts its ticks; `Idle` answers idle as the base tick does,
// so that the tick walk passes it by while it has no work.
class Ticks : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(Ticks)
public:
    int ticks = 0;
    void Tick(float ms) override {
        ++ticks;
        TBaseRenderUnit::Tick(ms);
    }
};
ZORV_DEFINE_CLASS(Ticks, TBaseRenderUnit)
class IdleTicks : public Ticks {
    ZORV_ENGINE_CLASS(IdleTicks)
protected:
    TickIdleAnswer TickIdle() const override { return BaseTickIdle(StaticClass()); }
};
ZORV_DEFINE_CLASS(IdleTicks, Ticks)

class Attachments : public BRUFixture {
protected:
    void SetUp() override {
        BRUFixture::SetUp();
        glowTemplate = Loose<GlowStandIn>("fx_simple_lamp");
        FXTemplates().push_back(glowTemplate);
    }
    void TearDown() override {
        FXTemplates().clear();
        BRUFixture::TearDown();
    }
    GlowStandIn* GlowOf(TLampClass* lamp) { return static_cast<GlowStandIn*>(lamp->Glow); }
    GlowStandIn* glowTemplate = nullptr;
};

} // namespace

TEST_F(Attachments, HelpersFollowTheirUnitWithoutItsScale) {
    TBaseRenderUnit* ship = Add("ship");
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 2, 2, 2);
    ship->SetLocalMatrix(scale * Translation(10, 0, 0));
    HelperClass* engine = ship->AddHelper("engine", {1, 0, 0});
    root->SmartTransform(nullptr);
    ASSERT_NE(ship->Helpers, nullptr);
    EXPECT_TRUE(std::regex_match(ship->Helpers->Name, std::regex("ship\\.HC_[0-9A-F]{8}")));
    EXPECT_TRUE(ship->Helpers->Is(bru::DONTCREATECOPY));
    EXPECT_EQ(engine->Name, "engine_" + ObjToHex(engine));
    EXPECT_EQ(engine->HelperName, "engine");
    // A name longer than a text holds in place is named the same way.
    const std::string longName = "a_helper_named_at_some_length";
    HelperClass* far = ship->AddHelper(longName, {0, 0, 0});
    EXPECT_EQ(far->Name, longName + "_" + ObjToHex(far));
    EXPECT_EQ(far->HelperName, longName);
    // So is one too long for the rooms texts are kept in, and each takes the
    // discard's prefix before its name.
    const std::string longest(50, 'n');
    HelperClass* farthest = ship->AddHelper(longest, {0, 0, 0});
    EXPECT_EQ(farthest->Name, longest + "_" + ObjToHex(farthest));
    const std::string farName = far->Name, farthestName = farthest->Name;
    ship->RemoveHelper(longName);
    ship->RemoveHelper(longest);
    root->CleanAndPackChildLists();
    EXPECT_EQ(far->Name, "_deleted_" + farName);
    EXPECT_EQ(farthest->Name, "_deleted_" + farthestName);
    D3DXVECTOR3 p;
    engine->GetPosition(p);
    EXPECT_NEAR(p.x, 11, 1e-5);
    EXPECT_NEAR(p.y, 0, 1e-5);
    ship->GetWHelper("engine", p);
    EXPECT_NEAR(p.x, 11, 1e-5);

    HelperClass* found = nullptr;
    EXPECT_TRUE(ship->GetHelper("ENGINE", found));
    EXPECT_EQ(found, engine);
    ship->RemoveHelper("engine");
    EXPECT_FALSE(ship->GetHelper("engine", found));
    EXPECT_EQ(found, nullptr);
    EXPECT_TRUE(engine->Is(bru::KILLED));

    HelperClass* dock = ship->AddUHelper("dock", {0, 5, 0}, 250);
    EXPECT_EQ(dock->Name, "dock");
    EXPECT_EQ(dock->Radius, 250);
    EXPECT_TRUE(std::regex_match(ship->UHelpers->Name,
                                 std::regex("ship\\.uhelpers_container_[0-9A-F]{8}")));
    HelperClass* byIndex = nullptr;
    EXPECT_TRUE(ship->GetUHelperByIndex(0, byIndex));
    EXPECT_EQ(byIndex, dock);
    EXPECT_FALSE(ship->GetUHelperByIndex(1, byIndex));
    EXPECT_EQ(byIndex, nullptr);
    TBaseRenderUnit* probe = dock;
    EXPECT_TRUE(ship->FindUHelper(probe));
    EXPECT_EQ(probe, dock);
    probe = engine;
    EXPECT_FALSE(ship->FindUHelper(probe));
    EXPECT_EQ(probe, nullptr);

    // The unit answers both helper interfaces with its own helpers.
    void* face = nullptr;
    ASSERT_EQ(ship->QueryInterface(IID_IUHelpers, &face), S_OK);
    EXPECT_TRUE(static_cast<IUHelpers*>(face)->GetUHelper("dock", found));
    EXPECT_EQ(found, dock);
    face = nullptr;
    ASSERT_EQ(ship->QueryInterface(IID_IHelpers, &face), S_OK);
    auto* helpers = static_cast<IHelpers*>(face);
    HelperClass* nose = helpers->AddHelper("nose", {3, 0, 0});
    EXPECT_TRUE(ship->GetHelper("nose", found));
    EXPECT_EQ(found, nose);
    root->SmartTransform(nullptr);
    helpers->GetWHelper("nose", p);
    EXPECT_NEAR(p.x, 13, 1e-5);
    helpers->RemoveHelper("nose");
    EXPECT_FALSE(ship->GetHelper("nose", found));

    // A helper finds its ship and the ship's physics unit.
    ship->Set(bru::SHIP);
    TestPhysics physics;
    ship->SetBPU(&physics);
    TBaseRenderUnit* owner = nullptr;
    EXPECT_TRUE(dock->GetParentShip(owner));
    EXPECT_EQ(owner, ship);
    IBasePhysicsUnit* bpu = nullptr;
    EXPECT_TRUE(dock->GetBPU(bpu));
    EXPECT_EQ(bpu, &physics);
    ship->SetBPU(nullptr);

    // A copy leaves both containers behind.
    TBaseRenderUnit* copy = ship->CreateCopy(ship->ClassType(), root);
    root->AddChild(copy);
    EXPECT_EQ(copy->ChildCount(), 0);
    EXPECT_TRUE(Reports().empty());
}

// A container's turn without scale is kept for the next container with the
// same turn: each container still ends with the matrix made from its own
// unit's, as two units' containers take turns, one unit's turn changes in
// one row alone (a scale along Z) or it moves without turning.
TEST_F(Attachments, EachHelperContainerTakesItsOwnUnitsTurnWithoutScale) {
    TBaseRenderUnit* a = Add("a");
    TBaseRenderUnit* b = Add("b");
    a->AddHelper("p", {1, 2, 3});
    b->AddHelper("p", {-1, 0, 4});
    auto expectOwn = [&](const char* when) {
        for (TBaseRenderUnit* u : {a, b}) {
            D3DXMATRIX unscaled = u->WorldMatrix, want;
            MatrixRemoveScale(unscaled);
            D3DXMatrixMultiply(&want, &u->Helpers->LocalMatrix, &unscaled);
            EXPECT_EQ(std::memcmp(&want, &u->Helpers->WorldMatrix, sizeof want), 0)
                << u->Name << " " << when;
        }
    };
    D3DXMATRIX turn, scale;
    D3DXMatrixRotationY(&turn, 0.4f);
    D3DXMatrixScaling(&scale, 2, 3, 4);
    a->SetLocalMatrix(scale * turn * Translation(1, 2, 3));
    b->SetLocalMatrix(turn);
    root->SmartTransform(nullptr);
    expectOwn("two turns");
    b->SetLocalMatrix(a->LocalMatrix * Translation(5, 5, 5));
    root->SmartTransform(nullptr);
    expectOwn("the same turn, moved");
    b->LocalMatrix._33 *= 2;
    root->SmartTransform(nullptr);
    expectOwn("b scaled along Z");
}

// A unit whose Init notes its parent's world matrix, as a burst placed at a
// helper places itself.
class NotesParentWorld : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(NotesParentWorld)
public:
    void Init(TBaseRenderUnit* parent) override {
        TBaseRenderUnit::Init(parent);
        if (parent) seen = parent->WorldMatrix;
    }
    D3DXMATRIX seen;
};
ZORV_DEFINE_CLASS(NotesParentWorld, TBaseRenderUnit)

// A plain helper's world matrix, which the walk leaves to be worked out when
// it is read, is read with the bits a walk that placed it would have given
// (the full product under the container), through each way of reading it:
// after the walks that defer it, as its unit moved and turned between them;
// as the last walk left it while its unit, or the helper itself, moved since;
// for a unit made under it; and once it left its list. A read of its place
// alone gives the product's last row and leaves the helper to the reads:
// the walks after it do not place it.
TEST_F(Attachments, AHelpersWorldIsReadAsTheLastWalkPlacedIt) {
    D3DXMATRIX turn, scale, tilt;
    D3DXMatrixRotationY(&turn, 0.4f);
    D3DXMatrixRotationX(&tilt, -1.1f);
    D3DXMatrixScaling(&scale, 2, 3, 4);
    auto* owner = new Listener();
    struct Reader {
        const char* name;
        std::function<D3DXMATRIX(HelperClass*)> read;
        // Reads the place alone: the last row's first three cells are compared.
        bool placeOnly = false;
    };
    auto placeOf = [](const D3DXVECTOR3& p) {
        D3DXMATRIX m{};
        m._41 = p.x, m._42 = p.y, m._43 = p.z;
        return m;
    };
    const std::vector<Reader> readers = {
        {"World", [](HelperClass* h) { return h->World(); }},
        {"GetWorldMatrix", [](HelperClass* h) { return h->GetWorldMatrix(); }},
        {"GetPosition, then World",
         [](HelperClass* h) {
             D3DXVECTOR3 p;
             h->GetPosition(p);
             D3DXMATRIX m = h->World();
             m._41 = p.x, m._42 = p.y, m._43 = p.z;
             return m;
         }},
        {"GetPosition",
         [&](HelperClass* h) {
             D3DXVECTOR3 p;
             h->GetPosition(p);
             return placeOf(p);
         },
         true},
        {"a followed position", [&](HelperClass* h) {
             D3DXMATRIX m;
             DynamicPositionClass* pos = DynamicPositionClass::Create(owner, h, "");
             pos->GetMatrix(m);
             return m;
         }}};
    for (const Reader& r : readers) {
        TBaseRenderUnit* ship = Add("ship");
        ship->SetLocalMatrix(scale * turn * Translation(1, 2, 3));
        HelperClass* plain = ship->AddHelper("plain", {4, -5, 6});
        HelperClass* turned = ship->AddHelper("turned", {0, 0, 0});
        turned->SetLocalMatrix(tilt * Translation(-1, 0, 2));
        // The walk's product: the helper's local matrix under the container's.
        auto placed = [&](HelperClass* h) {
            D3DXMATRIX m;
            D3DXMatrixMultiply(&m, &h->LocalMatrix, &ship->Helpers->WorldMatrix);
            return m;
        };
        auto expectRead = [&](HelperClass* h, const D3DXMATRIX& want, const char* when) {
            const D3DXMATRIX got = r.read(h);
            if (r.placeOnly)
                EXPECT_EQ(std::memcmp(&got._41, &want._41, 3 * sizeof(float)), 0)
                    << r.name << ", " << h->HelperName << ", " << when << ": " << got._41;
            else
                EXPECT_EQ(std::memcmp(&got, &want, sizeof want), 0)
                    << r.name << ", " << h->HelperName << ", " << when << ": " << got._41;
        };
        for (int walk = 0; walk < 3; ++walk)
            root->SmartTransform(nullptr);
        ship->SetLocalMatrix(tilt * Translation(-7, 8, 9));
        root->SmartTransform(nullptr);
        const D3DXMATRIX plainThen = placed(plain), turnedThen = placed(turned);
        // The unit moves, and the helper too: until the next walk, a read
        // gives what the walk placed.
        ship->SetLocalMatrix(turn * Translation(30, 0, 0));
        plain->SetPosition({1, 1, 1});
        turned->SetLocalMatrix(Translation(2, 2, 2));
        expectRead(plain, plainThen, "moved since the walk");
        expectRead(turned, turnedThen, "moved since the walk");
        root->SmartTransform(nullptr);
        expectRead(plain, placed(plain), "after the next walk");
        expectRead(turned, placed(turned), "after the next walk");
        // A helper whose matrix was read is placed by the walks after; one
        // whose place alone was read is not.
        ship->SetLocalMatrix(scale * Translation(0, -4, 0));
        root->SmartTransform(nullptr);
        const D3DXMATRIX plainNow = placed(plain);
        EXPECT_EQ(std::memcmp(&plain->WorldMatrix, &plainNow, sizeof plainNow) == 0, !r.placeOnly)
            << r.name;
        expectRead(plain, plainNow, "read before");

        HelperClass* fresh = ship->AddHelper("fresh", {3, 3, 3});
        HelperClass* holder = ship->AddHelper("holder", {0, 1, 0});
        HelperClass* leaving = ship->AddHelper("leaving", {5, 0, 0});
        HelperClass* besideMoved = ship->AddHelper("beside a moved container", {0, 0, 5});
        HelperClass* besideCut = ship->AddHelper("beside a cut container", {0, 5, 0});
        for (int walk = 0; walk < 2; ++walk)
            root->SmartTransform(nullptr);
        ship->SetLocalMatrix(Translation(1, 0, 0));
        root->SmartTransform(nullptr);
        expectRead(fresh, placed(fresh), "never read before");
        const D3DXMATRIX holderThen = placed(holder), leavingThen = placed(leaving),
                         movedThen = placed(besideMoved), cutThen = placed(besideCut);
        // The container's matrix changes outside a walk, or what its
        // children's placing reads of it.
        ship->Helpers->SetWorldPosition({9, 9, 9});
        expectRead(besideMoved, movedThen, "its container moved outside a walk");
        ship->Helpers->Set2(bru::OPT_IDENTITYCHILDREN);
        expectRead(besideCut, cutThen, "its container cut from its matrix");
        ship->Helpers->Reset2(bru::OPT_IDENTITYCHILDREN);
        ship->SetLocalMatrix(Translation(50, 0, 0));
        auto* below = TBaseRenderUnit::New<NotesParentWorld>(holder);
        holder->AddChild(below);
        EXPECT_EQ(std::memcmp(&below->seen, &holderThen, sizeof holderThen), 0) << r.name;
        ship->Helpers->RemoveChild(leaving);
        root->SmartTransform(nullptr);
        expectRead(leaving, leavingThen, "out of its list");
        if (leaving->DiscardBRU()) leaving->Release();
        ship->Kill();
        EndFrame();
    }
    owner->Free();
    DestroyManager().Process();
}

// A position that follows a helper from its making on, as a burst follows the
// helper made where its hit struck, reads the place each walk gives the
// helper, while the walks leave the helper's matrix to be read.
TEST_F(Attachments, APositionFollowingAHelperReadsThePlaceEachWalkGivesIt) {
    auto* owner = new Listener();
    TBaseRenderUnit* ship = Add("ship");
    D3DXMATRIX turn;
    D3DXMatrixRotationY(&turn, 0.4f);
    HelperClass* h = ship->AddHelper("hit", {4, -5, 6});
    DynamicPositionClass* pos = DynamicPositionClass::Create(owner, h, "");
    for (int walk = 0; walk < 4; ++walk) {
        ship->SetLocalMatrix(turn * Translation(10.0f * walk, 2, 3));
        root->SmartTransform(nullptr);
        D3DXMATRIX want;
        D3DXMatrixMultiply(&want, &h->LocalMatrix, &ship->Helpers->WorldMatrix);
        D3DXVECTOR3 p;
        EXPECT_TRUE(pos->GetPosition(p));
        EXPECT_EQ(std::memcmp(&p, &want._41, sizeof p), 0) << walk;
        // The first walk places the new helper; the walks after leave it.
        EXPECT_EQ(std::memcmp(&h->WorldMatrix, &want, sizeof want) == 0, walk == 0) << walk;
    }
    ship->Kill();
    EndFrame();
    owner->Free();
    DestroyManager().Process();
}

TEST_F(Attachments, MissingHelpersAreReportedWhereTheyMustExist) {
    TBaseRenderUnit* ship = Add("ship");
    ship->RemoveHelper("x");
    ship->RemoveUHelper("x");
    D3DXVECTOR3 p{1, 2, 3};
    ship->GetWHelper("x", p); // no container: nothing
    ship->AddHelper("a", {0, 0, 0});
    ship->AddUHelper("b", {0, 0, 0}, 1);
    ship->GetWHelper("x", p);
    ship->GetWUHelper("x", p);
    ship->RemoveHelper("x");
    ship->RemoveUHelper("x");
    const std::string hc = ship->Helpers->Name, uc = ship->UHelpers->Name;
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  "TBaseRenderUnit.RemoveHelper: ship have no helpers [mhl]",
                  "TBaseRenderUnit.RemoveUHelper: ship have no helpers [mhl]",
                  "HelpersContainerClass.GetWHelper: helper not found in container: \"" + hc +
                      "\", helpername: \"x\" [mhl]",
                  "UHelpersContainerClass.GetWUHelper: helper not found in container: \"" + uc +
                      "\", helpername: \"x\" [mhl]",
                  "HelpersContainerClass.RemoveHelper: not GetHelper(_func,helper): x [mhl]",
                  "UHelpersContainerClass.RemoveUHelper: not GetUHelper(_func,uhelper): x [mhl]"}));
}

TEST_F(Attachments, APositionKeepsItsLastValuesAfterItsUnitGoes) {
    TBaseRenderUnit* u = Add("u");
    u->SetLocalMatrix(Translation(5, 0, 0));
    u->SmartTransform(nullptr);
    auto* owner = new Listener();
    auto* watcher = new Listener();
    DynamicPositionClass* pos = DynamicPositionClass::Create(owner, u, "");
    watcher->Subscribe(pos);
    D3DXVECTOR3 v{9, 9, 9};
    EXPECT_FALSE(pos->GetVelocity(v));
    EXPECT_EQ(v, (D3DXVECTOR3{0, 0, 0}));
    EXPECT_FALSE(pos->GetDirection(v));
    EXPECT_EQ(v, (D3DXVECTOR3{1, 0, 0}));
    TEngineObject* vec = nullptr;
    EXPECT_FALSE(pos->GetVelocityVector(vec));

    // A clone answers with the stored values before it is asked anything.
    DynamicPositionClass* clone = pos->Clone(owner);
    u->Kill();
    EndFrame();
    EXPECT_FALSE(pos->GetPosition(v));
    EXPECT_EQ(v, (D3DXVECTOR3{5, 0, 0}));
    TEngineObject* target = u;
    EXPECT_FALSE(pos->GetTarget(target));
    EXPECT_EQ(target, nullptr);
    D3DXMATRIX m;
    EXPECT_FALSE(clone->GetMatrix(m));
    EXPECT_EQ(m._41, 5);
    EXPECT_EQ(watcher->counts[EM_DYNAMIC_TARGET_LOST], 1);

    // With a physics unit: its velocity and third axis.
    TBaseRenderUnit* w = Add("w");
    TestPhysics physics;
    physics.velocity = {3, 0, 0};
    physics.axisZ = {0, 1, 0};
    w->SetBPU(&physics);
    DynamicPositionClass* moving = DynamicPositionClass::Create(owner, w, "");
    EXPECT_TRUE(moving->GetVelocity(v));
    EXPECT_EQ(v, (D3DXVECTOR3{3, 0, 0}));
    EXPECT_TRUE(moving->GetDirection(v));
    EXPECT_EQ(v, (D3DXVECTOR3{0, 1, 0}));
    w->SetBPU(nullptr);

    // A missing helper is reported; the owner going releases its positions.
    ResetErrorRouter();
    DynamicPositionClass::Create(owner, w, "gun");
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "DynamicPositionClass.Init: not [[TBaseRenderUnit, name: \"w\", "
                             "strID: \"\"]].GetHelper(\"gun\",pHelper) [mhl]"}));
    const uint32_t ref = moving->Ref();
    owner->Free();
    EXPECT_TRUE(moving->Queued());
    DestroyManager().Process();
    EXPECT_EQ(ObjectRegistry::Find(ref), nullptr);
    watcher->Free();
}

namespace {
// A helper of a class of its own that answers another place than its
// WorldPlace.
class AsideHelper : public HelperClass {
    ZORV_ENGINE_CLASS(AsideHelper)
public:
    void GetPosition(D3DXVECTOR3& out) override {
        HelperClass::GetPosition(out);
        out.x += 1000;
    }
};
ZORV_DEFINE_CLASS(AsideHelper, HelperClass)
} // namespace

// A position answers the place of what it follows as that unit's own
// GetPosition answers it, bit for bit, whatever it follows and however it
// came to follow it: a helper (whose place a position reads without asking
// its class), a helper of a class of its own, a universal helper, a plain
// unit, a clone of a position of each, and the last place once the unit has
// gone. The ship moves and turns between the asks; the walk leaves the
// helpers' matrices to be read.
TEST_F(Attachments, APositionAnswersThePlaceItsUnitsOwnGetPositionAnswers) {
    auto* owner = new Listener();
    TBaseRenderUnit* ship = Add("ship");
    HelperClass* helper = ship->AddHelper("hit", {4, -5, 6});
    auto* aside = Add<AsideHelper>("aside", ship->Helpers);
    aside->HelperName = "aside";
    aside->SetPosition({1, 2, 3});
    HelperClass* uni = ship->AddUHelper("u", {-2, 7, 1}, 5);
    TBaseRenderUnit* plain = Add("plain", ship);
    plain->SetPosition({0, 3, 0});
    struct Case {
        const char* name;
        TBaseRenderUnit* unit;
        IDynamicTargetPosition* pos;
    };
    std::vector<Case> cases;
    for (auto [name, unit] : {std::pair<const char*, TBaseRenderUnit*>{"helper", helper},
                              {"helper of its own class", aside},
                              {"universal helper", uni},
                              {"plain unit", plain}}) {
        DynamicPositionClass* pos = DynamicPositionClass::Create(owner, unit, "");
        cases.push_back({name, unit, pos});
        cases.push_back({name, unit, pos->Clone(owner)});
    }
    // By the helper's name, the other kind of position.
    DynamicTargetPositionClass* byName = DynamicTargetPositionClass::Create(owner, ship, "hit");
    cases.push_back({"helper by name", helper, byName});
    D3DXMATRIX turn;
    D3DXMatrixRotationY(&turn, 0.4f);
    for (int walk = 0; walk < 3; ++walk) {
        ship->SetLocalMatrix(turn * Translation(10.0f * walk, 2, 3));
        root->SmartTransform(nullptr);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            D3DXVECTOR3 want, got;
            c.unit->GetPosition(want);
            EXPECT_TRUE(c.pos->GetPosition(got));
            EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << walk;
        }
    }
    // The helper of its own class answers aside.
    D3DXVECTOR3 a, h;
    aside->GetPosition(a);
    aside->HelperClass::GetPosition(h);
    EXPECT_EQ(a.x, h.x + 1000);
    // The units go: each position keeps the last place it answered.
    std::vector<D3DXVECTOR3> last;
    for (const Case& c : cases) {
        D3DXVECTOR3 p;
        c.pos->GetPosition(p);
        last.push_back(p);
    }
    ship->Kill();
    EndFrame();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        D3DXVECTOR3 p{0, 0, 0};
        EXPECT_FALSE(cases[i].pos->GetPosition(p));
        EXPECT_EQ(std::memcmp(&p, &last[i], sizeof p), 0);
    }
    byName->Free();
    owner->Free();
    DestroyManager().Process();
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// Each position's face starts a cache line, made among other blocks and
// again in the room of freed ones, and answers as before; its cloneable
// face and its engine object's bytes lie on the line before, and a clone
// made through the cloneable face answers as the position does.
TEST_F(Attachments, APositionsFaceStartsALine) {
    TBaseRenderUnit* u = Add("u");
    u->SetLocalMatrix(Translation(5, 0, 0));
    u->SmartTransform(nullptr);
    for (int round = 0; round < 2; ++round) {
        auto* owner = new Listener();
        std::vector<void*> between;
        for (int i = 0; i < 12; ++i) {
            DynamicPositionClass* pos = DynamicPositionClass::Create(owner, u, "");
            between.push_back(::operator new(size_t(8 + 24 * i)));
            auto* face = static_cast<IDynamicTargetPosition*>(pos);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(face) % kCacheLine, 0u)
                << "round " << round << ", position " << i;
            D3DXVECTOR3 v{0, 0, 0};
            EXPECT_TRUE(face->GetPosition(v));
            EXPECT_EQ(v, (D3DXVECTOR3{5, 0, 0}));
            void* cloneable = nullptr;
            ASSERT_EQ(pos->QueryInterface(IID_ICloneable, &cloneable), S_OK);
            const auto lineOf = [](const void* p) {
                return reinterpret_cast<uintptr_t>(p) / kCacheLine;
            };
            EXPECT_EQ(lineOf(cloneable), lineOf(face) - 1);
            EXPECT_EQ(lineOf(static_cast<TEngineObject*>(pos)), lineOf(face) - 1);
            EXPECT_EQ(lineOf(reinterpret_cast<const char*>(static_cast<TEngineObject*>(pos)) +
                             sizeof(TEngineObject) - 1),
                      lineOf(face) - 1);
            IEngineObject* copy = static_cast<ICloneable*>(cloneable)->Clone();
            auto* copied = KeptCast<DynamicPositionClass>(copy->GetObject());
            ASSERT_NE(copied, nullptr);
            v = {0, 0, 0};
            EXPECT_TRUE(copied->GetPosition(v));
            EXPECT_EQ(v, (D3DXVECTOR3{5, 0, 0}));
            copied->Free();
        }
        owner->Free();
        DestroyManager().Process();
        for (void* b : between)
            ::operator delete(b);
    }
    // A null pointer given to the class's delete frees nothing.
    DynamicPositionClass::operator delete(nullptr, sizeof(DynamicPositionClass));
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(Attachments, ATargetPositionIsMadeOnceByItsHolder) {
    TBaseRenderUnit* a = Add("a");
    HelperClass* gun = a->AddHelper("gun", {0, 0, 2});
    TBaseRenderUnit* b = Add("b");
    auto* owner = new Listener();
    DynamicTargetBRUClass* holder = DynamicTargetBRUClass::Create(owner);
    IDynamicTargetPosition* first = nullptr;
    ASSERT_TRUE(holder->GetPositionInterface(first, owner, a, "gun"));
    TEngineObject* t = nullptr;
    EXPECT_TRUE(first->GetTarget(t));
    EXPECT_EQ(t, gun);
    IDynamicTargetPosition* second = nullptr;
    holder->GetPositionInterface(second, owner, b, "");
    EXPECT_EQ(second, first);
    const uint32_t holderRef = holder->Ref(), posRef = first->GetObject()->Ref();
    owner->Free();
    EXPECT_EQ(ObjectRegistry::Find(posRef), nullptr);
    DestroyManager().Process();
    EXPECT_EQ(ObjectRegistry::Find(holderRef), nullptr);
}

TEST_F(Attachments, LampsWaveBlinkAndColourTheirGlow) {
    TBaseRenderUnit* ship = Add("ship");
    TLampClass* lamp = ship->AddLamp("nav", {1, 2, 3}, 10);
    ASSERT_NE(lamp->Glow, nullptr);
    EXPECT_EQ(lamp->Glow->PParent, lamp);
    EXPECT_EQ(lamp->Glow->FXTemplate, glowTemplate);
    EXPECT_FLOAT_EQ(GlowOf(lamp)->lifetime, 1e10f);
    // Spawned with a cleared descriptor.
    EXPECT_EQ(GlowOf(lamp)->described, 1);
    EXPECT_TRUE(GlowOf(lamp)->cleared);
    EXPECT_TRUE(lamp->Glow->Is(0x200));
    EXPECT_EQ(GlowOf(lamp)->size, 10);
    EXPECT_EQ(lamp->Name, "nav");
    EXPECT_TRUE(lamp->Is(bru::LAMP | bru::PASS1));
    // The first intensity, the lamp's own with its own colour, gives the
    // glow that colour as it is worked out.
    GlowOf(lamp)->colour = 0;
    lamp->SetIntensity(lamp->GetIntensity());
    EXPECT_EQ(GlowOf(lamp)->colour, ScaleColor(0x00FFFFFF, 1.0f));

    lamp->SetSine();
    const float intensity[] = {0.5f, 0, 0.5f, 1};
    const uint32_t colour[] = {0xFF7F7F7F, 0xFF000000, 0xFF7F7F7F, 0xFFFFFFFF};
    for (int i = 0; i < 4; ++i) {
        lamp->Tick(250);
        EXPECT_NEAR(lamp->GetIntensity(), intensity[i], 1e-5) << i;
        EXPECT_EQ(GlowOf(lamp)->colour, colour[i]) << i;
    }

    TLampClass* blink = ship->AddLamp("blink", {0, 0, 0}, 10);
    blink->SetBlink();
    for (int step = 1; step <= 9; ++step) {
        blink->Tick(100);
        if (step != 5) {
            EXPECT_EQ(blink->GetIntensity(), step > 5 ? 1.0f : 0.0f) << step;
        }
    }

    // A colour shows at the next intensity change; static lamps apply it each tick.
    lamp->SetColor(0x00FF0000);
    EXPECT_EQ(GlowOf(lamp)->colour, 0xFFFFFFFFu);
    lamp->SetStatic();
    lamp->SetSine(); // the static bit stays, sine comes first
    lamp->Tick(0);
    lamp->SetBlink();
    lamp->Reset(lamp::BLINK);
    lamp->Tick(0); // static only now
    EXPECT_EQ(GlowOf(lamp)->colour, ScaleColor(0x00FF0000, lamp->GetIntensity()));
    // Each static tick gives the glow the colour again (its own step may
    // have changed it), a new colour or intensity as soon as it is set.
    const float held = lamp->GetIntensity();
    GlowOf(lamp)->colour = 0x12345678;
    lamp->Tick(0);
    EXPECT_EQ(GlowOf(lamp)->colour, ScaleColor(0x00FF0000, held));
    lamp->SetColor(0x000080FF);
    lamp->Tick(0);
    EXPECT_EQ(GlowOf(lamp)->colour, ScaleColor(0x000080FF, held));
    lamp->Color = 0x00FF0000;
    lamp->Tick(0);
    EXPECT_EQ(GlowOf(lamp)->colour, ScaleColor(0x00FF0000, held));
    lamp->Intensity = 0.25f;
    lamp->Tick(0);
    EXPECT_EQ(GlowOf(lamp)->colour, ScaleColor(0x00FF0000, 0.25f));
    lamp->SetIntensity(held);

    // Flicker changes the size once per wave within base size * (1 ± amplitude).
    lamp->SetFlicker(0.5f);
    lamp->SetBaseSize(10);
    lamp->SetPhase(0);
    lamp->Tick(999);
    EXPECT_EQ(GlowOf(lamp)->size, 10);
    lamp->Tick(2);
    EXPECT_GE(GlowOf(lamp)->size, 5);
    EXPECT_LE(GlowOf(lamp)->size, 15);

    // A copy takes colour, sizes and range but not the phase; it draws
    // through its own copy of the glow, its child.
    lamp->SetLightRange(20);
    auto* copy = static_cast<TLampClass*>(lamp->CreateCopy(lamp->ClassType(), ship));
    ship->AddChild(copy);
    EXPECT_EQ(copy->Color, 0x00FF0000u);
    EXPECT_EQ(copy->LightRange, 20);
    EXPECT_EQ(copy->Phase, 0);
    ASSERT_NE(copy->Glow, nullptr);
    EXPECT_NE(copy->Glow, lamp->Glow);
    EXPECT_EQ(copy->Glow->PParent, copy);
    EXPECT_NE(dynamic_cast<GlowStandIn*>(copy->Glow), nullptr);
    copy->SetIntensity(0);
    EXPECT_EQ(GlowOf(copy)->colour, 0xFF000000u);
    EXPECT_NE(GlowOf(lamp)->colour, 0xFF000000u);

    // A glow put in place of another takes the colours from then on; a unit
    // that is no glow takes none.
    TBaseRenderUnit* first = lamp->Glow;
    lamp->Glow = copy->Glow;
    lamp->SetIntensity(1);
    EXPECT_EQ(GlowOf(copy)->colour, 0xFFFF0000u);
    lamp->Glow = ship;
    EXPECT_EQ(lamp->GetGlow(), nullptr);
    lamp->Glow = first;
    lamp->SetIntensity(0);
    EXPECT_EQ(GlowOf(lamp)->colour, 0xFF000000u);
}

// A glow whose colour is a plain field gets its colour stored there, without
// the call; the glow put in the lamp's place, or a new glow in the block of
// the one before, is asked for its field again, and one without a field gets
// the call.
TEST_F(Attachments, ALampStoresItsColourInItsGlowsFieldWhileThatGlowLasts) {
    TBaseRenderUnit* ship = Add("ship");
    TLampClass* lamp = ship->AddLamp("lamp", {0, 0, 0}, 10);
    lamp->SetColor(0x00FF0000);
    auto* field = TBaseRenderUnit::New<FieldGlowStandIn>(lamp);
    auto* other = TBaseRenderUnit::New<FieldGlowStandIn>(lamp);
    TBaseRenderUnit* plain = lamp->Glow;
    ASSERT_NE(dynamic_cast<GlowStandIn*>(plain), nullptr);
    lamp->Glow = field;
    lamp->SetIntensity(1);
    EXPECT_EQ(field->colour, 0xFFFF0000u);
    EXPECT_EQ(field->colourCalls, 0);
    lamp->Glow = other;
    lamp->SetIntensity(0.5f);
    EXPECT_EQ(other->colour, ScaleColor(0x00FF0000, 0.5f));
    EXPECT_EQ(field->colour, 0xFFFF0000u);
    lamp->Glow = plain;
    const int calls = GlowOf(lamp)->colourCalls;
    lamp->SetIntensity(0);
    EXPECT_EQ(GlowOf(lamp)->colour, 0xFF000000u);
    EXPECT_EQ(GlowOf(lamp)->colourCalls, calls + 1);
    EXPECT_EQ(other->colour, ScaleColor(0x00FF0000, 0.5f));
    lamp->Glow = field;
    lamp->SetIntensity(0.25f);
    EXPECT_EQ(field->colour, ScaleColor(0x00FF0000, 0.25f));

    // A glow of another kind made in the place of the one the field was
    // taken from: the same address under another number.
    field->~FieldGlowStandIn();
    auto* placed = new (field) GlowStandIn();
    placed->PParent = lamp;
    placed->Init(lamp);
    lamp->Glow = placed;
    lamp->SetIntensity(1);
    EXPECT_EQ(placed->colourCalls, 1);
    EXPECT_EQ(placed->colour, 0xFFFF0000u);
    lamp->Glow = plain;
    for (TBaseRenderUnit* u :
         {static_cast<TBaseRenderUnit*>(placed), static_cast<TBaseRenderUnit*>(other)})
        if (u->DiscardBRU()) u->Free();
    DestroyManager().Process();
}

// A lamp's walk of the tick tree is its own tick, the phase and the colour as
// a tick gives them, then its children's walk: each child with work is
// ticked, one found quiet is passed by until it is given work, however short
// the list and whether or not all of it is quiet; a life time of the lamp's
// own counts down and kills it.
TEST_F(Attachments, ALampsTreeTickIsItsTickThenItsChildrensWalk) {
    TBaseRenderUnit* ship = Add("ship");
    TLampClass* walked = ship->AddLamp("walked", {0, 0, 0}, 10);
    TLampClass* ticked = ship->AddLamp("ticked", {0, 0, 0}, 10);
    for (TLampClass* l : {walked, ticked}) {
        l->SetColor(0x00FF8000);
        l->SetFrequency(0.7f);
        l->SetSine();
    }
    auto* busy = TBaseRenderUnit::New<Ticks>(walked);
    walked->AddChild(busy);
    for (int i = 0; i < 3; ++i) {
        walked->TickTree(250);
        ticked->Tick(250);
        EXPECT_EQ(walked->Phase, ticked->Phase) << i;
        EXPECT_EQ(GlowOf(walked)->colour, GlowOf(ticked)->colour) << i;
    }
    EXPECT_EQ(busy->ticks, 3);
    walked->SetLifeTime(0.3f);
    walked->TickTree(250);
    EXPECT_FALSE(walked->Is(bru::KILLED));
    walked->TickTree(100);
    EXPECT_TRUE(walked->Is(bru::KILLED));
    EXPECT_EQ(busy->ticks, 5);

    // A lamp without a glow whose children all go quiet.
    auto* bare = TBaseRenderUnit::New<TLampClass>(ship);
    ship->AddChild(bare);
    auto* first = TBaseRenderUnit::New<IdleTicks>(bare);
    bare->AddChild(first);
    auto* second = TBaseRenderUnit::New<IdleTicks>(bare);
    bare->AddChild(second);
    for (int i = 0; i < 3; ++i)
        bare->TickTree(10);
    EXPECT_EQ(first->ticks, 1);
    EXPECT_EQ(second->ticks, 1);
    second->SetLifeTime(100);
    bare->TickTree(10);
    bare->TickTree(10);
    EXPECT_EQ(first->ticks, 1);
    EXPECT_EQ(second->ticks, 3);
    auto* late = TBaseRenderUnit::New<Ticks>(bare);
    bare->AddChild(late);
    bare->TickTree(10);
    EXPECT_EQ(late->ticks, 1);
    EXPECT_EQ(second->ticks, 4);
}

TEST_F(Attachments, LampsLightTheirUnitAndAreListedOnlyWhenLitAndInView) {
    TestCamera camera;
    TViewportClass viewports;
    viewports.AddViewport(nullptr, &camera);
    RenderViewports() = &viewports;
    TBaseRenderUnit* ship = Add("ship");
    TLampClass* lit = ship->AddLamp("lit", {10, 0, 0}, 10);
    lit->SetColor(0x00FF8000);
    lit->SetIntensity(0.5f);
    lit->SetLightRange(4);
    ship->AddLamp("dark", {10, 0, 0}, 10); // range 0: no light
    root->SmartTransform(nullptr);
    ship->ApplyLights(0x4);
    TLightManager& lights = viewports.GetLightManager();
    ASSERT_EQ(lights.LightsInUse(), 1);
    EXPECT_EQ(lights.Light(0).Position, (D3DVECTOR{10, 0, 0}));
    EXPECT_NEAR(lights.Light(0).Diffuse.r, 0.5f, 1e-6);
    EXPECT_NEAR(lights.Light(0).Diffuse.g, 0.5f * 128 / 255, 1e-6);
    EXPECT_EQ(lights.Light(0).Attenuation0, 0.25f);
    EXPECT_EQ(lights.Tag(0), 6);
    ship->ResetLights();

    lit->RenderInList(0, 2);
    EXPECT_EQ(GlowOf(lit)->listed, 0); // pass 1 only
    lit->RenderInList(0, 1);
    EXPECT_EQ(GlowOf(lit)->listed, 1);
    lit->SetIntensity(0.0005f);
    lit->RenderInList(0, 1);
    EXPECT_EQ(GlowOf(lit)->listed, 1);
    lit->SetIntensity(1);
    lit->SetLocalMatrix(Translation(-10, 0, 0)); // behind the camera
    root->SmartTransform(nullptr);
    lit->RenderInList(0, 1);
    EXPECT_EQ(GlowOf(lit)->listed, 1);

    // Following a unit: drawn at its position, the last one once it is gone.
    TBaseRenderUnit* leader = Add("leader");
    leader->SetLocalMatrix(Translation(50, 1, 0));
    root->SmartTransform(nullptr);
    lit->SetLocalMatrix(Translation(10, 0, 0));
    root->SmartTransform(nullptr);
    lit->FollowUnit(leader);
    lit->RenderInList(0, 1);
    D3DXVECTOR3 p;
    lit->GetPosition(p);
    EXPECT_EQ(p, (D3DXVECTOR3{50, 1, 0}));
    RenderViewports() = nullptr;
}

TEST_F(Attachments, PoorEffectsKillNewLampsAndAnimationsAreFoundByKind) {
    CreateGlobalObjects();
    auto* ini = new tGameIniTable("ini", GlobalObjects());
    ini->SetText("poorfx", "1");
    TLampClass* lamp = root->AddLamp("l", {0, 0, 0}, 1);
    EXPECT_TRUE(lamp->Is(bru::KILLED));
    lamp->RenderInList(0, 1);
    EXPECT_EQ(GlowOf(lamp)->listed, 0);
    ini->SetText("poorfx", "0");

    CMTreeClass model;
    model.helpers.resize(1);
    model.helpers[0].name = "still";
    model.lights.resize(1);
    model.lights[0].name = "moving";
    model.lights[0].animationTrack = std::make_unique<CMAnimationTrackStruct>();
    model.lights[0].animationTrack->lastFrame = 30;
    model.lights[0].animationTrack->keyCount = 2;
    model.lights[0].animationTrack->keys.resize(2);
    TBaseRenderUnit* u = Add("u");
    EXPECT_TRUE(u->LoadAnimation(&model, "MOVING"));
    ASSERT_NE(u->KeyAnimation, nullptr);
    IEngineObject* a = u->KeyAnimation;
    EXPECT_FALSE(u->LoadAnimation(&model, "still")); // a helper without a track
    EXPECT_EQ(u->KeyAnimation, a);
    EXPECT_FALSE(u->LoadAnimation(&model, "nothing"));
    EXPECT_EQ(u->KeyAnimation, nullptr);
    EXPECT_FALSE(u->LoadAnimation(nullptr, "moving"));
}

namespace {

// The mesh table in the tree and in Lua, a model with geometry objects.
class MeshTableTest : public RenderResourceTest {
protected:
    void SetUp() override {
        RenderResourceTest::SetUp();
        Lua("function length(t) if type(t) ~= 'table' then return 0 end local n = 0 "
            "for _ in pairs(t) do n = n + 1 end return n end");
        CreateGlobalObjects();
        mesh = new TBaseGameObjectList("mesh", GlobalObjects());
        FXTemplates().push_back(glow = TBaseRenderUnit::New<GlowStandIn>(nullptr));
        glow->Name = "fx_simple_lamp";
        root = TBaseRenderUnit::New<TBaseRenderUnit>(nullptr);
        root->Set(bru::ROOT);
    }
    void TearDown() override {
        FXTemplates().clear();
        if (root->DiscardBRU()) root->Release();
        if (glow->DiscardBRU()) glow->Release();
        DestroyManager().Process();
        RenderResourceTest::TearDown();
    }
    TBaseGameObject* Entry(const std::string& name) { return new TBaseGameObjectList(name, mesh); }
    TBaseGameObject* Flare(TBaseGameObject* entry, const std::string& point,
                           const std::string& mode, const std::string& texture) {
        TBaseGameObject* flares = entry->Find("flares");
        if (!flares) flares = new TBaseGameObjectList("flares", entry);
        auto* f = new TBaseGameObjectList(std::to_string(flares->ChildList()->size()), flares);
        new TGameObjectStringParam("max_point_name", f, point);
        new TGameObjectStringParam("animation", f, mode);
        new TGameObjectStringParam("texture", f, texture);
        new TGameObjectStringParam("texture_interface", f, "");
        new TGameObjectStringParam("size", f, "2");
        new TGameObjectStringParam("frequency", f, "3");
        new TGameObjectStringParam("phase", f, "0.5");
        new TGameObjectStringParam("dynamic", f, "7");
        return f;
    }
    TBaseGameObjectList* mesh = nullptr;
    GlowStandIn* glow = nullptr;
    TBaseRenderUnit* root = nullptr;
};

} // namespace

TEST_F(MeshTableTest, FlaresMakeLampsAndShareTheirTextureByReference) {
    TBaseGameObject* ship = Entry("ship");
    TBaseGameObject* f1 = Flare(ship, "nav1", "SINUS", "lamp.tga");
    Flare(ship, "nav2", "BLINK", "lamp.tga");
    Flare(ship, "nav3", "sinus", "");
    root->AddLampsFromMeshTable(nullptr, "ship");
    ASSERT_EQ(root->ChildCount(), 3);
    auto* l1 = static_cast<TLampClass*>(root->ChildAt(0));
    auto* l2 = static_cast<TLampClass*>(root->ChildAt(1));
    EXPECT_TRUE(l1->Is(lamp::SINE));
    EXPECT_TRUE(l2->Is(lamp::BLINK));
    EXPECT_EQ(l1->Frequency, 3);
    EXPECT_EQ(l1->Phase, 0.5f);
    EXPECT_EQ(l1->LightRange, 7);
    EXPECT_EQ(static_cast<GlowStandIn*>(l1->Glow)->size, 2);
    // The first lamp wrote its texture's reference back; the second reused it.
    IBrelTexture* t = static_cast<GlowStandIn*>(l1->Glow)->texture;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(f1->Get("texture_interface")->stringValue(), ObjToStr(t->GetObject()));
    EXPECT_EQ(static_cast<GlowStandIn*>(l2->Glow)->texture, t);
    // (The sample folder has no textures: the checker's own report comes first.)
    ASSERT_FALSE(Reports().empty());
    EXPECT_EQ(Reports().back(), "Unknown lamp mode: sinus");

    // A forged number is reported, never used as an address.
    ResetErrorRouter();
    TBaseGameObject* other = Entry("other");
    TBaseGameObject* f = Flare(other, "x", "STATIC", "lamp.tga");
    f->Get("texture_interface")->stringUpdate("123456789");
    root->AddLampsFromMeshTable(nullptr, "other");
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_TRUE(Reports()[0].starts_with("Invalid object reference: 123456789"));
    EXPECT_EQ(static_cast<GlowStandIn*>(static_cast<TLampClass*>(root->ChildAt(3))->Glow)->texture,
              nullptr);
}

TEST_F(MeshTableTest, SubMeshesComeFromTheListUpToItsFirstEmptyName) {
    Entry("ship");
    Lua("mesh = { ship = { name = 'ship.cm', path = 'models', adsubobjects = {'a', '', 'b'} },"
        " list = { adsubobjects = {'x', 'y', 'z'} }, none = {} }");
    CMTreeClass model;
    for (const char* n : {"a", "b"}) {
        model.geomObjects.emplace_back();
        model.geomObjects.back().name = n;
        D3DXMatrixTranslation(&model.geomObjects.back().matrix, 1, 2, 3);
    }
    TBaseRenderUnit::AddSubMeshesFromTable(root, "ship", &model);
    ASSERT_EQ(root->ChildCount(), 1);
    auto* a = dynamic_cast<MultiroleBRUClass*>(root->ChildAt(0));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Name, "a");
    EXPECT_TRUE(a->Is(bru::VISIBLE | bru::SELFDRAW));
    EXPECT_EQ(a->LocalMatrix._42, 2);
    EXPECT_EQ(a->PParent, root);

    // A name with a quote cannot break the expression or run as code.
    Lua("pwned = 0");
    TBaseRenderUnit::AddSubMeshesFromTable(root, "x) pwned = 1 --", &model);
    EXPECT_EQ(script_GetVar("pwned"), "0");
    EXPECT_EQ(root->ChildCount(), 1);

    // The reader over one entry.
    new TBaseGameObjectList("list", mesh);
    new TBaseGameObjectList("none", mesh);
    new TGameObjectStringParam("name", mesh->Get("ship"), "ship.cm");
    new TGameObjectStringParam("path", mesh->Get("ship"), "models");
    LuaAdapterClass adapter;
    adapter.SetMesh("ship");
    std::string text;
    ASSERT_TRUE(adapter.GetMeshName(text));
    EXPECT_EQ(text, "ship.cm");
    ASSERT_TRUE(adapter.GetMeshPath(text));
    EXPECT_EQ(text, "models");
    adapter.SetMesh("list");
    int it = 0;
    adapter.FirstSubObject(it);
    std::vector<std::string> names;
    while (adapter.NextSubObject(it, text))
        names.push_back(text);
    EXPECT_EQ(names, (std::vector<std::string>{"x", "y", "z"}));
    adapter.SetMesh("none");
    adapter.FirstSubObject(it);
    EXPECT_FALSE(adapter.NextSubObject(it, text));
    EXPECT_FALSE(adapter.ShowBSpheres());
}
