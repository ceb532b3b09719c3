/*
 * Moves items in and out of slots and cargo, and starts and ends their use. Assigning to an item
 * link raises the link's onUpdate, whose handler passes the old and the new item to
 * TGameItem::setLinkPointer. That fires the slot events of the item, which load its render units,
 * give it a ship and mount it on the slot's unit. Item and link refer to each other, so both sides
 * must change together. Slots nest: an item may carry slots of its own, and the walks by class or
 * group go down through them.
 */
#include "game/ge_Items.h"

#include "camera/CA_GameCamera.h"
#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "game/ge_Effects.h"
#include "game/ge_Handlers.h"
#include "game/ge_Mesh.h"
#include "game/ge_Player.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_GameOps.h"
#include "render/RE_Helpers.h"
#include "render/RE_Turret.h"
#include "render/RE_Wing.h"

ZORV_DEFINE_CLASS(TGameItem, TBaseGameSceneObject)
ZORV_DEFINE_CLASS(TGameItemCockpit, TGameItem)
ZORV_DEFINE_CLASS(TGameItemLink, TGameObjectDelayedLinkParam)
ZORV_DEFINE_CLASS(TGameSlot, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TSlots, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameObjectCargo, TBaseGameObjectList)

namespace {

// The events of an item link. A link is no list: like its linker, the list
// hangs below it with the link as parent and is kept by the link itself.
class TGameItemLinkEvents : public TGameEventList {
    ZORV_ENGINE_CLASS(TGameItemLinkEvents)
public:
    TGameItemLinkEvents() = default;
    void AttachTo(const std::string& name, TBaseGameObject* link) {
        name_ = name;
        deleted_ = false;
        parent_ = link;
        // The link has no child list in which this list could hold a position, so the fields are
        // set by hand and the index stays at -1.
        index_ = -1;
    }
};

} // namespace

ZORV_DEFINE_CLASS(TGameItemLinkEvents, TGameEventList)

void RegisterItemClasses() {
    TClassManager& cm = ClassManager();
    for (const TClassInfo* cls : {&TGameItem::StaticClass(), &TGameItemCockpit::StaticClass(),
                                  &TGameItemLink::StaticClass(), &TGameSlot::StaticClass(),
                                  &TSlots::StaticClass(), &TGameObjectCargo::StaticClass()})
        cm.RegisterClass(*cls);
}

namespace {
// The comma expression runs the registration while the statics of this file are initialised.
// Nothing reads the flag itself, hence the attribute.
[[maybe_unused]] const bool registered = (RegisterItemClasses(), true);

using ItemHandler = void (TGameItem::*)(TEngineObject*, TEngineObject*);
struct ItemEventKind {
    const char* name;
    ItemHandler fn;
};
// Drives both the creation of the events in MakeChildren and their binding in BindItemEvents, so
// an entry added here gets both. The entries point at TGameItem's members; a pointer to a virtual
// member calls the object's own override, and that is how TGameItemCockpit's handlers are reached
// without a binding of their own.
constexpr ItemEventKind kItemEvents[] = {
    {"onInSlot", &TGameItem::onInSlotFunc}, {"onOutSlot", &TGameItem::onOutSlotFunc},
    {"onEnable", &TGameItem::onEnableFunc}, {"onDisable", &TGameItem::onDisableFunc},
    {"onUse", &TGameItem::onUseFunc},       {"onStartUse", &TGameItem::onStartUseFunc},
    {"onEndUse", &TGameItem::onEndUseFunc},
};

// A gauge's "cur" of the object's "param" list, or nil.
TGameObjectCurSubParam* GaugeCur(TBaseGameObject* obj, const char* gauge) {
    auto* g = FindChild<TGameObjectParam>(FindChild<TBaseGameObjectList>(obj, "param"), gauge);
    return g ? g->Cur() : nullptr;
}

TGameObjectFreeLink* FreeLink(TBaseGameObject* node, const char* name) {
    return FindChild<TGameObjectFreeLink>(node, name);
}

// Gives nil both when the link is absent and when it holds something other than a render unit, so
// callers need a single test.
TBaseRenderUnit* LinkedUnit(TBaseGameObject* node, const char* name) {
    TGameObjectFreeLink* link = FreeLink(node, name);
    return link ? dynamic_cast<TBaseRenderUnit*>(link->getValue()) : nullptr;
}

TBaseRenderUnit* UnitOf(TBaseGameObject* node) {
    auto* scene = dynamic_cast<TBaseGameSceneObject*>(node);
    return scene ? scene->GetBRU() : nullptr;
}

// An absent parameter is skipped without a report.
void SetInt(TBaseGameObject* node, const char* name, int32_t v) {
    if (auto* p = FindChild<TGameObjectIntParam>(node, name)) p->setValue(v);
}

} // namespace

