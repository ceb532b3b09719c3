// The game as the head-up display reaches it: the player's ship, selection,
// ship target and regime, and the speeds of objects. The game installs its
// implementation; the display's units ask for it every time, so without a
// game they simply find no player.
#pragma once

class TBaseGameObject;
class TEngineObject;
class TGameObjectParam;
class IPhPlayerShipControl;

#include <cstdint>

// Where an object stands for the display: its range from the player's ship
// (surface to surface), its render unit's screen position in pixels (z below
// 0 behind the camera) and its elevation and azimuth in the frame of the
// player's camera.
struct THudView {
    int32_t range = 0;
    float x = 0, y = 0, z = 0;
    float elevation = 0, azimuth = 0;
};

// The player ship's combat regimes the display cycles through.
enum class THudRegime { Base, Defence, Attack, Other };

class IHudGame {
public:
    // The player's ship, or nil.
    virtual TBaseGameObject* Ship() = 0;
    // The player's selected object (the link "selected"), or nil.
    virtual TBaseGameObject* Selected() = 0;
    virtual void SetSelected(TBaseGameObject* object) = 0;
    // "playerShipMinSpeed": the lowest engine power allowed, in percent.
    virtual float MinShipSpeed() = 0;
    // The target of the ship's rockets, or nil.
    virtual TEngineObject* ShipTarget() = 0;
    virtual void SetShipTarget(TEngineObject* target) = 0;
    virtual THudRegime ShipRegime() = 0;
    virtual void SetShipRegime(THudRegime regime) = 0;
    // The speed of an object's physics unit; false without one.
    virtual bool PhysicsSpeed(TBaseGameObject* object, float& speed) = 0;
    // The object's view; false (or an exception) when the object, the ship or
    // their render units cannot be read.
    virtual bool ObjectView(TEngineObject* object, THudView& view) = 0;
    // The world position of the object's render unit; false without one.
    virtual bool WorldPosition(TEngineObject* object, float& x, float& y, float& z) = 0;
    // The current enemy of the object's AI ("curEnemy"), or nil.
    virtual TEngineObject* CurrentEnemy(TEngineObject* object) = 0;
    // The steering of the player ship's physics, or nil.
    virtual IPhPlayerShipControl* ShipControl() = 0;
    // Turns the player's cockpit look by the deltas (nothing without the
    // player's "cockpit").
    virtual void TurnCockpit(float horizontal, float vertical) = 0;

protected:
    ~IHudGame() = default;
};

// The installed game, or nil.
IHudGame* HudGame();
void SetHudGame(IHudGame* game);

// The engine gauge "p_engine" among a game object's "param", or nil.
TGameObjectParam* EngineGauge(TBaseGameObject* object);
