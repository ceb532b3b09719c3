// The environment: its record from the planet system's model, the suns, the
// dust it makes, the access functions and its drawing around its subtree.
#include "world/WE_Dust.h"
#include "world/WorldFixture.h"

namespace {

class EnvironmentTest : public WorldFixture {
protected:
    TEnvironmentClass* Load(const std::string& file) {
        WEPlanetSystemClass* psys = PlanetSystem(file);
        psys->CreateEnvironment(file);
        TEnvironmentClass* env = nullptr;
        EXPECT_TRUE(psys->GetEnvironment(env));
        return env;
    }
};

TEST_F(EnvironmentTest, TheRecordComesFromTheModel) {
    const std::string file = Model("system.cm", kSystemModel);
    TEnvironmentClass* env = Load(file);
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(testsupport::ReportLines(), std::vector<std::string>{});
    const TEnvironmentSet& set = env->GetSet();
    EXPECT_EQ(set.FileName, file);
    EXPECT_EQ(set.SkyTexture, dir.Path() + "environment/sky.bmp");
    EXPECT_EQ(set.Cap1Texture, dir.Path() + "environment/cap1.bmp");
    EXPECT_EQ(set.Cap2Texture, dir.Path() + "environment/cap2.bmp");
    EXPECT_EQ(set.SkyGeomName, "sky:skybox");
    EXPECT_EQ(set.SkyLuaMeshName, "SkyBox");
    EXPECT_EQ(set.AmbientPacked, 0x80336699u);
    EXPECT_FLOAT_EQ(set.Ambient.r, 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(set.Ambient.g, 0x66 / 255.0f);
    EXPECT_FLOAT_EQ(set.Ambient.b, 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(set.Ambient.a, 0x80 / 255.0f);
    EXPECT_EQ(set.AmbientCopy.b, set.Ambient.b);
    EXPECT_EQ(set.LightColour.r, 0);
    EXPECT_EQ(set.Emissive.a, 0);
    CMTreeClass* model = nullptr;
    ASSERT_TRUE(env->GetEnvCM(model));
    EXPECT_EQ(model, CMTreeManager().GetCMTree(file));
    EXPECT_EQ(env->GetSkyLuaMeshName(), "SkyBox");
    void* p = nullptr;
    ASSERT_EQ(env->QueryInterface(IID_IEnvironment, &p), S_OK);
    EXPECT_EQ(static_cast<IEnvironment*>(p)->GetSkyLuaMeshName(), "SkyBox");
    EXPECT_TRUE(env->Is(bru::PASS1 | bru::ENVIRONMENT));
    EXPECT_EQ(env->GetPriority(), 0.0f);
    EXPECT_EQ(env->GetLayer(), 1);
}

TEST_F(EnvironmentTest, SunsFollowTheirLightsAndMeshSpheres) {
    TEnvironmentClass* env = Load(Model("system.cm", kSystemModel));
    const TEnvironmentSet& set = env->GetSet();
    ASSERT_TRUE(set.Suns);
    // "lamp" is no sun; the match ignores case; model order.
    ASSERT_EQ(set.Suns->size(), 2u);
    TSunsClass* a = (*set.Suns)[0];
    TSunsClass* b = (*set.Suns)[1];
    EXPECT_EQ(a->Name, "SUNLIGHT_01");
    EXPECT_EQ(b->Name, "sunlight_02");
    EXPECT_EQ(a->PParent, env);
    EXPECT_TRUE(env->Contains(a));
    EXPECT_FLOAT_EQ(a->GetPriority(), 0.14f);
    EXPECT_EQ(a->GetLayer(), 1);
    EXPECT_TRUE(a->Is(bru::PASS1 | bru::SUN));
    EXPECT_FLOAT_EQ(a->GetSunColour().g, 0.5f);
    EXPECT_EQ(a->GetColor().r, 0);
    // With its "_mesh" sphere: scaled by the radius, at the sphere's centre, turned to the camera.
    EXPECT_TRUE(a->Is(bru::BILLBOARD));
    EXPECT_FLOAT_EQ(a->BaseMatrix()._11, 50);
    EXPECT_FLOAT_EQ(a->LocalMatrix._22, 50);
    EXPECT_EQ(D3DXVECTOR3(a->LocalMatrix._41, a->LocalMatrix._42, a->LocalMatrix._43),
              D3DXVECTOR3(900, 10, 0));
    // Without one: at the light, unscaled.
    EXPECT_FALSE(b->Is(bru::BILLBOARD));
    EXPECT_FLOAT_EQ(b->LocalMatrix._11, 1);
    EXPECT_EQ(b->LocalMatrix._42, 2000);

    // The render units see them as lights and the ambient colour.
    engine->SmartTransform(nullptr);
    ASSERT_NE(RenderEnvironment(), nullptr);
    EXPECT_TRUE(RenderEnvironment()->HasEnvironmentUnit());
    // The list given is filled anew: what it held before is gone.
    std::vector<RenderSunLight> lights(3, RenderSunLight{{1, 2, 3}, {1, 1, 1, 1}});
    RenderEnvironment()->GetSuns(lights);
    ASSERT_EQ(lights.size(), 2u);
    D3DXVECTOR3 at;
    a->GetPosition(at);
    EXPECT_EQ(lights[0].position, at);
    EXPECT_FLOAT_EQ(lights[0].colour.g, 0.5f);
    EXPECT_EQ(lights[1].position, D3DXVECTOR3(0, 2000, 0));
    uint32_t ambient = 0;
    EXPECT_TRUE(RenderEnvironment()->GetAmbient(ambient));
    EXPECT_EQ(ambient, 0x80336699u);

    // A sun that goes leaves the current environment's list.
    b->Kill();
    engine->CleanAndRemoveZeroElementsFromChildsBRUList();
    DestroyManager().Process();
    ASSERT_EQ(set.Suns->size(), 1u);
    EXPECT_EQ((*set.Suns)[0], a);
    // And the suns the render units see, through the same list.
    RenderEnvironment()->GetSuns(lights);
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(lights[0].position, at);
}

TEST_F(EnvironmentTest, TheDustStandsUnderTheRootBoundToTheEnvironment) {
    Lua("mesh.SkyBox.DustParticles = { DustLen = 20, BaseColor = \"FFC08080\", "
        "DecayConstant = 7, LenghDecayConstant = 900 }");
    TEnvironmentClass* env = Load(Model("system.cm", kSystemModel));
    DustClass* dust = env->GetDust();
    ASSERT_NE(dust, nullptr);
    EXPECT_EQ(dust->PParent, engine);
    EXPECT_EQ(RootChildren("dust"), std::vector<TBaseRenderUnit*>{dust});
    EXPECT_FLOAT_EQ(dust->GetPriority(), 0.9901f);
    EXPECT_EQ(dust->GetLayer(), 0);
    EXPECT_EQ(dust->DustLen, 20);
    EXPECT_EQ(dust->BaseColor, 0xFFC08080u);
    EXPECT_EQ(dust->DecayConstant, 7);
    EXPECT_EQ(dust->LenghDecayConstant, 900);
    // The game system's switch reaches it.
    SetDustMode(0);
    EXPECT_FALSE(dust->Is(bru::VISIBLE));
    SetDustMode(1);
    EXPECT_TRUE(dust->Is(bru::VISIBLE));
    // It goes when its environment goes.
    holder->Clear();
    EndFrame();
    EXPECT_TRUE(dust->Is(bru::KILLED));
    EndFrame();
    EXPECT_TRUE(RootChildren("dust").empty());
}

TEST_F(EnvironmentTest, LoadFaultsAndEdges) {
    // No sky object: the load stops with its report.
    const std::string nosky = Model("nosky.cm", "scene \"s\"\nobject \"box\"\n box 1 1 1\nend\n");
    WEPlanetSystemClass* psys = PlanetSystem(nosky);
    psys->CreateEnvironment(nosky);
    EXPECT_EQ(
        testsupport::ReportLines(),
        std::vector<std::string>{"TEnvironmentClass.LoadEnvironment: (" + nosky +
                                 ") pgeomobj=nil - sky sphere must have name \"sky:*\" [mhl]"});
    TEnvironmentClass* env = nullptr;
    ASSERT_TRUE(psys->GetEnvironment(env));
    EXPECT_EQ(env->GetDust(), nullptr);
    ResetErrorRouter();
    EXPECT_EQ(env->GetSkyLuaMeshName(), "");
    EXPECT_EQ(testsupport::ReportLines(),
              std::vector<std::string>{"TEnvironmentClass.GetSkyLuaMeshName: env.SkyLuaName=\"\" - "
                                       "possible async call [mhl]"});

    // A file name without a folder leaves the texture names empty.
    testsupport::WorkingFolder here(dir.Path());
    Model("plain.cm", "scene \"s\"\nobject \"Sky:Low\"\n box 1 1 1\nend\n");
    ResetErrorRouter();
    psys->CreateEnvironment("plain.cm");
    ASSERT_TRUE(psys->GetEnvironment(env));
    // Without a mesh entry "Low" the star field finds no sky model.
    EXPECT_EQ(testsupport::ReportLines(),
              (std::vector<std::string>{"CMTreeClass.LoadFromFile: File not found: " + dir.Path() +
                                            "/.cm [mhl]",
                                        "CM.CreateRO: Object not found: base [mhl]"}));
    EXPECT_EQ(env->GetSet().SkyTexture, "");
    EXPECT_EQ(env->GetSet().SkyLuaMeshName, "Low");
    // An empty DustParticles table is reported.
    ResetErrorRouter();
    Lua("mesh = { Low = { DustParticles = {} } }");
    DustClass* dust = TBaseRenderUnit::New<DustClass>(engine);
    dust->DustLoadFromLua("Low");
    EXPECT_EQ(testsupport::ReportLines(),
              std::vector<std::string>{"DustClass.DustLoadFromLua: mesh[\"Low\"].DustParticles, "
                                       "DustParticles must be declared [mhl]"});
    engine->AddChild(dust);
}

TEST_F(EnvironmentTest, AccessNeedsAHolderAPlanetSystemAndAnEnvironment) {
    TEnvironmentClass* env = nullptr;
    TEnvironmentSet* set = nullptr;
    EXPECT_FALSE(RE_GetEnvironment(env));
    EXPECT_FALSE(RE_GetEnvironmentSet(set));
    EXPECT_FALSE(RenderEnvironment()->HasEnvironmentUnit());
    const std::string file = Model("system.cm", kSystemModel);
    WEPlanetSystemClass* psys = PlanetSystem(file);
    EXPECT_FALSE(RE_GetEnvironment(env));
    EXPECT_FALSE(RE_GetEnvironmentSet(set));
    psys->CreateEnvironment(file);
    ASSERT_TRUE(RE_GetEnvironment(env));
    env->SetLayer(0);
    ASSERT_TRUE(RE_GetEnvironmentSet(set));
    EXPECT_EQ(set, &env->GetSet());
    EXPECT_EQ(env->GetLayer(), 1);
    holder.reset();
    EXPECT_FALSE(RE_GetEnvironmentSet(set));
    SetDustMode(0); // nothing to switch
}

TEST_F(EnvironmentTest, TheEnvironmentDrawsFromTheOriginAndClearsTheDepthAfterwards) {
    TEnvironmentClass* env = Load(Model("system.cm", kSystemModel));
    engine->BuildRenderList();
    // Layer 1, pass 2 comes first: the entry that applies its render states.
    std::vector<std::pair<int, TBaseRenderUnit*>> entries;
    for (const RenderListEntry& e : engine->GetRenderList()) {
        entries.push_back({e.Kind, e.Unit});
    }
    ASSERT_GE(entries.size(), 5u);
    EXPECT_EQ(entries[0], std::make_pair(8, static_cast<TBaseRenderUnit*>(env)));
    // Then the star field, the environment's pass-2 child, under those states.
    TBaseRenderUnit* stars = env->FindChildBRU("stars");
    ASSERT_NE(stars, nullptr);
    EXPECT_EQ(entries[1], std::make_pair(1, stars));
    EXPECT_EQ(entries[2], std::make_pair(2, stars));
    // Pass 1: the environment around its subtree.
    EXPECT_EQ(entries[3], std::make_pair(1, static_cast<TBaseRenderUnit*>(env)));
    int close = -1;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i] == std::make_pair(2, static_cast<TBaseRenderUnit*>(env))) close = int(i);
    ASSERT_GT(close, 3);
    const TBaseRenderUnit* sun = (*env->GetSet().Suns)[0];
    bool sunInside = false;
    for (int i = 4; i < close; ++i)
        sunInside = sunInside || entries[size_t(i)].second == sun;
    EXPECT_TRUE(sunInside);
    engine->RunRenderList();

    camera.calls.clear();
    platform::d3d9::ClearCallLog();
    env->RenderSelf();
    env->RestoreRenderStates();
    // The eye at the origin, then the real position again; planes 1 and 150000.
    EXPECT_EQ(camera.calls, (std::vector<std::string>{"origin 1 150000", "position 1 150000"}));
    std::vector<std::string> clears;
    for (const std::string& c : Calls())
        if (c.rfind("Clear", 0) == 0) clears.push_back(c);
    EXPECT_EQ(clears, std::vector<std::string>{"Clear(0, 0x2, 0x0, 1, 0)"});
}

} // namespace
