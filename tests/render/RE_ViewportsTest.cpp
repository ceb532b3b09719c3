// Interface 3-D viewports on the headless device: the viewport tree's draw
// in the call log, morph-animated objects (their load from models, mesh
// table and cinematics, their clock, pause and loop along the link, their
// draw), and the head, item and ship viewers.
#include <algorithm>

#include "DeviceFixture.h"
#include "EventStandIn.h"
#include "GlowStandIn.h"
#include "JetStandIn.h"
#include "MeshTableFixture.h"
#include "SpriteMaterials.h"
#include "TestCamera.h"
#include "core/BaseGameObject.h"
#include "core/GameIniTable.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Paths.h"
#include "platform/win/Files.h"
#include "render/CM_ModelText.h"
#include "render/CM_Parser.h"
#include "render/RE_Engine.h"
#include "render/RE_FrameCounter.h"
#include "render/RE_Lights.h"
#include "render/RE_MorphedAnimatedObj.h"
#include "render/RE_Morpher.h"
#include "render/RE_Multirole.h"
#include "render/RE_Nozzles.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "render/RE_Rotator.h"
#include "render/RE_Scene.h"
#include "render/RE_Shaders.h"
#include "render/RE_Ship.h"
#include "render/RE_TextureManager.h"
#include "render/RE_UpdaterManager.h"
#include "render/RE_Video.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"
#include "support/TestVideo.h"

using namespace platform::d3d9;

namespace {

using CountingEvent = EventStandIn<IGameEvent>;

// Answers 0 for anything that is not a table, so asking the length of an absent list in a mesh
// entry gives 0, where a bare # on nil would raise a Lua error.
const char* kLength = "function length(t) if type(t) ~= 'table' then return 0 end return #t end";

// A head: the morphed base with a target, a second part, two eyes, a headset
// and a helmet accessory, and a background.
const char* kHead = R"(
scene "head" colour 0xFF102030
object "base"
  vertex 0 0 0  0 0 1  0 0
  vertex 1 0 0  0 0 1  1 0
  vertex 0 1 0  0 0 1  0 1
  indices 0 1 2
  material "steel"
end
object "smile"
  vertex 0 0 2  0 0 1  0 0
  vertex 1 0 0  0 0 1  0 0
  vertex 0 1 0  0 0 1  0 0
end
object "base2"
  vertex 0 0 0  0 0 1  0 0
  vertex 2 0 0  0 0 1  1 0
  vertex 0 2 0  0 0 1  0 1
  vertex 1 1 0  0 0 1  1 1
  indices 0 1 2 1 3 2
  material "steel"
end
object "eye1" at 1 2 3
  box 0.1 0.1 0.1
  material "steel"
end
object "eye2"
  box 0.1 0.1 0.1
  material "steel"
end
object "Headset_mic" at 4 0 0
  box 0.2 0.2 0.2
  material "glass"
end
object "helmet_a" at 0 0 5
  box 1 1 1
  material "glass"
end
object "background"
  box 10 10 0.1
  material "steel"
end
)";

// The head's animation: a morph track of three keys over one second (with
// the base shape's own track), a track for "eye2" but none for "eye1".
const char* kHeadAnim = R"(
root "Scene Root"
track "smile" frames 0 30
  key weight 0
  key weight 100
  key weight 50
end
track "eye2" frames 0 30
  key
end
track "base" frames 0 30
  key
  key
  key
end
)";

// The object is called "base" like a head's own, so the accessory unit built from this model also
// appears under the name "base"; the load test looks it up that way.
const char* kHelmet = R"(
object "base"
  box 1 1 1
  material "glass"
end
)";

// The items' scene: its colour and background, the items' animation.
const char* kItemsScene = R"(
scene "items" colour 0xFF405060
object "background"
  box 10 10 0.1
  material "steel"
end
root "Scene Root"
track "smile" frames 0 60
  key weight 0
  key weight 100
end
)";

// A render camera whose interface viewers can place it.
class ViewerCamera : public TestCamera, public IViewerCamera {
public:
    // The viewer interface is matched first and everything else goes to TestCamera. The cast
    // matters: with two base classes the IViewerCamera part lies at its own address, and a plain
    // `this` stored through void** would give callers the wrong vtable.
    int32_t QueryInterface(const TGUID& iid, void** out) override {
        if (iid == IID_IViewerCamera) {
            *out = static_cast<IViewerCamera*>(this);
            return S_OK;
        }
        return TestCamera::QueryInterface(iid, out);
    }
    // Collects the bits of successive calls, so a test sees their union: clearing 1 and then 8
    // leaves 9, the same as one call with 9.
    void ClearViewerFlags(uint64_t flags) override { cleared |= flags; }
    // Overwrites the last placement; a test that places the viewer twice reads the second
    // position.
    void PlaceViewer(const D3DXVECTOR3& p, const D3DXVECTOR3& t) override {
        pos = p;
        target = t;
    }
    uint64_t cleared = 0;
};

