/*
 * Turns a weapon's damage values into hits on game objects. A damage effect is copied from a
 * template and enabled with its victim as the event data. Enabling scales it by the victim's
 * "defencefactor", stores the victim and fires the tick event, whose handler tells the victim and
 * the shooter, spreads any splash over the targeted objects and deletes the effect. Apply is the
 * separate step that changes the gauges, and each kind overriding it has its own order of shield,
 * armor and durability. The nano and gravity kinds leave a timed effect behind, which works from
 * the ticking list until its time is up.
 */
#include "game/ge_Damage.h"

#include <iterator>
#include <vector>

#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "core/ObjManagersManager.h"
#include "core/SpecialLists.h"
#include "game/ge_Handlers.h"
#include "game/ge_Helpers.h"
#include "game/ge_SceneObject.h"
#include "game/ge_Weapons.h"

ZORV_DEFINE_CLASS(TDamageEffect, TGameObjectEffect)
ZORV_DEFINE_CLASS(TDamageEnergy, TDamageEffect)
ZORV_DEFINE_CLASS(TDamageKinetic, TDamageEffect)
ZORV_DEFINE_CLASS(TDamageRocket, TDamageEffect)
ZORV_DEFINE_CLASS(TDamageNano, TDamageEffect)
ZORV_DEFINE_CLASS(TDamageDark, TDamageEffect)
ZORV_DEFINE_CLASS(TDamageEMP, TDamageEffect)
ZORV_DEFINE_CLASS(TDamageGravity, TDamageEffect)
ZORV_DEFINE_CLASS(TTimingDamage, TGameObjectEffect)
ZORV_DEFINE_CLASS(TTimingGravDamage, TGameObjectEffect)

void RegisterDamageClasses() {
    // TTimingDamage and TTimingGravDamage are not in this list; TDamageNano and TDamageGravity
    // make them directly with new.
    for (const TClassInfo* c : {&TDamageEffect::StaticClass(), &TDamageEnergy::StaticClass(),
                                &TDamageKinetic::StaticClass(), &TDamageRocket::StaticClass(),
                                &TDamageNano::StaticClass(), &TDamageDark::StaticClass(),
                                &TDamageEMP::StaticClass(), &TDamageGravity::StaticClass()})
        ClassManager().RegisterClass(*c);
}

namespace {
// Runs the registration while this file's statics are initialised; the comma operator gives the
// void call a value to store.
[[maybe_unused]] const bool registered = (RegisterDamageClasses(), true);

// The order is a contract: a Field indexes this array, and HoldsBuiltChildren expects the children
// at kValuesAt in the same order. The static_assert in ValueChild checks the count alone, so two
// swapped names would still compile and exchange their values.
const char* const kValues[] = {"splash",      "time",        "damage",           "shieldDamage",
                               "armorDamage", "speedDamage", "temperatureEnemy", "temperatureSelf"};

// The gauge `name` of a game object's "param", or nil.
TGameObjectParam* Gauge(TBaseGameObject* obj, const char* name) {
    return ObjectGauge(obj, name);
}

// A missing gauge reads as 0, so a caller cannot tell it from an empty one.
float CurOf(TBaseGameObject* obj, const char* name) {
    TGameObjectParam* g = Gauge(obj, name);
    return g ? g->Cur()->Value() : 0.0f;
}

// Sets a gauge's current value (clamped by the gauge); a missing gauge takes
// nothing.
void SetCur(TBaseGameObject* obj, const char* name, float v) {
    if (TGameObjectParam* g = Gauge(obj, name)) g->Cur()->setValue(v);
}

void AddCur(TBaseGameObject* obj, const char* name, float delta) {
    SetCur(obj, name, CurOf(obj, name) + delta);
}

// The gauges of a victim that one damage reads and sets, as CurOf and SetCur
// would find them, each looked up at its first use: storing a current value
// changes no list, so the damage's later reads find the same gauges.
class VictimGauges {
public:
    enum Kind { kShield, kArmor, kDurability, kTemperature, kKinds };
    explicit VictimGauges(TBaseGameObject* victim) : victim_(victim) {}
    float Cur(Kind k) {
        TGameObjectParam* g = Gauge(k);
        return g ? g->Cur()->Value() : 0.0f;
    }
    void Set(Kind k, float v) {
        if (TGameObjectParam* g = Gauge(k)) g->Cur()->setValue(v);
    }
    void Add(Kind k, float delta) { Set(k, Cur(k) + delta); }

private:
    // found_ is kept apart from the pointer so that a missing gauge, remembered as null, is not
    // looked up again at each use.
    TGameObjectParam* Gauge(Kind k) {
        static constexpr const char* kNames[kKinds] = {"shield", "armor", "durability",
                                                       "temperature"};
        if (!found_[k]) {
            gauges_[k] = ObjectGauge(victim_, kNames[k]);
            found_[k] = true;
        }
        return gauges_[k];
    }
    TBaseGameObject* victim_;
    TGameObjectParam* gauges_[kKinds] = {};
    bool found_[kKinds] = {};
};

// The victim is stored before the event fires, because the handlers run inside Event() and read it
// there. An effect without an enable event is left as it is.
void Enable(TGameObjectEffect* effect, TEngineObject* victim) {
    if (TGameEvent* on = effect->EffectEvent(EffectEventId::Enable)) {
        on->SetEventData(victim);
        on->Event();
    }
}

TGameObjectSubParam* Value(TBaseGameObject* effect, const char* name) {
    return Child<TGameObjectSubParam>(effect, name);
}
} // namespace

