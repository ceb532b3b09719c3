// Value bars, the speed and range labels and the stacking lists, over fake
// game values and a fake player.
#include <gtest/gtest.h>

#include <map>

#include "HudFakes.h"
#include "HudValuesFake.h"
#include "NodeFixture.h"
#include "core/Routines.h"
#include "interface/IE_HudBars.h"
#include "interface/IE_HudValues.h"
#include "interface/IE_Indicator.h"

namespace {

// Puts fake values and a fake game behind the bars and lists, builds nodes under the desktop and
// drives them by ticks. Gauges and game objects are collected in owned, since the nodes only refer
// to them.
class HudBarsTest : public ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        // HudValues() gives access to the global pointer itself, so this assignment installs the
        // fake and TearDown must clear it before the fixture dies.
        HudValues() = &values;
        game = std::make_unique<FakeHudGame>();
    }
    void TearDown() override {
        // The order matters: the desk goes first and the destroy manager finishes the pending
        // frees while the fakes still answer. Only then are the hooks cleared, and the objects the
        // nodes referred to are freed after that.
        if (desk) desk->Release();
        desk = nullptr;
        DestroyManager().Process();
        HudValues() = nullptr;
        game.reset();
        for (TEngineObject* o : owned)
            o->Free();
        ScriptNodeTest::TearDown();
    }
    // Children keep the order in which they are created, and the tests rely on it when they fetch
    // them by index.
    template <class T> T* Node(TSimpleNode* parent, const std::string& name) {
        T* n = new T();
        n->SetName(name);
        n->SetParent(parent);
        parent->AddChild(n, false);
        return n;
    }
    // Returns the gauge so a test can change it between ticks. A second call with the same object
    // and name replaces the first gauge in the lookup.
    FakeGauge* Gauge(TEngineObject* object, const std::string& name, float cur, float max) {
        auto* g = new FakeGauge();
        owned.push_back(g);
        g->cur = cur, g->max = max;
        values.gauges[{object, name}] = g;
        return g;
    }
    // The text form of a reference, as the OBJPOINTER properties take it.
    static std::string Ref(TEngineObject* o) { return std::to_string(o->Ref()); }
    // A game object of the object list "obj", which the lists find by name.
    TBaseGameObject* Listed(const std::string& name) {
        // The global objects and the "obj" list are made on first use and found again by later
        // calls.
        if (!GlobalObjects()) CreateGlobalObjects();
        TBaseGameObject* list = FindByPathOrNil("obj");
        if (!list)
            list = CreateGameObject(TBaseGameObjectList::StaticClass(), "obj", GlobalObjects());
        TBaseGameObject* o = CreateGameObject(TBaseGameObject::StaticClass(), name, list);
        owned.push_back(o);
        return o;
    }
    // A bar of WIDTH 200, HEIGHT 10 with its two parts and distinct colours.
    template <class T = TActiveHelperBar> T* Bar(TSimpleNode* parent, const std::string& name) {
        auto* bar = Node<T>(parent, name);
        // At a width of 200 each hundredth of the value is 2 units, so a value of 0.51 is told
        // apart from 0.5 as 102 against 100.
        bar->SetWidth(200);
        bar->SetHeight(10);
        // Created in this order because Part() fetches them by index: 0 is the filled part, 1 the
        // rest.
        Node<TMegaButton>(bar, "Bar_1");
        Node<TMegaButton>(bar, "Bar_2");
        const char* props[] = {"DCOLOR1_100", "DCOLOR1_50", "DCOLOR1_25",
                               "DCOLOR2_100", "DCOLOR2_50", "DCOLOR2_25"};
        // The last three digits name the part and the band: 250 is the second part's colour for
        // the 50 band. A mixed-up part or band therefore shows in the expected value.
        const char* colours[] = {"FF000100", "FF000050", "FF000025",
                                 "FF000200", "FF000250", "FF000225"};
        for (int i = 0; i < 6; ++i)
            bar->SetProperty(props[i], colours[i]);
        return bar;
    }
    // Null if the child isn't a TMegaButton; the callers dereference it unchecked.
    static TMegaButton* Part(TSimpleNode* bar, int i) {
        return dynamic_cast<TMegaButton*>(bar->GetChild(i));
    }
    FakeValues values;
    std::unique_ptr<FakeHudGame> game;
    std::vector<TEngineObject*> owned;
};

} // namespace

