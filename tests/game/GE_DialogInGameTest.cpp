/*
 * Loads one small dialogue through the script functions of the game fixture, with the answers of
 * the game's scripts set beforehand, and checks both the calls made to those scripts and the text
 * the dialogue returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameTestFixture.h"
#include "core/Routines.h"
#include "game/ge_Dialog.h"
#include "platform/win/Files.h"
#include "support/TestSupport.h"

namespace {

// The running game's dialogue holder reads from the data folder's "Dialogs/"
// and asks the game scripts for the speaker and the cue's variable.
TEST_F(GameTest, ADialogueAsksTheGameScriptsForItsSpeakerAndVariables) {
    ASSERT_NE(GameDialog(), nullptr);
    const std::string folder = GameDialog()->Dir();
    EXPECT_EQ(folder.substr(folder.size() - 8), "Dialogs/");
    platform::ForceDirectories(folder);
    testsupport::WriteFile(folder + "talk.txt", "<HEAD NAME=\"talk\">\n"
                                                "<DIALOG INCLUDES=\"npc\">\n"
                                                "<LEVEL AUTH=\"npc\">\n"
                                                "<CUE>Hi [who]\n"
                                                "</LEVEL>\n");
    // The first answer holds name, picture and duty divided by "^"; the state gives them back as
    // NPCName, NPCHead and NPCDuty. "Ann" takes the place of [who], so the cue reads "Hi Ann".
    Run("answers.getPersFace = 'Bob^face.tga^pilot' answers.DialogVar = 'Ann'");
    Run("engine_LoadDialog('talk.txt', 'crew', 3) t = engine_GetDialog(0)");
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"getPersFace(\"crew\",\"3\")", "DialogVar(\"who\")"}));
    EXPECT_EQ(Lua("t"), Cp("NPCName=Bob^NPCDuty=pilot^NPCHead=face.tga^NPCCue=Hi Ann^"
                           "Answer_1=Конец диалога.^"));
    EXPECT_TRUE(Reports().empty());
}

} // namespace
