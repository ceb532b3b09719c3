// The particle effect: its colour, size and motion over its life, frame
// animation, the camera-distance fade, what it hands to the sprite
// renderers, the pool it comes from; the record pools.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "FXSceneFixture.h"

extern "C" {
#include <lua.h>
}

#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "effects/FX_LuaFunctions.h"
#include "platform/win/Memory.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_Math.h"
#include "render/RE_RenderObject.h"
#include "render/RE_Rotator.h"
#include "support/MessageWatcher.h"

namespace {

bool Alive(uint32_t ref) {
    return ObjectRegistry::Find(ref) != nullptr;
}

// The camera at the origin, looking along the diagonal of the XY plane with
// +Z up.
void LookAlongTheDiagonal(TestCamera& camera) {
    camera.pos = {0, 0, 0};
    camera.target = {1, 1, 0};
    camera.up = {0, 0, 1};
    camera.Setup();
}

using testsupport::MessageWatcher;

// One life of a pooled particle before the one a test looks at: a copy of
// the template `from` lives `change` and is killed.
struct LastLife {
    const char* life;
    const char* from;
    std::function<void(FXParticleClass*)> change;
};

class ParticleTest : public FXSceneFixture {
protected:
    // For each case, the case's life and then the next hand-out of "p", which
    // must be the same unit, given to `check` and killed in turn.
    void CheckEachNextLife(const std::vector<LastLife>& cases,
                           const std::function<void(FXParticleClass*)>& check) {
        for (const LastLife& c : cases) {
            SCOPED_TRACE(c.life);
            FXParticleClass* last = Spawn(c.from);
            ASSERT_NE(last, nullptr);
            ASSERT_NE(last->PoolSlot, nullptr);
            c.change(last);
            last->Kill();
            EndFrame();
            FXParticleClass* next = Spawn("p");
            ASSERT_EQ(next, last) << "the pool hands out the unit it took back last";
            check(next);
            next->Kill();
            EndFrame();
        }
    }
};

} // namespace

