// A display device for render tests: the headless backend from its start, a
// headless window of 800 x 600, a windowed settings record for the headless
// adapter, the manual clock and the recording error router. MakeDevice runs
// the engine's own device creation.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ConfigRecord.h"
#include "core/Errors.h"
#include "platform/d3d9/D3D9Headless.h"
#include "platform/win/Backend.h"
#include "platform/win/Clock.h"
#include "platform/win/Window.h"
#include "render/RE_D3DRoutine.h"
#include "support/TestSupport.h"

class DeviceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        D3DRoutineClass::FinalizeDevices();
        platform::d3d9::ResetHeadless();
        platform::SetClock(&clock);
        platform::ClearMessageBoxes();
        ResetErrorRouter();
        ErrorHooks() = ErrorRouterHooks{};
        ASSERT_TRUE(window->Create({"zorv", "test", platform::WS_POPUP, 0, 0, 0, 800, 600, {}}));
        g_Config = TConfigRecord{};
        g_Config.SetU32(TConfigRecord::kDeviceType, 1);
        g_Config.SetU32(TConfigRecord::kWidth, 1024);
        g_Config.SetU32(TConfigRecord::kHeight, 768);
        g_Config.SetU32(TConfigRecord::kRefreshRate, 60);
        g_Config.SetU32(TConfigRecord::kFormat, 22);
        g_Config.SetU32(TConfigRecord::kDepthFormat, 75);
        SetDescription("Headless display adapter");
    }
    void TearDown() override {
        D3DRoutineClass::FinalizeDevices();
        platform::d3d9::ResetHeadless();
        platform::SetClock(nullptr);
        ResetErrorRouter();
    }

    void SetDescription(const std::string& text) {
        std::memset(&g_Config.bytes[TConfigRecord::kAdapterDescription], 0,
                    TConfigRecord::kDescriptionSize);
        std::memcpy(&g_Config.bytes[TConfigRecord::kAdapterDescription], text.data(), text.size());
    }
    // The engine's device creation; the call log starts empty after it.
    void MakeDevice() {
        ASSERT_TRUE(D3DRoutineClass::RE_InitDevices(window.get()));
        ASSERT_TRUE(d3dd);
        platform::d3d9::ClearCallLog();
    }
    // On a new device with a reset cache, the calls each of `steps` sends.
    std::vector<std::vector<std::string>>
    CallsOfSteps(const std::vector<std::function<void()>>& steps) {
        D3DRoutineClass::FinalizeDevices();
        MakeDevice();
        std::vector<std::vector<std::string>> out;
        for (const std::function<void()>& f : steps) {
            platform::d3d9::ClearCallLog();
            f();
            out.push_back(Calls());
        }
        return out;
    }
    const platform::d3d9::DeviceState& State() { return *platform::d3d9::StateOf(d3dd.Get()); }
    std::vector<std::string> Calls() { return platform::d3d9::CallTexts(); }
    // The calls of the given names, in order.
    std::vector<std::string> CallsOf(std::initializer_list<const char*> names) {
        std::vector<std::string> out;
        for (const std::string& c : Calls()) {
            const std::string n = c.substr(0, c.find('('));
            if (std::find(names.begin(), names.end(), n) != names.end()) out.push_back(c);
        }
        return out;
    }
    std::vector<std::string> Reports() { return testsupport::ReportLines(); }
    static std::string Id(const ID3D9Unknown* p) { return "#" + std::to_string(p->UniqueId()); }

    platform::ManualClock clock;
    // Headless in the unit runs; on a display the OpenGL backend's window.
    std::unique_ptr<platform::MainWindow> window = platform::NewMainWindow();
};
