/*
 * Records camera poses as numbered points in numbered tracks and plays them back as one spline
 * path. Playing first walks the tracks and points through their callback events, with Schedule
 * running the follow-up steps one after another, and copies each point into waypoints_; only then
 * does the game camera get the list. The data lives in named child objects that MakeChildren
 * creates when absent, so curTrack, curPoint and endPoint hold names, not pointers. Execute is the
 * entry from Lua and hands its commands to Action.
 */
#include "camera/CA_CameraPlayer.h"

#include <algorithm>
#include <climits>

#include "camera/CA_GameCamera.h"
#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "core/LuaMachine.h"
#include "core/UnitInterfaces.h"
#include "platform/win/Text.h"
#include "render/RE_BaseRenderUnit.h"

ZORV_DEFINE_CLASS(TCameraTaskPoint, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TCameraTrack, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TCameraTaskPoint2, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TCameraPlayer, TBaseGameObjectList)

namespace {
void RegisterCameraPlayerClasses() {
    TClassManager& cm = ClassManager();
    cm.RegisterClass(TCameraTaskPoint::StaticClass());
    cm.RegisterClass(TCameraTrack::StaticClass());
    cm.RegisterClass(TCameraTaskPoint2::StaticClass());
    cm.RegisterClass(TCameraPlayer::StaticClass());
}
// The comma expression runs the registration while static objects are being initialised and then
// yields true; the flag itself is not read.
[[maybe_unused]] const bool registered = (RegisterCameraPlayerClasses(), true);

std::string Str(TBaseGameObject* node, const char* name) {
    return Child<TGameObjectStringParam>(node, name)->Value();
}
void SetStr(TBaseGameObject* node, const char* name, const std::string& v) {
    Child<TGameObjectStringParam>(node, name)->setValue(v);
}
int32_t Int(TBaseGameObject* node, const char* name) {
    return Child<TGameObjectIntParam>(node, name)->Value();
}
void SetInt(TBaseGameObject* node, const char* name, int32_t v) {
    Child<TGameObjectIntParam>(node, name)->setValue(v);
}
float Sub(TBaseGameObject* node, const char* name) {
    return Child<TGameObjectSubParam>(node, name)->Value();
}
D3DXVECTOR3 Vec(TBaseGameObject* node, const char* name) {
    D3DXVECTOR3 v(0, 0, 0);
    Child<TGameObjectVectorParam>(node, name)->GetVector(v.x, v.y, v.z);
    return v;
}
void SetVec(TBaseGameObject* node, const char* name, const D3DXVECTOR3& v) {
    Child<TGameObjectVectorParam>(node, name)->SetVector(v.x, v.y, v.z);
}

// Creates the child only if the name is still free, so running MakeChildren again keeps a child
// that is already there, together with its value.
void Want(TBaseGameObject* node, const char* name, const TClassInfo& cls) {
    if (!node->Find(name)) CreateGameObject(cls, name, node);
}

// The search starts at the parent, so a node never finds itself. A missing ancestor throws, and
// callers can therefore use the result without a null check.
template <class T> T* Ancestor(TBaseGameObject* node) {
    for (TBaseGameObject* p = node ? node->Parent() : nullptr; p; p = p->Parent())
        if (auto* t = dynamic_cast<T*>(p)) return t;
    throw EEngineFault(std::string("camera player: no ancestor of class ") + T::StaticClass().name);
}

// The children of a list that are of class T, in "num" order.
template <class T> std::vector<T*> ByNum(TBaseGameObjectList* list) {
    std::vector<T*> out;
    for (TBaseGameObject* c : list->Children())
        if (auto* t = dynamic_cast<T*>(c); t && !t->Deleted()) out.push_back(t);
    // The stable sort keeps children with equal numbers in list order, so repeated calls on an
    // unchanged list give the same sequence.
    std::stable_sort(out.begin(), out.end(), [](T* a, T* b) { return a->Num() < b->Num(); });
    return out;
}

TGameCamera& Game() {
    TGameCamera* cam = GameCamera();
    if (!cam) throw EEngineFault("camera player: no game camera");
    return *cam;
}

// The label is optional; with no function installed the number is simply not shown.
void ShowNumber(int32_t num) {
    if (CameraPointLabel()) CameraPointLabel()(std::to_string(num));
}
} // namespace

