// The unit builder: which steps each build flag runs, the emissive colour and
// specular states of built models, the kept bounding-sphere container, helper
// sounds by the sound switch and the config, turning cylinders by axis
// letter, the environment checks; ships built through their Load, the root's
// AddShip and the unit cache.
#include <gtest/gtest.h>

extern "C" {
#include <lua.h>
}

#include "GlowStandIn.h"
#include "MeshTableFixture.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "render/RE_BRUBuilder.h"
#include "render/RE_BRUManagers.h"
#include "render/RE_BSpheres.h"
#include "render/RE_Cylinder.h"
#include "render/RE_FXDescr.h"
#include "render/RE_Fog.h"
#include "render/RE_GameOps.h"
#include "render/RE_Helpers.h"
#include "render/RE_LOD.h"
#include "render/RE_Lamp.h"
#include "render/RE_LuaFunctions.h"
#include "render/RE_MeshGeometry.h"
#include "render/RE_Multirole.h"
#include "render/RE_Nozzles.h"
#include "render/RE_PhysicOps.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "render/RE_Rotator.h"
#include "render/RE_Shield.h"
#include "render/RE_Ship.h"
#include "render/RE_ShipsOps.h"
#include "render/RE_Turret.h"

namespace {

// An effect template that keeps the sound target its spawn is given.
class SoundStandIn : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(SoundStandIn)
public:
    // Keeps only the sound target out of the description and does not call the base version, so a
    // test reads back exactly what the builder passed. Until then the target stays null.
    void SetFromDescStruct(const FXDescrStruct& d) override { target = d.SoundTargetBRU; }
    TEngineObject* target = nullptr;
};
ZORV_DEFINE_CLASS(SoundStandIn, TBaseRenderUnit)

// The lamps among the unit's children that are in the lamp mode given.
int LampsWithMode(TBaseRenderUnit* u, uint64_t mode, const std::string& name) {
    // Looks at direct children only, and counts a lamp only when mode and name both match. The
    // light "nav" feeds both the flare step and the model-lamp step, so the mode is what tells
    // their lamps apart.
    int n = 0;
    for (int i = 0; i < u->ChildCount(); ++i)
        if (auto* l = dynamic_cast<TLampClass*>(u->ChildAt(i)); l && l->Is(mode) && l->Name == name)
            ++n;
    return n;
}

// The order of the objects matters: tests reach them by position, so "ringmount" has to stay at
// index 4, counting "base" as 0. The shield's scale of 3 is read back from its ellipse matrix, and
// the base box gives the expected sphere radius. "hum" is a helper here while "wind" is
// deliberately absent.
const char* kShipModel = R"(
scene "ship"
object "base"
  box 4 2 2
  material "checker"
end
object "base_lod_500"
  box 4 2 2
  material "checker"
end
object "lowpoly"
  box 4 2 2
end
object "shield" scale 3
  box 1 1 1
end
object "ringmount" at 0 0 5
  box 1 1 1
end
object "sub1" at 0 1 0
  box 1 1 1
  material "checker"
end
helper "engine" position 0 0 -3
helper "hum" position 0 0 -2
light "nav" at 1 1 1 colour 1 0 0 1
bsphere "front" centre 2 0 0 radius 1
bsphere "back" centre -2 0 0 radius 1.5
)";

// Serves as the turning cylinder of the ship entry, and is written a second time under the name
// "spare" where a test needs a model file no mesh entry refers to.
const char* kRingModel = R"(
scene "ring"
object "base" at 0 0 1
  box 2 2 0.5
  material "checker"
end
helper "ringtip" position 1 0 0
)";

// The two "mesh:" objects have to stay at indexes 1 and 2, since the ray test compares slot i with
// object i + 1. The plain "laser01" object is there so that a ray of that name is refused for its
// missing prefix and not for a missing object.
const char* kGunShipModel = R"(
scene "gunship"
object "base"
  box 4 2 2
  material "checker"
end
object "mesh:laser01" at 2 1 0
  box 0.5 0.5 0.5
end
object "mesh:laser2" at 2 -1 0
  box 0.5 0.5 0.5
end
object "laser01" at 0 0 1
  box 0.5 0.5 0.5
end
)";

