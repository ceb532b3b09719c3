// The camera player: tracks and points in the tree, playing them as one
// flight, the loop, editing actions, and the cut-scene block the game camera
// builds from a task object.
#include "camera/CA_CameraPlayer.h"
#include "camera/CA_CameraLuaFunctions.h"
#include "camera/CA_GameCamera.h"
#include "camera/CameraFixture.h"
#include "core/ClassManager.h"
#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "core/ObjManagersManager.h"
#include "core/SpecialLists.h"
#include "core/UnitInterfaces.h"
#include "platform/win/Text.h"

namespace {
// A game object with a render unit, as the "obj" list holds them.
class TestObject : public TBaseGameObjectList, public IGameSceneObject {
public:
    // Keeps only the pointer to the unit; the tests create the unit through the fixture's NewUnit.
    TestObject(const std::string& name, TBaseGameObject* parent, TBaseRenderUnit* unit)
        : TBaseGameObjectList(name, parent), unit(unit) {}
    ISceneRenderUnit* SceneRenderUnit() override { return unit; }
    TBaseRenderUnit* unit;
};

// Keeps the last shot it was given.
struct RecordingCutScene : TCutSceneComponent {
    using TCutSceneComponent::TCutSceneComponent;
    // Does not call the base class, so a shot leaves nothing behind but its arguments. The counter
    // lets a test tell "no shot at all" from a shot with default values.
    void SetCutSceneParams(IGameEvent* e, const std::vector<TBaseRenderUnit*>& u,
                           const TCutSceneParams& p) override {
        event = e, units = u, params = p, ++shots;
    }
    IGameEvent* event = nullptr;
    std::vector<TBaseRenderUnit*> units;
    TCutSceneParams params;
    int shots = 0;
};
} // namespace

class CameraPlayerTest : public CameraFixture {
protected:
    // The order matters: the global objects come first because the lists and the player hang under
    // that root, and the game camera must exist before its cut-scene component can be replaced.
    void SetUp() override {
        CameraFixture::SetUp();
        CreateGlobalObjects();
        root = GlobalObjects();
        GameLists().deleted = new tDeletedObjects("deleted", root);
        CreateObjManagers();
        objects = new TBaseGameObjectList("obj", root);
        player = new TCameraPlayer("cameraPlayer", root);
        CreateGameCamera();
        GameCamera()->Init();
        auto cut = std::make_unique<RecordingCutScene>(Cam());
        // The pointer is taken before the move, which leaves cut empty. From then on the camera
        // owns the recorder, and shot only observes it.
        shot = cut.get();
        Cam()->SetCutSceneComponent(std::move(cut));
    }
    // The game camera goes before the base fixture is torn down. The recorder belonged to its
    // camera, so shot must not be used after this.
    void TearDown() override {
        FreeGameCamera();
        CameraFixture::TearDown();
    }
    CameraClass* Cam() { return GameCamera()->Camera(); }
    void Act(const std::string& action, const std::string& arg = "") {
        player->Action(action, arg);
    }
    // A track with points at the given x positions, made as the editor makes them.
    TCameraTrack* MakeTrack(const std::string& name, std::vector<float> xs) {
        // A new point takes its position from the game camera, so the camera is moved before every
        // newPoint. Afterwards the last point made is the track's current one.
        Act("newTrack", name);
        for (float x : xs) {
            GameCamera()->SetPos({x, 0, 0});
            Act("newPoint", name);
        }
        return player->Track(name);
    }
    // Lists the numbers in playing order, so a test can check sorting and renumbering in one
    // comparison.
    std::vector<int32_t> Nums(TCameraTrack* t) {
        std::vector<int32_t> out;
        for (TCameraTaskPoint* p : t->SortedPoints())
            out.push_back(p->Num());
        return out;
    }
    TGameObjectIntParam* Loop() { return Child<TGameObjectIntParam>(player, "loop"); }

    TGlobalObjects* root = nullptr;
    TBaseGameObjectList* objects = nullptr;
    TCameraPlayer* player = nullptr;
    RecordingCutScene* shot = nullptr;
};