// --- TGameItem ---------------------------------------------------------------

TGameItem::TGameItem(const std::string& name, TBaseGameObject* parent) {
    TGameItem::Create(name, parent);
}

// Builds the fixed set of children the rest of the class looks up by name; renaming one here means
// changing the lookups too. The events must exist before BindItemEvents runs at the end.
void TGameItem::MakeChildren() {
    for (const char* n : {"name", "description", "master_des", "mesh", "itemmesh"})
        GameChild<TGameObjectStringParam>(this, n);
    for (const char* n : {"class", "weaponType", "bulletType"})
        GameChild<TGameObjectIntParam>(this, n);
    GameChild<TGameObjectStringParam>(this, "group");
    GameChild<TGameObjectIntParam>(this, "functionalType");
    GameChild<TGameObjectParam>(this, "durability");
    GameChild<TGameObjectParam>(this, "quanity");
    GameChild<TGameObjectIntParam>(this, "status");
    GameChild<TGameObjectIntParam>(this, "used");
    GameChild<TSlots>(this, "slots");
    GameChild<TGameObjectParam>(this, "reloading")->Speed()->setValue(1.0f);
    GameChild<TGameObjectParam>(this, "charge");
    GameChild<TGameObjectLink>(this, "parentShip");
    auto* events = GameChild<TGameEventList>(this, "events");
    for (const ItemEventKind& k : kItemEvents)
        GameChild<TGameEvent>(events, k.name);
    // Sits directly under the item and not in "events", which is why ItemEvent and BindItemEvents
    // treat it apart from the table.
    GameChild<TGameEvent>(this, "onLoadItem");
    GameChild<TGameObjectSubParam>(this, "range");
    GameChild<TGameObjectSubParam>(this, "minRange")->setValue(800.0f);
    for (const char* n : {"energyTake", "mass", "energyGive", "capacityGive", "cost"})
        GameChild<TGameObjectSubParam>(this, n);
    GameChild<TGameObjectIntParam>(this, "isNew")->setValue(1);
    GameChild<TGameObjectIntParam>(this, "isNpcItem");
    GameChild<TGameObjectStringParam>(this, "shortName");
    GameChild<TGameObjectIntParam>(this, "custom");
    GameChild<TGameObjectIntParam>(this, "minRank");
    GameChild<TGameObjectStringParam>(this, "subgroup");
    for (const char* n : {"index", "res1", "res2", "res3", "res4", "res5"})
        GameChild<TGameObjectIntParam>(this, n);
    BindItemEvents();
}

void TGameItem::BindItemEvents() {
    for (const ItemEventKind& k : kItemEvents)
        BindEvent(ItemEvent(k.name), this, k.fn);
    BindEvent(FindChild<TGameEvent>(this, "onLoadItem"), this, &TGameItem::onLoadItemFunc);
}

// Create and CreateEmpty both have to reset holderRef_ and build the children, since a new item
// starts with no holder and its handlers expect the children to be there.
void TGameItem::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameSceneObject::Create(name, parent);
    holderRef_ = 0;
    MakeChildren();
}

void TGameItem::CreateEmpty() {
    TBaseGameSceneObject::CreateEmpty();
    holderRef_ = 0;
    MakeChildren();
}

TGameEvent* TGameItem::ItemEvent(const std::string& name) {
    if (name == "onLoadItem") return FindChild<TGameEvent>(this, name);
    return SceneEvent(name);
}

// The data is set before the event is raised, because the handler receives it as its second
// argument. An item without that event ignores the call.
void TGameItem::FireItemEvent(const char* name, TEngineObject* data) {
    if (TGameEvent* ev = ItemEvent(name)) {
        ev->SetEventData(data);
        ev->Event();
    }
}

// An absent parameter reads as 0, the same as one set to 0: an item without "used" counts as not
// in use.
int32_t TGameItem::IntValue(const char* name) {
    auto* p = FindChild<TGameObjectIntParam>(this, name);
    return p ? p->Value() : 0;
}

// Works on a child of whatever parameter type through its string value, so onInSlotFunc can
// compare integer fields with it as well as texts.
std::string TGameItem::TextValue(const char* name) {
    TBaseGameObject* p = Find(name);
    return p ? p->stringValue() : std::string();
}

// The holder is kept as a registry ref and looked up again on each call, not as a raw pointer. The
// cast gives nil for anything that is no item link.
TGameItemLink* TGameItem::Holder() const {
    return dynamic_cast<TGameItemLink*>(ObjectRegistry::Find(holderRef_));
}

