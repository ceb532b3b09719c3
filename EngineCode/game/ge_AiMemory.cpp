/*
 * Keeps an AI ship's lists of anchors and answers two questions: which enemy near the guard post
 * to attack and which patrol anchor comes next. The data sits in named child nodes, made by Create
 * and CreateEmpty alike and looked up by name later. SetMainAnchor has to give a list its post and
 * range before BestEnemy or getNextAnchor can find something. Both then search the global root
 * lists and not the nodes that updateObj remembers.
 */
#include "game/ge_AiMemory.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "core/ClassManager.h"
#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "core/Routines.h"
#include "game/ge_Handlers.h"
#include "game/ge_Helpers.h"
#include "game/ge_Registries.h"
#include "game/ge_SceneObject.h"
#include "render/RE_BaseRenderUnit.h"

ZORV_DEFINE_CLASS(TGameObjectMemory, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameObjectMemoryNode, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameAiAnchor, TGameObjectMemoryNode)
ZORV_DEFINE_CLASS(TGameAiAnchorList, TGameObjectMemory)
ZORV_DEFINE_CLASS(TGameAiEnemies, TGameAiAnchorList)
ZORV_DEFINE_CLASS(TGameAiPatrols, TGameAiAnchorList)

void RegisterAiMemoryClasses() {
    for (const TClassInfo* c :
         {&TGameObjectMemory::StaticClass(), &TGameObjectMemoryNode::StaticClass(),
          &TGameAiAnchor::StaticClass(), &TGameAiAnchorList::StaticClass(),
          &TGameAiEnemies::StaticClass(), &TGameAiPatrols::StaticClass()})
        ClassManager().RegisterClass(*c);
}

namespace {
// Its initialiser registers the classes as the program starts; the value itself is not used.
[[maybe_unused]] const bool registered = (RegisterAiMemoryClasses(), true);

// The scene object whose event an entry of the targetable-objects list is.
TBaseGameSceneObject* EntrySceneObject(TBaseGameObject* entry) {
    auto* ev = KeptCast<TGameEvent>(entry);
    return KeptCast<TBaseGameSceneObject>(ev ? ev->GetEventObj() : nullptr);
}

// The patrol number of an anchor: its name from the seventh character on.
// A name without one is brels2i's fatal report with `context`; false then.
bool PatrolNumber(TBaseGameObject* anchor, const std::string& context, int32_t& out) {
    // The digits start at a fixed place: "patrol12" gives 12, while "my_patrol3" leaves "rol3" and
    // fails. A name of six characters or fewer gives an empty text, which fails as well.
    const std::string& name = anchor->Name();
    const std::string digits = name.size() > 6 ? name.substr(6) : "";
    if (TryTextToInt(digits, out)) return true;
    brels2i(digits, context);
    return false;
}
} // namespace

TBaseRenderUnit* AiUnit(TEngineObject* object) {
    auto* scene = KeptCast<TBaseGameSceneObject>(object);
    return scene ? scene->GetBRU() : nullptr;
}

TBaseGameObject* AiFaction(TEngineObject* object) {
    auto* node = KeptCast<TBaseGameObject>(object);
    auto* link = FindChild<TGameObjectLinkParam>(node, "fraction");
    return link ? link->getValue() : nullptr;
}

int32_t AiSOClass(TEngineObject* object) {
    auto* node = KeptCast<TBaseGameObject>(object);
    auto* c = FindChild<TGameObjectIntParam>(node, "SOClass");
    // -1 matches neither kind asked for here, 2 and 13, so an object without the value fails those
    // tests.
    return c ? c->Value() : -1;
}

int32_t AiCentreDistance(TEngineObject* a, TEngineObject* b) {
    return RenderUnitDistance(AiUnit(a), AiUnit(b));
}

int AiAttitude(TEngineObject* from, TEngineObject* to) {
    TBaseGameObject* theirs = AiFaction(to);
    // A missing faction is passed on as nil or an empty name, and the resulting 50 is not hostile,
    // as the tests here ask for less than 50.
    return FractionAttitude(AiFaction(from), theirs ? theirs->Name() : "");
}

int AiTargetedCount(TEngineObject* object) {
    auto* targeted = FindChild<TBaseGameObject>(KeptCast<TBaseGameObject>(object), "targeted");
    return targeted ? targeted->Count() : 0;
}

// --- Memory nodes ------------------------------------------------------------

TGameObjectMemoryNode::TGameObjectMemoryNode(const std::string& name, TBaseGameObject* parent) {
    // The base was default-constructed, so this one Create chain makes the children once.
    TGameObjectMemoryNode::Create(name, parent);
}

void TGameObjectMemoryNode::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    GameChild<TGameObjectFreeLink>(this, "obj");
    GameChild<TGameObjectSubParam>(this, "range");
}

// Makes the same children as Create, because Obj and SetRange look them up by name without testing
// for nil.
void TGameObjectMemoryNode::CreateEmpty() {
    TBaseGameObjectList::CreateEmpty();
    GameChild<TGameObjectFreeLink>(this, "obj");
    GameChild<TGameObjectSubParam>(this, "range");
}

