#include "core/engine/Core.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "camera/CA_CameraAdapter.h"
#include "camera/CA_CameraLuaFunctions.h"
#include "camera/CA_CameraPlayer.h"
#include "camera/CA_GameCamera.h"
#include "core/AsyncObjects.h"
#include "core/ConfigRecord.h"
#include "core/CoreControl.h"
#include "core/ErrorReport.h"
#include "core/Errors.h"
#include "core/GameIniTable.h"
#include "core/GameSystem.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/ObjManagersManager.h"
#include "core/Paths.h"
#include "core/Routines.h"
#include "core/SpecialLists.h"
#include "core/Statistics.h"
#include "core/TimerSystem.h"
#include "core/VarManager.h"
#include "effects/FX_Base.h"
#include "game/ge_Env.h"
#include "game/ge_LuaFunctions.h"
#include "interface/IE_Console.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_InputDevices.h"
#include "interface/IE_Serv.h"
#include "interface/IE_Tools.h"
#include "physics/PE_LuaFunctions.h"
#include "platform/win/Backend.h"
#include "platform/win/Clock.h"
#include "platform/win/Files.h"
#include "platform/win/Fonts.h"
#include "platform/win/Memory.h"
#include "platform/win/Process.h"
#include "platform/win/Text.h"
#include "render/RE_BSpheres.h"
#include "render/RE_Capture.h"
#include "render/RE_Engine.h"
#include "render/RE_FrameCounter.h"
#include "render/RE_LuaFunctions.h"
#include "render/RE_Math.h"
#include "render/RE_PostLua.h"
#include "render/RE_RenderPause.h"
#include "render/RE_Ship.h"
#include "render/RE_Viewport.h"
#include "sound/SE_LuaFunctions.h"
#include "sound/SE_SoundEngine.h"
#include "world/WE_Location.h"
#include "world/WE_LuaFunctions.h"

ZORV_DEFINE_CLASS(TCore, TEngineObject)

bool g_WindowActive = false;
std::string g_FontPath;
bool g_FontAdded = false;
float g_InterfaceScaleX = 1.0f, g_InterfaceScaleY = 1.0f;
bool g_LowPolyDebug = false;

namespace {
TCore* core = nullptr;
bool ended = false;
// Set by SIGTERM and SIGINT; the main loop answers it as a closed window.
volatile std::sig_atomic_t closeRequested = 0;

void OnCloseSignal(int) {
    closeRequested = 1;
}
} // namespace

void InstallCloseSignalHandlers() {
    struct sigaction sa {};
    sa.sa_handler = OnCloseSignal;
    sigemptyset(&sa.sa_mask);
    // A closed terminal (SIGHUP) ends the game the same orderly way.
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &sa, nullptr);
}

TCore* Core() {
    return core;
}
void SetCore(TCore* c) {
    core = c;
}
bool Ended() {
    return ended;
}
void ResetEnded() {
    ended = false;
}

void EndGame(int code) {
    ended = true;
    platform::EndProcess(code);
}

std::string LastErrorText() {
    std::string text = std::strerror(errno);
    if (text.size() > 256) text.resize(256);
    return text;
}

TCore::TCore() {
    frameStamp_ = platform::Clock().PerformanceCounter();
}

namespace {
// A step of start-up whose faults stop at its own guard: a fault is reported
// fatally with the step's text, unless it was reported already (the game is
// then ending), so no exception leaves start-up.
template <class F> void StartupStep(const std::string& text, F&& body) {
    try {
        body();
    } catch (...) {
        if (!Ended()) ReportError(text, "mhl");
    }
}

// Runs the ending that a fatal report of another thread, or one made inside
// a lock, left pending; then whether the game is ending.
bool EndingNow() {
    RunPendingFatalReports();
    return Ended();
}

// An ini parameter's text, empty when a script has deleted the table.
std::string IniText(const char* name) {
    return GameIniTable() ? GameIniTable()->Text(name) : std::string();
}
} // namespace

std::string TCore::InstanceLockPath() {
    return platform::ProgramFolder() + "zorv.lock";
}

// A stage of start-up, bracketed by the memory probe.
template <class F> void TCore::Stage(const char* name, F&& body) {
    // A fatal report of another thread (the sound thread) ends start-up here.
    if (EndingNow()) return;
    const TMemProbe before = MemProbeStart();
    StartupStep(std::string("TCore.Init: ") + name + " AV", body);
    MemProbeLog(before, name);
}

