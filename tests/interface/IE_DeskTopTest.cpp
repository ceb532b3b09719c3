// The desktop built in C++ on the headless device: keys with their modifier
// bits, the intercept and the cheat-code parser; the double-click window;
// mouse moves with their speed factors and the camera rotate; the wheel; the
// clamped tick; the frame's order in the device's call log; named lookups;
// pause and strobo; the head-up display's binds and the units the desktop
// ticks.
#include "interface/IE_DeskTop.h"
#include "core/GameEvents.h"
#include "core/GameIniTable.h"
#include "core/GameObjectParams.h"
#include "core/LuaMachine.h"
#include "interface/IE_ViewportNode.h"

#include <filesystem>

#include "HudFakes.h"
#include "camera/CA_CameraPlayer.h"
#include "camera/CA_GameCamera.h"
#include "core/Errors.h"
#include "core/VarManager.h"
#include "interface/HudFakes.h"
#include "interface/IE_AHLayer.h"
#include "interface/IE_AHSelector.h"
#include "interface/IE_Cursor.h"
#include "interface/IE_GunController.h"
#include "interface/IE_Indicator.h"
#include "interface/IE_MovingNode.h"
#include "interface/IE_ShipController.h"
#include "interface/IE_StatusEngine.h"
#include "interface/IE_Tools.h"
#include "interface/StatusFakes.h"
#include "interface/TextFixture.h"
#include "platform/win/Text.h"
#include "render/RE_RenderPause.h"
#include "sound/SE_SoundEngine.h"
#include "support/TestSupport.h"

namespace {

// Drives a desktop through its keys, mouse, ticks, frames and uploads, and reads the outcome from
// its nodes, Lua globals, error reports and the device's call log. The fixture makes fonts,
// interface objects and the desktop in that order; scripts on nodes count into Lua globals that
// the cases read back. Cases for the head-up display put fakes behind the ship, status and weapon
// interfaces and watch which of them a tick or a mouse move reaches. The ship controller, the
// static marker pointer and the hook sources are shared between cases, which is why resets of them
// stand in the cases.
int Count(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(text) != std::string::npos;
    }));
}

// Records the milliseconds of its ticks.
class TTickRecorder : public TMegaButton {
public:
    void Tick(int32_t ms) override {
        ticks.push_back(ms);
        TMegaButton::Tick(ms);
    }
    std::vector<int32_t> ticks;
};

// Holds a desktop that is ready to draw, with Lua stubs for the functions it calls. Cases that
// replace the desktop must store the new one in desk, since the helpers work through that pointer.
class DeskTopTest : public TextFixture {
protected:
    void SetUp() override {
        TextFixture::SetUp();
        fonts.otherGlyphs = {9, 255, 0};
        UseFonts();
        CreateInterfaceObjects();
        CreateDeskTop();
        desk = DeskTop();
        // A frame draws nothing until this is set.
        desk->SetReadyToDraw(true);
        // The stubs keep what they get: cheats gathers each key name in brackets, intercepted
        // holds the last combination, and count(k) adds one to the global named k. A counter
        // starts as nil, which reads back as an empty text.
        LuaMachine()->RunCommand(R"(
            iGame = { ParseCheatCode = function(s) cheats = (cheats or '') .. '[' .. s .. ']' end }
            iCursor = { SetPos = function(x, y) end }
            function OnKey(s) intercepted = s end
            function count(k) _G[k] = (_G[k] or 0) + 1 end
        )");
        // Reports made while the desktop was being built are dropped, so a case can demand an
        // empty list.
        ResetErrorRouter();
    }
    void TearDown() override {
        FreeGameCamera();
        FreeDeskTop();
        // TiTools keeps its own pointer to the desktop node, which would dangle once the desktop
        // is freed.
        TiTools::SetDeskTopNode(nullptr);
        TextFixture::TearDown();
    }
    // The node is made by its registered class name and then cast to T. The name is set without a
    // check of the cast, so cls must name T or a class derived from it.
    template <class T = TMegaButton>
    T* Add(TSimpleNode* parent, const std::string& name, const std::string& cls = "TMegaButton") {
        auto* n = dynamic_cast<T*>(parent->CreateChild(cls, "", false));
        n->SetName(name);
        return n;
    }
    void Set(TSimpleNode* n, const std::vector<std::pair<std::string, std::string>>& props) {
        for (const auto& [k, v] : props)
            n->SetProperty(k, v);
    }
    // Each pair is a keyboard scan code and whether the key goes down. The order matters, because
    // the modifier bits build up from one event to the next.
    void Keys(std::initializer_list<std::pair<int32_t, bool>> keys) {
        for (const auto& [k, down] : keys)
            desk->KeyEvent(k, down);
    }
    void Click() {
        desk->MouseButton(0, true);
        desk->MouseButton(0, false);
    }
    std::string Lua(const std::string& expr) { return script_GetVar(expr); }

    testsupport::ScratchDir dir;
    // Declared after dir because it needs its path. Members are destroyed in reverse, so the
    // working folder is left before the scratch folder goes.
    testsupport::WorkingFolder cwd{dir.Path()};
    TDeskTop* desk = nullptr;
};

TEST_F(DeskTopTest, TheDesktopIsTheOneMadeLastWhileItLives) {
    // The pause marks the first desktop, so the unpaused answer below proves that a new one took
    // its place.
    desk->SetPause(true);
    ASSERT_TRUE(DeskTop()->Paused());
    CreateDeskTop(); // frees the first
    desk = DeskTop();
    ASSERT_TRUE(desk);
    EXPECT_FALSE(desk->Paused());
    // Freed by its reference alone, without FreeDeskTop, it is gone too.
    desk->Release();
    // Release only queues the object; Process destroys it, and then DeskTop() gives null.
    DestroyManager().Process();
    EXPECT_EQ(DeskTop(), nullptr);
    CreateDeskTop();
    desk = DeskTop();
    ASSERT_TRUE(desk);
    desk->SetReadyToDraw(true);
}