// Stands behind the mesh key "laser", which both "mesh:laser01" and "mesh:laser2" lead to. The
// helper and the sub-object let a test see that the cannon was built from this model.
const char* kLaserModel = R"(
scene "laser"
object "beam"
  box 1 0.1 0.1
  material "checker"
end
helper "fire" position 1 0 0
)";

class BuilderTest : public MeshTableFixture {
protected:
    // The base set-up comes first, because the models and the mesh table below need the fixture's
    // model directory. The error router is reset last, so a test that expects an empty report list
    // sees only what its own builds reported.
    void SetUp() override {
        MeshTableFixture::SetUp();
        WriteModel("ship", kShipModel);
        WriteModel("ring", kRingModel);
        UseNozzleTemplates();
        for (const char* name : {"hum", "wind", "smoke"}) {
            FXTemplates().push_back(TBaseRenderUnit::New<SoundStandIn>(nullptr));
            FXTemplates().back()->Name = name;
        }
        UseSound(true);
        SetMeshTable(MeshLua());
        ResetErrorRouter();
    }
    // Gives each build step something to find, so that a missing part on the unit means its step
    // did not run. The fog numbers are strings on purpose: '900' and '0.002' are expected back as
    // the floats 900 and 0.002.
    std::string MeshLua() {
        const std::string path = LuaQuote(ModelDir());
        return "mesh = { ship = { name = 'ship', path = " + path +
               ", shield = '', defect = 'smoke',"
               " helpersound = { 'hum', 'wind' },"
               " nozzles = { { helper_name = 'engine', fx_name = 'jet_fx', size = 2 } },"
               " flares = { { max_point_name = 'nav', animation = 'SINUS', size = 1 } },"
               " adsubobjects = { 'sub1' },"
               " cylinders = { { mesh = 'ring', type = 'z', frequency = 0.5,"
               "                 onship_object = 'ringmount' } } },"
               " ring = { name = 'ring', path = " +
               path +
               " },"
               " sky = { LocalSkyFog = { fogDensity = '0.002', fogDist = '900' } } }";
    }
    // Puts the ship under the root before building it, and returns it even when the build was
    // refused, so that tests can check what a failed build left behind. Reports are not looked at
    // here; each test does that itself.
    ShipClass* Build(uint32_t flags, const std::string& key = "ship",
                     ShipConfigClass* config = nullptr) {
        auto* ship = TBaseRenderUnit::New<ShipClass>(engine);
        engine->AddChild(ship);
        BuildUnitFromMesh(ship, flags, key, "alpha", config);
        return ship;
    }
    // The children not killed: a removed child's place holds a killed
    // stand-in until the frame's clean-up.
    std::vector<TBaseRenderUnit*> LiveChildren(TBaseRenderUnit* u) {
        std::vector<TBaseRenderUnit*> out;
        for (TBaseRenderUnit* c : ChildrenOf<TBaseRenderUnit>(u))
            if (!c->Is(bru::KILLED)) out.push_back(c);
        return out;
    }
    // Gives direct children in child order, subclasses of T included. Killed ones are not filtered
    // out, which the container test relies on when it counts them.
    template <class T> std::vector<T*> ChildrenOf(TBaseRenderUnit* u) {
        std::vector<T*> out;
        for (int i = 0; i < u->ChildCount(); ++i)
            if (auto* c = dynamic_cast<T*>(u->ChildAt(i))) out.push_back(c);
        return out;
    }
    // Searches the whole tree and not only the children, because a sound whose name matches a
    // helper hangs below that helper. The result follows the order of the walk.
    std::vector<SoundStandIn*> Sounds(TBaseRenderUnit* u) {
        std::vector<SoundStandIn*> out;
        u->ForEachInTree(
            [&](TBaseRenderUnit* x, void*) {
                if (auto* s = dynamic_cast<SoundStandIn*>(x)) out.push_back(s);
                return true;
            },
            nullptr);
        return out;
    }
};

} // namespace

