/*
 * Flies a camera along waypoints by turning them into nodes whose flags say how each segment is
 * flown, then spending elapsed time on those segments. SetWaypoints prepares lengths and durations
 * and places the camera at the start; after Play, each Step moves the camera first and turns it
 * second, and StartSegment loads the speed, watched unit and curve table of the next segment. The
 * curve table holds one segment at a time, so it must be rebuilt whenever a curved segment begins.
 * With two or more points, the last one serves only as an end.
 */
#include "camera/CA_Spline.h"

#include "camera/CA_Components.h"
#include "camera/CA_UnitAccess.h"
#include "core/GameEvents.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Math.h"

namespace {
// A direction is stored as the rotation that carries this axis onto it, and Turned() applies the
// rotation to get the vector back. Both sides must use the same axis.
const D3DXVECTOR3 kAhead(1, 0, 0);

D3DXVECTOR3 Hermite(const TWayNode& a, const TWayNode& b, float s) {
    D3DXVECTOR3 out;
    D3DXVec3Hermite(&out, &a.position, &a.tangent, &b.position, &b.tangent, s);
    return out;
}

D3DXVECTOR3 Turned(const D3DXQUATERNION& q) {
    D3DXVECTOR3 out;
    QuaternionRotateVec(q, kAhead, out);
    return out;
}
} // namespace

// --- TSpline ------------------------------------------------------------------

TSpline::TSpline(int samples) : samples_(samples > 1 ? samples : 2) {}

// Fills the table with points evenly spaced in the curve parameter, not in distance; with 5
// samples they lie at 0, 0.25, 0.5, 0.75 and 1. The constructor keeps at least 2 samples, so n - 1
// is never zero.
void TSpline::Build(const TWayNode& a, const TWayNode& b) {
    const int n = Samples();
    // A hit index left from the previous segment would make Evaluate skip the start of the new
    // curve.
    cached_ = 0;
    samples_[0].position = a.position;
    samples_[0].cumulative = 0;
    samples_[n - 1].segment = b.tangent;
    for (int i = 1; i < n; ++i) {
        samples_[i].position = Hermite(a, b, static_cast<float>(i) / static_cast<float>(n - 1));
        samples_[i - 1].segment = samples_[i].position - samples_[i - 1].position;
        samples_[i].cumulative = samples_[i - 1].cumulative + VectorLength(samples_[i - 1].segment);
    }
}

// Works without the table, so lengths of segments not yet built can be measured. It uses n chords
// where the table has n - 1, so the two totals can differ slightly.
float TSpline::Length(const TWayNode& a, const TWayNode& b) const {
    const int n = Samples();
    float sum = 0;
    D3DXVECTOR3 prev = a.position;
    for (int k = 1; k <= n; ++k) {
        const D3DXVECTOR3 p = Hermite(a, b, static_cast<float>(k) / static_cast<float>(n));
        sum += VectorLength(p - prev);
        prev = p;
    }
    return sum;
}

// Distance must not decrease between two Builds, because the search never goes back. Within a
// chord the point is interpolated: between cumulative lengths 2 and 4, distance 3 gives the
// midpoint.
D3DXVECTOR3 TSpline::Evaluate(float distance) {
    const int n = Samples();
    for (int j = cached_; j <= n - 2; ++j) {
        const float c0 = samples_[j].cumulative, c1 = samples_[j + 1].cumulative;
        // The strict upper bound passes over chords of zero length, so c1 - c0 is never zero in
        // the division.
        if (c0 <= distance && distance < c1) {
            cached_ = j;
            return samples_[j].position + samples_[j].segment * ((distance - c0) / (c1 - c0));
        }
    }
    // A distance at or past the end of the table stays on the last point.
    return samples_[n - 1].position;
}

// --- The watched look-at unit ---------------------------------------------------

