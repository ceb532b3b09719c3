// A unit's game operations: the parent ship, slots, aim points, the shield-hit
// limiter, the ship lists and lookups, the physics side's view, the shield
// ellipsoid and the ray groups.
#include "render/RE_GameOps.h"
#include "BRUFixture.h"
#include "TestCamera.h"
#include "core/Routines.h"
#include "platform/win/Clock.h"
#include "render/CM_Parser.h"
#include "render/RE_CollDetector.h"
#include "render/RE_Engine.h"
#include "render/RE_Helpers.h"
#include "render/RE_PhysicOps.h"
#include "render/RE_RenderObject.h"
#include "render/RE_Shield.h"
#include "render/RE_ShipsOps.h"
#include "render/RE_Viewport.h"

namespace {

// D3DX matrices keep the translation in their fourth row, so y ends up in _42, the element the
// slot test reads.
D3DXMATRIX Translation(float x, float y, float z) {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

class GameOpsTest : public BRUFixture {
protected:
    // Adds a unit and computes its world matrix at once. A parent must have been placed before its
    // child, because its WorldMatrix is read here; a unit without a parent is transformed with
    // null.
    TBaseRenderUnit* Placed(const std::string& name, float x, float y, float z,
                            TBaseRenderUnit* parent = nullptr) {
        TBaseRenderUnit* u = Add(name, parent);
        u->SetLocalMatrix(Translation(x, y, z));
        u->SmartTransform(parent ? &parent->WorldMatrix : nullptr);
        return u;
    }
};

} // namespace

// Only "ship" carries the SHIP flag, so the search from "turret" has to pass over "slot" to find
// it. A ship answers with itself. Where no ship is found the call returns false and also clears
// the result, which still held the ship from the call before.
TEST_F(GameOpsTest, TheParentShipIsTheNearestShipAboveOrTheUnitItself) {
    TBaseRenderUnit* ship = Add("ship");
    ship->Set(bru::SHIP);
    TBaseRenderUnit* turret = Add("turret", Add("slot", ship));
    TBaseRenderUnit* lone = Add("lone");
    TBaseRenderUnit* found = nullptr;
    EXPECT_TRUE(ship->GetGameOps()->GetParentShip(found));
    EXPECT_EQ(found, ship);
    EXPECT_TRUE(turret->GetGameOps()->GetParentShip(found));
    EXPECT_EQ(found, ship);
    EXPECT_FALSE(lone->GetGameOps()->GetParentShip(found));
    EXPECT_EQ(found, nullptr);
    // Two calls give the same object: the operations belong to the unit and are not made anew for
    // each caller.
    EXPECT_EQ(ship->GetGameOps(), ship->GetGameOps());
}

// The lookup ignores case: "gun1" finds the model's "Gun1". The slot's strID keeps the spelling
// that was asked for, and its Name adds the object's own hex text, so that two slots of one name
// can be told apart.
TEST_F(GameOpsTest, SlotsSitAtTheModelsObjectsAndMissingOnesAreReported) {
    CMTreeClass model;
    model.geomObjects.emplace_back();
    model.geomObjects.back().name = "Gun1";
    model.geomObjects.back().matrix = Translation(0, 4, 0);
    TBaseRenderUnit* u = Add("u");
    TurretSlotClass* slot = nullptr;
    ASSERT_TRUE(u->GetGameOps()->AttachSlot2(&model, "gun1", slot));
    EXPECT_EQ(slot->PParent, u);
    EXPECT_EQ(u->ChildAt(0), slot);
    EXPECT_EQ(slot->Name, "gun1slot_" + ObjToHex(slot));
    EXPECT_EQ(slot->strID, "gun1");
    // The model object's matrix goes into both the local and the base matrix, hence the same y of
    // 4 in each.
    EXPECT_EQ(slot->LocalMatrix._42, 4);
    EXPECT_EQ(slot->BaseMatrix()._42, 4);

    // Each refused attach returns false and leaves one report: first for an object name the model
    // lacks, then for an empty model path.
    EXPECT_FALSE(u->GetGameOps()->AttachSlot2(&model, "s1", slot));
    EXPECT_FALSE(u->GetGameOps()->AttachSlot("", "s1", slot));
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  "GameOpsClass.AttachSlot2: pgeomobj=nil; there is not  slot \"s1\" in "
                  "[TBaseRenderUnit]\"u\" [mhl]",
                  "GameOpsClass.AttachSlot: (_CMPath=')or(not FileExists(_CMPath)):  [mhl]"}));
}

