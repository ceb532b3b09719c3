/*
 * Records a texture as numbered 24-bit BMP files on background threads, and saves single
 * screenshots of the back buffer. Construction reads the ini settings and prepares one pixel
 * buffer per slot; Start launches a worker whose ticks hand a free slot to a writer thread. A
 * slot's busy flag gives one writer its buffer, while frameLock_ keeps CopyFrame from changing the
 * shared texture during a read. Stop and the destructor join the worker before the writers,
 * because the worker is what starts them.
 */
#include "render/RE_Capture.h"

#include <cstdio>
#include <random>

#include "core/Errors.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/Routines.h"
#include "platform/d3dx9/D3DXTex.h"
#include "platform/win/Clock.h"
#include "platform/win/Files.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Engine.h"

namespace {

CaptureClass* current = nullptr;

std::function<int()>& RandomSource() {
    static std::function<int()> f;
    return f;
}

int ScreenshotRandom() {
    if (RandomSource()) return RandomSource()();
    static std::mt19937 gen{std::random_device{}()};
    return int(gen() % 1000);
}

std::string IniExpr(const std::string& key) {
    return "ini[\"" + key + "\"]";
}

std::string IniText(const std::string& key) {
    return script_GetVar(IniExpr(key));
}

int IniInt(const std::string& key) {
    return brels2i(IniText(key), IniExpr(key));
}

// Low byte first, as BMP fields need: 54 in four bytes is stored as 54, 0, 0, 0. The buffer must
// already reach at + bytes.
void Put(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The 14-byte file header and the 40-byte information header. The file size
// field stays 0, as the capture always wrote it; readers take the offset.
void WriteBmpHeader(std::vector<uint8_t>& b, uint32_t width, uint32_t height) {
    b[0] = 'B';
    b[1] = 'M';
    Put(b, 2, 0, 4);
    Put(b, 6, 0, 4);
    Put(b, 10, 54, 4);
    Put(b, 14, 40, 4);
    Put(b, 18, width, 4);
    // A positive height means the rows are stored bottom first, which is why WriteFrame copies the
    // last row first.
    Put(b, 22, height, 4);
    Put(b, 26, 1, 2);
    Put(b, 28, 24, 2);
}

int64_t Counter() {
    return platform::Clock().PerformanceCounter();
}

} // namespace

CaptureClass* Capture() {
    return current;
}

void InstallFrameCapture() {
    CaptureFactory() = [](IDirect3DTexture9* texture) -> std::unique_ptr<IFrameCapture> {
        return std::make_unique<CaptureClass>(texture,
                                              LogProvider() ? LogProvider()->GetLog() : nullptr);
    };
    ScreenshotTaker() = [] { CaptureClass::TakeScreenshot(); };
}

void SetScreenshotRandomForTests(std::function<int()> random) {
    RandomSource() = std::move(random);
}

CaptureClass::CaptureClass(IDirect3DTexture9* texture, FastLogClass* log) {
    if (current) ReportError("Only one copy of CaptureClass may exists at time", "mhl");
    current = this;
    const int fps = IniInt("capture_fps");
    numDevices_ = IniInt("capture_num_devices");
    // A count outside 1 to 3 reads at most three paths and captures nothing.
    const int used = std::clamp(numDevices_, 0, kMaxSlots);
    for (int i = 0; i < used; ++i) {
        const std::string key = "capture_path_" + std::to_string(i);
        slots_[size_t(i)].prefix = IniText(key);
        if (slots_[size_t(i)].prefix.empty())
            ReportError("CaptureClass.Init: CapturePaths[i]=\"\": ini[\"" + key + "\"]", "mhl");
        paths_[size_t(i)] = slots_[size_t(i)].prefix;
    }
    running_ = false;
    stop_ = true;
    budget_ = 0;
    // Microseconds between frames: 25 fps gives 40000. A rate of zero or below falls back to one
    // frame a second.
    interval_ = fps > 0 ? 1000000.0f / float(fps) : 1000000.0f;
    skipped_ = 0;
    texture_ = D3DRef<IDirect3DTexture9>(texture);
    if (texture_) {
        HRESULT hr = texture_->GetSurfaceLevel(0, surface_.ReleaseAndGetAddressOf());
        CheckHResult(hr, "_tex.GetSurfaceLevel(0,surf)", "mhl");
        D3DSURFACE_DESC desc{};
        if (surface_) CheckHResult(surface_->GetDesc(&desc), "surf.GetDesc(SurfDesc)", "mhl");
        width_ = desc.Width;
        height_ = desc.Height;
        // The writers cannot lock a default-pool render target: they read a
        // system-memory twin of it that CopyFrame fills.
        if ((desc.Usage & D3DUSAGE_RENDERTARGET) && desc.Pool == D3DPOOL_DEFAULT && d3dd) {
            texture_ = nullptr;
            surface_ = nullptr;
            hr = d3dd->CreateTexture(desc.Width, desc.Height, 1, 0, desc.Format, D3DPOOL_SYSTEMMEM,
                                     texture_.ReleaseAndGetAddressOf());
            CheckHResult(hr, "CaptureClass.Init: twin create", "mhl");
            if (texture_)
                CheckHResult(texture_->GetSurfaceLevel(0, surface_.ReleaseAndGetAddressOf()),
                             "_tex.GetSurfaceLevel(0,surf)", "mhl");
        }
    }
    // Each row of three bytes a pixel is padded to a multiple of four.
    rowBytes_ = (width_ * 3 + 3) / 4 * 4;
    for (int i = 0; i < used; ++i) {
        std::vector<uint8_t>& b = slots_[size_t(i)].buffer;
        // The header and the zeroed padding are set once here, and WriteFrame replaces only the
        // pixels. For a width of 5 a row is 15 bytes padded to 16, so a height of 2 takes 32 bytes
        // after the header.
        b.assign(kHeaderBytes + size_t(height_) * rowBytes_, 0);
        WriteBmpHeader(b, width_, height_);
    }
    frame_ = 0;
    startFrame_ = 0;
    log_ = log;
}

CaptureClass::~CaptureClass() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
    WaitForWriters();
    if (current == this) current = nullptr;
}

