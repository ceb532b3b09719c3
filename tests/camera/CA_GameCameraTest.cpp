// The game camera and the Lua camera functions.
#include <cmath>

#include "camera/CA_CameraLuaFunctions.h"
#include "camera/CA_GameCamera.h"
#include "camera/CameraFixture.h"
#include "core/BaseGameObject.h"
#include "core/Logs.h"
#include "core/Routines.h"
#include "platform/win/Text.h"
#include "render/RE_Viewport.h"
#include "sound/SE_SoundEngine.h"

namespace {
// Records the listener calls in their order.
class ListenerLog : public TSoundGag {
public:
    // The three overrides write into one list with a prefix each, so a test can check the order of
    // the calls as well as their values.
    void SetListenerPosition(const D3DXVECTOR3& p) override {
        calls.push_back("pos " + VectorToText(p));
    }
    void SetListenerOrientation(const D3DXVECTOR3& front, const D3DXVECTOR3& top) override {
        calls.push_back("ori " + VectorToText(front) + " " + VectorToText(top));
    }
    void SetListenerVelocity(const D3DXVECTOR3& v) override {
        calls.push_back("vel " + VectorToText(v));
    }
    std::vector<std::string> calls;
};
} // namespace

class GameCameraTest : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        // The variable has to be stored before the camera's Init, which takes its starting field
        // of view from it; InitMakesTheGenericCamera expects this 60.
        VarList("sp").Put("cam.fov", TVarValue::Single(60));
        // The machine of the fixture was opened before these handlers: again.
        LUA_Done();
        // Registration must fall between LUA_Done and LUA_Init: a machine that is already open
        // does not get handlers registered later.
        RegisterCameraLuaFunctions();
        LUA_Init();
        CreateGameCamera();
        GameCamera()->Init();
    }
    // The game camera and the sound engine are global, so they are dropped here and do not leak
    // into the next test. This goes before the fixture's own clean-up, in the reverse order of
    // SetUp.
    void TearDown() override {
        FreeGameCamera();
        SetSoundEngine(nullptr);
        CameraFixture::TearDown();
    }
    // Usable only after Init has made the camera; a test that creates the game camera anew without
    // Init must not call this.
    CameraClass& Cam() { return *GameCamera()->Camera(); }
};

TEST_F(GameCameraTest, InitMakesTheGenericCamera) {
    EXPECT_EQ(Cam().Name(), "generic");
    EXPECT_EQ(Cam().GetFOV(), 60.0f);
    // The cast gives both sides the same pointer type. The renderer's camera must be this very
    // object, not a second one with equal values.
    EXPECT_EQ(GameRenderCamera(), static_cast<IRenderCamera*>(&Cam()));
    // Control is switched off first, so the flag checked below can only come from SetControlFlags.
    Cam().SetMouseControl(false);
    GameCamera()->SetControlFlags(1, 0);
    EXPECT_TRUE(Cam().IsFlag(CAM_MOUSE_CONTROL));
}

TEST_F(GameCameraTest, TickMovesTheListenerAfterTheCamera) {
    auto log = std::make_unique<ListenerLog>();
    // The engine takes ownership of the log, so a plain pointer is kept for reading. It is valid
    // until the sound engine is replaced.
    ListenerLog* l = log.get();
    SetSoundEngine(std::move(log));
    GameCamera()->SetFreeLookMode();
    GameCamera()->SetFreeLookModeVelocity({10, 0, 0});
    // Tick takes milliseconds: 500 ms at 10 units per second moves the camera 5 units, the y
    // expected below.
    GameCamera()->Tick(500);
    ASSERT_EQ(l->calls.size(), 3u);
    // Free look at yaw and pitch pi/2 flies along +Y; the top is the negated up.
    EXPECT_EQ(l->calls[0].rfind("pos (", 0), 0u);
    const D3DXVECTOR3 pos = Cam().GetPos();
    EXPECT_NEAR(pos.y, 5.0f, 1e-3f);
    // Comparing with the position after the tick proves the order. If the listener were updated
    // first, it would still hold the place from before the 5 unit move.
    EXPECT_EQ(l->calls[0], "pos " + VectorToText(pos));
    EXPECT_EQ(l->calls[1], "ori " + VectorToText(Cam().GetDir()) + " (0;0;-1)");
    EXPECT_EQ(l->calls[2], "vel " + VectorToText(Cam().GetVelocity()));
    EXPECT_NEAR(Cam().GetVelocity().y, 10.0f, 1e-2f);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(GameCameraTest, TickFaultsAreReportedSeparately) {
    FreeGameCamera();
    CreateGameCamera(); // not initialised: no render camera
    SetSoundEngine(std::make_unique<ListenerLog>());
    GameCamera()->Tick(20);
    // Two reports are expected from one tick: the failed camera update must not keep the listener
    // update from being tried.
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "TGameCamera.Tick: Camera Update fault [mhl]",
                             "TGameCamera.Tick: SoundEngine UpdateListener fault [mhl]"}));
}

