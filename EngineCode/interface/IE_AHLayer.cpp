/*
 * Creates the space markers for game objects and turns the target commands into one shared
 * selection. The public Add methods share a single routine that picks a layer, copies a template,
 * names the marker after its object and binds its parts. Apart from Select, which looks a marker
 * up by name, the selection commands gather the shown markers of a layer sorted by distance, pick
 * one by order, screen position or role, and pass its object to SetSelected. The gathered lists
 * hold plain pointers, so they are refilled before each use. Init must have run before the layers
 * can be reached; SpaceAHLayer sees to that.
 */
#include "interface/IE_AHLayer.h"

#include <cmath>

#include "core/BaseGameObject.h"
#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/GameObjectParams.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "interface/IE_AHSelector.h"
#include "interface/IE_Cursor.h"
#include "interface/IE_HudGame.h"
#include "interface/IE_Tools.h"
#include "platform/win/Text.h"

ZORV_DEFINE_CLASS(TAHLayer, TImageNode)

namespace {

// The layers are kept as reference numbers and looked up on each call. A 0 reference or a node of
// another class gives null, which the users of the layer accessors test for.
TMegaButton* Control(uint32_t ref) {
    return ref ? dynamic_cast<TMegaButton*>(ObjectRegistry::Find(ref)) : nullptr;
}

// A named node of the desktop (reported when missing), by reference.
uint32_t DeskTopControl(const std::string& name) {
    TSimpleNode* desk = TiTools::DeskTopNode();
    int failed = 0;
    TSimpleNode* n = desk ? desk->ChildByName(name, true, failed) : nullptr;
    auto* b = dynamic_cast<TMegaButton*>(n);
    return b ? b->Ref() : 0;
}

// A named node below `under` (reported when missing).
TSimpleNode* Below(TSimpleNode* under, const std::string& name) {
    int failed = 0;
    return under ? under->ChildByName(name, true, failed) : nullptr;
}

void SetBelow(TSimpleNode* under, const std::string& name, const char* property,
              const std::string& value) {
    if (TSimpleNode* n = Below(under, name)) n->SetProperty(property, value);
}

// The text shown on the marker comes from the object's "name" child, not from Name(), which
// identifies the marker. An object without that child gives an empty text.
std::string NameParameter(TBaseGameObject* object) {
    TBaseGameObject* name = object->Find("name");
    return name ? name->stringValue() : std::string();
}

// The distance is cut to whole units, so near misses can tie: offsets (3, 4) give 5 and (5, 1),
// about 5.1, also give 5. NearestTo then keeps the earlier marker of the list.
int32_t DistanceTo(TAHSelector* m, int32_t x, int32_t y) {
    const double dx = double(m->Left()) - x, dy = double(m->Top()) - y;
    return int32_t(std::trunc(std::sqrt(dx * dx + dy * dy)));
}

} // namespace

TAHLayer* SpaceAHLayer() {
    TSimpleNode* desk = TiTools::DeskTopNode();
    int failed = 0;
    auto* layer =
        desk ? dynamic_cast<TAHLayer*>(desk->ChildByName("spaceAH", false, failed)) : nullptr;
    if (layer && !layer->Initialised()) layer->Init();
    return layer;
}

// Sets the initialised flag even when a control was not found; its reference then stays 0 until
// Init is called again.
void TAHLayer::Init() {
    waypointRef_ = DeskTopControl("WaypointAHLayer");
    friendRef_ = DeskTopControl("FriendAHLayer");
    enemyRef_ = DeskTopControl("EnemyAHLayer");
    enemyList_.clear();
    friendList_.clear();
    combinedList_.clear();
    enemyIndex_ = friendIndex_ = 0;
    initialised_ = true;
}

TMegaButton* TAHLayer::WaypointLayer() const {
    return Control(waypointRef_);
}
TMegaButton* TAHLayer::FriendLayer() const {
    return Control(friendRef_);
}
TMegaButton* TAHLayer::EnemyLayer() const {
    return Control(enemyRef_);
}

