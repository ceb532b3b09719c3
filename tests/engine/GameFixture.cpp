#include "GameFixture.h"

#include <unistd.h>

#include "core/Errors.h"
#include "core/GameObjectParams.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/VarManager.h"
#include "game/ge_SceneObject.h"
#include "interface/IE_TextLayer.h"
#include "interface/IE_ViewPortList.h"
#include "physics/PE_BaseAIUnit.h"
#include "physics/PE_PhConfig.h"
#include "platform/d3d9/D3D9Headless.h"
#include "platform/win/Files.h"
#include "platform/win/Fonts.h"
#include "platform/win/Process.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Engine.h"
#include "render/RE_Nozzles.h"
#include "render/RE_PostProcess.h"
#include "sound/SE_SoundEngine.h"
#include "world/WE_Location.h"

namespace {
const char* kScript = R"(
calls = {}
function note(s) calls[#calls + 1] = s end
function GetGameTable(name) return "" end
function length(t) return #t end
function saveData(path, file) end
function loadData(path, file) end
function setHook(p, c) end
function emptyHook() end
ticks = {}
function beh_Init() note("beh_Init") end
function obj_Tick(ms) ticks[#ticks + 1] = ms end
iProfiles = { Save = function() note("Save") end }
iRootMenu = {}
iDesktop = {}
iLoading = { Open = function(t) iLoading.args = t end }
iConsole = { AddLine = function(s) end }
)";
} // namespace

void GameFixture::SetUp() {
    cwd.emplace(dir.Path());
    platform::SetProgramFolder(dir.Path());
    platform::SetClock(&clock);
    platform::SetCommandLine(std::vector<std::string>{"zorv"});
    platform::SetEndProcessHandler([this](int code) { endCodes.push_back(code); });
    ResetEnded();
    ResetErrorRouter();
    ResetVarLists();
    g_LogEnable = false;
    g_MemLogEnable = false;
    g_GameTimeScale = 1.0f;
    // A game makes its post-processing manager once, as a new process does,
    // so each test, and each start in StartCore, begins without the one an
    // earlier game made.
    ResetPostProcessForTests();
    Env().ResetForTests();
    // The effect templates of an earlier game went with its render engine.
    FXTemplates().clear();
    NozzleJetTemplates().clear();
    // The desktop's text layer needs its face; box glyphs stand in for the file.
    platform::SyntheticFonts fonts;
    fonts.faces = {{"Verdana", 64, platform::kSystemCharSet, "", ""}};
    fonts.otherGlyphs = {9, 255, 0};
    platform::SetFontBackend(platform::MakeSyntheticBackend(fonts));
    config.adapterDescription = "Test adapter";
    script = kScript;
    extraIni = "";
}

void GameFixture::TearDown() {
    if (core) {
        // A game that ends without the shutdown still has the sound thread
        // refilling its streams; it stops before the buffers and the clock
        // it reads go away.
        if (SoundEngine()) SoundEngine()->Done();
        // The views of models outlive the core in this process: they go
        // while their render units still live, as a new process has none.
        ViewPortList().Clear();
        SetCore(nullptr);
        core->Free();
    }
    Env().RemovePhysics(&phys);
    platform::SetEndProcessHandler(nullptr);
    FreeInterfaceText();
    platform::SetFontBackend(nullptr);
    platform::SetClock(nullptr);
    ErrorHooks() = ErrorRouterHooks{};
    // A process ends with its render engine and its planet system; the next
    // game in this one starts without them, as a new process does, so that
    // nothing of this game's scene is found there.
    if (PlanetSystemHolder()) PlanetSystemHolder()->DestroyPlanetSystem();
    if (Engine()) Engine()->Free();
    DestroyManager().Process();
    // Each game starts without a display device, as a new process does.
    D3DRoutineClass::FinalizeDevices();
    platform::d3d9::ResetHeadless();
    LUA_Done();
    cwd.reset();
}

void GameFixture::WriteGameFolder() {
    ASSERT_TRUE(WriteConfigRecord(dir.File("config.bin"), config));
    ASSERT_TRUE(platform::ForceDirectories(dir.Path() + "data/scripts"));
    testsupport::WriteFile(dir.File("data/scripts/main.lua"), script);
    testsupport::WriteFile(dir.File("data/scripts/default.ini"), "path.data=data/\n");
    if (!extraIni.empty()) testsupport::WriteFile(dir.File("zorv_extra.ini"), extraIni);
}

TCore* GameFixture::StartCore() {
    WriteGameFolder();
    ResetPostProcessForTests();
    core = new TCore();
    SetCore(core);
    core->Init();
    Env().AddPhysics(&phys);
    return core;
}

std::string GameFixture::Lua(const std::string& expr) {
    return script_GetVar(expr);
}

namespace {
void Range(TBaseGameObject* minmax, const char* name, float lo, float hi) {
    auto* r = minmax->Get(name);
    static_cast<TGameObjectSubParam*>(r->Get("min"))->setValue(lo);
    static_cast<TGameObjectSubParam*>(r->Get("max"))->setValue(hi);
}
} // namespace

TestShip::TestShip(const std::string& name) {
    auto* mesh = new TBaseGameObjectList(name + "_mesh", FindByPath("mesh"));
    auto* minmax = new TGameMinMaxPhysicParams("minmax_ph_param", mesh);
    Range(minmax, "maxVelocity", 100, 600);
    Range(minmax, "accelerateTime", 2, 12);
    Range(minmax, "rotateVelocity", 30, 130);
    Range(minmax, "rollAngle", 10, 50);
    Range(minmax, "rollForceMultiply", 1, 3);
    Range(minmax, "rollFading", 4, 2);
    Range(minmax, "rotateMass", 0.5f, 0.1f);
    auto* physic = new TBaseGameObjectList("physic_params", mesh);
    (new TGameObjectSubParam("ph_MaxVelocity", physic))->setValue(200);
    (new TGameObjectSubParam("ph_AccelerateTime", physic))->setValue(4);
    obj = new TBaseGameSceneObject(name, FindByPath("obj"));
    (new TGameObjectLinkParam("mesh", obj, FindByPath("mesh")))->setValue(mesh);
    bru = new TBaseRenderUnit();
    PhConfigObjClass* config = PhConfigObjClass::Create(obj, 30);
    bpu = BaseAIUnitClass::Init(bru, config);
    config->Free();
    obj->SetBRUHex(bru);
    params = new TGameObjectParams("param", obj);
    params->SetupTicks();
}

TGameObjectParam* TestShip::Gauge(const char* name, float max, float cur, float speed) {
    auto* g = static_cast<TGameObjectParam*>(params->Get(name));
    g->Max()->setValue(max);
    g->Cur()->setValue(cur);
    g->Speed()->setValue(speed);
    return g;
}

TestShip::~TestShip() {
    bpu->Free();
    bru->Free();
}
