// Profiles and saved games: the profile operations of the player, a save and
// its load through the scripts' own saveData and loadData, the names that
// are refused, the removal of profile folders and the save-folder functions.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "GameTestFixture.h"
#include "core/GameIniTable.h"
#include "core/GameObjectParams.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "game/ge_Env.h"
#include "game/ge_Player.h"
#include "game/ge_Profiles.h"
#include "game/ge_Progress.h"
#include "game/ge_SceneObject.h"
#include "platform/win/Files.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

class ProfilesTest : public GameTest {
protected:
    // The base set-up goes first, because it provides the folder and the scripts used here. The
    // "default" profile must be on disk as the one to fall back to, and the "service" table must
    // exist because a load stores "objcount" in it.
    void SetUp() override {
        GameTest::SetUp();
        fs::create_directories(Profiles() + "default");
        Run("service = {}");
    }
    std::string Profiles() { return dir.Path() + "data/profiles/"; }
    // The ini table is where the name of the current profile is read from.
    std::string Ini(const char* name) { return GameIniTable()->Text(name); }
    std::string Value(const std::string& path) { return Node(path)->stringValue(); }
    // The arguments are Lua source, so the caller puts the quotes around text. The result is
    // dropped; tests that need it call Lua() instead.
    void Action(const std::string& args) { Run("engine_Execute('player', " + args + ")"); }
    // Every path below the data folder, for "nothing was touched".
    std::vector<std::string> DataTree() {
        // Just the paths are gathered, not the contents, so two lists differ when a file or folder
        // was added or removed.
        std::vector<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(dir.Path() + "data"))
            out.push_back(e.path().string());
        return out;
    }
    // Looks for the exact text of one call and ignores the others, for tests where the full list
    // of calls is not the point.
    bool Has(const std::string& call) {
        for (const std::string& c : Calls())
            if (c == call) return true;
        return false;
    }
};