namespace {
// The router and the crash report reach the parts above the core through these.
void InstallHooks() {
    ErrorHooks().releaseDisplay = [] { D3DRoutineClass::ReleaseDevice(); };
    ErrorHooks().shutdown = [] {
        if (Core()) Core()->Shutdown();
    };
    CoreShutdownHandler() = ErrorHooks().shutdown;
    ReportSources().buildVersion = [] {
        if (TiTools::GetBuildVersion() == "Unknow") TiTools::ReadBuildVersion();
        return TiTools::GetBuildVersion();
    };
    ReportSources().luaLevel = [](int level, std::string lines[6]) {
        return GetLuaStackInfo(level, lines);
    };
    PlayerSubsystemSource() = [] {
        TBaseGameObject* sub = Player() ? Player()->Find("subsystem") : nullptr;
        return sub ? sub->stringValue() : std::string();
    };
    CameraPauseQuery() = [] {
        TDeskTop* d = DeskTop();
        return d && d->Paused();
    };
    // Units ask for the render pause on every tick and draw: the desktop
    // pushes it when it changes instead.
    RenderPauseSource() = nullptr;
    PushDeskTopPause(true);
    RenderDesktopModeSource() = [] {
        TDeskTop* d = DeskTop();
        return d ? int(d->Mode()) : -1;
    };
    CameraConsoleOutput() = [](const std::string& line) { TConsole::AddLine(line); };
    WorldConsoleOutput() = [](const std::string& line) { TConsole::AddLine(line); };
}
} // namespace