// The render side reads the pause the desktop pushes; at every step it must
// be the answer of asking the desktop DeskTop() gives at that moment.
TEST_F(DeskTopTest, TheRenderPauseIsThePushedPauseOfTheDesktopOfTheMoment) {
    // Turns the pushing on for this case; it is turned off again at the end, as the setting is
    // global.
    PushDeskTopPause(true);
    // Compares the pushed value with a direct question to the current desktop, where no desktop
    // counts as not paused. The step's text names the place in a failure.
    auto expectAsAsked = [](const char* step) {
        SCOPED_TRACE(step);
        TDeskTop* d = DeskTop();
        EXPECT_EQ(RenderPaused(), d && d->Paused());
    };
    desk->SetPause(true);
    EXPECT_TRUE(RenderPaused());
    desk->SetProperty("PAUSE", "0");
    expectAsAsked("unpaused by property");
    desk->SetStrobo(true);
    // Each 250 ms tick counts as 100 for the nodes, so ten of them make the one second after which
    // the strobo pauses.
    for (int i = 0; i < 10; ++i)
        desk->TickFrame(250);
    ASSERT_TRUE(desk->Paused());
    expectAsAsked("paused by the strobo's step");
    // A new desktop replaces a paused one.
    CreateDeskTop();
    desk = DeskTop();
    expectAsAsked("a new desktop");
    // A desktop that is not the one pushes nothing, paused or gone.
    auto* other = new TDeskTop();
    other->SetPause(true);
    EXPECT_FALSE(RenderPaused());
    desk->SetPause(true);
    other->SetPause(false);
    EXPECT_TRUE(RenderPaused());
    other->Release();
    DestroyManager().Process();
    EXPECT_TRUE(RenderPaused());
    desk->SetPause(false);
    // Killed by its number while paused, without FreeDeskTop.
    desk->SetPause(true);
    // A desktop that is queued but not yet destroyed is still compared with whatever DeskTop()
    // answers; after Process there is none, and the pause must be gone with it.
    desk->Release();
    expectAsAsked("queued to go");
    DestroyManager().Process();
    EXPECT_EQ(DeskTop(), nullptr);
    expectAsAsked("gone by its number");
    CreateDeskTop();
    desk = DeskTop();
    desk->SetPause(true);
    FreeDeskTop();
    expectAsAsked("freed");
    CreateDeskTop();
    desk = DeskTop();
    desk->SetReadyToDraw(true);
    expectAsAsked("made again");
    // A source set by a caller answers before the pushed pause.
    desk->SetPause(true);
    // The source says false while the desktop is paused, so the two answers differ and show which
    // one wins. Clearing it brings the pushed value back.
    RenderPauseSource() = [] { return false; };
    EXPECT_FALSE(RenderPaused());
    RenderPauseSource() = nullptr;
    EXPECT_TRUE(RenderPaused());
    // Turned off, nothing more is pushed.
    desk->SetPause(false);
    PushDeskTopPause(false);
    // Pushing was switched off while unpaused, so this pause does not arrive and the render side
    // keeps false.
    desk->SetPause(true);
    EXPECT_FALSE(RenderPaused());
    desk->SetPause(false);
}

TEST_F(DeskTopTest, ModifierKeysSetTheirBitsAndNameThemselvesToLua) {
    // Scan code 42 is the left Shift. It sets its own bit and the common Shift bit.
    Keys({{42, true}});
    EXPECT_EQ(desk->Modifiers(), kModLShift | kModShift);
    EXPECT_EQ(TiTools::GetModifiers(), kModLShift | kModShift);
    EXPECT_EQ(Lua("KeyButton"), "LSHIFT");
    // 184 is the right Alt and 54 the right Shift. Letting go of the left Shift clears its own
    // bit, but the common bit stays while the right one is held.
    Keys({{184, true}, {54, true}, {42, false}});
    EXPECT_EQ(desk->Modifiers(), kModRAlt | kModRShift | kModShift);
    Keys({{54, false}, {184, false}});
    EXPECT_EQ(desk->Modifiers(), 0);
    EXPECT_EQ(Lua("KeyButton"), " ");
    // Every press reaches the cheat-code parser with its upper-cased name,
    // as a quoted literal.
    Keys({{43, true}, {30, true}, {40, true}, {183, true}});
    EXPECT_EQ(Lua("cheats"), "[LSHIFT][RALT][RSHIFT][\\][A]['][]");
    EXPECT_EQ(Engine()->ScreenshotRequested, 1);
    // A hot key set on the desktop itself overwrites the bits.
    Keys({{29, true}});
    desk->SetProperty("HOTKEY", "LALT+A");
    EXPECT_EQ(desk->Modifiers(), kModLAlt);
    EXPECT_TRUE(testsupport::ReportLines().empty());
}

TEST_F(DeskTopTest, AnInterceptedCombinationGoesToItsFunctionAndNoNode) {
    auto* e = Add<TEditNode>(desk, "E", "TEditNode");
    // With EDIT on, the node would type any key that got past the intercept, so its text shows
    // whether one did.
    Set(e, {{"TEXT", ""}, {"EDIT", "1"}});
    Set(desk, {{"INTERCEPTHOTKEY", "1"}, {"ONINTERCEPTHOTKEY", "OnKey"}});
    EXPECT_TRUE(desk->InterceptHotKey());
    // The function gets the combination, the node keeps nothing but its caret mark, and the
    // intercept switches itself off. Each further round must therefore set INTERCEPTHOTKEY again.
    Keys({{29, true}, {30, true}, {30, false}});
    EXPECT_EQ(Lua("intercepted"), "LCTRL+A");
    EXPECT_EQ(e->GetText(), "|");
    EXPECT_FALSE(desk->InterceptHotKey());
    // The held Ctrl is let go first, or it would still be part of the next combination.
    Keys({{29, false}});
    // The key's own bit is still set while its release is intercepted.
    desk->SetProperty("INTERCEPTHOTKEY", "1");
    Keys({{29, true}, {29, false}});
    EXPECT_EQ(Lua("intercepted"), "LCTRL+LCTRL");
    EXPECT_EQ(desk->Modifiers(), 0);
    // A name with quotes reaches the function unchanged.
    desk->SetProperty("INTERCEPTHOTKEY", "1");
    // Scan code 40 is the apostrophe key, whose name must be quoted on its way into Lua.
    Keys({{42, true}, {40, true}, {40, false}, {42, false}});
    EXPECT_EQ(Lua("intercepted"), "LSHIFT+'");
    // Not intercepting, the keys type again.
    Keys({{30, true}, {30, false}});
    EXPECT_EQ(e->GetText(), "a|");
    EXPECT_TRUE(testsupport::ReportLines().empty());
}

