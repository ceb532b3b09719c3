// The video texture library on the headless device: loaded by name, clips
// made here with FFmpeg's encoder, frames read back from the texture as the
// manual clock moves, playback control, position and seeking.
#include "platform/video/Video.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/d3d9/D3D9Headless.h"
#include "platform/win/Clock.h"
#include "platform/win/Library.h"
#include "platform/win/Text.h"
#include "platform/win/Window.h"
#include "support/HeadlessDevice.h"
#include "support/TestSupport.h"
#include "support/TestVideo.h"

namespace pv = platform::video;

namespace {

// Ten frames a second: red, green, blue, then white, for two seconds.
std::vector<uint32_t> Colours() {
    // Frame n is due from n * 100 ms. Index 15 is the single black frame in a run of white, so a
    // test that sees black has landed between 1.5 s and 1.6 s.
    std::vector<uint32_t> c(20, 0xFFFFFF);
    c[0] = 0xFF0000;
    c[1] = 0x00FF00;
    c[2] = 0x0000FF;
    c[15] = 0x000000;
    return c;
}

// Holds a renderer already initialised on a 64 by 64 headless device, and a clip that is written
// to disk but not yet loaded. The tests call Load themselves, because some look at the state
// before a load and others at a load that is refused.
class VideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::d3d9::ResetHeadless();
        // From here playback time moves by what a test passes to Advance, so the frame that is due
        // does not depend on how fast the machine runs.
        platform::SetClock(&clock);
        device = testsupport::MakeHeadlessDevice(window, d3d, 64, 64);
        ASSERT_TRUE(device);
        clip = dir.File("clip.avi");
        ASSERT_TRUE(testsupport::MakeSolidColourAvi(clip, 32, 16, 10, Colours()));
        renderer = Create();
        ASSERT_TRUE(renderer);
        ASSERT_EQ(renderer->Init(d3d.Get(), device.Get()), D3D_OK);
    }
    void TearDown() override {
        // The pointer is still null when an ASSERT stopped SetUp early, since TearDown runs in
        // that case too. The renderer is released before the references to the device it was
        // initialised with are dropped.
        if (renderer) renderer->Release();
        device = nullptr;
        d3d = nullptr;
        // The clock is a member of the fixture, so the global pointer to it has to be cleared
        // before the fixture is destroyed.
        platform::SetClock(nullptr);
        platform::d3d9::ResetHeadless();
    }
    // Takes the factory from the library by name instead of calling it directly, so each test in
    // this fixture also passes through the library lookup. A missing library or export gives null,
    // which the ASSERT in SetUp reports.
    static pv::IBrelTextureRendererAbstractClass* Create() {
        platform::HMODULE lib = platform::LoadLibraryA("RAVLIN.DLL");
        if (!lib) return nullptr;
        auto make = reinterpret_cast<pv::BrelCreateTexRenProc>(
            platform::GetProcAddress(lib, "BrelCreateTexRen"));
        return make ? make() : nullptr;
    }
    HRESULT Load(const std::string& file) { return renderer->Load(platform::Cp1251ToUtf16(file)); }
    // The texture's pixel at (x, y) as 0xRRGGBB.
    uint32_t Pixel(int x, int y) {
        IDirect3DTexture9* t = renderer->GetTexture();
        const std::vector<uint8_t> b = platform::d3d9::BytesOf(t);
        // Rows are taken as 32 pixels of 4 bytes with no padding, so this fits the 32 by 16 clip
        // alone. Pixel (31, 15) starts at (15 * 32 + 31) * 4 = 2044, the last four bytes of the
        // texture. The bytes lie in the order blue, green, red, alpha.
        const size_t at = (size_t(y) * 32 + size_t(x)) * 4;
        return uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 1]) << 8 | b[at];
    }
    // Whether two colours are equal within JPEG's error.
    static bool Near(uint32_t a, uint32_t b) {
        // Shifts 0, 8 and 16 pick blue, green and red in turn. Each channel may differ by up to 12
        // of 255; alpha is not compared.
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 12) return false;
        return true;
    }
    double Position() {
        // Starts at a value no position can have, so a call that leaves the output untouched is
        // noticed. A clip must be loaded first, because the interface pointer is used without a
        // check.
        double t = -1;
        renderer->GetMediaPosition()->get_CurrentPosition(&t);
        return t;
    }

    platform::ManualClock clock;
    testsupport::ScratchDir dir;
    platform::MainWindow window;
    D3DRef<IDirect3D9> d3d;
    D3DRef<IDirect3DDevice9> device;
    std::string clip;
    pv::IBrelTextureRendererAbstractClass* renderer = nullptr;
};

