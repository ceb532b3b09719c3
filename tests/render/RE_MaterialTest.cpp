// Materials from the Lua table `materials`, their techniques, stages and
// named maps, applied to the headless device.
#include "render/RE_Material.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/ConfigRecord.h"
#include "core/Errors.h"
#include "core/LuaQuote.h"
#include "platform/d3d9/D3D9Headless.h"
#include "platform/win/Text.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Shaders.h"
#include "render/RE_TestDevice.h"
#include "render/RE_TextureManager.h"
#include "support/TestImages.h"

using SS = TexturePropertiesClass::StageState;
using RS = TexturePropertiesClass::RenderState;

namespace {

// The sample game's fall-back entry and a few materials of our own.
const char* kMaterials = R"(
local filters = { mipbias = "0.25", minfilter = "1", magfilter = "1", mipfilter = "0" }
materials = {
  checker = { id = "checker", texture_technique = "20", diffuse_color = "FFFFFF",
    specular_color = "000000", ambient_color = "808080", emissive_color = "000000", power = "0",
    diffuse_map = { name = "general\\checker", mipbias = "0.25", minfilter = "1",
                    magfilter = "1", mipfilter = "0" },
    luminace_map = filters, light_map = filters, opacity_map = filters },
  hull = { id = "hull", texture_technique = 30, diffuse_color = "80FF0000",
    specular_color = "FFFFFF", ambient_color = "102030", emissive_color = "0", power = "12.5",
    diffuse_map = { name = "ships\\hull", format = "x8r8g8b8", mipmaps = "1", mipbias = "-0.5",
                    minfilter = "3", magfilter = "2", mipfilter = "1" } },
}
)";

// Gives each test a headless device, a shaders manager, small texture files on disk, the Lua table
// `materials` and one new material in m. Tests add entries to the table, load a material from it
// and then look at its stages or at the device's recorded state.
class MaterialTest : public RenderResourceTest {
protected:
    void SetUp() override {
        RenderResourceTest::SetUp();
        CreateShadersManager(d3dd.Get());
        // The texture divider is a global setting. It is set to 0 so that the sizes expected below
        // do not depend on the configuration, and TearDown puts the old value back.
        divider_ = g_Config.U32(TConfigRecord::kTextureDivider);
        g_Config.SetU32(TConfigRecord::kTextureDivider, 0);
        // 15 pixels make a 3 by 5 image. Neither side is a power of two, so a test can see whether
        // the size was kept or rounded.
        const std::vector<uint32_t> px(15, 0xFF808080);
        WriteData("Textures/general/checker.bmp", testsupport::MakeBmp(3, 5, px));
        for (const char* t : {"ships/hull", "ships/glow", "ships/light", "ships/mask", "a", "c"})
            WriteData(std::string("Textures/") + t + ".bmp", testsupport::MakeBmp(3, 5, px));
        Lua(kMaterials);
        m = new MaterialClass();
    }
    void TearDown() override {
        // The material exists only if SetUp came to its end, hence the check.
        if (m) m->Free();
        g_Config.SetU32(TConfigRecord::kTextureDivider, divider_);
        RenderResourceTest::TearDown();
    }
    // Adds materials[name] = the Lua table text.
    void Entry(const std::string& name, const std::string& table) {
        // An entry of the same name is replaced, which the tests use to redefine one material in a
        // loop. The name is quoted for Lua, so it may hold any characters.
        Lua("materials[" + LuaQuote(name) + "] = " + table);
    }
    // A null texture gives a readable text, so a failed comparison shows it instead of crashing.
    std::string KeyOf(IBrelTexture* t) const { return t ? t->GetPath() : "nil"; }
    std::string Key(const std::string& name) const { return TextureManagerClass::KeyOf(name); }

    MaterialClass* m = nullptr;
    uint32_t divider_ = 0;
};

} // namespace