TEST_F(DeskTopTest, ShiftedTypingOfAnAtSignKeepsIt) {
    auto* e = Add<TEditNode>(desk, "E", "TEditNode");
    Set(e, {{"TEXT", "ab"}, {"EDIT", "1"}, {"ONENTER", "entered = EditText"}});
    e->SetCaret(1);
    // Scan code 3 is the 2 key, which types @ with Shift. Typed at caret 1 it turns "a|b" into
    // "a@|b"; code 28, Enter, then runs the script, whose EditText comes without the caret mark.
    Keys({{42, true}, {3, true}, {3, false}, {42, false}, {28, true}});
    EXPECT_EQ(e->GetText(), "a@|b");
    EXPECT_EQ(Lua("entered"), "a@b");
    EXPECT_TRUE(testsupport::ReportLines().empty());
}

TEST_F(DeskTopTest, TwoLeftClicksInsideTheWindowAreADoubleClick) {
    struct Case {
        int frames;
        const char* clicks;
        const char* doubles;
    };
    // The frames are 50 ms each: 4 of them (200 ms) still give a double click, while 5 (250 ms)
    // and 6 give two single ones. In a double click the second press does not count as a click, so
    // clicks stays 1.
    for (const Case& c : {Case{4, "1", "1"}, Case{6, "2", ""}, Case{5, "2", ""}}) {
        auto* b = Add(desk, "B");
        Set(b, {{"WIDTH", "1024"},
                {"HEIGHT", "768"},
                {"ONMOUSECLICK", "count('clicks')"},
                {"ONMOUSEDBLCLICK", "count('doubles')"}});
        LuaMachine()->RunCommand("clicks = nil doubles = nil");
        Click();
        for (int i = 0; i < c.frames; ++i)
            desk->TickFrame(50);
        Click();
        EXPECT_EQ(Lua("clicks"), c.clicks) << c.frames;
        EXPECT_EQ(Lua("doubles"), c.doubles) << c.frames;
        // The node goes before the quiet ticks, and the next round makes a new one of the same
        // name.
        desk->DeleteChild("B");
        for (int i = 0; i < 3; ++i)
            desk->TickFrame(100); // quiet: the window closes
    }
    // Other buttons leave the window alone.
    desk->MouseButton(1, true);
    // Buttons are held as bits, so button 1 gives the value 2.
    EXPECT_EQ(desk->HeldButtons(), 2);
    desk->MouseButton(1, false);
    EXPECT_EQ(desk->HeldButtons(), 0);
    EXPECT_FALSE(desk->DoubleClick());
}

TEST_F(DeskTopTest, MovesAreFasterInTheGameModeFarFromTheCentre) {
    struct Case {
        uint8_t mode;
        float x;
        float moved;
    };
    // A move of 10 gives 15 at the plain factor of 1.5. In the Game mode the gain grows with the
    // distance from 511: none at 100, half as much again at 200 (22.5) and double at 300 (30),
    // where it stays at 400. The Shell and Space modes do not have it.
    const Case cases[] = {{dmShell, 511, 15}, {dmGame, 611, 15}, {dmGame, 711, 22.5f},
                          {dmGame, 811, 30},  {dmGame, 911, 30}, {dmSpace, 911, 15}};
    for (const Case& c : cases) {
        desk->SetMode(c.mode);
        ICursor().SetX(static_cast<int32_t>(c.x));
        ICursor().SetY(383);
        desk->MouseMove(10, 0);
        // The bound repeats the cursor's own clamp; the farthest case ends at 941 and does not
        // reach it.
        EXPECT_FLOAT_EQ(ICursor().X(), std::min(c.x + c.moved, 1023.0f))
            << int(c.mode) << " " << c.x;
    }
    EXPECT_EQ(ICursor().Index(), 1); // the Game mode selects the centred cursor
}

TEST_F(DeskTopTest, CameraRotateTakesTheMovesOnceMoreThanTwentyUnitsGathered) {
    auto* b = Add(desk, "B");
    Set(b, {{"WIDTH", "1024"}, {"HEIGHT", "768"}, {"ONMOUSEMOVE", "count('moves')"}});
    desk->SetMode(dmShell);
    // The moves gather 6, 12, 18, 24 and 30 units. The first three reach the node and the last
    // two, past twenty, do not, so the count is 3. The cursor itself still moves by all 30.
    desk->SetCameraRotate(true);
    for (int i = 0; i < 5; ++i)
        desk->MouseMove(4, 0); // 6 units each
    EXPECT_EQ(Lua("moves"), "3");
    EXPECT_FLOAT_EQ(ICursor().X(), 511 + 30);
    desk->SetCameraRotate(false);
    desk->MouseMove(4, 0);
    EXPECT_EQ(Lua("moves"), "4");
}