void TCore::Init() {
    InstallHooks();
    // The frame's walks visit tens of megabytes of scattered objects: each
    // large page of them takes one entry of the address translation caches
    // where small pages would take 512.
    platform::UseLargePagesForHeap();

    // 1. The font beside the program.
    g_FontPath = platform::ProgramFolder() + "verdana.ttf";
    g_FontAdded = platform::AddFontResource(g_FontPath);

    // 2. Interface start-up objects, the game camera, the sound core.
    CreateInterfaceObjects();
    CreateGameCamera();
    CreateSoundCore();

    // 3. The log folder, the plain logs, the buffered log. The single-instance
    // lock is taken here already: a second copy, which will end at the check
    // in CreateMainWindow, must leave the running game's logs alone.
    g_LogsOfAnotherRun =
        !instanceLock_.Acquire(InstanceLockPath()) && instanceLock_.Failure().empty();
    g_LogFolder = platform::ProgramFolder() + "logs/";
    platform::ForceDirectories(g_LogFolder);
    ClearLogFiles();
    PrepareCrashReport();
    CreateFlushManager();
    CreateLogProvider();

    // 4. The render-unit tick manager; the first frame stamp.
    CreateBRUTickMan(5000, "BRUTickMan", 1000);
    frameStamp_ = platform::Clock().PerformanceCounter();

    // 5. The pools of tree objects, then the root and its first lists.
    Stage("TObjManagersManager.Create", [] { CreateObjManagers(); });
    CreateGlobalObjects();
    TGlobalObjects* g = GlobalObjects();
    new tGameIniTable("ini", g);
    new TGameSystem("gameSystem", g);
    new TGameConstants("bal", g);
    new TGamePartsList("parts", g);

    // 6. The Lua machine, the console files, the extra ini file.
    RegisterSoundLuaFunctions();
    RegisterPostLuaFunctions();
    RegisterRenderLuaFunctions();
    RegisterPhysicsLuaFunctions();
    // The environment holder, with no planet system until a script creates one.
    Env();
    RegisterWorldLuaFunctions();
    PhysicsLuaHooks().consoleLine = [](const std::string& text) { TConsole::AddLine(text); };
    // The program's one random source is seeded here, once per run.
    MathRandom().seed(static_cast<uint32_t>(platform::Clock().PerformanceCounter()));
    InstallFrameCapture();
    RegisterCameraLuaFunctions();
    InstallCameraAdapterFactory();
    RegisterEffectsLuaFunctions();
    RegisterGameLuaFunctions();
    RegisterInputLuaFunctions();
    RegisterServLuaFunctions();
    RegisterToolsLuaFunctions();
    Stage("LUA_Init", [] { LUA_Init(); });
    TConsole::RunFile("data/scripts/default.ini");
    TConsole::RunFile("local.ini");
    ReadExtraIni();

    // 7. Paths, the dialogues, the settings record and what follows from it.
    Stage("InitPaths", [] { InitPaths(); });
    CreateGameDialog();
    GameDialog()->SetDir(DataPath() + "Dialogs/");
    LoadConfig();
    if (EndingNow()) return;
    TVarList& ini = VarList("ini");
    const int sound = ini.Get("sound").AsInt();
    if (sound != -1)
        g_Config.SetByte(TConfigRecord::kSound, static_cast<uint8_t>(sound));
    else
        ini.Put("sound", TVarValue::Int(g_Config.Byte(TConfigRecord::kSound)));
    g_InterfaceScaleX = static_cast<float>(g_Config.U32(TConfigRecord::kWidth)) / 1024.0f;
    g_InterfaceScaleY = static_cast<float>(g_Config.U32(TConfigRecord::kHeight)) / 768.0f;
    RenderInterfaceScale() = {g_InterfaceScaleX, g_InterfaceScaleY};
    g_LowPolyDebug = g_Config.Byte(TConfigRecord::kLowPolyDebug) != 0;
    ShowLowPoly() = g_LowPolyDebug;
    PrepareCrashReport(); // now with the settings record's video card and resolution
    BSphereShowLowpoly() = g_LowPolyDebug;
    StartupStep("TCore.Init: ini AV", [] {
        // The console files may have deleted the table.
        if (!GameIniTable()) return;
        GameIniTable()->SetText("nozzlesEnable",
                                g_Config.Byte(TConfigRecord::kShowNozzles) ? "1" : "0");
        GameIniTable()->SetText("showBSpheres",
                                g_Config.Byte(TConfigRecord::kShowBSpheres) ? "1" : "0");
    });
    if (EndingNow()) return;

    // 8. The main window, then the game camera.
    Stage("CreateMainWindow",
          [this] { CreateMainWindow(VarList("ini").Get("win.caption").AsText()); });
    if (EndingNow()) return;
    GameCamera()->Init();
    GameCamera()->SetControlFlags(1, 0);

    // 9. The render engine.
    Stage("RE_Initialization", [this] {
        const int64_t stamp = GetQPC();
        CreateEngine();
        if (!D3DRoutineClass::RE_InitDevices(window_.get())) {
            StartSetupAndEnd();
            return;
        }
        Engine()->InitPostProcess();
        CreateRenderManagers();
        InitEffects();
        Engine()->CreateDrawObjects();
        LogTimeSince("Init render engine time", LogProvider()->GetLog(), stamp);
    });
    if (EndingNow()) return;

    // 10. The desktop.
    CreateDeskTop();

    // 11. The remaining lists, then the input devices.
    Stage("GameVarInit", [g] {
        new TGameObjects("obj", g);
        new TBaseGameObjectList("fractions", g);
        new TBaseGameObjectList("items", g);
        TGameLists& l = GameLists();
        l.deleted = new tDeletedObjects("deleted", g);
        l.created = new tTickedObjects("created", g);
        l.created2 = new tTickedObjects("created2", g);
        l.packed = new TPackedObjects("packed", g);
        l.linked = new TGameLinkersManager("linked", g);
        new TGameScene("scene", g);
        new TGameTaskSequences("sequences", g);
        new TGameMeshTable("mesh", g);
        new TBaseGameObjectList("spaceobj", g);
        new TCameraPlayer("cameraPlayer", g);
        l.ticked = new tTickedObjects("ticked", g);
        new TGameTargetedObjects("targetedObjects", g);
        new TPlayerSettings("playerSettings", g);
        new TPlayer("player", g);
    });
    IE_InitDirectInputDevices(instance_, window_.get());

    // 12. The standard pools.
    Stage("goman.createStandartManagers", [] { ObjManagers()->createStandartManagers(); });

    // 13. The sound engine, or the silent one.
    Stage("SoundEngine", [this] {
        auto handler = [](const std::string& message) { TiTools::SoundError(message); };
        if (g_Config.Byte(TConfigRecord::kSound) != 0) {
            SetSoundEngine(std::make_unique<TSoundEngine>());
            SoundEngine()->SetMessageCallback(handler);
            SoundEngine()->Init(window_.get());
        } else {
            SetSoundEngine(std::make_unique<TSoundGag>());
            SoundEngine()->SetMessageCallback(handler);
        }
    });

    // 14. The start-up script; the desktop may draw from now on.
    Stage("script_Init", [] { script_Init(); });
    if (EndingNow()) return;
    DeskTop()->SetReadyToDraw(true);

    // 15.
    Stage("beh_Init()", [] { LuaMachine()->RunCommand("beh_Init()"); });
    if (EndingNow()) return;

    // 16. The ini table, the default profile, the desktop's controls.
    // The scripts may have deleted any of the nodes by now.
    StartupStep("TCore.Init: GameIniTable.LoadFromFile AV", [] {
        if (!GameIniTable()) return;
        GameIniTable()->LoadFromFile();
        GameIniTable()->ApplyCommandLine();
    });
    if (EndingNow()) return;
    StartupStep("TCore.Init: LoadDefProfile AV", [] {
        if (Player()) Player()->LoadDefProfile();
    });
    if (EndingNow()) return;
    DeskTop()->Upload();
    DeskTop()->PrepareAll();

    // 17. What the scripts are told.
    StartupStep("TCore.Init: RunStartupCommands AV", [this] { RunStartupCommands(); });
    if (EndingNow()) return;

    // 18. One tick, the console height, the end of the starting state.
    Tick();
    VarList("ie").Put("con.h", TVarValue::Single(100));
    TConsole::Start();
    DeskTop()->SetStarting(false);
}

