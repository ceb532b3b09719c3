// Wings: built from their mesh entry, their own nozzles made on attach and
// joined to the ship's, stopped and killed on detach, kept to themselves
// under a unit without a ship; their interfaces and the ship's physics.
#include <gtest/gtest.h>

#include "BRUFixture.h"
#include "MeshTableFixture.h"
#include "render/RE_GameOps.h"
#include "render/RE_Helpers.h"
#include "render/RE_Lamp.h"
#include "render/RE_Nozzles.h"
#include "render/RE_Ship.h"
#include "render/RE_Wing.h"

namespace {

// The ship is in the engine's tree from the start, while the wing is loaded without a parent. Each
// test attaches the wing itself, since attaching is what makes its nozzles.
class WingTest : public MeshTableFixture {
protected:
    void SetUp() override {
        MeshTableFixture::SetUp();
        WriteModel("wing", "scene \"wing\"\nobject \"base\"\n  box 1 4 0.2\nend\n"
                           "helper \"engine\" position 0 0 -1\n");
        // The templates come before any attach, because the jets are made from the one named
        // "jet_fx" in the mesh entry below.
        UseNozzleTemplates();
        SetMeshTable(
            "mesh = { wing = { name = 'wing', path = " + LuaQuote(ModelDir()) +
            ", nozzles = { { helper_name = 'engine', fx_name = 'jet_fx', size = 2 } } } }");
        ship = TBaseRenderUnit::New<ShipClass>(engine);
        ship->Name = "ship";
        engine->AddChild(ship);
        // With no parent, no tree discards the wing. A test that ends with it detached has to do
        // so itself.
        wing = TBaseRenderUnit::New<WingClass>(nullptr);
        wing->LoadFromFile(nullptr, "wing", "WingClass", "WingClass");
        ResetErrorRouter();
    }
    // The lists read through this are the joined ones of the ship and what is attached to it. The
    // tests ask after a wing has been attached to the ship; until then the ship's Nozzles can be
    // null.
    INozzlesBuilder* ShipNozzles() { return Ask<INozzlesBuilder>(ship, IID_INozzlesBuilder); }

    ShipClass* ship = nullptr;
    WingClass* wing = nullptr;
};

} // namespace

TEST_F(WingTest, AWingIsBuiltFromItsEntryAndMakesItsNozzlesOnlyWhenAttached) {
    EXPECT_EQ(wing->Name, "WingClass");
    EXPECT_EQ(wing->MeshKey, "wing");
    EXPECT_EQ(wing->ROCount(), 1);
    HelperClass* h = nullptr;
    EXPECT_TRUE(wing->GetHelper("engine", h));
    EXPECT_TRUE(wing->Is(0x00040000 | bru::PASS2));
    EXPECT_TRUE(wing->Is2(bru::OPT_ENVAMBIENT));
    EXPECT_EQ(wing->Nozzles, nullptr);
    // The wing passes this query on to its nozzles, so before the attach the answer is null, and
    // callers have to check for that.
    EXPECT_EQ(Ask<INozzlesController>(wing, IID_INozzlesController), nullptr);
    EXPECT_NE(Ask<void>(wing, IID_ICMTreeInfo), nullptr);

    ship->Attach(wing);
    ASSERT_NE(wing->Nozzles, nullptr);
    EXPECT_EQ(Ask<INozzlesController>(wing, IID_INozzlesController),
              static_cast<INozzlesController*>(wing->Nozzles));
    ASSERT_EQ(wing->Nozzles->GetJets().size(), 1u);
    ASSERT_EQ(wing->Nozzles->GetLamps().size(), 1u);
    // The index is the helper's name with a number after it, here the first jet at "engine".
    EXPECT_EQ(wing->Nozzles->GetJets()[0]->FXIndex, "engine1");
    // The ship lists them too, and its glow drives the wing's lamp.
    EXPECT_EQ(ShipNozzles()->GetJets(), wing->Nozzles->GetJets());
    EXPECT_EQ(ShipNozzles()->GetLamps(), wing->Nozzles->GetLamps());
    // Called on the ship and checked on the wing: the first argument, 0.5, arrives as the jet's
    // spawn scale and the third, 0.25, as the lamp's intensity.
    Ask<INozzlesController>(ship, IID_INozzlesController)->Update(0.5f, 1, 0.25f);
    EXPECT_FLOAT_EQ(wing->Nozzles->GetLamps()[0]->GetIntensity(), 0.25f);
    EXPECT_FLOAT_EQ(static_cast<JetStandIn*>(wing->Nozzles->GetJets()[0]->Jet)->SpawnScale, 0.5f);
    EXPECT_TRUE(ReportTexts().empty());
}

