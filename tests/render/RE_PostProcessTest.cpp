// Post-processing chains over the headless device: targets, the passes of
// both chains read back from the call log, the values each pass commits,
// parameters from text, the settings switch, failed loads and the
// render-to-texture shader choice.
#include "render/RE_PostProcess.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "core/ConfigRecord.h"
#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "platform/d3d9/D3D9Headless.h"
#include "platform/win/Clock.h"
#include "platform/win/Files.h"
#include "platform/win/Window.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Engine.h"
#include "render/RE_PostLua.h"
#include "render/RE_Shaders.h"
#include "render/RE_TestDevice.h"
#include "support/TestImages.h"

namespace hl = platform::d3d9;

namespace {

// Reads from the source tree, not from the test's working folder. SetUp puts copies there, which a
// test may then overwrite or delete without touching the originals.
std::string Source(const std::string& file) {
    return testsupport::ReadFile(std::string(ZORV_SOURCE_DIR) + "/" + file);
}

// The floats of "name={a, b, ...}" in a commit record's text.
std::vector<float> Committed(const std::string& args, const std::string& name) {
    // The leading comma and blank keep a name from matching the tail of a longer one. A name that
    // is absent gives an empty vector, so callers check the size or compare whole vectors.
    const size_t at = args.find(", " + name + "={");
    if (at == std::string::npos) return {};
    std::istringstream in(args.substr(at + name.size() + 4));
    std::vector<float> out;
    std::string item;
    while (std::getline(in, item, ',')) {
        // The closing brace sticks to the last number, as in "0.37}". std::stof stops at the
        // brace, and the loop ends there so that the parameters after it are not read as numbers.
        const bool last = item.find('}') != std::string::npos;
        out.push_back(std::stof(item));
        if (last) break;
    }
    return out;
}

// Fixture that gives each test its own working folder with the shader files and a noise texture,
// post effects allowed in the settings, no manager yet and an open scene. Tests create the manager
// through Make or the engine, run a chain, then read the call log through Passes and Commit.
class PostProcessTest : public RenderResourceTest {
protected:
    void SetUp() override {
        RenderResourceTest::SetUp();
        // The code under test opens its files by relative path, so the working folder has to
        // change before anything is written or loaded.
        here = std::make_unique<testsupport::WorkingFolder>(dir.Path());
        ASSERT_TRUE(platform::ForceDirectories("data/shaders"));
        for (const char* f : {"data/shaders/post_process.fx", "data/shaders/pspost.txt",
                              "data/shaders/pspost_grayscale.txt"})
            ASSERT_TRUE(platform::WriteWholeFile(f, Source(f)));
        ASSERT_TRUE(platform::ForceDirectories("data/Textures/general"));
        // A single 4 x 4 level of one grey, enough for the noise texture to load. The fotofilter
        // pass is later checked for having it bound.
        ASSERT_TRUE(platform::WriteWholeFile(
            "data/Textures/general/noise.dds",
            testsupport::MakeDds(
                21, 4, 4,
                testsupport::EncodeLevels(21, 4, 4, std::vector<uint32_t>(16, 0xFF808080)))));
        g_Config = TConfigRecord{};
        g_Config.SetByte(TConfigRecord::kPostEffects, 1);
        // The manager and the unavailable mark outlive a single test, so both are cleared before
        // each one as well as after it.
        ResetPostProcessForTests();
        ASSERT_EQ(d3dd->BeginScene(), D3D_OK);
    }
    void TearDown() override {
        d3dd->EndScene();
        ResetPostProcessForTests();
        platform::SetLocalNowForTests(nullptr);
        platform::ClearMessageBoxes();
        // Leaves the working folder before the base class tears down, since the folder was entered
        // on top of the base fixture's directory.
        here.reset();
        RenderResourceTest::TearDown();
    }