TEST_F(HudBarsTest, ABarSplitsItsWidthAndColoursByTheValue) {
    auto* bar = Bar(desk, "Bar");
    // The first part is value * 200 wide and the second takes the remainder, starting where the
    // first ends: 0.25 gives 50 and 150. The band limits are inclusive: 0.25 still has the 25
    // colours and 0.5 the 50 colours, while 0.51 is already in the 100 band.
    const struct {
        const char* value;
        int w1, w2;
        uint32_t c1, c2;
    } cases[] = {
        {"0.25", 50, 150, 0xFF000025, 0xFF000225},
        {"0.5", 100, 100, 0xFF000050, 0xFF000250},
        {"0.51", 102, 98, 0xFF000100, 0xFF000200},
        {"0", 0, 200, 0xFF000025, 0xFF000225},
    };
    for (const auto& c : cases) {
        bar->SetProperty("BARVALUE", c.value);
        // The property just stores the value; the parts are checked after a tick has laid them out
        // and coloured them.
        bar->TickTree(10);
        TMegaButton *b1 = Part(bar, 0), *b2 = Part(bar, 1);
        EXPECT_EQ((std::vector<int>{b1->Width(), b1->Height(), b1->Left(), b1->Top()}),
                  (std::vector<int>{c.w1, 10, 0, 0}))
            << c.value;
        EXPECT_EQ((std::vector<int>{b2->Width(), b2->Height(), b2->Left(), b2->Top()}),
                  (std::vector<int>{c.w2, 10, c.w1, 0}))
            << c.value;
        EXPECT_EQ(b1->ImageColor(), c.c1) << c.value;
        EXPECT_EQ(b1->Color(), c.c1) << c.value;
        EXPECT_EQ(b2->ImageColor(), c.c2) << c.value;
    }
    bar->SetProperty("BARTYPE", "UPDOWN");
    EXPECT_EQ(bar->Direction(), TActiveHelperBar::btUpDown);
    // An unknown type is reported and leaves the direction as it was.
    bar->SetProperty("BARTYPE", "SIDEWAYS");
    EXPECT_EQ(bar->Direction(), TActiveHelperBar::btUpDown);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"TActiveHelperBar.SetProperty fault: property "
                                                   "- BARTYPE, value - SIDEWAYS [m]"}));
    auto* copy = Node<TActiveHelperBar>(desk, "Copy");
    bar->AssignTo(copy);
    EXPECT_EQ(copy->Direction(), TActiveHelperBar::btUpDown);
    // The last case left the bar at 0, so that is the value expected of the copy.
    EXPECT_FLOAT_EQ(copy->Value(), 0);
}

TEST_F(HudBarsTest, AGaugeBarResolvesInEitherOrder) {
    TBaseGameObject* ship = game->Object("ship");
    Gauge(ship, "armor", 30, 120);
    Gauge(ship, "power", 5, 0);
    auto* a = Bar<TAHObjParamBar>(desk, "A");
    a->SetProperty("PARAMID", "armor");
    // The parameter is known here before the object, and for the second bar the other way round.
    // Both must arrive at 30 / 120 = 0.25, which is 50 of the 200 units.
    a->SetProperty("OBJPOINTER", Ref(ship));
    auto* b = Bar<TAHObjParamBar>(desk, "B");
    b->SetProperty("OBJPOINTER", Ref(ship));
    b->SetProperty("PARAMID", "armor");
    desk->TickTree(10);
    EXPECT_FLOAT_EQ(a->Value(), 0.25f);
    EXPECT_FLOAT_EQ(b->Value(), 0.25f);
    EXPECT_EQ(Part(a, 0)->Width(), 50);
    // A gauge without a maximum shows an empty bar.
    auto* c = Bar<TAHObjParamBar>(desk, "C");
    c->SetProperty("PARAMID", "power");
    c->SetProperty("OBJPOINTER", Ref(ship));
    // A value other than 0 beforehand shows that the tick itself resets the bar, rather than a
    // default surviving.
    c->SetValue(0.7f);
    c->TickTree(10);
    EXPECT_FLOAT_EQ(c->Value(), 0);
    EXPECT_TRUE(Reports().empty());
    // A number that belongs to no object is reported instead of being followed.
    c->SetProperty("OBJPOINTER", "999999");
    EXPECT_EQ(Reports(), (std::vector<std::string>{"Invalid object reference: 999999 [mhl]"}));
}