// Each row gives the states a technique must produce: the render states, then the states set
// before drawing on stages 0 and 1, then those set afterwards to undo them. The vectors are
// compared element by element, so the order in which the states are recorded counts too.
TEST_F(MaterialTest, TechniquesFillTheStagesFromTheTable) {
    struct Case {
        int32_t technique;
        std::vector<RS> render;
        std::vector<SS> stage0, stage1, after0 = {}, after1 = {};
    };
    // The pieces the table's rows share: blending off, "one, one" and
    // "source alpha, inverse source alpha"; stage 1 with colour and alpha
    // disabled; SetColorOp and SetAlphaOp of a stage.
    const std::vector<RS> off = {{D3DRS_ALPHABLENDENABLE, 0}};
    const std::vector<RS> oneOne = {
        {D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, 2}, {D3DRS_DESTBLEND, 2}};
    const std::vector<RS> srcAlpha = {
        {D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, 5}, {D3DRS_DESTBLEND, 6}};
    const std::vector<SS> stage1Off = {{1, D3DTSS_COLOROP, 1}, {1, D3DTSS_ALPHAOP, 1}};
    // Joins two state lists and keeps their order, first a, then b.
    auto ops = [](std::vector<SS> a, const std::vector<SS>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The numbers are Direct3D's own. As operations, 1 disables, 2 selects the first argument, 4,
    // 5 and 6 modulate by one, two and four times, and 7 adds. As arguments, 0 is diffuse, 1 the
    // current colour and 2 the texture.
    auto colorOp = [](uint16_t st, uint32_t op, uint32_t a1, uint32_t a2) {
        return std::vector<SS>{
            {st, D3DTSS_COLOROP, op}, {st, D3DTSS_COLORARG1, a1}, {st, D3DTSS_COLORARG2, a2}};
    };
    auto alphaOp = [](uint32_t op, uint32_t a1, uint32_t a2) {
        return std::vector<SS>{
            {0, D3DTSS_ALPHAOP, op}, {0, D3DTSS_ALPHAARG1, a1}, {0, D3DTSS_ALPHAARG2, a2}};
    };
    // Here the argument comes before the operation, the other way round from colorOp. The two
    // forms are not interchangeable in a comparison that depends on order.
    const std::vector<SS> selectTexture = {{0, D3DTSS_COLORARG1, 2}, {0, D3DTSS_COLOROP, 2}};
    const std::vector<SS> selectDiffuse = {{0, D3DTSS_COLORARG1, 0}, {0, D3DTSS_COLOROP, 2}};
    const std::vector<SS> alphaOff = {{0, D3DTSS_ALPHAOP, 1}};
    const std::vector<SS> alphaTexture = {{0, D3DTSS_ALPHAARG1, 2}, {0, D3DTSS_ALPHAOP, 2}};
    // Stage 1 on texture coordinates 0: its colour op over texture and current.
    auto stage1TexOp = [&](uint32_t op) {
        return ops({{1, D3DTSS_TEXCOORDINDEX, 0}},
                   ops(colorOp(1, op, 2, 1), {{1, D3DTSS_ALPHAOP, 1}}));
    };
    // Operation 7 gives five states: coordinate set 0, add, texture, current, alpha off.
    // Techniques 40, 41 and 42 share this second stage.
    const std::vector<SS> stage1Add = stage1TexOp(7);
    // The light map in stage 0 reads coordinate set 1, and stage 1 then reads set 0. This is the
    // reverse of the usual assignment, so the rows using it also expect after-states that put set
    // 0 back on stage 0 and set 1 on stage 1.
    const std::vector<SS> lightMap0 =
        ops({{0, D3DTSS_TEXCOORDINDEX, 1}}, ops(colorOp(0, 2, 2, 0), alphaOff));
    // Within several tens the last digit picks the strength of the modulation: 30, 31 and 32 use
    // operations 4, 5 and 6 on stage 0, and so do 40 to 42 and 80 to 82. For 114, 115 and 116 the
    // same three are used on stage 1. Some rows are written out in full, which also checks the
    // shared pieces: 41 is what colorOp(0, 5, 2, 0), alphaOff and stage1Add would give.
    const Case cases[] = {
        {10,
         {{D3DRS_ALPHABLENDENABLE, 0}},
         {{0, D3DTSS_COLORARG1, 0}, {0, D3DTSS_COLOROP, 2}, {0, D3DTSS_ALPHAOP, 1}},
         {{1, D3DTSS_COLOROP, 1}, {1, D3DTSS_ALPHAOP, 1}}},
        {41,
         {{D3DRS_ALPHABLENDENABLE, 0}},
         {{0, D3DTSS_COLOROP, 5},
          {0, D3DTSS_COLORARG1, 2},
          {0, D3DTSS_COLORARG2, 0},
          {0, D3DTSS_ALPHAOP, 1}},
         {{1, D3DTSS_TEXCOORDINDEX, 0},
          {1, D3DTSS_COLOROP, 7},
          {1, D3DTSS_COLORARG1, 2},
          {1, D3DTSS_COLORARG2, 1},
          {1, D3DTSS_ALPHAOP, 1}}},
        {62,
         {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, 2}, {D3DRS_DESTBLEND, 2}},
         {{0, D3DTSS_COLOROP, 6},
          {0, D3DTSS_COLORARG1, 2},
          {0, D3DTSS_COLORARG2, 0},
          {0, D3DTSS_ALPHAOP, 1}},
         {{1, D3DTSS_COLOROP, 1}, {1, D3DTSS_ALPHAOP, 1}}},
        {70,
         {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, 5}, {D3DRS_DESTBLEND, 6}},
         {{0, D3DTSS_COLORARG1, 2},
          {0, D3DTSS_COLOROP, 2},
          {0, D3DTSS_ALPHAARG1, 2},
          {0, D3DTSS_ALPHAOP, 2}},
         {{1, D3DTSS_ALPHAOP, 1}}},
        {111,
         {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, 5}, {D3DRS_DESTBLEND, 6}},
         {{0, D3DTSS_COLOROP, 5},
          {0, D3DTSS_COLORARG1, 2},
          {0, D3DTSS_COLORARG2, 0},
          {0, D3DTSS_ALPHAOP, 5},
          {0, D3DTSS_ALPHAARG1, 2},
          {0, D3DTSS_ALPHAARG2, 0}},
         {{1, D3DTSS_COLOROP, 1}, {1, D3DTSS_ALPHAOP, 1}}},
        {113, {}, {}, {}},
        {116,
         {{D3DRS_ALPHABLENDENABLE, 0}},
         {{0, D3DTSS_TEXCOORDINDEX, 1},
          {0, D3DTSS_COLOROP, 2},
          {0, D3DTSS_COLORARG1, 2},
          {0, D3DTSS_COLORARG2, 0},
          {0, D3DTSS_ALPHAOP, 1}},
         {{1, D3DTSS_TEXCOORDINDEX, 0},
          {1, D3DTSS_COLOROP, 6},
          {1, D3DTSS_COLORARG1, 2},
          {1, D3DTSS_COLORARG2, 1},
          {1, D3DTSS_ALPHAOP, 1}},
         {{0, D3DTSS_TEXCOORDINDEX, 0}},
         {{1, D3DTSS_TEXCOORDINDEX, 1}}},
        {131, {{D3DRS_ALPHABLENDENABLE, 0}}, {}, {}},
        {20, off, ops(selectTexture, alphaOff), stage1Off},
        {30, off, ops(colorOp(0, 4, 2, 0), alphaOff), stage1Off},
        {31, off, ops(colorOp(0, 5, 2, 0), alphaOff), stage1Off},
        {32, off, ops(colorOp(0, 6, 2, 0), alphaOff), stage1Off},
        {40, off, ops(colorOp(0, 4, 2, 0), alphaOff), stage1Add},
        {42, off, ops(colorOp(0, 6, 2, 0), alphaOff), stage1Add},
        {50, oneOne, ops(selectTexture, alphaOff), stage1Off},
        {51, oneOne, ops(selectDiffuse, alphaOff), stage1Off},
        {60, oneOne, ops(colorOp(0, 4, 2, 0), alphaOff), stage1Off},
        {61, oneOne, ops(colorOp(0, 5, 2, 0), alphaOff), stage1Off},
        {80, srcAlpha, ops(colorOp(0, 4, 2, 0), alphaOp(4, 2, 0)), stage1Off},
        {81, srcAlpha, ops(colorOp(0, 5, 2, 0), alphaOp(4, 2, 0)), stage1Off},
        {82, srcAlpha, ops(colorOp(0, 6, 2, 0), alphaOp(4, 2, 0)), stage1Off},
        {90, srcAlpha, {{0, D3DTSS_COLOROP, 1}, {0, D3DTSS_ALPHAOP, 1}}, stage1Off},
        {100, srcAlpha, ops(colorOp(0, 4, 2, 0), alphaTexture), stage1Off},
        {101, srcAlpha, ops(colorOp(0, 5, 2, 0), alphaTexture), stage1Off},
        {102, srcAlpha, ops(colorOp(0, 6, 2, 0), alphaTexture), stage1Off},
        {110, srcAlpha, ops(colorOp(0, 4, 2, 0), alphaOp(5, 2, 0)), stage1Off},
        {112, srcAlpha, ops(colorOp(0, 6, 2, 0), alphaOp(5, 2, 0)), stage1Off},
        {114,
         off,
         lightMap0,
         stage1TexOp(4),
         {{0, D3DTSS_TEXCOORDINDEX, 0}},
         {{1, D3DTSS_TEXCOORDINDEX, 1}}},
        {115,
         off,
         lightMap0,
         stage1TexOp(5),
         {{0, D3DTSS_TEXCOORDINDEX, 0}},
         {{1, D3DTSS_TEXCOORDINDEX, 1}}},
        {130, off, {}, {}},
        {133, off, ops(selectTexture, alphaOff), stage1Off},
        // 255 and above: technique 10.
        {300,
         {{D3DRS_ALPHABLENDENABLE, 0}},
         {{0, D3DTSS_COLORARG1, 0}, {0, D3DTSS_COLOROP, 2}, {0, D3DTSS_ALPHAOP, 1}},
         {{1, D3DTSS_COLOROP, 1}, {1, D3DTSS_ALPHAOP, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.technique);
        MaterialClass* mat = new MaterialClass();
        mat->SetTechnique(c.technique);
        // GetTechnique returns the number in effect, not the one asked for: 300 reads back as 10.
        EXPECT_EQ(mat->GetTechnique(), c.technique >= 255 ? 10 : c.technique);
        // Each technique here leaves three stages, the third without states. The techniques with
        // empty lists, such as 113, have their stages too.
        ASSERT_EQ(mat->StageCount(), 3u);
        EXPECT_EQ(mat->GetTextureProp(0)->RenderStates(), c.render);
        EXPECT_EQ(mat->GetTextureProp(0)->BeforeStates(), c.stage0);
        EXPECT_EQ(mat->GetTextureProp(1)->BeforeStates(), c.stage1);
        EXPECT_EQ(mat->GetTextureProp(0)->AfterStates(), c.after0);
        EXPECT_EQ(mat->GetTextureProp(1)->AfterStates(), c.after1);
        EXPECT_TRUE(mat->GetTextureProp(2)->BeforeStates().empty());
        mat->Free();
    }
    EXPECT_TRUE(Reports().empty());
}

