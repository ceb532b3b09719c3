/*
 * Runs the root of the interface tree: it takes key and mouse events, advances the controls and
 * head-up units by time, and draws the frame. CreateDeskTop makes the one current desktop, and
 * Upload follows once the scripts have built the controls, since it binds them by name. Input
 * handlers update modifiers, buttons and cursor around the dispatch to the controls. The mode
 * decides what a frame ticks and draws, and pause changes are passed on to the render side when
 * pushing is on. Lookups by name go through a cache shared by TiTools.
 */
#include "interface/IE_DeskTop.h"

#include <algorithm>
#include <cmath>

#include "camera/CA_CameraPlayer.h"
#include "camera/CA_GameCamera.h"
#include "core/Errors.h"
#include "core/GameIniTable.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/SpecialLists.h"
#include "core/TimerSystem.h"
#include "core/VarManager.h"
#include "interface/IE_AHLayer.h"
#include "interface/IE_AHSelector.h"
#include "interface/IE_Cursor.h"
#include "interface/IE_GunController.h"
#include "interface/IE_HudGame.h"
#include "interface/IE_InputDevices.h"
#include "interface/IE_KeyNames.h"
#include "interface/IE_MovingNode.h"
#include "interface/IE_ShipController.h"
#include "interface/IE_StatusEngine.h"
#include "interface/IE_SysColorTable.h"
#include "interface/IE_Tools.h"
#include "interface/IE_ViewportNode.h"
#include "platform/win/Text.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Engine.h"
#include "render/RE_PostProcess.h"
#include "render/RE_RenderPause.h"
#include "render/RE_Viewport.h"
#include "sound/SE_SoundEngine.h"

ZORV_DEFINE_CLASS(TDeskTop, TMegaButton)

extern uint16_t g_PFXAcceptSet;

namespace {
// Zero means there is no current desktop, and DeskTop() then answers null without a lookup.
uint32_t desktopRef = 0;
// The desktop CreateDeskTop made, until it begins to go: the frame asks for
// the desktop thousands of times (the pause query of every effect's tick).
// While it lives under the number desktopRef holds, it is the registry's
// answer, so neither the registry nor a cast is asked.
TDeskTop* madeDesktop = nullptr;
// Whether the render side's pause follows the desktop's (PushDeskTopPause).
bool pushPause = false;

// The pause as the render side's pause source would read it now.
void PushPause() {
    // With pushing off the render side's flag is left untouched. With it on, a missing desktop
    // counts as not paused.
    if (!pushPause) return;
    TDeskTop* d = DeskTop();
    RenderPausePushed() = d && d->Paused();
}

// Indexed by the mode number, so the order must follow the numbering of the modes.
constexpr const char* kModeNames[] = {"Init",  "Game",          "Shell",  "Main Menu",
                                      "Black", "Loading",       "Videos", "Cut Scene",
                                      "Space", "Hide Interface"};

// The modifier keys: code, bit, name.
struct ModifierKey {
    // Compared in SetModifierKey; the combination table leaves it 0 because only bit and name are
    // read there.
    int32_t key;
    uint8_t bit;
    const char* name;
};
constexpr ModifierKey kModifierKeys[] = {{29, kModLCtrl, "LCTRL"},   {42, kModLShift, "LSHIFT"},
                                         {54, kModRShift, "RSHIFT"}, {56, kModLAlt, "LALT"},
                                         {157, kModRCtrl, "RCTRL"},  {184, kModRAlt, "RALT"}};
// The order of the parts of an intercepted combination.
constexpr ModifierKey kCombinationOrder[] = {{0, kModLCtrl, "LCTRL"},   {0, kModRCtrl, "RCTRL"},
                                             {0, kModLShift, "LSHIFT"}, {0, kModRShift, "RSHIFT"},
                                             {0, kModLAlt, "LALT"},     {0, kModRAlt, "RALT"}};

// The longest step the node tree gets in one frame: after a stall of 250 ms the nodes advance by
// 100, while the ship controller and status engine get the full 250.
constexpr int32_t kNodeTickLimit = 100;
constexpr float kMouseFactor = 1.5f;
// The summed cursor movement that must be exceeded before a drag turns into camera rotation.
constexpr int32_t kCameraRotateThreshold = 20;
constexpr float kCockpitTurnFactor = 0.3f;
constexpr uint32_t kSoundDataColour = 0x8FFFFFFF;

std::string UpperKeyName(int32_t key) {
    return platform::UpperAscii(KeyCodeToName(key, false));
}

// A result that is not null also proves that GameCamera() is not null, which the callers rely on
// when they use it next.
CameraClass* DeskCamera() {
    TGameCamera* cam = GameCamera();
    return cam ? cam->Camera() : nullptr;
}

// A list of 5 gives 4; an empty list and a missing one both give -1.
int32_t LastIndex(TBaseGameObjectList* list) {
    return list ? static_cast<int32_t>(list->Count()) - 1 : -1;
}
} // namespace

