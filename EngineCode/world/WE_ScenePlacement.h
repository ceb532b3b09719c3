// Scene placement: what the game logic calls when one of its objects or
// rockets enters the scene (these functions belong to the world's Lua family
// but are not registered with Lua). Each builds the render and physics units
// through the game's scene holder and puts them in place: at a universal
// helper of the planet system or of a location, at a helper or the centre of
// another object, as a planet of the environment, or, for a rocket, at the
// launching barrel with its launch velocity.
//
// Every fault is a fatal report ("mhl"); nothing after a report runs.
#pragma once
#include <string>

class TBaseGameObject;
class TBaseRenderUnit;

// What the placement needs of the game logic; the game installs it.
class ISceneObjectHost {
public:
    // Builds the object's render unit from its mesh entry and its physics
    // unit, which goes into the object's "ph" link.
    virtual void AddObjectAdv(TBaseGameObject* object) = 0;
    // Makes the unit the object's render unit.
    virtual void SetBRU(TBaseGameObject* object, TBaseRenderUnit* unit) = 0;

protected:
    ~ISceneObjectHost() = default;
};

// The game's scene holder, or nil before the game installs it.
ISceneObjectHost*& SceneObjectHost();

// A game object with a space model (not an environment object): its units,
// placed by which of its texts max_name (U), location_hex (L),
// parent_ship_name (S), helper_name (H) and position (P) are set.
void engine_AddObjAdv(TBaseGameObject* object);
// A game object of the environment: a planet of the current environment.
void engine_AddEnvObjAdv(TBaseGameObject* object);
// A rocket: its units at the launch helper of the launching turret or cannon,
// moving along the barrel at its top speed plus the ship's velocity.
void engine_AddRocketAdv(TBaseGameObject* rocket);
