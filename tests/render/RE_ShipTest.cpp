// Ships: their interfaces, drawing one level of detail, the collision-sphere
// fallback, copies refused, the collision step and its event; engine nozzles
// with their jets and lamps; turning cylinders and the pause.
#include <cmath>
#include <cstdint>
#include <functional>
#include <new>
#include <vector>

#include "BRUFixture.h"
#include "EventStandIn.h"
#include "GlowStandIn.h"
#include "JetStandIn.h"
#include "MeshTableFixture.h"
#include "SceneDrawing.h"
#include "core/BaseGameObject.h"
#include "core/GameEvents.h"
#include "core/GameIniTable.h"
#include "core/Routines.h"
#include "render/CM_Parser.h"
#include "render/RE_BRUManagers.h"
#include "render/RE_BSpheres.h"
#include "render/RE_CollDetector.h"
#include "render/RE_Cylinder.h"
#include "render/RE_Engine.h"
#include "render/RE_GameOps.h"
#include "render/RE_Helpers.h"
#include "render/RE_LOD.h"
#include "render/RE_Lamp.h"
#include "render/RE_Nozzles.h"
#include "render/RE_RenderEnvironment.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderPause.h"
#include "render/RE_RenderStates.h"
#include "render/RE_Rotator.h"
#include "render/RE_Ship.h"
#include "render/RE_ShipsOps.h"
#include "render/RE_Viewport.h"

namespace {

class ShipUnit : public BRUFixture {
protected:
    void SetUp() override {
        BRUFixture::SetUp();
        FXTemplates().push_back(Loose<GlowStandIn>("fx_simple_lamp"));
        // The name is the key: a nozzle description whose fx_name is jet_fx gets a jet from this
        // template, which is why tests may cast its Jet to JetStandIn.
        jetTemplate = Loose<JetStandIn>("jet_fx");
        NozzleJetTemplates().push_back(jetTemplate);
        CreateGlobalObjects();
        // The table takes GlobalObjects() as its parent, so CreateGlobalObjects has to come first.
        ini = new tGameIniTable("ini", GlobalObjects());
        // Full effects are the default here. With poorfx at 1 new nozzles get no lamps and glow
        // updates change nothing.
        ini->SetText("poorfx", "0");
    }
    void TearDown() override {
        ini->SetText("poorfx", "0");
        // One test installs a lambda that holds a reference to its own local variable, so the
        // source must be dropped once that test is over.
        RenderPauseSource() = nullptr;
        FXTemplates().clear();
        NozzleJetTemplates().clear();
        BRUFixture::TearDown();
    }
    // Nozzles find their place by helper name, and this name matches the helper_name that Nozzle()
    // fills in.
    ShipClass* ShipWithEngineHelper(const std::string& name) {
        ShipClass* ship = Add<ShipClass>(name);
        ship->AddHelper("engine", {0, 0, -5});
        return ship;
    }
    // Describes a nozzle at the engine helper. An empty fx asks for a lamp without a jet, and an
    // empty colour leaves the lamp's defaults alone. The 50 percent and the frequency of 2 come
    // back in the flicker checks of a coloured lamp.
    static NozzleDescStruct Nozzle(const std::string& fx, float size,
                                   const std::string& colour = "") {
        NozzleDescStruct n;
        n.helper_name = "engine";
        n.fx_name = fx;
        n.size = size;
        n.color = colour;
        n.texture = "glow.dds";
        n.percents = 50;
        n.frequency = 2;
        return n;
    }
    GlowStandIn* GlowOf(TLampClass* lamp) { return static_cast<GlowStandIn*>(lamp->Glow); }

    JetStandIn* jetTemplate = nullptr;
    UseJetStandIn useJets;
    tGameIniTable* ini = nullptr;
};

} // namespace

TEST_F(ShipUnit, InitSetsTheShipsFlagsAndTheNozzlesAreMadeOnlyByTheBuilderInterface) {
    ShipClass* ship = Add<ShipClass>("alpha");
    EXPECT_TRUE(ship->Is(bru::SHIP));
    EXPECT_TRUE(ship->Is(bru::PASS2));
    EXPECT_TRUE(ship->Is2(bru::OPT_ENVAMBIENT));
    EXPECT_TRUE(ship->Is2(bru::OPT_UPDATESPHERES));
    EXPECT_EQ(ship->ShipLightMode, 2u);
    EXPECT_NE(ship->GameOps, nullptr);
    BSphereClass* tree = nullptr;
    EXPECT_TRUE(ship->GetBSpheres(tree)); // the sphere tree others collide with

    // The order of the requests is the point: the controller interface must be asked for before
    // the builder interface, since the builder request makes the object and from then on both
    // succeed.
    EXPECT_EQ(Ask<INozzlesController>(ship, IID_INozzlesController), nullptr);
    EXPECT_EQ(ship->Nozzles, nullptr); // asking did not make it
    auto* builder = Ask<INozzlesBuilder>(ship, IID_INozzlesBuilder);
    ASSERT_NE(builder, nullptr);
    auto* controller = Ask<INozzlesController>(ship, IID_INozzlesController);
    ASSERT_NE(controller, nullptr);
    // The two interfaces are different bases of one object and may have different addresses, so
    // both are cast back to the class before they are compared.
    EXPECT_EQ(static_cast<NozzlesController*>(builder),
              static_cast<NozzlesController*>(controller));
    EXPECT_EQ(Ask<INozzlesBuilder>(ship, IID_INozzlesBuilder), builder);

    // The level-of-detail list is made on first request and kept.
    auto* lods = Ask<ILODList>(ship, IID_ILODList);
    ASSERT_NE(lods, nullptr);
    EXPECT_EQ(Ask<ILODList>(ship, IID_ILODList), lods);
    EXPECT_EQ(ship->GetLODList(), ship->LODList);
}