const char* DeskTopModeName(uint8_t mode) {
    // A number past the table gives an empty string, so the overlay can print whatever mode it
    // has.
    return mode < std::size(kModeNames) ? kModeNames[mode] : "";
}

// Holds a replaceable function that starts empty. Calling an empty std::function throws, so it has
// to be tested before use.
std::function<std::string()>& PlayerSubsystemSource() {
    static std::function<std::string()> source;
    return source;
}

// One bit for each mode: RenderFrame runs the post effects in mode n when bit n is set.
TDeskTop::TDeskTop() : postEffectModes_(g_PFXAcceptSet) {}

TDeskTop::~TDeskTop() {
    // A desktop that is not the current made one must leave the shortcut and the pause flag alone
    // when it goes.
    if (madeDesktop == this) {
        madeDesktop = nullptr;
        // No longer the answer of DeskTop(): its number leaves the registry
        // as it goes.
        if (pushPause) RenderPausePushed() = false;
    }
}

void TDeskTop::Free() {
    // The root is withdrawn before the node is freed, so lookups through TiTools no longer reach
    // it.
    if (TiTools::DeskTopNode() == this) TiTools::SetDeskTopNode(nullptr);
    TMegaButton::Free();
}

void TDeskTop::Create() {
    SetName("desktop");
    SetTop(0);
    SetLeft(0);
    SetWidth(1024);
    SetHeight(768);
    // The text layer draws through the render engine, made just before.
    if (Engine()) CreateTextLayer();
    // Without a colour table the text falls back to opaque white.
    if (TTextLayer* layer = TextLayer())
        layer->SetFont(SysColorTable() ? SysColorTable()->GetColor(2) : 0xFFFFFFFF, 11);
    // The camera player shows the number of each point it stores. A missing
    // label is no fault: most interfaces have none.
    CameraPointLabel() = [](const std::string& num) {
        // Nothing is captured: the hook stays installed after this desktop goes, so it asks for
        // the current one at each call.
        TDeskTop* d = DeskTop();
        if (auto* label =
                dynamic_cast<TLabelNode*>(d ? d->GetChild("feCurrentPointInd", false) : nullptr))
            label->SetText(num);
    };
}

void TDeskTop::RunLua(const std::string& command) {
    if (TLuaMachine* lua = LuaMachine()) lua->RunCommand(command);
}

void TDeskTop::Upload() {
    // Controls are bound only in an interface the scripts built: a desktop
    // without any node (a game without interface scripts) has none to find.
    if (ChildCount() > 0) BindControls();
    TiTools::SetMaxLag(VarList("ie").Get("maxlag").AsInt());
    TiTools::ReadBuildVersion();
    SetShowFps(VarList("ie").Get("fps").AsBool());
    // The setting is copied into the Lua ini table when it is true; otherwise the table is left as
    // it is.
    if (VarList("ini").Get("nocinimaticmenuback").AsBool())
        RunLua("ini.nocinimaticmenuback = true");
}

