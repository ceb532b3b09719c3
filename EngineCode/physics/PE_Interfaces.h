// Interfaces the physics asks of the libraries above it. Declared here, header
// only, so that the physics needs nothing of them. (What the gauges ask of a
// physics unit, IPhysicsControl, is the core's.)
#pragma once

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