TEST_F(ShipUnit, AShipWithoutModelSpheresCollidesWithItsMainSphereAndIsNeverCopied) {
    ShipClass* ship = Add<ShipClass>("alpha");
    // A box from -2 to 4 has its middle at (-2 + 4) / 2 = 1 on each axis, which is the centre
    // expected of the fallback sphere.
    ship->BoxMin = {-2, -2, -2};
    ship->BoxMax = {4, 4, 4};
    // A tree without bounding spheres is what brings in the fallback.
    CMTreeClass bare;
    ship->AddCollisionSpheres(&bare);
    ASSERT_NE(ship->ExtraSpheres, nullptr);
    ASSERT_EQ(ship->ExtraSpheres->size(), 1u);
    EXPECT_EQ((*ship->ExtraSpheres)[0].centre, (D3DXVECTOR3{1, 1, 1}));
    EXPECT_FLOAT_EQ((*ship->ExtraSpheres)[0].radius, ship->GetBoundingSphere()->radius);

    // A model's own spheres leave no room for the fallback.
    ShipClass* other = Add<ShipClass>("beta");
    CMTreeClass model;
    model.boundingSpheres.resize(2);
    model.boundingSpheres[0].radius = 3;
    model.boundingSpheres[1].radius = 5;
    other->AddCollisionSpheres(&model);
    // Exactly the model's two spheres; an added fallback would make three.
    ASSERT_EQ(other->ExtraSpheres->size(), 2u);
    EXPECT_EQ((*other->ExtraSpheres)[1].radius, 5);

    EXPECT_EQ(ship->CreateCopy(ship->ClassType(), root), nullptr);
    // The whole list is compared, so the refused copy reports once and the sphere calls before it
    // report nothing.
    EXPECT_EQ(Reports(), (std::vector<std::string>{"ShipClass.CreateCopy: NOT SUPPORTED [mhl]"}));
}

TEST_F(ShipUnit, NozzlesGetJetsUnderTheRootAndLampsUnderTheShip) {
    ShipClass* ship = ShipWithEngineHelper("alpha");
    HelperClass* helper = nullptr;
    ASSERT_TRUE(ship->GetHelper("engine", helper));
    auto* builder = Ask<INozzlesBuilder>(ship, IID_INozzlesBuilder);
    // Three slots: a jet without colour, an empty one, and a jet with an alpha, red, green, blue
    // colour. Keys are the helper name and the slot's position counted from 1, so the jets become
    // engine1 and engine3.
    builder->CreateNozzles({Nozzle("jet_fx", 3), std::nullopt, Nozzle("jet_fx", 4, "80FF0000")});

    const JetList& jets = builder->GetJets();
    ASSERT_EQ(jets.size(), 2u);
    EXPECT_EQ(jets[0]->FXIndex, "engine1");
    EXPECT_EQ(jets[1]->FXIndex, "engine3"); // the empty slot counts a position
    for (TBRUFXStruct* r : jets) {
        ASSERT_NE(r->Jet, nullptr);
        EXPECT_EQ(r->FXName, "jet_fx");
        EXPECT_EQ(r->HelperName, "engine");
        EXPECT_EQ(r->Enabled, 1);
        // The jet hangs under the root, not under the ship; its tie to the ship is the helper
        // checked on the next line.
        EXPECT_EQ(r->Jet->PParent, root);
        EXPECT_EQ(static_cast<JetStandIn*>(r->Jet)->JetBRU, helper);
        EXPECT_TRUE(r->Jet->Is(jet::NOZZLE | jet::EMITTING));
        // The name carries the hex forms of both the ship and the jet, which keeps two jets of one
        // ship apart.
        EXPECT_EQ(r->Jet->Name, "alpha_" + ObjToHex(ship) + ".fxjet_" + ObjToHex(r->Jet));
    }

    const LampList& lamps = builder->GetLamps();
    ASSERT_EQ(lamps.size(), 2u);
    EXPECT_EQ(lamps[0]->PParent, ship);
    // Without a colour the lamp keeps its name, colour and static mode.
    EXPECT_EQ(lamps[0]->Name, "lamp for alphajet");
    EXPECT_EQ(lamps[0]->GetColor(), 0x00FFFFFFu);
    EXPECT_TRUE(lamps[0]->Is(lamp::STATIC));
    // The description asked for size 3, but without a colour the base size stays at 10. The
    // coloured lamp below takes its size of 4.
    EXPECT_EQ(lamps[0]->BaseSize, 10);
    // With one it is renamed, coloured and flickers.
    EXPECT_EQ(lamps[1]->Name, "alpha.jetlamp_" + ObjToHex(lamps[1]));
    EXPECT_EQ(lamps[1]->GetColor(), 0x80FF0000u);
    // The intensity comes from the colour's alpha byte: 0x80 is 128, and 128 / 255 is about 0.502.
    EXPECT_NEAR(lamps[1]->BaseIntensity, 128 * 0.0039215686f, 1e-6);
    EXPECT_EQ(lamps[1]->BaseSize, 4);
    EXPECT_EQ(lamps[1]->Frequency, 2);
    // The 50 percent of the description becomes a fraction.
    EXPECT_FLOAT_EQ(lamps[1]->FlickerAmplitude, 0.5f);
    EXPECT_TRUE(lamps[1]->Is(lamp::FLICKER));
    // A lamp with a jet is drawn at the jet's thickness times 1.5.
    EXPECT_FLOAT_EQ(GlowOf(lamps[0])->size, 1.5f);
    EXPECT_FLOAT_EQ(GlowOf(lamps[1])->size, 1.5f);
    // Looks just for reports that name CreateNozzles, so reports from elsewhere do not fail this
    // test.
    for (const std::string& r : Reports())
        EXPECT_EQ(r.find("CreateNozzles"), std::string::npos) << r;
}