TEST(ProfileNames, OnlyOneEntryInsideItsFolderCanBeNamed) {
    // The length limit lies between 64 and 65 bytes, and bytes above 0x7F are allowed. A dot is
    // refused wherever it stands, which covers ".." as well as "a.b". The case with the zero byte
    // gives its length, because a string made from the literal alone would end after "a".
    struct Case {
        std::string name;
        bool valid;
    } cases[] = {
        {"p1", true},
        {"Ann Smith", true},
        {std::string(64, 'a'), true},
        {"\xC0\xED\xFF", true},
        {"", false},
        {std::string(65, 'a'), false},
        {"..", false},
        {"a.b", false},
        {"a/b", false},
        {"a\\b", false},
        {"c:", false},
        {"a\nb", false},
        {"\x1f", false},
        {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValidProfileName(c.name), c.valid) << LuaQuote(c.name);
}

TEST_F(ProfilesTest, TheSettingsAndASavedRecordHaveTheirChildrenWhenMadeByClassName) {
    std::vector<std::string> names;
    for (TBaseGameObject* c : *Node("playerSettings")->ChildList())
        names.push_back(c->Name());
    // The list is compared in order, so the sequence in which the children are made is checked
    // along with their names.
    EXPECT_EQ(names, (std::vector<std::string>{"curSave", "numberSaves", "saves", "profiles",
                                               "userData", "newSaveData", "PlayerName"}));
    // The empty first argument puts the record at the root. The class is given as text, so this
    // checks that the name leads to the real type with its children already made.
    Run("engine_AddVar('', 'rec', 'TSavedGame')");
    ASSERT_NE(dynamic_cast<TSavedGame*>(Node("rec")), nullptr);
    for (const char* n :
         {"name", "mission", "intermission", "missionDescription", "missionName", "missionId"})
        EXPECT_NE(Node("rec")->Find(n), nullptr) << n;
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(ProfilesTest, ANewProfileIsSavedAndASaveWritesItsFilesAndCounts) {
    auto* ship = new TBaseGameSceneObject("hero", Node("obj"));
    // The save puts the regime into the ship's "effects" list, so a ship without that list would
    // not do for this test.
    new TBaseGameObjectList("effects", ship);
    Player()->SetShip(ship);
    ClearCalls();

    // The first name is the folder of the profile, the second the name of the player shown in the
    // settings.
    Action("'newProfile', 'p1', 'Ann'");
    EXPECT_TRUE(fs::is_regular_file(Profiles() + "p1/settings.lua"));
    EXPECT_TRUE(fs::is_directory(Profiles() + "p1/save"));
    EXPECT_EQ(Ini("curPlayerProfile"), "p1");
    EXPECT_EQ(Value("playerSettings.PlayerName"), "Ann");
    EXPECT_TRUE(Has("saveGameAdv(\"main\",nil,nil)"));
    // Asking for an id does not use it up. The number moves on when a save has been made, so the
    // same question gives "save_1" further down.
    EXPECT_EQ(Lua("engine_Execute('player', 'getNewSaveId')"), "save_0");

    // The action returns the id it saved under; a refused save returns an empty string.
    EXPECT_EQ(Lua("engine_Execute('player', 'save', 'save_0')"), "save_0");
    const std::string f = Profiles() + "p1/save/save_0/";
    for (const char* file : {"info.lua", "player.lua", "pship.lua", "items.lua"})
        EXPECT_TRUE(fs::is_regular_file(f + file)) << file;
    EXPECT_EQ(Value("playerSettings.numberSaves"), "1");
    EXPECT_EQ(Value("playerSettings.curSave"), "save_0");
    // Nobody filled in "newSaveData.name", so the record gets a default name that contains its id.
    EXPECT_EQ(Value("playerSettings.saves.save_0.name"),
              Cp("непоименованный сейв с идентификатором save_0"));
    EXPECT_EQ(Lua("engine_Execute('player', 'getNewSaveId')"), "save_1");
    // The ship went into its base regime for the save.
    EXPECT_NE(ship->Find("effects")->Find("pshipRegime"), nullptr);
    // The profile on disk counts the save too.
    const std::string settings = testsupport::ReadFile(Profiles() + "p1/settings.lua");
    EXPECT_NE(settings.find("[\"numberSaves\"] = \"1\""), std::string::npos) << settings;

    // A named record keeps its name, and the scripts get a fresh one to fill.
    Run("engine_SetVar('playerSettings.newSaveData.name', 'Before the gate')");
    EXPECT_EQ(Lua("engine_Execute('player', 'save', 'save_1')"), "save_1");
    EXPECT_EQ(Value("playerSettings.saves.save_1.name"), "Before the gate");
    // The record that was filled in now belongs to save_1. If it were used again, the next save
    // would take over the name of this one.
    EXPECT_EQ(Value("playerSettings.newSaveData.name"), "");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(ProfilesTest, ALoadBringsBackTheSavedPlayerAndTellsTheScripts) {
    // A profile has to be made first, because nothing can be saved into the default one.
    Action("'newProfile', 'p1', 'Ann'");
    Run("engine_Execute('player.objectives', 'add', 'o1', 'Kill')");
    Run("engine_SetVar('player.subsystem', 's1')");
    // One shot is counted before the save and one after it, so the load must bring the counter
    // back from 2 to 1.
    Player()->Statistics()->IncShot();
    Lua("engine_Execute('player', 'save', 'save_0')");
    const std::string saved = Value("player.gObjsNum");

    // From here to the load, the saved state is changed on purpose. A value that the load forgets
    // would then differ from what is expected below.
    Run("engine_Execute('player.objectives', 'clear')");
    Run("engine_SetVar('player.subsystem', 'elsewhere')");
    Player()->Statistics()->IncShot();
    Player()->addLoadedLocation("l9");
    ClearCalls();
    Action("'load', 'save_0'");

    const std::vector<std::string> calls = Calls();
    // The whole list is compared because the order matters: the old objectives are cleared before
    // the saved ones are announced, and the scene comes last, when the objectives and the ship
    // have been handed to the scripts. "s1" is the subsystem from the save.
    const std::vector<std::string> want = {
        "ClearObjectivesReal()", "AddObjectiveReal(\"o1\",\"Kill\")",
        "loadPlayershipToLua(\"data/profiles/p1/save/save_0/pship.lua\")",
        "loadSavedScene(\"s1\",\"\")"};
    EXPECT_EQ(calls, want);
    EXPECT_EQ(Lua("service.objcount"), saved);
    // The subsystem is kept in the scripts' table and in the engine's node, and the load has to
    // set both.
    EXPECT_EQ(Lua("player.subsystem"), "s1");
    EXPECT_EQ(Value("player.subsystem"), "s1");
    EXPECT_EQ(Value("player.statistics.shotCounter"), "1");
    EXPECT_EQ(Value("player.objectives.o1"), "Kill");
    // The location added after the save is not carried over into the loaded game.
    EXPECT_EQ(Node("player.loadedLocations")->Count(), 0);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// Items carried by another ship stay out of the save; items in space and the
// player's ship's go in, and all of them are back in "items" afterwards.
TEST_F(ProfilesTest, TheSaveHoldsTheShipsItemsAndThoseOfNobody) {
    Action("'newProfile', 'p1', 'Ann'");
    auto* hero = new TBaseGameSceneObject("hero", Node("obj"));
    new TBaseGameObjectList("effects", hero);
    auto* other = new TBaseGameSceneObject("other", Node("obj"));
    Player()->SetShip(hero);
    TBaseGameObject* items = Node("items");
    // Makes an entry in "items" whose "parentShip" link points to the owner; a null owner stands
    // for an item floating in space.
    auto item = [&](const char* name, TBaseGameObject* owner) {
        auto* it = new TBaseGameObjectList(name, items);
        (new TGameObjectLinkParam("parentShip", it, Node("obj")))->setValue(owner);
    };
    item("mine", hero);
    item("theirs", other);
    item("loose", nullptr);
    Lua("engine_Execute('player', 'save', 'save_0')");
    const std::string file = testsupport::ReadFile(Profiles() + "p1/save/save_0/items.lua");
    // The names are searched for with their quotes, so a longer word that contains one of them
    // does not count.
    EXPECT_NE(file.find("\"mine\""), std::string::npos) << file;
    EXPECT_NE(file.find("\"loose\""), std::string::npos) << file;
    EXPECT_EQ(file.find("\"theirs\""), std::string::npos) << file;
    // The item of the other ship is left out of the file but must not be lost from the running
    // game, so the list still has three entries and no "tmpItems" list remains at the root.
    EXPECT_EQ(items->Count(), 3);
    EXPECT_EQ(Node("tmpItems"), nullptr);

    // A load puts the saved items back in place of what "items" held.
    Lua("engine_Execute('player', 'load', 'save_0')");
    // The pointer was taken before the save, so the load has to refill this same list and not
    // replace it. "theirs" is gone because the file never held it.
    EXPECT_NE(items->Find("mine"), nullptr);
    EXPECT_NE(items->Find("loose"), nullptr);
    EXPECT_EQ(items->Find("theirs"), nullptr);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(ProfilesTest, AMissingOrInvalidProfileLoadsDefaultWhichCannotBeSaved) {
    // A folder that does not exist, a name that leads out of the folder and an empty name end the
    // same way: the default profile becomes current, without a report.
    for (const char* name : {"nobody", "../x", ""}) {
        ResetErrorRouter();
        Action(std::string("'loadProfile', ") + LuaQuote(name));
        EXPECT_EQ(Ini("curPlayerProfile"), "default") << name;
        EXPECT_EQ(Reports(), std::vector<std::string>{}) << name;
    }
    const auto before = DataTree();
    Action("'saveCurProfile'");
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             Cp("TPlayer.saveProfile error: сохранять дефолтный профиль игрока "
                                "НЕЛЬЗЯ!!!!! и сейвы туда записывать НЕЛЬЗЯ!!! [mhl]")}));
    ResetErrorRouter();
    // A save in the default profile stops before it makes anything.
    EXPECT_EQ(Lua("engine_Execute('player', 'save', 'save_0')"), "");
    EXPECT_EQ(Reports().size(), 1u);
    EXPECT_EQ(DataTree(), before);
    EXPECT_EQ(Value("playerSettings.numberSaves"), "0");
}

TEST_F(ProfilesTest, ProfileNamesAndSaveIdsThatAreNotValidTouchNoFile) {
    Action("'newProfile', 'p1', 'Ann'");
    ResetErrorRouter();
    const auto before = DataTree();
    // Each of the six names goes through the four actions. LuaQuote writes them as Lua strings, so
    // a backslash reaches the engine as part of the name and not as an escape.
    for (const char* bad : {"", "..", "a/b", "..\\\\p1", "c:x", "p.1"}) {
        const std::string q = LuaQuote(bad);
        for (const std::string& args : {"'newProfile', " + q + ", 'Bob'", "'delProfile', " + q,
                                        "'save', " + q, "'load', " + q}) {
            ResetErrorRouter();
            ClearCalls();
            Action(args);
            const auto reports = Reports();
            // Must stop the test on failure, since the next line reads the first report. One
            // report also means that the action gave up at the name and did not run into further
            // errors.
            ASSERT_EQ(reports.size(), 1u) << args;
            EXPECT_NE(reports[0].find("is not valid []"), std::string::npos) << reports[0];
            // The scripts are not called either, so the refusal comes before any of the work is
            // handed to them.
            EXPECT_EQ(Calls(), std::vector<std::string>{}) << args;
        }
    }
    ResetErrorRouter();
    // Called directly and not as an action, which shows that saveProfile checks the name itself.
    Player()->saveProfile("../p2");
    EXPECT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Ini("curPlayerProfile"), "p1");
    ResetErrorRouter();
    // "default" is a valid name, but its folder is what other loads fall back to, so deleting it
    // is refused by a rule of its own.
    Action("'delProfile', 'default'");
    EXPECT_EQ(Reports().size(), 1u);
    EXPECT_EQ(DataTree(), before);

    ResetErrorRouter();
    // With a proper name the same action does delete, so the refusals above are not the effect of
    // an action that never works.
    Action("'delProfile', 'p1'");
    EXPECT_FALSE(fs::exists(Profiles() + "p1"));
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// A link in a profile is removed as the link: what it points to stays, also
// when the profile folder itself is the link.
TEST_F(ProfilesTest, DeletingAProfileRemovesLinksNeverTheirTargets) {
    // Lies beside the data folder, so whatever disappears from it was reached through one of the
    // links below.
    const std::string outside = dir.Path() + "outside/";
    fs::create_directories(outside + "deep");
    testsupport::WriteFile(outside + "keep.txt", "keep");
    fs::create_directories(Profiles() + "p1/save/save_0/sub");
    testsupport::WriteFile(Profiles() + "p1/save/save_0/sub/x.lua", "x");
    fs::create_directory_symlink(outside, Profiles() + "p1/save/link");
    fs::create_symlink(outside + "keep.txt", Profiles() + "p1/file_link");
    fs::create_directory_symlink(outside, Profiles() + "p2");

    Action("'delProfile', 'p1'");
    Action("'delProfile', 'p2'");
    EXPECT_FALSE(fs::exists(Profiles() + "p1"));
    // exists() follows a link and would say false for one whose target is gone. symlink_status
    // looks at the link itself, so this proves that the link was removed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Profiles() + "p2")));
    EXPECT_EQ(testsupport::ReadFile(outside + "keep.txt"), "keep");
    EXPECT_TRUE(fs::is_directory(outside + "deep"));
    EXPECT_EQ(Reports(), std::vector<std::string>{});

    // Nothing outside the profiles folder is removed.
    EXPECT_FALSE(deleteDir(outside));
    EXPECT_FALSE(deleteDir(Profiles() + ".."));
    EXPECT_FALSE(deleteDir(Profiles()));
    EXPECT_TRUE(fs::is_directory(outside + "deep"));
    EXPECT_TRUE(fs::is_directory(Profiles() + "default"));
}

TEST_F(ProfilesTest, TheNamesOnDiskAreListedWithoutTheDottedOnes) {
    fs::create_directories(Profiles() + "p1/save/save_0");
    // Of the three folders in "save", one is to be listed: this one is dropped for its dot, and
    // "other" is left out as well although it has none.
    fs::create_directories(Profiles() + "p1/save/save_1.old");
    fs::create_directories(Profiles() + "p1/save/other");
    fs::create_directories(Profiles() + "v.2");
    testsupport::WriteFile(Profiles() + "p1/save/save_0/info.lua",
                           "exec_table = { [\"name\"] = \"At the gate\" }\n");
    // The profile is named in the ini table without being loaded, and under another key than the
    // "curPlayerProfile" read elsewhere. The saves below come from this profile's folder.
    GameIniTable()->SetText("playerProfile", "p1");
    Run("engine_Execute('playerSettings', 'updateProfileNames')");
    std::vector<std::string> names;
    for (TBaseGameObject* c : *Node("playerSettings.profiles")->ChildList())
        if (c) names.push_back(c->stringValue());
    // The order in which a disk lists its folders is not fixed, so the names are sorted before
    // they are compared. "v.2" is missing because of its dot.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"default", "p1"}));
    Run("engine_Execute('playerSettings', 'updateSaveNames')");
    EXPECT_EQ(Node("playerSettings.saves")->Count(), 1);
    // The text shown for a save comes from its info.lua, not from the folder's name.
    EXPECT_EQ(Value("playerSettings.saves.save_0.name"), "At the gate");
    Run("engine_Execute('playerSettings', 'sort')");
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  Cp("TPlayerSettings.Execute error: action- \"sort\" не используется [mhl]")}));
}