// A unit that marks its draw in the call log with a fog-colour state.
class Marker : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(Marker)
public:
    // Fog colour is state 34 in Direct3D 9, so a marker with id 2 shows in the log as
    // "SetRenderState(34, 2)", and the order of these entries is the order in which the units were
    // drawn.
    void RenderSelf() override { DeviceSetRenderState(D3DRS_FOGCOLOR, id); }
    uint32_t id = 0;
};
ZORV_DEFINE_CLASS(Marker, TBaseRenderUnit)

class ViewportTest : public DeviceFixture {
protected:
    // Files, data path, Lua tables and the viewport camera are all in place before the engine and
    // the units are made, because a unit's Load finds its model through the mesh table and the
    // data path. A step added here that loads something must come after those it reads from.
    void SetUp() override {
        DeviceFixture::SetUp();
        MakeDevice();
        data = dir.Path() + "data/";
        platform::ForceDirectories(data + "Textures/general");
        platform::ForceDirectories(data + "models");
        platform::ForceDirectories(data + "cinematics");
        SetDataPath(data);
        // Four pixels of one grey for a 2 by 2 image; the vector's length has to equal width times
        // height.
        testsupport::WriteFile(data + "Textures/general/checker.bmp",
                               testsupport::MakeBmp(2, 2, std::vector<uint32_t>(4, 0xFF808080)));
        LUA_Init();
        Lua(kLength);
        Lua(kSpriteMaterials);
        const std::string models = LuaQuote(data + "models");
        // Each key is what a test passes to Load or to a viewer call, and name and path together
        // lead to the model files. An accessory such as "helmet_a" needs its own entry here
        // because it is built from a separate model.
        Lua("mesh = { head = { name = 'head', path = " + models +
            " }, helmet_a = { name = 'helmet_a', path = " + models +
            " }, items_scene = { name = 'items_scene', path = " + models +
            " }, gem = { name = 'gem', path = " + models + " } }");
        Model("head.cm", kHead);
        Model("head.cma", kHeadAnim);
        Model("helmet_a.cm", kHelmet);
        // The items' scene is one .cm holding both objects and tracks, whereas the head keeps its
        // tracks in a separate .cma.
        Model("items_scene.cm", kItemsScene);
        // The gem reuses the head's description, background and scene colour included. That lets
        // the item test tell whether those came from the gem's own model or from the items' scene.
        Model("gem.cm", kHead);
        CreateShadersManager(d3dd.Get());
        GameRenderCamera() = &camera;
        CreateEngine();
        engine = Engine();
        engine->CreateDrawObjects();
        // Units are listed for drawing only with an environment present; with 0 here the markers
        // and their fog-colour states would be absent from the call log.
        engine->HasEnvironmentFlag = 1;
        D3DVIEWPORT9 vp{10, 20, 300, 200, 0, 1};
        // The index ties the rectangle and the camera together: roots made with it draw into 10,
        // 20, 300 x 200 and have `camera` as their viewport camera.
        index = engine->GetViewports()->AddViewport(&vp, &camera);
        CreateGlobalObjects();
        ini = new tGameIniTable("ini", GlobalObjects());
        // The game's mesh table as the tree holds it: the helmet's entry.
        new TBaseGameObjectList("helmet_a", new TBaseGameObjectList("mesh", GlobalObjects()));
        // The reports and device calls of the set-up itself are dropped, so that tests can compare
        // the complete lists.
        ResetErrorRouter();
        ClearCallLog();
    }
    // Units go before what they refer to: the roots first, then the engine, then the units waiting
    // for destruction, and after them the model trees, shaders and textures. The Lua machine and
    // the data path follow, and the device fixture comes last.
    void TearDown() override {
        for (MultiroleBRUClass* r : roots)
            if (r->DiscardBRU()) r->Release();
        engine->Free();
        DestroyManager().Process();
        // Names are compared exactly with the loaded trees. A model that the test did not load has
        // no entry and is passed over, so the list can name more than one test uses. A test that
        // loads another model should add it here, or its tree stays for the next test.
        for (const char* m :
             {"head.cm", "head.cma", "helmet_a", "items_scene.cm", "gem.cm", "gem.cma"})
            for (const auto& e : CMTreeManager().Entries())
                if (e->fileName == data + "models/" + m) {
                    // The loop is left right after the release, since releasing a tree may change
                    // the list being walked. The name passed is the entry's own, so `e` must not
                    // be used afterwards.
                    CMTreeManager().ReleaseCMTree(e->fileName);
                    break;
                }
        ini->SetText("poorfx", "0");
        // The camera test installs a lambda that refers to its local variables; left in place it
        // would outlive them.
        CameraAdapterFactory() = nullptr;
        // The global points at a member of this fixture, which ends with the test.
        GameRenderCamera() = nullptr;
        ResetShadersManagerForTests();
        ResetTextureManagerForTests();
        LUA_Done();
        SetDataPath("");
        DeviceFixture::TearDown();
    }
    void Lua(const std::string& code) { LuaMachine()->RunCommand(code); }
    // A failed ASSERT_TRUE leaves just this helper, not its caller: the test is marked as failed
    // with the parser's message, no file is written, and the caller goes on.
    void Model(const std::string& file, const char* text) {
        std::string bytes, error;
        ASSERT_TRUE(CMBuildFromDescription(text, bytes, error)) << error;
        testsupport::WriteFile(data + "models/" + file, bytes);
    }
    // A viewport root as the interface's viewport list makes it.
    MultiroleBRUClass* Root(uint64_t options = 0) {
        auto* r = TBaseRenderUnit::New<MultiroleBRUClass>(engine);
        roots.push_back(r);
        PrepareViewportBRU(r, index, options);
        return r;
    }
    // There is no AddChild here, unlike in AddMarker; after Load the head is found in its parent's
    // child list.
    TMorphedAnimatedObjClass* Morph(TBaseRenderUnit* parent) {
        return TBaseRenderUnit::New<TMorphedAnimatedObjClass>(parent);
    }
    // Looks through direct children and returns the first with that name, skipping empty slots,
    // which a child list can hold after removals. Null means either that no child has the name or
    // that the one found is not a MultiroleBRUClass.
    static MultiroleBRUClass* Child(TBaseRenderUnit* u, const std::string& name) {
        for (int i = 0; i < u->ChildCount(); ++i)
            if (u->ChildAt(i) && u->ChildAt(i)->Name == name)
                return dynamic_cast<MultiroleBRUClass*>(u->ChildAt(i));
        return nullptr;
    }

