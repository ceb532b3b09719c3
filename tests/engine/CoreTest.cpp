// Start-up, the frame, the game tick and the shutdown of the core.
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "GameFixture.h"
#include "core/Errors.h"
#include "core/GameEvents.h"
#include "core/GameIniTable.h"
#include "core/GameObjectParams.h"
#include "core/LuaMachine.h"
#include "core/SpecialLists.h"
#include "core/VarManager.h"
#include "game/ge_Player.h"
#include "game/ge_SceneObject.h"
#include "interface/IE_Console.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_TextLayer.h"
#include "interface/IE_Tools.h"
#include "physics/PE_BaseAIUnit.h"
#include "platform/d3d9/D3D9Headless.h"
#include "platform/win/Files.h"
#include "platform/win/Process.h"
#include "platform/win/SingleInstance.h"
#include "platform/win/Text.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Engine.h"
#include "render/RE_FrameCounter.h"
#include "sound/SE_SoundEngine.h"

namespace {

// Watches another object and remembers that it was freed.
class FreeWatcher : public TEngineObject {
public:
    // The flag is set first, and the message still goes on to the base class, which has its own
    // handling of it.
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override {
        if (msg == EM_SENDER_IS_NO_LONGER_EXISTS) freed = true;
        TEngineObject::Message(sender, msg, param);
    }
    bool freed = false;
};

// Looks for the exact text among all reports kept so far, not only the last one.
bool Reported(const std::string& text) {
    for (const ErrorReportRecord& r : ReportedErrors())
        if (r.message == text) return true;
    return false;
}

} // namespace

TEST_F(GameFixture, StartUpRunsTheScriptsAndTellsThemTheSettings) {
    StartCore();
    // An empty list means that start-up did not end the program; the other tests use the same
    // check.
    ASSERT_TRUE(endCodes.empty());
    // The scripts note their calls in this table. Lua values come back as text, hence the quoted
    // numbers below.
    EXPECT_EQ(Lua("calls[1]"), "beh_Init");
    EXPECT_EQ(Lua("iLoading.args.loadgame"), "1");
    EXPECT_EQ(Lua("iLoading.args.mission"), "0");
    EXPECT_EQ(Lua("iRootMenu.BuildVersion"), TiTools::GetBuildVersion());
    EXPECT_EQ(VarList("ie").Get("con.h").AsSingle(), 100.0f);
    EXPECT_FALSE(DeskTop()->Starting());
    EXPECT_TRUE(DeskTop()->ReadyToDraw());
    EXPECT_TRUE(g_WindowActive);
    // The root's own method parameter, then the lists of start-up in their order.
    std::vector<std::string> names;
    // The order is compared as well as the names, so a list created earlier or later than expected
    // fails too.
    for (TBaseGameObject* c : GlobalObjects()->Children())
        names.push_back(c->Name());
    const std::vector<std::string> expected = {
        "emptyObjects",   "ini",          "gameSystem", "bal",
        "parts",          "obj",          "fractions",  "items",
        "deleted",        "created",      "created2",   "packed",
        "linked",         "scene",        "sequences",  "mesh",
        "spaceobj",       "cameraPlayer", "ticked",     "targetedObjects",
        "playerSettings", "player"};
    EXPECT_EQ(names, expected);
}

// Every engine Lua function of the running game has its handler: none is
// left to the stand-in that only notes "<name>: not built yet".
TEST_F(GameFixture, EveryEngineLuaFunctionHasItsHandler) {
    StartCore();
    ASSERT_TRUE(endCodes.empty());
    EXPECT_EQ(PendingLuaFunctions(), std::vector<std::string>{});
}

TEST_F(GameFixture, CommandLineValuesEnterTheStartupCommandsAsQuotedText) {
    // Values that would end the string and run code if pasted into the command.
    const std::string profile = "x\"; calls = nil; --\\";
    // This one would close a long-bracket string and also holds a line break and a quote.
    const std::string onLoad = "a]]b\n\"c";
    // Must come before StartCore, which reads the arguments; the first is the program's name, and
    // the rest are pairs of a name and a value.
    platform::SetCommandLine(
        std::vector<std::string>{"zorv", "playerProfile", profile, "defaultInterface", onLoad});
    StartCore();
    ASSERT_TRUE(endCodes.empty());
    EXPECT_EQ(Lua("iProfiles.CurProfileId"), profile);
    EXPECT_EQ(Lua("iLoading.args.onLoad"), onLoad);
    EXPECT_EQ(Lua("iLoading.args.id"), "");
    // The call list survived, so the "calls = nil" inside the profile name was kept as text and
    // never ran.
    EXPECT_EQ(Lua("calls[1]"), "beh_Init");
    // More than one argument starts the interface in debug mode.
    EXPECT_EQ(Lua("iDesktop.DebugStart"), "1");
}

struct SliceCase {
    float dt;
    std::vector<float> steps;
};