// An item in cargo has a holder but no slot: there the link's parent is the cargo list, while in a
// slot it is the slot itself.
TGameSlot* TGameItem::Slot() const {
    TGameItemLink* holder = Holder();
    return holder ? dynamic_cast<TGameSlot*>(holder->Parent()) : nullptr;
}

TBaseGameObject* TGameItem::ParentShip() {
    auto* link = FindChild<TGameObjectLinkParam>(this, "parentShip");
    return link ? link->getValue() : nullptr;
}

// Looks up the model type in the script table gunmodel under the item's mesh name, so changing
// "mesh" changes the answer. The name is quoted to be taken as a string key.
std::string TGameItem::GunModelType() {
    return script_GetVar("gunmodel[" + LuaQuote(TextValue("mesh")) + "].type");
}

// Hands the item over from its present holder to `link`, or to no one when `link` is nil. Moving
// an item from slot A to cargo link B fires onDisable and onOutSlot, empties A, and records B; no
// event follows, as cargo is no slot. Moving it back records A first, then fires onInSlot and
// onEnable.
void TGameItem::setLinkPointer(TGameItem* item, TGameItemLink* link) {
    if (!item) return;
    if (TGameItemLink* holder = item->Holder()) {
        // The leaving events go out while holderRef_ still names the old link, so their handlers
        // can still find the slot. onDisable precedes onOutSlot, the reverse of the order on
        // entry.
        if (dynamic_cast<TGameSlot*>(holder->Parent())) {
            item->FireItemEvent("onDisable");
            item->FireItemEvent("onOutSlot");
        }
        // Forgotten by its old holder too, so no two links ever hold one item.
        holder->SetTargetQuiet(nullptr);
    }
    // Must be set before onInSlot is fired: onInSlotFunc finds its slot through this ref, and the
    // link itself has not stored the item yet at that point.
    item->holderRef_ = link ? link->Ref() : 0;
    if (!link) return;
    TBaseGameObject* parent = link->Parent();
    if (dynamic_cast<TGameSlot*>(parent)) {
        item->FireItemEvent("onInSlot");
        item->FireItemEvent("onEnable");
    } else if (!dynamic_cast<TGameObjectCargo*>(parent)) {
        ReportError("TGameItem.setLinkPointer error: " + link->GetDebugPath() +
                        Cp(" неизвестный тип предка ") + (parent ? parent->ClassName() : "nil"),
                    "mhl");
    }
}

// Items in the item's own slots get the same ship, at whatever depth, the inner ones first.
// Passing nil clears the ship for the whole branch.
void TGameItem::SetParentShip(TBaseGameObject* ship) {
    if (auto* slots = FindChild<TSlots>(this, "slots"))
        for (TBaseGameObject* c : slots->Children())
            if (auto* slot = dynamic_cast<TGameSlot*>(c))
                if (TGameItem* inner = slot->Item()) inner->SetParentShip(ship);
    if (auto* link = FindChild<TGameObjectLinkParam>(this, "parentShip")) link->setValue(ship);
}

bool TGameItem::werifyMesh() {
    if (!TextValue("mesh").empty()) return true;
    ReportError(Cp("TGameItem.werifyMesh error: у предмета ") + GetDebugPath() +
                    Cp(" не прописан меш!"),
                "mhl");
    return false;
}

// Makes a unit of the named class and loads the mesh into it. A missing mesh list or an unknown
// class name throws; a known class that is neither cannon, turret nor wing is reported, its unit
// is killed and nil comes back, so the caller must test the result.
TBaseRenderUnit* TGameItem::createBru(const std::string& className, const std::string& mesh) {
    TBaseGameObject* table = MeshTable();
    if (!table) throw EEngineFault("TGameItem.createBru: there is no list \"mesh\"");
    TBaseGameObject* entry = table->Get(mesh);
    TBaseGameObject* path = entry->Find("path");
    WriteLog((path ? path->stringValue() : std::string()) + "/" + mesh);
    const TClassInfo* cls = ClassManager().FindClass(className);
    if (!cls) throw EEngineFault("TGameItem.createBru: unknown class " + className);
    TBaseRenderUnit* unit = TBaseRenderUnit::Create(*cls, nullptr);
    unit->Name = mesh + "." + className + "_" + ObjToHex2(unit);
    // The wing's builder names the unit by the name it is given.
    if (auto* cannon = dynamic_cast<CannonClass*>(unit))
        cannon->LoadFromFile(nullptr, mesh, unit->Name, className);
    else if (auto* turret = dynamic_cast<TurretClass*>(unit))
        turret->LoadFromFile(nullptr, mesh, unit->Name, className);
    else if (auto* wing = dynamic_cast<WingClass*>(unit))
        wing->LoadFromFile(nullptr, mesh, unit->Name, className);
    else {
        ReportError("TGameItem.createBru: unknown result.IsClassType()", "mhl");
        unit->Kill();
        return nullptr;
    }
    return unit;
}

