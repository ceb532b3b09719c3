/*
 * Writes small dialogue files, loads them and compares the shown cue, the answers, the globals set
 * by their scripts and the reported messages. A load returns 0 or a negative code; after it
 * GetData() holds the speaker, the cue and the answers. GetDialog with a number from 1 up chooses
 * that answer, which may run scripts and lead to another level, and returns the new state as text.
 * The Lua functions in kSpeakers supply speakers and variables, so they have to be defined before
 * a dialogue is loaded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/GameLuaFixture.h"
#include "render/RE_Math.h"

namespace {

// The speaker functions of the scripts: every character is known, named
// after its group and id; getPersFace records what it was asked.
const char* kSpeakers = R"(
asked = ""
function getPersFace(g, i)
  asked = asked .. g .. "." .. i .. ";"
  if g == "g" and i == "1" then return "Bob^face.tga^pilot" end
  if g == "bad" then return "only^two" end
  return g .. i .. "^" .. g .. ".tga^duty" .. i
end
function DialogVar(n) return vars[n] or ("?" .. n) end
vars = {}
)";

class DialogTest : public GameLuaFixture {
protected:
    // The speaker functions are run in after the base's own set-up and before the test body,
    // because a load already calls getPersFace for the entries of INCLUDES.
    void SetUp() override {
        GameLuaFixture::SetUp();
        Run(kSpeakers);
    }
    // Loads a dialogue file of the given lines with group "g" and id "1".
    int Load(const std::string& lines, const std::string& name = "d.txt") {
        // The file is written first, then loaded by the same name; a test may call this repeatedly
        // with the default name to replace the dialogue.
        Dialog(name, lines);
        return GameDialog()->LoadDialog(name, "g", "1");
    }
    // Each answer is followed by "|", so "a|b|" stands for two answers and an empty string for
    // none. The loop stops at count, which is the number of answers on offer.
    std::string Answers() {
        const TDialogData& d = GameDialog()->GetData();
        std::string out;
        for (int i = 0; i < d.count; ++i)
            out += d.answers[i].text + "|";
        return out;
    }
    std::string Cue() { return GameDialog()->GetData().cue; }
};

// A load without a head fails with -2, so the tests put this line first. The name comes back in
// capitals as "TEST" and the author in small letters as "me".
const char* kHead = "<HEAD NAME=\"test\" AUTH=\"Me\">\n";

// The cue has neither a jump nor a nested level, so there is nothing to lead to; the state then
// offers a single closing answer in place of an empty list.
TEST_F(DialogTest, OneCueWithoutJumpEndsTheDialogue) {
    Dialog("d.txt", std::string(kHead) + "<DIALOG INCLUDES=\"npc\">\n"
                                         "<LEVEL AUTH=\"npc\">\n"
                                         "<CUE>Hello\n"
                                         "</LEVEL>\n");
    Run("engine_LoadDialog('d.txt', 'g', '1')");
    EXPECT_EQ(GetDialog("0"), Cp("NPCName=Bob^NPCDuty=pilot^NPCHead=face.tga^NPCCue=Hello^"
                                 "Answer_1=Конец диалога.^"));
    // Only answer 1 is on offer, so choosing 2 yields "0" and no state.
    EXPECT_EQ(GetDialog("2"), "0");
    // One entry means the speaker was asked for once, by the load; the two GetDialog calls before
    // this line did not ask again.
    EXPECT_EQ(Get("asked"), "g.1;");
    EXPECT_EQ(GameDialog()->Name(), "TEST");
    EXPECT_EQ(GameDialog()->Author(), "me");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(DialogTest, LoadFaultsAreLoggedAndReportedWithoutEndingTheGame) {
    struct Case {
        const char* text; // nullptr: no file
        int code;
        const char* log;
    };
    // The code tells how far the load came: -1 without a file, -2 without a head, -3 without a
    // dialogue tag. The second row has both tags and still gives -2, because the head has to come
    // before <DIALOG>.
    const Case cases[] = {
        {nullptr, -1, "Ошибка загрузки файла диалога. Файл не найден"},
        {"<DIALOG>\n<HEAD NAME=\"x\">\n", -2,
         "Ошибка загрузки файла диалога. Файл не содержит тег <HEAD>"},
        {"no tags at all\n", -2, "Ошибка загрузки файла диалога. Файл не содержит тег <HEAD>"},
        {"<HEAD NAME=\"x\">\n<LEVEL>\n", -3,
         "Ошибка загрузки файла диалога. Файл не содержит тег <DIALOG>"},
        {"<HEAD NAME=\"x\">\n", -3, "Ошибка загрузки файла диалога. Файл не содержит тег <DIALOG>"},
    };
    for (const Case& c : cases) {
        ResetErrorRouter();
        // The log is emptied for each row, so that the comparison below sees one line and not
        // those of earlier rows as well.
        testsupport::WriteFile(dir.Path() + "logs/log.txt", "");
        // Removing the file of the row before keeps the row without a file independent of its
        // place in the table.
        platform::DeleteFile(dir.Path() + "Dialogs/f.txt");
        if (c.text) Dialog("f.txt", c.text);
        Run("engine_LoadDialog('f.txt', 'g', '1')");
        // The script function reports the code with the mark [m], while the reason goes to the
        // log; the fatal faults tested further down carry [mhl].
        EXPECT_EQ(Messages(), std::vector<std::string>{"engine_LoadDialog fault - error code: " +
                                                       std::to_string(c.code) + " [m]"})
            << c.code;
        EXPECT_EQ(LogLines("log.txt"), std::vector<std::string>{c.log}) << c.code;
    }
    ResetErrorRouter();
    // With the id left out the call is refused for its parameters, and the report has no error
    // code.
    Run("engine_LoadDialog('f.txt', 'g')");
    EXPECT_EQ(Messages(), std::vector<std::string>{"engine_LoadDialog fault - low params [m]"});
}

TEST_F(DialogTest, ABadAttributeIsASyntaxErrorAndOnTheHeadNoHead) {
    // The value without its closing quote stops the tag's attributes there.
    EXPECT_EQ(Load("<HEAD NAME=\"n\" AUTH=\"a>\n<DIALOG>\n"), -2);
    // The syntax error comes first and names the dialogue NoName, although NAME was read before
    // the fault: a head with a bad attribute is dropped whole, which then leads to the second line
    // and to -2.
    EXPECT_EQ(LogLines("log.txt"),
              (std::vector<std::string>{
                  "Ошибка синтаксиса диалога NoName. Ошибка в описании параметра тега",
                  "Ошибка загрузки файла диалога. Файл не содержит тег <HEAD>"}));
    testsupport::WriteFile(dir.Path() + "logs/log.txt", "");
    // The same kind of fault on a level, here a value without quotes, is logged but does not stop
    // the load, which returns 0.
    EXPECT_EQ(
        Load(std::string(kHead) + "<DIALOG>\n<LEVEL LABEL=\"L\" AUTH=npc>\n<CUE>a\n</LEVEL>\n"), 0);
    EXPECT_EQ(LogLines("log.txt"),
              std::vector<std::string>{
                  "Ошибка синтаксиса диалога TEST. Ошибка в описании параметра тега"});
    // The level keeps the label read before the fault.
    ASSERT_EQ(GameDialog()->Levels().children.size(), 1u);
    EXPECT_EQ(GameDialog()->Levels().children[0]->label, "L");
    // AUTH is the attribute with the fault, so it stays empty.
    EXPECT_EQ(GameDialog()->Levels().children[0]->AUTH, "");
}

TEST_F(DialogTest, TheLineReaderKeepsItsRules) {
    ASSERT_EQ(Load(std::string(kHead) +
                   "<DIALOG>\n"
                   "<LEVEL LABEL=\"one\">\n"
                   // Two slashes cut the line, also inside a text.
                   "<CUE LABEL=\"a\">half // <CUE LABEL=\"lost\">\n"
                   // Two spaces: the next name has a leading space.
                   "<CUE LABEL=\"b\"  JUMP=\"x\" TYPE=\"t\">two\n"
                   // A script closed on its line, then another tag on it.
                   "<SCRIPT TYPE=\"ACTION\">n = 1</SCRIPT><CUE LABEL=\"c\">three</CUE>\n"
                   // The closing tag after the cue ended the level.
                   "<CUE LABEL=\"outside\">x\n"
                   "</LEVEL>\n"
                   "<LIBRARY>\n"
                   "<SCRIPT LABEL=\"lib\">f = 1\n"
                   "<LEVEL LABEL=\"late\">\n<CUE>never\n</LEVEL>\n"),
              0);
    const TDialogElement& levels = GameDialog()->Levels();
    // Of the two levels only "one" is kept: "late" stands after <LIBRARY>, where no level is taken
    // in.
    ASSERT_EQ(levels.children.size(), 1u);
    const TDialogElement& one = *levels.children[0];
    // The cues are a, b and c. "lost" was cut off with its line and "outside" came after the level
    // had ended.
    ASSERT_EQ(one.children.size(), 3u);
    // The cut is made exactly at the slashes, so the space before them stays in the text.
    EXPECT_EQ(one.children[0]->text, "half ");
    EXPECT_EQ(one.children[0]->label, "A");
    EXPECT_EQ(one.children[1]->label, "B");
    // The doubled space makes the second name " JUMP", which matches no known attribute. TYPE
    // follows a single space and is read, so reading goes on after an unknown name.
    EXPECT_EQ(one.children[1]->JUMP, "");
    EXPECT_EQ(one.children[1]->TYPE, "T");
    // A script belongs to the cue read last, even when it starts on a line of its own; this one
    // therefore hangs on b and not on c, which follows it.
    ASSERT_EQ(one.children[1]->scripts.size(), 1u);
    EXPECT_EQ(one.children[1]->scripts[0].body, "n = 1");
    EXPECT_EQ(one.children[2]->text, "three");
    // The library script has no closing tag, yet it is kept and its body ends with its own line.
    ASSERT_EQ(GameDialog()->Library().size(), 1u);
    EXPECT_EQ(GameDialog()->Library()[0].LABEL, "LIB");
    EXPECT_EQ(GameDialog()->Library()[0].body, "f = 1");
}

TEST_F(DialogTest, AnswersLeadThroughJumpsAndConditions) {
    ASSERT_EQ(
        Load(std::string(kHead) +
             "<DIALOG INCLUDES=\"npc,boss=b.7\">\n"
             "<LEVEL LABEL=\"never\" AUTH=\"npc\">\n"
             "<SCRIPT TYPE=\"CONDITION\">FALSE</SCRIPT>\n"
             "<CUE>not shown\n"
             "</LEVEL>\n"
             "<LEVEL LABEL=\"start\" AUTH=\"npc\">\n"
             "<SCRIPT TYPE=\"ACTION\">entered = (entered or 0) + 1</SCRIPT>\n"
             "<CUE LABEL=\"c1\">hidden<SCRIPT TYPE=\"CONDITION\">seen == 1</SCRIPT>\n"
             "<CUE LABEL=\"c2\" JUMP=\"ask\">Hi [who]<SCRIPT TYPE=\"ACTION\">said = 1</SCRIPT>\n"
             "</LEVEL>\n"
             "<LEVEL LABEL=\"ask\">\n"
             "<CUE JUMP=\"boss\">Go on\n"
             "<CUE>Bye<SCRIPT TYPE=\"CONDITION\">TRUE</SCRIPT>\n"
             "<CUE>Never<SCRIPT TYPE=\"CONDITION\">1 == 2</SCRIPT>\n"
             "</LEVEL>\n"
             "<LEVEL LABEL=\"boss\" AUTH=\"boss\">\n"
             "<CUE LABEL=\"b1\" JUMP=\"c2\">Boss speaks\n"
             "</LEVEL>\n"),
        0);
    // The level "never" is passed over because its condition is false, so the dialogue enters at
    // "start" and runs that level's action once.
    EXPECT_EQ(Get("entered"), "1");
    EXPECT_EQ(Get("said"), "1");
    // c1 needs seen == 1, but seen is not set, so the level shows c2. The table vars is still
    // empty, and DialogVar gives "?who" for [who].
    EXPECT_EQ(Cue(), "Hi ?who");
    // The jump to "ask" supplies the answers: one without a condition, one whose condition is
    // true, while "Never" is left out because 1 == 2 is false.
    EXPECT_EQ(Answers(), "Go on|Bye|");
    EXPECT_EQ(GameDialog()->GetData().npc.name, "Bob");
    // INCLUDES is worked through in order at the load: npc has no value and takes the group and id
    // passed in, g and 1, while boss=b.7 is asked for as group b, id 7.
    EXPECT_EQ(Get("asked"), "g.1;b.7;");
    // Going on jumps to the boss: a speaker level shows its first cue, and
    // its jump back to a speaker's cue offers "Далее...".
    EXPECT_EQ(GetDialog("1"), Cp("NPCName=b7^NPCDuty=duty7^NPCHead=b.tga^NPCCue=Boss speaks^"
                                 "Answer_1=Далее...^"));
    // Далее follows the jump: the cue is shown again with its text's variable.
    Run("vars.who = '[x]'");
    // The value "[x]" looks like a variable itself. It is put in as it stands; a second
    // replacement would have given "Hi ?x".
    GetDialog("1");
    EXPECT_EQ(Cue(), "Hi [x]");
    EXPECT_EQ(GameDialog()->GetData().npc.name, "Bob");
    // "Bye" has no jump and nothing nested: nothing follows.
    EXPECT_EQ(GetDialog("2"), "0");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(DialogTest, ATypedAnswerShowsTheSpeakersReaction) {
    ASSERT_EQ(Load(std::string(kHead) +
                   "<DIALOG INCLUDES=\"npc\">\n"
                   "<LEVEL AUTH=\"npc\">\n"
                   "<CUE JUMP=\"p\">Well?\n"
                   "</LEVEL>\n"
                   "<LEVEL LABEL=\"p\">\n"
                   "<CUE TYPE=\"rude\">Get lost<SCRIPT TYPE=\"ACTION\">rude = 1</SCRIPT>\n"
                   "</LEVEL>\n"
                   "<ANSWERS AUTH=\"npc\">\n"
                   "<CUE AT=\"polite\">Thanks\n"
                   "<CUE AT=\"rude\">How dare you\n"
                   "</ANSWERS>\n"),
              0);
    // The chosen answer has no jump, but its type picks the cue with the same AT from the
    // speaker's <ANSWERS>. "rude" therefore leads to "How dare you", and "Thanks" under "polite"
    // is passed over.
    EXPECT_EQ(GetDialog("1"), Cp("NPCName=Bob^NPCDuty=pilot^NPCHead=face.tga^NPCCue=How dare you^"
                                 "Answer_1=Конец диалога.^"));
    EXPECT_EQ(Get("rude"), "1");
    // The type of the last choice is kept in capitals, whatever its spelling in the file.
    EXPECT_EQ(GameDialog()->SelectedType(), "RUDE");
}

TEST_F(DialogTest, NestedLevelsDecideTheAnswersAndASpeakerWithoutEntryStays) {
    ASSERT_EQ(Load(std::string(kHead) +
                   "<DIALOG INCLUDES=\"npc\">\n"
                   "<LEVEL AUTH=\"npc\">\n"
                   "<CUE>Question\n"
                   "<LEVEL><SCRIPT TYPE=\"CONDITION\">FALSE</SCRIPT>\n<CUE>no</LEVEL>\n"
                   "<LEVEL>\n<CUE>yes\n<LEVEL AUTH=\"stranger\">\n<CUE>Who am I\n</LEVEL>\n"
                   "</LEVEL>\n"
                   "</LEVEL>\n"),
              0);
    EXPECT_EQ(Cue(), "Question");
    // Nested levels stand in for a jump. The condition of the first one is false, so its "no" is
    // dropped and the second one gives "yes".
    EXPECT_EQ(Answers(), "yes|");
    // The stranger has no entry: Bob still speaks.
    EXPECT_EQ(GetDialog("1"), Cp("NPCName=Bob^NPCDuty=pilot^NPCHead=face.tga^NPCCue=Who am I^"
                                 "Answer_1=Конец диалога.^"));
}

TEST_F(DialogTest, DefaultFilesGiveAlternativesOrAnswers) {
    // The first word decides how a default file is used: RANDOM makes each further line an
    // alternative text, NORMAL makes the cues below it answers.
    Dialog("alts.txt", "RANDOM texts\nfirst\nsecond\nthird\n");
    Dialog("answers.txt", "NORMAL\n"
                          "<CUE TYPE=\"a\">Fine [x]<SCRIPT TYPE=\"CONDITION\">TRUE</SCRIPT>\n"
                          "<CUE TYPE=\"b\">Hidden<SCRIPT TYPE=\"CONDITION\">ok == 1</SCRIPT>\n"
                          "<CUE TYPE=\"c\">Open\n");
    // The file is written as alts.txt and asked for as Alts.TXT, so the name has to be found
    // regardless of case.
    ASSERT_EQ(Load(std::string(kHead) + "<DIALOG INCLUDES=\"npc\">\n"
                                        "<LEVEL AUTH=\"npc\">\n"
                                        "<CUE DEFAULT=\"Alts.TXT\" JUMP=\"p\">base\n"
                                        "</LEVEL>\n"
                                        "<LEVEL LABEL=\"p\">\n"
                                        "<CUE DEFAULT=\"answers.txt\">unused\n"
                                        "<CUE>own [x]\n"
                                        "</LEVEL>\n"),
              0);
    const std::string cue = Cue();
    EXPECT_TRUE(cue == "first" || cue == "second" || cue == "third") << cue;
    // Chosen once: the cue keeps its alternative.
    const TDialogElement& c = *GameDialog()->Levels().children[0]->children[0];
    // The chosen text is written back into the cue's element; a later showing of this cue then has
    // the same text.
    EXPECT_EQ(c.text, cue);
    // The cues of the default file take the place of "unused" and keep [x] as written, while the
    // level's own cue has its variable replaced. "Hidden" drops out because ok is not set.
    EXPECT_EQ(Answers(), "Fine [x]|Open|own ?x|");
    // An answer from a default file has no cue in the dialogue's tree behind it, so its element is
    // null and has to be tested before use.
    EXPECT_EQ(GameDialog()->GetData().answers[0].element, nullptr);
    EXPECT_EQ(GameDialog()->GetData().answers[0].type, "A");
}

TEST_F(DialogTest, ScriptsTakeTheirLibraryScriptOrSourceFile) {
    Dialog("helpers.lua", "function twice(x)\nreturn 2 * x end\n");
    ASSERT_EQ(Load(std::string(kHead) +
                   "<DIALOG>\n"
                   "<LEVEL>\n"
                   "<CUE>a<SCRIPT TYPE=\"ACTION\" SRC=\"helpers.lua\">r1 = twice(4)</SCRIPT>\n"
                   "<SCRIPT TYPE=\"ACTION\" SRC=\"half\">r2 = half(8)</SCRIPT>\n"
                   "<CUE>b<SCRIPT TYPE=\"CONDITION\">r0 == nil</SCRIPT>\n"
                   "</LEVEL>\n"
                   "<LIBRARY>\n"
                   "<SCRIPT LABEL=\"half\">function half(x) return x / 2 end</SCRIPT>\n"),
              0);
    EXPECT_EQ(Answers(), "a|b|");
    const TDialogElement& a = *GameDialog()->Levels().children[0]->children[0];
    ASSERT_EQ(a.scripts.size(), 2u);
    // The code of SRC is put before the script's own body, so that the body can call what it
    // defines. Lines are joined with \r, which Lua accepts as a line end.
    EXPECT_EQ(GameDialog()->ScriptCode(a.scripts[0]),
              "function twice(x)\rreturn 2 * x end\rr1 = twice(4)");
    EXPECT_EQ(GameDialog()->ScriptCode(a.scripts[1]),
              "function half(x) return x / 2 end\rr2 = half(8)");
    // Choosing the first answer runs both of its scripts: twice(4) gives 8 from the file, and
    // half(8) gives 4 from the library.
    GetDialog("1");
    EXPECT_EQ(Get("r1"), "8");
    EXPECT_EQ(Get("r2"), "4");
}

TEST_F(DialogTest, AJumpToAMissingLabelIsFatal) {
    ASSERT_EQ(
        Load(std::string(kHead) + "<DIALOG>\n<LEVEL AUTH=\"npc\">\n<CUE JUMP=\"X\">a\n</LEVEL>\n"),
        0);
    // The load itself returned 0; the missing label shows only when the cue's jump is followed to
    // collect the answers.
    EXPECT_EQ(Messages(), std::vector<std::string>{"TGameDialog.JumpToNextDialog fault - label "
                                                   "not found: \"X\". Check script TEST [mhl]"});
    ResetErrorRouter();
    EXPECT_FALSE(GameDialog()->JumpToNextDialog("Y"));
    EXPECT_EQ(Messages(), std::vector<std::string>{"TGameDialog.JumpToNextDialog fault - label "
                                                   "not found: \"Y\". Check script TEST [mhl]"});
}

TEST_F(DialogTest, BadIncludesAreFatal) {
    ASSERT_EQ(Load(std::string(kHead) + "<DIALOG INCLUDES=\"a=nopoint,b=bad.1,c=bad.2\">\n"), 0);
    // "a=nopoint" has no point between group and id. For group "bad" getPersFace returns two parts
    // where three are needed, so b and c fail as well; the second message quotes the list from b
    // on, the third only c.
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{
                  "function TGameDialog.LoadDialog fault - wrong NPC data in script d.txt. Check "
                  "tag \"<dialog includes=...\" [mhl]",
                  "function TGameDialog.LoadDialog fault: invalid NPC data or \"getPersFace\" "
                  "fault - b=bad.1,c=bad.2 [mhl]",
                  "function TGameDialog.LoadDialog fault: invalid NPC data -c=bad.2 [mhl]"}));
    EXPECT_TRUE(GameDialog()->NPCs().empty());
}

TEST_F(DialogTest, TheReaderHoldsItsLimits) {
    std::string includes, answers;
    // 22 speakers and 22 answers are one more than the 21 of each that are kept. The entries read
    // "n1=x.1,n2=x.2" and so on.
    for (int i = 1; i <= 22; ++i) {
        includes +=
            (i > 1 ? "," : "") + std::string("n") + std::to_string(i) + "=x." + std::to_string(i);
        answers += "<CUE>a" + std::to_string(i) + "\n";
    }
    ASSERT_EQ(Load(std::string(kHead) + "<DIALOG INCLUDES=\"" + includes + "\">\n<LEVEL>\n" +
                   answers + "</LEVEL>\n"),
              0);
    EXPECT_EQ(GameDialog()->NPCs().size(), 21u);
    EXPECT_EQ(GameDialog()->GetData().count, 21);
    // Index 20 is the last one kept and holds a21, so it is the surplus at the end that is
    // dropped, without failing the load.
    EXPECT_EQ(GameDialog()->GetData().answers[20].text, "a21");
    // Nine attributes: the ninth is not read.
    ASSERT_EQ(Load(std::string(kHead) +
                   "<DIALOG>\n<LEVEL>\n"
                   "<CUE A1=\"1\" A2=\"2\" A3=\"3\" A4=\"4\" A5=\"5\" A6=\"6\" A7=\"7\" "
                   "LABEL=\"in\" TYPE=\"out\">x\n</LEVEL>\n"),
              0);
    const TDialogElement& cue = *GameDialog()->Levels().children[0]->children[0];
    // A1 to A7 are unknown but still use up places: LABEL is the eighth attribute and is read,
    // TYPE is the ninth and stays empty.
    EXPECT_EQ(cue.label, "IN");
    EXPECT_EQ(cue.TYPE, "");
    // Levels nested far deeper than any stack: read, walked and freed.
    std::string deep;
    // None of these 100000 levels is closed. Reading, searching or freeing them by recursion would
    // need a stack frame or more for each one, so each of these has to work with a loop.
    for (int i = 0; i < 100000; ++i)
        deep += "<CUE>c<LEVEL>";
    ASSERT_EQ(Load(std::string(kHead) + "<DIALOG>\n<LEVEL>\n" + deep + "\n"), 0);
    EXPECT_EQ(Answers(), "c|");
    // The label does not exist, so the search has to go through the whole nested tree before it
    // fails.
    EXPECT_FALSE(GameDialog()->JumpToNextDialog("nowhere"));
    // Loading another dialogue replaces the deep tree, which makes its freeing part of this test.
    EXPECT_EQ(Load(std::string(kHead) + "<DIALOG>\n"), 0);
}

TEST_F(DialogTest, AScriptThatLoadsAnotherDialogueEndsTheWalk) {
    Dialog("next.txt", std::string(kHead) + "<DIALOG>\n<LEVEL>\n<CUE>second\n</LEVEL>\n");
    ASSERT_EQ(Load(std::string(kHead) +
                   "<DIALOG INCLUDES=\"npc\">\n"
                   "<LEVEL AUTH=\"npc\">\n"
                   "<CUE JUMP=\"p\">first\n"
                   "</LEVEL>\n"
                   "<LEVEL LABEL=\"p\">\n"
                   "<CUE>go<SCRIPT TYPE=\"ACTION\">engine_LoadDialog('next.txt','g','1')"
                   "</SCRIPT><SCRIPT TYPE=\"ACTION\">after = 1</SCRIPT>\n"
                   "<CUE>stay\n"
                   "</LEVEL>\n"),
              0);
    EXPECT_EQ(Answers(), "go|stay|");
    // The action loads next.txt while the choice is still being worked on. The cue and its
    // remaining scripts belong to the replaced dialogue, so the walk has to stop and returns
    // false.
    EXPECT_FALSE(GameDialog()->ChooseAnswer(0));
    EXPECT_EQ(Get("after"), "");
    // The state is that of the new dialogue. Its level has no AUTH, so "second" is offered as an
    // answer and the cue stays empty.
    EXPECT_EQ(Answers(), "second|");
    EXPECT_EQ(GameDialog()->GetData().cue, "");
}

TEST_F(DialogTest, GetDialogRefusesWhatIsNoAnswerNumber) {
    ASSERT_EQ(Load(std::string(kHead) + "<DIALOG>\n<LEVEL>\n<CUE>a\n</LEVEL>\n"), 0);
    // A text, a fraction and nil are refused, and so is -1, although -2 is let through below.
    for (const char* arg : {"'x'", "-1", "1.5", "nil"}) {
        ResetErrorRouter();
        EXPECT_EQ(GetDialog(arg), "") << arg;
        // The report shows the argument as text: 'x' loses its quotes, nil becomes empty and the
        // numbers appear as written.
        const std::string shown = std::string(arg) == "nil"   ? ""
                                  : std::string(arg) == "'x'" ? "x"
                                                              : arg;
        EXPECT_EQ(Messages(), std::vector<std::string>{"engine_GetDialog fault - wrong param: " +
                                                       shown + " [m]"})
            << arg;
    }
    // Any other number below 1 reports the state without choosing.
    EXPECT_EQ(GetDialog("-2"), "NPCName=^NPCDuty=^NPCHead=^NPCCue=^Answer_1=a^");
}

} // namespace
