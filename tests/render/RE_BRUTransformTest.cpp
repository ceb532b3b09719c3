// Render units placed, projected, bounded, turned and clocked: transforms and
// the billboard, screen projection and visibility, bounds cached per render
// frame, spheres and segments, the rotator, key animation, the updater
// manager and the scene unit.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "BRUFixture.h"
#include "TestCamera.h"
#include "render/CM_Parser.h"
#include "render/RE_FrameCounter.h"
#include "render/RE_Helpers.h"
#include "render/RE_KeyAnimation.h"
#include "render/RE_PhysicsUnit.h"
#include "render/RE_RenderPause.h"
#include "render/RE_Rotator.h"
#include "render/RE_Scene.h"
#include "render/RE_UpdaterManager.h"
#include "render/RE_Viewport.h"
#include "support/NearChecks.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

D3DXMATRIX Scaling(float x, float y, float z) {
    D3DXMATRIX m;
    D3DXMatrixScaling(&m, x, y, z);
    return m;
}
D3DXMATRIX Translation(float x, float y, float z) {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}
D3DXVECTOR3 Row(const D3DXMATRIX& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}
using testsupport::ExpectVecNear;

// A unit on a main viewport of 800 x 600 with a test camera at the origin
// looking along +X with Z up.
class PlacedUnits : public BRUFixture {
protected:
    void SetUp() override {
        BRUFixture::SetUp();
        D3DVIEWPORT9 vp{0, 0, 800, 600, 0, 1};
        viewports.AddViewport(&vp, &camera);
        RenderViewports() = &viewports;
    }
    void TearDown() override {
        RenderViewports() = nullptr;
        RenderPauseSource() = nullptr;
        BRUFixture::TearDown();
    }
    TBaseRenderUnit* At(const std::string& name, float x, float y, float z) {
        TBaseRenderUnit* u = Add(name);
        u->SetLocalMatrix(Translation(x, y, z));
        u->SmartTransform(nullptr);
        return u;
    }
    TestCamera camera;
    TViewportClass viewports;
};

// A helper with a transform of its own, which counts its calls.
class CountedTransform : public HelperClass {
    ZORV_ENGINE_CLASS(CountedTransform)
public:
    int calls = 0;
    void SmartTransform(const D3DXMATRIX* parentMatrix) override {
        ++calls;
        HelperClass::SmartTransform(parentMatrix);
    }
};
ZORV_DEFINE_CLASS(CountedTransform, HelperClass)

// A helper with a transform of its own, which asks ahead for its lines,
// noting both in one log shared by its kind.
class AskingAhead : public HelperClass {
    ZORV_ENGINE_CLASS(AskingAhead)
public:
    static std::vector<std::string>& Log() {
        static std::vector<std::string> log;
        return log;
    }
    void PrefetchForOwnTransform() const override { Log().push_back("ask " + Name); }
    void SmartTransform(const D3DXMATRIX* parentMatrix) override {
        Log().push_back("transform " + Name);
        HelperClass::SmartTransform(parentMatrix);
    }
};
ZORV_DEFINE_CLASS(AskingAhead, HelperClass)

// A helper whose class names a transform kind, whose functions note their
// calls in AskingAhead's log beside its class's own transform.
class KindTransform : public HelperClass {
    ZORV_ENGINE_CLASS(KindTransform)
public:
    void SmartTransform(const D3DXMATRIX* parentMatrix) override {
        AskingAhead::Log().push_back("class's transform " + Name);
        HelperClass::SmartTransform(parentMatrix);
    }

protected:
    TransformKindAnswer TransformKind() const override {
        static const uint8_t kind =
            AddTransformKind({[](const TBaseRenderUnit* unit) {
                                  AskingAhead::Log().push_back("kind's ask " + unit->Name);
                              },
                              [](TBaseRenderUnit* unit, const D3DXMATRIX* parentMatrix) {
                                  AskingAhead::Log().push_back("kind's transform " + unit->Name);
                                  unit->TBaseRenderUnit::SmartTransform(parentMatrix);
                              }});
        return {&StaticClass(), kind};
    }
};
ZORV_DEFINE_CLASS(KindTransform, HelperClass)

// Its subclass with a transform of its own, which names no kind.
class KindlessSubclass : public KindTransform {
    ZORV_ENGINE_CLASS(KindlessSubclass)
public:
    void SmartTransform(const D3DXMATRIX* parentMatrix) override {
        AskingAhead::Log().push_back("subclass's transform " + Name);
        HelperClass::SmartTransform(parentMatrix);
    }
};
ZORV_DEFINE_CLASS(KindlessSubclass, KindTransform)

// A unit whose transform does nothing, as a particle's: the walk marks its
// slot still.
class PlacedElsewhere : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(PlacedElsewhere)
public:
    PlacedElsewhere() { TransformsNothing = true; }
    void SmartTransform(const D3DXMATRIX*) override {}
};
ZORV_DEFINE_CLASS(PlacedElsewhere, TBaseRenderUnit)

