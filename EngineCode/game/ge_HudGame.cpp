/*
 * Answers what the head-up display, the cockpit status display and the weapon panel ask about the
 * player's ship, its target and its items. InstallHudGame hands the interface side four adapters
 * that keep no data of their own: a call walks the object tree from the player or from the object
 * passed in, through the small lookups at the top. Those turn a missing node into nil, zero or
 * false, so the display can ask with no player or ship. Some calls also act: they set the
 * selection, target or regime, turn the cockpit, fire events, or clear the record they have just
 * read.
 */
#include "game/ge_HudGame.h"

#include <algorithm>
#include <vector>

#include "camera/CA_GameCamera.h"
#include "core/GameObjectParams.h"
#include "core/UnitInterfaces.h"
#include "game/ge_GameObject.h"
#include "game/ge_Handlers.h"
#include "game/ge_Helpers.h"
#include "game/ge_Player.h"
#include "game/ge_Progress.h"
#include "game/ge_Regimes.h"
#include "game/ge_Registries.h"
#include "interface/IE_GunController.h"
#include "interface/IE_HudGame.h"
#include "interface/IE_HudValues.h"
#include "interface/IE_StatusGame.h"
#include "physics/PE_BaseAIUnit.h"
#include "render/RE_BRUInterfaces.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_GameOps.h"
#include "render/RE_Viewport.h"