TEST_F(ShipUnit, JetsSwitchByKeyIgnoringCaseAndANozzleWithoutEffectGetsOnlyALamp) {
    ShipClass* ship = ShipWithEngineHelper("alpha");
    auto* builder = Ask<INozzlesBuilder>(ship, IID_INozzlesBuilder);
    // The first nozzle has no effect but still takes position 1, so the single jet is engine2 and
    // no jet answers to engine1.
    builder->CreateNozzles({Nozzle("", 3), Nozzle("jet_fx", 4)});
    ASSERT_EQ(builder->GetJets().size(), 1u);
    TBRUFXStruct* r = builder->GetJets()[0];
    EXPECT_EQ(r->FXIndex, "engine2");
    ASSERT_EQ(builder->GetLamps().size(), 2u);
    EXPECT_FLOAT_EQ(GlowOf(builder->GetLamps()[0])->size, 3); // its own size

    builder->SetJetState("ENGINE2", false);
    EXPECT_FALSE(r->Jet->Is(jet::EMITTING));
    // Enabled in the record follows the jet's EMITTING bit, so both are checked after a switch.
    EXPECT_EQ(r->Enabled, 0);
    builder->SetJetState("engine2", true);
    EXPECT_TRUE(r->Jet->Is(jet::EMITTING));
    // Position 1 holds a lamp without a jet. The request is reported and the existing jet keeps
    // its state.
    builder->SetJetState("engine1", false);
    EXPECT_TRUE(r->Jet->Is(jet::EMITTING));
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  "Undefined request (bruFX name=\"alpha\", FXIndex=\"engine1\") [mhl]"}));
}

// A lamp-only nozzle at a helper the ship does not have: the lamp's place
// is asked for all the same, which reports the helper; a ship without any
// helper says nothing and places the lamp at its origin.
TEST_F(ShipUnit, ALampOnlyNozzleReportsItsMissingHelperWhenTheShipHasHelpers) {
    NozzleDescStruct n = Nozzle("", 3);
    n.helper_name = "tail";
    ShipClass* ship = ShipWithEngineHelper("alpha");
    Ask<INozzlesBuilder>(ship, IID_INozzlesBuilder)->CreateNozzles({n});
    ASSERT_EQ(Reports().size(), 1u);
    // A find from the back limited to position 0 tests for a prefix. The helper's name further on
    // in the text is looked for separately.
    EXPECT_EQ(
        Reports()[0].rfind("HelpersContainerClass.GetWHelper: helper not found in container: ", 0),
        0u)
        << Reports()[0];
    EXPECT_NE(Reports()[0].find("helpername: \"tail\""), std::string::npos) << Reports()[0];

    // Drops the first ship's report, so the empty list below speaks for the second ship alone.
    ResetErrorRouter();
    ShipClass* bare = Add<ShipClass>("beta");
    auto* builder = Ask<INozzlesBuilder>(bare, IID_INozzlesBuilder);
    builder->CreateNozzles({n});
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    ASSERT_EQ(builder->GetLamps().size(), 1u);
}