// Null gives false, so callers may pass event data unchecked. The interface pointer is dropped, as
// the answer alone matters.
bool IsGameObject(TEngineObject* obj) {
    void* p = nullptr;
    return obj && obj->QueryInterface(IID_IGameObject, &p) == S_OK;
}

// --- TDamageEffect -----------------------------------------------------------

TDamageEffect::TDamageEffect(const std::string& name, TBaseGameObject* parent) {
    // The qualified call spells out what a constructor does anyway: a virtual call from here would
    // not reach a derived class's Create.
    TDamageEffect::Create(name, parent);
}

// The order of creation fixes the positions kValuesAt and kDamagingAt. A child added or moved here
// without changing those constants makes HoldsBuiltChildren fail, and each copy then takes the
// slower way through the tree.
void TDamageEffect::MakeChildren() {
    for (const char* v : kValues)
        GameChild<TGameObjectSubParam>(this, v);
    GameChild<TGameObjectFreeLink>(this, "damagingObject");
}

void TDamageEffect::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectEffect::Create(name, parent);
    MakeChildren();
}

void TDamageEffect::CreateEmpty() {
    TGameObjectEffect::CreateEmpty();
    MakeChildren();
}

void TDamageEffect::Init(const std::string& name, TBaseGameObject* parent) {
    // A new life: its record is taken anew.
    record_.known = false;
    // After the base's Init the values go back to 0 one by one, so a reused effect carries no
    // damage over from its last life.
    TGameObjectEffect::Init(name, parent);
    for (int f = 0; f < kFieldCount; ++f)
        Set(Field(f), 0);
    StopTicking();
}

void TDamageEffect::Delete() {
    // The link to the victim is let go while the effect is still live. A repeated Delete, or one
    // on an effect outside a pool, goes straight to the base.
    if (PoolSlot() && !Deleted()) SetDamagingObject(nullptr);
    TGameObjectEffect::Delete();
}

int32_t TDamageEffect::QueryInterface(const TGUID& iid, void** out) {
    // The cast moves the pointer to the interface's own part of the object, so a caller must cast
    // the void pointer back to that same interface and not to TDamageEffect.
    if (iid == IID_IGameDamage) {
        *out = static_cast<IGameDamage*>(this);
        return S_OK;
    }
    if (iid == IID_IGameDamageEffect) {
        *out = static_cast<IGameDamageEffect*>(this);
        return S_OK;
    }
    return TGameObjectEffect::QueryInterface(iid, out);
}

namespace {
// The classes whose copy and getters are TDamageEffect's own.
bool OfPlainDamageClass(const TBaseGameObject* o) {
    // Compares exact classes instead of asking InheritsFrom, since a further subclass could
    // override the getters or the copy. A new kind that keeps both has to be added here to be
    // copied by record.
    const TClassInfo* c = &o->ClassType();
    return c == &TDamageEffect::StaticClass() || c == &TDamageEnergy::StaticClass() ||
           c == &TDamageKinetic::StaticClass() || c == &TDamageRocket::StaticClass() ||
           c == &TDamageNano::StaticClass() || c == &TDamageDark::StaticClass() ||
           c == &TDamageEMP::StaticClass() || c == &TDamageGravity::StaticClass();
}

// The events of an effect as its Create makes them, in "events".
constexpr size_t kBuiltEvents = 4;
// HoldsBuiltChildren, the codes and the record's texts all index events in this order.
constexpr const char* kBuiltEventNames[kBuiltEvents] = {"onEnable", "onDisable", "onTick",
                                                        "onCreated"};
// Where the effect's own children lie in its list as Create makes them.
constexpr size_t kEventsAt = 0, kInitiatorAt = 1, kInitiatorLinkAt = 2, kValuesAt = 3;
// With eight values starting at 3 the damaging object's link lies at 11, which makes 12 children
// in all.
constexpr size_t kDamagingAt = kValuesAt + std::size(kValues);
constexpr size_t kBuiltChildren = kDamagingAt + 1;

// The class must match exactly, because the callers follow this check with a static_cast and with
// calls that skip virtual dispatch.
bool Is(const TBaseGameObject* node, const TClassInfo& cls, const char* name) {
    return node && &node->ClassType() == &cls && node->Name() == name;
}
} // namespace