// The target stands at x = 3000 and moves along x. With the speed at 100 the aim point lies 100
// ahead of it, at 3100; with a speed below 1 there is no lead and the point is the target's own
// position.
TEST_F(GameOpsTest, TheAimPointLeadsAMovingTargetAndTheMarkerTakesThePlayersCamera) {
    TestCamera camera;
    TViewportClass viewports;
    viewports.AddViewport(nullptr, &camera);
    // The marker finds the camera through this global, so the viewports must be in place before
    // GetAimMarker is called.
    RenderViewports() = &viewports;
    TBaseRenderUnit* shooter = Placed("shooter", 0, 0, 0);
    TBaseRenderUnit* target = Placed("target", 3000, 0, 0);
    TestPhysics physics;
    physics.velocity = {100, 0, 0};
    physics.speed = 100;
    target->SetBPU(&physics);
    TargetOpsClass* ops = target->GetGameOps()->GetTargetOps();
    // The helper is there as soon as the target operations are, before any aim point has been
    // asked for.
    ASSERT_NE(ops->AimHelper(), nullptr);
    EXPECT_EQ(ops->AimHelper()->HelperName, "targetH_" + ObjToHex(target));

    ITransform* t = nullptr;
    ASSERT_TRUE(ops->GetAimTransform(shooter, t));
    D3DXVECTOR3 p;
    t->GetPosition(p);
    EXPECT_NEAR(p.x, 3100, 1e-3);

    physics.speed = 0.5f; // below 1: aimed at directly
    ops->GetAimTransform(shooter, t);
    t->GetPosition(p);
    EXPECT_EQ(p, (D3DXVECTOR3{3000, 0, 0}));

    physics.speed = 100;
    // The marker mixes two sources: x comes from the lead point, 3100, while y and z come from the
    // camera, 10 and -50.
    camera.pos = {0, 10, -50};
    IScreenProjection* marker = nullptr;
    // The strID is compared with its case. "playership1" gets the camera's y and z; "PlayerShip1",
    // tried further down, is treated like any other shooter and y goes back to 0.
    shooter->strID = "playership1";
    ASSERT_TRUE(ops->GetAimMarker(shooter, marker));
    ops->AimHelper()->GetPosition(p);
    EXPECT_NEAR(p.x, 3100, 1e-3);
    EXPECT_NEAR(p.y, 10, 1e-4);
    EXPECT_NEAR(p.z, -50, 1e-4);
    EXPECT_EQ(marker, static_cast<IScreenProjection*>(ops->AimHelper()));
    shooter->strID = "PlayerShip1";
    ops->GetAimMarker(shooter, marker);
    ops->AimHelper()->GetPosition(p);
    EXPECT_NEAR(p.y, 0, 1e-4);
    // The physics and the viewports are locals of this test. The unit and the global must let go
    // of them before they are destroyed.
    target->SetBPU(nullptr);
    RenderViewports() = nullptr;
}

// The first hit at 10.0 s is accepted. At 10.1 s only 100 ms have passed and the hit is refused;
// at 10.3 s it is 300 ms since the accepted one. The refused call must not restart the wait, or
// the last check would see only 200 ms and fail.
TEST_F(GameOpsTest, ShieldHitsAreReadyAQuarterSecondApart) {
    platform::ManualClock clock;
    platform::SetClock(&clock);
    clock.Advance(9000); // the manual clock starts at 1 s: now 10.0 s
    GameOpsClass* g = Add("u")->GetGameOps();
    EXPECT_TRUE(g->ShieldHitReady());
    clock.Advance(100);
    EXPECT_FALSE(g->ShieldHitReady());
    clock.Advance(200);
    EXPECT_TRUE(g->ShieldHitReady());
    platform::SetClock(nullptr);
}