TEST_F(ShipUnit, TheEngineGlowScalesJetsAndLampsUnlessEffectsArePoor) {
    ShipClass* ship = ShipWithEngineHelper("alpha");
    auto* builder = Ask<INozzlesBuilder>(ship, IID_INozzlesBuilder);
    builder->CreateNozzles({Nozzle("jet_fx", 3, "FF00FF00")});
    auto* glow = Ask<INozzlesController>(ship, IID_INozzlesController);
    TBRUFXStruct* r = builder->GetJets()[0];
    TLampClass* lamp = builder->GetLamps()[0];
    // The three values go to the jet's spawn scale, the jet's life scale and the lamp's intensity,
    // in that order. They differ so that a mix-up would show.
    glow->Update(0.1f, 0.5f, 0.25f);
    EXPECT_FLOAT_EQ(static_cast<JetStandIn*>(r->Jet)->SpawnScale, 0.1f);
    EXPECT_FLOAT_EQ(static_cast<JetStandIn*>(r->Jet)->LifeScale, 0.5f);
    EXPECT_FLOAT_EQ(lamp->GetIntensity(), 0.25f);

    // The setting is changed after the nozzles were built, and Update obeys it at once: the values
    // of 1 are ignored and the earlier 0.1 and 0.25 remain.
    ini->SetText("poorfx", "1");
    glow->Update(1, 1, 1);
    EXPECT_FLOAT_EQ(static_cast<JetStandIn*>(r->Jet)->SpawnScale, 0.1f);
    EXPECT_FLOAT_EQ(lamp->GetIntensity(), 0.25f);
    // A ship built while effects are poor still gets its jet but no lamp.
    ShipClass* poor = ShipWithEngineHelper("poor");
    auto* poorBuilder = Ask<INozzlesBuilder>(poor, IID_INozzlesBuilder);
    poorBuilder->CreateNozzles({Nozzle("jet_fx", 3)});
    EXPECT_EQ(poorBuilder->GetJets().size(), 1u);
    EXPECT_TRUE(poorBuilder->GetLamps().empty());
}

TEST_F(ShipUnit, JetsAndLampsMoveBetweenControllersAndRemovedOnesDieOut) {
    ShipClass* ship = ShipWithEngineHelper("alpha");
    ShipClass* wing = ShipWithEngineHelper("wing");
    auto* shipNozzles = Ask<INozzlesBuilder>(ship, IID_INozzlesBuilder);
    auto* wingNozzles = Ask<INozzlesBuilder>(wing, IID_INozzlesBuilder);
    shipNozzles->CreateNozzles({Nozzle("jet_fx", 3)});
    wingNozzles->CreateNozzles({Nozzle("jet_fx", 3), Nozzle("jet_fx", 3)});
    // Appending shares the pointers and leaves the wing's lists as they were, so the ship ends
    // with 1 + 2 = 3 of each. A null list is accepted and adds nothing.
    shipNozzles->AppendJets(&wingNozzles->GetJets());
    shipNozzles->AppendLamps(&wingNozzles->GetLamps());
    shipNozzles->AppendJets(nullptr);
    EXPECT_EQ(shipNozzles->GetJets().size(), 3u);
    EXPECT_EQ(shipNozzles->GetLamps().size(), 3u);
    // The ship's glow drives the wing's lamps too.
    Ask<INozzlesController>(ship, IID_INozzlesController)->Update(0.1f, 1, 0.5f);
    EXPECT_FLOAT_EQ(wingNozzles->GetLamps()[1]->GetIntensity(), 0.5f);

    // These are copies because the wing's own lamp list empties when the killed lamps go, while
    // the loops below still need the pointers.
    const JetList wingJets = wingNozzles->GetJets();
    const LampList wingLamps = wingNozzles->GetLamps();
    // Removal does more than shorten the ship's lists: the jets are marked as orphans and the
    // lamps as killed, though the wing's lists still hold them.
    shipNozzles->RemoveJets(wingJets);
    shipNozzles->RemoveLamps(wingLamps);
    ASSERT_EQ(shipNozzles->GetJets().size(), 1u);
    ASSERT_EQ(shipNozzles->GetLamps().size(), 1u);
    EXPECT_FALSE(shipNozzles->GetJets()[0]->Jet->Is(jet::ORPHANED));
    for (TBRUFXStruct* r : wingJets)
        EXPECT_TRUE(r->Jet->Is(jet::ORPHANED));
    for (TLampClass* l : wingLamps)
        EXPECT_TRUE(l->Is(bru::KILLED));
    // The killed lamps leave the wing's list when they are gone.
    EndFrame();
    EXPECT_TRUE(wingNozzles->GetLamps().empty());
    // The wing must still be able to update after its lamps have gone. Nothing is checked
    // afterwards; the call just has to come back.
    Ask<INozzlesController>(wing, IID_INozzlesController)->Update(0.1f, 1, 0.5f);
}