void TGameItem::onCreatedFunc(TEngineObject*, TEngineObject*) {
    werifyMesh();
}

// Builds the render units on demand: onInSlotFunc asks for it when the item has none, and so does
// defEventFunc of a slot the item carries. The main unit's class follows the model type, so "ray"
// gives a CannonClass unit.
void TGameItem::onLoadItemFunc(TEngineObject*, TEngineObject*) {
    if (!werifyMesh()) return;
    const std::string type = GunModelType();
    const std::string mesh = TextValue("mesh");
    // Weapon type 1 has a second unit, kept under "hex2" apart from the main one. onInSlotFunc
    // mounts it on the slot's second helper and Delete kills it.
    if (IntValue("weaponType") == 1)
        GameChild<TGameObjectFreeLink>(this, "hex2")->setValue(createBru("CannonClass", mesh));
    const char* cls = nullptr;
    if (type == "gun" || type == "ray" || type == "doubleGun")
        cls = "CannonClass";
    else if (type == "turret")
        cls = "TurretClass";
    else if (type == "wing")
        cls = "WingClass";
    if (!cls) {
        ReportError(Cp("TGameItem.onCreatedFunc error : тип меша предмета ") + type +
                        Cp(" не поддерживается!"),
                    "mhl");
        return;
    }
    if (TBaseRenderUnit* unit = createBru(cls, mesh)) SetBRUHex(unit);
}

// Runs in stages: load the units, start the reloading tick, settle the ship, change the ship's
// gauges, then check the fit and mount. The later stages depend on the earlier: the gauges need
// the ship, and mounting needs the units.
void TGameItem::onInSlotFunc(TEngineObject*, TEngineObject*) {
    if (!GetBRU()) FireItemEvent("onLoadItem");
    auto* reloading = FindChild<TGameObjectParam>(this, "reloading");
    if (reloading) reloading->TickEvent()->Activate();
    TGameSlot* slot = Slot();
    TBaseGameObject* owner = slot ? slot->Owner() : nullptr;
    // A slot may belong to another item instead of a ship. The ship is then the one that item is
    // on, so a gun in a turret's slot gets the turret's ship and not the turret.
    if (auto* ownerItem = dynamic_cast<TGameItem*>(owner))
        SetParentShip(ownerItem->ParentShip());
    else
        SetParentShip(owner);
    if (TBaseGameObject* ship = ParentShip()) {
        // Adds a signed amount to a gauge of the ship: with "power" at 100 and an energyTake of
        // 30, the gauge is given 70; with "capacity" at 10 and a mass of 5, it is given 15. A ship
        // without the gauge is left alone.
        const auto take = [&](const char* gauge, float delta) {
            if (TGameObjectCurSubParam* cur = GaugeCur(ship, gauge))
                cur->setValue(cur->Value() + delta);
        };
        take("power", -Child<TGameObjectSubParam>(this, "energyTake")->Value());
        take("capacity", Child<TGameObjectSubParam>(this, "mass")->Value());
    }
    // The rest concerns the fit and the mounting alone. A check that fails below leaves the item
    // in the slot with its ship set, but its units are not attached.
    if (!slot || TextValue("mesh").empty()) return;
    // The slot's value of `field` must equal the item's of `own`.
    const auto mismatch = [&](const char* field, const char* own, const char* between) {
        const std::string s = slot->Get(field)->stringValue(), i = TextValue(own);
        if (s == i) return false;
        ReportError(std::string("TGameItem.onInSlotFunc error :_slot.") + field + ".value(" + s +
                        ")in " + slot->GetDebugPath() + between + i + ") in " + GetDebugPath(),
                    "mhl");
        return true;
    };
    // The names cross over: the slot's "itemType" goes with the item's "class", while the slot's
    // own "class" is a model type and is compared further down.
    if (mismatch("itemType", "class", " <>_item.class.value(")) return;
    if (mismatch("weaponType", "weaponType", "  <>_item.weaponType.value(")) return;
    const std::string slotMesh = slot->Get("mesh")->stringValue();
    // A mesh named by the slot replaces the item's. This comes before GunModelType() is called, so
    // the type check below judges the slot's mesh.
    if (!slotMesh.empty()) Child<TGameObjectStringParam>(this, "mesh")->setValue(slotMesh);
    const std::string c = slot->Get("class")->stringValue();
    const std::string t = GunModelType();
    // A slot of class "doubleGun" accepts each model type; other slots want an exact match, so a
    // "turret" slot refuses a "gun" model.
    if (c != "doubleGun" && c != t) {
        ReportError("TGameItem.onInSlotFunc error: " + slot->GetDebugPath() + " slotItemType(" + c +
                        ")<> gunModelType(" + t + ") " + GetDebugPath() + " ",
                    "mhl");
        return;
    }
    // The main unit goes to the first helper and the second unit to the second. Each pair is
    // attached on its own, and a pair with a missing half is skipped.
    TBaseRenderUnit* slotUnit = slot->SlotUnit("helperHex");
    if (TBaseRenderUnit* unit = GetBRU(); unit && slotUnit) slotUnit->Attach(unit);
    TBaseRenderUnit* slotUnit2 = slot->SlotUnit("helperHex2");
    if (TBaseRenderUnit* barrel = LinkedUnit(this, "hex2"); barrel && slotUnit2)
        slotUnit2->Attach(barrel);
}

