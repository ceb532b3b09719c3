// Planets: the build from "obj", "spacemodel" and "mesh" with body, layers,
// rings and halo; their turning, the screen test in the shrunk space, the
// draw with the halo's bent copy, bounds and lights; the reports.
#include <cmath>

#include "SkyFixture.h"
#include "core/Errors.h"
#include "core/GameObjectParams.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "platform/d3d9/D3D9Headless.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_Fog.h"
#include "render/RE_LOD.h"
#include "render/RE_Lamp.h"
#include "render/RE_LightManager.h"
#include "render/RE_Math.h"
#include "render/RE_RenderEnvironment.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderPause.h"
#include "render/RE_RenderStates.h"
#include "render/RE_Viewport.h"
#include "world/WE_Planet.h"

using namespace platform::d3d9;

namespace {

// The planet's model: its body, a cloud layer, a ring and a halo disk.
const char* kPlanetModel = R"(
scene "planet"
object "body"
  sphere 1 8 4
  material "planet"
end
object "clouds"
  sphere 1.1 8 4
  material "planet"
end
object "ring_outer"
  box 3 3 0.01
  material "planet"
end
object "glow"
  box 2 2 0.01
  material "planet"
end
)";

// The environment model with the planet's object: 100 times the model's
// size, 5000 units ahead of the camera.
const char* kEnvironmentModel = R"(
scene "system"
object "sky:space"
  box 1 1 1
end
object "planet_earth" scale 100 at 5000 0 0
  box 1 1 1
end
)";

class Suns : public IRenderEnvironment {
public:
    bool HasEnvironmentUnit() override { return true; }
    bool GetAmbient(uint32_t&) override { return false; }
    void GetSuns(std::vector<RenderSunLight>& out) override { out = suns; }
    std::vector<RenderSunLight> suns;
};

