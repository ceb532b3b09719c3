// The weapon panel over recording controls, the head-up display's fake game
// for the ship and a fake of the ship's slots and items.
#include <gtest/gtest.h>

#include <map>

#include "HudFakes.h"
#include "NodeFixture.h"
#include "StatusFakes.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_GunController.h"

namespace {

// Both maps are read with operator[], so a value or gauge a test never set reads as zero instead
// of failing.
struct FakeItem {
    std::map<std::string, float> values;
    std::map<std::string, TItemGauge> gauges;
    std::string shortName;
};

// Stands in for the game through the SetGunGame hook: the constructor installs it and the
// destructor clears it, so one instance should live at a time. Copying is deleted because a dying
// copy would clear the hook under the original.
class FakeGunGame : public IGunGame {
public:
    FakeGunGame() { SetGunGame(this); }
    ~FakeGunGame() { SetGunGame(nullptr); }
    FakeGunGame(const FakeGunGame&) = delete;
    FakeGunGame& operator=(const FakeGunGame&) = delete;

    // Returned by value, so resizing a slot list in a test reaches the panel only when it asks
    // again, normally at the next Update.
    std::vector<TBaseGameObject*> Slots(TBaseGameObject* owner) override { return slots[owner]; }
    TBaseGameObject* Item(TBaseGameObject* slot) override {
        // Uses find, not operator[], so a slot without an item gives null and the lookup leaves no
        // entry behind.
        auto it = itemOf.find(slot);
        return it == itemOf.end() ? nullptr : it->second;
    }
    float Value(TBaseGameObject* item, const std::string& name) override {
        return items[item].values[name];
    }
    TItemGauge Gauge(TBaseGameObject* item, const std::string& name) override {
        return items[item].gauges[name];
    }
    std::string ShortName(TBaseGameObject* item) override { return items[item].shortName; }
    void FireItemEvent(TBaseGameObject* item, const std::string& event) override {
        // Recorded as "shortName.event", for example "gun.onDisable", which lets a test compare
        // whole sequences as strings.
        events.push_back(items[item].shortName + "." + event);
    }
    // Player events go into the same list as item events, so their order relative to each other
    // can be checked.
    void FirePlayerEvent(const std::string& event) override { events.push_back("player." + event); }

    std::map<TBaseGameObject*, std::vector<TBaseGameObject*>> slots;
    std::map<TBaseGameObject*, TBaseGameObject*> itemOf;
    std::map<TBaseGameObject*, FakeItem> items;
    std::vector<std::string> events;
};

// Builds the panel's controls by hand under the desktop and feeds the controller from the fakes.
// Tests change the fake's values, call the controller and read the properties written to the
// controls, the recorded events and the played sounds.
class GunControllerTest : public ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        CreateDeskTop();
        TiTools::SetDeskTopNode(desk);
        DeskTop()->SetMode(dmGame);
        // The sound table and play_ex replace the game's script side; a weapon selection then
        // shows up in Trace() as "play.weapon ".
        LuaMachine()->RunCommand("i_sound = {event_weapon_select = 'weapon', event_missile_select "
                                 "= 'missile', event_packet_use = 'packet'}\n"
                                 "function play_ex(s) hit(s) end\nslf = 'play'");
        // Five entries of each kind, with TOP at 100, 120, 140, 160 and 180. The distinct steps
        // show which place an entry has been moved to. IMAGELEFT of 80 is the scale for the bar
        // widths expected below.
        for (int i = 0; i < 5; ++i) {
            const std::string n = std::to_string(i);
            for (const std::string& name : {"Gun_" + n, "Rocket_" + n})
                New<TPropNode>(desk, name)->props["TOP"] = std::to_string(100 + 20 * i);
            for (const std::string& name : {"Gun_Bar_" + n, "Rocket_Bar_" + n})
                New<TPropNode>(desk, name)->props["IMAGELEFT"] = "80";
        }
        // The six colours all differ, so an expected value tells both the node and the property it
        // was taken from.
        auto* on = New<TPropNode>(desk, "dataWeaponOn");
        on->props = {{"COLOR", "111"}, {"FRAMECOLOR", "112"}, {"TEXTCOLOR", "113"}};
        auto* off = New<TPropNode>(desk, "dataWeaponOff");
        off->props = {{"COLOR", "221"}, {"FRAMECOLOR", "222"}, {"TEXTCOLOR", "223"}};
        TSimpleNode* panel = New<TPropNode>(desk, "Items_Panel_Left");
        for (int k = 1; k <= 4; ++k) {
            New<TPropNode>(panel, "LItems_" + std::to_string(k));
            New<TPropNode>(panel, "LItems_" + std::to_string(k) + "_count");
        }
        // Bind comes after the whole tree is built, so that the controls exist by then.
        guns.Bind();
    }
    void TearDown() override {
        FreeDeskTop();
        ScriptNodeTest::TearDown();
    }
    // The cast gives null for a node of another type, and the tests dereference the result
    // unchecked, so a name must be one created in SetUp.
    TPropNode* C(const std::string& name) {
        return dynamic_cast<TPropNode*>(desk->FindFromRoot(name, true));
    }
    // A slot of `owner` holding a new item.
    FakeItem& Equip(TBaseGameObject* owner, const std::string& name) {
        TBaseGameObject* slot = hud.Object("slot_" + name);
        TBaseGameObject* item = hud.Object(name);
        game.slots[owner].push_back(slot);
        game.itemOf[slot] = item;
        // References into a std::map stay valid as more items are added, so a test may keep this
        // one and change the item between updates.
        FakeItem& fake = game.items[item];
        fake.shortName = name;
        // A full gauge, 1 of 1 with no speed: a new item counts as reloaded unless the test says
        // otherwise.
        fake.gauges["reloading"] = {1, 1, 0};
        objects[name] = item;
        return fake;
    }
    // A bulletType of 2 puts the weapon among the guns and 1 among the rocket launchers; without
    // an owner it goes on the ship.
    FakeItem& Weapon(const std::string& name, int bulletType, int status = 1,
                     TBaseGameObject* owner = nullptr) {
        FakeItem& item = Equip(owner ? owner : hud.ship, name);
        // Replaces the whole map, so values added earlier for this item would be lost.
        item.values = {{"class", 1}, {"bulletType", bulletType}, {"status", status}};
        return item;
    }
    // Empties the list as it returns it, so each check sees just the events since the previous
    // call.
    std::vector<std::string> Events() { return std::exchange(game.events, {}); }

    FakeHudGame hud;
    // Declared before guns, so the hook is installed before the controller is built and outlives
    // it.
    FakeGunGame game;
    TGunController guns;
    // Lets a test use an equipped item as the owner of further slots, as the container case does.
    std::map<std::string, TBaseGameObject*> objects;
};

} // namespace

