// Effect templates from the fx table, the effect base and FXSpawn.
#include "FXFixture.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "render/RE_Helpers.h"

// The kinds are declared in a shared header, but their class definitions stand once, in this
// source file. Each names its parent class, and a parent comes before the classes derived from it.
ZORV_DEFINE_CLASS(TestFX, FXBaseClass)
ZORV_DEFINE_CLASS(TestParticle, TestFX)
ZORV_DEFINE_CLASS(TestBurst, TestFX)
ZORV_DEFINE_CLASS(TestSound, TestFX)
ZORV_DEFINE_CLASS(TestSmoke, TestFX)
ZORV_DEFINE_CLASS(TestShield, TestFX)
ZORV_DEFINE_CLASS(TestSphere, TestFX)
ZORV_DEFINE_CLASS(TestLaser, TestFX)
ZORV_DEFINE_CLASS(TestJet, TestFX)

namespace {

std::vector<std::string> Names(const BRUList& list) {
    std::vector<std::string> out;
    for (TBaseRenderUnit* u : list)
        out.push_back(u->Name);
    return out;
}

// The unit must be an effect, as the cast is unchecked. An effect with no sound list gives the
// same empty result as one whose list is empty.
std::vector<std::string> SoundIds(TBaseRenderUnit* u) {
    std::vector<std::string> out;
    auto* fx = static_cast<FXBaseClass*>(u);
    if (fx->Sounds())
        for (const FXSoundStruct& s : *fx->Sounds())
            out.push_back(s.id);
    return out;
}

using FXTemplatesTest = FXFixture;
using FXSpawnTest = FXFixture;

} // namespace

// A plain walk in key order would create b1 while p1 does not exist yet, and its particle lookup
// would find nothing. Particles are therefore made first, giving p1, b1, j. The type is matched
// with its case: 'Burst' and a missing type make no template and no report.
TEST_F(FXTemplatesTest, ParticlesComeFirstAndEachReferenceIsWrittenBack) {
    // Keys are walked in sorted order: "b1" before "p1".
    Lua("fx = { b1 = { type = 'burst', id = 'b1', particleID = 'p1' },"
        "       p1 = { type = 'particle', id = 'p1' },"
        "       j = { type = 'nozzlejet', id = 'j' },"
        "       odd = { type = 'Burst', id = 'odd' }, none = { id = 'none' } }");
    LuaMachine()->RunCommand("engine_ReloadFx()");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    ASSERT_EQ(Names(FXTemplates()), (std::vector<std::string>{"p1", "b1", "j"}));
    TBaseRenderUnit* p1 = FXTemplates()[0];
    EXPECT_TRUE(p1->IsClassType(TestParticle::StaticClass()));
    EXPECT_EQ(static_cast<TestFX*>(FXTemplates()[1])->particle, p1);
    EXPECT_EQ(script_GetVar("fx.p1.hex"), ObjToStr(p1));
    EXPECT_EQ(script_GetVar("fx.b1.hex"), ObjToStr(FXTemplates()[1]));
    EXPECT_EQ(Names(NozzleJetTemplates()), std::vector<std::string>{"j"});
    EXPECT_TRUE(p1->Is(bru::EFFECT));
    EXPECT_EQ(p1->PParent, nullptr);

    // A reload appends: the table names the new templates, the name lookup the first.
    LoadFXTemplates();
    // Three templates from the first load and three from the second. The second p1 stands at index
    // 3, and the hex field in the table now refers to it, while the search by name still stops at
    // index 0.
    ASSERT_EQ(FXTemplates().size(), 6u);
    EXPECT_EQ(script_GetVar("fx.p1.hex"), ObjToStr(FXTemplates()[3]));
    EXPECT_NE(FXTemplates()[3], p1);
    EXPECT_EQ(TBaseRenderUnit::FindFXTemplate("p1"), p1);
    EXPECT_EQ(NozzleJetTemplates().size(), 2u);
}