TEST_F(ShipUnit, AFreedShipReleasesItsNozzlesController) {
    ShipClass* ship = ShipWithEngineHelper("alpha");
    auto* ctl = static_cast<NozzlesController*>(Ask<INozzlesBuilder>(ship, IID_INozzlesBuilder));
    ctl->CreateNozzles({Nozzle("jet_fx", 3)});
    bool released = false;
    // Listens to the controller and turns message 1 into the flag. Every message is passed on to
    // the base class, which keeps its own handling working.
    struct Watcher : TEngineObject {
        bool* flag;
        void Message(IEngineObject* s, int32_t m, int32_t p) override {
            if (m == 1) *flag = true;
            TEngineObject::Message(s, m, p);
        }
    };
    auto* w = new Watcher();
    w->flag = &released;
    w->Subscribe(ctl);
    // The kill is carried out by the end of the frame, so the flag is read after EndFrame.
    ship->Kill();
    EndFrame();
    EXPECT_TRUE(released);
    // The watcher hangs under no parent, so the test releases it.
    w->Release();
}

// A controller's faces start a cache line and its two lists end in it, made
// among other blocks and made again in freed room.
TEST(NozzlesPlace, TheFacesAndTheListsLieInOneLine) {
    // The second round runs after the first has freed its blocks, so the placement is also tried
    // in reused memory.
    for (int round = 0; round < 2; ++round) {
        std::vector<NozzlesController*> made;
        std::vector<void*> between;
        for (int i = 0; i < 12; ++i) {
            made.push_back(NozzlesController::Create(nullptr));
            // Blocks of 8, 32, 56 and so on up to 272 bytes lie between the controllers, so that a
            // good alignment is not just luck of evenly spaced requests.
            between.push_back(::operator new(size_t(8 + 24 * i)));
        }
        for (size_t i = 0; i < made.size(); ++i) {
            // The cast matters: it is the address of the INozzlesController part that must start a
            // cache line, and reinterpreting the class pointer directly could give another
            // address.
            const auto start =
                reinterpret_cast<uintptr_t>(static_cast<INozzlesController*>(made[i]));
            // One past the list, so this is the first byte after it. Being equal to the end of the
            // line is still allowed.
            const auto end = reinterpret_cast<uintptr_t>(&made[i]->JetLampsList + 1);
            EXPECT_EQ(start % kCacheLine, 0u) << "round " << round << ", controller " << i;
            EXPECT_LE(end, start + kCacheLine) << "round " << round << ", controller " << i;
            EXPECT_TRUE(made[i]->GetJets().empty());
        }
        for (NozzlesController* c : made)
            c->Free();
        for (void* b : between)
            ::operator delete(b);
    }
    // Deleting null must do nothing in C++, and a class with its own operator delete has to keep
    // that rule itself.
    NozzlesController::operator delete(nullptr);
}

// The notes keep each line once after itself, in order, as far as the room
// goes; the bytes of a record are noted by each line they touch.
TEST(NozzleLinesNotes, LinesInOrderOnceAfterThemselvesWithinTheRoom) {
    // Turns plain numbers into addresses. They point at no real object and must not be read
    // through.
    const auto at = [](uintptr_t a) { return reinterpret_cast<const void*>(a); };
    // A multiple of 64, so the line of base + n is base plus n rounded down to 64.
    const uintptr_t base = uintptr_t(1) << 40;
    const struct {
        const char* what;
        std::function<void(NozzleLines&)> add;
        std::vector<uintptr_t> lines;
    } cases[] = {
        {"the same line twice in a row, then again later",
         [&](NozzleLines& n) {
             // Offsets 8 and 60 lie in the first line and give one entry, 64 opens the second, and
             // 1 goes back to the first. That line is noted again because the entry just before it
             // is a different one.
             for (uintptr_t a : {base + 8, base + 60, base + 64, base + 1})
                 n.Add(at(a));
         },
         {base, base + 64, base}},
        {"bytes within one line", [&](NozzleLines& n) { n.AddBytes(at(base + 16), 48); }, {base}},
        {"bytes over two lines, after the first of them",
         [&](NozzleLines& n) {
             n.Add(at(base));
             // Bytes 40 to 87 touch the lines at 0 and 64. The first is already the latest entry,
             // so just the second is added.
             n.AddBytes(at(base + 40), 48);
         },
         {base, base + 64}},
        {"bytes over three lines",
         [&](NozzleLines& n) { n.AddBytes(at(base + 60), 100); },
         {base, base + 64, base + 128}},
        {"one line's bytes, the last one",
         [&](NozzleLines& n) { n.AddBytes(at(base + 63), 1); },
         {base}},
    };
    for (const auto& c : cases) {
        NozzleLines n;
        // An address far from all the cases, so the check at the end can tell whether Clear really
        // emptied the notes.
        n.Add(at(base * 3)); // what it held goes
        n.Clear();
        c.add(n);
        // A wrong count stops here, because the loop below uses it to index the expected lines.
        ASSERT_EQ(n.count, c.lines.size()) << c.what;
        for (uint32_t k = 0; k < n.count; ++k)
            EXPECT_EQ(n.at[k], c.lines[k]) << c.what << ", line " << k;
        // Asks with the last byte of the line and not its start, since Has works by whole lines.
        EXPECT_TRUE(n.Has(at(c.lines.back() + 63))) << c.what;
        EXPECT_FALSE(n.Has(at(base * 3))) << c.what;
    }
    // The room fills, and a record's bytes past it are left out.
    NozzleLines n;
    // Five lines more than there is room for, all different, so none is dropped as a repeat. The
    // first kRoom of them stay and the later ones are lost.
    for (uintptr_t k = 0; k < NozzleLines::kRoom + 5; ++k)
        n.Add(at(base + 64 * k));
    // With the room full, a record over several lines must add nothing and leave the count where
    // it is.
    n.AddBytes(at(base * 2), 300);
    EXPECT_EQ(n.count, NozzleLines::kRoom);
    EXPECT_TRUE(n.Has(at(base + 64 * (NozzleLines::kRoom - 1))));
    EXPECT_FALSE(n.Has(at(base + 64 * NozzleLines::kRoom)));
    EXPECT_FALSE(n.Has(at(base * 2)));
}

