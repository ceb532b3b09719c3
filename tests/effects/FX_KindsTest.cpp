// The sphere, sound, glow and mesh effects, loaded from fx tables and
// spawned as the game spawns them.
#include <cmath>

#include "FXKindsFixture.h"
#include "core/Routines.h"
#include "effects/FX_Glow.h"
#include "effects/FX_Mesh.h"
#include "effects/FX_Sound.h"
#include "effects/FX_Sphere.h"
#include "platform/d3d9/D3D9Headless.h"
#include "render/RE_Helpers.h"
#include "render/RE_Lamp.h"
#include "render/RE_Multirole.h"
#include "render/RE_RenderPause.h"

namespace {

using FXKindsTest = FXKindsFixture;

// One object, so a template that loads this model gets exactly one render object, the count
// FXSphereClass.UpdateBaseParams insists on.
const char* kBall = R"(
scene "ball"
object "base"
  sphere 1 8 4
  material "glass"
end
)";

// Three objects, from which each test picks by name through the third argument of Model: 'a' and
// 'b' for the plain mesh, 'c' for the directed one.
const char* kParts = R"(
scene "parts"
object "a"
  box 1 1 1
  material "glass"
end
object "b" at 0 0 2
  box 1 1 1
  material "glass"
end
object "c"
  box 1 1 1
  material "glass"
end
)";

// The tolerance of 0.001 is below one colour step (1 / 255 = 0.0039), so a byte that comes out one
// too high or too low still fails.
void ExpectColour(const D3DCOLORVALUE& c, float r, float g, float b, float a) {
    EXPECT_NEAR(c.r, r, 1e-3f);
    EXPECT_NEAR(c.g, g, 1e-3f);
    EXPECT_NEAR(c.b, b, 1e-3f);
    EXPECT_NEAR(c.a, a, 1e-3f);
}

// D3DX matrices transform row vectors, so the translation stands in the fourth row.
void ExpectAt(const D3DXMATRIX& m, float x, float y, float z) {
    EXPECT_NEAR(m._41, x, 1e-4f);
    EXPECT_NEAR(m._42, y, 1e-4f);
    EXPECT_NEAR(m._43, z, 1e-4f);
}

// A colour source as the shield is one.
class IntensitySource : public TEngineObject, public IColorInterface {
public:
    // The cast matters: with two bases, the IColorInterface part may lie at another address than
    // the object, and a caller reading the void pointer as IColorInterface needs that part's
    // address. Other ids go to the base class.
    int32_t QueryInterface(const TGUID& iid, void** out) override {
        if (iid == IID_IColorInterface) {
            *out = static_cast<IColorInterface*>(this);
            return S_OK;
        }
        return TEngineObject::QueryInterface(iid, out);
    }
    D3DCOLORVALUE GetColor() override { return {}; }
    uint32_t GetColorDWORD() override { return 0; }
    void SetColor(const D3DCOLORVALUE&) override {}
    float GetIntensity() override { return intensity; }
    void SetIntensity(float x) override { intensity = x; }
    float intensity = 0.5f;
};

} // namespace

// ---- Sphere ---------------------------------------------------------------------------------

