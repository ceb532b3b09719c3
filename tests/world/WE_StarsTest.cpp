// The star field: its sky objects from the sky model, the generated point
// and big stars with their counts, sizes, colours and density image, the
// bounded generation and the draw with the camera at the origin.
#include <cmath>

#include "SkyFixture.h"
#include "core/Errors.h"
#include "core/LuaQuote.h"
#include "platform/d3d9/D3D9Headless.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_Fog.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "render/RE_VertexFormats.h"
#include "world/WE_Stars.h"

using namespace platform::d3d9;

namespace {

// The environment model: its sky object, turned and scaled and placed away
// from the origin.
const char* kEnvironmentModel = R"(
scene "system" colour 0xFF102030
object "sky:space" rot z 90 scale 3 at 100 200 300
  box 1 1 1
  material "sky"
end
)";

class Stars : public SkyFixture {
protected:
    void SetUp() override {
        SkyFixture::SetUp();
        envFile = Model("system", kEnvironmentModel);
        Lua("mesh.space.GlobalSkyFog = { fogDensity = '0.5', fogColor = '00112233' }");
    }
    // A star field of the environment (loaded on first use) under the root.
    TStarsClass* Built() {
        if (!env) env = LoadSystem(envFile);
        auto* s = Unit<TStarsClass>();
        EXPECT_TRUE(s->Build(CMTreeManager().GetCMTree(envFile), env));
        return s;
    }
    TEnvironmentClass* env = nullptr;
    static std::vector<TVertexXYZDiffuseTex2> Vertices(TRenderObject* ro) {
        IVertexBuffer* vb = ro->GetVertexBuffer();
        const std::vector<uint8_t> bytes = BytesOf(vb->GetD3DBuffer());
        std::vector<TVertexXYZDiffuseTex2> out(vb->GetCount());
        std::memcpy(out.data(), bytes.data() + size_t(vb->GetStart()) * 32, out.size() * 32);
        return out;
    }
    std::string envFile;
};

} // namespace

TEST_F(Stars, BuildMakesTheSkyObjectsAndBothStarObjectsInPriorityOrder) {
    Lua("mesh.space.Stars = { maxstars = '30', maxbigstars = '4' }");
    TStarsClass* s = Built();
    EXPECT_TRUE(ReportedErrors().empty());
    EXPECT_EQ(s->Name, "stars");
    EXPECT_FLOAT_EQ(s->GetPriority(), 0.1f);
    EXPECT_TRUE(s->Is(bru::PASS2));
    EXPECT_TRUE(s->Is(stars::KIND));
    ASSERT_NE(s->ROSky, nullptr);
    ASSERT_NE(s->ROSkyTops, nullptr);
    ASSERT_NE(s->ROStars, nullptr);
    ASSERT_NE(s->ROBigStars, nullptr);
    EXPECT_EQ(s->ROStar->GetObjectName(), "star_2"); // the last one made

    // Sky, sky tops, the two "STAR_" objects, point stars, big stars.
    std::vector<std::string> order;
    std::vector<float> keys;
    for (TRenderObject* ro : *s->ROList) {
        order.push_back(ro->GetObjectName().empty() ? ro->GetName() : ro->GetObjectName());
        keys.push_back(ro->GetSortKey());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"base", "skytops", "STAR_1", "star_2", "ROStars",
                                               "ROBigStars"}));
    EXPECT_EQ(keys, (std::vector<float>{0.0f, 0.1f, 0.11f, 0.11f, 0.2f, 0.3f}));

    EXPECT_EQ(s->NumStars, 30);
    EXPECT_EQ(s->NumBigStars, 4);
    EXPECT_EQ(s->ROStars->GetPrimitiveType(), D3DPT_POINTLIST);
    EXPECT_EQ(s->ROStars->GetMaterial(0)->GetPrimitiveCount(), 30);
    EXPECT_EQ(s->ROStars->GetMaterial(0)->GetTechnique(), stars::POINT_TECHNIQUE);
    EXPECT_EQ(s->ROBigStars->GetMaterial(0)->GetPrimitiveCount(), 8);
    EXPECT_EQ(s->ROBigStars->GetMaterial(0)->GetTechnique(), stars::BIGSTAR_TECHNIQUE);
    EXPECT_EQ(s->ROBigStars->GetVertexBuffer()->GetCount(), 24u);
    ASSERT_NE(s->ROBigStars->GetMaterial(0)->GetTexture(0), nullptr);
    EXPECT_EQ(s->ROBigStars->GetMaterial(0)->GetTexture(0)->GetName(), "Stars/skystar");
    EXPECT_EQ(s->ROStars->GetName(), "ROStars");
    EXPECT_EQ(s->ROBigStars->GetName(), "ROBigStars");

    // The base matrix: the sky object's axes at length 100, no translation.
    D3DXMATRIX rz;
    D3DXMatrixRotationZ(&rz, 3.14159265f / 2);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(s->BaseMatrix().m[r][c], rz.m[r][c] * 100, 1e-3) << r << c;
    EXPECT_EQ(MatrixGetTranslation(s->BaseMatrix()), (D3DXVECTOR3{0, 0, 0}));
}

