// Frame capture and screenshots.
//
// CaptureClass records the presented frames as numbered 24-bit BMP files
// ("000000.bmp", "000001.bmp", ...) at a fixed rate: a worker thread wakes
// about every 30 ms and, when a frame is due, hands it to the first free of
// up to three device slots, each written by a short-lived thread of its own
// into its folder. The source is the render engine's capture texture: a
// render target cannot be locked, so the capture keeps a system-memory twin
// of it, filled by CopyFrame at every present under FrameLock; a writer
// copies the twin under the same lock. A lockable source is read as it is. Settings come from the
// Lua table ini (capture_fps, capture_num_devices, capture_path_0 to _2, capture_init) when the
// object is made. One object exists at a time. TakeScreenshot saves the back buffer to
// "screenshots/Zorv_Mirevo_<d-mm-yy_hh-mm-ss-zzz>_<0-999>.bmp".
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "render/RE_Engine.h"

class FastLogClass;

class CaptureClass : public IFrameCapture {
public:
    static constexpr int kMaxSlots = 3;
    static constexpr size_t kHeaderBytes = 54;

    // The source texture (level 0 is read) and the buffered log.
    CaptureClass(IDirect3DTexture9* texture, FastLogClass* log);
    // Ends the worker and waits for the writers.
    ~CaptureClass() override;
    CaptureClass(const CaptureClass&) = delete;
    CaptureClass& operator=(const CaptureClass&) = delete;

    void Start() override;
    void Stop() override;
    void Screenshot() override { TakeScreenshot(); }
    // The captured frame (a render-target surface) into the twin the writers read.
    void CopyFrame(IDirect3DSurface9* captured) override;
    // Needs no capture object.
    static void TakeScreenshot();
    // The worker's step: the microseconds its last pass took come off the
    // budget; when the budget is used up a frame is due.
    void CaptureTick(int64_t elapsedUs);
    // The writer of slot 0, 1 or 2 (run on a thread of its own by the worker).
    void CaptureFrame(int slot);
    // The frame number as six or more digits; the number then moves on.
    std::string NextFrameName();

    FastLogClass* Log() const { return log_; }
    // Held by the render engine while it fills the source texture.
    std::mutex& FrameLock() { return frameLock_; }

    bool Running() const { return running_; }
    float Interval() const { return interval_; }
    float Budget() const { return budget_; }
    int NumDevices() const { return numDevices_; }
    const std::string& CapturePath(int slot) const { return paths_[size_t(slot)]; }
    uint32_t SkippedFrames() const { return skipped_; }
    uint32_t FrameCounter() const { return frame_; }
    void SetFrameCounter(uint32_t n) { frame_ = n; }
    // The slot's buffer: the BMP headers, then the pixel rows.
    const std::vector<uint8_t>& SlotBuffer(int slot) const { return slots_[size_t(slot)].buffer; }
    bool SlotBusy(int slot) const;
    // Waits until no writer runs.
    void WaitForWriters();

    // The version text.
    static const char* Version() { return "capture v1.0"; }

private:
    struct Slot {
        std::vector<uint8_t> buffer;
        std::atomic_flag busy = ATOMIC_FLAG_INIT;
        std::thread writer;
        std::string prefix; // capture_path_<i>
    };
    void Worker();
    void WriteFrame(int slot);

    D3DRef<IDirect3DTexture9> texture_; // what the writers lock: the twin or the source
    D3DRef<IDirect3DSurface9> surface_;
    uint32_t width_ = 0, height_ = 0, rowBytes_ = 0;
    FastLogClass* log_ = nullptr;
    std::array<Slot, kMaxSlots> slots_;
    std::array<std::string, kMaxSlots> paths_;
    int numDevices_ = 3;
    std::atomic<bool> running_{false};
    std::atomic<bool> stop_{true};
    std::thread worker_;
    int64_t stamp_ = 0, startStamp_ = 0;
    std::atomic<float> budget_{0};
    float interval_ = 0;
    std::atomic<uint32_t> frame_{0};
    uint32_t startFrame_ = 0;
    std::atomic<uint32_t> skipped_{0};
    std::mutex frameLock_;
};

// The one capture object, or null.
CaptureClass* Capture();
// Installs the maker the render engine uses for its capture (with the engine log).
void InstallFrameCapture();

// The random number of a screenshot's name, 0 to 999; tests may fix it
// (an empty function restores the random one).
void SetScreenshotRandomForTests(std::function<int()> random);