// Numbers that no row covers are fatal, including 254, the last one below the range that falls
// back to technique 10. 132 fails in another way: building it asks for a stage that the material
// does not have.
TEST_F(MaterialTest, TechniquesOutOfTheTableAreFatal) {
    const std::pair<int32_t, const char*> cases[] = {
        {-1, "utt"},  {-20, "utt"}, {15, "utt"},
        {117, "utt"}, {254, "utt"}, {132, "MaterialClass.GetTextureProp: Texture.Count<=_stage"},
    };
    for (const auto& [technique, text] : cases) {
        SCOPED_TRACE(technique);
        ResetErrorRouter();
        MaterialClass* mat = new MaterialClass();
        mat->SetTechnique(20); // -1 is the technique of a new material
        mat->SetTechnique(technique);
        // Exactly one report, so a bad number is not followed by further errors.
        ASSERT_EQ(ReportedErrors().size(), 1u);
        EXPECT_EQ(ReportedErrors()[0].message, text);
        EXPECT_EQ(ReportedErrors()[0].flags, "mhl");
        mat->Free();
    }
}

TEST_F(MaterialTest, TheSameTechniqueTwiceRebuildsNothing) {
    m->SetTechnique(40);
    TexturePropertiesClass* first = m->GetTextureProp(0);
    // The bias serves as a mark. A rebuild would lose it or replace the stage object, and both are
    // checked.
    m->GetTextureProp(0)->SetMipBias(3.0f);
    m->SetTechnique(40);
    EXPECT_EQ(m->GetTextureProp(0), first);
    EXPECT_EQ(first->MipBias(), 3.0f);
    // A new material has technique -1: asking for -1 changes nothing.
    MaterialClass* fresh = new MaterialClass();
    fresh->SetTechnique(-1);
    EXPECT_TRUE(Reports().empty());
    fresh->Free();
}