TEST_F(ParticleTest, ColoursFollowTheLifeLeftOrTheRampAndTheEndKillsTheParticle) {
    LoadFx("{ p = { type = 'particle', id = 'p' } }");
    struct Case {
        uint32_t start, end;
        float life;
        int steps;
        uint32_t expected;
    };
    // Equal colours scale the RGB by the life left times the end alpha;
    // different ones interpolate by the life used.
    for (const Case& c :
         {Case{0xFFC96533, 0xFFC96533, 2, 1, 0xFF964B26},
          Case{0x80C96533, 0x80C96533, 2, 1,
               ScaleColor(0x80C96533, 0.75f * ColorAlpha(0x80C96533))},
          Case{0xFF000000, 0x00FFFFFF, 2, 1, LerpColor(0xFF000000, 0x00FFFFFF, 0.25f)},
          Case{0xFF000000, 0x00FFFFFF, 2, 3, LerpColor(0xFF000000, 0x00FFFFFF, 0.75f)}}) {
        SCOPED_TRACE(c.steps);
        FXParticleClass* p = Spawn("p");
        ASSERT_NE(p, nullptr);
        p->SetColor(c.start);
        p->SetEndColor(c.end);
        p->SetLifetime(c.life);
        for (int i = 0; i < c.steps; ++i)
            p->Tick(500);
        EXPECT_EQ(p->CurrentColor, c.expected);
        EXPECT_FALSE(p->Is(bru::KILLED));
        p->Tick(2000);
        EXPECT_TRUE(p->Is(bru::KILLED));
        EXPECT_EQ(p->CurrentColor, 0u);
    }
    // A lifetime of 0 is over at the first step, with nothing divided by it.
    FXParticleClass* zero = Spawn("p");
    zero->SetLifetime(0);
    zero->LifeRemaining = 5;
    zero->Tick(10);
    EXPECT_TRUE(zero->Is(bru::KILLED));
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(ParticleTest, MotionFrictionSizesAndSpinAndNothingWhilePausedOrFrozen) {
    LoadFx("{ p = { type = 'particle', id = 'p', StartSize = '2', EndSize = '6' } }");
    FXParticleClass* t = Fx("p");
    t->SpinSpeedMin = t->SpinSpeedMax = 1;
    t->SpinDamping = 50;
    FXParticleClass* p = Spawn("p");
    p->SetLifetime(4);
    p->SetSize(3);
    p->SetVelocity({10, 0, 0});
    p->SetFriction(50);
    EXPECT_EQ(p->SpinSpeed, 1.0f);
    p->Tick(1000);
    // Friction first (half the speed lost in this second), then the move.
    EXPECT_FLOAT_EQ(p->Velocity.x, 5.0f);
    EXPECT_FLOAT_EQ(p->Position.x, 5.0f);
    // A quarter of the life: (2 + 0.25 * 4) * 3.
    EXPECT_FLOAT_EQ(p->GetSize(), 9.0f);
    EXPECT_FLOAT_EQ(p->SpinSpeed, 0.5f);
    ASSERT_NE(p->Rotator, nullptr);
    RotatorClass* r = p->GetRotator();
    EXPECT_EQ(r->Axes, 8);
    EXPECT_FLOAT_EQ(r->SpeedAxis, 0.5f);
    EXPECT_FLOAT_EQ(VecLength(r->Axis), 1.0f);

    bool paused = true;
    RenderPauseSource() = [&] { return paused; };
    const D3DXVECTOR3 before = p->Position;
    const float left = p->LifeRemaining;
    p->Tick(1000);
    EXPECT_EQ(p->Position, before);
    EXPECT_EQ(p->LifeRemaining, left);
    paused = false;
    p->Set(fxp::FROZEN);
    p->Tick(1000);
    EXPECT_EQ(p->LifeRemaining, left);
    p->Reset(fxp::FROZEN);
    p->Tick(1000);
    EXPECT_FLOAT_EQ(p->LifeRemaining, left - 1);
}

// A frozen particle's step does nothing, so the tick walk passes it by (and
// a unit holding nothing else) until the mark goes.
TEST_F(ParticleTest, TheTickWalkPassesAFrozenParticleByUntilItsMarkGoes) {
    LoadFx("{ p = { type = 'particle', id = 'p' } }");
    TBaseRenderUnit* holder = Add("holder", engine);
    FXParticleClass* p = Spawn("p", holder);
    p->SetLifetime(4);
    p->Set(fxp::FROZEN);
    const float left = p->LifeRemaining;
    Ticks(2, 1000);
    EXPECT_TRUE(holder->ChildsBRU.Quiet(0));
    EXPECT_EQ(p->LifeRemaining, left);
    p->Reset(fxp::FROZEN);
    EXPECT_FALSE(holder->ChildsBRU.Quiet(0));
    Ticks(1, 1000);
    EXPECT_FLOAT_EQ(p->LifeRemaining, left - 1);
    EXPECT_FALSE(holder->ChildsBRU.Quiet(0));
    p->Set(fxp::FROZEN);
    Ticks(2, 1000);
    EXPECT_TRUE(holder->ChildsBRU.Quiet(0));
    EXPECT_FLOAT_EQ(p->LifeRemaining, left - 1);
}

TEST_F(ParticleTest, TheCameraDistanceFadesTheParticleInFromSizeTimesTheFactor) {
    LoadFx("{ p = { type = 'particle', id = 'p', ColorController = 'CameraDist',"
           "        CameraDistFactor = '1.5' } }");
    FXParticleClass* t = Fx("p");
    ASSERT_NE(t->GetColorController(), nullptr);
    FXParticleClass* p = Spawn("p");
    auto* c = dynamic_cast<FXCameraDistColorController*>(p->GetColorController());
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, t->GetColorController());
    EXPECT_EQ(c->GetCarrier(), static_cast<IEngineObject*>(p));
    EXPECT_EQ(c->Factor(), 1.5f);
    p->SetColor(0xFFC86432);
    p->SetSize(8);
    p->SetLifetime(100);
    struct Case {
        float distance, fade;
    };
    for (const Case& k : {Case{10, 0}, Case{12, 0}, Case{16, 0.5f}, Case{20, 1}, Case{30, 1}}) {
        SCOPED_TRACE(k.distance);
        p->SetWorldPosition({k.distance, 0, 0});
        p->Tick(1);
        EXPECT_EQ(p->CurrentColor, LerpColor(0, 0xFFC86432, k.fade));
    }
    // At the camera itself nothing changes.
    p->SetCurrentColor(0x12345678);
    p->SetWorldPosition({0, 0, 0});
    p->Tick(1);
    EXPECT_EQ(p->CurrentColor, 0x12345678u);

    // The copy's controller goes with the copy when it is discarded.
    const uint32_t ref = c->Ref();
    p->Kill();
    engine->CleanAndRemoveZeroElementsFromChildsBRUList();
    DestroyManager().Process();
    EXPECT_FALSE(Alive(ref));
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// A particle without a controller and frames steps without reading either;
// a controller given later, or taken away, counts from the next step on,
// in the particle's own tick and in an emitter's walk of its particles alike.
TEST_F(ParticleTest, AControllerGivenOrTakenAwayCountsFromTheNextStep) {
    LoadFx("{ p = { type = 'particle', id = 'p' } }");
    TBaseRenderUnit* emitter = Add("emitter", engine);
    FXParticleClass* walked = Spawn("p", emitter);
    FXParticleClass* ticked = Spawn("p");
    const uint32_t start = 0xFFC86432;
    for (FXParticleClass* p : {walked, ticked}) {
        SCOPED_TRACE(p == walked ? "walked" : "ticked");
        const auto step = [&] {
            if (p == walked)
                FXParticleClass::TickEmitterChildren(emitter, 1);
            else
                p->Tick(1);
        };
        p->SetColor(start);
        p->SetEndColor(start);
        p->SetSize(8);
        p->SetLifetime(100);
        p->SetWorldPosition({16, 0, 0});
        step();
        const auto plain = [&] {
            return ScaleColor(start, FXParticleClass::LifeRatio(100, p->LifeRemaining) *
                                         ColorAlpha(start));
        };
        EXPECT_EQ(p->CurrentColor, plain());
        // At 16 the fade from 8 x 1.5 = 12 to 20 is half way.
        p->SetColorController(FXCameraDistColorController::Init(p, 1.5f));
        step();
        EXPECT_EQ(p->CurrentColor, LerpColor(0, start, 0.5f));
        p->SetColorController(nullptr);
        step();
        EXPECT_EQ(p->CurrentColor, plain());
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// An emitter's walk ticks a spark from its second step on by a step of its
// own fields alone, told by its slot's mark; each change that makes it more
// than a spark ends that, and its walk then ticks it as its own TickTree
// would. Each particle walked has a twin ticked by its TickTree that goes
// through the same changes: the two stay the same, bit for bit.
TEST_F(ParticleTest, AnEmitterStepsASparkByItsMarkUntilItIsMoreThanASpark) {
    LoadFx("{ p = { type = 'particle', id = 'p' } }");
    TBaseRenderUnit* other = Add("other", engine);
    struct Case {
        const char* name;
        // The change, of the particle and its emitter (nil for the twin)
        // and of the list the particle may move to.
        void (*change)(FXParticleClass* p, TBaseRenderUnit* emitter, TBaseRenderUnit* to);
        // The mark stays after the change, and after the steps that follow
        // (a spin speed makes a rotator at the next step).
        bool staysChanged, staysStepped;
    };
    const Case cases[] = {
        {"none", [](FXParticleClass*, TBaseRenderUnit*, TBaseRenderUnit*) {}, true, true},
        {"frozen",
         [](FXParticleClass* p, TBaseRenderUnit*, TBaseRenderUnit*) { p->Set(fxp::FROZEN); }, false,
         false},
        {"turned",
         [](FXParticleClass* p, TBaseRenderUnit*, TBaseRenderUnit*) {
             p->GetRotator()->SetAxes(1);
             p->GetRotator()->SetSpeedX(0.25f);
         },
         false, false},
        {"spinning",
         [](FXParticleClass* p, TBaseRenderUnit*, TBaseRenderUnit*) { p->SpinSpeed = 0.5f; }, true,
         false},
        {"given a child",
         [](FXParticleClass* p, TBaseRenderUnit*, TBaseRenderUnit*) {
             auto* c = static_cast<FXParticleClass*>(
                 p->SpawnEffect(TBaseRenderUnit::FindFXTemplate("p"), nullptr));
             c->SetLifetime(100);
         },
         false, false},
        {"given a controller",
         [](FXParticleClass* p, TBaseRenderUnit*, TBaseRenderUnit*) {
             p->SetColorController(FXCameraDistColorController::Init(p, 1.5f));
         },
         false, false},
        // The emitter's slot keeps it, and its mark goes where it moved.
        {"moved to another list and frozen",
         [](FXParticleClass* p, TBaseRenderUnit* emitter, TBaseRenderUnit* to) {
             if (emitter) to->AddChild(p);
             p->Set(fxp::FROZEN);
         },
         false, false},
        // The mark moves with the particle's slot.
        {"packed after a killed sibling and frozen",
         [](FXParticleClass* p, TBaseRenderUnit* emitter, TBaseRenderUnit*) {
             if (emitter) {
                 emitter->ChildAt(0)->Kill();
                 emitter->CleanAndRemoveZeroElementsFromChildsBRUList();
                 emitter->PackChildLists();
             }
             p->Set(fxp::FROZEN);
         },
         false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TBaseRenderUnit* emitter = Add("emitter", engine);
        FXParticleClass* sibling = Spawn("p", emitter);
        sibling->SetLifetime(100);
        FXParticleClass* walked = Spawn("p", emitter);
        FXParticleClass* ticked = Spawn("p", other);
        for (FXParticleClass* p : {walked, ticked}) {
            p->SetColor(0xFFC86432);
            p->SetEndColor(0x40102030);
            p->SetLifetime(100);
            p->SetVelocity({1, 2, 3});
            p->SetFriction(5);
            p->SpinAngle = 0.5f;
        }
        const auto step = [&] {
            FXParticleClass::TickEmitterChildren(emitter, 7);
            ticked->TickTree(7);
        };
        const auto marked = [&] {
            const int i = emitter->ChildsBRU.IndexOf(walked);
            return i >= 0 && emitter->ChildsBRU.Stepped(i);
        };
        step();
        EXPECT_TRUE(marked());
        const float afterFirst = walked->LifeRemaining;
        k.change(walked, emitter, other);
        k.change(ticked, nullptr, other);
        EXPECT_EQ(marked(), k.staysChanged);
        for (int i = 0; i < 3; ++i) {
            step();
            SCOPED_TRACE(i);
            EXPECT_EQ(marked(), k.staysStepped);
            EXPECT_EQ(std::bit_cast<uint32_t>(walked->LifeRemaining),
                      std::bit_cast<uint32_t>(ticked->LifeRemaining));
            EXPECT_EQ(walked->CurrentColor, ticked->CurrentColor);
            EXPECT_EQ(0, std::memcmp(&walked->Position, &ticked->Position, sizeof(D3DXVECTOR3)));
            EXPECT_EQ(0, std::memcmp(&walked->Velocity, &ticked->Velocity, sizeof(D3DXVECTOR3)));
            ASSERT_EQ(walked->Rotator != nullptr, ticked->Rotator != nullptr);
            if (walked->Rotator) {
                auto* a = static_cast<RotatorClass*>(walked->Rotator->GetObject());
                auto* b = static_cast<RotatorClass*>(ticked->Rotator->GetObject());
                EXPECT_EQ(a->AngleX, b->AngleX);
                EXPECT_EQ(a->AngleAxis, b->AngleAxis);
            }
            ASSERT_EQ(walked->ChildCount(), ticked->ChildCount());
            if (walked->ChildCount()) {
                EXPECT_EQ(static_cast<FXParticleClass*>(walked->ChildAt(0))->LifeRemaining,
                          static_cast<FXParticleClass*>(ticked->ChildAt(0))->LifeRemaining);
            }
        }
        // The frozen ones stood still.
        if (walked->Is(fxp::FROZEN)) {
            EXPECT_EQ(walked->LifeRemaining, afterFirst);
        }
        // A unit held by one list at the end.
        if (other->ChildsBRU.IndexOf(walked) >= 0) other->RemoveChild(walked);
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(ParticleTest, ControllerEntriesThatAreWrongAreFatal) {
    LoadFx("{ a = { type = 'particle', id = 'a', ColorController = 'Distance' },"
           "  b = { type = 'particle', id = 'b', ColorController = 'CameraDist' },"
           "  c = { type = 'particle', id = 'c', StartSize = 'big' } }");
    EXPECT_EQ(
        Reports(),
        (std::vector<std::string>{
            "FXParticleClass.CreateFromLua: unknown fx[\"a\"].ColorController: Distance [mhl]",
            "FXParticleClass.CreateFromLua: fx[\"b\"].CameraDistFactor must be declared [mhl]",
            "Exception brels2f: _str=big: FXParticleClass.CreateFromLua: StartSize: c [mhl]"}));
    EXPECT_EQ(Fx("b")->GetColorController(), nullptr);
}

TEST_F(ParticleTest, AFramePatternLoadsEveryNumberedFileAndTheFrameFollowsTheLife) {
    platform::ForceDirectories(dir.Path() + "data/Textures/fx");
    const std::string bmp = testsupport::MakeBmp(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFF));
    for (const char* n : {"0000", "0001", "0002", "0003"})
        testsupport::WriteFile(dir.Path() + "data/Textures/fx/spark" + n + ".bmp", bmp);
    testsupport::WriteFile(dir.Path() + "data/Textures/fx/single.bmp", bmp);
    LoadFx("{ s = { type = 'particle', id = 's', textures = 'fx/spark0000.bmp' },"
           "  u = { type = 'particle', id = 'u', textures = 'Textures\\\\FX\\\\single.bmp' },"
           "  n = { type = 'particle', id = 'n', textures = 'fx/none0000.bmp' } }");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    FXParticleClass* t = Fx("s");
    ASSERT_TRUE(t->GetTextureFrames());
    ASSERT_EQ(t->GetTextureFrames()->size(), 4u);
    EXPECT_EQ(t->Texture, t->GetTextureFrames()->back());
    // A name without the four zeros is one frame; a missing file none.
    ASSERT_TRUE(Fx("u")->GetTextureFrames());
    EXPECT_EQ(Fx("u")->GetTextureFrames()->size(), 1u);
    EXPECT_FALSE(Fx("n")->GetTextureFrames());

    FXParticleClass* p = Spawn("s");
    EXPECT_EQ(p->GetTextureFrames(), t->GetTextureFrames());
    p->SetColor(0xFF804020);
    p->SetEndColor(0xFF000000);
    p->SetLifetime(2);
    // Half the life: 0.5 * 3 = 1.5 rounds to the even 2.
    p->Tick(1000);
    EXPECT_EQ(p->FrameIndex, 2);
    EXPECT_EQ(p->Texture, (*t->GetTextureFrames())[2]);
    EXPECT_EQ(p->CurrentColor, ScaleColor(0xFF804020, 0.5f));
    p->Tick(250);
    EXPECT_EQ(p->FrameIndex, 2); // 0.625 * 3 = 1.875
    p->Tick(500);
    EXPECT_EQ(p->FrameIndex, 3);

    ResetErrorRouter();
    LoadFx("{ x = { type = 'particle', id = 'x', textures = 'fx/sparkbmp' } }");
    EXPECT_EQ(Reports(), std::vector<std::string>{"length(str)-3]<>\".\": fx/sparkbmp [mhl]"});
}

TEST_F(ParticleTest, OnlyAVisibleParticleInsideTheFrustumIsHandedToTheRenderers) {
    LoadFx("{ p = { type = 'particle', id = 'p' }, a = { type = 'particle_alpha', id = 'a' } }");
    EXPECT_EQ(Fx("p")->GetBlendMode(), 1);
    EXPECT_EQ(Fx("a")->GetBlendMode(), 4);
    // The parent's scale does not reach the particle's place.
    TBaseRenderUnit* holder = Add("holder", engine);
    D3DXMATRIX m;
    D3DXMatrixScaling(&m, 3, 3, 3);
    m._41 = 100;
    holder->WorldMatrix = m;
    FXParticleClass* p = Spawn("p", holder);
    p->SetPosition({0, 2, 0});
    p->SetColor(0x00FF0000);
    p->SetSize(4);
    engine->RenderInList(0, 1);
    ASSERT_EQ(Listed(), 1);
    EXPECT_EQ(p->GetSpritePosition(), D3DXVECTOR3(100, 2, 0));
    EXPECT_EQ(p->WorldMatrix._11, 1.0f);
    // A parent that turned is read again: x onto y, y onto -x, scale 3.
    const D3DXMATRIX first = m;
    holder->WorldMatrix = D3DXMATRIX(0, 3, 0, 0, -3, 0, 0, 0, 0, 0, 3, 0, 100, 0, 0, 1);
    engine->RenderInList(0, 1);
    EXPECT_EQ(p->GetSpritePosition(), D3DXVECTOR3(98, 0, 0));
    // A particle under another parent, listed next, takes that parent's
    // matrix; the first keeps its own.
    TBaseRenderUnit* other = Add("other", engine);
    D3DXMatrixScaling(&m, 2, 2, 2);
    m._42 = 50;
    other->WorldMatrix = m;
    FXParticleClass* q = Spawn("p", other);
    q->SetPosition({0, 2, 0});
    q->SetColor(0x00FF0000);
    engine->RenderInList(0, 1);
    EXPECT_EQ(p->GetSpritePosition(), D3DXVECTOR3(98, 0, 0));
    EXPECT_EQ(q->GetSpritePosition(), D3DXVECTOR3(0, 52, 0));
    q->Kill();
    holder->WorldMatrix = first;
    engine->GetRenderOps()->ResetRenderers();

    struct Case {
        const char* what;
        int layer, pass;
        uint32_t colour;
        D3DXVECTOR3 where;
        int32_t blend;
    };
    for (const Case& c : {Case{"pass 2", 0, 2, 0xFFFFFFFF, {0, 0, 0}, 1},
                          Case{"other layer", 1, 1, 0xFFFFFFFF, {0, 0, 0}, 1},
                          Case{"black", 0, 1, 0xFF000000, {0, 0, 0}, 1},
                          Case{"transparent alpha", 0, 1, 0x00FFFFFF, {0, 0, 0}, 4},
                          Case{"behind the camera", 0, 1, 0xFFFFFFFF, {-300, 0, 0}, 1}}) {
        SCOPED_TRACE(c.what);
        engine->GetRenderOps()->ResetRenderers();
        p->SetCurrentColor(c.colour);
        p->SetBlendMode(c.blend);
        p->SetPosition(c.where);
        engine->RenderInList(c.layer, c.pass);
        EXPECT_EQ(Listed(), 0);
    }
    // Killed, nothing is listed either; alive again, the frame draws one quad.
    engine->GetRenderOps()->ResetRenderers();
    p->SetCurrentColor(0xFF00FF00);
    p->SetBlendMode(1);
    p->SetPosition({0, 0, 0});
    p->Kill();
    engine->RenderInList(0, 1);
    EXPECT_EQ(Listed(), 0);
    p->Reset(bru::KILLED);
    engine->RenderInList(0, 1);
    ASSERT_EQ(Listed(), 1);
    platform::d3d9::ClearCallLog();
    engine->GetRenderOps()->RenderRenderers();
    EXPECT_EQ(Draws(), std::vector<uint32_t>{2});
    EXPECT_EQ(Listed(), 0);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// A listed particle's world matrix is its place and turn times its parent's
// matrix freed of scale, to the bit, however the listing comes by it: the
// parent's unscaled matrix is kept while its bits stay, and a particle
// neither spinning, turned nor holding children takes the turn's rows from it.
TEST_F(ParticleTest, AListedParticlesWorldMatrixIsTheProductWithItsParentsUnscaledMatrix) {
    LoadFx("{ p = { type = 'particle', id = 'p' } }");
    TBaseRenderUnit* first = Add("first", engine);
    TBaseRenderUnit* second = Add("second", engine);
    auto spawn = [&](TBaseRenderUnit* parent, D3DXVECTOR3 where) {
        FXParticleClass* p = Spawn("p", parent);
        p->SetPosition(where);
        p->SetColor(0xFFFFFFFF);
        return p;
    };
    FXParticleClass* plain = spawn(first, {1, 2, 3});
    FXParticleClass* next = spawn(first, {-4, 0.5f, 9});
    FXParticleClass* spinning = spawn(first, {0, 1, 0});
    spinning->GetRotator()->SetAxes(8);
    spinning->GetRotator()->SetAxis({0, 0, 1});
    spinning->GetRotator()->SetAngleAxis(0.7f);
    spinning->GetRotator()->Step(0);
    FXParticleClass* turned = spawn(first, {2, 0, 0});
    D3DXMatrixRotationY(&turned->LocalMatrix, 0.3f);
    FXParticleClass* holding = spawn(first, {0, 0, 5});
    TBaseRenderUnit* piece = Add("piece", holding);
    piece->SetPosition({1, 0, 0});
    FXParticleClass* elsewhere = spawn(second, {3, 3, 3});
    const std::vector<FXParticleClass*> all{plain, next, spinning, turned, holding, elsewhere};

    auto expected = [](FXParticleClass* p) {
        D3DXMATRIX u = p->PParent->WorldMatrix, local = p->LocalMatrix, w;
        MatrixRemoveScale(u);
        MatrixSetTranslation(local, p->Position);
        D3DXMatrixMultiply(&w, &local, &u);
        if (p->Rotator) p->GetRotator()->Apply(w);
        return w;
    };
    auto scaledTurn = [](float angle, float scale, D3DXVECTOR3 at) {
        D3DXMATRIX turn, s;
        D3DXMatrixRotationZ(&turn, angle);
        D3DXMatrixScaling(&s, scale, scale, scale);
        D3DXMatrixMultiply(&turn, &s, &turn);
        MatrixSetTranslation(turn, at);
        return turn;
    };
    auto scaledAt = [](float scale, D3DXVECTOR3 at) {
        D3DXMATRIX s;
        D3DXMatrixScaling(&s, scale, scale, scale);
        MatrixSetTranslation(s, at);
        return s;
    };
    struct Step {
        const char* what;
        D3DXMATRIX first, second;
    };
    // Signed zeros: the product's sums turn a parent's -0 into 0, so its
    // rows are not the turn's rows as they stand.
    const D3DXMATRIX zeros(-0.f, 2, -0.f, 0, -2, -0.f, -0.f, 0, -0.f, -0.f, 2, 0, 5, -0.f, 7, 1);
    D3DXMATRIX zerosBehind = zeros;
    MatrixSetTranslation(zerosBehind, {-5, -3, -7});
    for (const Step& s : {
             Step{"scaled and turned", scaledTurn(0.4f, 3, {100, 0, 0}),
                  scaledTurn(1, 2, {0, 50, 0})},
             Step{"turned on, same place", scaledTurn(1.3f, 3, {100, 0, 0}),
                  scaledTurn(1, 2, {0, 50, 0})},
             Step{"both alike", scaledTurn(2, 1, {0, 0, 10}), scaledTurn(2, 1, {0, 0, 10})},
             Step{"moved alone", scaledTurn(2, 1, {0, 0, 11}), scaledTurn(2, 1, {0, 0, 10})},
             Step{"signed zeros", zeros, zeros},
             // The same turn, the places of the other sign: the product's
             // zeros differ.
             Step{"signed zeros, other places", zeros, zerosBehind},
             Step{"signed zeros, other places again", zerosBehind, zeros},
             // A parent not turned keeps its rows; one scaled but not turned
             // is freed of its scale all the same.
             Step{"moved, not turned", scaledAt(1, {4, 5, 6}), scaledAt(2, {4, 5, 6})},
             Step{"scaled, not turned", scaledAt(2, {4, 5, 6}), scaledAt(1, {7, 8, 9})},
         }) {
        SCOPED_TRACE(s.what);
        first->WorldMatrix = s.first;
        second->WorldMatrix = s.second;
        engine->RenderInList(0, 1);
        for (size_t i = 0; i < all.size(); ++i) {
            const D3DXMATRIX want = expected(all[i]);
            EXPECT_EQ(std::memcmp(&all[i]->WorldMatrix, &want, sizeof want), 0) << "particle " << i;
        }
        D3DXMATRIX pieceWant;
        D3DXMatrixMultiply(&pieceWant, &piece->LocalMatrix, &holding->WorldMatrix);
        EXPECT_EQ(std::memcmp(&piece->WorldMatrix, &pieceWant, sizeof pieceWant), 0);
        engine->GetRenderOps()->ResetRenderers();
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// The transform walk passes a particle by after its first walk (a particle
// is placed as it is listed); the units beside it in the list are placed by
// the walk through every change of the list: a killed particle's slot packed
// out, a sort moving the units past the particles, units added after.
TEST_F(ParticleTest, TheTransformWalkPlacesTheUnitsBesideParticlesThroughChangesOfTheList) {
    LoadFx("{ p = { type = 'particle', id = 'p' } }");
    TBaseRenderUnit* holder = Add("holder", engine);
    FXParticleClass* gone = Spawn("p", holder);
    TBaseRenderUnit* a = Add("a", holder);
    a->SetPosition({1, 0, 0});
    FXParticleClass* kept = Spawn("p", holder);
    kept->SetPosition({0, 7, 0});
    TBaseRenderUnit* b = Add("b", holder);
    b->SetPosition({0, 1, 0});
    auto placed = [&](const char* what) {
        SCOPED_TRACE(what);
        for (TBaseRenderUnit* u : {a, b}) {
            D3DXMATRIX want;
            D3DXMatrixMultiply(&want, &u->LocalMatrix, &holder->WorldMatrix);
            EXPECT_EQ(u->WorldMatrix, want) << u->Name;
        }
    };
    float x = 0;
    auto walk = [&] {
        x += 10;
        holder->SetPosition({x, 0, 0});
        engine->SmartTransform(nullptr);
    };
    walk();
    placed("first walk");
    // The particle keeps the matrix its listing gave it.
    const D3DXMATRIX listed = kept->WorldMatrix;
    walk();
    placed("second walk");
    EXPECT_EQ(kept->WorldMatrix, listed);

    gone->Kill();
    EndFrame();
    ASSERT_EQ(holder->ChildAt(0), a);
    walk();
    placed("a particle packed out");

    a->SetPriority(5);
    kept->SetPriority(0);
    holder->SortChildsByPriority();
    ASSERT_EQ(holder->ChildAt(0), kept);
    walk();
    placed("sorted");

    TBaseRenderUnit* c = Add("c", holder);
    c->SetPosition({0, 0, 1});
    walk();
    placed("a unit added");
    D3DXMATRIX want;
    D3DXMatrixMultiply(&want, &c->LocalMatrix, &holder->WorldMatrix);
    EXPECT_EQ(c->WorldMatrix, want);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// A list of particles alone is passed by as a whole once all are marked;
// a unit given to it later is placed, whether added or left beside particles
// when others go.
TEST_F(ParticleTest, TheTransformWalkPlacesAUnitJoiningAListOfParticles) {
    LoadFx("{ p = { type = 'particle', id = 'p' } }");
    TBaseRenderUnit* holder = Add("holder", engine);
    FXParticleClass* gone = Spawn("p", holder);
    Spawn("p", holder);
    float x = 0;
    auto walk = [&] {
        x += 10;
        holder->SetPosition({x, 0, 0});
        engine->SmartTransform(nullptr);
    };
    auto expectPlaced = [&](TBaseRenderUnit* u, const char* what) {
        D3DXMATRIX want;
        D3DXMatrixMultiply(&want, &u->LocalMatrix, &holder->WorldMatrix);
        EXPECT_EQ(u->WorldMatrix, want) << what;
    };
    walk();
    walk();
    TBaseRenderUnit* a = Add("a", holder);
    a->SetPosition({1, 0, 0});
    walk();
    expectPlaced(a, "added after the particles");

    gone->Kill();
    EndFrame();
    ASSERT_EQ(holder->ChildCount(), 2);
    walk();
    expectPlaced(a, "beside the particle left");

    a->Kill();
    EndFrame();
    ASSERT_EQ(holder->ChildCount(), 1);
    walk();
    TBaseRenderUnit* b = Add("b", holder);
    b->SetPosition({0, 1, 0});
    walk();
    expectPlaced(b, "added after the others went");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// A particle faces the camera: its sprite matrix is the camera's rotation
// at the particle's size about the particle's place, the particle's own turn
// taken out.
TEST_F(ParticleTest, TheSpriteMatrixTurnsTheParticleToTheCamera) {
    LoadFx("{ p = { type = 'particle', id = 'p' } }");
    LookAlongTheDiagonal(camera);
    FXParticleClass* p = Spawn("p");
    struct Case {
        const char* what;
        D3DXMATRIX world;
        float scale;
    };
    D3DXMATRIX moved, scaled;
    D3DXMatrixTranslation(&moved, 5, 6, 7);
    D3DXMatrixScaling(&scaled, 2, 2, 2);
    scaled._41 = 5, scaled._42 = 6, scaled._43 = 7;
    const D3DXMATRIX turned(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1);
    for (const Case& c :
         {Case{"moved", moved, 1}, Case{"turned", turned, 1}, Case{"scaled", scaled, 2}}) {
        SCOPED_TRACE(c.what);
        p->WorldMatrix = c.world;
        const D3DXMATRIX m = p->GetSpriteMatrix();
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(m.m[r][k], c.scale * camera.t.rotation.m[r][k], 1e-5f) << r << k;
        EXPECT_NEAR(m._41, 5, 1e-4f);
        EXPECT_NEAR(m._42, 6, 1e-4f);
        EXPECT_NEAR(m._43, 7, 1e-4f);
        EXPECT_EQ(&p->CalcBillboardMatrix(), &p->BillboardMatrix());
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// A renderer's run takes the camera's rotation once per viewport, for the
// first particle of that viewport, and each run takes it again: every quad is
// the one the particle's own sprite matrix gives, to the bit, in a run that
// goes from one viewport to another and back, and in the next run after the
// camera turned. A world matrix with a zero of each sign faces the camera too;
// the particles that turn or scale, in either viewport, are taken with the
// run's rotation as well.
TEST_F(ParticleTest, ARunsQuadsFaceEachParticlesOwnCameraAsItStandsInThatRun) {
    LoadFx("{ p = { type = 'particle', id = 'p' } }");
    LookAlongTheDiagonal(camera);
    TestCamera side;
    side.target = {0.5f, -1, 3};
    side.Setup();
    TViewportClass* viewports = engine->GetViewports();
    const int front = viewports->AddViewport(nullptr, &camera);
    const int back = viewports->AddViewport(nullptr, &side);
    const int order[] = {front, back, front, back, front, front};
    std::vector<FXParticleClass*> ps;
    for (int i = 0; i < 6; ++i) {
        FXParticleClass* p = Spawn("p");
        p->SetViewportIndex(order[i]);
        p->SetSize(1.5f + float(i));
        D3DXMatrixTranslation(&p->WorldMatrix, 5.25f + float(i), -6, 7.5f);
        ps.push_back(p);
    }
    ps[2]->WorldMatrix._12 = -0.0f;
    ps[2]->WorldMatrix._31 = -0.0f;
    D3DXMATRIX turn, tilt, scale;
    D3DXMatrixRotationY(&turn, 0.3f);
    D3DXMatrixRotationX(&tilt, -1.1f);
    turn = turn * tilt;
    D3DXMatrixScaling(&scale, 2.5f, 2.5f, 2.5f);
    for (int i : {3, 4}) {
        const D3DXMATRIX place = ps[size_t(i)]->WorldMatrix;
        ps[size_t(i)]->WorldMatrix = turn * place;
    }
    const D3DXMATRIX place = ps[5]->WorldMatrix;
    ps[5]->WorldMatrix = scale * turn * place;
    SpritesRendererClass* r = SpritesRendererClass::Create(engine, "fx_burst");
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        if (run == 1) {
            camera.target = {-2, 0.5f, -1};
            camera.Setup();
        }
        r->Clear();
        for (FXParticleClass* p : ps)
            r->AddClient(p);
        r->RenderSelf();
        IVertexBuffer* vb = r->Quads()->Current()->GetVertexBuffer();
        const std::vector<uint8_t> bytes = platform::d3d9::BytesOf(vb->GetD3DBuffer());
        const size_t base = size_t(vb->GetStart()) * kQuadVertexSize;
        ASSERT_GE(bytes.size(), base + 4 * ps.size() * kQuadVertexSize);
        for (size_t i = 0; i < ps.size(); ++i) {
            const D3DXMATRIX m = ps[i]->GetSpriteMatrix();
            const float h = ps[i]->GetSpriteSize();
            const float y[4] = {h, h, -h, -h}, z[4] = {-h, h, h, -h};
            for (int c = 0; c < 4; ++c) {
                const D3DXVECTOR3 corner{0, y[c], z[c]};
                D3DXVECTOR3 want;
                D3DXVec3TransformCoord(&want, &corner, &m);
                EXPECT_EQ(std::memcmp(&bytes[base + (i * 4 + size_t(c)) * kQuadVertexSize], &want,
                                      sizeof want),
                          0)
                    << i << " " << c;
            }
        }
    }
    // The side camera goes with the test; the particles' end tells their camera.
    viewports->SetCamera(back, &camera);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(ParticleTest, ACopySpinsAboutTheDirectionItsMakingDrewAndItsNextLifeAboutZ) {
    LoadFx("{ p = { type = 'particle', id = 'p' } }");
    FXParticleClass* t = Fx("p");
    t->SpinSpeedMin = t->SpinSpeedMax = 2;
    const MathRandomEngine before = MathRandom();
    auto* p = static_cast<FXParticleClass*>(t->CreateCopy(t->ClassType(), engine));
    MathRandomEngine after = MathRandom();
    // The making draws the spin's direction, then its speed and its angle.
    MathRandom() = before;
    D3DXVECTOR3 axis;
    RandomDirection(axis);
    SpriteRandom();
    SpriteRandom();
    EXPECT_EQ(MathRandom()(), after());
    engine->AddChild(p);
    for (int frame = 0; frame < 2; ++frame) {
        p->Tick(10);
        ASSERT_NE(p->Rotator, nullptr);
        EXPECT_EQ(p->GetRotator()->Axis, axis) << frame;
    }
    // A copy that ends before it spins: the same block's next life, not a
    // copy, spins about +Z.
    auto* q = static_cast<FXParticleClass*>(t->CreateCopy(t->ClassType(), engine));
    engine->AddChild(q);
    p->Kill();
    q->Kill();
    engine->CleanAndRemoveZeroElementsFromChildsBRUList();
    DestroyManager().Process();
    auto* next =
        static_cast<FXParticleClass*>(BRUMan()->CreateUnit(FXParticleClass::StaticClass(), engine));
    ASSERT_EQ(next, q);
    engine->AddChild(next);
    next->SpinSpeed = 2;
    next->Tick(10);
    ASSERT_NE(next->Rotator, nullptr);
    EXPECT_EQ(next->GetRotator()->Axis, D3DXVECTOR3(0, 0, 1));
    next->Kill();
    engine->CleanAndRemoveZeroElementsFromChildsBRUList();
    DestroyManager().Process();
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(ParticleTest, CopiesComeFromThePoolAndADiscardGivesTheSlotAndComponentsBack) {
    LoadFx("{ p = { type = 'particle', id = 'p', texture = 'fx/x.bmp', ColorController = "
           "'CameraDist', CameraDistFactor = '2' } }");
    FXParticleClass* t = Fx("p");
    ASSERT_NE(t->PoolSlot, nullptr);
    EXPECT_TRUE(t->Is(bru::EFFECT | bru::PASS1 | fxp::PARTICLE));
    EXPECT_EQ(script_GetVar("fx.p.hex"), ObjToStr(t));
    t->SpinSpeedMin = t->SpinSpeedMax = 2;
    FXParticleClass* p = Spawn("p");
    ASSERT_NE(p->PoolSlot, nullptr);
    EXPECT_EQ(p->TextureName, "fx/x.bmp");
    EXPECT_EQ(p->Texture, t->Texture);
    p->Tick(10);
    ASSERT_NE(p->Rotator, nullptr);
    const uint32_t rotator = p->Rotator->GetObject()->Ref();
    const uint32_t controller = p->GetColorController()->Ref();
    ObjManagerClass* pool = p->PoolSlot->Pool();
    const int used = pool->GetCount();
    const uint32_t earlier = p->Ref();
    p->Kill();
    engine->CleanAndRemoveZeroElementsFromChildsBRUList();
    DestroyManager().Process();
    EXPECT_EQ(pool->GetCount(), used - 1);
    EXPECT_FALSE(Alive(rotator));
    EXPECT_FALSE(Alive(controller));
    // The unit itself stays with its pool and comes back clean.
    FXParticleClass* again = Spawn("p");
    EXPECT_EQ(again, p);
    // Under a new number: the one kept from its earlier life finds nothing.
    EXPECT_EQ(ObjectRegistry::Find(earlier), nullptr);
    EXPECT_NE(again->Ref(), earlier);
    EXPECT_EQ(ObjectRegistry::Find(again->Ref()), again);
    EXPECT_EQ(again->Position, D3DXVECTOR3(0, 0, 0));
    EXPECT_NE(again->GetColorController(), nullptr);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(ParticleTest, APooledParticleComesBackWithTheIdentityWhereItsLastLifeChangedAMatrix) {
    // The base and the billboard matrix read as the identity by a mark alone,
    // and the drawn matrix is written at a hand-out only where it does not
    // hold the identity: each way a life changes one must show at the next
    // hand-out of the same unit.
    LoadFx("{ p = { type = 'particle', id = 'p' }, q = { type = 'particle', id = 'q' } }");
    D3DXMATRIX identity, turned, scaled;
    D3DXMatrixIdentity(&identity);
    D3DXMatrixRotationZ(&turned, 0.5f);
    D3DXMatrixScaling(&scaled, 2, 3, 4);
    turned._41 = 7;
    const std::vector<LastLife> cases{
        {"nothing", "p", [](FXParticleClass*) {}},
        {"its base matrix set", "p", [&](FXParticleClass* u) { u->SetBaseMatrix(turned); }},
        {"drawn", "p",
         [&](FXParticleClass* u) {
             u->WorldMatrix = scaled;
             u->Render();
         }},
        {"a copy of a turned template", "q",
         [&](FXParticleClass* u) { EXPECT_EQ(u->BaseMatrix(), turned); }},
        {"a copy of a turned template, drawn", "q",
         [&](FXParticleClass* u) {
             u->WorldMatrix = scaled;
             u->Render();
         }},
        {"its billboard matrix worked out", "p",
         [&](FXParticleClass* u) {
             u->WorldMatrix = turned;
             u->TBaseRenderUnit::CalcBillboardMatrix();
             EXPECT_NE(u->BillboardMatrix(), identity);
         }},
        {"its own billboard matrix worked out, facing by the rotation", "p",
         [&](FXParticleClass* u) {
             D3DXMatrixTranslation(&u->WorldMatrix, 3, 4, 5);
             u->CalcBillboardMatrix();
             EXPECT_NE(u->BillboardMatrix(), identity);
         }},
    };
    Fx("q")->SetBaseMatrix(turned);
    CheckEachNextLife(cases, [&](FXParticleClass* next) {
        EXPECT_EQ(next->BaseMatrix(), identity);
        EXPECT_EQ(next->BillboardMatrix(), identity);
        EXPECT_EQ(next->RenderedMatrix, identity);
    });
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(ParticleTest, APooledParticleComesBackWithoutTheLinksItsLastLifeSet) {
    // The event effects, the follow position and the sound list of a
    // particle are written at a hand-out only where the last life may have
    // set one: each way a life sets one must show at the next hand-out of
    // the same unit.
    LoadFx("{ p = { type = 'particle', id = 'p' }, q = { type = 'particle', id = 'q' } }");
    Fx("q")->AddSound("q sound");
    const std::vector<LastLife> cases{
        {"nothing", "p", [](FXParticleClass*) {}},
        {"its first event effect set", "p", [&](FXParticleClass* u) { u->SetEventFX1(engine); }},
        {"its second event effect set", "p", [&](FXParticleClass* u) { u->SetEventFX2(engine); }},
        {"its third event effect set", "p", [&](FXParticleClass* u) { u->SetEventFX3(engine); }},
        {"all three set through the interface", "p",
         [&](FXParticleClass* u) {
             void* face = nullptr;
             ASSERT_EQ(u->QueryInterface(IID_IFXEventEffects, &face), S_OK);
             static_cast<IFXEventEffects*>(face)->SetEventFXAll(engine, u, engine);
             EXPECT_EQ(u->EventFX2, u);
         }},
        {"following the engine", "p",
         [&](FXParticleClass* u) {
             u->Follow(engine);
             EXPECT_NE(u->GetFollowPosition(), nullptr);
         }},
        {"a sound added", "p", [&](FXParticleClass* u) { u->AddSound("own sound"); }},
        {"a copy of a template with a sound", "q",
         [&](FXParticleClass* u) { EXPECT_EQ(u->Sounds(), Fx("q")->Sounds()); }},
    };
    CheckEachNextLife(cases, [](FXParticleClass* next) {
        EXPECT_EQ(next->EventFX1, nullptr);
        EXPECT_EQ(next->EventFX2, nullptr);
        EXPECT_EQ(next->EventFX3, nullptr);
        EXPECT_EQ(next->GetFollowPosition(), nullptr);
        EXPECT_EQ(next->Sounds(), nullptr);
    });
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(ParticleTest, APooledParticleComesBackWithTheBoundsAndScreenPlaceOfANewUnit) {
    // The bounds, the box and the screen place are written at a hand-out only
    // where the last life may have changed them, and copied from the template
    // only where its bounds are not a new unit's: each way a life changes one
    // must show at the next hand-out of the same unit, bit for bit.
    LoadFx("{ p = { type = 'particle', id = 'p' }, q = { type = 'particle', id = 'q' },"
           "  z = { type = 'particle', id = 'z' } }");
    FXParticleClass* q = Fx("q");
    q->Radius = 5;
    q->BoundsCenter = {1, 2, 3};
    q->WorldBoundsCenter = {4, 5, 6};
    q->AddExtraSphere({1, 1, 1}, 2, 0);
    Fx("z")->Radius = -0.0f;
    const auto bits = [](float x) { return std::bit_cast<uint32_t>(x); };
    const std::vector<LastLife> cases{
        {"nothing", "p", [](FXParticleClass*) {}},
        {"its bounds worked out", "p",
         [](FXParticleClass* u) {
             u->GetBounds(nullptr, nullptr, nullptr);
             EXPECT_NE(u->BoundsFrame, bru::NEVER_COMPUTED);
             EXPECT_GT(u->Radius, 0);
         }},
        {"its bounding sphere asked for", "p",
         [](FXParticleClass* u) { EXPECT_NE(u->GetBoundingSphere(), nullptr); }},
        {"an extra sphere added", "p",
         [](FXParticleClass* u) {
             u->AddExtraSphere({1, 2, 3}, 4, 0);
         }},
        {"projected to the screen", "p",
         [](FXParticleClass* u) {
             u->SetPosition({10, 1, 2});
             u->WorldMatrix = u->LocalMatrix;
             D3DXVECTOR4 clip;
             u->ProjectToScreen(clip, nullptr, nullptr, nullptr, nullptr);
             EXPECT_NE(u->ScreenPos, D3DXVECTOR3(0, 0, 0));
         }},
        {"asked whether it is on the screen", "p",
         [](FXParticleClass* u) {
             u->SetPosition({-10, 0, 0});
             u->WorldMatrix = u->LocalMatrix;
             u->IsOnScreen();
             EXPECT_NE(u->ScreenDepth, 1.0f);
         }},
        {"its screen place updated", "p",
         [](FXParticleClass* u) {
             u->SetPosition({10, 1, 2});
             u->WorldMatrix = u->LocalMatrix;
             u->UpdateScreenPos();
             EXPECT_NE(u->ScreenDepth, 1.0f);
         }},
        {"a copy of a template with bounds", "q",
         [&](FXParticleClass* u) {
             EXPECT_EQ(u->Radius, 5);
             EXPECT_EQ(u->BoundsCenter, q->BoundsCenter);
             EXPECT_EQ(u->WorldBoundsCenter, q->WorldBoundsCenter);
             EXPECT_EQ(u->ExtraSpheres, q->ExtraSpheres);
         }},
        {"a copy of a template whose radius is -0", "z",
         [&](FXParticleClass* u) { EXPECT_EQ(bits(u->Radius), bits(-0.0f)); }},
    };
    CheckEachNextLife(cases, [&](FXParticleClass* next) {
        EXPECT_EQ(next->BoundsFrame, bru::NEVER_COMPUTED);
        EXPECT_EQ(bits(next->Radius), 0u);
        for (const D3DXVECTOR3* v :
             {&next->BoundsCenter, &next->WorldBoundsCenter, &next->ScreenPos})
            EXPECT_EQ(bits(v->x) | bits(v->y) | bits(v->z), 0u);
        EXPECT_EQ(next->ExtraSpheres, nullptr);
        EXPECT_EQ(next->BoxMin, D3DXVECTOR3(-1, -1, -1));
        EXPECT_EQ(next->BoxMax, D3DXVECTOR3(1, 1, 1));
        EXPECT_EQ(next->ScreenDepth, 1.0f);
    });
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(ParticleTest, AFreedParticlesBlockGoesToTheNextParticleWhichStartsAsANewOne) {
    auto make = [] { return TBaseRenderUnit::New<FXParticleClass>(nullptr); };
    auto end = [](FXParticleClass* p) {
        if (p->DiscardBRU()) p->Free();
        DestroyManager().Process();
    };
    FXParticleClass* old = make();
    FXParticleClass* fresh = make();
    // A particle whose fields changed in its life, a long texture name among them.
    old->TextureName = "fx/a texture name longer than a short string keeps in place.bmp";
    old->Position = old->Velocity = {1, 2, 3};
    old->CurrentColor = old->StartColor = 0x12345678;
    old->LifeRemaining = 0.25f;
    old->CurrentSize = 7;
    old->SpinSpeed = 3;
    old->Tick(10);
    ASSERT_NE(old->Rotator, nullptr);
    [[maybe_unused]] const void* block = old;
    end(old);

    FXParticleClass* next = make();
    FXParticleClass* other = make();
#if !defined(__SANITIZE_ADDRESS__)
    // The block is the ended particle's.
    EXPECT_EQ(static_cast<const void*>(next), block);
#endif
    // Every block starts on a cache line, live particles never share one, and
    // the particle in the kept block is the same as one in a new block.
    const std::vector<FXParticleClass*> live{fresh, next, other};
    for (FXParticleClass* p : live) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
        for (FXParticleClass* q : live) {
            if (p == q) continue;
            EXPECT_GE(std::abs(reinterpret_cast<char*>(p) - reinterpret_cast<char*>(q)),
                      ptrdiff_t(sizeof(FXParticleClass)));
        }
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&next->BlendMode) % 64, 0u);
    EXPECT_EQ(next->TextureName, "");
    EXPECT_EQ(next->Position, fresh->Position);
    EXPECT_EQ(next->Velocity, fresh->Velocity);
    EXPECT_EQ(next->CurrentColor, fresh->CurrentColor);
    EXPECT_EQ(next->StartColor, fresh->StartColor);
    EXPECT_EQ(next->LifeRemaining, fresh->LifeRemaining);
    EXPECT_EQ(next->CurrentSize, fresh->CurrentSize);
    EXPECT_EQ(next->SpinSpeed, 0.0f);
    EXPECT_EQ(next->Rotator, nullptr);
    EXPECT_FALSE(next->Is(bru::KILLED));
    for (FXParticleClass* p : live)
        end(p);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(ParticleTest, ParticlesMadeOneAfterAnotherAreCutSideBySideAcrossRuns) {
    // More particles than one large run holds: each starts on a cache line,
    // none overlaps another, and those cut from one run follow each other.
    const size_t perRun = platform::kLargeRunBytes / sizeof(FXParticleClass);
    std::vector<FXParticleClass*> made;
    for (size_t i = 0; i < perRun + perRun / 2; ++i)
        made.push_back(TBaseRenderUnit::New<FXParticleClass>(nullptr));
    std::vector<char*> blocks;
    for (FXParticleClass* p : made)
        blocks.push_back(reinterpret_cast<char*>(p));
    size_t following = 0;
    for (size_t i = 1; i < blocks.size(); ++i)
        following += blocks[i] - blocks[i - 1] == ptrdiff_t(sizeof(FXParticleClass));
    std::sort(blocks.begin(), blocks.end());
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % 64, 0u);
        if (i > 0) {
            ASSERT_GE(blocks[i] - blocks[i - 1], ptrdiff_t(sizeof(FXParticleClass)));
        }
    }
#if !defined(__SANITIZE_ADDRESS__)
    // All but the steps into a new run (and blocks kept from particles freed before).
    EXPECT_GE(following, blocks.size() - 8);
#endif
    for (FXParticleClass* p : made)
        if (p->DiscardBRU()) p->Free();
    DestroyManager().Process();
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(ParticleTest, EachNewRunsParticlesLieAtOtherAddressBitsBelowTheRunsSizeThanTheLastRuns) {
    // The runs are aligned alike: particles cut from each run's start would
    // have the same low address bits, run after run, and their lines would
    // fall in the same sets of a cache. Within a run the particles follow
    // each other, so a run's particles share one offset from the run's start
    // modulo a particle's size; that offset differs from one new run to the
    // next, and stays a whole number of lines.
    const size_t perRun = platform::kLargeRunBytes / sizeof(FXParticleClass);
    std::vector<FXParticleClass*> made;
    for (size_t i = 0; i < 3 * perRun; ++i)
        made.push_back(TBaseRenderUnit::New<FXParticleClass>(nullptr));
#if !defined(__SANITIZE_ADDRESS__)
    // The runs in the order their first particle was made, each with its
    // particles' offsets modulo a particle's size.
    std::vector<uintptr_t> runs;
    std::map<uintptr_t, std::set<size_t>> shifts;
    for (FXParticleClass* p : made) {
        const auto at = reinterpret_cast<uintptr_t>(p);
        const uintptr_t run = at / platform::kLargeRunBytes;
        if (!shifts.count(run)) runs.push_back(run);
        shifts[run].insert(at % platform::kLargeRunBytes % sizeof(FXParticleClass));
    }
    // Two new runs at least; blocks freed before come from older runs.
    ASSERT_GE(runs.size(), 3u);
    for (size_t i = 0; i < runs.size(); ++i) {
        const std::set<size_t>& s = shifts[runs[i]];
        ASSERT_EQ(s.size(), 1u) << "run " << i;
        EXPECT_EQ(*s.begin() % 64, 0u);
        if (i > 0) {
            EXPECT_NE(*s.begin(), *shifts[runs[i - 1]].begin()) << "run " << i;
        }
    }
#endif
    for (FXParticleClass* p : made)
        if (p->DiscardBRU()) p->Free();
    DestroyManager().Process();
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(ParticleTest, APooledParticlesLifeEndsAtItsDiscardAndItsNextLifeIsNewToEveryObserver) {
    lua_register(LuaMachine()->State(), "engine_ModifyVEffect", engine_ModifyVEffect);
    auto killByScript = [&](const std::string& hex) {
        ResetErrorRouter();
        Lua("engine_ModifyVEffect(" + LuaQuote(hex) + ", 'KillEffect')");
        return Reports();
    };
    LoadFx("{ p = { type = 'particle', id = 'p' } }");
    FXParticleClass* p = Spawn("p");
    ASSERT_NE(p->PoolSlot, nullptr);
    MessageWatcher watcher;
    watcher.Subscribe(p);
    // A unit killed when the particle goes, as a hit's anchor goes with its
    // burst; out of the tree, so that no clean-up discards it.
    auto* anchor = TBaseRenderUnit::New<TBaseRenderUnit>(nullptr);
    anchor->AttachKiller(p);
    const uint32_t earlier = p->Ref();
    const std::string earlierHex = ObjToHex(p);
    // A second list that still holds the unit after its discard finds it by
    // neither its name nor its id, which the pooled unit does not prefix.
    auto* holder = TBaseRenderUnit::New<TBaseRenderUnit>(nullptr);
    holder->AddChild(p);
    const std::string name = p->Name, id = p->strID;
    ASSERT_EQ(holder->FindChildBRU(name), p);
    ASSERT_EQ(holder->FindChildBRUByStrID(id), p);

    p->Kill();
    engine->CleanAndRemoveZeroElementsFromChildsBRUList();
    EXPECT_EQ(holder->FindChildBRU(name), nullptr);
    EXPECT_EQ(holder->FindChildBRUByStrID(id), nullptr);
    holder->ChildsBRU.Clear();
    if (holder->DiscardBRU()) holder->Free();
    // Its end is told at the discard, once, as a free would tell it; the
    // subscribers are dropped and the number is refused while the unit waits
    // in its pool.
    EXPECT_EQ(watcher.messages, std::vector<int32_t>{EM_SENDER_IS_NO_LONGER_EXISTS});
    EXPECT_FALSE(watcher.IsSubscriber(p));
    EXPECT_EQ(p->SubscriberSlots(), 0u);
    EXPECT_TRUE(anchor->Is(bru::KILLED));
    EXPECT_EQ(ObjectRegistry::Find(earlier), nullptr);
    const std::vector<std::string> refused = killByScript(earlierHex);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(refused[0].starts_with("TLuaMachine.RunCommand - error while running script: "
                                       "engine_ModifyVEffect(\"" +
                                       earlierHex + "\""))
        << refused[0];
    EndFrame();
    if (anchor->DiscardBRU()) anchor->Free();

    // The next life: the same unit under a new number, which a script reaches
    // and the old one does not; the old subscriber hears nothing of it.
    FXParticleClass* again = Spawn("p");
    ASSERT_EQ(again, p);
    EXPECT_NE(again->Ref(), earlier);
    EXPECT_EQ(again->Name, "_copy_of_p_" + ObjToHex(again));
    EXPECT_EQ(again->strID, again->Name);
    EXPECT_EQ(ObjectRegistry::Find(again->Ref()), again);
    EXPECT_EQ(killByScript(earlierHex).size(), 1u);
    EXPECT_FALSE(again->Is(bru::KILLED));
    EXPECT_EQ(killByScript(ObjToHex(again)), std::vector<std::string>{});
    EXPECT_TRUE(again->Is(bru::KILLED));
    EndFrame();
    EXPECT_EQ(watcher.messages.size(), 1u);
    // A unit still holding the watcher would tell it after the test has gone.
    if (again->IsSubscriber(&watcher)) again->RemoveSubscriber(&watcher);
}

TEST_F(ParticleTest, AMeshEntryWithoutGeometryIsReported) {
    Lua("mesh = { rock = { path = 'models', name = 'missing' } }");
    LoadFx("{ m = { type = 'particle', id = 'm', mesh = 'rock' } }");
    FXParticleClass* m = Fx("m");
    EXPECT_TRUE(m->Is(bru::PASS2));
    EXPECT_FALSE(m->Is(bru::PASS1));
    ASSERT_FALSE(Reports().empty());
    EXPECT_EQ(Reports().back(), "FXParticleClass.CreateFromLua: fx[\"m\"].mesh: no geometry "
                                "object in models/missing.cm [mhl]");
    EXPECT_EQ(m->ChildCount(), 0);
}

TEST_F(ParticleTest, RecordPoolsHandOutBlocksOfTheirSizeAndGrowByTheirStep) {
    struct Case {
        StructManagerClass* pool;
        const char* name;
        int size;
    };
    for (const Case& c :
         {Case{PositionRecords(), "m4_PS", 84}, Case{JetSegmentRecords(), "m4_JPS", 76}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.pool, nullptr);
        ObjManagerClass* pool = c.pool->GetPool();
        EXPECT_EQ(pool->GetName(), c.name);
        EXPECT_EQ(pool->GetLimit(), 2000);
        std::vector<ManagedObjectClass*> slots;
        for (int i = 0; i < 2000; ++i)
            slots.push_back(c.pool->Acquire());
        EXPECT_EQ(slots[0]->DataSize(), c.size);
        EXPECT_NE(slots[0]->GetStructData(), slots[1]->GetStructData());
        EXPECT_EQ(pool->GetLimit(), 3000);
        for (ManagedObjectClass* s : slots)
            s->Release();
        EXPECT_EQ(pool->GetCount(), 0);
    }
}