std::function<void(const std::string&)>& CameraPointLabel() {
    static std::function<void(const std::string&)> label;
    return label;
}

// --- TCameraTaskPoint ----------------------------------------------------------

TCameraTaskPoint::TCameraTaskPoint(const std::string& name, TBaseGameObject* parent) {
    TCameraTaskPoint::Create(name, parent);
}
void TCameraTaskPoint::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    MakeChildren();
}
void TCameraTaskPoint::Init(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Init(name, parent);
    MakeChildren();
}

// Runs from both Create and Init, so it has to cope with a node that already has its children. The
// defaults (useSpline 1, speed 100, useVelocity 1) are given only when the child is first made,
// and a value already present wins. The handler is set anew each time.
void TCameraTaskPoint::MakeChildren() {
    Want(this, "callback", TGameEvent::StaticClass());
    Want(this, "name", TGameObjectStringParam::StaticClass());
    Want(this, "num", TGameObjectIntParam::StaticClass());
    for (const char* v : {"position", "direction", "upvector"})
        Want(this, v, TGameObjectVectorParam::StaticClass());
    Want(this, "moveTime", TGameObjectSubParam::StaticClass());
    Want(this, "directionObj", TGameObjectStringParam::StaticClass());
    if (!Find("useSpline")) new TGameObjectIntParam("useSpline", this, 1);
    if (!Find("speed")) (new TGameObjectSubParam("speed", this))->setValue(100);
    if (!Find("useVelocity")) new TGameObjectIntParam("useVelocity", this, 1);
    Callback()->SetHandler([this](TEngineObject*, TEngineObject*) {
        // The player is looked up when the event is raised, not while the children are made, so a
        // point can be built outside a player; only raising its event would then throw.
        TCameraPlayer* player = Ancestor<TCameraPlayer>(this);
        player->Schedule([player, this] { player->AfterPoint(this); });
    });
}

int32_t TCameraTaskPoint::Num() {
    return Int(this, "num");
}
void TCameraTaskPoint::SetNum(int32_t n) {
    SetInt(this, "num", n);
}
std::string TCameraTaskPoint::PointName() {
    return Str(this, "name");
}
TCameraTrack* TCameraTaskPoint::Track() {
    return Ancestor<TCameraTrack>(this);
}
TGameEvent* TCameraTaskPoint::Callback() {
    return Child<TGameEvent>(this, "callback");
}

// Takes a snapshot of the point, so later edits do not reach a path that is already built.
// useSpline is on for any nonzero number, but useVelocity only for exactly 1: a value of 2 turns
// the first on and the second off.
TSplineWaypoint TCameraTaskPoint::Waypoint() {
    TSplineWaypoint w;
    w.position = Vec(this, "position");
    w.direction = Vec(this, "direction");
    w.up = Vec(this, "upvector");
    w.moveTime = Sub(this, "moveTime");
    w.speed = Sub(this, "speed");
    w.useSpline = Int(this, "useSpline") != 0;
    w.useVelocity = Int(this, "useVelocity") == 1;
    const std::string obj = Str(this, "directionObj");
    if (!obj.empty()) {
        // The object to look at is found by name at this moment, not while the path plays.
        // directionObj ends up null if what comes back is not a TBaseRenderUnit.
        TBaseGameObject* objects = GlobalObjects() ? GlobalObjects()->Find("obj") : nullptr;
        TBaseGameObject* o = objects ? objects->Find(obj) : nullptr;
        w.directionObj = dynamic_cast<TBaseRenderUnit*>(SceneRenderUnitOf(o));
    }
    return w;
}

// --- TCameraTrack ----------------------------------------------------------------

TCameraTrack::TCameraTrack(const std::string& name, TBaseGameObject* parent) {
    TCameraTrack::Create(name, parent);
}
void TCameraTrack::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    MakeChildren();
}
void TCameraTrack::Init(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Init(name, parent);
    MakeChildren();
}