void TGameItem::onOutSlotFunc(TEngineObject*, TEngineObject*) {
    // Ending the use must come before the ship is cleared: CountUse needs the ship to lower its
    // counter, and the cockpit needs it to show the ship again.
    FireItemEvent("onEndUse");
    SetParentShip(nullptr);
    if (auto* reloading = FindChild<TGameObjectParam>(this, "reloading"))
        reloading->TickEvent()->Deactivate();
    // The units are detached but not killed, so putting the item into another slot finds GetBRU()
    // set and does not load again.
    for (TBaseRenderUnit* unit : {GetBRU(), LinkedUnit(this, "hex2")})
        if (unit && unit->PParent) unit->Detach();
}

void TGameItem::onEnableFunc(TEngineObject*, TEngineObject*) {
    if (TGameObjectEffectList* effects = Effects()) effects->ResumeTicks();
    SetInt(this, "status", 1);
}

void TGameItem::onDisableFunc(TEngineObject*, TEngineObject*) {
    if (TGameObjectEffectList* effects = Effects()) effects->SuspendTicks();
    SetInt(this, "status", 0);
}

// Keeps the ship's tally of working items: type 1 counts in "repairedCount", type 2 in
// "coolingCount", other types nowhere. Three type 1 items in use bring +3; ending one brings it to
// +2. The "used" tests in the callers keep each +1 paired with one -1.
void TGameItem::CountUse(int delta) {
    const int32_t kind = IntValue("functionalType");
    const char* counter = kind == 1 ? "repairedCount" : kind == 2 ? "coolingCount" : nullptr;
    TBaseGameObject* ship = ParentShip();
    auto* count = counter && ship ? FindChild<TGameObjectIntParam>(ship, counter) : nullptr;
    if (count) count->setValue(count->Value() + delta);
}

// Raises the named event on each effect of the item, passing on the data the item was given.
void TGameItem::SwitchEffects(const char* event, TEngineObject* data) {
    TGameObjectEffectList* effects = Effects();
    if (!effects) return;
    // An effect may end itself when switched: each entry is read in its turn.
    for (size_t i = 0; i < effects->Children().size(); ++i)
        if (auto* effect = dynamic_cast<TGameObjectEffect*>(effects->Children()[i]))
            if (TGameEvent* ev = effect->EffectEvent(event)) {
                ev->SetEventData(data);
                ev->Event();
            }
}

void TGameItem::onStartUseFunc(TEngineObject*, TEngineObject* data) {
    if (IntValue("used") == 1) return;
    auto* charge = FindChild<TGameObjectParam>(this, "charge");
    // An empty charge refuses the start before the counter or the effects are touched.
    if (charge && charge->Cur()->Value() == 0) {
        SetInt(this, "used", 0);
        return;
    }
    CountUse(1);
    // Set before the effects are switched on, so an effect that ends the item's use at once finds
    // it in use and onEndUseFunc does its work.
    SetInt(this, "used", 1);
    SwitchEffects("onEnable", data);
}

void TGameItem::onEndUseFunc(TEngineObject*, TEngineObject* data) {
    // Makes a repeated end harmless to the counter. onOutSlotFunc relies on this, since it fires
    // onEndUse whether or not the item is in use.
    if (IntValue("used") == 0) return;
    CountUse(-1);
    SetInt(this, "used", 0);
    SwitchEffects("onDisable", data);
}

void TGameItem::Delete() {
    if (Deleted()) return;
    // Goes through the link's setValue, so that an item in a slot gets its leaving events while
    // its units and children still exist.
    if (TGameItemLink* holder = Holder()) holder->setValue(nullptr);
    if (TGameObjectFreeLink* hex2 = FreeLink(this, "hex2"))
        if (auto* barrel = dynamic_cast<TBaseRenderUnit*>(hex2->getValue())) {
            barrel->Kill();
            hex2->setValue(nullptr);
        }
    TBaseGameSceneObject::Delete();
}

// --- TGameItemCockpit --------------------------------------------------------