// Binds the helpers and stores the numbers of named controls. The status engine is bound before
// its moving pointer is handed to the enemy markers.
void TDeskTop::BindControls() {
    GunController().Bind();
    StatusEngine().Bind();
    // The enemy markers hand their sight to the status engine's pointer.
    TEnemyShipHelper::SetMovingPointer(StatusEngine().MovingPointer());
    int failed = 0;
    // A missing marker layer gets only the lookup's report.
    auto* layer = dynamic_cast<TAHLayer*>(ChildByName("spaceAH", true, failed));
    spaceAH_ = layer ? layer->Ref() : 0;
    if (layer) layer->Init();
    ICursor().Init();
    struct Bound {
        const char* name;
        uint32_t* ref;
    };
    // Each name is paired with the field that receives its number.
    const Bound bound[] = {
        {"Map", &map_},     {"IndicatorArray", &indicators_},     {"FOVVariator", &fovVariator_},
        {"Radar", &radar_}, {"CountdownTimer", &countdownTimer_}, {"GameTimer", &gameTimer_}};
    for (const Bound& b : bound) {
        failed = 0;
        TSimpleNode* node = ChildByName(b.name, true, failed);
        *b.ref = node ? node->Ref() : 0;
        // A missing control is stored as 0 and reported, and the loop goes on, so one gap does not
        // keep the others from being bound.
        if (!node)
            TiTools::Error(std::string("TDeskTop.Upload fault: ") + b.name +
                               " interface control not found",
                           2);
    }
}

TSimpleNode* TDeskTop::BoundControl(uint32_t ref) const {
    // A control missed at binding has number 0 and gives null. Looking the number up at each call
    // avoids keeping a pointer to a control that may have been freed.
    return ref ? KeptCast<TSimpleNode>(ObjectRegistry::Find(ref)) : nullptr;
}

// --- The input -------------------------------------------------------------------------

void TDeskTop::SetModifierKey(int32_t key, bool down) {
    // Left and right keys have separate bits, so releasing one leaves the other set. A key that is
    // not in the table changes nothing.
    for (const ModifierKey& m : kModifierKeys) {
        if (m.key != key) continue;
        const uint8_t bits = Modifiers();
        SetModifiers(down ? bits | m.bit : bits & ~m.bit);
        RunLua(std::string("KeyButton = ") + LuaQuote(down ? m.name : " "));
        return;
    }
}

// Handles a press or a release. A modifier's bit is set before the press is dispatched and cleared
// after the release is, so the controls see it as held in both cases.
void TDeskTop::KeyEvent(int32_t key, bool down) {
    if (down) {
        if (key == 183)
            if (TEngineClass* engine = Engine()) engine->RequestScreenshot();
        RunLua("iGame.ParseCheatCode(" + LuaQuote(UpperKeyName(key)) + ")");
        SetModifierKey(key, true);
        // kModShift is a derived bit that stands for either shift key; the last line of the method
        // takes it away.
        if (Modifiers() & (kModLShift | kModRShift)) SetModifiers(Modifiers() | kModShift);
        if (!interceptHotKey_) DispatchKey(key, false);
    } else {
        // While interception is on, presses are not dispatched and a release names the
        // combination: left control held as F is released gives "LCTRL+F".
        if (interceptHotKey_) {
            std::string combination;
            for (const ModifierKey& m : kCombinationOrder)
                if (Modifiers() & m.bit) combination += std::string(m.name) + "+";
            combination += UpperKeyName(key);
            // When the key itself has no name the trailing plus goes, so "LCTRL+" becomes "LCTRL".
            if (!combination.empty() && combination.back() == '+') combination.pop_back();
            // Interception ends after one combination. A key without a name and without modifiers
            // is passed over, and the wait goes on.
            if (!combination.empty()) {
                RunScript(onInterceptHotKey_ + "(" + LuaQuote(combination) + ")");
                interceptHotKey_ = 0;
            }
        } else {
            DispatchKey(key, true);
        }
        SetModifierKey(key, false);
    }
    // With both shift keys held, releasing one keeps the common bit; it goes when neither is down.
    if (!(Modifiers() & (kModLShift | kModRShift))) SetModifiers(Modifiers() & ~kModShift);
}

void TDeskTop::MouseButton(int32_t button, bool down) {
    const int32_t x = ICursor().GetX(), y = ICursor().GetY();
    // The mask keeps the shift within a byte, so button 9 would share the bit of button 1.
    const auto bit = static_cast<uint8_t>(1u << (button & 7));
    if (down) {
        // The bit is set before a press is dispatched and cleared after a release is, so the
        // controls find the button held both times.
        buttons_ |= bit;
        if (button == 0) {
            // A second press of button 0 is a double click while the window from the one before is
            // open. Tick runs the window down, and each press opens it anew.
            doubleClick_ = doubleClickWindow_ > 0;
            doubleClickWindow_ = kDoubleClickMs;
        }
        DispatchMouseButton(x, y, 0, button);
    } else {
        DispatchMouseButton(x, y, 1, button);
        buttons_ &= static_cast<uint8_t>(~bit);
    }
}

