// A fresh Lua machine with the game side's Lua functions over a scratch
// folder that is also the working folder, and a dialogue holder whose folder
// is its "Dialogs/".
#pragma once
#include <optional>
#include <string>

#include "core/LuaTestFixture.h"
#include "core/Routines.h"
#include "game/ge_Dialog.h"
#include "game/ge_LuaFunctions.h"
#include "platform/win/Files.h"

class GameLuaFixture : public LuaFixture {
protected:
    void SetUp() override {
        const auto before = ProvidedLuaFunctions();
        RegisterGameLuaFunctions();
        LuaFixture::SetUp();
        saved = before;
        cwd.emplace(dir.Path());
        CreateGameDialog();
        GameDialog()->SetDir(dir.Path() + "Dialogs/");
        platform::ForceDirectories(dir.Path() + "Dialogs");
        platform::ForceDirectories(dir.Path() + "logs");
    }
    void TearDown() override {
        cwd.reset();
        LuaFixture::TearDown();
    }
    // A file of the dialogue folder; its text is written as engine text.
    void Dialog(const std::string& name, const std::string& utf8) {
        testsupport::WriteFile(dir.Path() + "Dialogs/" + name, Cp(utf8.c_str()));
    }
    std::string GetDialog(const std::string& arg) { return Get("engine_GetDialog(" + arg + ")"); }

    std::optional<testsupport::WorkingFolder> cwd;
};
