// A fresh Lua machine per test over a scratch folder: the manual clock, the
// logs on in the scratch folder, the recording error router, and the handlers
// provided by other subsystems saved and restored around the test.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "platform/win/Clock.h"
#include "support/TestSupport.h"

class LuaFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetClock(&clock);
        ResetErrorRouter();
        g_LogFolder = dir.Path() + "logs/";
        g_LogEnable = true;
        saved = ProvidedLuaFunctions();
        LUA_Init();
        L = LuaMachine()->State();
    }
    void TearDown() override {
        LUA_Done();
        SetProvidedLuaFunctions(saved);
        platform::SetClock(nullptr);
        g_LogEnable = false;
        g_LogFolder.clear();
        ResetErrorRouter();
    }
    void Run(const std::string& text) { LuaMachine()->RunCommand(text); }
    std::string Get(const std::string& expr) { return script_GetVar(expr); }
    // The lines of a log file without their time ("hh:mm:ss: ").
    std::vector<std::string> LogLines(const char* file) {
        const std::string text = testsupport::ReadFile(dir.Path() + "logs/" + file);
        std::vector<std::string> out;
        for (size_t p = 0, q; (q = text.find("\r\n", p)) != std::string::npos; p = q + 2)
            out.push_back(text.substr(p, q - p).substr(std::min<size_t>(10, q - p)));
        return out;
    }
    std::vector<std::string> Messages() { return testsupport::ReportLines(); }

    testsupport::ScratchDir dir;
    platform::ManualClock clock;
    std::vector<ProvidedLuaFunction> saved;
    lua_State* L = nullptr;
};
