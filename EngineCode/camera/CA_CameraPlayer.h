// Recorded camera tracks and their player. "cameraPlayer" under "_G" keeps
// named, numbered tracks of camera points (pose and timing) that scripts and
// the developer editor build from the live camera; playing a range of tracks
// turns their points into one waypoint list for the game camera's spline
// flight. The player also starts and stops the cut scene described in its
// child "doTask". All four classes are tree nodes registered by class name,
// so saved trees load back as themselves.
//
// Tracks are ordered by "num", points within a track by "num"; names only
// identify them. Queueing a track's points runs through the points' and
// tracks' "callback" events in order; the continuations are run from one
// loop, so long tracks do not grow the stack.
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "camera/CA_Spline.h"
#include "core/BaseGameObject.h"

class TGameEvent;
class TCameraTrack;
class TCameraTaskPoint;

// What the desktop's label "feCurrentPointInd" shows: the current point's
// number. Set by the interface when it has the label; unset, nothing is shown.
std::function<void(const std::string&)>& CameraPointLabel();

class TCameraTaskPoint : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TCameraTaskPoint)
public:
    TCameraTaskPoint() = default;
    TCameraTaskPoint(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    int32_t Num();
    void SetNum(int32_t n);
    std::string PointName();
    TCameraTrack* Track();
    TGameEvent* Callback();
    // The point as a waypoint of the flight.
    TSplineWaypoint Waypoint();

private:
    void MakeChildren();
};

class TCameraTrack : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TCameraTrack)
public:
    TCameraTrack() = default;
    TCameraTrack(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    int32_t Num();
    std::string TrackName();
    TBaseGameObjectList* Points();
    TCameraTaskPoint* Point(const std::string& name);
    // Points in "num" order.
    std::vector<TCameraTaskPoint*> SortedPoints();
    TGameEvent* Callback();

private:
    void MakeChildren();
};

// The cut-scene description: scripts fill it; "onDone" does nothing.
class TCameraTaskPoint2 : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TCameraTaskPoint2)
public:
    TCameraTaskPoint2() = default;
    TCameraTaskPoint2(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void Init(const std::string& name, TBaseGameObject* parent) override;

private:
    void MakeChildren();
};

class TCameraPlayer : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TCameraPlayer)
public:
    TCameraPlayer() = default;
    TCameraPlayer(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    // engine_Execute(path, action [, text]).
    int Execute(lua_State* L) override;
    void Action(const std::string& action, const std::string& arg);

    TBaseGameObjectList* Tracks();
    TCameraTrack* Track(const std::string& name);
    std::vector<TCameraTrack*> SortedTracks();
    const std::vector<TSplineWaypoint>& Waypoints() const { return waypoints_; }
    bool Playing() const { return playing_; }

    void PlayAll();
    void PlayTracks(TCameraTrack* from, TCameraTrack* to);
    void Stop();
    void Clear();
    // The point takes the game camera's pose; the game camera takes the point's.
    void Store(TCameraTaskPoint* point);
    void Show(TCameraTaskPoint* point);
    TCameraTaskPoint* NewPoint(TCameraTrack* track);

private:
    friend class TCameraTaskPoint;
    friend class TCameraTrack;
    void MakeChildren();
    void QueueTrack(TCameraTrack* track);
    void AddPoint(TCameraTaskPoint* point);
    void AfterPoint(TCameraTaskPoint* point);
    void AfterTrack(TCameraTrack* track);
    void StartPlayback();
    void EndOfPlayback();
    void Schedule(std::function<void()> step);
    std::string Text(const char* child);
    void SetText(const char* child, const std::string& value);

    std::vector<TSplineWaypoint> waypoints_;
    bool playing_ = false;
    // The points of the track being queued in "num" order, and each one's place.
    std::vector<TCameraTaskPoint*> order_;
    std::unordered_map<TCameraTaskPoint*, size_t> place_;
    std::deque<std::function<void()>> pending_;
    bool draining_ = false;
};
