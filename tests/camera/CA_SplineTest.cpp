// The spline flight: node building, the three kinds of segment, steps that
// cross segment ends, turning and locked views, the end event.
#include <cmath>

#include "camera/CameraFixture.h"
#include "core/GameEvents.h"

namespace {

TSplineWaypoint Point(D3DXVECTOR3 p, float moveTime = 2, uint8_t spline = 0, uint8_t velocity = 0,
                      float speed = 0) {
    TSplineWaypoint w;
    w.position = p;
    w.direction = {1, 0, 0};
    w.up = {0, 0, 1};
    w.moveTime = moveTime;
    w.useSpline = spline;
    w.useVelocity = velocity;
    w.speed = speed;
    return w;
}
} // namespace

class SplineTest : public CameraFixture {
protected:
    // A camera in spline mode flying the points.
    CameraClass* Flying(const std::vector<TSplineWaypoint>& points, IGameEvent* end = nullptr) {
        CameraClass* c = NewCamera();
        c->AddSplinePoints(points, end); // not in spline mode: ignored
        EXPECT_TRUE(c->Spline().Nodes().empty());
        c->StartSpline();
        c->AddSplinePoints(points, end);
        c->PlaySpline();
        return c;
    }
    const std::vector<TSplineWaypoint> corner = {Point({0, 0, 0}), Point({100, 0, 0}),
                                                 Point({100, 100, 0})};
};

TEST_F(SplineTest, StraightSegmentsAndACrossingStep) {
    CameraClass* c = Flying(corner);
    EXPECT_EQ(c->Spline().Nodes()[0].flags, WAY_LINE | WAY_TURN_DIR);
    ExpectVec(c->GetPos(), 0, 0, 0);
    c->Update(1000);
    ExpectVec(c->GetPos(), 50, 0, 0);
    c->Update(1500); // ends segment 0 exactly, then 0.5 s of segment 1
    EXPECT_EQ(c->Spline().Segment(), 1);
    ExpectVec(c->GetPos(), 100, 25, 0);
    // The last node repeats the previous tangent.
    ExpectVec(c->Spline().Nodes()[2].tangent, 0, 100, 0);
}

TEST_F(SplineTest, HermiteLengthAndSpeedDuration) {
    std::vector<TSplineWaypoint> points = corner;
    for (auto& p : points)
        p.useSpline = 1;
    CameraClass* c = Flying(points);
    EXPECT_EQ(c->Spline().Nodes()[0].flags & WAY_SPLINE, WAY_SPLINE);
    EXPECT_NEAR(c->Spline().Nodes()[0].length, 110.2003f, 1e-3f);
    for (auto& p : points)
        p.useVelocity = 1, p.speed = 100;
    c->AddSplinePoints(points, nullptr);
    EXPECT_NEAR(c->Spline().Nodes()[0].duration, 1.102003f, 1e-5f);
    EXPECT_NEAR(c->Spline().Speed(), 100.0f, 1e-3f);
    c->PlaySpline();
    // At constant speed half the time is half the arc: the curve's point at
    // arc length 55.1 is (53.95, -10.64); the end of the segment is the next point.
    c->Update(551.0015f);
    ExpectVec(c->GetPos(), 53.95f, -10.64f, 0, 0.05f);
    c->Update(551.0015f);
    ExpectVec(c->GetPos(), 100, 0, 0, 0.05f);
}

TEST_F(SplineTest, TwoPointsAreStraightEvenWithSpline) {
    CameraClass* c = Flying({Point({0, 0, 0}, 2, 1), Point({10, 0, 0}, 2, 1)});
    EXPECT_EQ(c->Spline().Nodes()[0].flags & (WAY_SPLINE | WAY_LINE), WAY_LINE);
}

TEST_F(SplineTest, ZeroSpeedJumpsAndZeroLengthStays) {
    CameraClass* c = Flying(
        {Point({0, 0, 0}, 2, 0, 1, 0), Point({50, 0, 0}), Point({50, 0, 0}), Point({60, 0, 0})});
    const auto& nodes = c->Spline().Nodes();
    EXPECT_TRUE(nodes[0].flags & WAY_JUMP);
    EXPECT_EQ(c->Spline().Speed(), 0.0f); // no division by the zero duration
    EXPECT_TRUE(nodes[1].flags & WAY_STAY);
    c->Update(10);
    // The jump lands on the next point at once; the stay keeps it there.
    ExpectVec(c->GetPos(), 50, 0, 0);
    EXPECT_EQ(c->Spline().Segment(), 1);
    c->Update(1000);
    ExpectVec(c->GetPos(), 50, 0, 0);
}

