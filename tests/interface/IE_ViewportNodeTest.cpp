// Interface viewports: the viewport list's steps as the scenes record them,
// and the nodes that show a scene or a video in their rectangle.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "NodeFixture.h"
#include "camera/CA_Camera.h"
#include "core/GameEvents.h"
#include "core/Routines.h"
#include "interface/IE_ViewPortList.h"
#include "interface/IE_ViewportNode.h"
#include "render/RE_Engine.h"
#include "render/RE_Multirole.h"
#include "render/RE_Viewport.h"

namespace {

// Scenes that record the list's calls; units are numbered from 100 and
// viewport entries from 1 (0 is the main view).
class RecordingScenes : public IViewportScenes {
public:
    // Hands out both numbers in step: the first call sets viewport to 1 and returns 100, the
    // second 2 and 101. After a Clear, the list's index i therefore goes with entry i + 1 and unit
    // 100 + i in the expected calls.
    uint32_t CreateUnit(const std::string& name, int& viewport) override {
        viewport = ++viewports;
        Note("CreateUnit " + name + " " + std::to_string(viewport));
        return next++;
    }
    void SetCamera(int viewport, float fov) override {
        // The angle is cut to a whole number to keep the text simple, so a fraction would not show
        // up here.
        Note("SetCamera " + std::to_string(viewport) + " " + std::to_string(int(fov)));
    }
    void AddHead(uint32_t unit, const std::string& mesh, const std::string& part,
                 int viewport) override {
        // Remembered so that HasChild can later answer for this unit; AddShip stores nothing, so a
        // ship has no parts to find.
        parts[unit].insert(part);
        Note("AddHead " + U(unit) + " " + mesh + " " + part + " " + std::to_string(viewport));
    }
    void AddItem(uint32_t unit, const std::string& mesh, const std::string& part,
                 int viewport) override {
        parts[unit].insert(part);
        Note("AddItem " + U(unit) + " " + mesh + " " + part + " " + std::to_string(viewport));
    }
    void AddShip(uint32_t unit, const std::string& mesh, int viewport) override {
        Note("AddShip " + U(unit) + " " + mesh + " " + std::to_string(viewport));
    }
    void Play(uint32_t unit, const std::string& part, bool loop) override {
        Note("Play " + U(unit) + " " + part + " " + std::to_string(loop));
    }
    // With whole set the part name must match exactly; otherwise any part that contains the text
    // will do, as vpExt_ is found in vpExt_Item. The question is not noted, so it does not appear
    // in the expected calls.
    bool HasChild(uint32_t unit, const std::string& text, bool whole) override {
        for (const std::string& p : parts[unit])
            if (whole ? p == text : p.find(text) != std::string::npos) return true;
        return false;
    }
    // Writes the edges in the order left, top, right, bottom; the last two are positions, not a
    // width and height.
    void SetRect(int viewport, const TViewPortRect& r) override {
        Note("SetRect " + std::to_string(viewport) + " " + std::to_string(r.left) + " " +
             std::to_string(r.top) + " " + std::to_string(r.right) + " " +
             std::to_string(r.bottom));
    }
    void SetVisible(uint32_t unit, bool visible) override {
        Note("SetVisible " + U(unit) + " " + std::to_string(visible));
    }
    void Render(uint32_t unit) override { Note("Render " + U(unit)); }
    // Only notes the call. The parts of the unit stay, and its number is not given out again
    // because next only grows.
    void Kill(uint32_t unit) override { Note("Kill " + U(unit)); }
    void SetVideoEndEvent(uint32_t unit, IGameEvent* event) override {
        // Keeps the event so that a test can end the video itself by calling it. A null event
        // overwrites the old one, which shows that it was taken back.
        ends[unit] = event;
        Note("VideoEnd " + U(unit) + (event ? " set" : " none"));
    }
    // Hands over the calls and leaves the list empty, so each expectation covers only what
    // happened since the last Take.
    std::vector<std::string> Take() { return std::exchange(calls, {}); }