TGameItemCockpit::TGameItemCockpit(const std::string& name, TBaseGameObject* parent) {
    TGameItemCockpit::Create(name, parent);
}

void TGameItemCockpit::onStartUseFunc(TEngineObject* obj, TEngineObject* data) {
    if (IntValue("used") == 1) return;
    TBaseRenderUnit* unit = GetBRU();
    // Both camera helpers are checked before anything is hidden or shown, so a cockpit lacking one
    // leaves the view as it was and stays unused.
    for (const char* helper : {"cam_pos", "cam_dir"}) {
        HelperClass* h = nullptr;
        if (!unit || !unit->GetHelper(helper, h)) {
            ReportError(Cp("TGameItemCockpit.onStartUseFunc error: в кокпите ") + GetDebugPath() +
                            Cp(" не приписан один из хелперов камеры (") + helper + ")",
                        "mhl");
            return;
        }
    }
    if (TBaseRenderUnit* ship = UnitOf(ParentShip())) ship->SetVisibleTree(false);
    // The unit cannot be nil here: the loop above returns on the first helper when there is none.
    unit->SetVisibleTree(true);
    if (TGameCamera* camera = GameCamera())
        camera->SetCockpitMode(unit, "cam_pos", "cam_dir", 0.5f, 2.0f);
    TGameItem::onStartUseFunc(obj, data);
}

void TGameItemCockpit::onEndUseFunc(TEngineObject* obj, TEngineObject* data) {
    // Repeats the base's test because the ship, the cockpit and the camera are changed before the
    // base is called. Without it, an idle cockpit taken out of its slot would reset the camera.
    if (IntValue("used") == 0) return;
    if (TBaseRenderUnit* ship = UnitOf(ParentShip())) ship->SetVisibleTree(true);
    if (TBaseRenderUnit* unit = GetBRU()) unit->SetVisibleTree(false);
    if (TGameCamera* camera = GameCamera()) camera->ResetCockpitMode();
    TGameItem::onEndUseFunc(obj, data);
}

void TGameItemCockpit::onInSlotFunc(TEngineObject* obj, TEngineObject* data) {
    // The base may load the unit, so hiding it has to come afterwards. It then stays hidden until
    // onStartUseFunc shows it.
    TGameItem::onInSlotFunc(obj, data);
    if (TBaseRenderUnit* unit = GetBRU()) unit->SetVisibleTree(false);
}

// --- TGameItemLink -----------------------------------------------------------

TGameItemLink::TGameItemLink(const std::string& name, TBaseGameObject* parent) {
    TGameItemLink::Create(name, parent);
}

void TGameItemLink::MakeEvents() {
    // A list found by the ref is reused if it also names this link as its parent; otherwise a new
    // one is made. The handlers are bound in either case.
    auto* events = dynamic_cast<TGameItemLinkEvents*>(ObjectRegistry::Find(eventsRef_));
    if (!events || events->Parent() != this) {
        events = new TGameItemLinkEvents();
        events->AttachTo("events", this);
        eventsRef_ = events->Ref();
        new TonCreated("onCreated", events);
        new TGameEvent("onUpdate", events);
    }
    auto* created = FindChild<TGameEvent>(events, "onCreated");
    auto* update = FindChild<TGameEvent>(events, "onUpdate");
    BindEvent(created, this, &TGameItemLink::onCreatedFunc);
    if (update) update->SetHandler(GameHandler(this, &TGameItemLink::onUpdateFunc));
}

void TGameItemLink::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectDelayedLinkParam::Create(name, parent);
    SetTable(RootList("items"));
    MakeEvents();
}

void TGameItemLink::Init(const std::string& name, TBaseGameObject* parent) {
    TGameObjectDelayedLinkParam::Init(name, parent);
    SetTable(RootList("items"));
    MakeEvents();
}

TGameEventList* TGameItemLink::Events() {
    auto* events = dynamic_cast<TGameItemLinkEvents*>(ObjectRegistry::Find(eventsRef_));
    return events && events->Parent() == this ? events : nullptr;
}

TBaseGameObject* TGameItemLink::Find(const std::string& name) {
    // The events list is no child of the link, so the ordinary lookup would not find it by name.
    if (name == "events") return Events();
    return TGameObjectDelayedLinkParam::Find(name);
}

// Announces the change first and stores the value last. The handler needs getValue() to be the old
// item still, and releasing that item empties this very link through SetTargetQuiet; a value
// stored earlier would be wiped by it.
void TGameItemLink::setValue(TBaseGameObject* node) {
    if (auto* update = FindChild<TGameEvent>(Events(), "onUpdate")) {
        if (TGameObjectFreeLink* obj = FreeLink(update, "eventObj")) obj->setValue(getValue());
        update->SetEventData(node);
        update->Event();
    }
    TGameObjectDelayedLinkParam::setValue(node);
}