// Fills the surface the writers read, waiting while one of them copies pixels. The captured target
// must match it in size and format, as GetRenderTargetData requires.
void CaptureClass::CopyFrame(IDirect3DSurface9* captured) {
    if (!captured || !surface_ || !d3dd) return;
    TEngineLockGuard<std::mutex> g(frameLock_);
    d3dd->GetRenderTargetData(captured, surface_.Get());
}

bool CaptureClass::SlotBusy(int slot) const {
    return slots_[size_t(slot)].busy.test();
}

void CaptureClass::WaitForWriters() {
    for (Slot& s : slots_)
        if (s.writer.joinable()) s.writer.join();
}

void CaptureClass::Start() {
    if (running_ || IniText("capture_init") == "0") return;
    const int64_t stamp = Counter();
    const std::string digits = std::to_string(stamp);
    for (int i = 0; i < std::clamp(numDevices_, 0, kMaxSlots); ++i) {
        paths_[size_t(i)] = slots_[size_t(i)].prefix + digits;
        platform::ForceDirectories(paths_[size_t(i)]);
        paths_[size_t(i)] += "/";
    }
    // Assigning to a std::thread that is still joinable would end the program.
    if (worker_.joinable()) worker_.join();
    stamp_ = stamp;
    running_ = true;
    stop_ = false;
    skipped_ = 0;
    startStamp_ = stamp;
    worker_ = std::thread([this] { Worker(); });
    WriteLog("CAPTURE: TIMER(BEGIN): " + digits);
}

