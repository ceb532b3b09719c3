// Locations and planet systems: loading, fog effects from "fog:" helpers,
// the direct-children test, the environment they own and the holder that
// frees them at once.
#include <cmath>

#include "render/RE_Helpers.h"
#include "world/WE_Dust.h"
#include "world/WorldFixture.h"

// The effect class the fog tests expect: they cast the entries of the fog list to it to read the
// size, template and priority.
ZORV_DEFINE_CLASS(TestFogFX, FXBaseClass)

namespace {

using LocationTest = WorldFixture;

// The order matters, since a fog effect's priority comes from its helper's index, counting helpers
// and spheres together: Mist07 is 2 and Haze99 is 3. The prefixes differ in case on purpose, and
// "rock" has none, so it makes no fog.
const char* kFogLocation = R"(scene "loc"
helper "h1" at 1 0 0
helper "h2" at 2 0 0
bsphere "FOG:Mist07" at 10 20 30 radius 40
bsphere "fog:Haze99" at 0 0 5 radius 7
bsphere "rock" at 0 0 0 radius 3
)";

TEST_F(LocationTest, LoadTakesNameSpheresHelpersAndParentTransform) {
    const std::string file = Model("loc.cm", kFogLocation);
    WEPlanetSystemClass* psys = PlanetSystem(Model("psys.cm", "scene \"p\"\nhelper \"x\"\n"));
    // Must be set before the load, which applies the parent's matrix to the helpers: h1 at 1 ends
    // up at 1001.
    D3DXMatrixTranslation(&psys->LocalMatrix, 1000, 0, 0);
    auto* loc = TBaseRenderUnit::New<WELocationClass>(psys);
    EXPECT_EQ(loc->Flags, 0u);
    loc->LoadFromFile(file);
    EXPECT_EQ(loc->Name, file);
    ASSERT_NE(loc->GetCollisionSpheres(), nullptr);
    // Only the bsphere lines count here, in model order; the two plain helpers are left out.
    ASSERT_EQ(loc->GetCollisionSpheres()->size(), 3u);
    EXPECT_EQ((*loc->GetCollisionSpheres())[0].name, "FOG:Mist07");
    EXPECT_FLOAT_EQ((*loc->GetCollisionSpheres())[2].radius, 3);
    HelperClass* h = nullptr;
    ASSERT_TRUE(loc->GetHelper("h2", h));
    // A sphere can also be looked up as a helper by its name.
    ASSERT_TRUE(loc->GetUHelper("rock", h));
    // Transformed with the parent's local matrix at once.
    D3DXVECTOR3 p;
    loc->GetUHelper("h1", h);
    h->GetPosition(p);
    EXPECT_EQ(p, D3DXVECTOR3(1001, 0, 0));
    psys->AddChild(loc);
}

TEST_F(LocationTest, FogHelpersSpawnTheirTemplatesAtTheHelper) {
    // The templates have to exist before CreateFog looks them up. Their names are the helper names
    // without the four-character prefix and the last two characters: "FOG:Mist07" gives "Mist".
    TBaseRenderUnit* mist = FogTemplate("Mist");
    FogTemplate("Haze");
    WEPlanetSystemClass* psys = PlanetSystem(Model("psys.cm", "scene \"p\"\n"));
    auto* loc = TBaseRenderUnit::New<WELocationClass>(psys);
    loc->LoadFromFile(Model("loc.cm", kFogLocation));
    psys->AddChild(loc);
    // Moved after loading, so CreateFog has to use the matrix as it is at the call: 10 + 100 =
    // 110.
    D3DXMatrixTranslation(&loc->LocalMatrix, 100, 0, 0);
    loc->CreateFog();

    EXPECT_TRUE(ReportedErrors().empty());
    ASSERT_NE(loc->GetFogList(), nullptr);
    ASSERT_EQ(loc->GetFogList()->size(), 2u);
    auto* fx = dynamic_cast<TestFogFX*>((*loc->GetFogList())[0]);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->GetTemplate(), mist);
    // The effect hangs under the root, not under the location, so the location has to keep its own
    // list to be able to end it.
    EXPECT_EQ(fx->PParent, engine);
    EXPECT_TRUE(engine->Contains(fx));
    // The size is the radius of the helper's sphere.
    EXPECT_EQ(fx->size, 40);
    EXPECT_EQ(D3DXVECTOR3(fx->LocalMatrix._41, fx->LocalMatrix._42, fx->LocalMatrix._43),
              D3DXVECTOR3(110, 20, 30));
    // The third helper of the model: 0.98 + 2 / 100000.
    EXPECT_FLOAT_EQ(fx->GetPriority(), 0.98002f);
    // A lower-case prefix matches; the template name keeps the helper's case.
    auto* haze = dynamic_cast<TestFogFX*>((*loc->GetFogList())[1]);
    EXPECT_EQ(haze->GetTemplate()->Name, "Haze");
    EXPECT_FLOAT_EQ(haze->GetPriority(), 0.98003f);

    // A fog effect that goes leaves the list.
    haze->Kill();
    // The list is checked only after the frame's end, when the killed effect has been cleared
    // away.
    EndFrame();
    EXPECT_EQ(loc->GetFogList()->size(), 1u);
    // The location's end kills the rest.
    holder->Clear();
    // Killed but not yet cleared away, as no frame has ended since, so the effect can still be
    // read.
    EXPECT_TRUE(fx->Is(bru::KILLED));
}