TEST_F(DeskTopTest, GameMovesSteerTheShipAndCameraRotateTurnsTheCockpitByTheAverage) {
    FakeHudGame game;
    // The controller is shared, so steering left by an earlier case would enter the averages.
    ResetShipController();
    auto* pointer = Add<TMovingNode>(desk, "P", "TMovingNode");
    TEnemyShipHelper::SetMovingPointer(pointer);
    // Outside the Game mode the ship controller gathers nothing.
    desk->SetMode(dmShell);
    // The large move must leave no trace: if the controller had gathered these 40 units outside
    // the Game mode, the steering below would be too high. The pointer keeps advancing too, until
    // a move in the Game mode stops it.
    desk->MouseMove(40, 0);
    EXPECT_TRUE(pointer->Advancing());
    desk->SetMode(dmGame);
    desk->MouseMove(10, -20);
    EXPECT_FALSE(pointer->Advancing());
    // The controller gets the raw 10 and 20, the vertical one with its sign turned, and applies
    // its own factor: 15 / 200 = 0.075 and 30 / 200 = 0.15.
    ShipController().Tick(200); // 1.5 * (10, 20) / 200
    EXPECT_FLOAT_EQ(ShipController().GetSteerX(), 0.075f);
    EXPECT_FLOAT_EQ(ShipController().GetSteerY(), 0.15f);
    EXPECT_TRUE(game.turns.empty()); // no camera rotate, no turn
    // From here each move turns the look by 0.3 of the last average, in the Game mode and in the
    // Shell mode alike. Moves of (2, 2) and (1, 0) therefore give the same turn, and no tick comes
    // between them to renew the average.
    desk->SetCameraRotate(true);
    desk->MouseMove(2, 2); // the last average turns the look, not this move
    desk->SetMode(dmShell);
    desk->MouseMove(1, 0);
    ASSERT_EQ(game.turns.size(), 2u);
    for (const auto& [h, v] : game.turns) {
        EXPECT_FLOAT_EQ(h, 0.3f * 0.075f);
        EXPECT_FLOAT_EQ(v, 0.3f * 0.15f);
    }
    desk->SetCameraRotate(false);
    desk->MouseMove(1, 0);
    EXPECT_EQ(game.turns.size(), 2u);
    // The pointer is static and its node goes with the desktop, so it is cleared here.
    TEnemyShipHelper::SetMovingPointer(nullptr);
    ResetShipController();
}

TEST_F(DeskTopTest, WheelWithLeftAltZoomsTheCameraAndNodesTickAtMostAHundred) {
    CreateGameCamera();
    GameCamera()->Init();
    CameraClass* cam = GameCamera()->Camera();
    ASSERT_TRUE(cam);
    auto* b = Add(desk, "B");
    // The node fills the screen, so the wheel event reaches it wherever the cursor stands.
    Set(b, {{"WIDTH", "1024"}, {"HEIGHT", "768"}, {"ONMOUSEWHEELUP", "count('wheel')"}});
    desk->MouseWheel(120);
    EXPECT_EQ(Lua("wheel"), "1");
    EXPECT_FALSE(cam->IsFlag(CAM_ZOOM_ANIMATION));
    const float before = cam->ZoomVelocity();
    // Scan code 56 is the left Alt. It adds the zoom and takes nothing away: the node gets the
    // second wheel event as well.
    Keys({{56, true}});
    desk->MouseWheel(120);
    EXPECT_EQ(Lua("wheel"), "2");
    EXPECT_TRUE(cam->IsFlag(CAM_ZOOM_ANIMATION));
    // One notch changes the velocity by a hundredth of the range between the two distances, times
    // 1000 for milliseconds to seconds, and wheel up makes it smaller.
    EXPECT_FLOAT_EQ(cam->ZoomVelocity() - before,
                    -(cam->GetEndDist() - cam->GetMinDist()) * 1000 * 0.01f);

    // The recorder is no registered class, so it is made with new and joined to the desktop by
    // hand, parent first and then child.
    auto* rec = new TTickRecorder();
    rec->SetName("R");
    rec->SetParent(desk);
    desk->AddChild(rec, false);
    // A long frame of 250 ms reaches the node as 100, while 40 passes unchanged.
    desk->TickFrame(250);
    desk->TickFrame(40);
    EXPECT_EQ(rec->ticks, (std::vector<int32_t>{100, 40}));
}

TEST_F(DeskTopTest, APresentingFrameClearsBeginsDrawsTheTreeTheTextTheCursorLayerAndPresents) {
    auto* panelNode = Add<TImageNode>(desk, "Panel", "TImageNode");
    Set(panelNode, {{"WIDTH", "100"}, {"HEIGHT", "50"}, {"COLOR", "FF203040"}});
    auto* label = Add<TLabelNode>(desk, "Label", "TLabelNode");
    Set(label,
        {{"TEXTCOLOR", "FFFFFFFF"}, {"TEXTWIDTH", "200"}, {"TEXTHEIGHT", "20"}, {"TEXT", "hi"}});
    auto* layer = Add<TImageNode>(desk, "CursorLayer", "TImageNode");
    Set(layer, {{"WIDTH", "10"}, {"HEIGHT", "10"}, {"COLOR", "FFFF0000"}});
    desk->PrepareAll();
    // Clears the device's log, draws one frame and keeps the calls that show its order, leaving
    // state changes out.
    auto frame = [&] {
        platform::d3d9::ClearCallLog();
        desk->RenderFrame();
        std::vector<std::string> out;
        for (const std::string& c : CallsOf({"Clear", "BeginScene", "DrawPrimitive",
                                             "DrawPrimitiveUP", "EndScene", "Present"}))
            out.push_back(c);
        return out;
    };
    // Target to the colour 0x000D1A26, then depth to 1.0; the panel, the
    // cursor layer in its place, the text's points, the cursor layer again.
    const std::vector<std::string> drawn = frame();
    ASSERT_EQ(drawn.size(), 9u);
    const std::string panel = drawn[3], cursor = drawn[4], text = drawn[5];
    // Primitive type 6 is a triangle fan in Direct3D 9 and type 1 a point list, so the prefix
    // tells a filled node from text. The rest of each call is compared as a whole further on.
    EXPECT_EQ(panel.rfind("DrawPrimitive(6,", 0), 0u);
    EXPECT_EQ(cursor.rfind("DrawPrimitive(6,", 0), 0u);
    EXPECT_NE(panel, cursor);
    EXPECT_EQ(text.rfind("DrawPrimitive(1,", 0), 0u);
    // The cursor layer is drawn twice: once in its place in the tree and once after the text, so
    // that it ends up on top.
    EXPECT_EQ(drawn, (std::vector<std::string>{
                         "Clear(0, 0x1, 0xD1A26, 1, 0)", "Clear(0, 0x2, 0x0, 1, 0)", "BeginScene()",
                         panel, cursor, text, cursor, "EndScene()", "Present(null, null)"}));
    // In the running game the frame begins and presents the scene itself.
    desk->SetStarting(false);
    EXPECT_EQ(frame(), (std::vector<std::string>{panel, cursor, text, cursor}));
    // Mode 9 draws no node but the cursor layer; the text layer still draws
    // its lines (here the strobo overlay's).
    desk->SetMode(dmHideInterface);
    // The strobo overlay gives the text layer something to draw; without it this mode would leave
    // the cursor layer alone in the log.
    desk->SetProperty("STROBO", "1");
    const std::vector<std::string> hidden = frame();
    ASSERT_EQ(hidden.size(), 2u);
    EXPECT_EQ(hidden[0].rfind("DrawPrimitive(1,", 0), 0u);
    EXPECT_EQ(hidden[1], cursor);
    // Before render is enabled, or when hidden, nothing is drawn.
    desk->SetReadyToDraw(false);
    EXPECT_EQ(frame(), std::vector<std::string>{});
    desk->SetReadyToDraw(true);
    desk->SetVisible(false);
    EXPECT_EQ(frame(), std::vector<std::string>{});
}