// With poorfx at 0, one sound marked as player displaces the others: e lists s2, s1, s3 and keeps
// only s1. Without such a sound the list keeps its order, as in f. It ends at the first entry
// without an id, so g keeps s3 and never reaches s2. The values 1 and 2 both leave every list
// empty.
TEST_F(FXTemplatesTest, PlayerSoundsFirstAndPoorEffectsTakeThemAll) {
    Lua("fx = { s1 = { type = 'sound', id = 's1', player = '1' },"
        "       s2 = { type = 'sound', id = 's2' }, s3 = { type = 'sound', id = 's3' },"
        "       e = { type = 'burst', id = 'e', sounds = { {id = 's2'}, {id = 's1'}, {id = 's3'} } "
        "},"
        "       f = { type = 'burst', id = 'f', sounds = { {id = 's2'}, {id = 's3'} } },"
        "       g = { type = 'burst', id = 'g', sounds = { {id = 's3'}, {}, {id = 's2'} } } }");
    struct Case {
        const char* poorfx;
        std::vector<std::string> e, f, g;
    };
    for (const Case& c :
         {Case{"0", {"s1"}, {"s2", "s3"}, {"s3"}}, Case{"2", {}, {}, {}}, Case{"1", {}, {}, {}}}) {
        SCOPED_TRACE(c.poorfx);
        GameIniTable()->SetText("poorfx", c.poorfx);
        // Loading appends to the list, so each case looks only at what was added after this index.
        // Without it the second case would check the templates of the first.
        const size_t first = FXTemplates().size();
        LoadFXTemplates();
        BRUList made(FXTemplates().begin() + first, FXTemplates().end());
        ASSERT_EQ(Names(made), (std::vector<std::string>{"e", "f", "g", "s1", "s2", "s3"}));
        EXPECT_EQ(SoundIds(made[0]), c.e);
        EXPECT_EQ(SoundIds(made[1]), c.f);
        EXPECT_EQ(SoundIds(made[2]), c.g);
    }
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// The key is compared with the id of its own entry. In the second table c is in order and d, which
// also says c, gives the single report, so the comparison and not the repeated id is what is
// reported.
TEST_F(FXTemplatesTest, AnEntryWhoseKeyIsNotItsIdIsFatal) {
    Lua("fx = { a = { type = 'burst', id = 'b' } }");
    LoadFXTemplates();
    EXPECT_EQ(Reports(), (std::vector<std::string>{"FXE int err: fx[\"a\"].id <> b [mhl]"}));
    Lua("fx = { c = { type = 'burst', id = 'c' }, d = { type = 'burst', id = 'c' } }");
    ResetErrorRouter();
    LoadFXTemplates();
    EXPECT_EQ(Reports(), (std::vector<std::string>{"FXE int err: fx[\"d\"].id <> c [mhl]"}));
    ResetErrorRouter();
    // A bad sound count.
    Lua("fx = { h = { type = 'burst', id = 'h' } } function length(t) return 'x' end");
    // The script's length function now answers 'x', which cannot be read as a number, so the sound
    // count of h fails to convert. The replacement goes away with the Lua machine in TearDown.
    LoadFXTemplates();
    EXPECT_EQ(Reports(), (std::vector<std::string>{"Exception brels2i: _str=x: FXBaseClass."
                                                   "CreateFromLua: script_GetVar(length(fx.h."
                                                   "sounds)) [mhl]"}));
}

// The key contains a quote and a bracket that would close the index expression if it were pasted
// in unquoted, and the function after them would set pwned to 1. Quoted, the whole key stays one
// string: pwned remains 0 and the hex field is written to the right entry.
TEST_F(FXTemplatesTest, KeysCannotBreakTheExpressions) {
    const std::string key = "x\"]..(function() pwned = 1 end)()..[\"";
    Lua("pwned = 0 fx = { [" + LuaQuote(key) + "] = { type = 'burst', id = " + LuaQuote(key) +
        " } }");
    LoadFXTemplates();
    EXPECT_EQ(script_GetVar("pwned"), "0");
    ASSERT_EQ(FXTemplates().size(), 1u);
    EXPECT_EQ(script_GetVar("fx[" + LuaQuote(key) + "].hex"), ObjToStr(FXTemplates()[0]));
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(FXTemplatesTest, CopiesShareTextureAndSoundsAndSoundsAreResolvedOnce) {
    auto* sound = Loose<TestSound>("snd");
    FXTemplates().push_back(sound);
    // The template is now in FXTemplates, which TearDown hands over to loose, so its own entry in
    // loose has to go.
    loose.pop_back();
    auto* t = Loose<TestBurst>("t");
    t->AddSound("snd");
    auto* copy = static_cast<TestBurst*>(root->SpawnEffect(t, nullptr));
    // Both hold the very same list, not equal ones. That is why the template resolved during the
    // copy's spawn can be read through t below, and why a sound needs to be looked up only once
    // for all copies.
    EXPECT_EQ(copy->Sounds(), t->Sounds());
    FXDescrStruct d;
    d.SoundTargetBRU = root;
    copy->SpawnSounds(root, &d);
    EXPECT_EQ((*t->Sounds())[0].fxTemplate, sound);
    // Under the parent, subscribed both ways.
    ASSERT_EQ(root->ChildCount(), 2);
    // Child 0 is the copy of the burst, child 1 the sound it spawned. The sound hangs under the
    // parent passed in, not under the effect that owns the list.
    TBaseRenderUnit* spawned = root->ChildAt(1);
    EXPECT_TRUE(spawned->IsClassType(TestSound::StaticClass()));
    EXPECT_EQ(static_cast<TestFX*>(spawned)->desc.SoundTargetBRU, root);
    EXPECT_TRUE(root->IsSubscriber(spawned));
    EXPECT_TRUE(spawned->IsSubscriber(root));

    // A null descriptor is reported and spawns nothing; with the sound engine off the valid
    // descriptor spawns nothing either, and without a report. The final count of 2 covers both
    // calls.
    copy->SpawnSounds(root, nullptr);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"FXBaseClass.SpawnSounds: _pdesc=nil [mhl]"}));
    SetSoundEngine(std::make_unique<TSoundGag>());
    t->SpawnSounds(root, &d);
    EXPECT_EQ(root->ChildCount(), 2);
}