bool SameBits(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

TEST_F(PlacedUnits, TransformsFollowTheParentUnlessTheOptionCutsThem) {
    TBaseRenderUnit* parent = Add("parent");
    parent->SetLocalMatrix(Translation(10, 0, 0));
    TBaseRenderUnit* child = Add("child", parent);
    child->SetPosition({1, 2, 3});
    root->SmartTransform(nullptr);
    D3DXVECTOR3 p;
    child->GetPosition(p);
    ExpectVecNear(p, {11, 2, 3});

    parent->Set2(bru::OPT_IDENTITYCHILDREN);
    root->SmartTransform(nullptr);
    child->GetPosition(p);
    ExpectVecNear(p, {1, 2, 3});
    child->SetWorldPosition({7, 7, 7});
    EXPECT_EQ(child->GetWorldMatrix()._41, 7);
}

// The walk reads the option of a unit whose children it places from a copy
// of the bit kept beside the child list: every way the option word is
// written, the walk follows the word.
TEST_F(PlacedUnits, EveryWriteOfTheOptionWordTellsTheWalkWhetherTheChildrenFollow) {
    TBaseRenderUnit* parent = Add("parent");
    parent->SetLocalMatrix(Translation(10, 0, 0));
    TBaseRenderUnit* child = Add("child", parent);
    child->SetPosition({1, 2, 3});
    auto childX = [&] {
        root->SmartTransform(nullptr);
        D3DXVECTOR3 p;
        child->GetPosition(p);
        return p.x;
    };
    IFlags2* face = parent;
    const uint32_t bit = static_cast<uint32_t>(bru::OPT_IDENTITYCHILDREN);
    struct Case {
        const char* write;
        std::function<void()> step;
        float x;
    };
    const Case cases[] = {
        {"Set2", [&] { parent->Set2(bru::OPT_IDENTITYCHILDREN); }, 1},
        {"Reset2", [&] { parent->Reset2(bru::OPT_IDENTITYCHILDREN); }, 11},
        {"the face's _Set2", [&] { face->_Set2(bit, 0); }, 1},
        {"another bit set", [&] { parent->Set2(bru::OPT_NOCLIP); }, 1},
        {"the face's _Reset2", [&] { face->_Reset2(bit, 0); }, 11},
        {"the whole word", [&] { parent->SetFlags2(bru::OPT_IDENTITYCHILDREN); }, 1},
        {"Init",
         [&] {
             parent->Init(root);
             parent->SetLocalMatrix(Translation(10, 0, 0));
         },
         11},
    };
    for (const Case& c : cases) {
        c.step();
        EXPECT_EQ(childX(), c.x) << c.write;
    }

    // A copy takes the word, and places its own children by it.
    parent->Set2(bru::OPT_IDENTITYCHILDREN);
    TBaseRenderUnit* copy = parent->CreateCopy(TBaseRenderUnit::StaticClass(), root);
    root->AddChild(copy);
    TBaseRenderUnit* under = Add("under", copy);
    under->SetPosition({1, 2, 3});
    root->SmartTransform(nullptr);
    D3DXVECTOR3 p;
    under->GetPosition(p);
    EXPECT_EQ(p.x, 1);
    copy->Reset2(bru::OPT_IDENTITYCHILDREN);
    root->SmartTransform(nullptr);
    under->GetPosition(p);
    EXPECT_EQ(p.x, 11);
}

// The walk transforms a leaf of a class that transforms through the base
// transform by the product alone; a rotator, the billboard flag or a child
// given to such a leaf later, and a subclass with a transform of its own,
// take the whole transform again.
TEST_F(PlacedUnits, TheWalkGivesEveryUnitWhatItsOwnTransformGives) {
    TBaseRenderUnit* parent = Add("parent");
    D3DXMATRIX turn;
    D3DXMatrixRotationY(&turn, 0.3f);
    parent->SetLocalMatrix(Scaling(2, 2, 2) * turn * Translation(1, -2, 3));
    HelperClass* plain = Add<HelperClass>("plain", parent);
    auto* counted = Add<CountedTransform>("counted", parent);
    HelperClass* rotated = Add<HelperClass>("rotated", parent);
    HelperClass* billboard = Add<HelperClass>("billboard", parent);
    HelperClass* holder = Add<HelperClass>("holder", parent);
    for (HelperClass* h : {plain, static_cast<HelperClass*>(counted), rotated, billboard, holder})
        h->SetLocalMatrix(turn * Translation(4, 5, -6));
    root->SmartTransform(nullptr);
    EXPECT_EQ(counted->calls, 1);

    // Each unit's matrices after a walk, against its own transform run again.
    auto expectOwnTransform = [&](HelperClass* h, const char* what) {
        const D3DXMATRIX world = h->WorldMatrix, board = h->BillboardMatrix();
        h->SmartTransform(&parent->WorldMatrix);
        EXPECT_TRUE(SameBits(world, h->WorldMatrix)) << what;
        EXPECT_TRUE(SameBits(board, h->BillboardMatrix())) << what;
    };

    rotated->GetRotator()->SetAxes(4);
    rotated->GetRotator()->SetSpeedZ(0.2f);
    rotated->Tick(50);
    billboard->Set(bru::BILLBOARD);
    TBaseRenderUnit* child = Add("child", holder);
    child->SetPosition({7, 8, 9});
    plain->LocalMatrix._41 = 10; // written straight into the field
    parent->LocalMatrix._42 = -20;
    root->SmartTransform(nullptr);
    EXPECT_EQ(counted->calls, 2);
    EXPECT_FALSE(SameBits(rotated->WorldMatrix, rotated->LocalMatrix * parent->WorldMatrix));
    EXPECT_TRUE(SameBits(plain->WorldMatrix, plain->LocalMatrix * parent->WorldMatrix));
    EXPECT_TRUE(SameBits(child->WorldMatrix, child->LocalMatrix * holder->WorldMatrix));
    const D3DXMATRIX childWorld = child->WorldMatrix;
    for (HelperClass* h : {plain, rotated, billboard, holder})
        expectOwnTransform(h, h->Name.c_str());
    EXPECT_TRUE(SameBits(childWorld, child->WorldMatrix));
}

// A unit whose children all transform nothing (a lamp and its glow) is
// placed by its parent's walk as a leaf is, with its own transform's bits,
// whether its matrix turns or only places it; a child given to it later is
// transformed by the next walk, and once that child is packed out the list
// is passed by again.
TEST_F(PlacedUnits, AListOfStillChildrenIsPassedByUntilItHoldsAnother) {
    TBaseRenderUnit* parent = Add("parent");
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, 0.4f);
    parent->SetLocalMatrix(turn * Translation(5, 0, 0));
    TBaseRenderUnit* scaled = Add("scaled", parent);
    scaled->SetLocalMatrix(Scaling(1, 2, 1) * Translation(0, 1, 0));
    TBaseRenderUnit* lamp = Add("lamp", parent);
    lamp->SetLocalMatrix(Translation(0, -1, 2));
    for (TBaseRenderUnit* u : {scaled, lamp})
        Add<PlacedElsewhere>("glow", u);
    auto expectOwnProducts = [&](const char* when) {
        for (TBaseRenderUnit* u : {scaled, lamp})
            EXPECT_TRUE(SameBits(u->WorldMatrix, u->LocalMatrix * parent->WorldMatrix))
                << u->Name << " " << when;
    };
    for (const char* walk : {"first walk", "second walk"}) {
        root->SmartTransform(nullptr);
        EXPECT_TRUE(lamp->ChildsBRU.AllStill()) << walk;
        expectOwnProducts(walk);
    }

    TBaseRenderUnit* added = Add("added", lamp);
    added->SetLocalMatrix(Translation(1, 2, 3));
    parent->LocalMatrix._41 = -4;
    root->SmartTransform(nullptr);
    EXPECT_FALSE(lamp->ChildsBRU.AllStill());
    expectOwnProducts("with a child added");
    EXPECT_TRUE(SameBits(added->WorldMatrix, added->LocalMatrix * lamp->WorldMatrix));

    // Killed and packed out at the frame's end: the glow alone again.
    added->Kill();
    EndFrame();
    ASSERT_EQ(ChildNames(lamp), std::vector<std::string>{"glow"});
    parent->LocalMatrix._42 = 3;
    root->SmartTransform(nullptr);
    EXPECT_TRUE(lamp->ChildsBRU.AllStill());
    expectOwnProducts("after the packing");
}

