/*
 * Keeps the shared tables that game objects consult by name: factions and their attitudes, balance
 * constants, the targeted objects, self-cleaning target lists and the patterns of space objects.
 * The lists are reached through RootList, and most readers fall back to a neutral answer when a
 * list or entry is missing: 50 for an attitude, 0 for a constant. Creating a faction or the
 * constants fills in only the entries not yet there, so values already present stay. Answers asked
 * for often are cached, by the float's bits for attitudes and by noted changes for targets. Smart
 * links remove themselves from their list once their target is gone.
 */
#include "game/ge_Registries.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include "core/ClassManager.h"
#include "core/Routines.h"
#include "game/ge_Handlers.h"
#include "game/ge_Mesh.h"
#include "game/ge_SceneObject.h"
#include "render/RE_BaseRenderUnit.h"

ZORV_DEFINE_CLASS(TFraction, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TFractionLink, TGameObjectLinkParam)
ZORV_DEFINE_CLASS(TGameConstants, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameTargetedObjects, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameTargetedObjectLink, TGameEvent)
ZORV_DEFINE_CLASS(TSmartLink, TGameObjectFreeLink)
ZORV_DEFINE_CLASS(TSmartList, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameSpaceObjectPattern, TBaseGameObjectList)

void RegisterRegistryClasses() {
    TClassManager& cm = ClassManager();
    cm.RegisterClass(TFraction::StaticClass());
    cm.RegisterClass(TGameSpaceObjectPattern::StaticClass());
}

namespace {
[[maybe_unused]] const bool registered = (RegisterRegistryClasses(), true);

// The float `name` of `list`, made with `value` when the list has none.
void EnsureFloat(TBaseGameObject* list, const std::string& name, float value) {
    if (!list->Find(name)) (new TGameObjectSubParam(name, list))->setValue(value);
}

// The value is a default, used only when the list has no child of that name. The integer constant
// is stored here as a float too and cast when its child is made.
struct Constant {
    const char* name;
    float value;
};
// "playerShipMaxAttackers" is the one integer.
constexpr Constant kConstants[] = {
    {"maxOverheatValue", 0},
    {"forsageMaxSpeedCoefficient", 0},
    {"forsageAccselerationTime", 0},
    {"forsageDecelerationTime", 0},
    {"forsageQuakeTime", 0},
    {"forsageQuakeAmplitude", 0},
    {"forsageQuakeFrequency", 0},
    {"lastBoomRangeKoeff", 0},
    {"cockpitMaxLeftAngle", 0},
    {"cockpitMaxRightAngle", 0},
    {"cockpitMaxUpAngle", 0},
    {"cockpitMaxDownAngle", 0},
    {"cockpitVelocity", 0},
    {"playerShipMaxAttackers", 1},
    {"defenceRegimeOverheatCoeff", 0},
    {"defenceRegimeDamageCoeff", 0},
    {"defenceRegimeWeaponOverheatCoeff", 0},
    {"defenceRegimeRegenKoeff", 0},
    {"defenceRegimeStartOverheat", 0},
    {"playerShipDamagedProcent", 50.0f},
    {"collisionDamageCoefficient", 0},
    {"t_limit", 100.0f},
    {"t_mode", 50.0f},
    {"t_force", 5.0f},
    {"t_normalize", 2.0f},
    {"t_damage_crash", 3.0f},
    {"t_damage_enemy", 2.0f},
    {"t_damage_attack", 1.0f},
    {"t_freeze", 5.0f},
    {"t_low_speed_freeze_speed", 0.5f},
    {"t_stealth_speed", 0.5f},
    {"t_stealth_reload", 0.7f},
    {"t_berserker_reload", 1.3f},
    {"t_berserker_attack", 2.0f},
    {"t_berserker_damage", 5.0f},
    {"f_attackMyTargetDelay", 0},
    {"f_attackMyAttackerDelay", 0},
    {"f_rocketShotDelay", 0},
    {"f_guardMeDelay", 0},
    {"f_escapeDelay", 0},
};
} // namespace

// --- Factions ------------------------------------------------------------------

TFraction::TFraction(const std::string& name, TBaseGameObject* parent) {
    TFraction::Create(name, parent);
}