TEST_F(FXTemplatesTest, LifeRatioAndTheFollowedObject) {
    // The ratio is the second argument over the first: 0.5 / 2 = 0.25, and 4 / 4 gives the full 1.
    EXPECT_FLOAT_EQ(FXBaseClass::LifeRatio(2, 0.5f), 0.25f);
    EXPECT_FLOAT_EQ(FXBaseClass::LifeRatio(4, 4), 1.0f);
    auto* fx = Add<TestBurst>("fx");
    void* p = nullptr;
    EXPECT_NE(fx->QueryInterface(IID_IFXFollowTarget, &p), S_OK);
    EXPECT_EQ(p, nullptr);
    TBaseRenderUnit* ship = Loose<TBaseRenderUnit>("ship");
    // The test releases the ship itself, so the fixture must not hold it any longer.
    loose.pop_back();
    fx->Follow(ship);
    ASSERT_EQ(fx->QueryInterface(IID_IFXFollowTarget, &p), S_OK);
    EXPECT_EQ(static_cast<IFXFollowTarget*>(p)->GetFollowedObject(), ship);
    if (ship->DiscardBRU()) ship->Release();
    // The released ship is processed by the destroy queue before the effect is asked again. The
    // effect was never told to stop following, yet it must no longer offer the interface.
    DestroyManager().Process();
    // Starts from a non-null value to show that a failed query clears the pointer and does not
    // merely leave it alone.
    p = reinterpret_cast<void*>(1);
    EXPECT_NE(fx->QueryInterface(IID_IFXFollowTarget, &p), S_OK);
    EXPECT_EQ(p, nullptr);

    // The event effects go through their interface.
    ASSERT_EQ(fx->QueryInterface(IID_IFXEventEffects, &p), S_OK);
    static_cast<IFXEventEffects*>(p)->SetEventFXAll(root, fx, nullptr);
    EXPECT_EQ(fx->EventFX1, root);
    EXPECT_EQ(fx->EventFX2, fx);
    EXPECT_EQ(fx->EventFX3, nullptr);
}