// Holds the unit the view is locked on; forgets it when the unit is freed.
class TSplineMoveComponent::Target : public TEngineObject {
public:
    // Keeps one subscription at a time: the old unit is released before the new one is watched,
    // and setting the same unit again does not subscribe twice.
    void Set(TBaseRenderUnit* unit) {
        if (unit_ && unit_ != unit) Unsubscribe(unit_);
        unit_ = unit;
        if (unit_ && !IsSubscriber(unit_)) Subscribe(unit_);
    }
    TBaseRenderUnit* Unit() const { return unit_; }
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override {
        if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender && unit_ && sender->GetObject() == unit_)
            unit_ = nullptr;
        TEngineObject::Message(sender, msg, param);
    }
    // The destructor is protected, so the owner gives the object up through Free.
    void Drop() { Free(); }

protected:
    ~Target() override = default;

private:
    TBaseRenderUnit* unit_ = nullptr;
};

// --- TSplineMoveComponent ---------------------------------------------------------

TSplineMoveComponent::TSplineMoveComponent(ICameraPositionControl* camera, int samples)
    : camera_(camera), spline_(samples) {}

TSplineMoveComponent::~TSplineMoveComponent() {
    if (target_) target_->Drop();
}

// Reference 0, a freed object or one that is not a render unit all end in a null target, which
// leaves the view unlocked.
void TSplineMoveComponent::Follow(uint32_t ref) {
    if (!target_) target_ = new Target();
    TEngineObject* obj = ref ? ObjectRegistry::Find(ref) : nullptr;
    target_->Set(dynamic_cast<TBaseRenderUnit*>(obj));
}

void TSplineMoveComponent::Clear() {
    endEvent_.Clear();
    segment_ = 0;
    elapsed_ = distance_ = 0;
    stopped_ = true;
}

void TSplineMoveComponent::SetWaypoints(const std::vector<TSplineWaypoint>& points,
                                        IGameEvent* endEvent) {
    const size_t n = points.size();
    nodes_.assign(n, TWayNode{});
    // Must come before the new event is set, since Clear forgets the held one.
    Clear();
    endEvent_.Set(endEvent);
    for (size_t i = 0; i < n; ++i) {
        const TSplineWaypoint& p = points[i];
        TWayNode& node = nodes_[i];
        node.position = p.position;
        QuaternionBetweenVectors(kAhead, p.direction, node.direction);
        D3DXVECTOR3 up = p.up;
        if (up.x == 0 && up.y == 0 && up.z == 0) up = {0, 0, 1};
        QuaternionBetweenVectors(kAhead, up, node.up);
        node.duration = p.moveTime;
        if (p.useVelocity) {
            if (p.speed != 0) {
                node.flags |= WAY_BY_SPEED;
                node.speed = p.speed;
                // A placeholder that keeps the node from being classed as a jump below; the real
                // time is worked out once the length is known.
                node.duration = 1.0f;
            } else {
                node.duration = 0;
            }
        }
        if (i + 1 < n) {
            node.tangent = points[i + 1].position - p.position;
            node.length = VectorLength(node.tangent);
        } else if (i > 0) {
            // The last point has no successor, so it repeats the previous chord as its end
            // tangent.
            node.tangent = nodes_[i - 1].tangent;
        }
        if (p.directionObj) {
            node.flags |= WAY_LOOK_AT;
            node.lookAt = p.directionObj->Ref();
            // Later look-at units are looked up by StartSegment, which never runs for the first
            // segment.
            if (i == 0) Follow(node.lookAt);
        } else {
            node.flags |= WAY_TURN_DIR;
        }
        if (i + 1 < n) {
            // Zero duration is tested first, so a line node never divides by zero in PositionStep.
            // Two points always give a line: both tangents would equal the chord, and that curve
            // is straight anyway.
            if (node.duration == 0)
                node.flags |= WAY_JUMP;
            else if (node.length == 0)
                node.flags |= WAY_STAY;
            else if (n > 2 && p.useSpline)
                node.flags |= WAY_SPLINE;
            else
                node.flags |= WAY_LINE;
        }
    }
    // A second pass, because a curve's length needs the next node's tangent. A length of 10 at
    // speed 4 gives 2.5 seconds.
    for (size_t i = 0; i + 1 < n; ++i) {
        TWayNode& node = nodes_[i];
        if (node.flags & WAY_SPLINE) node.length = spline_.Length(node, nodes_[i + 1]);
        if ((node.flags & WAY_BY_SPEED) && node.speed != 0)
            node.duration = node.length / node.speed;
    }
    if (n > 1 && (nodes_[0].flags & WAY_SPLINE)) spline_.Build(nodes_[0], nodes_[1]);
    if (n == 0) return;
    velocity_.Set(nodes_[0].length, nodes_[0].duration);
    camera_->SetPos(nodes_[0].position);
    camera_->SetDir(Turned(nodes_[0].direction));
    camera_->SetUp(Turned(nodes_[0].up));
}

