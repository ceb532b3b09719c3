// Video renderers over the headless device with clips made here: the library
// by name, load, playback with the updater manager, end handling, seeking,
// the screen quad and the fatal paths.
#include "render/RE_Video.h"

#include <gtest/gtest.h>

#include <cstring>

#include "EventStandIn.h"
#include "core/ConfigRecord.h"
#include "core/Errors.h"
#include "core/GameEvents.h"
#include "core/LuaMachine.h"
#include "platform/d3d9/D3D9Headless.h"
#include "platform/win/Clock.h"
#include "platform/win/Files.h"
#include "platform/win/Library.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Engine.h"
#include "render/RE_PostLua.h"
#include "render/RE_RenderObject.h"
#include "render/RE_TestDevice.h"
#include "render/RE_TextureManager.h"
#include "render/RE_UpdaterManager.h"
#include "support/TestVideo.h"

namespace {

using CountingEvent = EventStandIn<IGameEvent>;

// Gives each test a two-second clip, a hand-driven clock, a counting end event and a configured
// width of 1024, at which the quad shows the whole texture height.
class VideoRendererTest : public RenderResourceTest {
protected:
    void SetUp() override {
        RenderResourceTest::SetUp();
        platform::SetClock(&clock);
        ResetBuffersManagerForTests();
        g_Config = TConfigRecord{};
        g_Config.SetU32(TConfigRecord::kWidth, 1024);
        g_VideoWideScreen = false;
        // Two seconds at ten frames a second: green, then red from frame 10.
        std::vector<uint32_t> colours(20, 0x00FF00);
        // Frames 10 to 19 turn red, which is the second of the clip's two seconds.
        for (size_t i = 10; i < colours.size(); ++i)
            colours[i] = 0xFF0000;
        clip = dataPath + "clip.avi";
        ASSERT_TRUE(testsupport::MakeSolidColourAvi(clip, 16, 16, 10, colours));
        event = new CountingEvent();
    }
    void TearDown() override {
        // The fixture owns the event, and the tests free their renderers before this point.
        event->Free();
        g_VideoWideScreen = false;
        ResetTextureManagerForTests();
        ResetBuffersManagerForTests();
        // The clock is a member of the fixture and dies with it, so the platform must not keep its
        // address.
        platform::SetClock(nullptr);
        RenderResourceTest::TearDown();
    }
    // The caller owns the renderer and must free it; the end event stays with the fixture.
    VideoRendererClass* Loaded(bool loop) {
        auto* v = new VideoRendererClass();
        v->Load(clip);
        v->SetLoop(loop);
        v->SetOnEnd(event);
        return v;
    }
    // Moves the clock and runs the updater manager's tick over that time.
    void Run(double ms) {
        // The clock moves the whole distance before the tick runs, so every step of this update
        // sees the final time. A long Run therefore jumps the clip instead of playing through it.
        clock.Advance(ms);
        int steps = 0;
        UpdaterManager().Update(float(ms), steps);
    }
    // The v coordinates of the quad's four vertices.
    std::vector<float> QuadV(VideoRendererClass* v) {
        void* p = nullptr;
        EXPECT_EQ(v->Quad()->LockVertices(&p, 0, 4, D3DLOCK_READONLY), D3D_OK);
        std::vector<float> out;
        for (int i = 0; i < 4; ++i) {
            float f;
            // Vertices are 32 bytes apart and v is the last float of each, at byte 28; memcpy
            // reads it without relying on alignment.
            std::memcpy(&f, static_cast<uint8_t*>(p) + i * 32 + 28, 4);
            out.push_back(f);
        }
        v->Quad()->UnlockVertices();
        return out;
    }

