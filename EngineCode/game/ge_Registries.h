// Factions and their attitudes, the gameplay constants "bal", the registry
// of targetable objects, self-cleaning lists of links, and space-object
// patterns that inherit from one another.
#pragma once
#include <string>
#include <vector>

#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "core/SpecialLists.h"
#include "game/ge_SceneObject.h"

class TBaseRenderUnit;

// A faction under "fractions": its "attitudes" hold one float per faction,
// named after it. 50 is neutral; only above 50 is friendly and only below it
// hostile. A new faction and every other one get 50 toward each other.
class TFraction : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TFraction)
public:
    TFraction() = default;
    TFraction(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
};

// The attitude of the faction `from` toward the faction `to` (its entry read
// as text and converted), rounded half to even; 50 when either has none.
int FractionAttitude(TBaseGameObject* from, const std::string& to);

// The attitude of the faction `from` toward the faction of the object `to`
// (the name its "fraction" links), as FractionAttitude gives it.
int FactionAttitude(TBaseGameObject* from, TBaseGameObject* to);

// A game object's "fraction": a link into "fractions".
class TFractionLink : public TGameObjectLinkParam {
    ZORV_ENGINE_CLASS(TFractionLink)
public:
    TFractionLink() = default;
    TFractionLink(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
};

// "bal": the tunable gameplay constants with their defaults; scripts set the
// real values and may add their own.
class TGameConstants : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameConstants)
public:
    TGameConstants() = default;
    TGameConstants(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
};

// The value of the constant `name` of "bal", 0 when there is none.
float BalValue(const std::string& name);
// The same through lookups remembered by the caller for that name: "bal"
// below the root and the constant below "bal", each kept while its list
// stays as it was.
struct TBalValueCache {
    TChildCache<TBaseGameObject> bal;
    TChildCache<TBaseGameObject> value;
};
float BalValue(const char* name, TBalValueCache& cache);

// What the AI's search of enemies reads of a targetable scene object: its
// children "SOClass", "fraction" and "targeted" and the render unit its
// "hex" links, each what the object's own lookups give (nil when missing or
// of another kind). The children are remembered for the object's child list
// as it is (looked up again once it changes, and each time while one of the
// four is missing); the values are read from them when asked.
class TTargetCandidate {
public:
    // The children of `object` (nil: none).
    void Take(TBaseGameSceneObject* object) {
        if (object == object_ && version_ != 0 && object->ChildrenVersion() == version_) return;
        Find(object);
    }
    TBaseGameSceneObject* Object() const { return object_; }
    TGameObjectIntParam* SOClass() const { return soClass_; }
    TGameObjectLinkParam* Fraction() const { return fraction_; }
    TGameObjectFreeLink* Hex() const { return hex_; }
    TBaseGameObject* Targeted() const { return targeted_; }
    // The target of "hex" as a render unit, or nil (as GetBRU gives it).
    TBaseRenderUnit* Unit();

private:
    [[gnu::noinline]] void Find(TBaseGameSceneObject* object);

    TBaseGameSceneObject* object_ = nullptr;
    uint64_t version_ = 0; // the object's ChildrenVersion the children were found for; 0: none
    TGameObjectIntParam* soClass_ = nullptr;
    TGameObjectLinkParam* fraction_ = nullptr;
    TGameObjectFreeLink* hex_ = nullptr;
    TBaseGameObject* targeted_ = nullptr;
    TCastCache<TBaseRenderUnit> unit_;
};

// "targetedObjects": the registry of targetable objects, holding the
// objects' "isTargeted" events while they are active.
class TGameTargetedObjects : public TGameEventRegistry {
    ZORV_ENGINE_CLASS(TGameTargetedObjects)
public:
    using TGameEventRegistry::TGameEventRegistry;
    TGameTargetedObjects() = default;
    // The "eventObj" of the event in the entry `index` as a scene object,
    // with what the AI reads of it, or nil (an empty entry, no event, no
    // such object). Each entry keeps its answer for the objects it was
    // made of: the search of enemies asks it of every entry at each scan.
    TTargetCandidate* CandidateAt(size_t index) {
        TGameEvent* ev = EventAt(index);
        if (!ev) return nullptr;
        if (entries_.size() <= index) entries_.resize(index + 1);
        Entry& e = entries_[index];
        TBaseGameSceneObject* o = e.object.Cast(ev->GetEventObj());
        if (!o) return nullptr;
        e.candidate.Take(o);
        return &e.candidate;
    }