TEST_F(FXSpawnTest, BurstsAndSmokesHangUnderTheRootNamedByTheirReference) {
    auto* burst = Loose<TestBurst>("b");
    auto* smoke = Loose<TestSmoke>("s");
    TBaseRenderUnit* target = Add("target");
    // The items are an empty first one, the template's reference, the target and the target's
    // helper. What is spawned depends on the class of the template, through the table filled by
    // RegisterFXSpawnClass. The copy hangs under the engine, not under its target.
    TBaseRenderUnit* b = FXSpawn({"", ObjToStr(burst), ObjToStr(target), "gun"});
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->PParent, engine);
    EXPECT_EQ(engine->Name, "3DEngine");
    EXPECT_EQ(b->Name, ObjToHex2(b));
    EXPECT_EQ(b->Name.size(), 8u);
    EXPECT_EQ(static_cast<TestFX*>(b)->desc.BurstTargetBRU, target);
    EXPECT_EQ(static_cast<TestFX*>(b)->desc.BurstTargetHelper, "gun");
    // The hex form of the reference is read too; the helper may be missing.
    TBaseRenderUnit* s = FXSpawn({"", "$" + ObjToHex2(smoke), ObjToStr(target)});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Name, "smoke_" + ObjToHex2(s));
    EXPECT_EQ(static_cast<TestFX*>(s)->desc.SmokeTargetBRU, target);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// A filled first item is refused with a report. A particle has no registered spawn class and is
// refused silently, which is why only one report is expected for the two calls. In both cases no
// child may be left behind.
TEST_F(FXSpawnTest, RefusedListsSpawnNothing) {
    auto* burst = Loose<TestBurst>("b");
    auto* particle = Loose<TestParticle>("p");
    const int before = engine->ChildCount();
    EXPECT_EQ(FXSpawn({"burst", ObjToStr(burst), ObjToStr(root), ""}), nullptr);
    EXPECT_EQ(FXSpawn({"", ObjToStr(particle), ObjToStr(root), ""}), nullptr);
    EXPECT_EQ(engine->ChildCount(), before);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"FXSpawn: [burst][" + ObjToStr(burst) +
                                                   "] script must give hex [mhl]"}));
    // A stale target reference is reported, never used.
    ResetErrorRouter();
    TBaseRenderUnit* gone = Loose<TBaseRenderUnit>("gone");
    // The reference text must be taken while the unit is alive. The unit is then dropped from
    // loose, released and run through the destroy queue, so the text refers to nothing when
    // FXSpawn reads it.
    const std::string ref = ObjToStr(gone);
    loose.pop_back();
    gone->Release();
    DestroyManager().Process();
    EXPECT_EQ(FXSpawn({"", ObjToStr(burst), ref, ""}), nullptr);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"Invalid object reference: " + ref +
                                                   " fxdesc.BurstTargetBRU [mhl]"}));
    EXPECT_EQ(engine->ChildCount(), before);
}

TEST_F(FXSpawnTest, SoundsOnlyWithSoundOnAndShieldsUnderTheShieldedUnit) {
    auto* sound = Loose<TestSound>("snd");
    SetSoundEngine(std::make_unique<TSoundGag>());
    // With sound off the spawn stops before it reads the target, so even text that is no reference
    // causes no report.
    EXPECT_EQ(FXSpawn({"", ObjToStr(sound), "not a reference"}), nullptr);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    SetSoundEngine(std::make_unique<SoundOnEngine>());
    TBaseRenderUnit* s = FXSpawn({"", ObjToStr(sound), ObjToStr(root)});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Name, ObjToHex2(s));

    auto* shield = Loose<TestShield>("sh");
    TBaseRenderUnit* ship = Add("ship");
    TBaseRenderUnit* spawner = Add("spawner");
    // For a shield the third item is the unit that carries it and becomes its parent, while the
    // fourth only goes into the descriptor as the spawner.
    TBaseRenderUnit* u = FXSpawn({"", ObjToStr(shield), ObjToStr(ship), ObjToStr(spawner)});
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->PParent, ship);
    EXPECT_EQ(u->Name, ObjToHex2(u));
    EXPECT_EQ(static_cast<TestFX*>(u)->desc.ShieldBRUSpawner, spawner);
}

