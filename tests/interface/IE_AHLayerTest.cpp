// The marker layer over a fake game: markers made from their templates with
// names, texts, part links and the click script; the gathered order; the
// selection commands with the target-lock sound; the faults of SETID.
#include "interface/IE_AHLayer.h"

#include <functional>

#include "HudFakes.h"
#include "NodeFixture.h"
#include "core/LuaQuote.h"
#include "interface/IE_AHSelector.h"
#include "interface/IE_Cursor.h"

namespace {

// Builds a marker layer on a desktop with hidden templates and runs its commands against a fake
// game. Enemy() makes a game object, lets the layer make its marker, gives the object a view and
// ticks the marker once, so that distance, place and state are known before a command chooses. The
// outcome is read from the fake game's selected object, a Lua counter of lock sounds and the error
// reports. Most of the state sits in the fixture's fake game, which the markers and the layer
// share.
class AHLayerTest : public ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        // The stub counts plays of the 'lock' sound alone. The name is looked up through
        // i_sound.event_target_lock, so a command that plays another sound leaves the counter as
        // it was.
        LuaMachine()->RunCommand(
            "i_sound = {event_target_lock = 'lock'} sounds = 0 "
            "function play_ex(s) if s == 'lock' then sounds = sounds + 1 end end");
        ahl = Add<TAHLayer>(desk, "spaceAH", "", "TAHLayer");
        for (const char* name : {"WaypointAHLayer", "FriendAHLayer", "EnemyAHLayer"})
            Add<TMegaButton>(desk, name, "", "TMegaButton");
        Template("TEnemyShipHelper", "TESHelper");
        Template("TShipHelper", "TFSHelper");
        Template("TShipHelper", "TNSHelper");
        Template("TAHWaypoint", "TWPHelper");
        Template("TRocketHelper", "TEnemyRocketHelper");
        Template("TMineHelper", "TMineHelper");
        // Init comes last, when the three layers and the six templates already stand under the
        // desktop.
        ahl->Init();
    }
    // A template of the class with every part a marker links, in a hidden holder.
    void Template(const std::string& cls, const std::string& name) {
        // The first call makes the holder and the later ones share it.
        if (!templates) {
            templates = Add<TMegaButton>(desk, "templates", "", "TMegaButton");
            templates->SetVisible(false);
        }
        auto* t = Add<TAHSelector>(templates, name, "", cls);
        // The limit lies far above the ranges of at most 400 used in the cases, so distance does
        // not hide a marker. The waypoint class is left without it.
        if (cls != "TAHWaypoint") t->SetProperty("MAXDIST", "100000");
        auto part = [this](TSimpleNode* under, const char* n) {
            return Add<TMegaButton>(under, n, "", "TMegaButton");
        };
        TMegaButton* frame = part(t, "HelperFrame");
        for (const char* n : {"AttackPlayerShip", "AttackFriendShip", "TargetedCounter"})
            part(frame, n);
        TMegaButton* active = part(t, "ActiveFrame");
        for (const char* n :
             {"W_Distance", "Durability", "Armor", "Shield", "e_Distance", "F_Distance", "F_Speed"})
            part(active, n);
        part(t, "HelperPointer");
        TMegaButton* pointer = part(t, "ActivePointer");
        for (const char* n : {"APE_Distance", "APF_Distance"})
            part(pointer, n);
        for (const char* n : {"Durability", "Shield", "Armor", "_RocketLock", "e_Speed"})
            part(t, n);
        for (int i = 1; i <= 10; ++i)
            part(t, ("_tg_" + std::to_string(i)).c_str());
    }
    static std::string Ref(TBaseGameObject* o) { return std::to_string(o->Ref()); }
    // An enemy marker whose object stands on screen at (x, y), `range` away.
    TAHSelector* Enemy(const std::string& name, int32_t range, float x = 500, float y = 300,
                       float z = 1) {
        TBaseGameObject* o = game.Object(name);
        TAHSelector* m = ahl->AddEnemy(Ref(o));
        // The view must be stored before the tick: a marker whose object has no view reports a
        // fault and ends in state 4, which the gathering skips. The two zeros are elevation and
        // azimuth.
        game.views[o] = {range, x, y, z, 0, 0};
        m->Tick(10);
        return m;
    }
    // "nil" stands for a cleared selection, so a case can tell it from the name of an object.
    std::string SelectedName() { return game.selected ? game.selected->Name() : "nil"; }
    int Sounds() { return std::stoi(script_GetVar("sounds")); }

    FakeHudGame game;
    TAHLayer* ahl = nullptr;
    TMegaButton* templates = nullptr;
};

