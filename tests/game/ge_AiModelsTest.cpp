// The ship models decide: back to the anchor, attack distance, enemy choice
// with the player's attackers, scan and patrol, weapon choice; "ai_model"
// replaces the model through the script table `ai`, "curEnemy" keeps the
// enemies' attacker lists.
#include <cmath>
#include <string>
#include <vector>

#include "AiTestFixture.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/Routines.h"
#include "core/Statistics.h"
#include "game/ge_Player.h"
#include "game/ge_Triggers.h"
#include "physics/PE_BaseAIUnit.h"
#include "physics/PE_NPCPhysic.h"
#include "physics/PE_PhConfig.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Math.h"
#include "support/TestSupport.h"

using namespace aitest;

namespace {

// Every test starts with a ship "me" at 0 whose combat model is kept in `ai`. A test places other
// ships and anchors on the same line, sets the model's links and numbers, fires one event and
// reads the result from the links, the attacker counts or the ship's task queue. Tests that expect
// no engine error end by checking that the report list is empty.
class AiModelTest : public AiTest {
protected:
    void SetUp() override {
        AiTest::SetUp();
        me = NewShip("me", 0);
        ai = me->Ai<TGameObjectShipAIModel>();
    }
    // Runs the event and gives the sequence the ship runs then ("" for none
    // new: the queue is emptied first).
    std::string After(const char* event) {
        // The flush has to come before the event. Otherwise a sequence left from an earlier step
        // would still be running, and an event that starts nothing could not be told from one that
        // repeats it.
        me->Tasks()->Flush();
        ai->FireAi(event);
        return me->Running();
    }
    Ship* me = nullptr;
    TGameObjectShipAIModel* ai = nullptr;
};

} // namespace

