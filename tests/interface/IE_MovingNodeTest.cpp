// The rocket-lock pointer and the enemy marker that hands itself to it: the
// restart short of the marker, the approach and the back-off while the mouse
// moves, the lock on arrival; the enemy marker's sight, attack flags,
// targeted counters, speed and rocket lock.
#include "interface/IE_MovingNode.h"
#include "HudFakes.h"
#include "NodeFixture.h"
#include "interface/IE_AHSelector.h"

namespace {

class MovingNodeTest : public NodeTest {
protected:
    void SetUp() override {
        NodeTest::SetUp();
        pointer = Add<TMovingNode>(desk, "RocketLockAnimPointer", "", "TMovingNode");
        TEnemyShipHelper::SetMovingPointer(pointer);
    }
    void TearDown() override {
        TEnemyShipHelper::SetMovingPointer(nullptr);
        NodeTest::TearDown();
    }
    // An enemy marker with all its parts, bound to a new object.
    TEnemyShipHelper* Enemy(const std::string& name) {
        auto* m = Add<TEnemyShipHelper>(desk, name, "", "TEnemyShipHelper");
        auto part = [this](TSimpleNode* under, const std::string& n) {
            return Add<TMegaButton>(under, n, "", "TMegaButton");
        };
        TMegaButton* frame = part(m, "HelperFrame");
        part(frame, "AttackPlayerShip");
        part(frame, "AttackFriendShip");
        for (const char* n : {"ActiveFrame", "HelperPointer", "ActivePointer", "Durability",
                              "Shield", "Armor", "_RocketLock", "e_Speed"})
            part(m, n);
        for (int i = 1; i <= 10; ++i)
            part(m, "_tg_" + std::to_string(i));
        m->SetProperty("MAXDIST", "100000");
        m->SetObject(game.Object(name));
        m->BindParts();
        return m;
    }
    static bool Shown(TSimpleNode* under, const std::string& name) {
        int failed = 0;
        return dynamic_cast<TSensNode*>(under->ChildByName(name, true, failed))->Visible();
    }
    FakeHudGame game;
    TMovingNode* pointer = nullptr;
};

TEST_F(MovingNodeTest, ThePointerRestartsShortOfItsMarkerApproachesAndBacksOff) {
    EXPECT_EQ(pointer->Left(), 511);
    EXPECT_EQ(pointer->Top(), 383);
    TEnemyShipHelper* m = Enemy("e1");
    m->SetLeft(811);
    m->SetTop(783);
    pointer->SetTarget(m);
    // 511 short of (811, 783) along the direction (0.6, 0.8) from the centre.
    EXPECT_NEAR(pointer->PosX(), 811 - 511 * 0.6f, 1e-3f);
    EXPECT_NEAR(pointer->PosY(), 783 - 511 * 0.8f, 1e-3f);
    EXPECT_EQ(pointer->Left(), 504);
    EXPECT_TRUE(pointer->Ticked());
    const float x0 = pointer->PosX();
    pointer->Tick(1000); // SPEED 10 toward the marker
    EXPECT_NEAR(pointer->PosX(), x0 + 6, 1e-3f);
    for (int i = 0; i < 10; ++i) { // the mouse moves every frame: back off at 2 a second
        pointer->ClearAdvancing();
        pointer->Tick(100);
    }
    EXPECT_NEAR(pointer->PosX(), x0 + 6 - 1.2f, 1e-3f);
    EXPECT_TRUE(pointer->Advancing());
    // The same target again changes nothing.
    pointer->SetTarget(m);
    EXPECT_NEAR(pointer->PosX(), x0 + 4.8f, 1e-3f);
}

TEST_F(MovingNodeTest, ARestartTowardAMarkerInTheCentreKeepsThePosition) {
    TEnemyShipHelper* m = Enemy("e1");
    m->SetLeft(511);
    m->SetTop(383);
    pointer->SetTarget(m);
    EXPECT_EQ(pointer->PosX(), 511);
    EXPECT_EQ(pointer->PosY(), 383);
}

TEST_F(MovingNodeTest, OnArrivalThePointerLocksTheTargetAndHides) {
    TEnemyShipHelper* m = Enemy("e1");
    m->SetLeft(600);
    m->SetTop(383);
    pointer->SetProperty("APPROACHDIST", "2");
    pointer->SetTarget(m);
    EXPECT_NEAR(pointer->PosX(), 598, 1e-3f);
    pointer->Tick(150); // 1.5 units on
    EXPECT_NEAR(pointer->PosX(), 599.5f, 1e-3f);
    EXPECT_EQ(game.target, nullptr);
    pointer->Tick(0); // 0.5 units away with MINDIST 1: locked
    EXPECT_EQ(game.target, m->GameObject());
    EXPECT_FALSE(pointer->Visible());
    // With a ship target the pointer sits on the marker.
    m->SetLeft(700);
    pointer->Tick(10);
    EXPECT_EQ(pointer->Left(), 700);
    pointer->SetProperty("speed", "fast");
    EXPECT_EQ(Reports().back(), "TMovingNode.SetProperty fault: control - RocketLockAnimPointer, "
                                "property - SPEED, value - fast [mh]");
}

TEST_F(MovingNodeTest, AnEnemyInSightBecomesThePointersTargetAndLeavingClearsTheLock) {
    TEnemyShipHelper* m = Enemy("e1");
    TBaseGameObject* o = m->GameObject();
    game.selected = o;
    game.views[o] = {300, 600, 400, 1, 0, 0};
    m->Tick(10);
    EXPECT_EQ(m->State(), 2);
    EXPECT_TRUE(m->InSight());
    EXPECT_EQ(pointer->GetTarget(), m);
    game.target = o;
    game.views[o] = {300, 2000, 400, 1, 0, 0}; // off screen
    m->Tick(10);
    EXPECT_FALSE(m->InSight());
    EXPECT_EQ(pointer->GetTarget(), nullptr);
    EXPECT_EQ(game.target, nullptr);
}

TEST_F(MovingNodeTest, TheEnemyMarkerShowsAttackersCountersSpeedAndTheRocketLock) {
    TEnemyShipHelper* m = Enemy("e1");
    TBaseGameObject* o = m->GameObject();
    TBaseGameObject* wing = game.Object("wing");
    game.views[o] = {300, 600, 400, 1, 0, 0};
    game.enemies[o] = game.ship;
    m->Tick(10);
    EXPECT_EQ(m->State(), 0);
    EXPECT_TRUE(Shown(m->HelperFrame(), "AttackPlayerShip"));
    EXPECT_FALSE(Shown(m->HelperFrame(), "AttackFriendShip"));
    game.enemies[o] = wing;
    game.selected = wing;
    m->Tick(10);
    EXPECT_FALSE(Shown(m->HelperFrame(), "AttackPlayerShip"));
    EXPECT_TRUE(Shown(m->HelperFrame(), "AttackFriendShip"));

    // Active: three ships target it, it flies at 57.9, the ship's rockets lock on it.
    auto* targeted = new TBaseGameObjectList("targeted", o);
    for (const char* n : {"a", "b", "c"})
        new TBaseGameObjectList(n, targeted);
    game.speeds[o] = 57.9f;
    game.target = o;
    game.selected = o;
    m->Tick(10);
    ASSERT_EQ(m->State(), 2);
    EXPECT_TRUE(Shown(m, "_tg_3"));
    EXPECT_FALSE(Shown(m, "_tg_4"));
    int failed = 0;
    EXPECT_EQ(dynamic_cast<TMegaButton*>(m->ChildByName("e_Speed", true, failed))->GetText(), "57");
    EXPECT_TRUE(Shown(m, "_RocketLock"));
    game.target = nullptr;
    m->Tick(10);
    EXPECT_FALSE(Shown(m, "_RocketLock"));
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

} // namespace