void TCameraTrack::MakeChildren() {
    Want(this, "callback", TGameEvent::StaticClass());
    Want(this, "name", TGameObjectStringParam::StaticClass());
    Want(this, "num", TGameObjectIntParam::StaticClass());
    Want(this, "points", TBaseGameObjectList::StaticClass());
    Want(this, "curPoint", TGameObjectStringParam::StaticClass());
    Want(this, "endPoint", TGameObjectStringParam::StaticClass());
    Want(this, "pointCounter", TGameObjectIntParam::StaticClass());
    // Raised once the track's end point has been handled. It queues the move to the next track in
    // the same way as a point queues the next point.
    Callback()->SetHandler([this](TEngineObject*, TEngineObject*) {
        TCameraPlayer* player = Ancestor<TCameraPlayer>(this);
        player->Schedule([player, this] { player->AfterTrack(this); });
    });
}

int32_t TCameraTrack::Num() {
    return Int(this, "num");
}
std::string TCameraTrack::TrackName() {
    return Str(this, "name");
}
TBaseGameObjectList* TCameraTrack::Points() {
    return Child<TBaseGameObjectList>(this, "points");
}
TCameraTaskPoint* TCameraTrack::Point(const std::string& name) {
    return Child<TCameraTaskPoint>(Points(), name);
}
std::vector<TCameraTaskPoint*> TCameraTrack::SortedPoints() {
    return ByNum<TCameraTaskPoint>(Points());
}
TGameEvent* TCameraTrack::Callback() {
    return Child<TGameEvent>(this, "callback");
}

// --- TCameraTaskPoint2 -------------------------------------------------------------

TCameraTaskPoint2::TCameraTaskPoint2(const std::string& name, TBaseGameObject* parent) {
    TCameraTaskPoint2::Create(name, parent);
}
void TCameraTaskPoint2::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    MakeChildren();
}
void TCameraTaskPoint2::Init(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Init(name, parent);
    MakeChildren();
}
// onDone gets a handler that does nothing. The player keeps a node of this class as its doTask
// child and hands it to StartCutScene.
void TCameraTaskPoint2::MakeChildren() {
    Want(this, "onDone", TGameEvent::StaticClass());
    Child<TGameEvent>(this, "onDone")->SetHandler([](TEngineObject*, TEngineObject*) {});
}

// --- TCameraPlayer -------------------------------------------------------------------

TCameraPlayer::TCameraPlayer(const std::string& name, TBaseGameObject* parent) {
    TCameraPlayer::Create(name, parent);
}
void TCameraPlayer::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    MakeChildren();
}
void TCameraPlayer::Init(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Init(name, parent);
    MakeChildren();
}

// Two events with similar names must not be mixed up: newCallback goes to the cut scene and runs
// the Lua function camera.callback, while callback goes to the spline and leads to EndOfPlayback.
// startTask and endTasks begin and stop the cut scene.
void TCameraPlayer::MakeChildren() {
    Want(this, "doTask", TCameraTaskPoint2::StaticClass());
    for (const char* e : {"startTask", "endTasks", "newCallback", "callback"})
        Want(this, e, TGameEvent::StaticClass());
    Want(this, "tracks", TBaseGameObjectList::StaticClass());
    Want(this, "curTrack", TGameObjectStringParam::StaticClass());
    Want(this, "endTrack", TGameObjectStringParam::StaticClass());
    Want(this, "trackCounter", TGameObjectIntParam::StaticClass());
    Want(this, "loop", TGameObjectIntParam::StaticClass());
    Child<TGameEvent>(this, "startTask")->SetHandler([this](TEngineObject*, TEngineObject*) {
        Game().StartCutScene(Get("doTask"), Child<TGameEvent>(this, "newCallback"));
    });
    Child<TGameEvent>(this, "endTasks")->SetHandler([](TEngineObject*, TEngineObject*) {
        Game().StopCutScene();
    });
    Child<TGameEvent>(this, "newCallback")->SetHandler([](TEngineObject*, TEngineObject*) {
        RunningLuaMachine().RunCommand("camera.callback()");
    });
    Child<TGameEvent>(this, "callback")->SetHandler([this](TEngineObject*, TEngineObject*) {
        EndOfPlayback();
    });
}

std::string TCameraPlayer::Text(const char* child) {
    return Str(this, child);
}
void TCameraPlayer::SetText(const char* child, const std::string& value) {
    SetStr(this, child, value);
}
TBaseGameObjectList* TCameraPlayer::Tracks() {
    return Child<TBaseGameObjectList>(this, "tracks");
}
TCameraTrack* TCameraPlayer::Track(const std::string& name) {
    return Child<TCameraTrack>(Tracks(), name);
}
std::vector<TCameraTrack*> TCameraPlayer::SortedTracks() {
    return ByNum<TCameraTrack>(Tracks());
}

