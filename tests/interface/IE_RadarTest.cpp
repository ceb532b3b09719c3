// The radar and the tactical map over a fake game: a radar marker's place,
// look and range; map markers at their objects' map points under the default
// and a set minimap, fixed markers, icons and the nil-object faults.
#include <numbers>

#include "HudFakes.h"
#include "NodeFixture.h"
#include "interface/IE_Radar.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

class RadarTest : public NodeTest {
protected:
    FakeHudGame game;
};

TEST_F(RadarTest, ARadarMarkerStandsByItsObjectsDirectionWhileInRange) {
    auto* radar = Add<TRadar>(desk, "Radar", "", "TRadar");
    radar->SetWidth(200);
    radar->SetHeight(200);
    auto* tpl = Add<TRadarNode>(desk, "RadarLabel", "", "TRadarNode");
    tpl->SetProperty("VISIBLERANGE", "1000");
    TBaseGameObject* o = game.Object("e1");
    auto* m = dynamic_cast<TRadarNode*>(radar->AddObjectMarker("RadarLabel", o, "TRadarNode"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Name(), "RadarMarker_e1");
    EXPECT_EQ(m->VisibleRange(), 1000);
    const struct {
        int32_t range;
        float azimuth, elevation;
        bool visible;
        int32_t left, top, size;
    } cases[] = {
        {300, kPi / 2, 0, true, 100, 100, 15},      // straight ahead: the centre, front look
        {999, kPi / 2, 0, true, 100, 100, 15},      // one unit inside the range
        {300, 3 * kPi / 2, 0, true, 100, 100, 7},   // straight behind: the back look
        {300, 0, 0, true, 0, 100, 15},              // to the side
        {300, kPi / 2, kPi / 6, true, 100, 50, 15}, // above: sin 30 degrees
    };
    for (const auto& k : cases) {
        game.views[o] = {k.range, 0, 0, 1, k.elevation, k.azimuth};
        m->Tick(10);
        EXPECT_EQ(m->Visible(), k.visible) << k.range;
        EXPECT_EQ(m->Left(), k.left) << k.azimuth << " " << k.elevation;
        EXPECT_EQ(m->Top(), k.top) << k.azimuth << " " << k.elevation;
        EXPECT_EQ(m->ImageWidth(), k.size);
        EXPECT_EQ(m->ImageLeft(), -(k.size / 2));
        EXPECT_EQ(m->ImageColor(), k.size == 15 ? 0xFFFFFFFFu : 0x50FFFFFFu);
    }
    game.views[o] = {1000, 0, 0, 1, 0, kPi / 2}; // exactly at the range: hidden
    m->Tick(10);
    EXPECT_FALSE(m->Visible());
    radar->AddObjectMarker("RadarLabel", nullptr, "TRadarNode");
    m->SetProperty("IMAGESIZE", "big");
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{"TRadar.AddMarker fault: _object=nil [mh]",
                                        "TRadarNode.SetProperty fault: control - RadarMarker_e1, "
                                        "property - IMAGESIZE, value - big [mh]"}));
}

TEST_F(RadarTest, MapMarkersStandAtTheirObjectsMapPoints) {
    auto* map = Add<TMap>(desk, "Map", "", "TMap");
    Add<TImageNode>(desk, "TacticMap", "", "TImageNode");
    Add<TMapNode>(desk, "MapLabel", "", "TMapNode");
    map->BindTacticMap();
    TBaseGameObject* o = game.Object("station");
    (new TGameObjectStringParam("list_icon", o))->stringUpdate("icon_station");
    auto* m = dynamic_cast<TMapNode*>(map->AddObjectMarker("m1", "MapLabel", o));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Name(), "m1");
    const struct {
        float x, y;
        int32_t left, top;
    } defaults[] = {{960, 0, 1, 0}, {-90, 0, 0, 0}, {-90, 1400, 0, -2}, {-1500, 0, -2, 0}};
    for (const auto& k : defaults) {
        game.positions[o] = {k.x, k.y, 50};
        m->Tick(10);
        EXPECT_EQ(m->Left(), k.left) << k.x << "," << k.y;
        EXPECT_EQ(m->Top(), k.top) << k.x << "," << k.y;
    }
    map->SetMinimap("map_2", 90, 0, 90, 1.0f / 700);
    game.positions[o] = {960, 0, 0};
    m->Tick(10);
    EXPECT_EQ(m->Left(), 0);
    EXPECT_EQ(m->Top(), 1);
    // A static marker is placed once, when made.
    m->SetProperty("STATIC", "1");
    std::string v;
    m->GetProperty("static", v);
    EXPECT_EQ(v, "1");
    game.positions[o] = {-200000, 0, 0};
    m->Tick(10);
    EXPECT_EQ(m->Left(), 0);
    // An object without an icon, and a plain marker at its place.
    TBaseGameObject* bare = game.Object("bare");
    game.positions[bare] = {960, 0, 0};
    EXPECT_TRUE(map->AddObjectMarker("m2", "MapLabel", bare));
    auto* p = dynamic_cast<TRectNode*>(map->AddPointMarker("p1", "MapLabel", 40, -30));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->ClassType().name, std::string("TMegaButton"));
    EXPECT_EQ(p->Left(), 40);
    EXPECT_EQ(p->Top(), -30);
    map->AddObjectMarker("m3", "MapLabel", nullptr);
    // (The icons' textures are missing from the scratch folder and say so.)
    EXPECT_EQ(Reports().back(), "TMap.AddMarker fault: _object=nil [mh]");
}

} // namespace