TAHSelector* TAHLayer::Add(Kind kind, const std::string& ref) {
    struct Entry {
        const char* cls;
        const char* pattern;
    };
    // Indexed by Kind, so the rows must stay in the order of that enum. Waypoints and ship
    // waypoints share one template.
    static const Entry entries[] = {
        {"TAHWaypoint", "TWPHelper"},
        {"TAHWaypoint", "TWPHelper"},
        {"TShipHelper", "TNSHelper"},
        {"TEnemyShipHelper", "TESHelper"},
        {"TShipHelper", "TFSHelper"},
        {"TMineHelper", "TMineHelper"},
        {"TRocketHelper", "TEnemyRocketHelper"},
    };
    TEngineObject* found = nullptr;
    if (!ObjectFromRefText(ref, "TAHLayer.Add", found)) return nullptr;
    auto* object = dynamic_cast<TBaseGameObject*>(found);
    if (!object) return nullptr;
    // Neutral ships and mines fall through to the friend layer and rockets go to the enemy layer,
    // so NextFriend and NextEnemy step through those markers as well.
    TMegaButton* layer = kind == kWaypoint || kind == kShipWaypoint ? WaypointLayer()
                         : kind == kEnemy || kind == kRocket        ? EnemyLayer()
                                                                    : FriendLayer();
    if (!layer) return nullptr;
    auto* m = dynamic_cast<TAHSelector*>(
        layer->CreateChild(entries[kind].cls, entries[kind].pattern, false));
    if (!m) return nullptr;
    m->SetProperty("OBJPOINTER", ref);
    // TAHSelector::Tick compares this name with that of the selected object to decide whether the
    // marker is active. The suffix gives a ship's waypoint marker a name different from the ship's
    // own marker.
    const std::string name = object->Name() + (kind == kShipWaypoint ? "_cp" : "");
    m->SetName(name);
    // Must come before the part accessors below, which return the stored pointers and do not look
    // the parts up themselves.
    m->BindParts();
    TMegaButton* active = m->ActiveFrame();
    if (kind != kWaypoint && kind != kShipWaypoint && kind != kMine && kind != kRocket && active) {
        active->SetProperty("TEXT", NameParameter(object));
        active->SetProperty("TEXTTOP", "-15");
    }
    switch (kind) {
    case kShipWaypoint:
        if (active) active->SetProperty("TEXT", NameParameter(object));
        [[fallthrough]];
    case kWaypoint:
        SetBelow(active, "W_Distance", "OBJPOINTER", ref);
        break;
    case kNeutral:
        for (const char* part : {"Durability", "Armor", "F_Distance", "F_Speed"})
            SetBelow(active, part, "OBJPOINTER", ref);
        break;
    case kEnemy:
        for (const char* part : {"Durability", "Armor", "Shield", "e_Distance"})
            SetBelow(active, part, "OBJPOINTER", ref);
        SetBelow(m->ActivePointer(), "APE_Distance", "OBJPOINTER", ref);
        break;
    case kFriend:
        for (const char* part : {"Durability", "Armor", "Shield", "F_Distance", "F_Speed"})
            SetBelow(active, part, "OBJPOINTER", ref);
        SetBelow(m->ActivePointer(), "APF_Distance", "OBJPOINTER", ref);
        SetBelow(m->HelperFrame(), "TargetedCounter", "OBJPOINTER", ref);
        break;
    default:
        break;
    }
    // The selecting script is appended to the one the template already has, so both run on a
    // click. Mine and rocket markers get no such script here.
    if (kind != kMine && kind != kRocket) {
        if (TMegaButton* frame = m->HelperFrame()) {
            // Clicking the frame selects the object; the name is quoted so that
            // no character of it can end the string.
            std::string script;
            frame->GetProperty("ONMMOUSEDOWN", script);
            frame->SetProperty("ONMMOUSEDOWN",
                               script + " setVar(\"player.selected\"," + LuaQuote(name) + ") ");
        }
    }
    return m;
}

TAHSelector* TAHLayer::AddWaypoint(const std::string& ref) {
    return Add(kWaypoint, ref);
}
TAHSelector* TAHLayer::AddShipWaypoint(const std::string& ref) {
    return Add(kShipWaypoint, ref);
}
TAHSelector* TAHLayer::AddNeutral(const std::string& ref) {
    return Add(kNeutral, ref);
}
TAHSelector* TAHLayer::AddEnemy(const std::string& ref) {
    return Add(kEnemy, ref);
}
TAHSelector* TAHLayer::AddFriend(const std::string& ref) {
    return Add(kFriend, ref);
}
TAHSelector* TAHLayer::AddMine(const std::string& ref) {
    return Add(kMine, ref);
}
TAHSelector* TAHLayer::AddEnemyRocket(const std::string& ref) {
    return Add(kRocket, ref);
}

// State 4 markers are skipped, and a new marker starts in that state, so it cannot be picked
// before a tick has placed it. Each marker is inserted behind those not farther away: distances
// 300, 100, 200 end up as 100, 200, 300.
void TAHLayer::GatherMarkers(std::vector<TAHSelector*>& list, TSimpleNode* layer,
                             bool withOffscreen) {
    list.clear();
    if (!layer) return;
    for (int i = 0; i < layer->ChildCount(); ++i) {
        auto* m = dynamic_cast<TAHSelector*>(layer->GetChild(i));
        if (!m || !m->Visible() || m->State() == 4) continue;
        if (!withOffscreen && (m->State() == 1 || m->State() == 3)) continue;
        auto at = list.begin();
        while (at != list.end() && (*at)->Distance() <= m->Distance())
            ++at;
        list.insert(at, m);
    }
}

TBaseGameObject* TAHLayer::ObjectOf(TAHSelector* marker) {
    return marker ? marker->GameObject() : nullptr;
}

void TAHLayer::SetSelected(TBaseGameObject* object) {
    IHudGame* game = HudGame();
    if (!game) return;
    // The comparison needs the old selection, so it comes before the assignment. Clearing the
    // selection, or choosing the same object again, plays no sound.
    if (object && object != game->Selected())
        if (TLuaMachine* lua = LuaMachine()) lua->RunCommand("play_ex(i_sound.event_target_lock)");
    game->SetSelected(object);
}