    // Builds a manager directly, without the engine. Call it once per reset, because creating a
    // second manager is reported as an error. The size given is that of the full-size targets and
    // need not match the 640 x 480 back buffer.
    TPostProcessManager* Make(uint32_t w, uint32_t h) {
        TPostProcessManager* pp = CreatePostProcessManager();
        pp->Enable();
        pp->Init(w, h, "data/shaders/post_process.fx");
        EXPECT_TRUE(pp->Effect());
        return pp;
    }

    // The passes of the call log: technique, the slots of its stage textures
    // (two for the techniques that merge) and its target slot, -1 the back buffer.
    std::vector<std::string> Passes(TPostProcessManager* pp) {
        // Textures and surfaces carry different ids. Both are mapped to their slot, so a pass that
        // samples a texture and one that renders to its surface name the same number.
        std::map<uint64_t, int> slotOf;
        D3DRef<IDirect3DSurface9> bb;
        d3dd->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, bb.ReleaseAndGetAddressOf());
        for (int s = 0; s < TPostProcessManager::kSlots; ++s) {
            if (pp->GetTexture(s)) slotOf[pp->GetTexture(s)->UniqueId()] = s;
            if (pp->GetSurface(s)) slotOf[pp->GetSurface(s)->UniqueId()] = s;
        }
        slotOf[bb->UniqueId()] = -1;
        std::vector<std::string> out;
        std::string tech;
        for (const hl::CallRecord& r : hl::CallLog()) {
            // A draw belongs to the technique set last before it, so the name is carried along
            // until the next SetTechnique. Textures and target come from the state stored with the
            // draw itself, not from the device's present state.
            if (r.call == "Effect.SetTechnique") tech = r.args;
            if (r.call != "DrawPrimitiveUP") continue;
            const hl::DrawState& st = r.draw->state;
            std::string p = tech + " " + std::to_string(slotOf[st.textures[0]]);
            if (tech == "merge_2" || tech == "bloom_add")
                p += "," + std::to_string(slotOf[st.textures[1]]);
            out.push_back(p + ">" + std::to_string(slotOf[st.renderTargets[0]]));
        }
        return out;
    }
    // The commit record of the n-th pass of the technique.
    std::string Commit(const std::string& tech) {
        // Returns the first matching record in log order, or an empty string, so clear the log
        // before the chain under test. The comma after the name stops a technique from matching a
        // longer one that starts the same way.
        for (const hl::CallRecord& r : hl::CallLog())
            if (r.call == "Effect.CommitChanges" && r.args.rfind(tech + ",", 0) == 0) return r.args;
        return "";
    }
    // The reports' own texts, without the result's description CheckHResult adds.
    std::vector<std::string> Labels() {
        std::vector<std::string> out;
        // Without a carriage return, find gives npos and substr keeps the whole report.
        for (const std::string& r : Reports())
            out.push_back(r.substr(0, r.find('\r')));
        return out;
    }
    // Counts effect calls and draws together; zero means that a chain was skipped entirely rather
    // than cut short.
    size_t EffectCalls() {
        size_t n = 0;
        for (const hl::CallRecord& r : hl::CallLog())
            n += r.call.rfind("Effect.", 0) == 0 || r.call == "DrawPrimitiveUP";
        return n;
    }

    std::unique_ptr<testsupport::WorkingFolder> here;
};