TEST_F(GunControllerTest, SixGunsOverflowAndTwoSitAtTheBottom) {
    for (int i = 0; i < 6; ++i)
        Weapon("g" + std::to_string(i), 2);
    guns.Update();
    // The sixth gun is reported and dropped; the five that fit keep their entries and their
    // original places.
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{"TGunController.Update fault: Gun slots overflow! [m]"}));
    EXPECT_EQ(guns.GunCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(C("Gun_" + std::to_string(i))->Visible());
        EXPECT_EQ(C("Gun_" + std::to_string(i))->props["TOP"], std::to_string(100 + 20 * i));
    }
    // Two guns take the places of entries 3 and 4; the rest are hidden.
    game.slots[hud.ship].resize(2);
    // The overflow report of the first Update must not count against the second one, which has to
    // be silent.
    ResetErrorRouter();
    guns.Update();
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(guns.GunCount(), 2);
    // With n guns, entry i moves to the original place of entry 5 - n + i. For two guns entry 0
    // takes place 3, 100 + 20 * 3 = 160, and entry 1 takes place 4, 180.
    EXPECT_EQ(C("Gun_0")->props["TOP"], "160");
    EXPECT_EQ(C("Gun_1")->props["TOP"], "180");
    EXPECT_FALSE(C("Gun_2")->Visible());
}