// A unit that its parent's walk placed by the product alone takes its own
// transform again, under the next walk, once its list holds a unit to
// transform: a child added, a placeholder put in a child's slot, and, for a
// unit that another list holds as well, a child added after it went there.
TEST_F(PlacedUnits, APlacedUnitIsTransformedAgainOnceItsListHoldsAUnitToTransform) {
    TBaseRenderUnit* parent = Add("parent");
    D3DXMATRIX turn;
    D3DXMatrixRotationX(&turn, 0.7f);
    parent->SetLocalMatrix(turn * Translation(3, -1, 2));
    TBaseRenderUnit* growing = Add("growing", parent);
    TBaseRenderUnit* emptied = Add("emptied", parent);
    TBaseRenderUnit* moved = Add("moved", parent);
    TBaseRenderUnit* glow = Add<PlacedElsewhere>("glow", emptied);
    for (TBaseRenderUnit* u : {growing, emptied, moved})
        u->SetLocalMatrix(Translation(1, 2, 3));
    for (int walk = 0; walk < 2; ++walk)
        root->SmartTransform(nullptr);

    TBaseRenderUnit* added = Add("added", growing);
    emptied->RemoveChild(glow);
    loose.push_back(glow);
    TBaseRenderUnit* other = Loose("other");
    other->AddChild(moved);
    TBaseRenderUnit* late = Add("late", moved);
    for (TBaseRenderUnit* u : {added, late})
        u->SetLocalMatrix(Translation(-5, 4, 1));
    parent->LocalMatrix._43 = 6;
    root->SmartTransform(nullptr);
    TBaseRenderUnit* placeholder = emptied->ChildAt(0);
    ASSERT_NE(placeholder, glow);
    for (const TBaseRenderUnit* u : {added, placeholder, late})
        EXPECT_TRUE(SameBits(u->WorldMatrix, u->LocalMatrix * u->PParent->WorldMatrix)) << u->Name;
    other->RemoveChild(moved);
}

// A child whose class has a transform of its own asks ahead for its lines
// once a walk, as the child four before it comes up (the list's first four
// children do not ask), and is transformed after; a child of a class that
// transforms through the base asks nothing.
TEST_F(PlacedUnits, AChildAsksAheadForItsTransformAsTheOneFourBeforeItComesUp) {
    TBaseRenderUnit* parent = Add("parent");
    // "a": asking, "p": plain.
    for (const char* name : {"a0", "p1", "a2", "a3", "p4", "a5", "a6"}) {
        if (name[0] == 'p')
            Add<HelperClass>(name, parent);
        else
            Add<AskingAhead>(name, parent)->SetLocalMatrix(Translation(1, 2, 3));
    }
    const std::vector<std::string> once = {"transform a0", "ask a5",       "ask a6",
                                           "transform a2", "transform a3", "transform a5",
                                           "transform a6"};
    for (int walk = 0; walk < 2; ++walk) {
        AskingAhead::Log().clear();
        root->SmartTransform(nullptr);
        EXPECT_EQ(AskingAhead::Log(), once) << walk;
    }
    AskingAhead::Log().clear();
}

// A child of a class that names a transform kind is transformed by the
// kind's functions alone, asked ahead as the one four before it comes up; a
// subclass with a transform of its own that names none, by its own.
TEST_F(PlacedUnits, AClassesTransformKindStandsForItsTransformAndNoSubclasses) {
    TBaseRenderUnit* parent = Add("parent");
    // "k": of the kind's class, "s": of the subclass, "p": plain.
    for (const char* name : {"k0", "p1", "s2", "k3", "p4", "k5", "s6"}) {
        TBaseRenderUnit* u = name[0] == 'p'   ? Add<HelperClass>(name, parent)
                             : name[0] == 'k' ? Add<KindTransform>(name, parent)
                                              : Add<KindlessSubclass>(name, parent);
        u->SetLocalMatrix(Translation(1, 2, 3));
    }
    const std::vector<std::string> once = {"kind's transform k0",     "kind's ask k5",
                                           "subclass's transform s2", "kind's transform k3",
                                           "kind's transform k5",     "subclass's transform s6"};
    for (int walk = 0; walk < 2; ++walk) {
        AskingAhead::Log().clear();
        root->SmartTransform(nullptr);
        EXPECT_EQ(AskingAhead::Log(), once) << walk;
    }
    AskingAhead::Log().clear();
}

