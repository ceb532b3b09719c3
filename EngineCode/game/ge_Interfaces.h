// What the core's values and events ask of the game logic: the player's ship
// and the render unit of a scene object. The core reaches game objects through
// these interfaces (by asking the tree node for them), so it needs nothing of
// the game library itself.
#pragma once
#include "core/BaseGameObject.h"

class TBaseRenderUnit;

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
    virtual TBaseRenderUnit* GetBRU() = 0;

protected:
    ~IGameSceneObject() = default;
};

// The player's ship: the ship of the node "player" under "_G", or nil when
// there is no such node or it is no player.
inline TBaseGameObject* PlayerShip() {
    TGlobalObjects* root = GlobalObjects();
    auto* player = root ? dynamic_cast<IGamePlayer*>(root->Find("player")) : nullptr;
    return player ? player->GetShip() : nullptr;
}

// The render unit of a game object, or nil when it is no scene object or has none.
inline TBaseRenderUnit* SceneObjectBRU(TBaseGameObject* obj) {
    auto* scene = dynamic_cast<IGameSceneObject*>(obj);
    return scene ? scene->GetBRU() : nullptr;
}
