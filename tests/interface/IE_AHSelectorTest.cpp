// In-space markers over a fake game: where a marker stands on screen and
// which of its parts shows (frame, pointer, the active looks, nothing), the
// pointer's turn, the waypoint's fade, the rocket and mine ranges and frame
// sizes, the flash timer, and the faults of a tick and of a property.
#include <cmath>
#include <numbers>

#include "HudFakes.h"
#include "NodeFixture.h"
#include "interface/IE_AHSelector.h"
#include "interface/IE_PolygonNode.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

class MarkerTest : public NodeTest {
protected:
    void SetUp() override {
        NodeTest::SetUp();
        // The base marker is not made by name in the game; here it is.
        ClassManager().RegisterClass(TAHSelector::StaticClass());
    }
    // A marker of the class with its four parts (the pointers 40 wide), bound
    // to a new game object of the name.
    template <class T = TAHSelector> T* Marker(const std::string& cls, const std::string& name) {
        auto* m = Add<T>(desk, name, "", cls);
        for (const char* part : {"HelperFrame", "ActiveFrame", "HelperPointer", "ActivePointer"})
            Add<TMegaButton>(m, part, "", "TMegaButton")->SetWidth(40);
        TBaseGameObject* obj = game.Object(name);
        m->SetObject(obj);
        objects[m] = obj;
        m->BindParts();
        return m;
    }
    // The object of a marker projects there, `range` units from the ship.
    void View(TAHSelector* m, float x, float y, float z, int32_t range = 300, float azimuth = 0,
              float elevation = 0) {
        game.views[objects[m]] = {range, x, y, z, elevation, azimuth};
    }
    static bool Shown(TSensNode* n) { return n->Visible(); }
    // Which parts show: frame, active frame, pointer, active pointer.
    static std::string Parts(TAHSelector* m) {
        std::string s;
        s += Shown(m->HelperFrame()) ? "F" : "-";
        s += Shown(m->ActiveFrame()) ? "A" : "-";
        s += Shown(m->HelperPointer()) ? "P" : "-";
        s += Shown(m->ActivePointer()) ? "Q" : "-";
        return s;
    }
    FakeHudGame game;
    std::map<TAHSelector*, TBaseGameObject*> objects;
};

TEST_F(MarkerTest, AMarkerFollowsItsObjectOnScreenAndPointsAtItOffScreen) {
    const struct {
        float x, y, z, azimuth, elevation;
        bool selected;
        int32_t left, top;
        uint8_t state;
        const char* parts;
        float angle; // of the pointer shown
    } cases[] = {
        {1022.4f, 100, 1, 0, 0, false, 1022, 100, 0, "F---", 0},
        {511, 383, 1, 0, 0, false, 511, 383, 0, "F---", 0}, // straight ahead
        {511, 383, 1, 0, 0, true, 511, 383, 2, "-A--", 0},
        {0.5f, 766.5f, 1, 0, 0, false, 0, 766, 0, "F---", 0},      // halves to even
        {0, 767.5f, 1, 0, 0, false, 311, 383, 1, "--P-", kPi / 2}, // 768: off screen
        // Off screen the marker goes on the ellipse about the centre.
        {1023, 383, 1, 0.9f, 0, false, 311, 383, 1, "--P-", kPi / 2},
        // An object at the eye's plane projects to no finite point.
        {INFINITY, 383, 1, 0.9f, 0, false, 311, 383, 1, "--P-", kPi / 2},
        {NAN, NAN, 1, 0.9f, 0, false, 311, 383, 1, "--P-", kPi / 2},
        {511, 383, -1, kPi, 0, false, 711, 383, 1, "--P-", -kPi / 2}, // straight behind
        {511, 383, -1, kPi / 2, 0.5f, true, 511, 233, 3, "---Q", kPi},
        {511, 383, -1, kPi / 2, -0.5f, false, 511, 533, 1, "--P-", 0},
    };
    for (const auto& k : cases) {
        auto* m = Marker("TAHSelector", "ship");
        View(m, k.x, k.y, k.z, 300, k.azimuth, k.elevation);
        game.selected = k.selected ? objects[m] : nullptr;
        m->Tick(10);
        EXPECT_EQ(m->Left(), k.left) << k.x << "," << k.y << "," << k.z;
        EXPECT_EQ(m->Top(), k.top) << k.x << "," << k.y;
        EXPECT_EQ(m->State(), k.state) << k.x << "," << k.y;
        EXPECT_EQ(Parts(m), k.parts) << k.x << "," << k.y;
        EXPECT_EQ(m->Active(), k.selected);
        if (k.state == 1 || k.state == 3) {
            TMegaButton* p = k.state == 3 ? m->ActivePointer() : m->HelperPointer();
            EXPECT_NEAR(p->Angle(), k.angle, 1e-5f) << k.x << "," << k.y;
        }
        EXPECT_EQ(m->Distance(), 300);
        m->Release();
    }
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

TEST_F(MarkerTest, TickFaultsAreReportedAndAMarkerWithoutObjectOnlyEnables) {
    auto* m = Marker("TAHSelector", "ship");
    m->Tick(10); // no view of the object
    game.hasShip = false;
    m->Tick(10);
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "TAHSelector.Tick fault: unable to access to gameobject data [mhl]",
                             "TAHSelector.Tick fault: Player.Ship=nil [mhl]"}));
    EXPECT_EQ(m->State(), 4);
    m->SetObject(nullptr);
    m->SetEnabled(false);
    m->Tick(10);
    EXPECT_TRUE(m->Enabled());
    EXPECT_EQ(Reports().size(), 2u);
}