// Runs steps one by one from a queue. A step that schedules another only appends it, and the loop
// already running picks it up. Since each added point raises an event whose handler schedules the
// next one, a track of 500 points takes 500 turns of this loop instead of 500 nested calls. A call
// made from outside a step returns only when the queue is empty.
void TCameraPlayer::Schedule(std::function<void()> step) {
    pending_.push_back(std::move(step));
    if (draining_) return;
    draining_ = true;
    try {
        while (!pending_.empty()) {
            // The step is taken off the queue before it runs, because it may append further steps
            // to the same queue.
            std::function<void()> next = std::move(pending_.front());
            pending_.pop_front();
            next();
        }
    } catch (...) {
        // The remaining steps belong to the failed walk and are dropped. draining_ has to be reset
        // too, or every later call would only append and nothing would run again.
        pending_.clear();
        draining_ = false;
        throw;
    }
    draining_ = false;
}

// Copies the camera's present pose into the point and makes it the current point of its track.
// moveTime goes back to 1 on every store, so overwriting a point also replaces a time set earlier.
void TCameraPlayer::Store(TCameraTaskPoint* point) {
    ShowNumber(point->Num());
    TGameCamera& cam = Game();
    SetVec(point, "position", cam.GetPos());
    SetVec(point, "direction", cam.GetDir());
    SetVec(point, "upvector", cam.GetUp());
    Child<TGameObjectSubParam>(point, "moveTime")->setValue(1.0f);
    SetStr(point->Track(), "curPoint", point->Name());
}

// The counterpart of Store for the pose. It also makes the point current, which is what lets
// repeated nextPoint commands move forward.
void TCameraPlayer::Show(TCameraTaskPoint* point) {
    ShowNumber(point->Num());
    TGameCamera& cam = Game();
    cam.SetPos(Vec(point, "position"));
    cam.SetDir(Vec(point, "direction"));
    cam.SetUp(Vec(point, "upvector"));
    SetStr(point->Track(), "curPoint", point->Name());
}

// Inserts a point right after the current one, or leaves it at the counter's number if there is
// none. Take points 0, 10 and 20, the counter at 30 and 10 as current: the new point starts as 30
// and the counter becomes 40. Its place is 10 + 10 = 20, so the old 20 moves to 30 and the new
// point takes 20, giving 0, 10, 20, 30.
TCameraTaskPoint* TCameraPlayer::NewPoint(TCameraTrack* track) {
    // Has to be read before Store, which puts the new point's name into curPoint.
    const std::string remembered = Str(track, "curPoint");
    auto* point = new TCameraTaskPoint("point_", track->Points());
    point->MakeNameUnique();
    SetStr(point, "name", point->Name());
    point->SetNum(Int(track, "pointCounter"));
    Store(point);
    SetInt(track, "pointCounter", Int(track, "pointCounter") + 10);
    TCameraTaskPoint* current =
        remembered.empty() ? nullptr
                           : dynamic_cast<TCameraTaskPoint*>(track->Points()->Find(remembered));
    if (current) {
        const int32_t num = current->Num() + 10;
        // The new point is already in the list under this provisional number, and the comparison
        // with it keeps that point out of the shift.
        const int32_t present = point->Num();
        for (TCameraTaskPoint* p : track->SortedPoints())
            if (p->Num() >= num && p->Num() != present) p->SetNum(p->Num() + 10);
        point->SetNum(num);
    }
    ShowNumber(point->Num());
    return point;
}

void TCameraPlayer::PlayAll() {
    if (playing_) Stop();
    const std::vector<TCameraTrack*> tracks = SortedTracks();
    if (tracks.empty()) {
        ReportError("TCameraPlayer.playTracks error", "mhl");
        return;
    }
    // Only the first and last track are passed on; AfterTrack reaches those in between by their
    // numbers.
    PlayTracks(tracks.front(), tracks.back());
}