void TDeskTop::MouseMove(int32_t dx, int32_t dy) {
    TICursor& cursor = ICursor();
    float f = kMouseFactor;
    // In the game the cursor speeds up with its distance from the centre: 1.5 up to 100, then
    // rising evenly to 3 at 300. At 200 the factor is 1.5 + 100 * 1.5 / 200 = 2.25.
    if (mode_ == dmGame) {
        ShipController().AddMouse(dx, dy);
        if (TMovingNode* pointer = TEnemyShipHelper::MovingPointer()) pointer->ClearAdvancing();
        // Measured from the stored position, so it still grows while the centred cursor is
        // selected.
        const auto d = static_cast<float>(cursor.DistanceFromCentre());
        if (d >= 300)
            f = 3.0f;
        else if (d >= 100)
            f = 1.5f + (d - 100) * 1.5f / 200;
    }
    const RenderScale& s = RenderInterfaceScale();
    const float mx = static_cast<float>(dx) * f * s.x, my = static_cast<float>(dy) * f * s.y;
    cursor.MoveBy(mx, my);
    const float m = std::sqrt(mx * mx + my * my);
    if (mode_ == dmGame) {
        CursorSequencer().Update(cursor.GetX(), cursor.GetY());
        // With cursor 1 selected GetX and GetY report the centre, so the dispatch below passes
        // (511, 383) in the game.
        cursor.SetCursor(1);
    }
    if (cameraRotate_) {
        // The cockpit look follows the ship controller's averaged steering.
        if (IHudGame* game = HudGame()) {
            const TShipController& ship = ShipController();
            game->TurnCockpit(kCockpitTurnFactor * ship.GetSteerX(),
                              kCockpitTurnFactor * ship.GetSteerY());
        }
        // Small movements are summed first, so a slight shake does not start a rotation. With
        // moves of 5 the sum passes 20 at the fifth; after that it is no longer added to.
        if (cameraRotateMovement_ <= kCameraRotateThreshold)
            cameraRotateMovement_ += static_cast<int32_t>(std::nearbyint(m));
        if (cameraRotateMovement_ > kCameraRotateThreshold) {
            cursor.Hide();
            if (DeskCamera()) GameCamera()->SetMouseButtons(false, true);
            // Once the rotation has begun the controls get no more mouse moves.
            return;
        }
    }
    DispatchMouseMove(cursor.GetX(), cursor.GetY());
}

void TDeskTop::MouseWheel(int32_t step) {
    DispatchWheel(step);
    // The division is in integers: a step of 120 zooms by 1000, -240 by -2000, and a part step of
    // 60 by nothing. The controls have received the wheel event in either case.
    if ((Modifiers() & kModLAlt) && DeskCamera())
        GameCamera()->Zoom(static_cast<float>(step / 120 * 1000));
}

void TDeskTop::SetCameraRotate(bool on) {
    // A repeated request must not reset the summed movement, or a rotation under way would have to
    // pass the threshold again.
    if (on == bool(cameraRotate_)) return;
    cameraRotate_ = on;
    cameraRotateMovement_ = 0;
    if (!on && DeskCamera()) GameCamera()->SetMouseButtons(false, false);
}

// --- The frame -------------------------------------------------------------------------

void TDeskTop::TickFrame(uint32_t ms) {
    // The limit is applied before the cast, so a huge time cannot turn negative. The tree ticks
    // during a pause too, because the pause test comes after it.
    TickTree(static_cast<int32_t>(std::min<uint32_t>(ms, kNodeTickLimit)));
    // The head-up display's units run with the whole time, while the game runs.
    if (paused_ || (mode_ != dmGame && mode_ != dmHideInterface)) return;
    ShipController().Tick(static_cast<float>(ms));
    StatusEngine().Tick(static_cast<float>(ms));
    GunController().Update();
}