// Children that only place themselves take the turn rows their parent's
// walk works out once for its list: every unit ends with the full product's
// bits, under parents whose matrices hold signed zeros, an infinity or a
// NaN, after a child's matrix turns or stops turning between walks, and
// beside siblings that turn, hold children, spin or have a transform of
// their own, in a list longer than the walk looks ahead.
TEST_F(PlacedUnits, PlacedChildrenEndWithTheFullProductsBits) {
    const float inf = std::numeric_limits<float>::infinity();
    D3DXMATRIX turn;
    D3DXMatrixRotationY(&turn, 0.3f);
    std::vector<D3DXMATRIX> parentMatrices = {Scaling(2, 3, 2) * turn * Translation(1, -2, 3),
                                              Translation(-0.0f, 5, 0), Scaling(-1, 1, -1)};
    // Cells of -0 beside +0 and negative ones, an infinity and a NaN.
    parentMatrices[1]._12 = -0.0f, parentMatrices[1]._21 = -0.0f, parentMatrices[1]._14 = -0.0f;
    parentMatrices[2]._32 = inf, parentMatrices[2]._23 = std::nanf("");
    TBaseRenderUnit* parent = Add("parent");
    HelperClass* first = Add<HelperClass>("first", parent);
    HelperClass* turned = Add<HelperClass>("turned", parent);
    HelperClass* second = Add<HelperClass>("second", parent);
    auto* counted = Add<CountedTransform>("counted", parent);
    HelperClass* holder = Add<HelperClass>("holder", parent);
    HelperClass* spun = Add<HelperClass>("spun", parent);
    TBaseRenderUnit* below = Add("below", holder);
    TBaseRenderUnit* deeper = Add("deeper", below);
    first->SetLocalMatrix(Translation(4, -0.0f, 6));
    turned->SetLocalMatrix(turn * Translation(1, 1, 1));
    second->SetLocalMatrix(Translation(-7, 8, 0.5f));
    counted->SetLocalMatrix(Translation(0, 0, -3));
    holder->SetLocalMatrix(Translation(9, 9, -0.0f));
    spun->SetLocalMatrix(Translation(2, 0, 0));
    spun->GetRotator()->SetAxes(4);
    spun->GetRotator()->SetSpeedZ(0.2f);
    spun->Tick(50);
    below->SetLocalMatrix(Translation(1, 2, 3));
    deeper->SetLocalMatrix(turn);
    // A list longer than the walk's look-ahead: placed helpers (a ship's
    // dozens) among others that turn or transform by their own class.
    for (int i = 0; i < 40; ++i) {
        const std::string name = "extra" + std::to_string(i);
        HelperClass* h =
            i % 7 == 3 ? Add<CountedTransform>(name, parent) : Add<HelperClass>(name, parent);
        h->SetLocalMatrix(i % 5 == 2 ? turn * Translation(float(i), 1, 2)
                                     : Translation(1, float(i), -2));
    }

    auto expectFullProducts = [&](const char* when) {
        std::function<void(TBaseRenderUnit*, const D3DXMATRIX&)> check =
            [&](TBaseRenderUnit* u, const D3DXMATRIX& above) {
                D3DXMATRIX want;
                D3DXMatrixMultiply(&want, &u->LocalMatrix, &above);
                if (u->Rotator) u->GetRotator()->Apply(want);
                EXPECT_TRUE(SameBits(want, u->WorldMatrix)) << u->Name << " " << when;
                for (int i = 0; i < u->ChildCount(); ++i)
                    check(u->ChildAt(i), u->WorldMatrix);
            };
        check(parent, root->WorldMatrix);
    };
    for (size_t k = 0; k < parentMatrices.size(); ++k) {
        parent->SetLocalMatrix(parentMatrices[k]);
        root->SmartTransform(nullptr);
        expectFullProducts(("parent " + std::to_string(k)).c_str());
    }
    // Written straight into the fields between walks: the first child turns,
    // the turned one only places itself from now on.
    first->LocalMatrix = turn * Translation(4, 0, 6);
    turned->LocalMatrix = Translation(1, 1, 1);
    below->LocalMatrix._11 = -0.0f;
    root->SmartTransform(nullptr);
    expectFullProducts("after the children's matrices changed");
    EXPECT_EQ(counted->calls, 4);
    for (int i = 3; i < 40; i += 7)
        EXPECT_EQ(static_cast<CountedTransform*>(parent->ChildAt(6 + i))->calls, 4) << i;
}

TEST_F(PlacedUnits, ABillboardKeepsItsScaleAndPositionAndTakesTheCameraTurn) {
    camera.target = {0, 1, 0}; // a camera looking along +Y
    camera.Setup();
    TBaseRenderUnit* u = Add("sun");
    u->Set(bru::BILLBOARD);
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, 0.7f);
    D3DXMATRIX local = Scaling(2, 2, 2) * turn * Translation(5, 6, 7);
    u->SetLocalMatrix(local);
    u->SmartTransform(nullptr);
    D3DXMATRIX expected = Scaling(2, 2, 2) * camera.t.rotation * Translation(5, 6, 7);
    for (int r = 0; r < 4; ++r)
        ExpectVecNear(Row(u->BillboardMatrix(), r), Row(expected, r), 1e-4f);
    EXPECT_NEAR(u->BillboardMatrix()._44, 1, 1e-5f);
    EXPECT_EQ(&u->CalcBillboardMatrix(), &u->BillboardMatrix());

    // Billboards of other turns and scales in between: each keeps its own.
    TBaseRenderUnit* v = Add("star");
    v->Set(bru::BILLBOARD);
    D3DXMatrixRotationX(&turn, -1.2f);
    v->SetLocalMatrix(Scaling(3, 3, 3) * turn * Translation(-1, 0, 4));
    const D3DXMATRIX expectedV = Scaling(3, 3, 3) * camera.t.rotation * Translation(-1, 0, 4);
    for (TBaseRenderUnit* w : {v, u, v, u}) {
        w->SmartTransform(nullptr);
        const D3DXMATRIX& want = w == u ? expected : expectedV;
        for (int r = 0; r < 4; ++r)
            ExpectVecNear(Row(w->BillboardMatrix(), r), Row(want, r), 1e-4f);
    }
}

TEST_F(PlacedUnits, ABillboardsMatrixDoesNotDependOnTheBillboardsMadeBeforeIt) {
    camera.target = {0, 1, 0};
    camera.Setup();
    // More turns than the inverses kept for them, some of them met twice:
    // whatever the order, each billboard gets the bits it got first.
    std::vector<TBaseRenderUnit*> units;
    std::vector<D3DXMATRIX> first;
    for (int i = 0; i < 300; ++i) {
        TBaseRenderUnit* u = Add("board" + std::to_string(i));
        u->Set(bru::BILLBOARD);
        D3DXMATRIX a, b;
        D3DXMatrixRotationY(&a, 0.013f * float(i % 150));
        D3DXMatrixRotationX(&b, 0.7f - 0.011f * float(i % 150));
        const float s = 1 + float(i % 3);
        u->SetLocalMatrix(Scaling(s, s, s) * a * b * Translation(float(i), -2, 0.5f * float(i)));
        u->SmartTransform(nullptr);
        units.push_back(u);
        first.push_back(u->BillboardMatrix());
        const D3DXMATRIX want =
            Scaling(s, s, s) * camera.t.rotation * Translation(float(i), -2, 0.5f * float(i));
        for (int r = 0; r < 4; ++r)
            ExpectVecNear(Row(u->BillboardMatrix(), r), Row(want, r), 1e-3f);
    }
    for (size_t step : {size_t(1), size_t(7), size_t(151)})
        for (size_t k = 0, n = units.size(); k < n; ++k) {
            const size_t i = (n - 1 - k * step % n);
            EXPECT_TRUE(SameBits(units[i]->CalcBillboardMatrix(), first[i])) << i << " " << step;
        }
}