TEST_F(BuilderTest, EachFlagRunsItsStepAndTheShipAndWingWordsChooseTheirs) {
    // What each step leaves on the unit, by flag.
    struct Step {
        uint32_t flag;
        const char* what;
        std::function<bool(ShipClass*)> built;
    };
    // Each predicate also runs on ships built without its flag, so it has to answer false for a
    // missing part and not follow a null pointer. That is why the shield, fog, nozzle and list
    // pointers are tested before use.
    const std::vector<Step> steps = {
        {BRUB_CREATE_COLLISION_SPHERES, "collision spheres",
         [](ShipClass* s) { return s->ExtraSpheres && s->ExtraSpheres->size() == 2; }},
        {BRUB_CREATE_HELPERS, "helpers",
         [](ShipClass* s) {
             HelperClass* h = nullptr;
             return s->GetHelper("engine", h) && h;
         }},
        {BRUB_CREATE_NOZZLES, "nozzles",
         [](ShipClass* s) { return s->Nozzles && s->Nozzles->GetJets().size() == 1; }},
        {BRUB_CREATE_LODS, "levels of detail",
         [](ShipClass* s) { return s->LODList && s->LODList->Count() == 2 && s->ROCount() == 2; }},
        {BRUB_CREATE_SHIELD, "shield",
         [](ShipClass* s) {
             // The 3 expected in _11 is the scale of the model's "shield" object, so this also
             // shows that the ellipse was taken from the model.
             D3DXMATRIX m;
             if (!s->GetGameOps()->Shield) return false;
             s->GetGameOps()->Shield->GetEllipseMatrix(m);
             return m._11 == 3.0f;
         }},
        {BRUB_CREATE_SKY_FOG, "sky fog",
         [](ShipClass* s) {
             auto* fog = s->Fog ? dynamic_cast<FogClass*>(s->Fog->GetObject()) : nullptr;
             return fog && fog->End() == 900.0f && fog->Density() == 0.002f;
         }},
        {BRUB_CREATE_HELPER_SOUNDS, "helper sounds",
         [&](ShipClass* s) { return Sounds(s).size() == 2; }},
        {BRUB_CREATE_BSPHERES, "bounding spheres",
         [](ShipClass* s) {
             BSphereClass* c = nullptr;
             return s->GetBSpheres(c) && c->ChildCount() == 2 && c->GetModelName() == "main_sphere";
         }},
        {BRUB_CREATE_FLARE_LAMPS, "flare lamps",
         [](ShipClass* s) { return LampsWithMode(s, lamp::SINE, "nav") == 1; }},
        {BRUB_CREATE_MODEL_LAMPS, "model lamps",
         [](ShipClass* s) { return LampsWithMode(s, lamp::STATIC, "nav") == 1; }},
        {BRUB_CREATE_SUBOBJECTS, "sub-objects",
         [](ShipClass* s) {
             for (int i = 0; i < s->ChildCount(); ++i)
                 if (s->ChildAt(i)->IsClassType(MultiroleBRUClass::StaticClass())) return true;
             return false;
         }},
        {BRUB_CREATE_LOWPOLY, "low-poly mesh",
         [](ShipClass* s) {
             auto* ops = static_cast<PhysicOpsClass*>(s->GetPhysicOps()->GetObject());
             return ops->GetMeshGeometry()->GetVertexCount() > 0;
         }},
        {BRUB_CREATE_BASE, "single base",
         [](ShipClass* s) {
             // Levels of detail leave two render objects and a filled list, so a ship built that
             // way fails here. Only a lone render object without levels counts as the single base.
             return s->ROCount() == 1 && (!s->LODList || s->LODList->Count() == 0);
         }},
    };
    for (uint32_t flags : {BRUB_SHIP_FLAGS, BRUB_WING_FLAGS}) {
        // Each build loads its spheres itself.
        FreeKeptContainers();
        SetMeshTable(MeshLua());
        ShipClass* ship = Build(flags);
        EXPECT_EQ(ship->Name, "alpha");
        // Compares in both directions: a step that runs without its flag fails the test just as
        // one that is flagged and does not run.
        for (const Step& step : steps)
            EXPECT_EQ(step.built(ship), (flags & step.flag) != 0)
                << step.what << " with the flags " << flags;
        // Whatever the flags: the defect template and the turning cylinder.
        EXPECT_EQ(ship->GetGameOps()->GetDefectFX(), TBaseRenderUnit::FindFXTemplate("smoke"));
        EXPECT_EQ(ChildrenOf<TCylinder>(ship).size(), 1u);
        EXPECT_EQ(ship->GetGameOps()->GetCMTree(), CachedModel("ship"));
    }
    EXPECT_EQ(ReportTexts(), std::vector<std::string>{});
}