    testsupport::ScratchDir dir;
    std::string data;
    ViewerCamera camera;
    TEngineClass* engine = nullptr;
    tGameIniTable* ini = nullptr;
    int index = 0;
    std::vector<MultiroleBRUClass*> roots;
};

// The pass decides when the marker is drawn, and the id what it writes to the log. AddChild puts
// it under the parent, so it is drawn and discarded with that tree.
Marker* AddMarker(TBaseRenderUnit* parent, uint32_t id, uint64_t pass) {
    Marker* m = TBaseRenderUnit::New<Marker>(parent);
    m->id = id;
    m->Set(pass);
    parent->AddChild(m);
    return m;
}

} // namespace

TEST_F(ViewportTest, AViewportTreeDrawsIntoItsRectangleOnLayerTwo) {
    MultiroleBRUClass* root = Root();
    EXPECT_EQ(root->Flags, bru::VIEWPORTROOT | bru::MULTIROLE);
    EXPECT_EQ(root->GetViewportIndex(), index);
    EXPECT_EQ(root->GetPriority(), 1000000.0f);
    root->SetAmbient(0x00112233);
    // Added first but in pass 1, this marker is logged last: the expected order is 2, 3, 1, with
    // pass 2 drawn before pass 1 and, within pass 2, a parent before its child.
    AddMarker(root, 1, bru::PASS1);
    Marker* two = AddMarker(root, 2, bru::PASS2);
    Marker* deep = AddMarker(two, 3, bru::PASS2);
    EXPECT_EQ(deep->GetLayer(), 0); // the tree takes layer 2 when drawn
    ClearCallLog();
    RenderViewportBRU(root);
    EXPECT_EQ(deep->GetLayer(), 2);
    // The log shows a frame around the markers: the viewport's rectangle, one clear for colour
    // (flag 1) and one for depth (flag 2), then the ambient colour, which is state 139. After the
    // markers the ambient goes back to 0 and the rectangle to the whole 800 x 600 target, so later
    // drawing is not confined to the viewport.
    EXPECT_EQ(CallsOf({"SetViewport", "Clear", "SetRenderState"}),
              (std::vector<std::string>{"SetViewport(10, 20, 300, 200, 0, 1)",
                                        "Clear(0, 0x1, 0x0, 1, 0)", "Clear(0, 0x2, 0x0, 1, 0)",
                                        "SetRenderState(139, " + std::to_string(0x112233) + ")",
                                        "SetRenderState(34, 2)", "SetRenderState(34, 3)",
                                        "SetRenderState(34, 1)", "SetRenderState(139, 0)",
                                        "SetViewport(0, 0, 800, 600, 0, 1)"}));
    EXPECT_TRUE(engine->GetRenderList().empty());

    // A viewer that draws over the interface clears only the depth; without
    // an environment nothing is listed.
    MultiroleBRUClass* over = Root(bru::OPT_NOCLEAR);
    AddMarker(over, 4, bru::PASS2);
    engine->HasEnvironmentFlag = 0;
    ClearCallLog();
    RenderViewportBRU(over);
    // No entry with state 34 appears, so marker 4 was not drawn. The two zeros for state 139 are
    // the unset ambient of this root and the reset after it.
    EXPECT_EQ(CallsOf({"Clear", "SetRenderState"}),
              (std::vector<std::string>{"Clear(0, 0x2, 0x0, 1, 0)", "SetRenderState(139, 0)",
                                        "SetRenderState(139, 0)"}));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ViewportTest, AHeadLoadsItsMorphObjectEyesAccessoriesAndBackground) {
    // Without a viewport holder above, the load stops at the holder.
    TMorphedAnimatedObjClass* lone = Morph(engine);
    EXPECT_EQ(lone->Name, "MorphedAnimatedObj");
    EXPECT_TRUE(lone->Is(bru::PASS2 | bru::High(0x10000020)));
    // The unit is a client of the morph updater from its creation, before a Load, and so even when
    // the load fails.
    EXPECT_TRUE(UpdaterManager().Morphed->IsClient(lone));
    lone->Load("head", "lone", 0, false, "base", "");
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{"TMorphedAnimatedObjClass.Load: VPCH not found [mhl]"}));
    ResetErrorRouter();

    MultiroleBRUClass* root = Root();
    TMorphedAnimatedObjClass* head = Morph(root);
    head->Load("head", "talker", 0, true, "base", "");
    // The streamed Reports()[0] is evaluated only when the check fails, that is when there is at
    // least one report. On success the empty list is not indexed, so the same pattern is sound
    // throughout these tests.
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
    EXPECT_EQ(head->Name, "talker");
    EXPECT_EQ(root->ChildAt(0), head);
    // One render object although the model has several: "smile" serves as a morph target, "base2"
    // belongs to the second part, and eyes, accessories and background become units of their own.
    ASSERT_EQ(head->ROCount(), 1);
    EXPECT_TRUE((*head->ROList)[0]->HasFlag(RO_MORPHRESULT));
    EXPECT_EQ(head->GetModel(), CMTreeManager().GetCMTree(data + "models/head.cm"));
    // Two trees are kept apart: the model supplies the geometry, and CMTree is the animation that
    // drives the keys. Here they come from head.cm and head.cma.
    EXPECT_EQ(head->CMTree, CMTreeManager().GetCMTree(data + "models/head.cma"));
    // The tracks run from frame 0 to 30, and 30 frames make one second.
    EXPECT_FLOAT_EQ(head->Duration, 1.0f);
    EXPECT_EQ(root->Ambient, 0xFF102030u); // the model's scene colour

    // The eye without a track carries option 4; the other does not.
    MultiroleBRUClass* eye1 = Child(head, "eye1");
    MultiroleBRUClass* eye2 = Child(head, "eye2");
    ASSERT_TRUE(eye1 && eye2);
    EXPECT_TRUE(eye1->Is2(0x4));
    EXPECT_FALSE(eye2->Is2(0x4));
    EXPECT_TRUE(eye1->Is2(0x400) && eye1->Is(bru::VISIBLE));
    EXPECT_EQ(MatrixGetTranslation(eye1->GetLocalMatrix()), D3DXVECTOR3(1, 2, 3));
    // The headset at the unit's origin; the helmet is its own model's "base"
    // at the helmet object's place, with options 4 and 1024.
    MultiroleBRUClass* headset = Child(head, "Headset_mic");
    ASSERT_NE(headset, nullptr);
    // The model places this object at 4, 0, 0, and the load does not carry that offset over; the
    // helmet below does keep its place.
    EXPECT_EQ(MatrixGetTranslation(headset->GetLocalMatrix()), D3DXVECTOR3(0, 0, 0));
    MultiroleBRUClass* helmet = Child(head, "base");
    ASSERT_NE(helmet, nullptr);
    EXPECT_TRUE(helmet->Is2(0x404));
    EXPECT_EQ(MatrixGetTranslation(helmet->GetLocalMatrix()), D3DXVECTOR3(0, 0, 5));
    // The model's own background goes to the parent.
    MultiroleBRUClass* background = Child(root, "background");
    ASSERT_NE(background, nullptr);
    EXPECT_TRUE(background->Is2(0x400));
}