    platform::ManualClock clock;
    std::string clip;
    CountingEvent* event = nullptr;
};

TEST_F(VideoRendererTest, ALoopingClipRewindsAtItsEndAndFiresNoEvent) {
    VideoRendererClass* v = Loaded(true);
    EXPECT_NEAR(v->GetLength(), 2.0, 1e-6);
    v->Play();
    EXPECT_TRUE(UpdaterManager().IsClient(v));
    Run(1000);
    EXPECT_NEAR(v->GetPosition(), 1.0, 1e-6);
    // The clock stands still during the update, so the rewound clip is still at 0 when it is read.
    Run(1000); // at the end: rewound and playing again
    EXPECT_NEAR(v->GetPosition(), 0.0, 1e-6);
    Run(500);
    EXPECT_NEAR(v->GetPosition(), 0.5, 1e-6);
    EXPECT_EQ(event->fired, 0);
    EXPECT_TRUE(UpdaterManager().IsClient(v));
    v->Free();
    EXPECT_FALSE(UpdaterManager().IsClient(event)); // nothing left behind
    EXPECT_TRUE(Reports().empty());
}

TEST_F(VideoRendererTest, AClipWithoutLoopingFiresItsEventOnceAndLeavesTheUpdater) {
    VideoRendererClass* v = Loaded(false);
    v->Play();
    // Ten milliseconds before the end nothing may fire; the next 20 take the clock to 2010, past
    // the clip's 2000.
    Run(1990);
    EXPECT_EQ(event->fired, 0);
    Run(20);
    EXPECT_EQ(event->fired, 1);
    EXPECT_FALSE(UpdaterManager().IsClient(v));
    // Having left the updater, the clip gets no more ticks, so its end cannot be noticed a second
    // time.
    Run(1000);
    EXPECT_EQ(event->fired, 1);
    // A position past the end is cut to the clip's length, 2 seconds.
    v->Seek(5);
    EXPECT_NEAR(v->GetPosition(), 2.0, 1e-6);
    v->Seek(0.5);
    EXPECT_NEAR(v->GetPosition(), 0.5, 1e-6);
    v->Free();
}

TEST_F(VideoRendererTest, StopFiresTheEventOnlyForAClipThatIsNotStopped) {
    VideoRendererClass* v = Loaded(false);
    // Registering without playing makes the clip a client while it is still stopped, so the next
    // check can show that Stop on a stopped clip does not even unregister it.
    v->RegisterTick();
    v->Stop(); // loaded and stopped: nothing happens
    EXPECT_EQ(event->fired, 0);
    EXPECT_TRUE(UpdaterManager().IsClient(v));
    v->Play();
    Run(300);
    v->Stop();
    EXPECT_EQ(event->fired, 1);
    EXPECT_FALSE(UpdaterManager().IsClient(v));
    EXPECT_NEAR(v->GetPosition(), 0.0, 1e-6);
    EXPECT_EQ(v->MediaState(), platform::video::State_Running); // the state read before stopping
    // The state kept from the last Stop is still Running, yet this call fires nothing: the
    // decision must come from the clip's present state, not from the kept one.
    v->Stop();
    EXPECT_EQ(event->fired, 1);
    // An event that goes away is forgotten.
    v->Play();
    event->Free();
    // The new event is never handed to the clip; it only gives TearDown a live object to free.
    event = new CountingEvent();
    // Three seconds carry the two-second clip past its end.
    Run(3000); // the freed event is not called; without one the clip stays a client
    EXPECT_TRUE(UpdaterManager().IsClient(v));
    v->Free();
}

TEST_F(VideoRendererTest, TheQuadCropsOrExtendsTheTextureByTheDisplayWidth) {
    VideoRendererClass* v = Loaded(false);
    // The expected top equals (width - 1024) / 2048 and the bottom is 1 minus that. At 1280 this
    // gives 256 / 2048 = 0.125 and 0.875, a crop; at 800 it gives -224 / 2048 = -0.109375 and
    // 1.109375, beyond the texture. With the wide-screen flag on, the range is 0 to 1 at either
    // width.
    struct Case {
        uint32_t width;
        bool wide;
        float top, bottom; // v at the quad's lower and upper edge
    } cases[] = {{800, false, -0.109375f, 1.109375f},
                 {1280, false, 0.125f, 0.875f},
                 {1024, false, 0.0f, 1.0f},
                 {800, true, 0.0f, 1.0f},
                 {1280, true, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        g_Config.SetU32(TConfigRecord::kWidth, c.width);
        g_VideoWideScreen = c.wide;
        // Width and flag are set first because SetRect is the call that works the coordinates out
        // from them.
        v->SetRect(10, 20, 300, 200);
        EXPECT_EQ(QuadV(v), (std::vector<float>{c.top, c.bottom, c.top, c.bottom}))
            << c.width << (c.wide ? " wide" : "");
    }
    // The quad's texture node holds the video's texture after SetRect.
    EXPECT_EQ(v->QuadTexture()->GetD3DTexture(), v->GetTexture());
    ASSERT_TRUE(v->GetTexture());

    ASSERT_EQ(d3dd->BeginScene(), D3D_OK);
    // The log is emptied so that the draws counted below come from Render alone.
    platform::d3d9::ClearCallLog();
    v->Render();
    const auto draws = platform::d3d9::CallsNamed("DrawPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].draw->type, D3DPT_TRIANGLESTRIP);
    // Two triangles in a strip use exactly the quad's four vertices.
    EXPECT_EQ(draws[0].draw->primitiveCount, 2u);
    EXPECT_EQ(draws[0].draw->state.textures[0], v->GetTexture()->UniqueId());
    EXPECT_EQ(draws[0].draw->state.RenderState(D3DRS_ZENABLE), 0u);
    EXPECT_EQ(draws[0].draw->state.RenderState(D3DRS_LIGHTING), 0u);
    // Invisible: neither the texture nor the quad is drawn.
    v->SetVisible(false);
    platform::d3d9::ClearCallLog();
    v->Render();
    EXPECT_TRUE(platform::d3d9::CallsNamed("DrawPrimitive").empty());
    d3dd->EndScene();
    v->Free();
    EXPECT_TRUE(Reports().empty());
}

TEST_F(VideoRendererTest, AMissingLibraryExportOrFileIsFatal) {
    struct Case {
        const char* library;
        const char* exportName;
        std::string file;
        std::string report;
    } cases[] = {
        {"ravlin.dll", nullptr, clip,
         "VideoRendererClass.InitTextureRenderer: LoadLibrary(ravlin.dll)"},
        {nullptr, "BrelCreateTexRen", clip,
         "VideoRendererClass.InitTextureRenderer: GetProcAddress(hinst,BrelCreateTexRen)"},
        {nullptr, nullptr, dataPath + "none.avi",
         "VideoRendererClass.Load: not FileExists(" + dataPath + "none.avi)"},
        {nullptr, nullptr, dataPath + "junk.avi",
         "VideoRendererClass.Load: TexRen.Load(" + dataPath + "junk.avi)"},
    };
    // The file exists, so it passes the FileExists check and fails only when the renderer tries to
    // open it.
    WriteData("junk.avi", "RIFF junk that is no video");
    for (const Case& c : cases) {
        ResetErrorRouter();
        if (c.library) platform::SetLibraryRemovedForTests(c.library, true);
        if (c.exportName) platform::SetExportRemovedForTests(c.exportName, true);
        auto* v = new VideoRendererClass();
        v->Load(c.file);
        // The removals are global. They are undone before the first ASSERT, which would leave the
        // test at once and pass them on to later tests.
        platform::SetLibraryRemovedForTests("ravlin.dll", false);
        platform::SetExportRemovedForTests("BrelCreateTexRen", false);
        ASSERT_FALSE(ReportedErrors().empty()) << c.report;
        // Only the start of the message is compared, so text after the expected part does not
        // matter.
        EXPECT_EQ(ReportedErrors()[0].message.substr(0, c.report.size()), c.report);
        EXPECT_EQ(ReportedErrors()[0].flags, "mhl");
        v->Play(); // nothing to play: no further fault
        v->Render();
        v->Free();
    }

    // A file that opens but holds no picture (its headers alone) is the load
    // report, and the decoder's reason is in the error log.
    const std::string good = testsupport::ReadFile(clip);
    // Everything up to and including the movi tag is kept, which cuts off the frames behind it.
    WriteData("header.avi", good.substr(0, good.find("movi") + 4));
    ResetErrorRouter();
    auto* v = new VideoRendererClass();
    v->Load(dataPath + "header.avi");
    ASSERT_FALSE(ReportedErrors().empty());
    // Calling rfind with position 0 can match only at the start, so a result of 0 means the
    // message begins with this text.
    EXPECT_EQ(ReportedErrors()[0].message.rfind(
                  "VideoRendererClass.Load: TexRen.Load(" + dataPath + "header.avi)", 0),
              0u)
        << ReportedErrors()[0].message;
    bool told = false;
    for (const std::string& line : ErrLog())
        told = told ||
               line.find(dataPath + "header.avi: no picture can be decoded") != std::string::npos;
    EXPECT_TRUE(told);
    v->Free();
}

TEST_F(VideoRendererTest, LuaSetsTheWideScreenFlag) {
    RegisterPostLuaFunctions();
    // The functions are registered before the Lua machine is restarted, and the calls below must
    // find them in the new one.
    LUA_Done();
    LUA_Init();
    // Only the exact text 1 turns the flag on. The second 1 sets it again so that the empty string
    // has something to clear.
    for (const char* arg : {"1", "0", "true", "1", ""}) {
        Lua(std::string("engine_SetVideoWideScreen('") + arg + "')");
        EXPECT_EQ(g_VideoWideScreen, std::string(arg) == "1") << arg;
    }
}

} // namespace
