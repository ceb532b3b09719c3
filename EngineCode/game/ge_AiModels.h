// The AI models of game objects: a game object's child "ai" remembers the
// situation (anchor, patrol point, enemy, ally, manoeuvre point, attack
// ranges) and holds named AI events. Tasks, damage, rocket locks, allied
// messages and scripts fire the events; the combat model answers most of
// them by replacing the object's task queue with the task sequence of the
// matching name from "sequences". The object's text "ai_model" chooses the
// model class through the script table `ai`.
//
// Every event handler is a virtual operation of the model (`<event>Func`),
// bound once by reference number, so a derived model changes a behaviour by
// overriding it.
#pragma once
#include <cstdint>
#include <string>

#include "core/GameEvents.h"
#include "core/GameObjectParams.h"

class TGameAiEnemies;
class TGameAiPatrols;
class TGameObjectMemory;
class TGameObjTaskManager;

// An AI event: when logging is on, its debug path goes to "log.txt" before
// it fires.
class TGameAiEvent : public TGameEvent {
    ZORV_ENGINE_CLASS(TGameAiEvent)
public:
    TGameAiEvent() = default;
    TGameAiEvent(const std::string& name, TBaseGameObject* parent);
    void Event() override;
};

// The base of all AI models (the turret's too): "defCurObj" (the object the
// model's tasks work on), "memory" and the events "onInit", "onShutdown",
// "onScan". It is not written to Lua with its object.
class TGameObjectBaseAIModel : public TGameEventList {
    ZORV_ENGINE_CLASS(TGameObjectBaseAIModel)
public:
    TGameObjectBaseAIModel() = default;
    TGameObjectBaseAIModel(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    void UpdateToScript(const std::string&) override {}

    virtual void onInitFunc(TEngineObject* obj, TEngineObject* data) {}
    virtual void onShutdownFunc(TEngineObject* obj, TEngineObject* data) {}
    // Forgets every remembered ship, then remembers every ship of "obj".
    virtual void onScanFunc(TEngineObject* obj, TEngineObject* data);
    // A ship ("SOClass" 2, with a render unit, not the model's object) is
    // remembered under its name with its range.
    virtual void Remember(TBaseGameObject* object);
    // 0 for an object with a render unit; without one a fatal report.
    virtual float getRangeToObj(TEngineObject* object);
    // The object the model thinks for: the owner of "ai".
    virtual TBaseGameObject* GetObj();

    // The AI event of that name (a missing one is the tree's fatal report).
    TGameEvent* AiEvent(const std::string& name);
    // Fires the AI event of that name with `data` as its "eventData".
    void FireAi(const std::string& name, TEngineObject* data = nullptr);
    TGameObjectFreeLink* FreeLink(const std::string& name);
    TEngineObject* Linked(const std::string& name);
    TGameObjectMemory* Memory();

    // The children that every scan reads, each found at its place: the
    // lookup by name is made again only when the model's child list has
    // changed, and gives what the lookup by name gives.
    enum class Kept : uint8_t {
        curAnchor,
        curEnemy,
        curAttackTarget,
        helpEnemy,
        assistEnemy,
        attackEnemy,
        maxAnchorRange,
        enemies,
        patrols,
        searshBestEnemy,
        count
    };
    void FireAi(Kept event, TEngineObject* data = nullptr);
    TGameObjectFreeLink* FreeLink(Kept link);
    TEngineObject* Linked(Kept link);

protected:
    using Handler = void (TGameObjectBaseAIModel::*)(TEngineObject*, TEngineObject*);
    // Adds the AI event `name` whose handler is `fn` of this model.
    void AddAiEvent(const std::string& name, Handler fn);
    // Points the events at this model under its current reference number.
    virtual void BindEvents();
    void Bind(const std::string& name, Handler fn);
    // The child at that place as a T (a missing one is the tree's fatal
    // report, one of another class Child's fault).
    template <class T> T* KeptChild(Kept place);

private:
    TKeptChildren<size_t(Kept::count)> kept_;
};

// The passive model every game object starts with: the whole memory of a
// ship's AI as tree children, the events, and the behaviour that needs no
// decisions (anchor distance, random manoeuvre point, patrol range, drift).
class TGameObjectEmptyShipAIModel : public TGameObjectBaseAIModel {
    ZORV_ENGINE_CLASS(TGameObjectEmptyShipAIModel)
public:
    TGameObjectEmptyShipAIModel() = default;
    TGameObjectEmptyShipAIModel(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    // A model that goes lets go of its enemy, so the enemy's "targeted"
    // list keeps only the ships whose model has it as enemy.
    void Delete() override;

    float getRangeToObj(TEngineObject* object) override { return 0; }

    virtual void onOutFromCurAnchorFunc(TEngineObject* obj, TEngineObject* data) {}
    virtual void onInToCurAnchorFunc(TEngineObject* obj, TEngineObject* data) {}
    // Out beyond "maxAnchorRange" fires "onOutFromCurAnchor" (also between
    // 60 % and the full range until the ship is back); back within 60 %
    // fires "onInToCurAnchor" once.
    virtual void werifyAnchorDistanceFunc(TEngineObject* obj, TEngineObject* data);
    virtual void searshBestEnemyFunc(TEngineObject* obj, TEngineObject* data) {}
    virtual void searshBestAllyFunc(TEngineObject* obj, TEngineObject* data) {}
    // A new "curManeurPoint" far behind "defCurObj", to one side at random.
    virtual void newRndPointFunc(TEngineObject* obj, TEngineObject* data);
    virtual void werifyAttackDistanceFunc(TEngineObject* obj, TEngineObject* data) {}
    virtual void onNormalAttackDistanceFunc(TEngineObject* obj, TEngineObject* data) {}
    virtual void onSmallAttackDistanceFunc(TEngineObject* obj, TEngineObject* data) {}
    virtual void onLargeAttackDistanceFunc(TEngineObject* obj, TEngineObject* data) {}
    virtual void onLostTargetFunc(TEngineObject* obj, TEngineObject* data) {}
    virtual void searshNewPatrolPointFunc(TEngineObject* obj, TEngineObject* data) {}
    // "onPatrolEnding" without a patrol point or within twice the ship's
    // radius of it, else "onPatrolInProcess".
    virtual void werifyPatrolRangeFunc(TEngineObject* obj, TEngineObject* data);
    virtual void onPatrolInProcessFunc(TEngineObject* obj, TEngineObject* data) {}
    virtual void onPatrolEndingFunc(TEngineObject* obj, TEngineObject* data) {}
    virtual void onAttackFunc(TEngineObject* obj, TEngineObject* data) {}
    virtual void onAttackedFunc(TEngineObject* obj, TEngineObject* data) {}
    virtual void activateBestWeaponFunc(TEngineObject* obj, TEngineObject* data) {}
    virtual void werifyDPFunc(TEngineObject* obj, TEngineObject* data) {}
    virtual void onSmallDPFunc(TEngineObject* obj, TEngineObject* data) {}
    virtual void compareParamFunc(TEngineObject* obj, TEngineObject* data) {}
    virtual void onImLooserFunc(TEngineObject* obj, TEngineObject* data) {}
    // The ship drifts for five seconds; without an NPC physics component a
    // fatal report.
    virtual void enableFluctuationMoveFunc(TEngineObject* obj, TEngineObject* data);
    virtual void disableFluctuationMoveFunc(TEngineObject* obj, TEngineObject* data);
    virtual void onDamageFunc(TEngineObject* obj, TEngineObject* data) {}
    virtual void onDamagedFunc(TEngineObject* obj, TEngineObject* data) {}
    virtual void helpFunc(TEngineObject* obj, TEngineObject* data) {}
    virtual void assistFunc(TEngineObject* obj, TEngineObject* data) {}
    virtual void onRocketLockFunc(TEngineObject* obj, TEngineObject* data) {}

    TGameAiEnemies* Enemies();
    TGameAiPatrols* Patrols();
    // The float, integer or link child of that name.
    float Float(const std::string& name);
    float Float(Kept name);
    void SetLink(Kept name, TEngineObject* target);
    void SetFloat(const std::string& name, float v);
    int32_t Int(const std::string& name);
    void SetInt(const std::string& name, int32_t v);
    void SetLink(const std::string& name, TEngineObject* target);
    // The running drift timer, or nil.
    TBaseGameObject* FluctuationTimer();

    // Replaces the object's task queue by the sequence `sequence`: the queue
    // is flushed, a sequence task named `prefix` + its reference number
    // goes in as the only one and the queue starts.
    void RunSequence(const std::string& sequence, const std::string& prefix);
    // RunSequence with the prefix `sequence` + "_".
    void RunSequence(const std::string& sequence) { RunSequence(sequence, sequence + "_"); }

protected:
    void BindEvents() override;

private:
    uint32_t fluctuationTimer_ = 0;
    // The object's "tasks", which every sequence run replaces.
    TChildCache<TGameObjTaskManager> tasks_;
};

// The combat model: scans for enemies, patrols, keeps its attack distance
// and picks its weapons. Each live one counts in "gameAiCounter".
class TGameObjectShipAIModel : public TGameObjectEmptyShipAIModel {
    ZORV_ENGINE_CLASS(TGameObjectShipAIModel)
public:
    TGameObjectShipAIModel() = default;
    TGameObjectShipAIModel(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    void Delete() override;
    void Free() override;

    // 1e10 when either object has no render unit, else their GetHexRange.
    float getRangeToObj(TEngineObject* object) override;

    void onInitFunc(TEngineObject* obj, TEngineObject* data) override;
    void onShutdownFunc(TEngineObject* obj, TEngineObject* data) override;
    void onScanFunc(TEngineObject* obj, TEngineObject* data) override;
    void onOutFromCurAnchorFunc(TEngineObject* obj, TEngineObject* data) override;
    void onInToCurAnchorFunc(TEngineObject* obj, TEngineObject* data) override;
    void searshBestEnemyFunc(TEngineObject* obj, TEngineObject* data) override;
    void werifyAttackDistanceFunc(TEngineObject* obj, TEngineObject* data) override;
    void onNormalAttackDistanceFunc(TEngineObject* obj, TEngineObject* data) override;
    void onSmallAttackDistanceFunc(TEngineObject* obj, TEngineObject* data) override;
    void onLargeAttackDistanceFunc(TEngineObject* obj, TEngineObject* data) override;
    void onLostTargetFunc(TEngineObject* obj, TEngineObject* data) override;
    void searshNewPatrolPointFunc(TEngineObject* obj, TEngineObject* data) override;
    void onPatrolInProcessFunc(TEngineObject* obj, TEngineObject* data) override;
    void onPatrolEndingFunc(TEngineObject* obj, TEngineObject* data) override;
    void onAttackFunc(TEngineObject* obj, TEngineObject* data) override;
    void onAttackedFunc(TEngineObject* obj, TEngineObject* data) override;
    void activateBestWeaponFunc(TEngineObject* obj, TEngineObject* data) override;
    void werifyDPFunc(TEngineObject* obj, TEngineObject* data) override;
    void compareParamFunc(TEngineObject* obj, TEngineObject* data) override;
    void helpFunc(TEngineObject* obj, TEngineObject* data) override;
    void assistFunc(TEngineObject* obj, TEngineObject* data) override;
    void onRocketLockFunc(TEngineObject* obj, TEngineObject* data) override;

protected:
    // Ties both anchor lists to "curAnchor" and "maxAnchorRange".
    void TieAnchorLists();
    // The patrol ("patrolProcess") when there is or comes a patrol point,
    // else "nothing".
    void PatrolOrNothing();
    // Makes `target` the current attack target and enemy.
    void SetEnemy(TEngineObject* target);
    // Rules 2 and 3 of the enemy choice: a requested enemy, else the best
    // enemy near the anchor.
    void RequestedOrBestEnemy();
    // Fires "onEnable" or "onDisable" of a slot item.
    static void SwitchItem(TBaseGameObject* item, bool on);

private:
    void CountIn();
    void CountOut();
    bool counted_ = false;
};

// "curEnemy": relinking it moves the model's object from the old enemy's
// "targeted" list to the new one's.
class TCurEnemyLink : public TGameObjectFreeLink {
    ZORV_ENGINE_CLASS(TCurEnemyLink)
public:
    TCurEnemyLink() = default;
    TCurEnemyLink(const std::string& name, TBaseGameObject* parent);
    void setValue(TEngineObject* obj) override;
};

// "ai_model": setting the text shuts the current model down and replaces it
// by the class the script table `ai` names for it, then lets setAi fill it.
class TGameObjectAiModelLink : public TGameObjectStringParam {
    ZORV_ENGINE_CLASS(TGameObjectAiModelLink)
public:
    TGameObjectAiModelLink() = default;
    TGameObjectAiModelLink(const std::string& name, TBaseGameObject* parent);
    void setValue(const std::string& text) override;
};

// The text of the object's "ai_model", empty without one.
std::string AiModelText(TEngineObject* obj);
// The items in the slots of a ship, in slot order.
std::vector<TBaseGameObject*> AiSlotItems(TBaseGameObject* ship);
// The current value of a ship's gauge, 0 without it.
float AiGauge(TEngineObject* ship, const std::string& gauge, const char* part = "cur");

void RegisterAiModelClasses();
// engine_AttackActuality.
void RegisterAiLuaFunctions();
