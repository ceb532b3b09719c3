// The laser effect: the template and its copies, the ends it follows by the
// classes of the attacker and the target, the fade over its life, and the
// beam it writes in view space.
#include "effects/FX_Laser.h"
#include "FXSceneFixture.h"

extern "C" {
#include <lua.h>
}
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "effects/FX_Burst.h"
#include "effects/FX_LuaFunctions.h"
#include "render/EventStandIn.h"
#include "render/RE_CollDetector.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_GameOps.h"
#include "render/RE_Helpers.h"
#include "render/RE_RenderObject.h"
#include "render/RE_Ship.h"
#include "render/RE_ShipsOps.h"
#include "render/RE_Turret.h"
#include "render/RE_VertexFormats.h"

namespace {

// Adds to the scene fixture the ways to get a laser: Copy for one without ends, Shoot for one
// between two units, and Target for ships that can be hit.
class LaserTest : public FXSceneFixture {
protected:
    // No descriptor is passed, so the copy follows nothing; tests place its ends with SetPoints or
    // look at its life and colour alone.
    FXLaserClass* Copy(const std::string& name) {
        return dynamic_cast<FXLaserClass*>(engine->SpawnEffect(Fx<FXLaserClass>(name), nullptr));
    }
    // A shot through FXSpawn, as scripts fire it.
    FXLaserClass* Shoot(const std::string& name, TBaseRenderUnit* from, const std::string& helper,
                        TBaseRenderUnit* to) {
        // Units travel as numbers in text, as in a script call: the template, the attacker, the
        // helper's name, then the target. A null target becomes an empty string.
        return dynamic_cast<FXLaserClass*>(
            FXSpawn({"", Int64ToStr2(Fx<FXLaserClass>(name)->Ref()), Int64ToStr2(from->Ref()),
                     helper, to ? Int64ToStr2(to->Ref()) : "", ""}));
    }
    // Reads back the six vertices last written to the buffer that all lasers share, so call it
    // right after the RenderSelf in question. The vertices are copied before the unlock, because
    // the pointer is good just while the buffer is locked.
    std::vector<TVertexXYZDiffuseTex2> Beam() {
        void* data = nullptr;
        EXPECT_EQ(LaserRO()->LockVertices(&data, 0, 6, 0), D3D_OK);
        auto* v = static_cast<TVertexXYZDiffuseTex2*>(data);
        std::vector<TVertexXYZDiffuseTex2> out(v, v + 6);
        LaserRO()->UnlockVertices();
        return out;
    }
    ShipClass* Ship(const std::string& name, const D3DXVECTOR3& p) {
        ShipClass* s = Add<ShipClass>(name, engine);
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, p.x, p.y, p.z);
        s->SetLocalMatrix(m);
        // Without this the world matrix would still lack the place just set, and beams read their
        // ends from world positions.
        s->SmartTransform(nullptr);
        return s;
    }
    // A ship that beams can hit: a physics unit, a sphere tree of the
    // radius, among the created ships.
    ShipClass* Target(const std::string& name, const D3DXVECTOR3& p, float radius) {
        ShipClass* s = Ship(name, p);
        auto* ph = new TestPhysics();
        physics.push_back(ph);
        s->SetBPU(ph);
        // Half the edge of a cube whose corners touch the sphere: a radius of 20 gives 11.547, and
        // the corner's distance is 11.547 * sqrt(3) = 20.
        const float half = radius / std::sqrt(3.0f);
        s->BoxMin = {-half, -half, -half};
        s->BoxMax = {half, half, half};
        s->CreateBSpheresContainer();
        s->SmartTransform(nullptr);
        // Set last, so that the asked radius holds whatever the steps above have worked out from
        // the box.
        s->Radius = radius;
        engine->GetGameOps()->GetShipsOps()->AddCreatedShip(s);
        return s;
    }
    void TearDown() override {
        // The test frees the physics units it made, while the ships that point to them are still
        // there, and then lets the fixture take down the scene.
        for (TestPhysics* p : physics)
            p->Free();
        FXSceneFixture::TearDown();
    }
    std::vector<TestPhysics*> physics;
    // The collision events of the units: the laser's and the ships'.
    EventStandIn<IGameCollisionEvent> mine, theirs, other, own;
};

} // namespace