TEST_F(GameCameraTest, UnsupportedSettersAreFatal) {
    GameCamera()->SetCameraLUAOperateMode();
    GameCamera()->SetCameraCommand();
    GameCamera()->SetCameraParams();
    // The reports hold Russian text in code page 1251 while the source literals are UTF-8, so the
    // expected strings are converted before the comparison.
    EXPECT_EQ(
        Reports(),
        (std::vector<std::string>{
            platform::Utf8ToCp1251("TGameCamera.SetCameraLUAOperateMode : не поддерживается [mhl]"),
            platform::Utf8ToCp1251("TGameCamera.SetCameraCommand : не поддерживается [mhl]"),
            platform::Utf8ToCp1251("TGameCamera.SetCameraParams: не поддерживается [mhl]")}));
}

TEST_F(GameCameraTest, FollowObjectOrbitsAtFiveAndAHalfRadii) {
    TBaseRenderUnit* u = NewUnit({0, 0, 0}, 20);
    GameCamera()->FollowObject(u);
    // With a radius of 20 the start distance is 5.5 x 20 = 110, the nearest is one radius and the
    // farthest is 9 x 20 = 180.
    EXPECT_EQ(Cam().GetLookAtDist(), 110.0f);
    EXPECT_EQ(Cam().GetMinDist(), 20.0f);
    EXPECT_EQ(Cam().GetEndDist(), 180.0f);
    EXPECT_EQ(Cam().ObjsBRUList().size(), 1u);
    GameCamera()->Zoom(-10);
    // One wheel unit is worth a hundredth of the distance range: 10 x (180 - 20) / 100 = 16. A
    // negative wheel value gives a positive velocity, which moves the camera outwards.
    EXPECT_FLOAT_EQ(Cam().ZoomVelocity(), 16.0f);
    // The second button is the one for turning; it must be held before the mouse move for the turn
    // input to be taken.
    GameCamera()->SetMouseButtons(false, true);
    GameCamera()->MouseMove(10, 0);
    EXPECT_FLOAT_EQ(Cam().MouseDX(), -0.005f);
    // This MouseMove has no time argument, unlike the camera's own, and the move must count as 20
    // ms.
    EXPECT_FLOAT_EQ(CameraAccumulators().lastZoomSeconds, 0.02f);
}

TEST_F(GameCameraTest, AlignTakesUpToThreeNumbers) {
    // The fourth entry is not a number and still brings no report, because reading ends after the
    // third. The same kind of text in first place, below, is reported.
    GameCamera()->SetCameraAlign({"1", "", "2.5", "x"});
    EXPECT_TRUE(Cam().IsFlag(CAM_ALIGN));
    EXPECT_TRUE(ReportedErrors().empty());
    GameCamera()->SetCameraAlign({"bad"});
    EXPECT_EQ(ReportedErrors().size(), 1u); // the number reader's report
}

TEST_F(GameCameraTest, LuaPositionAndFov) {
    Cam().SetPos({10.5f, 11.5f, -2.5f});
    Lua("x, y, z = engine_CameraGetPos() ox, oy, oz = engine_CameraGetOri()");
    // The getter rounds to whole numbers with halves going to the even neighbour: 10.5 gives 10,
    // 11.5 gives 12 and -2.5 gives -2.
    EXPECT_EQ(Get("x") + " " + Get("y") + " " + Get("z"), "10 12 -2");
    EXPECT_EQ(Get("ox") + " " + Get("oy") + " " + Get("oz"), "10 12 -2");
    // A wrong count is reported with the count expected.
    Lua("engine_CameraSetPos(1, '2', 3.5) engine_CameraSetPos(1, 2) engine_CameraSetOri(1, 2)");
    // The setter accepts a number written as text and keeps the fraction that the getter would
    // round away. The call with two arguments must leave this position as it was.
    ExpectVec(Cam().GetPos(), 1, 2, 3.5f, 0);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"engine_CameraSetPos: NumElements<>3 [mhl]",
                                                   "engine_CameraSetPos: NumElements<>3 [mhl]"}));
    // Clears the two reports just checked, so that the next list starts empty.
    ResetErrorRouter();

    // engine_SetFov returns its argument unrounded, 90.4, while engine_GetFov gives the whole
    // number 90. The last call then replaces that with 45.
    Lua("f1 = engine_GetFov() r = engine_SetFov(90.4) f2 = engine_GetFov() "
        "engine_CameraSetFOV(45)");
    EXPECT_EQ(Get("f1"), "60");
    EXPECT_EQ(Get("r"), "90.4");
    EXPECT_EQ(Get("f2"), "90");
    EXPECT_EQ(Cam().GetFOV(), 45.0f);
    Lua("engine_CameraSetFOV('') engine_GetFov(1) engine_SetFov()");
    EXPECT_EQ(Reports(), (std::vector<std::string>{"engine_CameraSetFOV: _fov = 0 [mhl]",
                                                   "engine_GetFov: NumElements<>0 [mhl]",
                                                   "engine_SetFov: NumElements<>1 [mhl]"}));
}