TEST_F(FXKindsTest, ASphereTakesColourTimesOpacityAsAmbientAndItsRadiusAsScale) {
    // The model is registered before the templates are loaded, because loading the sphere already
    // gives it the mesh's render object.
    Model("ball1", kBall);
    Lua("fx = { s = { type = 'sphere', id = 's', mesh = 'ball1', r = '40', color = '80C864',"
        "             opacity = '0.5' } }");
    LoadFXTemplates();
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    auto* s = Template<FXSphereClass>("s");
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->Is(bru::PASS1 | bru::EFFECT));
    ASSERT_EQ(s->ROCount(), 1);
    ROMaterialClass* mat = (*s->ROList)[0]->GetMaterial(0);
    // Bytes 0x80, 0xC8 and 0x64 are 128, 200 and 100; times the opacity 0.5 they give 64, 100 and
    // 50. The opacity ends up in the colour alone and the ambient alpha stays 1.
    ExpectColour(mat->GetD3DMaterial().Ambient, 64 / 255.0f, 100 / 255.0f, 50 / 255.0f, 1.0f);
    EXPECT_FLOAT_EQ(s->LocalMatrix._11, 40);
    EXPECT_FLOAT_EQ(s->LocalMatrix._22, 40);
    EXPECT_FLOAT_EQ(s->LocalMatrix._33, 40);

    // Spawned on a unit from a string list: the list's values, the template's
    // model, drawn once per render object with the device's material.
    TBaseRenderUnit* ship = Add("ship");
    // After the first string the list holds the template, the unit to hang it on, then radius,
    // colour and opacity. These last three replace the template's 40, 80C864 and 0.5.
    TBaseRenderUnit* u = FXSpawn({"", ObjToStr(s), ObjToStr(ship), "50", "FF8040", "0.25"});
    ASSERT_TRUE(u);
    EXPECT_EQ(u->PParent, ship);
    // The very same list, not a copy. The spawn therefore can't keep its own colour in the shared
    // material without changing the template, which is why the draw is checked through the
    // device's state below.
    EXPECT_EQ(u->ROList, s->ROList);
    // Two frames: the first draws with the template's scale and sets the
    // spawn's, which the second frame's transform takes.
    engine->DrawCount = 0;
    platform::d3d9::ClearCallLog();
    for (int frame = 0; frame < 2; ++frame) {
        // The transform must run before the draw in each frame, since the draw uses the matrix it
        // leaves behind.
        u->SmartTransform(nullptr);
        ASSERT_EQ(d3dd->BeginScene(), D3D_OK);
        u->RenderSelf();
        ASSERT_EQ(d3dd->EndScene(), D3D_OK);
    }
    EXPECT_EQ(engine->DrawCount, 2);
    std::vector<platform::d3d9::CallRecord> draws;
    // Each draw is put at the front, so draws[0] is the newest one, from the second frame.
    for (const auto& c : platform::d3d9::CallLog())
        if (c.draw) draws.insert(draws.begin(), c);
    ASSERT_EQ(draws.size(), 2u);
    // Each byte x 0.25 truncated, then / 255.
    ExpectColour(draws[0].draw->state.material.Ambient, 63 / 255.0f, 32 / 255.0f, 16 / 255.0f,
                 1.0f);
    // The spawn's radius of 50 in place of the template's 40; the first frame's draw would not
    // show it yet.
    EXPECT_FLOAT_EQ(draws[0].draw->state.world._11, 50);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(FXKindsTest, ASphereRefusesAMissingRenderObjectAndBadNumbers) {
    // A sphere made outside the loader has no render objects. UpdateBaseParams reports that
    // instead of reaching for a first element.
    auto* s = Loose<FXSphereClass>("bare");
    s->UpdateBaseParams();
    EXPECT_EQ(Reports(),
              std::vector<std::string>{"FXSphereClass.UpdateBaseParams: ROList.Count<>1 [mhl]"});
    // Drops the report of the first half, so that the count of one below belongs to the bad radius
    // alone.
    ResetErrorRouter();
    Model("ball2", kBall);
    Lua("fx = { q = { type = 'sphere', id = 'q', mesh = 'ball2', r = 'big', color = '10',"
        "             opacity = '1' } }");
    LoadFXTemplates();
    // One report for the whole entry: the radius 'big' is refused with its field, text and id,
    // while the short colour '10' adds no report.
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find("FXSphereClass.CreateFromLua: r: big for q"), std::string::npos)
        << Reports()[0];
}

// ---- Sound ----------------------------------------------------------------------------------

