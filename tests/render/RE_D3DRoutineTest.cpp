// Device creation from the settings record, the device release and the
// device state cache.
#include <functional>

#include "DeviceFixture.h"
#include "platform/d3dx9/ShaderText.h"
#include "render/RE_TextureManager.h"

using namespace platform::d3d9;

namespace {

std::vector<CallRecord> Named(const char* call) {
    return CallsNamed(call);
}

// The behaviour flags of every CreateDevice call, in order.
std::vector<std::string> CreateFlags() {
    std::vector<std::string> out;
    for (const CallRecord& c : CallsNamed("CreateDevice"))
        out.push_back(c.args.substr(c.args.find("0x"), 4));
    return out;
}

// Makes the device anew, in the place of the one the cache knows, without
// resetting the cache.
void MakeDeviceAnew() {
    IDirect3DDevice9* made = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, g_PresentParams.hDeviceWindow, 0x44,
                                &g_PresentParams, &made),
              D3D_OK);
    d3dd = D3DRef<IDirect3DDevice9>::Adopt(made);
}

} // namespace

TEST_F(DeviceFixture, WindowedDeviceFromTheRecord) {
    g_Config.SetU32(TConfigRecord::kFormat, 23); // ignored when windowed
    ASSERT_TRUE(D3DRoutineClass::RE_InitDevices(window.get()));
    ASSERT_TRUE(d3d);
    ASSERT_TRUE(d3dd);
    const std::vector<std::string> expected = {
        "Direct3DCreate9(0x80000020 -> #" + std::to_string(d3d->UniqueId()) + ")",
        "GetAdapterCount()",
        "GetAdapterIdentifier(0, 0x0)",
        "CheckDeviceMultiSampleType(0, 1, 22, 1, 0)",
        "GetAdapterDisplayMode(0)",
        "CreateDevice(0, 1, 0x44, 0, 0, 22, 0, 0, windowed, 75, 0, 0x80000000 -> " +
            Id(d3dd.Get()) + ")",
        "GetRenderTarget(0 -> " + Id(D3DRoutineClass::GetRenderTargetSurface().Get()) + ")",
        "SetRenderState(26, 1)",
        "SetRenderState(29, 0)",
        "SetRenderState(143, 1)",
    };
    EXPECT_EQ(Calls(), expected);
    // What the device filled in: the window's client area, the desktop's format.
    EXPECT_TRUE(g_PresentParams.Windowed);
    EXPECT_EQ(g_PresentParams.BackBufferWidth, 800u);
    EXPECT_EQ(g_PresentParams.BackBufferHeight, 600u);
    EXPECT_EQ(g_PresentParams.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(g_PresentParams.hDeviceWindow, window.get());
    EXPECT_EQ(State().behaviourFlags, 0x44u);
    // The kept render target is the back buffer.
    D3DRef<IDirect3DSurface9> back;
    d3dd->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.ReleaseAndGetAddressOf());
    EXPECT_EQ(D3DRoutineClass::GetRenderTargetSurface(), back);
    EXPECT_TRUE(Reports().empty());

    // A second call changes nothing, not even the window the release minimises.
    ClearCallLog();
    IDirect3DDevice9* first = d3dd.Get();
    platform::MainWindow other;
    ASSERT_TRUE(other.Create({"zorv", "other", platform::WS_POPUP, 0, 0, 0, 640, 480, {}}));
    other.Show();
    window->Show();
    EXPECT_TRUE(D3DRoutineClass::RE_InitDevices(&other));
    EXPECT_EQ(d3dd.Get(), first);
    EXPECT_TRUE(Calls().empty());
    D3DRoutineClass::ReleaseDevices();
    EXPECT_TRUE(window->Minimised());
    EXPECT_FALSE(other.Minimised());
}