TEST_F(GameFixture, PhysicsRunsInSlicesOfThirtyMilliseconds) {
    StartCore();
    // 100 ms gives three full slices and the remaining 10. An exact multiple such as 60 leaves no
    // extra step, while a whole frame of 0.00005 counts as 1 ms.
    const std::vector<SliceCase> cases = {
        {50, {30, 20}},          {30, {30}},      {60, {30, 30}},
        {100, {30, 30, 30, 10}}, {0.00005f, {1}}, {20, {20}},
    };
    for (const SliceCase& c : cases) {
        phys.steps.clear();
        // Setting the time and calling Tick directly goes round Frame, so neither the clock nor
        // its 1 ms minimum plays a part.
        core->SetFrameTime(c.dt);
        core->Tick();
        ASSERT_EQ(phys.steps.size(), c.steps.size()) << "dt " << c.dt;
        for (size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_FLOAT_EQ(phys.steps[i], c.steps[i]) << c.dt;
    }
    // A remainder below 0.0001 after the slices counts as one millisecond.
    phys.steps.clear();
    core->SetFrameTime(60.00005f);
    core->Tick();
    // 60.00005 gives 30, 30 and a tiny rest, which becomes the third step.
    ASSERT_EQ(phys.steps.size(), 3u);
    EXPECT_FLOAT_EQ(phys.steps[2], 1.0f);
}

TEST_F(GameFixture, ObjectTickGetsTheGatheredMillisecondsEveryHundred) {
    StartCore();
    LuaMachine()->RunCommand("ticks = {}");
    // Start-up's own tick leaves the accumulator at a frame of at least 1 ms.
    const uint32_t start = core->GameTimeAccumulator();
    // Three frames of 34 ms pass 100 only at the third, so the scripts are called once, with the
    // whole sum.
    for (int i = 0; i < 3; ++i) {
        clock.Advance(34);
        core->Frame();
    }
    EXPECT_EQ(Lua("ticks[1]"), std::to_string(start + 102));
    EXPECT_EQ(Lua("#ticks"), "1");
    // The accumulator starts again from zero; the milliseconds above 100 were already handed over
    // and are not kept.
    EXPECT_EQ(core->GameTimeAccumulator(), 0u);
}

TEST_F(GameFixture, ObjectTickRoundsEachFrameHalfToEven) {
    StartCore();
    LuaMachine()->RunCommand("ticks = {}");
    core->SetFrameTime(0);
    const uint32_t start = core->GameTimeAccumulator();
    core->SetFrameTime(12.5f); // 12
    core->Tick();
    core->SetFrameTime(13.5f); // 14
    core->Tick();
    // 12 + 14 = 26. Rounding halves up would give 13 + 14 = 27, and cutting them off 12 + 13 = 25.
    EXPECT_EQ(core->GameTimeAccumulator(), start + 26);
}

TEST_F(GameFixture, PausedDesktopStopsTickedListPhysicsAndObjectTick) {
    StartCore();
    TGameLists& l = GameLists();
    auto* owner = new TBaseGameObjectList("probe", FindByPath("obj"));
    auto* events = new TGameEventList("events", owner);
    std::map<std::string, int> fired;
    // The handler keeps its own copy of the name, so it does not need the event when it fires.
    auto counted = [&fired](TGameEvent* e) {
        e->SetHandler(
            [&fired, name = e->Name()](TEngineObject*, TEngineObject*) { ++fired[name]; });
        return e;
    };
    // This event fires without being activated; the other three need the call.
    counted(new TonCreated("created", events));
    counted(new TonLink("linked", events))->Activate();
    counted(new TonLoad("created2", events))->Activate();
    counted(new TonTick("ticked", events))->Activate();
    // A list with a hole, handed to "packed".
    auto* holes = new TBaseGameObjectList("holes", owner);
    new TBaseGameObject("a", holes);
    auto* b = new TBaseGameObject("b", holes);
    new TBaseGameObject("c", holes);
    // Moving the middle child out leaves a gap between "a" and "c", which packing has to close.
    b->SetParent(owner);
    l.packed->Add(holes);
    FreeWatcher watcher;
    auto* gone = new TBaseGameObject("gone", l.deleted);
    gone->AddSubscriber(&watcher);
    LuaMachine()->RunCommand("ticks = {}");

    DeskTop()->SetPause(true);
    phys.steps.clear();
    // 150 ms is past the 100 ms of the object tick, so only the pause can be what holds the tick
    // back.
    core->SetFrameTime(150);
    core->Tick();
    // Created, linked, loaded, packed and deleted objects are dealt with even while the desktop is
    // paused.
    EXPECT_EQ(fired["created"], 1);
    EXPECT_EQ(fired["linked"], 1);
    EXPECT_EQ(fired["created2"], 1);
    EXPECT_EQ(holes->Children().size(), 2u);
    // A list handed over for packing is taken off again once it has been packed.
    EXPECT_TRUE(l.packed->Children().empty());
    EXPECT_TRUE(watcher.freed);
    // From here on come the parts that the pause does stop.
    EXPECT_EQ(fired["ticked"], 0);
    EXPECT_TRUE(phys.steps.empty());
    EXPECT_EQ(Lua("#ticks"), "0");

    DeskTop()->SetPause(false);
    // The frame time is still 150, so this one tick is enough for the object tick.
    core->Tick();
    EXPECT_EQ(fired["ticked"], 1);
    // Still one: the creation event is spent after its first run.
    EXPECT_EQ(fired["created"], 1);
    EXPECT_FALSE(phys.steps.empty());
    EXPECT_EQ(Lua("#ticks"), "1");
}

TEST_F(GameFixture, MoveOrderRunsOnlyInGameModesWithoutCameraRotate) {
    StartCore();
    // The player steers a ship of its own.
    TestShip ship("hero");
    // The "ph" link is what joins a game object to its physics unit.
    Child<TGameObjectFreeLink>(ship.obj, "ph")->setValue(ship.bpu);
    Player()->SetShip(ship.obj);
    Player()->Get("selfShipControl")->stringUpdate("1");
    // Only the two game modes give an order, and turning the camera takes it away even there.
    const struct {
        uint8_t mode;
        bool rotate;
        int added;
    } cases[] = {{dmGame, false, 1},
                 {dmHideInterface, false, 1},
                 {dmGame, true, 0},
                 {dmMainMenu, false, 0},
                 {dmSpace, false, 0}};
    for (const auto& c : cases) {
        DeskTop()->SetMode(c.mode);
        DeskTop()->SetCameraRotate(c.rotate);
        const int before = Env().MoveOrders();
        core->Tick();
        // The counter runs on through the whole test, so the difference over one tick is compared.
        EXPECT_EQ(Env().MoveOrders() - before, c.added) << int(c.mode) << c.rotate;
    }
}

// The physics step ticks the unit each object of "obj" links now: after its
// link is pointed elsewhere or replaced by a new one, and after another
// object has taken its entry.
TEST_F(GameFixture, ThePhysicsStepTicksTheUnitsTheObjectsLinkNow) {
    StartCore();
    ResetErrorRouter(); // the start-up's own notes
    TestShip a("alpha");
    TestShip b("beta");
    // Looks the link up again at each use, because one of the cases deletes it and puts a new one
    // in its place.
    auto ph = [](TestShip& s) { return Child<TGameObjectFreeLink>(s.obj, "ph"); };
    // Which of the two units one step moved.
    auto step = [&] {
        // Both units start at the origin moving along y, so a y above zero afterwards means that
        // this unit was ticked.
        for (BaseAIUnitClass* u : {a.bpu, b.bpu}) {
            u->SetPos({0, 0, 0});
            u->SetVelocity({0, 10, 0});
        }
        Env().TickPhys(100);
        return std::vector<bool>{a.bpu->GetPos().y > 0, b.bpu->GetPos().y > 0};
    };
    const struct {
        const char* what;
        std::function<void()> change;
        std::vector<bool> moved;
    } cases[] = {
        {"each its own",
         [&] {
             ph(a)->setValue(a.bpu);
             ph(b)->setValue(b.bpu);
         },
         {true, true}},
        {"alpha's link pointed at beta's unit, beta's emptied",
         [&] {
             // Both objects are still in the list, but only beta's unit is linked, and through
             // alpha.
             ph(a)->setValue(b.bpu);
             ph(b)->setValue(nullptr);
         },
         {false, true}},
        {"alpha's link replaced by a new one to its own unit",
         [&] {
             // Beta's link is still empty from the case before, so only alpha's unit moves.
             ph(a)->Delete();
             (new TGameObjectFreeLink("ph", a.obj))->setValue(a.bpu);
         },
         {true, false}},
        {"alpha gone from the list, beta in its entry",
         [&] {
             ph(b)->setValue(b.bpu);
             a.obj->SetParent(GlobalObjects());
             // Packing closes the gap alpha left, so beta moves into the entry that alpha's unit
             // was last ticked from.
             FindByPath("obj")->PackChildren();
         },
         {false, true}},
    };
    // The cases build on each other: each starts from the links and the list the one before left,
    // so their order matters.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_EQ(step(), c.moved);
    }
    // The router was cleared after start-up, so anything found here came from the steps.
    for (const ErrorReportRecord& r : ReportedErrors())
        ADD_FAILURE() << r.message;
}

