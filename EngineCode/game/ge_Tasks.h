// The task queue of a game object (its child "tasks") and the task kinds.
//
// A task is a tree object that performs one step of behaviour when it starts
// (a movement order, the start of shooting, an AI event, ...) and then waits
// its "time" in seconds before it ends; then the next queued task starts.
// Tasks are linked in their queue by next and prev; the running task is the
// first of the queue while it runs. Pooled kinds go back to their pools when
// they end. Behaviour written in Lua lives as task sequences under
// "sequences": lists of the same class whose template tasks a
// `TTaskuseSequence` copies behind itself, so that they run in their order.
//
// The queue keeps its tasks and the tasks their neighbours by reference
// number, looked up at use: a task that a script deleted is seen as gone.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "core/BaseGameObject.h"

struct lua_State;
class TGameObjTask;
class TGameObjectFreeLink;
class TGameObjectIntParam;
class TGameObjectMethodParam;
class TGameObjectStringParam;
class TGameObjectSubParam;
class TGameEvent;

// "curTask" (the running task's name, empty when none), "flush" (runs
// Flush from Lua), "newUid" (grows by 1 whenever a task is made or taken
// from its pool under this queue) and "StopCurTask" (ends the running task,
// when there is one).
class TGameObjTaskManager : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameObjTaskManager)
public:
    TGameObjTaskManager() = default;
    TGameObjTaskManager(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    // An empty queue with "newUid" 0, its methods bound to it again.
    void Init(const std::string& name, TBaseGameObject* parent) override;
    // engine_Execute on the queue: StartNext. No Lua results.
    int Execute(lua_State* L) override;

    // Nothing while a task runs; else the first task runs ("curTask" := its
    // name) and starts, or, with an empty queue, the queue is flushed.
    void StartNext();
    // The queue is emptied. A running task stops running and it and every
    // task linked after it are deleted; tasks queued but never started stay
    // children of the list, out of the queue.
    void Flush();
    // The running task ends (its Finish); nothing without one.
    void StopCurTask();

    TGameObjTask* Running() const;
    TGameObjTask* First() const;
    TGameObjTask* Last() const;
    void SetRunning(TGameObjTask* task);
    void SetFirst(TGameObjTask* task);
    void SetLast(TGameObjTask* task);
    void RaiseNewUid();

private:
    void MakeChildren();
    void BindMethods();

    uint32_t running_ = 0;
    uint32_t first_ = 0;
    uint32_t last_ = 0;
    // The children a task's start and end set.
    TChildCache<TGameObjectStringParam> curTask_;
    TChildCache<TGameObjectIntParam> newUid_;
};

// One task: "selfObj" (the game object it acts for), "isFirst" (runs
// InsertAfterFirst from Lua) and "isLast" (runs Append). The queue is the
// task's parent.
class TGameObjTask : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(TGameObjTask)
public:
    TGameObjTask() = default;
    TGameObjTask(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    // Taken from the pool: unlinked, counted in "gameTaskCounter" and in
    // the queue's "newUid".
    void Init(const std::string& name, TBaseGameObject* parent) override;
    // A pooled task is no longer counted and goes back to its pool through
    // the deleted list; any other is deleted as the tree deletes.
    void Delete() override;
    // A copy takes over only the values the kind names (CopiedValues).
    void CopyTo(TBaseGameObject* dest) override;

    // Linked right after the first queued task (the last when that was the
    // last), or as first and last of an empty queue.
    virtual void InsertAfterFirst();
    // Linked after the last task, or as first and last of an empty queue.
    virtual void Append();
    virtual void Start() {}
    virtual void End() { Finish(); }
    // The running task ends: the queue runs none, its first becomes this
    // task's next, this task is deleted and the queue starts the next.
    virtual void Finish();

    TGameObjTaskManager* Queue() const;
    TGameObjTask* Next() const;
    TGameObjTask* Prev() const;
    void SetNext(TGameObjTask* task);
    void SetPrev(TGameObjTask* task);
    // The target of "selfObj" as a tree object, or nil.
    TBaseGameObject* SelfObj();
    TGameObjectFreeLink* SelfObjLink();

protected:
    // The names of the values a copy takes over.
    virtual std::span<const char* const> CopiedValues() const { return {}; }

private:
    void MakeChildren();
    void BindMethods();

    uint32_t next_ = 0;
    uint32_t prev_ = 0;
    // "selfObj", which the kinds' actions and a sequence's copies read.
    TChildCache<TGameObjectFreeLink> selfObj_;
    // The methods, bound again at each Init.
    TChildCache<TGameObjectMethodParam> isFirst_;
    TChildCache<TGameObjectMethodParam> isLast_;
};

