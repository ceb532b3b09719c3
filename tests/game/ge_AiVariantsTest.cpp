// The variants of the combat model: the support ship repairs the most
// damaged ally and blows itself up once it has none, the core ship also
// strengthens its friends once, the advanced model picks weapons by the
// enemy's size, the heavy ship flies the heavy manoeuvres.
#include <string>
#include <vector>

#include "AiTestFixture.h"
#include "game/ge_AiVariants.h"

using namespace aitest;

namespace {

// Puts the variant combat models through single decisions without running game time. Each test
// places a ship called "me" at 0 with the model under test, arranges other ships, anchors or slot
// items around it, and fires AI events by name. The outcome is read from the running task, the
// model's links, the ships' gauges or a log of weapon switches. A task stays until the queue is
// flushed, so tests that check several decisions flush between them. The helper takes the whole
// loss from the shield and refills the other two gauges, so a ship's total damage equals the
// number passed.
class AiVariantTest : public AiTest {
protected:
    // Damage lost on the three gauges of a ship.
    static void Damage(Ship* s, float lost) {
        s->Set("shield", 100 - lost, 100);
        s->Set("armor", 100, 100);
        s->Set("durability", 100, 100);
    }
};

} // namespace

TEST_F(AiVariantTest, ASupportShipWithoutFriendsTurnsToSuicideAndStillDropsItsAntiRocket) {
    Ship* me = NewShip<TGameObjectRegenAIModel>("me", 0);
    auto* ai = me->Ai<TGameObjectRegenAIModel>();
    ai->FireAi("onInit");
    NewShip<TGameObjectRegenAIModel>("sameModel", 500); // a friend of the same model does not count
    Ship* far = NewShip("far", 10000);                  // a friend, but too far
    (void)far;
    int drops = 0;
    me->SceneEvent("onShipDropAntirocket")->SetHandler([&](auto, auto) { ++drops; });
    Ship* rocket = NewShip("rocket", 300, "blue");
    ai->FireAi("onRocketLock", rocket);
    EXPECT_EQ(me->Running(), "supportRunFromRocket@runR_");
    // The ship flees the rocket instead of taking it as a target, so the link stays empty.
    EXPECT_EQ(ai->Linked("curAttackRocket"), nullptr);
    EXPECT_EQ(drops, 1);
    ai->FireAi("searshBestAlly");
    EXPECT_TRUE(ai->Suicide());
    EXPECT_EQ(me->Running(), "supportSuicide@nt_");
    // Emptying the queue makes the next check prove that the scan itself starts the suicide task
    // again, not that the old one is still there.
    me->Tasks()->Flush();
    ai->FireAi("onScan");
    EXPECT_EQ(me->Running(), "supportSuicide@nt_");
    me->Tasks()->Flush();
    ai->FireAi("onRocketLock", rocket);
    // Once suicidal, the ship no longer runs from a rocket: the lock starts no task, yet the
    // antirocket drop is still signalled, which brings the count to 2.
    EXPECT_EQ(me->Running(), "");
    EXPECT_EQ(drops, 2);
    // A friend of another model nearby keeps it supporting.
    ai->FireAi("onInit");
    // One unit nearer than the ship at 10000 that did not count, so the two together pin the edge
    // of the search distance.
    NewShip("friend", 9999);
    ai->FireAi("searshBestAlly");
    EXPECT_FALSE(ai->Suicide());
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// Damage times priority ranks the allies, but only among those that pass the filters. The three
// that must be skipped would all outscore the winner's 40: "hostile" and "outside" with 90 * 5 =
// 450, "sameModel" with 99 * 9 = 891.
TEST_F(AiVariantTest, TheBestAllyIsTheMostDamagedFriendWeighedByItsPriority) {
    Ship* me = NewShip<TGameObjectRegenAIModel>("me", 0);
    auto* ai = me->Ai<TGameObjectRegenAIModel>();
    TBaseGameSceneObject* post = NewAnchor("post", 0);
    ai->SetLink("curAnchor", post);
    // The range is measured from the post at 0 and excludes its end: "outside" stands at exactly
    // 1000 and is not chosen.
    ai->SetFloat("maxAnchorRange", 1000);
    struct Ally {
        const char* name;
        const char* faction;
        float x, lost;
        int priority;
    };
    const Ally allies[] = {
        {"light", "red", 100, 30, 1},
        {"weighty", "green", 200, 20, 2},
        {"hostile", "blue", 100, 90, 5},
        {"outside", "red", 1000, 90, 5},
    };
    for (const Ally& a : allies) {
        Ship* s = NewShip(a.name, a.x, a.faction);
        Damage(s, a.lost);
        Child<TGameObjectIntParam>(s, "priority")->setValue(a.priority);
    }
    Ship* same = NewShip<TGameObjectRegenAIModel>("sameModel", 50);
    Damage(same, 99);
    Child<TGameObjectIntParam>(same, "priority")->setValue(9);
    EXPECT_EQ(ai->BestAlly(), Node("obj.weighty")); // 20 * 2 over 30 * 1
    // A loss of 0 refills the shield to 100 of 100, so both remaining candidates score 0.
    Damage(Child<Ship>(Node("obj"), "weighty"), 0);
    Damage(Child<Ship>(Node("obj"), "light"), 0);
    EXPECT_EQ(ai->BestAlly(), Node("obj.light")); // 0 still wins over none, the first on ties
    me->Tasks()->Flush();
    ai->FireAi("onScan");
    EXPECT_EQ(me->Running(), "newSupportMove@nt_");
    EXPECT_EQ(ai->Linked("curAlly"), Node("obj.light"));
    // With no range around the post even the undamaged friends drop out, so the result is null and
    // not a score of 0.
    ai->SetFloat("maxAnchorRange", 0);
    EXPECT_EQ(ai->BestAlly(), nullptr);
}

TEST_F(AiVariantTest, TheSupportShipAttacksThePlayerOnlyWhileNobodyDoesAndItIsCloserThanThePost) {
    Ship* me = NewShip<TGameObjectRegenAIModel>("me", 0);
    auto* ai = me->Ai<TGameObjectRegenAIModel>();
    Ship* player = NewShip<TGameObjectEmptyShipAIModel>("player", 400, "blue");
    Player()->SetShip(player);
    TBaseGameSceneObject* post = NewAnchor("post", 500);
    ai->SetLink("curAnchor", post);
    // The player at 400 is nearer than the post at 500, and no ship has it as its enemy yet.
    ai->FireAi("searshBestEnemy");
    EXPECT_EQ(ai->Linked("curEnemy"), player);
    Ship* second = NewShip<TGameObjectRegenAIModel>("second", 0);
    second->Ai()->SetLink("curAnchor", post);
    second->Ai()->FireAi("searshBestEnemy");
    EXPECT_EQ(second->Ai()->Linked("curEnemy"), nullptr); // the player has an attacker
    // Frees the player again, so that only the distance can make the second ship refuse: the post
    // at 300 is now nearer than the player at 400.
    ai->SetLink("curEnemy", nullptr);
    MoveTo(post, 300);
    second->Ai()->FireAi("searshBestEnemy");
    EXPECT_EQ(second->Ai()->Linked("curEnemy"), nullptr); // the post is closer
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(AiVariantTest, TheCoreShipStrengthensItsFriendsOnceAndTakesItBackAtShutdown) {
    Ship* me = NewShip<TGameObjectCoreAIModel>("me", 0);
    auto* ai = me->Ai<TGameObjectCoreAIModel>();
    ai->FireAi("onInit");
    Ship* early = NewShip("early", 500, "green");
    NewShip("hostile", 500, "blue");
    for (const char* g : {"damagefactor", "defencefactor"})
        early->Set(g, 100, 100);
    // A low shield under a high maximum leaves room for the repairs to show.
    early->Set("shield", 50, 1000);
    ai->FireAi("healingSession");
    ai->FireAi("healingSession");
    for (const char* g : {"damagefactor", "defencefactor"}) {
        // The factor is 1.2 and is applied once: a second strengthening would give 144. The
        // maximum rises along with the current value.
        EXPECT_FLOAT_EQ(early->Cur(g), 120) << g;
        EXPECT_FLOAT_EQ(early->G(g)->Max()->Value(), 120) << g;
    }
    EXPECT_GT(early->Cur("shield"), 50); // healed twice
    // This friend arrives after the strengthening, so the next session leaves its factors at 100.
    Ship* late = NewShip("late", 600, "green");
    for (const char* g : {"damagefactor", "defencefactor"})
        late->Set(g, 100, 100);
    ai->FireAi("healingSession");
    EXPECT_FLOAT_EQ(late->Cur("damagefactor"), 100);
    ai->FireAi("onShutdown");
    // Shutdown divides the factors of the friends present by 1.2, strengthened or not: "early"
    // returns from 120 to 100, while "late" goes from 100 to about 83.33. The tolerance absorbs
    // float rounding.
    EXPECT_NEAR(early->Cur("damagefactor"), 100, 1e-3);
    EXPECT_NEAR(late->Cur("defencefactor"), 100 / 1.2, 1e-3);
}

TEST_F(AiVariantTest, ASupportShipsShutdownBlastsItselfThreeTimesAndSplashesAround) {
    Ship* me = NewShip<TGameObjectRegenAIModel>("me", 0);
    Ship* near = NewShip("near", 1000, "blue");
    Ship* far = NewShip("far", 2500, "blue");
    for (Ship* s : {me, near, far}) {
        s->Set("defencefactor", 100, 100);
        s->Set("shield", 5000, 5000);
    }
    me->Ai()->FireAi("onShutdown");
    // The three blasts together take 3000 from the ship's own shield.
    EXPECT_FLOAT_EQ(me->Cur("shield"), 2000);
    EXPECT_LT(near->Cur("shield"), 5000);
    // The splash reaches the ship at 1000 but ends short of 2500.
    EXPECT_FLOAT_EQ(far->Cur("shield"), 5000);
}

TEST_F(AiVariantTest, TheAdvancedModelFightsBigShipsWithRocketsInRange) {
    Ship* me = NewShip<TGameObjectAdvancedAiModel>("me", 0);
    Ship* enemy = NewShip("enemy", 1000, "blue");
    me->Ai()->SetLink("curEnemy", enemy);
    std::vector<std::string> log;
    // With the enemy at 1000, "rocket" is within its 500 to 1500, while "far" only starts at 1200.
    for (const SlotItem& i :
         {SlotItem{"gun", 1, 0, "", 0, 0, 0}, SlotItem{"rocket", 1, 0, "", 1, 500, 1500},
          SlotItem{"wing", 5, 0, "", 0, 0, 0}, SlotItem{"far", 2, 0, "", 1, 1200, 3000}})
        AddSlotItem(me, i, log);
    me->Ai()->FireAi("activateBestWeapon");
    // One call settles all the slots in order, switching one weapon on and the others off. At the
    // enemy's initial size the gun is chosen; at size 2 the rocket takes over.
    EXPECT_EQ(log, (std::vector<std::string>{"gun+", "rocket-", "wing-", "far-"}));
    log.clear();
    Child<TGameObjectIntParam>(enemy, "size")->setValue(2);
    me->Ai()->FireAi("activateBestWeapon");
    EXPECT_EQ(log, (std::vector<std::string>{"gun-", "rocket+", "wing-", "far-"}));
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(AiVariantTest, TheHeavyShipFliesTheHeavyManoeuvres) {
    Ship* me = NewShip<THeavyShipAiModel>("me", 0);
    Ship* target = NewShip("target", 3000, "blue");
    auto* ai = me->Ai<THeavyShipAiModel>();
    ai->SetLink("curAttackTarget", target);
    struct Step {
        float at;
        const char* runs;
    };
    // One ship goes through all the steps, so the order is part of the test: it breaks away at
    // 500, starts a new attack at 2600 and continues it at 2000.
    for (const Step& s : {Step{3000, "newAttackManeur_heavy@newAttackManeur_"},
                          Step{500, "leaveFromObj_heavy@leaveFromObj_"},
                          Step{2600, "newAttackManeur_heavy@newAttackManeur_"},
                          Step{2000, "continueAttackManeur_heavy@continueAttackManeur_"}}) {
        MoveTo(target, s.at);
        // Drops the previous step's manoeuvre, so that the check sees only what this distance
        // starts.
        me->Tasks()->Flush();
        ai->FireAi("werifyAttackDistance");
        EXPECT_EQ(me->Running(), s.runs) << s.at;
    }
}