// Selects the marker at the index and steps on, restarting at 0 once the index is past the end:
// with three markers, index 2 picks the last and becomes 3, and the next call picks the first. The
// other side's index is reset, so switching sides starts at its nearest marker. An empty list
// leaves the selection as it was.
bool TAHLayer::Cycle(TSimpleNode* layer, int32_t& index, int32_t& other) {
    other = 0;
    std::vector<TAHSelector*>& list = &index == &enemyIndex_ ? enemyList_ : friendList_;
    GatherMarkers(list, layer, true);
    if (list.empty()) return false;
    if (index >= int32_t(list.size()) || index < 0) index = 0;
    SetSelected(ObjectOf(list[size_t(index)]));
    ++index;
    return true;
}

bool TAHLayer::NextEnemy() {
    return Cycle(EnemyLayer(), enemyIndex_, friendIndex_);
}

bool TAHLayer::NextFriend() {
    return Cycle(FriendLayer(), friendIndex_, enemyIndex_);
}

TAHSelector* TAHLayer::NearestTo(const std::vector<TAHSelector*>& list, int32_t x, int32_t y) {
    TAHSelector* best = nullptr;
    int32_t bestDistance = 0;
    for (TAHSelector* m : list) {
        const int32_t d = DistanceTo(m, x, y);
        if (!best || d < bestDistance) best = m, bestDistance = d;
    }
    return best;
}

// With no enemy marker on screen, NearestTo gives null and the selection is cleared; NextEnemy
// then falls back to the full cycle, which includes markers off screen.
void TAHLayer::NearEnemy() {
    GatherMarkers(enemyList_, EnemyLayer(), false);
    SetSelected(ObjectOf(NearestTo(enemyList_, ICursor().GetX(), ICursor().GetY())));
    IHudGame* game = HudGame();
    if (game && !game->Selected()) NextEnemy();
}

void TAHLayer::CentralEnemy() {
    GatherMarkers(enemyList_, EnemyLayer(), false);
    // (511, 383) is the screen centre that TAHSelector::Tick places markers around. Without a
    // marker on screen this clears the selection.
    SetSelected(ObjectOf(NearestTo(enemyList_, 511, 383)));
}

void TAHLayer::CentralObject() {
    GatherMarkers(enemyList_, EnemyLayer(), false);
    GatherMarkers(friendList_, FriendLayer(), false);
    // Enemies come first in the joined list, so an enemy wins a tie in distance from the centre.
    combinedList_ = enemyList_;
    combinedList_.insert(combinedList_.end(), friendList_.begin(), friendList_.end());
    SetSelected(ObjectOf(NearestTo(combinedList_, 511, 383)));
}

void TAHLayer::NearestEnemy() {
    GatherMarkers(enemyList_, EnemyLayer(), true);
    SetSelected(enemyList_.empty() ? nullptr : ObjectOf(enemyList_.front()));
}

void TAHLayer::AttackingEnemy() {
    GatherMarkers(enemyList_, EnemyLayer(), true);
    IHudGame* game = HudGame();
    TBaseGameObject* chosen = nullptr;
    for (TAHSelector* m : enemyList_) {
        TBaseGameObject* o = ObjectOf(m);
        // The list is sorted, so the first match is the nearest attacker. Testing Ship() first
        // keeps a null enemy from matching a null ship. Without a match the selection is cleared.
        if (game && o && game->Ship() && game->CurrentEnemy(o) == game->Ship()) {
            chosen = o;
            break;
        }
    }
    SetSelected(chosen);
}

// Picks the nearest match, ignoring letter case. Unlike the other searches through the lists,
// finding nothing leaves the selection unchanged.
void TAHLayer::SelectOmega() {
    GatherMarkers(friendList_, FriendLayer(), true);
    for (TAHSelector* m : friendList_)
        if (platform::UpperAscii(m->Name()).find("1OMEGA") != std::string::npos) {
            SetSelected(ObjectOf(m));
            return;
        }
}

void TAHLayer::Select(const std::string& name) {
    if (name.empty()) {
        SetSelected(nullptr);
        return;
    }
    // Below this layer, or below the marker layers where they stand elsewhere.
    TAHSelector* m = nullptr;
    // The first marker found wins, this layer being searched first. A miss in one place is not an
    // error, so the report waits until every place has been tried.
    for (TSimpleNode* under :
         {static_cast<TSimpleNode*>(this), static_cast<TSimpleNode*>(EnemyLayer()),
          static_cast<TSimpleNode*>(FriendLayer()), static_cast<TSimpleNode*>(WaypointLayer())}) {
        int failed = 0;
        if (under && !m) m = dynamic_cast<TAHSelector*>(under->ChildByName(name, false, failed));
    }
    if (!m) {
        ReportError("TAHLayer.Select fault: control not found - \"" + name + "\"", "mhl");
        return;
    }
    SetSelected(ObjectOf(m));
}