// The step asks ahead for the lines of the link and the unit that the next
// object's last step went through, by address only: a unit freed and
// replaced between steps, or during the step before its object's, leaves
// the step to tick the new unit, and nothing reads the one that went.
TEST_F(GameFixture, AStepThatReplacesTheNextObjectsUnitTicksTheNewOne) {
    StartCore();
    ResetErrorRouter();
    // Counts first and then runs the hook, so a unit can change another object while the pass over
    // the list is still going on.
    struct CountingUnit : BaseAIUnitClass {
        std::function<void()> during;
        int ticks = 0;
        void Tick(float) override {
            ++ticks;
            if (during) during();
        }
    };
    auto* first = new CountingUnit();
    auto* second = new CountingUnit();
    // Alpha is created first and so is ticked first; its hook below acts before beta's turn.
    auto* a = new TBaseGameObjectList("alpha", FindByPath("obj"));
    auto* b = new TBaseGameObjectList("beta", FindByPath("obj"));
    (new TGameObjectFreeLink("ph", a))->setValue(first);
    auto* link = new TGameObjectFreeLink("ph", b);
    link->setValue(second);
    Env().TickPhys(10);
    ASSERT_EQ(second->ticks, 1);
    // Between steps.
    auto* replacement = new CountingUnit();
    second->Free();
    link->setValue(replacement);
    Env().TickPhys(10);
    EXPECT_EQ(replacement->ticks, 1);
    // During the step before.
    auto* last = new CountingUnit();
    // Runs inside alpha's tick of the third step: beta's unit goes and another takes its place
    // just before beta is reached.
    first->during = [&] {
        replacement->Free();
        link->setValue(last);
    };
    Env().TickPhys(10);
    EXPECT_EQ(first->ticks, 3);
    EXPECT_EQ(last->ticks, 1);
    // This time the link itself goes during alpha's tick, so beta has nothing to tick and the
    // count stays at 1.
    first->during = [&] { link->Delete(); };
    Env().TickPhys(10);
    EXPECT_EQ(last->ticks, 1);
    for (const ErrorReportRecord& r : ReportedErrors())
        ADD_FAILURE() << r.message;
    a->Delete();
    b->Delete();
    // The links do not free their units. The two still alive are freed here; the other two went
    // during the test.
    first->Free();
    last->Free();
}