// Calls the plain link's setValue, past the override above, so no onUpdate is raised.
// setLinkPointer needs this: a loud change would call it again for the item it is just releasing.
void TGameItemLink::SetTargetQuiet(TBaseGameObject* node) {
    TGameObjectLinkParam::setValue(node);
}

// A target that is already present at creation is announced as if newly assigned. The old object
// is set to nil so that no item is released.
void TGameItemLink::onCreatedFunc(TEngineObject*, TEngineObject*) {
    TBaseGameObject* target = getValue();
    if (!target) return;
    if (auto* update = FindChild<TGameEvent>(Events(), "onUpdate")) {
        if (TGameObjectFreeLink* obj = FreeLink(update, "eventObj")) obj->setValue(nullptr);
        update->SetEventData(target);
        update->Event();
    }
}

void TGameItemLink::onUpdateFunc(TEngineObject* oldItem, TEngineObject* newItem) {
    if (auto* slot = dynamic_cast<TGameSlot*>(Parent())) {
        // A slot needs its first helper unit before an item can be mounted. If it has none, one
        // attempt is made to create it; if that fails, neither item is told of the change. Links
        // in cargo skip this.
        if (!slot->SlotUnit("helperHex")) slot->defEventFunc();
        if (!slot->SlotUnit("helperHex")) return;
    }
    // The old item leaves before the new one enters, so assigning the item already held takes it
    // out and puts it in again.
    if (auto* old = dynamic_cast<TGameItem*>(oldItem)) TGameItem::setLinkPointer(old, nullptr);
    if (auto* item = dynamic_cast<TGameItem*>(newItem)) TGameItem::setLinkPointer(item, this);
}

void TGameItemLink::Delete() {
    if (Deleted()) return;
    // Releases the item first, so that it gets its leaving events and does not keep a ref to a
    // deleted link.
    if (auto* item = dynamic_cast<TGameItem*>(getValue())) TGameItem::setLinkPointer(item, nullptr);
    TGameEventList* events = Events();
    TGameObjectDelayedLinkParam::Delete();
    if (events) events->Delete();
}

void TGameItemLink::Free() {
    // The events list is freed with the link unless the link belongs to a pool; MakeEvents can
    // take up a list that is still there.
    if (!PoolSlot() && !InPool())
        if (TGameEventList* events = Events()) events->Free();
    TGameObjectDelayedLinkParam::Free();
}

// --- TGameSlot ---------------------------------------------------------------

TGameSlot::TGameSlot(const std::string& name, TBaseGameObject* parent) {
    TGameSlot::Create(name, parent);
}

void TGameSlot::MakeChildren() {
    auto* events = GameChild<TGameEventList>(this, "events");
    BindEvent(GameChild<TonCreated>(events, "onCreated"), this, &TGameSlot::onCreatedFunc);
    BindEvent(GameChild<TonDestroyed>(events, "onDestroyed"), this, &TGameSlot::onDestroyedFunc);
    GameChild<TGameObjectStringParam>(this, "helper");
    GameChild<TGameObjectFreeLink>(this, "helperHex");
    GameChild<TGameObjectStringParam>(this, "class");
    GameChild<TGameObjectStringParam>(this, "state");
    GameChild<TGameObjectIntParam>(this, "itemType");
    GameChild<TGameObjectIntParam>(this, "weaponType");
    GameChild<TGameItemLink>(this, "item");
    GameChild<TGameObjectStringParam>(this, "mesh");
}

void TGameSlot::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    MakeChildren();
}

TBaseGameObject* TGameSlot::Owner() const {
    // The slot's parent is the slots list, so the owner, a ship or another item, is one step
    // further up.
    return Parent() ? Parent()->Parent() : nullptr;
}

TGameItemLink* TGameSlot::ItemLink() {
    return FindChild<TGameItemLink>(this, "item");
}

TGameItem* TGameSlot::Item() {
    TGameItemLink* link = ItemLink();
    return link ? dynamic_cast<TGameItem*>(link->getValue()) : nullptr;
}

TBaseRenderUnit* TGameSlot::SlotUnit(const char* link) {
    return LinkedUnit(this, link);
}