TEST_F(DeskTopTest, DrawNowPresentsOnceAndTheLoadingBarDrawsInItsModes) {
    // Outside the starting phase a frame does not present by itself, so a Present in the log comes
    // from the loading bar.
    desk->SetStarting(false);
    desk->SetProperty("ONUPDATELOADINGBAR", "count('bar')");
    // Works in two steps: calling it clears the log, and the function it returns counts the
    // presents since then.
    auto presents = [&] {
        platform::d3d9::ClearCallLog();
        return [&] { return CallsOf({"Present"}).size(); };
    };
    for (uint8_t mode : {dmLoading, dmShell, dmGame}) {
        desk->SetMode(mode);
        auto count = presents();
        // The Loading and Shell modes run the script and present once; the Game mode does neither,
        // so the script's count ends at 2.
        desk->UpdateLoadingBar(0);
        EXPECT_EQ(count(), mode == dmGame ? 0u : 1u) << int(mode);
    }
    EXPECT_EQ(Lua("bar"), "2");
    auto count = presents();
    desk->RenderFrame(); // draw now lasts one frame
    EXPECT_EQ(count(), 0u);
}

TEST_F(DeskTopTest, NamedLookupsGoThroughTheCache) {
    auto* panel = Add(desk, "Panel");
    auto* inner = Add(panel, "Inner");
    // The node is found two levels down and is kept in the cache; a name that is not found adds no
    // entry.
    EXPECT_EQ(desk->GetChild("Inner"), inner);
    ASSERT_FALSE(TiTools::Cache().Entries().empty());
    EXPECT_EQ(TiTools::Cache().Entries().front(), inner);
    int failed = 0;
    EXPECT_EQ(desk->GetChild("Nowhere", false, failed), nullptr);
    EXPECT_EQ(TiTools::Cache().Entries().size(), 1u);
    EXPECT_TRUE(testsupport::ReportLines().empty());
    // With reporting on, the failed lookup gives two reports and also writes a dump of the tree
    // into the working folder, which is the case's scratch folder.
    EXPECT_EQ(desk->GetChild("Nowhere", true, failed), nullptr);
    EXPECT_EQ(failed, 2);
    const std::vector<std::string> reports = testsupport::ReportLines();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], "TDesktop.GetChild fault: control not found. See file "
                          "\"[DesktopTree]_All_For_Debug\"...  [m]");
    bool dumped = false;
    // The rest of the file's name is left open, so only its beginning is compared.
    for (const auto& f : std::filesystem::directory_iterator(dir.Path()))
        dumped = dumped || f.path().filename().string().rfind("DesktopTree_ALL_", 0) == 0;
    EXPECT_TRUE(dumped);
}

TEST_F(DeskTopTest, StroboRunsOneSecondThenPauses) {
    auto* timer = Add(desk, "CountdownTimer");
    desk->SetProperty("STROBO", "1");
    EXPECT_FALSE(desk->Paused());
    EXPECT_EQ(desk->StroboSeconds(), 1);
    // Nine ticks give 900 ms and leave the desktop running. The tenth brings the second to its
    // end, although its 250 ms count as 100.
    for (int i = 0; i < 9; ++i)
        desk->TickFrame(100);
    EXPECT_FALSE(desk->Paused());
    desk->TickFrame(250); // the nodes, and so the strobo, count 100
    EXPECT_TRUE(desk->Paused());
    EXPECT_FALSE(timer->Ticked());
    // Another step needs STROBO off and on again.
    desk->SetProperty("STROBO", "1");
    EXPECT_TRUE(desk->Paused());
    desk->SetProperty("STROBO", "0");
    EXPECT_FALSE(desk->Paused());
    // The countdown timer follows the pause: it stops ticking when the strobo pauses and ticks
    // again once STROBO is off.
    EXPECT_TRUE(timer->Ticked());
    EXPECT_EQ(desk->StroboSeconds(), 0);
    desk->SetProperty("PAUSE", "1");
    EXPECT_TRUE(desk->Paused());
    std::string v;
    EXPECT_TRUE(desk->GetProperty("JOYSTICK", v));
    EXPECT_EQ(v, "0");
}