TEST_F(LaserTest, TheFirstLaserIsWhiteAndLaterOnesWithoutColourAreBlack) {
    // The order counts: "a" is the first laser and makes the shared render object. "c" sets a
    // colour, and "b" leaves out colour, texture, lifetime and thickness to show what a later
    // laser starts with.
    LoadFx("{ a = { type = 'laser', id = 'a', lifetime = 2, thickness = 4 },"
           "  c = { type = 'laser', id = 'c', color = '1FF00FF00', texture = 'beam' },"
           "  hit = { type = 'particle', id = 'hit' },"
           "  b = { type = 'laser', id = 'b', bursts = { { id = 'hit', size = 3 } } } }");
    FXLaserClass* a = Fx<FXLaserClass>("a");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(LaserRO(), nullptr);
    // Only the laser that made the shared object.
    EXPECT_EQ(a->BeamColor, 0x80FFFFFFu);
    EXPECT_NE(a->GetTexture(), nullptr);
    EXPECT_EQ(Fx<FXLaserClass>("b")->BeamColor, 0u);
    EXPECT_EQ(Fx<FXLaserClass>("b")->GetTexture(), nullptr);
    // Nine hex digits are one too many for 32 bits, and the leading 1 is dropped without a report.
    EXPECT_EQ(Fx<FXLaserClass>("c")->BeamColor, 0xFF00FF00u); // the low 32 bits
    EXPECT_FLOAT_EQ(a->BeamLifetime, 2);
    EXPECT_FLOAT_EQ(a->BeamLifeLeft, 2);
    EXPECT_FLOAT_EQ(a->Thickness, 4);
    // The default thickness, as "b" gives none. The quad test below counts on this 10 too.
    EXPECT_FLOAT_EQ(Fx<FXLaserClass>("b")->Thickness, 10);
    EXPECT_TRUE(a->Is(bru::LASER) && a->Is(bru::PASS1) && a->Is(bru::EFFECT));
    EXPECT_EQ(LaserRO()->GetMaterial(0)->GetTechnique(), 60);

    // Copies share the burst list, resolved on the first copy.
    FXLaserClass* b = Fx<FXLaserClass>("b");
    // Loading keeps just the id of the burst, so the effect it names may stand anywhere in the
    // table.
    EXPECT_EQ((*b->HitBursts())[0].fxTemplate, nullptr);
    FXLaserClass* copy = Copy("b");
    // The same list, not an equal one, which is why resolving it for the copy also fills in the
    // template's entry.
    EXPECT_EQ(copy->HitBursts(), b->HitBursts());
    EXPECT_EQ((*b->HitBursts())[0].fxTemplate, Fx<TBaseRenderUnit>("hit"));
    // A laser copy keeps the template's plain name, so a name does not tell copies apart.
    EXPECT_EQ(copy->Name, "b");
    FXLaserClass* ac = Copy("a");
    EXPECT_FLOAT_EQ(ac->BeamLifeLeft, 2);
    EXPECT_FLOAT_EQ(ac->Thickness, 4);
    EXPECT_EQ(ac->GetTexture(), a->GetTexture());
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(LaserTest, TheBeamFadesOverItsLifeAndIsKilledAfter) {
    LoadFx("{ l = { type = 'laser', id = 'l', lifetime = 4, color = 'FFC96533' } }");
    FXLaserClass* l = Copy("l");
    l->Tick(1000);
    // 3 of 4 seconds are left, so each colour byte is scaled by 0.75 and truncated: 0xC9 = 201
    // gives 150 (0x96), 0x65 = 101 gives 75 (0x4B), 0x33 = 51 gives 38 (0x26). The alpha byte
    // stays FF.
    EXPECT_EQ(l->DrawColor, 0xFF964B26u);
    // Half alpha halves the scale as well.
    l->SetColor(0x80C96533);
    l->Tick(1000);
    // Half of the life is left and the alpha is about a half, so the colour is scaled to about a
    // quarter. The new colour shows in DrawColor after the next tick.
    EXPECT_EQ(l->DrawColor, ScaleColor(0x80C96533, ColorAlpha(0x80C96533) * 0.5f));
    // Brings the total to exactly 4000 ms, the edge case; the single millisecond after it is what
    // kills the beam.
    l->Tick(2000);
    EXPECT_FALSE(l->Is(bru::KILLED)); // 0 left is not below 0
    l->Tick(1);
    EXPECT_TRUE(l->Is(bru::KILLED));
    EXPECT_EQ(l->BeamColor, 0u);
    // Nothing while the desktop is paused.
    FXLaserClass* p = Copy("l");
    RenderPauseSource() = [] { return true; };
    p->Tick(1000);
    EXPECT_FLOAT_EQ(p->BeamLifeLeft, 4);
}

TEST_F(LaserTest, TheBeamIsAViewSpaceQuadAcrossTheLineBetweenItsEnds) {
    LoadFx("{ l = { type = 'laser', id = 'l', lifetime = 4, color = 'FFFFFFFF' } }");
    FXLaserClass* l = Copy("l");
    l->Set(bru::VISIBLE);
    l->SmartTransform(nullptr);
    // Works out the draw colour at full life, without ageing, so the vertices below come out pure
    // white.
    l->Tick(0);
    D3DXMATRIX identity, world;
    D3DXMatrixIdentity(&identity);
    D3DXMatrixTranslation(&world, 1, 2, 3);
    // With an identity view, view space equals world space and the expected corners can be read
    // directly. The world matrix is set to something else on purpose: it must neither shift the
    // beam nor be lost.
    d3dd->SetTransform(D3DTS_VIEW, &identity);
    d3dd->SetTransform(D3DTS_WORLD, &world);
    l->SetPoints({0, 0, 10}, {30, 40, 10});
    platform::d3d9::ClearCallLog();
    l->RenderSelf();
    const std::vector<TVertexXYZDiffuseTex2> v = Beam();
    // The ends differ by (30, 40), a length of 50 and a direction of (0.6, 0.8). Across it lies
    // (0.8, -0.6), times half the thickness, 5, which gives (4, -3). Added to and taken from both
    // ends this makes four corners, and two triangles use them with two corners shared.
    const D3DXVECTOR3 expected[6] = {{4, -3, 10},  {-4, 3, 10},  {26, 43, 10},
                                     {26, 43, 10}, {34, 37, 10}, {4, -3, 10}};
    // The first texture coordinate runs along the beam, 0 at the start and 1 at the end; the
    // second runs across it from one edge to the other.
    const float u[6] = {0, 0, 1, 1, 1, 0}, w[6] = {0, 1, 1, 1, 0, 0};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(v[i].x, expected[i].x, 1e-4);
        EXPECT_NEAR(v[i].y, expected[i].y, 1e-4);
        EXPECT_NEAR(v[i].z, expected[i].z, 1e-4);
        EXPECT_EQ(v[i].color, 0xFFFFFFFFu);
        EXPECT_EQ(v[i].u1, u[i]);
        EXPECT_EQ(v[i].v1, w[i]);
    }
    EXPECT_EQ(platform::d3d9::CallsNamed("DrawPrimitive").size(), 1u);
    D3DXMATRIX after;
    d3dd->GetTransform(D3DTS_WORLD, &after);
    // RenderSelf has to leave the device's world matrix as it found it, or whatever is drawn next
    // would be misplaced.
    EXPECT_EQ(after, world);

    // Ends on one line of sight meet in the view plane: nothing is drawn.
    l->SetPoints({5, 5, 10}, {5, 5, 90});
    platform::d3d9::ClearCallLog();
    l->RenderSelf();
    EXPECT_EQ(platform::d3d9::CallsNamed("DrawPrimitive").size(), 0u);
    // Nor while the laser is hidden.
    l->SetPoints({0, 0, 10}, {30, 40, 10});
    l->Reset(bru::VISIBLE);
    l->RenderSelf();
    EXPECT_EQ(platform::d3d9::CallsNamed("DrawPrimitive").size(), 0u);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(LaserTest, TheEndsFollowTheAttackersHelperAndTheTargetByTheirClasses) {
    LoadFx("{ l = { type = 'laser', id = 'l', lifetime = 4 } }");
    ShipClass* attacker = Ship("attacker", {0, 0, 0});
    attacker->AddHelper("gun", {5, 0, 0});
    ShipClass* target = Ship("target", {100, 0, 0});
    // A second transform, since the helper was added after the one made in Ship.
    attacker->SmartTransform(nullptr);

    FXLaserClass* l = Shoot("l", attacker, "gun", target);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->GetFollowedObject(), attacker);
    // The start is the helper's place, 5 along x from the attacker at the origin; the end is the
    // target ship's own position.
    EXPECT_NEAR(l->StartPoint.x, 5, 1e-5);
    EXPECT_NEAR(l->EndPoint.x, 100, 1e-5);
    TBaseRenderUnit* found = nullptr;
    HelperClass* gun = nullptr;
    ASSERT_TRUE(attacker->GetHelper("gun", gun));
    // The engine finds a laser by the unit its start follows, here the one GetStartUnit returns.
    EXPECT_TRUE(engine->GetLaserByFromBRU(l->GetStartUnit(), found));
    EXPECT_EQ(found, l);

    // A turret target ends at its mesh child; the beam follows it.
    auto* turret = Add<TurretClass>("turret", target);
    MeshClass* mesh = Add<MeshClass>("burel", turret);
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, 0, 20, 0);
    mesh->SetLocalMatrix(m);
    target->SmartTransform(nullptr);
    FXLaserClass* t = Shoot("l", attacker, "", turret);
    ASSERT_NE(t, nullptr);
    // The mesh sits 20 above the turret, so a y of 20 shows that the end is the child's place; the
    // turret itself is at y = 0.
    EXPECT_NEAR(t->EndPoint.y, 20, 1e-5);
    D3DXMatrixTranslation(&m, 100, 0, 50);
    target->SetLocalMatrix(m);
    target->SmartTransform(nullptr);
    // Moving the ship does not move the end point by itself. UpdateTarget reads the mesh's place
    // again, and needs the ship's transform done before it.
    t->UpdateTarget();
    EXPECT_NEAR(t->EndPoint.z, 50, 1e-5);
    EXPECT_EQ(Reports(), std::vector<std::string>{});

    // A plain unit at either end is refused.
    TBaseRenderUnit* plain = Add("plain", engine);
    FXLaserClass* bad = Shoot("l", attacker, "", plain);
    // The refusal does not stop the spawn: a laser comes back, but without an end position, and
    // the report tells why.
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->EndPosition(), nullptr);
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  "FXLaserClass.SetFromDescStruct TO, not ship not turret - bad [mhl]"}));
    ResetErrorRouter();
    FXDescrStruct d;
    // The target is left unset, a case with a report of its own. Here too a laser is returned.
    d.LaserFromBRU = attacker;
    FXLaserClass* none =
        dynamic_cast<FXLaserClass*>(engine->SpawnEffect(Fx<FXLaserClass>("l"), &d));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "FXLaserClass.SetFromDescStruct: LaserObjToBRU = nil: invalid params "
                             "[mhl]"}));
}