// Fills in attitudes in both directions, so the order in which factions are made does not matter.
// Adding C beside A and B gives A and B an entry "C", and C the entries "A" and "B", each 50
// unless already present. Without the "fractions" list the faction gets only its own "attitudes".
void TFraction::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    TBaseGameObject* mine = GameChild<TBaseGameObjectList>(this, "attitudes");
    TBaseGameObject* all = RootList("fractions");
    if (!all || !all->ChildList()) return;
    for (TBaseGameObject* f : *all->ChildList()) {
        TBaseGameObject* theirs = f ? f->Find("attitudes") : nullptr;
        // Children that are not factions are passed over even if they have "attitudes".
        if (!theirs || !dynamic_cast<TFraction*>(f)) continue;
        EnsureFloat(theirs, Name(), 50.0f);
        EnsureFloat(mine, f->Name(), 50.0f);
    }
}

namespace {
// The attitude an entry's text gives: the number read and rounded, 50 for
// text that is none.
int AttitudeOfText(const std::string& text) {
    double v = 50;
    if (!TryTextToFloat(text, v)) return 50;
    // In the default rounding mode halves go to the even neighbour: 62.5 gives 62 and 63.5 gives
    // 64.
    return static_cast<int>(std::nearbyint(v));
}

// AttitudeOfText of a float entry's text, which the float alone makes: the
// last numbers met are kept with their answers, since a faction's few
// attitudes are read at every scan of every ship's AI.
int AttitudeOfFloat(TGameObjectSubParam* entry) {
    struct Kept {
        uint32_t bits;
        int attitude;
    };
    // A small ring per thread, so lookups need no lock.
    constexpr size_t kKept = 8;
    thread_local Kept kept[kKept];
    thread_local size_t used = 0, next = 0;
    uint32_t bits;
    const float value = entry->Value();
    // Comparing bits instead of floats lets a NaN match itself and keeps 0 and -0 apart, whose
    // texts may differ.
    std::memcpy(&bits, &value, sizeof bits);
    for (size_t i = 0; i < used; ++i)
        if (kept[i].bits == bits) return kept[i].attitude;
    // Goes through the text even here, so the result equals that of the slow path.
    const int attitude = AttitudeOfText(entry->stringValue());
    kept[next] = {bits, attitude};
    next = (next + 1) % kKept;
    // The fill count grows with `next` until the eighth entry, when `next` wraps to 0 and the
    // count becomes 8. The ninth entry then overwrites slot 0, and the maximum keeps the count at
    // 8.
    used = std::max(used, next == 0 ? kKept : next);
    return attitude;
}
} // namespace

// One-directional: this is how `from` regards `to`, and the reverse may differ. A missing faction,
// list or entry counts as 50.
int FractionAttitude(TBaseGameObject* from, const std::string& to) {
    TBaseGameObject* attitudes = from ? from->Find("attitudes") : nullptr;
    TBaseGameObject* entry = attitudes ? attitudes->Find(to) : nullptr;
    if (!entry) return 50;
    // A float entry of its own class (no class that makes its text another way).
    if (typeid(*entry) == typeid(TGameObjectSubParam))
        return AttitudeOfFloat(static_cast<TGameObjectSubParam*>(entry));
    return AttitudeOfText(entry->stringValue());
}

// The arguments are of different kinds: `from` must hold "attitudes" itself, while `to` is an
// object whose "fraction" child gives, as text, the name to look up.
int FactionAttitude(TBaseGameObject* from, TBaseGameObject* to) {
    TBaseGameObject* theirs = to ? to->Find("fraction") : nullptr;
    return FractionAttitude(from, theirs ? theirs->stringValue() : std::string());
}

TFractionLink::TFractionLink(const std::string& name, TBaseGameObject* parent) {
    TFractionLink::Create(name, parent);
}

void TFractionLink::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectLinkParam::Create(name, parent);
    SetTable(RootList("fractions"));
}

// Init must set the table just as Create does, so that a link set up either way finds its names
// among the factions.
void TFractionLink::Init(const std::string& name, TBaseGameObject* parent) {
    TGameObjectLinkParam::Init(name, parent);
    SetTable(RootList("fractions"));
}

// --- Constants -------------------------------------------------------------------

TGameConstants::TGameConstants(const std::string& name, TBaseGameObject* parent) {
    TGameConstants::Create(name, parent);
}

void TGameConstants::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    for (const Constant& c : kConstants) {
        // This check protects an existing integer constant, which the branch below would otherwise
        // make a second time; EnsureFloat checks only for the floats.
        if (Find(c.name)) continue;
        if (std::string(c.name) == "playerShipMaxAttackers")
            new TGameObjectIntParam(c.name, this, static_cast<int32_t>(c.value));
        else
            EnsureFloat(this, c.name, c.value);
    }
}