    std::vector<std::string> calls;
    std::map<uint32_t, std::set<std::string>> parts;
    // Borrowed pointers: the events belong to the video nodes and are valid only while those live.
    std::map<uint32_t, IGameEvent*> ends;
    uint32_t next = 100;
    int viewports = 0;

private:
    static std::string U(uint32_t unit) { return std::to_string(unit); }
    void Note(const std::string& call) { calls.push_back(call); }
};

// Puts the recording scenes behind the global viewport list for the length of a test, so that the
// tests can compare the exact calls the list makes.
class ViewportNodeTest : public ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        // The list outlives a single test; entries left in it would shift the indexes and keep
        // names that must be built anew here.
        ViewPortList().Clear();
        ViewPortList().SetScenes(&scenes);
        // The two hook functions do nothing, while log adds its text and a bar to the global
        // logged, which the video test reads.
        LuaMachine()->RunCommand("function setHook(p, c) end function emptyHook() end "
                                 "function log(t) logged = (logged or '') .. t .. '|' end");
    }
    // The order matters: nodes hide their units and take back events as they are freed, so they go
    // first, while the recorder is still in place. Then the list is emptied, and only then does it
    // lose its pointer to scenes, which dies with the fixture.
    void TearDown() override {
        if (desk) desk->Release();
        desk = nullptr;
        DestroyManager().Process();
        ViewPortList().Clear();
        ViewPortList().SetScenes(nullptr);
        // The flag is global and set by the end of a video, so it must not carry over to the next
        // test.
        TiTools::SetVideoFinished(false);
        ScriptNodeTest::TearDown();
    }
    using Calls = std::vector<std::string>;
    RecordingScenes scenes;
};

} // namespace

TEST_F(ViewportNodeTest, ANameBuildsOneSceneOfItsKind) {
    TViewPortList& list = ViewPortList();
    // After the rectangle and a flag come the kind (0 head, 1 item, 2 ship, 3 video), the side (0
    // for vpSelf_, 1 for vpExt_) and the visibility. The result is the index of the entry, counted
    // from 0.
    EXPECT_EQ(list.SetViewPort("pilot", {10, 20, 110, 220}, true, 0, 0, true), 0);
    EXPECT_EQ(scenes.Take(),
              (Calls{"CreateUnit pilot 1", "SetCamera 1 75", "AddHead 100 pilot vpSelf_Head 1",
                     "Play 100 vpSelf_Head 1", "SetRect 1 10 20 110 220", "SetVisible 100 1"}));
    // Again: the same unit takes the new rectangle and visibility only.
    EXPECT_EQ(list.SetViewPort("pilot", {0, 0, 5, 5}, false, 2, 1, false), 0);
    EXPECT_EQ(scenes.Take(), (Calls{"SetRect 1 0 0 5 5", "SetVisible 100 0"}));
    // Item, ship and video; a hidden head is not played.
    EXPECT_EQ(list.SetViewPort("gem", {}, false, 1, 1, true), 1);
    EXPECT_EQ(list.SetViewPort("ship", {}, true, 2, 0, true), 2);
    // A video gets no camera and no mesh, only its unit, rectangle and visibility.
    EXPECT_EQ(list.SetViewPort("clip", {}, true, 3, 0, true), 3);
    EXPECT_EQ(list.SetViewPort("quiet", {}, true, 0, 1, false), 4);
    EXPECT_EQ(
        scenes.Take(),
        (Calls{"CreateUnit gem 2", "SetCamera 2 75", "AddItem 101 gem vpExt_Item 2",
               "Play 101 vpExt_Item 1", "SetRect 2 0 0 0 0", "SetVisible 101 1",
               "CreateUnit ship 3", "SetCamera 3 75", "AddShip 102 ship 3", "SetRect 3 0 0 0 0",
               "SetVisible 102 1", "CreateUnit clip 4", "SetRect 4 0 0 0 0", "SetVisible 103 1",
               "CreateUnit quiet 5", "SetCamera 5 75", "AddHead 104 quiet vpExt_Head 5",
               "SetRect 5 0 0 0 0", "SetVisible 104 0"}));
    EXPECT_EQ(list.Find("ship"), 2);
    EXPECT_EQ(list.GetUnit(3), 103u);
    EXPECT_TRUE(Reports().empty());
    // Five entries make 0 to 4 the valid indexes, so 5 is the first one past the end. Both bad
    // indexes give unit 0 and one report each.
    EXPECT_EQ(list.GetUnit(5), 0u);
    EXPECT_EQ(list.GetUnit(-1), 0u);
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "TViewPortList.GetViewPort fault - wrong viewport index: 5 [mhl]",
                             "TViewPortList.GetViewPort fault - wrong viewport index: -1 [mhl]"}));

    // The "vpExt_" views go; their places stay and their names no longer answer.
    list.KillByPrefix(1);
    // Only gem and quiet were built with a vpExt_ part; pilot has a vpSelf_ one, and ship and clip
    // have none.
    EXPECT_EQ(scenes.Take(), (Calls{"Kill 101", "Kill 104"}));
    EXPECT_EQ(list.Find("gem"), -1);
    // The name gets a fresh place at the end instead of its old index 1, so indexes held elsewhere
    // keep their meaning.
    EXPECT_EQ(list.SetViewPort("gem", {}, true, 1, 0, false), 5);
    list.Hide(-1);
    list.SetRect(-1, {});
    // Drops the calls of the second gem, so that the next check sees only those made for index 0.
    scenes.Take();
    list.SetRect(0, {1, 2, 3, 4});
    list.Hide(0);
    EXPECT_EQ(scenes.Take(), (Calls{"SetRect 1 1 2 3 4", "Render 100", "SetVisible 100 0"}));
}