// Kept outside the record and allocated only when some text is not empty, which lets the record
// itself fit one 64-byte line.
struct TDamageEffect::CopyTexts {
    std::string initiator;
    std::string codes[kBuiltEvents];
};

// Where a copy's fields lie: a destination's codes beside the interface's
// table, the values' caches on two lines of their own, a template's record
// on one line.
struct DamageLayout {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static constexpr size_t kLine = 64;
    // Adding 7 reaches the last byte of the eight-byte version, so the version as a whole must end
    // on the line where codesAt_ begins.
    static_assert(offsetof(TDamageEffect, codesAt_) / kLine ==
                  (offsetof(TDamageEffect, builtVersion_) + 7) / kLine);
    static_assert(offsetof(TDamageEffect, values_) % kLine == 0 &&
                  sizeof(TDamageEffect::values_) == 2 * kLine);
    static_assert(offsetof(TDamageEffect, record_) % kLine == 0 &&
                  sizeof(TDamageEffect::CopyRecord) <= kLine);
    static_assert(sizeof(TDamageEffect::codes_) == kBuiltEvents * sizeof(void*));
#pragma GCC diagnostic pop
};

// Tells whether the children and the events still lie where Create put them, which is what allows
// the copy to reach them by index and static_cast. The full check runs once; after that two equal
// version numbers are enough.
bool TDamageEffect::HoldsBuiltChildren() {
    const uint64_t version = ChildrenVersion();
    // The test for 0 comes first: 0 stands for "not proven" in builtVersion_, and a match with it
    // would let children_ be indexed without any check.
    if (version != 0 && version == builtVersion_ &&
        children_[kEventsAt]->ChildrenVersion() == builtEventsVersion_)
        return true;
    // Cleared before the checks, so that each early return below leaves the layout unproven.
    builtVersion_ = builtEventsVersion_ = 0;
    // Other lists, or other events in them: the codes are looked for anew.
    codes_[0] = nullptr;
    if (version == 0 || children_.size() != kBuiltChildren || !FindsEachChildInPlace())
        return false;
    const auto& c = children_;
    if (!Is(c[kEventsAt], TGameEventList::StaticClass(), "events") ||
        !Is(c[kInitiatorAt], TGameObjectStringParam::StaticClass(), "initiator") ||
        !Is(c[kInitiatorLinkAt], TGameObjectFreeLink::StaticClass(), "initiatorLink") ||
        !Is(c[kDamagingAt], TGameObjectFreeLink::StaticClass(), "damagingObject"))
        return false;
    for (size_t f = 0; f < kFieldCount; ++f)
        if (!Is(c[kValuesAt + f], TGameObjectSubParam::StaticClass(), kValues[f])) return false;
    auto* events = static_cast<TGameEventList*>(c[kEventsAt]);
    const uint64_t eventsVersion = events->ChildrenVersion();
    if (eventsVersion == 0 || events->Children().size() != kBuiltEvents ||
        !events->FindsEachChildInPlace())
        return false;
    // Same order as kBuiltEventNames: the tick and created events have classes of their own.
    const TClassInfo* kinds[kBuiltEvents] = {&TGameEvent::StaticClass(), &TGameEvent::StaticClass(),
                                             &TonTick::StaticClass(), &TonCreated::StaticClass()};
    for (size_t k = 0; k < kBuiltEvents; ++k)
        if (!Is(events->Children()[k], *kinds[k], kBuiltEventNames[k])) return false;
    // Both versions are read again, and the result is remembered only if neither list changed
    // while it was being checked.
    if (ChildrenVersion() != version || events->ChildrenVersion() != eventsVersion) return false;
    builtVersion_ = version;
    builtEventsVersion_ = eventsVersion;
    return true;
}

