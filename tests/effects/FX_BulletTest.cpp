// The bullet effect: the template from its fx entry, copies, firing from a
// gun towards a target, the flight over its life, the sweep and what a hit
// does, the tracer quad it writes, and the event effects.
#include <cmath>
#include <cstring>

#include "FXSceneFixture.h"
#include "core/Routines.h"
#include "effects/FX_Bullet.h"
#include "effects/FX_Laser.h"
#include "render/EventStandIn.h"
#include "render/RE_CollDetector.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_GameOps.h"
#include "render/RE_Helpers.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "render/RE_Rotator.h"
#include "render/RE_ShipsOps.h"
#include "render/RE_UpdaterManager.h"
#include "render/RE_VertexFormats.h"
#include "support/NearChecks.h"

ZORV_TEST_KIND(TestHitBurst)
ZORV_DEFINE_CLASS(TestHitBurst, TestFX)

namespace {

class BulletTest : public FXSceneFixture {
protected:
    void SetUp() override {
        FXSceneFixture::SetUp();
        RegisterFXType("test_burst", {&TestHitBurst::StaticClass(), false, false, nullptr});
        RegisterFXSpawnClass(TestHitBurst::StaticClass(), FXSpawnKind::Burst);
        CoreFrameTime() = 50;
    }
    void TearDown() override {
        CoreFrameTime() = 0;
        for (TestPhysics* p : physics)
            p->Free();
        FXSceneFixture::TearDown();
    }
    // A ship under the engine at p moving with v, with a sphere tree of the radius.
    TBaseRenderUnit* Ship(const std::string& name, const D3DXVECTOR3& p, const D3DXVECTOR3& v,
                          float radius) {
        TBaseRenderUnit* u = Add(name, engine);
        u->Set(bru::SHIP);
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, p.x, p.y, p.z);
        u->SetLocalMatrix(m);
        auto* ph = new TestPhysics();
        ph->velocity = v;
        ph->speed = VectorLength(v) > 0 ? VectorLength(v) : 1;
        physics.push_back(ph);
        u->SetBPU(ph);
        u->CreateBSpheresContainer();
        u->SmartTransform(nullptr);
        u->Radius = radius;
        return u;
    }
    // The bullet template fired from the gun at the target through a configurator.
    FXBulletClass* Fire(const std::string& name, TBaseRenderUnit* gun, TBaseRenderUnit* target) {
        FXConfigBulletClass* c = nullptr;
        FXConfigurator().CreateBulletConfig(c);
        IFXConfigBase* out = nullptr;
        c->SetData(gun, "", out, target);
        return dynamic_cast<FXBulletClass*>(Fx<FXBulletClass>(name)->SpawnEffect2(c));
    }
    // A bullet fired from a ship at 800 on x at a listed ship at 1000 (radius
    // 10 each), at 1000 units a second; `target` is the ship fired at.
    FXBulletClass* FireAtShipAhead(TBaseRenderUnit*& target) {
        LoadFx("{ b = { type = 'bullet', id = 'b', velocity = 1000, lifetime = 2, len = 1 } }");
        TBaseRenderUnit* shooter = Ship("shooter", {800, 0, 0}, {0, 0, 0}, 10);
        target = Ship("target", {1000, 0, 0}, {0, 1, 0}, 10);
        engine->GetGameOps()->GetShipsOps()->AddCreatedShip(target);
        return Fire("b", shooter, target);
    }
    FXBulletClass* Copy(const std::string& name) {
        return dynamic_cast<FXBulletClass*>(engine->SpawnEffect(Fx<FXBulletClass>(name), nullptr));
    }
    // The six tracer vertices of quad i as the shared render object holds them.
    std::vector<TVertexXYZDiffuseTex2> Quad(int i) {
        TRenderObject* ro = BulletTracerRO();
        void* data = nullptr;
        EXPECT_EQ(ro->LockVertices(&data, i * 6, 6, 0), D3D_OK);
        auto* v = static_cast<TVertexXYZDiffuseTex2*>(data);
        std::vector<TVertexXYZDiffuseTex2> out(v, v + 6);
        ro->UnlockVertices();
        return out;
    }
    std::vector<TestPhysics*> physics;
    // The collision events of a hit: the bullet's and the target's.
    EventStandIn<IGameCollisionEvent> mine, theirs;
};

void ExpectAt(const TVertexXYZDiffuseTex2& v, const D3DXVECTOR3& p) {
    EXPECT_NEAR(v.x, p.x, 1e-4);
    EXPECT_NEAR(v.y, p.y, 1e-4);
    EXPECT_NEAR(v.z, p.z, 1e-4);
}

} // namespace