TEST_F(GunControllerTest, EntryLooksFollowReloadChargeAndActivity) {
    // Expected looks for one gauge state. Bar width is (1 - reload) * 80 without the fraction:
    // 0.96 gives 3, 0.95 gives 4, 0.5 gives 40. Above 0.95 the gun has its "on" colour, at 0.95 it
    // still counts as reloading. "keep" marks a property that Update must leave alone, as the
    // empty charge does for all but text and flash.
    struct Case {
        float reload, speed;
        TItemGauge charge;
        int status;
        const char *text, *color, *barWidth, *barAlpha, *textColor, *flash;
    } cases[] = {
        {0.96f, 0, {}, 1, "laser", "111", "3", "0", "113", "0"},
        {0.95f, 0, {}, 1, "laser", "0", "4", "0", "113", "0"},
        {0.5f, 0.25f, {12, 20, 1}, 1, "@005B00310032005D0020@laser", "0", "40", "50", "113", "0"},
        {0.5f, 0, {0, 20, 1}, 1, "@005B0030005D0020@laser", "keep", "keep", "keep", "keep", "1"},
        {0.5f, 0, {}, 0, "laser", "221", "keep", "0", "223", "0"},
    };
    FakeItem& laser = Weapon("laser", 2);
    for (const Case& c : cases) {
        laser.values["status"] = c.status;
        laser.gauges["reloading"] = {c.reload, 1, c.speed};
        laser.gauges["charge"] = c.charge;
        // Sentinels, written anew for each case, so a property left over from the previous case
        // can't pass for one that was just set. FLASH has none: it must return from 1 to 0 between
        // the last two cases.
        C("Gun_0")->props["COLOR"] = "keep";
        C("Gun_0")->props["TEXTCOLOR"] = "keep";
        C("Gun_Bar_0")->props["WIDTH"] = "keep";
        C("Gun_Bar_0")->props["ALPHA"] = "keep";
        guns.Update();
        EXPECT_EQ(C("Gun_0")->props["TEXT"], c.text);
        EXPECT_EQ(C("Gun_0")->props["COLOR"], c.color) << c.reload;
        EXPECT_EQ(C("Gun_Bar_0")->props["WIDTH"], c.barWidth) << c.reload;
        EXPECT_EQ(C("Gun_Bar_0")->props["ALPHA"], c.barAlpha) << c.reload;
        EXPECT_EQ(C("Gun_0")->props["TEXTCOLOR"], c.textColor) << c.reload;
        EXPECT_EQ(C("Gun_0")->props["FLASH"], c.flash) << c.reload;
    }
    // A rocket launcher is active by its selection and reloading shows the
    // "off" colour.
    Weapon("rocket", 1).gauges["reloading"] = {0.5f, 1, 0};
    // The rocket's status is 1, yet its text has the "off" colour, because nothing has selected it
    // so far.
    guns.Update();
    EXPECT_EQ(C("Rocket_0")->props["TEXTCOLOR"], "223");
    // Selecting refreshes the entry at once, with no Update in between.
    guns.SelectRocket(0);
    EXPECT_EQ(C("Rocket_0")->props["COLOR"], "221");
    EXPECT_EQ(C("Rocket_0")->props["TEXTCOLOR"], "113");
    EXPECT_TRUE(Reports().empty());
}

TEST_F(GunControllerTest, TheWalkEntersContainersAndShowsOneItem) {
    Weapon("gun", 2);
    FakeItem& box = Equip(hud.ship, "box");
    // Class 3 marks a container: the walk goes into its slots before the next slot of the ship, so
    // "inner" comes ahead of "odd".
    box.values["class"] = 3;
    Weapon("inner", 1, 1, objects["box"]);
    Weapon("odd", 7); // takes the kind of the slot before it: a rocket launcher
    game.slots[hud.ship].push_back(hud.Object("empty slot"));
    FakeItem& pack = Equip(hud.ship, "pack");
    // A functionalType of 2 lights LItems_2, which is item index 1. The panel has room for one
    // such item, so "spare" is reported as an overflow and LItems_4 stays hidden.
    pack.values = {{"functionalType", 2}, {"used", 1}};
    pack.gauges["charge"] = {3, 5, 1};
    Equip(hud.ship, "spare").values["functionalType"] = 4;
    guns.Update();
    EXPECT_EQ(guns.GunCount(), 1);
    EXPECT_EQ(guns.RocketCount(), 2);
    EXPECT_EQ(C("Rocket_0")->props["TEXT"], "inner");
    EXPECT_EQ(C("Rocket_1")->props["TEXT"], "odd");
    EXPECT_EQ(guns.ItemIndex(), 1);
    EXPECT_TRUE(C("LItems_2")->Visible());
    EXPECT_FALSE(C("LItems_4")->Visible());
    EXPECT_TRUE(C("LItems_2")->Ticked());
    EXPECT_EQ(C("LItems_2")->props["FLASH"], "1");
    EXPECT_EQ(C("LItems_2_count")->props["TEXT"], "[3]");
    const std::vector<std::string> reports = Reports();
    // Fatal on mismatch, because the lines below index the reports.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].find("TGunController.Update fault - uncknow bulletType..."),
              std::string::npos);
    EXPECT_EQ(reports[1], "TGunController.Update fault: Item slots overflow! [m]");
}

