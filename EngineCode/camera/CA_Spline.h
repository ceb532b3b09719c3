// The spline flight of the render camera: TSplineMoveComponent flies the
// camera along waypoints, segment by segment (Hermite curve at constant
// speed, straight line in proportion to time, a stay, or a jump), turning the
// view from one waypoint's direction to the next or keeping it on an object.
// TSpline samples one Hermite segment into a table with cumulative arc
// length; TSplineVelocityComponent holds the current segment's speed.
//
// Look-at objects are held by reference number and looked up when their
// segment starts, and the current one is watched, so a unit freed during the
// flight only ends the lock. The end event, which belongs to its caller (the
// camera player's track), is held by reference number too and looked up at
// each step: when it is gone the flight stops where the camera is.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "camera/CA_UnitAccess.h"
#include "platform/d3dx9/D3DXMath.h"

class ICameraPositionControl;
class IGameEvent;
class TBaseRenderUnit;

// One point of a flight, as the camera player builds it.
struct TSplineWaypoint {
    D3DXVECTOR3 position{0, 0, 0};
    D3DXVECTOR3 direction{1, 0, 0};
    D3DXVECTOR3 up{0, 0, 0}; // zero means (0, 0, 1)
    float moveTime = 0;      // seconds the segment from this point lasts
    float speed = 0;
    uint8_t useSpline = 0;
    uint8_t useVelocity = 0;
    TBaseRenderUnit* directionObj = nullptr;
};

// Node flags.
enum : uint64_t {
    WAY_SPLINE = 1,
    WAY_LINE = 2,
    WAY_STAY = 4,
    WAY_JUMP = 8,
    WAY_LOOK_AT = 16,
    WAY_TURN_DIR = 32,
    WAY_TURN_UP = 64,
    WAY_BY_SPEED = 128,
};

struct TWayNode {
    D3DXVECTOR3 position{0, 0, 0};
    D3DXVECTOR3 tangent{0, 0, 0};
    D3DXQUATERNION direction{0, 0, 0, 1};
    D3DXQUATERNION up{0, 0, 0, 1};
    float duration = 0;
    float speed = 0;
    float length = 0;
    float angleToNext = 0;
    uint64_t flags = 0;
    uint32_t lookAt = 0; // reference number of the look-at unit, 0 for none
};

class TSpline {
public:
    explicit TSpline(int samples);
    // Samples the Hermite segment from a to b at i / (N − 1).
    void Build(const TWayNode& a, const TWayNode& b);
    // The sum of N chords of the segment at k / N.
    float Length(const TWayNode& a, const TWayNode& b) const;
    // The point at arc length `distance`, searching forward from the last hit.
    D3DXVECTOR3 Evaluate(float distance);
    int Samples() const { return static_cast<int>(samples_.size()); }
    float TotalLength() const { return samples_.back().cumulative; }

private:
    struct Sample {
        D3DXVECTOR3 position{0, 0, 0};
        D3DXVECTOR3 segment{0, 0, 0};
        float cumulative = 0;
    };
    std::vector<Sample> samples_;
    int cached_ = 0;
};

class TSplineVelocityComponent {
public:
    // speed := length / duration; 0 for a duration of 0 (a jump).
    void Set(float length, float duration) { speed_ = duration != 0 ? length / duration : 0; }
    float Get() const { return speed_; }

private:
    float speed_ = 0;
};

class TSplineMoveComponent {
public:
    TSplineMoveComponent(ICameraPositionControl* camera, int samples);
    virtual ~TSplineMoveComponent();
    // Builds the nodes and puts the camera on the first point; stopped until
    // Play. The end event must be an engine object (or null).
    virtual void SetWaypoints(const std::vector<TSplineWaypoint>& points, IGameEvent* endEvent);
    virtual void Play() { stopped_ = false; }
    virtual void Stop() {}
    // Forgets the end event, back to segment 0, stopped.
    virtual void Clear();
    // Advances the flight by s seconds.
    virtual void Step(float s);

    int Samples() const { return spline_.Samples(); }
    const std::vector<TWayNode>& Nodes() const { return nodes_; }
    int Segment() const { return segment_; }
    bool Stopped() const { return stopped_; }
    float Speed() const { return velocity_.Get(); }

protected:
    ICameraPositionControl* camera_;

private:
    class Target;
    void StartSegment();
    void PositionStep(float s);
    void OrientationStep();
    void Follow(uint32_t ref);

    float elapsed_ = 0, distance_ = 0;
    TSplineVelocityComponent velocity_;
    std::vector<TWayNode> nodes_;
    TSpline spline_;
    int segment_ = 0;
    bool stopped_ = true;
    camunit::EventRef endEvent_;
    Target* target_ = nullptr; // an engine object of its own, freed with the component
};