// Gives the code texts of the four events, or null if one event has no built code.
// HoldsBuiltChildren must have returned true just before, since the events list is cast here
// unchecked.
TGameObjectStringParam* const* TDamageEffect::DestinationCodes() {
    constexpr auto reader = NoteReader::Templates;
    if (codes_[0] && codesAt_ == NotedChanges(reader)) return codes_;
    codes_[0] = nullptr;
    const auto& events = static_cast<TGameEventList*>(children_[kEventsAt])->Children();
    // Collected in a local array first: codes_[0] doubles as the "known" mark, so codes_ must not
    // be left half filled when a later event has no code.
    TGameObjectStringParam* codes[kBuiltEvents];
    for (size_t k = 0; k < kBuiltEvents; ++k)
        if (!(codes[k] = static_cast<TGameEvent*>(events[k])->BuiltCode())) return nullptr;
    // A change of an event's children counts from now on; a change of the
    // lists above them goes through HoldsBuiltChildren, which lets the codes go.
    for (size_t k = 0; k < kBuiltEvents; ++k) {
        events[k]->NoteChanges(reader);
        codes_[k] = codes[k];
    }
    codesAt_ = NotedChanges(reader);
    return codes_;
}

// Gives the template's values and texts as last read, or null when its children are not as built.
// A volley that copies one unchanged template many times pays for the reading once, as an equal
// change count returns the stored record at once.
const TDamageEffect::CopyRecord* TDamageEffect::Record() {
    constexpr auto reader = NoteReader::Templates;
    if (record_.known && record_.at == NotedChanges(reader)) return &record_;
    // Dropped before reading, so a return halfway cannot leave an old record marked as known.
    record_.known = false;
    if (!HoldsBuiltChildren()) return nullptr;
    auto* events = static_cast<TGameEventList*>(children_[kEventsAt]);
    TGameObjectStringParam* codes[kBuiltEvents];
    for (size_t k = 0; k < kBuiltEvents; ++k)
        if (!(codes[k] = static_cast<TGameEvent*>(events->Children()[k])->BuiltCode()))
            return nullptr;
    CopyRecord& r = record_;
    // Every node the record is taken from counts its changes from now on:
    // the lists (their children), the events (theirs), the texts and the
    // values (their own) and the damaging object's link (its target).
    NoteChanges(reader);
    events->NoteChanges(reader);
    auto* initiator = static_cast<TGameObjectStringParam*>(children_[kInitiatorAt]);
    initiator->NoteChanges(reader);
    // Collects whether the initiator or any event code has text; if all are empty the record needs
    // no CopyTexts.
    bool texts = !initiator->Value().empty();
    for (size_t k = 0; k < kBuiltEvents; ++k) {
        events->Children()[k]->NoteChanges(reader);
        codes[k]->NoteChanges(reader);
        texts = texts || !codes[k]->Value().empty();
    }
    if (!texts) {
        r.texts.reset();
    } else {
        // An allocation left from an earlier record is used again.
        if (!r.texts) r.texts = std::make_unique<CopyTexts>();
        r.texts->initiator = initiator->Value();
        for (size_t k = 0; k < kBuiltEvents; ++k)
            r.texts->codes[k] = codes[k]->Value();
    }
    for (size_t f = 0; f < kFieldCount; ++f) {
        auto* v = static_cast<TGameObjectSubParam*>(children_[kValuesAt + f]);
        v->NoteChanges(reader);
        r.values[f] = v->Value();
    }
    auto* damaging = static_cast<TGameObjectFreeLink*>(children_[kDamagingAt]);
    damaging->NoteChanges(reader);
    r.damaging = damaging->getValue();
    // Stamped after everything has been noted and read; the next call compares its own count with
    // this one.
    r.at = NotedChanges(reader);
    r.known = true;
    return &r;
}