TEST_F(DeviceFixture, FullScreenDeviceChecksTheModeFirst) {
    g_Config.SetByte(TConfigRecord::kFullScreen, 1);
    g_Config.SetU32(TConfigRecord::kRefreshRate, 75);
    ASSERT_TRUE(D3DRoutineClass::RE_InitDevices(window.get()));
    ASSERT_TRUE(d3dd);
    const std::vector<std::string> calls = Calls();
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(calls[3], "CheckDeviceType(0, 1, 22, 22, 0)");
    EXPECT_EQ(calls[4], "CheckDeviceMultiSampleType(0, 1, 22, 0, 0)");
    EXPECT_FALSE(g_PresentParams.Windowed);
    EXPECT_EQ(g_PresentParams.BackBufferWidth, 1024u);
    EXPECT_EQ(g_PresentParams.BackBufferHeight, 768u);
    EXPECT_EQ(g_PresentParams.FullScreen_RefreshRateInHz, 75u);
    EXPECT_EQ(g_PresentParams.BackBufferCount, 2u);
    EXPECT_EQ(g_PresentParams.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
}

TEST_F(DeviceFixture, AnUnsupportedFullScreenModeAsksForTheSettingsProgram) {
    g_Config.SetByte(TConfigRecord::kFullScreen, 1);
    g_Config.SetU32(TConfigRecord::kFormat, 23);
    EXPECT_FALSE(D3DRoutineClass::RE_InitDevices(window.get()));
    EXPECT_FALSE(d3dd);
    ASSERT_EQ(platform::MessageBoxes().size(), 1u);
    EXPECT_EQ(platform::MessageBoxes()[0].text, "d3d.CheckDeviceType(fullscreen) failed");
    EXPECT_EQ(platform::MessageBoxes()[0].caption, "error");
    EXPECT_TRUE(Named("CreateDevice").empty());
}

TEST_F(DeviceFixture, MultisamplingFollowsTheCheckAndTheStateFollowsTheRecord) {
    const struct {
        uint32_t type;
        bool supported;
    } cases[] = {{4, true}, {8, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        D3DRoutineClass::FinalizeDevices();
        ClearCallLog();
        g_Config.SetU32(TConfigRecord::kMultisample, c.type);
        ASSERT_TRUE(D3DRoutineClass::RE_InitDevices(window.get()));
        ASSERT_TRUE(d3dd);
        EXPECT_EQ(D3DRoutineClass::MultisampleSupported(), c.supported);
        EXPECT_EQ(g_PresentParams.MultiSampleType, c.supported ? c.type : 0u);
        EXPECT_EQ(Calls().back(), "SetRenderState(161, 1)");
    }
}

TEST_F(DeviceFixture, BehaviourFlagsAreTriedInOrderAndAllFailingNamesTheAdapter) {
    HeadlessAdapter first = DefaultAdapter(), second = DefaultAdapter();
    first.description = "First card";
    second.description = "Second card";
    SetAdapters({first, second});
    const struct {
        int failures;
        const char* record;
        std::vector<std::string> tried;
        const char* message; // empty: a device is made
    } cases[] = {
        {0, "First card", {"0x44"}, ""},
        {1, "First card", {"0x44", "0x84"}, ""},
        {2, "First card", {"0x44", "0x84", "0x24"}, ""},
        {3, "First card", {"0x44", "0x84", "0x24"}, "d3d.CreateDevice failed(First card)"},
        // With no description matching, the last adapter's is quoted.
        {3, "Gone card", {"0x44", "0x84", "0x24"}, "d3d.CreateDevice failed(Second card)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.failures) + " " + c.record);
        D3DRoutineClass::FinalizeDevices();
        ClearCallLog();
        platform::ClearMessageBoxes();
        SetDescription(c.record);
        FailNextCall("CreateDevice", D3DERR_NOTAVAILABLE, c.failures);
        const bool made = D3DRoutineClass::RE_InitDevices(window.get());
        EXPECT_EQ(CreateFlags(), c.tried);
        if (*c.message) {
            EXPECT_FALSE(made);
            EXPECT_FALSE(d3dd);
            ASSERT_EQ(platform::MessageBoxes().size(), 1u);
            EXPECT_EQ(platform::MessageBoxes()[0].text, c.message);
            EXPECT_EQ(platform::MessageBoxes()[0].caption, "error");
        } else {
            EXPECT_TRUE(made);
            ASSERT_TRUE(d3dd);
            EXPECT_EQ(State().behaviourFlags, std::stoul(c.tried.back(), nullptr, 16));
            EXPECT_TRUE(platform::MessageBoxes().empty());
        }
    }
}

TEST_F(DeviceFixture, FailuresBeforeTheDeviceAreFatalReports) {
    FailNextCall("Direct3DCreate9");
    D3DRoutineClass::RE_InitDevices(window.get());
    EXPECT_FALSE(d3d);
    EXPECT_EQ(Reports(), std::vector<std::string>{
                             "Failed RE_InitDevices.Direct3DCreate (D3D_SDK_VERSION) [mhl]"});

    ResetErrorRouter();
    FailNextCall("GetAdapterDisplayMode");
    D3DRoutineClass::RE_InitDevices(window.get());
    EXPECT_FALSE(d3dd);
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(
        ReportedErrors()[0].message.rfind("Failed RE_InitDevices.GetDisplayAdapter(wm): \r", 0),
        0u);
    EXPECT_EQ(ReportedErrors()[0].flags, "mhl");
    EXPECT_TRUE(platform::MessageBoxes().empty());
}

TEST_F(DeviceFixture, ReleaseEndsTheSceneDropsBothObjectsAndMinimises) {
    const size_t baseline = LiveObjectCount(); // objects other tests may keep
    MakeDevice();
    window->Show();
    d3dd->BeginScene();
    ClearCallLog();
    ASSERT_GT(LiveObjectCount(), baseline);
    const int64_t before = clock.PerformanceCounter();
    D3DRoutineClass::ReleaseDevices();
    EXPECT_EQ(Calls(), std::vector<std::string>{"EndScene()"});
    EXPECT_FALSE(d3d);
    EXPECT_FALSE(d3dd);
    EXPECT_FALSE(D3DRoutineClass::DeviceExists());
    EXPECT_FALSE(D3DRoutineClass::GetRenderTargetSurface());
    EXPECT_EQ(LiveObjectCount(), baseline); // nothing of the device is left
    EXPECT_TRUE(window->Minimised());
    EXPECT_FALSE(window->Focused());
    EXPECT_EQ(clock.PerformanceCounter() - before, 2000 * 1000);

    // Without a device: no wait, and the routines do nothing.
    D3DRoutineClass::ReleaseDevices();
    EXPECT_EQ(clock.PerformanceCounter() - before, 2000 * 1000);
    CachedSetFVF(0x242);
    DeviceSetRenderState(D3DRS_LIGHTING, 0);
    ResetDeviceStateCache();
    EXPECT_EQ(Calls().size(), 1u);
}

// --- The cache ------------------------------------------------------------------------

TEST_F(DeviceFixture, CachedStageAndSamplerStatesSkipOnlyUnchangedValues) {
    MakeDevice();
    struct Case {
        const char* what;
        std::function<HRESULT(uint32_t)> set;
        bool cached;
    };
    const Case cases[] = {
        {"COLOROP 0", [](uint32_t v) { return CachedSetTextureStageState(0, D3DTSS_COLOROP, v); },
         true},
        {"COLORARG1 1",
         [](uint32_t v) { return CachedSetTextureStageState(1, D3DTSS_COLORARG1, v); }, true},
        {"COLORARG2 2",
         [](uint32_t v) { return CachedSetTextureStageState(2, D3DTSS_COLORARG2, v); }, true},
        {"ALPHAOP 3", [](uint32_t v) { return CachedSetTextureStageState(3, D3DTSS_ALPHAOP, v); },
         true},
        {"TEXCOORDINDEX 4",
         [](uint32_t v) { return CachedSetTextureStageState(4, D3DTSS_TEXCOORDINDEX, v); }, true},
        {"TEXTURETRANSFORMFLAGS 7",
         [](uint32_t v) { return CachedSetTextureStageState(7, D3DTSS_TEXTURETRANSFORMFLAGS, v); },
         true},
        {"MAGFILTER 0", [](uint32_t v) { return CachedSetSamplerState(0, D3DSAMP_MAGFILTER, v); },
         true},
        {"MINFILTER 5", [](uint32_t v) { return CachedSetSamplerState(5, D3DSAMP_MINFILTER, v); },
         true},
        {"MIPFILTER 7", [](uint32_t v) { return CachedSetSamplerState(7, D3DSAMP_MIPFILTER, v); },
         true},
        // Kinds and stages the cache has no room for go to the device every time.
        {"ALPHAARG1 0",
         [](uint32_t v) { return CachedSetTextureStageState(0, D3DTSS_ALPHAARG1, v); }, false},
        {"ADDRESSU 0", [](uint32_t v) { return CachedSetSamplerState(0, D3DSAMP_ADDRESSU, v); },
         false},
        {"MIPMAPLODBIAS 0",
         [](uint32_t v) { return CachedSetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, v); }, false},
        {"MINFILTER 8", [](uint32_t v) { return CachedSetSamplerState(8, D3DSAMP_MINFILTER, v); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearCallLog();
        // The first call reaches the device even when it sets the device's own value.
        c.set(1);
        c.set(1);
        c.set(2);
        EXPECT_EQ(Calls().size(), c.cached ? 2u : 3u);
        ResetDeviceStateCache();
        ClearCallLog();
        c.set(2);
        EXPECT_EQ(Calls().size(), 1u);
    }
    // A stage beyond the eight is refused by the device, not written past the cache.
    ClearCallLog();
    EXPECT_EQ(CachedSetTextureStageState(8, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(CachedSetTextureStageState(8, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(Calls().size(), 2u);
}

// A stage's four sampler states in one call send what the four calls send:
// the bias every time, a filter when it changed, when the device was set past
// the cache or after a refused call; beyond the eight samplers all four.
TEST_F(DeviceFixture, AStagesFourSamplerStatesGoAsTheirFourCallsWould) {
    using Send = std::function<void(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)>;
    const Send four = [](uint32_t s, uint32_t bias, uint32_t mn, uint32_t mg, uint32_t mp) {
        CachedSetSamplerState(s, D3DSAMP_MIPMAPLODBIAS, bias);
        CachedSetSamplerState(s, D3DSAMP_MINFILTER, mn);
        CachedSetSamplerState(s, D3DSAMP_MAGFILTER, mg);
        CachedSetSamplerState(s, D3DSAMP_MIPFILTER, mp);
    };
    const Send one = [](uint32_t s, uint32_t bias, uint32_t mn, uint32_t mg, uint32_t mp) {
        CachedSetSamplerFilters(s, bias, mn, mg, mp);
    };
    auto script = [&](const Send& send) {
        return CallsOfSteps({
            [&] { send(1, 0, 2, 2, 1); },          // all four the first time
            [&] { send(1, 0, 2, 2, 1); },          // the bias alone
            [&] { send(1, 0xBF800000, 3, 2, 1); }, // the bias and MINFILTER
            [&] {
                d3dd->SetSamplerState(1, D3DSAMP_MAGFILTER, 1); // past the cache
                send(1, 0, 3, 2, 1);
            },
            [&] {
                FailNextCall("SetSamplerState"); // the bias refused
                send(1, 0, 3, 2, 2);
            },
            [&] {
                FailNextCall("SetSamplerState", D3DERR_INVALIDCALL, 2); // and MIPFILTER
                send(1, 0, 3, 2, 1);
            },
            [&] { send(1, 0, 3, 2, 1); },
            [&] { send(2, 0, 3, 2, 1); }, // another sampler has its own entries
            [&] { send(9, 0, 3, 2, 1); }, // beyond the cache: the device refuses all four
            [&] { send(9, 0, 3, 2, 1); },
        });
    };
    const auto want = script(four);
    const auto got = script(one);
    EXPECT_EQ(got, want);
    ASSERT_EQ(want.size(), 10u);
    const std::vector<size_t> sent = {4, 1, 2, 3, 2, 2, 2, 4, 4, 4};
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(got[i].size(), sent[i]) << "step " << i;
}

// A list of stage states in one call sends what its calls one by one send:
// a cached kind when it changed, when the device was set past the cache or
// after a refused call, the kinds and stages the cache has no room for every
// time, in the list's order.
TEST_F(DeviceFixture, AListOfStageStatesGoesAsItsCallsOneByOneWould) {
    using List = std::vector<CachedStageState>;
    using Send = std::function<void(const List&)>;
    const Send oneByOne = [](const List& list) {
        for (const CachedStageState& s : list)
            CachedSetTextureStageState(s.stage, s.kind, s.value);
    };
    const Send together = [](const List& list) {
        CachedSetTextureStageStates(list.data(), list.size());
    };
    const List ops = {{0, D3DTSS_COLOROP, 4}, {0, D3DTSS_ALPHAARG1, 2}, {1, D3DTSS_COLOROP, 1}};
    const List other = {{0, D3DTSS_COLOROP, 2},
                        {0, D3DTSS_ALPHAARG1, 2},
                        {8, D3DTSS_COLOROP, 1},
                        {1, D3DTSS_TEXCOORDINDEX, 0}};
    auto script = [&](const Send& send) {
        return CallsOfSteps({
            [&] { send(ops); },   // all three the first time
            [&] { send(ops); },   // the uncached kind alone
            [&] { send(other); }, // a change, the uncached kind and stage, a new entry
            [&] {
                d3dd->SetTextureStageState(1, D3DTSS_COLOROP, 7); // past the cache
                send(ops);
            },
            [&] {
                FailNextCall("SetTextureStageState"); // the first refused
                send(other);
            },
            [&] {
                FailNextCall("SetTextureStageState", D3DERR_INVALIDCALL, 2); // and the third
                send(ops);
            },
            [&] { send(ops); },
            [&] {
                FailNextCall("SetTextureStageState"); // refused, then the same again
                send({{2, D3DTSS_COLOROP, 5}, {2, D3DTSS_COLOROP, 5}});
            },
            [&] { send({}); },
        });
    };
    const auto want = script(oneByOne);
    const auto got = script(together);
    EXPECT_EQ(got, want);
    ASSERT_EQ(want.size(), 9u);
    const std::vector<size_t> sent = {3, 1, 4, 4, 3, 2, 1, 2, 0};
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(got[i].size(), sent[i]) << "step " << i;
}

// A list sent with its mark sends what it sends without one, whatever the
// cache's entries of its group went through since the mark: other lists with
// the same or other values, a state set past the cache, a refused call, a
// reset, a new device, states the cache has no room for; and so do a stage's
// filters with theirs.
TEST_F(DeviceFixture, AMarkedListSendsWhatItSendsUnmarked) {
    using List = std::vector<CachedStageState>;
    const List a = {{0, D3DTSS_COLOROP, 4}, {0, D3DTSS_COLORARG1, 2}, {1, D3DTSS_ALPHAOP, 1}};
    const List same = a;
    const List other = {{0, D3DTSS_COLOROP, 7}, {1, D3DTSS_ALPHAOP, 1}};
    const List uncached = {{0, D3DTSS_COLOROP, 4}, {0, D3DTSS_ALPHAARG1, 2}};
    const List beyond = {{9, D3DTSS_COLOROP, 4}};
    auto script = [&](bool marked) {
        CachedListMark marks[5], filters[2];
        auto send = [&](const List& list, int which) {
            CachedSetTextureStageStates(list.data(), list.size(), marked ? &marks[which] : nullptr);
        };
        auto sampler = [&](uint32_t s, uint32_t minFilter, int which) {
            CachedSetSamplerFilters(s, 0, minFilter, 2, 1, marked ? &filters[which] : nullptr);
        };
        return CallsOfSteps({
            [&] { send(a, 0); },
            [&] { send(a, 0); },
            [&] { send(same, 1); }, // the same values under another mark
            [&] { send(a, 0); },
            [&] { send(other, 2); }, // another value of an entry of a
            [&] { send(a, 0); },
            [&] {
                d3dd->SetTextureStageState(0, D3DTSS_COLORARG1, 5); // past the cache
                send(a, 0);
            },
            [&] {
                FailNextCall("SetTextureStageState"); // a's first state refused
                send(other, 2);
                send(a, 0);
            },
            [&] { send(a, 0); },
            [&] {
                FailNextCall("SetTextureStageState", D3DERR_INVALIDCALL, 2); // its last
                send(other, 2);
                send(a, 0);
            },
            [&] { send(a, 0); },
            [&] {
                ResetDeviceStateCache();
                send(a, 0);
            },
            [&] {
                MakeDeviceAnew();
                platform::d3d9::ClearCallLog();
                send(a, 0); // it holds a's values from the start
            },
            [&] { send(uncached, 3); },
            [&] { send(uncached, 3); },
            [&] { send(beyond, 4); },
            [&] { send(beyond, 4); },
            [&] { sampler(1, 2, 0); },
            [&] { sampler(1, 2, 0); },
            [&] { sampler(2, 2, 1); }, // another sampler's entries
            [&] { sampler(1, 2, 0); },
            [&] {
                d3dd->SetSamplerState(1, D3DSAMP_MAGFILTER, 3); // past the cache
                sampler(1, 2, 0);
            },
            [&] {
                FailNextCall("SetSamplerState", D3DERR_INVALIDCALL, 2); // MINFILTER refused
                sampler(1, 3, 0);
            },
            [&] { sampler(1, 3, 0); },
            [&] { sampler(9, 3, 0); }, // beyond the cache
            [&] { sampler(9, 3, 0); },
        });
    };
    const auto want = script(false);
    const auto got = script(true);
    EXPECT_EQ(got, want);
    ASSERT_EQ(want.size(), 26u);
    const std::vector<size_t> sent = {3, 0, 0, 0, 1, 1, 2, 2, 0, 2, 0, 6, 0,
                                      1, 1, 1, 1, 4, 1, 4, 1, 3, 2, 2, 4, 4};
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(got[i].size(), sent[i]) << "step " << i;
}

namespace {

// A texture that says on the device when its D3D texture is asked for (a
// FOGCOLOR render state counting the asks), so that the ask's place
// shows among the calls, and runs what the step gives it then.
class AskedTexture : public IBrelTexture {
public:
    IDirect3DTexture9* d3d = nullptr;
    std::function<void()> onAsk;
    uint32_t asks = 0;

    TEngineObject* GetObject() override { return nullptr; }
    const std::string& GetPath() override { return name_; }
    const std::string& GetFileName() override { return name_; }
    const std::string& GetName() override { return name_; }
    uint32_t GetMipLevels() override { return 1; }
    const D3DSURFACE_DESC* GetSurfaceDesc() override { return nullptr; }
    IDirect3DTexture9* GetD3DTexture() override {
        if (d3dd) d3dd->SetRenderState(D3DRS_FOGCOLOR, ++asks);
        if (onAsk) onAsk();
        return d3d;
    }
    void SetD3DTexture(IDirect3DTexture9*) override {}
    void CreateFromFile(const std::string&, bool, D3DFORMAT, const std::string&,
                        const std::string&) override {}
    void Reload() override {}
    void Reserved() override {}
    void MarkForReload() override {}
    void SetSizeHint(int32_t) override {}

private:
    std::string name_ = "asked";
};

} // namespace

// A texture stage sent in one call sends what its calls one by one send, in
// their order, whatever went past the cache or was refused since its last
// send: the bias and the render states every time, the filters, the list and
// the texture when changed, the texture asked for after the states, with a
// device or without one, and a stage beyond the cache.
TEST_F(DeviceFixture, ATextureStageGoesAsItsCallsOneByOneWould) {
    using Send = std::function<void(CachedTextureStage&)>;
    const Send oneByOne = [](CachedTextureStage& s) {
        CachedSetSamplerFilters(s.stage, FloatBits(s.mipBias), s.minFilter, s.magFilter,
                                s.mipFilter, &s.filtersMark);
        for (const CachedRenderState& r : s.renderStates)
            DeviceSetRenderState(r.state, r.value);
        if (!s.before.empty())
            CachedSetTextureStageStates(s.before.data(), s.before.size(), &s.beforeMark);
        CachedSetTexture(s.stage, s.texture ? s.texture->GetD3DTexture() : nullptr);
    };
    const Send together = [](CachedTextureStage& s) { CachedApplyTextureStage(s); };
    auto script = [&](const Send& send) {
        AskedTexture a, b;
        CachedTextureStage one, zero, beyond;
        one.stage = 1;
        one.texture = &a;
        one.mipBias = 0.5f;
        one.renderStates = {{D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_SRCBLEND, D3DBLEND_ONE}};
        one.before = {{1, D3DTSS_COLOROP, D3DTOP_MODULATE},
                      {1, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                      {1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE}}; // a kind with no entry
        beyond.stage = 9;
        beyond.texture = &b;
        beyond.before = {{9, D3DTSS_COLOROP, D3DTOP_DISABLE}};
        auto calls = CallsOfSteps({
            [&] {
                ASSERT_EQ(d3dd->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &a.d3d),
                          D3D_OK);
                ASSERT_EQ(d3dd->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &b.d3d),
                          D3D_OK);
                platform::d3d9::ClearCallLog();
                send(one); // all of it the first time
            },
            [&] { send(one); }, // the bias, the render states and the ask
            [&] { send(zero); },
            [&] { send(zero); }, // no texture, no lists
            [&] {
                one.minFilter = D3DTEXF_POINT;
                one.filtersMark = {};
                one.before[0].value = D3DTOP_ADD;
                one.beforeMark = {};
                send(one);
            },
            [&] {
                d3dd->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR); // past the cache
                d3dd->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
                d3dd->SetTexture(1, nullptr);
                send(one);
            },
            [&] {
                FailNextCall("SetSamplerState"); // the bias refused
                send(one);
            },
            [&] { send(one); },
            [&] {
                FailNextCall("SetTextureStageState");
                one.before[0].value = D3DTOP_MODULATE;
                one.beforeMark = {};
                send(one);
            },
            [&] { send(one); },
            [&] {
                FailNextCall("SetTexture");
                one.texture = &b; // another texture on the stage, refused
                send(one);
            },
            [&] {
                // Asking for the texture sets the stage's states past the cache.
                b.onAsk = [&] {
                    d3dd->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
                    d3dd->SetTexture(1, a.d3d);
                };
                send(one);
                b.onAsk = nullptr;
                send(one);
            },
            [&] {
                ResetDeviceStateCache();
                send(one);
            },
            [&] {
                MakeDeviceAnew();
                platform::d3d9::ClearCallLog();
                send(one);
            },
            [&] { send(beyond); },
            [&] { send(beyond); },
            [&] {
                // The device goes while the texture is asked for.
                a.onAsk = [] { d3dd.Reset(); };
                one.texture = &a;
                send(one);
                a.onAsk = nullptr;
                send(one);
            },
        });
        // The two runs make textures of their own: their ids read as names.
        for (auto& step : calls)
            for (std::string& c : step)
                for (const auto& [t, name] : {std::pair{a.d3d, "a"}, std::pair{b.d3d, "b"}})
                    for (size_t at; (at = c.find(Id(t))) != std::string::npos;)
                        c.replace(at, Id(t).size(), name);
        a.d3d->Release();
        b.d3d->Release();
        return calls;
    };
    const auto want = script(oneByOne);
    const auto got = script(together);
    EXPECT_EQ(got, want);
    ASSERT_EQ(want.size(), 17u);
    const std::vector<size_t> sent = {11, 5, 4, 1, 7, 11, 5, 5, 6, 6, 6, 14, 13, 9, 7, 7, 5};
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(got[i].size(), sent[i]) << "step " << i;
}

TEST_F(DeviceFixture, ResetSetsTheThreeDeviceDefaultsAndRenderStatesAreNeverCached) {
    MakeDevice();
    ResetDeviceStateCache();
    DeviceSetRenderState(D3DRS_ZENABLE, 1);
    DeviceSetRenderState(D3DRS_ZENABLE, 1);
    const std::vector<std::string> expected = {"SetRenderState(26, 1)", "SetRenderState(29, 0)",
                                               "SetRenderState(143, 1)", "SetRenderState(7, 1)",
                                               "SetRenderState(7, 1)"};
    EXPECT_EQ(Calls(), expected);
}

TEST_F(DeviceFixture, TheSameTextureIsSentOnceAndANewOneAtItsAddressAgain) {
    MakeDevice();
    SetReuseFreedAddresses(true);
    IDirect3DTexture9* a = nullptr;
    ASSERT_EQ(d3dd->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &a), D3D_OK);
    ClearCallLog();
    CachedSetTexture(0, a);
    CachedSetTexture(0, a);
    EXPECT_EQ(Calls(), std::vector<std::string>{"SetTexture(0, " + Id(a) + ")"});

    // The post-processing pass unbinds the stage straight on the device; the
    // texture goes and a new one is made at its address.
    d3dd->SetTexture(0, nullptr);
    const void* where = a;
    a->Release();
    IDirect3DTexture9* b = nullptr;
    ASSERT_EQ(d3dd->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &b), D3D_OK);
    ASSERT_EQ(static_cast<const void*>(b), where);
    ClearCallLog();
    CachedSetTexture(0, b);
    EXPECT_EQ(Calls(), std::vector<std::string>{"SetTexture(0, " + Id(b) + ")"});
    EXPECT_EQ(State().textures[0], b->UniqueId());
    CachedSetTexture(0, b);
    EXPECT_EQ(Calls().size(), 1u);

    // After the texture cache is cleared the texture is sent again.
    ClearTextureCache();
    CachedSetTexture(0, b);
    EXPECT_EQ(Calls().size(), 2u);
    CachedSetTexture(0, nullptr);
    EXPECT_EQ(State().textures[0], 0u);
    b->Release();
    SetReuseFreedAddresses(false);
}

// The cache skips without asking the device while nothing went past it; these
// are the ways its entries can stop being what the device holds: a call
// straight to the device (also between cached ones), a call the device
// refused, another device, entries cleared.
TEST_F(DeviceFixture, StateTheDeviceMayNoLongerHoldIsSentAgainByTheCache) {
    MakeDevice();
    D3DRef<IDirect3DVertexBuffer9> vb, other;
    ASSERT_EQ(d3dd->CreateVertexBuffer(96, 0, 0x242, D3DPOOL_MANAGED, vb.ReleaseAndGetAddressOf()),
              D3D_OK);
    ASSERT_EQ(
        d3dd->CreateVertexBuffer(96, 0, 0x242, D3DPOOL_MANAGED, other.ReleaseAndGetAddressOf()),
        D3D_OK);
    std::vector<uint32_t> ps;
    std::string messages;
    ASSERT_TRUE(platform::shader::Assemble("ps_2_0\nmov oC0, c0\n", "ps", ps, messages));
    D3DRef<IDirect3DPixelShader9> shader;
    ASSERT_EQ(d3dd->CreatePixelShader(ps.data(), shader.ReleaseAndGetAddressOf()), D3D_OK);
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, 2, 0, 0, 0}, D3DDECL_END()};
    D3DRef<IDirect3DVertexDeclaration9> decl;
    ASSERT_EQ(d3dd->CreateVertexDeclaration(elements, decl.ReleaseAndGetAddressOf()), D3D_OK);
    D3DRef<IDirect3DTexture9> texture;
    ASSERT_EQ(d3dd->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                  texture.ReleaseAndGetAddressOf()),
              D3D_OK);

    // A second device, made before the cache asks the first one anything.
    D3DRef<IDirect3DDevice9> second;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, g_PresentParams.hDeviceWindow, 0x44,
                                &g_PresentParams, second.ReleaseAndGetAddressOf()),
              D3D_OK);

    struct Case {
        const char* what;
        std::function<void()> cached; // the cached call, made twice before and once after
        std::function<void()> direct; // the device may no longer hold the cached value
        const char* sent;             // the call the cache must send again
    };
    const Case cases[] = {
        {"FVF", [] { CachedSetFVF(0x242); }, [] { d3dd->SetFVF(0x1C4); }, "SetFVF"},
        {"FVF after a declaration", [] { CachedSetFVF(0x242); },
         [&] { d3dd->SetVertexDeclaration(decl.Get()); }, "SetFVF"},
        {"stream 0", [&] { CachedSetStreamSource(0, vb.Get(), 32); },
         [&] { d3dd->SetStreamSource(0, other.Get(), 0, 32); }, "SetStreamSource"},
        {"stream 0 after a draw from memory", [&] { CachedSetStreamSource(0, vb.Get(), 32); },
         [] {
             const float v[24] = {};
             d3dd->SetFVF(0x242);
             d3dd->BeginScene();
             d3dd->DrawPrimitiveUP(D3DPT_POINTLIST, 1, v, 32);
             d3dd->EndScene();
         },
         "SetStreamSource"},
        {"pixel shader", [&] { CachedSetPixelShader(shader.Get()); },
         [] { d3dd->SetPixelShader(nullptr); }, "SetPixelShader"},
        {"stage state", [] { CachedSetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD); },
         [] { d3dd->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE); },
         "SetTextureStageState"},
        {"sampler state", [] { CachedSetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR); },
         [] { d3dd->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_POINT); }, "SetSamplerState"},
        {"a refused sampler state", [] { CachedSetSamplerState(2, D3DSAMP_MAGFILTER, 2); },
         [] {
             CachedSetSamplerState(2, D3DSAMP_MAGFILTER, 1);
             platform::d3d9::FailNextCall("SetSamplerState");
             CachedSetSamplerState(2, D3DSAMP_MAGFILTER, 2);
         },
         "SetSamplerState"},
        {"a refused FVF", [] { CachedSetFVF(0x142); },
         [] {
             CachedSetFVF(0x242);
             platform::d3d9::FailNextCall("SetFVF");
             CachedSetFVF(0x142);
         },
         "SetFVF"},
        {"a refused stream", [&] { CachedSetStreamSource(0, vb.Get(), 32); },
         [&] {
             CachedSetStreamSource(0, nullptr, 32);
             platform::d3d9::FailNextCall("SetStreamSource");
             CachedSetStreamSource(0, vb.Get(), 32);
         },
         "SetStreamSource"},
        {"the texture entries cleared while the device holds one",
         [] { CachedSetTexture(0, nullptr); },
         [&] {
             CachedSetTexture(0, texture.Get());
             ClearTextureCache();
         },
         "SetTexture"},
        {"a stage state set past the cache among cached ones",
         [] { CachedSetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE); },
         [] {
             CachedSetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
             d3dd->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
             CachedSetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_ADD);
         },
         "SetTextureStageState"},
        {"a new device", [] { CachedSetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_ADD); },
         [] {
             // A device made anew without the cache being reset, with as
             // many stage calls as the old one had.
             const uint64_t was = d3dd->StateChanges(D3DSG_STAGE);
             MakeDeviceAnew();
             while (d3dd->StateChanges(D3DSG_STAGE) < was)
                 d3dd->SetTextureStageState(3, D3DTSS_COLOROP, D3DTOP_DISABLE);
         },
         "SetTextureStageState"},
        {"another device made before",
         [] { CachedSetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TEXTURE); },
         [&] {
             // No device is made here: only the pointer tells them apart.
             const uint64_t was = d3dd->StateChanges(D3DSG_STAGE);
             ASSERT_LT(second->StateChanges(D3DSG_STAGE), was);
             while (second->StateChanges(D3DSG_STAGE) < was)
                 second->SetTextureStageState(3, D3DTSS_COLOROP, D3DTOP_DISABLE);
             d3dd = second;
             second.Reset();
         },
         "SetTextureStageState"},
        {"a new device at the address of one that ended",
         [] { CachedSetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_ADD); },
         [] {
             // The old device ends and the new one takes its memory, and
             // comes to as many stage calls: only its making tells them apart.
             const uint64_t was = d3dd->StateChanges(D3DSG_STAGE);
             const IDirect3DDevice9* old = d3dd.Get();
             SetReuseFreedAddresses(true);
             d3dd.Reset();
             IDirect3DDevice9* made = nullptr;
             ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, g_PresentParams.hDeviceWindow, 0x44,
                                         &g_PresentParams, &made),
                       D3D_OK);
             SetReuseFreedAddresses(false);
             d3dd = D3DRef<IDirect3DDevice9>::Adopt(made);
             ASSERT_EQ(d3dd.Get(), old);
             while (d3dd->StateChanges(D3DSG_STAGE) < was)
                 d3dd->SetTextureStageState(3, D3DTSS_COLOROP, D3DTOP_DISABLE);
             ASSERT_EQ(d3dd->StateChanges(D3DSG_STAGE), was);
         },
         "SetTextureStageState"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.cached();
        c.cached();
        c.direct();
        ClearCallLog();
        c.cached();
        EXPECT_EQ(Named(c.sent).size(), 1u);
        ClearCallLog();
        c.cached();
        EXPECT_TRUE(Calls().empty());
    }
}