// Prepares everything that a planet's Build reads: the environment model with the planet's place,
// the game object that names it, and the Lua tables for its model and mesh. Built() then makes the
// planet, and the tests look at its units, render states, buffers, lights and recorded draws.
class Planets : public SkyFixture {
protected:
    void SetUp() override {
        SkyFixture::SetUp();
        Model("planet", kPlanetModel);
        envFile = Model("system", kEnvironmentModel);
        objects = new TBaseGameObjectList("obj", GlobalObjects());
        // Belongs to the sky object "sky:space" of the environment model. The density 0.25 is what
        // the build test later finds in the planet's own fog.
        Lua("mesh.space.GlobalFog = { fogDensity = '0.25' }");
        Lua("mesh.space.Stars = { disable = '1' }");
        env = LoadSystem(envFile);
        Object("earth", "planet_earth", "earth_model");
        Lua("mesh.earth_mesh = { path = " + LuaQuote(dir.Path() + "data/models") +
            ", name = 'planet' }");
        // Four atmosphere entries, the second one empty, become three child units: clouds at index
        // 0, the ring at 1 and the halo at 2. The oreol field is what sets the halo apart, and the
        // rates are given as text.
        Lua("spacemodel.earth_model = { mesh = 'earth_mesh', base_geomobject = 'body', "
            "rps = '0.5', atmosphere = { { geomobject = 'clouds', rps = '-0.5' }, {}, "
            "{ geomobject = 'ring_outer' }, { geomobject = 'glow', oreol = '1' } } }");
        // From the origin along +X, so the planet at (5000, 0, 0) is straight ahead unless a test
        // moves the camera.
        camera.pos = {0, 0, 0};
        camera.target = {1, 0, 0};
        camera.Setup();
    }
    void TearDown() override {
        // Both hooks may refer to things of the finished test, so they are cleared before the next
        // one runs.
        RenderEnvironment() = nullptr;
        RenderPauseSource() = nullptr;
        objects->Free();
        SkyFixture::TearDown();
    }
    // Registers a game object whose parameters link the planet's Lua name to its object in the
    // environment model and to its entry in "spacemodel". The new objects are handed to their
    // parents.
    void Object(const std::string& name, const std::string& maxName, const std::string& model) {
        auto* o = new TBaseGameObjectList(name, objects);
        new TGameObjectStringParam("max_name", o, maxName);
        new TGameObjectStringParam("spacemodel", o, model);
    }
    // Builds a planet and runs its transform once, so that its world matrix is ready when the test
    // gets it.
    PlanetClass* Built(const std::string& name = "earth") {
        auto* p = Unit<PlanetClass>();
        p->Build(CMTreeManager().GetCMTree(envFile), name, env);
        p->SmartTransform(nullptr);
        return p;
    }
    // The cast is not checked, so i must be the index of a layer. Children that a test adds later
    // come after the three layers.
    PlanetClass* Layer(PlanetClass* p, int i) { return static_cast<PlanetClass*>(p->ChildAt(i)); }
    // Reads vertices back from the device buffer. The position takes the first 12 bytes of a
    // vertex and the normal the next 12. GetStart counts vertices, not bytes: with start 10 and
    // stride 32, vertex 2 begins at byte 12 * 32 = 384. Normals are appended to the given vector,
    // which is not cleared first.
    static std::vector<D3DXVECTOR3> Positions(IVertexBuffer* vb,
                                              std::vector<D3DXVECTOR3>* normals = nullptr) {
        const std::vector<uint8_t> bytes = BytesOf(vb->GetD3DBuffer());
        std::vector<D3DXVECTOR3> out;
        for (uint32_t i = 0; i < vb->GetCount(); ++i) {
            const uint8_t* v = bytes.data() + size_t(vb->GetStart() + i) * vb->GetStride();
            D3DXVECTOR3 p, n;
            std::memcpy(&p, v, 12);
            std::memcpy(&n, v + 12, 12);
            out.push_back(p);
            if (normals) normals->push_back(n);
        }
        return out;
    }
    // Looks for a state and value among those set before the draw or, with after, among those set
    // once it is done. A pair of checks can so show that a state is changed and put back.
    static bool Has(IRenderStatesInterface* rs, D3DRENDERSTATETYPE st, uint32_t v,
                    bool after = false) {
        auto* m = static_cast<RenderStateManagerClass*>(rs);
        for (const TRSType& t : after ? m->AfterList() : m->BeforeList())
            if (t.state == st && t.value == v) return true;
        return false;
    }

    // The "obj" list that Object() fills; TearDown frees it.
    TBaseGameObject* objects = nullptr;
    std::string envFile;
    // Points to the environment of the system loaded last and has to be set anew after another
    // LoadSystem.
    TEnvironmentClass* env = nullptr;
};

} // namespace