// Copies by index from the record, and returns false if that is not possible. Every check stands
// before the first write, so CopyTo can still fall back on the tree copy with the destination's
// values untouched.
bool TDamageEffect::CopyByRecord(TBaseGameObject* dest) {
    // The tree copy goes two levels down (the events' list, the links) and
    // refuses a destination within the template: those go the tree's way.
    if (!dest || dest == this || !WalkHasRoomFor(2) || !OfPlainDamageClass(this) ||
        !dest->ClassType().InheritsFrom(&TDamageEffect::StaticClass()))
        return false;
    for (const TBaseGameObject* n = dest; n; n = n->Parent())
        if (n == this) return false;
    auto* d = static_cast<TDamageEffect*>(dest);
    if (!d->HoldsBuiltChildren()) return false;
    TGameObjectStringParam* const* codes = d->DestinationCodes();
    if (!codes) return false;
    const CopyRecord* r = Record();
    if (!r) return false;
    // The destination is asked itself, as it may be a subclass of TDamageEffect; the setters below
    // then go through whatever interface it hands out.
    void* p = nullptr;
    if (dest->QueryInterface(IID_IGameDamage, &p) != S_OK || !p) return false;
    // What the tree copy writes, in its order: the events' codes (events of
    // one class holding their four children copy their code alone), the
    // initiator, the values as stored; the links copy nothing.
    static const std::string kNoText;
    // The qualified setValue skips virtual dispatch, which is right because HoldsBuiltChildren
    // proved the exact classes. Without recorded texts an empty one is still written, to clear
    // what the destination held before.
    for (size_t k = 0; k < kBuiltEvents; ++k)
        codes[k]->TGameObjectStringParam::setValue(r->texts ? r->texts->codes[k] : kNoText);
    static_cast<TGameObjectStringParam*>(d->children_[kInitiatorAt])
        ->TGameObjectStringParam::setValue(r->texts ? r->texts->initiator : kNoText);
    for (size_t f = 0; f < kFieldCount; ++f)
        static_cast<TGameObjectSubParam*>(d->children_[kValuesAt + f])
            ->TGameObjectSubParam::setValue(r->values[f]);
    auto* g = static_cast<IGameDamage*>(p);
    // The same setters in the same order as in CopyThroughTree, so that a destination with setters
    // of its own sees the same calls either way.
    g->SetDamagingObject(r->damaging);
    g->SetDamage(r->values[kDamage]);
    g->SetSplash(r->values[kSplash]);
    g->SetTime(r->values[kTime]);
    g->SetShieldDamage(r->values[kShieldDamage]);
    g->SetArmorDamage(r->values[kArmorDamage]);
    g->SetSpeedDamage(r->values[kSpeedDamage]);
    g->SetTemperatureEnemy(r->values[kTemperatureEnemy]);
    g->SetTemperatureSelf(r->values[kTemperatureSelf]);
    return true;
}

// Defined here because the record's unique_ptr needs the complete CopyTexts to destroy it.
TDamageEffect::~TDamageEffect() = default;

void TDamageEffect::CopyTo(TBaseGameObject* dest) {
    if (!CopyByRecord(dest)) CopyThroughTree(dest);
}

// The general way, for any destination. The interface part follows the base copy and reads through
// the getters; a destination that is no damage gets the base copy alone.
void TDamageEffect::CopyThroughTree(TBaseGameObject* dest) {
    TGameObjectEffect::CopyTo(dest);
    void* p = nullptr;
    if (!dest || dest->QueryInterface(IID_IGameDamage, &p) != S_OK || !p) return;
    auto* d = static_cast<IGameDamage*>(p);
    d->SetDamagingObject(GetDamagingObject());
    d->SetDamage(GetDamage());
    d->SetSplash(GetSplash());
    d->SetTime(GetTime());
    d->SetShieldDamage(GetShieldDamage());
    d->SetArmorDamage(GetArmorDamage());
    d->SetSpeedDamage(GetSpeedDamage());
    d->SetTemperatureEnemy(GetTemperatureEnemy());
    d->SetTemperatureSelf(GetTemperatureSelf());
}

TGameObjectSubParam* TDamageEffect::ValueChild(Field f) {
    static_assert(std::size(kValues) == kFieldCount);
    return Child(this, kValues[f], values_[f]);
}

void TDamageEffect::Set(Field f, float v) {
    SetChildValue(this, kValues[f], values_[f], v);
}

float TDamageEffect::Get1(Field f) {
    return ValueChild(f)->Value();
}

void TDamageEffect::SetDamagingObject(TEngineObject* obj) {
    Child(this, "damagingObject", damaging_)->setValue(obj);
}

TEngineObject* TDamageEffect::GetDamagingObject() {
    return Child(this, "damagingObject", damaging_)->getValue();
}

// Looks for the manager whose pool this effect's slot belongs to. If none matches, or the effect
// has no slot, it falls back on the standard manager of TDamageEffect, for the derived kinds too.
// Null when there are no managers.
TDynamicObjManager* TDamageEffect::GetManager() {
    TObjManagersManager* managers = ObjManagers();
    if (!managers) return nullptr;
    if (ManagedObjectClass* slot = PoolSlot()) {
        for (size_t i = 0; i < managers->ManagerCount(); ++i)
            if (managers->Manager(int(i))->Pool() == slot->Pool()) return managers->Manager(int(i));
    }
    return managers->StandardManager(TDamageEffect::StaticClass());
}

// Splash, time, speed damage and both temperatures stay unscaled. The factor multiplies the stored
// values, so repeated calls add up: 0.5 twice leaves a quarter.
void TDamageEffect::Scale(float f) {
    SetDamage(GetDamage() * f);
    SetShieldDamage(GetShieldDamage() * f);
    SetArmorDamage(GetArmorDamage() * f);
}

