// Ships, items and guns for the weapon tests: targetable ships with the
// thirteen gauges, a faction and a hit handler like a game object's, items
// with the charge, reload, ship link and use events a weapon reads, gun
// effects with one shot template, and ship units that bullets can hit.
#pragma once
#include <cmath>
#include <string>
#include <vector>

#include "GameTestFixture.h"
#include "TargetShipFixture.h"
#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "core/ObjManagersManager.h"
#include "core/Routines.h"
#include "core/Statistics.h"
#include "game/ge_Bullets.h"
#include "game/ge_Damage.h"
#include "game/ge_Guns.h"
#include "game/ge_Handlers.h"
#include "game/ge_Player.h"
#include "game/ge_Registries.h"
#include "game/ge_SceneObject.h"
#include "render/BRUFixture.h"
#include "render/RE_BSpheres.h"
#include "render/RE_Engine.h"
#include "render/RE_GameOps.h"
#include "render/RE_Helpers.h"
#include "render/RE_MeshGeometry.h"
#include "render/RE_Ship.h"
#include "render/RE_ShipsOps.h"

namespace weapons {

// A targetable ship with the thirteen gauges, a faction and a rocket target.
class Ship : public TargetShip {
public:
    Ship(const std::string& name, TBaseGameObject* parent) : TargetShip(name, parent) {
        new TGameObjectParams("param", this);
        Set("damagefactor", 100);
        Set("defencefactor", 100);
        Set("durability", 1000);
        Set("temperature", 0, 1000);
        new TFractionLink("fraction", this);
        new TGameObjectFreeLink("rocketTarget", this);
    }
    void SetFraction(const std::string& name) { Get("fraction")->stringUpdate(name); }
};

// An item carried by a ship: "charge" and "reloading" gauges, "parentShip",
// "bulletType", "range", "status", the barrel unit in "hex" and its use
// events, which count their firings.
class Item : public TBaseGameSceneObject {
public:
    Item(const std::string& name, TBaseGameObject* parent) : TBaseGameSceneObject(name, parent) {
        new TGameObjectParam("charge", this);
        new TGameObjectParam("reloading", this);
        new TGameObjectFreeLink("parentShip", this);
        new TGameObjectIntParam("bulletType", this);
        new TGameObjectIntParam("status", this, 1);
        new TGameObjectSubParam("range", this);
        for (const char* e : {"onStartUse", "onEndUse"})
            (new TGameEvent(e, Get("events")))
                ->SetHandler([this, e](TEngineObject*, TEngineObject*) { uses.push_back(e); });
    }
    TGameObjectParam* G(const char* name) { return Child<TGameObjectParam>(this, name); }
    void Set(const char* name, float cur, float max, float speed = 0) {
        G(name)->Max()->setValue(max);
        G(name)->Cur()->setValue(cur);
        G(name)->Speed()->setValue(speed);
    }
    void Carry(TEngineObject* ship) {
        Child<TGameObjectFreeLink>(this, "parentShip")->setValue(ship);
    }
    std::vector<std::string> uses;
};

class WeaponsTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        Run("engine_AddVar('fractions', 'us', 'TFraction') engine_AddVar('fractions', 'them', "
            "'TFraction') engine_SetVar('fractions.us.attitudes.them', '10') "
            "engine_SetVar('fractions.us.attitudes.us', '100')");
        // The sweeps of the units read the frame's time, which the game
        // ticks of these tests do not set.
        CoreFrameTime() = 30;
    }
    void TearDown() override {
        CoreFrameTime() = 0;
        // A unit that was freed took its physics unit with it.
        for (uint32_t ref : physics)
            if (TEngineObject* p = ObjectRegistry::Find(ref)) p->Free();
        GameTest::TearDown();
    }
    Ship* NewShip(const std::string& name, const std::string& fraction = "us") {
        auto* s = new Ship(name, Node("obj"));
        s->SetFraction(fraction);
        return s;
    }
    // An item of the ship, charged and reloaded, whose barrel is a helper
    // unit at the ship's place.
    Item* NewItem(Ship* ship, const std::string& name = "gunItem") {
        auto* item = new Item(name, Node("obj"));
        item->Carry(ship);
        item->Set("charge", 10, 10);
        item->Set("reloading", 1, 1);
        // On the ship's unit when it has one, so that its shots leave it out.
        TBaseRenderUnit* u = ship->GetBRU();
        item->SetBRUHex(u ? static_cast<TBaseRenderUnit*>(u->AddHelper(name + "Barrel", {0, 0, 0}))
                          : Engine()->AddHelper(name + "Barrel", {0, 0, 0}));
        return item;
    }
    // A gun on the item with one shot of the projectile class, whose fx
    // names are the entry "b" of the fx table.
    TGameObjectGunEffect* NewGun(Item* item, const std::string& bulletType = "TGameObjectBullet") {
        auto* gun = new TGameObjectGunEffect("gun", item->Effects());
        TGameObjectShotEffect* shot = NewShot(gun);
        shot->Get("bulletType")->stringUpdate(bulletType);
        return gun;
    }
    static TGameObjectShotEffect* NewShot(TGameObjectGunEffect* gun) {
        auto* shot = new TGameObjectShotEffect("shot", gun->Get("shots"));
        for (const char* n : {"mainFx", "endFx", "startFx"})
            shot->Get(n)->stringUpdate("b");
        return shot;
    }
    static TGameObjectShotEffect* ShotOf(TGameObjectGunEffect* gun) {
        return Child<TGameObjectShotEffect>(gun->Get("shots"), "shot");
    }
    // One pull of the trigger, as the item's use gives it.
    static void Pull(TGameObjectGunEffect* gun, TEngineObject* target) {
        TGameEvent* on = gun->EffectEvent("onEnable");
        on->SetEventData(target);
        on->Event();
        gun->EffectEvent("onDisable")->Event();
    }
    // The live bullets fired by the ship, in the pool's order.
    static std::vector<TGameObjectBullet*> Bullets(TBaseGameObject* ship) {
        std::vector<TGameObjectBullet*> out;
        ObjManagerClass* pool =
            ObjManagers()->GetManagerLimit(TGameObjectBullet::StaticClass(), 100)->Pool();
        auto it = pool->CreateIterator();
        ManagedObjectClass* slot = nullptr;
        while (pool->IterNext(it, slot)) {
            auto* b = slot->GetDataAs<TGameObjectBullet>();
            if (b && !b->Deleted() && b->Find("spawner") &&
                Child<TGameObjectFreeLink>(b, "spawner")->getValue() == ship)
                out.push_back(b);
        }
        return out;
    }
    static int32_t LiveBullets() { return Statistics().Counter("gameBulletCounter")->Value(); }
    static int32_t Stat(const char* name) {
        return Child<TGameObjectIntParam>(Player()->Statistics(), name)->Value();
    }
    static float F(TBaseGameObject* node, const char* name) {
        return Child<TGameObjectSubParam>(node, name)->Value();
    }
    // A ship unit under the engine at x, with a sphere tree of the radius,
    // moving slowly so that sweeps test it, and the ship's collisions handed
    // to its "onCollision".
    ShipClass* PlaceShip(Ship* ship, float x, float radius, float z = 0) {
        auto* u = TBaseRenderUnit::New<ShipClass>(Engine());
        u->Name = ship->Name() + "Unit";
        Engine()->AddChild(u);
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, x, 0, z);
        u->SetLocalMatrix(m);
        auto* ph = new TestPhysics();
        ph->velocity = {0, 0.01f, 0};
        ph->speed = 0.01f;
        physics.push_back(ph->Ref());
        u->SetBPU(ph);
        // The sphere tree's radius is half the box's diagonal.
        const float half = radius / std::sqrt(3.0f);
        u->BoxMin = {-half, -half, -half};
        u->BoxMax = {half, half, half};
        u->CreateBSpheresContainer();
        u->SmartTransform(nullptr);
        u->Radius = radius;
        if (radius >= 100) FaceTheOrigin(u, x, radius);
        Engine()->GetGameOps()->GetShipsOps()->AddCreatedShip(u);
        ship->SetBRUHex(u);
        ship->SceneEvent("onCollision")->Activate();
        (new TGameTargetedObjectLink("isTargeted", ship->Get("events")))->Activate();
        return u;
    }
    // A large unit is hit on the triangles of its tree's mesh: one facing
    // the origin, across the X axis just inside the sphere.
    static void FaceTheOrigin(TBaseRenderUnit* u, float x, float radius) {
        BSphereClass* tree = nullptr;
        ASSERT_TRUE(u->GetBSpheres(tree));
        auto* mesh = static_cast<MeshGeometryClass*>(tree->GetMeshGeometry()->GetObject());
        const float near = -(radius - 10);
        std::vector<D3DXVECTOR3> local = {{near, -20, -20}, {near, 0, 20}, {near, 20, -20}};
        std::vector<D3DXVECTOR3> world = local;
        for (D3DXVECTOR3& v : world)
            v.x += x;
        mesh->SetVertexData(world, local, 3, std::vector<D3DXVECTOR3>(3),
                            std::vector<D3DXVECTOR3>(3));
        mesh->SetIndices({0, 1, 2});
    }
    // What the render frame does after drawing: killed units are freed.
    static void EndFrame() {
        Engine()->CleanAndRemoveZeroElementsFromChildsBRUList();
        Engine()->PackChildLists();
        DestroyManager().Process();
    }
    std::vector<uint32_t> physics;
};

} // namespace weapons