// The text is read as hexadecimal ARGB, and an alpha of 0 becomes FF. So "123456" and "00123456"
// both give 0xFF123456, while "80123456" and even "01000000" keep their alpha. As a result no
// colour text in this table reads as fully transparent.
TEST_F(MaterialTest, ColourTextsAndTheirFallBack) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"FFFFFF", 0xFFFFFFFF},   {"0", 0xFF000000},        {"123456", 0xFF123456},
        {"abcdef", 0xFFABCDEF},   {"80123456", 0x80123456}, {"00123456", 0xFF123456},
        {"FF000000", 0xFF000000}, {"01000000", 0x01000000},
    };
    for (const auto& [text, argb] : cases) {
        Entry("paint", std::string("{ id = 'paint', glow_color = ") + LuaQuote(text) + " }");
        EXPECT_EQ(m->ReadColorFromLUA("glow_color", "paint", "checker"), argb) << text;
    }
    // Missing under the name: the alternate's.
    EXPECT_EQ(m->ReadColorFromLUA("ambient_color", "paint", "checker"), 0xFF808080u);
    EXPECT_TRUE(Reports().empty());

    // Missing under both, or not hexadecimal: fatal conversion reports.
    EXPECT_EQ(m->ReadColorFromLUA("rim_color", "paint", "checker"), 0xFF000000u);
    Entry("paint", "{ id = 'paint', glow_color = 'GG' }");
    // A text that is there but not a number does not lead on to the alternate: the report names
    // "paint" and the text itself.
    m->ReadColorFromLUA("glow_color", "paint", "checker");
    const std::string tail = ", _MaterialName: paint, _AlternateMaterialName: checker";
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  "brels2i: _str=\"\": MaterialClass.ReadColorFromLUA: "
                  "script_GetVar(material[\"checker\"].rim_color), _PropertyName: rim_color" +
                      tail,
                  "Exception brels2i: _str=$GG: MaterialClass.ReadColorFromLUA: "
                  "script_GetVar(material[\"paint\"].glow_color), _PropertyName: glow_color" +
                      tail}));
}