// A missing list or constant reads as 0 without any error, so a misspelt name shows up only as a
// zero factor in the caller's formula.
float BalValue(const std::string& name) {
    TBaseGameObject* bal = RootList("bal");
    TBaseGameObject* c = bal ? bal->Find(name) : nullptr;
    return c ? c->singleValue() : 0.0f;
}

float BalValue(const char* name, TBalValueCache& cache) {
    // Two cached steps: first the list "bal" among the global objects, then the constant within
    // it. The caller owns the cache and must keep it between calls to gain anything.
    TBaseGameObject* c = cache.value.Find(cache.bal.Find(GlobalObjects(), "bal"), name);
    return c ? c->singleValue() : 0.0f;
}

// --- The targeted-objects registry --------------------------------------------------

void TTargetCandidate::Find(TBaseGameSceneObject* object) {
    object_ = object;
    soClass_ = object ? object->SOClassParam() : nullptr;
    fraction_ = object ? object->FractionLink() : nullptr;
    hex_ = object ? object->Hex() : nullptr;
    targeted_ = object ? object->TargetedList() : nullptr;
    // The version is taken only when all four children were found, otherwise it is 0. The test
    // also guards the call: with a null object soClass_ is null and the object is not touched.
    version_ = soClass_ && fraction_ && hex_ && targeted_ ? object->ChildrenVersion() : 0;
}

// Reads the link at every call, so a unit exchanged behind the same link is seen.
TBaseRenderUnit* TTargetCandidate::Unit() {
    return hex_ ? unit_.Cast(hex_->getValue()) : nullptr;
}

namespace {
// A link by name of a class that reads its target as the base does.
bool PlainLink(const TGameObjectLinkParam* link) {
    // Compares exact types, so a class derived from one of these does not pass; it might read its
    // target differently. The link must not be null.
    const std::type_info& t = typeid(*link);
    return t == typeid(TGameObjectLinkParam) || t == typeid(TFractionLink) ||
           t == typeid(TGameObjectDelayedLinkParam);
}
} // namespace

// Rebuilds the list of targets of one kind and calls NoteChanges on what it reads on the way. If
// something met cannot be relied on to report its changes, the walk still finishes but the result
// is null. The pointer returned is to a member that the next call clears and refills, so it must
// not be held across calls.
const TGameTargetedObjects::TKeptTargets* TGameTargetedObjects::KeepTargets(int32_t kind) {
    // Taken before anything is read, so the mark is no newer than the contents.
    keptAt_ = NotedChanges();
    keptKind_ = kind;
    keptKnown_ = true;
    keepable_ = true;
    kept_.targets.clear();
    kept_.factions.clear();
    NoteChanges();
    const size_t n = Children().size();
    for (size_t i = 0; i < n; ++i) {
        TGameEvent* ev = EventAt(i);
        if (!ev) continue;
        ev->NoteChanges();
        // A children version of 0 rules out keeping the answer, here and for the candidate's
        // object below.
        if (ev->ChildrenVersion() == 0) keepable_ = false;
        if (TBaseGameObject* link = ev->Find("eventObj")) link->NoteChanges();
        TTargetCandidate* c = CandidateAt(i);
        if (!c) continue;
        c->Object()->NoteChanges();
        if (c->Object()->ChildrenVersion() == 0) keepable_ = false;
        TGameObjectIntParam* soClass = c->SOClass();
        if (!soClass) continue;
        // Noted before the kind is compared: an object of another kind is left out now, but a
        // change of its class could bring it in.
        soClass->NoteChanges();
        if (soClass->Value() != kind) continue;
        TGameObjectLinkParam* fraction = c->Fraction();
        if (fraction) {
            fraction->NoteChanges();
            if (!PlainLink(fraction)) keepable_ = false;
        }
        // Noted before the unit is tested, because an object without a unit joins the list once
        // this link gets one.
        if (TGameObjectFreeLink* hex = c->Hex()) hex->NoteChanges();
        TBaseRenderUnit* unit = c->Unit();
        if (!unit) continue;
        TBaseGameObject* faction = fraction ? fraction->getValue() : nullptr;
        // Each faction is stored once and targets refer to it by index; no faction is an entry
        // too. Targets of A, B, A and none give the factions A, B, null and the indices 0, 1, 0,
        // 2.
        auto f = std::find(kept_.factions.begin(), kept_.factions.end(), faction);
        if (f == kept_.factions.end()) f = kept_.factions.insert(f, faction);
        kept_.targets.push_back(
            {unit, c->Targeted(), c->Object(), uint32_t(f - kept_.factions.begin())});
    }
    return keepable_ ? &kept_ : nullptr;
}

