// The root interface node as the core sees it: its mode, the pause, the
// camera flags and the per-frame calls.
#pragma once
#include <cstdint>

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

class TDeskTop {
public:
    TDeskTop();
    uint8_t Mode() const { return mode_; }
    void SetMode(uint8_t m) { mode_ = m; }
    // True when the mode shows no 3-D scene; a mode above 15 is not in the set.
    bool ModeWithoutScene() const { return mode_ <= 15 && (noSceneModes_ >> mode_) & 1; }
    void SetNoSceneModes(uint16_t set) { noSceneModes_ = set; }
    bool Paused() const { return paused_; }
    void SetPause(bool p) { paused_ = p; }
    bool CameraRotate() const { return cameraRotate_; }
    void SetCameraRotate(bool r) { cameraRotate_ = r; }
    bool CameraOnly() const { return cameraOnly_; }
    void SetCameraOnly(bool c) { cameraOnly_ = c; }
    bool ReadyToDraw() const { return readyToDraw_; }
    void SetReadyToDraw(bool r) { readyToDraw_ = r; }
    bool Starting() const { return starting_; }
    void SetStarting(bool s) { starting_ = s; }
    // Set by a left press inside the double-click window.
    bool DoubleClick() const { return doubleClick_; }
    void SetDoubleClick(bool d) { doubleClick_ = d; }

    // Loads the engine variable "maxlag" into the interface tools and reads
    // the build version.
    void Upload();
    void PrepareAll() {}
    void Tick(uint32_t ms) { tickedMs_ += ms; }
    void PrepareVisible() {}
    void Render() { ++renders_; }
    uint64_t TickedMs() const { return tickedMs_; }
    uint64_t Renders() const { return renders_; }

private:
    uint8_t mode_ = dmInit;
    uint16_t noSceneModes_ = (1u << dmMainMenu) | (1u << dmVideos);
    bool paused_ = false, cameraRotate_ = false, cameraOnly_ = false;
    bool readyToDraw_ = false, starting_ = true, uploaded_ = false, doubleClick_ = false;
    uint64_t tickedMs_ = 0, renders_ = 0;
};

TDeskTop* DeskTop();
// Creates the desktop "desktop" (0, 0, 1024, 768) in its starting state.
void CreateDeskTop();
void FreeDeskTop();