void TDeskTop::Tick(int32_t ms) {
    doubleClickWindow_ -= ms;
    // When the window runs out, the double-click mark goes with it.
    if (doubleClickWindow_ <= 0) {
        doubleClickWindow_ = 0;
        doubleClick_ = 0;
    }
    // Lets the game run for the time SetStrobo granted, then pauses it. The remainder is then no
    // longer positive, so the pause is requested once.
    if (stroboRunning_ && stroboRemaining_ > 0) {
        stroboRemaining_ -= ms;
        if (stroboRemaining_ <= 0) SetPause(true);
    }
}

void TDeskTop::RenderFrame() {
    // Counted before the tests below, so frames that draw nothing count as well.
    ++renders_;
    // After the display device was released frames draw nothing.
    if (!readyToDraw_ || !Visible() || !D3DRoutineClass::DeviceExists()) return;
    TEngineClass* engine = Engine();
    // A frame drawn at start-up or through DrawNow clears, opens and presents its own scene. Any
    // other frame draws into a scene its caller has opened.
    const bool own = starting_ || drawNow_;
    if (own && engine) {
        engine->ClearTarget(kClearColour);
        engine->ClearZBuffer(1.0f);
        engine->BeginScene();
    }
    TTextLayer* layer = TextLayer();
    // Text is gathered anew in each frame: the tree and overlay come first, the layer then draws
    // what it holds, and the cursor layer goes on top.
    if (layer) layer->Clear();
    if (mode_ != dmHideInterface) RenderTree();
    if (!starting_ && layer) RenderOverlay();
    if (layer) layer->Render();
    RenderCursorLayer();
    TPostProcessManager* pfx = PostProcessManager();
    // The bound on the mode keeps the shift within the 16 bits of the set. The effects come last
    // because they work from a capture of the finished picture.
    if (mode_ <= 15 && ((postEffectModes_ >> mode_) & 1) && pfx && pfx->IsActive()) {
        pfx->CaptureBackBuffer();
        pfx->RenderSingleEffects();
        pfx->ReleaseBackBuffer();
    }
    if (own && engine) {
        engine->EndScene();
        engine->Present();
    }
    drawNow_ = 0;
}

void TDeskTop::RenderOverlay() {
    // Dereferenced without a test, so the text layer must exist; RenderFrame checks it before the
    // call.
    TTextLayer& layer = *TextLayer();
    const RenderScale& s = RenderInterfaceScale();
    // Overlay places are in pixels; the layer scales interface units.
    auto at = [&](int32_t px, int32_t py, const std::string& text) {
        // Dividing by the scale cancels the layer's own scaling: at a scale of 2, pixel 10 becomes
        // unit 5 and lands on pixel 10 again.
        layer.AddLine(static_cast<int32_t>(static_cast<float>(px) / s.x),
                      static_cast<int32_t>(static_cast<float>(py) / s.y),
                      platform::Cp1251ToUtf16(text), 0, 0);
    };
    auto right = [&](int32_t py, const std::string& text) {
        // Ends 10 pixels short of the right border; at a scale of 2 that is unit 1019.
        const auto r = static_cast<int32_t>(1024 - 10 / s.x);
        const auto y = static_cast<int32_t>(static_cast<float>(py) / s.y);
        layer.AddAlignedLine(TTextRect{0, y, r, y + 20}, platform::Cp1251ToUtf16(text), 1, 0);
    };
    if (fps_) {
        layer.SetFont(0xFFFFFFFF, 12);
        at(2, 2,
           "FPS: " + std::to_string(TiTools::FramesPerSecond()) + " (" +
               std::to_string(TimerSystem().GetFPS()) + ")");
        at(2, 14, "System: " + (PlayerSubsystemSource() ? PlayerSubsystemSource()() : ""));
        const TGameLists& lists = GameLists();
        at(2, 26,
           "LE: " + std::to_string(LastIndex(lists.created)) + " " +
               std::to_string(LastIndex(lists.created2)) + " " +
               std::to_string(LastIndex(lists.ticked)));
        right(2, "v" + TiTools::GetBuildVersion());
        right(14, DeskTopModeName(mode_));
        // Drawn last in this block because it sets a font of its own. The sound data shows only
        // together with the FPS display.
        if (soundData_) RenderSoundData(at);
    }
    if (strobo_) {
        // Sets its own font because the block above may have been skipped or may have left another
        // one.
        layer.SetFont(0xFFFFFFFF, 20);
        at(2, 50, "Sec: " + std::to_string(stroboSeconds_));
    }
}