TEST_F(FXKindsTest, SoundTemplatesAddTheirSampleAndCopiesPlayItFollowingTheirTarget) {
    // The backslash is escaped twice, once for C++ and once for Lua: four in this source become
    // two in the script and one in the file name, as expected in adds[0].
    Lua("fx = { boom = { type = 'sound', id = 'boom', name = 'Sounds\\\\boom.wav', loop = 1,"
        "                priority = '3', minrange = '50', maxrange = '900' },"
        "       tick = { type = 'sound', id = 'tick', name = 'tick.wav', loop = 'x' } }");
    LoadFXTemplates();
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    ASSERT_EQ(sound->adds.size(), 2u);
    EXPECT_EQ(sound->adds[0].channel, 7);
    EXPECT_EQ(sound->adds[0].file, dataPath + "Sounds\\boom.wav");
    // The number 1 switches looping on, while the text 'x' counts as off and raises no report.
    EXPECT_TRUE(sound->adds[0].loop);
    EXPECT_EQ(sound->adds[1].file, dataPath + "tick.wav");
    EXPECT_FALSE(sound->adds[1].loop);
    auto* tick = Template<FXSoundClass>("tick");
    // The entry for "tick" gives no priority and no ranges, so these three are the defaults.
    EXPECT_EQ(tick->SoundPriority, 1);
    EXPECT_EQ(tick->MinRange, 100);
    EXPECT_EQ(tick->MaxRange, 1000);
    EXPECT_TRUE(tick->Is(bru::EFFECT | bru::High(0x40)));
    // GetPriority is another value than SoundPriority, which is exactly 1 here, and it is checked
    // as a range from 1.01 to below 2.
    EXPECT_GE(tick->GetPriority(), 1.01f);
    EXPECT_LT(tick->GetPriority(), 2.0f);

    TBaseRenderUnit* ship = Add("ship");
    FXDescrStruct d;
    d.SoundTargetBRU = ship;
    auto* u = static_cast<FXSoundClass*>(engine->SpawnEffect(Template<FXSoundClass>("boom"), &d));
    ASSERT_TRUE(u);
    ASSERT_EQ(sound->plays.size(), 1u);
    const RecordingSound::PlayCall& p = sound->plays[0];
    EXPECT_EQ(p.channel, 7);
    EXPECT_EQ(p.index, 17);
    // The copy, not the ship, owns the playing sound. The ship just supplies the position and
    // velocity.
    EXPECT_EQ(p.owner, static_cast<IEngineObject*>(u));
    EXPECT_EQ(p.priority, 3);
    EXPECT_EQ(p.maximum, 900);
    EXPECT_EQ(p.minimum, 50);
    // The copy's own address is written twice after the template's id, which keeps the names of
    // several live copies of one template apart.
    EXPECT_EQ(u->Name, engine->Name + "._copy_of_boom_" + ObjToHex(u) + "_" + ObjToHex(u));
    // The two are subscribed to each other, so either learns when the other goes. The next test
    // relies on this when the ship is freed before its sound.
    EXPECT_TRUE(u->IsSubscriber(ship));
    EXPECT_TRUE(ship->IsSubscriber(u));

    // The sound plays at its target, not where the sound unit stands; a
    // target without physics gives no velocity.
    ship->SetPosition({300, -40, 25});
    // The root goes first, to bring the ship's new position into its world matrix; the sound
    // unit's own transform then passes that position to the playing sound.
    root->SmartTransform(nullptr);
    u->SmartTransform(nullptr);
    ASSERT_EQ(sound->links.size(), 1u);
    EXPECT_EQ(sound->Link(0)->position, (D3DXVECTOR3{300, -40, 25}));
    EXPECT_EQ(sound->Link(0)->velocity, (D3DXVECTOR3{0, 0, 0}));

    // The target's physics velocity, pressed below 800.4 (3.14 for pi).
    auto* physics = new TestPhysics();
    ship->SetBPU(physics);
    struct Case {
        float speed, length;
    };
    // The expected lengths fit 800 * atan(speed / 300) / (3.14 / 2). A speed of 300 gives atan(1)
    // = 0.7854 and about 400.2, 600 gives atan(2) = 1.1071 and 564.15, and a huge speed ends near
    // 800.4 because 3.14 is a little less than pi. Zero must stay zero, though it has no direction
    // to scale.
    for (const Case& c : {Case{300, 400.25f}, Case{600, 564.15f}, Case{0, 0}, Case{1e7f, 800.4f}}) {
        SCOPED_TRACE(c.speed);
        physics->velocity = {0, c.speed, 0};
        u->SmartTransform(nullptr);
        const D3DXVECTOR3 v = sound->Link(0)->velocity;
        EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), c.length, 0.05f);
        EXPECT_NEAR(v.x, 0, 1e-3f);
        EXPECT_EQ(sound->Link(0)->position, (D3DXVECTOR3{300, -40, 25}));
    }
    // The length is pressed but the direction is kept: 3 to 4 stays 0.75 after compression.
    EXPECT_NEAR(CompressSoundVelocity({3, 4, 0}).x / CompressSoundVelocity({3, 4, 0}).y, 0.75f,
                1e-5f);
}