TEST_F(LaserTest, ScriptsPlaceBurstCopiesAtEitherEndOfTheBeam) {
    LoadFx(
        "{ l = { type = 'laser', id = 'l', lifetime = 4 },"
        "  spark = { type = 'particle', id = 'spark' },"
        "  b = { type = 'burst', id = 'b', numParticles = '2', vmin = '0', vmax = '0', "
        "        MinSize = '1', MaxSize = '1', MinLifeTime = '1', MaxLifeTime = '1', "
        "        particleID = 'spark', color = 'FFFFFFFF', friction = '0', notattached = '1' } }");
    // The script function is put into the Lua state by hand, so that modify below can call it by
    // name as a script would.
    lua_register(LuaMachine()->State(), "engine_ModifyVEffect", engine_ModifyVEffect);
    ShipClass* attacker = Ship("attacker", {0, 0, 0});
    attacker->AddHelper("gun", {5, 0, 0});
    ShipClass* target = Ship("target", {100, 0, 0});
    attacker->SmartTransform(nullptr);
    FXLaserClass* l = Shoot("l", attacker, "gun", target);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(Reports(), std::vector<std::string>{});
    FXBurstClass* tmpl = Fx<FXBurstClass>("b");
    ASSERT_NE(tmpl, nullptr);

    // The bursts under the root, by where they stand.
    auto bursts = [&] {
        // The burst template hangs under the engine as well and must be left out, as must killed
        // bursts that are not yet removed.
        std::vector<FXBurstClass*> out;
        for (int i = 0; i < engine->ChildCount(); ++i)
            if (auto* b = dynamic_cast<FXBurstClass*>(engine->ChildAt(i)))
                if (b != tmpl && !b->Is(bru::KILLED)) out.push_back(b);
        return out;
    };
    // Returns the reports of this one call, as older ones are cleared first. Both arguments are
    // quoted for Lua, so any text can be passed as it is.
    auto modify = [&](const std::string& command, const std::string& third) {
        ResetErrorRouter();
        Lua("engine_ModifyVEffect(" + LuaQuote(ObjToHex(l)) + ", " + LuaQuote(command) + ", " +
            LuaQuote(third) + ")");
        return Reports();
    };
    struct Case {
        const char* command;
        float x;
    } cases[] = {{"AddStartPointFX", 5}, {"AddEndPointFX", 100}, {"AddTargetFX", 100}};
    size_t made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(modify(c.command, ObjToStr(tmpl)), std::vector<std::string>{});
        std::vector<FXBurstClass*> now = bursts();
        ASSERT_EQ(now.size(), ++made);
        // New children are added at the end, so the last burst is the one this command made.
        FXBurstClass* b = now.back();
        EXPECT_EQ(b->Name, ObjToHex(b));
        // The burst gets time to place itself and throw its particles; before that, neither its
        // position nor its two children could be checked.
        b->Tick(20);
        D3DXVECTOR3 at;
        b->GetPosition(at);
        // For a ship as target, the end of the beam and the target are the same place, so two of
        // the three commands expect 100.
        EXPECT_NEAR(at.x, c.x, 1e-4);
        EXPECT_EQ(b->ChildCount(), 2);
    }
    // Other commands, "KillEffect" among them, leave the laser as it is.
    EXPECT_EQ(modify("KillEffect", ""), std::vector<std::string>{});
    EXPECT_EQ(modify("Flash", ObjToStr(tmpl)), std::vector<std::string>{});
    EXPECT_FALSE(l->Is(bru::KILLED));
    EXPECT_EQ(bursts().size(), made);
    // The third argument must be a burst.
    EXPECT_EQ(modify("AddTargetFX", ObjToStr(target)),
              std::vector<std::string>{"engine_ModifyVEffect: str[3]<>\"burst\" [mhl]"});
    EXPECT_EQ(bursts().size(), made);
}