TEST_F(BulletTest, TheTemplateReadsItsEntryAndCopiesScaleTheLengthAtRandom) {
    LoadFx("{ b = { type = 'bullet', id = 'b', velocity = 950, lifetime = 2, len = 0.2,"
           "  rnd_length_from = 0.5, rnd_length_to = 1.5, startsize = 3, endsize = 1,"
           "  color = 'FF112233', bursts = { { id = 'hit', size = 2.5 } } },"
           "  hit = { type = 'test_burst', id = 'hit' } }");
    FXBulletClass* t = Fx<FXBulletClass>("b");
    ASSERT_NE(t, nullptr);
    EXPECT_FLOAT_EQ(t->Speed, 950);
    EXPECT_FLOAT_EQ(t->ParticleCourse().TotalLife, 2);
    EXPECT_FLOAT_EQ(t->ParticleCourse().StartSize, 3);
    EXPECT_FLOAT_EQ(t->Particle()->Size, 3);
    EXPECT_FLOAT_EQ(t->ParticleCourse().EndSize, 1);
    EXPECT_EQ(t->ParticleCourse().StartColour, 0xFF112233u);
    ASSERT_EQ(t->Bursts()->size(), 1u);
    EXPECT_EQ((*t->Bursts())[0].fxTemplate, nullptr); // resolved on the first copy
    EXPECT_TRUE(t->Is(bru::PASS1) && t->Is(bru::BILLBOARD));

    float lo = 1, hi = 0;
    for (int i = 0; i < 40; ++i) {
        auto* c = Copy("b");
        ASSERT_NE(c, nullptr);
        EXPECT_GE(c->Length, 0.1f - 1e-6f);
        EXPECT_LE(c->Length, 0.3f + 1e-6f);
        lo = std::min(lo, c->Length), hi = std::max(hi, c->Length);
        EXPECT_EQ(c->Bursts(), t->Bursts());
        EXPECT_NE(c->Particle(), t->Particle());
        EXPECT_EQ(c->ParticleCourse().StartColour, 0xFF112233u);
    }
    EXPECT_GT(hi - lo, 0.05f); // the factor is drawn per copy
    EXPECT_EQ((*t->Bursts())[0].fxTemplate, Fx<TBaseRenderUnit>("hit"));

    // Without a poor-effects setting of 0 the template takes no bursts.
    GameIniTable()->SetText("poorfx", "1");
    LoadFx("{ p = { type = 'bullet', id = 'p', velocity = 1, lifetime = 1, len = 1,"
           "  bursts = { { id = 'hit', size = 1 } } } }");
    EXPECT_TRUE(Fx<FXBulletClass>("p")->Bursts()->empty());
    GameIniTable()->SetText("poorfx", "0");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(BulletTest, ACopyCarriesOneSetOfGameOperationsMadeForItWithTheTemplatesModel) {
    LoadFx("{ b = { type = 'bullet', id = 'b', velocity = 1, lifetime = 1, len = 1 } }");
    FXBulletClass* t = Fx<FXBulletClass>("b");
    CMTreeClass* model = reinterpret_cast<CMTreeClass*>(0x1234);
    t->GetGameOps()->SetCMTree(model);
    // Numbers come in order: the sets made with the copy lie between two probes.
    auto* before = new TEngineObject();
    FXBulletClass* c = Copy("b");
    auto* after = new TEngineObject();
    ASSERT_NE(c, nullptr);
    std::vector<GameOpsClass*> sets;
    for (uint32_t ref = before->Ref() + 1; ref < after->Ref(); ++ref)
        if (auto* g = dynamic_cast<GameOpsClass*>(ObjectRegistry::Find(ref))) sets.push_back(g);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(c->GetGameOps(), sets[0]);
    EXPECT_EQ(sets[0]->Owner, c);
    EXPECT_NE(sets[0], t->GetGameOps());
    EXPECT_EQ(sets[0]->GetCMTree(), model);
    t->GetGameOps()->SetCMTree(nullptr);
    before->Free();
    after->Free();
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(BulletTest, FramePatternsLoadWhileTheirFilesExist) {
    const std::string base = dir.Path() + "data/Textures/";
    const std::string pixel = testsupport::MakeBmp(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFF));
    for (const char* f : {"tr0000.bmp", "tr0001.bmp", "tr0002.bmp", "one.bmp"})
        testsupport::WriteFile(base + f, pixel);
    struct Case {
        std::string pattern;
        size_t frames;
        std::vector<std::string> reports;
    };
    for (const Case& c :
         {Case{base + "tr0000.bmp", 3, {}},
          // No "0000" to count with: the one file is the one frame.
          Case{base + "one.bmp", 1, {}}, Case{base + "none0000.bmp", 0, {}},
          Case{base + "tr0000bmp", 0, {"length(str)-3]<>\".\": " + base + "tr0000bmp [mhl]"}}}) {
        SCOPED_TRACE(c.pattern);
        ResetErrorRouter();
        LoadFx("{ f = { type = 'bullet', id = 'f', velocity = 1, lifetime = 1, len = 1,"
               "  textures = " +
               LuaQuote(c.pattern) + " } }");
        FXBulletClass* t = nullptr;
        for (auto it = FXTemplates().rbegin(); it != FXTemplates().rend() && !t; ++it)
            if ((*it)->Name == "f") t = dynamic_cast<FXBulletClass*>(*it);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Frames() ? t->Frames()->size() : 0, c.frames);
        EXPECT_EQ(Reports(), c.reports);
    }

    // The frame shown runs down with the life, and the colour fades with it.
    LoadFx("{ g = { type = 'bullet', id = 'g', velocity = 1, lifetime = 1, len = 1,"
           "  color = 'FFC96533', textures = " +
           LuaQuote(base + "tr0000.bmp") + " } }");
    auto* b = Copy("g");
    // Each step takes the fraction of life left before it: 1, 0.75, 0.5, 0.25.
    // The last step ends the life: the bullet is killed and goes dark.
    struct Step {
        int32_t frame;
        uint32_t colour;
    };
    for (const Step& s :
         {Step{0, ScaleColor(0xFFC96533, 0)}, Step{0, ScaleColor(0xFFC96533, 0.25f)},
          Step{1, ScaleColor(0xFFC96533, 0.5f)}, Step{2, 0}}) {
        SCOPED_TRACE(s.frame);
        b->_Tick(250);
        EXPECT_EQ(b->FrameIndex, s.frame); // 2 x 0.25 = 0.5 goes to even
        EXPECT_EQ(b->Particle()->CurrentColour, s.colour);
    }
    EXPECT_TRUE(b->Is(bru::KILLED));
}