TEST_F(MarkerTest, TheFlashTimerMarksThePartsUntilItRunsOut) {
    auto* m = Marker("TAHSelector", "ship");
    View(m, 500, 300, 1);
    m->SetProperty("flashtimer", "500");
    EXPECT_TRUE(m->Marked());
    EXPECT_TRUE(m->HelperFrame()->Flash());
    EXPECT_TRUE(m->HelperPointer()->Ticked());
    m->Tick(250);
    m->Tick(249);
    EXPECT_TRUE(m->Marked());
    EXPECT_EQ(m->FlashTimer(), 1);
    m->Tick(1);
    EXPECT_FALSE(m->Marked());
    EXPECT_FALSE(m->ActivePointer()->Flash());
    // While hidden the marker does not tick, and its timer waits.
    m->SetProperty("FLASHTIMER", "bad");
    EXPECT_TRUE(m->Marked());
    EXPECT_EQ(m->FlashTimer(), 0); // bad text is 0: no timer
    m->SetProperty("MARKED", "0");
    m->SetProperty("FLASHTIMER", "100");
    m->SetVisible(false);
    m->Tick(500);
    EXPECT_EQ(m->FlashTimer(), 100);
    // COLOR reaches all four parts; HELPEROFF=1 releases the marker.
    m->SetProperty("COLOR", "FF0000");
    EXPECT_EQ(m->ActivePointer()->ImageColor() & 0xFFFFFF, 0xFF0000u);
    m->SetProperty("HELPEROFF", "0");
    EXPECT_EQ(m->Name(), "ship");
    m->SetProperty("HELPEROFF", "1");
    EXPECT_EQ(m->Name(), "_deleted_ship");
}

TEST_F(MarkerTest, AWaypointFadesBetweenItsDistancesAndIsReShownInside) {
    auto* m = Marker<TAHWaypoint>("TAHWaypoint", "wp");
    m->SetProperty("MINDIST", "100");
    m->SetProperty("FADEDIST", "600");
    const uint32_t full = m->ActiveFrame()->ImageColor();
    const struct {
        int32_t distance, alpha;
    } cases[] = {{350, 50}, {600, 100}, {601, 100}, {101, 0}};
    for (const auto& k : cases) {
        View(m, 500, 300, 1, k.distance);
        m->Tick(10); // the distance of this tick
        m->Tick(10); // the fade by it
        EXPECT_EQ(m->ActiveFrame()->ImageColor(), ColorWithAlphaPercent(full, k.alpha))
            << k.distance;
        if (k.distance <= 600) {
            EXPECT_EQ(m->HelperFrame()->ImageColor(), ColorWithAlphaPercent(full, k.alpha))
                << k.distance;
        }
    }
    // Exactly at MINDIST it counts as inside: hidden, then shown again in the tick.
    View(m, 500, 300, 1, 100);
    m->Tick(10);
    m->Tick(10);
    EXPECT_EQ(m->State(), 0);
    EXPECT_EQ(Parts(m), "F---");
    // The active frame restarts its fade-in every tick.
    game.selected = objects[m];
    m->Tick(10);
    EXPECT_EQ(m->State(), 2);
    EXPECT_TRUE(m->ActiveFrame()->Fading());
    m->SetProperty("mindist", "x");
    EXPECT_EQ(Reports().back(), "TAHWaypoint.SetProperty fault: property - MINDIST, value - x [m]");
    EXPECT_EQ(m->MinDist(), 100);
}