TEST_F(GameOpsTest, ShipLookupsSearchTheCacheThenARebuiltList) {
    ShipsOpsClass* ops = root->GetGameOps()->GetShipsOps();
    TBaseRenderUnit* player = Add("p");
    player->Set(bru::SHIP);
    player->strID = "playership1";
    TBaseRenderUnit* found = nullptr;
    // A part of the strID is enough here: "ship" lies inside "playership1". This first lookup also
    // builds the cached list that the next steps rely on.
    EXPECT_TRUE(ops->FindShipByNamePart("ship", found));
    EXPECT_EQ(found, player);

    // Added after the cache was built: found by its exact strID only...
    TBaseRenderUnit* alpha = Add("a");
    alpha->Set(bru::SHIP);
    alpha->strID = "Alpha";
    // The cache does not hold the new ship yet, and the search of the rebuilt list compares with
    // case, so "alpha" misses "Alpha". A miss also sets the result to null.
    EXPECT_FALSE(ops->FindShipByName("alpha", found));
    EXPECT_EQ(found, nullptr);
    // The exact spelling finds the ship in the rebuilt list. From then on the cached list holds
    // it, and there the case is ignored.
    EXPECT_TRUE(ops->FindShipByName("Alpha", found));
    // ... until it is in the cached list.
    EXPECT_TRUE(ops->FindShipByName("alpha", found));
    EXPECT_EQ(found, alpha);

    // FindShipBRU takes the pointer by reference and clears it when the unit is no longer a valid
    // ship, so a caller keeps no stale pointer. It refuses a killed ship at once, before EndFrame
    // has run.
    TBaseRenderUnit* ref = alpha;
    EXPECT_TRUE(ops->FindShipBRU(ref));
    alpha->Kill();
    EXPECT_FALSE(ops->FindShipBRU(ref));
    EXPECT_EQ(ref, nullptr);
    // The pointer is null by now. Only this call is reported; refusing the killed ship above was
    // silent.
    ops->FindShipBRU(ref);
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{"ShipsOpsClass.FindShipBRU: _shipBRU=nil [mhl]"}));

    // A freed ship leaves the lists.
    EndFrame();
    EXPECT_FALSE(ops->FindShipByName("Alpha", found));
}