// The space channel's ranked sounds: their count, then one line each.
void TDeskTop::RenderSoundData(
    const std::function<void(int32_t, int32_t, const std::string&)>& at) {
    ISoundEngine* sound = SoundEngine();
    if (!sound) return;
    TextLayer()->SetFont(kSoundDataColour, 15);
    at(2, 30, sound->GetRankedCountText());
    std::vector<std::string> list;
    sound->Enum(7, list);
    int32_t y = 50;
    for (const std::string& line : list) {
        at(2, y, line);
        y += 15;
    }
}

void TDeskTop::DrawNow() {
    // Makes RenderFrame open and present the scene itself, so a picture can appear outside the
    // normal frame.
    drawNow_ = 1;
    RenderFrame();
}

void TDeskTop::UpdateLoadingBar(int32_t code) {
    (void)code;
    if (mode_ != dmLoading && mode_ != dmShell) return;
    // The script updates the bar first, so the frame drawn right after shows the new state.
    RunLua(onUpdateLoadingBar_);
    DrawNow();
}

namespace {
// The ini table's subtitles setting.
bool SubtitlesOn() {
    tGameIniTable* ini = GameIniTable();
    // Find comes before Text, so a missing entry counts as off; a value other than exactly "1"
    // does too.
    return ini && ini->Find("subtitles") && ini->Text("subtitles") == "1";
}
} // namespace

void TDeskTop::PlayVideo(const std::string& name, const std::string& completion) {
    const std::string args = name + ", " + completion;
    // Runs one stage. An exception is reported with the stage's mark and the arguments, and false
    // tells the caller to stop there.
    auto step = [&](const char* where, auto&& run) {
        try {
            run();
            return true;
        } catch (const std::exception&) {
            ReportError(std::string("TDeskTop.PlayVideo: ") + where + " " + args, "mhl");
            return false;
        }
    };
    bool played = true;
    if (!step("(0)", [&] { played = VarList("ie").Get("playvideo").AsInt() != 0; })) return;
    // With videos switched off the completion script runs at once, so whatever it starts still
    // happens.
    if (!played) {
        RunLua(completion);
        return;
    }
    TVideoNode* video = nullptr;
    if (!step("(4)", [&] { video = dynamic_cast<TVideoNode*>(GetChild("VideoPlayer", true)); }) ||
        !video)
        return;
    // The plain viewport kind; a clip that does not loop stops the subtitles when it ends.
    if (!step("(1)", [&] {
            video->SetProperty("VIEWPORT", "");
            // "LOOP" is passed through unchanged. Other completions get the call that stops the
            // subtitles put in front.
            video->SetProperty(
                "CALLBACK", completion == "LOOP" ? completion : "iSubtitles.Stop() " + completion);
        }))
        return;
    if (!step("(2)", [&] { video->SetProperty("VIDEOCLIP", name); })) return;
    // A subtitle failure is reported but does not stop the clip, which has been set by now.
    try {
        if (SubtitlesOn()) RunLua("iSubtitles.Start(" + LuaQuote(name) + ")");
    } catch (const std::exception&) {
        ReportError("TDeskTop.PlayVideo: (3)", "mhl");
    }
    TiTools::SetTimeWarp(false);
}

void TDeskTop::StopVideo() {
    if (auto* video = dynamic_cast<TVideoNode*>(GetChild("VideoPlayer", true)))
        video->SetViewport("");
    if (SubtitlesOn()) RunLua("iSubtitles.Stop()");
    // Undoes the SetTimeWarp(false) of PlayVideo, even when no player is found.
    TiTools::SetTimeWarp(true);
}

// --- Lookups, pause, strobo, properties ------------------------------------------------

TSensNode* TDeskTop::GetChild(const std::string& name, bool report, int& failed) {
    // The cache answers first and leaves failed untouched. A cached node that is no TSensNode
    // falls through to the tree search.
    if (auto* hit = dynamic_cast<TSensNode*>(TiTools::Cache().Find(name))) return hit;
    failed = 0;
    TSimpleNode* node = ChildByName(name, report, failed);
    if (!node) {
        if (report) {
            // The dump filter is set before the error is raised, because the message refers the
            // reader to the tree dump.
            TiTools::SetDumpFilter(dfAll);
            TiTools::Error("TDesktop.GetChild fault: control not found. See file "
                           "\"[DesktopTree]_All_For_Debug\"... ",
                           1);
        }
        return nullptr;
    }
    // Stored before the cast, so a node of another class is cached too, though the caller gets
    // null for it.
    TiTools::Cache().Add(node);
    return dynamic_cast<TSensNode*>(node);
}
TSensNode* TDeskTop::GetChild(const std::string& name, bool report) {
    int failed = 0;
    return GetChild(name, report, failed);
}

