// The mesh table loads an entry from the scripts' `mesh` the first time a
// name is looked up, asks again at every lookup of a name they lack, and
// gives new entries their defaults; mesh links load what they name.
#include <string>
#include <vector>

#include "GameTestFixture.h"
#include "core/Errors.h"
#include "core/GameObjectParams.h"
#include "game/ge_Mesh.h"

namespace {

// A child list can hold empty places, so null entries are passed over and the names keep the order
// of the rest.
std::vector<std::string> ChildNames(TBaseGameObject* node) {
    std::vector<std::string> out;
    for (TBaseGameObject* c : *node->ChildList())
        if (c) out.push_back(c->Name());
    return out;
}

} // namespace

TEST_F(GameTest, ANameTheScriptsLackIsAskedForAtEveryLookupAndGivesNothing) {
    TBaseGameObject* table = Node("mesh");
    // The lookups below ask the scripts only because the node is of this class, so its type is
    // checked first.
    ASSERT_NE(dynamic_cast<TGameMeshTable*>(table), nullptr);
    EXPECT_EQ(table->Find("boxship"), nullptr);
    // A miss is not remembered. The same name asks once more, which lets an entry be found as soon
    // as the scripts have it.
    EXPECT_EQ(table->Find("boxship"), nullptr);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"updateMeshToEngine(\"boxship\")",
                                                 "updateMeshToEngine(\"boxship\")"}));
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    // Get is built on the lookup: it asks as well, and only then reports.
    ClearCalls();
    // Find answers null in silence, whereas Get turns the same miss into a report and an
    // exception. The call list shows that the scripts were asked once before that.
    EXPECT_THROW(table->Get("boxship"), EEngineFault);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"updateMeshToEngine(\"boxship\")"}));
    ASSERT_EQ(Reports().size(), 1u);
}

TEST_F(GameTest, AnEntryComesFromTheScriptsOnceWithItsDefaultsAndItsRecords) {
    // The nozzle record has no key, so it becomes the child "1" after its place in the list, and
    // its engineType names the class to create.
    Run("mesh.hull = { name = 'hull', path = 'data/models', BSPhereSubdivide = 3,"
        " nozzles = { { engineType = 'TGameMeshNozzle', helper_name = 'n1', size = 2.5 } },"
        " physic_params = { ph_MaxVelocity = 300, ph_Type = 'small', ph_collDist = 1.5 } }");
    TBaseGameObject* table = Node("mesh");
    TBaseGameObject* entry = table->Find("hull");
    ASSERT_NE(dynamic_cast<TGameMesh*>(entry), nullptr);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"updateMeshToEngine(\"hull\")"}));
    // A present entry runs no Lua.
    ClearCalls();
    // The same pointer must come back from both calls. A second load would replace the entry and
    // leave links to the old one behind.
    EXPECT_EQ(table->Find("hull"), entry);
    EXPECT_EQ(table->Get("hull"), entry);
    EXPECT_EQ(Calls(), std::vector<std::string>{});

    // The script entry gives no defectSizeMultiplier, so the default 1 stands, while its
    // BSPhereSubdivide of 3 replaces the default 2.
    EXPECT_EQ(entry->Get("defectSizeMultiplier")->singleValue(), 1.0f);
    EXPECT_EQ(entry->Get("BSPhereSubdivide")->stringValue(), "3");
    EXPECT_EQ(entry->Get("path")->stringValue(), "data/models");
    TBaseGameObject* nozzle = entry->Get("nozzles")->Get("1");
    ASSERT_NE(dynamic_cast<TGameMeshNozzle*>(nozzle), nullptr);
    EXPECT_EQ(nozzle->Get("helper_name")->stringValue(), "n1");
    EXPECT_EQ(nozzle->Get("size")->singleValue(), 2.5f);
    // Defaults hold inside records too: the nozzle was given a size but no percents, which stays
    // 0.
    EXPECT_EQ(nozzle->Get("percents")->singleValue(), 0.0f);
    TBaseGameObject* physic = entry->Get("physic_params");
    ASSERT_NE(dynamic_cast<TGamePhysicParams*>(physic), nullptr);
    EXPECT_EQ(physic->Get("ph_MaxVelocity")->singleValue(), 300.0f);
    EXPECT_EQ(physic->Get("ph_Type")->stringValue(), "small");
    // Values the list lacks are added after its own fourteen.
    EXPECT_EQ(ChildNames(physic).back(), "ph_collDist");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// The entry's children in their order: what scripts read and saves write.
