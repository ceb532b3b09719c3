// The campaign parts, the objectives the scripts are told of, and the
// player's statistics.
#include <string>
#include <vector>

#include "GameTestFixture.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "game/ge_Player.h"
#include "game/ge_Progress.h"

namespace {

class PartsTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        // The numbers leave a gap at 2, and 3 is used twice, so the tests below meet a missing
        // number as well as two parts with the same one.
        for (const auto& [id, number] :
             std::vector<std::pair<std::string, int>>{{"p1", 1}, {"p3a", 3}, {"p3b", 3}}) {
            // Each scene is named after its part, "scene_p1" for "p1", so a wrong mix of part and
            // scene would be seen in the calls.
            Run("engine_AddVar('parts', '" + id + "', 'TGamePart') engine_SetVar('parts." + id +
                ".partNumber', '" + std::to_string(number) + "') engine_SetVar('parts." + id +
                ".sceneId', 'scene_" + id + "')");
        }
    }
    // The answer is the id of the part, or an empty string when none follows.
    std::string Next() { return Lua("engine_Execute('parts', 'getNextPartId')"); }
};

} // namespace

TEST_F(PartsTest, TheNextPartFollowsTheCurrentOneByItsNumber) {
    struct Case {
        const char* current;
        const char* next;
    };
    // With no current part, or one that is not in the list, the campaign starts at "p1". After
    // number 1 comes 3, as there is no 2, and of the two parts with that number the one added
    // first is taken.
    for (const Case& c : {Case{"", "p1"}, Case{"nothing", "p1"}, Case{"p1", "p3a"}}) {
        Run(std::string("engine_SetVar('player.curPartId', '") + c.current + "')");
        EXPECT_EQ(Next(), c.next) << c.current;
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    Run("engine_SetVar('player.curPartId', 'p3a')");
    // "p3b" has the same number as "p3a" and so does not follow it. The current part is the last,
    // which gives a report together with the empty answer.
    EXPECT_EQ(Next(), "");
    EXPECT_EQ(Reports(), (std::vector<std::string>{Cp(
                             "TGamePartsList.getNextPart error: часть p3a -ПОСЛЕДНЯЯ!!! [mhl]")}));
}

TEST_F(PartsTest, LoadingAPartLoadsItsSceneAndMakesItCurrent) {
    Run("engine_Execute('parts', 'loadPart', 'p3b')");
    // The part's "sceneId" goes to the scripts, not its id, and the second argument stays empty.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"loadScene(\"scene_p3b\",\"\")"}));
    EXPECT_EQ(Lua("engine_Execute('parts', 'getCurPartId')"), "p3b");
    Run("engine_Execute('parts', 'jump')");
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  Cp("TGamePartsList.Execute error: action- \"jump\" не используется [mhl]")}));
}

TEST_F(GameTest, WithoutPartsThereIsNoNextPart) {
    // An empty list is not an error: the answer is empty as for the last part, but nothing is
    // reported.
    EXPECT_EQ(Lua("engine_Execute('parts', 'getNextPartId')"), "");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(GameTest, ObjectivesAreAnnouncedAndEndedThroughTheScripts) {
    Run("engine_Execute('player.objectives', 'add', 'o1', 'Say \"hi\"')");
    // The text travels inside Lua source, so its quotes have to be escaped in the call. The node
    // checked next keeps the text as it was given.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"AddObjectiveReal(\"o1\",\"Say \\\"hi\\\"\")"}));
    EXPECT_EQ(Node("player.objectives.o1")->stringValue(), "Say \"hi\"");
    ClearCalls();
    Run("engine_Execute('player.objectives', 'add', 'o2', 'Go')"
        " engine_Execute('player.objectives', 'failed', 'o2')"
        " engine_Execute('player.objectives', 'done', 'o1')");
    // A failed objective and a finished one are told to the scripts by different functions, in the
    // order of the actions. Both are then removed from the list, which is empty afterwards.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"AddObjectiveReal(\"o2\",\"Go\")",
                                                 "FailedObjectiveReal(\"o2\")",
                                                 "DoneObjectiveReal(\"o1\")"}));
    EXPECT_EQ(Node("player.objectives")->Count(), 0);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    // "o1" was removed when it was done, so ending it again finds no such element. The first
    // report is the one compared; others may follow it.
    Run("engine_Execute('player.objectives', 'done', 'o1')");
    ASSERT_FALSE(Reports().empty());
    EXPECT_EQ(Reports().front(),
              Cp("TBaseGameObject.Get error: в элементе ->objectives->player->_G не найден "
                 "элемент o1 [mhl]"));
}

// A saved game's objectives come back through the scripts' loadData, which
// names no class: they are objectives, and announced again.
TEST_F(GameTest, ObjectivesReadBackFromAFileAreAnnouncedAgain) {
    Run("engine_Execute('player.objectives', 'add', 'o1', 'Find it')");
    const std::string file = dir.File("objectives.lua");
    // The objectives are cleared after they were written, so whatever is found later must come
    // from the file.
    Run("engine_SaveToFile('player.objectives', " + LuaQuote(file) +
        ")"
        " engine_Execute('player.objectives', 'clear')");
    EXPECT_EQ(Node("player.objectives")->Count(), 0);
    ClearCalls();
    // The file fills "exec_table", which is set to nil first so that an older table cannot be
    // taken for its content. The "engineType" entry is skipped because it is no objective.
    Run("exec_table = nil dofile(" + LuaQuote(file) +
        ") for k, v in pairs(exec_table) do if k ~= 'engineType' then"
        " engine_AddVar('player.objectives', k) engine_SetVar('player.objectives.' .. k, v)"
        " end end");
    EXPECT_NE(dynamic_cast<TGameObjective*>(Node("player.objectives.o1")), nullptr);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"AddObjectiveReal(\"o1\",\"Find it\")"}));
}

TEST_F(GameTest, KillsAreCountedByName) {
    TGameStatistics* stats = Player()->Statistics();
    stats->AddDestroyedEnemy("pirate");
    stats->AddDestroyedEnemy("trader");
    stats->AddDestroyedEnemy("pirate");
    // This counter is separate from the list of names: the three kills above do not raise it, so
    // it ends at 1.
    stats->IncDestroyedEnemy();
    TBaseGameObject* list = stats->Get("destroyedEnemyes");
    ASSERT_EQ(list->Count(), 2);
    std::vector<std::string> entries;
    // The child list can have empty places, so each entry is tested before use.
    for (TBaseGameObject* c : *list->ChildList())
        if (c)
            entries.push_back(c->Get("name")->stringValue() + " " +
                              c->Get("counter")->stringValue());
    // A repeated name raises the counter of its entry, so "pirate" has 2 and keeps its place in
    // front of "trader".
    EXPECT_EQ(entries, (std::vector<std::string>{"pirate 2", "trader 1"}));
    EXPECT_EQ(stats->Get("destroyedEnemyCounter")->stringValue(), "1");
}