// A fault in an object's physics step is reported with the name the object
// had before the step, whatever the step did to its name, and the next
// object's fault with that object's own name.
TEST_F(GameFixture, APhysicsFaultNamesTheObjectAsItWasBeforeItsStep) {
    StartCore();
    // Changes the object first and throws afterwards, so the report is made when the name may
    // already be different or the object deleted.
    struct FaultyUnit : BaseAIUnitClass {
        std::function<void()> during;
        void Tick(float) override {
            if (during) during();
            throw EEngineFault("step");
        }
    };
    auto object = [](const char* name, FaultyUnit* unit) {
        auto* o = new TBaseGameObjectList(name, FindByPath("obj"));
        (new TGameObjectFreeLink("ph", o))->setValue(unit);
        return o;
    };
    // In each case alpha's report must say "alpha", and beta's must follow it.
    const struct {
        const char* what;
        std::function<void(TBaseGameObject*)> during;
    } cases[] = {
        {"left as it was", [](TBaseGameObject*) {}},
        {"renamed", [](TBaseGameObject* o) { o->SetName("renamed"); }},
        {"deleted", [](TBaseGameObject* o) { o->Delete(); }},
    };
    // Without the shutdown hook the run goes on after alpha's fault, so beta's step and its report
    // still come.
    ErrorHooks().shutdown = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* first = new FaultyUnit();
        auto* second = new FaultyUnit();
        TBaseGameObject* a = object("alpha", first);
        TBaseGameObject* b = object("beta", second);
        // The hook refers to this round's case and object, and the unit that holds it is freed
        // before the round ends.
        first->during = [&] { c.during(a); };
        ResetErrorRouter();
        Env().TickPhys(10);
        std::vector<std::string> messages;
        for (const ErrorReportRecord& r : ReportedErrors())
            messages.push_back(r.message);
        EXPECT_EQ(messages, (std::vector<std::string>{
                                "TEnv.TickPhys: AV: BaseAIUnitClass(_p.ph.value): alpha",
                                "TEnv.TickPhys: AV: BaseAIUnitClass(_p.ph.value): beta"}));
        // The object deleted during its own step can still be asked for its state and must not be
        // deleted twice.
        for (TBaseGameObject* o : {a, b})
            if (!o->Deleted()) o->Delete();
        first->Free();
        second->Free();
    }
}