TEST_F(MaterialTest, AMaterialLoadsItsTechniqueColoursAndDiffuseMap) {
    // False means that the material was found under its own name; the alternate was not needed.
    EXPECT_FALSE(m->SetMaterialFromLua("hull", "checker"));
    EXPECT_EQ(m->Name(), "hull");
    EXPECT_EQ(m->GetTechnique(), 30);
    const D3DMATERIAL9 d = m->GetD3DMaterial();
    // "80FF0000" is split as alpha 0x80 = 128, red 0xFF = 255, and green and blue 0, each divided
    // by 255.
    EXPECT_EQ(d.Diffuse, (D3DCOLORVALUE{1.0f, 0.0f, 0.0f, 128 / 255.0f}));
    EXPECT_EQ(d.Specular, (D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f}));
    // 0x10, 0x20 and 0x30 are 16, 32 and 48. The text has no alpha, which makes it 1.
    EXPECT_EQ(d.Ambient, (D3DCOLORVALUE{16 / 255.0f, 32 / 255.0f, 48 / 255.0f, 1.0f}));
    // Emissive is an exception: its alpha is 0 here, although the text "0" read as a colour gives
    // an alpha of FF.
    EXPECT_EQ(d.Emissive, (D3DCOLORVALUE{0, 0, 0, 0}));
    EXPECT_EQ(d.Power, 12.5f);
    TexturePropertiesClass* s0 = m->GetTextureProp(0);
    EXPECT_EQ(KeyOf(s0->GetTexture()), Key("ships\\hull"));
    // X8R8G8B8 asked, DXT1 loaded; "mipmaps" "1" gives a full chain.
    EXPECT_EQ(s0->GetTexture()->GetSurfaceDesc()->Format, D3DFMT_DXT1);
    // In Direct3D a level count of 0 asks for the whole chain down to 1 by 1.
    EXPECT_EQ(s0->GetTexture()->GetMipLevels(), 0u);
    EXPECT_EQ(s0->MipBias(), -0.5f);
    EXPECT_EQ(s0->MinFilter(), 3u);
    EXPECT_EQ(s0->MagFilter(), 2u);
    EXPECT_EQ(s0->MipFilter(), 1u);
    // No "maxdivider": the image's own size.
    EXPECT_EQ(s0->GetTexture()->GetSurfaceDesc()->Width, 3u);
    EXPECT_TRUE(ErrLog().empty());
    EXPECT_TRUE(Reports().empty());
}

TEST_F(MaterialTest, MaxDividerBelowTheSettingLetsD3DXChooseTheSize) {
    Entry("deck", "{ id = 'deck', texture_technique = 20, maxdivider = '2', "
                  "diffuse_map = { name = 'ships/glow', mipbias = '0', minfilter = '2', "
                  "magfilter = '2', mipfilter = '2' } }");
    // The smaller of 2 and the record's divider 0: size hint 0.
    m->SetMaterialFromLua("deck", "checker");
    EXPECT_EQ(m->GetTexture(0)->GetSurfaceDesc()->Width, 4u);
    EXPECT_EQ(m->GetTexture(0)->GetSurfaceDesc()->Height, 8u);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(MaterialTest, AMissingMaterialIsLoggedAndUsesTheAlternate) {
    // True tells the caller that the alternate was used. A missing material goes to the error log
    // only; it is not a fatal report.
    EXPECT_TRUE(m->SetMaterialFromLua("nosuch", "checker"));
    const auto log = ErrLog();
    // Stops the test here, because the next line reads the first entry.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "MaterialClass.SetMaterialFromLua: MATERIAL NOT FOUND: nosuch, use checker");
    EXPECT_EQ(m->GetTechnique(), 20);
    EXPECT_EQ(m->GetD3DMaterial().Ambient,
              (D3DCOLORVALUE{128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1.0f}));
    // The map is loaded under the material's own (empty) name, which falls
    // back to the checker file; its filters come from the "checker" entry.
    IBrelTexture* t = m->GetTexture(0);
    // The name keeps the backslash it has in the table, so the path mixes both separators.
    EXPECT_EQ(t->GetFileName(), dataPath + "Textures/general\\checker.bmp");
    EXPECT_EQ(m->GetTextureProp(0)->MipBias(), 0.25f);
    EXPECT_EQ(m->GetTextureProp(0)->MinFilter(), 1u);
    EXPECT_TRUE(Reports().empty());
}

// The alternate is checked even though "hull" itself exists. An empty name and a name without an
// entry are two different reports.
TEST_F(MaterialTest, AlternateNamesMustNameAnEntry) {
    m->SetMaterialFromLua("hull", "");
    m->SetMaterialFromLua("hull", "ghost");
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  "MaterialClass.SetMaterialFromLua: _alternateMaterialName=\"\" - you must pass "
                  "valid name",
                  "MaterialClass.SetMaterialFromLua: "
                  "IsLuaStringNotEmpty(_alternateMaterialName,_alternateMaterialName): <>ghost"}));
}