TEST_F(Planets, BuildPlacesTheBodyAndAddsItsLayersRingsAndHalo) {
    PlanetClass* p = Built();
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    // The name contains the unit's own reference, so two planets built from one description still
    // differ.
    EXPECT_EQ(p->Name, "Planet_" + ObjToHex(p));
    EXPECT_EQ(p->MaxName, "planet_earth");
    EXPECT_EQ(p->LuaName, "earth");
    EXPECT_FLOAT_EQ(p->GetPriority(), 0.2f);
    EXPECT_TRUE(p->Is(planet::KIND) && p->Is(bru::PASS2));
    EXPECT_TRUE(p->Is2(bru::OPT_ENVAMBIENT) && p->Is2(bru::OPT_UPDATESPHERES));
    // Scale and place come from "planet_earth" in the environment model, not from the planet's own
    // model file.
    EXPECT_FLOAT_EQ(p->BaseMatrix()._11, 100);
    EXPECT_EQ(MatrixGetTranslation(p->BaseMatrix()), (D3DXVECTOR3{5000, 0, 0}));
    ASSERT_TRUE(p->Atmosphere);
    EXPECT_EQ(p->Atmosphere->Kind, 1);
    EXPECT_FLOAT_EQ(p->Atmosphere->RPS, 0.5f);
    ASSERT_EQ(p->ROCount(), 1);
    TRenderObject* body = (*p->ROList)[0];
    EXPECT_TRUE(Has(body->GetRenderStates(), D3DRS_LIGHTING, 0xFFFFFFFF));
    EXPECT_TRUE(Has(body->GetRenderStates(), D3DRS_ZWRITEENABLE, 0xFFFFFFFF));
    // The value is 0 for the body's draw and goes back to 2 after it, so later draws do not
    // inherit the change.
    EXPECT_TRUE(Has(body->GetRenderStates(), D3DRS_SPECULARMATERIALSOURCE, 0));
    EXPECT_TRUE(Has(body->GetRenderStates(), D3DRS_SPECULARMATERIALSOURCE, 2, true));
    EXPECT_EQ(p->GetBoundingSphere()->centre, (D3DXVECTOR3{5000, 0, 0}));
    // The planet's fog comes from the sky's entry.
    EXPECT_FLOAT_EQ(static_cast<FogClass*>(p->GetFog())->Density(), 0.25f);

    // The empty second layer is skipped and the ones after it are read.
    ASSERT_EQ(p->ChildCount(), 3);
    PlanetClass* clouds = Layer(p, 0);
    PlanetClass* ring = Layer(p, 1);
    PlanetClass* halo = Layer(p, 2);
    // The body is drawn in the second pass and its layers in the first, so a layer must carry
    // PASS1 and not PASS2.
    for (PlanetClass* l : {clouds, ring, halo}) {
        EXPECT_TRUE(l->Is(bru::PASS1) && l->Is(planet::KIND));
        EXPECT_FALSE(l->Is(bru::PASS2));
        EXPECT_EQ(l->Name, p->Name + "__" + ObjToHex(l));
    }
    EXPECT_EQ(clouds->Atmosphere->Kind, 2);
    EXPECT_FLOAT_EQ(clouds->Atmosphere->RPS, -0.5f);
    // The ring has the same Kind as the clouds; what tells them apart below is the lighting state.
    EXPECT_EQ(ring->Atmosphere->Kind, 2);
    EXPECT_EQ(halo->Atmosphere->Kind, 3);
    EXPECT_TRUE(halo->Is(planet::HALO));
    EXPECT_FALSE(clouds->Is(planet::HALO));
    // Lit layers and unlit rings, neither writing depth; culling off for the halo.
    TRenderObject* c = (*clouds->ROList)[0];
    TRenderObject* r = (*ring->ROList)[0];
    TRenderObject* h = (*halo->ROList)[0];
    EXPECT_TRUE(Has(c->GetRenderStates(), D3DRS_LIGHTING, 0xFFFFFFFF));
    EXPECT_TRUE(Has(c->GetRenderStates(), D3DRS_ZWRITEENABLE, 0));
    EXPECT_TRUE(Has(r->GetRenderStates(), D3DRS_LIGHTING, 0));
    EXPECT_TRUE(Has(h->GetRenderStates(), D3DRS_CULLMODE, D3DCULL_NONE));
    // Culling is switched back on after the halo, or whatever is drawn next would show its back
    // faces.
    EXPECT_TRUE(Has(h->GetRenderStates(), D3DRS_CULLMODE, D3DCULL_CCW, true));
    EXPECT_FALSE(Has(c->GetRenderStates(), D3DRS_CULLMODE, D3DCULL_NONE));

    // A layer's normals point from its unit's place (the origin when built)
    // out through each vertex.
    std::vector<D3DXVECTOR3> normals;
    // The clouds are a sphere around the origin, so a vertex at (1.1, 0, 0) must have the normal
    // (1, 0, 0). The expected normal is therefore just the position made one unit long.
    const auto positions = Positions(c->GetVertexBuffer(), &normals);
    for (size_t i = 0; i < positions.size(); ++i) {
        D3DXVECTOR3 expect;
        VectorNormalize(positions[i], expect);
        EXPECT_NEAR(normals[i].x, expect.x, 1e-5);
        EXPECT_NEAR(normals[i].y, expect.y, 1e-5);
        EXPECT_NEAR(normals[i].z, expect.z, 1e-5);
    }
}