// Builds the whole path and then starts it. endTrack has to be set before the walk because
// AfterTrack stops at that name, and waypoints_ has to be emptied or the previous path would play
// ahead of the new one. When called from outside a scheduled step, Schedule returns with the walk
// finished, so StartPlayback gets the full list.
void TCameraPlayer::PlayTracks(TCameraTrack* from, TCameraTrack* to) {
    if (to->Num() < from->Num()) {
        ReportError("TCameraPlayer.playTracks", "mhl");
        return;
    }
    SetText("endTrack", to->Name());
    waypoints_.clear();
    Schedule([this, from] { QueueTrack(from); });
    // Both hold raw point pointers that serve only the walk. Dropping them here keeps them from
    // outliving points that are deleted later.
    order_.clear();
    place_.clear();
    StartPlayback();
}

// Starts the walk over one track; its other points follow through AfterPoint. Because the walk
// runs ahead of the camera, curTrack afterwards names the last track queued, not the one being
// shown. An empty track is reported and ends the walk, so tracks behind it are not reached.
void TCameraPlayer::QueueTrack(TCameraTrack* track) {
    const std::vector<TCameraTaskPoint*> points = track->SortedPoints();
    if (points.empty()) {
        ReportError("TCameraTrack.play error: empty track", "mhl");
        return;
    }
    SetText("curTrack", track->Name());
    if (points.back()->Num() < points.front()->Num()) {
        ReportError("TCameraTrack.play error", "mhl");
        return;
    }
    // Set before the first point is added, since AfterPoint compares each point's name with it to
    // detect the end of the track.
    SetStr(track, "endPoint", points.back()->Name());
    // order_ keeps the sorted points and place_ the index of each, so AfterPoint finds a successor
    // without sorting the track again. For points numbered 0, 10 and 20 the indexes are 0, 1 and
    // 2.
    order_ = points;
    place_.clear();
    for (size_t i = 0; i < order_.size(); ++i)
        place_[order_[i]] = i;
    AddPoint(points.front());
}

// The event is what carries the walk on: its handler queues AfterPoint for this point. Without it
// the path would end here.
void TCameraPlayer::AddPoint(TCameraTaskPoint* point) {
    SetStr(point->Track(), "curPoint", point->Name());
    waypoints_.push_back(point->Waypoint());
    point->Callback()->Event();
}

void TCameraPlayer::AfterPoint(TCameraTaskPoint* point) {
    TCameraTrack* track = point->Track();
    if (point->Name() == Str(track, "endPoint")) {
        track->Callback()->Event();
        return;
    }
    // The next point by "num": from the order taken when the track was
    // queued, or looked up again for a point queued some other way.
    auto at = place_.find(point);
    // The stored index counts only if it still leads back to this very point. With numbers 0, 10,
    // 10, 20 this way visits both tens, whereas the lookup below asks for a strictly larger number
    // and would go from the first 10 to 20.
    if (at != place_.end() && at->second < order_.size() && order_[at->second] == point) {
        if (at->second + 1 < order_.size()) AddPoint(order_[at->second + 1]);
        return;
    }
    for (TCameraTaskPoint* p : track->SortedPoints())
        if (p->Num() > point->Num()) {
            AddPoint(p);
            return;
        }
}

// Queues the track with the next larger number unless this one is named in endTrack. For tracks 0,
// 2 and 4 with endTrack naming track 2, the walk takes 0 and 2 and leaves out 4.
void TCameraPlayer::AfterTrack(TCameraTrack* track) {
    if (track->Name() == Text("endTrack")) return;
    for (TCameraTrack* t : SortedTracks())
        if (t->Num() > track->Num()) {
            QueueTrack(t);
            return;
        }
}

// Free look is switched off for the flight, and Stop switches it on again. playing_ is set before
// the points are handed over, so a callback raised during either of the last two calls already
// finds it true.
void TCameraPlayer::StartPlayback() {
    TGameCamera& cam = Game();
    cam.ResetFreeLookMode();
    cam.StartSpline();
    playing_ = true;
    cam.AddSplinePoints(waypoints_, Child<TGameEvent>(this, "callback"));
    cam.PlaySpline();
}

// Returns at once while curTrack is empty, for instance after Clear, and then leaves the camera's
// mode alone. Otherwise it ends the spline and gives the camera back to free look.
void TCameraPlayer::Stop() {
    if (Text("curTrack").empty()) return;
    TGameCamera& cam = Game();
    cam.ClearSpline();
    cam.StopSpline();
    cam.SetFreeLookMode();
    playing_ = false;
    waypoints_.clear();
}

