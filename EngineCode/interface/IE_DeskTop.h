// The root of the interface tree: one control "desktop" over the whole
// virtual screen (0, 0, 1024, 768). It holds the mode that tells the frame
// what to draw, the pause and the step-by-second mode; it receives every key,
// mouse button, mouse move and wheel step and routes them to the nodes and to
// Lua; it ticks and draws the tree each frame with a debug overlay; it finds
// nodes by name through the interface tools' cache and dumps the tree.
//
// The modifier bits of the keys held (RCTRL 1, RALT 2, RSHIFT 4, LCTRL 8,
// LALT 16, LSHIFT 32, a shift key 64) live in the desktop's own hot-key
// modifier field, which every node's hot key is compared with; a HOTKEY set
// on the desktop itself overwrites them.
//
// The frame calls TickFrame, PrepareVisible and RenderFrame; Tick and Render
// are the desktop's own parts of the tree walks.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "interface/IE_LabelNode.h"

enum TDeskTopMode : uint8_t {
    dmInit = 0,
    dmGame,
    dmShell,
    dmMainMenu,
    dmBlack,
    dmLoading,
    dmVideos,
    dmCutScene,
    dmSpace,
    dmHideInterface
};

// The mode names shown by the overlay ("Init", "Game", ...); empty above 9.
const char* DeskTopModeName(uint8_t mode);

// The value of the player's parameter "subsystem" for the overlay, supplied
// by the game; unset, the overlay shows nothing after "System: ".
std::function<std::string()>& PlayerSubsystemSource();

class TDeskTop : public TMegaButton {
    ZORV_ENGINE_CLASS(TDeskTop)
public:
    static constexpr int32_t kDoubleClickMs = 250;
    static constexpr uint32_t kClearColour = 0x000D1A26;

    TDeskTop();
    ~TDeskTop() override;
    void Free() override;

    // Name, rectangle, the interface text layer (colour entry 2, size 11).
    void Create();
    // In a built interface binds the weapon panel, the status engine, the
    // marker layer, the cursor and the head-up display's named controls (a
    // missing one is reported); then reads the build version and the overlay
    // switch, and tells the scripts of "nocinimaticmenuback".
    void Upload();
    void PrepareAll() { PrepareTree(true); }
    void PrepareVisible() { PrepareTree(false); }
    // The nodes tick with at most 100 ms; in the Game and Hide Interface
    // modes, unless paused, the ship controller, the status engine and the
    // weapon panel follow with the whole time.
    void TickFrame(uint32_t ms);
    // Only while render is enabled and the desktop is visible.
    void RenderFrame();
    void DrawNow();

    // The input devices' entry points; buttons are 0 left, 1 right, 2 middle.
    void KeyEvent(int32_t key, bool down);
    void MouseButton(int32_t button, bool down);
    void MouseMove(int32_t dx, int32_t dy);
    void MouseWheel(int32_t step);

    // The cache first, then a search from the desktop; a miss with `report`
    // is reported (and `failed` set) and leaves the cache alone.
    TSensNode* GetChild(const std::string& name, bool report, int& failed);
    TSensNode* GetChild(const std::string& name, bool report = true);
    // The tree dump "DesktopTree_<filter>_<hhnnss>.txt".
    using TSimpleNode::WriteTree;
    void WriteTree(const std::string& filterWord);
    void UpdateLoadingBar(int32_t code);
    // With the ie variable "playvideo" 0 the completion script runs at once;
    // otherwise the "VideoPlayer" control plays the clip (looping for "LOOP",
    // else once, stopping the subtitles and running the script at its end),
    // the subtitles start when the ini table says so, and time warp is off.
    void PlayVideo(const std::string& name, const std::string& completion);
    // Stops the "VideoPlayer" clip and its subtitles; time warp on again.
    void StopVideo();

    void SetPause(bool on);
    void SetStrobo(bool on);
    void SetShowFps(bool on) { fps_ = on; }
    bool GetShowFps() const { return fps_; }
    void SetSoundData(bool on) { soundData_ = on; }
    bool SoundData() const { return soundData_; }
    void SetCameraRotate(bool on);