// Creates a slot unit on the named helper of the owner's unit and keeps it under `link`. On
// failure it reports and returns false, leaving the link as it was. MakeChildren makes no
// "helperHex2", so that link first appears here.
bool TGameSlot::AttachHelper(TBaseRenderUnit* unit, const std::string& file,
                             const std::string& helper, const char* link) {
    TurretSlotClass* slotUnit = nullptr;
    if (!unit->GetGameOps()->AttachSlot(file, helper, slotUnit) || !slotUnit) {
        ReportError(Cp("TGameSlotOnCreated.defEventFunc error: невозможно зарегистрировать слот ") +
                        GetDebugPath() + Cp("(хелпер \"") + helper + Cp("\") на обьекте ") +
                        Owner()->GetDebugPath() +
                        Cp(" ,возможно на меше нет соответствующего хелпера"),
                    "mhl");
        return false;
    }
    GameChild<TGameObjectFreeLink>(this, link)->setValue(slotUnit);
    return true;
}

void TGameSlot::defEventFunc() {
    TBaseGameObject* owner = Owner();
    if (!owner) return;
    TBaseRenderUnit* unit = UnitOf(owner);
    if (!unit) {
        auto* item = dynamic_cast<TGameItem*>(owner);
        // An owner that is no item cannot be asked to load a unit, so the call ends quietly and a
        // later one may succeed. An item is made to load its unit, which is then read again, as
        // the loading may have failed.
        if (!item) return;
        item->FireItemEvent("onLoadItem");
        unit = item->GetBRU();
        if (!unit) return;
    }
    std::string file;
    unit->GetGameOps()->GetFileName(file);
    if (!AttachHelper(unit, file, Get("helper")->stringValue(), "helperHex")) return;
    // The second helper is optional and tried after the first has succeeded; its failure is
    // reported but does not undo the first.
    if (TBaseGameObject* helper2 = Find("helper2"))
        AttachHelper(unit, file, helper2->stringValue(), "helperHex2");
}

void TGameSlot::onCreatedFunc(TEngineObject*, TEngineObject*) {
    if (SlotUnit("helperHex")) defEventFunc();
}

void TGameSlot::onDestroyedFunc(TEngineObject*, TEngineObject*) {
    ReportError(Cp("TGameSlot.onDestroyedFunc error: функция не прописана"), "mhl");
}

// --- TSlots ------------------------------------------------------------------

TSlots::TSlots(const std::string& name, TBaseGameObject* parent) {
    TSlots::Create(name, parent);
}

void TSlots::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    // Sets the class for the list's children, matching the cast to TGameSlot in WalkSlots and
    // SetParentShip.
    SetChildClass(&TGameSlot::StaticClass());
}

namespace {

// Visits the item of every slot of the list, in order, and the items of their
// own slots; `enabledOnly` skips a disabled item with everything below it.
template <class F> void WalkSlots(TBaseGameObject* slots, bool enabledOnly, const F& visit) {
    if (!slots) return;
    // A visit may change the list (an item ending its use): each entry is read in its turn.
    const std::vector<TBaseGameObject*>& list = *slots->ChildList();
    for (size_t i = 0; i < list.size(); ++i) {
        auto* slot = dynamic_cast<TGameSlot*>(list[i]);
        TGameItem* item = slot ? slot->Item() : nullptr;
        // Empty slots and entries that are no slots are passed over. Items at status 1, as set by
        // onEnableFunc, pass the `enabledOnly` test.
        if (!item || (enabledOnly && item->IntValue("status") != 1)) continue;
        visit(item);
        // An item is visited before the items in its own slots. The descent ends at an item
        // without "slots", for which the nil test at the top returns.
        WalkSlots(item->Find("slots"), enabledOnly, visit);
    }
}

} // namespace

void TSlots::StartByClass(int32_t k, TEngineObject* data) {
    WalkSlots(this, true, [&](TGameItem* item) {
        if (item->IntValue("class") == k) item->FireItemEvent("onStartUse", data);
    });
}

// Narrower than StartByClass: the item must be of class 1 and its group must match exactly.
void TSlots::StartByGroup(const std::string& g, TEngineObject* data) {
    WalkSlots(this, true, [&](TGameItem* item) {
        if (item->IntValue("class") == 1 && item->TextValue("group") == g)
            item->FireItemEvent("onStartUse", data);
    });
}

void TSlots::EndByClass(int32_t k, TEngineObject* data) {
    // Disabled items are visited too, unlike when starting: onDisableFunc leaves "used" alone, so
    // an item disabled during use still has to be ended.
    WalkSlots(this, false, [&](TGameItem* item) {
        if (item->IntValue("class") == k) item->FireItemEvent("onEndUse", data);
    });
}

// --- TGameObjectCargo --------------------------------------------------------

TGameObjectCargo::TGameObjectCargo(const std::string& name, TBaseGameObject* parent) {
    TGameObjectCargo::Create(name, parent);
}

void TGameObjectCargo::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    // Cargo holds item links directly, with no slot between. setLinkPointer tells the two apart by
    // the link's parent, and so moves items in and out of cargo without slot events.
    SetChildClass(&TGameItemLink::StaticClass());
}