TEST_F(GameCameraTest, LuaModesAndCounts) {
    Lua("engine_CameraSetFreeLookMode() engine_CameraSetFreeLookModeVelocity(1, '', 3) "
        "engine_CameraSetFreeLookModeRotVelocity(57.3)");
    EXPECT_TRUE(Cam().IsFlag(CAM_FREE_LOOK));
    ExpectVec(Cam().FreeLookVelocity(), 1, 0, 3, 0);
    // The degrees are divided by 57.3. An exact pi / 180 would give about 1.00007, which
    // EXPECT_FLOAT_EQ would reject.
    EXPECT_FLOAT_EQ(Cam().FreeLookRollRate(), 1.0f);
    Lua("engine_CameraResetFreeLookMode()");
    EXPECT_FALSE(Cam().IsFlag(CAM_FREE_LOOK));
    Lua("engine_SetCameraZoom(35) engine_SetCameraAlign(1, 2, 3, 4) "
        "engine_SetCameraLUAOperateMode('')");
    // The factor is 70 divided by the zoom: 70 / 35 = 2.
    EXPECT_EQ(Cam().ZoomFactor(), 2.0f);
    EXPECT_TRUE(Cam().IsFlag(CAM_ALIGN));
    EXPECT_TRUE(ReportedErrors().empty());
    // A wrong call is reported and the script runs on, so one chunk can collect all five reports
    // in the order of the calls.
    Lua("engine_SetCameraZoom(1, 2) engine_CameraSetFreeLookMode(1) engine_SetCameraAlign(1) "
        "engine_SetCameraCommand(1) engine_CameraSetHelperFromName('')");
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{"engine_SetCameraZOOM: NumElements<>1 [mhl]",
                                        "engine_CameraSetFreeLookMode: NumElements<>0 [mhl]",
                                        "engine_SetCameraAlign: NumElements<>4 [mhl]",
                                        "engine_SetCameraCommand: NumElements<>12 [mhl]",
                                        "engine_CameraSetHelperFromName: helpername = ' [mhl]"}));
    Lua("engine_CameraSetHelperFromName('cam_from')");
    EXPECT_EQ(Cam().HelperFromName(), "cam_from");
}

TEST_F(GameCameraTest, LuaCameraParamsLogsThenReports) {
    CreateLogProvider();
    std::vector<std::string> console;
    // The hook is global and refers to the local vector, so it has to be cleared before this test
    // returns.
    CameraConsoleOutput() = [&console](const std::string& s) { console.push_back(s); };
    Lua("engine_SetCameraParams('a', 2)");
    CameraConsoleOutput() = nullptr;
    // Each argument is followed by a comma and a space, the last one too.
    EXPECT_EQ(console, std::vector<std::string>{"Camera command: a, 2, "});
    ASSERT_EQ(ReportedErrors().size(), 1u);
    // The record keeps the flags apart from the message, so the "[mhl]" that Reports() shows is
    // absent here.
    EXPECT_EQ(ReportedErrors()[0].message,
              platform::Utf8ToCp1251("TGameCamera.SetCameraParams: не поддерживается"));
}

TEST_F(GameCameraTest, LuaCameraOnObjFollowsTheObjectsUnit) {
    TBaseRenderUnit* u = NewUnit({5, 0, 0}, 10);
    // The Lua function takes a key of the global table obj and finds the unit through the hex text
    // in that entry. The second entry names no existing object.
    Lua("obj = { ship = { hex = '" + ObjToStr(u) + "' }, bad = { hex = '99999999' } }");
    Lua("engine_CameraOnObj('ship')");
    ASSERT_EQ(Cam().ObjsBRUList().size(), 1u);
    EXPECT_EQ(Cam().ObjsBRUList()[0], u);
    // 5.5 x the radius of 10, the same rule as in FollowObject.
    EXPECT_EQ(Cam().GetLookAtDist(), 55.0f);
    EXPECT_TRUE(ReportedErrors().empty());
    Lua("engine_CameraOnObj('bad')");
    EXPECT_EQ(Reports(), std::vector<std::string>{"engine_CameraOnObj exeption error [mhl]"});
}

TEST_F(GameCameraTest, TheSoundEngineHandsTheListenerToTheSoundCore) {
    // The core has to exist before the tick, because the real engine passes the listener on to it.
    CreateSoundCore();
    SetSoundEngine(std::make_unique<TSoundEngine>());
    Cam().SetPos({1, 2, 3});
    GameCamera()->Tick(20);
    ExpectVec(SoundCore()->GetListenerPosition(), 1, 2, 3, 0);
    ExpectVec(SoundCore()->GetListenerFront(), 1, 0, 0, 0);
    ExpectVec(SoundCore()->GetListenerTop(), 0, 0, -1, 0);
    // The engine goes before the core it works on; TearDown would drop it only after the core was
    // freed.
    SetSoundEngine(nullptr);
    FreeSoundCore();
}
