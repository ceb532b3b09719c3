// What the game's gauges ask of a physics unit (BaseAIUnitClass answers it).
// Declared here, header only, so that callers reach it by asking the engine
// object for it and need nothing of the physics library itself.
#pragma once

class IPhysicsControl {
public:
    // The two engine percentages (0 to 100) of the maximum velocity and acceleration.
    virtual void SetEnginePower(float percent1, float percent2) = 0;
    // The wanted speed as a percentage of the maximum velocity: its absolute
    // value, at most 100.
    virtual void SetSpeedPercent(float percent) = 0;
    // The wanted speed in world units.
    virtual void SetSpeed(float speed) = 0;
    // The versatility percentage (0 to 100) of the turn and roll parameters.
    virtual void SetVersatility(float percent) = 0;

protected:
    ~IPhysicsControl() = default;
};

class TBaseGameObject;

// {2AF89218-F74F-4CF8-9AB4-F9F4EF890725}
// How engine code gets the mesh entry of an object (game objects, rockets and
// debris answer it): the target of the object's "mesh" link.
class IGameMeshedObject {
public:
    virtual TBaseGameObject* GetMesh() = 0;

protected:
    ~IGameMeshedObject() = default;
};