void TDamageEffect::onEnableFunc(TEngineObject* obj, TEngineObject* data) {
    TGameObjectEffect::onEnableFunc(obj, data);
    // The gauge is a percentage: damage 50 against a "defencefactor" of 80 becomes 40. A game
    // object without the gauge gives 0 and so takes no damage; data that is no game object leaves
    // the values unscaled.
    if (IsGameObject(data)) Scale(CurOf(KeptCast<TBaseGameObject>(data), "defencefactor") * 0.01f);
    // Must come before the tick event, whose handler reads the victim from this link and reports a
    // fatal error if it is empty.
    SetDamagingObject(data);
    // Not activated: the hit happens once, inside the enabling call.
    if (TGameEvent* tick = EffectEvent(EffectEventId::Tick)) tick->Event();
}

// Changes no gauge itself. The victim's "onDamaged" fires first, then the shooter's "onDamage",
// both with this effect as their data; without a shooter in the initiator link the second is left
// out.
void TDamageEffect::HitObject(TBaseGameObject* o) {
    if (auto* scene = KeptCast<TBaseGameSceneObject>(o))
        if (TGameEvent* damaged = scene->SceneEvent("onDamaged")) {
            damaged->SetEventData(this);
            damaged->Event();
        }
    TGameObjectFreeLink* link = FindInitiatorLink();
    auto* shooter = KeptCast<TBaseGameSceneObject>(link ? link->getValue() : nullptr);
    if (TGameEvent* hit = shooter ? shooter->SceneEvent("onDamage") : nullptr) {
        hit->SetEventData(this);
        hit->Event();
    }
}

void TDamageEffect::onTickFunc(TEngineObject*, TEngineObject*) {
    TEngineObject* target = GetDamagingObject();
    if (!target) {
        // Fatal: the report ends the game.
        ReportError("w4575yfgtyfr", "mhl");
        return;
    }
    auto* v = KeptCast<TBaseGameObject>(target);
    // The splash starts from the values the enabling left, whatever the hits
    // before it made of them.
    const float damage = GetDamage(), shield = GetShieldDamage(), armor = GetArmorDamage();
    // Scale works on the stored values, so without this each splash target would also be reduced
    // by the factors of those before it.
    auto restore = [&] {
        SetDamage(damage);
        SetShieldDamage(shield);
        SetArmorDamage(armor);
    };
    // A target that is no game object takes no hit of its own, but the splash below still runs.
    if (v && IsGameObject(v)) HitObject(v);
    const float splash = GetSplash();
    // The list is asked for only when there is a splash to spread.
    auto* targeted =
        splash != 0 ? KeptCast<TBaseGameObjectList>(RootList("targetedObjects")) : nullptr;
    if (targeted) {
        auto* vScene = KeptCast<TBaseGameSceneObject>(v);
        // A hit may destroy an object and so change the list.
        const std::vector<TBaseGameObject*> entries = targeted->Children();
        for (TBaseGameObject* e : entries) {
            auto* ev = KeptCast<TGameEvent>(e);
            // The copied list may hold entries that an earlier hit has deleted, so each is asked
            // again when its turn comes.
            if (!ev || ev->Deleted()) continue;
            // The entries are events; the targeted object is the one each event belongs to. The
            // main victim is skipped below, as it has had its hit.
            auto* o = KeptCast<TBaseGameSceneObject>(ev->GetEventObj());
            if (!o || o == v || o->Deleted() || !o->GetBRU()) continue;
            auto* soClass = FindChild<TBaseGameObject>(o, "SOClass");
            if (!soClass || soClass->singleValue() != 2) continue;
            int32_t r = GetHexRange(vScene ? vScene->GetBRU() : nullptr, o->GetBRU());
            // An object exactly at the edge passes, but its factor is 0: it gets the damage events
            // with zero damage.
            if (float(r) > splash) continue;
            // A negative range counts as 0 and so gives the full factor.
            if (r < 0) r = 0;
            auto* indestructable = FindChild<TBaseGameObject>(o, "indestructable");
            if (indestructable && indestructable->singleValue() != 0) continue;
            const float rr = float(r);
            restore();
            // The loss grows with the square of the distance. With splash 10, range 5 and
            // "defencefactor" 80 the factor is 0.75 * 0.8 = 0.6, so damage 50 becomes 30.
            Scale((1.0f - rr * rr / (splash * splash)) * (CurOf(o, "defencefactor") * 0.01f));
            HitObject(o);
        }
    }
    restore();
    Delete();
}