TEST_F(LaserTest, TheBeamHitsTheNearestShipAlongItAndHandsOverTheCollisionEvent) {
    LoadFx("{ l = { type = 'laser', id = 'l', lifetime = 4 } }");
    // The attacker can be hit as well and the beam starts inside its sphere, so the test also
    // shows that a laser passes over its own shooter. "aside" is 100 off the line with a radius of
    // 20 and must be missed.
    ShipClass* attacker = Target("attacker", {0, 0, 0}, 20);
    ShipClass* near = Target("near", {300, 0, 0}, 20);
    ShipClass* far = Target("far", {500, 0, 0}, 20);
    Target("aside", {200, 100, 0}, 20);
    near->SetCollisionEvent(&theirs);
    far->SetCollisionEvent(&other);
    attacker->SetCollisionEvent(&own);
    // Through a bullet configurator, as a gun fires it: tested on its first tick.
    FXConfigBulletClass* c = nullptr;
    FXConfigurator().CreateBulletConfig(c);
    IFXConfigBase* out = nullptr;
    // The shot is aimed at "far", yet "near" stands in the way and has to take the hit.
    c->SetData(attacker, "", out, far);
    auto* l = dynamic_cast<FXLaserClass*>(Fx<FXLaserClass>("l")->SpawnEffect2(c));
    ASSERT_NE(l, nullptr);
    l->SetCollisionEvent(&mine);
    // The spawn itself tests nothing, which leaves time to set the laser's event after it. A hit
    // found during the spawn would have no event to fire.
    EXPECT_EQ(mine.fired, 0);
    void* info = nullptr;
    // The collision info can be asked for only once there is a hit; before that the query must
    // fail.
    EXPECT_NE(l->QueryInterface(IID_IBRUCollisionInfo, &info), S_OK);
    l->Tick(10);
    EXPECT_EQ(mine.fired, 1);
    // The laser's own event is fired and carries the event of the ship that was hit, so its
    // handler knows the other side.
    EXPECT_EQ(mine.data, static_cast<TEngineObject*>(&theirs));
    ASSERT_EQ(l->QueryInterface(IID_IBRUCollisionInfo, &info), S_OK);
    D3DXVECTOR3 p;
    static_cast<CollisionInformatorClass*>(info)->GetCollisionPoint(p);
    // The near ship's centre is at 300 and its radius is 20, so the beam enters at 300 - 20 = 280.
    // The wide tolerance allows for the sphere tree being an approximation.
    EXPECT_NEAR(p.x, 280, 0.5f); // where the beam enters the near ship
    // The beam still crosses the ship on this tick, so the count shows that a shot which has hit
    // does not fire again.
    l->Tick(10);
    EXPECT_EQ(mine.fired, 1); // once per shot
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}