// The physics side lists the ships of the scene without the asking unit: of three ships the player
// gets two. The turret must not appear in that list, although the name lookup that runs first also
// covers turrets.
TEST_F(GameOpsTest, TheOtherShipsOfTheSceneWhateverLookupRanFirst) {
    CreateEngine();
    TEngineClass* engine = Engine();
    TBaseRenderUnit* player = Add("player", engine);
    std::vector<TBaseRenderUnit*> ships{player, Add("s2", engine), Add("s3", engine)};
    for (TBaseRenderUnit* s : ships)
        s->Set(bru::SHIP);
    Add("turret", ships[1])->Set(bru::TURRET);
    // A lookup over ships, turrets, wings and cannons runs first in the frame.
    TBaseRenderUnit* found = nullptr;
    EXPECT_FALSE(engine->GetGameOps()->GetShipsOps()->FindShipByName("none", found));
    auto* phys = static_cast<PhysicOpsClass*>(player->GetPhysicOps());
    BRUList list;
    EXPECT_EQ(phys->GetBRUList(&list), 2);
    EXPECT_EQ(list, (BRUList{ships[1], ships[2]}));
    // A unit that is no ship gets every ship.
    auto* other = static_cast<PhysicOpsClass*>(Add("rock", engine)->GetPhysicOps());
    EXPECT_EQ(other->GetBRUList(&list), 3);
    // Without a list to fill the answer is 0 and a report. GetBRUListWithSpecFlag gives the same
    // answer without taking a list at all.
    EXPECT_EQ(phys->GetBRUList(nullptr), 0);
    EXPECT_EQ(phys->GetBRUListWithSpecFlag(), 0);
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{"PhysicOpsClass.GetBRUList: _BRUList [mhl]",
                                        "PhysicOpsClass.GetBRUListWithSpecFlag: XEP [mhl]"}));
    // The physics side's view: box without scale, main sphere, the unit.
    D3DXMATRIX scale;
    // The box comes back as a matrix and a size. The unit's scale of 2 is taken out of the matrix,
    // leaving _11 at 1, and shows up in the size as (2, 2, 2).
    D3DXMatrixScaling(&scale, 2, 2, 2);
    player->SetLocalMatrix(scale);
    player->SmartTransform(nullptr);
    D3DXMATRIX m;
    D3DXVECTOR3 size;
    ASSERT_TRUE(phys->GetBB(m, size));
    EXPECT_NEAR(m._11, 1, 1e-6);
    EXPECT_EQ(size, (D3DXVECTOR3{2, 2, 2}));
    EXPECT_EQ(phys->GetOwnerBRU(), player);
    void* p = nullptr;
    // The interface query hands out the same object that GetPhysicOps returned earlier, not a
    // second one.
    EXPECT_EQ(player->QueryInterface(IID_IPhysicOps, &p), S_OK);
    EXPECT_EQ(p, phys);
    engine->Free();
    DestroyManager().Process();
}

// With an empty model the ellipsoid is built from the first render object's box. The box reaches 1
// from its centre and the hit comes at x = -2, so the half-axis is twice the box's half size.
TEST_F(GameOpsTest, AShieldWithoutItsObjectSurroundsTheFirstBox) {
    TBaseRenderUnit* u = Add("u");
    auto* ro = new TRenderObject();
    ro->SetBBox({-1, -1, -1}, {1, 1, 1});
    u->AddRO(ro);
    EllipsoidShieldClass* shield = u->GetGameOps()->GetEllipsoidShield();
    CMTreeClass model;
    shield->Setup(&model, "");
    D3DXVECTOR3 hit;
    EXPECT_TRUE(shield->IntersectSegment({-10, 0, 0}, {10, 0, 0}, hit));
    EXPECT_NEAR(hit.x, -2, 1e-5);
    EXPECT_NEAR(hit.y, 0, 1e-5);
    // The whole line counts: a segment outside whose line crosses hits too.
    EXPECT_TRUE(shield->IntersectSegment({-10, 0, 0}, {-9, 0, 0}, hit));
    // A line at y = 5 passes outside the ellipsoid, however long the segment is.
    EXPECT_FALSE(shield->IntersectSegment({-10, 5, 0}, {10, 5, 0}, hit));

    // The model's "shield" object gives the matrix; a copy keeps it.
    model.geomObjects.emplace_back();
    model.geomObjects.back().name = "shield";
    D3DXMatrixScaling(&model.geomObjects.back().matrix, 5, 1, 1);
    // A second Setup replaces the matrix taken from the box. The copied unit below has a shield
    // object of its own with the same matrix, whose _11 is 5.
    shield->Setup(&model, "");
    TBaseRenderUnit* copy = u->CreateCopy(u->ClassType(), root);
    root->AddChild(copy);
    EllipsoidShieldClass* cs = copy->GetGameOps()->GetEllipsoidShield();
    EXPECT_NE(cs, shield);
    EXPECT_EQ(cs->EllipseMatrix._11, 5);

    // Without render objects and without the object: fatal.
    ResetErrorRouter();
    // Neither source is there now: the model has no "shield" object and the unit has no render
    // object to take a box from.
    CMTreeClass empty;
    Add("bare")->GetGameOps()->GetEllipsoidShield()->Setup(&empty, "");
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "ShipClass.GetEllipseMatrix: ROList.Count<1 [BASE] [mhl]"}));
    ro->Free();
}