TEST_F(AHLayerTest, MarkersAreMadeFromTheirTemplatesWithNamesLinksAndTheClickScript) {
    // The quote in the name shows that it survives both as a marker name and inside the generated
    // Lua script.
    TBaseGameObject* o = game.Object("pirate\"1");
    (new TGameObjectStringParam("name", o))->stringUpdate("Black Jack");
    const std::string ref = Ref(o);
    // Each row pairs an Add method with the class, layer, name, text and script its marker must
    // have. The ship waypoint differs from the plain one by the "_cp" suffix and by showing the
    // object's name; mines and rockets get neither text nor script.
    const struct {
        TAHSelector* (TAHLayer::*add)(const std::string&);
        const char* cls;
        TMegaButton* (TAHLayer::*layer)() const;
        const char* name;
        const char* text;
        bool script;
    } cases[] = {
        {&TAHLayer::AddWaypoint, "TAHWaypoint", &TAHLayer::WaypointLayer, "pirate\"1", "", true},
        {&TAHLayer::AddShipWaypoint, "TAHWaypoint", &TAHLayer::WaypointLayer, "pirate\"1_cp",
         "Black Jack", true},
        {&TAHLayer::AddNeutral, "TShipHelper", &TAHLayer::FriendLayer, "pirate\"1", "Black Jack",
         true},
        {&TAHLayer::AddEnemy, "TEnemyShipHelper", &TAHLayer::EnemyLayer, "pirate\"1", "Black Jack",
         true},
        {&TAHLayer::AddFriend, "TShipHelper", &TAHLayer::FriendLayer, "pirate\"1", "Black Jack",
         true},
        {&TAHLayer::AddMine, "TMineHelper", &TAHLayer::FriendLayer, "pirate\"1", "", false},
        {&TAHLayer::AddEnemyRocket, "TRocketHelper", &TAHLayer::EnemyLayer, "pirate\"1", "", false},
    };
    for (const auto& k : cases) {
        TAHSelector* m = std::invoke(k.add, ahl, ref);
        ASSERT_TRUE(m) << k.cls;
        EXPECT_EQ(m->ClassType().name, std::string(k.cls));
        EXPECT_EQ(m->Parent(), std::invoke(k.layer, ahl));
        EXPECT_EQ(m->Name(), k.name);
        EXPECT_EQ(m->GameObject(), o);
        EXPECT_EQ(m->ActiveFrame()->GetText(), k.text) << k.cls;
        std::string script;
        m->HelperFrame()->GetProperty("ONMMOUSEDOWN", script);
        // The script quotes the marker's name, not the object's: for the ship waypoint it selects
        // pirate"1_cp.
        EXPECT_EQ(script, k.script ? " setVar(\"player.selected\"," + LuaQuote(k.name) + ") " : "")
            << k.cls;
        // Six of the seven rows use the same marker name, so each marker is released before the
        // next one is made.
        m->Release();
    }
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

TEST_F(AHLayerTest, TheClickScriptSelectsTheObjectByName) {
    TBaseGameObject* o = game.Object("ship\"x");
    TAHSelector* m = ahl->AddEnemy(Ref(o));
    std::string script;
    m->HelperFrame()->GetProperty("ONMMOUSEDOWN", script);
    EXPECT_EQ(script, " setVar(\"player.selected\",\"ship\\\"x\") ");
    // The stub and the click script run as one chunk. The blank at the start of the script
    // separates it from "end"; without it the two words would join and the chunk would not parse.
    LuaMachine()->RunCommand("function setVar(k, v) picked = k .. '=' .. v end" + script);
    EXPECT_EQ(script_GetVar("picked"), "player.selected=ship\"x");
}

TEST_F(AHLayerTest, NextEnemyCyclesByDistanceWithOneLockSoundEach) {
    Enemy("far", 300);
    Enemy("near", 100);
    Enemy("mid", 200);
    std::vector<std::string> picked;
    // Four steps over three enemies show the wrap: 100, 200, 300 and then 100 again. The order of
    // creation (far, near, mid) differs from the order by distance on purpose of the check.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(ahl->NextEnemy());
        picked.push_back(SelectedName());
    }
    EXPECT_EQ(picked, (std::vector<std::string>{"near", "mid", "far", "near"}));
    EXPECT_EQ(Sounds(), 4);
    // The selected name again plays nothing; an empty name clears.
    ahl->Select("near");
    EXPECT_EQ(Sounds(), 4);
    ahl->Select("mid");
    EXPECT_EQ(SelectedName(), "mid");
    EXPECT_EQ(Sounds(), 5);
    // An unknown name is reported and leaves both the selection and the sound count alone, unlike
    // the empty name, which clears silently.
    ahl->Select("Ghost");
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "TAHLayer.Select fault: control not found - \"Ghost\" [mhl]"}));
    EXPECT_EQ(SelectedName(), "mid");
    ahl->Select("");
    EXPECT_EQ(SelectedName(), "nil");
    EXPECT_EQ(Sounds(), 5);
    // NEXTFRIEND in between restarts the enemy cycle at the nearest.
    ahl->NextEnemy(); // the cycle goes on where it was
    // Select has not moved the cycle. Its last step was "near", so the two calls give "mid" and
    // then "far"; had Select("mid") counted as a step, they would give "far" and "near".
    ahl->NextEnemy();
    EXPECT_EQ(SelectedName(), "far");
    EXPECT_FALSE(ahl->NextFriend()); // no friends: nothing changes
    EXPECT_EQ(SelectedName(), "far");
    ahl->NextEnemy();
    EXPECT_EQ(SelectedName(), "near");
}

