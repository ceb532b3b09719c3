// D3DX textures and image information from files, and shader assembly from
// files, over the headless display layer.
#include "platform/d3dx9/D3DXTex.h"
#include "platform/d3dx9/D3DXEffect.h"
#include "platform/d3dx9/D3DXShader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3d9/D3D9Headless.h"
#include "platform/image/ImageFile.h"
#include "platform/win/Window.h"
#include "support/HeadlessDevice.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"

namespace img = platform::image;
using testsupport::EncodeLevels;
using testsupport::MakeBmp;
using testsupport::MakeDds;

namespace {

// Gives each test an 800-free start: a headless 640 × 480 device and a scratch folder. Tests build
// file contents in memory, put them on disk with Write, and load them back by path, so the file
// reading is exercised along with the decoding.
class D3DXTexTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, which is why the tests use device
    // without checking it again.
    void SetUp() override {
        platform::d3d9::ResetHeadless();
        device = testsupport::MakeHeadlessDevice(window, d3d, 640, 480);
        ASSERT_TRUE(device);
    }
    // The references are dropped by hand because the fixture's members would otherwise live until
    // after TearDown, and the reset would run while the device was still held. References local to
    // a test body are already gone by now.
    void TearDown() override {
        device = nullptr;
        d3d = nullptr;
        platform::d3d9::ResetHeadless();
    }
    // Returns the full path, which the tests also need to build the error messages they expect.
    std::string Write(const std::string& name, const std::string& bytes) {
        testsupport::WriteFile(dir.File(name), bytes);
        return dir.File(name);
    }
    // With the defaults, the size and format come from the file and one level is made.
    // ReleaseAndGetAddressOf lets go of the texture from an earlier call first, so one reference
    // can serve several loads, and a failed load leaves it empty instead of holding the previous
    // result.
    HRESULT Load(const std::string& file, D3DRef<IDirect3DTexture9>& tex, uint32_t w = 0,
                 uint32_t h = 0, uint32_t levels = 1, D3DFORMAT format = D3DFMT_UNKNOWN) {
        return D3DXCreateTextureFromFileExA(device.Get(), file.c_str(), w, h, levels, 0, format,
                                            D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                            nullptr, tex.ReleaseAndGetAddressOf());
    }
    // Uses EXPECT because GoogleTest's ASSERT macros return without a value and so cannot stand in
    // a function that returns one. If the call fails, the test is marked as failed.
    D3DSURFACE_DESC Desc(IDirect3DTexture9* t, uint32_t level = 0) {
        D3DSURFACE_DESC d{};
        EXPECT_EQ(t->GetLevelDesc(level, &d), D3D_OK);
        return d;
    }
    // Decodes a level from its stored format into one 0xAARRGGBB word per pixel, so textures of
    // different formats can be compared with the same source pixels. The pitch passed is that of
    // tightly packed rows.
    std::vector<uint32_t> Pixels(IDirect3DTexture9* t, uint32_t level = 0) {
        const D3DSURFACE_DESC d = Desc(t, level);
        const std::vector<uint8_t> bytes = platform::d3d9::BytesOf(t, level);
        std::vector<uint32_t> px;
        EXPECT_TRUE(img::DecodeToArgb(d.Format, bytes.data(), bytes.size(), d.Width, d.Height,
                                      img::LevelPitch(d.Format, d.Width), px));
        return px;
    }

    testsupport::ScratchDir dir;
    platform::MainWindow window;
    D3DRef<IDirect3D9> d3d;
    D3DRef<IDirect3DDevice9> device;
};

// Red grows with x and green with y, so swapped axes or flipped rows show up in a comparison.
// Pixel (2, 4) of the 3 × 5 image is 0xFF78A033: red 2 × 60 = 0x78, green 4 × 40 = 0xA0, blue
// fixed at 0x33.
std::vector<uint32_t> Ramp(uint32_t w, uint32_t h) {
    std::vector<uint32_t> px;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            px.push_back(0xFF000000u | (x * 60) << 16 | (y * 40) << 8 | 0x33);
    return px;
}

} // namespace