TEST_F(SplineTest, UpAndDirectionsTurnBetweenPoints) {
    std::vector<TSplineWaypoint> points = {Point({0, 0, 0}), Point({100, 0, 0})};
    points[0].up = {0, 0, 0};
    points[1].direction = {0, 1, 0};
    CameraClass* c = Flying(points);
    ExpectVec(c->GetUp(), 0, 0, 1);
    ExpectVec(c->GetDir(), 1, 0, 0);
    c->Update(1000);
    const float h = std::sqrt(0.5f);
    ExpectVec(c->GetDir(), h, h, 0);
}

TEST_F(SplineTest, LookAtObjectTakesOverWhenItsSegmentStarts) {
    TBaseRenderUnit* u = NewUnit({50, 50, 0});
    std::vector<TSplineWaypoint> points = corner;
    points[1].directionObj = u;
    CameraClass* c = Flying(points);
    c->Update(1000); // segment 0 turns by the directions
    ExpectVec(c->GetDir(), 1, 0, 0);
    c->Update(1500); // segment 1 looks at the unit
    ExpectVec(c->GetDir(), 50 - 100, 50 - 25, 0);
    FreeNow(u);
    c->Update(100); // the lock ends with the unit; no fault
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(SplineTest, EndEventFiresOnceAndTheCameraStays) {
    auto& end = *new CountingEvent();
    CameraClass* c = Flying(corner, &end);
    c->Update(3000);
    EXPECT_EQ(end.fired, 0);
    c->Update(5000);
    EXPECT_EQ(end.fired, 1);
    ExpectVec(c->GetPos(), 100, 100, 0);
    c->Update(1000);
    EXPECT_EQ(end.fired, 1);
    ExpectVec(c->GetPos(), 100, 100, 0);
    // Clear forgets the event and stops.
    c->ClearSpline();
    EXPECT_TRUE(c->Spline().Stopped());
    c->StopSpline();
    EXPECT_FALSE(c->IsFlag(CAM_SPLINE));
    end.Free();
}

TEST_F(SplineTest, AFreedEndEventStopsTheFlightWhereTheCameraIs) {
    auto* end = new CountingEvent();
    const uint32_t ref = end->Ref();
    CameraClass* c = Flying(corner, end);
    c->Update(1000);
    ExpectVec(c->GetPos(), 50, 0, 0);
    end->Free(); // its owner (the camera player's track) deleted it
    c->Update(1000);
    EXPECT_TRUE(c->Spline().Stopped());
    ExpectVec(c->GetPos(), 50, 0, 0);
    c->Update(10000); // the end is never told to anything
    ExpectVec(c->GetPos(), 50, 0, 0);
    EXPECT_EQ(ObjectRegistry::Find(ref), nullptr);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(SplineTest, TenThousandPointsPlayInOneStep) {
    std::vector<TSplineWaypoint> points;
    for (int i = 0; i < 10000; ++i)
        points.push_back(Point({static_cast<float>(i), 0, 0}, 0.001f));
    auto& end = *new CountingEvent();
    CameraClass* c = Flying(points, &end);
    c->Update(20000);
    EXPECT_EQ(end.fired, 1);
    ExpectVec(c->GetPos(), 9999, 0, 0);
    end.Free();
}

TEST(SplineTable, EvaluateWalksForwardAlongTheSamples) {
    TSpline s(100);
    TWayNode a, b;
    a.position = {0, 0, 0}, a.tangent = {30, 0, 0};
    b.position = {30, 0, 0}, b.tangent = {30, 0, 0};
    s.Build(a, b);
    EXPECT_NEAR(s.TotalLength(), 30.0f, 1e-3f);
    EXPECT_NEAR(s.Length(a, b), 30.0f, 1e-3f);
    ExpectVec(s.Evaluate(10), 10, 0, 0, 1e-3f);
    ExpectVec(s.Evaluate(20), 20, 0, 0, 1e-3f);
    // Behind the cached sample the search finds nothing: the last point.
    ExpectVec(s.Evaluate(5), 30, 0, 0, 1e-3f);
    ExpectVec(s.Evaluate(100), 30, 0, 0, 1e-3f);
}