TEST_F(LocationTest, FogFaultsAreReported) {
    struct Case {
        const char* helper;
        bool plain;
        const char* report;
    } cases[] = {
        // Too short for the cut: no template bears the empty name.
        {"fog:ab", false,
         "TBaseRenderUnit.FindFXTemplate: someone try spawn unregistered fx: \"\""},
        {"fog:Bare01", true,
         "WELocationClass.CreateFog: par.QueryInterface(IID_ISize, fSR) <> S_OK"},
    };
    for (const Case& c : cases) {
        ResetErrorRouter();
        // The first case registers a template that the helper does not name; the second registers
        // the right name, but as a plain unit without the size interface.
        FogTemplate(c.plain ? "Bare" : "Plain", c.plain);
        WEPlanetSystemClass* psys = PlanetSystem(Model("psys.cm", "scene \"p\"\n"));
        auto* loc = TBaseRenderUnit::New<WELocationClass>(psys);
        loc->LoadFromFile(
            Model("loc.cm", std::string("scene \"l\"\nbsphere \"") + c.helper + "\" radius 4\n"));
        psys->AddChild(loc);
        loc->CreateFog();
        ASSERT_FALSE(ReportedErrors().empty()) << c.helper;
        // Tests that the message starts with the expected text; what follows it, and any later
        // report, is not compared.
        EXPECT_EQ(ReportedErrors()[0].message.rfind(c.report, 0), 0u)
            << ReportedErrors()[0].message;
        // Clears the planet system and what it spawned before the next case starts.
        holder->Clear();
        EndFrame();
    }
}

TEST_F(LocationTest, NoFogHelpersMakeNoFogList) {
    // The name starts with "fog" but lacks the colon, so it is an ordinary helper.
    WEPlanetSystemClass* psys = PlanetSystem(Model("psys.cm", "scene \"p\"\nhelper \"fog_a\"\n"));
    psys->CreateFog();
    // The list is null rather than empty, so callers must test the pointer before using it.
    EXPECT_EQ(psys->GetFogList(), nullptr);
}

TEST_F(LocationTest, FindInChildsKnowsOnlyItselfAndItsDirectChildren) {
    WEPlanetSystemClass* psys = PlanetSystem(Model("psys.cm", "scene \"p\"\n"));
    WELocationClass* v = psys;
    // The argument goes both ways: a location that is found stays in it, and one that is not found
    // is replaced by null. That is why v is set again before the later calls.
    EXPECT_TRUE(psys->FindInChilds(v));
    EXPECT_EQ(v, psys);
    // No children at all.
    auto* other = TBaseRenderUnit::New<WEPlanetSystemClass>(nullptr);
    // A child of another planet system, which psys must not find, either with no children or with
    // one of its own.
    auto* foreign = TBaseRenderUnit::New<WELocationClass>(other);
    other->AddChild(foreign);
    v = foreign;
    EXPECT_FALSE(psys->FindInChilds(v));
    EXPECT_EQ(v, nullptr);
    auto* own = TBaseRenderUnit::New<WELocationClass>(psys);
    psys->AddChild(own);
    v = own;
    EXPECT_TRUE(psys->FindInChilds(v));
    v = foreign;
    EXPECT_FALSE(psys->FindInChilds(v));
    EXPECT_EQ(v, nullptr);
    // Not finding a location is an ordinary answer; only a null argument is reported.
    EXPECT_TRUE(ReportedErrors().empty());
    v = nullptr;
    EXPECT_FALSE(psys->FindInChilds(v));
    EXPECT_EQ(testsupport::ReportLines(),
              std::vector<std::string>{"WELocationClass.FindInChilds: _OutLocation=nil [mhl]"});
    // This system was made outside the holder, so the test has to free it itself.
    other->Free();
}