// DXT1 is lossy, so the test compares the stored blocks, not decoded pixels: equal bytes mean that
// the levels were not decoded and encoded again on the way.
TEST_F(D3DXTexTest, DdsLevelsInTheirOwnFormatAreCopiedAsTheyAre) {
    const auto dxt1 = static_cast<D3DFORMAT>(img::kFmtDXT1);
    const std::string data = EncodeLevels(dxt1, 8, 8, Ramp(8, 8), 4);
    const std::string file = Write("hull.dds", MakeDds(dxt1, 8, 8, data, {4}));
    D3DRef<IDirect3DTexture9> tex;
    // A level count of 0 asks for the full chain: 8, 4, 2 and 1 pixels wide, which makes four.
    ASSERT_EQ(Load(file, tex, 0, 0, 0), D3D_OK);
    ASSERT_EQ(tex->GetLevelCount(), 4u);
    EXPECT_EQ(Desc(tex.Get()).Format, dxt1);
    std::string joined;
    // DXT1 stores 8 bytes per 4 × 4 block, and a smaller level still takes a whole block. The
    // levels are therefore 32 + 8 + 8 + 8 = 56 bytes, joined largest first as in the file.
    for (uint32_t i = 0; i < 4; ++i) {
        const auto b = platform::d3d9::BytesOf(tex.Get(), i);
        joined.append(b.begin(), b.end());
    }
    EXPECT_EQ(joined, data);

    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileA(file.c_str(), &info), D3D_OK);
    EXPECT_EQ(info.Width, 8u);
    EXPECT_EQ(info.MipLevels, 4u);
    EXPECT_EQ(info.Format, dxt1);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);
}

TEST_F(D3DXTexTest, SizesFormatsAndLevelsAreChosenAsD3DXChoosesThem) {
    const std::vector<uint32_t> px = Ramp(3, 5);
    const std::string file = Write("deck.BMP", MakeBmp(3, 5, px));
    D3DRef<IDirect3DTexture9> tex;
    // Sizes from the file, rounded up; a 24-bit file becomes X8R8G8B8.
    ASSERT_EQ(Load(file, tex), D3D_OK);
    EXPECT_EQ(Desc(tex.Get()).Width, 4u);
    EXPECT_EQ(Desc(tex.Get()).Height, 8u);
    EXPECT_EQ(Desc(tex.Get()).Format, D3DFMT_X8R8G8B8);
    // The file's own sizes: the pixels as they are.
    ASSERT_EQ(Load(file, tex, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2), D3D_OK);
    EXPECT_EQ(Desc(tex.Get()).Width, 3u);
    // Whole words are compared, alpha included, so the unused byte of X8R8G8B8 has to decode as
    // 0xFF to match Ramp.
    EXPECT_EQ(Pixels(tex.Get()), px);
    // Given sizes and format, a full chain of levels, each converted.
    ASSERT_EQ(Load(file, tex, 3, 5, 0, D3DFMT_R5G6B5), D3D_OK);
    // Each level halves the one before, rounding down but not below 1: 3 × 5, 1 × 2, 1 × 1.
    EXPECT_EQ(tex->GetLevelCount(), 3u);
    EXPECT_EQ(Desc(tex.Get(), 2).Width, 1u);
    EXPECT_EQ(Desc(tex.Get(), 2).Format, D3DFMT_R5G6B5);
    // Larger than the device takes: halved until it fits (4096 here).
    const std::string wide = Write("wide.bmp", MakeBmp(8192, 1, std::vector<uint32_t>(8192)));
    // One halving brings 8192 to 4096, while the height of 1 cannot shrink further. Only the sizes
    // matter here, so the pixels are all zero.
    ASSERT_EQ(Load(wide, tex, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2), D3D_OK);
    EXPECT_EQ(Desc(tex.Get()).Width, 4096u);
    EXPECT_EQ(Desc(tex.Get()).Height, 1u);
}