TEST_F(GunControllerTest, SelectionRevolveSwitchAndPreset) {
    Weapon("a", 2, 0);
    Weapon("b", 2, 0);
    guns.Update();
    // Two limits apply: an index outside the five entries is reported, while one inside them but
    // past the gun count, such as 3 below, is ignored silently.
    guns.SelectGun(7);
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "TGunController.SelectGun fault: wrong Gun Index - 7 [m]"}));
    guns.SelectGun(1);
    guns.SelectGun(1);
    guns.SelectGun(3); // beyond the count: nothing
    // One event for two calls: selecting the gun that is already selected does nothing.
    EXPECT_EQ(Events(), (std::vector<std::string>{"b.onEnable"}));
    EXPECT_EQ(Trace(), "play.weapon ");
    // From the last gun it wraps round to the first. The new gun is enabled before the old one is
    // disabled, and the sound plays once for the pair.
    guns.RevolveGun();
    EXPECT_EQ(guns.SelectedGun(), 0);
    EXPECT_EQ(Events(), (std::vector<std::string>{"a.onEnable", "b.onDisable"}));
    EXPECT_EQ(Trace(), "play.weapon ");
    guns.RevolveGun();
    EXPECT_TRUE(guns.GunSelected(1));
    EXPECT_FALSE(guns.GunSelected(0));
    // SWITCH selects a gun whose item is off.
    Events();
    // Unlike REVOLVE, this fires no onDisable for the other gun.
    guns.SwitchGun(0);
    EXPECT_TRUE(guns.GunSelected(0));
    EXPECT_EQ(Events(), (std::vector<std::string>{"a.onEnable"}));
    guns.SwitchGun(-1);
    EXPECT_EQ(Reports().back(), "TGunController.SwitchGun fault: wrong Gun Index - -1 [m]");
    // PRESET's key is the slot's index in the walk.
    guns.PresetGun(1);
    EXPECT_FALSE(guns.GunSelected(0));
    EXPECT_TRUE(guns.GunSelected(1));
    // With a single gun REVOLVE plays nothing and selects it.
    game.slots[hud.ship].resize(1);
    guns.Update();
    // Drops the sounds of the earlier steps, so the empty trace below speaks for this REVOLVE
    // alone.
    Trace();
    guns.RevolveGun();
    EXPECT_EQ(Trace(), "");
    EXPECT_TRUE(guns.GunSelected(0));
}

TEST_F(GunControllerTest, ShootingAndLaunchFireTheirEventsInOrder) {
    Weapon("gun", 2);
    Weapon("rocket", 1);
    guns.Update();
    guns.SelectGun(0);
    guns.SelectRocket(0);
    Events();
    // Paused, neither call may fire an event.
    DeskTop()->SetPause(true);
    guns.ShootOn();
    guns.LaunchRocket();
    EXPECT_TRUE(Events().empty());
    DeskTop()->SetPause(false);
    guns.ShootOn();
    EXPECT_TRUE(guns.Shooting());
    guns.LaunchRocket();
    // The first event is from ShootOn, the other seven from LaunchRocket: it stops the guns, swaps
    // the gun for the rocket, fires, swaps back and resumes shooting because it was on before.
    EXPECT_EQ(Events(), (std::vector<std::string>{"player.onStartShooting", "player.onEndShooting",
                                                  "gun.onDisable", "rocket.onEnable",
                                                  "player.onStartShooting", "rocket.onDisable",
                                                  "gun.onEnable", "player.onStartShooting"}));
    guns.ShootOff();
    EXPECT_FALSE(guns.Shooting());
    EXPECT_EQ(Events(), (std::vector<std::string>{"player.onEndShooting"}));
    // Shooting also needs the desktop to be in game mode.
    DeskTop()->SetMode(dmMainMenu);
    guns.ShootOn();
    EXPECT_TRUE(Events().empty());
}

TEST_F(GunControllerTest, ResetDeselectsAllThenSelectsTheFirst) {
    Weapon("a", 2);
    Weapon("b", 2);
    Weapon("r", 1);
    guns.Update();
    guns.SelectGun(1);
    Events();
    guns.Reset();
    // Every weapon gets onDisable, selected or not, and then the first gun alone is enabled. The
    // first rocket becomes selected without an event.
    EXPECT_EQ(Events(), (std::vector<std::string>{"a.onDisable", "b.onDisable", "r.onDisable",
                                                  "a.onEnable"}));
    EXPECT_EQ(guns.SelectedGun(), 0);
    EXPECT_EQ(guns.SelectedRocket(), 0);
    EXPECT_TRUE(guns.RocketSelected(0));
}

TEST_F(GunControllerTest, UsingThePanelItem) {
    // Index 0 is the one supported slot; any use of index 1 is reported, even before the first
    // Update.
    guns.UseItem(1);
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "TGunController.UseItem fault: second slot not supported [mhl]"}));
    guns.Update();
    guns.UseItem(0); // no usable item: nothing
    EXPECT_TRUE(Events().empty());
    FakeItem& pack = Equip(hud.ship, "pack");
    pack.values["functionalType"] = 1;
    guns.Update();
    guns.UseItem(0);
    EXPECT_EQ(Events(), (std::vector<std::string>{"pack.onStartUse"}));
    EXPECT_EQ(Trace(), "play.packet ");
    // No Update follows: UseItem reads "used" afresh at the call, and so ends the use instead of
    // starting it. Ending plays no sound.
    pack.values["used"] = 1;
    guns.UseItem(0);
    EXPECT_EQ(Events(), (std::vector<std::string>{"pack.onEndUse"}));
    EXPECT_EQ(Trace(), "");
}