TEST_F(PlacedUnits, ScreenProjectionSizeAndDistance) {
    EXPECT_FLOAT_EQ(root->ScreenSizeFactor({0, 0, 0}, {3, 4, 0}, 2, -5), 6);

    TBaseRenderUnit* ahead = At("ahead", 10, 0, 0);
    D3DXVECTOR4 clip;
    D3DXVECTOR3 screen;
    IRenderCamera* cam = nullptr;
    ahead->ProjectToScreen(clip, &screen, &cam, nullptr, nullptr);
    EXPECT_EQ(cam, &camera);
    EXPECT_NEAR(screen.x, 400, 1e-3);
    EXPECT_NEAR(screen.y, 300, 1e-3);
    EXPECT_GT(clip.w, 0);
    EXPECT_EQ(ahead->GetScreenPos(), screen);
    EXPECT_FLOAT_EQ(ahead->CameraDistance(), 10);
    D3DXMATRIX o;
    ASSERT_TRUE(ahead->OrientToCamera(o));
    ExpectVecNear(Row(o, 2), {1, 0, 0}); // the view axis

    // A unit behind the camera: negative depth and position after UpdateScreenPos.
    TBaseRenderUnit* behind = At("behind", -10, 1, 0);
    behind->UpdateScreenPos();
    EXPECT_LT(behind->GetScreenDepth(), 0);
    EXPECT_LT(behind->GetScreenPos().x, 0);
    ahead->UpdateScreenPos();
    EXPECT_GT(ahead->GetScreenDepth(), 0);
    EXPECT_EQ(ahead->GetScreenPos().z, 0);

    ahead->ConvertWToSC();
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{"TBaseRenderUnit.ConvertWToSC: not supported [mhl]"}));
}

TEST_F(PlacedUnits, OnScreenWhileTheBoundingSphereTouchesTheViewFrustum) {
    // 800 x 600 with a vertical field of view of 60 degrees: the sides lie
    // atan(tan(30) * 4 / 3) = 37.6 degrees off the view axis.
    struct Case {
        const char* name;
        float side, up; // degrees off the view axis, at 100 units ahead
        float radius;
        bool onScreen;
    };
    const Case cases[] = {
        {"ahead", 0, 0, 1, true},
        {"near the right side", 31, 0, 0.5f, true},
        {"near the left side", -31, 0, 0.5f, true},
        {"near the top", 0, 28, 0.5f, true},
        {"near the bottom", 0, -28, 0.5f, true},
        {"beyond the right side", 40, 0, 0.5f, false},
        {"beyond the top", 0, 33, 0.5f, false},
        {"beyond the side, its sphere in view", 40, 0, 10, true},
        {"far to the side", 56, 0, 1, false},
        {"behind", 180, 0, 1, false},
        {"camera inside", 150, 31, 200, true}, // whatever the angles
    };
    for (const Case& c : cases) {
        const float a = c.side * kPi / 180, e = c.up * kPi / 180;
        // The camera looks along +X with Z up; +Y is to the right.
        TBaseRenderUnit* u = At(c.name, 100 * std::cos(e) * std::cos(a),
                                100 * std::cos(e) * std::sin(a), 100 * std::sin(e));
        u->Radius = c.radius;
        EXPECT_EQ(u->IsOnScreen(), c.onScreen) << c.name;
    }
    TBaseRenderUnit* behind = root->FindChildBRU("behind");
    EXPECT_EQ(behind->ScreenDepth, -1);
    EXPECT_EQ(behind->ScreenPos.z, -1);

    // Straight above the camera: not on screen, ScreenPos untouched.
    TBaseRenderUnit* above = At("above", 0, 0, 50);
    above->ScreenPos = {1, 2, 3};
    EXPECT_FALSE(above->IsOnScreen());
    EXPECT_EQ(above->ScreenPos, (D3DXVECTOR3{1, 2, 3}));
}

TEST_F(PlacedUnits, SphericalCoordsAtTheCameraItselfAreFalseAndZero) {
    TBaseRenderUnit* u = At("u", 0, 0, 0);
    float as = 9, ac = 9, es = 9, d = 9, az = 9, el = 9;
    D3DXMATRIX view;
    camera.GetViewMatrix(view);
    EXPECT_FALSE(u->GetSphericalCoords(view, as, ac, es, d, &az, &el));
    EXPECT_EQ(as, 0);
    EXPECT_EQ(ac, 0);
    EXPECT_EQ(es, 0);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(az, 0);
    EXPECT_EQ(el, 0);
    EXPECT_FALSE(u->IsOnScreen());

    TBaseRenderUnit* ahead = At("ahead", 0, 10, 0); // to the camera's left
    ASSERT_TRUE(ahead->GetSphericalCoords(view, as, ac, es, d, &az, &el));
    EXPECT_FLOAT_EQ(d, 10);
    EXPECT_NEAR(es, 0, 1e-6);
    EXPECT_NEAR(std::fabs(ac), 1, 1e-6);
}

// The on-screen test asks GetSphericalCoords's answer without its angles:
// near the vertical, near the eye and past the bounds of its shortcut, for
// infinite and undefined places, the answer is the same.
TEST_F(PlacedUnits, TheSphericalAnswerWithoutTheAnglesIsGetSphericalCoordssOwn) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    std::vector<D3DXVECTOR3> places = {{inf, 0, 0}, {0, inf, 0}, {inf, inf, 0}, {nan, 0, 0},
                                       {0, nan, 1}, {0, 0, 0},   {0, -inf, 0}};
    for (float sine : {0.0f, 0.5f, 0.89f, 0.9f, 0.9001f, 0.99f, 0.9999f, 0.999999f, 1.0f})
        for (float d : {1e-6f, 5e-6f, 1e-5f, 1.2e-5f, 2e-5f, 5e-5f, 1e-4f, 1.0f, 1e30f})
            for (float sign : {1.0f, -1.0f}) {
                const float across = std::sqrt(std::max(0.0f, 1 - sine * sine)) * d;
                places.push_back({across * 0.6f, sign * sine * d, across * 0.8f});
            }
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    int n = 0;
    for (const D3DXVECTOR3& v : places) {
        TBaseRenderUnit* u = At("u" + std::to_string(n++), v.x, v.y, v.z);
        D3DXVECTOR3 p;
        u->GetPosition(p);
        float as, ac, es, d;
        EXPECT_EQ(TBaseRenderUnit::HasSphericalCoords(p),
                  u->GetSphericalCoords(identity, as, ac, es, d, nullptr, nullptr))
            << v.x << " " << v.y << " " << v.z;
    }
}