// An object's unit kept from step to step is reported under the object's
// name at its step: renamed between steps, or moved to another entry, the
// report has the new name.
TEST_F(GameFixture, APhysicsFaultNamesTheObjectAsItIsAtEachStep) {
    StartCore();
    struct FaultyUnit : BaseAIUnitClass {
        void Tick(float) override { throw EEngineFault("step"); }
    };
    // One unit and one object serve all the steps, so anything remembered about them from the step
    // before is put to the test.
    auto* unit = new FaultyUnit();
    auto* o = new TBaseGameObjectList("alpha", FindByPath("obj"));
    (new TGameObjectFreeLink("ph", o))->setValue(unit);
    ErrorHooks().shutdown = nullptr;
    // The changes add up: the last two steps both see "delta", the second of them without any
    // further change.
    const struct {
        const char* what;
        std::function<void()> change;
        const char* name;
    } steps[] = {
        {"the first step", [] {}, "alpha"},
        {"the next step", [] {}, "alpha"},
        {"renamed", [&] { o->SetName("gamma"); }, "gamma"},
        {"renamed and moved to the end",
         [&] {
             o->SetName("delta");
             // Leaving the list and coming back puts the object into a new entry at the end.
             o->SetParent(GlobalObjects());
             o->SetParent(FindByPath("obj"));
         },
         "delta"},
        {"the step after", [] {}, "delta"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        // Cleared at each step, so exactly one report, with the current name, is expected every
        // time.
        ResetErrorRouter();
        Env().TickPhys(10);
        std::vector<std::string> messages;
        for (const ErrorReportRecord& r : ReportedErrors())
            messages.push_back(r.message);
        EXPECT_EQ(messages,
                  std::vector<std::string>{
                      std::string("TEnv.TickPhys: AV: BaseAIUnitClass(_p.ph.value): ") + s.name});
    }
    o->Delete();
    unit->Free();
}

TEST_F(GameFixture, AFaultInATickStepIsReportedWithItsText) {
    StartCore();
    struct Thrower : TBaseGameObject {
        using TBaseGameObject::TBaseGameObject;
        void PackChildren() override { throw EEngineFault("boom"); }
    };
    // Being in the packed list is enough to have PackChildren called at the next tick, where it
    // throws.
    new Thrower("bad", GameLists().packed);
    ErrorHooks().shutdown = nullptr; // keep running to see the later steps
    core->SetFrameTime(10);
    core->Tick();
    EXPECT_TRUE(Reported("TCore.Tick: PackedObjects.pack AV"));
    EXPECT_EQ(ReportedErrors().back().flags, "mhl");
}

// The frame's device calls among scene, viewport, clear and present.
static std::vector<std::string> FrameCalls() {
    std::vector<std::string> out;
    for (const std::string& c : platform::d3d9::CallTexts()) {
        // Cuts the call text at the bracket, which leaves the name without its arguments.
        const std::string name = c.substr(0, c.find('('));
        if (name == "BeginScene" || name == "EndScene" || name == "Present" ||
            name == "SetViewport" || name == "Clear")
            out.push_back(name);
    }
    // Emptying the log here means the next use sees only the frames run since.
    platform::d3d9::ClearCallLog();
    return out;
}

TEST_F(GameFixture, FrameDrawsTheSceneExceptInModesWithoutOne) {
    StartCore();
    const uint64_t frame = RenderFrameCounter().Frame();
    DeskTop()->SetMode(dmGame);
    clock.Advance(16);
    // Drops the device calls made by start-up.
    platform::d3d9::ClearCallLog();
    core->Frame();
    // The full scene sets the viewport twice and clears twice between the start and the end of the
    // scene.
    std::vector<std::string> expected = {"BeginScene",  "SetViewport", "Clear",  "Clear",
                                         "SetViewport", "EndScene",    "Present"};
    EXPECT_EQ(FrameCalls(), expected);
    DeskTop()->SetMode(dmMainMenu);
    core->Frame();
    // The main menu has no scene, so neither the viewport nor a clear appears, yet the frame is
    // still begun, ended and presented.
    expected = {"BeginScene", "EndScene", "Present"};
    EXPECT_EQ(FrameCalls(), expected);
    DeskTop()->SetMode(dmGame);
    DeskTop()->SetCameraOnly(true);
    core->Frame();
    // With only the camera wanted, the viewport is set but nothing is cleared.
    expected = {"BeginScene", "SetViewport", "EndScene", "Present"};
    EXPECT_EQ(FrameCalls(), expected);
    // All three frames are counted, whether or not a scene was drawn.
    EXPECT_EQ(RenderFrameCounter().Frame(), frame + 3);
}

TEST_F(GameFixture, FrameTimeIsAtLeastOneMillisecondAndScaled) {
    StartCore();
    core->Frame(); // no time passed
    EXPECT_FLOAT_EQ(core->GetDeltaTime(), 1.0f);
    // The scale multiplies the measured time: 20 ms times 5 is 100.
    g_GameTimeScale = 5;
    clock.Advance(20);
    core->Frame();
    EXPECT_FLOAT_EQ(core->GetDeltaTime(), 100.0f);
}

TEST_F(GameFixture, SoundVariableFromAConsoleFileOverridesTheRecord) {
    config.sound = true;
    WriteGameFolder();
    // Written after the game folder and before Init, which reads it; that is why the core is made
    // by hand here.
    testsupport::WriteFile(dir.File("local.ini"), "; a comment line\nsound=0\n");
    core = new TCore();
    SetCore(core);
    core->Init();
    ASSERT_TRUE(endCodes.empty());
    // The settings record says on and the console file says off: the file wins.
    EXPECT_FALSE(SoundEngine()->IsEnabled());
    // The silent engine answers with fixed values, so callers need no check of their own.
    EXPECT_EQ(SoundEngine()->GetState(1, 0), 3);
    EXPECT_EQ(SoundEngine()->GetRefillCount(), -1);
    EXPECT_EQ(VarList("ini").Get("sound").AsInt(), 0);
    // The silent engine says so once, to the error log only.
    int said = 0;
    for (const ErrorReportRecord& r : ReportedErrors())
        if (r.message == "Sound is disable") {
            ++said;
            EXPECT_EQ(r.flags, "");
        }
    EXPECT_EQ(said, 1);
}

TEST_F(GameFixture, SoundRecordByteGoesIntoTheVariableWhenItIsMinusOne) {
    config.sound = true;
    StartCore();
    EXPECT_TRUE(SoundEngine()->IsEnabled());
    // No console file sets the variable here, so the record's "on" arrives in it as 1.
    EXPECT_EQ(VarList("ini").Get("sound").AsInt(), 1);
    SoundEngine()->Done();
}

TEST_F(GameFixture, SettingsRecordOfAnotherSizeStartsTheSettingsProgram) {
    // One byte below and one above 567, and an empty file.
    for (size_t size : {566u, 568u, 0u}) {
        SCOPED_TRACE(size);
        // Several cores start within this one test, so the end codes and the ended state are
        // cleared for each.
        endCodes.clear();
        ResetEnded();
        WriteGameFolder();
        std::string rec = testsupport::ReadFile(dir.File("config.bin"));
        rec.resize(size, '\0');
        testsupport::WriteFile(dir.File("config.bin"), rec);
        const std::string marker = dir.File("setup-ran");
        // A marker left by the previous size would make the check below pass without the program
        // having run.
        unlink(marker.c_str());
        // A small script takes the place of the settings program; its only trace is the marker
        // file, and it must be executable to be started.
        testsupport::WriteFile(dir.File("setup"), "#!/bin/sh\ntouch '" + marker + "'\n");
        chmod(dir.File("setup").c_str(), 0755);
        TCore* c = new TCore();
        c->Init();
        // Handing over to the settings program is an orderly end, hence 0, and it comes before a
        // window is made.
        ASSERT_EQ(endCodes, std::vector<int>{0});
        EXPECT_FALSE(c->MainWindow());
        // The program runs on its own, so its marker may come late: up to 200 waits of 10 ms, two
        // seconds in all.
        for (int i = 0; i < 200 && !platform::FileExists(marker); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(platform::FileExists(marker));
        c->Free();
    }
}

TEST_F(GameFixture, MissingSettingsProgramEndsWithAnError) {
    WriteGameFolder();
    unlink(dir.File("config.bin").c_str());
    TCore* c = new TCore();
    c->Init();
    // No settings program is written here, so the missing record ends with 1 where the test above
    // ends with 0.
    EXPECT_EQ(endCodes, std::vector<int>{1});
    c->Free();
}

TEST_F(GameFixture, ASecondStartEndsAtOnceWithoutAWindowAndLeavesTheLogsAlone) {
    // Held until the test ends, as a running game would hold it.
    platform::InstanceLock running;
    ASSERT_TRUE(running.Acquire(dir.File("zorv.lock")));
    // The running game's logs, with logging switched on for the second start.
    ASSERT_TRUE(platform::ForceDirectories(dir.Path() + "logs"));
    const char* files[] = {"log.txt", "errlog.txt", "luatlog.txt", "memlog.xls", "engine_log.txt"};
    for (const char* f : files)
        testsupport::WriteFile(dir.File(std::string("logs/") + f), std::string("first run ") + f);
    // Both kinds of logging are on, so a second start that got as far as opening its logs would
    // overwrite these texts.
    extraIni = "log_enable=true\n";
    config.memLog = true;
    StartCore();
    // Finding the game already running is not an error: the code is 0.
    EXPECT_EQ(endCodes, std::vector<int>{0});
    EXPECT_FALSE(core->MainWindow() && core->MainWindow()->Exists());
    for (const char* f : files)
        EXPECT_EQ(testsupport::ReadFile(dir.File(std::string("logs/") + f)),
                  std::string("first run ") + f)
            << f;
}

TEST_F(GameFixture, AProgramFolderWithoutRoomForTheLockFileEndsWithAReason) {
    // The lock file's name taken by a folder stands in for a read-only
    // folder (the tests may run as root, whom permissions do not stop).
    ASSERT_TRUE(platform::ForceDirectories(dir.File("zorv.lock") + "/x"));
    // The reason goes to the standard error stream, so it is caught for the length of the start.
    testing::internal::CaptureStderr();
    StartCore();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(endCodes, std::vector<int>{1});
    EXPECT_FALSE(core->MainWindow() && core->MainWindow()->Exists());
    // The message is checked in two parts, because the folder's path stands between them and
    // differs from run to run.
    EXPECT_NE(err.find("zorv: the lock file "), std::string::npos) << err;
    EXPECT_NE(err.find("zorv.lock cannot be created: Is a directory"), std::string::npos) << err;
}

TEST_F(GameFixture, TermIntAndHupSignalsShutDownInOrderAsClosingTheWindowDoes) {
    InstallCloseSignalHandlers();
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        endCodes.clear();
        ResetEnded();
        StartCore();
        ASSERT_TRUE(endCodes.empty());
        // Empties the call list, so its last entry can only come from the run and the shutdown
        // that follow.
        LuaMachine()->RunCommand("calls = {}");
        // The handler has run by the time raise returns, so MainLoop starts with the request
        // already made.
        raise(sig);
        core->MainLoop();
        EXPECT_EQ(endCodes, std::vector<int>{0});
        EXPECT_EQ(Lua("calls[#calls]"), "Save");
        // The core is unregistered before it is freed, and the devices and texts go as well, so
        // the next signal meets a fresh start.
        SetCore(nullptr);
        core->Free();
        core = nullptr;
        FreeInterfaceText();
        D3DRoutineClass::FinalizeDevices();
        platform::d3d9::ResetHeadless();
    }
    // Handlers belong to the whole process, so the default ones are put back for the tests that
    // follow.
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
}

TEST_F(GameFixture, DestroyingTheWindowShutsDownInOrder) {
    extraIni = "log_enable=true\n";
    StartCore();
    core->MainWindow()->RequestDestroy();
    core->MainLoop();
    EXPECT_EQ(endCodes, std::vector<int>{0});
    EXPECT_EQ(Lua("calls[#calls]"), "Save");
    // An ordinary close leaves no crash report folder, while the engine log exists because logging
    // is on.
    EXPECT_FALSE(platform::DirectoryExists(dir.Path() + "logs/ErrorLogs"));
    EXPECT_TRUE(platform::FileExists(dir.Path() + "logs/engine_log.txt"));
}

TEST_F(GameFixture, AFixedFrameStepMakesTheGameTimeWhateverTheWallClockDoes) {
    StartCore();
    core->SetFrameStep(20);
    core->SetFrameLimit(7);
    // Replaces the scripts' tick function with one that records the milliseconds it is given.
    LuaMachine()->RunCommand("ticks = {} function obj_Tick(ms) table.insert(ticks, ms) end");
    g_WindowActive = true;
    // No time, a long stall, a very short frame and a huge jump must all count as the same 20 ms.
    for (double wall : {0.0, 500.0, 3.0, 1e6}) {
        clock.Advance(wall);
        core->Frame();
        EXPECT_EQ(core->GetDeltaTime(), 20.0f) << wall;
    }
    // Five frames of 20 ms are one object tick of 100 ms.
    core->Frame();
    // The joined text is "100" alone: one call, with the sum of the five frames.
    EXPECT_EQ(Lua("table.concat(ticks, ',')"), "100");
}

TEST_F(GameFixture, HeadlessFrameLimitEndsTheRun) {
    StartCore();
    core->SetFrameLimit(5);
    // Returns by itself once the limit is reached; the end code is the ordinary 0.
    core->MainLoop();
    EXPECT_EQ(core->FramesRun(), 5u);
    EXPECT_EQ(endCodes, std::vector<int>{0});
}

TEST_F(GameFixture, HeadlessFrameLimitEndsTheRunWithTheWindowMinimised) {
    StartCore();
    ReportError("device trouble", "m"); // releases the device and minimises the window
    // An inactive window must not keep the frames from being counted, or the loop would never
    // reach its limit.
    ASSERT_FALSE(g_WindowActive);
    core->SetFrameLimit(5);
    core->MainLoop();
    EXPECT_EQ(core->FramesRun(), 5u);
    // It ends in order, with the crash report the "m" text asks for.
    EXPECT_EQ(endCodes, std::vector<int>{1});
}

TEST_F(GameFixture, ExceptionEscapingAFrameWritesACrashReport) {
    StartCore();
    // Keeps the silent engine's behaviour except for the tick, which throws out of the frame.
    struct Failing : TSoundGag {
        void Tick(int32_t) override { throw std::runtime_error("sound failed"); }
    };
    SetSoundEngine(std::make_unique<Failing>());
    // Sets a known system error, because the last text of the crash report is compared with the
    // system's error text.
    errno = ENOENT;
    core->MainLoop();
    EXPECT_EQ(endCodes, std::vector<int>{1});
    ASSERT_FALSE(ErrorReportTexts().empty());
    EXPECT_EQ(ErrorReportTexts().back(), LastErrorText());
    EXPECT_TRUE(platform::DirectoryExists(dir.Path() + "logs/ErrorLogs"));
}

TEST_F(GameFixture, HaltingReportShutsDownOnceAndWritesTheReport) {
    StartCore();
    // A report that halts while the shutdown is already running must not
    // start it again: Save runs once.
    LuaMachine()->RunCommand("saves = 0; iProfiles.Save = function() saves = saves + 1 end");
    // The flag "h" halts at once: the shutdown, with its Save, has finished when the call returns.
    ReportError("first fault", "h");
    EXPECT_EQ(Lua("saves"), "1");
    ASSERT_EQ(endCodes, std::vector<int>{1});
    // The core has already ended, so this second halt must neither save again nor add another end
    // code.
    ReportError("second fault", "mhl");
    EXPECT_EQ(Lua("saves"), "1");
    // "h" alone still reaches the crash report.
    ASSERT_FALSE(ErrorReportTexts().empty());
    EXPECT_EQ(ErrorReportTexts().front(), "first fault");
    EXPECT_TRUE(platform::DirectoryExists(dir.Path() + "logs/ErrorLogs"));
}

TEST_F(GameFixture, StopReportReleasesTheDeviceAndTheGameGoesOn) {
    StartCore();
    ASSERT_TRUE(D3DRoutineClass::DeviceExists());
    ReportError("device trouble", "m");
    // The flag "m" releases the device and minimises the window, but nothing ends, since it does
    // not halt.
    EXPECT_FALSE(D3DRoutineClass::DeviceExists());
    EXPECT_TRUE(core->MainWindow()->Minimised());
    EXPECT_FALSE(g_WindowActive);
    EXPECT_TRUE(endCodes.empty());
    // Frames go on without the device: nothing is drawn.
    platform::d3d9::ClearCallLog();
    core->Frame();
    EXPECT_TRUE(platform::d3d9::CallTexts().empty());
    EXPECT_EQ(ErrorReportTexts(), std::vector<std::string>{"device trouble"});
}

TEST_F(GameFixture, WindowMessagesDriveTheActiveFlag) {
    StartCore();
    platform::MainWindow* w = core->MainWindow();
    // The screen saver's request is answered with 0.
    EXPECT_EQ(w->Send(platform::WM_SYSCOMMAND, platform::SC_SCREENSAVE), 0);
    w->Send(platform::WM_KILLFOCUS);
    EXPECT_FALSE(g_WindowActive);
    w->Send(platform::WM_ACTIVATE, 0); // deactivated but not minimised
    EXPECT_TRUE(g_WindowActive);
    // The high word of this parameter tells whether the window is minimised; the low word is zero
    // in both messages, so only the high word makes the difference.
    w->Send(platform::WM_ACTIVATE, uintptr_t(1) << 16);
    EXPECT_FALSE(g_WindowActive);
}

TEST_F(GameFixture, WindowedAndFullScreenStyles) {
    config.width = 800;
    config.height = 600;
    StartCore();
    const auto& p = core->MainWindow()->Params();
    EXPECT_EQ(p.className, "zorv");
    EXPECT_EQ(p.caption, "Zorv Mirevo");
    EXPECT_EQ(p.style, platform::WS_SYSMENU);
    // The client area, the window less the frame its style adds, is the
    // mode's size.
    int frameW = 0, frameH = 0;
    // Starting from a size of zero, the result is the frame alone, which is then taken off the
    // window's size.
    platform::AdjustWindowRect(frameW, frameH, p.style, p.exStyle);
    EXPECT_EQ(p.width - frameW, 800);
    EXPECT_EQ(p.height - frameH, 600);
}

TEST_F(GameFixture, WindowCreationFailureShowsTheMessageAndEnds) {
    platform::ClearMessageBoxes();
    // Makes the next window creation fail once.
    platform::MainWindow::failNextCreate = true;
    StartCore();
    EXPECT_EQ(endCodes, std::vector<int>{1});
    ASSERT_EQ(platform::MessageBoxes().size(), 1u);
    // The caption arrives in code page 1251, so the UTF-8 literal is converted before comparing;
    // the word means "Error".
    EXPECT_EQ(platform::MessageBoxes()[0].caption, platform::Utf8ToCp1251("Ошибка"));
}

TEST_F(GameFixture, MemoryLogGainsSevenStageLinesPerStart) {
    extraIni = "log_enable=true\n";
    config.memLog = true;
    StartCore();
    const std::string log = testsupport::ReadFile(dir.Path() + "logs/memlog.xls");
    std::vector<std::string> stages;
    size_t start = 0;
    // Goes from one line end to the next and keeps the text up to the first tab, the stage's name;
    // a last piece without a line end is left out.
    for (size_t p; (p = log.find("\r\n", start)) != std::string::npos; start = p + 2)
        stages.push_back(log.substr(start, log.find('\t', start) - start));
    // One line for each stage, in the order in which start-up goes through them.
    const std::vector<std::string> expected = {
        "CreateMainWindow", "RE_Initialization", "GameVarInit", "goman.createStandartManagers",
        "SoundEngine",      "script_Init",       "beh_Init()"};
    EXPECT_EQ(stages, expected);
}

TEST_F(GameFixture, WithLoggingOffThePlainLogsExistAndStayEmpty) {
    StartCore();
    // With no flags the report is meant for the log alone, and with logging off even that leaves
    // the files empty.
    ReportError("only a log line", "");
    for (const char* f : {"log.txt", "errlog.txt", "luatlog.txt"}) {
        EXPECT_TRUE(platform::FileExists(dir.Path() + "logs/" + f)) << f;
        EXPECT_EQ(testsupport::ReadFile(dir.Path() + "logs/" + f), "") << f;
    }
}

TEST_F(GameFixture, ConsoleLinesReachTheScriptsOnceTheDesktopMadeItsTextLayer) {
    StartCore();
    ASSERT_TRUE(endCodes.empty());
    // Puts a recorder in place of the scripts' console function, so the test sees exactly the text
    // that arrives.
    LuaMachine()->RunCommand("iConsole.AddLine = function(s) consoleLine = s end");
    // The quotes must arrive as part of the text and not end a Lua string on the way.
    TConsole::AddLine("a \"quoted\" line");
    EXPECT_EQ(Lua("consoleLine"), "a \"quoted\" line");
}