TEST_F(WingTest, DetachingStopsTheJetsAndKillsTheLampsAndAttachingAgainMakesNewOnes) {
    ship->Attach(wing);
    // Both pointers are taken before the detach, after which the wing has no nozzles to ask.
    TBaseRenderUnit* first = wing->Nozzles->GetJets()[0]->Jet;
    TLampClass* lamp = wing->Nozzles->GetLamps()[0];
    wing->Detach();
    EXPECT_EQ(wing->Nozzles, nullptr);
    // The two end differently: the jet is orphaned, which is not the same as killed, while the
    // lamp is marked as killed at once.
    EXPECT_TRUE(first->Is(jet::ORPHANED));
    EXPECT_TRUE(lamp->Is(bru::KILLED));
    EXPECT_TRUE(ShipNozzles()->GetJets().empty());
    EXPECT_TRUE(ShipNozzles()->GetLamps().empty());

    ship->Attach(wing);
    ASSERT_NE(wing->Nozzles, nullptr);
    ASSERT_EQ(ShipNozzles()->GetJets().size(), 1u);
    EXPECT_NE(ShipNozzles()->GetJets()[0]->Jet, first);
    EXPECT_FALSE(ShipNozzles()->GetJets()[0]->Jet->Is(jet::ORPHANED));

    // Discarded while attached: the ship's lists let go of the wing's parts.
    wing->Kill();
    // Kill alone only marks the wing. The lists of engine and ship are cleaned and packed first,
    // and then Process destroys what was taken out.
    engine->CleanAndRemoveZeroElementsFromChildsBRUList();
    engine->PackChildLists();
    ship->CleanAndRemoveZeroElementsFromChildsBRUList();
    ship->PackChildLists();
    DestroyManager().Process();
    EXPECT_TRUE(ShipNozzles()->GetJets().empty());
    EXPECT_TRUE(ShipNozzles()->GetLamps().empty());
    EXPECT_TRUE(ReportTexts().empty());
}

TEST_F(WingTest, UnderAUnitWithoutAShipTheWingKeepsItsNozzlesToItself) {
    auto* stand = TBaseRenderUnit::New<TBaseRenderUnit>(engine);
    engine->AddChild(stand);
    stand->Attach(wing);
    ASSERT_NE(wing->Nozzles, nullptr);
    EXPECT_EQ(wing->Nozzles->GetJets().size(), 1u);
    // The wing's nozzles were not joined to the ship, which is in the same engine but not above
    // the wing.
    EXPECT_EQ(ship->Nozzles, nullptr);
    IBasePhysicsUnit* bpu = nullptr;
    EXPECT_FALSE(wing->GetBPU(bpu));

    // Its jets still end with its nozzles, so a second attach leaves none burning.
    TBaseRenderUnit* old = wing->Nozzles->GetJets()[0]->Jet;
    wing->Detach();
    EXPECT_TRUE(old->Is(jet::ORPHANED));
    EXPECT_TRUE(ReportTexts().empty());
    // Detached, the wing has no parent to discard it. Release is called only if DiscardBRU returns
    // true.
    if (wing->DiscardBRU()) wing->Release();
}

TEST_F(WingTest, AWingAnswersWithItsShipsPhysics) {
    auto* physics = new TestPhysics();
    // The wing keeps no physics of its own; it asks the ship above it, and so returns the same
    // pointer.
    ship->SetBPU(physics);
    ship->Attach(wing);
    IBasePhysicsUnit* bpu = nullptr;
    EXPECT_TRUE(wing->GetBPU(bpu));
    EXPECT_EQ(bpu, physics);
    // The reference is released before the field is cleared, so that it is not leaked. What
    // follows tests the report of a wing without its GameOps, which is why the return value is
    // ignored.
    wing->GameOps->Release();
    wing->GameOps = nullptr;
    wing->GetBPU(bpu);
    EXPECT_EQ(ReportTexts(), (std::vector<std::string>{"WingClass.GetBPU: fGameOps=nil [mhl]"}));
}

TEST_F(WingTest, AShipDiscardedWithItsWingKeepsNoneOfTheWingsJetsOrLamps) {
    ship->Attach(wing);
    INozzlesBuilder* nozzles = ShipNozzles();
    // Makes sure there was something in the lists, so that finding them empty later means
    // something.
    ASSERT_EQ(nozzles->GetJets().size(), 1u);
    ship->Kill();
    engine->CleanAndRemoveZeroElementsFromChildsBRUList(); // the ship and its wing discarded
    // The ship's controller lives until the ship is freed; it lists nothing
    // that the wing's controller frees.
    EXPECT_TRUE(nozzles->GetJets().empty());
    EXPECT_TRUE(nozzles->GetLamps().empty());
    // From here on `nozzles` must not be read: the ship that owns it is freed in Process.
    engine->PackChildLists();
    DestroyManager().Process();
    EXPECT_TRUE(ReportTexts().empty());
}
