// The game logic as the core sees it: the environment holder TEnv, the
// dialogue holder, the player and the lists start-up creates under "_G".
#pragma once
#include <string>
#include <vector>

#include "core/BaseGameObject.h"
#include "core/UnitInterfaces.h"
#include "game/ge_Dialog.h"
#include "game/ge_GameObject.h"
#include "game/ge_Mesh.h"
#include "game/ge_Player.h"
#include "game/ge_Profiles.h"
#include "game/ge_Progress.h"
#include "game/ge_Registries.h"
#include "game/ge_Scene.h"
#include "world/WE_Location.h"
#include "world/WE_ScenePlacement.h"

// Anything that takes a physics step: the physics unit of a game object.
class IPhysicsTickable {
public:
    virtual ~IPhysicsTickable() = default;
    virtual void PhysTick(float ms) = 0;
};

class BaseAIUnitClass;

// The environment holder: the current planet system (GetPlanetSystem,
// CreatePlanetSystem, DestroyPlanetSystem, Clear), the physics units, and
// the scene holder that builds the units of objects entering the scene.
class TEnv : public TPlanetSystemHolder, public ISceneObjectHost {
public:
    // The world's environment becomes what the render units see; the
    // placement functions build their objects here.
    TEnv();
    ~TEnv() override;
    // The render unit of the object's mesh entry through the root's AddShip
    // (named after the entry with a running number), bound to the object,
    // visible with its subtree and named by the object's name as its strID;
    // the physics unit from the object's physics configuration goes into
    // its link "ph" and is ticked by TickPhys. A container starts drifting.
    void AddObjectAdv(TBaseGameObject* object) override;
    // A scene object's SetBRUHex; for other nodes their link "hex".
    void SetBRU(TBaseGameObject* object, TBaseRenderUnit* unit) override;
    // The per-tick steering of the player's ship: the ship controller hands
    // its steering to the ship while the player has a ship with a render
    // unit, steers it ("selfShipControl" 1) and the desktop is not paused.
    void OrderToAllSelected_MoveToPoint();
    // The physics step of the scene: the units handed to AddPhysics, then
    // the physics unit ("ph") of every object of "obj" in list order, each
    // writing its transform into its render unit. A fault is reported with
    // the object's name and the step goes on with the next object.
    void TickPhys(float ms);
    void AddPhysics(IPhysicsTickable* unit) { units_.push_back(unit); }
    void RemovePhysics(IPhysicsTickable* unit);
    // How many times the steering was handed to the ship.
    int MoveOrders() const { return moveOrders_; }
    // The holder as a new process has it: no move orders and the running
    // number of objects at 0. For tests that
    // run several games in one process.
    void ResetForTests();

private:
    std::vector<IPhysicsTickable*> units_;
    int moveOrders_ = 0;
    int objectCounter_ = 0;
    // By entry of "obj": its link "ph" and the link's target as a physics
    // unit, remembered for the object there and checked at each use; the
    // addresses of the link and the unit its last step went through, which
    // the step before asks for and nothing reads through; and the object's
    // name as its step found it, for a fault's report.
    struct PhysEntry {
        TChildCache<TGameObjectFreeLink> ph;
        TCastCache<BaseAIUnitClass> unit;
        const void* seenLink = nullptr;
        const void* seenUnit = nullptr;
        std::string name;
    };
    std::vector<PhysEntry> phys_;
    // By entry of "obj": the object and its physics unit as a lookup found
    // them, with the physics table's count of noted changes then. The lookup
    // marked the list, the object and its link "ph", each of whose changes
    // counts (a child list's, a child's renaming or freeing, the link's
    // target's setting or going): while the count stays, the object there is
    // the one found, named as found, and its link holds that unit, so the
    // step takes the unit without reading the object, the link or the unit's
    // number.
    struct PhysKept {
        const TBaseGameObject* object = nullptr;
        BaseAIUnitClass* unit = nullptr;
        uint64_t at = 0;
    };
    std::vector<PhysKept> kept_;
    // The physics unit of the object at place i, looked up and kept.
    BaseAIUnitClass* LookUpPhysics(TBaseGameObject* objects, TBaseGameObject* o, size_t i);
    void AskAhead(const std::vector<TBaseGameObject*>& list, size_t j) const;
};
TEnv& Env();

// Registers the game logic's creatable classes (also done when its units start).
void RegisterGameClasses();

#define ZORV_GAME_LIST(cls)                                                                        \
    class cls : public TBaseGameObjectList {                                                       \
        ZORV_ENGINE_CLASS(cls)                                                                     \
    public:                                                                                        \
        using TBaseGameObjectList::TBaseGameObjectList;                                            \
        cls() = default;                                                                           \
    };
ZORV_GAME_LIST(TGameTaskSequences)
#undef ZORV_GAME_LIST