TEST_F(ViewportTest, ACinematicsVideoTakesTheModelsPlace) {
    // The file name is the mesh name with .avi in the cinematics folder. It has to exist before
    // Load, which chooses between video and model.
    ASSERT_TRUE(testsupport::MakeSolidColourAvi(data + "cinematics/head.avi", 16, 16, 10,
                                                std::vector<uint32_t>(10, 0x00FF00)));
    MultiroleBRUClass* root = Root();
    TMorphedAnimatedObjClass* head = Morph(root);
    head->Load("head", "talker", 0, true, "base", "");
    ASSERT_NE(head->GetVideo(), nullptr);
    EXPECT_EQ(head->GetVideoRenderer(), static_cast<IBrelVideoRenderer*>(head->GetVideo()));
    EXPECT_EQ(head->GetVideo()->FileName(), data + "cinematics/head.avi");
    EXPECT_EQ(head->GetVideo()->MediaState(), platform::video::State_Stopped);
    // With a video the unit has no render object, no eyes and no accessories, and the root has the
    // head as its single child, so no background was added either.
    EXPECT_EQ(head->ROCount(), 0);
    EXPECT_EQ(head->ChildCount(), 0);
    EXPECT_EQ(root->ChildCount(), 1);
    EXPECT_TRUE(Reports().empty()) << Reports()[0];

    // Looping and visibility reach the video.
    head->SetLooped(true);
    EXPECT_TRUE(head->GetVideo()->Looping());
    head->SetVisible(true); // playing: the video is a client of the updater
    EXPECT_TRUE(UpdaterManager().IsClient(head->GetVideo()));
    head->SetVisible(false);
    EXPECT_FALSE(UpdaterManager().IsClient(head->GetVideo()));
    EXPECT_EQ(head->GetVideo()->MediaState(), platform::video::State_Running); // read at the stop

    // The viewport's end-of-video event goes to the first video unit.
    auto* event = new CountingEvent();
    // This root has no video unit below it, so the event is not attached to anything. The single
    // firing counted below comes from the second call.
    SetVideoEndEvent(Root(), event); // a tree without video: nothing
    SetVideoEndEvent(root, event);
    // The end is fired by hand, so the test does not wait for playback.
    head->GetVideo()->FireOnEnd();
    EXPECT_EQ(event->fired, 1);
    event->Free();
}