TEST_F(DeskTopTest, TheCameraPlayersPointNumberShowsInItsLabel) {
    auto* label = Add<TLabelNode>(desk, "feCurrentPointInd", "TLabelNode");
    // The camera side calls a hook that the desktop fills, so it must be set before it is called.
    // The label is looked up at each call, which is why deleting it between two calls does no
    // harm.
    ASSERT_TRUE(CameraPointLabel());
    CameraPointLabel()("7");
    EXPECT_EQ(label->GetText(), "7");
    desk->DeleteChild("feCurrentPointInd");
    CameraPointLabel()("8"); // no label: nothing, and no report
    EXPECT_TRUE(testsupport::ReportLines().empty());
}

TEST_F(DeskTopTest, TheOverlayShowsRatesSubsystemListsVersionAndMode) {
    PlayerSubsystemSource() = [] { return std::string("engines"); };
    desk->SetMode(dmShell);
    desk->SetProperty("FPS", "1");
    // Draws a frame and lists the text layer's lines with their positions, in the order they were
    // added.
    auto lines = [&] {
        desk->RenderFrame();
        std::vector<std::string> out;
        for (const TALine& l : TextLayer()->Lines())
            out.push_back(platform::Utf16ToCp1251(l.text) + " " + std::to_string(l.x) + "," +
                          std::to_string(l.y));
        return out;
    };
    EXPECT_EQ(lines(), std::vector<std::string>{}); // not while it presents itself
    desk->SetStarting(false);
    const std::vector<std::string> shown = lines();
    ASSERT_EQ(shown.size(), 5u);
    // The rate itself varies from run to run, so just its label is compared.
    EXPECT_EQ(shown[0].rfind("FPS: ", 0), 0u);
    EXPECT_EQ(shown[1], "System: engines 2,14");
    EXPECT_EQ(shown[2], "LE: -1 -1 -1 2,26");
    const std::string version = "v" + TiTools::GetBuildVersion();
    // The right column ends at x = 1014 with 10 units for each character: "Shell" has five, so it
    // starts at 964.
    EXPECT_EQ(shown[3], version + " " + std::to_string(1014 - 10 * int(version.size())) + ",2");
    EXPECT_EQ(shown[4], "Shell 964,14");
    EXPECT_EQ(TextLayer()->Lines()[0].size, 12.0f);
    // The source is global and is cleared for the cases that follow.
    PlayerSubsystemSource() = nullptr;
}

TEST_F(DeskTopTest, TheSoundDataShowsTheRankedCountAndTheRankedSounds) {
    // The space channel as the desktop asks for it.
    class RankedSounds : public TSoundGag {
    public:
        std::string GetRankedCountText() override { return "2"; }
        // The list is filled for channel 7 alone, so a question about another channel would leave
        // the overlay without the two sounds.
        void Enum(int32_t channel, std::vector<std::string>& list) override {
            if (channel == 7)
                list = {"00 - 0003  1.50  10.00  a.wav", "01 - 0001  0.50  20.00  b.wav"};
        }
    };
    SetSoundEngine(std::make_unique<RankedSounds>());
    desk->SetStarting(false);
    // Keeps the lines of the sound data, told apart from the other overlay lines by colour and
    // size. The count stands at y = 30 and the sounds start at 50, 15 apart.
    auto lines = [&] {
        desk->RenderFrame();
        std::vector<std::string> out;
        for (const TALine& l : TextLayer()->Lines())
            if (l.colour == 0x8FFFFFFF && l.size == 15.0f)
                out.push_back(platform::Utf16ToCp1251(l.text) + " " + std::to_string(l.x) + "," +
                              std::to_string(l.y));
        return out;
    };
    desk->SetProperty("FPS", "1");
    EXPECT_EQ(lines(), std::vector<std::string>{});
    desk->SetSoundData(true);
    EXPECT_EQ(lines(), (std::vector<std::string>{"2 2,30", "00 - 0003  1.50  10.00  a.wav 2,50",
                                                 "01 - 0001  0.50  20.00  b.wav 2,65"}));
    // Both switches are needed: the sound data stays on here and still vanishes with the overlay.
    desk->SetProperty("FPS", "0"); // a part of the debug overlay
    EXPECT_EQ(lines(), std::vector<std::string>{});
    desk->SetProperty("FPS", "1");
    desk->SetSoundData(false);
    EXPECT_EQ(lines(), std::vector<std::string>{});
    EXPECT_TRUE(testsupport::ReportLines().empty());
    // The class of this engine is local to the case, and the engine holder outlives it, so it is
    // taken out again.
    SetSoundEngine(nullptr);
}

TEST_F(DeskTopTest, UploadBindsTheCursorAndTellsTheScripts) {
    // Upload copies the "ini" variables into this Lua table, so the table has to exist first.
    LuaMachine()->RunCommand("ini = {}");
    VarList("ie").Put("fps", TVarValue::Bool(true));
    VarList("ini").Put("nocinimaticmenuback", TVarValue::Bool(true));
    // Without any interface there is nothing to bind, and nothing to report.
    desk->Upload();
    EXPECT_TRUE(desk->GetShowFps());
    EXPECT_EQ(Lua("tostring(ini.nocinimaticmenuback)"), "true");
    EXPECT_EQ(ICursor().Layer(), nullptr);
    EXPECT_TRUE(testsupport::ReportLines().empty());
    // One node under the desktop is enough to count as a built interface: the second upload binds
    // the cursor and selects its first image.
    auto* layer = Add(desk, "CursorLayer");
    Add(layer, "Arrow");
    desk->Upload();
    EXPECT_EQ(ICursor().Layer(), layer);
    EXPECT_EQ(ICursor().Index(), 0);
    // The six reports cover the seven bound controls less the marker layer, whose absence is
    // reported by the lookup and not by the upload.
    EXPECT_EQ(TiTools::Cache().Entries().front(), layer);
    // A built interface without the head-up display reports its six controls.
    EXPECT_EQ(Count(testsupport::ReportLines(), "TDeskTop.Upload fault"), 6);
}