void TDeskTop::WriteTree(const std::string& filterWord) {
    WriteTreeDump(this, filterWord);
}

// Switches the pause, tells the render side at once, and stops or restarts the ticks of the
// countdown timer and moving pointer. The timer is looked up without a report, as an interface may
// lack it.
void TDeskTop::SetPause(bool on) {
    if (on == bool(paused_)) return;
    paused_ = on;
    PushPause();
    if (TSensNode* timer = GetChild("CountdownTimer", false)) timer->SetTicked(!on);
    if (TMovingNode* pointer = StatusEngine().MovingPointer()) pointer->SetTicked(!on);
}

void TDeskTop::SetStrobo(bool on) {
    if (on == bool(strobo_)) return;
    strobo_ = on;
    if (on) {
        // Grants the game 1000 ms; Tick counts them down and then pauses.
        stroboRunning_ = 1;
        stroboRemaining_ = 1000;
        SetPause(false);
        ++stroboSeconds_;
    } else {
        stroboRunning_ = 0;
        // Tick may have paused the game by now, so leaving strobo releases the pause.
        SetPause(false);
        stroboSeconds_ = 0;
    }
}

bool TDeskTop::SetProperty(const std::string& name, const std::string& value) {
    // Pause, strobo and FPS go through their setters, so the side effects and repeat tests there
    // apply to scripts as well. Names not handled here go to the base class.
    const TPropertyName n(name);
    if (n == "ONINTERCEPTHOTKEY")
        onInterceptHotKey_ = value;
    else if (n == "INTERCEPTHOTKEY")
        interceptHotKey_ = PropertyBool(value);
    else if (n == "ONUPDATELOADINGBAR")
        onUpdateLoadingBar_ = value;
    else if (n == "PAUSE")
        SetPause(PropertyBool(value));
    else if (n == "STROBO")
        SetStrobo(PropertyBool(value));
    else if (n == "FPS")
        SetShowFps(PropertyBool(value));
    else if (n == "INVERSION")
        InputDeviceManager().SetInversion(PropertyBool(value));
    else
        return TMegaButton::SetProperty(n, value);
    return true;
}

bool TDeskTop::GetProperty(const std::string& name, std::string& value) {
    const TPropertyName n(name);
    // JOYSTICK is the one property answered here; reading any other, even one that SetProperty
    // handles, is left to the base class.
    if (n != "JOYSTICK") return TMegaButton::GetProperty(n, value);
    value = InputDeviceManager().HasJoystick() ? "1" : "0";
    return true;
}

// --- The one desktop -------------------------------------------------------------------

TDeskTop* DeskTop() {
    if (!desktopRef) return nullptr;
    // The shortcut holds only while the numbers agree; otherwise the registry is asked, and a
    // desktop that is gone gives null.
    if (madeDesktop && madeDesktop->Ref() == desktopRef) return madeDesktop;
    return dynamic_cast<TDeskTop*>(ObjectRegistry::Find(desktopRef));
}
void CreateDeskTop() {
    // The former desktop goes first, so two are never current together.
    FreeDeskTop();
    auto* d = new TDeskTop();
    d->Create();
    // Set after Create, so DeskTop() still answers null while the new desktop is being set up.
    desktopRef = d->Ref();
    madeDesktop = d;
    TiTools::SetDeskTopNode(d);
    PushPause();
}
void FreeDeskTop() {
    if (TDeskTop* d = DeskTop()) {
        d->Release();
        // The destroy queue is worked off here and not left for later, before the number is
        // cleared and a successor can be made.
        DestroyManager().Process();
    }
    desktopRef = 0;
    madeDesktop = nullptr;
    PushPause();
}
void PushDeskTopPause(bool on) {
    // Switching on passes the present pause at once; switching off leaves the render side's flag
    // at its last value.
    pushPause = on;
    PushPause();
}
