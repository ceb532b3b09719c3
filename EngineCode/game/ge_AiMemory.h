// What an AI model remembers: the ships around it ("memory"), and two anchor
// lists tied to the ship's guard post (its main anchor) and a range around
// it: "enemies", which names the best enemy near the post, and "patrols",
// which walks the patrol anchors ("patrol" followed by their number, scene
// objects of kind 13) in number order.
#pragma once
#include <cstdint>
#include <string>

#include "core/BaseGameObject.h"

class TBaseRenderUnit;
class TGameObjectFreeLink;

// The render unit of a scene object, or nil (no unit, or not a scene object).
TBaseRenderUnit* AiUnit(TEngineObject* object);
// The faction node the object's "fraction" links to, or nil.
TBaseGameObject* AiFaction(TEngineObject* object);
// The object's "SOClass", -1 when it has none.
int32_t AiSOClass(TEngineObject* object);
// The distance between the centres of the two objects' render units, its
// fraction cut off; both must have one.
int32_t AiCentreDistance(TEngineObject* a, TEngineObject* b);
// The attitude of the faction of `from` toward the faction of `to` (50 when
// either has none).
int AiAttitude(TEngineObject* from, TEngineObject* to);
// The number of ships that have the object as their current enemy (its
// "targeted" list), 0 without one.
int AiTargetedCount(TEngineObject* object);

// A list of memory nodes.
class TGameObjectMemory : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameObjectMemory)
public:
    using TBaseGameObjectList::TBaseGameObjectList;
    TGameObjectMemory() = default;
};

// One remembered object: "obj" (the object) and "range" (its distance when
// it was remembered).
class TGameObjectMemoryNode : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameObjectMemoryNode)
public:
    TGameObjectMemoryNode() = default;
    TGameObjectMemoryNode(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    TGameObjectFreeLink* Obj();
    void SetRange(float range);
};

// A remembered anchor: adds its patrol "number".
class TGameAiAnchor : public TGameObjectMemoryNode {
    ZORV_ENGINE_CLASS(TGameAiAnchor)
public:
    TGameAiAnchor() = default;
    TGameAiAnchor(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
};

// An anchor list: "mainAnchor" (the guard post) and "maxRange" around it.
class TGameAiAnchorList : public TGameObjectMemory {
    ZORV_ENGINE_CLASS(TGameAiAnchorList)
public:
    TGameAiAnchorList() = default;
    TGameAiAnchorList(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;

    // The ship whose AI model holds the list (the owner of its owner).
    virtual TBaseGameObject* GetOwnerShip();
    virtual void SetMainAnchor(TEngineObject* anchor, float range);
    virtual void updateObj(TBaseGameObject* object, float range) {}
    virtual TBaseGameObject* getNextAnchor(TBaseGameObject* current) { return nullptr; }

    TEngineObject* MainAnchor();
    float MaxRange();
};

// The hostile ships near the guard post.
class TGameAiEnemies : public TGameAiAnchorList {
    ZORV_ENGINE_CLASS(TGameAiEnemies)
public:
    using TGameAiAnchorList::TGameAiAnchorList;
    TGameAiEnemies() = default;
    // An anchor (kind 13) the owner ship's faction is hostile to is
    // remembered under its name with its range.
    void updateObj(TBaseGameObject* object, float range) override;
    // Of the targetable hostile ships within "maxRange" of the main anchor,
    // the one fewest ships have as enemy (the first on ties); nil when there
    // is none or no main anchor.
    TBaseGameObject* BestEnemy();
};

// The patrol anchors around the guard post.
class TGameAiPatrols : public TGameAiAnchorList {
    ZORV_ENGINE_CLASS(TGameAiPatrols)
public:
    using TGameAiAnchorList::TGameAiAnchorList;
    TGameAiPatrols() = default;
    // An anchor (kind 13) whose name holds "patrol" is remembered with its
    // range and its number (the name from its seventh character on).
    void updateObj(TBaseGameObject* object, float range) override;
    // Of the anchors of "obj" within "maxRange" of the main anchor, the one
    // with the smallest number above that of `current` (0 for none); nil
    // when there is none. Every anchor in range must carry a number: one
    // that does not is a fatal report.
    TBaseGameObject* getNextAnchor(TBaseGameObject* current) override;
};

void RegisterAiMemoryClasses();