void TCore::RunStartupCommands() {
    TLuaMachine* lua = LuaMachine();
    // The values come from settings files and the command line: each goes in
    // as a quoted Lua string, so none can change what the command does.
    if (platform::CommandLine().size() > 2) lua->RunCommand("iDesktop.DebugStart=1");
    lua->RunCommand("iProfiles.CurProfileId = " + LuaQuote(IniText("playerProfile")));
    lua->RunCommand("iRootMenu.BuildVersion = " + LuaQuote(TiTools::GetBuildVersion()));
    lua->RunCommand("iLoading.Open({loadgame = 1, mission = 0, id = " +
                    LuaQuote(PlayerSettings() ? PlayerSettings()->CurSave() : std::string()) +
                    ", onLoad = " + LuaQuote(IniText("defaultInterface")) + "})");
}

bool TCore::CreateMainWindow(const std::string& caption) {
    // One running copy: the lock is held for the life of the process.
    if (!instanceLock_.Held() && !instanceLock_.Acquire(InstanceLockPath())) {
        if (instanceLock_.Failure().empty()) {
            EndGame(0); // another copy runs
            return false;
        }
        // No lock file can be made (a read-only program folder): not another
        // copy, but a game that cannot run here.
        std::fprintf(stderr, "zorv: the lock file %s cannot be created: %s\n",
                     platform::ResolvePath(InstanceLockPath()).c_str(),
                     instanceLock_.Failure().c_str());
        EndGame(1);
        return false;
    }
    const bool fullScreen = g_Config.Byte(TConfigRecord::kFullScreen) != 0;
    platform::WindowCreateParams p;
    p.className = "zorv";
    p.caption = caption;
    // A windowed game's client area is the mode's size: the caption and
    // the borders are the frame the style adds around it (which the window
    // manager draws here), not rows of the drawing area.
    if (!fullScreen) {
        p.style = platform::WS_SYSMENU;
        p.exStyle = platform::WS_EX_APPWINDOW | platform::WS_EX_WINDOWEDGE;
    } else {
        p.style = platform::WS_POPUP;
        p.exStyle = platform::WS_EX_APPWINDOW;
    }
    int w = static_cast<int>(g_Config.U32(TConfigRecord::kWidth));
    int h = static_cast<int>(g_Config.U32(TConfigRecord::kHeight));
    platform::AdjustWindowRect(w, h, p.style, p.exStyle);
    p.width = w;
    p.height = h;
    p.proc = [this](uint32_t msg, uintptr_t wp, intptr_t lp) { return WindowProc(msg, wp, lp); };
    // The display backend (a real window or headless) is chosen here, once.
    // The input devices belong to the window: a new window starts without any.
    ResetInputDeviceManager();
    window_ = platform::NewMainWindow();
    WriteLog(platform::DisplayBackendText());
    if (!window_->Create(p)) {
        platform::ShowMessageBox(
            platform::Utf8ToCp1251(
                "Ошибка создания окна приложения.\rПопробуйте сменить настройки окна"),
            platform::Utf8ToCp1251("Ошибка"));
        EndGame(1);
        return false;
    }
    window_->Show();
    return true;
}