// Any nonzero loop starts over through PlayAll, so the repeat covers all tracks even if PlayTracks
// was given a shorter range.
void TCameraPlayer::EndOfPlayback() {
    Stop();
    if (Int(this, "loop") != 0) PlayAll();
}

// Stop must come before curTrack is emptied, because it does nothing on an empty name.
// trackCounter is not reset, so tracks added afterwards go on with higher numbers.
void TCameraPlayer::Clear() {
    Stop();
    Tracks()->DeleteChildren();
    SetInt(this, "loop", 0);
    SetText("curTrack", "");
}

// arg is a track name for nextPoint, prevPoint, newTrack and newPoint, and a file for save and
// load. delPoint and overwrite ignore it and use the current point of the current track, so both
// must have been set before, for example by nextPoint.
void TCameraPlayer::Action(const std::string& action, const std::string& arg) {
    if (action == "delPoint") {
        TCameraTrack* track = Track(Text("curTrack"));
        track->Point(Str(track, "curPoint"))->Delete();
        // Leaves no name of a deleted point behind; NewPoint and the stepping commands read an
        // empty name as no current point.
        SetStr(track, "curPoint", "");
    } else if (action == "overwrite") {
        TCameraTrack* track = Track(Text("curTrack"));
        Store(track->Point(Str(track, "curPoint")));
    } else if (action == "freeFly") {
        Game().SetFreeLookMode();
        RunningLuaMachine().RunCommand("iDesktop.SetMode(\"imSpace\")");
    } else if (action == "nextPoint" || action == "prevPoint") {
        TCameraTrack* track = Track(arg);
        if (action == "nextPoint") SetText("curTrack", arg);
        const std::string cur = Str(track, "curPoint");
        auto* current =
            cur.empty() ? nullptr : dynamic_cast<TCameraTaskPoint*>(track->Points()->Find(cur));
        // Without a current point these limits let nextPoint take the first point and prevPoint
        // the last. With points 0, 10 and 20 and 20 as current, prevPoint picks 0, then replaces
        // it with 10 and ends there. Past either end pick stays null and the camera is not moved.
        const int32_t num = current ? current->Num() : (action == "nextPoint" ? INT_MIN : INT_MAX);
        TCameraTaskPoint* pick = nullptr;
        for (TCameraTaskPoint* p : track->SortedPoints()) {
            if (action == "nextPoint" && p->Num() > num) {
                pick = p;
                break;
            }
            if (action == "prevPoint" && p->Num() < num && p->Num() >= 0) pick = p;
        }
        if (pick) Show(pick);
    } else if (action == "play") {
        PlayAll();
    } else if (action == "stop") {
        Stop();
    } else if (action == "save") {
        SaveToFile(arg);
    } else if (action == "load") {
        // Clearing first ends a running playback and removes the old tracks, so the loaded ones
        // are not mixed with them.
        Clear();
        LoadFromFile(arg);
    } else if (action == "pause") {
    } else if (action == "newTrack") {
        auto* track = new TCameraTrack(arg, Tracks());
        SetInt(track, "num", Int(this, "trackCounter"));
        SetStr(track, "name", arg);
        // Track numbers advance by 2: with the counter at 4 the track gets 4 and the counter
        // becomes 6.
        SetInt(this, "trackCounter", Int(this, "trackCounter") + 2);
    } else if (action == "newPoint") {
        NewPoint(Track(arg));
    } else {
        // Only the literals are converted to code page 1251; the action is joined in as it came
        // from Lua.
        ReportError(platform::Utf8ToCp1251("TCameraPlayer.Execute error: action- \"") + action +
                        platform::Utf8ToCp1251("\" не используется"),
                    "mhl");
    }
}

// The action is argument 2 and its operand argument 3, since a method-style call in Lua passes the
// object itself first. The catch-all keeps C++ exceptions out of Lua's C frames and reports them
// with the action's name.
int TCameraPlayer::Execute(lua_State* L) {
    LuaArgsToText(L);
    const std::string action = LuaArgText(L, 2), arg = LuaArgText(L, 3);
    try {
        Action(action, arg);
    } catch (...) {
        ReportError("TCameraPlayer.Execute error: " + action, "mhl");
    }
    return 0;
}