TEST_F(PostProcessTest, TargetsAreFullQuarterAndEighthSizeRoundedHalfToEven) {
    // The sizes are picked to hit exact halves: 1362 / 4 = 340.5 goes down to 340 while 766 / 4 =
    // 191.5 goes up to 192. Rounding halves up would give 341. The eighths, 170.25 and 95.75,
    // simply go to the nearest, 170 and 96.
    TPostProcessManager* pp = Make(1362, 766);
    const uint32_t want[8][2] = {{1362, 766}, {1362, 766}, {1362, 766}, {1362, 766},
                                 {340, 192},  {340, 192},  {170, 96},   {170, 96}};
    for (int s = 0; s < 8; ++s) {
        D3DSURFACE_DESC d{};
        ASSERT_TRUE(pp->GetSurface(s)) << s;
        pp->GetSurface(s)->GetDesc(&d);
        EXPECT_EQ(d.Width, want[s][0]) << s;
        EXPECT_EQ(d.Height, want[s][1]) << s;
        EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
        EXPECT_EQ(d.Usage, D3DUSAGE_RENDERTARGET);
        EXPECT_EQ(d.Pool, D3DPOOL_DEFAULT);
    }
    for (int s : {8, 9, 10})
        EXPECT_FALSE(pp->GetTexture(s)) << s; // never used
    EXPECT_TRUE(pp->IsActive());
    EXPECT_TRUE(Reports().empty());
}

// Follows the picture through the slots. Colour filter and sharpening swap between 0 and 1, the
// quarter-size pair 4 and 5 blurs it, and merge_2 joins sharp and blurred into 1. The eighth-size
// pair 6 and 7 makes the bloom, which is added on the way to the back buffer. No pass samples the
// slot it writes.
TEST_F(PostProcessTest, TheDesktopChainRunsNinePassesEndingOnTheBackBuffer) {
    TPostProcessManager* pp = Make(1362, 766);
    hl::ClearCallLog();
    pp->CaptureBackBuffer();
    pp->RenderSingleEffects();
    pp->ReleaseBackBuffer();
    EXPECT_EQ(Passes(pp),
              (std::vector<std::string>{"fotofilter 0>1", "sharp 1>0", "hblur 0>4", "vblur 4>5",
                                        "merge_2 0,5>1", "brightpass 1>6", "hbloom 6>7",
                                        "vbloom 7>6", "bloom_add 1,6>-1"}));
    EXPECT_TRUE(Reports().empty());
    // Every pass draws the FVF 0x104 quad of two strip triangles from memory.
    for (const hl::CallRecord& r : hl::CallsNamed("DrawPrimitiveUP")) {
        EXPECT_EQ(r.draw->type, D3DPT_TRIANGLESTRIP);
        EXPECT_EQ(r.draw->primitiveCount, 2u);
        EXPECT_EQ(r.draw->state.fvf, 0x104u);
        EXPECT_EQ(r.draw->vertexData.size(), 4u * 24);
    }
}

TEST_F(PostProcessTest, TheEngineChainBlursIntoSlotOneAndCopiesToTheBackBuffer) {
    TPostProcessManager* pp = Make(1024, 768);
    hl::ClearCallLog();
    pp->CaptureBackBuffer();
    pp->RenderAllEffects();
    pp->ReleaseBackBuffer();
    EXPECT_EQ(Passes(pp), (std::vector<std::string>{"radian_blur 0>1", "copy 1>-1"}));
    EXPECT_EQ(pp->CurrentTarget(), 0);
    // The quad of the last pass spans the back buffer (640 x 480) less half a pixel.
    const hl::CallRecord last = hl::CallsNamed("DrawPrimitiveUP").back();
    // Four vertices of six floats: x, y, z, rhw, u, v. The first six are the top left corner, the
    // last six the bottom right, so 640 - 0.5 = 639.5. In Direct3D 9 the half-pixel shift lines
    // texel centres up with pixel centres.
    float v[24];
    std::memcpy(v, last.draw->vertexData.data(), sizeof v);
    EXPECT_EQ(std::vector<float>(v, v + 6), (std::vector<float>{-0.5f, -0.5f, 0.5f, 1, 0, 0}));
    EXPECT_EQ(std::vector<float>(v + 18, v + 24),
              (std::vector<float>{639.5f, 479.5f, 0.5f, 1, 1, 1}));
}