intptr_t TCore::WindowProc(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    switch (msg) {
    case platform::WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) == platform::SC_SCREENSAVE ||
            (wparam & 0xFFF0) == platform::SC_MONITORPOWER)
            return 0;
        break;
    case platform::WM_DESTROY:
        g_WindowActive = false;
        InputDeviceManager().SetMouseAcquired(false);
        InputDeviceManager().SetKeyboardAcquired(false);
        Shutdown();
        break;
    case platform::WM_ACTIVATE:
        if ((wparam >> 16) & 0xFFFF) {
            g_WindowActive = false;
        } else {
            InputDeviceManager().SetMouseAcquired(true);
            InputDeviceManager().SetKeyboardAcquired(true);
            g_WindowActive = true;
        }
        break;
    case platform::WM_KILLFOCUS:
        g_WindowActive = false;
        InputDeviceManager().SetMouseAcquired(true);
        InputDeviceManager().SetKeyboardAcquired(true);
        break;
    default:
        break;
    }
    return 0;
}

void TCore::MainLoop() {
    try {
        while (!Ended()) {
            // Fatal reports made on other threads or inside a lock end the
            // game here, on the main thread outside every lock.
            RunPendingFatalReports();
            if (Ended()) break;
            if (g_WindowActive) {
                Frame();
            } else {
                // A run limited to some frames (a headless test run) must end
                // even when its window was minimised (a report with "m"), so
                // an idle pass counts too and waits only briefly.
                platform::Clock().Sleep(frameLimit_ ? 10 : 1000);
            }
            ++framesRun_;
            if (frameLimit_ && framesRun_ == frameLimit_) window_->RequestDestroy();
            // Asked to end from outside: the same orderly end as closing the window.
            if (closeRequested) {
                closeRequested = 0;
                window_->RequestDestroy();
            }
            RunPendingFatalReports();
            if (Ended()) break;
            window_->PumpMessages();
        }
    } catch (...) {
        WriteErrorReport(LastErrorText(), true);
        EndGame(1);
    }
}

void TCore::Frame() {
    platform::AdviseHeapGrowth();
    platform::IClock& clock = platform::Clock();
    const int64_t now = clock.PerformanceCounter();
    if (frameStep_ > 0) {
        frameTime_ = frameStep_;
    } else {
        frameTime_ = static_cast<float>(double(now - frameStamp_) * 1000.0 /
                                        double(clock.PerformanceFrequency()));
        if (!(frameTime_ >= 1.0f)) frameTime_ = 1.0f; // also when not a number
    }
    frameStamp_ = now;

    TiTools::FrameStep(frameTime_);
    frameTime_ *= g_GameTimeScale;
    CoreFrameTime() = frameTime_;
    InputDeviceManager().Update(frameTime_);
    Tick();
    RunPendingFatalReports();
    if (Ended()) return;
    const uint32_t ms = static_cast<uint32_t>(frameTime_);
    SoundEngine()->Tick(static_cast<int32_t>(ms));
    TEngineClass* engine = Engine();
    engine->BeginScene();
    TDeskTop* desk = DeskTop();
    if (!desk->ModeWithoutScene()) {
        if (desk->CameraOnly())
            engine->SelectMainViewport();
        else
            engine->RenderFrame();
    }
    desk->TickFrame(ms);
    desk->PrepareVisible();
    desk->RenderFrame();
    engine->EndScene();
    engine->Present();
    RenderFrameCounter().NextFrame();
    DestroyManager().Process();
    TimerSystem().Tick();
}

