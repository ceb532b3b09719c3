// Bullets in flight: spawned from their template after the delay with the
// muzzle flash, hitting the first object their unit meets (never the ship
// that fired), applying their damage there once, showing a defect or a
// shield flash by the shield left, and going when their unit goes.
#include <functional>
#include <string>
#include <vector>

#include "NotingChild.h"
#include "WeaponsFixture.h"
#include "core/GameIniTable.h"
#include "effects/FX_Bullet.h"
#include "effects/FX_Burst.h"
#include "effects/FX_Glow.h"
#include "effects/FX_Laser.h"
#include "effects/FX_Smoke.h"
#include "render/RE_Shield.h"

using namespace weapons;

namespace {

class BulletTest : public WeaponsTest {
protected:
    void SetUp() override {
        WeaponsTest::SetUp();
        Run("fx = { b = { type = 'bullet', id = 'b', velocity = 1000, lifetime = 2, len = 1 },"
            "  short = { type = 'bullet', id = 'short', velocity = 1000, lifetime = 0.1 },"
            "  m = { type = 'burst', id = 'm', particleID = 'p' }, p = { type = 'particle', id = "
            "'p' }, d = { type = 'defect', id = 'd' },"
            "  s = { type = 'glow', id = 's' }, l = { type = 'laser', id = 'l', lifetime = 1 },"
            "  sm = { type = 'smoke_alpha', id = 'sm', particleID = 'p' } }"
            " engine_ReloadFx()");
        shooter = NewShip("shooter");
        target = NewShip("target", "them");
        PlaceShip(shooter, 0, 20);
    }
    // A gun of the shooter whose shot flies the template `main` with the
    // muzzle flash `flash`, the defect "d" and a damage of 10.
    TGameObjectGunEffect* Arm(const std::string& main = "b", const std::string& flash = "m") {
        Item* item = NewItem(shooter);
        TGameObjectGunEffect* gun = NewGun(item);
        TGameObjectShotEffect* shot = ShotOf(gun);
        shot->Get("mainFx")->stringUpdate(main);
        shot->Get("startFx")->stringUpdate(flash);
        shot->Get("defectFx")->stringUpdate("d");
        (new TDamageEffect("hit", shot->Get("effects")))->SetDamage(10);
        Tick(); // the shot resolves its effects
        return gun;
    }
    // The target placed ahead of the shooter, a gun of the default shot
    // armed and pulled at it; the router's reports start from there.
    TGameObjectGunEffect* PullAtTarget() {
        PlaceShip(target, 500, 20);
        TGameObjectGunEffect* gun = Arm();
        ResetErrorRouter();
        Pull(gun, target);
        return gun;
    }
    // The effects of the class T spawned under the unit.
    template <class T> static int Spawned(TBaseRenderUnit* unit) {
        int n = 0;
        for (int i = 0; i < unit->ChildCount(); ++i)
            if (dynamic_cast<T*>(unit->ChildAt(i))) ++n;
        return n;
    }
    Ship* shooter = nullptr;
    Ship* target = nullptr;
};

} // namespace

