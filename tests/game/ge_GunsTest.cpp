// Guns and shot templates: one pull per enabling with the charge and reload
// rules, the volley's projectiles with their spawn delays, aim and damage
// copies, the player's statistics, and the faults of a badly written gun.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "WeaponsFixture.h"
#include "core/ClassManager.h"
#include "game/ge_Items.h"
#include "game/ge_Regimes.h"
#include "render/RE_Helpers.h"

using namespace weapons;

namespace {

class GunTest : public WeaponsTest {
protected:
    void SetUp() override {
        WeaponsTest::SetUp();
        Run("fx = { b = { hex = 7 }, d = { hex = 9 } }");
        shooter = NewShip("shooter");
        target = NewShip("target", "them");
        item = NewItem(shooter);
        gun = NewGun(item);
        // Bullets that wait: nothing spawns while a test looks at them.
        ShotOf(gun)->Get("shotMinDelay")->stringUpdate("100");
        ShotOf(gun)->Get("shotMaxDelay")->stringUpdate("100");
        Tick(); // the shot resolves its fx names
        ResetErrorRouter();
    }
    Ship* shooter = nullptr;
    Ship* target = nullptr;
    Item* item = nullptr;
    TGameObjectGunEffect* gun = nullptr;
};

} // namespace

TEST_F(GunTest, TheWeaponClassesAreRegisteredAndTheShotResolvesItsEffects) {
    for (const char* name : {"TGameObjectGunEffect", "TGameObjectShotEffect", "TGameObjectBullet",
                             "TGameObjectTurretEffect", "TGameObjectTurretAIModel",
                             "TRegeneratorEffect", "TModificatorEffect", "TMagnitEffect",
                             "TGameUniversalRangeEffect", "TGameObjectRangedLink"})
        EXPECT_NE(ClassManager().FindClass(name), nullptr) << name;
    TGameObjectShotEffect* shot = ShotOf(gun);
    for (const char* link : {"mainFxLink", "endFxLink", "startFxLink"})
        EXPECT_EQ(IntOf(shot, link), 7) << link;
    // Unnamed optional effects stay unresolved.
    EXPECT_EQ(IntOf(shot, "defectFxLink"), 0);
    EXPECT_EQ(IntOf(shot, "shieldFxLink"), 0);
    // The bullets' aim point is a helper of the render root.
    auto* helper = dynamic_cast<HelperClass*>(UnitOf(shot->TargetHelper()));
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(helper->GetRoot(), Engine());
}