void CaptureClass::Stop() {
    if (!running_ || IniText("capture_init") == "0") return;
    running_ = false;
    stop_ = true;
    if (worker_.joinable()) worker_.join();
    WaitForWriters();
    // The span ends at the worker's last pass, not at the call to Stop. With 50 new frames over 2
    // seconds the average is 25; a span of zero gives 0.
    const double seconds =
        double(stamp_ - startStamp_) / double(platform::Clock().PerformanceFrequency());
    const uint32_t frames = frame_;
    const double fps = seconds > 0 ? double(frames - startFrame_) / seconds : 0.0;
    WriteLog("CAPTURE: TIMER(END): " + std::to_string(stamp_) + ", TotalFrames: " +
             std::to_string(frames) + ", SkippedFramesNum: " + std::to_string(skipped_.load()) +
             ", average fps: " + FloatToStr(fps));
    startFrame_ = frames;
}

// The first tick gets an elapsed time of 0 and so captures nothing; from then on each tick gets
// the length of the whole previous pass, its own work and the 30 ms sleep included.
void CaptureClass::Worker() {
    int64_t elapsed = 0;
    const int64_t freq = platform::Clock().PerformanceFrequency();
    while (!stop_) {
        const int64_t stamp = Counter();
        stamp_ = stamp;
        CaptureTick(elapsed);
        platform::Clock().Sleep(30);
        // Multiplying first keeps the fraction: 300000 counts at 10000000 a second give 30000
        // microseconds, where dividing first would give 0.
        elapsed = (Counter() - stamp) * 1000000 / freq;
    }
}

void CaptureClass::CaptureTick(int64_t elapsedUs) {
    // The pass's time is taken from the budget first: the worker's loop
    // subtracts each pass's time before the next tick, which is the same.
    budget_ -= float(elapsedUs);
    if (elapsedUs == 0 || budget_ > 0) return;
    // Adding the interval instead of resetting the budget carries the overshoot forward, so the
    // average rate holds while passes are shorter than the interval. With an interval of 40000 and
    // passes of 31000, the budget after four captures is 9000, 18000, 27000 and 36000; the fifth
    // pass leaves 5000 and captures nothing. One tick starts at most one frame, however long the
    // pass was.
    budget_ += interval_;
    if (numDevices_ < 1 || numDevices_ > kMaxSlots) return;
    for (int s = 0; s < numDevices_; ++s) {
        Slot& slot = slots_[size_t(s)];
        // Testing and claiming in one atomic step keeps CaptureFrame, which may run on another
        // thread, from taking the same slot.
        if (slot.busy.test_and_set()) continue;
        // The last writer of the slot has cleared its busy flag: it is done.
        if (slot.writer.joinable()) slot.writer.join();
        slot.writer = std::thread([this, s] { WriteFrame(s); });
        return;
    }
    ++skipped_;
}

void CaptureClass::CaptureFrame(int slot) {
    if (slot < 0 || slot >= kMaxSlots || slots_[size_t(slot)].busy.test_and_set()) return;
    WriteFrame(slot);
}