TEST_F(Planets, MissingPiecesOfTheDescriptionAreReported) {
    struct Case {
        std::function<void()> setup;
        std::string report;
    };
    // The cases capture this by reference and run after the loop has set it. The second case
    // appends an "x", so Build is asked for the new object with the unknown max_name and not for
    // the sound one added just before.
    std::string name;
    const Case cases[] = {
        {[&] { holder->DestroyPlanetSystem(); },
         "PlanetClass.Build: RE_GetEnvironmentSet(pEnvSet) [mhl]"},
        {[&] { Object(name += "x", "no_such_object", "earth_model"); },
         "PlanetClass.Build: not _cmtree.GetGeomobject(_objName,pgeomobj), no_such_object [mhl]"},
        {[&] { Lua("spacemodel.earth_model.base_geomobject = nil"); },
         "PlanetClass.Build: no base object for: earth_mesh [mhl]"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A case may destroy the planet system or remove the base object's name, so both are
        // restored before every row. The numbered name keeps each row's game object distinct from
        // the earlier ones.
        env = LoadSystem(envFile);
        Lua("spacemodel.earth_model.base_geomobject = 'body'");
        name = "earth" + std::to_string(++n);
        Object(name, "planet_earth", "earth_model");
        c.setup();
        // Comes after the setup, so that only what Build reports is compared.
        ResetErrorRouter();
        auto* p = Unit<PlanetClass>();
        p->Build(CMTreeManager().GetCMTree(envFile), name, env);
        EXPECT_EQ(Reports(), std::vector<std::string>{c.report});
    }
}

TEST_F(Planets, BodiesTurnByTheirRateUnlessTheDesktopIsPaused) {
    AtmosphereClass a;
    struct Case {
        float rps, phase, ms, expect;
    };
    // The phase grows by rate * 2 pi * seconds and is kept between 0 and 2 pi. For 100 ms, 0.5
    // gives 0.314159; -0.5 gives -0.314159, which wraps to 5.969026; and 6.2 + 0.628319 passes a
    // full turn and comes out at about 0.545.
    for (const Case& c : {Case{0.5f, 0, 100, 0.314159f}, Case{-0.5f, 0, 100, 5.969026f},
                          Case{1, 6.2f, 100, 6.2f + 0.6283185f - 6.2831853f}}) {
        a.RPS = c.rps, a.Phase = c.phase;
        // With no base rotation the result must be the plain turn about the X axis.
        a.BaseRotation = CMIdentityMatrix();
        a.Tick(c.ms);
        EXPECT_NEAR(a.Phase, c.expect, 1e-5) << c.rps;
        D3DXMATRIX r;
        D3DXVECTOR3 x(1, 0, 0);
        D3DXMatrixRotationAxis(&r, &x, c.expect);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR((&a.Rotation._11)[i], (&r._11)[i], 1e-5);
    }

    PlanetClass* p = Built();
    p->Tick(100);
    EXPECT_NEAR(p->Atmosphere->Phase, 0.314159f, 1e-5);
    RenderPauseSource() = [] { return true; };
    // The same 100 ms would double the phase if the pause did not hold it.
    p->Tick(100);
    EXPECT_NEAR(p->Atmosphere->Phase, 0.314159f, 1e-5);
}

TEST_F(Planets, TheScreenTestWorksInTheShrunkSpace) {
    PlanetClass* p = Built();
    const float r = p->GetBoundingSphere()->radius;
    ASSERT_GT(r, 0);
    // Ahead, far away: on screen, at the screen centre, depth the projected size.
    EXPECT_TRUE(p->IsOnScreen());
    // IsOnScreen fills ScreenPos and ScreenDepth as it runs, so they are read after the call. A
    // planet straight ahead lands in the middle of a 1024 by 768 screen.
    EXPECT_NEAR(p->ScreenPos.x, 512, 0.5);
    EXPECT_NEAR(p->ScreenPos.y, 384, 0.5);
    EXPECT_GT(p->ScreenDepth, 0);
    EXPECT_LT(p->ScreenDepth, 9999);
    // Behind the camera.
    camera.target = {-1, 0, 0};
    // A changed position or target takes effect only with Setup, so it follows every move of the
    // camera here.
    camera.Setup();
    EXPECT_FALSE(p->IsOnScreen());
    // -1 is the depth left behind when the planet is not on the screen.
    EXPECT_EQ(p->ScreenDepth, -1);
    // Within twice the scaled radius, whatever the view: drawn, depth 9999.
    camera.pos = {5000 - 1.9f * r, 0, 0};
    // The camera is 1.9 radii from the centre, inside the limit of 2, and looks along -Y, away
    // from the planet. Only the nearness rule can pass it.
    camera.target = camera.pos + D3DXVECTOR3(0, -1, 0);
    camera.Setup();
    EXPECT_TRUE(p->IsOnScreen());
    EXPECT_EQ(p->ScreenDepth, 9999);
    // Aside, beyond the screen's edge by more than the planet's size.
    camera.pos = {0, 0, 0};
    // The view is about 84 degrees off the planet, so the planet is still slightly in front of the
    // camera. The refusal has to come from the screen's edge and not from the test for being
    // behind.
    camera.target = {0.1f, 1, 0};
    camera.Setup();
    EXPECT_FALSE(p->IsOnScreen());
    EXPECT_EQ(p->ScreenDepth, -1);
}

TEST_F(Planets, BoundsFollowTheLastObjectsBoxAndTheScales) {
    PlanetClass* p = Built();
    TRenderObject* body = p->ROList->back();
    const float width = body->GetBBoxMax().x - body->GetBBoxMin().x;
    p->GetBounds(nullptr, nullptr, nullptr);
    // Box width times the scale 100, then a quarter of it times the root of 3. A width of 2 would
    // give a Radius of about 86.6 and a bounding sphere of 1.5 times that, about 129.9.
    EXPECT_NEAR(p->Radius, width * 100 * 0.25f * std::sqrt(3.0f), 1e-3);
    EXPECT_NEAR(p->GetBoundingSphere()->radius, 1.5f * p->Radius, 1e-3);
    EXPECT_EQ(p->GetBoundingSphere()->centre, (D3DXVECTOR3{5000, 0, 0}));
}

TEST_F(Planets, SunsAndLampsLightThePlanetFromTheShrunkSpace) {
    Suns suns;
    suns.suns.push_back({D3DXVECTOR3(2000, 0, 1000), D3DCOLORVALUE{1, 0.5f, 0.25f, 1}});
    RenderEnvironment() = &suns;
    PlanetClass* p = Built();
    TLightManager& lights = engine->GetViewports()->GetLightManager();
    // Empties the light slots, so that the ones found in use afterwards are those of ApplyLights.
    lights.FreeByTag(0xFFFF);
    // The argument picks the kind of light: 2 sets the sun alone, and 4 further down sets the lamp
    // alone although the sun is still listed.
    p->ApplyLights(2);
    std::vector<D3DLIGHT9> on;
    for (int i = 0; i < lights.SlotCount(); ++i)
        if (lights.Tag(i)) on.push_back(lights.Light(i));
    ASSERT_EQ(on.size(), 1u);
    // Places are divided by 1000 for the shrunk space: (2000, 0, 1000) becomes (2, 0, 1). The
    // colour is passed on as it is.
    EXPECT_FLOAT_EQ(on[0].Position.x, 2);
    EXPECT_FLOAT_EQ(on[0].Position.z, 1);
    EXPECT_FLOAT_EQ(on[0].Diffuse.g, 0.5f);

    // A lamp child with a light range, at its place over k, fading by 1 / range.
    lights.FreeByTag(0xFFFF);
    auto* lamp = TBaseRenderUnit::New<TLampClass>(p);
    p->AddChild(lamp);
    lamp->Set(bru::LAMP);
    lamp->SetColor(0xFF804020);
    lamp->SetLightRange(50);
    D3DXMATRIX at;
    D3DXMatrixTranslation(&at, 3000, 0, 0);
    // The world matrix is written directly because no transform runs before the lights are
    // applied.
    lamp->WorldMatrix = at;
    p->ApplyLights(4);
    on.clear();
    for (int i = 0; i < lights.SlotCount(); ++i)
        if (lights.Tag(i)) on.push_back(lights.Light(i));
    ASSERT_EQ(on.size(), 1u);
    EXPECT_FLOAT_EQ(on[0].Position.x, 3);
    EXPECT_FLOAT_EQ(on[0].Attenuation0, 1.0f / 50);
    // The red part of 0xFF804020 is 0x80, so 128 / 255, about 0.502, times the lamp's intensity.
    EXPECT_NEAR(on[0].Diffuse.r, 0x80 / 255.0f * lamp->GetIntensity(), 1e-6);
}

TEST_F(Planets, ThePlanetDrawsItsBodyTurnedInTheShrunkSpaceAndTheHaloBendsACopy) {
    PlanetClass* p = Built();
    // Gives the planet a turn, so that a draw that left the rotation out would not match.
    p->Tick(100);
    const int setups = camera.setups;
    ClearCallLog();
    p->RenderSelf();
    // Drawing the planet must set the camera up exactly once.
    EXPECT_EQ(camera.setups, setups + 1);
    std::vector<CallRecord> draws;
    for (const CallRecord& c : CallLog())
        if (c.draw) draws.push_back(c);
    ASSERT_EQ(draws.size(), 1u);
    // The world transform: the turn, then the world matrix over k.
    D3DXMATRIX expect, s = p->WorldMatrix;
    // Just the first three columns are divided, so the last one keeps its values: the scale 100
    // becomes 0.1 and the place 5000 becomes 5.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            s.m[r][c] /= 1000;
    // Vectors are rows in Direct3D, so the left matrix acts first: the body turns about its own
    // centre and is then moved to its place. The other order would swing it around the origin.
    D3DXMatrixMultiply(&expect, &p->Atmosphere->Rotation, &s);
    const D3DMATRIX& world = draws[0].draw->state.world;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((&world._11)[i], (&expect._11)[i], 1e-5) << i;

    // The halo draws a bent copy; its built vertices stay and come back.
    PlanetClass* halo = Layer(p, 2);
    TRenderObject* ro = (*halo->ROList)[0];
    IVertexBuffer* built = ro->GetVertexBuffer();
    const auto before = Positions(built);
    ClearCallLog();
    halo->RenderSelf();
    // The bent buffer takes the built one's place for the draw alone. Both the pointer and the
    // vertices must be as before, or the next frame would bend what is already bent.
    EXPECT_EQ(ro->GetVertexBuffer(), built);
    EXPECT_EQ(Positions(built), before);
    ASSERT_NE(halo->Atmosphere->BentBuffer, nullptr);
    std::vector<D3DXVECTOR3> normals;
    const auto bent = Positions(halo->Atmosphere->BentBuffer, &normals);
    ASSERT_EQ(bent.size(), before.size());
    // Needed because an unchanged copy would pass the length check as well; at least one vertex
    // has to have moved.
    bool moved = false;
    for (size_t i = 0; i < bent.size(); ++i) {
        EXPECT_NEAR(VectorLength(bent[i]), VectorLength(before[i]), 1e-4); // turned, not stretched
        if (VectorLength(bent[i] - before[i]) > 1e-4) moved = true;
        D3DXVECTOR3 n;
        VectorNormalize(bent[i], n);
        // The normals are made anew for the bent places and point outwards from the origin through
        // each vertex.
        EXPECT_NEAR(normals[i].x, n.x, 1e-5);
    }
    EXPECT_TRUE(moved);
    int drawn = 0;
    for (const CallRecord& c : CallLog())
        if (c.draw) ++drawn;
    EXPECT_EQ(drawn, 1);
}