// Asking for IRayOps is what creates the ray groups. The two refusals must therefore be checked
// first; afterwards IGameRaysController answers with the same object. A refused query also sets
// the result pointer to null.
TEST_F(GameOpsTest, RayGroupsShowAndHideTheirBeamsAndAnswerOnlyOnceMade) {
    TBaseRenderUnit* u = Add("u");
    void* p = nullptr;
    EXPECT_EQ(u->QueryInterface(IID_IGameRaysController, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(u->QueryInterface(IID_IDefectFX, &p), E_NOINTERFACE);
    ASSERT_EQ(u->QueryInterface(IID_IRayOps, &p), S_OK);
    auto* rays = static_cast<RayOpsClass*>(p);
    EXPECT_EQ(u->QueryInterface(IID_IGameRaysController, &p), S_OK);
    EXPECT_EQ(p, rays);
    // Group names ignore case, so the second AddGroup is a duplicate: it is reported and the first
    // group stays. "FRONT" and "front" below add to that one group.
    rays->AddGroup("Front");
    rays->AddGroup("front");
    TBaseRenderUnit* b1 = Add("b1", u);
    TBaseRenderUnit* b2 = Add("b2", u);
    rays->AddRay("FRONT", b1);
    rays->AddRay("front", b2);
    // Adding to an unknown group only reports; the group is not created on the way.
    rays->AddRay("back", b1);
    rays->EnableRay("front", false);
    EXPECT_FALSE(b1->Is(bru::VISIBLE));
    EXPECT_FALSE(b2->Is(bru::VISIBLE));
    // A killed beam leaves its group once the frame has ended, so the next EnableRay does not
    // touch a freed unit.
    b2->Kill();
    EndFrame();
    EXPECT_EQ(rays->GetGroup("front")->Rays, (BRUList{b1}));
    rays->EnableRay("front", true);
    EXPECT_TRUE(b1->Is(bru::VISIBLE));
    rays->EnableRay("side", true);
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "RayOpsClass.AddGroup: GetGroup(front,g): group already exists [mhl]",
                             "RayOpsClass.AddRay: not GetGroup(back) [mhl]",
                             "RayOpsClass.EnableRay: not GetGroup(side,g) [mhl]"}));
    // IDefectFX was refused at the start of this test and is answered once an effect has been set.
    u->GetGameOps()->SetDefectFX(b1);
    EXPECT_EQ(u->QueryInterface(IID_IDefectFX, &p), S_OK);
    EXPECT_TRUE(u->GetGameOps()->GetCollisionDetector() != nullptr);
    EXPECT_TRUE(u->GetGameOps()->HasCollisionDetector());
}

// A record joins three callables and a number: objects gives the candidates, condition picks among
// them, and action runs for those picked. Both units are offered, but the condition holds for b
// alone and only with the param 7, so one action runs.
TEST(EventConditions, EachConditionThatHoldsRunsItsAction) {
    EventConditionManagerClass m;
    m.Process(); // empty: nothing
    std::vector<TEngineObject*> acted;
    auto* a = new TBaseRenderUnit();
    auto* b = new TBaseRenderUnit();
    EventConditionManagerClass::Record r;
    r.objects = [&] { return std::vector<TEngineObject*>{a, b}; };
    r.condition = [&](void*, TEngineObject* o, int32_t param) { return o == b && param == 7; };
    r.action = [&](void*, TEngineObject* o, int32_t) { acted.push_back(o); };
    r.param = 7;
    m.Add(r);
    m.Process();
    EXPECT_EQ(acted, (std::vector<TEngineObject*>{b}));
    // After the removal a further Process adds nothing, and the count stays at 1.
    m.Remove(0);
    m.Process();
    EXPECT_EQ(acted.size(), 1u);
    a->Free();
    b->Free();
}