void TSplineMoveComponent::StartSegment() {
    ++segment_;
    elapsed_ = distance_ = 0;
    const TWayNode& node = nodes_[segment_];
    velocity_.Set(node.length, node.duration);
    if (node.flags & WAY_LOOK_AT) Follow(node.lookAt);
    if ((node.flags & WAY_SPLINE) && segment_ + 1 < static_cast<int>(nodes_.size()))
        spline_.Build(node, nodes_[segment_ + 1]);
}

// Curves add up distance from this step's time, while lines read the total in elapsed_, so Step
// must update elapsed_ first. A stay matches no branch and leaves the camera where it is.
void TSplineMoveComponent::PositionStep(float s) {
    const TWayNode& node = nodes_[segment_];
    const bool hasNext = segment_ + 1 < static_cast<int>(nodes_.size());
    if (node.flags & WAY_SPLINE) {
        distance_ += velocity_.Get() * s;
        camera_->SetPos(spline_.Evaluate(distance_));
    } else if (node.flags & WAY_LINE) {
        camera_->SetPos(node.position + node.tangent * (elapsed_ / node.duration));
    } else if ((node.flags & WAY_JUMP) && hasNext) {
        camera_->SetPos(nodes_[segment_ + 1].position);
    }
}

void TSplineMoveComponent::OrientationStep() {
    const TWayNode& node = nodes_[segment_];
    if ((node.flags & (WAY_TURN_DIR | WAY_TURN_UP)) &&
        segment_ + 1 < static_cast<int>(nodes_.size())) {
        const TWayNode& next = nodes_[segment_ + 1];
        // A segment without duration counts as finished, so the view lands on the next direction
        // at once.
        const float t = node.duration > 0 ? elapsed_ / node.duration : 1.0f;
        D3DXQUATERNION q;
        if (node.flags & WAY_TURN_DIR) {
            D3DXQuaternionSlerp(&q, &node.direction, &next.direction, t);
            camera_->SetDir(Turned(q));
        }
        if (node.flags & WAY_TURN_UP) {
            D3DXQuaternionSlerp(&q, &node.up, &next.up, t);
            camera_->SetUp(Turned(q));
        }
    }
    // Reads the camera position just set by PositionStep; in the other order the view would lag
    // behind the movement.
    if ((node.flags & WAY_LOOK_AT) && target_ && target_->Unit())
        camera_->SetDir(camunit::Position(target_->Unit()) - camera_->GetPos());
}

void TSplineMoveComponent::Step(float s) {
    // A step that crosses segment ends finishes each segment exactly and
    // spends the rest on the next one, in a loop (no recursion per segment).
    // The end event's owner deleted it (a script freed the camera player):
    // nothing is left to tell at the end, and the flight stops here.
    if (endEvent_.Held() && !endEvent_.Get()) {
        endEvent_.Clear();
        stopped_ = true;
    }
    while (!stopped_ && segment_ < static_cast<int>(nodes_.size())) {
        const float a = elapsed_ + s;
        const float d = nodes_[segment_].duration;
        if (a < d) {
            elapsed_ = a;
            PositionStep(s);
            OrientationStep();
            return;
        }
        // With 0.9 of 1.0 seconds elapsed and a step of 0.25, 0.1 finishes this segment and 0.15
        // is left for the next.
        const float inside = s - (a - d);
        elapsed_ += inside;
        PositionStep(inside);
        OrientationStep();
        if (segment_ + 2 < static_cast<int>(nodes_.size())) {
            StartSegment();
            s = a - d;
            continue;
        }
        // Firing is the last act, so a handler that loads new waypoints meets no loop still
        // running on the old ones. Later steps hold the end pose without firing again.
        endEvent_.Fire();
        return;
    }
}