TEST_F(ShipUnit, PausedACylinderStandsAndAShipStillRunsItsBaseTick) {
    auto* cylinder = TBaseRenderUnit::New<TCylinder>(root);
    root->AddChild(cylinder);
    EXPECT_EQ(cylinder->Name, "Cylinder");
    EXPECT_TRUE(cylinder->Is(bru::PASS2));
    EXPECT_NE(cylinder->GetLODList(), nullptr);
    cylinder->GetRotator()->SetAxes(4);
    // The cylinder is given a speed so that a tick which ignored the pause would change its angle.
    cylinder->GetRotator()->SetSpeedZ(90);
    ShipClass* ship = Add<ShipClass>("alpha");
    ship->SetLifeTime(1.0f);

    bool paused = true;
    // The lambda reads the local by reference, so changing paused below is enough to end the
    // pause.
    RenderPauseSource() = [&] { return paused; };
    const float before = cylinder->GetRotator()->AngleZ;
    cylinder->Tick(500);
    ship->Tick(500);
    EXPECT_EQ(cylinder->GetRotator()->AngleZ, before);
    // Tick takes milliseconds and the lifetime is in seconds: 1.0 - 500 / 1000 = 0.5. The ship's
    // life runs on while the cylinder stands still.
    EXPECT_FLOAT_EQ(ship->LifeLeft, 0.5f);

    paused = false;
    cylinder->Tick(500);
    EXPECT_NE(cylinder->GetRotator()->AngleZ, before);
}

namespace {

// Fixture for checking which level of detail gets drawn. Each level sets a value of its own for
// one render state, so the device's call log names the level.
class ShipDrawing : public SceneDrawing {
protected:
    void TearDown() override {
        // ShowLowPoly gives access to a shared flag that one test turns on; left on, it would stop
        // the ships of later tests from drawing.
        ShowLowPoly() = false;
        SceneDrawing::TearDown();
    }
    // A ship of radius 10 at (x, 0, 0) whose list has a near and a far level
    // of detail, each marked by its own value of render state 146.
    ShipClass* ShipAt(float x) {
        auto* ship = At<ShipClass>(x);
        ship->Radius = 10;
        auto* list = TBRULOD::Create();
        // The level up to 8 is marked 11 and the level up to 12 is marked 22.
        for (auto [distance, mark] : {std::pair{8.0f, 11u}, std::pair{12.0f, 22u}}) {
            TRenderObject* ro = NewRO();
            ro->GetRenderStates()->AddState(D3DRS_SPECULARMATERIALSOURCE, mark, "");
            list->AddLod("base", ro, distance);
        }
        // Sorted after the last level is added and before the ship gets the list.
        list->Sort();
        ship->SetLODList(list);
        return ship;
    }
};

} // namespace

