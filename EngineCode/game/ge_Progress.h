// The game's progress: the campaign parts in "parts", the player's combat
// statistics and the player's objectives, which are mirrored into the
// interface scripts as they change.
#pragma once
#include <string>

#include "core/GameObjectParams.h"

// "parts": engine_Execute("parts", "loadPart" id | "getCurPartId" |
// "getNextPartId"); any other action is a fatal report.
class TGamePartsList : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGamePartsList)
public:
    using TBaseGameObjectList::TBaseGameObjectList;
    TGamePartsList() = default;
    int Execute(lua_State* L) override;
    // The part after the player's current one by "partNumber" (the first
    // part when the current id names none; "" when there are no parts);
    // after the last part a fatal report.
    std::string NextPartId();
};

// One part: "sceneId", "locations", "partNumber", "interfaceId",
// "loadingInterface", "toBlackInterface".
class TGamePart : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGamePart)
public:
    TGamePart() = default;
    TGamePart(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
};

// How many enemies of one name the player destroyed.
class TGameStastisticEnemyCounter : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameStastisticEnemyCounter)
public:
    TGameStastisticEnemyCounter() = default;
    TGameStastisticEnemyCounter(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
};

// The player's "statistics": twelve counters and "destroyedEnemyes".
class TGameStatistics : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameStatistics)
public:
    TGameStatistics() = default;
    TGameStatistics(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    // One more kill of the name: its counter of "destroyedEnemyes" (the last
    // of that name), made when there is none.
    void AddDestroyedEnemy(const std::string& name);
    void IncDamageEnemy() { Inc("damageEnemyCounter"); }
    void IncDamageFriend() { Inc("damageFriendCounter"); }
    void IncDestroyedEnemy() { Inc("destroyedEnemyCounter"); }
    void IncShot() { Inc("shotCounter"); }
    // One more on the counter of that name.
    void Inc(const char* counter);
};

// The player's "objectives": engine_Execute(path, "add" id text | "done" id |
// "failed" id | "clear"); each tells the scripts. Children made without a
// class (a saved game's, read back by the scripts) are objectives.
class TGameObjectives : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameObjectives)
public:
    TGameObjectives() = default;
    TGameObjectives(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    int Execute(lua_State* L) override;
};

// One objective: its name is the id, its text the objective's text. A text
// that is not empty is announced (AddObjectiveReal) before it is stored.
class TGameObjective : public TGameObjectStringParam {
    ZORV_ENGINE_CLASS(TGameObjective)
public:
    TGameObjective() = default;
    TGameObjective(const std::string& name, TBaseGameObject* parent);
    void setValue(const std::string& text) override;
};

void RegisterProgressClasses();