TEST_F(MaterialTest, NamedMapsFillTheirPositionsOrConflictFatally) {
    const std::string diffuse = "diffuse_map = { name = 'ships/hull' }";
    const std::string lum = "luminace_map = { name = 'ships/glow' }";
    const std::string light = "light_map = { name = 'ships/light' }";
    const std::string opacity = "opacity_map = { name = 'ships/mask' }";
    struct Case {
        std::string maps;
        std::string first, second; // texture names at positions 0 and 1; "" for fatal
    };
    // A diffuse map comes first, except beside a light map, which takes position 0 and moves it to
    // position 1. A single opacity map fills both. The remaining combinations conflict. An empty
    // second name beside a first one means that position 1 is not checked.
    const Case cases[] = {
        {diffuse, "ships/hull", ""},
        {diffuse + ", " + lum, "ships/hull", "ships/glow"},
        {diffuse + ", " + light, "ships/light", "ships/hull"},
        {opacity, "ships/mask", "ships/mask"},
        {lum + ", " + light, "", ""},
        {lum + ", " + opacity, "", ""},
        {light + ", " + opacity, "", ""},
        {diffuse + ", " + lum + ", " + light + ", " + opacity, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maps);
        ResetErrorRouter();
        // Technique 40 draws with two stages, so both positions exist. The entry is replaced on
        // each pass.
        Entry("ship", "{ id = 'ship', texture_technique = 40, " + c.maps + " }");
        MaterialClass* mat = new MaterialClass();
        mat->SetMaterialFromLua("ship", "checker");
        // A conflict gives one fatal report, which names the material and not the maps.
        if (c.first.empty()) {
            EXPECT_EQ(Reports(), std::vector<std::string>{
                                     "MaterialClass.SetMaterialFromLua: ship maps error"});
            EXPECT_EQ(ReportedErrors()[0].flags, "mhl");
        } else {
            EXPECT_TRUE(Reports().empty());
            EXPECT_EQ(KeyOf(mat->GetTexture(0)), Key(c.first));
            if (!c.second.empty()) {
                EXPECT_EQ(KeyOf(mat->GetTexture(1)), Key(c.second));
            }
            // Filters missing under the material come from the "checker" entry.
            EXPECT_EQ(mat->GetTextureProp(0)->MipBias(), 0.25f);
        }
        mat->Free();
    }
}

// Entry "a" is complete, the second entry has a format but no name, and "c" comes after it. The
// nameless entry still makes a stage and then ends the list, so there are two stages and "c" is
// not loaded.
TEST_F(MaterialTest, AMapsListStopsAtTheFirstEntryWithoutName) {
    Entry("panel",
          "{ id = 'panel', texture_technique = 20, diffuse_map = { name = 'ships/hull' },"
          "  maps = { { name = 'a', format = 'a8r8g8b8', mipbias = '1.5', minfilter = '1', "
          "             magfilter = '2', mipfilter = '0' },"
          "           { format = 'r5g6b5' }, { name = 'c' } } }");
    m->SetMaterialFromLua("panel", "checker");
    EXPECT_TRUE(Reports().empty());
    // The list replaces the stages of the technique: technique 20 alone would have left three.
    ASSERT_EQ(m->StageCount(), 2u);
    // Stages made from the list are numbered from 1, so the stage number is one more than the
    // position.
    EXPECT_EQ(m->GetTextureProp(0)->Stage(), 1u);
    EXPECT_EQ(m->GetTextureProp(1)->Stage(), 2u);
    // The second stage keeps the creation defaults and the default texture.
    TexturePropertiesClass* s2 = m->GetTextureProp(1);
    EXPECT_EQ(s2->GetTexture(), TextureManager()->GetDefaultTexture());
    EXPECT_EQ(s2->MipBias(), -1.0f);
    EXPECT_EQ(s2->MinFilter(), 3u);
    EXPECT_EQ(s2->MagFilter(), 3u);
    EXPECT_EQ(s2->MipFilter(), 2u);
    // The first entry's texture was loaded in its format; the third never was.
    IBrelTexture* a = nullptr;
    // The texture is looked up in the manager because the stage no longer shows it: the diffuse
    // map has taken its place by now.
    ASSERT_TRUE(TextureManager()->RE_FindTextureByFileName("a", a));
    EXPECT_EQ(a->GetSurfaceDesc()->Format, D3DFMT_A8R8G8B8);
    IBrelTexture* c = nullptr;
    EXPECT_FALSE(TextureManager()->RE_FindTextureByFileName("c", c));
    // Then the named maps: position 0 gets the diffuse map.
    EXPECT_EQ(KeyOf(m->GetTexture(0)), Key("ships/hull"));
}