// Works through the layers in order, and what one layer has too little of is not carried to the
// next. With shield 30, armor 0, shield damage 40 and damage 10, the shield is used up and
// durability loses 10; the extra 10 of shield damage is lost.
void TDamageEffect::Apply(TBaseGameObject* victim) {
    using G = VictimGauges;
    G g(victim);
    if (g.Cur(G::kShield) > 0) g.Add(G::kShield, -GetShieldDamage());
    // Read again after the subtraction, so the hit that breaks the shield also reaches the armor
    // or the durability in the same call.
    const bool shieldDown = g.Cur(G::kShield) <= 0;
    if (shieldDown && g.Cur(G::kArmor) > 0) g.Add(G::kArmor, -GetArmorDamage());
    if (shieldDown && g.Cur(G::kArmor) <= 0) g.Add(G::kDurability, -GetDamage());
    g.Add(G::kTemperature, GetTemperatureEnemy());
}

// --- The kinds ---------------------------------------------------------------

void TDamageEnergy::Apply(TBaseGameObject* victim) {
    using G = VictimGauges;
    G g(victim);
    // Unlike the base, the shield damage left over goes on to durability, and the plain damage
    // always does. Shield 30 against shield damage 50 and damage 10 leaves shield 0 and takes 30
    // off durability; shield 50 against 30 leaves 20 and takes 10. Armor plays no part.
    const float shield = g.Cur(G::kShield);
    float overflow = 0;
    if (shield >= GetShieldDamage()) {
        g.Set(G::kShield, shield - GetShieldDamage());
    } else {
        g.Set(G::kShield, 0);
        overflow = GetShieldDamage() - shield;
    }
    // Heat gets through only when the shield is down after this hit, which includes a hit that
    // uses it up exactly.
    if (g.Cur(G::kShield) <= 0) g.Add(G::kTemperature, GetTemperatureEnemy());
    g.Add(G::kDurability, -(overflow + GetDamage()));
}

void TDamageKinetic::Apply(TBaseGameObject* victim) {
    using G = VictimGauges;
    G g(victim);
    // The energy rule with armor in place of the shield: armor 15 against armor damage 40 and
    // damage 5 leaves armor 0 and takes 25 + 5 = 30 off durability. The shield is not looked at,
    // and the temperature is added in any case.
    const float armor = g.Cur(G::kArmor);
    float overflow = 0;
    if (armor >= GetArmorDamage()) {
        g.Set(G::kArmor, armor - GetArmorDamage());
    } else {
        g.Set(G::kArmor, 0);
        overflow = GetArmorDamage() - armor;
    }
    g.Add(G::kTemperature, GetTemperatureEnemy());
    g.Add(G::kDurability, -(overflow + GetDamage()));
}

// Takes from the shield alone; anything beyond what it holds is lost.
void TDamageEMP::Apply(TBaseGameObject* victim) {
    VictimGauges(victim).Add(VictimGauges::kShield, -GetShieldDamage());
}

// The damage value is used twice: once at once, then as damage per second for the effect's time.
// Damage 5 with time 4 takes 5 now and sends about 20 more in pulses, before "defencefactor" is
// counted.
void TDamageNano::Apply(TBaseGameObject* victim) {
    AddCur(victim, "durability", -GetDamage());
    auto* dot = new TTimingDamage("timingDmg", Parent());
    // Several hits can leave a "timingDmg" under the same parent, so each needs a name of its own.
    dot->MakeNameUnique();
    // The pulses are of the plain class; a nano pulse would start another timed effect whenever it
    // was applied.
    dot->SetDamageClass(TDamageEffect::StaticClass());
    Value(dot, "time")->setValue(GetTime());
    Value(dot, "dmgPerSecond")->setValue(GetDamage());
    Enable(dot, nullptr);
}

// Touches no gauge here and ignores its argument: the slowdown finds its object through
// EffectOwner, from the parent it is given.
void TDamageGravity::Apply(TBaseGameObject*) {
    auto* slow = new TTimingGravDamage(Name() + "_dmg", Parent());
    slow->MakeNameUnique();
    // Both values must be in place before Enable, which reads "speedDmg" at once to slow the
    // engine.
    Value(slow, "speedDmg")->setValue(GetSpeedDamage());
    Value(slow, "time")->setValue(GetTime());
    Enable(slow, nullptr);
}

// --- TTimingDamage -----------------------------------------------------------

TTimingDamage::TTimingDamage(const std::string& name, TBaseGameObject* parent) {
    TTimingDamage::Create(name, parent);
}

void TTimingDamage::MakeChildren() {
    GameChild<TGameObjectIntParam>(this, "dmgType");
    GameChild<TGameObjectSubParam>(this, "dmgPerSecond");
    GameChild<TGameObjectSubParam>(this, "time");
    GameChild<TGameObjectSubParam>(this, "timeLeft");
}

void TTimingDamage::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectEffect::Create(name, parent);
    MakeChildren();
}