TEST_F(VideoTest, TheLibraryResolvesByNameWithItsOneExport) {
    platform::HMODULE lib = platform::LoadLibraryA("ravlin.dll");
    ASSERT_TRUE(lib);
    EXPECT_TRUE(platform::GetProcAddress(lib, "BrelCreateTexRen"));
    // Export names are compared with their case, while the library above was found under a
    // lower-case name and in Create under an upper-case one.
    EXPECT_FALSE(platform::GetProcAddress(lib, "brelcreatetexren"));
    EXPECT_FALSE(platform::LoadLibraryA("dxerr9ab.dll"));
    // The removal switches are global state. Each is set back after its check, and the checks are
    // EXPECTs, so a failed one still reaches the line that restores it.
    platform::SetExportRemovedForTests("BrelCreateTexRen", true);
    EXPECT_FALSE(platform::GetProcAddress(lib, "BrelCreateTexRen"));
    platform::SetExportRemovedForTests("BrelCreateTexRen", false);
    platform::SetLibraryRemovedForTests("Ravlin.dll", true);
    EXPECT_FALSE(platform::LoadLibraryA("ravlin.dll"));
    platform::SetLibraryRemovedForTests("Ravlin.dll", false);
    EXPECT_TRUE(platform::LoadLibraryA("ravlin.dll"));
}

TEST_F(VideoTest, FramesFollowTheClockIntoATextureOfTheVideosSize) {
    EXPECT_FALSE(renderer->GetTexture());
    EXPECT_FALSE(renderer->GetMediaControl());
    ASSERT_EQ(Load(clip), D3D_OK) << pv::LastVideoError();
    IDirect3DTexture9* tex = renderer->GetTexture();
    ASSERT_TRUE(tex);
    D3DSURFACE_DESC d{};
    tex->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Width, 32u);
    EXPECT_EQ(d.Height, 16u);
    EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(d.Usage, D3DUSAGE_DYNAMIC);
    double length = 0;
    renderer->GetMediaPosition()->get_Duration(&length);
    EXPECT_NEAR(length, 2.0, 1e-6);

    ASSERT_EQ(renderer->Render(), D3D_OK);
    EXPECT_TRUE(Near(Pixel(0, 0), 0xFF0000)) << std::hex << Pixel(0, 0);
    EXPECT_TRUE(Near(Pixel(31, 15), 0xFF0000));
    // Render tells a repeated frame from a new one by its result: D3D_OK when a picture was put
    // into the texture, S_FALSE when the due frame is already there.
    EXPECT_EQ(renderer->Render(), pv::S_FALSE); // stopped: the same frame is due

    pv::IMediaControl* mc = renderer->GetMediaControl();
    ASSERT_EQ(mc->Run(), D3D_OK);
    struct Step {
        // Each step adds to the time before it: 100, 250, 1550 and 1600 ms, which fall in frames
        // 1, 2, 15 and 16. The jump to 1550 ms passes over twelve frames that are never rendered.
        double ms;
        uint32_t colour;
    } steps[] = {{100, 0x00FF00}, {150, 0x0000FF}, {1300, 0x000000}, {50, 0xFFFFFF}};
    for (const Step& s : steps) {
        clock.Advance(s.ms);
        renderer->Render();
        EXPECT_TRUE(Near(Pixel(5, 5), s.colour)) << s.ms << " " << std::hex << Pixel(5, 5);
    }
    // The steps add up to 100 + 150 + 1300 + 50 = 1600 ms.
    EXPECT_NEAR(Position(), 1.6, 1e-6);
    // Pausing holds the position; past the end it stays at the end.
    mc->Pause();
    clock.Advance(1000);
    EXPECT_NEAR(Position(), 1.6, 1e-6);
    pv::FilterState st{};
    mc->GetState(1, &st);
    EXPECT_EQ(st, pv::State_Paused);
    mc->Run();
    // Running on from 1.6 s would give 6.6 s; the position is held at the clip's length of 2 s.
    clock.Advance(5000);
    EXPECT_NEAR(Position(), 2.0, 1e-6);
    // Going back to the start shows the first frame again.
    ASSERT_EQ(renderer->GetMediaPosition()->put_CurrentPosition(0), D3D_OK);
    mc->Stop();
    renderer->Render();
    EXPECT_TRUE(Near(Pixel(5, 5), 0xFF0000));
    mc->GetState(1, &st);
    EXPECT_EQ(st, pv::State_Stopped);
    // Seeking past the end stops at the end.
    renderer->GetMediaPosition()->put_CurrentPosition(5);
    EXPECT_NEAR(Position(), 2.0, 1e-6);
}