TEST_F(HudBarsTest, TheComplexBarFlashesItsNeighbourWhenItFalls) {
    TBaseGameObject* ship = game->Object("ship");
    FakeGauge* shield = Gauge(ship, "shield", 50, 50);
    Gauge(ship, "armor", 50, 50);
    FakeGauge* hull = Gauge(ship, "durability", 100, 100);
    // The bar isn't told which node to flash. It has to find it among its siblings, so the order
    // under the panel, bar, text, flash, is part of the setup.
    auto* panel = Node<TMegaButton>(desk, "Panel");
    auto* bar = Bar<TAHObjComplexParamBar>(panel, "Complex");
    Node<TMegaButton>(panel, "Text");
    auto* flash = Node<TMegaButton>(panel, "Flash");
    bar->SetObject(ship);
    bar->TickTree(10);
    // The value is the sum of the three gauges over the sum of their maxima: (50 + 50 + 100) /
    // 200.
    EXPECT_FLOAT_EQ(bar->Value(), 1.0f);
    EXPECT_FALSE(flash->Flash()); // risen from -1: no flash
    // Falling with the shield above 0.3 of the durability maximum: a timed flash.
    shield->cur = 40;
    // Now (40 + 50 + 100) / 200 = 0.95. The limit is 0.3 * 100 = 30 and the shield is at 40, so
    // the bar isn't low and the flash has the frequency 100.
    bar->TickTree(10);
    EXPECT_FLOAT_EQ(bar->Value(), 190.0f / 200);
    EXPECT_FALSE(bar->Low());
    EXPECT_TRUE(flash->Flash());
    std::string v;
    flash->GetProperty("FLASHFREQUENCY", v);
    EXPECT_EQ(v, "100");
    // Low: the shield against the durability maximum.
    shield->cur = 30;
    hull->cur = 10;
    // The shield is at 30, no longer above the limit of 30, so the bar turns low and the frequency
    // changes to 300. The total falls to (30 + 50 + 10) / 200 = 0.45.
    bar->TickTree(10);
    EXPECT_TRUE(bar->Low());
    flash->GetProperty("FLASHFREQUENCY", v);
    EXPECT_EQ(v, "300");
    // No maxima at all: 0, not NaN.
    for (const char* g : {"shield", "armor", "durability"})
        values.gauges[{ship, g}]->max = 0;
    bar->TickTree(10);
    // An exact comparison also catches a 0 / 0 result, as NaN is equal to nothing.
    EXPECT_EQ(bar->Value(), 0.0f);
}

TEST_F(HudBarsTest, SpeedAndRangeLabelsFollowTheirObjects) {
    TBaseGameObject* ship = game->Object("ship");
    TBaseGameObject* other = game->Object("other");
    auto* speed = Node<TAHSpeed>(desk, "Speed");
    speed->SetProperty("OBJPOINTER", Ref(ship));
    game->speeds[ship] = 12.5f;
    speed->TickTree(10);
    // 12.5 and 13.5 both lie halfway; rounding half up would show 13 for the first.
    EXPECT_EQ(speed->GetText(), "12"); // half to even
    game->speeds[ship] = 13.5f;
    speed->TickTree(10);
    EXPECT_EQ(speed->GetText(), "14");
    // A reference of 0 clears the object and is no error, as the empty report list further down
    // confirms.
    speed->SetProperty("OBJPOINTER", "0");
    EXPECT_EQ(speed->Object(), nullptr);

    auto* range = Node<TAHRange>(desk, "Range");
    range->SetProperty("OBJPOINTER", Ref(ship));
    range->SetProperty("OBJPOINTER2", Ref(other));
    EXPECT_EQ(range->Object2(), other);
    // The fake's range is keyed by the first object. A negative range is shown as 0.
    values.ranges[ship] = -3;
    range->TickTree(10);
    EXPECT_EQ(range->GetText(), "0");
    values.ranges[ship] = 250;
    range->TickTree(10);
    EXPECT_EQ(range->GetText(), "250");
    EXPECT_TRUE(Reports().empty());

    speed->SetProperty("OBJPOINTER", "424242");
    range->SetProperty("OBJPOINTER", "424242");
    range->SetProperty("OBJPOINTER2", "424242");
    // Each property has its own message for a dead reference, and the two of the range label
    // differ from each other.
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  "TAHSpeed.SetProperty: OBJPOINTER: (iobj as IEngineObject)=nil [mhl]",
                  "Invalid object reference: 424242 [mhl]",
                  "TAHRange.SetProperty: OBJPOINTER2: (iobj as IEngineObject)=nil [mhl]"}));
    // The failed assignment drops the earlier object rather than keeping it.
    EXPECT_EQ(range->Object2(), nullptr);
}