TEST_F(D3DXTexTest, MissingAndBrokenFilesFailWithoutATexture) {
    D3DRef<IDirect3DTexture9> tex;
    EXPECT_EQ(Load(dir.File("none.bmp"), tex), D3DXERR_FILENOTFOUND);
    EXPECT_FALSE(tex);
    std::string bmp = MakeBmp(4, 4, Ramp(4, 4));
    // One byte short is the smallest possible cut: the header is whole and only the last row is
    // incomplete.
    bmp.resize(bmp.size() - 1);
    const std::string cut = Write("cut.bmp", bmp);
    EXPECT_EQ(Load(cut, tex), D3DXERR_INVALIDDATA);
    EXPECT_EQ(platform::d3dx9::LastImageError(), "BMP: the pixel data is truncated");
    EXPECT_FALSE(tex);
    D3DXIMAGE_INFO info{};
    // Asking for the information alone fails too, although the sizes in the header are intact.
    EXPECT_EQ(D3DXGetImageInfoFromFileA(cut.c_str(), &info), D3DXERR_INVALIDDATA);
    // A device that cannot make the texture, or a level that cannot be written.
    const size_t live = platform::d3d9::LiveObjectCount();
    const std::string ok = Write("ok.bmp", MakeBmp(4, 4, Ramp(4, 4)));
    platform::d3d9::FailNextCall("CreateTexture");
    EXPECT_EQ(Load(ok, tex), D3DERR_INVALIDCALL);
    // This load gets past CreateTexture and fails while filling the level, so a texture already
    // exists and has to be released on the way out.
    platform::d3d9::FailNextCall("LockRect");
    EXPECT_EQ(Load(ok, tex), D3DERR_INVALIDCALL);
    EXPECT_FALSE(tex);
    EXPECT_EQ(platform::d3d9::LiveObjectCount(), live); // nothing left behind
}

TEST_F(D3DXTexTest, ShadersAssembleFromFilesWithTheirMessages) {
    const std::string good = Write("ps.txt", "ps_1_1\ntex t0\nmov r0, t0\n");
    D3DRef<ID3DXBuffer> code, errors;
    ASSERT_EQ(D3DXAssembleShaderFromFileA(good.c_str(), nullptr, nullptr, 0,
                                          code.ReleaseAndGetAddressOf(),
                                          errors.ReleaseAndGetAddressOf()),
              D3D_OK);
    D3DRef<IDirect3DPixelShader9> ps;
    // Handing the assembled code to the device shows that it is usable shader code, not merely a
    // buffer that was filled.
    EXPECT_EQ(device->CreatePixelShader(static_cast<const uint32_t*>(code->GetBufferPointer()),
                                        ps.ReleaseAndGetAddressOf()),
              D3D_OK);
    EXPECT_FALSE(errors);

    const std::string bad = Write("bad.txt", "ps_1_1\nfly r0\n");
    EXPECT_EQ(D3DXAssembleShaderFromFileA(bad.c_str(), nullptr, nullptr, 0,
                                          code.ReleaseAndGetAddressOf(),
                                          errors.ReleaseAndGetAddressOf()),
              D3DXERR_INVALIDDATA);
    // The good shader's code was released when its address was passed to the second call, so an
    // empty reference here means that the failed call returned none.
    EXPECT_FALSE(code);
    ASSERT_TRUE(errors);
    EXPECT_EQ(std::string(static_cast<const char*>(errors->GetBufferPointer())),
              bad + "(2): error: unknown instruction 'fly'\n");
    EXPECT_EQ(D3DXAssembleShaderFromFileA(dir.File("none.txt").c_str(), nullptr, nullptr, 0,
                                          code.ReleaseAndGetAddressOf(), nullptr),
              D3DXERR_FILENOTFOUND);
}

// --- Effects ---------------------------------------------------------------------

namespace {

// The grain technique reads its parameters in a different order from their declarations and leaves
// out size. The call log test relies on both.
const char* kEffect = R"(# two techniques
parameter size float2
parameter kernel float2[3]
parameter t float
parameter noise texture
technique plain
  stages 0
  reads size
  glsl
    void main() {}
  endglsl
end
technique grain
  stages 0 1
  reads t noise kernel
  glsl
    void main() {}
  endglsl
end
)";

// A missing buffer becomes an empty string, so a comparison fails with a readable message instead
// of following a null pointer.
std::string ErrorText(ID3DXBuffer* b) {
    return b ? std::string(static_cast<const char*>(b->GetBufferPointer())) : std::string();
}

} // namespace