// The caller must already have set the slot's busy flag; it is cleared at the end here. Exceptions
// are caught because one leaving a std::thread function would end the program.
void CaptureClass::WriteFrame(int s) {
    Slot& slot = slots_[size_t(s)];
    try {
        if (!texture_) {
            ReportError("CaptureClass.CaptureFrame: tex=nil", "mhl");
        } else if (slot.buffer.size() != kHeaderBytes + size_t(height_) * rowBytes_) {
            throw EEngineFault("no buffer for the slot");
        } else {
            bool copied = false;
            {
                // The lock covers only the pixel copy; the file write comes after it, so CopyFrame
                // does not wait for the disk.
                TEngineLockGuard<std::mutex> g(frameLock_);
                D3DLOCKED_RECT lr{};
                if (texture_->LockRect(0, &lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
                    const auto* bits = static_cast<const uint8_t*>(lr.pBits);
                    uint8_t* out = slot.buffer.data() + kHeaderBytes;
                    // A height of 3 reads rows 2, 1, 0. Testing before the decrement lets the
                    // unsigned counter stop at zero. Source rows are Pitch bytes apart, which can
                    // exceed the width in bytes.
                    for (uint32_t y = height_; y-- > 0; out += rowBytes_) {
                        const uint8_t* src = bits + size_t(y) * uint32_t(lr.Pitch);
                        for (uint32_t x = 0; x < width_; ++x) {
                            // Four source bytes become three and the fourth is dropped, so the
                            // texture must have four bytes a pixel, blue first.
                            out[x * 3 + 0] = src[x * 4 + 0];
                            out[x * 3 + 1] = src[x * 4 + 1];
                            out[x * 3 + 2] = src[x * 4 + 2];
                        }
                    }
                    CheckHResult(texture_->UnlockRect(0),
                                 "CaptureClass.CaptureFrame: surf.UnlockRect", "mhl");
                    copied = true;
                }
            }
            if (!copied) {
                ++skipped_;
            } else {
                const std::string file = paths_[size_t(s)] + NextFrameName() + ".bmp";
                const std::string bytes(slot.buffer.begin(), slot.buffer.end());
                if (!platform::WriteWholeFile(file, bytes))
                    throw EEngineFault("cannot write " + file);
            }
        }
    } catch (...) {
        const std::string text = "CAPTURE AV" + std::to_string(s);
        WriteLog(text);
        ReportError(text, "mhl");
    }
    // Comes last: once it is clear, CaptureTick may join this thread and reuse the buffer.
    slot.busy.clear();
}

std::string CaptureClass::NextFrameName() {
    // The atomic step gives writers running at once different numbers. 42 becomes 000042, and a
    // number of more than six digits is kept whole.
    const uint32_t n = frame_.fetch_add(1);
    std::string digits = std::to_string(n);
    if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
    return digits;
}

// Needs no CaptureClass object. A missing device, an unreadable back buffer or a failed save ends
// in the catch below, as one log line and one report.
void CaptureClass::TakeScreenshot() {
    try {
        if (!platform::DirectoryExists("screenshots")) platform::ForceDirectories("screenshots");
        if (!d3dd) throw EEngineFault("no device");
        D3DRef<IDirect3DSurface9> bb;
        if (d3dd->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, bb.ReleaseAndGetAddressOf()) !=
                D3D_OK ||
            !bb)
            throw EEngineFault("no back buffer");
        const platform::LocalDateTime t = platform::LocalNow();
        char when[64];
        std::snprintf(when, sizeof when, "%d-%02d-%02d_%02d-%02d-%02d-%03d", t.day, t.month,
                      t.year % 100, t.hour, t.minute, t.second, t.millisecond);
        const std::string file = std::string("screenshots\\Zorv_Mirevo_") + when + "_" +
                                 std::to_string(ScreenshotRandom()) + ".bmp";
        // The back buffer cannot be locked: its pixels are read into a
        // system-memory copy of its size and format, which is saved.
        D3DSURFACE_DESC desc{};
        D3DRef<IDirect3DTexture9> copy;
        D3DRef<IDirect3DSurface9> copySurface;
        if (bb->GetDesc(&desc) != D3D_OK ||
            d3dd->CreateTexture(desc.Width, desc.Height, 1, 0, desc.Format, D3DPOOL_SYSTEMMEM,
                                copy.ReleaseAndGetAddressOf()) != D3D_OK ||
            copy->GetSurfaceLevel(0, copySurface.ReleaseAndGetAddressOf()) != D3D_OK ||
            d3dd->GetRenderTargetData(bb.Get(), copySurface.Get()) != D3D_OK)
            throw EEngineFault("cannot read the back buffer");
        if (D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_BMP, copySurface.Get(), nullptr,
                                   nullptr) != D3D_OK)
            throw EEngineFault("cannot save " + file);
        bb = nullptr;
        if (IniText("capture_init") == "0" && Engine())
            Engine()->EnableCopyRenderDataToTexture(false);
    } catch (...) {
        WriteLog("CAPTURE S AV0");
        ReportError("CAPTURE S AV0", "mhl");
    }
}