TEST_F(AHLayerTest, GatheringSkipsHiddenAndOffScreenMarkersAndKeepsTheOrderOfEquals) {
    TAHSelector* a = Enemy("a", 200);
    TAHSelector* b = Enemy("b", 100, 2000, 300); // off screen
    TAHSelector* c = Enemy("c", 200);
    TAHSelector* d = Enemy("d", 50);
    d->SetVisible(false);
    std::vector<TAHSelector*> list;
    // The last argument lets off-screen markers in. By distance b (100) comes first, then a and c
    // (both 200) in the order they were made; d is nearest at 50 but hidden. The list is refilled
    // by each call, not added to.
    TAHLayer::GatherMarkers(list, ahl->EnemyLayer(), true);
    EXPECT_EQ(list, (std::vector<TAHSelector*>{b, a, c}));
    TAHLayer::GatherMarkers(list, ahl->EnemyLayer(), false);
    EXPECT_EQ(list, (std::vector<TAHSelector*>{a, c}));
    // State 4 is the one in which a marker shows none of its parts, so c drops out even with
    // off-screen markers let in.
    c->SetState(4);
    TAHLayer::GatherMarkers(list, ahl->EnemyLayer(), true);
    EXPECT_EQ(list, (std::vector<TAHSelector*>{b, a}));
}

TEST_F(AHLayerTest, TheOtherCommandsChooseByScreenPlaceDistanceAttackerAndName) {
    // With the screen's centre at (511, 383), "centre" lies about 11 pixels away and "corner"
    // about 499, while by range the order is behind (50), corner (100), centre (400). The commands
    // therefore give different answers on the same three enemies.
    Enemy("centre", 400, 520, 390);
    Enemy("corner", 100, 100, 100);
    Enemy("behind", 50, 511, 383, -1); // off screen
    ahl->CentralEnemy();
    EXPECT_EQ(SelectedName(), "centre");
    // Distance counts off-screen markers too, so the enemy behind the ship wins with 50.
    ahl->NearestEnemy();
    EXPECT_EQ(SelectedName(), "behind");
    ICursor().SetX(90);
    ICursor().SetY(120);
    // The choice goes by pixels from the cursor: (100, 100) is about 22 away from (90, 120).
    ahl->NearEnemy();
    EXPECT_EQ(SelectedName(), "corner");
    // No enemy attacks the ship: the selection is cleared.
    ahl->AttackingEnemy();
    EXPECT_EQ(SelectedName(), "nil");
    // The map leads from the attacker to its target, so this makes "corner" attack the player's
    // ship.
    game.enemies[game.root->Find("corner")] = game.ship;
    ahl->AttackingEnemy();
    EXPECT_EQ(SelectedName(), "corner");

    // A friend nearer the centre than any enemy is the central object.
    TBaseGameObject* f = game.Object("Escort_1omega");
    TAHSelector* fm = ahl->AddFriend(Ref(f));
    game.views[f] = {300, 511, 383, 1, 0, 0};
    fm->Tick(10);
    ahl->CentralObject();
    EXPECT_EQ(SelectedName(), "Escort_1omega");
    ahl->Select("centre");
    ahl->SelectOmega();
    EXPECT_EQ(SelectedName(), "Escort_1omega");
    // The marker is renamed and the game object is not, so the search must go by the marker's
    // name.
    fm->SetName("Escort");
    ahl->Select("centre");
    ahl->SelectOmega(); // without one the selection stays
    EXPECT_EQ(SelectedName(), "centre");
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

} // namespace