    // The desktop's parts of the walks: the double-click window and the
    // strobo countdown; the plain control's look.
    void Tick(int32_t ms) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    bool GetProperty(const std::string& name, std::string& value) override;

    uint8_t Mode() const { return mode_; }
    void SetMode(uint8_t m) { mode_ = m; }
    // True when the mode shows no 3-D scene; a mode above 15 is not in the set.
    bool ModeWithoutScene() const { return mode_ <= 15 && (noSceneModes_ >> mode_) & 1; }
    void SetNoSceneModes(uint16_t set) { noSceneModes_ = set; }
    bool Paused() const { return paused_; }
    bool Strobo() const { return strobo_; }
    int32_t StroboSeconds() const { return stroboSeconds_; }
    bool CameraRotate() const { return cameraRotate_; }
    bool CameraOnly() const { return cameraOnly_; }
    void SetCameraOnly(bool c) { cameraOnly_ = c; }
    bool ReadyToDraw() const { return readyToDraw_; }
    void SetReadyToDraw(bool r) { readyToDraw_ = r; }
    // While set (start-up) the desktop clears, begins and presents its own frames.
    bool Starting() const { return starting_; }
    void SetStarting(bool s) { starting_ = s; }
    // Set by a left press inside the double-click window.
    bool DoubleClick() const { return doubleClick_; }
    bool InterceptHotKey() const { return interceptHotKey_; }
    uint8_t HeldButtons() const { return buttons_; }
    // The controls bound by Upload, or nil.
    TSimpleNode* BoundMap() const { return BoundControl(map_); }
    TSimpleNode* BoundFOVVariator() const { return BoundControl(fovVariator_); }
    TSimpleNode* BoundRadar() const { return BoundControl(radar_); }
    TSimpleNode* BoundIndicators() const { return BoundControl(indicators_); }
    TSimpleNode* BoundCountdownTimer() const { return BoundControl(countdownTimer_); }
    TSimpleNode* BoundGameTimer() const { return BoundControl(gameTimer_); }
    TSimpleNode* BoundSpaceAH() const { return BoundControl(spaceAH_); }
    // The frames asked of the desktop, drawn or not.
    uint64_t Renders() const { return renders_; }

private:
    void BindControls();
    TSimpleNode* BoundControl(uint32_t ref) const;
    void RenderOverlay();
    void RenderSoundData(const std::function<void(int32_t, int32_t, const std::string&)>& at);
    void RunLua(const std::string& command);
    void SetModifierKey(int32_t key, bool down);

    uint8_t fps_ = 0;
    std::string onInterceptHotKey_, onUpdateLoadingBar_;
    uint8_t strobo_ = 0;
    int32_t stroboRemaining_ = 1000;
    uint8_t stroboRunning_ = 0;
    int32_t stroboSeconds_ = 0;
    int32_t doubleClickWindow_ = 0;
    uint8_t doubleClick_ = 0;
    uint8_t mode_ = dmInit;
    uint16_t postEffectModes_ = 0;
    uint16_t noSceneModes_ = (1u << dmMainMenu) | (1u << dmVideos);
    uint8_t buttons_ = 0;
    uint8_t readyToDraw_ = 0, drawNow_ = 0, paused_ = 0, cameraOnly_ = 0;
    uint8_t cameraRotate_ = 0;
    int32_t cameraRotateMovement_ = 0;
    uint8_t soundData_ = 0;
    uint8_t interceptHotKey_ = 0;
    uint8_t starting_ = 1;
    uint64_t renders_ = 0;
    uint32_t map_ = 0, fovVariator_ = 0, radar_ = 0, indicators_ = 0;
    uint32_t countdownTimer_ = 0, gameTimer_ = 0, spaceAH_ = 0;
};

TDeskTop* DeskTop();
// Creates the desktop in its starting state and makes it the interface
// tools' tree root.
void CreateDeskTop();
void FreeDeskTop();
// Makes the render side's pause follow the pause of the desktop DeskTop()
// answers (the start-up's choice): pushed now and at every change of that
// pause and of which desktop DeskTop() answers, until turned off.
void PushDeskTopPause(bool on);