TEST_F(ShipDrawing, TheLevelOfDetailFollowsRadiusOverCameraDistance) {
    // Both values fit radius * 100 / (distance + 1): 1000 / 100 is 10, and at distance 0 the
    // result is 1000 and not a division by zero.
    EXPECT_FLOAT_EQ(LODSelector(10, 99), 10);
    EXPECT_FLOAT_EQ(LODSelector(10, 0), 1000);
    ShipClass* ship = ShipAt(99);
    // Draws are compared with this starting count, so earlier ones do not matter.
    const int drawn = engine->DrawCount;
    ship->RenderSelf();
    EXPECT_EQ(engine->DrawCount, drawn + 1);
    // Selector 10: the level up to 12, not the one up to 8.
    EXPECT_EQ(Named({"SetRenderState(146,"}),
              (std::vector<std::string>{"SetRenderState(146, 22)"}));
    ASSERT_FALSE(Named({"SetTransform("}).empty());

    // Not visible: counted, but nothing is drawn.
    platform::d3d9::ClearCallLog();
    ship->Reset(bru::VISIBLE);
    ship->RenderSelf();
    EXPECT_EQ(engine->DrawCount, drawn + 2);
    EXPECT_TRUE(Named({"SetRenderState(146,"}).empty());
}

TEST_F(ShipDrawing, OffScreenOrWithShowLowPolyAShipSetsNothing) {
    // This ship lies behind the camera and fails the screen test before it is counted. That
    // differs from a ship without its VISIBLE bit, which is counted and then not drawn.
    ShipClass* behind = ShipAt(-500);
    ShipClass* ahead = ShipAt(300);
    const int drawn = engine->DrawCount;
    platform::d3d9::ClearCallLog();
    behind->RenderSelf();
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(engine->DrawCount, drawn);

    // The second ship is in view, so it is the flag alone that keeps it from drawing.
    ShowLowPoly() = true;
    ahead->RenderSelf();
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(engine->DrawCount, drawn);
}

TEST_F(ShipDrawing, ACylinderDrawsItsLevelWithoutTheScreenTestOrVisibleBit) {
    auto* cylinder = TBaseRenderUnit::New<TCylinder>(engine);
    engine->AddChild(cylinder);
    cylinder->Radius = 10;
    // Together with the place behind the camera this sets up both conditions that stop a ship, and
    // the cylinder has to draw in spite of them.
    cylinder->Reset(bru::VISIBLE);
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, -500, 0, 0); // behind the camera
    cylinder->SetLocalMatrix(m);
    cylinder->SmartTransform(nullptr);
    TRenderObject* ro = NewRO();
    ro->GetRenderStates()->AddState(D3DRS_SPECULARMATERIALSOURCE, 33, "");
    cylinder->GetLODList()->AddLod("base", ro, 1);
    platform::d3d9::ClearCallLog();
    cylinder->RenderSelf();
    EXPECT_EQ(Named({"SetRenderState(146,"}),
              (std::vector<std::string>{"SetRenderState(146, 33)"}));
}

namespace {

using CollisionEventStandIn = EventStandIn<IGameCollisionEvent>;

// Two ships the root made from one mesh entry: a mover at (-5, 0, 0) flying
// at 100 along +x in 50 ms frames, with a collision detector, and a resting
// target at the origin inside its bounds of radius sqrt(3).
class ShipCollision : public MeshTableFixture {
protected:
    void SetUp() override {
        MeshTableFixture::SetUp();
        // A box with sides of 2 reaches 1 from its centre on each axis, so its corners lie at
        // sqrt(1 + 1 + 1), the radius of the bounds.
        WriteModel("hull", "scene \"hull\"\nobject \"base\"\n  box 2 2 2\nend\n"
                           "object \"lowpoly\"\n  box 2 2 2\nend\n");
        SetMeshTable("mesh = { hull = { name = 'hull', path = " + LuaQuote(ModelDir()) + " } }");
        // At speed 100 a frame of 50 ms covers 5 units, just enough to take the mover from -5 to
        // the target's centre.
        CoreFrameTime() = 50;
        mover = Ship("mover", -5, 100);
        target = Ship("target", 0, 1);
        // The result is not used: the call is made so that the mover has a detector. The target
        // gets none.
        mover->GetGameOps()->GetCollisionDetector();
        // Drops what the setup reported, since one test expects an empty list at its end.
        ResetErrorRouter();
    }
    void TearDown() override {
        CoreFrameTime() = 0;
        RenderPauseSource() = nullptr;
        // The fixture owns the events made by EventOn and frees them before the base fixture is
        // torn down.
        for (CollisionEventStandIn* e : events)
            e->Free();
        MeshTableFixture::TearDown();
    }
    // Makes a ship from the shared mesh entry, places it on the x axis and gives it a velocity
    // along +x. SmartTransform comes last so that it works with the matrix and physics set before
    // it.
    ShipClass* Ship(const std::string& name, float x, float speed) {
        auto* ship = static_cast<ShipClass*>(engine->AddShip("hull", name));
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, x, 0, 0);
        ship->SetLocalMatrix(m);
        auto* p = new TestPhysics();
        p->speed = speed;
        p->velocity = {speed, 0, 0};
        ship->SetBPU(p);
        ship->SmartTransform(nullptr);
        return ship;
    }
    // Makes an event, keeps it for TearDown to free and sets it on the unit. The returned pointer
    // lets a test count how often it fired.
    CollisionEventStandIn* EventOn(TBaseRenderUnit* u) {
        auto* e = new CollisionEventStandIn();
        events.push_back(e);
        u->SetCollisionEvent(e);
        return e;
    }
    // Gives null as long as the ship has no collision to tell about. The cast from void* is
    // unchecked and relies on the query handing out the component's own address.
    CollisionInformatorClass* Info(ShipClass* ship) {
        void* p = nullptr;
        return ship->QueryInterface(IID_IBRUCollisionInfo, &p) == S_OK
                   ? static_cast<CollisionInformatorClass*>(p)
                   : nullptr;
    }