// Loads a material with a shader, applies it and reads the result back from the headless device.
// Technique 114 is used because it swaps the texture coordinates, which makes both the apply and
// the later restore visible.
TEST_F(MaterialTest, ApplySendsTheMaterialThroughTheCache) {
    // A minimal pixel shader in a scratch file. Its path is quoted for Lua below, since it may
    // contain backslashes.
    testsupport::WriteFile(dir.File("glow.psh"), "ps_1_1\ntex t0\nmov r0, t0\n");
    Entry("hull2",
          "{ id = 'hull2', texture_technique = 114, shader = " + LuaQuote(dir.File("glow.psh")) +
              ", diffuse_map = { name = 'ships/hull', minfilter = '2' } }");
    // The alternate is "hull", yet the filters missing here come from "checker": the device shows
    // a magfilter of 1 and a bias of 0.25, where "hull" has 2 and -0.5. The fall-back for filters
    // does not follow the alternate that was passed.
    m->SetMaterialFromLua("hull2", "hull");
    ASSERT_NE(m->GetShader(), nullptr);
    m->Apply();
    const platform::d3d9::DeviceState* st = platform::d3d9::StateOf(d3dd.Get());
    // The checks below read through this pointer, so the test stops if the device has no recorded
    // state.
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->material, m->GetD3DMaterial());
    EXPECT_EQ(st->RenderState(D3DRS_CULLMODE), uint32_t(D3DCULL_CW));
    EXPECT_EQ(st->RenderState(D3DRS_ALPHABLENDENABLE), 0u);
    // Stage 0 reads coordinate set 1 and stage 1 modulates, as the row for 114 in the technique
    // table says.
    EXPECT_EQ(st->StageState(0, D3DTSS_TEXCOORDINDEX), 1u);
    EXPECT_EQ(st->StageState(1, D3DTSS_COLOROP), uint32_t(D3DTOP_MODULATE));
    EXPECT_EQ(st->SamplerState(0, D3DSAMP_MINFILTER), 2u);
    EXPECT_EQ(st->SamplerState(0, D3DSAMP_MAGFILTER), 1u);              // the "checker" entry's
    // Direct3D takes the bias as the bit pattern of a float inside an integer, not as a converted
    // number.
    EXPECT_EQ(st->SamplerState(0, D3DSAMP_MIPMAPLODBIAS), 0x3E800000u); // 0.25f
    // The device records bound objects by their ids, with 0 for nothing bound.
    EXPECT_EQ(st->textures[0], m->GetTexture(0)->GetD3DTexture()->UniqueId());
    EXPECT_EQ(st->textures[1], 0u); // the default texture binds nothing
    auto* ps = dynamic_cast<PixelShaderClass*>(m->GetShader());
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(st->pixelShader, ps->GetPixelShader()->UniqueId());

    // RestoreStates sends the after-states and so puts the coordinate sets back. Without it the
    // next thing drawn would inherit the swapped ones.
    m->RestoreStates();
    EXPECT_EQ(st->StageState(0, D3DTSS_TEXCOORDINDEX), 0u);
    EXPECT_EQ(st->StageState(1, D3DTSS_TEXCOORDINDEX), 1u);
    // The setting reaches the device with the next Apply, which turns culling off.
    m->SetTwoSided();
    m->Apply();
    EXPECT_EQ(st->RenderState(D3DRS_CULLMODE), uint32_t(D3DCULL_NONE));
    EXPECT_TRUE(Reports().empty());
}