TEST_F(BuilderTest, LevelsOfDetailTakeTheEnvironmentsEmissiveColourAndSpecularStates) {
    ShipClass* ship = Build(BRUB_SHIP_FLAGS);
    ASSERT_EQ(ship->ROCount(), 2);
    for (TRenderObject* ro : *ship->ROList) {
        // The three values are exact in binary, so plain equality is enough. Both render objects
        // are checked, because each level of detail has a material of its own to be coloured.
        const D3DCOLORVALUE e = ro->GetMaterial(0)->GetD3DMaterialRef()->Emissive;
        EXPECT_EQ(e.r, 0.25f);
        EXPECT_EQ(e.g, 0.5f);
        EXPECT_EQ(e.b, 0.75f);
        auto* rs = dynamic_cast<RenderStateManagerClass*>(ro->GetRenderStates()->GetObject());
        ASSERT_NE(rs, nullptr);
        // In Direct3D, 0 takes the specular colour from the material and 2 from the second vertex
        // colour, which is the device's default. So the state is switched before the object is
        // drawn and put back to the default after it.
        const TRSType before{D3DRS_SPECULARMATERIALSOURCE, 0, ""};
        const TRSType after{D3DRS_SPECULARMATERIALSOURCE, 2, ""};
        EXPECT_NE(std::find(rs->BeforeList().begin(), rs->BeforeList().end(), before),
                  rs->BeforeList().end());
        EXPECT_NE(std::find(rs->AfterList().begin(), rs->AfterList().end(), after),
                  rs->AfterList().end());
    }
    // The list's first object ("base", distance 100) chose the pass: opaque.
    EXPECT_TRUE(ship->Is(bru::PASS2));
}

TEST_F(BuilderTest, BaseAndLevelsOfDetailTogetherAreRefused) {
    // The helpers flag conflicts with nothing and is there as a probe: no helper on the ship
    // afterwards means the clash is found before that step, and that the whole build stops and not
    // just the two clashing steps.
    ShipClass* ship = Build(BRUB_CREATE_BASE | BRUB_CREATE_LODS | BRUB_CREATE_HELPERS);
    EXPECT_EQ(ReportTexts(), (std::vector<std::string>{
                                 "IsFlagSet(BRUB_CREATE_BASE)and (IsFlagSet(BRUB_CREATE_LODS): "
                                 "alpha [mhl]"}));
    EXPECT_EQ(ship->ROCount(), 0);
    HelperClass* h = nullptr;
    EXPECT_FALSE(ship->GetHelper("engine", h));
}

TEST_F(BuilderTest, ASecondUnitOfTheEntryCopiesTheKeptContainer) {
    ShipClass* first = Build(BRUB_SHIP_FLAGS);
    BSphereClass* own = nullptr;
    ASSERT_TRUE(first->GetBSpheres(own));
    ASSERT_EQ(own->ChildCount(), 2);
    // Half the diagonal of the base object's box (4, 2, 2).
    EXPECT_FLOAT_EQ(own->GetSphereRadius(), std::sqrt(24.0f) / 2);
    // The first build leaves two containers: the ship's own, and a separate one kept under the
    // root for later units of the same entry.
    const std::vector<TBaseRenderUnit*> kept = KeptContainers();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0], own);
    EXPECT_EQ(kept[0]->PParent, engine);
    EXPECT_EQ(kept[0]->ChildCount(), 2);

    // The model's spheres are gone from the cache: a second load would find none.
    CachedModel("ship")->boundingSpheres.clear();
    ShipClass* second = Build(BRUB_SHIP_FLAGS);
    BSphereClass* copy = nullptr;
    ASSERT_TRUE(second->GetBSpheres(copy));
    EXPECT_NE(copy, kept[0]);
    EXPECT_EQ(copy->PParent, second);
    EXPECT_EQ(copy->ChildCount(), 2);
    EXPECT_EQ(copy->GetModelName(), "main_sphere");
    EXPECT_EQ(KeptContainers(), kept);
    // The container the ship made for itself gave way to the copy.
    EXPECT_EQ(ChildrenOf<BSpheresContainerClass>(second).size(), 2u);
    // The replaced container still holds its place among the children until the clean-up, so two
    // are found and exactly one of them must be killed.
    int killed = 0;
    for (BSpheresContainerClass* c : ChildrenOf<BSpheresContainerClass>(second))
        killed += c->Is(bru::KILLED);
    EXPECT_EQ(killed, 1);
    EXPECT_EQ(ReportTexts(), std::vector<std::string>{});
}