TEST_F(BRUFixture, BoundsAreComputedOncePerRenderFrame) {
    TBaseRenderUnit* u = Add("u");
    u->SetLocalMatrix(Scaling(2, 1, 1));
    float r = 0;
    u->GetBounds(nullptr, nullptr, &r);
    EXPECT_NEAR(r, 2 * std::sqrt(3.0f), 1e-6);
    EXPECT_NEAR(r, 3.4641016f, 1e-6);
    u->SetLocalMatrix(Scaling(1, 2, 1));
    u->GetBounds(nullptr, nullptr, &r);
    EXPECT_NEAR(r, 3.4641016f, 1e-6); // the same render frame
    RenderFrameCounter().NextFrame();
    u->GetBounds(nullptr, nullptr, &r);
    EXPECT_NEAR(r, 1.7320508f, 1e-6); // only the x scale counts

    // The spheres take the largest scale: twice the unit's own world radius.
    u->RenderedMatrix = Scaling(1, 2, 1);
    BRUSphereStruct* s = u->GetBoundingSphere();
    EXPECT_NEAR(s->radius, std::sqrt(3.0f), 1e-6);
    EXPECT_NEAR(s->worldRadius, 2 * std::sqrt(3.0f), 1e-6);
    EXPECT_EQ(s->name, "u");
    EXPECT_EQ(u->GetBoundingSphere(), s);

    // A unit never drawn has the world centre of the identity matrix.
    D3DXVECTOR3 c{9, 9, 9};
    TBaseRenderUnit* fresh = Add("fresh");
    fresh->SetLocalMatrix(Translation(4, 0, 0));
    fresh->SmartTransform(nullptr);
    fresh->GetBounds(nullptr, &c, nullptr);
    EXPECT_EQ(c, (D3DXVECTOR3{0, 0, 0}));
}

TEST_F(BRUFixture, SpheresTakeTheirCollisionRadiusFromThePhysicsOnce) {
    TBaseRenderUnit* u = Add("u");
    auto* physics = new TestPhysics();
    u->SetBPU(physics);
    u->AddExtraSphere({1, 0, 0}, 2, 0);
    u->AddExtraSphere({0, 0, 0}, 1, 7);
    u->UpdateSpheres(Translation(10, 0, 0));
    auto& spheres = *u->GetCollisionSpheres();
    ExpectVecNear(spheres[0].worldCentre, {11, 0, 0});
    EXPECT_FLOAT_EQ(spheres[0].collisionRadius, 1.5f * 2);
    EXPECT_FLOAT_EQ(spheres[1].collisionRadius, 7); // already set
    physics->distance = 4;
    u->UpdateSpheres(Scaling(3, 3, 3));
    EXPECT_FLOAT_EQ(spheres[0].worldRadius, 6);
    EXPECT_FLOAT_EQ(spheres[0].collisionRadius, 3); // computed once, kept
    u->SetBPU(nullptr);
    physics->Free();
}

// The spheres placed together take the scale of the matrix worked out once:
// each ends as the sphere's own transform by that matrix leaves it, with the
// longest row first, second or third, and for matrices in turn.
TEST_F(BRUFixture, UpdatedSpheresEndAsEachOnesOwnTransform) {
    TBaseRenderUnit* u = Add("u");
    u->AddExtraSphere({1, 0, 0}, 2, 5);
    u->AddExtraSphere({0, -3, 0.5f}, 0.25f, 7);
    D3DXMATRIX turn;
    const D3DXVECTOR3 axis(0.4f, -1.2f, 0.9f);
    D3DXMatrixRotationAxis(&turn, &axis, 0.7f);
    const D3DXMATRIX matrices[] = {Scaling(3, 1, 0.5f) * turn * Translation(1, 2, 3),
                                   Scaling(0.5f, 4, 1) * turn, Scaling(1, 0.25f, 6) * turn,
                                   Translation(-4, 0, 9)};
    for (const D3DXMATRIX& m : matrices) {
        u->UpdateSpheres(m);
        auto expectOwn = [&](const BRUSphereStruct& placed, const std::string& what) {
            BRUSphereStruct own = placed;
            u->TransformSphere(own, m);
            EXPECT_EQ(placed.worldRadius, own.worldRadius) << what << ", row 1 " << m._11;
            EXPECT_EQ(placed.worldCentre, own.worldCentre) << what << ", row 1 " << m._11;
        };
        expectOwn(*u->GetBoundingSphere(), "main");
        const std::vector<BRUSphereStruct>& spheres = *u->GetCollisionSpheres();
        for (size_t i = 0; i < spheres.size(); ++i)
            expectOwn(spheres[i], "extra " + std::to_string(i));
    }
}

// A sphere's world centre is the matrix's D3DXVec3TransformCoord of its
// centre, bit for bit: with signed zeros, a fourth column that gives w 0 or
// a negative w, values near the float's limits, an infinity and a NaN.
TEST_F(BRUFixture, ASpheresWorldCentreIsTheTransformOfItsCentreBitForBit) {
    TBaseRenderUnit* u = Add("u");
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float big = 3e38f, tiny = 1e-40f;
    D3DXMATRIX turn;
    const D3DXVECTOR3 axis(0.4f, -1.2f, 0.9f);
    D3DXMatrixRotationAxis(&turn, &axis, 0.7f);
    D3DXMATRIX projective = turn * Translation(1e-7f, -3, 1e6f);
    projective._14 = 0.25f, projective._24 = -1.5f, projective._34 = 1e-3f, projective._44 = -2;
    D3DXMATRIX flat = Scaling(1, 1, 1);
    flat._44 = 0; // w is the point's own 0 for every point
    D3DXMATRIX negativeZeros = Scaling(-0.0f, 1, -1);
    negativeZeros._41 = -0.0f, negativeZeros._42 = -0.0f;
    D3DXMATRIX odd = Translation(big, -tiny, inf);
    odd._11 = big, odd._22 = nan, odd._33 = tiny;
    const D3DXMATRIX matrices[] = {turn * Translation(1, 2, 3), projective, flat, negativeZeros,
                                   odd};
    const D3DXVECTOR3 centres[] = {{0, 0, 0},      {-0.0f, 0, -0.0f}, {1, -2, 0.5f},
                                   {1e20f, -3, 7}, {big, big, -big},  {tiny, -tiny, 0}};
    for (const D3DXMATRIX& m : matrices)
        for (const D3DXVECTOR3& c : centres) {
            BRUSphereStruct s;
            s.centre = c;
            u->TransformSphere(s, m);
            D3DXVECTOR3 expected;
            D3DXVec3TransformCoord(&expected, &c, &m);
            EXPECT_EQ(std::memcmp(&s.worldCentre, &expected, sizeof expected), 0)
                << "matrix 4,4 " << m._44 << ", centre " << c.x << " " << c.y << " " << c.z << ": "
                << s.worldCentre.x << " " << s.worldCentre.y << " " << s.worldCentre.z
                << " against " << expected.x << " " << expected.y << " " << expected.z;
        }
}

