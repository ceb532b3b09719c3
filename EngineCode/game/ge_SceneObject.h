// A tree object placed in the 3-D scene: the base of game objects, items,
// effect objects, projectiles and triggers.
//
// Its children, in this order: "svitch" (a plain list), "hex" (its render
// unit), "selectable", "SOClass" (the kind of scene object, 0 on a recycled
// one), "radius" (the render unit's bounding radius), "events" ("onCreated",
// "onDestroyed", "onCollision", each calling the operation of that name with
// the object as "eventObj"), "effects", "spawner", "ph" (its physics unit)
// and "location" (the location it belongs to). "onCreated" fires once, on the
// game tick after the object was made or taken from its pool.
#pragma once
#include <cstdint>
#include <string>

#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "core/UnitInterfaces.h"

class TBaseRenderUnit;
class TGameObjectEffectList;

class TBaseGameSceneObject : public TBaseGameObjectList, public IGameSceneObject {
    ZORV_ENGINE_CLASS(TBaseGameSceneObject)
public:
    TBaseGameSceneObject() = default;
    TBaseGameSceneObject(const std::string& name, TBaseGameObject* parent);
    // Every notification goes on to the tree's handling unchanged.
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void Create(const std::string& name, TBaseGameObject* parent) override;
    // The pool's object: the same children, "onCreated" switched off.
    void CreateEmpty() override;
    // A pooled object handed out again: its events' object is itself again
    // and "onCreated" fires on the next tick.
    void Init(const std::string& name, TBaseGameObject* parent) override;
    // The events stop, the render unit is killed; a pooled object is then
    // recycled (into "deleted" with its kind, radius, links and location
    // reset and its "svitch" and "effects" emptied), any other deleted as
    // the tree deletes.
    void Delete() override;
    // engine_Execute(path, action, parameter): "onRayGroup" and "offRayGroup"
    // switch the named ray group of the render unit on and off; any other
    // action is a fatal report. No Lua results.
    int Execute(lua_State* L) override;

    virtual void onCreatedFunc(TEngineObject* obj, TEngineObject* data) {}
    virtual void onDestroyedFunc(TEngineObject* obj, TEngineObject* data) {}
    virtual void onCollisionFunc(TEngineObject* obj, TEngineObject* data) {}
    // Binds the render unit: a unit (not nil) is listened to in place of the
    // one bound before and gives its bounding radius to "radius"; then "hex"
    // := unit, nil included (which keeps "radius" and the listening).
    virtual void SetBRUHex(TBaseRenderUnit* unit);

    // The render unit, the target of "hex", or nil.
    TBaseRenderUnit* GetBRU();
    ISceneRenderUnit* SceneRenderUnit() override;
    // The event of that name in "events", or nil.
    TGameEvent* SceneEvent(const std::string& name);
    TGameEvent* SceneEvent(const char* name);
    // The events a scene object is made with, and the tick event of those
    // that tick (a bullet, a game object, a rocket): asked for by their kind
    // on every recycling, shot and hit.
    enum class Event : uint8_t { Created, Destroyed, Collision, Tick, Count };
    static constexpr const char* kEventNames[size_t(Event::Count)] = {"onCreated", "onDestroyed",
                                                                      "onCollision", "onTick"};
    // The event of the kind's name in "events", or nil: what SceneEvent of
    // the name gives, found in line while neither the object's child list
    // nor the child list of "events" has changed since it was last asked.
    TGameEvent* SceneEvent(Event k) {
        const auto i = size_t(k);
        return eventSlots_[i].Find(events_.Find(this, "events"), kEventNames[i]);
    }
    TGameObjectEffectList* Effects();
    // The children the AI reads of every candidate it weighs (nil when
    // missing or of another kind): "SOClass", and a game object's
    // "fraction" and "targeted".
    TGameObjectIntParam* SOClassParam() { return soClass_.Find(this, "SOClass"); }
    TGameObjectLinkParam* FractionLink() { return fraction_.Find(this, "fraction"); }
    TBaseGameObject* TargetedList() { return targeted_.Find(this, "targeted"); }
    // "hex", the link to the render unit (nil when missing or no free link).
    TGameObjectFreeLink* Hex();

    // The children that a shot, a hit and a recycling read, each what Find
    // gives for its name ("svitch", "selectable", "radius", "effects",
    // "spawner", "ph", "location"), remembered while the child list stays as
    // it is.
    enum class Own : uint8_t { Svitch, Selectable, Radius, Effects, Spawner, Ph, Location, Count };
    TBaseGameObject* OwnChild(Own k);

protected:
    // Points the events' handlers and "eventObj" at this object under its
    // current reference number.
    void BindEvents();

private:
    void MakeChildren();
    // Sets the value of the own child of place k when it is a T (T's own
    // setValue for a child of class T itself, which reads nothing of the
    // child's first line).
    template <class T, class V> void SetOwnValue(Own k, V&& value);

    TChildCache<TGameObjectFreeLink> hex_;
    TCastCache<TBaseRenderUnit> bru_;
    TChildCache<TGameEventList> events_;
    TNamedChildCache<TGameEvent> sceneEvents_;
    TChildCache<TGameEvent> eventSlots_[size_t(Event::Count)];
    TExactChildCache<TGameObjectIntParam> soClass_;
    TChildCache<TGameObjectLinkParam> fraction_;
    TChildCache<TBaseGameObject> targeted_;
    TKeptChildren<size_t(Own::Count)> own_;
};

void RegisterSceneObjectClasses();