TEST_F(BuilderTest, HelperSoundsNeedSoundOnAndAConfigThatAllowsThem) {
    // On: "hum" is a helper of the model and plays there, "wind" is not and
    // plays on the unit.
    ShipClass* ship = Build(BRUB_CREATE_HELPERS | BRUB_CREATE_HELPER_SOUNDS);
    const std::vector<SoundStandIn*> sounds = Sounds(ship);
    ASSERT_EQ(sounds.size(), 2u);
    HelperClass* hum = nullptr;
    ASSERT_TRUE(ship->GetHelper("hum", hum));
    EXPECT_EQ(sounds[0]->PParent, hum);
    EXPECT_EQ(sounds[0]->target, hum);
    EXPECT_EQ(sounds[0]->GetTemplate(), TBaseRenderUnit::FindFXTemplate("hum"));
    EXPECT_EQ(sounds[1]->PParent, ship);
    EXPECT_EQ(sounds[1]->target, ship);

    // Sound is still switched on here, so only the config can silence this build. The builds
    // before and after it pass no config: the first shows that this alone allows sounds, the last
    // leaves the switch as the only cause.
    auto* quiet = new ShipConfigClass();
    quiet->SetCreateHelperSounds(false);
    EXPECT_TRUE(
        Sounds(Build(BRUB_CREATE_HELPERS | BRUB_CREATE_HELPER_SOUNDS, "ship", quiet)).empty());
    UseSound(false);
    EXPECT_TRUE(Sounds(Build(BRUB_CREATE_HELPERS | BRUB_CREATE_HELPER_SOUNDS)).empty());
    EXPECT_EQ(ReportTexts(), std::vector<std::string>{});
}

TEST_F(BuilderTest, CylindersTurnAboutTheirAxisLetterAndSitAtTheirObject) {
    const std::string path = LuaQuote(ModelDir());
    SetMeshTable("mesh = { ship = { name = 'ship', path = " + path +
                 ", cylinders = {"
                 " { mesh = 'ring', type = 'x', frequency = 0.5, onship_object = 'ringmount' },"
                 " { mesh = 'ring', type = 'Y', frequency = 0.25, onship_object = 'ringmount' },"
                 " { mesh = 'ring', type = 'z', frequency = 2, onship_object = 'ringmount' },"
                 " { mesh = 'ring', type = 'w', frequency = 3, onship_object = 'ringmount' } } },"
                 " ring = { name = 'ring', path = " +
                 path + " } }");
    // No flag is set, yet the cylinders are expected: they come from the mesh entry alone.
    ShipClass* ship = Build(0);
    const std::vector<TCylinder*> cylinders = ChildrenOf<TCylinder>(ship);
    ASSERT_EQ(cylinders.size(), 4u);
    struct Want {
        uint16_t axes;
        float x, y, z;
    };
    // Axis bits are 1, 2 and 4 for x, y and z, and the entry's frequency becomes the speed about
    // that one axis. The second entry, 'Y' with 0.25, has to give axes 2 and speeds 0, 0.25, 0,
    // which also shows that a capital letter is accepted.
    const Want want[] = {{1, 0.5f, 0, 0}, {2, 0, 0.25f, 0}, {4, 0, 0, 2}};
    for (int i = 0; i < 3; ++i) {
        RotatorClass* r = cylinders[i]->GetRotator();
        EXPECT_EQ(r->Axes, want[i].axes) << i;
        EXPECT_EQ(r->SpeedX, want[i].x) << i;
        EXPECT_EQ(r->SpeedY, want[i].y) << i;
        EXPECT_EQ(r->SpeedZ, want[i].z) << i;
    }
    // Another letter: built and placed, but no rotator was made for it.
    EXPECT_EQ(cylinders[3]->Rotator, nullptr);
    // Index 4 is "ringmount" in the ship model, the object all four entries name.
    const D3DXMATRIX mount = CachedModel("ship")->geomObjects[4].matrix;
    for (TCylinder* c : cylinders) {
        EXPECT_EQ(c->Name, "ring");
        EXPECT_EQ(c->BaseMatrix(), mount);
        EXPECT_EQ(c->LocalMatrix, mount);
        EXPECT_TRUE(c->Is(bru::High(0x20)));
        // The level of detail, then the first render object once more.
        EXPECT_EQ(c->GetLODList()->Count(), 1u);
        ASSERT_EQ(c->ROCount(), 2);
        EXPECT_EQ((*c->ROList)[0], (*c->ROList)[1]);
        EXPECT_EQ((*c->ROList)[0]->GetMaterial(0)->GetD3DMaterialRef()->Emissive.b, 0.75f);
        HelperClass* tip = nullptr;
        EXPECT_TRUE(c->GetHelper("ringtip", tip));
    }
    EXPECT_EQ(ReportTexts(), std::vector<std::string>{});
}