TEST_F(DeviceFixture, OnlyStreamZeroIsCachedAndOtherStreamsLeaveItAlone) {
    MakeDevice();
    D3DRef<IDirect3DVertexBuffer9> vb, vb2;
    ASSERT_EQ(d3dd->CreateVertexBuffer(96, 0, 0, D3DPOOL_MANAGED, vb.ReleaseAndGetAddressOf()),
              D3D_OK);
    ASSERT_EQ(d3dd->CreateVertexBuffer(96, 0, 0, D3DPOOL_MANAGED, vb2.ReleaseAndGetAddressOf()),
              D3D_OK);
    ClearCallLog();
    CachedSetStreamSource(0, vb.Get(), 32);
    CachedSetStreamSource(1, vb2.Get(), 16);
    CachedSetStreamSource(1, vb2.Get(), 16);
    CachedSetStreamSource(0, vb.Get(), 32);
    CachedSetStreamSource(0, vb.Get(), 24); // another stride
    const std::vector<std::string> expected = {
        "SetStreamSource(0, " + Id(vb.Get()) + ", 0, 32)",
        "SetStreamSource(1, " + Id(vb2.Get()) + ", 0, 16)",
        "SetStreamSource(1, " + Id(vb2.Get()) + ", 0, 16)",
        "SetStreamSource(0, " + Id(vb.Get()) + ", 0, 24)",
    };
    EXPECT_EQ(Calls(), expected);
}

TEST(ReleaseRefIfSender, ClearsOnlyAReferenceToTheSender) {
    struct Obj : TEngineObject {};
    Obj* a = new Obj;
    Obj* b = new Obj;
    IEngineObject* ref = a;
    EXPECT_FALSE(ReleaseRefIfSender(b, ref));
    EXPECT_EQ(ref, a);
    EXPECT_TRUE(ReleaseRefIfSender(a, ref));
    EXPECT_EQ(ref, nullptr);
    EXPECT_FALSE(ReleaseRefIfSender(a, ref));
    a->Free();
    b->Free();
}