TEST_F(FXSpawnTest, TheLaserAttackerMustBeOrSitOnAShip) {
    auto* laser = Loose<TestLaser>("laser");
    TBaseRenderUnit* ship = Add("ship");
    ship->Set(bru::SHIP);
    TBaseRenderUnit* turret = Add("turret", ship);
    turret->Set(bru::TURRET);
    // The lone unit has a flag that passes the check of the attacker's type, but no ship above it,
    // so it fails on the parent ship. The rock has no flag set here and already fails on the type.
    // The turret passes because its parent is a ship.
    TBaseRenderUnit* loneGun = Add("lone");
    loneGun->Set(0x40000);
    TBaseRenderUnit* rock = Add("rock");
    TBaseRenderUnit* dest = Add("dest");
    struct Case {
        TBaseRenderUnit* attacker;
        const char* report;
    };
    for (const Case& c : {Case{ship, nullptr}, Case{turret, nullptr},
                          Case{loneGun, "FXSpawn: not fgo.GetParentShip(TObject(bru)) [mhl]"},
                          Case{rock, "FXSpawn: unknown attaker obj type [mhl]"}}) {
        SCOPED_TRACE(c.attacker->Name);
        ResetErrorRouter();
        // Five items: the laser has no end helper.
        TBaseRenderUnit* u =
            FXSpawn({"", ObjToStr(laser), ObjToStr(c.attacker), "muzzle", ObjToStr(dest)});
        if (!c.report) {
            ASSERT_NE(u, nullptr);
            EXPECT_EQ(Reports(), std::vector<std::string>{});
            auto& d = static_cast<TestFX*>(u)->desc;
            EXPECT_EQ(d.LaserFromBRU, c.attacker);
            EXPECT_EQ(d.LaserFromHelper, "muzzle");
            EXPECT_EQ(d.LaserToBRU, dest);
            EXPECT_EQ(d.LaserToHelper, "");
        } else {
            EXPECT_EQ(u, nullptr);
            EXPECT_EQ(Reports(), std::vector<std::string>{c.report});
        }
    }
}

TEST_F(FXSpawnTest, SpheresTakeSixItemsAndLeaveUniversalHelpersForARootHelper) {
    auto* sphere = Loose<TestSphere>("sphere");
    TBaseRenderUnit* plain = Add("plain");
    // Five items lack the opacity, so the sphere is refused with a report. The next call adds it
    // and succeeds; its items after the target are the radius, the colour as eight hex digits and
    // the opacity.
    EXPECT_EQ(FXSpawn({"", ObjToStr(sphere), ObjToStr(plain), "2.5", "FF00FF00"}), nullptr);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"FXSpawn:  sphere: str.Count<>8 [mhl]"}));
    ResetErrorRouter();

    TBaseRenderUnit* u = FXSpawn({"", ObjToStr(sphere), ObjToStr(plain), "2.5", "FF00FF00", "0.5"});
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->PParent, plain);
    EXPECT_EQ(u->Name.rfind("_copy_of_sphere_", 0), 0u);
    auto& d = static_cast<TestFX*>(u)->desc;
    EXPECT_FLOAT_EQ(d.SphereRadius, 2.5f);
    EXPECT_EQ(d.SphereColor, 0xFF00FF00u);
    EXPECT_FLOAT_EQ(d.SphereOpacity, 0.5f);

    TBaseRenderUnit* ship = Add("ship");
    HelperClass* h = ship->AddUHelper("spot", {4, 5, 6}, 10);
    // Transforms are run before the spawn, because the sphere's new parent is expected at the
    // place of this helper.
    root->SmartTransform(nullptr);
    TBaseRenderUnit* v = FXSpawn({"", ObjToStr(sphere), ObjToStr(h), "1", "FFFFFFFF", "1"});
    ASSERT_NE(v, nullptr);
    // A sphere aimed at such a helper does not hang under it. It gets a helper of its own,
    // "dbg_ve", in the engine's tree at the same point (4, 5, 6), and the helper it was aimed at
    // is left with one child named "null".
    ASSERT_NE(v->PParent, nullptr);
    EXPECT_TRUE(v->PParent->IsClassType(HelperClass::StaticClass()));
    EXPECT_EQ(static_cast<HelperClass*>(v->PParent)->HelperName, "dbg_ve");
    EXPECT_EQ(v->PParent->GetRoot(), engine);
    D3DXVECTOR3 at;
    v->PParent->GetPosition(at);
    EXPECT_EQ(at, (D3DXVECTOR3{4, 5, 6}));
    ASSERT_EQ(h->ChildCount(), 1);
    EXPECT_EQ(h->ChildAt(0)->Name, "null");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// Runs each case twice, once with objects and once with the matching reference texts, and compares