// The decision depends on the state as well as the distance: 700 gives a return on the way in and
// nothing once "inAnchorRange" is 1. The steps therefore share one model and must run in this
// order.
TEST_F(AiModelTest, AShipThatLeftItsAnchorKeepsReturningUntilWithinSixtyPercent) {
    TBaseGameSceneObject* post = NewAnchor("post", 0);
    ai->SetLink("curAnchor", post);
    ai->SetFloat("maxAnchorRange", 1000);
    struct Step {
        float at;
        const char* runs;
        float inRange;
    };
    // With a range of 1000 the inner limit is 600. At 1200 the ship turns back, at 700 it is still
    // returning, and 590 counts as arrived. After that 700 is allowed, and only 1001 sends it back
    // again.
    const Step steps[] = {
        {1200, "goToCurAnchor@goToCurAnchor_", 0},    {700, "goToCurAnchor@goToCurAnchor_", 0},
        {590, "onInToCurAnchor@onInToCurAnchor_", 1}, {700, "", 1},
        {1001, "goToCurAnchor@goToCurAnchor_", 0},
    };
    for (const Step& s : steps) {
        MoveTo(me, s.at);
        EXPECT_EQ(After("werifyAnchorDistance"), s.runs) << s.at;
        EXPECT_EQ(ai->Float("inAnchorRange"), s.inRange) << s.at;
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// The ship stays at 0, so the target's position is also the distance. As with the anchor, the
// model remembers that it is breaking away, and each step relies on the state the previous one
// left.
TEST_F(AiModelTest, TooCloseTheShipBreaksAwayUntilBeyondTheMaximumRange) {
    Ship* target = NewShip("target", 3000, "blue");
    ai->SetLink("curAttackTarget", target);
    struct Step {
        float at;
        const char* runs;
    };
    // The distance 1500 stands here twice with different results: after 900 the ship is still
    // leaving, after 2501 it goes on with its attack. The lower limit includes its own value,
    // since exactly 1000 already makes the ship leave.
    const Step steps[] = {
        {3000, "newAttackManeur@newAttackManeur_"},
        {900, "leaveFromObj@leaveFromObj_"},
        {1500, "leaveFromObj@leaveFromObj_"},
        {2501, "newAttackManeur@newAttackManeur_"},
        {1500, "continueAttackManeur@continueAttackManeur_"},
        {1000, "leaveFromObj@leaveFromObj_"},
    };
    for (const Step& s : steps) {
        MoveTo(target, s.at);
        EXPECT_EQ(After("werifyAttackDistance"), s.runs) << s.at;
    }
    // Without a target the ship scans again: nothing to attack, no patrol.
    ai->SetLink("curAttackTarget", nullptr);
    EXPECT_EQ(After("werifyAttackDistance"), "nothing@nt_");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(AiModelTest, ThePlayersShipTakesNoMoreAttackersThanTheConstantAllows) {
    Ship* player = NewShip<TGameObjectEmptyShipAIModel>("player", 500, "blue");
    Player()->SetShip(player);
    Ship* other = NewShip("other", 600, "blue");
    Ship* second = NewShip("second", 0);
    TBaseGameSceneObject* post = NewAnchor("post", 0);
    // Both the model and its enemy list get the post and the range here, because these tests fire
    // "searshBestEnemy" directly. In a full scan "onScan" hands the two values on to the list.
    for (Ship* s : {me, second}) {
        s->Ai()->SetLink("curAnchor", post);
        s->Ai()->SetFloat("maxAnchorRange", 1000);
        s->Ai()->Enemies()->SetMainAnchor(post, 1000);
    }
    // One search sets both "curEnemy" and "curAttackTarget", and setting the enemy puts the ship
    // on the player's attacker list. That list is what the next ship's search is measured against.
    ai->FireAi("searshBestEnemy");
    EXPECT_EQ(ai->Linked("curEnemy"), player);
    EXPECT_EQ(ai->Linked("curAttackTarget"), player);
    EXPECT_EQ(player->Targeted(), 1);
    // The second takes the other hostile ship, which has fewer attackers.
    second->Ai()->FireAi("searshBestEnemy");
    EXPECT_EQ(second->Ai()->Linked("curEnemy"), other);
    // An attacker of the player's ship stays one, whatever was asked of it.
    ai->SetLink("helpEnemy", other);
    // The ship already attacks the player, so the request is neither followed nor used up:
    // "helpEnemy" still holds the other ship afterwards.
    ai->FireAi("searshBestEnemy");
    EXPECT_EQ(ai->Linked("curEnemy"), player);
    EXPECT_EQ(ai->Linked("helpEnemy"), other);
    // With room for two the second turns to the player's ship too.
    Run("engine_SetVar('bal.playerShipMaxAttackers', '2')");
    // The second ship leaves its old enemy's list as it joins the new one, so the counts go from 1
    // and 1 to 2 and 0.
    second->Ai()->FireAi("searshBestEnemy");
    EXPECT_EQ(second->Ai()->Linked("curEnemy"), player);
    EXPECT_EQ(player->Targeted(), 2);
    EXPECT_EQ(other->Targeted(), 0);
    // Too far from the post, the player's ship is not chosen first.
    Run("engine_SetVar('bal.playerShipMaxAttackers', '3')");
    Ship* third = NewShip("third", 0);
    third->Ai()->SetLink("curAnchor", post);
    // The player's ship is 500 from the post, one more than this range. The limit of 3 leaves room
    // for a third attacker, so the distance alone rules the player's ship out and the search falls
    // back to the request.
    third->Ai()->SetFloat("maxAnchorRange", 499);
    third->Ai()->Enemies()->SetMainAnchor(post, 1000);
    third->Ai()->SetLink("assistEnemy", other);
    third->Ai()->FireAi("searshBestEnemy");
    EXPECT_EQ(third->Ai()->Linked("curEnemy"), other);
    // A request that is followed is cleared, unlike the one above that was passed over.
    EXPECT_EQ(third->Ai()->Linked("assistEnemy"), nullptr);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// The links are set in the reverse of the order in which they are served: help first, then assist,
// then attack. The result thus cannot come from the order of setting.
TEST_F(AiModelTest, RequestedEnemiesComeBeforeTheBestInTheirOrder) {
    Ship* a = NewShip("a", 100, "blue");
    Ship* b = NewShip("b", 200, "blue");
    Ship* c = NewShip("c", 300, "blue");
    TBaseGameSceneObject* post = NewAnchor("post", 0);
    ai->SetLink("curAnchor", post);
    ai->SetFloat("maxAnchorRange", 1000);
    ai->Enemies()->SetMainAnchor(post, 1000);
    ai->SetLink("attackEnemy", c);
    ai->SetLink("assistEnemy", b);
    ai->SetLink("helpEnemy", a);
    std::vector<std::string> chosen;
    // Each search uses up one request, so three searches empty the links and the fourth has to
    // choose by itself. The ship moves to the new enemy's list each time, which is why only the
    // last choice has an attacker at the end.
    for (int i = 0; i < 4; ++i) {
        ai->FireAi("searshBestEnemy");
        auto* e = dynamic_cast<TBaseGameObject*>(ai->Linked("curEnemy"));
        chosen.push_back(e ? e->Name() : "none");
    }
    // After the requests the best enemy: of equal attacker counts the first
    // in the targetable list.
    EXPECT_EQ(chosen, (std::vector<std::string>{"a", "b", "c", "a"}));
    EXPECT_EQ(a->Targeted(), 1);
    EXPECT_EQ(b->Targeted() + c->Targeted(), 0);
}

TEST_F(AiModelTest, TheScanAttacksAnEnemyElsePatrolsElseDoesNothing) {
    TBaseGameSceneObject* post = NewAnchor("patrol0", 0);
    ai->SetLink("curAnchor", post);
    ai->SetFloat("maxAnchorRange", 1000);
    // The only patrol point is the anchor itself, and that alone gives no patrol. The scan still
    // passes the anchor to the enemy list and the range to the patrol list, as the next two checks
    // show.
    EXPECT_EQ(After("onScan"), "nothing@nt_");
    EXPECT_EQ(ai->Enemies()->MainAnchor(), post);
    EXPECT_EQ(ai->Patrols()->MaxRange(), 1000);
    TBaseGameSceneObject* p1 = NewAnchor("patrol1", 200);
    EXPECT_EQ(After("onScan"), "patrolProcess@nt_");
    EXPECT_EQ(ai->Linked("curPatrolPoint"), p1);
    EXPECT_EQ(After("onScan"), "patrolProcess@nt_");
    // Reaching the point: the next one (none after 1, so the walk starts over).
    MoveTo(me, 200);
    EXPECT_EQ(After("werifyPatrolRange"), "patrolProcess@nt_");
    EXPECT_EQ(ai->Linked("curPatrolPoint"), p1);
    MoveTo(me, 0);
    // The point is 200 away and the radius is now 50, so it does not count as reached. The event
    // then leads to a scan, which finds no enemy yet and carries on with the same point.
    me->Get("radius")->stringUpdate("50");
    EXPECT_EQ(After("werifyPatrolRange"), "patrolProcess@nt_"); // in process: a scan
    Ship* enemy = NewShip("enemy", 300, "blue");
    // The point is still set and in range, yet the enemy at 300 wins: the scan looks for enemies
    // before it considers a patrol.
    EXPECT_EQ(After("onScan"), "newAttackManeur@nt_");
    EXPECT_EQ(ai->Linked("curEnemy"), enemy);
    // A lost target empties the queue and scans.
    EXPECT_EQ(After("onLostTarget"), "newAttackManeur@nt_");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// The scan has to look its children up by name each time it runs. If the model kept pointers from
// its construction, it would go on reading the deleted nodes and miss the values set on the new
// ones.
TEST_F(AiModelTest, TheScanUsesTheChildrenTheModelHoldsNowAfterAScriptReplacedThem) {
    TBaseGameSceneObject* post = NewAnchor("patrol0", 0);
    TBaseGameSceneObject* far = NewAnchor("patrol9", 5000);
    Ship* enemy = NewShip("enemy", 300, "blue");
    ai->SetLink("curAnchor", post);
    ai->SetFloat("maxAnchorRange", 1000);
    EXPECT_EQ(After("onScan"), "newAttackManeur@nt_");
    EXPECT_EQ(ai->Linked("curEnemy"), enemy);

    // Each child the scan reads replaced by a new node of the same name: the
    // next scan reads the new one.
    auto replace = [&](const char* name, auto make) {
        // The old child goes first, so that the name belongs to the new node alone when the scan
        // looks it up.
        ai->Get(name)->Delete();
        return make(name);
    };
    auto* range =
        replace("maxAnchorRange", [&](const char* n) { return new TGameObjectSubParam(n, ai); });
    // The enemy stands at 300, so a range of 100 shuts it out. The scan also clears the enemy
    // chosen before, and the range is put back afterwards so that the next replacement is tested
    // on its own.
    range->setValue(100);
    EXPECT_EQ(After("onScan"), "nothing@nt_") << "the enemy is beyond the new range";
    EXPECT_EQ(ai->Enemies()->MaxRange(), 100);
    EXPECT_EQ(ai->Linked("curEnemy"), nullptr);
    range->setValue(1000);

    auto* anchor =
        replace("curAnchor", [&](const char* n) { return new TGameObjectFreeLink(n, ai); });
    anchor->setValue(far);
    // From the new anchor at 5000 the enemy is 4700 away, beyond the range of 1000, while
    // "patrol9" lies right at the anchor and is taken as the patrol point.
    EXPECT_EQ(After("onScan"), "patrolProcess@nt_") << "the enemy is far from the new anchor";
    EXPECT_EQ(ai->Enemies()->MainAnchor(), far);
    EXPECT_EQ(ai->Linked("curPatrolPoint"), far);
    // The patrol point is dropped before the old anchor returns, so the following scans do not
    // start with a point chosen around the far anchor.
    ai->SetLink("curPatrolPoint", nullptr);
    anchor->setValue(post);

    // The replacement must be a TCurEnemyLink and not a plain link, because this type keeps the
    // enemy's attacker list up to date. The count of 1 below depends on it.
    auto* enemyLink = replace("curEnemy", [&](const char* n) { return new TCurEnemyLink(n, ai); });
    EXPECT_EQ(After("onScan"), "newAttackManeur@nt_");
    EXPECT_EQ(enemyLink->getValue(), enemy);
    EXPECT_EQ(enemy->Targeted(), 1);

    int searches = 0;
    auto* search =
        replace("searshBestEnemy", [&](const char* n) { return new TGameAiEvent(n, ai); });
    // The handler only counts and leaves "curEnemy" empty. With no enemy, and "patrol9" 5000 from
    // the restored post, the scan has nothing left to do.
    search->SetHandler([&](auto, auto) { ++searches; });
    enemyLink->setValue(nullptr);
    EXPECT_EQ(After("onScan"), "nothing@nt_") << "the new event chose no enemy";
    EXPECT_EQ(searches, 1);

    // The object's queue replaced: the scan's sequence goes into the new one.
    me->Get("tasks")->Delete();
    // The new queue takes the old one's name under the ship. After() reads the ship's queue as
    // well, so the check passes only if the flush, the scan and the reading all reach the new
    // node.
    new TGameObjTaskManager("tasks", me);
    EXPECT_EQ(After("onScan"), "nothing@nt_");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(AiModelTest, TheCurrentEnemyLinkMovesTheShipBetweenAttackerLists) {
    Ship* a = NewShip("a", 100, "blue");
    Ship* b = NewShip("b", 200, "blue");
    ai->SetLink("curEnemy", a);
    // Setting the same enemy again must not add the ship a second time, so the count stays at 1.
    ai->SetLink("curEnemy", a);
    EXPECT_EQ(a->Targeted(), 1);
    ai->SetLink("curEnemy", b);
    EXPECT_EQ(a->Targeted(), 0);
    EXPECT_EQ(b->Targeted(), 1);
    // The entry is found under the attacker's own name.
    EXPECT_NE(b->Get("targeted")->Find("me"), nullptr);
    ai->SetLink("curEnemy", nullptr);
    EXPECT_EQ(b->Targeted(), 0);
    // "onInit" clears the links.
    ai->SetLink("curEnemy", b);
    ai->SetLink("curPatrolPoint", a);
    ai->FireAi("onInit");
    EXPECT_EQ(ai->Linked("curEnemy"), nullptr);
    EXPECT_EQ(ai->Linked("curPatrolPoint"), nullptr);
    EXPECT_EQ(b->Targeted(), 0);
}

// Replacing the model fires the old one's "onShutdown", deletes it, creates the class named by
// "engineType" under the name "ai" and calls the script's setAi with the ship's path and the model
// name.
TEST_F(AiModelTest, TheModelNamedByAiModelReplacesTheOldOne) {
    Ship* s = NewShip<TGameObjectEmptyShipAIModel>("s", 0);
    TStatisticCounter* counter = Statistics().Counter("gameAiCounter");
    // The counter is read with the empty model in place, since that model is not counted. The
    // combat model adds one, replacing it by another of its kind leaves the number unchanged, and
    // going back to an empty model returns it to this value.
    const int32_t before = counter->Value();
    auto* old = s->Ai();
    // The event is fetched before the change, as afterwards a lookup through the ship would reach
    // the new model's events.
    TGameEvent* shutdown = old->AiEvent("onShutdown");
    Run("ai.m = {engineType = 'TGameObjectShipAIModel'}");
    ClearCalls();
    s->Get("ai_model")->stringUpdate("m");
    EXPECT_TRUE(shutdown->Fired());
    EXPECT_TRUE(old->Deleted());
    EXPECT_NE(dynamic_cast<TGameObjectShipAIModel*>(s->Find("ai")), nullptr);
    EXPECT_EQ(Calls(), std::vector<std::string>{"setAi(\"obj.s\",\"m\")"});
    EXPECT_EQ(counter->Value(), before + 1);
    EXPECT_EQ(s->Get("ai_model")->stringValue(), "m");
    // The same name again: the combat model shuts down (its sequence) and a
    // new one takes its place.
    auto* first = s->Ai<TGameObjectShipAIModel>();
    // The enemy gets an empty model, so it plays no part of its own and its count changes only
    // through the replaced ship's link.
    Ship* enemy = NewShip<TGameObjectEmptyShipAIModel>("enemy", 100, "blue");
    first->SetLink("curEnemy", enemy);
    s->Get("ai_model")->stringUpdate("m");
    EXPECT_EQ(enemy->Targeted(), 0); // the replaced model let go of its enemy
    // The sequence runs in the ship's queue, not in the model, and so is still there after the
    // model that started it is deleted.
    EXPECT_EQ(s->Running(), "onShutdown@onShutdown_");
    EXPECT_TRUE(first->Deleted());
    EXPECT_NE(s->Ai<TGameObjectShipAIModel>(), first);
    EXPECT_EQ(counter->Value(), before + 1);
    // A name with a quote is data in the lookups.
    Run("ai['q\"x'] = {engineType = 'TGameObjectEmptyShipAIModel'}");
    ClearCalls();
    s->Get("ai_model")->stringUpdate("q\"x");
    EXPECT_EQ(Calls(), std::vector<std::string>{"setAi(\"obj.s\",\"q\\\"x\")"});
    EXPECT_EQ(s->Ai()->ClassType().name, std::string("TGameObjectEmptyShipAIModel"));
    EXPECT_EQ(counter->Value(), before);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// An empty name is not skipped: it is looked up as "dummy" and fails in the same way when the
// table has no such entry.
TEST_F(AiModelTest, AModelMissingFromTheScriptTableIsFatal) {
    Ship* s = NewShip<TGameObjectEmptyShipAIModel>("s", 0);
    struct Case {
        const char* name;
        std::string report;
    };
    const std::vector<Case> cases = {
        {"m", "TGameObjectAiModelLink.setValue error ai[\"m\"]== nil\" [mhl]"},
        {"", "TGameObjectAiModelLink.setValue error ai[\"dummy\"]== nil\" [mhl]"},
    };
    for (const Case& c : cases) {
        // Clearing the reports in each round makes the list hold just the message of the current
        // case.
        ResetErrorRouter();
        EXPECT_THROW(s->Get("ai_model")->stringUpdate(c.name), EEngineFault) << c.name;
        EXPECT_EQ(Reports(), std::vector<std::string>{c.report}) << c.name;
    }
}

// Two choices are made independently: bullet type by the enemy's shield, rockets by its distance.
// The turret and the wing item are never switched and so never appear in the log.
TEST_F(AiModelTest, TheWeaponsSuitTheEnemysShieldAndTheRocketsItsDistance) {
    Ship* enemy = NewShip("enemy", 1000, "blue");
    ai->SetLink("curEnemy", enemy);
    // Items in slots: class, weaponType, group, bulletType, minRange, range.
    const SlotItem items[] = {
        {"gun", 1, 0, "kinetic", 0, 0, 0},         {"laser", 1, 0, "energy", 0, 0, 0},
        {"rocket", 1, 0, "kinetic", 1, 500, 1500}, {"far", 2, 0, "", 1, 1200, 3000},
        {"turret", 1, 3, "energy", 0, 0, 0},       {"wing", 5, 0, "", 0, 0, 0},
    };
    std::vector<std::string> log;
    TBaseGameObject* slots = me->Get("slots");
    for (const SlotItem& i : items)
        AddSlotItem(me, i, log);
    struct Case {
        float shield;
        std::vector<std::string> switched;
    };
    // With no shield the kinetic gun goes on and the energy laser off; a shield of 10 turns this
    // round. At distance 1000 the rocket, good for 500 to 1500, is on and the one for 1200 to 3000
    // is off. Each switching is logged even if the item already had that state.
    const Case cases[] = {
        {0, {"gun+", "laser-", "rocket+", "far-"}},
        {10, {"gun-", "laser+", "rocket+", "far-"}},
    };
    for (const Case& c : cases) {
        enemy->Set("shield", c.shield, 100);
        log.clear();
        ai->FireAi("activateBestWeapon");
        EXPECT_EQ(log, c.switched) << c.shield;
    }
    // At 2000 the two rockets change places, while gun and laser stay as the shield of 10
    // requires.
    MoveTo(enemy, 2000);
    log.clear();
    ai->FireAi("activateBestWeapon");
    EXPECT_EQ(log, (std::vector<std::string>{"gun-", "laser+", "rocket-", "far+"}));
    // Alone, a weapon of the group the shield does not suit stays as it is.
    for (const char* gone : {"slot_gun", "slot_rocket"})
        slots->Get(gone)->Delete();
    enemy->Set("shield", 0, 100);
    log.clear();
    ai->FireAi("activateBestWeapon");
    // The laser does not suit a shield of 0, but with the gun gone nothing could take its place,
    // so it is not switched off and the log shows only the rocket.
    EXPECT_EQ(log, (std::vector<std::string>{"far+"}));
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(AiModelTest, TheCombatModelWeighsItsHullAndItsStrength) {
    bool small = false, looser = false;
    ai->AiEvent("onSmallDP")->SetHandler([&](auto, auto) { small = true; });
    ai->AiEvent("onImLooser")->SetHandler([&](auto, auto) { looser = true; });
    struct Case {
        float hull;
        bool small;
    };
    // The limit is a quarter of the full hull and belongs to the small side: 26 of 100 is still
    // enough, 25 is not.
    for (const Case& c : {Case{26, false}, Case{25, true}, Case{10, true}}) {
        small = false;
        me->Set("durability", c.hull, 100);
        ai->FireAi("werifyDP");
        EXPECT_EQ(small, c.small) << c.hull;
    }
    Ship* other = NewShip("other", 100, "blue");
    ai->FireAi("compareParam");
    EXPECT_FALSE(looser); // no default object
    ai->SetLink("defCurObj", other);
    me->Set("durability", 10, 100);
    me->Set("armor", 10, 100);
    // Hull, armour and shield are added up: 10 + 10 + 5 = 25. The other ship counts as stronger
    // only above twice that, so its 50 is not enough and one point of shield, making 51, decides
    // it.
    me->Set("shield", 5, 100);
    other->Set("durability", 50, 100);
    ai->FireAi("compareParam");
    EXPECT_FALSE(looser); // 50 is not above twice 25
    other->Set("shield", 1, 100);
    ai->FireAi("compareParam");
    EXPECT_TRUE(looser);
}

TEST_F(AiModelTest, MessagesAndAttacksSetTheRequestedEnemies) {
    Ship* player = NewShip<TGameObjectEmptyShipAIModel>("player", 500, "green");
    Player()->SetShip(player);
    Ship* enemy = NewShip("enemy", 100, "blue");
    auto* enemyAi = enemy->Ai<TGameObjectShipAIModel>();
    ai->SetLink("curEnemy", enemy);
    // The attacker is handed over through the event's "eventObj" child. The model passes it to its
    // current enemy, so "attackEnemy" is set on the enemy's model and not on its own.
    ai->AiEvent("onAttack")->Get("eventObj")->stringUpdate(ObjToStr(player));
    ai->FireAi("onAttack");
    EXPECT_EQ(enemyAi->Linked("attackEnemy"), player);
    ai->FireAi("help", enemy);
    ai->FireAi("assist", player);
    EXPECT_EQ(ai->Linked("helpEnemy"), enemy);
    EXPECT_EQ(ai->Linked("assistEnemy"), player);
    // The link is cleared here because the object reported by the lock event is the very one it
    // holds.
    ai->SetLink("curAttackRocket", enemy);
    ai->FireAi("onRocketLock", enemy);
    EXPECT_EQ(ai->Linked("curAttackRocket"), nullptr);
    // The player asks allies for help against its first attacker.
    Run("engine_SetVar('fractions.green.attitudes.red', '100')");
    Child<TSmartList>(player, "targeted")->AddTarget(enemy);
    Player()->sendCommand("help");
    EXPECT_EQ(ai->Linked("helpEnemy"), enemy);
    // "helpEnemy" held this enemy before the command too. The event object, now the player's ship,
    // shows that the command arrived.
    EXPECT_EQ(ai->AiEvent("help")->GetEventObj(), player);
    Player()->SetSelectedShip(player);
    Player()->sendCommand("assist");
    EXPECT_EQ(ai->Linked("assistEnemy"), player);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(AiModelTest, ANewManoeuvrePointLiesFarBeyondTheTargetAtTheChosenAngle) {
    Ship* target = NewShip("target", 1000, "blue");
    ai->FireAi("newRndPoint");
    EXPECT_EQ(ai->Linked("curManeurPoint"), nullptr); // no default object
    ai->SetLink("defCurObj", target);
    ai->SetInt("minManeurAngle", 60); // the angle is then 60 exactly
    ai->FireAi("newRndPoint");
    auto* point = dynamic_cast<TGameDinamicTrigger*>(ai->Linked("curManeurPoint"));
    ASSERT_NE(point, nullptr);
    // The point hangs under the common "obj" node and not under the ship, and its reference number
    // in the name keeps it apart from the points of other ships.
    EXPECT_EQ(point->Parent(), Node("obj"));
    EXPECT_EQ(point->Name(), "ap_" + std::to_string(point->Ref()));
    TBaseRenderUnit* unit = point->GetBRU();
    ASSERT_NE(unit, nullptr);
    D3DXVECTOR3 at;
    unit->GetPosition(at);
    const D3DXVECTOR3 off = at - D3DXVECTOR3(1000, 0, 0);
    const float len = std::sqrt(off.x * off.x + off.y * off.y + off.z * off.z);
    // The distance is measured from the target, not from the ship. Floats of this size are about
    // 0.06 apart, so the length can only be compared with a tolerance.
    EXPECT_NEAR(len, 900000, 1);
    // 60 handed over as radians: the angle to the line from the ship.
    EXPECT_NEAR(off.x / len, std::cos(60.0), 1e-4);
    // A new point replaces the old one.
    ai->FireAi("newRndPoint");
    EXPECT_TRUE(point->Deleted());
    EXPECT_NE(ai->Linked("curManeurPoint"), point);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(AiModelTest, DriftNeedsAnNpcPhysicsComponent) {
    // This ship has no physics unit, so both events end in a report. The report names the empty
    // model's class although the ship has the combat model.
    for (const char* e : {"enableFluctuationMove", "disableFluctuationMove"}) {
        ResetErrorRouter();
        ai->FireAi(e);
        ASSERT_FALSE(Reports().empty()) << e;
        EXPECT_EQ(Reports()[0], std::string("TGameObjectEmptyShipAIModel.") + e +
                                    "Func error: TNPCPhysicComponent=nil [mhl]");
    }
}

TEST_F(AiModelTest, DriftLastsFiveSecondsOnOneTimer) {
    // The ship on a physics unit of its own.
    PhConfigObjClass* config = PhConfigObjClass::CreateFromParams(nullptr, 20);
    BaseAIUnitClass* bpu = BaseAIUnitClass::Init(me->GetBRU(), config);
    // The unit has been built from the configuration by now, so the test gives up its own
    // reference here.
    config->Free();
    Child<TGameObjectFreeLink>(me, "ph")->setValue(bpu);
    TNPCPhysicComponent* npc = nullptr;
    ASSERT_TRUE(bpu->GetNPCComponent(npc));
    ai->FireAi("enableFluctuationMove");
    // The second call must find the timer of the first and not add another, which the count of
    // children named "fluctuationCounter" checks below.
    ai->FireAi("enableFluctuationMove");
    EXPECT_TRUE(npc->States() & PS_USEFLUCTUATIONMOVE);
    TBaseGameObject* timer = ai->FluctuationTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->Parent(), ai);
    EXPECT_EQ(timer->Get("timeMax")->singleValue(), 5);
    int timers = 0;
    for (TBaseGameObject* c : ai->Children())
        timers += c && c->Name() == "fluctuationCounter";
    EXPECT_EQ(timers, 1);
    // One tick is 0.03 seconds. After 160 ticks the drift is still on, and ten more make 5.1
    // seconds, just past the timer's 5, when both the flag and the timer are gone.
    Tick(160); // 4.8 seconds
    EXPECT_TRUE(npc->States() & PS_USEFLUCTUATIONMOVE);
    Tick(10);
    EXPECT_FALSE(npc->States() & PS_USEFLUCTUATIONMOVE);
    EXPECT_EQ(ai->FluctuationTimer(), nullptr);
    // The link is emptied before the unit is released, so the ship does not keep a link to a unit
    // the test has given up.
    Child<TGameObjectFreeLink>(me, "ph")->setValue(nullptr);
    bpu->Free();
}

TEST_F(AiModelTest, AnAiEventWritesItsPathToTheLogBeforeFiring) {
    const bool was = g_LogEnable;
    g_LogEnable = true;
    ai->FireAi("onSmallDP");
    // The switch is global, so it is put back at once for the tests that follow.
    g_LogEnable = was;
    EXPECT_NE(testsupport::ReadFile(g_LogFolder + "log.txt").find("->onSmallDP->ai->me->obj->_G"),
              std::string::npos);
}

// Sight v is sensibility less invisibility, 80 - 10 = 70, and for the first loyalty and reputation
// the result is 100 + v. Distance acts twice: it lowers v by 1 for 500 units, with the fraction
// cut off, and then takes 0.001 per unit from the result. At 250 that gives 169 - 0.25 = 168.75.
TEST_F(GameTest, TheAttackPriorityWeighsLoyaltyReputationSightAndDistance) {
    // The scripts' answers: loyalty, the reputation of the target's faction,
    // sensibility and invisibility; the attacker may look through another
    // object ("altObj").
    Run("vals = {loyalty = 20, rep = 30, alt = '', sensibility = 80, invisibility = 10}"
        " answers.getAlParam = function(a, k)"
        "   if k == 'loyalty' then return vals.loyalty end return vals.alt end"
        " answers.getShipFraction = function(t) return 'f' .. t end"
        " answers.getShipFractRep = function(a, f) return vals.rep end"
        " answers.getRoundShipParamVar = function(x, p) return vals[p] end");
    struct Case {
        const char* setup;
        const char* dist;
        const char* result;
    };
    const Case cases[] = {
        {"", "0", "170"},
        {"", "250", "168.75"}, // v = 69.5, counted as 69
        {"", "250.5", "168.7495"},
        {"vals.sensibility = 300", "0", "200"}, // v counts at most 100
        {"vals.sensibility = 10", "0", "0"},    // nothing seen
        {"vals.loyalty = 60 vals.rep = 20", "0", "100"},
        {"vals.loyalty = 50 vals.rep = 50", "0", "0"},
    };
    for (const Case& c : cases) {
        // All three values are reset before each setup, since the table lives on between cases.
        // Invisibility stays at 10, which is why a sensibility of 10 leaves nothing to see.
        Run("vals.loyalty, vals.rep, vals.sensibility = 20, 30, 80 " + std::string(c.setup));
        Run(std::string("r = engine_AttackActuality('a\"1', 't', '") + c.dist + "')");
        EXPECT_EQ(script_GetVar("r"), c.result) << c.setup << " " << c.dist;
    }
    // At k >= 0 nothing more is asked; the values are asked with quoted names.
    ClearCalls();
    // Loyalty and reputation of 50 each settle the result at 0, so the function stops after three
    // calls and never asks for the other object, although one is set.
    Run("vals.loyalty, vals.rep, vals.alt = 50, 50, 'eye' r = engine_AttackActuality('a\"1', 't', "
        "0)");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"getAlParam(\"a\\\"1\",\"loyalty\")",
                                                 "getShipFraction(\"t\")",
                                                 "getShipFractRep(\"a\\\"1\",\"ft\")"}));
    ClearCalls();
    Run("vals.loyalty, vals.rep = 20, 30 r = engine_AttackActuality('a\"1', 't', 500)");
    EXPECT_EQ(script_GetVar("r"), "168.5");
    const std::vector<std::string> calls = Calls();
    ASSERT_EQ(calls.size(), 6u);
    // The sensibility is asked of "eye", the object the attacker looks through, while the
    // invisibility is still that of the target.
    EXPECT_EQ(calls[4], "getRoundShipParamVar(\"eye\",\"sensibility\",\"cur\")");
    EXPECT_EQ(calls[5], "getRoundShipParamVar(\"t\",\"invisibility\",\"cur\")");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    // A value that is no number is fatal.
    Run("vals.invisibility = 'much' r = engine_AttackActuality('a', 't', 0)");
    EXPECT_EQ(Reports(),
              std::vector<std::string>{"brels2i: _str=\"\": engine_AttackActuality [mhl]"});
}
