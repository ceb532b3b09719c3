// The display's adapters as SDL2 and OpenGL tell them, on a real (virtual)
// display, and the settings dialog's model listing them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/d3d9/SdlAdapters.h"
#include "setup/setupForm.h"

namespace hd = platform::d3d9;

namespace {

TEST(SdlAdapters, TheVirtualDisplaysAdapter) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under tests/support/with-xvfb.sh";
    std::vector<hd::HeadlessAdapter> adapters;
    std::string why;
    ASSERT_TRUE(hd::SdlDisplayAdapters(adapters, why)) << why;
    ASSERT_GE(adapters.size(), 1u);
    const hd::HeadlessAdapter& a = adapters[0];
    EXPECT_FALSE(a.description.empty());
    ASSERT_FALSE(a.modes.empty());
    bool has1024 = false;
    for (size_t i = 0; i < a.modes.size(); ++i) {
        EXPECT_EQ(a.modes[i].Format, D3DFMT_X8R8G8B8);
        EXPECT_GT(a.modes[i].RefreshRate, 0u);
        if (i > 0) {
            const auto& p = a.modes[i - 1];
            const auto& m = a.modes[i];
            EXPECT_LT(std::tie(p.Width, p.Height, p.RefreshRate),
                      std::tie(m.Width, m.Height, m.RefreshRate));
        }
        has1024 |= a.modes[i].Width == 1024 && a.modes[i].Height == 768;
    }
    EXPECT_TRUE(has1024); // the virtual screen's own mode
    EXPECT_EQ(a.currentMode.Width, 1024u);
    // Mesa's software rasteriser compiles and links the game's kind of shaders.
    EXPECT_EQ(a.caps.PixelShaderVersion, D3DPS_VERSION(2, 0));
    for (uint32_t s : a.multisampleTypes) {
        EXPECT_GE(s, 2u);
        EXPECT_LE(s, 16u);
    }
    EXPECT_GE(a.caps.MaxTextureWidth, 2048u);
}

TEST(SdlAdapters, TheSettingsDialogListsThem) {
    // The dialog's Direct3D object is the real backend's, over these answers.
    std::vector<std::string> errors;
    setup::TFrmMain f([&](const std::string& e) { errors.push_back(e); });
    f.EnumAdapters();
    f.config.Clear();
    f.ApplyLanguage();
    f.ConfigToControls();
    EXPECT_TRUE(errors.empty());
    IDirect3D9* d3d = f.Direct3D();
    ASSERT_NE(d3d, nullptr);
    ASSERT_EQ(f.ComboBox3.items.size(), d3d->GetAdapterCount());
    D3DADAPTER_IDENTIFIER9 id{};
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_EQ(f.config.Description(), id.Description);
    size_t wide = 0;
    for (uint32_t i = 0; i < d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8); ++i) {
        D3DDISPLAYMODE m{};
        ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &m), D3D_OK);
        wide += m.Width >= 800;
    }
    EXPECT_EQ(f.ComboBox1.items.size(), wide);
    ASSERT_GE(wide, 1u);
    EXPECT_NE(f.ComboBox1.Text().find(u"1024 x 768 @ "), std::u16string::npos);
    EXPECT_TRUE(f.PPCheckBox.enabled); // pixel shader 2.0 on Mesa
    EXPECT_GE(f.ComboBox4.items.size(), 1u);
}

} // namespace