TEST_F(PostProcessTest, PassesCommitTheSizesKernelAndNeighboursOfTheirTargets) {
    TPostProcessManager* pp = Make(1024, 768);
    // The clock is pinned before the chain runs so that the grain time is known: 437 mod 100 = 37,
    // times 0.01 gives 0.37. TearDown passes nullptr to undo it.
    platform::LocalDateTime now{2024, 3, 5, 7, 8, 9, 437};
    platform::SetLocalNowForTests(&now);
    hl::ClearCallLog();
    pp->CaptureBackBuffer();
    pp->RenderSingleEffects();

    const std::string hblur = Commit("hblur");
    // The size is that of the quarter-size target hblur writes, 256 x 192, less half a pixel, and
    // not that of the full-size slot it samples.
    EXPECT_EQ(Committed(hblur, "vInvSourceSize"),
              (std::vector<float>{1.0f / 255.5f, 1.0f / 191.5f}));
    std::vector<float> kernel;
    // Thirteen x, y offsets from -6/256 to 6/256. The y part stays 0 because this pass blurs along
    // the rows only.
    for (int k = -6; k <= 6; ++k)
        kernel.insert(kernel.end(), {float(k) / 256.0f, 0.0f});
    EXPECT_EQ(Committed(hblur, "PixelKernel"), kernel);

    // Left, right, upper and lower neighbour, one step each. sharp writes a full-size target,
    // hence 1024 - 0.5 and 768 - 0.5.
    EXPECT_EQ(Committed(Commit("sharp"), "Pixels"),
              (std::vector<float>{-1.0f / 1023.5f, 0, 1.0f / 1023.5f, 0, 0, -1.0f / 767.5f, 0,
                                  1.0f / 767.5f}));
    // The bloom kernel steps by the eighth-size target's width.
    EXPECT_EQ(Committed(Commit("hbloom"), "PixelKernel")[0], -6.0f / 128.0f);
    // Grain time: the wall clock's milliseconds mod 100, times 0.01.
    const std::vector<float> t = Committed(Commit("fotofilter"), "ftime");
    // Stops here if the parameter was not committed, since indexing the empty vector would be
    // undefined.
    ASSERT_EQ(t.size(), 1u);
    EXPECT_FLOAT_EQ(t[0], 0.37f);
    EXPECT_NE(Commit("fotofilter").find("g_txNoise=#"), std::string::npos);
}

// The two samplers get different values, and U differs from V in each, so restoring one sampler's
// modes to the other, or swapping the axes, shows up. ReleaseBackBuffer is not called:
// RenderAllEffects has to put the states back itself.
TEST_F(PostProcessTest, TheChainRestoresEachSamplersOwnAddressing) {
    TPostProcessManager* pp = Make(1024, 768);
    d3dd->SetSamplerState(0, D3DSAMP_ADDRESSU, 1);
    d3dd->SetSamplerState(0, D3DSAMP_ADDRESSV, 2);
    d3dd->SetSamplerState(1, D3DSAMP_ADDRESSU, 4);
    d3dd->SetSamplerState(1, D3DSAMP_ADDRESSV, 1);
    d3dd->SetRenderState(D3DRS_ZENABLE, 1);
    d3dd->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    CachedSetFVF(0x152);
    pp->CaptureBackBuffer();
    pp->RenderAllEffects();
    const hl::DeviceState& st = *hl::StateOf(d3dd.Get());
    EXPECT_EQ(st.SamplerState(0, D3DSAMP_ADDRESSU), 1u);
    EXPECT_EQ(st.SamplerState(0, D3DSAMP_ADDRESSV), 2u);
    EXPECT_EQ(st.SamplerState(1, D3DSAMP_ADDRESSU), 4u);
    EXPECT_EQ(st.SamplerState(1, D3DSAMP_ADDRESSV), 1u);
    EXPECT_EQ(st.RenderState(D3DRS_ZENABLE), 1u);
    EXPECT_EQ(st.RenderState(D3DRS_CULLMODE), uint32_t(D3DCULL_CCW));
    EXPECT_EQ(st.fvf, 0x152u);
    // Textures and pixel shader are not restored but left unbound, so the finished chain keeps no
    // target bound for sampling.
    EXPECT_EQ(st.textures[0], 0u);
    EXPECT_EQ(st.textures[1], 0u);
    EXPECT_EQ(st.pixelShader, 0u);
}