// A wrong word is reported but does not stop the loading: both meshes are still built, as
// vpSelf_Head. That holds for the second one too, although its word ext is accepted.
TEST_F(ViewportNodeTest, PreloadMeshChecksItsWords) {
    TViewPortList& list = ViewPortList();
    list.PreloadMesh("m", "bad", "head");
    list.PreloadMesh("n", "ext", "car");
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  "procedure TViewPortList.PreloadMesh fault: wrong param _Object: bad [mhl]",
                  "procedure TViewPortList.PreloadMesh fault: wrong param _Class: car [mhl]"}));
    // Hidden heads at (1, 1)-(2, 2), not played.
    EXPECT_EQ(scenes.Take(),
              (Calls{"CreateUnit m 1", "SetCamera 1 75", "AddHead 100 m vpSelf_Head 1",
                     "SetRect 1 1 1 2 2", "SetVisible 100 0", "CreateUnit n 2", "SetCamera 2 75",
                     "AddHead 101 n vpSelf_Head 2", "SetRect 2 1 1 2 2", "SetVisible 101 0"}));
}

TEST_F(ViewportNodeTest, ANodeShowsItsSceneWhileFullyOpaque) {
    // The numbers are left, top, width and height, and the scene gets edges: 100 + 200 = 300 and
    // 50 + 150 = 200.
    auto* a = PlacedNode<TViewportNode>("Face", 100, 50, 200, 150);
    a->SetProperty("COLOR", "FF0000");
    a->SetProperty("VIEWPORT", "pilot");
    a->SetProperty("VIEWPORT", "pilot"); // not rebuilt
    EXPECT_EQ(scenes.Take(),
              (Calls{"CreateUnit pilot 1", "SetCamera 1 75", "AddHead 100 pilot vpSelf_Head 1",
                     "Play 100 vpSelf_Head 1", "SetRect 1 100 50 300 200", "SetVisible 100 1"}));
    EXPECT_EQ(a->ViewportIndex(), 0);
    a->SetLeft(120);
    // Drawing hands the current rectangle to the scene before the unit is rendered, so the move to
    // 120 arrives as 120 to 320.
    a->Render();
    EXPECT_EQ(scenes.Take(), (Calls{"SetRect 1 120 50 320 200", "Render 100"}));
    // At 0.99 the scene is not drawn.
    a->SetProperty("OPACITYTYPE", "SELF");
    // The value is in percent, and even one step below full opacity is enough to leave out both
    // the placing and the drawing.
    a->SetProperty("OPACITY", "99");
    a->Render();
    EXPECT_TRUE(scenes.Take().empty());

    // A second node of the same name shares the unit; a ship view is kind 2.
    auto* b = PlacedNode<TViewportNode>("Same", 0, 0, 10, 10);
    // The shared unit has a single rectangle, so it takes over the one of the node that set it
    // last.
    b->SetProperty("VIEWPORT", "pilot");
    EXPECT_EQ(b->ViewportIndex(), 0);
    b->SetProperty("LOOP", "0");
    // The node first hides the unit it showed, then has the new one built. A ship has nothing to
    // play, so no Play follows.
    b->SetProperty("VIEWPORTSHIP", "cruiser");
    EXPECT_EQ(scenes.Take(),
              (Calls{"SetRect 1 0 0 10 10", "SetVisible 100 1", "SetVisible 100 0",
                     "CreateUnit cruiser 2", "SetCamera 2 75", "AddShip 101 cruiser 2",
                     "SetRect 2 0 0 10 10", "SetVisible 101 1"}));
    EXPECT_TRUE(b->IsShip());
    // A clone shows the pattern's scene; freeing a node lets its scene go.
    auto* c = PlacedNode<TViewportNode>("Copy", 0, 0, 10, 10);
    // The clone gets index 1 as well: it shares the cruiser's unit and builds none of its own.
    b->AssignTo(c);
    EXPECT_EQ(c->ViewportIndex(), 1);
    EXPECT_TRUE(c->IsShip());
    scenes.Take();
    // An empty name lets the scene go: the unit is hidden, not killed, and the index falls back to
    // -1.
    b->SetProperty("VIEWPORTSHIP", "");
    EXPECT_EQ(b->ViewportIndex(), -1);
    a->Release();
    DestroyManager().Process();
    EXPECT_EQ(scenes.Take(), (Calls{"SetVisible 101 0", "SetVisible 100 0"}));
    // Starts as x so that the empty answer must have been written by GetProperty.
    std::string v = "x";
    EXPECT_TRUE(c->GetProperty("--", v));
    EXPECT_EQ(v, "");
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

TEST_F(ViewportNodeTest, AVideoEndsWithItsCallback) {
    auto* v = PlacedNode<TVideoNode>("VideoPlayer", 0, 0, 640, 480);
    // The clip is built as a head with a camera, not as kind 3, and the end event is attached only
    // after the unit is shown.
    v->SetProperty("VIDEOCLIP", "intro");
    EXPECT_EQ(scenes.Take(),
              (Calls{"CreateUnit intro 1", "SetCamera 1 75", "AddHead 100 intro vpSelf_Head 1",
                     "Play 100 vpSelf_Head 1", "SetRect 1 0 0 640 480", "SetVisible 100 1",
                     "VideoEnd 100 set"}));
    ASSERT_EQ(scenes.ends[100], static_cast<IGameEvent*>(v->OnEnd()));
    // Without CALLBACK the end logs the default message through Lua.
    scenes.ends[100]->Event();
    // The closing bar comes from the log function defined in SetUp.
    EXPECT_EQ(script_GetVar("logged"),
              Cp("VIDEOPLAYER Critical Error! Не указан параметр CALLBACK ") + "|");
    EXPECT_TRUE(TiTools::VideoFinished());
    EXPECT_EQ(v->ViewportIndex(), -1);
    // The event is taken back before the unit is hidden, and the unit itself stays in the list.
    EXPECT_EQ(scenes.Take(), (Calls{"VideoEnd 100 none", "SetVisible 100 0"}));

    // A callback runs in its place; LOOP keeps the clip and runs nothing.
    TiTools::SetVideoFinished(false);
    v->SetProperty("CALLBACK", "ended = (ended or 0) + 1");
    // Set again because the end of the clip let the scene go. The name is still known to the list,
    // so it is unit 100 once more.
    v->SetProperty("VIDEOCLIP", "intro");
    scenes.ends[100]->Event();
    EXPECT_EQ(script_GetVar("ended"), "1");
    // A reserved word and not Lua code: the end of the clip then neither sets the finished flag
    // nor lets the scene go.
    v->SetProperty("CALLBACK", "LOOP");
    v->SetProperty("VIDEOCLIP", "intro");
    EXPECT_TRUE(v->Looping());
    // Cleared just before the event, so that the check below speaks for this end alone.
    TiTools::SetVideoFinished(false);
    scenes.ends[100]->Event();
    EXPECT_EQ(script_GetVar("ended"), "1");
    EXPECT_FALSE(TiTools::VideoFinished());
    EXPECT_EQ(v->ViewportIndex(), 0);
    // Freed, the node takes its event back from the video.
    scenes.Take();
    v->Release();
    DestroyManager().Process();
    // The event goes away with the node, so the video must not be left holding a pointer to it.
    EXPECT_EQ(scenes.ends[100], nullptr);
    EXPECT_TRUE(Reports().empty());
}

// The render engine's own scenes: a unit prepared as a viewport root, its
// viewport entry and camera.
TEST_F(ViewportNodeTest, TheRenderEngineMakesAUnitAnEntryAndACameraPerName) {
    // With no scenes given, the list works through the render engine, which must therefore be
    // created before the first SetViewPort.
    ViewPortList().SetScenes(nullptr);
    CreateEngine();
    TEngineClass* engine = Engine();
    ASSERT_NE(engine, nullptr);
    TViewPortList& list = ViewPortList();
    EXPECT_EQ(list.SetViewPort("clip", {10, 20, 110, 220}, true, 3, 0, true), 0);
    EXPECT_EQ(list.SetViewPort("pilot", {0, 0, 50, 50}, true, 0, 0, false), 1);
    // The known name returns its old index, so the count below stays at three.
    EXPECT_EQ(list.SetViewPort("pilot", {0, 0, 60, 60}, true, 0, 0, false), 1);
    TViewportClass* viewports = engine->GetViewports();
    ASSERT_EQ(viewports->Count(), 3); // the main view and the two
    // The list holds only the number of a unit; the registry turns it into an object, and the cast
    // checks its class.
    auto* unit = dynamic_cast<MultiroleBRUClass*>(ObjectRegistry::Find(list.GetUnit(1)));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->Name, "pilot");
    EXPECT_TRUE(unit->Is(bru::VIEWPORTROOT));
    // The unit and the list must agree on the entry, as each keeps the number for itself.
    EXPECT_EQ(unit->GetViewportIndex(), list.Entries()[1].viewport);
    // The head's camera is set on its entry at 75 degrees; the video's is not.
    IRenderCamera* camera = viewports->GetCamera(list.Entries()[1].viewport);
    ASSERT_NE(camera, nullptr);
    auto* cam = dynamic_cast<CameraClass*>(camera->GetObject());
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->Name(), "pilot_2");
    EXPECT_FLOAT_EQ(cam->GetFOV(), 75.0f);
    EXPECT_TRUE(cam->IsFlag(CAM_MOUSE_CONTROL));
    EXPECT_EQ(viewports->GetCamera(list.Entries()[0].viewport), nullptr);
    // There is no model "pilot" here: the head's load says so.
    ASSERT_FALSE(Reports().empty());
    // Only the start is compared, since the rest of the message depends on the file name. With 0
    // as its second argument, rfind tries position 0 alone.
    EXPECT_EQ(Reports()[0].rfind("CMTreeClass.LoadFromFile: File not found: ", 0), 0u);
    // The list is emptied while the engine still exists, since its units and entries live there.
    // The Clear in TearDown then finds nothing left to do.
    list.Clear();
    engine->Free();
    DestroyManager().Process();
}