    // An entry whose candidate has the kind asked for and a unit, as the
    // search of enemies weighs it: the unit, the "targeted" list and the
    // object, and the place of the target of its "fraction" in the
    // factions kept with it.
    struct TKeptTarget {
        TBaseRenderUnit* unit;
        TBaseGameObject* targeted;
        TBaseGameSceneObject* object;
        uint32_t faction;
    };
    struct TKeptTargets {
        std::vector<TKeptTarget> targets;       // in entry order
        std::vector<TBaseGameObject*> factions; // each met once; nil for none
    };
    // The entries whose "SOClass" holds `kind` and whose "hex" links a
    // render unit, with what CandidateAt gives for each of them. They are
    // kept, and every node they were read from is marked (NoteChanges):
    // the registry, the events, their "eventObj" links, the objects and
    // their "SOClass", "fraction" and "hex"; they are read again once any
    // of those changes. Nil when the answers cannot be kept (an event or an
    // object whose ChildrenVersion tells nothing, a "fraction" of a class
    // that may read its target another way): the caller asks CandidateAt.
    const TKeptTargets* KeptTargets(int32_t kind) {
        if (keptKnown_ && keptKind_ == kind && keptAt_ == NotedChanges())
            return keepable_ ? &kept_ : nullptr;
        return KeepTargets(kind);
    }

private:
    [[gnu::noinline]] const TKeptTargets* KeepTargets(int32_t kind);

    struct Entry {
        TCastCache<TBaseGameSceneObject> object;
        TTargetCandidate candidate;
    };
    std::vector<Entry> entries_;
    TKeptTargets kept_;
    uint64_t keptAt_ = 0; // NotedChanges() when kept_ was read
    int32_t keptKind_ = 0;
    bool keptKnown_ = false;
    bool keepable_ = false;
};

// A game object's "isTargeted": activated, it registers in
// "targetedObjects"; its "eventObj" is the game object.
class TGameTargetedObjectLink : public TGameEvent {
    ZORV_ENGINE_CLASS(TGameTargetedObjectLink)
public:
    TGameTargetedObjectLink() = default;
    TGameTargetedObjectLink(const std::string& name, TBaseGameObject* parent);

protected:
    TBaseGameObjectList* Manager() const override;
    void Setup() override { activatable_ = true; }
};

// A free link that deletes itself as soon as its target goes.
class TSmartLink : public TGameObjectFreeLink {
    ZORV_ENGINE_CLASS(TSmartLink)
public:
    TSmartLink() = default;
    TSmartLink(const std::string& name, TBaseGameObject* parent);
    void setValue(TEngineObject* obj) override;
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;

private:
    void LetGo();
};

// A list of smart links: it only ever holds live targets.
class TSmartList : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TSmartList)
public:
    TSmartList() = default;
    TSmartList(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    // A link named after the object, to it.
    void AddTarget(TBaseGameObject* object);
    // The first link to the object lets go (and so leaves the list).
    void RemoveTarget(TEngineObject* object);
    // The target of the next link of an iteration (IterFirst), false at the end.
    bool NextTarget(int& it, TEngineObject*& target);
};

// A template in "spaceobj": on the tick after it was made it takes over the
// values of the pattern named by "parent" (unless that is "default") and
// links "mesh" to the entry named by "spacemodel". Spawning makes nothing.
class TGameSpaceObjectPattern : public TBaseGameObjectList, public IGameObjectPattern {
    ZORV_ENGINE_CLASS(TGameSpaceObjectPattern)
public:
    TGameSpaceObjectPattern() = default;
    TGameSpaceObjectPattern(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Spawn(const std::string& name, TBaseGameObject* parent) override {}
    virtual void onCreatedSOFunc(TEngineObject* obj, TEngineObject* data);
};

void RegisterRegistryClasses();
