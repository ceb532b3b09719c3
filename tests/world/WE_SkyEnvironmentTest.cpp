// The environment's sky: the star field it builds on load, the lens flares
// of its suns under the root, and the planets it adds.
#include "SkyFixture.h"
#include "core/Errors.h"
#include "core/GameObjectParams.h"
#include "world/WE_Lensflare.h"
#include "world/WE_Planet.h"
#include "world/WE_Stars.h"

namespace {

// Three suns: one with its "_mesh" sphere and an fx id, one with the sphere
// and an fx entry without id, one with neither.
const char* kSystem = R"(
scene "system"
object "sky:space"
  box 1 1 1
end
object "planet_earth" scale 100 at 5000 0 0
  box 1 1 1
end
light "SUNLIGHT_01" at 1000 0 0 colour 1 0.5 0.25 1
light "SUNLIGHT_02" at 0 1000 0 colour 1 1 1 1
light "SUNLIGHT_03" at 0 0 1000 colour 1 1 1 1
bsphere "SUNLIGHT_01_mesh" at 900 0 0 radius 40
bsphere "sunlight_02_mesh" at 0 900 0 radius 40
)";

// Loads nothing in SetUp: it only writes the Lua tables and the model file, so a test can still
// change a table before it calls LoadSystem itself.
class SkyEnvironment : public SkyFixture {
protected:
    void SetUp() override {
        SkyFixture::SetUp();
        Lua("mesh.space.Stars = { maxstars = '10', maxbigstars = '2' }");
        Lua("fx.SUNLIGHT_01 = { id = 'flare', lens = { { RelativePos = '0.5', RelativeSize = '1', "
            "texture = 'a.bmp' } } }");
        // The lens is the same as the first sun's; what this fx entry lacks is the id.
        Lua("fx.SUNLIGHT_02 = { lens = { { RelativePos = '0.5', RelativeSize = '1', texture = "
            "'a.bmp' } } }");
        file = Model("system", kSystem);
    }
    // The flares directly under the root that are still alive. A null child or one of another type
    // fails the cast, and a unit marked KILLED is skipped even while it is still in the child
    // list.
    std::vector<LensflareClass*> Flares() {
        std::vector<LensflareClass*> out;
        for (int i = 0; i < engine->ChildCount(); ++i)
            if (auto* f = dynamic_cast<LensflareClass*>(engine->ChildAt(i));
                f && !f->Is(bru::KILLED))
                out.push_back(f);
        return out;
    }
    std::string file;
};

} // namespace

TEST_F(SkyEnvironment, LoadingBuildsTheStarFieldAsTheEnvironmentsChildOnItsLayer) {
    TEnvironmentClass* env = LoadSystem(file);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    // The cast gives null for a missing child as well as for one of another type, so the one
    // ASSERT covers both.
    auto* stars = dynamic_cast<TStarsClass*>(env->FindChildBRU("stars"));
    ASSERT_NE(stars, nullptr);
    EXPECT_EQ(stars->PParent, env);
    EXPECT_FLOAT_EQ(stars->GetPriority(), 0.1f);
    EXPECT_EQ(stars->GetLayer(), 1);
    EXPECT_NE(stars->ROSky, nullptr);
    EXPECT_EQ(stars->NumStars, 10);
    EXPECT_EQ(stars->NumBigStars, 2);
    // Sorted by priority: the stars (0.1) before the suns (0.14).
    EXPECT_EQ(env->ChildAt(0), stars);
}

TEST_F(SkyEnvironment, OnlyASunWithItsMeshSphereAndAnFxIdGetsALensFlareUnderTheRoot) {
    TEnvironmentClass* env = LoadSystem(file);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    const std::vector<LensflareClass*> flares = Flares();
    // A count of one also shows that SUNLIGHT_02 and SUNLIGHT_03 got no flare, and it makes
    // flares[0] valid.
    ASSERT_EQ(flares.size(), 1u);
    LensflareClass* f = flares[0];
    TEnvironmentSet& set = env->GetSet();
    ASSERT_EQ(set.Suns->size(), 3u);
    TSunsClass* sun = (*set.Suns)[0];
    EXPECT_EQ(sun->Name, "SUNLIGHT_01");
    EXPECT_EQ(f->Sun, sun);
    EXPECT_EQ(f->PParent, engine);
    EXPECT_FLOAT_EQ(f->GetPriority(), 1000010.0f);
    ASSERT_EQ(f->ChildCount(), 1);
    // Built from the sphere and the light's colour.
    EXPECT_EQ(MatrixGetTranslation(f->LocalMatrix), (D3DXVECTOR3{900, 0, 0}));
    // The sphere's radius, 40, comes back as the scale of the base matrix.
    EXPECT_FLOAT_EQ(f->BaseMatrix()._11, 40);
    auto* lens = static_cast<LensClass*>(f->ChildAt(0));
    // The colour has passed through whole bytes: 0.5 * 255 = 127.5 becomes 128, and 0.25 * 255 =
    // 63.75 becomes 64. Comparing with plain 0.5 or 0.25 would fail.
    EXPECT_FLOAT_EQ(lens->BaseColor.g, 128 / 255.0f);
    EXPECT_FLOAT_EQ(lens->BaseColor.b, 64 / 255.0f);

    // The flare goes with its sun, when the planet system goes.
    holder->DestroyPlanetSystem();
    // Each frame end runs the root's clean-up, the packing and the destroy queue. The pointers f,
    // sun and lens must not be used from here on.
    EndFrame();
    EndFrame();
    EXPECT_TRUE(Flares().empty());
}

TEST_F(SkyEnvironment, AddPlanetBuildsAPlanetOfTheLuaObjectOnTheEnvironmentsLayer) {
    // Replaces the table from SetUp, which works only because the system is not loaded yet.
    Lua("mesh.space.Stars = { disable = '1' }");
    Model("planet", "scene \"planet\"\nobject \"body\"\n sphere 1 6 3\nend\n");
    Lua("mesh.earth_mesh = { path = " + LuaQuote(dir.Path() + "data/models") +
        ", name = 'planet' }");
    Lua("spacemodel.earth_model = { mesh = 'earth_mesh', base_geomobject = 'body' }");
    // AddPlanet gets only the name "earth". The names lead on from there: max_name to the object
    // in kSystem, spacemodel to earth_model, its mesh to earth_mesh, and that to the "planet"
    // model with its object "body".
    auto* objects = new TBaseGameObjectList("obj", GlobalObjects());
    auto* earth = new TBaseGameObjectList("earth", objects);
    new TGameObjectStringParam("max_name", earth, "planet_earth");
    new TGameObjectStringParam("spacemodel", earth, "earth_model");
    TEnvironmentClass* env = LoadSystem(file);
    TBaseRenderUnit* unit = nullptr;
    ASSERT_TRUE(env->AddPlanet("earth", unit));
    auto* planet = dynamic_cast<PlanetClass*>(unit);
    ASSERT_NE(planet, nullptr);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    EXPECT_EQ(planet->PParent, env);
    EXPECT_EQ(planet->GetLayer(), 1);
    EXPECT_EQ(planet->LuaName, "earth");
    EXPECT_TRUE(planet->Atmosphere);
    // Only the top list is freed here; "earth" and its two parameters were created beneath it.
    objects->Free();
}