TEST_F(ViewportTest, TheClockStopsOnTheLastKeyOrLoopsAndPausesPassOneWay) {
    MultiroleBRUClass* root = Root();
    TMorphedAnimatedObjClass* head = Morph(root);
    head->Load("head", "talker", 0, false, "base", "");
    head->Play(0);
    // Ticks are in milliseconds. With a duration of one second, 500 gives phase 0.5 and key 1, the
    // middle one of three.
    head->Tick(500);
    EXPECT_FLOAT_EQ(head->Phase, 0.5f);
    EXPECT_EQ(head->CurrentKey, 1);
    // The clock would reach 1.1 seconds. Without looping the phase is held at 1, PLAYING is
    // cleared and the key stays at index 2, so a head that has finished keeps its last expression.
    head->Tick(600);
    EXPECT_FALSE(head->AnimFlags & anim::PLAYING);
    EXPECT_FLOAT_EQ(head->Phase, 1.0f);
    EXPECT_EQ(head->CurrentKey, 2); // the last key stays
    head->Tick(1000);
    EXPECT_EQ(head->CurrentKey, 2);

    head->Play(0.9f);
    head->SetLooped(true);
    // 0.9 and 0.2 seconds pass the end by 0.1. A looping unit starts again at exactly 0; the extra
    // 0.1 is not carried into the next round.
    head->Tick(200);
    EXPECT_TRUE(head->AnimFlags & anim::PLAYING);
    EXPECT_EQ(head->Time, 0.0f);
    EXPECT_EQ(head->CurrentKey, 0);

    // A copy keeps the flags, phase, key and duration; its clock starts at 0.
    head->Time = 0.5f;
    // CreateCopy returns a base type, hence the cast. The copy is put under the root by the test,
    // so it is discarded together with that tree.
    auto* copy = dynamic_cast<TMorphedAnimatedObjClass*>(head->CreateCopy(head->ClassType(), root));
    ASSERT_NE(copy, nullptr);
    root->AddChild(copy);
    EXPECT_EQ(copy->AnimFlags, head->AnimFlags);
    EXPECT_EQ(copy->CurrentKey, head->CurrentKey);
    EXPECT_EQ(copy->Duration, head->Duration);
    EXPECT_EQ(copy->Time, 0.0f);

    // No duration: phase 0.
    TMorphedAnimatedObjClass* still = Morph(root);
    still->Play(0.5f);
    still->Tick(10);
    EXPECT_EQ(still->Phase, 0.0f);

    // Pausing the second part pauses the first, not the reverse; a visible
    // unit clears the bit on its next tick.
    TMorphedAnimatedObjClass* second = Morph(root);
    // The link runs from the second part to the first, as AddHead makes it, and a pause follows it
    // in that direction.
    second->SetLinkedUnit(head);
    head->SetPaused(true);
    EXPECT_FALSE(second->AnimFlags & anim::PAUSED);
    head->SetPaused(false);
    second->SetPaused(true);
    EXPECT_TRUE(head->AnimFlags & anim::PAUSED);
    EXPECT_TRUE(second->AnimFlags & anim::PAUSED);
    head->SetPaused(false);
    // The qualified name calls the base class's version, so visibility changes without whatever
    // the morph class adds to SetVisible, such as its handling of playback.
    second->TBaseRenderUnit::SetVisible(false);
    head->Time = 0.25f;
    head->Tick(100); // a visible unit clears its own bit
    EXPECT_FALSE(head->AnimFlags & anim::PAUSED);
    EXPECT_TRUE(second->AnimFlags & anim::PAUSED);
    second->Tick(100); // invisible: stays paused, its time holds
    EXPECT_TRUE(second->AnimFlags & anim::PAUSED);

    // The link goes when the linked unit does.
    head->Kill();
    root->CleanAndRemoveZeroElementsFromChildsBRUList();
    DestroyManager().Process();
    EXPECT_EQ(second->GetLinkedUnit(), nullptr);
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

TEST_F(ViewportTest, TheMorphFrameFollowsTheKeyUnlessPausedOrPoor) {
    MultiroleBRUClass* root = Root();
    TMorphedAnimatedObjClass* head = Morph(root);
    head->Load("head", "talker", 0, false, "base", "");
    TRenderObject* ro = (*head->ROList)[0];
    VertexStreamDataClass* result = nullptr;
    // The morpher writes its blended vertices to this stream. The test reads them back from there,
    // so it sees the shape that is drawn and not just the key number.
    ASSERT_TRUE(ro->GetMorpher()->GetStream(0, result));
    // Reads the third float of the buffer, the z of the first vertex: 0 in "base" and 2 in
    // "smile", so the value is twice the weight. The lock is checked with EXPECT because the
    // ASSERT macros return without a value and cannot be used in a lambda that returns a float.
    auto firstZ = [&] {
        void* p = nullptr;
        EXPECT_EQ(result->GetVertexBuffer()->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
        float z = static_cast<float*>(p)[2];
        result->GetVertexBuffer()->Unlock();
        return z;
    };
    // The key is set directly, without a tick, so the clock plays no part in which weight is used.
    head->CurrentKey = 1; // the smile at 100 percent
    ClearCallLog();
    head->RenderSelf();
    EXPECT_EQ(head->RenderStamp, RenderFrameCounter().GetFrame());
    EXPECT_FLOAT_EQ(firstZ(), 2);
    EXPECT_EQ(CallsNamed("DrawPrimitive").size() + CallsNamed("DrawIndexedPrimitive").size(), 1u);
    // Key 2 has weight 50 and would give z = 1. Reading 2 again shows that the earlier shape was
    // left in the buffer.
    head->CurrentKey = 2;
    ini->SetText("poorfx", "1");
    head->RenderSelf();
    EXPECT_FLOAT_EQ(firstZ(), 2);
    // One condition is lifted before the other is set, so the shape held below is due to the pause
    // alone.
    ini->SetText("poorfx", "0");
    head->SetPaused(true);
    head->RenderSelf();
    EXPECT_FLOAT_EQ(firstZ(), 2);
    head->SetPaused(false);
    head->RenderSelf();
    // Half of the way from 0 to 2, now that neither poorfx nor the pause holds the shape back.
    EXPECT_FLOAT_EQ(firstZ(), 1); // half way
    EXPECT_TRUE(Reports().empty()) << Reports()[0];

    // A render object that is no morphing one is fatal.
    TRenderObject* plain =
        TRenderObject::CreateWithFormat(D3DPOOL_DEFAULT, 0, 0, RO_BUILDSCREENSTRIPQUAD, 1, 0);
    // AddRO puts the object at the end of the list, which is why pop_back below removes exactly
    // this one. It must leave the list before it is freed, or the head would keep a pointer to a
    // freed object.
    head->AddRO(plain);
    head->RenderSelf();
    EXPECT_EQ(Reports(), (std::vector<std::string>{"Unknown type of RO... 3D Engine crash [mhl]"}));
    head->ROList->pop_back();
    plain->Free();
}

TEST_F(ViewportTest, AModelWithTwoCamerasDrivesTheViewportCamera) {
    // Written in this test and not in SetUp, so that in the other tests the gem has no animation
    // file of its own. It must be there before Load.
    Model("gem.cma", R"(
camera "Camera01" at 0 -10 0
camera "Camera01.Target"
)");
    struct Call {
        IRenderCamera* camera;
        TBaseRenderUnit* carrier;
        std::string eye, target;
    };
    std::vector<Call> calls;
    // The factory records whom it was asked for and returns no adapter, so Load also has to cope
    // with a null result.
    CameraAdapterFactory() = [&](IRenderCamera* c, TBaseRenderUnit* carrier, CMTreeClass*,
                                 const std::string& eye,
                                 const std::string& target) -> IEngineObject* {
        calls.push_back({c, carrier, eye, target});
        return nullptr;
    };
    MultiroleBRUClass* root = Root();
    TMorphedAnimatedObjClass* gem = Morph(root);
    gem->Load("gem", "gem", 0, false, "base", "");
    // An ASSERT, because the lines below index the first call.
    ASSERT_EQ(calls.size(), 1u);
    // This is the camera registered with the viewport's index in SetUp; Load reached it through
    // the root above the gem.
    EXPECT_EQ(calls[0].camera, &camera);
    EXPECT_EQ(calls[0].carrier, gem);
    EXPECT_EQ(calls[0].eye, "Camera01");
    EXPECT_EQ(calls[0].target, "Camera01.Target");
    EXPECT_EQ(gem->Duration, 0.0f); // no tracks: no duration
}

TEST_F(ViewportTest, AHeadInTwoPartsAndATurningItem) {
    MultiroleBRUClass* root = Root();
    // The call returns the second part of the head. The first part, which carries the eyes, is
    // reached through its link, so a caller needs to keep just this one pointer.
    TMorphedAnimatedObjClass* second = root->AddHead("head", "talker", index, "");
    ASSERT_NE(second, nullptr);
    TMorphedAnimatedObjClass* first = second->GetLinkedUnit();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ((*first->ROList)[0]->GetName(), "base");
    EXPECT_EQ((*second->ROList)[0]->GetName(), "base2");
    EXPECT_NE(Child(first, "eye1"), nullptr);
    EXPECT_EQ(second->ChildCount(), 0); // the second part loads without extras
    for (TMorphedAnimatedObjClass* u : {first, second}) {
        EXPECT_TRUE(u->Is2(0x400));
        EXPECT_TRUE(u->AnimFlags & anim::PLAYING);
        EXPECT_EQ(u->GetViewportIndex(), index);
    }
    EXPECT_TRUE(second->AnimFlags & anim::LOOP);

    // A root of its own, so that the ambient colour and the background checked below cannot be
    // left over from the head.
    MultiroleBRUClass* shelf = Root();
    TMorphedAnimatedObjClass* item = shelf->AddItemView("gem", "item", index);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->Is2(0x400));
    EXPECT_TRUE((item->AnimFlags & (anim::PLAYING | anim::LOOP)) == (anim::PLAYING | anim::LOOP));
    EXPECT_EQ(item->GetRotator()->Axes, 4);
    // The colour and the background come from the items' scene, the
    // animation too.
    EXPECT_EQ(shelf->Ambient, 0xFF405060u);
    EXPECT_EQ(item->CMTree, CMTreeManager().GetCMTree(data + "models/items_scene.cm"));
    // Frames 0 to 60 at 30 a second; the head's own animation would give 1.
    EXPECT_FLOAT_EQ(item->Duration, 2.0f);
    // The gem's model has a "background" too, so finding one is not enough; the source file name
    // tells which of the two was used.
    ASSERT_NE(Child(shelf, "background"), nullptr);
    EXPECT_EQ((*Child(shelf, "background")->ROList)[0]->GetSourceFileName(),
              data + "models/items_scene.cm");
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

// The ship viewer over ships built from the mesh table.
class ShipViewerTest : public MeshTableFixture {
protected:
    void SetUp() override {
        MeshTableFixture::SetUp();
        WriteModel("fighter", R"(
scene "fighter"
object "base"
  box 4 2 2
  material "checker"
end
helper "engine" position 0 0 -3
)");
        // The jet and the lamp are looked up by name when a ship's nozzles are built, so both
        // templates have to be registered before a test makes a ship. "jet_fx" must match fx_name
        // in the mesh table below, and helper_name the model's "engine" helper.
        FXTemplates().push_back(TBaseRenderUnit::New<GlowStandIn>(nullptr));
        FXTemplates().back()->Name = "fx_simple_lamp";
        jet = TBaseRenderUnit::New<JetStandIn>(nullptr);
        jet->Name = "jet_fx";
        NozzleJetTemplates().push_back(jet);
        SetMeshTable(
            "mesh = { fighter = { name = 'fighter', path = " + LuaQuote(ModelDir()) +
            ", nozzles = { { helper_name = 'engine', fx_name = 'jet_fx', size = 2 } } } }");
        engine->CreateDrawObjects();
        D3DVIEWPORT9 vp{10, 20, 300, 200, 0, 1};
        index = engine->GetViewports()->AddViewport(&vp, &viewerCamera);
        // The viewer is not added to the engine's children here, so TearDown discards it itself.
        viewer = TBaseRenderUnit::New<MultiroleBRUClass>(engine);
        PrepareViewportBRU(viewer, index, 0);
        ResetErrorRouter();
    }
    // The viewer with its ships goes first, then the templates. Both lists are emptied as well,
    // because they are global and would otherwise hand freed templates to the next test. The base
    // fixture comes last.
    void TearDown() override {
        if (viewer->DiscardBRU()) viewer->Release();
        if (jet->DiscardBRU()) jet->Release();
        NozzleJetTemplates().clear();
        for (TBaseRenderUnit* t : FXTemplates())
            if (t->DiscardBRU()) t->Release();
        FXTemplates().clear();
        MeshTableFixture::TearDown();
    }
    ViewerCamera viewerCamera;
    MultiroleBRUClass* viewer = nullptr;
    JetStandIn* jet = nullptr;
    UseJetStandIn useJets;
    int index = 0;
};

TEST_F(ShipViewerTest, TheShipTurnsUnderItsSceneWithItsJetsHiddenAndTheCameraOnItsDiagonal) {
    ShipClass* ship = viewer->AddShipView("fighter", index);
    ASSERT_NE(ship, nullptr);
    EXPECT_TRUE(ReportTexts().empty()) << ReportTexts()[0];
    EXPECT_EQ(viewer->Name, "vpch_fighter");
    // SetUp prepared the viewer with options 0, so AddShipView set this option: the ship is drawn
    // over what is already on the screen.
    EXPECT_TRUE(viewer->Is2(bru::OPT_NOCLEAR));
    // The viewer's one direct child is the scene, and the ship sits below that. Code that looks
    // for the ship among the viewer's children will not find it.
    ASSERT_EQ(viewer->ChildCount(), 1);
    TBaseRenderUnit* scene = viewer->ChildAt(0);
    EXPECT_EQ(scene->Name, "scene");
    EXPECT_TRUE(scene->IsClassType(SceneClass::StaticClass()));
    EXPECT_EQ(ship->PParent, scene);
    EXPECT_EQ(ship->Name, "fighter");
    EXPECT_TRUE(ship->Is2(0x200));
    EXPECT_EQ(ship->GetRotator()->Axes, 4);
    EXPECT_FLOAT_EQ(ship->GetRotator()->SpeedZ, 0.2f);
    EXPECT_EQ(ship->GetViewportIndex(), index);
    // Lit by its own lamps: the light mode the ship draws with.
    EXPECT_EQ(ship->ShipLightMode, 4u);
    EXPECT_EQ(scene->GetLayer(), 2);
    EXPECT_EQ(ship->GetLayer(), 2);
    ASSERT_NE(ship->GetNozzles(), nullptr);
    ASSERT_EQ(ship->GetNozzles()->GetJets().size(), 1u);
    // The jets are built but not visible, so they are still there to be switched on.
    EXPECT_FALSE(ship->GetNozzles()->GetJets()[0]->Jet->Is(bru::VISIBLE));
    EXPECT_EQ(viewerCamera.cleared, 1u | 8u);
    const float r = ship->Radius;
    // With a radius of 0 the next check would hold for a camera left at the origin.
    EXPECT_GT(r, 0);
    EXPECT_NEAR(viewerCamera.pos.x, 0.866f * r, 1e-4);
    EXPECT_EQ(viewerCamera.target, D3DXVECTOR3(0, 0, 0));
    // The fill mode is solid before and after the ship draws.
    ClearCallLog();
    // State 8 is the fill mode and 3 is solid. Apply writes it once and Restore once more, so a
    // wireframe mode set elsewhere affects neither the ship nor what is drawn after it. Other
    // states may be written too, hence the filter.
    ship->GetRenderStates()->Apply();
    ship->GetRenderStates()->Restore();
    std::vector<std::string> fill;
    for (const std::string& c : platform::d3d9::CallTexts())
        if (c.starts_with("SetRenderState(8,")) fill.push_back(c);
    EXPECT_EQ(fill, (std::vector<std::string>{"SetRenderState(8, 3)", "SetRenderState(8, 3)"}));

    // A second ship reuses the scene.
    viewer->AddShipView("fighter", index);
    EXPECT_EQ(viewer->ChildCount(), 1);
    int ships = 0;
    for (int i = 0; i < scene->ChildCount(); ++i)
        ships += scene->ChildAt(i) && scene->ChildAt(i)->IsClassType(ShipClass::StaticClass());
    EXPECT_EQ(ships, 2);

    // A ship of radius 10: the camera at 0.866 R on each axis, the two scene
    // lights at 1.5 R and the origin.
    ship->Radius = 10;
    // AddShipView has already put lights into this scene. ViewShip appends two more at each call,
    // so the new ones are found at `before` and `before + 1`.
    const int before = scene->GetLights()->GetCount();
    viewer->ViewShip(scene, ship, index);
    EXPECT_NEAR(viewerCamera.pos.x, 8.66f, 1e-5);
    EXPECT_NEAR(viewerCamera.pos.y, 8.66f, 1e-5);
    EXPECT_NEAR(viewerCamera.pos.z, 8.66f, 1e-5);
    LightClass* lights = scene->GetLights();
    ASSERT_EQ(lights->GetCount(), before + 2);
    D3DLIGHT9 far{}, near{};
    lights->GetLight(before, far);
    lights->GetLight(before + 1, near);
    EXPECT_EQ(D3DXVECTOR3(far.Position.x, far.Position.y, far.Position.z), D3DXVECTOR3(15, 15, 15));
    EXPECT_EQ(D3DXVECTOR3(near.Position.x, near.Position.y, near.Position.z), D3DXVECTOR3(0, 0, 0));
    // Both lights are white, with a constant attenuation of 1 and a linear one of 0, so these two
    // terms do not dim the ship with distance, whatever its radius.
    for (const D3DLIGHT9& l : {far, near}) {
        EXPECT_EQ(l.Diffuse.r, 1.0f);
        EXPECT_EQ(l.Diffuse.g, 1.0f);
        EXPECT_EQ(l.Diffuse.b, 1.0f);
        EXPECT_EQ(l.Diffuse.a, 0.0f);
        EXPECT_EQ(l.Attenuation0, 1.0f);
        EXPECT_EQ(l.Attenuation1, 0.0f);
    }
    EXPECT_TRUE(ReportTexts().empty()) << ReportTexts()[0];
}