void TTimingDamage::CreateEmpty() {
    TGameObjectEffect::CreateEmpty();
    MakeChildren();
}

// Without a class set the pulses are plain TDamageEffect.
const TClassInfo& TTimingDamage::DamageClass() const {
    return dmgType_ ? *dmgType_ : TDamageEffect::StaticClass();
}

void TTimingDamage::SetDamageClass(const TClassInfo& cls) {
    // Keeps the address alone, so the class info must outlive this effect, as the StaticClass()
    // ones do.
    dmgType_ = &cls;
}

void TTimingDamage::onEnableFunc(TEngineObject* obj, TEngineObject* data) {
    TGameObjectEffect::onEnableFunc(obj, data);
    StartTicking();
}

void TTimingDamage::onDisableFunc(TEngineObject* obj, TEngineObject* data) {
    StopTicking();
    TGameObjectEffect::onDisableFunc(obj, data);
}

void TTimingDamage::onTickFunc(TEngineObject*, TEngineObject* data) {
    const float dt = TickSeconds(data);
    // Despite its name "timeLeft" counts up from 0 towards "time". With time 2 and steps of 0.5 s
    // the fourth tick reaches 2 and ends the effect.
    TGameObjectSubParam* left = Value(this, "timeLeft");
    left->setValue(left->Value() + dt);
    auto* hit = KeptCast<TDamageEffect>(CreateGameObject(DamageClass(), Name() + "_dmg", Parent()));
    if (hit) {
        hit->MakeNameUnique();
        // A pulse is worth its share of the second: 10 per second over a 0.5 s step gives 5, so
        // the total does not depend on the tick rate.
        hit->SetDamage(dt * Value(this, "dmgPerSecond")->Value());
        // The pulse delivers its hit and deletes itself inside this call, so none pile up between
        // ticks.
        Enable(hit, EffectOwner(this));
    }
    // The pulse may have destroyed the owner and this effect with it, so Deleted() is asked before
    // the values are read or Delete is called.
    if (!Deleted() && left->Value() >= Value(this, "time")->Value()) Delete();
}

// --- TTimingGravDamage -------------------------------------------------------

TTimingGravDamage::TTimingGravDamage(const std::string& name, TBaseGameObject* parent) {
    TTimingGravDamage::Create(name, parent);
}

void TTimingGravDamage::MakeChildren() {
    GameChild<TGameObjectSubParam>(this, "speedDmg");
    GameChild<TGameObjectSubParam>(this, "time");
    GameChild<TGameObjectSubParam>(this, "timeLeft");
}

void TTimingGravDamage::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectEffect::Create(name, parent);
    slowed_ = false;
    MakeChildren();
}

void TTimingGravDamage::CreateEmpty() {
    TGameObjectEffect::CreateEmpty();
    slowed_ = false;
    MakeChildren();
}

// Shifts the maximum and the current value of "p_engine" by the same amount: 100 and 60 with -20
// become 80 and 40, and +20 brings them back. An owner without that gauge is left alone.
void TTimingGravDamage::MoveEngine(float delta) {
    TGameObjectParam* engine = Gauge(EffectOwner(this), "p_engine");
    if (!engine) return;
    // The maximum first: the current value is bounded by it.
    engine->Max()->setValue(engine->Max()->Value() + delta);
    engine->Cur()->setValue(engine->Cur()->Value() + delta);
}

void TTimingGravDamage::onEnableFunc(TEngineObject* obj, TEngineObject* data) {
    TGameObjectEffect::onEnableFunc(obj, data);
    // Enabling again while slowed must not slow the engine a second time, as disabling gives the
    // speed back once.
    if (!slowed_) {
        MoveEngine(-Value(this, "speedDmg")->Value());
        slowed_ = true;
    }
    StartTicking();
}

void TTimingGravDamage::onDisableFunc(TEngineObject* obj, TEngineObject* data) {
    // Deleting always disables: only a slowdown that was made is undone.
    if (slowed_) {
        // Reads "speedDmg" anew, so the value must not change between enabling and disabling, or
        // the engine would not return to where it was.
        MoveEngine(Value(this, "speedDmg")->Value());
        slowed_ = false;
    }
    StopTicking();
    TGameObjectEffect::onDisableFunc(obj, data);
}

void TTimingGravDamage::onTickFunc(TEngineObject*, TEngineObject* data) {
    TGameObjectSubParam* left = Value(this, "timeLeft");
    left->setValue(left->Value() + TickSeconds(data));
    // Delete ends the slowdown through onDisableFunc, which gives the speed back. A "time" of 0 is
    // reached at the first tick.
    if (left->Value() >= Value(this, "time")->Value()) Delete();
}