TEST_F(CameraPlayerTest, TracksPlayAsOneFlightAndEndInFreeLook) {
    // The names run against the order of creation, so a player sorting by name instead of number
    // would fly 40, 50, 60 first.
    MakeTrack("b", {10, 20, 30});
    MakeTrack("a", {40, 50, 60}); // numbered 2: plays second
    EXPECT_EQ(player->Track("b")->Num(), 0);
    EXPECT_EQ(player->Track("a")->Num(), 2);
    Act("play");
    ASSERT_EQ(player->Waypoints().size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(player->Waypoints()[i].position.x, 10.0f * (i + 1));
    // The defaults of a point made by newPoint: nothing in this test sets its time or speed.
    EXPECT_EQ(player->Waypoints()[0].moveTime, 1.0f);
    EXPECT_EQ(player->Waypoints()[0].useVelocity, 1);
    EXPECT_EQ(player->Waypoints()[0].speed, 100.0f);
    EXPECT_TRUE(Cam()->IsFlag(CAM_SPLINE));
    EXPECT_FALSE(Cam()->IsFlag(CAM_FREE_LOOK));
    EXPECT_EQ(Cam()->Spline().Nodes().size(), 6u);
    // The current track is the one made last, although the flight starts with track "b".
    EXPECT_EQ(Child<TGameObjectStringParam>(player, "curTrack")->Value(), "a");
    // Play puts the camera on the first waypoint at once, before any tick.
    ExpectVec(Cam()->GetPos(), 10, 0, 0);
    // 50 units at speed 100, in spline segments: the flight ends within 1 s.
    GameCamera()->Tick(1000);
    // When the last waypoint is reached, the player itself stops and swaps the spline flag for
    // free look; no "stop" action is needed.
    EXPECT_FALSE(player->Playing());
    EXPECT_FALSE(Cam()->IsFlag(CAM_SPLINE));
    EXPECT_TRUE(Cam()->IsFlag(CAM_FREE_LOOK));
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(CameraPlayerTest, LoopPlaysTheFirstWaypointAgain) {
    MakeTrack("t", {10, 20, 30});
    Loop()->setValue(1);
    Act("play");
    GameCamera()->Tick(1000);
    EXPECT_TRUE(player->Playing());
    EXPECT_TRUE(Cam()->IsFlag(CAM_SPLINE));
    // 20 units at speed 100 take about 0.2 s, so the tick of 1000 ms runs past the end. The flight
    // restarts exactly at the first waypoint; the time left over is not flown.
    ExpectVec(Cam()->GetPos(), 10, 0, 0);
    Act("stop");
    EXPECT_FALSE(player->Playing());
    // Stopping by hand ends in the same state as a flight that runs out: free look.
    EXPECT_TRUE(Cam()->IsFlag(CAM_FREE_LOOK));
}

TEST_F(CameraPlayerTest, NewPointAfterTheCurrentOneRenumbers) {
    TCameraTrack* t = MakeTrack("t", {0, 1, 2, 3});
    EXPECT_EQ(Nums(t), (std::vector<int32_t>{0, 10, 20, 30}));
    TCameraTaskPoint* first = t->SortedPoints()[0];
    Act("nextPoint", "t"); // from the last point: nothing above it
    // The current point is stored by its name, not by its number, so it stays valid when points
    // are renumbered.
    Child<TGameObjectStringParam>(t, "curPoint")->setValue(first->Name());
    GameCamera()->SetPos({7, 7, 7});
    TCameraTaskPoint* added = player->NewPoint(t);
    // The new point follows the current one: 0 is current, so it gets 10, and the old 10, 20 and
    // 30 move up to 20, 30 and 40.
    EXPECT_EQ(added->Num(), 10);
    EXPECT_EQ(Nums(t), (std::vector<int32_t>{0, 10, 20, 30, 40}));
    // The name is built from the reference, not the number, so the later shift of numbers cannot
    // make two names clash.
    EXPECT_EQ(added->Name(), "point_" + std::to_string(added->Ref()));
    EXPECT_EQ(added->PointName(), added->Name());
    EXPECT_EQ(Child<TGameObjectStringParam>(t, "curPoint")->Value(), added->Name());
    // The counter stands one step of 10 above the highest number, 40.
    EXPECT_EQ(Child<TGameObjectIntParam>(t, "pointCounter")->Value(), 50);
}

TEST_F(CameraPlayerTest, EditingActions) {
    std::vector<std::string> labels;
    // The hook holds a reference to the local vector, so it has to be cleared before this test
    // returns.
    CameraPointLabel() = [&labels](const std::string& s) { labels.push_back(s); };
    TCameraTrack* t = MakeTrack("t", {0, 1, 2});
    Act("prevPoint", "t"); // from 20 to 10
    ExpectVec(Cam()->GetPos(), 1, 0, 0);
    Act("prevPoint", "t");
    ExpectVec(Cam()->GetPos(), 0, 0, 0);
    Act("nextPoint", "t");
    ExpectVec(Cam()->GetPos(), 1, 0, 0);
    // The label shows the number of the point just reached, not its name or its index.
    EXPECT_EQ(labels.back(), "10");
    GameCamera()->SetPos({5, 5, 5});
    // Without an argument the action works on the current point of the current track, here number
    // 10, and stores the camera's present position in it.
    Act("overwrite");
    EXPECT_EQ(
        t->Point(Child<TGameObjectStringParam>(t, "curPoint")->Value())->Waypoint().position.x,
        5.0f);
    Act("delPoint");
    // Deleting leaves a gap: 10 goes and 20 keeps its number. Only inserting renumbers.
    EXPECT_EQ(Nums(t), (std::vector<int32_t>{0, 20}));
    Act("pause");
    EXPECT_TRUE(ReportedErrors().empty());
    Act("rewind");
    // Reports are in code page 1251 while this source is UTF-8, so the expected text is converted
    // first. "pause" above reported nothing, which is why this is the only entry.
    EXPECT_EQ(Reports(),
              std::vector<std::string>{platform::Utf8ToCp1251(
                  "TCameraPlayer.Execute error: action- \"rewind\" не используется [mhl]")});
    CameraPointLabel() = nullptr;
}

TEST_F(CameraPlayerTest, PlayFaults) {
    // With no tracks the player reports the fault itself. Once a track without points exists, the
    // second play gets as far as that track, which reports its own.
    Act("play");
    Act("newTrack", "empty");
    Act("play");
    EXPECT_EQ(Reports(), (std::vector<std::string>{"TCameraPlayer.playTracks error [mhl]",
                                                   "TCameraTrack.play error: empty track [mhl]"}));
}

TEST_F(CameraPlayerTest, TenThousandPointsQueueWithoutGrowingTheStack) {
    Act("newTrack", "long");
    TCameraTrack* t = player->Track("long");
    for (int i = 0; i < 10000; ++i) {
        // The points are built directly under the track instead of through newPoint, so the
        // number, which sets the order, and the name parameter must be filled in by hand.
        auto* p = new TCameraTaskPoint("p" + std::to_string(i), t->Points());
        p->SetNum(i);
        Child<TGameObjectStringParam>(p, "name")->setValue(p->Name());
    }
    Act("play");
    EXPECT_EQ(player->Waypoints().size(), 10000u);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(CameraPlayerTest, DirectionObjectsAreTheGameObjectsUnits) {
    TBaseRenderUnit* u = NewUnit({0, 100, 0});
    new TestObject("target", objects, u);
    TCameraTrack* t = MakeTrack("t", {0, 10});
    // The parameter holds the name of a game object. Waypoint() looks it up in the "obj" list and
    // yields that object's render unit, or null when the name was never set, as for the second
    // point.
    Child<TGameObjectStringParam>(t->SortedPoints()[0], "directionObj")->setValue("target");
    EXPECT_EQ(t->SortedPoints()[0]->Waypoint().directionObj, u);
    EXPECT_EQ(t->SortedPoints()[1]->Waypoint().directionObj, nullptr);
}

TEST_F(CameraPlayerTest, ExecuteFromLuaAndTheClassesLoadByName) {
    // The first argument is the player's object name, so the name given in SetUp is what makes
    // this call arrive.
    Lua("engine_Execute('cameraPlayer', 'newTrack', 'fromLua')");
    EXPECT_EQ(player->Track("fromLua")->TrackName(), "fromLua");
    for (const char* cls :
         {"TCameraPlayer", "TCameraTrack", "TCameraTaskPoint", "TCameraTaskPoint2"})
        EXPECT_NE(ClassManager().FindClass(cls), nullptr) << cls;
    // "load" clears first: the tracks go, loop and curTrack are reset.
    Lua("function loadData(path, file) loaded = path .. ' ' .. file end");
    Loop()->setValue(1);
    // The Lua stub only records its arguments and creates no tracks, so the empty list and the
    // reset loop below come from the clearing alone.
    Lua("engine_Execute('cameraPlayer', 'load', 'tracks.lua')");
    EXPECT_EQ(Get("loaded"), "cameraPlayer tracks.lua");
    EXPECT_EQ(player->SortedTracks().size(), 0u);
    EXPECT_EQ(Loop()->Value(), 0);
}

// Builds task objects whose children are the parameters StartCutScene reads, then checks what
// reaches the recorder.
class CutSceneBlockTest : public CameraPlayerTest {
protected:
    // The counter keeps the task names distinct under the root. The near_* vectors and distances
    // are left out, so a test can show which types do without them.
    TBaseGameObjectList* Task(const std::string& type) {
        auto* task = new TBaseGameObjectList("task" + std::to_string(++count), root);
        new TGameObjectStringParam("cinematic_type", task, type);
        for (const char* n :
             {"far_obj", "use_ori_inertia", "use_pos_inertia", "far_basis", "near_basis"})
            new TGameObjectStringParam(n, task, "");
        // The inertia values are text parameters, unlike the numeric ones below; the game camera
        // turns "5" and "2" into 5.0 and 2.0.
        new TGameObjectStringParam("inert_ori_param", task, "5");
        new TGameObjectStringParam("inert_pos_param", task, "2");
        for (const char* n : {"velocity", "far_angle", "far_from", "far_to", "animation_time",
                              "camera_angle", "screen_percent"})
            new TGameObjectSubParam(n, task);
        new TBaseGameObjectList("near_objs", task);
        return task;
    }
    // Adds the children that the types with near positions need; call it before StartCutScene for
    // those types.
    void Near(TBaseGameObjectList* task) {
        for (const char* n : {"near_from", "near_to", "ori"})
            new TGameObjectVectorParam(n, task);
        for (const char* n : {"near_from_dist", "near_to_dist"})
            (new TGameObjectSubParam(n, task))->setValue(1);
    }
    static void Set(TBaseGameObject* task, const char* name, float v) {
        Child<TGameObjectSubParam>(task, name)->setValue(v);
    }
    static void SetText(TBaseGameObject* task, const char* name, const std::string& v) {
        Child<TGameObjectStringParam>(task, name)->setValue(v);
    }
    int count = 0;
};

TEST_F(CutSceneBlockTest, MiddleLookReadsNoNearValuesAndCapsThePercent) {
    TBaseGameObjectList* task = Task("middle_look"); // no near_* children at all
    // The percent becomes a fraction without its sign, so -30 gives 0.3. Further down, 50 would
    // give 0.5 and is capped at 0.49.
    Set(task, "screen_percent", -30);
    Set(task, "camera_angle", 12);
    GameCamera()->StartCutScene(task, nullptr);
    EXPECT_TRUE(ReportedErrors().empty());
    EXPECT_EQ(shot->params.mode, 80u);
    EXPECT_FLOAT_EQ(shot->params.screenPercent, 0.3f);
    EXPECT_EQ(shot->params.angle, 12.0f);
    EXPECT_TRUE(Cam()->IsFlag(CAM_CUT_SCENE));
    Set(task, "screen_percent", 50);
    GameCamera()->StartCutScene(task, nullptr);
    EXPECT_FLOAT_EQ(shot->params.screenPercent, 0.49f);
    GameCamera()->StopCutScene();
    EXPECT_FALSE(Cam()->IsFlag(CAM_CUT_SCENE));
}

TEST_F(CutSceneBlockTest, MoveWithObjectModesAndInertia) {
    TBaseRenderUnit* a = NewUnit();
    TBaseRenderUnit* b = NewUnit();
    new TestObject("a", objects, a);
    new TestObject("b", objects, b);
    TBaseGameObjectList* task = Task("move_with_obj");
    Near(task);
    SetText(task, "use_ori_inertia", "true");
    SetText(task, "use_pos_inertia", "true");
    SetText(task, "far_obj", "a");
    // The value names the game object, while "1" and "2" are only the names of the entries. The
    // units arrive in the order of the entries, b before a.
    new TGameObjectStringParam("1", Child<TBaseGameObjectList>(task, "near_objs"), "b");
    new TGameObjectStringParam("2", Child<TBaseGameObjectList>(task, "near_objs"), "a");
    Set(task, "animation_time", 3);
    GameCamera()->StartCutScene(task, nullptr);
    EXPECT_EQ(shot->params.mode, 416u);
    // This type does not pass the far object on, even though far_obj names an existing object.
    EXPECT_EQ(shot->params.farObj, nullptr);
    EXPECT_EQ(shot->params.inertOriParam, 5.0f);
    EXPECT_EQ(shot->params.inertPosParam, 2.0f);
    EXPECT_EQ(shot->params.animationTime, 3.0f);
    EXPECT_EQ(shot->units, (std::vector<TBaseRenderUnit*>{b, a}));
    // The comparison is case-sensitive: "TRUE" does not count as true, so the mode drops by 32,
    // from 416 to 384, while the position inertia stays on.
    SetText(task, "use_ori_inertia", "TRUE");
    GameCamera()->StartCutScene(task, nullptr);
    EXPECT_EQ(shot->params.mode, 384u);

    TBaseGameObjectList* lock = Task("far_near_lock");
    Near(lock);
    SetText(lock, "far_obj", "a");
    SetText(lock, "far_basis", "auto");
    GameCamera()->StartCutScene(lock, nullptr);
    EXPECT_EQ(shot->params.mode, 72u);
    // Unlike move_with_obj above, this type resolves far_obj to its render unit.
    EXPECT_EQ(shot->params.farObj, a);
    EXPECT_EQ(shot->params.farBasisAuto, 1);
    // near_basis was left empty, and only "auto" was set for the far one, so the two switches are
    // read separately.
    EXPECT_EQ(shot->params.nearBasisAuto, 0);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(CutSceneBlockTest, UnknownTypeIsReportedBeforeAnyShot) {
    GameCamera()->StartCutScene(Task("sideways"), nullptr);
    EXPECT_EQ(Reports(),
              std::vector<std::string>{
                  "TGameCamera.StartCutScene : unknown cinematic_type = sideways [mhl]"});
    // The type is checked first: neither the recorder nor the camera's cut-scene flag is touched
    // when it is unknown.
    EXPECT_EQ(shot->shots, 0);
    EXPECT_FALSE(Cam()->IsFlag(CAM_CUT_SCENE));
}

TEST_F(CutSceneBlockTest, ThePlayersStartTaskEventStartsTheDoTaskShot) {
    // The player's own doTask child serves as the task here, so the parameters a middle_look shot
    // reads are added to it by hand.
    TBaseGameObject* doTask = player->Get("doTask");
    new TGameObjectStringParam("cinematic_type", doTask, "middle_look");
    new TGameObjectSubParam("camera_angle", doTask);
    new TGameObjectSubParam("screen_percent", doTask);
    new TGameObjectStringParam("far_obj", doTask, "");
    new TBaseGameObjectList("near_objs", doTask);
    new TGameObjectSubParam("animation_time", doTask);
    Child<TGameEvent>(player, "startTask")->Event();
    EXPECT_EQ(shot->shots, 1);
    // The shot gets the player's newCallback event. The cast converts it to the interface pointer
    // that the recorder stored, so the same types are compared.
    EXPECT_EQ(shot->event, static_cast<IGameEvent*>(Child<TGameEvent>(player, "newCallback")));
    Child<TGameEvent>(player, "endTasks")->Event();
    EXPECT_FALSE(Cam()->IsFlag(CAM_CUT_SCENE));
}