TEST_F(HudBarsTest, ListItemsStackAndCloseUp) {
    auto* pattern = Node<TMegaButton>(desk, "ItemPattern");
    // The items take their height from the pattern, which gives the steps of 20 in the tops below.
    pattern->SetHeight(20);
    auto* list = Node<TEnemyList>(desk, "Enemies");
    // The prefix goes before the added name to make the item's node name: "a" becomes "e_a".
    list->SetProperty("PREFIX", "e_");
    list->SetProperty("CHILDPATTERN", "ItemPattern");
    list->SetProperty("FOOTIMAGEHEIGHT", "8");
    TBaseGameObject* a = Listed("a");
    Listed("b");
    Listed("c");
    for (const char* n : {"a", "b", "c"})
        list->SetProperty("ADD", n);
    // Fatal on mismatch, because the children are fetched by index right after.
    ASSERT_EQ(list->ChildCount(), 3);
    std::vector<int> tops;
    for (int i = 0; i < 3; ++i)
        tops.push_back(dynamic_cast<TRectNode*>(list->GetChild(i))->Top());
    EXPECT_EQ(tops, (std::vector<int>{0, 20, 40}));
    auto* first = dynamic_cast<TMegaButton*>(list->GetChild(0));
    EXPECT_EQ(first->Name(), "e_a");
    // The item is tied to the object of that name in "obj", which is why the objects are created
    // before ADD.
    EXPECT_EQ(first->Object(), a);
    EXPECT_TRUE(first->Flash());

    // Takes the name without the prefix, as ADD does.
    list->SetProperty("REMOVE", "b");
    // Removed items are freed through the destroy manager, so it has to run before the children
    // are counted.
    DestroyManager().Process();
    ASSERT_EQ(list->ChildCount(), 2);
    // The last item moves up from 40 to 20 without a tick.
    EXPECT_EQ(dynamic_cast<TRectNode*>(list->GetChild(1))->Top(), 20);
    EXPECT_EQ(list->GetChild(1)->Name(), "e_c");
    // The message is evaluated only when the check fails, so there is a first report to index.
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
    list->CallMethod("CLEAR");
    DestroyManager().Process();
    EXPECT_EQ(list->ChildCount(), 0);
}

TEST_F(HudBarsTest, AListStacksAboveItsFoot) {
    auto* pattern = Node<TMegaButton>(desk, "ItemPattern");
    pattern->SetHeight(20);
    auto* foot = Node<TMegaButton>(desk, "Foot");
    foot->SetTop(500);
    auto* list = Node<TFriendList>(desk, "Friends");
    list->SetProperty("CHILDPATTERN", "ItemPattern");
    list->SetProperty("FOOTCONTROL", "Foot");
    list->SetProperty("FOOTDISTANCE", "5");
    list->SetProperty("FOOTIMAGEHEIGHT", "8");
    // Hidden beforehand to show that adding an item makes the list visible.
    list->SetVisible(false);
    list->SetProperty("ADD", "x");
    list->SetProperty("ADD", "y");
    EXPECT_TRUE(list->Visible());
    // The foot's top less the distance, the foot image and one item height, 467. The second item
    // doesn't move the top any further.
    EXPECT_EQ(list->Top(), 500 - 5 - 8 - 20);
}