TEST_F(LocationTest, ASecondEnvironmentKillsTheFirst) {
    const std::string file = Model("system.cm", kSystemModel);
    WEPlanetSystemClass* psys = PlanetSystem(file);
    TEnvironmentClass* env = nullptr;
    EXPECT_FALSE(psys->GetEnvironment(env));
    EXPECT_EQ(env, nullptr);
    psys->CreateEnvironment(file);
    ASSERT_TRUE(psys->GetEnvironment(env));
    TEnvironmentClass* first = env;
    EXPECT_EQ(first->PParent, psys);
    // The planet system is the environment's parent but does not list it as a child; it is listed
    // under the root.
    EXPECT_FALSE(psys->Contains(first));
    psys->CreateEnvironment(file);
    ASSERT_TRUE(psys->GetEnvironment(env));
    EXPECT_NE(env, first);
    EXPECT_EQ(RootChildren("Environment"), std::vector<TBaseRenderUnit*>{env});
    // The killed environment is listed under another name until the frame ends, so a search for
    // "Environment" finds only the new one.
    EXPECT_EQ(RootChildren("Environment_DEAD"), std::vector<TBaseRenderUnit*>{first});
    EXPECT_TRUE(first->Is(bru::KILLED));
    EXPECT_TRUE(ReportedErrors().empty());
    EndFrame();
    EXPECT_TRUE(RootChildren("Environment_DEAD").empty());
    // The old dust went with its environment; one is left.
    EndFrame();
    // The dust needs a second frame: the first one removes the environment, whose end kills the
    // dust, and the next one removes the dust.
    EXPECT_EQ(RootChildren("dust").size(), 1u);
}

TEST_F(LocationTest, TheHolderFreesThePlanetSystemAtOnceAndItsEnvironmentAfterTheFrame) {
    const std::string file = Model("system.cm", kSystemModel);
    WEPlanetSystemClass* psys = PlanetSystem(file);
    psys->CreateEnvironment(file);
    TEnvironmentClass* env = nullptr;
    psys->GetEnvironment(env);
    // Kept because the pointer must not be used after Clear; the registry can still be asked by
    // this number.
    const uint32_t psysRef = psys->Ref();
    holder->Clear();
    EXPECT_EQ(ObjectRegistry::Find(psysRef), nullptr);
    WEPlanetSystemClass* none = nullptr;
    EXPECT_FALSE(holder->GetPlanetSystem(none));
    // Killed and still listed until the frame ends, never reaching the freed unit.
    EXPECT_EQ(RootChildren("Environment_DEAD"), std::vector<TBaseRenderUnit*>{env});
    // The parent was the planet system, which is now freed, so the environment has been moved to
    // the root.
    EXPECT_EQ(env->PParent, engine);
    TEnvironmentClass* current = nullptr;
    EXPECT_FALSE(RE_GetEnvironment(current));
    // Runs a transform and a tick while the killed environment is still listed, the moment at
    // which a leftover pointer to its old parent would be followed.
    engine->SmartTransform(nullptr);
    engine->TickTree(10);
    EndFrame();
    EndFrame();
    EXPECT_TRUE(RootChildren("Environment_DEAD").empty());
    EXPECT_TRUE(RootChildren("dust").empty());
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(LocationTest, APlanetSystemMarksTexturesForReloadAndLoadsWithoutParent) {
    WEPlanetSystemClass* psys =
        PlanetSystem(Model("psys.cm", "scene \"p\"\nhelper \"gate\" at 3 4 0\n"));
    // Loaded without a parent, so there is no parent matrix and the helper keeps its model
    // position.
    EXPECT_EQ(psys->PParent, nullptr);
    EXPECT_FALSE(engine->Contains(psys));
    D3DXVECTOR3 p;
    // Starts at -1 so that the 0 expected below shows the call wrote it.
    float range = -1;
    // The model spells the name "gate", so the lookup ignores case.
    ASSERT_TRUE(PlanetSystemUHelper("GATE", p, &range));
    EXPECT_EQ(p, D3DXVECTOR3(3, 4, 0));
    EXPECT_EQ(range, 0);
    EXPECT_FALSE(PlanetSystemUHelper("nothing", p));
}

} // namespace