TEST_F(GunTest, APullFiresOnlyWhenTheRoundedChargeIsLeftAndTheGunHasReloaded) {
    struct Case {
        float charge, speed;
        size_t bullets;
        float chargeAfter, reloadAfter;
    } cases[] = {
        {0.4f, -1, 0, 0.4f, 1}, // rounds to 0
        {0.5f, -1, 0, 0.5f, 1}, // a half goes to the even 0
        {5, -1, 1, 4, 0},       // the charge speed is the change per shot
        {1.5f, -1, 1, 0, 0},    // 1.5 rounds to 2 and fires; 0.5 is left, rounded to 0
    };
    for (const Case& c : cases) {
        item->Set("charge", c.charge, 10, c.speed);
        item->Set("reloading", 1, 1);
        const size_t before = Bullets(shooter).size();
        Pull(gun, target);
        EXPECT_EQ(Bullets(shooter).size() - before, c.bullets) << c.charge;
        EXPECT_FLOAT_EQ(item->G("charge")->Cur()->Value(), c.chargeAfter) << c.charge;
        EXPECT_FLOAT_EQ(item->G("reloading")->Cur()->Value(), c.reloadAfter) << c.charge;
    }
    // Still reloading: a pull does nothing, even with the gun left enabled.
    item->Set("charge", 5, 10, -1);
    item->Set("reloading", 0.5f, 1);
    const size_t before = Bullets(shooter).size();
    TGameEvent* on = gun->EffectEvent("onEnable");
    on->SetEventData(target);
    on->Event();
    Tick(2);
    EXPECT_EQ(Bullets(shooter).size(), before);
    EXPECT_FLOAT_EQ(item->G("charge")->Cur()->Value(), 5);
    gun->EffectEvent("onDisable")->Event();
    EXPECT_EQ(Child<TGameObjectFreeLink>(gun, "curTarget")->getValue(), nullptr);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(GunTest, TwoBarrelsFireTwoVolleysWithTheirOwnDelaysAndAimAtTheTarget) {
    TGameObjectShotEffect* shot = ShotOf(gun);
    shot->Get("shotMinDelay")->stringUpdate("0.1");
    shot->Get("shotMaxDelay")->stringUpdate("0.1");
    shot->Get("helperId")->stringUpdate("weapon");
    shot->Get("lifetime")->stringUpdate("3");
    gun->Get("oneBarrelDelay")->stringUpdate("0.05");
    gun->Get("twoBarrelDelay")->stringUpdate("0.2");
    HelperClass* second = Engine()->AddHelper("secondBarrel", D3DXVECTOR3(0, 5, 0));
    (new TGameObjectFreeLink("hex2", item))->setValue(second);
    PlaceShip(target, 500, 20);
    Pull(gun, target);
    const std::vector<TGameObjectBullet*> b = Bullets(shooter);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_FLOAT_EQ(F(b[0], "spawnDelay"), 0.15f);
    EXPECT_FLOAT_EQ(F(b[1], "spawnDelay"), 0.3f);
    EXPECT_EQ(b[0]->GetGunId(), item->GetBRU());
    EXPECT_EQ(b[1]->GetGunId(), second);
    for (TGameObjectBullet* p : b) {
        EXPECT_EQ(p->Parent(), nullptr); // bullets are in no list
        EXPECT_EQ(p->Name(), "bullet_" + std::to_string(p->Ref()));
        EXPECT_EQ(IntOf(p, "mainFxLink"), 7);
        EXPECT_EQ(IntOf(p, "startFxLink"), 7);
        EXPECT_EQ(Child<TGameObjectStringParam>(p, "helperId")->Value(), "weapon");
        EXPECT_FLOAT_EQ(F(p, "lifetime"), 3);
        EXPECT_EQ(p->GetTarget(), shot->TargetHelper());
        // Started at once: ticking towards its spawn.
        EXPECT_TRUE(p->SceneEvent("onTick")->Active());
    }
    // The aim point: the target standing still, its own place.
    TBaseRenderUnit* helper = UnitOf(shot->TargetHelper());
    EXPECT_NEAR(helper->WorldMatrix._41, 500, 1e-3);
    EXPECT_NEAR(helper->LocalMatrix._41, 500, 1e-3);
}

TEST_F(GunTest, ASecondBarrelFiresFromTheFirstPullAfterItIsAddedUntilItGoes) {
    PlaceShip(target, 500, 20);
    auto volley = [&] {
        item->Set("charge", 5, 10, 0);
        item->Set("reloading", 1, 1);
        const size_t before = Bullets(shooter).size();
        Pull(gun, target);
        return Bullets(shooter).size() - before;
    };
    EXPECT_EQ(volley(), 1u);
    EXPECT_EQ(volley(), 1u);
    HelperClass* second = Engine()->AddHelper("secondBarrel", D3DXVECTOR3(0, 5, 0));
    auto* hex2 = new TGameObjectFreeLink("hex2", item);
    hex2->setValue(second);
    EXPECT_EQ(volley(), 2u);
    hex2->Delete();
    EXPECT_EQ(volley(), 1u);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// A pull reads the barrel's delay and the target of the nodes the gun holds
// now: a new delay or target link put in place of one a pull has read.
TEST_F(GunTest, APullTakesTheBarrelDelayAndTheTargetOfTheNodesTheGunHoldsNow) {
    TGameObjectShotEffect* shot = ShotOf(gun);
    shot->Get("shotMinDelay")->stringUpdate("0.1");
    shot->Get("shotMaxDelay")->stringUpdate("0.1");
    gun->Get("oneBarrelDelay")->stringUpdate("0.05");
    PlaceShip(target, 500, 20);
    auto newest = [&] {
        TGameObjectBullet* last = nullptr;
        for (TGameObjectBullet* b : Bullets(shooter))
            if (!last || b->Ref() > last->Ref()) last = b;
        return last;
    };
    TBaseRenderUnit* helper = UnitOf(shot->TargetHelper());
    Pull(gun, target);
    ASSERT_NE(newest(), nullptr);
    EXPECT_FLOAT_EQ(F(newest(), "spawnDelay"), 0.15f);
    EXPECT_NEAR(helper->WorldMatrix._41, 500, 1e-3);

    gun->Get("oneBarrelDelay")->Delete();
    (new TGameObjectSubParam("oneBarrelDelay", gun))->setValue(0.5f);
    gun->Get("curTarget")->SetName("oldCurTarget"); // kept, still naming the first target
    new TGameObjectFreeLink("curTarget", gun);
    Ship* other = NewShip("other");
    PlaceShip(other, 900, 20);
    item->Set("charge", 5, 10, -1);
    item->Set("reloading", 1, 1);
    Pull(gun, other);
    EXPECT_FLOAT_EQ(F(newest(), "spawnDelay"), 0.6f);
    EXPECT_NEAR(helper->WorldMatrix._41, 900, 1e-3);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// A volley reads the shot's fx links, delays and lifetime of the nodes the
// shot holds now: new ones put in place of those a volley has read.
TEST_F(GunTest, AVolleyReadsTheShotsLinksDelaysAndLifetimeOfTheNodesItHoldsNow) {
    TGameObjectShotEffect* shot = ShotOf(gun);
    auto newest = [&] {
        TGameObjectBullet* last = nullptr;
        for (TGameObjectBullet* b : Bullets(shooter))
            if (!last || b->Ref() > last->Ref()) last = b;
        return last;
    };
    auto volley = [&] {
        item->Set("charge", 5, 10, -1);
        item->Set("reloading", 1, 1);
        Pull(gun, target);
        return newest();
    };
    TGameObjectBullet* first = volley();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(IntOf(first, "mainFxLink"), 7);
    EXPECT_FLOAT_EQ(F(first, "spawnDelay"), 100);

    for (const char* name : {"mainFxLink", "startFxLink", "shieldFxLink", "defectFxLink"}) {
        shot->Get(name)->SetName(std::string("old_") + name);
        (new TGameObjectIntParam(name, shot))->setValue(int32_t(std::string(name).size()));
    }
    for (auto [name, value] : {std::pair{"lifetime", 6.0f}, std::pair{"shotMinDelay", 0.25f},
                               std::pair{"shotMaxDelay", 0.25f}}) {
        shot->Get(name)->SetName(std::string("old_") + name);
        (new TGameObjectSubParam(name, shot))->setValue(value);
    }
    TGameObjectBullet* second = volley();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(IntOf(second, "mainFxLink"), 10);
    EXPECT_EQ(IntOf(second, "startFxLink"), 11);
    EXPECT_EQ(IntOf(second, "shieldFxLink"), 12);
    EXPECT_EQ(IntOf(second, "defectFxLink"), 12);
    EXPECT_FLOAT_EQ(F(second, "lifetime"), 6);
    EXPECT_FLOAT_EQ(F(second, "spawnDelay"), 0.25f);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(GunTest, TheVolleyCopiesTheDamageTemplateScaledByTheShootersDamageFactor) {
    auto* t = new TDamageEffect("hit", ShotOf(gun)->Get("effects"));
    t->SetDamage(10);
    t->SetShieldDamage(4);
    t->SetArmorDamage(6);
    t->SetTemperatureSelf(7);
    shooter->Set("damagefactor", 150);
    Pull(gun, target);
    ASSERT_EQ(Bullets(shooter).size(), 1u);
    TGameObjectBullet* b = Bullets(shooter)[0];
    ASSERT_EQ(b->Effects()->Count(), 1);
    auto* copy = dynamic_cast<TDamageEffect*>(b->Effects()->Children()[0]);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, t);
    EXPECT_EQ(copy->Name(), "dmg_" + std::to_string(copy->Ref()));
    EXPECT_FLOAT_EQ(copy->GetDamage(), 15);
    EXPECT_FLOAT_EQ(copy->GetShieldDamage(), 6);
    EXPECT_FLOAT_EQ(copy->GetArmorDamage(), 9);
    EXPECT_FLOAT_EQ(t->GetDamage(), 10);
    EXPECT_EQ(Child<TGameObjectStringParam>(copy, "initiator")->Value(), "shooter");
    EXPECT_EQ(Child<TGameObjectFreeLink>(copy, "initiatorLink")->getValue(), shooter);
    // The shooter heats up by the shot's own heat.
    EXPECT_FLOAT_EQ(shooter->Cur("temperature"), 7);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// The gun remembers the shooter's gauges between volleys: a gauge replaced
// or deleted in between is looked up again.
TEST_F(GunTest, AVolleyReadsTheShootersGaugesAsTheyAreNow) {
    auto* t = new TDamageEffect("hit", ShotOf(gun)->Get("effects"));
    t->SetDamage(10);
    t->SetTemperatureSelf(7);
    shooter->Set("damagefactor", 150);
    // The damage of the volley's copy, fired now.
    auto volley = [&] {
        const std::vector<TGameObjectBullet*> before = Bullets(shooter);
        item->Set("charge", 5, 10, -1);
        item->Set("reloading", 1, 1);
        Pull(gun, target);
        for (TGameObjectBullet* b : Bullets(shooter))
            if (std::find(before.begin(), before.end(), b) == before.end()) {
                auto* copy = dynamic_cast<TDamageEffect*>(b->Effects()->Children()[0]);
                return copy ? copy->GetDamage() : -1.0f;
            }
        return -2.0f;
    };
    EXPECT_FLOAT_EQ(volley(), 15);
    EXPECT_FLOAT_EQ(shooter->Cur("temperature"), 7);

    TBaseGameObject* params = shooter->Get("param");
    for (const char* name : {"damagefactor", "temperature"}) {
        params->Get(name)->Delete();
        auto* g = new TGameObjectParam(name, params);
        g->Max()->setValue(1000);
    }
    shooter->Set("damagefactor", 200, 1000);
    EXPECT_FLOAT_EQ(volley(), 20);
    EXPECT_FLOAT_EQ(shooter->Cur("temperature"), 7);

    params->Get("damagefactor")->Delete();
    EXPECT_FLOAT_EQ(volley(), 0);
    EXPECT_FLOAT_EQ(shooter->Cur("temperature"), 14);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// The gun remembers the links a shot reads: a link put in place of the
// item's "parentShip", or a new ship in it, is who fires the next volley.
TEST_F(GunTest, AVolleyIsFiredByTheShipTheItemNamesNow) {
    new TDamageEffect("hit", ShotOf(gun)->Get("effects"));
    Ship* other = NewShip("other");
    auto volley = [&]() -> std::string {
        std::vector<TGameObjectBullet*> before = Bullets(shooter);
        for (TGameObjectBullet* b : Bullets(other))
            before.push_back(b);
        item->Set("charge", 5, 10, -1);
        item->Set("reloading", 1, 1);
        Pull(gun, target);
        TGameObjectBullet* fired = nullptr;
        for (Ship* s : {shooter, other})
            for (TGameObjectBullet* b : Bullets(s))
                if (std::find(before.begin(), before.end(), b) == before.end()) fired = b;
        if (!fired || fired->Effects()->Count() != 1) return "no bullet";
        return Child<TGameObjectStringParam>(fired->Effects()->Children()[0], "initiator")->Value();
    };
    EXPECT_EQ(volley(), "shooter");
    // A new barrel in the item's "hex", and a new "curHex" of the gun.
    TGameObjectBullet* last = nullptr;
    HelperClass* barrel = Engine()->AddHelper("newBarrel", D3DXVECTOR3(0, 5, 0));
    item->Get("hex")->SetName("oldHex"); // kept, still naming the old barrel
    (new TGameObjectFreeLink("hex", item))->setValue(barrel);
    gun->Get("curHex")->SetName("oldCurHex");
    new TGameObjectFreeLink("curHex", gun);
    EXPECT_EQ(volley(), "shooter");
    for (TGameObjectBullet* b : Bullets(shooter))
        if (!last || b->Ref() > last->Ref()) last = b;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetGunId(), barrel);
    item->Get("parentShip")->Delete();
    (new TGameObjectFreeLink("parentShip", item))->setValue(other);
    EXPECT_EQ(volley(), "other");
    item->Carry(shooter);
    EXPECT_EQ(volley(), "shooter");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// A bullet and a damage copy keep their children from one life in their
// pools to the next, and the gun its shots and its item's "bulletType": a
// child put in place of one of them is the one the next volley sets and fires.
TEST_F(GunTest, AVolleySetsTheChildrenTheRecycledBulletAndCopyHaveNow) {
    Player()->SetShip(shooter);
    target->Set("shield", 50, 100);
    new TDamageEffect("hit", ShotOf(gun)->Get("effects"));
    auto volley = [&]() -> TGameObjectBullet* {
        item->Set("charge", 5, 10, -1);
        item->Set("reloading", 1, 1);
        Pull(gun, target);
        const std::vector<TGameObjectBullet*> fired = Bullets(shooter);
        return fired.size() == 1 && fired[0]->Effects()->Count() == 1 ? fired[0] : nullptr;
    };
    TGameObjectBullet* b = volley();
    ASSERT_NE(b, nullptr);
    TBaseGameObject* copy = b->Effects()->Children()[0];
    EXPECT_EQ(Stat("secondaryShotCounter"), 1);
    // Its hit on the target ends both, and the frees return them to their pools.
    TGameEvent* hit = b->SceneEvent("onCollision");
    hit->SetEventData(target);
    hit->Event();
    Tick();

    auto replace = [](TBaseGameObject* node, const char* name, auto* fresh) {
        node->Get(name)->SetName(std::string("old_") + name);
        fresh->Create(name, node);
    };
    replace(b, "spawner", new TGameObjectFreeLink());
    replace(copy, "initiator", new TGameObjectStringParam());
    replace(copy, "initiatorLink", new TGameObjectFreeLink());
    replace(item, "bulletType", new TGameObjectIntParam());
    Child<TGameObjectIntParam>(item, "bulletType")->setValue(2);
    replace(gun, "shots", new TBaseGameObjectList());
    TGameObjectShotEffect* shot = NewShot(gun);
    shot->Get("bulletType")->stringUpdate("TGameObjectBullet");
    shot->Get("lifetime")->stringUpdate("4");
    new TDamageEffect("hit", shot->Get("effects"));
    Tick(); // the new shot resolves its fx names

    TGameObjectBullet* again = volley();
    ASSERT_EQ(again, b);
    ASSERT_EQ(b->Effects()->Children()[0], copy);
    EXPECT_EQ(Child<TGameObjectStringParam>(copy, "initiator")->Value(), "shooter");
    EXPECT_EQ(Child<TGameObjectStringParam>(copy, "old_initiator")->Value(), "shooter");
    EXPECT_EQ(Child<TGameObjectFreeLink>(copy, "initiatorLink")->getValue(), shooter);
    EXPECT_EQ(Child<TGameObjectFreeLink>(b, "old_spawner")->getValue(), nullptr);
    EXPECT_EQ(Stat("primaryShotCounter"), 1);
    EXPECT_FLOAT_EQ(F(b, "lifetime"), 4);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(GunTest, ThePlayersShotsAndHitsAreCountedAndTheBulletGoesBackToItsPool) {
    Player()->SetShip(shooter);
    item->Get("bulletType")->stringUpdate("2");
    target->Set("shield", 50, 100);
    new TDamageEffect("hit", ShotOf(gun)->Get("effects"));
    const int32_t live = LiveBullets();
    Pull(gun, target);
    EXPECT_EQ(Stat("shotCounter"), 1);
    EXPECT_EQ(Stat("primaryShotCounter"), 1);
    EXPECT_EQ(Stat("secondaryShotCounter"), 0);
    EXPECT_EQ(LiveBullets(), live + 1);
    ASSERT_EQ(Bullets(shooter).size(), 1u);
    TGameObjectBullet* b = Bullets(shooter)[0];

    // Its hit on the hostile target, as its unit reports it.
    TGameEvent* hit = b->SceneEvent("onCollision");
    hit->SetEventData(target);
    hit->Event();
    EXPECT_EQ(target->damaged, 1);
    EXPECT_EQ(Stat("primaryDamageCounter"), 1);
    EXPECT_EQ(Stat("primaryDamageEnemyCounter"), 1);
    EXPECT_EQ(Stat("primaryDamageFriendCounter"), 0);
    EXPECT_TRUE(b->Deleted());
    EXPECT_TRUE(b->InPool() || b->PoolSlot() != nullptr);
    EXPECT_EQ(LiveBullets(), live);
    EXPECT_EQ(Bullets(shooter).size(), 0u);

    // A secondary weapon at a friend of the player's faction.
    Ship* ally = NewShip("ally");
    item->Get("bulletType")->stringUpdate("1");
    item->Set("reloading", 1, 1);
    Pull(gun, ally);
    EXPECT_EQ(Stat("shotCounter"), 2);
    EXPECT_EQ(Stat("secondaryShotCounter"), 1);
    b = Bullets(shooter).at(0);
    hit = b->SceneEvent("onCollision");
    hit->SetEventData(ally);
    hit->Event();
    EXPECT_EQ(Stat("primaryDamageFriendCounter"), 1);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(GunTest, ThePlayersPrimaryShotsGoThroughTheShipsRegime) {
    Player()->SetShip(shooter);
    Player()->SetShipRegime(TPlayerShipAttackRegime::StaticClass());
    Tick();
    (new TDamageEffect("hit", ShotOf(gun)->Get("effects")))->SetDamage(10);
    struct Case {
        int bulletType;
        float damage;
    } cases[] = {{2, 15}, {1, 10}}; // the attack regime adds half to a primary shot
    for (const Case& c : cases) {
        item->Get("bulletType")->stringUpdate(std::to_string(c.bulletType));
        item->Set("reloading", 1, 1);
        Pull(gun, target);
        TGameObjectBullet* b = Bullets(shooter).back();
        auto* copy = dynamic_cast<TDamageEffect*>(b->Effects()->Children().at(0));
        ASSERT_NE(copy, nullptr);
        EXPECT_FLOAT_EQ(copy->GetDamage(), c.damage) << c.bulletType;
    }
}

TEST_F(GunTest, AShotAtThePlayersShipIsCountedAsABulletComingAtIt) {
    Player()->SetShip(target);
    Pull(gun, target);
    EXPECT_EQ(IntOf(Player(), "targetedBullets"), 1);
    // The shooter is not the player: no statistics.
    EXPECT_EQ(Stat("shotCounter"), 0);
}

// Each shot of a volley fires its bullet, however many the gun holds, before
// the report of more than one.
TEST_F(GunTest, EveryShotOfAVolleyFiresBeforeTheReportOfMoreThanOne) {
    for (int shots : {3, 6}) {
        Item* many = NewItem(shooter, "many" + std::to_string(shots));
        TGameObjectGunEffect* g = NewGun(many);
        for (int i = 1; i < shots; ++i)
            NewShot(g)->Get("bulletType")->stringUpdate("TGameObjectBullet");
        Tick();
        ResetErrorRouter();
        const size_t before = Bullets(shooter).size();
        Pull(g, target);
        EXPECT_EQ(Bullets(shooter).size() - before, size_t(shots));
        EXPECT_EQ(Reports(),
                  std::vector<std::string>{
                      "TGameObjectGunEffect.onShotFunc error: " + g->GetDebugPath() +
                      Cp(" - прописывать больше одной пульки за выстрел НЕЛЬЗЯ!(для справки ,в "
                         "этой пушке прописано ") +
                      std::to_string(shots) + Cp(" пулек за выстрел) [mhl]")});
    }
}

TEST_F(GunTest, ABadlyWrittenGunOrShotIsFatal) {
    // Two shots per volley: both fly, then the report.
    NewShot(gun)->Get("bulletType")->stringUpdate("TGameObjectBullet");
    Tick();
    ResetErrorRouter();
    Pull(gun, target);
    EXPECT_EQ(Bullets(shooter).size(), 2u);
    const std::string two =
        "TGameObjectGunEffect.onShotFunc error: " + gun->GetDebugPath() +
        Cp(" - прописывать больше одной пульки за выстрел НЕЛЬЗЯ!(для справки ,в этой пушке "
           "прописано 2 пулек за выстрел) [mhl]");
    EXPECT_EQ(Reports(), std::vector<std::string>{two});

    // A projectile class that is no projectile.
    Item* other = NewItem(shooter, "other");
    TGameObjectGunEffect* wrong = NewGun(other, "TDamageEffect");
    Tick();
    ResetErrorRouter();
    Pull(wrong, target);
    EXPECT_EQ(Reports(), std::vector<std::string>{"TGameObjectShotEffect.createBullet error: " +
                                                  ShotOf(wrong)->GetDebugPath() +
                                                  Cp(" элемент класса TDamageEffect не может "
                                                     "использоваться, как пуля [mhl]")});

    // Two damage templates, and an effect the fx table does not have.
    Item* third = NewItem(shooter, "third");
    TGameObjectShotEffect* shot = ShotOf(NewGun(third));
    new TDamageEffect("a", shot->Get("effects"));
    new TDamageEffect("b", shot->Get("effects"));
    shot->Get("defectFx")->stringUpdate("nothere");
    ResetErrorRouter();
    Tick();
    const std::vector<std::string> r = Reports();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_NE(r[0].find(Cp("(") + shot->GetDebugPath() +
                        Cp(") визуального эффекта nothere не существует")),
              std::string::npos)
        << r[0];
    EXPECT_EQ(r[1], Cp("TGameObjectShotEffect.onCreatedFunc error: в пульке ") +
                        shot->GetDebugPath() +
                        Cp(" обнаружено два эффекта повреждения ...нахрена такое надо ?! такое "
                           "делать НЕЛЬЗЯ! [mhl]"));
}

TEST_F(GunTest, ARocketShotJoinsTheGameObjectsAndFliesAtTheLockedTarget) {
    Item* launcher = NewItem(shooter, "launcher");
    TGameObjectGunEffect* rockets = NewGun(launcher, "TGameObjectRocket");
    TGameObjectShotEffect* shot = ShotOf(rockets);
    shot->Get("spacemodel")->stringUpdate("rocketModel");
    shot->Get("spacemodel2player")->stringUpdate("rocketAtPlayer");
    Tick();
    Ship* locked = NewShip("locked", "them");
    Child<TGameObjectFreeLink>(shooter, "rocketTarget")->setValue(locked);
    struct Case {
        TEngineObject* lock;
        TEngineObject* target;
    } cases[] = {{locked, locked}, {nullptr, shot->TargetHelper()}};
    for (const Case& c : cases) {
        Child<TGameObjectFreeLink>(shooter, "rocketTarget")->setValue(c.lock);
        launcher->Set("reloading", 1, 1);
        ResetErrorRouter();
        Pull(rockets, target);
        TBaseGameObject* rocket = nullptr;
        for (TBaseGameObject* o : *Node("obj")->ChildList())
            if (o && o->Name().rfind("bullet_", 0) == 0 && !o->Deleted() &&
                Child<TGameObjectFreeLink>(o, "spawner")->getValue() == shooter)
                rocket = o;
        ASSERT_NE(rocket, nullptr);
        EXPECT_EQ(rocket->ClassType().name, std::string("TGameObjectRocket"));
        EXPECT_EQ(rocket->Get("spacemodel")->stringValue(), "rocketModel");
        EXPECT_EQ(rocket->Get("spacemodel2player")->stringValue(), "rocketAtPlayer");
        EXPECT_EQ(ProjectileOf(rocket)->GetTarget(), c.target);
        EXPECT_EQ(ProjectileOf(rocket)->GetGunId(), launcher->GetBRU());
        // The rocket's own start needs a rocket model, which these ships
        // have not: what it reports is the rockets' concern, not the gun's.
        rocket->Delete();
    }
}

namespace {

// Guns on items of the game's class, each gun's tick and its item's reload
// ticking in the tick list as an item in use has them, the gun enabled at a
// target (the items have no barrel unit: a pull takes one charge, starts the
// reload again and fires no bullet).
class GunWaitTest : public WeaponsTest {
protected:
    void SetUp() override {
        WeaponsTest::SetUp();
        Run("fx = { b = { hex = 7 } }");
        shooter = NewShip("shooter");
        target = NewShip("target", "them");
    }

public:
    struct Armed {
        TGameItem* item;
        TGameObjectGunEffect* gun;
    };
    // A charge of 100, one a pull; an empty reload of 0.1 s filling at
    // `speed` a second; the gun's tick before the reload's in the tick list
    // or after it.
    Armed NewArmed(const std::string& name, float speed, bool gunFirst = false) {
        auto* item = new TGameItem(name, Node("obj"));
        // No unit is built from a model.
        item->SceneEvent("onCreated")->Deactivate();
        Child<TGameObjectLinkParam>(item, "parentShip")->setValue(shooter);
        SetGauge(Gauge(item, "charge"), 100, 100, -1);
        SetGauge(Gauge(item, "reloading"), 0, 0.1f, speed);
        auto* gun = new TGameObjectGunEffect("gun", item->Effects());
        NewShot(gun)->Get("bulletType")->stringUpdate("TGameObjectBullet");
        TGameEvent* reload = Gauge(item, "reloading")->TickEvent();
        TGameEvent* tick = gun->EffectEvent("onTick");
        (gunFirst ? tick : reload)->Activate();
        (gunFirst ? reload : tick)->Activate();
        TGameEvent* on = gun->EffectEvent("onEnable");
        on->SetEventData(target);
        on->Event();
        return {item, gun};
    }
    static TGameObjectParam* Gauge(TBaseGameObject* item, const char* name) {
        return Child<TGameObjectParam>(item, name);
    }
    static void SetGauge(TGameObjectParam* g, float cur, float max, float speed) {
        g->Max()->setValue(max);
        g->Cur()->setValue(cur);
        g->Speed()->setValue(speed);
    }
    // Deletes the items made so far, their guns with them.
    void DeleteItems() {
        for (TBaseGameObject* o : *Node("obj")->ChildList())
            if (o && !o->Deleted() && dynamic_cast<TGameItem*>(o)) o->Delete();
        Tick();
    }
    static float Charge(TBaseGameObject* item) { return Gauge(item, "charge")->Cur()->Value(); }
    static bool Waits(TGameObjectGunEffect* gun) { return gun->EffectEvent("onTick")->Asleep(); }
    Ship* shooter = nullptr;
    Ship* target = nullptr;
};

} // namespace

TEST_F(GunWaitTest, AGunWaitingForItsReloadPullsAtTheTicksOfOneThatLooksAtEveryTick) {
    for (const bool gunFirst : {false, true}) {
        const Armed waiting = NewArmed(gunFirst ? "w1" : "w2", 0.7f, gunFirst);
        const Armed looking = NewArmed(gunFirst ? "l1" : "l2", 0.7f, gunFirst);
        // Code in its tick keeps the other gun looking: the code runs at each tick.
        Run("looked = 0");
        looking.gun->EffectEvent("onTick")->stringUpdate("looked = looked + 1");
        std::vector<float> w, l;
        int asleep = 0;
        for (int i = 0; i < 40; ++i) {
            Tick();
            w.push_back(Charge(waiting.item));
            l.push_back(Charge(looking.item));
            asleep += Waits(waiting.gun);
            EXPECT_FALSE(Waits(looking.gun)) << i;
        }
        EXPECT_EQ(w, l) << gunFirst;
        EXPECT_LT(l.back(), 95) << "several pulls";
        EXPECT_GT(asleep, 20) << gunFirst;
        EXPECT_EQ(Lua("looked"), "40");
        DeleteItems();
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(GunWaitTest, AWaitingGunPullsAtTheNextTickOnceWhatItsTickReadsChanges) {
    struct Case {
        const char* what;
        // Makes the change; the item whose charge the next pull takes.
        std::function<TBaseGameObject*(GunWaitTest&, const Armed&)> change;
    } cases[] = {
        {"the reload filled",
         [](GunWaitTest&, const Armed& a) {
             Gauge(a.item, "reloading")->Cur()->setValue(0.1f);
             return a.item;
         }},
        {"the reload's maximum lowered to where it stands",
         [](GunWaitTest&, const Armed& a) {
             Gauge(a.item, "reloading")->Max()->setValue(0);
             return a.item;
         }},
        {"the item's reload renamed, a full one made under its name",
         [](GunWaitTest&, const Armed& a) {
             Gauge(a.item, "reloading")->SetName("spent");
             SetGauge(new TGameObjectParam("reloading", a.item), 1, 1, 0);
             return a.item;
         }},
        {"the gun moved to an item that has reloaded",
         [](GunWaitTest& t, const Armed& a) -> TBaseGameObject* {
             const Armed other = t.NewArmed("other", 0);
             other.gun->Delete();
             SetGauge(Gauge(other.item, "reloading"), 0.1f, 0.1f, 0);
             a.gun->SetParent(other.item->Effects());
             return other.item;
         }},
    };
    for (const Case& c : cases) {
        // A reload of no speed stays empty: the gun waits for good.
        const Armed a = NewArmed("item", 0);
        Tick(3);
        ASSERT_TRUE(Waits(a.gun)) << c.what;
        ASSERT_FLOAT_EQ(Charge(a.item), 100) << c.what;
        TBaseGameObject* owner = c.change(*this, a);
        Tick();
        EXPECT_FLOAT_EQ(Charge(owner), 99) << c.what;
        DeleteItems();
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(GunWaitTest, CodeGivenToAWaitingGunsTickRunsAtTheNextTick) {
    const Armed a = NewArmed("item", 0);
    Tick(3);
    ASSERT_TRUE(Waits(a.gun));
    a.gun->EffectEvent("onTick")->stringUpdate("ran = (ran or 0) + 1");
    Tick(2);
    EXPECT_EQ(Lua("ran"), "2");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// A volley reads the shot's values from a record the shot keeps of them: after
// each way a value, its node or the shot's children can change, the volley
// reads what the shot's nodes hold (an integer or a number missing, or of
// another class, reads 0; a missing helper's id is empty).
TEST_F(GunTest, AVolleyReadsTheShotsValuesAsTheNodesHoldThemAfterEachChange) {
    using Shot = TGameObjectShotEffect;
    Shot* shot = ShotOf(gun);
    auto nodes = [shot] {
        std::vector<std::string> out;
        for (const char* n : {"mainFxLink", "shieldFxLink", "defectFxLink", "startFxLink"}) {
            auto* p = KeptCast<TGameObjectIntParam>(shot->Find(n));
            out.push_back(std::to_string(p ? p->Value() : 0));
        }
        for (const char* n : {"lifetime", "shotMinDelay", "shotMaxDelay"}) {
            auto* p = KeptCast<TGameObjectSubParam>(shot->Find(n));
            out.push_back(std::to_string(p ? p->Value() : 0.0f));
        }
        auto* h = KeptCast<TGameObjectStringParam>(shot->Find("helperId"));
        out.push_back(h ? h->Value() : "");
        return out;
    };
    auto volley = [shot] {
        std::vector<std::string> out;
        for (Shot::Int i : {Shot::Int::MainFxLink, Shot::Int::ShieldFxLink, Shot::Int::DefectFxLink,
                            Shot::Int::StartFxLink})
            out.push_back(std::to_string(shot->IntValue(i)));
        for (Shot::Float f :
             {Shot::Float::Lifetime, Shot::Float::ShotMinDelay, Shot::Float::ShotMaxDelay})
            out.push_back(std::to_string(shot->FloatValue(f)));
        out.push_back(shot->HelperId());
        return out;
    };
    struct Change {
        const char* what;
        std::function<void()> apply;
        bool changesTheValues;
    };
    const std::vector<Change> changes = {
        {"an integer set", [&] { Child<TGameObjectIntParam>(shot, "shieldFxLink")->setValue(5); },
         true},
        {"an integer by a script", [&] { shot->Get("defectFxLink")->stringUpdate("12"); }, true},
        {"an integer counted up", [&] { Child<TGameObjectIntParam>(shot, "mainFxLink")->Inc(); },
         true},
        {"an integer copied into",
         [&] { (new TGameObjectIntParam("x", item, 33))->CopyTo(shot->Get("mainFxLink")); }, true},
        {"a number by a script", [&] { shot->Get("lifetime")->stringUpdate("2.5"); }, true},
        {"a number set", [&] { Child<TGameObjectSubParam>(shot, "shotMinDelay")->setValue(0.25f); },
         true},
        {"the same number again",
         [&] { Child<TGameObjectSubParam>(shot, "shotMinDelay")->setValue(0.25f); }, false},
        {"the helper's id", [&] { shot->Get("helperId")->stringUpdate("weapon2"); }, true},
        {"an integer gone", [&] { shot->Get("startFxLink")->Delete(); }, true},
        {"a text of its name", [&] { new TGameObjectStringParam("startFxLink", shot, "9"); },
         false},
        {"an integer of its name again", [&] { new TGameObjectIntParam("startFxLink", shot, 4); },
         true},
        {"a number renamed", [&] { shot->Get("lifetime")->SetName("life"); }, true},
        {"a number of its name again",
         [&] { (new TGameObjectSubParam("lifetime", shot))->setValue(1.5f); }, true},
        {"the helper's id gone", [&] { shot->Get("helperId")->Delete(); }, true},
    };
    EXPECT_EQ(volley(), nodes());
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> before = volley();
        c.apply();
        EXPECT_EQ(volley(), nodes());
        EXPECT_EQ(volley() != before, c.changesTheValues);
    }
}