TEST_F(FXKindsTest, LoopedSoundsEndWithTheirTargetOneShotsWithTheirSound) {
    Lua("fx = { hum = { type = 'sound', id = 'hum', name = 'hum.wav', loop = 1 },"
        "       bang = { type = 'sound', id = 'bang', name = 'bang.wav', loop = 0 } }");
    LoadFXTemplates();
    // Leaves the target as given, null included, so that the cases without a target below can use
    // it too.
    auto spawn = [&](const char* id, TBaseRenderUnit* target) {
        FXDescrStruct d;
        d.SoundTargetBRU = target;
        return engine->SpawnEffect(TBaseRenderUnit::FindFXTemplate(id), &d);
    };
    TBaseRenderUnit* ship = Add("ship");
    TBaseRenderUnit* looped = spawn("hum", ship);
    TBaseRenderUnit* once = spawn("bang", ship);
    once->Kill(); // a one-shot ignores Kill
    EXPECT_FALSE(once->Is(bru::KILLED));
    ship->Kill();
    // Kill just marks the ship. The looped sound is checked after the frame's end because that is
    // when the ship is freed and its subscribers hear of it.
    EndFrame(); // the ship is freed
    EXPECT_TRUE(looped->Is(bru::KILLED));
    EXPECT_FALSE(once->Is(bru::KILLED));
    // The one-shot goes when its sound has ended.
    sound->Link(1)->Release();
    DestroyManager().Process();
    EXPECT_TRUE(once->Is(bru::KILLED));

    // No playing sound: a one-shot goes at once, a looped sound stays.
    sound->answer = false;
    // With no sound to wait for, a one-shot would never be told to end, so it is killed during its
    // spawn. A looped one ends with its target or by Kill and may stay.
    EXPECT_TRUE(spawn("bang", nullptr)->Is(bru::KILLED));
    EXPECT_FALSE(spawn("hum", nullptr)->Is(bru::KILLED));

    // Sound off: no copy, and FXSpawn makes none.
    sound->on = false;
    // Taken before the two attempts, so the comparison afterwards shows that no play was even
    // requested.
    const size_t plays = sound->plays.size();
    EXPECT_EQ(spawn("hum", nullptr), nullptr);
    EXPECT_EQ(FXSpawn({"", ObjToStr(TBaseRenderUnit::FindFXTemplate("hum")), "0"}), nullptr);
    EXPECT_EQ(sound->plays.size(), plays);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// ---- Mesh and the sounds it carries ---------------------------------------------------------

TEST_F(FXKindsTest, AMeshEntryWithoutAMeshNameIsRefused) {
    Lua("fx = { m1 = { type = 'mesh', id = 'm1', LifeTime = '1', meshname = '' } }");
    LoadFXTemplates();
    EXPECT_EQ(Reports(), std::vector<std::string>{"fx[\"m1\"].meshname = \"\" [mhl]"});
    // The entry is reported but not dropped: the template exists under its id and has no mesh
    // children.
    ASSERT_TRUE(Template<FXMeshClass>("m1"));
    EXPECT_EQ(Template<FXMeshClass>("m1")->ChildCount(), 0);
}

TEST_F(FXKindsTest, AMeshFollowsItsHelperForItsLifetimeAndCarriesItsSounds) {
    Model("parts1", kParts, "'a', 'b'");
    Lua("fx = { m = { type = 'mesh', id = 'm', LifeTime = '2', meshname = 'parts1',"
        "             sounds = { { id = 'hum' } } },"
        "       hum = { type = 'sound', id = 'hum', name = 'hum.wav', loop = 1 } }");
    // The mesh names "hum", which stands after it in the table, and loading still reports nothing.
    LoadFXTemplates();
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    auto* m = Template<FXMeshClass>("m");
    ASSERT_TRUE(m);
    EXPECT_EQ(ChildNames(m), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(m->ChildAt(0)->IsClassType(MultiroleBRUClass::StaticClass()));
    EXPECT_TRUE(m->ChildAt(1)->Is(bru::VISIBLE));
    EXPECT_FLOAT_EQ(m->MeshLifeTime, 2);

    TBaseRenderUnit* ship = Add("ship");
    ship->SetPosition({10, 0, 0});
    ship->AddHelper("nozzle", {0, 0, 5});
    root->SmartTransform(nullptr);
    // The fourth string names the helper to follow. The ship at (10, 0, 0) and the helper's offset
    // (0, 0, 5) give the place (10, 0, 5).
    auto* u = static_cast<FXMeshClass*>(FXSpawn({"", ObjToStr(m), ObjToStr(ship), "nozzle"}));
    ASSERT_TRUE(u);
    // Unlike the sphere, the mesh is not hung under the ship. It stays under the engine and copies
    // the helper's place, so moving the ship reaches it through its own update.
    EXPECT_EQ(u->PParent, engine);
    ExpectAt(u->WorldMatrix, 10, 0, 5);
    EXPECT_EQ(ChildNames(u).size(), 2u);
    // The sound spawned under the root plays at the mesh's follow position.
    ASSERT_EQ(sound->plays.size(), 1u);
    // A tick of zero uses up none of the two seconds of life.
    u->Tick(0);
    engine->SmartTransform(nullptr);
    EXPECT_EQ(sound->Link(0)->position, D3DXVECTOR3(10, 0, 5));

    ship->SetPosition({20, 0, 0});
    root->SmartTransform(nullptr);
    // The pause is simulated by a replaced source. It is put back right after the tick, or the
    // ticks that follow would not age the mesh either.
    RenderPauseSource() = [] { return true; };
    u->Tick(5000); // paused: no ageing
    RenderPauseSource() = nullptr;
    ExpectAt(u->WorldMatrix, 20, 0, 5);
    EXPECT_FALSE(u->Is(bru::KILLED));
    // LifeTime is in seconds and ticks are in milliseconds: 1500 leaves 0.5 of the 2 seconds, and
    // another 600 makes 2.1 and kills it. Had the paused 5000 counted, the mesh would be dead
    // already.
    u->Tick(1500);
    EXPECT_FALSE(u->Is(bru::KILLED));
    u->Tick(600);
    EXPECT_TRUE(u->Is(bru::KILLED));
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(FXKindsTest, ADirectedMeshAimsAtThePlayersCursorWhateverItsDestination) {
    Model("parts2", kParts, "'c'");
    Lua("fx = { d = { type = 'directed_mesh', id = 'd', LifeTime = '5', meshname = 'parts2' } }");
    LoadFXTemplates();
    auto* t = Template<FXDirectedMeshClass>("d");
    ASSERT_TRUE(t);
    TBaseRenderUnit* ship = Add("ship");
    ship->SetPosition({10, 0, 0});
    ship->AddHelper("gun", {0, 0, 5});
    TBaseRenderUnit* cursor = Add("cursor");
    cursor->SetPosition({10, 10, 5});
    TBaseRenderUnit* elsewhere = Add("elsewhere");
    elsewhere->SetPosition({-50, 0, 0});
    root->SmartTransform(nullptr);
    // The global objects may already hold a player, so one is made just when the lookup finds
    // none. The node below then puts the cursor unit under it by the name "cursor".
    TBaseGameObject* player = FindByPathOrNil("player");
    if (!player) player = new TBaseGameObjectList("player", GlobalObjects());
    new SceneNode("cursor", player, cursor);

    auto* u = static_cast<FXDirectedMeshClass*>(
        FXSpawn({"", ObjToStr(t), ObjToStr(ship), "gun", ObjToStr(elsewhere)}));
    ASSERT_TRUE(u);
    ExpectAt(u->WorldMatrix, 10, 0, 5);
    // Row 1 is the direction to the cursor, (0, 1, 0), not to "elsewhere".
    EXPECT_NEAR(u->WorldMatrix._11, 0, 1e-5f);
    EXPECT_NEAR(u->WorldMatrix._12, 1, 1e-5f);
    EXPECT_NEAR(u->WorldMatrix._13, 0, 1e-5f);

    // Frozen: placed twice at the spawn, then it keeps its aim.
    FXDescrStruct d;
    d.MeshTargetBRU = ship;
    d.MeshTargetHelper = "gun";
    d.MeshDestBRU = elsewhere;
    // The flag is what makes the copy frozen, and the string list used for the first spawn has no
    // such entry.
    d.MeshDestFlag = 1;
    auto* frozen = static_cast<FXDirectedMeshClass*>(engine->SpawnEffect(t, &d));
    EXPECT_TRUE(frozen->Frozen);
    cursor->SetPosition({10, 0, 50});
    root->SmartTransform(nullptr);
    // The cursor now stands straight along z from the gun, (0, 0, 45) away. The same call turns
    // the live mesh to (0, 0, 1) and leaves the frozen one at (0, 1, 0).
    frozen->UpdatePlacement();
    u->UpdatePlacement();
    EXPECT_NEAR(frozen->WorldMatrix._12, 1, 1e-5f);
    EXPECT_NEAR(u->WorldMatrix._13, 1, 1e-5f);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// ---- Glow -----------------------------------------------------------------------------------

TEST_F(FXKindsTest, AGlowFollowsItsTargetWithItsSourcesIntensity) {
    Lua("fx = { g = { type = 'glow', id = 'g', size = '12', color = 'FF336699', texture = '' } }");
    LoadFXTemplates();
    EXPECT_EQ(Reports(), std::vector<std::string>{});
    auto* g = Template<FXGlowClass>("g");
    ASSERT_TRUE(g && g->Lamp);
    EXPECT_EQ(g->Lamp->Name, "glowlamp");
    EXPECT_EQ(g->Lamp->PParent, g);
    EXPECT_TRUE(g->Lamp->Is(lamp::STATIC));
    EXPECT_EQ(g->Lamp->GetColor(), 0xFF336699u);
    EXPECT_EQ(g->Color, 0xFF336699u);

    TBaseRenderUnit* target = Add("target");
    target->SetPosition({1, 2, 3});
    root->SmartTransform(nullptr);
    auto* source = new IntensitySource();
    FXDescrStruct d;
    d.GlowTargetBRU = target;
    d.GlowColorSource = source;
    auto* u = static_cast<FXGlowClass*>(engine->SpawnEffect(g, &d));
    ASSERT_TRUE(u && u->Lamp);
    // Every copy needs a lamp of its own; with the template's lamp, the place and intensity of one
    // glow would show on the others.
    EXPECT_NE(u->Lamp, g->Lamp);
    EXPECT_EQ(u->Lamp->PParent, u);
    // Drawing does the following: this one call takes over the target's place, moves the lamp
    // there and hands it the source's intensity of 0.5.
    u->RenderSelf();
    ExpectAt(u->LocalMatrix, 1, 2, 3);
    ExpectAt(u->Lamp->WorldMatrix, 1, 2, 3);
    EXPECT_FLOAT_EQ(u->Lamp->GetIntensity(), 0.5f);

    // The source goes: the intensity stays as it was set last.
    source->Release();
    // The glow clears its pointer when the source is destroyed, which Process completes. A pointer
    // kept longer would be read by the next draw.
    DestroyManager().Process();
    EXPECT_EQ(u->ColorSource, nullptr);
    // A value the source never had. If the draw still wrote an intensity, the 1 would not survive
    // it.
    u->Lamp->SetIntensity(1);
    u->RenderSelf();
    EXPECT_FLOAT_EQ(u->Lamp->GetIntensity(), 1);
    // The target goes: the glow is killed.
    target->Kill();
    EndFrame();
    EXPECT_TRUE(u->Is(bru::KILLED));
}

TEST_F(FXKindsTest, APoorGlowHasNoLampAndDrawsNothing) {
    // Must be set before loading, because the template's lamp is already killed when the loader
    // returns.
    GameIniTable()->SetText("poorfx", "1");
    Lua("fx = { g = { type = 'glow', id = 'g', size = '12', color = 'FF336699', texture = '' } }");
    LoadFXTemplates();
    auto* g = Template<FXGlowClass>("g");
    ASSERT_TRUE(g && g->Lamp);
    EXPECT_TRUE(g->Lamp->Is(bru::KILLED));
    // The killed lamp is discarded and freed with the template's frame clean-up.
    g->CleanAndRemoveZeroElementsFromChildsBRUList();
    DestroyManager().Process();
    EXPECT_EQ(g->Lamp, nullptr);
    TBaseRenderUnit* target = Add("target");
    FXDescrStruct d;
    d.GlowTargetBRU = target;
    auto* u = static_cast<FXGlowClass*>(engine->SpawnEffect(g, &d));
    ASSERT_TRUE(u);
    EXPECT_EQ(u->Lamp, nullptr);
    // There is no follow position although the target is given, and drawing has to cope with the
    // missing lamp without a report.
    EXPECT_EQ(u->GetFollowPosition(), nullptr);
    u->RenderSelf();
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}
