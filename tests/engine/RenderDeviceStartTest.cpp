// The display device at start-up: made from the settings record in the stage
// "RE_Initialization", and when no device can be made the settings program
// is started and the game ends.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "GameFixture.h"
#include "core/Errors.h"
#include "platform/d3d9/D3D9Headless.h"
#include "platform/win/Files.h"
#include "platform/win/Window.h"
#include "render/RE_Engine.h"

using namespace platform::d3d9;

namespace {

// A settings program that leaves a marker file when it runs.
std::string InstallSetup(const testsupport::ScratchDir& dir) {
    const std::string marker = dir.File("setup-ran");
    testsupport::WriteFile(dir.File("setup"), "#!/bin/sh\ntouch '" + marker + "'\n");
    chmod(dir.File("setup").c_str(), 0755);
    return marker;
}

bool Appears(const std::string& path) {
    for (int i = 0; i < 200 && !platform::FileExists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return platform::FileExists(path);
}

std::vector<std::string> CreateDeviceFlags() {
    std::vector<std::string> out;
    for (const CallRecord& c : CallsNamed("CreateDevice"))
        out.push_back(c.args.substr(c.args.find("0x"), 4));
    return out;
}

} // namespace

TEST_F(GameFixture, TheDeviceIsMadeForTheMainWindowAndTheFrameDrawsOnIt) {
    StartCore();
    ASSERT_TRUE(endCodes.empty());
    ASSERT_TRUE(d3dd);
    EXPECT_EQ(CreateDeviceFlags(), std::vector<std::string>{"0x44"});
    EXPECT_EQ(StateOf(d3dd.Get())->presentParams.hDeviceWindow, core->MainWindow());

    ClearCallLog();
    clock.Advance(16);
    core->Frame();
    const std::vector<std::string> calls = CallTexts();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), "BeginScene()");
    EXPECT_EQ(calls[calls.size() - 2], "EndScene()");
    EXPECT_EQ(calls.back(), "Present(null, null)");
    EXPECT_EQ(StateOf(d3dd.Get())->framesPresented, 1u);
}

TEST_F(GameFixture, NoDeviceWithAnyBehaviourStartsTheSettingsProgram) {
    config.adapterDescription = "Headless display adapter";
    const std::string marker = InstallSetup(dir);
    platform::ClearMessageBoxes();
    FailNextCall("CreateDevice", D3DERR_NOTAVAILABLE, 3);
    StartCore();
    EXPECT_EQ(CreateDeviceFlags(), (std::vector<std::string>{"0x44", "0x84", "0x24"}));
    EXPECT_FALSE(d3dd);
    ASSERT_EQ(platform::MessageBoxes().size(), 1u);
    EXPECT_EQ(platform::MessageBoxes()[0].text,
              "d3d.CreateDevice failed(Headless display adapter)");
    EXPECT_EQ(platform::MessageBoxes()[0].caption, "error");
    EXPECT_EQ(endCodes, std::vector<int>{0});
    EXPECT_TRUE(Appears(marker));
    // The game ended there: the later stages did not run.
    EXPECT_EQ(Lua("calls[1]"), "");
}

TEST_F(GameFixture, AFullScreenModeTheAdapterLacksStartsTheSettingsProgram) {
    config.fullScreen = true;
    config.width = 1600;
    config.height = 1200;
    const std::string marker = InstallSetup(dir);
    platform::ClearMessageBoxes();
    StartCore();
    // The check passes (the format is shown), the mode is not: no device.
    EXPECT_FALSE(d3dd);
    ASSERT_EQ(platform::MessageBoxes().size(), 1u);
    EXPECT_EQ(platform::MessageBoxes()[0].text.rfind("d3d.CreateDevice failed(", 0), 0u);
    EXPECT_EQ(endCodes, std::vector<int>{0});
    EXPECT_TRUE(Appears(marker));
}