// The cases run in order on one effect and build on each other. "(7)" gives {7, 2} because the 2
// is left from the case before, and the failing texts must leave ftime at 0.5, even "(1 x)", whose
// first number is valid.
TEST_F(PostProcessTest, ParametersAreSetFromTextOfAtMostFourNumbers) {
    TPostProcessManager* pp = Make(64, 64);
    ID3DXEffect* fx = pp->Effect();
    struct Case {
        const char* name;
        const char* text;
        bool result;
        std::vector<float> value; // read back, as many floats as the parameter holds (up to 6)
    } cases[] = {
        {"ftime", "  (0.25   4)", true, {0.25f}},
        {"ftime", "0.5", true, {0.5f}},
        {"vInvSourceSize", "(1 2 3)", true, {1, 2}},
        {"vInvSourceSize", "(7)", true, {7, 2}},
        {"PixelKernel", "(1 2 3 4 5 6)", true, {1, 2, 3, 4, 0, 0}},
        {"ftime", "(1 x)", false, {0.5f}},
        {"ftime", "abc", false, {0.5f}},
        {"Pixels", "( 9  8 )", true, {9, 8, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pp->_SetupEffectParam(c.name, c.text), c.result) << c.name << " " << c.text;
        std::vector<float> got(c.value.size());
        ASSERT_EQ(fx->GetValue(c.name, got.data(), uint32_t(got.size() * 4)), D3D_OK);
        EXPECT_EQ(got, c.value) << c.name << " " << c.text;
    }
    EXPECT_FALSE(pp->_SetupEffectParam("nosuch", "1"));
    // A texture parameter exists but cannot be set from text. The call still returns true and only
    // logs a line, whereas an unknown name returns false and goes to the error log.
    EXPECT_TRUE(pp->_SetupEffectParam("g_txNoise", "1"));
    EXPECT_EQ(ErrLog(),
              std::vector<std::string>{"_SetupEffectParam: parametr with name(nosuch) not found"});
    const std::vector<std::string> log = PlainLog();
    // One for each of the two failing ftime cases, "(1 x)" and "abc".
    EXPECT_EQ(std::count(log.begin(), log.end(), "String converting failed !"), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "This type of param not supported!"), 1);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(PostProcessTest, WithPostEffectsOffInTheSettingsNothingRuns) {
    TPostProcessManager* pp = Make(1024, 768);
    // Changed after Init on purpose: IsActive has to follow the present setting, not the one in
    // force when the manager was made.
    g_Config.SetByte(TConfigRecord::kPostEffects, 0);
    EXPECT_FALSE(pp->IsActive());
    hl::ClearCallLog();
    pp->CaptureBackBuffer();
    pp->RenderAllEffects();
    pp->RenderSingleEffects();
    pp->ReleaseBackBuffer();
    EXPECT_EQ(EffectCalls(), 0u);
    // No StretchRect means that CaptureBackBuffer did not copy the scene either.
    EXPECT_TRUE(hl::CallsNamed("StretchRect").empty());
    // Disabled with the settings allowing it: nothing either.
    g_Config.SetByte(TConfigRecord::kPostEffects, 1);
    // The manager's own switch and the setting must both be on. The log is not cleared in between,
    // so the final count of zero covers both halves.
    pp->Disable();
    pp->CaptureBackBuffer();
    pp->RenderAllEffects();
    EXPECT_EQ(EffectCalls(), 0u);
}

TEST_F(PostProcessTest, AnEffectFileThatDoesNotLoadSwitchesPostProcessingOffForTheRun) {
    for (const char* text : {"", "parameter x float9\n"}) {
        // The first round leaves a manager and the unavailable mark behind. Without this reset the
        // second round would not test a fresh load.
        ResetPostProcessForTests();
        platform::ClearMessageBoxes();
        if (*text)
            ASSERT_TRUE(platform::WriteWholeFile("data/shaders/post_process.fx", text));
        else
            ASSERT_TRUE(platform::DeleteFile("data/shaders/post_process.fx"));
        // Round one deletes the file SetUp copied, round two writes one that exists but does not
        // compile. Both must end in the same single message box and an inactive manager.
        TEngineClass* engine = new TEngineClass();
        engine->InitPostProcess();
        TPostProcessManager* pp = PostProcessManager();
        ASSERT_TRUE(pp);
        EXPECT_FALSE(pp->IsActive());
        EXPECT_TRUE(PostProcessUnavailable());
        ASSERT_EQ(platform::MessageBoxes().size(), 1u);
        EXPECT_EQ(platform::MessageBoxes()[0].text, "PostProcess disabled");
        EXPECT_EQ(platform::MessageBoxes()[0].caption, "Error");
        engine->EnablePostProcess(true); // stays off
        EXPECT_FALSE(pp->IsActive());
        EXPECT_FALSE(pp->_SetupEffectParam("ftime", "1"));
        engine->Free();
    }
    EXPECT_TRUE(Reports().empty()); // not fatal
}

TEST_F(PostProcessTest, FailingCallsAreFatalWithTheirLabels) {
    TPostProcessManager* pp = Make(1024, 768);
    pp->CaptureBackBuffer();
    // Only the next BeginPass fails. RenderAllEffects reports the call's label, adds its own and
    // lets no exception out, while RenderEffect called directly, as below, throws EEngineFault to
    // its caller.
    hl::FailNextCall("Effect.BeginPass");
    pp->RenderAllEffects();
    EXPECT_EQ(Labels(),
              (std::vector<std::string>{"BeginPass", "Some error in RenderAllEffects..."}));
    ResetErrorRouter();
    EXPECT_THROW(pp->RenderEffect("nosuch", true), EEngineFault);
    EXPECT_EQ(Labels(), std::vector<std::string>{"SetTechnique"});

    // A target that cannot be made is reported with its slot.
    ResetErrorRouter();
    // Needed before creating again, because a second Create while a manager exists is itself
    // reported, as the end of this test shows.
    ResetPostProcessForTests();
    // The first texture made is the target of slot 0, hence the 0 in the expected label.
    hl::FailNextCall("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    TPostProcessManager* again = CreatePostProcessManager();
    again->Enable();
    again->Init(64, 64, "data/shaders/post_process.fx");
    ASSERT_FALSE(Labels().empty());
    EXPECT_EQ(Labels()[0], "CreateRenderTarget: 0");
    EXPECT_TRUE(PostProcessUnavailable());
    CreatePostProcessManager();
    EXPECT_EQ(Labels().back(), "PostProcessManager::Create have already called!");
}

TEST_F(PostProcessTest, TheControllerSwitchesRenderToTextureAndPicksItsShader) {
    CreateShadersManager(d3dd.Get());
    TEngineClass* engine = new TEngineClass();
    auto* c = new PostEffectControllerClass(engine);
    EXPECT_EQ(c->ShaderFile(), "data/shaders/pspost.txt");
    ASSERT_TRUE(c->GetPixelShader());
    EXPECT_TRUE(c->GetPixelShader()->GetShader()); // the sample shader assembles
    // Order matters here too. "none" turns render-to-texture off but keeps the file chosen before
    // it. An unknown name such as "sepia" turns it on with the default shader, and the grayscale
    // case before it proves that the file really changes.
    struct Case {
        const char* name;
        bool on;
        const char* file;
    } cases[] = {{"grayscale", true, "data/shaders/pspost_grayscale.txt"},
                 {"none", false, "data/shaders/pspost_grayscale.txt"},
                 {"simple", true, "data/shaders/pspost.txt"},
                 {"grayscale", true, "data/shaders/pspost_grayscale.txt"},
                 {"sepia", true, "data/shaders/pspost.txt"}};
    for (const Case& k : cases) {
        c->SetPostEffect(k.name);
        EXPECT_EQ(engine->RenderToTexture(), k.on) << k.name;
        EXPECT_EQ(c->ShaderFile(), k.file) << k.name;
        EXPECT_TRUE(c->GetPixelShader()->GetShader()) << k.name;
    }
    void* sel = nullptr;
    EXPECT_EQ(c->QueryInterface(IID_IPostEffectSelector, &sel), S_OK);
    // A void pointer carries no type, so it must already hold the address of the
    // IPostEffectSelector part of the object, which can differ from the address of the object
    // itself.
    EXPECT_EQ(static_cast<IPostEffectSelector*>(sel), static_cast<IPostEffectSelector*>(c));
    c->Free();
    engine->Free();
}

TEST_F(PostProcessTest, LuaSetsParametersAndSwitchesPostProcessing) {
    RegisterPostLuaFunctions();
    LUA_Done();
    LUA_Init();
    TEngineClass* engine = new TEngineClass();
    engine->InitPostProcess();
    TPostProcessManager* pp = PostProcessManager();
    auto ftime = [&] {
        // Starts at -1, a value no call below sets, so a failed read cannot pass for a result. The
        // numbers used are exact in binary, which allows plain equality.
        float t = -1;
        pp->Effect()->GetValue("ftime", &t, 4);
        return t;
    };
    // The fourth argument is the switch, and name and value pairs follow it. The last name has no
    // value and is ignored without a report.
    Lua("engine_UpdatePostProcess('', 'fotofilter', '', 'true', 'ftime', '0.5', "
        "'vInvSourceSize', '(3 4)', 'dangling')");
    EXPECT_EQ(ftime(), 0.5f);
    float inv[2] = {};
    pp->Effect()->GetValue("vInvSourceSize", inv, 8);
    EXPECT_EQ(inv[1], 4.0f);
    // "false" and an unknown word both leave the parameters alone, so ftime keeps 0.5; "1" counts
    // as on, like "true".
    Lua("engine_UpdatePostProcess('', 'x', '', 'false', 'ftime', '0.75')");
    Lua("engine_UpdatePostProcess('', 'x', '', 'bogus', 'ftime', '0.75')");
    EXPECT_EQ(ftime(), 0.5f);
    Lua("engine_UpdatePostProcess('', 'x', '', '1', 'ftime', '0.25')");
    EXPECT_EQ(ftime(), 0.25f);
    // With the setting off even an accepted switch word changes nothing, so ftime stays at 0.25.
    g_Config.SetByte(TConfigRecord::kPostEffects, 0);
    Lua("engine_UpdatePostProcess('', 'x', '', 'TRUE', 'ftime', '0.125')");
    EXPECT_EQ(ftime(), 0.25f);
    g_Config.SetByte(TConfigRecord::kPostEffects, 1);

    Lua("engine_EnableRenderPostProcess('0')");
    EXPECT_FALSE(pp->IsActive());
    Lua("engine_EnableRenderPostProcess('yes')");
    EXPECT_TRUE(pp->IsActive());
    g_Config.SetByte(TConfigRecord::kPostEffects, 0);
    Lua("engine_EnableRenderPostProcess('0')"); // not allowed: the switch stays
    // The setting has to be back on before the check, since IsActive is false without it whatever
    // the switch says. Only then does true prove that the '0' was ignored.
    g_Config.SetByte(TConfigRecord::kPostEffects, 1);
    EXPECT_TRUE(pp->IsActive());
    EXPECT_TRUE(Reports().empty());
    engine->Free();
}

} // namespace