TEST_F(Stars, TheSkyObjectsTurnOffDepthAndLightAndTakeTheSkyFog) {
    TStarsClass* s = Built();
    auto* sky = static_cast<RenderStateManagerClass*>(s->ROSky->GetRenderStates());
    auto has = [](const std::vector<TRSType>& list, D3DRENDERSTATETYPE st, uint32_t v) {
        for (const TRSType& t : list)
            if (t.state == st && t.value == v) return true;
        return false;
    };
    EXPECT_TRUE(has(sky->BeforeList(), D3DRS_ZENABLE, 0));
    EXPECT_TRUE(has(sky->BeforeList(), D3DRS_LIGHTING, 0));
    EXPECT_TRUE(has(sky->BeforeList(), D3DRS_ZWRITEENABLE, 0));
    EXPECT_TRUE(has(sky->BeforeList(), D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL));
    EXPECT_TRUE(has(sky->AfterList(), D3DRS_ZENABLE, 1));
    EXPECT_TRUE(has(sky->AfterList(), D3DRS_ZWRITEENABLE, 0xFFFFFFFF));
    // The caps restore nothing; the "STAR_" object takes no fog.
    auto* tops = static_cast<RenderStateManagerClass*>(s->ROSkyTops->GetRenderStates());
    EXPECT_FALSE(has(tops->AfterList(), D3DRS_ZENABLE, 1));
    auto* fog = static_cast<FogClass*>(s->ROSky->GetFog());
    EXPECT_FLOAT_EQ(fog->Density(), 0.5f);
    EXPECT_EQ(fog->Color(), 0x00112233u);
    EXPECT_FLOAT_EQ(static_cast<FogClass*>(s->ROSkyTops->GetFog())->Density(), 0.5f);
    auto* star = static_cast<RenderStateManagerClass*>(s->ROStar->GetRenderStates());
    for (const TRSType& t : star->BeforeList())
        EXPECT_NE(t.state, D3DRS_FOGENABLE);
}

