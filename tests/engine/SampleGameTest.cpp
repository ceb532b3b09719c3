// The sample game in the running core: its own scripts, models and textures
// (as the build makes them in data/), its frames drawn on the headless device.
// The frame's render list is read from the render engine root itself.
#include <filesystem>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_Tools.h"
#include "platform/win/Files.h"
#include "render/RE_Engine.h"
#include "render/RE_PostProcess.h"
#include "world/WE_Environment.h"
#include "world/WE_Planet.h"
#include "world/WE_Stars.h"

namespace {

class SampleGameTest : public GameFixture {
protected:
    // The sample's data folder beside a settings record, then a few frames.
    void StartSample() {
        ASSERT_TRUE(WriteConfigRecord(dir.File("config.bin"), config));
        std::filesystem::copy(std::string(ZORV_SOURCE_DIR) + "/data", dir.Path() + "data",
                              std::filesystem::copy_options::recursive);
        // The sample's program settings, which turn the logs on.
        std::filesystem::copy(dir.Path() + "data/program/zorv_extra.ini",
                              dir.File("zorv_extra.ini"));
        ResetPostProcessForTests();
        core = new TCore();
        SetCore(core);
        core->Init();
        DeskTop()->SetMode(dmGame);
        for (int i = 0; i < 5; ++i) {
            clock.Advance(16);
            core->Frame();
        }
    }

    // What the frame's render list holds of the scene, in its order, each run
    // of entries of one kind named once: the environment's render states
    // ("environment"), the star field, the planet, the environment's own draw
    // ("sky") and any ship unit.
    static std::vector<std::string> SceneInList() {
        TEnvironmentClass* env = nullptr;
        RE_GetEnvironment(env);
        Engine()->BuildRenderList();
        std::vector<std::string> seen;
        auto note = [&seen](const std::string& s) {
            if (seen.empty() || seen.back() != s) seen.push_back(s);
        };
        for (ManagedObjectClass* slot : Engine()->GetRenderList()) {
            const auto* e = slot->GetDataAs<RenderListUnitClass>();
            if (e->Unit == env && e->Kind == 8)
                note("environment");
            else if (e->Unit == env && e->Kind == 1)
                note("sky");
            else if (dynamic_cast<TStarsClass*>(e->Unit) && e->Kind == 1)
                note("stars");
            else if (dynamic_cast<PlanetClass*>(e->Unit) && e->Kind == 1)
                note("planet");
            else if (e->Unit && e->Unit->ClassType().name == std::string("ShipClass"))
                note("ship");
        }
        Engine()->RunRenderList();
        return seen;
    }

    TBaseRenderUnit* Planet() {
        const std::string ref = script_GetVar("game.planet");
        return dynamic_cast<TBaseRenderUnit*>(
            ObjectRegistry::Resolve(static_cast<uint32_t>(std::stoul(ref)), "test"));
    }
};

TEST_F(SampleGameTest, FrameListsTheEnvironmentStarFieldAndPlanetWithoutAReport) {
    StartSample();
    // Layer 1's second pass under the environment's states: the star field and
    // the planet's pass-2 part; then its first pass: the sky around the planet.
    EXPECT_EQ(SceneInList(),
              (std::vector<std::string>{"environment", "stars", "planet", "sky", "planet"}));
    EXPECT_TRUE(testsupport::ReportLines().empty());
    ASSERT_TRUE(platform::FileExists(dir.File("logs/errlog.txt")));
    EXPECT_EQ(testsupport::ReadFile(dir.File("logs/errlog.txt")), "");
    EXPECT_EQ(testsupport::ReadFile(dir.File("logs/luatlog.txt")), "");
    EXPECT_TRUE(endCodes.empty());
}

// The list check tells a scene without its planet or its star field.
TEST_F(SampleGameTest, ListWithoutPlanetOrStarFieldIsTold) {
    StartSample();
    TEnvironmentClass* env = nullptr;
    ASSERT_TRUE(RE_GetEnvironment(env));
    Planet()->Kill();
    clock.Advance(16);
    core->Frame();
    EXPECT_EQ(SceneInList(), (std::vector<std::string>{"environment", "stars", "sky"}));
    env->FindChildBRU("stars")->Kill();
    clock.Advance(16);
    core->Frame();
    EXPECT_EQ(SceneInList(), (std::vector<std::string>{"environment", "sky"}));
}

} // namespace