    ShipClass* mover = nullptr;
    ShipClass* target = nullptr;
    std::vector<CollisionEventStandIn*> events;
};

} // namespace

TEST_F(ShipCollision, PausedAShipDetectsNothingButItsBaseTickRuns) {
    CollisionEventStandIn* mine = EventOn(mover);
    EventOn(target);
    mover->SetLifeTime(1.0f);
    RenderPauseSource() = [] { return true; };
    // The target is within reach, so without the pause this tick would record a hit.
    mover->Tick(500);
    EXPECT_EQ(mover->CollData, nullptr);
    EXPECT_EQ(mine->fired, 0);
    EXPECT_FLOAT_EQ(mover->LifeLeft, 0.5f);
    EXPECT_EQ(Info(mover), nullptr);

    RenderPauseSource() = nullptr;
    // The tick's own 20 ms would carry the mover 2 units, to -3 and short of the target. The 50 ms
    // frame time covers the hit.
    mover->Tick(20);
    ASSERT_NE(mover->CollData, nullptr);
    EXPECT_EQ(mine->fired, 1);
}

TEST_F(ShipCollision, AHitMovesTheShipToThePointFiresItsEventAndKeepsOneRecordAndOneInfo) {
    CollisionEventStandIn* mine = EventOn(mover);
    CollisionEventStandIn* theirs = EventOn(target);
    EXPECT_EQ(Info(mover), nullptr); // no collision yet
    mover->Tick(20);
    CollDataClass* first = mover->CollData;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Other(), target);
    // The mover comes along the x axis from the left and meets the sphere around the origin at
    // -sqrt(3), about -1.73.
    const float x = -std::sqrt(3.0f);
    EXPECT_NEAR(mover->LocalMatrix._41, x, 1e-5);
    // The world matrix has to move along with the local one within the same tick.
    EXPECT_NEAR(mover->WorldMatrix._41, x, 1e-5);
    EXPECT_EQ(mine->fired, 1);
    // The mover's event is handed the other unit's event as its data, while the target's own event
    // does not fire.
    EXPECT_EQ(mine->data, theirs);
    EXPECT_EQ(theirs->fired, 0);

    // Asked twice, one component on the ship, telling the last collision.
    CollisionInformatorClass* info = Info(mover);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(Info(mover), info);
    EXPECT_EQ(info->GetCollider(), target);
    D3DXVECTOR3 p;
    info->GetCollisionPoint(p);
    EXPECT_NEAR(p.x, x, 1e-5);

    // The next hit replaces the record; the old record and its component go.
    mover->Tick(20);
    ASSERT_NE(mover->CollData, nullptr);
    EXPECT_NE(mover->CollData, first);
    // The old record and its component are queued but not yet destroyed, so both pointers may
    // still be read here. After Process below they may not.
    EXPECT_TRUE(first->Queued());
    EXPECT_TRUE(info->Queued());
    EXPECT_EQ(mine->fired, 2);
    CollisionInformatorClass* next = Info(mover);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, info);
    DestroyManager().Process();
    // Destroying the old component must not take away the new one that the ship now answers with.
    EXPECT_EQ(Info(mover), next);
    EXPECT_EQ(ReportTexts(), std::vector<std::string>{});
}

TEST_F(ShipCollision, HittingAUnitWithoutAnEventMovesTheShipAndFiresNothing) {
    CollisionEventStandIn* mine = EventOn(mover);
    mover->Tick(20);
    // The target has no event in this test, yet the hit is recorded and the ship is moved. Just
    // the firing depends on the other side having one.
    ASSERT_NE(mover->CollData, nullptr);
    EXPECT_NEAR(mover->LocalMatrix._41, -std::sqrt(3.0f), 1e-5);
    EXPECT_EQ(mine->fired, 0);

    // Without a detector the ship never looks.
    ShipClass* plain = Ship("plain", -5, 100);
    // This ship has the mover's start and speed, so the missing detector is what makes the
    // difference.
    plain->Tick(20);
    EXPECT_EQ(plain->CollData, nullptr);
    // HasCollisionDetector asks without making one, so the check itself does not give the ship a
    // detector.
    EXPECT_FALSE(plain->GetGameOps()->HasCollisionDetector());
}