// The plain wait, base of every kind: its action (none here) at Start, then
// "onTick" counts "timeLeft" up by each tick's step until it reaches "time"
// (0.3 s by default) and the task ends.
class TTaskwait : public TGameObjTask {
    ZORV_ENGINE_CLASS(TTaskwait)
public:
    using TGameObjTask::Tick;
    TTaskwait() = default;
    TTaskwait(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    // "timeLeft" 0, "time" the kind's default (0.3 s), the tick's object the
    // queue's owner.
    void Init(const std::string& name, TBaseGameObject* parent) override;
    // The tick stops first.
    void Delete() override;
    void CopyTo(TBaseGameObject* dest) override;
    void Start() override;
    // The wait step; `data` is the ticking list, which holds the step in ms.
    virtual void onTickFunc(TEngineObject* obj, TEngineObject* data);

protected:
    // What the kind does when it starts, before its wait.
    virtual void Action() {}
    std::span<const char* const> CopiedValues() const override;
    // Adds the kind's own parameters (called by Create and CreateEmpty).
    virtual void MakeParams() {}
    void SetTime(float seconds);
    // The "time" of a new task of the kind, and of one taken from its pool.
    float defaultTime_ = 0.3f;

private:
    void MakeChildren();
    void BindTick();
    // The child "onTick" as an event (a missing one is Get's fatal report).
    TGameEvent* Tick();

    TChildCache<TGameEvent> onTick_;
    TChildCache<TGameObjectSubParam> timeLeft_;
    TChildCache<TGameObjectSubParam> time_;
};

// The task kinds. Each declares its parameters (MakeParams), the values its
// copy takes over and its action.
#define ZORV_TASK_KIND(cls)                                                                        \
    class cls : public TTaskwait {                                                                 \
        ZORV_ENGINE_CLASS(cls)                                                                     \
    public:                                                                                        \
        cls() = default;                                                                           \
        cls(const std::string& name, TBaseGameObject* parent);                                     \
                                                                                                   \
    protected:                                                                                     \
        void Action() override;                                                                    \
        void MakeParams() override;                                                                \
        std::span<const char* const> CopiedValues() const override;                                \
    };

// MoveToObject to the render unit of "objId", when set.
ZORV_TASK_KIND(TTaskstepToGameObj)
// MoveToPoint ("x", "y", "z") without an end direction; waits 0.2 s.
ZORV_TASK_KIND(TTaskstepToPoint)
// "rocketTarget" := "objId" and "onShipBeginShot" fires with it, when set.
ZORV_TASK_KIND(TTaskstartShooting)
// "onShipEndShot" fires.
ZORV_TASK_KIND(TTaskendShooting)
// The steering stops.
ZORV_TASK_KIND(TTaskstop)
// MoveToObject to the AI's "defCurObj", when set.
ZORV_TASK_KIND(TTaskoneStepToDefAiObj)
ZORV_TASK_KIND(TTaskoneStepAttackToDefAiObj)
// DoFollowToObject of the AI's "defCurObj", when set.
ZORV_TASK_KIND(TTaskoneStepFollowToDefAiObj)
// With "defCurObj" set: a start-shooting task and then an end-shooting task
// run next.
ZORV_TASK_KIND(TTaskoneShotToDefAiObj)
// As TTaskstartShooting with the AI's "defCurObj".
ZORV_TASK_KIND(TTaskstartShotToDefAiObj)
// The AI event named "eventId" fires.
ZORV_TASK_KIND(TTaskaiEvent)
// The AI's "defCurObj" := the target of its link named "aiObjString".
ZORV_TASK_KIND(TTaskrelinkDefaultAiObject)
// Copies the sequence "sequenceId" behind itself.
ZORV_TASK_KIND(TTaskuseSequence)
// Sends the message "messageId" to at most two allies within the AI's
// "messRadius".
ZORV_TASK_KIND(TTasksendMessage)
// The sending of TTasksendMessage: the AI event `message` of at most two
// allied AI ships within the sender model's "messRadius" fires with the
// sender as "eventObj" and the model's "defCurObj" as "eventData".
void SendAiMessage(TBaseGameObject* sender, const std::string& message);
// The AI's child "paramId" takes the text "value".
ZORV_TASK_KIND(TTasksetAiParam)
// Teleports to the helper "helperId" of the location "locationId" of the
// player's current subsystem.
ZORV_TASK_KIND(TTaskteleportToHelper)
// Player-ship physics, NPC physics, and the engine at its maximum.
ZORV_TASK_KIND(TTaskSetPShipPhType)
ZORV_TASK_KIND(TTaskSetNPCPhType)
ZORV_TASK_KIND(TTaskSetSpeed)
#undef ZORV_TASK_KIND

void RegisterTaskClasses();
