// D3DX textures and image information from files, and shader assembly from
// files, over the headless display layer.
#include "platform/d3dx9/D3DXTex.h"
#include "platform/d3dx9/D3DXShader.h"

#include <gtest/gtest.h>

#include "platform/d3d9/D3D9Headless.h"
#include "platform/image/ImageFile.h"
#include "platform/win/Window.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"

namespace img = platform::image;
using testsupport::EncodeLevels;
using testsupport::MakeBmp;
using testsupport::MakeDds;

namespace {

class D3DXTexTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::d3d9::ResetHeadless();
        d3d = D3DRef<IDirect3D9>::Adopt(Direct3DCreate9(D3D_SDK_VERSION));
        ASSERT_TRUE(d3d);
        platform::WindowCreateParams wp;
        wp.className = wp.caption = "d3dx test";
        ASSERT_TRUE(window.Create(wp));
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 640;
        pp.BackBufferHeight = 480;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = &window;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, &window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                    &pp, device.ReleaseAndGetAddressOf()),
                  D3D_OK);
    }
    void TearDown() override {
        device = nullptr;
        d3d = nullptr;
        platform::d3d9::ResetHeadless();
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        testsupport::WriteFile(dir.File(name), bytes);
        return dir.File(name);
    }
    HRESULT Load(const std::string& file, D3DRef<IDirect3DTexture9>& tex, uint32_t w = 0,
                 uint32_t h = 0, uint32_t levels = 1, D3DFORMAT format = D3DFMT_UNKNOWN) {
        return D3DXCreateTextureFromFileExA(device.Get(), file.c_str(), w, h, levels, 0, format,
                                            D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                            nullptr, tex.ReleaseAndGetAddressOf());
    }
    D3DSURFACE_DESC Desc(IDirect3DTexture9* t, uint32_t level = 0) {
        D3DSURFACE_DESC d{};
        EXPECT_EQ(t->GetLevelDesc(level, &d), D3D_OK);
        return d;
    }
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

std::vector<uint32_t> Ramp(uint32_t w, uint32_t h) {
    std::vector<uint32_t> px;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            px.push_back(0xFF000000u | (x * 60) << 16 | (y * 40) << 8 | 0x33);
    return px;
}

} // namespace

TEST_F(D3DXTexTest, DdsLevelsInTheirOwnFormatAreCopiedAsTheyAre) {
    const auto dxt1 = static_cast<D3DFORMAT>(img::kFmtDXT1);
    const std::string data = EncodeLevels(dxt1, 8, 8, Ramp(8, 8), 4);
    const std::string file = Write("hull.dds", MakeDds(dxt1, 8, 8, data, {4}));
    D3DRef<IDirect3DTexture9> tex;
    ASSERT_EQ(Load(file, tex, 0, 0, 0), D3D_OK);
    ASSERT_EQ(tex->GetLevelCount(), 4u);
    EXPECT_EQ(Desc(tex.Get()).Format, dxt1);
    std::string joined;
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
    EXPECT_EQ(Pixels(tex.Get()), px);
    // Given sizes and format, a full chain of levels, each converted.
    ASSERT_EQ(Load(file, tex, 3, 5, 0, D3DFMT_R5G6B5), D3D_OK);
    EXPECT_EQ(tex->GetLevelCount(), 3u);
    EXPECT_EQ(Desc(tex.Get(), 2).Width, 1u);
    EXPECT_EQ(Desc(tex.Get(), 2).Format, D3DFMT_R5G6B5);
    // Larger than the device takes: halved until it fits (4096 here).
    const std::string wide = Write("wide.bmp", MakeBmp(8192, 1, std::vector<uint32_t>(8192)));
    ASSERT_EQ(Load(wide, tex, D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2), D3D_OK);
    EXPECT_EQ(Desc(tex.Get()).Width, 4096u);
    EXPECT_EQ(Desc(tex.Get()).Height, 1u);
}

TEST_F(D3DXTexTest, MissingAndBrokenFilesFailWithoutATexture) {
    D3DRef<IDirect3DTexture9> tex;
    EXPECT_EQ(Load(dir.File("none.bmp"), tex), D3DXERR_FILENOTFOUND);
    EXPECT_FALSE(tex);
    std::string bmp = MakeBmp(4, 4, Ramp(4, 4));
    bmp.resize(bmp.size() - 1);
    const std::string cut = Write("cut.bmp", bmp);
    EXPECT_EQ(Load(cut, tex), D3DXERR_INVALIDDATA);
    EXPECT_EQ(platform::d3dx9::LastImageError(), "BMP: the pixel data is truncated");
    EXPECT_FALSE(tex);
    D3DXIMAGE_INFO info{};
    EXPECT_EQ(D3DXGetImageInfoFromFileA(cut.c_str(), &info), D3DXERR_INVALIDDATA);
    // A device that cannot make the texture, or a level that cannot be written.
    const size_t live = platform::d3d9::LiveObjectCount();
    const std::string ok = Write("ok.bmp", MakeBmp(4, 4, Ramp(4, 4)));
    platform::d3d9::FailNextCall("CreateTexture");
    EXPECT_EQ(Load(ok, tex), D3DERR_INVALIDCALL);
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
    EXPECT_EQ(device->CreatePixelShader(static_cast<const uint32_t*>(code->GetBufferPointer()),
                                        ps.ReleaseAndGetAddressOf()),
              D3D_OK);
    EXPECT_FALSE(errors);

    const std::string bad = Write("bad.txt", "ps_1_1\nfly r0\n");
    EXPECT_EQ(D3DXAssembleShaderFromFileA(bad.c_str(), nullptr, nullptr, 0,
                                          code.ReleaseAndGetAddressOf(),
                                          errors.ReleaseAndGetAddressOf()),
              D3DXERR_INVALIDDATA);
    EXPECT_FALSE(code);
    ASSERT_TRUE(errors);
    EXPECT_EQ(std::string(static_cast<const char*>(errors->GetBufferPointer())),
              bad + "(2): error: unknown instruction 'fly'\n");
    EXPECT_EQ(D3DXAssembleShaderFromFileA(dir.File("none.txt").c_str(), nullptr, nullptr, 0,
                                          code.ReleaseAndGetAddressOf(), nullptr),
              D3DXERR_FILENOTFOUND);
}