TEST_F(D3DXTexTest, EffectsReadTheirParametersAndTechniques) {
    const std::string file = Write("fx.fx", kEffect);
    D3DRef<ID3DXEffect> fx;
    ASSERT_EQ(D3DXCreateEffectFromFileA(device.Get(), file.c_str(), nullptr, nullptr, 0x800,
                                        nullptr, fx.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    // Bytes are columns × elements × 4, with an element count of 0 meaning a single value and not
    // an array: kernel is 2 × 3 × 4 = 24, size is 2 × 4 = 8. A texture has no bytes of its own.
    struct Case {
        const char* name;
        D3DXPARAMETER_TYPE type;
        uint32_t columns, elements, bytes;
    } cases[] = {{"size", D3DXPT_FLOAT, 2, 0, 8},
                 {"kernel", D3DXPT_FLOAT, 2, 3, 24},
                 {"t", D3DXPT_FLOAT, 1, 0, 4},
                 {"noise", D3DXPT_TEXTURE, 0, 0, 0}};
    for (const Case& c : cases) {
        D3DXPARAMETER_DESC d{};
        ASSERT_EQ(fx->GetParameterDesc(c.name, &d), D3D_OK) << c.name;
        EXPECT_STREQ(d.Name, c.name);
        EXPECT_EQ(d.Type, c.type) << c.name;
        EXPECT_EQ(d.Columns, c.columns) << c.name;
        EXPECT_EQ(d.Elements, c.elements) << c.name;
        EXPECT_EQ(d.Bytes, c.bytes) << c.name;
    }
    D3DXPARAMETER_DESC d{};
    EXPECT_EQ(fx->GetParameterDesc("nosuch", &d), D3DERR_INVALIDCALL);

    // Values: whole floats up to the parameter's size, on float parameters only.
    const float v[6] = {1, 2, 3, 4, 5, 6};
    // The parameter size holds 8 bytes, so 12 is too many, and 6 is not a whole number of floats.
    EXPECT_EQ(fx->SetValue("size", v, 12), D3DERR_INVALIDCALL);
    EXPECT_EQ(fx->SetValue("size", v, 6), D3DERR_INVALIDCALL);
    EXPECT_EQ(fx->SetValue("noise", v, 4), D3DERR_INVALIDCALL);
    EXPECT_EQ(fx->SetValue("size", v, 4), D3D_OK);
    // Starting from −1 shows that GetValue writes both floats. The second comes back as 0, its
    // initial value, which also shows that the refused 12-byte call stored nothing: it would have
    // left 2 there.
    float back[2] = {-1, -1};
    EXPECT_EQ(fx->GetValue("size", back, 8), D3D_OK);
    EXPECT_EQ(back[0], 1.0f);
    EXPECT_EQ(back[1], 0.0f); // the rest keeps its value
    EXPECT_EQ(fx->SetTexture("t", nullptr), D3DERR_INVALIDCALL);

    // An unknown technique fails and keeps the one in use.
    EXPECT_EQ(fx->SetTechnique("plain"), D3D_OK);
    EXPECT_EQ(fx->SetTechnique("nosuch"), D3DERR_INVALIDCALL);
    // Both getters answer for the technique in use, so they show that plain survived the failed
    // call. The program text keeps its indentation and line end but not the glsl and endglsl
    // lines.
    EXPECT_EQ(fx->TechniqueStages(), std::vector<uint32_t>{0});
    EXPECT_EQ(fx->TechniqueProgram(), "    void main() {}\n");
}

TEST_F(D3DXTexTest, EffectCallsGoToTheCallLogWithTheValuesTheTechniqueReads) {
    D3DRef<ID3DXEffect> fx;
    ASSERT_EQ(platform::d3dx9::CreateEffectFromText(device.Get(), kEffect, "fx",
                                                    fx.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    D3DRef<IDirect3DTexture9> tex;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                    tex.ReleaseAndGetAddressOf()),
              D3D_OK);
    const float k[6] = {-0.25f, 0, 0, 0, 0.1f, 0};
    const float t = 0.37f;
    ASSERT_EQ(fx->SetValue("kernel", k, sizeof k), D3D_OK);
    ASSERT_EQ(fx->SetValue("t", &t, 4), D3D_OK);
    ASSERT_EQ(fx->SetTexture("noise", tex.Get()), D3D_OK);
    uint32_t passes = 0;
    // Made before the log is cleared, so this refused call is not among the expected entries.
    EXPECT_EQ(fx->Begin(&passes, 7), D3DERR_INVALIDCALL); // no technique yet
    platform::d3d9::ClearCallLog();
    ASSERT_EQ(fx->SetTechnique("grain"), D3D_OK);
    // Refused calls are logged as well. Outside a pass the entry carries the technique's name but
    // no values.
    EXPECT_EQ(fx->CommitChanges(), D3DERR_INVALIDCALL); // outside a pass
    ASSERT_EQ(fx->Begin(&passes, 7), D3D_OK);
    EXPECT_EQ(passes, 1u);
    EXPECT_EQ(fx->BeginPass(1), D3DERR_INVALIDCALL);
    ASSERT_EQ(fx->BeginPass(0), D3D_OK);
    ASSERT_EQ(fx->CommitChanges(), D3D_OK);
    // A refused End leaves the pass open, so EndPass and a second End still succeed. That is why
    // the log shows End twice.
    EXPECT_EQ(fx->End(), D3DERR_INVALIDCALL); // the pass is still open
    ASSERT_EQ(fx->EndPass(), D3D_OK);
    ASSERT_EQ(fx->End(), D3D_OK);
    // Textures are logged by their id, which is known only at run time, so the expected text is
    // put together here.
    const std::string id = "#" + std::to_string(tex->UniqueId());
    // Values follow the order of the technique's reads line: t, noise, kernel. Floats are written
    // with up to nine significant digits, enough to tell any two floats apart, so 0.37f appears as
    // 0.370000005.
    EXPECT_EQ(
        platform::d3d9::CallTexts(),
        (std::vector<std::string>{"Effect.SetTechnique(grain)", "Effect.CommitChanges(grain)",
                                  "Effect.Begin(0x7)", "Effect.BeginPass(1)", "Effect.BeginPass(0)",
                                  "Effect.CommitChanges(grain, t={0.370000005}, noise=" + id +
                                      ", kernel={-0.25, 0, 0, 0, 0.100000001, 0})",
                                  "Effect.End()", "Effect.EndPass()", "Effect.End()"}));
    // A failure set on purpose reaches the caller.
    platform::d3d9::FailNextCall("Effect.SetTechnique");
    // The forced failure is used up by one call, so the same call succeeds straight afterwards.
    EXPECT_EQ(fx->SetTechnique("plain"), D3DERR_INVALIDCALL);
    EXPECT_EQ(fx->SetTechnique("plain"), D3D_OK);
}

TEST_F(D3DXTexTest, BrokenEffectDescriptionsAreRefusedWithTheirLine) {
    const std::string head = "parameter a float2\n";
    const std::string body = "glsl\nvoid main() {}\nendglsl\n";
    struct Case {
        std::string text, error;
    } cases[] = {
        {"parameter a float5\n", "fx(1): unknown type float5"},
        {"parameter a float2[0]\n", "fx(1): unknown type float2[0]"},
        {"parameter a float2[65]\n", "fx(1): unknown type float2[65]"},
        {head + "parameter a float\n", "fx(2): parameter a declared twice"},
        {head + "shader x\n", "fx(2): unknown keyword shader"},
        {head + "technique t\nreads b\n" + body + "end\n", "fx(3): unknown parameter b"},
        {head + "technique t\nstages 8\n" + body + "end\n", "fx(3): bad stage 8"},
        {head + "technique t\nstages 0\nend\n", "fx(4): technique t has no program"},
        {head + "technique t\n" + body, "fx(5): technique t without end"},
        {head + "technique t\nglsl\nvoid main() {}\n", "fx(4): glsl without endglsl"},
        {head + "technique t\n" + body + "end\ntechnique t\n", "fx(7): technique t declared twice"},
        {head, "fx(1): no technique"},
        {std::string("technique t\n\0", 13), "fx: not a text file"},
    };
    // The case with an embedded zero gives its length, 13, because a string built from the bare
    // literal would stop before that zero.
    for (const Case& c : cases) {
        D3DRef<ID3DXEffect> fx;
        std::string why;
        EXPECT_EQ(platform::d3dx9::CreateEffectFromText(device.Get(), c.text, "fx",
                                                        fx.ReleaseAndGetAddressOf(), &why),
                  D3DXERR_INVALIDDATA)
            << c.text;
        EXPECT_FALSE(fx);
        EXPECT_EQ(why, c.error) << c.text;
    }
    D3DRef<ID3DXEffect> fx;
    D3DRef<ID3DXBuffer> errors;
    EXPECT_EQ(D3DXCreateEffectFromFileA(device.Get(), dir.File("none.fx").c_str(), nullptr, nullptr,
                                        0, nullptr, fx.ReleaseAndGetAddressOf(),
                                        errors.ReleaseAndGetAddressOf()),
              D3DXERR_FILENOTFOUND);
    // An unreadable file has no line to point at, so the message holds only the path and the
    // reason.
    EXPECT_EQ(ErrorText(errors.Get()), dir.File("none.fx") + ": cannot read the file");
}

TEST_F(D3DXTexTest, TheSampleGameEffectHoldsTheChainsTechniques) {
    // Reads the effect from the source tree, so renaming a technique or resizing a parameter there
    // makes this test fail.
    std::string text =
        testsupport::ReadFile(std::string(ZORV_SOURCE_DIR) + "/data/shaders/post_process.fx");
    D3DRef<ID3DXEffect> fx;
    std::string why;
    ASSERT_EQ(platform::d3dx9::CreateEffectFromText(device.Get(), text, "post_process.fx",
                                                    fx.ReleaseAndGetAddressOf(), &why),
              D3D_OK)
        << why;
    for (const char* t : {"copy", "radian_blur", "fotofilter", "sharp", "hblur", "vblur", "merge_2",
                          "brightpass", "hbloom", "vbloom", "bloom_add"})
        EXPECT_EQ(fx->SetTechnique(t), D3D_OK) << t;
    D3DXPARAMETER_DESC d{};
    ASSERT_EQ(fx->GetParameterDesc("PixelKernel", &d), D3D_OK);
    // 104 bytes are 26 floats, and the 32 bytes of Pixels are 8. SetValue refuses more than a
    // parameter's size, so these are the limits for code that fills them.
    EXPECT_EQ(d.Bytes, 104u);
    ASSERT_EQ(fx->GetParameterDesc("Pixels", &d), D3D_OK);
    EXPECT_EQ(d.Bytes, 32u);
}

// --- Saving surfaces ----------------------------------------------------------------

TEST_F(D3DXTexTest, SurfacesAreSavedAsBottomUpBmpRowsOfBlueGreenRed) {
    D3DRef<IDirect3DTexture9> tex;
    ASSERT_EQ(device->CreateTexture(3, 2, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                    tex.ReleaseAndGetAddressOf()),
              D3D_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // The colour bytes all differ, so a swapped channel, pixel or row changes the result. The top
    // byte is unused in X8R8G8B8.
    const uint32_t px[6] = {0x00112233, 0x00445566, 0x00778899, 0x00AABBCC, 0x00DDEEFF, 0x00010203};
    // Rows are copied one by one because the pitch may be larger than the 12 bytes of three
    // pixels.
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, px + 3 * y, 12);
    tex->UnlockRect(0);
    D3DRef<IDirect3DSurface9> surf;
    ASSERT_EQ(tex->GetSurfaceLevel(0, surf.ReleaseAndGetAddressOf()), D3D_OK);
    const std::string file = dir.File("shot.bmp");
    ASSERT_EQ(D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_BMP, surf.Get(), nullptr, nullptr),
              D3D_OK);
    const std::string bmp = testsupport::ReadFile(file);
    // A BMP starts with a 14-byte file header and a 40-byte information header. The two rows after
    // them take 12 bytes each.
    ASSERT_EQ(bmp.size(), 54u + 2 * 12);
    const std::string rows = bmp.substr(54);
    // The bottom row first; 9 bytes of pixels padded to 12.
    EXPECT_EQ(rows, std::string("\xCC\xBB\xAA\xFF\xEE\xDD\x03\x02\x01\0\0\0"
                                "\x33\x22\x11\x66\x55\x44\x99\x88\x77\0\0\0",
                                24));
    std::vector<uint32_t> back;
    D3DRef<IDirect3DTexture9> read;
    ASSERT_EQ(Load(file, read, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, D3DFMT_X8R8G8B8),
              D3D_OK);
    back = Pixels(read.Get());
    ASSERT_EQ(back.size(), 6u);
    // Loading turns the rows top-down again, so index 4 is the middle pixel of the second row. The
    // mask drops the top byte, which a 24-bit file does not store.
    EXPECT_EQ(back[4] & 0xFFFFFF, 0xDDEEFFu);
    EXPECT_EQ(D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_JPG, surf.Get(), nullptr, nullptr),
              D3DERR_INVALIDCALL);
}