// The bullets of a template share its course (its life, sizes, colours and
// their blend) and its frames: each copy steps as a particle with a course of
// its own made from the entry would, two copies stepped by turns as each
// alone, whether the colour fades, blends or follows the frames, the size
// changes or not, and with no life; a template loaded again under the id
// leaves the copies made before with the course they were made with.
TEST_F(BulletTest, CopiesStepByTheirTemplatesCourseAsByACourseOfTheirOwn) {
    const std::string base = dir.Path() + "data/Textures/";
    const std::string pixel = testsupport::MakeBmp(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFF));
    for (const char* f : {"kf0000.bmp", "kf0001.bmp", "kf0002.bmp"})
        testsupport::WriteFile(base + f, pixel);
    struct Case {
        const char* what;
        std::string entry;
        float life, startSize, endSize;
        uint32_t colour;
        size_t frames;
    };
    const Case cases[] = {
        {"blend, sizes", "lifetime = 1, startsize = 3, endsize = 1, color = 'FF112233'", 1, 3, 1,
         0xFF112233u, 0},
        {"blend, white", "lifetime = 2", 2, 1, 1, 0xFFFFFFFFu, 0},
        {"fade", "lifetime = 0.5, startsize = 2, endsize = 2, color = '00000000'", 0.5f, 2, 2, 0,
         0},
        {"frames", "lifetime = 1, color = 'FFC96533', textures = " + LuaQuote(base + "kf0000.bmp"),
         1, 1, 1, 0xFFC96533u, 3},
        {"no life", "lifetime = 0, startsize = 4, endsize = 2", 0, 4, 2, 0xFFFFFFFFu, 0},
    };
    // The template last loaded under the id, and a copy of it.
    auto newest = [](const std::string& id) {
        for (auto it = FXTemplates().rbegin(); it != FXTemplates().rend(); ++it)
            if ((*it)->Name == id) return dynamic_cast<FXBulletClass*>(*it);
        return static_cast<FXBulletClass*>(nullptr);
    };
    auto copy = [&](const std::string& id) {
        return dynamic_cast<FXBulletClass*>(engine->SpawnEffect(newest(id), nullptr));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadFx("{ k = { type = 'bullet', id = 'k', velocity = 1, len = 1, " + c.entry + " } }");
        FXBulletClass* t = newest("k");
        FXBulletClass* a = copy("k");
        FXBulletClass* b = copy("k");
        ASSERT_TRUE(t && a && b);
        EXPECT_EQ(a->GetKind(), t->GetKind());
        EXPECT_EQ(b->GetKind(), t->GetKind());
        EXPECT_EQ(t->Frames() ? t->Frames()->size() : 0, c.frames);
        KineticParticleClass own;
        own.SetLife(c.life);
        own.StartSize = c.startSize, own.EndSize = c.endSize;
        own.Size = c.startSize;
        own.StartColour = own.CurrentColour = c.colour;
        const float stepMs = c.life > 0 ? c.life * 250 : 100;
        for (int step = 0; step < 5 && !a->Is(bru::KILLED); ++step) {
            SCOPED_TRACE(step);
            own.Step(stepMs * 0.001f);
            own.UpdateSize();
            own.UpdateColour();
            int32_t frame = 0;
            if (c.frames) {
                own.CurrentColour = ScaleColor(own.StartColour, 1.0f - own.LifeFraction);
                frame = static_cast<int32_t>(
                    std::nearbyint(static_cast<float>(c.frames - 1) * (1.0f - own.LifeFraction)));
            }
            const uint32_t colour = own.LifeLeft <= 0 ? 0 : own.CurrentColour;
            for (FXBulletClass* x : {a, b}) {
                x->_Tick(stepMs);
                const KineticParticleMotion& k = *x->Particle();
                EXPECT_EQ(k.LifeFraction, own.LifeFraction);
                EXPECT_EQ(k.LifeLeft, own.LifeLeft);
                EXPECT_EQ(k.Size, own.Size);
                EXPECT_EQ(k.CurrentColour, colour);
                EXPECT_EQ(x->FrameIndex, frame);
                EXPECT_EQ(x->Is(bru::KILLED), own.LifeLeft <= 0);
            }
        }
        EXPECT_TRUE(a->Is(bru::KILLED));
    }
    LoadFx("{ k = { type = 'bullet', id = 'k', velocity = 1, len = 1, lifetime = 1,"
           "  startsize = 5, color = 'FF0000FF' } }");
    FXBulletClass* first = copy("k");
    LoadFx("{ k = { type = 'bullet', id = 'k', velocity = 1, len = 1, lifetime = 3,"
           "  startsize = 6, color = 'FF00FF00' } }");
    FXBulletClass* second = copy("k");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->GetKind(), second->GetKind());
    EXPECT_EQ(first->ParticleCourse().TotalLife, 1);
    EXPECT_EQ(first->ParticleCourse().StartSize, 5);
    EXPECT_EQ(first->ParticleCourse().StartColour, 0xFF0000FFu);
    EXPECT_EQ(second->ParticleCourse().TotalLife, 3);
    EXPECT_EQ(second->ParticleCourse().StartColour, 0xFF00FF00u);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(BulletTest, AFreedBulletsBlockGoesToTheNextBulletWhichStartsAsANewOne) {
    LoadFx("{ b = { type = 'bullet', id = 'b', velocity = 950, lifetime = 0.5, len = 1 } }");
    TBaseRenderUnit* shooter = Ship("shooter", {0, 0, 0}, {50, 0, 0}, 10);
    TBaseRenderUnit* near = Ship("near", {0, 150, 200}, {0, 0, 0}, 10);
    TBaseRenderUnit* far = Ship("far", {0, 3000, 4000}, {0, 0, 0}, 10);
    engine->GetGameOps()->GetShipsOps()->AddCreatedShip(near);
    near->SetCollisionEvent(&theirs);
    // A bullet that flew, hit and ended, its fields changed on the way.
    FXBulletClass* old = Fire("b", shooter, near);
    ASSERT_NE(old, nullptr);
    const uint32_t oldRef = old->Ref();
    old->Length = 77;
    old->FrameIndex = 5;
    old->Particle()->CurrentColour = 0x12345678;
    old->SetCollisionEvent(&mine);
    for (int i = 0; i < 5 && !old->CollisionRecord(); ++i)
        old->_Tick(100);
    ASSERT_TRUE(old->CollisionRecord());
    old->Kill();
    EndFrame();
    ASSERT_EQ(ObjectRegistry::Find(oldRef), nullptr);

    FXBulletClass* next = Fire("b", shooter, far);
    FXBulletClass* other = Fire("b", shooter, far);
    ASSERT_NE(next, nullptr);
    ASSERT_NE(other, nullptr);
#if !defined(__SANITIZE_ADDRESS__)
    // The block is the ended bullet's.
    EXPECT_EQ(static_cast<void*>(next), static_cast<void*>(old));
#endif
    // Two live bullets never share a block, and the one in the kept block is
    // the same as the one in a new block: no field of the ended one stays.
    EXPECT_GE(std::abs(reinterpret_cast<char*>(next) - reinterpret_cast<char*>(other)),
              ptrdiff_t(sizeof(FXBulletClass)));
    EXPECT_NE(next->Ref(), oldRef);
    for (FXBulletClass* b : {next, other}) {
        EXPECT_EQ(b->CollisionRecord(), nullptr);
        EXPECT_EQ(b->FrameIndex, 0);
        EXPECT_EQ(b->Length, 1.0f);
        EXPECT_EQ(b->Particle()->CurrentColour, 0xFFFFFFFFu);
        EXPECT_EQ(b->Particle()->Position, D3DXVECTOR3(0, 0, 0));
        EXPECT_EQ(b->Particle()->LifeLeft, 0.5f);
        EXPECT_EQ(b->GetFollowedObject(), shooter);
        EXPECT_TRUE(UpdaterManager().Bullets->IsClient(b));
        EXPECT_FALSE(b->Is(bru::KILLED));
    }
    EXPECT_EQ(
        std::memcmp(&next->Particle()->Velocity, &other->Particle()->Velocity, sizeof(D3DXVECTOR3)),
        0);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(BulletTest, AFiredBulletFliesAtTheGunsSpeedPlusItsOwnTowardsTheTarget) {
    LoadFx("{ b = { type = 'bullet', id = 'b', velocity = 950, lifetime = 0.5, len = 1 } }");
    TBaseRenderUnit* shooter = Ship("shooter", {0, 0, 0}, {50, 0, 0}, 10);
    TBaseRenderUnit* target = Ship("target", {0, 3000, 4000}, {0, 0, 0}, 10);
    FXBulletClass* b = Fire("b", shooter, target);
    ASSERT_NE(b, nullptr);
    const D3DXVECTOR3 v = b->Particle()->Velocity;
    EXPECT_NEAR(VectorLength(v), 1000, 1e-3);
    EXPECT_NEAR(v.y, 600, 1e-3);
    EXPECT_NEAR(v.z, 800, 1e-3);
    EXPECT_NEAR(b->Particle()->Direction.y, 0.6f, 1e-6);
    EXPECT_EQ(b->GetFollowedObject(), shooter);
    EXPECT_TRUE(UpdaterManager().Bullets->IsClient(b));
    // The collision detector sweeps along the particle's velocity.
    void* p = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IVelocitySource, &p), S_OK);
    D3DXVECTOR3 reported;
    static_cast<IVelocitySource*>(p)->GetVelocity(reported);
    EXPECT_EQ(reported, v);

    // Flight, then the end of the life: killed and invisible.
    b->_Tick(100);
    D3DXVECTOR3 at;
    b->GetPosition(at);
    EXPECT_NEAR(at.y, 60, 1e-3);
    EXPECT_FALSE(b->Is(bru::KILLED));
    b->_Tick(400);
    EXPECT_TRUE(b->Is(bru::KILLED));
    EXPECT_EQ(b->Particle()->CurrentColour, 0u);
    // No hit: no collision information.
    p = reinterpret_cast<void*>(1);
    EXPECT_EQ(b->QueryInterface(IID_IBRUCollisionInfo, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(BulletTest, AHitPlacesTheBurstsHandsOverTheEventAndHidesTheBullet) {
    LoadFx("{ b = { type = 'bullet', id = 'b', velocity = 1000, lifetime = 2, len = 1,"
           "  bursts = { { id = 'hit', size = 2.5 }, { id = 'hit', size = 3.5 } } },"
           "  hit = { type = 'test_burst', id = 'hit' } }");
    // Away from the origin, so that a helper placed at the world point in the
    // target's space would stand at twice the target's position.
    TBaseRenderUnit* shooter = Ship("shooter", {800, 0, 0}, {0, 0, 0}, 10);
    TBaseRenderUnit* target = Ship("target", {1000, 0, 0}, {0, 1, 0}, 10);
    engine->GetGameOps()->GetShipsOps()->AddCreatedShip(target);
    target->SetCollisionEvent(&theirs);
    FXBulletClass* b = Fire("b", shooter, target);
    ASSERT_NE(b, nullptr);
    b->SetCollisionEvent(&mine);

    // 50 ms frames sweep 100 units ahead: the first step, from 850, falls
    // short; the second, from 900, reaches the target's sphere.
    b->_Tick(50);
    EXPECT_EQ(b->CollisionRecord(), nullptr);
    EXPECT_NE(b->Particle()->CurrentColour, 0u);
    EXPECT_EQ(mine.fired, 0);
    b->_Tick(50);
    ASSERT_NE(b->CollisionRecord(), nullptr);
    EXPECT_EQ(b->CollisionRecord()->Other(), target);
    const D3DXVECTOR3 hit = b->CollisionRecord()->Point;
    EXPECT_LE(hit.x, 1000);
    EXPECT_GT(hit.x, 980);
    EXPECT_EQ(b->Particle()->CurrentColour, 0u);
    EXPECT_EQ(mine.fired, 1);
    EXPECT_EQ(mine.data, static_cast<TEngineObject*>(&theirs));

    // Two bursts, each at its own "coll" helper of the target, which goes with it.
    std::vector<TestHitBurst*> bursts;
    for (int i = 0; i < engine->ChildCount(); ++i)
        if (auto* f = dynamic_cast<TestHitBurst*>(engine->ChildAt(i))) bursts.push_back(f);
    ASSERT_EQ(bursts.size(), 2u);
    for (TestHitBurst* f : bursts) {
        auto* h = dynamic_cast<HelperClass*>(f->desc.BurstTargetBRU);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->Name.rfind("coll", 0), 0u) << h->Name;
        EXPECT_EQ(h->GetRoot(), engine);
        EXPECT_NE(h->Killer, nullptr);
        // The burst stands at the hit point.
        target->SmartTransform(nullptr);
        D3DXVECTOR3 at;
        h->GetPosition(at);
        testsupport::ExpectVecNear(at, hit, 0.01f);
    }
    EXPECT_NE(bursts[0]->desc.BurstTargetBRU, bursts[1]->desc.BurstTargetBRU);

    // The game side reads the hit from the bullet.
    void* p = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IBRUCollisionInfo, &p), S_OK);
    auto* info = static_cast<CollisionInformatorClass*>(p);
    D3DXVECTOR3 point;
    info->GetCollisionPoint(point);
    EXPECT_EQ(point, hit);
    EXPECT_EQ(info->GetCollider(), target);
    // Asked again, the same component answers: one per record.
    void* again = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IBRUCollisionInfo, &again), S_OK);
    EXPECT_EQ(again, p);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(BulletTest, ASweepUsesTheDetectorTheGameOperationsHoldNow) {
    TBaseRenderUnit* target = nullptr;
    FXBulletClass* b = FireAtShipAhead(target);
    ASSERT_NE(b, nullptr);
    // A first step that falls short, with the detector made at the firing.
    b->_Tick(50);
    ASSERT_EQ(b->CollisionRecord(), nullptr);
    // The game operations go, and with them their detector; the ones made
    // in their place ignore the target, so the next step, which would reach
    // it, must not hit it (the detector ignores the drawn units of a tree).
    // The new ones are made before the old go, so that they take other memory.
    target->Set(bru::PASS2);
    auto* ops = b->GetGameOps();
    b->GameOps = nullptr;
    b->GetGameOps()->GetCollisionDetector()->AddIgnoredUnits(target);
    ops->Free();
    b->_Tick(50);
    EXPECT_EQ(b->CollisionRecord(), nullptr);
    // With a detector that no longer ignores it, the step hits.
    ops = b->GetGameOps();
    b->GameOps = nullptr;
    b->GetGameOps()->GetCollisionDetector();
    ops->Free();
    b->_Tick(1);
    ASSERT_NE(b->CollisionRecord(), nullptr);
    EXPECT_EQ(b->CollisionRecord()->Other(), target);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// A bullet tells its detector its sweep (its particle's place and velocity)
// only while it has no physics unit: given one, it sweeps along that unit's
// velocity, as the detector asks its owner.
TEST_F(BulletTest, ABulletWithAPhysicsUnitSweepsAlongThatUnitsVelocity) {
    TBaseRenderUnit* target = nullptr;
    FXBulletClass* b = FireAtShipAhead(target);
    ASSERT_NE(b, nullptr);
    b->_Tick(50);
    ASSERT_EQ(b->CollisionRecord(), nullptr);
    // From 900 the particle's sweep of 100 would reach the target; the
    // physics unit's, at rest, does not.
    auto* still = new TestPhysics();
    physics.push_back(still);
    b->SetBPU(still);
    b->_Tick(50);
    EXPECT_EQ(b->CollisionRecord(), nullptr);
    b->SetBPU(nullptr);
    b->_Tick(1);
    ASSERT_NE(b->CollisionRecord(), nullptr);
    EXPECT_EQ(b->CollisionRecord()->Other(), target);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// The units at rest that the bullet's detector was readied with are swept
// on every step, in a batch of sweeps too, whatever the batch's index of the
// created ships holds: here a unit that is no created ship at all.
TEST_F(BulletTest, ABulletHitsTheUnitAtRestItsDetectorWasReadiedWith) {
    LoadFx("{ b = { type = 'bullet', id = 'b', velocity = 1000, lifetime = 2, len = 1 } }");
    TBaseRenderUnit* shooter = Ship("shooter", {800, 0, 0}, {0, 0, 0}, 10);
    TBaseRenderUnit* still = Ship("still", {1000, 0, 0}, {0, 0, 0}, 10);
    physics.back()->speed = 0;
    FXBulletClass* b = Fire("b", shooter, still);
    ASSERT_NE(b, nullptr);
    CollDetectorClass* detector = b->GetGameOps()->GetCollisionDetector();
    ASSERT_EQ(detector->Owner(), b);
    EXPECT_TRUE(detector->Pending().empty());
    detector->PrepareCollisions(b->Particle()->Velocity, b->ParticleCourse().TotalLife,
                                BRUList{still});
    ASSERT_EQ(detector->Pending().size(), 1u);
    CollDetectorClass::SweepBatch batch;
    b->_Tick(50);
    EXPECT_EQ(b->CollisionRecord(), nullptr);
    b->_Tick(50);
    ASSERT_NE(b->CollisionRecord(), nullptr);
    EXPECT_EQ(b->CollisionRecord()->Other(), still);
    EXPECT_TRUE(detector->Pending().empty());
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// The transform turns the bullet along its direction of this frame, whatever
// it turned along before: a kept turn never outlives its direction.
TEST_F(BulletTest, TheTransformTurnsTheBulletAlongItsDirectionOfTheFrame) {
    LoadFx("{ b = { type = 'bullet', id = 'b', velocity = 1, lifetime = 1, len = 1 } }");
    auto* b = Copy("b");
    KineticParticleMotion* k = b->Particle();
    struct Case {
        D3DXVECTOR3 direction, position, along;
    };
    const Case cases[] = {
        {{0, 3, 4}, {1, 2, 3}, {0, 0.6f, 0.8f}},
        {{0, 3, 4}, {5, 2, 3}, {0, 0.6f, 0.8f}}, // the same direction, moved
        {{-2, 0, 0}, {5, 2, 3}, {-1, 0, 0}},     // parallel to the up: another up
        {{0, -3, 4}, {0, 0, 0}, {0, -0.6f, 0.8f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.direction.x << " " << c.direction.y << " " << c.direction.z);
        k->Direction = c.direction;
        k->Position = c.position;
        b->SmartTransform(nullptr);
        const D3DXMATRIX& w = b->WorldMatrix;
        testsupport::ExpectVecNear({w._11, w._12, w._13}, c.along);
        EXPECT_EQ(D3DXVECTOR3(w._41, w._42, w._43), c.position);
        // The other two axes stay a right-handed frame about the direction.
        const D3DXVECTOR3 y{w._21, w._22, w._23}, z{w._31, w._32, w._33};
        EXPECT_NEAR(VectorLength(y), 1, 1e-6);
        EXPECT_NEAR(VectorDot(y, c.along), 0, 1e-6);
        testsupport::ExpectVecNear(VecCrossOf(c.along, y), z);
    }
    // A direction only slightly off gives its own turn.
    k->Direction = {0, 3, 4};
    b->SmartTransform(nullptr);
    const D3DXMATRIX straight = b->WorldMatrix;
    k->Direction = {0, 3.0001f, 4};
    b->SmartTransform(nullptr);
    D3DXMATRIX fresh;
    D3DXMatrixIdentity(&fresh);
    BrelMatrixGetBasisForDirVect(k->Direction, {1, 0, 0}, fresh);
    EXPECT_EQ(b->WorldMatrix._13, fresh._13);
    EXPECT_NE(b->WorldMatrix._13, straight._13);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    // A direction without a turn is reported on every frame it is met.
    k->Direction = {std::nanf(""), 0, 0};
    b->SmartTransform(nullptr);
    b->SmartTransform(nullptr);
    EXPECT_EQ(Reports().size(), 2u);
}

// A bullet is placed in its parent's space as the base transform places a
// unit: by the product alone while it has no rotator and no child to place,
// its children under it once it holds one, turned once it has a rotator; its
// billboard mark stays through each.
TEST_F(BulletTest, ABulletIsPlacedUnderItsParentWhateverItHolds) {
    LoadFx("{ b = { type = 'bullet', id = 'b', velocity = 1, lifetime = 1, len = 1 } }");
    auto* b = Copy("b");
    KineticParticleMotion* k = b->Particle();
    k->Direction = {0, 3, 4};
    k->Position = {1, 2, 3};
    D3DXMATRIX parent, turn, moved;
    D3DXMatrixRotationY(&turn, 0.3f);
    D3DXMatrixTranslation(&moved, 4, -5, 6);
    D3DXMatrixMultiply(&parent, &turn, &moved);
    auto product = [](const D3DXMATRIX& a, const D3DXMATRIX& c) {
        D3DXMATRIX out;
        D3DXMatrixMultiply(&out, &a, &c);
        return out;
    };
    auto same = [](const D3DXMATRIX& a, const D3DXMATRIX& c) {
        return std::memcmp(&a, &c, sizeof a) == 0;
    };
    auto expectPlaced = [&](const char* what) {
        D3DXMATRIX want = product(b->LocalMatrix, parent);
        if (b->Rotator) b->GetRotator()->Apply(want);
        EXPECT_TRUE(same(b->WorldMatrix, want)) << what;
        EXPECT_EQ(D3DXVECTOR3(b->LocalMatrix._41, b->LocalMatrix._42, b->LocalMatrix._43),
                  k->Position)
            << what;
        EXPECT_TRUE(b->Is(bru::BILLBOARD)) << what;
    };
    b->SmartTransform(&parent);
    expectPlaced("alone");
    b->SmartTransform(nullptr);
    EXPECT_TRUE(same(b->WorldMatrix, b->LocalMatrix));
    TBaseRenderUnit* child = Add("child", b);
    child->SetPosition({7, 8, 9});
    k->Position = {-1, 0, 2};
    b->SmartTransform(&parent);
    expectPlaced("holding a child");
    EXPECT_TRUE(same(child->WorldMatrix, product(child->LocalMatrix, b->WorldMatrix)));
    child->Kill();
    b->CleanAndPackChildLists();
    ASSERT_EQ(b->ChildCount(), 0);
    b->GetRotator()->SetAxes(4);
    b->GetRotator()->SetSpeedZ(0.2f);
    b->GetRotator()->Step(50);
    b->SmartTransform(&parent);
    expectPlaced("turned");
    EXPECT_FALSE(same(b->WorldMatrix, product(b->LocalMatrix, parent)));
}

TEST_F(BulletTest, TheTracerIsAViewSpaceQuadAtLeastTenUnitsWide) {
    LoadFx("{ b = { type = 'bullet', id = 'b', velocity = 1, lifetime = 1, len = 1,"
           "  startsize = 2, endsize = 2, color = 'FF00FF00' } }");
    auto* b = Copy("b");
    KineticParticleMotion* k = b->Particle();
    k->Position = {0, 0, 100};
    k->Direction = {1, 0, 0};
    b->Length = 20;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    d3dd->SetTransform(D3DTS_VIEW, &identity);
    platform::d3d9::ClearCallLog();
    b->RenderSelf();
    // Half-width 2 x 1 x 0.5 = 1, raised to 5: corners s -+ (0, 5, 0) and q +- (0, 5, 0).
    const std::vector<TVertexXYZDiffuseTex2> v = Quad(0);
    const D3DXVECTOR3 s{0, 0, 100}, q{20, 0, 100}, w{0, 5, 0};
    for (auto [i, p] : std::vector<std::pair<int, D3DXVECTOR3>>{
             {0, s - w}, {1, s + w}, {2, q + w}, {3, q + w}, {4, q - w}, {5, s - w}}) {
        SCOPED_TRACE(i);
        ExpectAt(v[i], p);
        EXPECT_EQ(v[i].color, 0xFF00FF00u);
    }
    // The quad after this one keeps its preset corner.
    ExpectAt(Quad(1)[0], {-1, 1, 0});
    const auto draws = platform::d3d9::CallsNamed("DrawPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].draw->primitiveCount, 2u);
    EXPECT_EQ(BulletTracerRO()->GetMaterial(0)->GetPrimitiveCount(), 0);
    EXPECT_EQ(BulletTracerRO()->GetMaterial(0)->GetTechnique(), 60);

    // A wide tracer keeps its own half-width, through the view matrix.
    D3DXMATRIX view;
    D3DXMatrixTranslation(&view, 0, 0, -50);
    d3dd->SetTransform(D3DTS_VIEW, &view);
    k->Size = 30;
    b->RenderSelf();
    const std::vector<TVertexXYZDiffuseTex2> wide = Quad(0);
    ExpectAt(wide[0], {0, -15, 50});
    ExpectAt(wide[2], {20, 15, 50});
    D3DXMATRIX after;
    d3dd->GetTransform(D3DTS_VIEW, &after);
    EXPECT_EQ(after, view);

    // Flying along the view axis the tracer has no width to raise: its
    // corners lie on its line.
    k->Direction = {0, 0, 1};
    b->RenderSelf();
    const std::vector<TVertexXYZDiffuseTex2> along = Quad(0);
    for (auto [i, p] : std::vector<std::pair<int, D3DXVECTOR3>>{
             {0, {0, 0, 50}}, {1, {0, 0, 50}}, {2, {0, 0, 70}}, {5, {0, 0, 50}}}) {
        SCOPED_TRACE(i);
        ExpectAt(along[i], p);
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// Each corner of the tracer is the float, bit for bit, that the scalar steps
// give: both ends through the view as VecTransform takes them, the line's
// unit step, the half-width raised to five when it is narrower, the corners
// about each end (their z plus a zero), for views turned, projective and
// with zeros of both signs, ends of both signs, a line along the view axis
// and widths below and above five.
TEST_F(BulletTest, TheTracersCornersAreTheFloatsOfItsScalarSteps) {
    LoadFx("{ b = { type = 'bullet', id = 'b', velocity = 1, lifetime = 1, len = 1,"
           "  startsize = 2, endsize = 2, color = 'FF00FF00' } }");
    auto* b = Copy("b");
    KineticParticleMotion* k = b->Particle();
    D3DXMATRIX turned, projective, zeros;
    const D3DXVECTOR3 axis{0.3f, -0.8f, 0.52f};
    D3DXMatrixRotationAxis(&turned, &axis, 2.9f);
    turned._41 = 1234.5f, turned._42 = -0.001f, turned._43 = 77.7f;
    D3DXMatrixPerspectiveFovLH(&projective, 1.1f, 1.3f, 0.5f, 5000.0f);
    D3DXMatrixMultiply(&projective, &turned, &projective);
    D3DXMatrixIdentity(&zeros);
    zeros._12 = -0.0f, zeros._21 = -0.0f, zeros._31 = -0.0f, zeros._41 = -0.0f;
    zeros._43 = -0.0f;
    struct Case {
        D3DXMATRIX view;
        D3DXVECTOR3 position, direction;
        float length, size;
    };
    const Case cases[] = {
        {turned, {10.5f, -3.25f, 100}, {0.6f, 0.0f, -0.8f}, 20, 2},
        {turned, {-0.0f, 0.0f, -7}, {0, 1, 0}, 3.3f, 40},
        {projective, {100, 200, 300}, {0.48f, -0.6f, 0.64f}, 55.5f, 0.7f},
        {zeros, {-0.0f, -0.0f, 5}, {1, 0, 0}, 20, 30},
        {zeros, {1, 2, 3}, {0, 0, 1}, 20, 3},
        {zeros, {-0.0f, -0.0f, -0.0f}, {-0.0f, -0.0f, -1}, 1e-3f, 1e4f},
    };
    for (const Case& c : cases) {
        k->Position = c.position;
        k->Direction = c.direction;
        k->Size = c.size;
        k->CurrentColour = 0xFFC0FFEEu; // reads as a NaN
        b->Length = c.length;
        d3dd->SetTransform(D3DTS_VIEW, &c.view);
        b->RenderSelf();
        const std::vector<TVertexXYZDiffuseTex2> v = Quad(0);
        D3DXVECTOR3 s = c.position, q = s + c.direction * c.length;
        VecTransformSelf(s, c.view);
        VecTransformSelf(q, c.view);
        const D3DXVECTOR3 n = (q - s) / c.length;
        D3DXVECTOR3 w(c.size * n.y * 0.5f, c.size * n.x * 0.5f, 0);
        if (const float length = VectorLength(w); length < 5) {
            w = length > 0 ? w / length : D3DXVECTOR3(0, 0, 0);
            w *= 5;
        }
        const D3DXVECTOR3 a(w.x, -w.y, 0), bb(-w.x, w.y, 0);
        const D3DXVECTOR3 want[6] = {s + a, s + bb, q + bb, q + bb, q + a, s + a};
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(testing::Message() << c.size << " " << i);
            EXPECT_EQ(std::memcmp(&v[size_t(i)].x, &want[i], sizeof want[i]), 0);
            EXPECT_EQ(v[size_t(i)].color, 0xFFC0FFEEu);
        }
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// In the frame's render list a run of bullets of one template draws its
// tracers in one draw (a draw per 1000 quads); another entry ends the run.
TEST_F(BulletTest, ARunOfBulletsInTheRenderListDrawsItsTracersAsOne) {
    LoadFx("{ b = { type = 'bullet', id = 'b', velocity = 1, lifetime = 1, len = 1,"
           "  startsize = 2, endsize = 2, color = 'FF00FF00' },"
           "  c = { type = 'bullet', id = 'c', velocity = 1, lifetime = 1, len = 1,"
           "  startsize = 2, endsize = 2, color = 'FFFF0000' } }");
    D3DXMATRIX view;
    D3DXMatrixTranslation(&view, 0, 0, -50);
    d3dd->SetTransform(D3DTS_VIEW, &view);
    auto run = [&](const std::vector<FXBulletClass*>& bullets) {
        float at = 0;
        for (FXBulletClass* b : bullets) {
            b->Particle()->Direction = {1, 0, 0};
            D3DXMatrixTranslation(&b->WorldMatrix, at++, 7, 0);
            b->RenderedMatrix = D3DXMATRIX{};
            engine->NewRenderListEntry(b, 1);
            engine->NewRenderListEntry(b, 2);
        }
        platform::d3d9::ClearCallLog();
        engine->DrawCount = 0;
        engine->RunRenderList();
        // Each bullet's draw, taken by the run or opening it, keeps the
        // matrix it was drawn with, as a unit's own draw does.
        for (FXBulletClass* b : bullets)
            EXPECT_EQ(b->RenderedMatrix, b->WorldMatrix);
        std::vector<uint32_t> primitives;
        for (const auto& d : platform::d3d9::CallsNamed("DrawPrimitive"))
            primitives.push_back(d.draw->primitiveCount);
        return primitives;
    };
    FXBulletClass* b1 = Copy("b");
    FXBulletClass* b2 = Copy("b");
    FXBulletClass* c1 = Copy("c");
    FXBulletClass* b3 = Copy("b");
    b2->Particle()->Position = {30, 0, 0};
    EXPECT_EQ(run({b1, b2, c1, b3}), (std::vector<uint32_t>{4, 2, 2}));
    EXPECT_EQ(engine->DrawCount, 3);
    // Each draw in view space, as a bullet's own; the view comes back after.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (const auto& d : platform::d3d9::CallsNamed("DrawPrimitive")) {
        EXPECT_EQ(d.draw->state.view, identity);
        EXPECT_EQ(d.draw->state.world, identity);
    }
    D3DXMATRIX after;
    d3dd->GetTransform(D3DTS_VIEW, &after);
    EXPECT_EQ(after, view);
    EXPECT_EQ(BulletTracerRO()->GetMaterial(0)->GetPrimitiveCount(), 0);

    std::vector<FXBulletClass*> many;
    for (int i = 0; i < 1001; ++i)
        many.push_back(Copy("b"));
    EXPECT_EQ(run(many), (std::vector<uint32_t>{2000, 2}));
    // Each tracer of the run lies where its own draw puts it: quad i of the
    // first draw holds the i-th bullet, and the 1001st opens the second draw
    // at quad 0.
    for (int i = 0; i < 1001; ++i)
        many[i]->Particle()->Position = {3.0f * static_cast<float>(i), static_cast<float>(i), 0};
    many[7]->Particle()->CurrentColour = 0xFF123456;
    run(many);
    std::vector<std::pair<int, std::vector<TVertexXYZDiffuseTex2>>> drawn;
    for (int quad : {0, 1, 7, 999})
        drawn.push_back({quad, Quad(quad)});
    const std::vector<int> bulletAt = {1000, 1, 7, 999};
    for (size_t k = 0; k < drawn.size(); ++k) {
        SCOPED_TRACE(drawn[k].first);
        many[bulletAt[k]]->RenderSelf();
        const std::vector<TVertexXYZDiffuseTex2> own = Quad(0);
        for (int i = 0; i < 6; ++i) {
            const TVertexXYZDiffuseTex2& a = drawn[k].second[i];
            EXPECT_EQ(D3DXVECTOR3(a.x, a.y, a.z), D3DXVECTOR3(own[i].x, own[i].y, own[i].z));
            EXPECT_EQ(a.color, own[i].color);
        }
    }
    EXPECT_EQ(Quad(7)[0].color, 0xFF123456u);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// Another unit's draw between bullets ends their run: the run reads nothing of
// the unit as a bullet's (a unit smaller than a bullet, whose fields past its
// own a sanitized build would find read), the unit draws itself, and the
// bullet after it opens a run of its own.
// The run tells the bullets' entries from the others' as the look-ahead
// comes to them, sixteen places ahead: another unit's draw ends the run
// wherever it comes, among the first places of the run or further on.
TEST_F(BulletTest, AnotherUnitsDrawBetweenBulletsEndsTheirRun) {
    LoadFx("{ b = { type = 'bullet', id = 'b', velocity = 1, lifetime = 1, len = 1,"
           "  startsize = 2, endsize = 2, color = 'FF00FF00' } }");
    TBaseRenderUnit* other = Add("other", engine);
    D3DXMatrixTranslation(&other->WorldMatrix, 1, 2, 3);
    // Bullets before the other unit's entries (two entries each) and after;
    // the other unit's draw alone or with its restore entry.
    struct Case {
        int before, after;
        bool restore;
    };
    for (const Case& c : std::vector<Case>{{2, 1, true},
                                           {7, 9, true},
                                           {8, 1, false},
                                           {8, 2, true},
                                           {9, 12, false},
                                           {20, 3, true}}) {
        SCOPED_TRACE(testing::Message() << c.before << " " << c.restore);
        const int before = c.before, after = c.after;
        std::vector<TBaseRenderUnit*> units;
        for (int i = 0; i < before + after; ++i) {
            if (i == before) units.push_back(other);
            FXBulletClass* b = Copy("b");
            b->Particle()->Direction = {1, 0, 0};
            units.push_back(b);
        }
        for (TBaseRenderUnit* u : units) {
            engine->NewRenderListEntry(u, 1);
            if (u != other || c.restore) engine->NewRenderListEntry(u, 2);
        }
        other->RenderedMatrix = D3DXMATRIX{};
        platform::d3d9::ClearCallLog();
        engine->DrawCount = 0;
        engine->RunRenderList();
        std::vector<uint32_t> primitives;
        for (const auto& d : platform::d3d9::CallsNamed("DrawPrimitive"))
            primitives.push_back(d.draw->primitiveCount);
        EXPECT_EQ(primitives, (std::vector<uint32_t>{uint32_t(2 * before), uint32_t(2 * after)}));
        EXPECT_EQ(engine->DrawCount, 2);
        EXPECT_EQ(other->RenderedMatrix, other->WorldMatrix);
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// A bullet's restore entry joins the run only with the bullet's draw: one
// that follows another run's entries ends that run and restores its own
// states, as the draws of another template between its two entries show.
TEST_F(BulletTest, ABulletsRestoreEntryAfterAnotherRunEndsThatRunAndRestoresItsStates) {
    LoadFx("{ b = { type = 'bullet', id = 'b', velocity = 1, lifetime = 1, len = 1,"
           "  startsize = 2, endsize = 2, color = 'FF00FF00' },"
           "  c = { type = 'bullet', id = 'c', velocity = 1, lifetime = 1, len = 1,"
           "  startsize = 2, endsize = 2, color = 'FFFF0000' } }");
    FXBulletClass* b1 = Copy("b");
    FXBulletClass* b2 = Copy("b");
    FXBulletClass* c1 = Copy("c");
    b1->GetRenderStates()->AddRestoreState(D3DRS_FOGCOLOR, 0x111, "");
    b2->GetRenderStates()->AddRestoreState(D3DRS_FOGCOLOR, 0x222, "");
    c1->GetRenderStates()->AddRestoreState(D3DRS_FOGCOLOR, 0x333, "");
    // b1 then b2 with c1's draw and restore between b2's two entries.
    const std::pair<FXBulletClass*, int16_t> entries[] = {{b1, 1}, {b1, 2}, {b2, 1},
                                                          {c1, 1}, {c1, 2}, {b2, 2}};
    for (const auto& [b, kind] : entries) {
        b->Particle()->Direction = {1, 0, 0};
        engine->NewRenderListEntry(b, kind);
    }
    platform::d3d9::ClearCallLog();
    engine->RunRenderList();
    std::vector<std::string> seen;
    for (const auto& c : platform::d3d9::CallLog())
        if (c.call == "DrawPrimitive")
            seen.push_back("draw " + std::to_string(c.draw->primitiveCount));
        else if (c.call == "SetRenderState" && c.args.rfind("34, ", 0) == 0)
            seen.push_back("restore " + c.args.substr(4));
    // The first run (b1, b2) ends at c1 with its opener's restore; c1's run
    // ends at b2's restore entry, which then restores b2.
    EXPECT_EQ(seen, (std::vector<std::string>{"draw 4", "restore 273", "draw 2", "restore 819",
                                              "restore 546"}));
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// The shared tracer and beam go with the render root that made them: a
// restarted game's root starts without them, and its first bullet and laser
// make their own (the first laser white again) instead of drawing with
// buffers and textures that went with the old root.
TEST_F(BulletTest, TheSharedTracerAndBeamGoWithTheRootThatMadeThem) {
    auto* first = TBaseRenderUnit::New<FXLaserClass>(engine);
    engine->AddChild(first);
    engine->AddChild(TBaseRenderUnit::New<FXBulletClass>(engine));
    ASSERT_NE(BulletTracerRO(), nullptr);
    ASSERT_NE(LaserRO(), nullptr);
    EXPECT_EQ(first->BeamColor, 0x80FFFFFFu);

    if (engine->DiscardBRU()) engine->Release();
    CreateEngine();
    engine = Engine();
    EXPECT_EQ(BulletTracerRO(), nullptr);
    EXPECT_EQ(LaserRO(), nullptr);

    auto* laser = TBaseRenderUnit::New<FXLaserClass>(engine);
    engine->AddChild(laser);
    auto* bullet = TBaseRenderUnit::New<FXBulletClass>(engine);
    engine->AddChild(bullet);
    ASSERT_NE(BulletTracerRO(), nullptr);
    ASSERT_NE(LaserRO(), nullptr);
    EXPECT_EQ(laser->BeamColor, 0x80FFFFFFu);
    EXPECT_EQ(BulletTracerRO()->GetMaterial(0)->GetTechnique(), 60);
    // The new tracer holds its preset quads.
    ExpectAt(Quad(999)[0], {-1, 1, 0});
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(BulletTest, EventEffectsSpawnFromTheGunOrTheTargetAndPoorEffectsKeepOnlyTheFirst) {
    LoadFx("{ b = { type = 'bullet', id = 'b', velocity = 1, lifetime = 1, len = 1 },"
           "  e = { type = 'test_burst', id = 'e' } }");
    TBaseRenderUnit* shooter = Ship("shooter", {0, 0, 0}, {0, 0, 0}, 10);
    TBaseRenderUnit* target = Ship("target", {100, 0, 0}, {0, 0, 0}, 10);
    FXBulletClass* b = Fire("b", shooter, target);
    TBaseRenderUnit* e = Fx<TBaseRenderUnit>("e");
    auto spawned = [&] {
        std::vector<TestHitBurst*> out;
        for (int i = 0; i < engine->ChildCount(); ++i)
            if (auto* f = dynamic_cast<TestHitBurst*>(engine->ChildAt(i)))
                if (!f->Is(bru::KILLED)) out.push_back(f);
        for (TestHitBurst* f : out)
            f->Kill();
        return out;
    };
    b->SetEventFX1(e);
    auto one = spawned();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0]->desc.BurstTargetBRU, shooter);
    EXPECT_EQ(one[0]->desc.SmokeTargetBRU, shooter);
    b->SetEventFX2(e);
    auto two = spawned();
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0]->desc.SmokeTargetBRU, nullptr);
    b->SetEventFX3(e);
    auto three = spawned();
    ASSERT_EQ(three.size(), 1u);
    EXPECT_EQ(three[0]->desc.BurstTargetBRU, target);
    b->SetEventFXAll(e, e, e);
    EXPECT_EQ(spawned().size(), 3u);
    b->SetEventFX1(nullptr);
    EXPECT_EQ(spawned().size(), 0u);

    GameIniTable()->SetText("poorfx", "1");
    b->SetEventFX2(e);
    b->SetEventFX3(e);
    b->SetEventFXAll(e, e, e);
    EXPECT_EQ(spawned().size(), 0u);
    b->SetEventFX1(e);
    EXPECT_EQ(spawned().size(), 1u);
    GameIniTable()->SetText("poorfx", "0");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}