TEST_F(ProfilesTest, AQuickSaveWritesTheShipIntoTheScripts) {
    auto* ship = new TBaseGameSceneObject("hero", Node("obj"));
    new TBaseGameObjectList("effects", ship);
    new TGameObjectStringParam("class", ship, "fighter");
    // Without a ship there is nothing to write, and the scripts' "playership" table is not even
    // created.
    Action("'fastSave'");
    EXPECT_EQ(Lua("type(playership)"), "nil") << "nothing without a ship";
    Player()->SetShip(ship);
    Action("'fastSave'");
    EXPECT_EQ(Lua("playership.class"), "fighter");
    // As with a full save, the ship is put into a regime, so this ship needs its "effects" list
    // too.
    EXPECT_NE(ship->Find("effects")->Find("pshipRegime"), nullptr);
}

// The save folders of the Lua functions lie under the data path's "save/".
TEST_F(ProfilesTest, SaveFoldersAreCopiedAndDeleted) {
    const std::string root = dir.Path() + "data/save/";
    fs::create_directories(root + "a/sub");
    testsupport::WriteFile(root + "a/info.lua", "one");
    testsupport::WriteFile(root + "a/player.lua", "two");
    testsupport::WriteFile(dir.Path() + "kept.txt", "kept");
    // The link leads to a file outside the save folders. It matters for the deletion at the end of
    // the test.
    fs::create_symlink(dir.Path() + "kept.txt", root + "a/link");
    // Copies the files of the folder but does not go down into its sub-folders.
    Run("engine_CopySaveDir('a', 'b')");
    EXPECT_EQ(testsupport::ReadFile(root + "b/info.lua"), "one");
    EXPECT_EQ(testsupport::ReadFile(root + "b/player.lua"), "two");
    EXPECT_FALSE(fs::exists(root + "b/sub"));
    EXPECT_EQ(Reports(), std::vector<std::string>{});

    // Now "b" is already there. The copy needs to create its target, so a second one ends in a
    // report and does not mix two saves in one folder.
    Run("engine_CopySaveDir('a', 'b')");
    EXPECT_EQ(
        Reports(),
        (std::vector<std::string>{
            "Function \"engine_CopySaveDir\" fault: can not create dir data/save/b\\ [mhl]"}));

    // Both functions refuse a name that is the parent, climbs out, is empty or contains a colon.
    // The reports are reset between the two calls, so each function has to give its own.
    for (const char* bad : {"..", "a/../..", "", "x:y"}) {
        ResetErrorRouter();
        Run(std::string("engine_CopySaveDir('a', ") + LuaQuote(bad) + ")");
        EXPECT_EQ(Reports(), std::vector<std::string>{"engine_CopySaveDir fault [mhl]"}) << bad;
        ResetErrorRouter();
        Run(std::string("engine_DeleteSaveDir(") + LuaQuote(bad) + ")");
        EXPECT_EQ(Reports(), std::vector<std::string>{"engine_DeleteSaveDir fault [mhl]"}) << bad;
    }
    EXPECT_TRUE(fs::exists(root + "a/info.lua"));

    ResetErrorRouter();
    // "b" holds nothing but files, so the folder itself goes with them.
    Run("engine_DeleteSaveDir('b')");
    EXPECT_FALSE(fs::exists(root + "b"));
    // A folder with a sub-folder keeps the folder; its link goes, not the target.
    Run("engine_DeleteSaveDir('a')");
    EXPECT_FALSE(fs::exists(root + "a/info.lua"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root + "a/link")));
    EXPECT_TRUE(fs::is_directory(root + "a/sub"));
    EXPECT_EQ(testsupport::ReadFile(dir.Path() + "kept.txt"), "kept");
    // A folder that stays because of its sub-folder is not an error, so nothing was reported since
    // the last reset.
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

} // namespace