TEST_F(BulletTest, ThePlayersBulletFliesToAHostileShipAndHitsItOnce) {
    Player()->SetShip(shooter);
    ShipClass* unit = PlaceShip(target, 500, 20);
    TGameObjectGunEffect* gun = Arm();
    ResetErrorRouter();
    const int32_t live = LiveBullets();
    Pull(gun, target);
    ASSERT_EQ(Bullets(shooter).size(), 1u);
    TGameObjectBullet* b = Bullets(shooter)[0];
    EXPECT_EQ(b->GetBRU(), nullptr); // waiting for its spawn
    Tick();
    ASSERT_NE(dynamic_cast<FXBulletClass*>(b->GetBRU()), nullptr);
    EXPECT_EQ(Spawned<FXBurstClass>(Engine()), 1); // the muzzle flash
    EXPECT_FALSE(b->SceneEvent("onTick")->Active());
    EXPECT_EQ(LiveBullets(), live + 1);
    Tick(30);
    EXPECT_EQ(target->damaged, 1);
    EXPECT_FLOAT_EQ(target->Cur("durability"), 990);
    EXPECT_EQ(shooter->damaged, 0);
    EXPECT_TRUE(b->Deleted());
    EXPECT_EQ(LiveBullets(), live);
    EXPECT_EQ(Stat("primaryDamageCounter"), 1);
    EXPECT_EQ(Stat("primaryDamageEnemyCounter"), 1);
    (void)unit;
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(BulletTest, TheMuzzleFlashSpawnsAsItsTemplatesClassSpawns) {
    // A burst spawns at the barrel itself, a smoke through the text spawn, and
    // a glow, which the text spawn does not place, not at all and silently.
    struct Case {
        const char* flash;
        int bursts, smokes, glows;
    };
    PlaceShip(target, 500, 20);
    for (const Case& c : {Case{"m", 1, 0, 0}, Case{"sm", 0, 1, 0}, Case{"s", 0, 0, 0}}) {
        TGameObjectGunEffect* gun = Arm("b", c.flash);
        const int bursts = Spawned<FXBurstClass>(Engine()),
                  smokes = Spawned<FXSmokeClass>(Engine()), glows = Spawned<FXGlowClass>(Engine());
        ResetErrorRouter();
        Pull(gun, target);
        Tick();
        EXPECT_EQ(Spawned<FXBurstClass>(Engine()) - bursts, c.bursts) << c.flash;
        EXPECT_EQ(Spawned<FXSmokeClass>(Engine()) - smokes, c.smokes) << c.flash;
        EXPECT_EQ(Spawned<FXGlowClass>(Engine()) - glows, c.glows) << c.flash;
        EXPECT_EQ(Reports(), std::vector<std::string>{}) << c.flash;
    }
}

TEST_F(BulletTest, ABulletSpawnedInsideTheTargetsSphereDamagesItOnce) {
    PlaceShip(target, 30, 60);
    TGameObjectGunEffect* gun = Arm();
    ResetErrorRouter();
    Pull(gun, target);
    Tick(10);
    EXPECT_EQ(target->damaged, 1);
    EXPECT_EQ(Bullets(shooter).size(), 0u);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(BulletTest, TheShieldLeftDecidesBetweenAHullDefectAndAShieldFlash) {
    struct Case {
        float shield, radius;
        int defects, flashes;
    } cases[] = {
        {5, 150, 1, 0}, // exactly 5 % of the maximum: the hull shows
        {6, 150, 0, 1}, // above it: the shield flashes
        {5, 100, 0, 0}, // a radius of 100 is too small for a defect
        {0, 150, 1, 0},
    };
    TGameObjectGunEffect* gun = Arm();
    for (const Case& c : cases) {
        Ship* t = NewShip("t", "them");
        t->Set("shield", c.shield, 100);
        ShipClass* unit = PlaceShip(t, 600, c.radius);
        unit->GetGameOps()->GetEllipsoidShield()->ShieldFX = TBaseRenderUnit::FindFXTemplate("s");
        Item* item = static_cast<Item*>(EffectOwner(gun));
        item->Set("reloading", 1, 1);
        ResetErrorRouter();
        Pull(gun, t);
        Tick(30);
        EXPECT_EQ(t->damaged, 1) << c.shield << " " << c.radius;
        EXPECT_EQ(Spawned<FXDefectClass>(unit), c.defects) << c.shield << " " << c.radius;
        EXPECT_EQ(Spawned<FXGlowClass>(unit), c.flashes) << c.shield << " " << c.radius;
        EXPECT_EQ(Reports(), std::vector<std::string>{});
        t->Delete();
        EndFrame();
    }
}

TEST_F(BulletTest, ABulletWhoseUnitGoesWithoutAHitGoesWithItsDamageUnapplied) {
    PlaceShip(target, 3000, 20);
    TGameObjectGunEffect* gun = Arm("short");
    ResetErrorRouter();
    const int32_t live = LiveBullets();
    Pull(gun, target);
    TGameObjectBullet* b = Bullets(shooter).at(0);
    TDamageEffect* copy = dynamic_cast<TDamageEffect*>(b->Effects()->Children().at(0));
    Tick(10);
    EXPECT_FALSE(b->Deleted()); // its unit is killed, not gone yet
    EndFrame();
    EXPECT_TRUE(b->Deleted());
    EXPECT_TRUE(copy->Deleted());
    EXPECT_EQ(target->damaged, 0);
    EXPECT_EQ(LiveBullets(), live);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(BulletTest, ABulletIgnoresItsShipAndNeedsATemplateAndAShooterToSpawn) {
    TGameObjectGunEffect* gun = PullAtTarget();
    TGameObjectBullet* b = Bullets(shooter).at(0);
    // A hit on the ship that fired it is no hit.
    TGameEvent* hit = b->SceneEvent("onCollision");
    hit->SetEventData(shooter);
    hit->Event();
    EXPECT_FALSE(b->Deleted());
    EXPECT_EQ(shooter->damaged, 0);

    // Without a shooter it goes at its spawn; without a template the spawn is fatal.
    Child<TGameObjectFreeLink>(b, "spawner")->setValue(nullptr);
    b->Spawn();
    EXPECT_TRUE(b->Deleted());
    static_cast<Item*>(EffectOwner(gun))->Set("reloading", 1, 1);
    Pull(gun, target);
    b = Bullets(shooter).at(0);
    Child<TGameObjectIntParam>(b, "mainFxLink")->setValue(0);
    b->Spawn();
    EXPECT_EQ(Reports(), std::vector<std::string>{"TGameObjectBullet.onCreatedFunc error:" +
                                                  b->GetDebugPath() + " mainFxLink.value=0 [mhl]"});
}

// The spawn and the hit read the spawner the bullet's link names now: a new
// link naming nobody in place of the one naming the shooter, which a hit has
// read, lets the bullet go at its spawn.
TEST_F(BulletTest, ABulletReadsTheSpawnerOfTheLinkItHoldsNow) {
    PullAtTarget();
    TGameObjectBullet* b = Bullets(shooter).at(0);
    TGameEvent* hit = b->SceneEvent("onCollision");
    hit->SetEventData(shooter);
    hit->Event();
    ASSERT_FALSE(b->Deleted());
    b->Get("spawner")->SetName("oldSpawner"); // kept, still naming the shooter
    new TGameObjectFreeLink("spawner", b);
    b->Spawn();
    EXPECT_TRUE(b->Deleted());
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(BulletTest, PoorEffectsSpawnNoMuzzleFlashButTheBulletStillHits) {
    GameIniTable()->Get("poorfx")->stringUpdate("1");
    PullAtTarget();
    Tick();
    EXPECT_EQ(Spawned<FXBurstClass>(Engine()), 0);
    Tick(30);
    EXPECT_EQ(target->damaged, 1);
    GameIniTable()->Get("poorfx")->stringUpdate("0");
}

TEST_F(BulletTest, ALaserShotHitsTheShipAtTheEndOfItsBeam) {
    ShipClass* unit = PlaceShip(target, 500, 20);
    Ship* behind = NewShip("behind", "them");
    PlaceShip(behind, 700, 20);
    TGameObjectGunEffect* gun = Arm("l");
    // A laser starts at a ship or a gun.
    Child<TGameObjectFreeLink>(EffectOwner(gun), "hex")->setValue(shooter->GetBRU());
    TGameEvent* damaged = target->SceneEvent("onDamaged");
    damaged->stringUpdate("laserHits = (laserHits or 0) + 1");
    ResetErrorRouter();
    Pull(gun, target);
    TGameObjectBullet* b = Bullets(shooter).at(0);
    Tick(3);
    EXPECT_TRUE(b->Deleted());
    // Its unit was a beam, killed with the bullet.
    ASSERT_EQ(Spawned<FXLaserClass>(Engine()), 1);
    for (int i = 0; i < Engine()->ChildCount(); ++i)
        if (auto* l = dynamic_cast<FXLaserClass*>(Engine()->ChildAt(i))) {
            EXPECT_TRUE(l->Is(bru::KILLED));
        }
    EXPECT_EQ(target->damaged, 1);
    EXPECT_EQ(Lua("laserHits"), "1");
    EXPECT_FLOAT_EQ(target->Cur("durability"), 990);
    EXPECT_EQ(behind->damaged, 0); // the nearest ship on the beam takes it
    EXPECT_EQ(shooter->damaged, 0);
    (void)unit;
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(BulletTest, ABulletAndItsShotReadTheChildrenTheyHaveNow) {
    TGameObjectGunEffect* gun = PullAtTarget();
    TGameObjectBullet* b = Bullets(shooter).at(0);
    // Its delay replaced by a long one: it waits.
    b->Get("spawnDelay")->Delete();
    (new TGameObjectSubParam("spawnDelay", b))->setValue(100);
    Tick(3);
    EXPECT_EQ(b->GetBRU(), nullptr);
    EXPECT_GT(b->Get("curDelay")->singleValue(), 0);

    // The shot's delays replaced: the next bullet takes them.
    TGameObjectShotEffect* shot = ShotOf(gun);
    for (const char* n : {"shotMinDelay", "shotMaxDelay"}) {
        shot->Get(n)->Delete();
        (new TGameObjectSubParam(n, shot))->setValue(50);
    }
    static_cast<Item*>(EffectOwner(gun))->Set("reloading", 1, 1);
    Pull(gun, target);
    const std::vector<TGameObjectBullet*> bullets = Bullets(shooter);
    ASSERT_EQ(bullets.size(), 2u);
    TGameObjectBullet* next = bullets[0] == b ? bullets[1] : bullets[0];
    EXPECT_FLOAT_EQ(next->Get("spawnDelay")->singleValue(), 50 + gun->BarrelDelay());
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

namespace {
using NotingText = NotingChild<TGameObjectStringParam, const std::string&>;
using NotingInt = NotingChild<TGameObjectIntParam, int32_t>;
using NotingFloat = NotingChild<TGameObjectSubParam, float>;
} // namespace

// The bullet's own numbers and texts are set by its tick, a volley's shot
// and its end through their own class's setValue: a child put in place of
// one the bullet has already set and read is of a class made from the plain
// one, whose setValue the bullet calls for each of them.
TEST_F(BulletTest, ABulletSetsItsOwnChildrenThroughTheirOwnClass) {
    PlaceShip(target, 3000, 20);
    TGameObjectGunEffect* gun = Arm("short");
    ResetErrorRouter();
    Pull(gun, target);
    TGameObjectBullet* b = Bullets(shooter).at(0);
    std::vector<std::string> notes;
    auto replace = [&](const char* name, auto make) {
        b->Get(name)->Delete();
        make(name);
    };
    replace("curDelay", [&](const char* n) { new NotingFloat(n, b, notes); });
    for (int i = 0; i < 20 && !b->GetBRU(); ++i)
        Tick(); // the delay counts on until the unit spawns
    ASSERT_NE(b->GetBRU(), nullptr);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0], "curDelay=" + std::to_string(0.03f));

    struct Case {
        const char* name;
        std::function<void(const char*)> make;
        std::function<void()> set; // a volley's setting of it
        std::string set_note;
        std::string end_note; // the end's clearing
    };
    const std::vector<Case> cases = {
        {"mainFx", [&](const char* n) { new NotingText(n, b, notes); }, nullptr, "", "mainFx=''"},
        {"helperId", [&](const char* n) { new NotingText(n, b, notes); },
         [&] { b->SetHelperId("h1"); }, "helperId='h1'", "helperId=''"},
        {"startFxLink", [&](const char* n) { new NotingInt(n, b, notes); },
         [&] { b->SetStartFxLink(5); }, "startFxLink=5", "startFxLink=0"},
        {"mainFxLink", [&](const char* n) { new NotingInt(n, b, notes); },
         [&] { b->SetMainFxLink(6); }, "mainFxLink=6", "mainFxLink=0"},
        {"shieldFxLink", [&](const char* n) { new NotingInt(n, b, notes); },
         [&] { b->SetShieldFxLink(7); }, "shieldFxLink=7", "shieldFxLink=0"},
        {"defectFxLink", [&](const char* n) { new NotingInt(n, b, notes); },
         [&] { b->SetDefectFxLink(8); }, "defectFxLink=8", "defectFxLink=0"},
        {"lifetime", [&](const char* n) { new NotingFloat(n, b, notes); },
         [&] { b->SetLifetime(2.5f); }, "lifetime=" + std::to_string(2.5f),
         "lifetime=" + std::to_string(0.0f)},
        {"spawnDelay", [&](const char* n) { new NotingFloat(n, b, notes); },
         [&] { b->SetSpawnDelay(0.25f); }, "spawnDelay=" + std::to_string(0.25f),
         "spawnDelay=" + std::to_string(0.0f)},
        {"curDelay", [&](const char* n) { new NotingFloat(n, b, notes); }, nullptr, "",
         "curDelay=" + std::to_string(0.0f)},
    };
    std::vector<std::string> wanted;
    for (const Case& c : cases) {
        replace(c.name, c.make);
        if (!c.set) continue;
        notes.clear();
        c.set();
        EXPECT_EQ(notes, std::vector<std::string>{c.set_note}) << c.name;
    }
    // The unit flies out of its lifetime: the bullet's end clears them all,
    // texts, numbers of its templates, then its times.
    for (const Case& c : cases)
        wanted.push_back(c.end_note);
    notes.clear();
    Tick(10);
    EndFrame();
    ASSERT_TRUE(b->Deleted());
    EXPECT_EQ(notes, wanted);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// The volley hands the bullet its barrel as a render unit; a gun put in its
// link afterwards is the one it spawns at.
TEST_F(BulletTest, ABulletSpawnsAtTheGunItsLinkNamesWhenItSpawns) {
    PullAtTarget();
    TGameObjectBullet* b = Bullets(shooter).at(0);
    HelperClass* other = Engine()->AddHelper("otherBarrel", D3DXVECTOR3(-300, 0, 0));
    Child<TGameObjectFreeLink>(b, "gunId")->setValue(other);
    Tick();
    ASSERT_NE(b->GetBRU(), nullptr);
    EXPECT_LT(b->GetBRU()->WorldMatrix._41, -200);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(BulletTest, AnFxTemplateIsFoundByItsNumberWhileItLivesAndIsARenderUnit) {
    HelperClass* unit = Engine()->AddHelper("template", D3DXVECTOR3(0, 0, 0));
    const auto ref = int32_t(unit->Ref());
    EXPECT_EQ(FxTemplate(ref, "first"), unit);
    EXPECT_EQ(FxTemplate(ref, "again"), unit);
    // The clean-up discards the killed unit and the destroy queue frees it.
    unit->Kill();
    Engine()->CleanAndPackChildLists();
    DestroyManager().Process();
    ResetErrorRouter();
    EXPECT_EQ(FxTemplate(ref, "gone"), nullptr);
    EXPECT_EQ(FxTemplate(int32_t(target->Ref()), "no unit"), nullptr);
    EXPECT_EQ(Reports().size(), 2u);
    // A context made of a text and a node's path names the node as it is at
    // the report; no number is no template and no report.
    ResetErrorRouter();
    EXPECT_EQ(FxTemplate(0, "TGameObjectBullet.Spawn ", target), nullptr);
    EXPECT_EQ(FxTemplate(ref, "TGameObjectBullet.Spawn ", target), nullptr);
    EXPECT_EQ(Reports(), std::vector<std::string>{
                             "Invalid object reference: " + std::to_string(ref) +
                             " TGameObjectBullet.Spawn " + target->GetDebugPath() + " [mhl]"});
}