TEST_F(HudBarsTest, TheTargetListSelectsInTurnAndShowsIcons) {
    auto* pattern = Node<TMegaButton>(desk, "TargetPattern");
    pattern->SetHeight(20);
    // Each list item carries its own copies of the pattern's children; the checks below look them
    // up by name inside the items.
    Node<TMegaButton>(pattern, "TargetTextPanel");
    Node<TMegaButton>(pattern, "TargetIcon");
    auto* list = Node<TTargetList>(desk, "Targets");
    list->SetProperty("CHILDPATTERN", "TargetPattern");
    list->SetProperty("ICONCOLOR", "00FF00");
    list->CallMethod("SELECTNEXT"); // empty: nothing
    // -1 means no selection; the first SELECTNEXT on a filled list then picks index 0.
    EXPECT_EQ(list->Current(), -1);
    TBaseGameObject* a = Listed("a");
    TBaseGameObject* b = Listed("b");
    values.texts[{a, "name"}] = "Alpha";
    // Only the first target has an icon of its own, yet both icons must end up with the list's
    // colour.
    values.texts[{a, "list_icon"}] = "alpha.dds";
    list->SetProperty("ADD", "a");
    list->SetProperty("ADD", "b");
    std::vector<TBaseGameObject*> picked;
    // Three steps over two targets, to see the selection wrap from the last one back to the first.
    for (int i = 0; i < 3; ++i) {
        list->CallMethod("SELECTNEXT");
        // Read from the fake game, so it shows that the choice reached the game and not just the
        // list's own index.
        picked.push_back(game->selected);
    }
    EXPECT_EQ(picked, (std::vector<TBaseGameObject*>{a, b, a}));
    int failed = 0;
    auto* text =
        dynamic_cast<TLabelNode*>(list->GetChild(0)->ChildByName("TargetTextPanel", false, failed));
    EXPECT_EQ(text->GetText(), "Alpha");
    auto* icon0 =
        dynamic_cast<TImageNode*>(list->GetChild(0)->ChildByName("TargetIcon", false, failed));
    auto* icon1 =
        dynamic_cast<TImageNode*>(list->GetChild(1)->ChildByName("TargetIcon", false, failed));
    // The six digits of ICONCOLOR come out fully opaque, with FF as the alpha.
    EXPECT_EQ(icon0->ImageColor(), 0xFF00FF00u);
    EXPECT_EQ(icon1->ImageColor(), 0xFF00FF00u);
}

TEST_F(HudBarsTest, MissionLinesLightTheirIndicatorsAndGoWhenDone) {
    auto* lamps = Node<TIndicator>(desk, "IndicatorArray");
    // Every named lamp has to exist before Init, and starts hidden so that a lit one stands out.
    for (const char* name : TIndicator::kNames)
        Node<TRectNode>(lamps, name)->SetVisible(false);
    lamps->Init();
    auto* pattern = Node<TMegaButton>(desk, "MissionPattern");
    pattern->SetHeight(20);
    auto* list = Node<TMissionList>(desk, "Missions");
    list->SetProperty("CHILDPATTERN", "MissionPattern");
    list->SetProperty("PREFIX", "m_");
    // Both times count in the units passed to TickTree. The tests step by 100 and go one tick past
    // the end: four ticks for 300, three for 200.
    list->SetProperty("ADDTIME", "300");
    list->SetProperty("COMPLETETIME", "200");
    // The ids choose the lamp: itNewMission lights control 23 and itMissionComplete control 24.
    list->SetProperty("ADD_MSGID", "itNewMission");
    list->SetProperty("COMPLETE_MSGID", "itMissionComplete");
    list->SetProperty("ADD", "one");
    auto* item = dynamic_cast<TMegaButton*>(list->GetChild(0));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Name(), "m_one");
    EXPECT_EQ(item->GetText(), Cp("Новое задание"));
    // A mission item is as high as its text needs, FontSize + 2 for each line, and not the
    // pattern's 20.
    EXPECT_EQ(item->Height(), item->LineCount() * (item->FontSize() + 2));
    EXPECT_TRUE(lamps->Control(23)->Visible());
    for (int i = 0; i < 4; ++i)
        desk->TickTree(100);
    EXPECT_FALSE(item->Flash());
    EXPECT_FALSE(lamps->Control(23)->Visible()); // off with the flash's end

    list->SetProperty("MISSIONCOMPLETE", "one");
    // Lit by the property itself, before any tick.
    EXPECT_TRUE(lamps->Control(24)->Visible());
    for (int i = 0; i < 3; ++i)
        desk->TickTree(100);
    EXPECT_FALSE(lamps->Control(24)->Visible());
    desk->TickTree(100); // the list frees the item on its own tick
    // Freeing is deferred here too, so the count drops to 0 only after this call.
    DestroyManager().Process();
    EXPECT_EQ(list->ChildCount(), 0);
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}
