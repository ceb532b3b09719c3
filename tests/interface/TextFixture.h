// Interface text on the headless device: the render engine root, the Lua
// machine, a fresh colour table, the interface scale 1 and the synthetic box glyphs (a face
// "Verdana" of cell 64 in the system's character set) unless a test chooses
// other faces or glyphs before the first font is made.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/LuaMachine.h"
#include "core/eClasses.h"
#include "interface/IE_GDIFonts.h"
#include "interface/IE_PixelFonts.h"
#include "interface/IE_SysColorTable.h"
#include "interface/IE_TextLayer.h"
#include "platform/d3d9/D3D9Headless.h"
#include "platform/win/Fonts.h"
#include "render/DeviceFixture.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Engine.h"
#include "render/RE_RenderObject.h"
#include "render/RE_Viewport.h"

class TextFixture : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        MakeDevice();
        ResetBuffersManagerForTests();
        PixelFontsContainer::Reset();
        RenderInterfaceScale() = {1.0f, 1.0f};
        fonts.faces = {{"Verdana", 64, platform::kSystemCharSet, "", ""}};
        UseFonts();
        LUA_Init();
        CreateEngine();
        CreateSysColorTable();
        ResetErrorRouter();
    }
    void TearDown() override {
        FreeInterfaceText();
        if (Engine()) Engine()->Free();
        DestroyManager().Process();
        ResetBuffersManagerForTests();
        platform::SetFontBackend(nullptr);
        RenderInterfaceScale() = {1.0f, 1.0f};
        LUA_Done();
        DeviceFixture::TearDown();
    }

    // Puts the glyphs of `fonts` in place (before the fonts that use them are made).
    void UseFonts() { platform::SetFontBackend(platform::MakeSyntheticBackend(fonts)); }
    void Glyph(char16_t code, int lastColumn, uint8_t grey = 255, int rows = 0) {
        fonts.glyphs[code] = {lastColumn, grey, rows};
        UseFonts();
    }
    GDIFontLibClass* Lib() {
        if (!GDIFontLib()) new GDIFontLibClass();
        return GDIFontLib();
    }
    GDIFontClass* Font(int size) { return Lib()->CreateFont("Verdana", size); }
    static PixelAnalizerClass* Renderer(GDIFontClass* font) {
        return static_cast<PixelAnalizerClass*>(font->GetRenderer());
    }

    // The points the frame's point list holds (after End).
    struct Point {
        float x, y, z, rhw;
        uint32_t colour;
        float u, v;
    };
    std::vector<Point> FramePoints() {
        TRenderObject* ro = PixelFontsContainer::Points();
        const uint32_t n = uint32_t(ro->GetMaterial(0)->GetPrimitiveCount());
        IVertexBuffer* vb = ro->GetVertexBuffer();
        const std::vector<uint8_t> bytes = platform::d3d9::BytesOf(vb->GetD3DBuffer());
        std::vector<Point> out(n);
        std::memcpy(out.data(), bytes.data() + size_t(vb->GetStart()) * vb->GetStride(),
                    n * sizeof(Point));
        return out;
    }

    platform::SyntheticFonts fonts;
};
