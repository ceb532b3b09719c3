/*
 * Starts the core on a generated script, then lets tests tick it, run Lua in it and read back what
 * the scripts recorded and the engine reported.
 */
#include "GameTestFixture.h"

#include "core/BaseGameObject.h"
#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/eClasses.h"
#include "core/engine/Core.h"
#include "support/TestSupport.h"

void GameTest::SetUp() {
    GameFixture::SetUp();
    const std::string src = ZORV_SOURCE_DIR;
    // The global is assigned before dofile runs, so game.lua can already read it; LuaQuote turns
    // each path into a Lua string.
    script = "engineScript = " + LuaQuote(src + "/data/scripts/engine.lua") + "\ndofile(" +
             LuaQuote(src + "/tests/game/scripts/game.lua") + ")\n";
    StartCore();
    ASSERT_TRUE(endCodes.empty()) << "the game did not start";
    ResetErrorRouter();
    ClearCalls();
}

void GameTest::Tick(int n, float ms) {
    for (int i = 0; i < n; ++i) {
        core->SetFrameTime(ms);
        core->Tick();
    }
}

void GameTest::Run(const std::string& command) {
    LuaMachine()->RunCommand(command);
}

std::vector<std::string> GameTest::Calls() {
    return script_GetList("callList()");
}

void GameTest::ClearCalls() {
    Run("calls = {}");
}

std::vector<std::string> GameTest::Reports() {
    return testsupport::ReportLines();
}

TBaseGameObject* GameTest::Node(const std::string& path) {
    return FindByPathOrNil(path);
}

bool GameTest::GoneOrDeleted(uint32_t ref) {
    // A number that now finds an object of another class also counts as gone, because the cast
    // gives nil.
    auto* live = dynamic_cast<TBaseGameObject*>(ObjectRegistry::Find(ref));
    return !live || live->Deleted();
}