TEST_F(VideoTest, SeekingTakesMediaTimeAndFramesOnly) {
    ASSERT_EQ(Load(clip), D3D_OK);
    pv::IMediaSeeking* s = renderer->GetMediaSeeking();
    ASSERT_TRUE(s);
    struct Case {
        pv::VideoGUID format;
        HRESULT result;
    } cases[] = {{pv::TIME_FORMAT_MEDIA_TIME, D3D_OK},
                 {pv::TIME_FORMAT_FRAME, D3D_OK},
                 {pv::TIME_FORMAT_FIELD, pv::E_NOTIMPL},
                 {pv::TIME_FORMAT_BYTE, pv::E_NOTIMPL},
                 {pv::GUID_NULL_FORMAT, pv::E_NOTIMPL}};
    // The order matters for the check after the loop: the three refused formats come after the
    // frame format, so reading back the frame format shows that a refusal leaves the former choice
    // in place.
    for (const Case& c : cases)
        EXPECT_EQ(s->SetTimeFormat(&c.format), c.result);
    pv::VideoGUID f{};
    s->GetTimeFormat(&f);
    EXPECT_EQ(f, pv::TIME_FORMAT_FRAME);
    uint32_t caps = 0;
    EXPECT_EQ(s->GetCapabilities(&caps), D3D_OK);
    EXPECT_TRUE(caps & pv::AM_SEEKING_CanSeekAbsolute);
    EXPECT_TRUE(caps & pv::AM_SEEKING_CanGetDuration);
}

TEST_F(VideoTest, MissingBrokenAndForeignFilesAreRefused) {
    // The second entry gives its length of 16 explicitly, because the size field after "RIFF"
    // holds zero bytes that would otherwise end the string.
    struct Case {
        std::string file, bytes;
    } cases[] = {
        {dir.File("none.avi"), ""},
        {dir.File("junk.avi"), std::string("RIFF\x10\0\0\0AVI LIST", 16)},
        {dir.File("empty.avi"), ""},
        {dir.File("text.avi"), "this is not a video at all, only some words in a file\n"},
    };
    // Starts at 1 so that the first entry, none.avi, is never created and stands for a file that
    // does not exist.
    for (size_t i = 1; i < std::size(cases); ++i)
        testsupport::WriteFile(cases[i].file, cases[i].bytes);
    for (const Case& c : cases) {
        EXPECT_EQ(Load(c.file), pv::VFW_E_INVALID_FILE_FORMAT) << c.file;
        EXPECT_FALSE(pv::LastVideoError().empty());
        EXPECT_FALSE(renderer->GetTexture());
    }

    // Files that open as a video but hold no picture: the headers alone, and
    // every frame's data overwritten.
    const std::string good = testsupport::ReadFile(clip);
    const size_t movi = good.find("movi");
    ASSERT_NE(movi, std::string::npos);
    // Keeps the four letters of "movi" as well, so the list of frames is opened but holds nothing.
    const std::string headerOnly = good.substr(0, movi + 4);
    std::string garbled = good;
    // A frame chunk is the id "00dc", a 4-byte size and then the data, so the data starts at at +
    // 8 and the next search does too. The filler bytes lie between 0x80 and 0xBF, so overwritten
    // data can never look like another "00dc".
    for (size_t at = garbled.find("00dc", movi); at != std::string::npos;
         at = garbled.find("00dc", at + 8)) {
        uint32_t size = 0;
        std::memcpy(&size, garbled.data() + at + 4, 4);
        for (size_t i = at + 8; i < at + 8 + size && i < garbled.size(); ++i)
            garbled[i] = char(0xA5 ^ (i & 0x3F));
    }
    for (const auto& [name, bytes] :
         {std::pair{"header.avi", headerOnly}, std::pair{"garbled.avi", garbled}}) {
        SCOPED_TRACE(name);
        testsupport::WriteFile(dir.File(name), bytes);
        EXPECT_EQ(Load(dir.File(name)), pv::VFW_E_INVALID_FILE_FORMAT);
        // rfind with position 0 matches at the very start or not at all, so this asks whether the
        // error begins with the text and lets any detail follow.
        EXPECT_EQ(pv::LastVideoError().rfind("no picture can be decoded", 0), 0u)
            << pv::LastVideoError();
        EXPECT_FALSE(renderer->GetTexture());
    }
    // A renderer without a device refuses to load.
    pv::IBrelTextureRendererAbstractClass* bare = pv::BrelCreateTexRen();
    EXPECT_EQ(bare->Load(platform::Cp1251ToUtf16(clip)), pv::VFW_E_NOT_CONNECTED);
    EXPECT_EQ(bare->Render(), pv::VFW_E_NOT_CONNECTED);
    bare->Release();
}

} // namespace
