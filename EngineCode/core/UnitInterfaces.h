// The small interfaces through which the core reaches the libraries above it:
// render units, physics units, game objects and the environment. The core
// declares them and the higher libraries implement them, so that nothing in
// the core includes or links anything above it. The core finds them by asking
// a tree node or a unit for them; a node that does not implement one simply
// is not that kind of object.
#pragma once
#include "core/BaseGameObject.h"

class IGameCollisionEvent;

// What the game's gauges ask of a physics unit. `minmax` is the mesh entry's
// "minmax_ph_param" list (its ranges "min" to "max"), nil when the object has
// no mesh entry.
class IPhysicsControl {
public:
    // The maximum velocity and the acceleration time at the two percentages
    // (each clamped to 0 ... 100) of their ranges.
    virtual void SetEnginePower(TBaseGameObject* minmax, float speedPercent,
                                float accelPercent) = 0;
    // The wanted speed as a percentage of the maximum velocity: its absolute
    // value, at most 100.
    virtual void SetSpeedPercent(float percent) = 0;
    // The wanted speed in world units.
    virtual void SetSpeed(float speed) = 0;
    // The turn and roll parameters at the percentage (0 ... 100) of their ranges.
    virtual void SetVersatility(TBaseGameObject* minmax, float percent) = 0;

protected:
    ~IPhysicsControl() = default;
};

// A render unit as the tree's events and gauges reach it.
class ISceneRenderUnit {
public:
    // The event fired on the unit's collisions, or nil; the unit forgets it
    // when the event is freed.
    virtual void SetCollisionEvent(IGameCollisionEvent* event) = 0;
    virtual IGameCollisionEvent* GetCollisionEvent() const = 0;
    // The controls of the unit's physics unit, or nil without one.
    virtual IPhysicsControl* PhysicsControl() = 0;

protected:
    ~ISceneRenderUnit() = default;
};

// The global player ("player" under "_G").
class IGamePlayer {
public:
    // The player's ship game object (the target of the player's link "ship"), or nil.
    virtual TBaseGameObject* GetShip() = 0;

protected:
    ~IGamePlayer() = default;
};

// A tree object placed in the 3-D scene.
class IGameSceneObject {
public:
    // The object's render unit (the target of its "hex" link), or nil.
    virtual ISceneRenderUnit* SceneRenderUnit() = 0;

protected:
    ~IGameSceneObject() = default;
};

// The current environment's space dust, as the game-system action
// "setDustMode" switches it.
class IEnvironmentDust {
public:
    virtual void SetDustVisible(bool visible) = 0;

protected:
    ~IEnvironmentDust() = default;
};

// The player's ship: the ship of the node "player" under "_G", or nil when
// there is no such node or it is no player.
inline TBaseGameObject* PlayerShip() {
    TGlobalObjects* root = GlobalObjects();
    IGamePlayer* player = root ? root->Player() : nullptr;
    return player ? player->GetShip() : nullptr;
}

// The render unit of a game object, or nil when it is no scene object or has none.
inline ISceneRenderUnit* SceneRenderUnitOf(TBaseGameObject* obj) {
    auto* scene = KeptCast<IGameSceneObject>(obj);
    return scene ? scene->SceneRenderUnit() : nullptr;
}

// The environment the world installs (its planet system's), or nil.
inline IEnvironmentDust*& CurrentEnvironmentDust() {
    static IEnvironmentDust* environment = nullptr;
    return environment;
}

// Shows (1) or hides (0) the dust of the current environment; nothing without one.
inline void SetDustMode(int mode) {
    if (IEnvironmentDust* env = CurrentEnvironmentDust()) env->SetDustVisible(mode == 1);
}