// parents, descriptors and reports. The third argument is a plain number for a burst, so 7 becomes
// "7", but for a laser it is the reference of the destination.
TEST_F(FXSpawnTest, ADirectedSpawnIsWhatFXSpawnMakesOfTheSameReferences) {
    auto* burst = Loose<TestBurst>("b");
    auto* laser = Loose<TestLaser>("laser");
    auto* fx = Add<TestBurst>("shooter");
    TBaseRenderUnit* ship = Add("ship");
    ship->Set(bru::SHIP);
    TBaseRenderUnit* dest = Add("dest");
    auto* plain = new TEngineObject();
    // A unit whose life has ended keeps its address but no number.
    TBaseRenderUnit* ended = Loose<TBaseRenderUnit>("ended");
    // Read before the life ends, as the unit has no number afterwards. The pointer itself stays
    // usable as an argument, and its counterpart in the text form is "0".
    const uint32_t endedRef = ended->Ref();
    ended->EndPooledLife();
    struct Case {
        const char* what;
        TBaseRenderUnit* tmpl;
        TEngineObject* target;
        int64_t third;
        std::vector<std::string> text;
    };
    for (const Case& c : {
             Case{
                 "burst at a unit", burst, ship, 7, {"", ObjToStr(burst), ObjToStr(ship), "", "7"}},
             Case{"burst at a plain object",
                  burst,
                  plain,
                  0,
                  {"", ObjToStr(burst), ObjToStr(plain), "", "0"}},
             Case{"burst at an ended unit", burst, ended, 0, {"", ObjToStr(burst), "0", "", "0"}},
             Case{"laser",
                  laser,
                  ship,
                  dest->Ref(),
                  {"", ObjToStr(laser), ObjToStr(ship), "", ObjToStr(dest)}},
         }) {
        SCOPED_TRACE(c.what);
        ResetErrorRouter();
        TBaseRenderUnit* direct = fx->SpawnDirected(c.tmpl, c.target, c.third);
        // Copied before the router is reset, so that the reports of the first spawn survive to be
        // compared with those of the second.
        const std::vector<std::string> directReports = Reports();
        ResetErrorRouter();
        TBaseRenderUnit* text = FXSpawn(c.text);
        EXPECT_EQ(directReports, Reports());
        // Two refusals count as agreement. The rest is compared only when both spawned, since
        // there are no descriptors to read otherwise.
        ASSERT_EQ(direct == nullptr, text == nullptr);
        if (!direct) continue;
        EXPECT_EQ(direct->PParent, text->PParent);
        EXPECT_EQ(direct->Name, ObjToHex2(direct));
        EXPECT_EQ(text->Name, ObjToHex2(text));
        const FXDescrStruct& a = static_cast<TestFX*>(direct)->desc;
        const FXDescrStruct& b = static_cast<TestFX*>(text)->desc;
        EXPECT_EQ(a.BurstTargetBRU, b.BurstTargetBRU);
        EXPECT_EQ(a.BurstTargetHelper, b.BurstTargetHelper);
        EXPECT_EQ(a.LaserFromBRU, b.LaserFromBRU);
        EXPECT_EQ(a.LaserToBRU, b.LaserToBRU);
        EXPECT_EQ(a.LaserFromHelper, b.LaserFromHelper);
    }
    EXPECT_EQ(ObjectRegistry::Find(endedRef), nullptr);
    // A plain engine object is not a render unit and was never put into loose, so the test frees
    // it itself.
    plain->Free();
}

// The setting is read at each spawn, so a change works at once. Here the values differ: 2 still
// spawns the burst and 1 refuses it without a report, whereas the loader drops the sounds for
// both.
TEST_F(FXSpawnTest, DirectedSpawnsFollowPoorEffects) {
    auto* burst = Loose<TestBurst>("b");
    auto* fx = Add<TestBurst>("shooter");
    TBaseRenderUnit* target = Add("target");
    GameIniTable()->SetText("poorfx", "2");
    TBaseRenderUnit* u = fx->SpawnDirected(burst, target, 7);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->PParent, engine);
    EXPECT_EQ(static_cast<TestFX*>(u)->desc.BurstTargetBRU, target);
    GameIniTable()->SetText("poorfx", "1");
    EXPECT_EQ(fx->SpawnDirected(burst, target, 7), nullptr);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}