TGameObjectFreeLink* TGameObjectMemoryNode::Obj() {
    return Child<TGameObjectFreeLink>(this, "obj");
}

void TGameObjectMemoryNode::SetRange(float range) {
    Child<TGameObjectSubParam>(this, "range")->setValue(range);
}

TGameAiAnchor::TGameAiAnchor(const std::string& name, TBaseGameObject* parent) {
    TGameAiAnchor::Create(name, parent);
}

void TGameAiAnchor::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectMemoryNode::Create(name, parent);
    GameChild<TGameObjectIntParam>(this, "number");
}

void TGameAiAnchor::CreateEmpty() {
    TGameObjectMemoryNode::CreateEmpty();
    GameChild<TGameObjectIntParam>(this, "number");
}

// --- Anchor lists -------------------------------------------------------------

TGameAiAnchorList::TGameAiAnchorList(const std::string& name, TBaseGameObject* parent) {
    TGameAiAnchorList::Create(name, parent);
}

void TGameAiAnchorList::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectMemory::Create(name, parent);
    GameChild<TGameObjectFreeLink>(this, "mainAnchor");
    GameChild<TGameObjectSubParam>(this, "maxRange");
}

void TGameAiAnchorList::CreateEmpty() {
    TGameObjectMemory::CreateEmpty();
    GameChild<TGameObjectFreeLink>(this, "mainAnchor");
    GameChild<TGameObjectSubParam>(this, "maxRange");
}

TBaseGameObject* TGameAiAnchorList::GetOwnerShip() {
    // The list hangs under the AI model and the model under the ship, so two steps up lead to it;
    // nil while the list has no parent.
    return Parent() ? Parent()->Parent() : nullptr;
}

// The anchor may be nil: BestEnemy and getNextAnchor then return nil.
void TGameAiAnchorList::SetMainAnchor(TEngineObject* anchor, float range) {
    Child<TGameObjectSubParam>(this, "maxRange")->setValue(range);
    Child<TGameObjectFreeLink>(this, "mainAnchor")->setValue(anchor);
}

TEngineObject* TGameAiAnchorList::MainAnchor() {
    return Child<TGameObjectFreeLink>(this, "mainAnchor")->getValue();
}

float TGameAiAnchorList::MaxRange() {
    return Child<TGameObjectSubParam>(this, "maxRange")->Value();
}

void TGameAiEnemies::updateObj(TBaseGameObject* object, float range) {
    // 13 is the kind of an anchor, 50 the first attitude that is not hostile.
    if (!object || AiSOClass(object) != 13 || AiAttitude(GetOwnerShip(), object) >= 50) return;
    auto* node = new TGameObjectMemoryNode(object->Name(), this);
    node->Obj()->setValue(object);
    node->SetRange(range);
}

