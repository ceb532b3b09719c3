// Frame capture and screenshots over the headless device: the ini settings,
// frame names, the BMP files the writers make, due and skipped frames, the
// worker with its writers on real threads, screenshots and the render
// engine's frame copy.
#include "render/RE_Capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "platform/d3d9/D3D9Headless.h"
#include "platform/win/Clock.h"
#include "platform/win/Files.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_TestDevice.h"
#include "support/TestSupport.h"

namespace {

// Reads four bytes, lowest first, as BMP headers store them: 21 03 00 00 gives 0x321 = 801. The
// uint8_t casts keep bytes of 0x80 and up from sign-extending, and the top byte is widened before
// its shift so that it cannot land in an int's sign bit. The string must reach at least to at + 3.
uint32_t U32(const std::string& b, size_t at) {
    return uint8_t(b[at]) | uint8_t(b[at + 1]) << 8 | uint8_t(b[at + 2]) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

// Runs each test inside its own working folder, so relative paths such as "cap/a_" and
// "screenshots/" land there. The tests start from the ini table set in SetUp and change single
// keys before they make a CaptureClass.
class CaptureTest : public RenderResourceTest {
protected:
    void SetUp() override {
        RenderResourceTest::SetUp();
        here = std::make_unique<testsupport::WorkingFolder>(dir.Path());
        // 20 frames a second give an interval of 1000000 / 20 = 50000, the unit CaptureTick's
        // argument is counted in too.
        Lua("ini = { capture_fps = 20, capture_num_devices = 2, capture_path_0 = 'cap/a_', "
            "capture_path_1 = 'cap/b_', capture_init = '1' }");
        // The paths are prefixes, so frames written without Start need this folder to exist
        // already. FilesIn would also throw on a missing one.
        platform::ForceDirectories("cap");
        g_PresentParams.BackBufferFormat = D3DFMT_X8R8G8B8;
    }
    void TearDown() override {
        // Both overrides are set through free functions, not the fixture, so they have to be
        // undone here or they would reach into later tests.
        platform::SetLocalNowForTests(nullptr);
        SetScreenshotRandomForTests(nullptr);
        // Released by hand because a member would otherwise last until the fixture's destructor,
        // after the base class has torn down.
        here.reset();
        RenderResourceTest::TearDown();
    }
    // A lockable frame of w x h; pixel (x, y) is 0xRRGGBB = x, y, x + y.
    D3DRef<IDirect3DTexture9> Frame(uint32_t w, uint32_t h) {
        D3DRef<IDirect3DTexture9> t;
        // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void.
        EXPECT_EQ(d3dd->CreateTexture(w, h, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                      t.ReleaseAndGetAddressOf()),
                  D3D_OK);
        D3DLOCKED_RECT lr{};
        EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
        // Pitch counts bytes, so the row offset is added before the cast to pixels. Each channel
        // keeps its low 8 bits: at x = 800, y = 2 red is 0x20, green 0x02 and blue 0x22.
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] =
                    (x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x + y) & 0xFF);
        t->UnlockRect(0);
        return t;
    }
    // Sorted because a directory iterator gives its entries in no set order.
    std::vector<std::string> FilesIn(const std::string& folder) {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Keeps the part of each report before its first '\r'; a report without one is kept whole,
    // since substr takes npos as the end.
    std::vector<std::string> Labels() {
        std::vector<std::string> out;
        for (const std::string& r : Reports())
            out.push_back(r.substr(0, r.find('\r')));
        return out;
    }

    std::unique_ptr<testsupport::WorkingFolder> here;
};

TEST_F(CaptureTest, SettingsComeFromTheIniTable) {
    D3DRef<IDirect3DTexture9> tex = Frame(4, 2);
    {
        CaptureClass c(tex.Get(), nullptr);
        EXPECT_EQ(Capture(), &c);
        EXPECT_EQ(c.Interval(), 50000.0f);
        EXPECT_EQ(c.NumDevices(), 2);
        EXPECT_EQ(c.CapturePath(0), "cap/a_");
        EXPECT_EQ(c.CapturePath(1), "cap/b_");
        EXPECT_FALSE(c.Running());
        EXPECT_TRUE(Reports().empty());
        // A second instance is reported but still takes over Capture(). Both end with this block,
        // after which Capture() is null again.
        CaptureClass second(tex.Get(), nullptr);
        EXPECT_EQ(Labels(),
                  std::vector<std::string>{"Only one copy of CaptureClass may exists at time"});
        EXPECT_EQ(Capture(), &second);
    }
    EXPECT_EQ(Capture(), nullptr);
    // Drops the report made above, so that the next check sees only the one about the missing
    // path.
    ResetErrorRouter();
    Lua("ini.capture_path_1 = nil");
    CaptureClass c(tex.Get(), nullptr);
    EXPECT_EQ(Labels(), std::vector<std::string>{
                            "CaptureClass.Init: CapturePaths[i]=\"\": ini[\"capture_path_1\"]"});
}

TEST_F(CaptureTest, FramesAreNamedBySixOrMoreDigits) {
    D3DRef<IDirect3DTexture9> tex = Frame(2, 2);
    CaptureClass c(tex.Get(), nullptr);
    struct Case {
        uint32_t n;
        const char* name;
    } cases[] = {{0, "000000"},      {5, "000005"},      {6, "000006"},       {99999, "099999"},
                 {100000, "100000"}, {123456, "123456"}, {1234567, "1234567"}};
    for (const Case& k : cases) {
        // The name comes from the counter's value before it is raised. Six digits are a minimum
        // width: 1234567 keeps all seven.
        c.SetFrameCounter(k.n);
        EXPECT_EQ(c.NextFrameName(), k.name);
        EXPECT_EQ(c.FrameCounter(), k.n + 1);
    }
}

TEST_F(CaptureTest, AFrameIsWrittenAsABottomUpBmpOfPaddedRows) {
    // Rows are padded to a multiple of four bytes: 801 * 3 = 2403 becomes 2404 and 1022 * 3 = 3066
    // becomes 3068, while 4 * 3 = 12 needs no padding.
    struct Case {
        uint32_t w, h, row;
    } cases[] = {{801, 3, 2404}, {1022, 2, 3068}, {1, 1, 4}, {4, 2, 12}};
    for (const Case& k : cases) {
        D3DRef<IDirect3DTexture9> tex = Frame(k.w, k.h);
        CaptureClass c(tex.Get(), nullptr);
        EXPECT_EQ(c.SlotBuffer(0).size(), 54u + k.h * k.row) << k.w;
        // Slot 1 writes under capture_path_1. The file is there when the call returns, with no
        // wait for writers.
        c.CaptureFrame(1);
        ASSERT_TRUE(platform::FileExists("cap/b_000000.bmp")) << k.w;
        const std::string b = testsupport::ReadFile("cap/b_000000.bmp");
        ASSERT_EQ(b.size(), 54u + k.h * k.row) << k.w;
        EXPECT_EQ(b.substr(0, 2), "BM");
        EXPECT_EQ(U32(b, 2), 0u); // the file size field stays 0
        // Pixels follow the 14-byte file header and the 40-byte info header.
        EXPECT_EQ(U32(b, 10), 54u);
        EXPECT_EQ(U32(b, 14), 40u);
        EXPECT_EQ(U32(b, 18), k.w);
        // A positive height is what marks a BMP's rows as stored bottom-up.
        EXPECT_EQ(U32(b, 22), k.h);
        EXPECT_EQ(uint8_t(b[26]) | uint8_t(b[27]) << 8, 1);
        EXPECT_EQ(uint8_t(b[28]) | uint8_t(b[29]) << 8, 24);
        EXPECT_EQ(U32(b, 30), 0u);
        // The first row in the file is the bottom one: pixel (x, h-1) as B, G, R.
        const uint32_t x = k.w - 1, y = k.h - 1;
        const size_t at = 54 + x * 3;
        EXPECT_EQ(uint8_t(b[at]), (x + y) & 0xFF);
        EXPECT_EQ(uint8_t(b[at + 1]), y & 0xFF);
        EXPECT_EQ(uint8_t(b[at + 2]), x & 0xFF);
        // The top row comes last; the padding is zero.
        const size_t last = 54 + size_t(k.h - 1) * k.row;
        EXPECT_EQ(uint8_t(b[last + 1]), 0u);
        for (size_t p = k.w * 3; p < k.row; ++p)
            EXPECT_EQ(b[54 + p], '\0');
        // Every case makes a new CaptureClass that counts from 0 and so writes the same name; a
        // file left behind could pass for the next case's.
        std::filesystem::remove("cap/b_000000.bmp");
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(CaptureTest, DueFramesGoToTheFirstFreeSlotOrAreSkipped) {
    // With a single slot, a due frame that finds it busy has nowhere else to go.
    Lua("ini.capture_num_devices = 1");
    D3DRef<IDirect3DTexture9> tex = Frame(8, 8);
    CaptureClass c(tex.Get(), nullptr);
    c.CaptureTick(0); // the worker's first pass
    EXPECT_EQ(c.FrameCounter(), 0u);
    {
        // While the writer waits for the frame, its slot stays busy.
        std::unique_lock<std::mutex> hold(c.FrameLock());
        // A tick takes its time off the budget and a due frame adds the interval back: 0 - 30000 +
        // 50000 = 20000. The next tick reaches -10000 and leaves 40000, skipped or not, so the
        // third ends at 10000.
        c.CaptureTick(30000); // due: the writer of slot 0 starts
        EXPECT_EQ(c.Budget(), 20000.0f);
        c.CaptureTick(30000); // budget -10000: due, but slot 0 is busy
        EXPECT_EQ(c.SkippedFrames(), 1u);
        EXPECT_TRUE(c.SlotBusy(0));
        c.CaptureTick(30000); // budget 10000: not due
        EXPECT_EQ(c.SkippedFrames(), 1u);
    }
    // The frame lock has to be released before this wait, as the writer needs it to finish.
    c.WaitForWriters();
    EXPECT_FALSE(c.SlotBusy(0));
    EXPECT_EQ(FilesIn("cap"), std::vector<std::string>{"a_000000.bmp"});
    // A failed lock of the frame skips it.
    platform::d3d9::FailNextCall("LockRect");
    // The skip is counted, the slot is freed again and no file appears.
    c.CaptureFrame(0);
    EXPECT_EQ(c.SkippedFrames(), 2u);
    EXPECT_FALSE(c.SlotBusy(0));
    EXPECT_EQ(FilesIn("cap").size(), 1u);
}

TEST_F(CaptureTest, ASlotCountOutsideOneToThreeCapturesNothing) {
    for (int n : {0, 4, 7}) {
        Lua("ini.capture_num_devices = " + std::to_string(n) + "; ini.capture_path_2 = 'cap/c_'");
        D3DRef<IDirect3DTexture9> tex = Frame(2, 2);
        CaptureClass c(tex.Get(), nullptr);
        // Each tick exceeds the 50000 interval, so a valid slot count would make frames due here.
        // With these counts nothing is even counted as skipped.
        for (int i = 0; i < 5; ++i)
            c.CaptureTick(60000);
        c.WaitForWriters();
        EXPECT_EQ(c.SkippedFrames(), 0u);
        EXPECT_EQ(c.FrameCounter(), 0u);
        EXPECT_TRUE(FilesIn("cap").empty()) << n;
        EXPECT_EQ(c.CapturePath(2), n > 3 ? "cap/c_" : "") << n;
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(CaptureTest, TheWorkerWritesNumberedFramesIntoEachSlotsFolder) {
    platform::SetClock(nullptr); // real threads, real time
    Lua("ini.capture_fps = 100; ini.capture_num_devices = 3; ini.capture_path_2 = 'cap/c_'");
    D3DRef<IDirect3DTexture9> tex = Frame(64, 48);
    CaptureClass c(tex.Get(), nullptr);
    c.Start();
    EXPECT_TRUE(c.Running());
    // Start turns the prefix "cap/a_" into a folder of its own, ending in '/'. The second Start
    // below must leave that path as it is.
    const std::string a = c.CapturePath(0);
    EXPECT_EQ(a.rfind("cap/a_", 0), 0u);
    EXPECT_EQ(a.back(), '/');
    EXPECT_TRUE(platform::DirectoryExists(a));
    c.Start(); // running already: nothing
    EXPECT_EQ(c.CapturePath(0), a);
    // 100 frames a second make about 40 frames due in this time; the test asks for only 3 files,
    // so a slow machine still passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    c.Stop();
    EXPECT_FALSE(c.Running());
    std::set<std::string> names;
    size_t files = 0;
    for (int s = 0; s < 3; ++s)
        for (const std::string& f : FilesIn(c.CapturePath(s))) {
            names.insert(f);
            ++files;
            // A row of 64 * 3 = 192 bytes needs no padding.
            EXPECT_EQ(std::filesystem::file_size(c.CapturePath(s) + f), 54u + 48 * 192);
        }
    EXPECT_GE(files, 3u);
    EXPECT_EQ(names.size(), files); // no two writers took one number
    // Holds only if the writers have finished by the time Stop returns and every number taken
    // became a file.
    EXPECT_EQ(files, c.FrameCounter());
    const std::vector<std::string> log = PlainLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].rfind("CAPTURE: TIMER(BEGIN): ", 0), 0u);
    EXPECT_EQ(log[1].rfind("CAPTURE: TIMER(END): ", 0), 0u);
    EXPECT_NE(log[1].find(", TotalFrames: " + std::to_string(files) + ", SkippedFramesNum: "),
              std::string::npos);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(CaptureTest, CaptureInitZeroKeepsCaptureFromStarting) {
    Lua("ini.capture_init = '0'");
    D3DRef<IDirect3DTexture9> tex = Frame(2, 2);
    CaptureClass c(tex.Get(), nullptr);
    c.Start();
    EXPECT_FALSE(c.Running());
    EXPECT_TRUE(PlainLog().empty());
}

TEST_F(CaptureTest, AScreenshotSavesTheBackBufferUnderTheDateAndARandomNumber) {
    const platform::LocalDateTime t{2024, 3, 5, 7, 8, 9, 45};
    platform::SetLocalNowForTests(&t);
    // Time and random number both go into the file name, so both are fixed. The day is not padded,
    // the month has two digits, the year its last two and the milliseconds three.
    SetScreenshotRandomForTests([] { return 7; });
    D3DRef<IDirect3DSurface9> bb;
    ASSERT_EQ(d3dd->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, bb.ReleaseAndGetAddressOf()),
              D3D_OK);
    ASSERT_EQ(d3dd->ColorFill(bb.Get(), nullptr, 0x00102030), D3D_OK);
    CaptureClass::TakeScreenshot();
    const std::string file = "screenshots/Zorv_Mirevo_5-03-24_07-08-09-045_7.bmp";
    ASSERT_TRUE(platform::FileExists(file)) << FilesIn("screenshots").size();
    const std::string b = testsupport::ReadFile(file);
    EXPECT_EQ(U32(b, 18), 640u);
    EXPECT_EQ(U32(b, 22), 480u);
    // The fill colour is 0xRRGGBB, while the file stores blue first.
    EXPECT_EQ(b.substr(54, 3), "\x30\x20\x10");
    EXPECT_TRUE(Reports().empty());
    // Without a device the screenshot is a fault.
    D3DRef<IDirect3DDevice9> keep = d3dd;
    d3dd = nullptr;
    CaptureClass::TakeScreenshot();
    d3dd = keep;
    EXPECT_EQ(Labels(), std::vector<std::string>{"CAPTURE S AV0"});
}

TEST_F(CaptureTest, ARenderTargetSourceIsReadThroughItsTwin) {
    D3DRef<IDirect3DTexture9> rt;
    // Direct3D 9 does not let a plain render target texture in the default pool be locked, so its
    // pixels must be copied out before they can be read.
    ASSERT_EQ(d3dd->CreateTexture(16, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                  rt.ReleaseAndGetAddressOf()),
              D3D_OK);
    D3DRef<IDirect3DSurface9> surf;
    ASSERT_EQ(rt->GetSurfaceLevel(0, surf.ReleaseAndGetAddressOf()), D3D_OK);
    ASSERT_EQ(d3dd->ColorFill(surf.Get(), nullptr, 0x00ABCDEF), D3D_OK);
    CaptureClass c(rt.Get(), nullptr);
    c.CopyFrame(surf.Get());                          // what the render engine's present does
    d3dd->ColorFill(surf.Get(), nullptr, 0x00000000); // later frames do not reach the file
    c.CaptureFrame(0);
    EXPECT_EQ(c.SkippedFrames(), 0u); // the render target itself is never locked
    const std::string b = testsupport::ReadFile("cap/a_000000.bmp");
    ASSERT_EQ(b.size(), 54u + 8 * 48);
    EXPECT_EQ(b.substr(54, 3), "\xEF\xCD\xAB");
    // The last pixel of the last row: 15 * 3 = 45 bytes into row 7, the final three bytes of a
    // 438-byte file.
    EXPECT_EQ(b.substr(54 + 7 * 48 + 45, 3), "\xEF\xCD\xAB");
    EXPECT_TRUE(Reports().empty());
}

} // namespace