TGameTargetedObjectLink::TGameTargetedObjectLink(const std::string& name, TBaseGameObject* parent) {
    TGameEvent::Create(name, parent);
}

TBaseGameObjectList* TGameTargetedObjectLink::Manager() const {
    return dynamic_cast<TBaseGameObjectList*>(RootList("targetedObjects"));
}

// --- Smart lists -----------------------------------------------------------------------

TSmartLink::TSmartLink(const std::string& name, TBaseGameObject* parent) {
    TGameObjectFreeLink::Create(name, parent);
}

// While the tree is being freed there is no "deleted" list to go to: the
// link goes with the tree.
void TSmartLink::LetGo() {
    // The first test prevents a second deletion, since both setValue and Message can lead here.
    if (!Deleted() && GameLists().deleted) Delete();
}

// Setting null does not leave an empty link behind: it deletes the link.
void TSmartLink::setValue(TEngineObject* obj) {
    TGameObjectFreeLink::setValue(obj);
    if (!obj) LetGo();
}

void TSmartLink::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    // The target is compared before and after the base handles the message, so only a link that
    // has just lost its target goes. One that was still empty, as between its construction and its
    // first setValue, survives.
    const bool had = getValue() != nullptr;
    TGameObjectFreeLink::Message(sender, msg, param);
    if (had && !getValue()) LetGo();
}

TSmartList::TSmartList(const std::string& name, TBaseGameObject* parent) {
    TSmartList::Create(name, parent);
}

void TSmartList::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    SetChildClass(&TSmartLink::StaticClass());
}

// The new link belongs to the list and bears the object's name. Duplicates are not checked: adding
// an object twice makes two links, and RemoveTarget takes away one per call.
void TSmartList::AddTarget(TBaseGameObject* object) {
    if (!object) return;
    (new TSmartLink(object->Name(), this))->setValue(object);
}

void TSmartList::RemoveTarget(TEngineObject* object) {
    for (TBaseGameObject* c : Children())
        if (auto* link = dynamic_cast<TSmartLink*>(c); link && link->getValue() == object) {
            // This deletes the link and may change the list being walked, hence the return at
            // once.
            link->setValue(nullptr);
            return;
        }
}

// The return value tells whether the list had another node, not whether there is a target: a node
// that is empty or no link gives true with a null target, which callers must test for.
bool TSmartList::NextTarget(int& it, TEngineObject*& target) {
    TBaseGameObject* node = nullptr;
    target = nullptr;
    if (!IterNext(it, node)) return false;
    if (auto* link = dynamic_cast<TGameObjectFreeLink*>(node)) target = link->getValue();
    return true;
}

// --- Space-object patterns -------------------------------------------------------------

TGameSpaceObjectPattern::TGameSpaceObjectPattern(const std::string& name, TBaseGameObject* parent) {
    TGameSpaceObjectPattern::Create(name, parent);
}

void TGameSpaceObjectPattern::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    GameChild<TGameObjectStringParam>(this, "parent");
    GameChild<TGameMeshLink>(this, "mesh");
    GameChild<TGameObjectStringParam>(this, "spacemodel");
    // Bound after the three children that its handler reads have been made.
    BindEvent(GameChild<TonCreated>(this, "onCreatedSO"), this,
              &TGameSpaceObjectPattern::onCreatedSOFunc);
}

int32_t TGameSpaceObjectPattern::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IGameObjectPattern) {
        *out = static_cast<IGameObjectPattern*>(this);
        return S_OK;
    }
    return TBaseGameObjectList::QueryInterface(iid, out);
}

// Completes the pattern from its parent pattern, then makes the mesh link agree with "spacemodel".
// The parent "default" means there is nothing to copy; any other name needs the list "spaceobj",
// or the handler throws.
void TGameSpaceObjectPattern::onCreatedSOFunc(TEngineObject*, TEngineObject*) {
    const std::string parent = Get("parent")->stringValue();
    if (parent != "default") {
        TBaseGameObject* patterns = RootList("spaceobj");
        if (!patterns) throw EEngineFault("TGameSpaceObjectPattern: there is no list spaceobj");
        patterns->Get(parent)->CopyTo(this);
    }
    // Read after the copy, so what the copy left in "spacemodel" decides the mesh.
    const std::string model = Get("spacemodel")->stringValue();
    auto* mesh = Child<TGameMeshLink>(this, "mesh");
    TBaseGameObject* linked = mesh->getValue();
    // The link is updated only when it is empty or names another mesh, which spares a needless
    // lookup.
    if (!linked || linked->Name() != model) mesh->stringUpdate(model);
}