TEST_F(BuilderTest, WithoutTheEnvironmentRecordOrUnitNothingIsBuilt) {
    struct Case {
        bool set, record, unit;
        const char* report;
    };
    // A null environment pointer and a missing record end in the same report. Only when both are
    // present does the build get as far as asking for the unit, which has a report of its own.
    const Case cases[] = {
        {false, true, true, "BRUBuilderClass.Build: RE_GetEnvironmentSet(pEnvSet) [mhl]"},
        {true, false, true, "BRUBuilderClass.Build: RE_GetEnvironmentSet(pEnvSet) [mhl]"},
        {true, true, false, "BRUBuilderClass.Build: RE_GetEnvironment(envir) [mhl]"},
    };
    for (const Case& c : cases) {
        ResetErrorRouter();
        env.record = c.record;
        env.unit = c.unit;
        RenderEnvironment() = c.set ? &env : nullptr;
        ShipClass* ship = Build(BRUB_SHIP_FLAGS);
        EXPECT_EQ(ReportTexts(), std::vector<std::string>{c.report});
        EXPECT_EQ(ship->ROCount(), 0);
        // The name is not set either, so the check comes before the builder touches the unit.
        EXPECT_NE(ship->Name, "alpha");
    }
}

TEST_F(BuilderTest, ShipsLoadThroughTheBuilderUnderTheRootAndInTheCache) {
    TBaseRenderUnit* ship = engine->AddShip("ship", "alpha");
    EXPECT_TRUE(ship->IsClassType(ShipClass::StaticClass()));
    EXPECT_EQ(ship->Name, "alpha");
    EXPECT_EQ(ship->PParent, engine);
    EXPECT_EQ(ship->ROCount(), 2);
    ship->strID = "alpha1";
    TBaseRenderUnit* found = nullptr;
    EXPECT_TRUE(engine->FindShipByStrID("alpha1", found));
    EXPECT_EQ(found, ship);
    ShipsOpsClass* ops = engine->GetGameOps()->GetShipsOps();
    EXPECT_EQ(ops->GetCreatedShips(), (BRUList{ship}));
    // Runs the clean-up steps by hand in this order: kill, clear the child list, pack it, then
    // process the destroy manager. The list of created ships is expected to be empty only after
    // the last of them.
    ship->Kill();
    engine->CleanAndRemoveZeroElementsFromChildsBRUList();
    engine->PackChildLists();
    DestroyManager().Process();
    EXPECT_TRUE(ops->GetCreatedShips().empty());

    // The cache builds a ship and lets it go: the model stays cached.
    CreateBRUCacheMan();
    // AddShip above has already brought this model into the cache. It is released first, so that
    // finding it at the end proves AddMesh loaded it.
    CMTreeManager().ReleaseCMTree(ModelDir() + "/ship.cm");
    // No unit stays under the root: neither the ship nor its nozzle's jet.
    const std::vector<TBaseRenderUnit*> before = LiveChildren(engine);
    BRUCacheMan()->AddMesh("ship");
    EXPECT_EQ(LiveChildren(engine), before);
    bool cached = false;
    for (const auto& e : CMTreeManager().Entries())
        cached |= e->fileName == ModelDir() + "/ship.cm";
    EXPECT_TRUE(cached);
    EXPECT_EQ(ReportTexts(), std::vector<std::string>{});
}