// The clip position of a unit's projection is D3DXVec4Transform's of the
// origin through (world · view) · projection, bit for bit: the first three
// rows' zero terms keep a NaN, an infinity, an overflow of finite values and
// the signs of zeros, also where the last row alone holds a negative zero.
TEST_F(BRUFixture, AUnitsClipPositionIsTheOriginsTransformBitForBit) {
    TBaseRenderUnit* u = Add("u");
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    D3DXMATRIX view, proj;
    const D3DXVECTOR3 eye(3, -2, 7), at(0, 1, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&proj, 0.9f, 4.0f / 3.0f, 0.5f, 5000);
    D3DXMATRIX turn;
    const D3DXVECTOR3 axis(0.4f, -1.2f, 0.9f);
    D3DXMatrixRotationAxis(&turn, &axis, 0.7f);
    D3DXMATRIX withNan = turn * Translation(1, 2, 3), withInf = turn, zeros = Scaling(0, 0, 0);
    withNan._12 = nan;
    withInf._23 = -inf;
    zeros._41 = -0.0f, zeros._42 = -0.0f, zeros._43 = -0.0f;
    // Values far below the float's limit whose products reach it.
    const D3DXMATRIX big = Scaling(1e13f, 1e13f, 1e13f);
    // A first column of negative zeros: the last row's first lane is a
    // negative zero when that row is positive, while the turned rows' lanes
    // are zeros of both signs.
    D3DXMATRIX negativeZeros = Scaling(1, 1, 1);
    negativeZeros._11 = negativeZeros._21 = negativeZeros._31 = negativeZeros._41 = -0.0f;
    const D3DXMATRIX worlds[] = {turn * Translation(1e4f, -3, 0.25f),
                                 turn * Translation(1, 2, 3),
                                 withNan,
                                 withInf,
                                 zeros,
                                 Scaling(-0.0f, -0.0f, -0.0f),
                                 big * turn * Translation(1, 2, 3)};
    const D3DXMATRIX views[] = {view, Scaling(1, 1, 1), big * view};
    const D3DXMATRIX projs[] = {proj, Scaling(-0.0f, -0.0f, 1), Translation(0, 0, -0.0f),
                                negativeZeros, big * proj};
    for (const D3DXMATRIX& w : worlds)
        for (const D3DXMATRIX& v : views)
            for (const D3DXMATRIX& p : projs) {
                u->WorldMatrix = w;
                D3DXVECTOR4 clip;
                u->ProjectThrough(v, p, clip);
                D3DXMATRIX m;
                D3DXMatrixMultiply(&m, &w, &v);
                D3DXMatrixMultiply(&m, &m, &p);
                const D3DXVECTOR4 origin(0, 0, 0, 1);
                D3DXVECTOR4 expected;
                D3DXVec4Transform(&expected, &origin, &m);
                EXPECT_EQ(std::memcmp(&clip, &expected, sizeof expected), 0)
                    << "world 1,2 " << w._12 << " 2,3 " << w._23 << " 4,1 " << w._41
                    << ", view 1,1 " << v._11 << ", proj 1,1 " << p._11 << " 2,1 " << p._21 << ": "
                    << clip.x << " " << clip.y << " " << clip.z << " " << clip.w << " against "
                    << expected.x << " " << expected.y << " " << expected.z << " " << expected.w;
            }
}

TEST_F(BRUFixture, ASegmentHitsTheUnitOnlyThroughItsSpheres) {
    TBaseRenderUnit* u = Add("u"); // main sphere: radius √3 at the origin
    EXPECT_TRUE(u->IntersectSegment({-5, 0, 0}, {5, 0, 0}));
    EXPECT_FALSE(u->IntersectSegment({-5, 3, 0}, {5, 3, 0}));
    u->AddExtraSphere({0, 1, 0}, 0.5f, 0);
    u->UpdateSpheres(u->RenderedMatrix);
    // Crosses the main sphere but no extra sphere.
    EXPECT_FALSE(u->IntersectSegment({-5, -1, 0}, {5, -1, 0}));
    EXPECT_TRUE(u->IntersectSegment({-5, 1, 0}, {5, 1, 0}));
}

TEST_F(BRUFixture, ARotatorTurnsItsUnitAboutTheLastAxisItApplies) {
    TBaseRenderUnit* u = Add("u");
    u->SetLocalMatrix(Translation(3, 4, 5));
    RotatorClass* r = u->GetRotator();
    EXPECT_EQ(u->GetRotator(), r);
    r->SetAxes(4);
    r->SetSpeedZ(0.2f);
    for (int i = 0; i < 25; ++i)
        u->Tick(50);
    EXPECT_NEAR(r->AngleZ, kPi / 2, 1e-5);
    u->SmartTransform(nullptr);
    ExpectVecNear(Row(u->WorldMatrix, 0), {0, 1, 0});
    ExpectVecNear(Row(u->WorldMatrix, 3), {3, 4, 5});

    // X and Z set: only Z shows; the copy keeps X, Y, Z but not the free axis.
    r->SetAxes(5);
    r->SetSpeedX(0.25f);
    r->SetSpeedAxis(1);
    r->SetAxis({1, 1, 0});
    for (int i = 0; i < 5; ++i)
        u->Tick(100);
    u->SmartTransform(nullptr);
    D3DXMATRIX z;
    D3DXMatrixRotationZ(&z, r->AngleZ);
    for (int i = 0; i < 3; ++i)
        ExpectVecNear(Row(u->WorldMatrix, i), Row(z, i));
    EXPECT_NEAR(r->AngleX, kPi / 4, 1e-5);

    TBaseRenderUnit* copy = u->CreateCopy(u->ClassType(), root);
    root->AddChild(copy);
    RotatorClass* rc = copy->GetRotator();
    EXPECT_NE(rc, r);
    EXPECT_EQ(rc->Axes, 5);
    EXPECT_EQ(rc->AngleZ, r->AngleZ);
    EXPECT_EQ(rc->SpeedX, r->SpeedX);
    EXPECT_EQ(rc->SpeedAxis, 0);
    EXPECT_EQ(rc->Axis, (D3DXVECTOR3{0, 0, 1}));

    // A negative speed wraps into [0, 2π]; the option word advances every axis
    // but Apply uses only the bits.
    r->SetAxes(0);
    r->SetSpeedY(-1);
    u->Set2(bru::OPT_ROTATEALL);
    u->Tick(100);
    EXPECT_GT(r->AngleY, 0);
    EXPECT_LE(r->AngleY, 2 * kPi);
    u->SmartTransform(nullptr);
    EXPECT_EQ(u->WorldMatrix, u->LocalMatrix);
}