TEST_F(GameTest, ANewEntryHasItsChildrenInOrderWithTheirDefaults) {
    // Created directly, so the scripts have no part in it and all values seen below are the
    // defaults of the class.
    auto* entry = new TGameMesh("plain", Node("mesh"));
    // The whole list is compared, so a child that is added, dropped or moved fails here and not
    // first in a script or a save.
    EXPECT_EQ(ChildNames(entry), (std::vector<std::string>{"defectSizeMultiplier",
                                                           "BSPhereSubdivide",
                                                           "BSContainer",
                                                           "BRULODList",
                                                           "dont_use_mesh",
                                                           "name",
                                                           "cylinders",
                                                           "shield",
                                                           "icon",
                                                           "path",
                                                           "nozzles",
                                                           "flares",
                                                           "destroyFx",
                                                           "damageFx",
                                                           "collisionFx",
                                                           "slots",
                                                           "physic_params",
                                                           "helpersound",
                                                           "mapMarker",
                                                           "defect",
                                                           "rays",
                                                           "minmax_ph_param"}));
    EXPECT_EQ(entry->Get("defectSizeMultiplier")->singleValue(), 1.0f);
    EXPECT_EQ(entry->Get("BSPhereSubdivide")->stringValue(), "2");
    EXPECT_NE(dynamic_cast<TGameMinMaxPhysicParams*>(entry->Get("minmax_ph_param")), nullptr);
    // These are the list's own fourteen values in their fixed order. Further values from the
    // scripts go behind them.
    EXPECT_EQ(
        ChildNames(entry->Get("physic_params")),
        (std::vector<std::string>{"ph_StaticRotate90Time", "ph_StartMoveAngle", "ph_MaxPitchAngle",
                                  "ph_MaxVelocity", "ph_AccelerateTime", "ph_RotateDistance",
                                  "ph_RotateForceMultiply", "ph_RotateFading",
                                  "ph_MaxRotateVelocity", "ph_RollForceMultiply", "ph_RollFading",
                                  "ph_MaxRollAngle", "ph_Type", "ph_UseInFindWay"}));
}

// A name is quoted into the call, so no name can run code of its own.
TEST_F(GameTest, ANameEntersTheCallAsAQuotedText) {
    // Put in as it stands, this name would close the string after the letter a and leave os.exit
    // as code. In the call that is made, each quote of the name carries a backslash, so the whole
    // name stays one string that matches no entry.
    EXPECT_EQ(Node("mesh")->Find("a\") os.exit(\""), nullptr);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"updateMeshToEngine(\"a\\\") os.exit(\\\"\")"}));
}

TEST_F(GameTest, AMeshLinkLoadsItsEntryOrWaitsForTheNextLinkTick) {
    Run("mesh.hull = { name = 'hull' }");
    auto* obj = new TBaseGameObjectList("o", Node("obj"));
    auto* link = new TGameMeshLink("mesh", obj);
    // Setting the name is enough to load the entry. No tick is needed when the scripts already
    // have it.
    link->stringUpdate("hull");
    EXPECT_EQ(link->getValue(), Node("mesh.hull"));

    auto* late = new TGameMeshLink("later", obj);
    // The scripts lack this name for now, so the link stays empty but keeps the name to try again.
    late->stringUpdate("late");
    EXPECT_EQ(late->getValue(), nullptr);
    Run("mesh.late = { name = 'late' }");
    // Nothing touches the link after the entry appears in the scripts. The tick alone has to look
    // the name up again.
    Tick();
    EXPECT_EQ(late->getValue(), Node("mesh.late"));
    // The comparison above would also hold if both sides were null, so the link is checked for a
    // real entry as well.
    EXPECT_NE(late->getValue(), nullptr);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}