TEST_F(BuilderTest, ScriptsFillTheModelCacheAndTheUnitCache) {
    lua_State* L = LuaMachine()->State();
    lua_register(L, "engine_PreCacheCM", engine_PreCacheCM);
    lua_register(L, "engine_AddMeshToCache", engine_AddMeshToCache);
    lua_register(L, "engine_clearCache", engine_clearCache);
    CreateBRUCacheMan();
    auto cached = [&](const std::string& file) {
        for (const auto& e : CMTreeManager().Entries())
            if (e->fileName == file) return true;
        return false;
    };
    WriteModel("spare", kRingModel);
    const std::string spare = ModelDir() + "/spare.cm";
    // Checked before the script runs, so that finding the file afterwards can only be the script's
    // doing. The same is done for the ship model below.
    ASSERT_FALSE(cached(spare));
    Lua("engine_PreCacheCM(" + LuaQuote(spare) + ")");
    EXPECT_TRUE(cached(spare));

    ASSERT_FALSE(cached(ModelDir() + "/ship.cm"));
    const std::vector<TBaseRenderUnit*> before = LiveChildren(engine);
    Lua("engine_AddMeshToCache('ship', 'ShipClass')");
    EXPECT_EQ(LiveChildren(engine), before);
    EXPECT_TRUE(cached(ModelDir() + "/ship.cm"));

    // The unit cache empties; the models stay.
    BRUCacheMan()->Units().push_back(TBaseRenderUnit::New<TBaseRenderUnit>(nullptr));
    Lua("engine_clearCache()");
    EXPECT_TRUE(BRUCacheMan()->Units().empty());
    EXPECT_TRUE(cached(spare));
    EXPECT_EQ(ReportTexts(), std::vector<std::string>{});
}

TEST_F(BuilderTest, RayGroupsGetCannonsOfTheirMeshKeyInSlotsAtTheirObjects) {
    WriteModel("gunship", kGunShipModel);
    WriteModel("laser", kLaserModel);
    const std::string path = LuaQuote(ModelDir());
    SetMeshTable("mesh = { gunship = { name = 'gunship', path = " + path +
                 ", rays = { beams = { 'mesh:laser01', 'mesh:laser2' } } },"
                 " laser = { name = 'laser', path = " +
                 path + ", adsubobjects = { 'beam' } } }");
    // Built without flags: rays, like cylinders, come from the mesh entry alone. The reports are
    // compared only at the end of each build, so a failed lookup would show up there as well.
    ShipClass* ship = Build(0, "gunship");
    RayOpsClass* rays = ship->GetGameOps()->GetRayOps();
    ASSERT_NE(rays, nullptr);
    RayGroupClass* beams = rays->GetGroup("beams");
    ASSERT_NE(beams, nullptr);
    ASSERT_EQ(beams->Rays.size(), 2u);
    const char* names[] = {"mesh:laser01", "mesh:laser2"};
    for (int i = 0; i < 2; ++i) {
        auto* cannon = dynamic_cast<CannonClass*>(beams->Rays[i]);
        ASSERT_NE(cannon, nullptr);
        // The cannon's name is the ray's name, the class and the object's own hex text, so two
        // cannons of one ship do not share a name.
        EXPECT_EQ(cannon->Name, std::string(names[i]) + ".CannonClass_" + ObjToHex2(cannon));
        // In the slot made at the model's object of the ray's name.
        auto* slot = dynamic_cast<TurretSlotClass*>(cannon->PParent);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->strID, names[i]);
        EXPECT_EQ(slot->PParent, ship);
        // Object 0 is the base, so ray 0 belongs to object 1 and ray 1 to object 2.
        EXPECT_EQ(slot->BaseMatrix(), CachedModel("gunship")->geomObjects[i + 1].matrix);
        // The entry "laser" (the digits cut off) with its sub-object, unfogged.
        HelperClass* fire = nullptr;
        EXPECT_TRUE(cannon->GetHelper("fire", fire));
        ASSERT_EQ(ChildrenOf<MultiroleBRUClass>(cannon).size(), 1u);
        EXPECT_TRUE(ChildrenOf<MultiroleBRUClass>(cannon)[0]->NoFog);
    }
    EXPECT_EQ(ReportTexts(), std::vector<std::string>{});

    // Same model, but the ray name lacks its "mesh:" prefix. The list was empty just before, so
    // the single report expected below comes from this build.
    SetMeshTable("mesh = { gunship = { name = 'gunship', path = " + path +
                 ", rays = { beams = { 'laser01' } } } }");
    Build(0, "gunship");
    EXPECT_EQ(ReportTexts(), (std::vector<std::string>{
                                 "ShipClass.CreateRays: invalid ray mesh name: laser01 [mhl]"}));
}
