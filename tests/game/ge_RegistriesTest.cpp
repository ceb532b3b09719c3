// Factions and attitudes, the gameplay constants, smart lists, the registry
// of targetable objects and space-object patterns.
#include <string>
#include <vector>

#include "GameTestFixture.h"
#include "core/GameObjectParams.h"
#include "game/ge_GameObject.h"
#include "game/ge_Registries.h"
#include "game/ge_SceneObject.h"

TEST_F(GameTest, FactionsMadeInTurnHoldAnAttitudeOfFiftyTowardEachFaction) {
    // The factions are made one after another, so the first can only know the later ones if each
    // new faction also enters itself in those already there. Each ends up with an entry for itself
    // too.
    Run("engine_AddVar('fractions', 'a', 'TFraction') engine_AddVar('fractions', 'b', 'TFraction')"
        " engine_AddVar('fractions', 'c', 'TFraction')");
    for (const char* f : {"a", "b", "c"}) {
        TBaseGameObject* attitudes = Node(std::string("fractions.") + f + ".attitudes");
        ASSERT_NE(attitudes, nullptr) << f;
        std::vector<std::string> names;
        // Null slots in the child list are skipped, and the names are sorted afterwards so that
        // the order in which entries were added does not matter.
        for (TBaseGameObject* c : *attitudes->ChildList())
            if (c) names.push_back(c->Name() + "=" + c->stringValue());
        std::sort(names.begin(), names.end());
        // The text form of the number has a leading space, fourteen decimals and a four-digit
        // exponent; this is how 50 reads.
        const std::string fifty = " 5.00000000000000E+0001";
        EXPECT_EQ(names, (std::vector<std::string>{"a=" + fifty, "b=" + fifty, "c=" + fifty})) << f;
    }
    // Read rounded half to even: only above 50 is friendly, only below hostile.
    struct Case {
        const char* value;
        int attitude;
    };
    // Halves go to the even neighbour: 50.5 and 49.5 both give 50, while 51.5 gives 52. The
    // neutral 50 therefore covers everything from 49.5 to 50.5, both ends included.
    const std::vector<Case> cases = {{"50.4", 50}, {"50.5", 50}, {"49.5", 50},
                                     {"50.6", 51}, {"49.4", 49}, {"51.5", 52}};
    // The second time round, in the other order, the numbers have been met.
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < cases.size(); ++i) {
            // The second round starts with 51.5, the value the first one ended on, so a result is
            // also read again when the value has not changed in between.
            const Case& c = cases[round == 0 ? i : cases.size() - 1 - i];
            Run(std::string("engine_SetVar('fractions.a.attitudes.b', '") + c.value + "')");
            EXPECT_EQ(FractionAttitude(Node("fractions.a"), "b"), c.attitude) << c.value;
        }
    // An entry of another class is read from its text.
    Run("engine_DelVar('fractions.a.attitudes.b')"
        " engine_AddVar('fractions.a.attitudes', 'b', 'TGameObjectStringParam')");
    // Text is rounded the same way, 10.5 to the even 10, and text that is no number, such as
    // "many", counts as the neutral 50.
    for (const Case& c : {Case{"10.5", 10}, Case{"51.5", 52}, Case{"many", 50}}) {
        Run(std::string("engine_SetVar('fractions.a.attitudes.b', '") + c.value + "')");
        EXPECT_EQ(FractionAttitude(Node("fractions.a"), "b"), c.attitude) << c.value;
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(GameTest, TheConstantsStartWithTheirDefaults) {
    TBaseGameObject* bal = Node("bal");
    ASSERT_NE(dynamic_cast<TGameConstants*>(bal), nullptr);
    // The count and the first and last names pin down the table, so adding a constant or moving
    // one to either end means changing these lines.
    EXPECT_EQ(bal->Count(), 40);
    EXPECT_EQ(bal->ChildList()->front()->Name(), "maxOverheatValue");
    EXPECT_EQ(bal->ChildList()->back()->Name(), "f_escapeDelay");
    EXPECT_NE(dynamic_cast<TGameObjectIntParam*>(bal->Get("playerShipMaxAttackers")), nullptr);
    EXPECT_EQ(bal->Get("playerShipMaxAttackers")->stringValue(), "1");
    EXPECT_EQ(BalValue("playerShipDamagedProcent"), 50.0f);
    // 1.3 has no exact binary form, so this comparison holds only if the default comes back as the
    // same nearest float.
    EXPECT_EQ(BalValue("t_berserker_reload"), 1.3f);
    EXPECT_EQ(BalValue("defenceRegimeRegenKoeff"), 0.0f);
    // A missing constant can read as 0 as well, so the value is set and read again to show that
    // this one really exists.
    Run("engine_SetVar('bal.defenceRegimeRegenKoeff', '200')");
    EXPECT_EQ(BalValue("defenceRegimeRegenKoeff"), 200.0f);
}

TEST_F(GameTest, ARememberedConstantFollowsItsValueItsReplacementAndTheTableItself) {
    // One cache is kept through the whole test. It has to notice a new value in the same object,
    // another object under the same name, and another table; a pointer kept without checking would
    // give a stale value or lead to a freed object.
    TBalValueCache cache;
    EXPECT_EQ(BalValue("maxOverheatValue", cache), BalValue("maxOverheatValue"));
    Run("engine_SetVar('bal.maxOverheatValue', '70')");
    EXPECT_EQ(BalValue("maxOverheatValue", cache), 70.0f);
    Run("engine_DelVar('bal.maxOverheatValue')"
        " engine_AddVar('bal', 'maxOverheatValue', 'TGameObjectSubParam')"
        " engine_SetVar('bal.maxOverheatValue', '30')");
    EXPECT_EQ(BalValue("maxOverheatValue", cache), 30.0f);
    Run("engine_DelVar('bal.maxOverheatValue')");
    // Once the constant is deleted the cache must not go on giving its 30. The read falls back to
    // 0 and reports nothing.
    EXPECT_EQ(BalValue("maxOverheatValue", cache), 0.0f);
    // Another table in place of "bal".
    Run("engine_DelVar('bal') engine_AddVar('', 'bal', 'TBaseGameObjectList')"
        " engine_AddVar('bal', 'maxOverheatValue', 'TGameObjectSubParam')"
        " engine_SetVar('bal.maxOverheatValue', '12')");
    // The new table is a plain list and not a TGameConstants, so the lookup goes by name and does
    // not depend on the table's class.
    EXPECT_EQ(BalValue("maxOverheatValue", cache), 12.0f);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(GameTest, ASmartListHoldsOnlyLiveTargets) {
    auto* list = new TSmartList("targeted", Node("obj"));
    auto* rocket = new TBaseGameSceneObject("rocket", Node("obj"));
    auto* ship = new TBaseGameSceneObject("ship", Node("obj"));
    // The list holds a link for each target, not the target itself, so Count() counts links.
    list->AddTarget(rocket);
    list->AddTarget(ship);
    EXPECT_EQ(list->Count(), 2);
    rocket->Delete();
    Tick(2); // freed by "deleted": the link lets go and leaves
    EXPECT_EQ(list->Count(), 1);
    int it = 0;
    // IterFirst sets the position, and NextTarget moves it on and writes the target, returning
    // false once no target is left.
    list->IterFirst(it);
    TEngineObject* target = nullptr;
    ASSERT_TRUE(list->NextTarget(it, target));
    EXPECT_EQ(target, ship);
    EXPECT_FALSE(list->NextTarget(it, target));
    // Removing a target takes out its link only; the ship itself stays in the scene.
    list->RemoveTarget(ship);
    EXPECT_EQ(list->Count(), 0);
    // Children a script adds without a class are smart links too.
    Run("engine_AddVar('obj.targeted', 'x')");
    EXPECT_NE(dynamic_cast<TSmartLink*>(Node("obj.targeted.x")), nullptr);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// Game objects of an ended game are freed after its lists are gone: a smart
// link whose target goes then goes with the tree, so the next game in the
// same process starts without a fault.
TEST_F(GameTest, ASmartListStillHoldingTargetsEndsWithTheGame) {
    auto* ship = new TGameObject("ship", Node("obj"));
    auto* enemy = new TGameObject("enemy", Node("obj"));
    // The enemy is left in the list on purpose, so that its link is still in place when the game
    // ends.
    Child<TSmartList>(ship, "targeted")->AddTarget(enemy);
    ResetErrorRouter();
    // The fixture's own steps are called by hand to end one game and start the next inside a
    // single test; the framework's TearDown then ends the second one.
    TearDown();
    SetUp();
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(GameTest, ATargetableObjectIsInTheRegistryWhileItsLinkIsActive) {
    auto* ship = new TBaseGameSceneObject("ship", Node("obj"));
    // Making the link does not register anything yet, as the count of 0 shows. The link sits under
    // "events", but the object it stands for is the ship that owns them.
    auto* link = new TGameTargetedObjectLink("isTargeted", ship->Get("events"));
    EXPECT_EQ(Node("targetedObjects")->Count(), 0);
    link->Activate();
    EXPECT_EQ(Node("targetedObjects")->Count(), 1);
    EXPECT_EQ(link->GetEventObj(), ship);
    link->Deactivate();
    EXPECT_EQ(Node("targetedObjects")->Count(), 0);
}

TEST_F(GameTest, APatternTakesOverItsParentsValuesOnTheNextTick) {
    Run("mesh.hull = { name = 'hull' } mesh.base = { name = 'base' }"
        " engine_AddVar('spaceobj', 'base', 'TGameSpaceObjectPattern')"
        " engine_SetVar('spaceobj.base.parent', 'default')"
        " engine_SetVar('spaceobj.base.spacemodel', 'hull')"
        " engine_AddVar('spaceobj.base', 'speed', 'TGameObjectSubParam')"
        " engine_SetVar('spaceobj.base.speed', '5')"
        " engine_AddVar('spaceobj', 'fast', 'TGameSpaceObjectPattern')"
        " engine_SetVar('spaceobj.fast.parent', 'base')"
        " engine_SetVar('spaceobj.fast.spacemodel', 'base')"
        " engine_AddVar('spaceobj.fast', 'speed', 'TGameObjectSubParam')"
        " engine_SetVar('spaceobj.fast.speed', '9')");
    // The values are taken over here and not when "parent" is set: the script sets the speed of 9
    // after naming the parent, and it is still replaced by 5.
    Tick();
    EXPECT_EQ(Node("spaceobj.base.speed")->singleValue(), 5.0f);
    EXPECT_EQ(Node("spaceobj.base.spacemodel")->stringValue(), "hull");
    // The parent's values overwrite the pattern's own, "spacemodel" included.
    EXPECT_EQ(Node("spaceobj.fast.speed")->singleValue(), 5.0f);
    EXPECT_EQ(Node("spaceobj.fast.spacemodel")->stringValue(), "hull");
    // The mesh link is found from the "spacemodel" taken over from the parent, so it leads to the
    // hull and not to mesh.base, which the pattern had named.
    EXPECT_EQ(dynamic_cast<TGameObjectLinkParam*>(Node("spaceobj.fast.mesh"))->getValue(),
              Node("mesh.hull"));
    // Spawning makes nothing.
    const int before = Node("obj")->Count();
    Run("engine_SpawnVar('spaceobj.fast', 'obj', 'made')");
    EXPECT_EQ(Node("obj")->Count(), before);
    EXPECT_EQ(Node("obj.made"), nullptr);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(GameTest, AFactionLinkFindsItsFactionByName) {
    Run("engine_AddVar('fractions', 'pirates', 'TFraction')");
    auto* ship = new TBaseGameSceneObject("ship", Node("obj"));
    auto* link = new TFractionLink("fraction", ship);
    // A bare name is enough, since the link looks under "fractions" itself, and its text reads
    // back as that name and not as a path.
    link->stringUpdate("pirates");
    EXPECT_EQ(link->getValue(), Node("fractions.pirates"));
    EXPECT_EQ(link->stringValue(), "pirates");
}
