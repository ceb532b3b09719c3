// A small game folder for running the core in-process: a program folder that
// is also the working folder, a settings record, a start-up script that
// records what the engine calls, the manual clock, and an end-of-process
// handler that records the request and returns.
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/engine/Core.h"
#include "game/ge_Env.h"
#include "platform/win/Clock.h"
#include "setup/ConfigRecordFile.h"
#include "support/TestSupport.h"

// Records every physics step it is given.
struct PhysRecorder : IPhysicsTickable {
    std::vector<float> steps;
    void PhysTick(float ms) override { steps.push_back(ms); }
};

class BaseAIUnitClass;
class TBaseGameSceneObject;
class TBaseRenderUnit;
class TGameObjectParam;
class TGameObjectParams;

// A ship in "obj" with its mesh entry (physics ranges and parameters), a
// render unit, the physics unit built from them and its thirteen gauges ticking.
struct TestShip {
    TBaseGameSceneObject* obj;
    TBaseRenderUnit* bru;
    BaseAIUnitClass* bpu;
    TGameObjectParams* params;

    explicit TestShip(const std::string& name);
    TestShip(const TestShip&) = delete;
    TestShip& operator=(const TestShip&) = delete;
    ~TestShip();
    TGameObjectParam* Gauge(const char* name, float max, float cur, float speed);
};

class GameFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the files of the folder; tests change `config`, `script` or
    // `extraIni` before calling it, or call it and then add their own.
    void WriteGameFolder();
    // WriteGameFolder, a new core, Init.
    TCore* StartCore();
    // The script global as text (through the engine's value reader).
    std::string Lua(const std::string& expr);

    testsupport::ScratchDir dir;
    std::optional<testsupport::WorkingFolder> cwd;
    platform::ManualClock clock;
    std::vector<int> endCodes;
    ConfigRecordFields config;
    std::string script;
    std::string extraIni;
    TCore* core = nullptr;
    PhysRecorder phys;
};