// Weighs the candidates along one of two paths with the same tests: the registry's kept targets
// when it has them, otherwise the list entry by entry. Both skip the owner, factions that are not
// hostile and ships out of range, then take the ship with the fewest attackers.
TBaseGameObject* TGameAiEnemies::BestEnemy() {
    TEngineObject* anchor = MainAnchor();
    auto* targeted = KeptCast<TBaseGameObjectList>(RootList("targetedObjects"));
    TBaseRenderUnit* anchorUnit = AiUnit(anchor);
    if (!anchor || !anchorUnit || !targeted) return nullptr;
    TBaseGameObject* owner = GetOwnerShip();
    const float range = MaxRange();
    // Nothing changes while the candidates are weighed: the owner's attitude
    // toward each faction met is worked out once.
    TBaseGameObject* ownFaction = AiFaction(owner);
    std::vector<std::pair<const TBaseGameObject*, int>> attitudes;
    auto attitudeTo = [&](TGameObjectLinkParam* link) {
        const TBaseGameObject* theirs = link ? link->getValue() : nullptr;
        // A ship without a faction is stored under nil, so that answer is reused too.
        for (const auto& [faction, attitude] : attitudes)
            if (faction == theirs) return attitude;
        const int attitude = FractionAttitude(ownFaction, theirs ? theirs->Name() : "");
        attitudes.emplace_back(theirs, attitude);
        return attitude;
    };
    auto* registry = KeptCast<TGameTargetedObjects>(targeted);
    TBaseGameObject* best = nullptr;
    int fewest = 99999;
    // The anchor's place, read where the first candidate is measured and
    // taken for the others: the tests move nothing.
    D3DXVECTOR3 from;
    bool fromRead = false;
    // The ships the registry keeps, while nothing they were read from has
    // changed: the same tests in the same order, with only the places and
    // the attacker counts read anew, and the attitude toward each faction
    // met worked out once.
    if (const auto* kept = registry ? registry->KeptTargets(2) : nullptr) {
        // Up to 16 factions need no heap memory; from 17 on the vector holds the flags and has to
        // live as long as `hostile` points into it.
        constexpr size_t kFew = 16;
        uint8_t few[kFew];
        std::vector<uint8_t> many;
        const size_t factions = kept->factions.size();
        uint8_t* hostile = few;
        if (factions > kFew) {
            many.resize(factions);
            hostile = many.data();
        }
        for (size_t f = 0; f < factions; ++f) {
            const TBaseGameObject* theirs = kept->factions[f];
            hostile[f] = FractionAttitude(ownFaction, theirs ? theirs->Name() : "") < 50;
        }
        for (const TGameTargetedObjects::TKeptTarget& t : kept->targets) {
            if (!hostile[t.faction] || t.object == owner) continue;
            if (!fromRead) {
                anchorUnit->GetPosition(from);
                fromRead = true;
            }
            D3DXVECTOR3 at;
            t.unit->GetPosition(at);
            // A ship exactly at the range still counts.
            if (float(PlaceDistance(from, at)) > range) continue;
            const int count = t.targeted ? t.targeted->Count() : 0;
            // Strictly less keeps the first of equals: counts of 2, 1 and 1 choose the second
            // ship.
            if (count < fewest) {
                fewest = count;
                best = t.object;
            }
        }
        return best;
    }
    // A list that is no registry has its entries' children looked up here.
    TTargetCandidate plain;
    // Each test only reads: a candidate fails the cheapest first (its kind,
    // then its faction, which leaves out the owner's own side) before its
    // unit is looked up and measured.
    const size_t entries = targeted->Children().size();
    for (size_t i = 0; i < entries; ++i) {
        TTargetCandidate* c = registry ? registry->CandidateAt(i) : nullptr;
        if (!registry) {
            plain.Take(EntrySceneObject(targeted->Children()[i]));
            // `plain` is refilled for each entry, so the pointer is good for this pass of the loop
            // only.
            c = plain.Object() ? &plain : nullptr;
        }
        if (!c || c->Object() == owner) continue;
        TGameObjectIntParam* soClass = c->SOClass();
        if (!soClass || soClass->Value() != 2) continue;
        if (attitudeTo(c->Fraction()) >= 50) continue;
        TBaseRenderUnit* unit = c->Unit();
        if (!unit) continue;
        if (!fromRead) {
            anchorUnit->GetPosition(from);
            fromRead = true;
        }
        D3DXVECTOR3 at;
        unit->GetPosition(at);
        if (float(PlaceDistance(from, at)) > range) continue;
        TBaseGameObject* list = c->Targeted();
        // A ship without the list counts as having no attackers.
        const int count = list ? list->Count() : 0;
        if (count < fewest) {
            fewest = count;
            best = c->Object();
        }
    }
    return best;
}

void TGameAiPatrols::updateObj(TBaseGameObject* object, float range) {
    // The word may stand anywhere in the name here, but PatrolNumber below wants the number from
    // the seventh character on.
    if (!object || AiSOClass(object) != 13 || object->Name().find("patrol") == std::string::npos)
        return;
    int32_t number = 0;
    if (!PatrolNumber(object, "TGameAiPatrols.updateObj error: " + GetDebugPath(), number)) return;
    auto* anchor = new TGameAiAnchor(object->Name(), this);
    anchor->Obj()->setValue(object);
    anchor->SetRange(range);
    Child<TGameObjectIntParam>(anchor, "number")->setValue(number);
}

// Chooses the next stop by number, not by distance. With anchors 1, 3 and 4 in range, `current`
// "patrol3" gives 4 and "patrol4" gives nil; with nil for `current` the search starts from 0 and
// gives 1, so a caller that passes the nil back in begins the round again.
TBaseGameObject* TGameAiPatrols::getNextAnchor(TBaseGameObject* current) {
    TEngineObject* anchor = MainAnchor();
    if (!anchor || !AiUnit(anchor)) return nullptr;
    int32_t n = 0;
    if (current &&
        !PatrolNumber(current, "TGameAiPatrols.getNextAnchor error: " + current->GetDebugPath(), n))
        return nullptr;
    TBaseGameObject* objects = RootList("obj");
    if (!objects || !objects->ChildList()) return nullptr;
    TBaseGameObject* owner = GetOwnerShip();
    const float range = MaxRange();
    TBaseGameObject* next = nullptr;
    int32_t lowest = 999999999;
    for (TBaseGameObject* o : *objects->ChildList()) {
        // The unit test has to come before the distance, which needs both units.
        if (!o || o == owner || !AiUnit(o) || AiSOClass(o) != 13) continue;
        if (float(AiCentreDistance(anchor, o)) > range) continue;
        int32_t number = 0;
        // The name is not tested for "patrol": any object of kind 13 in range without a number
        // ends the whole search.
        if (!PatrolNumber(o, "TGameAiPatrols.getNextAnchor error", number)) return nullptr;
        // Without a current anchor, numbers of 0 and below are passed over; of equal numbers the
        // first stays.
        if (number > n && number < lowest) {
            lowest = number;
            next = o;
        }
    }
    return next;
}