TEST_F(DeskTopTest, WithoutVideosTheCompletionScriptRunsAtOnce) {
    // With playvideo at 0 no player node is needed, and the script still runs, so whatever waits
    // for the video goes on.
    VarList("ie").Put("playvideo", TVarValue::Int(0));
    desk->PlayVideo("intro", "done = 1");
    EXPECT_EQ(Lua("done"), "1");
}

TEST_F(DeskTopTest, AVideoPlaysInTheVideoPlayerAndStopsTheSubtitlesAtItsEnd) {
    VarList("ie").Put("playvideo", TVarValue::Int(1));
    if (!GlobalObjects()) CreateGlobalObjects();
    // The subtitles setting is read from a game table named "ini", which needs the global objects
    // as its parent. With "1" the video starts and stops the subtitles.
    auto* ini = new tGameIniTable("ini", GlobalObjects());
    new TGameObjectStringParam("subtitles", ini);
    ini->SetText("subtitles", "1");
    LuaMachine()->RunCommand("iSubtitles = { Start = function(n) subs = 'start ' .. n end, "
                             "Stop = function() subs = 'stop' end }");
    auto* video = new TVideoNode();
    video->SetName("VideoPlayer");
    video->SetParent(desk);
    desk->AddChild(video, false);
    // Set beforehand to show both halves: playing switches the time warp off, and stopping gives
    // back the earlier value.
    TiTools::SetTimeWarp(true);
    desk->PlayVideo("intro", "done = 2");
    EXPECT_EQ(video->MeshName(), "intro");
    EXPECT_FALSE(video->Looping());
    // The stop of the subtitles is put in front of the caller's script, so they end before that
    // script runs.
    EXPECT_EQ(video->OnEnd()->stringValue(), "iSubtitles.Stop() done = 2");
    EXPECT_EQ(Lua("subs"), "start intro");
    EXPECT_FALSE(TiTools::TimeWarp());
    desk->StopVideo();
    EXPECT_EQ(video->MeshName(), "");
    EXPECT_EQ(Lua("subs"), "stop");
    EXPECT_TRUE(TiTools::TimeWarp());
    // LOOP in place of a script is a special word: the clip repeats and gets no end script.
    desk->PlayVideo("menu", "LOOP");
    EXPECT_TRUE(video->Looping());
    EXPECT_EQ(video->OnEnd()->stringValue(), "");
    // The table hangs under the global objects, which outlive the case, so it is freed here.
    ini->Free();
    // There is no clip "intro" here: its scene's load says so.
    ASSERT_FALSE(testsupport::ReportLines().empty());
    EXPECT_EQ(testsupport::ReportLines()[0].rfind("CMTreeClass.LoadFromFile: File not found", 0),
              0u);
}

} // namespace

namespace {

// The head-up display's controls the desktop binds by name, with their classes.
const std::pair<const char*, const char*> kBoundControls[] = {
    {"spaceAH", "TAHLayer"},    {"Map", "TMap"},     {"IndicatorArray", "TIndicator"},
    {"FOVVariator", "TVarFOV"}, {"Radar", "TRadar"}, {"CountdownTimer", "TGameTimer"},
    {"GameTimer", "TGameTimer"}};

// The order in which the desktop's tick reaches the status engine and the
// weapon panel: each records its first call into the game.
std::vector<std::string> hudCalls;

// Notes each question about the ship in hudCalls and answers that there is none. The list is
// global because this fake and the weapon one must write into the same order.
class RecordingStatusGame : public FakeStatusGame {
public:
    bool HasShip() override {
        hudCalls.push_back("status");
        return false;
    }
};

// Registers itself as the weapon panel's game while it lives. Copying is forbidden, since the end
// of a copy would clear the registration that the first one still needs.
class RecordingGunGame : public IGunGame {
public:
    RecordingGunGame() { SetGunGame(this); }
    ~RecordingGunGame() { SetGunGame(nullptr); }
    RecordingGunGame(const RecordingGunGame&) = delete;
    RecordingGunGame& operator=(const RecordingGunGame&) = delete;
    // Notes the call and offers no slots, so the panel has no items to ask about. The other
    // answers are empty for the same reason.
    std::vector<TBaseGameObject*> Slots(TBaseGameObject*) override {
        hudCalls.push_back("gun");
        return {};
    }
    TBaseGameObject* Item(TBaseGameObject*) override { return nullptr; }
    float Value(TBaseGameObject*, const std::string&) override { return 0; }
    TItemGauge Gauge(TBaseGameObject*, const std::string&) override { return {}; }
    std::string ShortName(TBaseGameObject*) override { return ""; }
    void FireItemEvent(TBaseGameObject*, const std::string&) override {}
    void FirePlayerEvent(const std::string&) override {}
};

} // namespace