TEST_F(MarkerTest, RocketAndMineMarkersShowWithinTheirRangeAndSizeTheirFrame) {
    for (const char* cls : {"TRocketHelper", "TMineHelper"}) {
        auto* m = Marker<TRocketHelper>(cls, "rocket");
        m->SetProperty("MAXDIST", "1000");
        const struct {
            int32_t distance;
            uint8_t state;
        } ranges[] = {{4, 4}, {5, 0}, {1000, 0}, {1001, 4}};
        for (const auto& k : ranges) {
            View(m, 500, 300, 1, k.distance);
            m->Tick(10);
            EXPECT_EQ(m->State(), k.state) << cls << " " << k.distance;
            EXPECT_EQ(Parts(m), k.state == 4 ? "----" : "F---");
        }
        m->SetWidth(40);
        m->SetHeight(20);
        m->SetProperty("MINRADIUS", "10");
        m->SetProperty("MAXRADIUS", "30");
        const struct {
            int32_t pointerWidth, width;
        } sizes[] = {{16, 10}, {20, 10}, {22, 11}, {40, 20}, {60, 30}, {62, 30}};
        for (const auto& k : sizes) {
            m->HelperPointer()->SetWidth(k.pointerWidth);
            View(m, 500, 300, 1, 200);
            m->Tick(10);
            TMegaButton* f = m->HelperFrame();
            EXPECT_EQ(f->Width(), k.width) << cls << " " << k.pointerWidth;
            EXPECT_EQ(f->ImageWidth(), k.width);
            EXPECT_EQ(f->Height(), k.width / 2);
            EXPECT_EQ(f->ImageHeight(), k.width / 2);
            EXPECT_EQ(f->Left(), -(k.width / 2));
            EXPECT_EQ(f->Top(), -(k.width / 4));
        }
        m->SetProperty("OUTRADIUS", "1.5");
        EXPECT_EQ(Reports().back(), std::string(cls + 1) == "RocketHelper"
                                        ? "RocketHelper.SetProperty fault: property - OUTRADIUS, "
                                          "value - 1.5 [m]"
                                        : "MineHelper.SetProperty fault: property - OUTRADIUS, "
                                          "value - 1.5 [m]");
        m->Release();
    }
}

TEST_F(MarkerTest, TheActiveFrameGrowsFromItsCentreAsItFadesIn) {
    auto* m = Marker<TRocketHelper>("TRocketHelper", "rocket");
    m->SetProperty("MAXDIST", "1000");
    m->SetImageLeft(40); // the full size of the active frame
    m->SetImageTop(20);
    m->ActiveFrame()->SetProperty("ALPHATIME", "100");
    game.selected = objects[m];
    View(m, 500, 300, 1, 200);
    m->Tick(10);
    ASSERT_EQ(m->State(), 2);
    for (int i = 0; i < 20; ++i)
        m->Tick(10);
    const float o = m->ActiveFrame()->GetOpacity();
    TMegaButton* a = m->ActiveFrame();
    EXPECT_EQ(a->ImageWidth(), int32_t(std::trunc(40 * o)));
    EXPECT_EQ(a->ImageLeft(), 20 - a->ImageWidth() / 2);
    EXPECT_EQ(a->ImageHeight(), int32_t(std::trunc(20 * o)));
    EXPECT_EQ(a->ImageTop(), 10 - a->ImageHeight() / 2);
    // A copy of the marker keeps its ranges.
    auto* copy = Add<TRocketHelper>(desk, "copy", "", "TRocketHelper");
    m->AssignTo(copy);
    EXPECT_EQ(copy->MaxDist(), 1000);
}

} // namespace