TEST_F(Stars, DisabledStarsKeepTheSkyAndZeroCountsGiveOneStarEach) {
    Lua("mesh.space.Stars = { disable = '1' }");
    TStarsClass* off = Built();
    EXPECT_EQ(off->ROStars, nullptr);
    EXPECT_EQ(off->ROBigStars, nullptr);
    EXPECT_EQ(off->ROCount(), 4); // sky, sky tops, two "STAR_" objects

    // 0 from Lua and below 1 from the ini table: one star of each kind.
    struct Case {
        const char* lua;
        const char* iniStars;
        const char* iniBig;
    };
    for (const Case& c :
         {Case{"{ maxstars = '0', maxbigstars = '0' }", "20", "5"}, Case{"{}", "0", "-4"}}) {
        Lua(std::string("mesh.space.Stars = ") + c.lua);
        GameIniTable()->SetText("maxstars", c.iniStars);
        GameIniTable()->SetText("maxbigstars", c.iniBig);
        TStarsClass* s = Built();
        EXPECT_EQ(s->NumStars, 1) << c.lua;
        EXPECT_EQ(s->NumBigStars, 1) << c.lua;
        EXPECT_EQ(s->ROStars->GetMaterial(0)->GetPrimitiveCount(), 1);
        EXPECT_EQ(s->ROBigStars->GetMaterial(0)->GetPrimitiveCount(), 2);
    }
    // Without Lua counts the ini table's are taken.
    GameIniTable()->SetText("maxstars", "12");
    GameIniTable()->SetText("maxbigstars", "3");
    TStarsClass* fromIni = Built();
    EXPECT_EQ(fromIni->NumStars, 12);
    EXPECT_EQ(fromIni->NumBigStars, 3);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(Stars, GeneratedStarsLieInTheSkyWithTheirBrightnessesAndOneSeedRepeats) {
    Lua("mesh.space.Stars = { maxstars = '200', maxbigstars = '50' }");
    TStarsClass* s = Built();
    s->GenerateStars(7, "");
    const auto points = Vertices(s->ROStars);
    const auto quads = Vertices(s->ROBigStars);
    const D3DXMATRIX sky = s->ROSky->LocalMatrix();
    D3DXMATRIX inv;
    D3DXMatrixInverse(&inv, nullptr, &sky);
    for (const TVertexXYZDiffuseTex2& v : points) {
        // Back through the sky matrix every star lies in the unit cube.
        D3DXVECTOR3 p;
        VecTransform({v.x, v.y, v.z}, inv, p);
        EXPECT_LE(std::fabs(p.x), 0.5f + 1e-4f);
        EXPECT_LE(std::fabs(p.y), 0.5f + 1e-4f);
        EXPECT_LE(std::fabs(p.z), 0.5f + 1e-4f);
        EXPECT_EQ(v.color & 0xFFFFFF, 0xFFFFFFu);
        const uint32_t b = v.color >> 24;
        EXPECT_GE(b, 20u);
        EXPECT_LE(b, 254u);
    }
    for (size_t q = 0; q < quads.size(); q += 6) {
        // Six corners of one grey, alpha 0, the texture corners in order.
        const uint32_t g = quads[q].color & 0xFF;
        EXPECT_EQ(quads[q].color, (g << 16) | (g << 8) | g);
        const float uv[6][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(quads[q + k].color, quads[q].color);
            EXPECT_EQ(quads[q + k].u1, uv[k][0]);
            EXPECT_EQ(quads[q + k].v1, uv[k][1]);
            EXPECT_EQ(quads[q + k].u2, 0);
            EXPECT_EQ(quads[q + k].v2, 0);
        }
        // Corners 2 and 3 are the same point, a quad's diagonal.
        EXPECT_EQ(quads[q + 2].x, quads[q + 3].x);
        EXPECT_EQ(quads[q + 1].z, quads[q + 4].z);
    }
    // The same seed gives the same sky; another seed another.
    s->GenerateStars(7, "");
    EXPECT_EQ(std::memcmp(Vertices(s->ROStars).data(), points.data(), points.size() * 32), 0);
    s->GenerateStars(8, "");
    EXPECT_NE(std::memcmp(Vertices(s->ROStars).data(), points.data(), points.size() * 32), 0);
}

TEST_F(Stars, ABigStarsSizeAndGreyFollowTheBrightness) {
    EXPECT_NEAR(TStarsClass::BigStarHalfSize(100), 0.4724, 1e-4);
    EXPECT_EQ(TStarsClass::BigStarColor(100), 0x00787878u);
    EXPECT_NEAR(TStarsClass::BigStarHalfSize(0), 0.3 * 0.6825, 1e-5);
    EXPECT_EQ(TStarsClass::BigStarColor(0), 0u);
    EXPECT_EQ(TStarsClass::BigStarColor(212), 0x00FEFEFEu); // 254.4
    EXPECT_EQ(TStarsClass::BigStarColor(50), 0x003C3C3Cu);
}

TEST_F(Stars, TheDensityImageDecidesWhereStarsAppearAndABlackOneEndsTheGeneration) {
    Lua("mesh.space.Stars = { maxstars = '100', maxbigstars = '10' }");
    TStarsClass* s = Built();
    // The density image of "sky.bmp": white in its left half (columns 0-3 of
    // 8), black in its right half.
    std::vector<uint32_t> px(8 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            px[y * 8 + x] = x < 4 ? 0xFFFFFFFF : 0xFF000000;
    testsupport::WriteFile(dir.Path() + "sky_alpha.bmp", testsupport::MakeBmp(8, 4, px));
    s->GenerateStars(3, dir.Path() + "sky.bmp");
    EXPECT_EQ(s->NumStars, 100);
    for (const TVertexXYZDiffuseTex2& v : Vertices(s->ROStars)) {
        D3DXMATRIX inv, sky = s->ROSky->LocalMatrix();
        D3DXMatrixInverse(&inv, nullptr, &sky);
        D3DXVECTOR3 p;
        VecTransform({v.x, v.y, v.z}, inv, p);
        EXPECT_NEAR(s->Density(p), 1.0f, 1e-5f);
    }
    // Heading 90 degrees about Z is column 0, 180 column 2 (white); 0 is
    // column 5 (black).
    EXPECT_NEAR(s->Density({0, 1, 0}), 1.0f, 1e-5f);
    EXPECT_NEAR(s->Density({-1, 0, 0}), 1.0f, 1e-5f);
    EXPECT_NEAR(s->Density({1, 0, 0}), 0.0f, 1e-5f);

    // Black everywhere: the generation stops at ten attempts a star, keeps
    // none, draws none and says so in the log.
    testsupport::WriteFile(dir.Path() + "sky_alpha.bmp",
                           testsupport::MakeBmp(8, 4, std::vector<uint32_t>(32, 0xFF000000)));
    s->NumStars = 100, s->NumBigStars = 10;
    s->ROStars->GetMaterial(0)->SetPrimitiveCount(100);
    s->GenerateStars(3, dir.Path() + "sky.bmp");
    EXPECT_EQ(s->NumStars, 0);
    EXPECT_EQ(s->NumBigStars, 0);
    EXPECT_EQ(s->ROStars->GetMaterial(0)->GetPrimitiveCount(), 0);
    EXPECT_EQ(s->ROBigStars->GetMaterial(0)->GetPrimitiveCount(), 0);
    EXPECT_TRUE(ReportedErrors().empty());

    // A texture name too short for an extension has no density image.
    s->NumStars = 100, s->NumBigStars = 10;
    s->GenerateStars(3, "a.b");
    EXPECT_EQ(s->NumStars, 100);
}

TEST_F(Stars, MissingRecordOrSkyObjectIsReportedAndAnEmptySkyNameBuildsNoSky) {
    auto* s = Unit<TStarsClass>();
    s->Build(CMTreeManager().GetCMTree(envFile), nullptr);
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "TStarsClass.Build: not RE_GetEnvironmentSet(pEnv) [mhl]"}));

    env = LoadSystem(envFile);
    ResetErrorRouter();
    env->GetSet().SkyGeomName = "sky:nowhere";
    auto* t = Unit<TStarsClass>();
    t->Build(CMTreeManager().GetCMTree(envFile), env);
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "TStarsClass.Build: not _cmtree.GetGeomobject(penv.SkyGeomobjName,"
                             "pgeomobj): sky:nowhere [mhl]"}));

    // A sky named exactly "sky:": no sky objects, and the star section stops
    // at the environment's report for the empty name.
    ResetErrorRouter();
    env->GetSet().SkyLuaMeshName = "";
    auto* u = Unit<TStarsClass>();
    u->Build(CMTreeManager().GetCMTree(envFile), env);
    EXPECT_EQ(u->ROSky, nullptr);
    EXPECT_EQ(u->ROSkyTops, nullptr);
    EXPECT_EQ(u->Name, "stars");
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "TEnvironmentClass.GetSkyLuaMeshName: env.SkyLuaName=\"\" - possible "
                             "async call [mhl]"}));
}

TEST_F(Stars, TheFieldDrawsEveryObjectInOrderFromTheOriginOnlyWhenVisible) {
    Lua("mesh.space.Stars = { maxstars = '30', maxbigstars = '4' }");
    TStarsClass* s = Built();
    s->SmartTransform(nullptr);
    const int setups = camera.setups;
    ClearCallLog();
    s->RenderSelf();
    EXPECT_EQ(camera.setups, setups + 1);
    std::vector<std::pair<D3DPRIMITIVETYPE, uint32_t>> draws;
    for (const CallRecord& c : CallLog())
        if (c.draw) draws.emplace_back(c.draw->type, c.draw->primitiveCount);
    ASSERT_EQ(draws.size(), 6u);
    EXPECT_EQ(draws[4], std::make_pair(D3DPT_POINTLIST, 30u));
    EXPECT_EQ(draws[5], std::make_pair(D3DPT_TRIANGLELIST, 8u));

    s->Reset(bru::VISIBLE);
    ClearCallLog();
    s->RenderSelf();
    for (const CallRecord& c : CallLog())
        EXPECT_FALSE(c.draw) << c.Text();
}