namespace {

// The physics unit behind an object's "ph" link, or nil.
BaseAIUnitClass* PhysicsOf(TBaseGameObject* object) {
    auto* ph = object ? KeptCast<TGameObjectFreeLink>(object->Find("ph")) : nullptr;
    return ph ? KeptCast<BaseAIUnitClass>(ph->getValue()) : nullptr;
}

TBaseGameObject* PlayerShip() {
    return Player() ? Player()->GetShip() : nullptr;
}

TBaseRenderUnit* UnitOf(TBaseGameObject* object) {
    return KeptCast<TBaseRenderUnit>(SceneRenderUnitOf(object));
}

// The game object behind an engine object the interface holds, or nil.
TBaseGameObject* NodeOf(IEngineObject* object) {
    return object ? KeptCast<TBaseGameObject>(object->GetObject()) : nullptr;
}

// The gauge `name` of the object's "param", or nil.
TGameObjectParam* GaugeNode(TBaseGameObject* object, const std::string& name) {
    // FindChild takes a nil node, so an object without "param" and a "param" without the gauge
    // both end as nil here.
    return FindChild<TGameObjectParam>(object ? object->Find("param") : nullptr, name);
}

// A plain value under the node; 0 when it has none.
float ValueOf(TBaseGameObject* node, const std::string& name) {
    TBaseGameObject* v = node ? node->Find(name) : nullptr;
    // A missing value and a stored 0 look the same to the caller; where the difference matters,
    // the node itself has to be looked up.
    return v ? v->singleValue() : 0.0f;
}

// A text under the node; false when it has none.
bool TextOf(TBaseGameObject* node, const std::string& name, std::string& value) {
    TBaseGameObject* v = node ? node->Find(name) : nullptr;
    // `value` is left as it was, which is why the callers that ignore the result start from an
    // empty string.
    if (!v) return false;
    value = v->stringValue();
    return true;
}

// The hex range between the two objects' render units; false when either
// has none.
bool RangeBetween(TBaseGameObject* a, TBaseGameObject* b, int32_t& range) {
    TBaseRenderUnit* ua = UnitOf(a);
    TBaseRenderUnit* ub = UnitOf(b);
    // Checked here because GetHexRange answers a missing unit with a fatal report and 999999999;
    // an object without a render unit is an ordinary case for the display. `range` stays untouched
    // then.
    if (!ua || !ub) return false;
    range = GetHexRange(ua, ub);
    return true;
}

// The objects the links of a list ("targeted", "targetedRocketList", "slots")
// point at, in order; links without a target are left out.
template <class F> void ForEachTarget(TBaseGameObject* node, F&& f) {
    auto* list = KeptCast<TBaseGameObjectList>(node);
    if (!list) return;
    // The loop runs over the live child list, not a copy, so `f` must not add or remove links. A
    // target linked twice is visited twice.
    for (TBaseGameObject* c : list->Children())
        if (auto* target = KeptCast<TBaseGameObject>(LinkTarget(c))) f(target);
}

TBaseGameObject* FactionOf(TBaseGameObject* object) {
    return object ? KeptCast<TBaseGameObject>(LinkTarget(object->Find("fraction"))) : nullptr;
}

// The event `name` of the node's "events", fired; nothing without it.
void FireEvent(TBaseGameObject* node, const std::string& name) {
    if (auto* ev = FindChild<TGameEvent>(node ? node->Find("events") : nullptr, name)) ev->Event();
}

// Every call asks for the player anew: it may be deleted between frames.
class THudGame : public IHudGame {
public:
    TBaseGameObject* Ship() override { return Player() ? Player()->GetShip() : nullptr; }
    // The link itself: a script may set it without the player's own call.
    TBaseGameObject* Selected() override {
        auto* link = Player() ? FindChild<TGameObjectLinkParam>(Player(), "selected") : nullptr;
        return link ? link->getValue() : nullptr;
    }
    void SetSelected(TBaseGameObject* object) override {
        // Writing goes through the player's own method, while Selected reads the link directly; a
        // change to how the selection is stored has to keep both in step.
        if (Player()) Player()->SetSelectedShip(object);
    }
    float MinShipSpeed() override {
        TBaseGameObject* v = Player() ? Player()->Find("playerShipMinSpeed") : nullptr;
        return v ? v->singleValue() : 0.0f;
    }
    // A ship is only ever found through the player, so a ship that is there also proves Player()
    // before it is dereferenced; SetShipTarget relies on the same.
    TEngineObject* ShipTarget() override { return Ship() ? Player()->getPShipTarget() : nullptr; }
    void SetShipTarget(TEngineObject* target) override {
        if (Ship()) Player()->setPShipTarget(target);
    }
    THudRegime ShipRegime() override {
        IPlayerShipRegime* r = Player() ? Player()->GetShipRegime() : nullptr;
        if (!r) return THudRegime::Other;
        const TClassInfo& cls = r->RegimeClass();
        // The class records are compared by address, so only the exact class matches: a regime
        // derived from one of these three reads as Other.
        if (&cls == &TPlayerShipAttackRegime::StaticClass()) return THudRegime::Attack;
        if (&cls == &TPlayerShipDefenceRegime::StaticClass()) return THudRegime::Defence;
        if (&cls == &TPlayerShipBaseRegime::StaticClass()) return THudRegime::Base;
        return THudRegime::Other;
    }
    void SetShipRegime(THudRegime regime) override {
        if (!Player()) return;
        switch (regime) {
        case THudRegime::Attack:
            Player()->SetShipRegime(TPlayerShipAttackRegime::StaticClass());
            break;
        case THudRegime::Defence:
            Player()->SetShipRegime(TPlayerShipDefenceRegime::StaticClass());
            break;
        // Other lands here together with Base, so reading a regime as Other and setting it back
        // would switch the ship to the base regime.
        default:
            Player()->SetShipRegime(TPlayerShipBaseRegime::StaticClass());
            break;
        }
    }
    bool PhysicsSpeed(TBaseGameObject* object, float& speed) override {
        BaseAIUnitClass* unit = PhysicsOf(object);
        if (!unit) return false;
        speed = unit->GetSpeed();
        return true;
    }
    bool ObjectView(TEngineObject* object, THudView& view) override {
        auto* unit =
            KeptCast<TBaseRenderUnit>(SceneRenderUnitOf(KeptCast<TBaseGameObject>(object)));
        auto* own = KeptCast<TBaseRenderUnit>(SceneRenderUnitOf(Ship()));
        if (!unit || !own) return false;
        // The range and the screen place are written before the camera is checked. A false result
        // can therefore leave the view partly filled, and the caller may use it only after true.
        view.range = GetHexRange(unit, own);
        const D3DXVECTOR3 p = unit->GetScreenPos();
        view.x = p.x, view.y = p.y, view.z = p.z;
        TGameCamera* cam = GameCamera();
        if (!cam || !cam->Camera()) return false;
        D3DXMATRIX m;
        cam->Camera()->GetViewMatrix(m);
        float u = 0, v = 0, e = 0, d = 0;
        // Only the two angles are wanted; u, v, e and d are there to receive the outputs that the
        // call insists on and are dropped.
        unit->GetSphericalCoords(m, u, v, e, d, &view.azimuth, &view.elevation);
        return true;
    }
    bool WorldPosition(TEngineObject* object, float& x, float& y, float& z) override {
        auto* unit =
            KeptCast<TBaseRenderUnit>(SceneRenderUnitOf(KeptCast<TBaseGameObject>(object)));
        if (!unit) return false;
        // The fourth row of a Direct3D matrix holds its translation, so these three are the unit's
        // origin in world space.
        x = unit->WorldMatrix._41, y = unit->WorldMatrix._42, z = unit->WorldMatrix._43;
        return true;
    }
    TEngineObject* CurrentEnemy(TEngineObject* object) override {
        auto* node = KeptCast<TBaseGameObject>(object);
        TBaseGameObject* ai = node ? node->Find("ai") : nullptr;
        // Only a free link is accepted here: a "curEnemy" of another class, like a missing AI,
        // gives nil.
        auto* link = ai ? KeptCast<TGameObjectFreeLink>(ai->Find("curEnemy")) : nullptr;
        return link ? link->getValue() : nullptr;
    }
    IPhPlayerShipControl* ShipControl() override {
        BaseAIUnitClass* unit = PhysicsOf(Ship());
        return unit ? unit->GetPlayerShipControl() : nullptr;
    }
    void TurnCockpit(float horizontal, float vertical) override {
        auto* cockpit =
            Player() ? KeptCast<TGameCockpitComponent>(Player()->Find("cockpit")) : nullptr;
        if (cockpit) cockpit->Turn(horizontal, vertical);
    }
};

// The values the head-up display widgets show, read from the object tree.
class THudValues : public IHudValues {
public:
    IEngineObject* FindGauge(IEngineObject* object, const std::string& name) override {
        // The gauge goes out as a plain engine object; the widget passes it back to GaugeValues,
        // which casts it again before reading.
        return GaugeNode(NodeOf(object), name);
    }
    bool GaugeValues(IEngineObject* gauge, float& cur, float& max) override {
        auto* g = gauge ? KeptCast<TGameObjectParam>(gauge->GetObject()) : nullptr;
        if (!g) return false;
        cur = g->Cur()->Value(), max = g->Max()->Value();
        return true;
    }
    int32_t Statistic(const std::string& name) override {
        // The cast drops the fraction, so a statistic of 7.9 shows as 7; without a player or that
        // statistic the result is 0.
        return static_cast<int32_t>(ValueOf(Player() ? Player()->Statistics() : nullptr, name));
    }
    int32_t TargetedCount(IEngineObject* object) override {
        TBaseGameObject* node = NodeOf(object);
        int32_t n = 0;
        // Links are counted by their targets, not by the list's length: three links of which one
        // has lost its target give 2.
        ForEachTarget(node ? node->Find("targeted") : nullptr, [&n](TBaseGameObject*) { ++n; });
        return n;
    }
    bool HexRange(IEngineObject* object, int32_t& range) override {
        // The range is passed on unclamped and can be negative: asked about the player's own ship
        // with a radius of 12, it gives 0 - 12 - 12 = -24. TStatusGameSide::Range cuts such values
        // to 0.
        return RangeBetween(NodeOf(object), PlayerShip(), range);
    }
    bool Text(IEngineObject* object, const std::string& name, std::string& value) override {
        return TextOf(NodeOf(object), name, value);
    }
    IEngineObject* FindObject(const std::string& name) override {
        TBaseGameObject* list = RootList("obj");
        return list ? list->Find(name) : nullptr;
    }
};

TStatusGauge StatusGauge(TBaseGameObject* object, const std::string& name) {
    TGameObjectParam* g = GaugeNode(object, name);
    return g ? TStatusGauge{g->Cur()->Value(), g->Max()->Value()} : TStatusGauge{};
}

// The player's ship and target as the cockpit status display reads them.
class TStatusGameSide : public IStatusGame {
public:
    bool HasShip() override { return PlayerShip() != nullptr; }
    TStatusGauge ShipGauge(const std::string& name) override {
        return StatusGauge(PlayerShip(), name);
    }
    bool ShipSpeed(float& speed, float& maxSpeed) override {
        BaseAIUnitClass* unit = PhysicsOf(PlayerShip());
        // Neither output is written without a physics unit, so the caller must not read them after
        // false.
        if (!unit) return false;
        speed = unit->GetSpeed();
        maxSpeed = unit->GetMaxVelocity();
        return true;
    }
    float ShipValue(const std::string& name) override { return ValueOf(PlayerShip(), name); }
    int32_t ActiveDamageEffects() override {
        auto* ship = KeptCast<TGameObject>(PlayerShip());
        return ship ? ship->ShownDamageFx() : 0;
    }
    // The collision event's fired mark is the record.
    bool TakeCollision() override {
        auto* ship = KeptCast<TBaseGameSceneObject>(PlayerShip());
        TGameEvent* ev = ship ? ship->SceneEvent("onCollision") : nullptr;
        if (!ev || !ev->Fired()) return false;
        // Clearing the mark makes each record count once: several collisions between two calls are
        // told as one, and a second reader would take the answer away from the first.
        ev->SetFired(false);
        return true;
    }
    bool NearestRocketRange(int32_t& range) override {
        TBaseGameObject* ship = PlayerShip();
        bool any = false;
        // Set for the case where no rocket is found; it is no starting value for the minimum,
        // since every later range would lose against 0.
        range = 0;
        ForEachTarget(ship ? ship->Find("targetedRocketList") : nullptr,
                      [&](TBaseGameObject* rocket) {
                          int32_t r = 0;
                          // A rocket without a render unit is passed over and does not set `any`,
                          // so a list of only such rockets gives false.
                          if (!RangeBetween(rocket, ship, r)) return;
                          r = std::max(r, 0);
                          // The first rocket sets the range and later ones can only lower it.
                          // Rockets at 300, 120 and -5 give 300, then 120, then 0, the last one
                          // clamped because its sphere overlaps the ship's.
                          range = any ? std::min(range, r) : r;
                          any = true;
                      });
        return any;
    }
    bool Aimed() override {
        TBaseGameObject* ship = PlayerShip();
        bool aimed = false;
        // One link with a living target is enough; links whose target is gone do not count as
        // aiming at the ship.
        ForEachTarget(ship ? ship->Find("targeted") : nullptr,
                      [&aimed](TBaseGameObject*) { aimed = true; });
        return aimed;
    }
    float TakeTargetedBullets() override {
        auto* bullets = FindChild<TGameObjectIntParam>(Player(), "targetedBullets");
        if (!bullets) return 0;
        const float n = static_cast<float>(bullets->Value());
        // Reading empties the counter, so a call returns what has gathered since the one before:
        // 3, then 0 if nothing was added. A second reader would split the count.
        bullets->setValue(0);
        return n;
    }
    TBaseGameObject* SelectedShip() override {
        auto* link = Player() ? FindChild<TGameObjectLinkParam>(Player(), "selected") : nullptr;
        TBaseGameObject* selected = link ? link->getValue() : nullptr;
        // A selection of another "SOClass" is hidden from the status display though it stays
        // selected. One without the value reads as 0 and is hidden too.
        return selected && ValueOf(selected, "SOClass") == 2 ? selected : nullptr;
    }
    std::string ObjectName(TBaseGameObject* object) override {
        std::string name;
        TextOf(object, "name", name);
        return name;
    }
    TStatusGauge Gauge(TBaseGameObject* object, const std::string& name) override {
        return StatusGauge(object, name);
    }
    std::string SpaceModel(TBaseGameObject* object) override {
        std::string model;
        TextOf(object, "spacemodel", model);
        return model;
    }
    int32_t Range(TBaseGameObject* object) override {
        int32_t range = 0;
        RangeBetween(object, PlayerShip(), range);
        // 0 stands both for touching or overlapping spheres and for a missing render unit, since
        // RangeBetween then leaves the starting 0 in place.
        return std::max(range, 0);
    }
    // The aim point the target's render unit gives the player's ship, on the
    // screen in interface units.
    bool LeadPoint(TBaseGameObject* object, float& x, float& y) override {
        TBaseRenderUnit* unit = UnitOf(object);
        TBaseRenderUnit* own = UnitOf(PlayerShip());
        GameOpsClass* ops = unit ? unit->GetGameOps() : nullptr;
        TargetOpsClass* target = ops ? ops->GetTargetOps() : nullptr;
        IScreenProjection* marker = nullptr;
        // The order matters: GetAimMarker is called only once the ship's unit and the target's
        // operations are known, and the marker is tested after the call that fills it.
        if (!own || !target || !target->GetAimMarker(own, marker) || !marker) return false;
        D3DXVECTOR4 clip;
        D3DXVECTOR3 screen;
        marker->ProjectToScreen(clip, &screen, nullptr, nullptr, nullptr);
        // Screen units are divided by the interface scale of their own axis: 960 across at a scale
        // of 1.5 becomes 640.
        x = screen.x / RenderInterfaceScale().x;
        y = screen.y / RenderInterfaceScale().y;
        return true;
    }
    float Attitude(TBaseGameObject* object) override {
        // The target's faction is passed by name and the ship's as a node, so an object without a
        // faction is looked up under an empty name.
        TBaseGameObject* theirs = FactionOf(object);
        return static_cast<float>(
            FractionAttitude(FactionOf(PlayerShip()), theirs ? theirs->Name() : std::string()));
    }
};

// The ship's slots and items as the weapon panel walks them.
class TGunGameSide : public IGunGame {
public:
    std::vector<TBaseGameObject*> Slots(TBaseGameObject* owner) override {
        auto* slots = KeptCast<TBaseGameObjectList>(owner ? owner->Find("slots") : nullptr);
        std::vector<TBaseGameObject*> out;
        // The panel gets its own list of pointers, so later changes to the slots do not disturb
        // its loop; the list does not keep the slots alive. An owner without "slots" gives an
        // empty one.
        if (slots)
            for (TBaseGameObject* c : slots->Children())
                if (c) out.push_back(c);
        return out;
    }
    TBaseGameObject* Item(TBaseGameObject* slot) override {
        // The slot only links to its item, so an empty slot, whose link has no target, gives nil.
        return slot ? KeptCast<TBaseGameObject>(LinkTarget(slot->Find("item"))) : nullptr;
    }
    float Value(TBaseGameObject* item, const std::string& name) override {
        return ValueOf(item, name);
    }
    TItemGauge Gauge(TBaseGameObject* item, const std::string& name) override {
        // An item carries its gauges as direct children, unlike a ship, whose gauges GaugeNode
        // looks up under "param".
        TGameObjectParam* g = FindChild<TGameObjectParam>(item, name);
        if (!g) return {};
        return {g->Cur()->Value(), g->Max()->Value(), g->Speed()->Value()};
    }
    std::string ShortName(TBaseGameObject* item) override {
        std::string name;
        TextOf(item, "shortName", name);
        return name;
    }
    void FireItemEvent(TBaseGameObject* item, const std::string& event) override {
        FireEvent(item, event);
    }
    void FirePlayerEvent(const std::string& event) override { FireEvent(Player(), event); }
};

} // namespace

void InstallHudGame() {
    // The adapters are function statics because the interface keeps their addresses: they are
    // built at the first call and live until the program ends. A repeated call installs the same
    // four again.
    static THudGame game;
    static THudValues values;
    static TStatusGameSide status;
    static TGunGameSide guns;
    SetHudGame(&game);
    HudValues() = &values;
    SetStatusGame(&status);
    SetGunGame(&guns);
}