void TCore::Tick() {
    const float dt = frameTime_;
    TDeskTop* desk = DeskTop();
    const bool paused = desk && desk->Paused();
    TGameLists& lists = GameLists();
    auto tickList = [dt](TBaseGameObjectList* list) {
        if (!list) throw EEngineFault("list missing");
        list->Tick(dt);
    };

    if (desk && (desk->Mode() == dmGame || desk->Mode() == dmHideInterface) &&
        !desk->CameraRotate())
        Env().OrderToAllSelected_MoveToPoint();
    Guarded("TCore.Tick: CreatedObjects.Tick AV", "mhl", [&] { tickList(lists.created); });
    Guarded("TCore.Tick: LinkedObjects.Tick AV", "mhl", [&] { tickList(lists.linked); });
    Guarded("TCore.Tick: CreatedObjects2.Tick AV", "mhl", [&] { tickList(lists.created2); });
    if (!paused) {
        Guarded("TCore.Tick: tickedObjects.Tick AV", "mhl", [&] { tickList(lists.ticked); });
        Guarded("TCore.Tick: TickPhys AV", "mhl", [&] {
            float x = dt;
            while (x > 30) {
                Env().TickPhys(30);
                x -= 30;
            }
            if (x < 0.0001f) x = 1;
            Env().TickPhys(x);
        });
    }
    Guarded("TCore.Tick: PackedObjects.pack AV", "mhl", [&] { tickList(lists.packed); });
    Guarded("TCore.Tick: deletedObjects.Tick AV", "mhl", [&] { tickList(lists.deleted); });
    TEngineClass* engine = Engine();
    if (engine) engine->SortChildsByPriority();
    WEPlanetSystemClass* psys = nullptr;
    if (Env().GetPlanetSystem(psys))
        Guarded("TCore.Tick: psys.SmartTransform AV", "mhl",
                [&] { psys->SmartTransform(nullptr); });
    Guarded("TCore.Tick: TEngine.SmartTransform AV", "mhl", [&] {
        if (!engine) throw EEngineFault("no render engine");
        engine->SmartTransform(nullptr);
    });
    if (GameCamera()) GameCamera()->Tick(dt);
    Guarded("TCore.Tick: IUpdaterTicks AV", "mhl", [&] {
        int steps = 0;
        UpdaterManager().Update(dt, steps);
    });
    Guarded("TCore.Tick: MakeTicks AV", "mhl", [&] {
        if (!engine) throw EEngineFault("no render engine");
        engine->TickTree(dt);
    });
    if (!paused) {
        // Round to whole milliseconds, halves to even (the default rounding mode).
        gameTimeAcc_ += static_cast<uint32_t>(std::nearbyint(dt));
        if (gameTimeAcc_ >= 100) {
            Guarded("TEnv.Tick: script_objTick AV", "mhl", [&] { script_objTick(gameTimeAcc_); });
            gameTimeAcc_ = 0;
        }
    }
}

void TCore::LoadConfig() {
    g_Config = TConfigRecord{};
    const std::string path = "config.bin"; // in the working folder
    if (platform::FileSize(path) != static_cast<int64_t>(TConfigRecord::kSize)) {
        StartSetupAndEnd();
        return;
    }
    std::string data;
    if (!platform::ReadWholeFile(path, data) || data.size() != TConfigRecord::kSize) {
        StartSetupAndEnd();
        return;
    }
    std::memcpy(g_Config.bytes.data(), data.data(), TConfigRecord::kSize);
    g_MemLogEnable = g_Config.Byte(TConfigRecord::kMemLog) != 0;
}

void TCore::StartSetupAndEnd() {
    const std::string setup = platform::ProgramFolder() + "setup";
    if (!platform::FileExists(setup) || !platform::StartProgram(setup, {})) {
        std::fprintf(stderr, "zorv: the settings program %s could not be started\n",
                     platform::ResolvePath(setup).c_str());
        EndGame(1);
        return;
    }
    EndGame(0);
}

void TCore::Shutdown() {
    // A fault reported while shutting down must not start the shutdown again.
    if (inShutdown_) return;
    inShutdown_ = true;
    try {
        if (SoundEngine()) SoundEngine()->Done();
        if (SoundCore()) SoundCore()->Close();
        Statistics().Summarize();
        if (LuaMachine()) LuaMachine()->RunCommand("iProfiles.Save()");
        if (GameIniTable()) GameIniTable()->SaveOnExit();
        NotifyAllSubscribers(EM_SENDER_DELETED_OR_SHUTDOWN, 0);
        FlushAllAndFreeManager();
        if (Engine()) Engine()->StopCapture();
        FreeAsyncObjectsMan();
        DestroyManager().Process();
        DestroyManager().FreeList();
        if (g_FontAdded) platform::RemoveFontResource(g_FontPath);
    } catch (...) {
    }
    const bool report = HasErrorTexts();
    if (report) WriteErrorReport("", true);
    EndGame(report ? 1 : 0);
}
