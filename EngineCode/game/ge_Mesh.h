// The mesh table "mesh": one entry (TGameMesh) per model that can appear as
// a game object, an item, a rocket or debris, mirroring the script table
// `mesh`. Entries are not loaded up front: a name the table lacks is asked
// of the scripts (updateMeshToEngine) at each lookup, and looked up again.
#pragma once
#include <string>
#include <vector>

#include "core/GameObjectParams.h"

class TBaseGameSceneObject;

class TGameMeshTable : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameMeshTable)
public:
    using TBaseGameObjectList::TBaseGameObjectList;
    TGameMeshTable() = default;
    // The entry of that name; when there is none, the scripts are asked to
    // copy theirs into the table, and the result of looking again is
    // returned (nil when they have none). A lookup of the name that the
    // scripts make while copying it does not ask them again.
    TBaseGameObject* Find(const std::string& name) override;

private:
    std::vector<std::string> loading_;
};

// One entry: look, nozzles, flares, cylinders, effects, slots and physics
// parameters; "defectSizeMultiplier" 1 and "BSPhereSubdivide" 2 until the
// scripts set them.
class TGameMesh : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameMesh)
public:
    TGameMesh() = default;
    TGameMesh(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    // Starts the destruction effects and debris of the entry's "destroyFx"
    // for the object, in list order; returns the longest delay in seconds
    // (the caller keeps the object that long). Nothing, and 0, with poorfx.
    static float spawnDestroyFx(TBaseGameObject* entry, TBaseGameSceneObject* obj);

private:
    void MakeChildren();
};

// "physic_params" of an entry: the fourteen physics values, all 0 or empty.
// Scripts may add further values.
class TGamePhysicParams : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGamePhysicParams)
public:
    TGamePhysicParams() = default;
    TGamePhysicParams(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;

private:
    void MakeChildren();
};

// A record of an entry's "cylinders": "mesh", "name", "frequency", "type",
// "onship_object".
class TGameMeshCilinder : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameMeshCilinder)
public:
    TGameMeshCilinder() = default;
    TGameMeshCilinder(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;

private:
    void MakeChildren();
};

// A record of "nozzles": "helper_name", "fx_name", "size", "texture",
// "color", "percents", "frequency".
class TGameMeshNozzle : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameMeshNozzle)
public:
    TGameMeshNozzle() = default;
    TGameMeshNozzle(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;

private:
    void MakeChildren();
};

// A record of "flares": "max_point_name", "texture", "texture_interface",
// "animation", "phase", "dynamic", "frequency", "size".
class TGameMeshFlare : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameMeshFlare)
public:
    TGameMeshFlare() = default;
    TGameMeshFlare(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;

private:
    void MakeChildren();
};

// A link into the mesh table: set by name, it links the entry of that name,
// asking the scripts for it when the table lacks it; a name they do not
// have either is resolved by the link's delayed lookup.
class TGameMeshLink : public TGameObjectLinkParam {
    ZORV_ENGINE_CLASS(TGameMeshLink)
public:
    TGameMeshLink() = default;
    TGameMeshLink(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    void stringUpdate(const std::string& name) override;
};

// The list "mesh" under "_G", or nil.
TBaseGameObject* MeshTable();

void RegisterMeshClasses();