TEST_F(DeskTopTest, UploadBindsTheHeadUpDisplayAndReportsAMissingControl) {
    // Keeps each control under the name it was made with, so it can still be reached after it is
    // renamed.
    std::map<std::string, TSimpleNode*> made;
    for (const auto& [name, cls] : kBoundControls) {
        made[name] = Add<TSimpleNode>(desk, name, cls);
        ASSERT_TRUE(made[name]) << cls;
    }
    auto* pointer = Add<TMovingNode>(desk, "RocketLockAnimPointer", "TMovingNode");
    ASSERT_TRUE(pointer);
    desk->Upload();
    EXPECT_EQ(desk->BoundSpaceAH(), made["spaceAH"]);
    EXPECT_TRUE(dynamic_cast<TAHLayer*>(made["spaceAH"])->Initialised());
    EXPECT_EQ(desk->BoundMap(), made["Map"]);
    EXPECT_EQ(desk->BoundIndicators(), made["IndicatorArray"]);
    EXPECT_EQ(desk->BoundFOVVariator(), made["FOVVariator"]);
    EXPECT_EQ(desk->BoundRadar(), made["Radar"]);
    EXPECT_EQ(desk->BoundCountdownTimer(), made["CountdownTimer"]);
    EXPECT_EQ(desk->BoundGameTimer(), made["GameTimer"]);
    // The pointer goes to two places, the status engine and the enemy marker class, and both must
    // hold the same node.
    EXPECT_EQ(StatusEngine().MovingPointer(), pointer);
    EXPECT_EQ(TEnemyShipHelper::MovingPointer(), pointer);
    EXPECT_EQ(Count(testsupport::ReportLines(), "TDeskTop.Upload fault"), 0);

    // Pause stops the countdown and the pointer; play starts them again.
    desk->SetPause(true);
    EXPECT_FALSE(dynamic_cast<TSensNode*>(made["CountdownTimer"])->Ticked());
    EXPECT_FALSE(pointer->Ticked());
    desk->SetPause(false);
    EXPECT_TRUE(pointer->Ticked());

    // Each missing control is reported once by the desktop; a missing marker
    // layer only by the lookup.
    for (const auto& [name, cls] : kBoundControls) {
        SCOPED_TRACE(name);
        // The reports are cleared in each round, so the counts belong to this upload.
        ResetErrorRouter();
        // Renaming hides the control from the lookup by name without destroying it.
        made[name]->SetName("elsewhere");
        desk->Upload();
        const auto lines = testsupport::ReportLines();
        EXPECT_EQ(Count(lines, "TDeskTop.Upload fault"), std::string(name) == "spaceAH" ? 0 : 1);
        EXPECT_EQ(Count(lines, std::string("TDeskTop.Upload fault: ") + name +
                                   " interface control not found"),
                  std::string(name) == "spaceAH" ? 0 : 1);
        // The name is put back before the next round, so that one control is missing at a time and
        // the fault count stays at one.
        made[name]->SetName(name);
    }
    EXPECT_EQ(desk->BoundSpaceAH(), made["spaceAH"]);
    TEnemyShipHelper::SetMovingPointer(nullptr);
}

// The status engine switches the warning lamps of the desktop's own array,
// bound when it uploaded its controls, whatever that array is named now; an
// upload binds the array of that name then, and once the bound array is
// gone the lamps are switched in the array found by name.
TEST_F(DeskTopTest, TheWarningLampsAreThoseOfTheArrayTheDesktopBound) {
    FakeHudGame hud;
    FakeStatusGame status;
    status.aimed = true;
    // The lamps start hidden, so a visible one was lit by the status engine. INIT runs after they
    // are added, when the array has its children.
    auto makeArray = [&](const std::string& name) {
        auto* array = Add<TIndicator>(desk, name, "TIndicator");
        for (const char* lamp : TIndicator::kNames)
            Add(array, lamp)->SetVisible(false);
        array->CallMethod("INIT");
        return array;
    };
    // Looks the lamp up without reporting, and a missing lamp counts as unlit.
    auto aimLit = [](TIndicator* array) {
        int failed = 0;
        auto* lamp = TSensNode::From(array->ChildByName("itOnAim", false, failed));
        return lamp && lamp->Visible();
    };
    TIndicator* first = makeArray("IndicatorArray");
    desk->Upload();
    ASSERT_EQ(desk->BoundIndicators(), first);
    // After the rename and the second array, the name and the binding point to different objects;
    // the tick must light the lamp of the bound one.
    first->SetName("renamed");
    TIndicator* second = makeArray("IndicatorArray");
    // The status engine is ticked in the Game mode, so without this no lamp would change.
    desk->SetMode(dmGame);
    desk->TickFrame(16);
    EXPECT_TRUE(aimLit(first));
    EXPECT_FALSE(aimLit(second));
    // The next upload binds the array of that name now.
    desk->Upload();
    ASSERT_EQ(desk->BoundIndicators(), second);
    desk->TickFrame(16);
    EXPECT_TRUE(aimLit(second));
    // The bound array gone: the lamps of the one found by name.
    first->SetName("IndicatorArray");
    // Process completes the release, after which the binding reads null instead of pointing at a
    // destroyed array. The first array has its old name back, so the search by name finds it.
    second->Release();
    DestroyManager().Process();
    ASSERT_EQ(desk->BoundIndicators(), nullptr);
    desk->TickFrame(16);
    EXPECT_TRUE(aimLit(first));
}

TEST_F(DeskTopTest, TheGameModesTickTheShipControllerStatusEngineAndWeaponPanel) {
    FakeHudGame hud;
    RecordingStatusGame status;
    RecordingGunGame guns;
    Add(desk, "B");
    desk->Upload();
    struct Case {
        uint8_t mode;
        bool paused;
        bool driven;
    };
    // The two game modes drive the units when not paused. The pause stops them in both, and the
    // Space and Shell modes do not drive them at all.
    const Case cases[] = {{dmGame, false, true},   {dmHideInterface, false, true},
                          {dmGame, true, false},   {dmHideInterface, true, false},
                          {dmSpace, false, false}, {dmShell, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        // Mouse units from an undriven round would stay in the shared controller and spoil the
        // next one.
        ResetShipController();
        desk->SetMode(c.mode);
        desk->SetPause(c.paused);
        hudCalls.clear();
        // 12 mouse units over a 250 ms tick: the steering takes the whole time.
        ShipController().AddMouse(12, 0);
        desk->TickFrame(250);
        if (c.driven) {
            // 12 * 1.5 / 250 gives 0.072. With the nodes' limit of 100 ms it would be 0.18, so the
            // value shows that the controller gets the unclamped time.
            EXPECT_FLOAT_EQ(ShipController().GetSteerX(), 12 * 1.5f / 250);
            // The exact list fixes the order, the status engine before the weapon panel, and that
            // each fake was asked once in the tick.
            EXPECT_EQ(hudCalls, (std::vector<std::string>{"status", "gun"}));
        } else {
            EXPECT_FLOAT_EQ(ShipController().GetSteerX(), 0);
            EXPECT_TRUE(hudCalls.empty());
        }
    }
    desk->SetPause(false);
}