// A stage applied again and again sends its states through the cache's
// marks; a state or filter given to it since sends the new value, and so
// does its clone's change, whose states are its own.
TEST_F(MaterialTest, AStageChangedBetweenAppliesSendsItsNewStates) {
    // A new material already has a stage at this position, before any technique is set.
    TexturePropertiesClass* stage = m->GetTextureProp(1);
    ASSERT_NE(stage, nullptr);
    stage->SetColorOp(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    stage->SetFilters(2, 2, 1);
    const platform::d3d9::DeviceState* st = platform::d3d9::StateOf(d3dd.Get());
    ASSERT_NE(st, nullptr);
    stage->Apply();
    // The second Apply repeats the same states, so the changes below are made to a stage that the
    // cache has already seen.
    stage->Apply();
    EXPECT_EQ(st->StageState(1, D3DTSS_COLOROP), uint32_t(D3DTOP_MODULATE));
    // The stage now has two values for its colour operation: modulate from SetColorOp and add from
    // here. The later one must win on the device.
    stage->AddStageState(D3DTSS_COLOROP, D3DTOP_ADD);
    stage->Apply();
    EXPECT_EQ(st->StageState(1, D3DTSS_COLOROP), uint32_t(D3DTOP_ADD));
    stage->SetFilters(3, 2, 1);
    stage->Apply();
    EXPECT_EQ(st->SamplerState(1, D3DSAMP_MINFILTER), 3u);
    // The old states are dropped first, so the stage holds only the new operation and its
    // arguments.
    stage->ClearStates();
    stage->SetColorOp(D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    stage->Apply();
    EXPECT_EQ(st->StageState(1, D3DTSS_COLOROP), uint32_t(D3DTOP_MODULATE2X));

    // Clone returns an interface, and GetObject leads back to the class. The copy starts with the
    // same states, but changing them must not reach the original.
    auto* copy = static_cast<TexturePropertiesClass*>(stage->Clone()->GetObject());
    copy->AddStageState(D3DTSS_COLOROP, D3DTOP_DISABLE);
    copy->Apply();
    EXPECT_EQ(st->StageState(1, D3DTSS_COLOROP), uint32_t(D3DTOP_DISABLE));
    // The original has not changed since its last Apply, but the copy has overwritten the device
    // in between. The stage must send its value again and not rely on having sent it before.
    stage->Apply();
    EXPECT_EQ(st->StageState(1, D3DTSS_COLOROP), uint32_t(D3DTOP_MODULATE2X));
    copy->Free();
    EXPECT_TRUE(Reports().empty());
}

// A clone gets its own stage objects with equal contents, while the shader and the textures are
// the same objects in both. Values set by hand after loading, such as the primitive count and
// two-sidedness, are copied too.
TEST_F(MaterialTest, ClonesCopyStagesAndShareLoadedShaders) {
    testsupport::WriteFile(dir.File("glow.psh"), "ps_1_1\ntex t0\nmov r0, t0\n");
    m->SetMaterialFromLua("hull", "checker");
    m->SetShaderFile(dir.File("glow.psh"));
    m->SetTwoSided();
    m->SetPrimitiveCount(42);
    // Adds a fourth stage to the three of technique 30, so the clone must copy the stages that are
    // really there and not only those its technique would build.
    m->AddTextureStage(3);
    auto* c = static_cast<MaterialClass*>(m->Clone()->GetObject());
    EXPECT_EQ(c->StageCount(), m->StageCount());
    EXPECT_EQ(c->Name(), "hull");
    EXPECT_EQ(c->GetTechnique(), 30);
    EXPECT_EQ(c->GetPrimitiveCount(), 42);
    EXPECT_TRUE(c->TwoSided());
    EXPECT_EQ(c->GetD3DMaterial(), m->GetD3DMaterial());
    EXPECT_EQ(c->GetShader(), m->GetShader());
    for (size_t i = 0; i < m->StageCount(); ++i) {
        TexturePropertiesClass* a = m->GetTextureProp(int(i));
        TexturePropertiesClass* b = c->GetTextureProp(int(i));
        EXPECT_NE(a, b);
        EXPECT_EQ(b->Stage(), a->Stage());
        EXPECT_EQ(b->GetTexture(), a->GetTexture());
        EXPECT_EQ(b->BeforeStates(), a->BeforeStates());
        EXPECT_EQ(b->MipBias(), a->MipBias());
    }
    // Freeing the copy leaves the shared shader alive.
    const uint32_t shaderRef = m->GetShader()->Ref();
    c->Free();
    EXPECT_NE(ObjectRegistry::Find(shaderRef), nullptr);
    // A stage position past the end is fatal.
    EXPECT_EQ(m->GetTextureProp(4), nullptr);
    EXPECT_EQ(Reports(),
              std::vector<std::string>{"MaterialClass.GetTextureProp: Texture.Count<=_stage"});
}