TEST_F(BRUFixture, KeyAnimationWritesTheKeyOfTheCurrentPhase) {
    CMAnimationTrackStruct track;
    track.firstFrame = 10;
    track.lastFrame = 40;
    track.keyCount = 11;
    track.keys.resize(11);
    for (int i = 0; i < 11; ++i)
        D3DXMatrixTranslation(&track.keys[i].matrix, float(i), 0, 0);
    TBaseRenderUnit* u = Add("u");
    SimpleKeyAnimationClass* a = SimpleKeyAnimationClass::Init(u, "u");
    EXPECT_TRUE(UpdaterManager().KeyAnimations->IsClient(a));
    EXPECT_FALSE(a->SetTrack(nullptr));
    ASSERT_TRUE(a->SetTrack(&track));
    EXPECT_EQ(a->GetLength(), 30);
    a->Step(500);
    EXPECT_EQ(a->GetCurrentKey(), 5);
    EXPECT_EQ(u->LocalMatrix._41, 5);
    a->Step(500);
    EXPECT_EQ(a->GetCurrentKey(), 0);
    RenderPauseSource() = [] { return true; };
    a->Step(300);
    EXPECT_EQ(a->GetCurrentKey(), 0);
    RenderPauseSource() = nullptr;

    // The updater manager runs it once per tick with the whole time.
    int steps = 0;
    UpdaterManager().Update(700, steps);
    EXPECT_EQ(a->GetCurrentKey(), 7);

    // Flag 1: the inverse key at the carrier's own position; flag 4: the carrier stays.
    a->SetFlags(1);
    u->SetLocalMatrix(Translation(0, 9, 0));
    D3DXMATRIX m;
    ASSERT_TRUE(a->GetMatrix(m));
    EXPECT_EQ(Row(m, 3), (D3DXVECTOR3{0, 9, 0}));
    a->SetFlags(4);
    a->Step(100);
    EXPECT_EQ(u->LocalMatrix._42, 9);

    // A track of duration 0 shows key 0; a track without keys reads none.
    CMAnimationTrackStruct still;
    still.keyCount = 1;
    still.keys.resize(1);
    a->SetTrack(&still);
    a->Step(20);
    EXPECT_EQ(a->GetCurrentKey(), 0);
    CMAnimationTrackStruct empty;
    empty.lastFrame = 30;
    a->SetTrack(&empty);
    a->Step(20);
    EXPECT_FALSE(a->GetMatrix(m));
    EXPECT_EQ(Reports().size(), 1u);

    // Copied with the unit, onto the copy.
    a->SetTrack(&track);
    u->KeyAnimation = a;
    TBaseRenderUnit* copy = u->CreateCopy(u->ClassType(), root);
    root->AddChild(copy);
    ASSERT_NE(copy->KeyAnimation, nullptr);
    auto* ca = static_cast<SimpleKeyAnimationClass*>(copy->KeyAnimation->GetObject());
    EXPECT_EQ(ca->GetLength(), 30);
    EXPECT_EQ(ca->Time(), 0);
}

TEST_F(BRUFixture, TheUpdaterManagerStepsGroupsAndTicksVisibleScenes) {
    struct General : TEngineObject, IUpdatableInterface {
        int32_t QueryInterface(const TGUID& iid, void** out) override {
            if (iid == IID_IUpdatableInterface) {
                *out = static_cast<IUpdatableInterface*>(this);
                return S_OK;
            }
            return TEngineObject::QueryInterface(iid, out);
        }
        void Tick(float ms) override { steps.push_back(ms); }
        void PostTick() override {}
        std::vector<float> steps;
    };
    auto* mp = new UpdaterManagerClass();
    UpdaterManagerClass& manager = *mp;
    auto* g = new General();
    manager.AddClient(g);
    EXPECT_TRUE(manager.General->IsClient(g));

    SceneClass* scene = Add<SceneClass>("scene");
    EXPECT_TRUE(scene->Is(bru::ROOT));
    EXPECT_TRUE(UpdaterManager().Scenes->IsClient(scene));
    UpdaterManager().RemoveClient(scene);
    manager.AddClient(scene);
    EXPECT_TRUE(manager.Scenes->IsClient(scene));
    TBaseRenderUnit* member = Add("member", scene);
    member->SetLifeTime(1);

    int steps = 0;
    manager.Update(45, steps); // the scene was never transformed
    EXPECT_EQ(g->steps, (std::vector<float>{20, 20}));
    EXPECT_EQ(manager.General->Remainder(), 5);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(member->LifeLeft, 1);

    scene->SmartTransform(nullptr);
    manager.Update(45, steps); // the same render frame: not yet
    EXPECT_EQ(member->LifeLeft, 1);
    RenderFrameCounter().NextFrame();
    manager.Update(45, steps);
    EXPECT_FLOAT_EQ(member->LifeLeft, 1 - 0.045f);
    RenderFrameCounter().NextFrame();
    manager.Update(45, steps); // not transformed for the last frame
    EXPECT_FLOAT_EQ(member->LifeLeft, 1 - 0.045f);
    scene->SmartTransform(nullptr);
    RenderFrameCounter().NextFrame();
    RenderPauseSource() = [] { return true; };
    manager.Update(45, steps); // paused
    RenderPauseSource() = nullptr;
    EXPECT_FLOAT_EQ(member->LifeLeft, 1 - 0.045f);

    // Never released by the clean-up, never copied.
    scene->Kill();
    EndFrame();
    EXPECT_EQ(root->FindChildBRU("scene"), nullptr);
    EXPECT_FALSE(scene->Queued());
    EXPECT_EQ(scene->CreateCopy(scene->ClassType(), root), nullptr);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"SceneClass.CreateCopy: not supported [mhl]"}));
    manager.RemoveClient(scene);
    manager.RemoveClient(g);
    g->Free();
    scene->Free();
    mp->Free();
}
