/*
 * Runs queues of timed tasks for game objects, one task at a time. A queue holds its first, last
 * and running task as reference numbers, and the tasks, which are its children, are linked to each
 * other the same way. StartNext marks the first task as running and starts it: the kind's Action
 * is carried out once, then the tick adds up time until "time" is reached and the task ends.
 * Finish takes the running task off the front, deletes it and starts the next. An action can
 * itself put tasks behind the running one, which is how a shot or a stored sequence unfolds.
 */
#include "game/ge_Tasks.h"

#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/ObjManagersManager.h"
#include "core/Routines.h"
#include "core/SpecialLists.h"
#include "core/Statistics.h"
#include "game/ge_Handlers.h"
#include "game/ge_Helpers.h"
#include "game/ge_Player.h"
#include "game/ge_Registries.h"
#include "game/ge_SceneObject.h"
#include "game/ge_Weapons.h"
#include "physics/PE_BaseAIUnit.h"
#include "physics/PE_NPCPhysic.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Helpers.h"

ZORV_DEFINE_CLASS(TGameObjTaskManager, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameObjTask, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TTaskwait, TGameObjTask)
ZORV_DEFINE_CLASS(TTaskstepToGameObj, TTaskwait)
ZORV_DEFINE_CLASS(TTaskstepToPoint, TTaskwait)
ZORV_DEFINE_CLASS(TTaskstartShooting, TTaskwait)
ZORV_DEFINE_CLASS(TTaskendShooting, TTaskwait)
ZORV_DEFINE_CLASS(TTaskstop, TTaskwait)
ZORV_DEFINE_CLASS(TTaskoneStepToDefAiObj, TTaskwait)
ZORV_DEFINE_CLASS(TTaskoneStepAttackToDefAiObj, TTaskwait)
ZORV_DEFINE_CLASS(TTaskoneStepFollowToDefAiObj, TTaskwait)
ZORV_DEFINE_CLASS(TTaskoneShotToDefAiObj, TTaskwait)
ZORV_DEFINE_CLASS(TTaskstartShotToDefAiObj, TTaskwait)
ZORV_DEFINE_CLASS(TTaskaiEvent, TTaskwait)
ZORV_DEFINE_CLASS(TTaskrelinkDefaultAiObject, TTaskwait)
ZORV_DEFINE_CLASS(TTaskuseSequence, TTaskwait)
ZORV_DEFINE_CLASS(TTasksendMessage, TTaskwait)
ZORV_DEFINE_CLASS(TTasksetAiParam, TTaskwait)
ZORV_DEFINE_CLASS(TTaskteleportToHelper, TTaskwait)
ZORV_DEFINE_CLASS(TTaskSetPShipPhType, TTaskwait)
ZORV_DEFINE_CLASS(TTaskSetNPCPhType, TTaskwait)
ZORV_DEFINE_CLASS(TTaskSetSpeed, TTaskwait)

void RegisterTaskClasses() {
    TClassManager& m = ClassManager();
    // A new kind needs an entry here besides its ZORV_DEFINE_CLASS. The list keeps a base class
    // ahead of the classes derived from it.
    for (const TClassInfo* c : {
             &TGameObjTaskManager::StaticClass(),
             &TGameObjTask::StaticClass(),
             &TTaskwait::StaticClass(),
             &TTaskstepToGameObj::StaticClass(),
             &TTaskstepToPoint::StaticClass(),
             &TTaskstartShooting::StaticClass(),
             &TTaskendShooting::StaticClass(),
             &TTaskstop::StaticClass(),
             &TTaskoneStepToDefAiObj::StaticClass(),
             &TTaskoneStepAttackToDefAiObj::StaticClass(),
             &TTaskoneStepFollowToDefAiObj::StaticClass(),
             &TTaskoneShotToDefAiObj::StaticClass(),
             &TTaskstartShotToDefAiObj::StaticClass(),
             &TTaskaiEvent::StaticClass(),
             &TTaskrelinkDefaultAiObject::StaticClass(),
             &TTaskuseSequence::StaticClass(),
             &TTasksendMessage::StaticClass(),
             &TTasksetAiParam::StaticClass(),
             &TTaskteleportToHelper::StaticClass(),
             &TTaskSetPShipPhType::StaticClass(),
             &TTaskSetNPCPhType::StaticClass(),
             &TTaskSetSpeed::StaticClass(),
         })
        m.RegisterClass(*c);
}

namespace {
[[maybe_unused]] const bool registered = (RegisterTaskClasses(), true);

// Turns a stored number back into an object. The result is null for 0, for a number that no longer
// names an object, for an object of another class and for one already deleted, so a stale link
// reads as no link instead of reaching a recycled task.
template <class T> T* Live(uint32_t ref) {
    auto* t = ref ? KeptCast<T>(ObjectRegistry::Find(ref)) : nullptr;
    return t && !t->Deleted() ? t : nullptr;
}

// The counterpart of Live: null becomes 0, which Live reads as no object.
uint32_t RefOf(const TEngineObject* obj) {
    return obj ? obj->Ref() : 0;
}

// A method parameter bound to `fn` of the object `self` is now: a number
// that no longer names it calls nothing. The method is part of the bound
// call's type, so the call holds only the number and is kept in the
// parameter's own room, with no block of the heap taken and given back each
// time a pooled task is bound again.
template <auto fn, class T> void BindMethodTo(TGameObjectMethodParam* m, T* self) {
    if (!m) return;
    const uint32_t ref = self->Ref();
    m->setValue([ref] {
        if (T* t = Live<T>(ref)) (t->*fn)();
    });
}
template <auto fn, class T> void BindMethod(TBaseGameObject* node, const char* name, T* self) {
    BindMethodTo<fn>(FindChild<TGameObjectMethodParam>(node, name), self);
}

BaseAIUnitClass* PhysicsOf(TBaseGameObject* obj) {
    return obj ? KeptCast<BaseAIUnitClass>(LinkedObject(obj, "ph")) : nullptr;
}

TNPCPhysicComponent* NpcOf(TBaseGameObject* obj) {
    // Stays null when the object or its "ph" is missing, or when the unit gives no component, so
    // callers need to test the result alone.
    TNPCPhysicComponent* npc = nullptr;
    if (BaseAIUnitClass* bpu = PhysicsOf(obj)) bpu->GetNPCComponent(npc);
    return npc;
}

// The object's AI model, its child "ai" (a missing one is the tree's fatal
// report).
TBaseGameObject* AiOf(TBaseGameObject* obj) {
    if (!obj) throw EEngineFault("the task has no object");
    return obj->Get("ai");
}

TEngineObject* DefCurObj(TBaseGameObject* obj) {
    return LinkedObject(AiOf(obj), "defCurObj");
}

void FireWith(TGameEvent* ev, TEngineObject* obj, TEngineObject* data) {
    // The object and the data are put in place before Event, because the handlers read them while
    // it runs. The earlier "eventObj" is not put back here.
    Child<TGameObjectFreeLink>(ev, "eventObj")->setValue(obj);
    ev->SetEventData(data);
    ev->Event();
}

TGameEvent* EventOf(TBaseGameObject* obj, const char* name) {
    // The object must not be null; both callers check it first.
    return Child<TGameEvent>(obj->Get("events"), name);
}

// The object aims its rockets at the target and starts its primary weapons.
void StartShooting(TBaseGameObject* obj, TEngineObject* target) {
    if (!obj || !target) return;
    Child<TGameObjectFreeLink>(obj, "rocketTarget")->setValue(target);
    FireWith(EventOf(obj, "onShipBeginShot"), obj, target);
}

void MoveTo(TBaseGameObject* obj, TEngineObject* target) {
    // A missing target gives no order, and whatever the object was doing goes on. A missing object
    // ends the same way, since NpcOf then gives null.
    if (!target) return;
    if (TNPCPhysicComponent* npc = NpcOf(obj)) npc->MoveToObject(UnitOf(target), nullptr);
}

// The values the kinds without parameters of their own take over.
constexpr const char* kTimes[] = {"time", "timeLeft"};

// "gameTaskCounter", which every task taken from its pool and every one
// going back counts in.
TStatisticCounter* TaskCounter() {
    // One cache serves all tasks, so the counter need not be looked up by name each time a task is
    // taken or returned.
    static TChildCache<TStatisticCounter> counter;
    return Statistics().Counter("gameTaskCounter", counter);
}

// Copies the value of one child into the child of the same name.
void CopyValue(TBaseGameObject* from, TBaseGameObject* to, const char* name) {
    TBaseGameObject* src = from->Get(name);
    TBaseGameObject* dst = to->Get(name);
    // A free link is copied by its target: the copy points at the same object. Other values know
    // how to copy themselves.
    if (auto* link = KeptCast<TGameObjectFreeLink>(src)) {
        Child<TGameObjectFreeLink>(to, name)->setValue(link->getValue());
        return;
    }
    src->CopyTo(dst);
}

// Where a ship at the object's position would be reached by its messages.
bool IsRecipient(TBaseGameObject* sender, TBaseRenderUnit* senderUnit, float radius,
                 TBaseGameObject* faction, TBaseGameObject* o) {
    auto* scene = KeptCast<TBaseGameSceneObject>(o);
    if (!scene || o == sender || !scene->GetBRU()) return false;
    auto* kind = FindChild<TGameObjectIntParam>(o, "SOClass");
    // Together with the checks around it, this keeps scene objects of class 2, other than the
    // sender, that have a render unit and a named AI model.
    if (!kind || kind->Value() != 2) return false;
    // The radius itself is still in reach: with a radius of 300, a range of 300 passes and 301
    // does not.
    if (float(GetHexRange(senderUnit, scene->GetBRU())) > radius) return false;
    // The attitude has to be above 50; exactly 50 is turned away.
    if (FactionAttitude(faction, o) <= 50) return false;
    auto* model = o->Find("ai_model");
    return model && !model->stringValue().empty();
}
} // namespace

// --- TGameObjTaskManager -----------------------------------------------------

TGameObjTaskManager::TGameObjTaskManager(const std::string& name, TBaseGameObject* parent) {
    TGameObjTaskManager::Create(name, parent);
}

void TGameObjTaskManager::MakeChildren() {
    GameChild<TGameObjectStringParam>(this, "curTask");
    GameChild<TGameObjectMethodParam>(this, "flush");
    GameChild<TGameObjectIntParam>(this, "newUid");
    GameChild<TGameObjectMethodParam>(this, "StopCurTask");
    // Comes after the children are made, since the method parameters are found by name.
    BindMethods();
}

void TGameObjTaskManager::BindMethods() {
    // The bound calls hold the queue's reference number, not its address, so Init has to bind them
    // again when the queue is handed out.
    BindMethod<&TGameObjTaskManager::Flush>(this, "flush", this);
    BindMethod<&TGameObjTaskManager::StopCurTask>(this, "StopCurTask", this);
}

void TGameObjTaskManager::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    MakeChildren();
}

void TGameObjTaskManager::CreateEmpty() {
    TBaseGameObjectList::CreateEmpty();
    MakeChildren();
}

void TGameObjTaskManager::Init(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Init(name, parent);
    // A pooled queue still has the numbers of its last use; 0 makes it empty before tasks are
    // added.
    running_ = first_ = last_ = 0;
    Child(this, "curTask", curTask_)->setValue("");
    Child(this, "newUid", newUid_)->setValue(0);
    BindMethods();
}

int TGameObjTaskManager::Execute(lua_State*) {
    StartNext();
    return 0;
}

TGameObjTask* TGameObjTaskManager::Running() const {
    return Live<TGameObjTask>(running_);
}
TGameObjTask* TGameObjTaskManager::First() const {
    return Live<TGameObjTask>(first_);
}
TGameObjTask* TGameObjTaskManager::Last() const {
    return Live<TGameObjTask>(last_);
}
void TGameObjTaskManager::SetRunning(TGameObjTask* task) {
    // The number is what the code follows, and "curTask" shows the same task by name. Setting both
    // here keeps them in step; null clears both.
    running_ = RefOf(task);
    static const std::string none;
    Child(this, "curTask", curTask_)->setValue(task ? task->Name() : none);
}
void TGameObjTaskManager::SetFirst(TGameObjTask* task) {
    first_ = RefOf(task);
}
void TGameObjTaskManager::SetLast(TGameObjTask* task) {
    last_ = RefOf(task);
}
void TGameObjTaskManager::RaiseNewUid() {
    // Counts the tasks that are created in this queue or handed out to it; Init sets it back to 0.
    Child(this, "newUid", newUid_)->Inc();
}

void TGameObjTaskManager::StartNext() {
    // A busy queue is left alone, so this may be called at any time without disturbing the running
    // task.
    if (Running()) return;
    TGameObjTask* first = First();
    if (!first) {
        // Nothing runs and nothing waits here, so Flush deletes no task; it clears what is left of
        // the last number and the name in "curTask".
        Flush();
        return;
    }
    // Marked before Start, so that an action which calls StartNext again finds the queue busy and
    // does not start the same task twice.
    SetRunning(first);
    try {
        first->Start();
    } catch (const EEngineFault&) {
        // The lookup that failed has made its fatal report.
    }
}

void TGameObjTaskManager::Flush() {
    // The queue is emptied before the first deletion, so code reached from a task's Delete finds
    // no first, last or running task here.
    first_ = last_ = 0;
    TGameObjTask* task = Running();
    SetRunning(nullptr);
    while (task) {
        // Read before the delete, because afterwards the task may be gone or back in its pool. The
        // walk goes from the running task to the end of the chain.
        TGameObjTask* next = task->Next();
        task->Delete();
        task = next;
    }
}

void TGameObjTaskManager::StopCurTask() {
    // Finish goes on to the next task, so this skips one task, while Flush drops the running one
    // and those behind it.
    if (TGameObjTask* task = Running()) task->Finish();
}

// --- TGameObjTask ------------------------------------------------------------

TGameObjTask::TGameObjTask(const std::string& name, TBaseGameObject* parent) {
    TGameObjTask::Create(name, parent);
}

void TGameObjTask::MakeChildren() {
    GameChild<TGameObjectFreeLink>(this, "selfObj");
    GameChild<TGameObjectMethodParam>(this, "isFirst");
    GameChild<TGameObjectMethodParam>(this, "isLast");
    BindMethods();
}

void TGameObjTask::BindMethods() {
    // "isFirst" puts the task behind the first one, not in front of it, because the first is
    // normally the one running. The task becomes first only in an empty queue.
    BindMethodTo<&TGameObjTask::InsertAfterFirst>(isFirst_.Find(this, "isFirst"), this);
    BindMethodTo<&TGameObjTask::Append>(isLast_.Find(this, "isLast"), this);
}

void TGameObjTask::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    // A new task belongs to no chain until InsertAfterFirst or Append links it; being a child of
    // the queue does not make it run.
    next_ = prev_ = 0;
    MakeChildren();
    if (TGameObjTaskManager* q = Queue()) q->RaiseNewUid();
}

void TGameObjTask::CreateEmpty() {
    TBaseGameObjectList::CreateEmpty();
    MakeChildren();
}

void TGameObjTask::Init(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Init(name, parent);
    next_ = prev_ = 0;
    BindMethods();
    // Matched by the Dec in Delete. A task made directly, without a pool, is counted in neither
    // place.
    TaskCounter()->Inc();
    if (TGameObjTaskManager* q = Queue()) q->RaiseNewUid();
}

void TGameObjTask::Delete() {
    // A second Delete of a recycled task would count it out twice and move it again.
    if (Deleted()) return;
    if (!PoolSlot()) {
        TBaseGameObjectList::Delete();
        return;
    }
    TaskCounter()->Dec();
    MoveToDeleted();
}

void TGameObjTask::CopyTo(TBaseGameObject* dest) {
    if (!dest) throw EEngineFault("TGameObjTask.CopyTo: no destination for " + GetDebugPath());
    // The list comes from the kind of this task, and the destination must have children of the
    // same names. "selfObj" is in none of the lists here, so whoever copies a task sets it
    // separately.
    for (const char* name : CopiedValues())
        CopyValue(this, dest, name);
}

TGameObjTaskManager* TGameObjTask::Queue() const {
    // Null when the parent is no task queue; then the task can be neither inserted nor appended,
    // and Finish merely deletes it.
    return KeptCast<TGameObjTaskManager>(Parent());
}
TGameObjTask* TGameObjTask::Next() const {
    return Live<TGameObjTask>(next_);
}
TGameObjTask* TGameObjTask::Prev() const {
    return Live<TGameObjTask>(prev_);
}
void TGameObjTask::SetNext(TGameObjTask* task) {
    next_ = RefOf(task);
}
void TGameObjTask::SetPrev(TGameObjTask* task) {
    prev_ = RefOf(task);
}

TGameObjectFreeLink* TGameObjTask::SelfObjLink() {
    return Child(this, "selfObj", selfObj_);
}

TBaseGameObject* TGameObjTask::SelfObj() {
    return KeptCast<TBaseGameObject>(SelfObjLink()->getValue());
}

// Links the task right behind the first. With A, B in the queue, adding X gives A, X, B, and
// adding Y then gives A, Y, X, B: tasks added in turn run in reverse order, so callers add the one
// to run last first.
void TGameObjTask::InsertAfterFirst() {
    TGameObjTaskManager* q = Queue();
    if (!q)
        throw EEngineFault("TGameObjTask.InsertAfterFirst: " + GetDebugPath() + " has no queue");
    TGameObjTask* first = q->First();
    if (!first) {
        next_ = prev_ = 0;
        q->SetFirst(this);
        q->SetLast(this);
        return;
    }
    // Null when the first task stands alone; the new task then becomes the last as well.
    TGameObjTask* after = first->Next();
    SetPrev(first);
    SetNext(after);
    first->SetNext(this);
    if (after)
        after->SetPrev(this);
    else
        q->SetLast(this);
}

// Links the task at the end: A, B becomes A, B, C. Like InsertAfterFirst, this does not start
// anything; an idle queue waits for StartNext.
void TGameObjTask::Append() {
    TGameObjTaskManager* q = Queue();
    if (!q) throw EEngineFault("TGameObjTask.Append: " + GetDebugPath() + " has no queue");
    TGameObjTask* last = q->Last();
    // Set in both cases, as a task being moved to the end may still hold an old link.
    next_ = 0;
    if (!last) {
        prev_ = 0;
        q->SetFirst(this);
        q->SetLast(this);
        return;
    }
    last->SetNext(this);
    SetPrev(last);
    q->SetLast(this);
}

// Takes for granted that this task is the first of its queue, as the running one is: the task
// after it becomes the new first.
void TGameObjTask::Finish() {
    TGameObjTaskManager* q = Queue();
    if (!q) {
        Delete();
        return;
    }
    // Without this, StartNext at the end would find a task running and return at once.
    q->SetRunning(nullptr);
    TGameObjTask* next = Next();
    q->SetFirst(next);
    if (next) next->SetPrev(nullptr);
    // True when this was the sole task left. First and last are then both empty, and StartNext
    // ends in Flush.
    if (q->Last() == this) q->SetLast(nullptr);
    // Follows the unlinking, since the neighbours are read from this task. After it the task may
    // no longer exist, so the last step uses the local queue pointer alone.
    Delete();
    q->StartNext();
}

// --- TTaskwait ---------------------------------------------------------------

TTaskwait::TTaskwait(const std::string& name, TBaseGameObject* parent) {
    TTaskwait::Create(name, parent);
}

void TTaskwait::MakeChildren() {
    GameChild<TonTick>(this, "onTick");
    GameChild<TGameObjectSubParam>(this, "time");
    GameChild<TGameObjectSubParam>(this, "timeLeft");
    // Adds the children of the actual kind, and may change defaultTime_, so it has to run before
    // SetTime. Each kind calls Create from its own constructor because in a base constructor this
    // call would not yet reach the kind's version.
    MakeParams();
    SetTime(defaultTime_);
    BindTick();
}

void TTaskwait::BindTick() {
    TGameEvent* tick = Tick();
    BindHandler(tick, this, &TTaskwait::onTickFunc);
    TGameObjTaskManager* q = Queue();
    // The event's own lookup of its link gives what the tree's would; the
    // tree's makes the fatal report of a missing one.
    TGameObjectFreeLink* link = tick->EventObjLink();
    if (!link) link = Child<TGameObjectFreeLink>(tick, "eventObj");
    // The tick's object is the owner of the queue, not the task or the queue. Without a queue the
    // link is cleared.
    link->setValue(q ? q->Parent() : nullptr);
}

void TTaskwait::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjTask::Create(name, parent);
    MakeChildren();
}

void TTaskwait::CreateEmpty() {
    TGameObjTask::CreateEmpty();
    MakeChildren();
}

void TTaskwait::Init(const std::string& name, TBaseGameObject* parent) {
    TGameObjTask::Init(name, parent);
    // A reused task still has the time of its last run; left as it was, the wait would end too
    // early.
    Child(this, "timeLeft", timeLeft_)->setValue(0);
    // Drops a time set by a copy during the last use. The default itself was settled when the
    // children were made and stays with the task.
    SetTime(defaultTime_);
    BindTick();
}

void TTaskwait::Delete() {
    if (Deleted()) return;
    // The children of a pooled task live on, so its tick must be off before it goes back, or it
    // would keep counting there.
    Tick()->Deactivate();
    TGameObjTask::Delete();
}

void TTaskwait::SetTime(float seconds) {
    Child(this, "time", time_)->setValue(seconds);
}

TGameEvent* TTaskwait::Tick() {
    return Child(this, "onTick", onTick_);
}

std::span<const char* const> TTaskwait::CopiedValues() const {
    return kTimes;
}

// A kind that copies its times alone into a task of its kind finds them on
// both sides through the caches the tasks keep of them, which give the
// children that the lookups by name give; a child of another class is left
// to those lookups.
void TTaskwait::CopyTo(TBaseGameObject* dest) {
    auto* to = KeptCast<TTaskwait>(dest);
    // Compares the address of the list, not its text. Plain kinds return kTimes itself; a kind
    // with a list of its own takes the general copy by name, even when that list includes "time".
    if (!to || CopiedValues().data() != std::data(kTimes)) {
        TGameObjTask::CopyTo(dest);
        return;
    }
    auto copy = [&](TChildCache<TGameObjectSubParam> TTaskwait::*cache, const char* name) {
        TGameObjectSubParam* src = (this->*cache).Find(this, name);
        // The destination is looked up only when the source was found; if either is missing, the
        // copy falls back on the lookup by name.
        TGameObjectSubParam* dst = src ? (to->*cache).Find(to, name) : nullptr;
        if (src && dst)
            src->CopyTo(dst);
        else
            CopyValue(this, to, name);
    };
    copy(&TTaskwait::time_, kTimes[0]);
    copy(&TTaskwait::timeLeft_, kTimes[1]);
}

void TTaskwait::Start() {
    // Taken before the action, because afterwards this same memory may hold a task under another
    // number.
    const uint32_t ref = Ref();
    Action();
    // An action that deleted this task (an event whose script flushed the
    // queue) leaves nothing to wait for: its tick stays off, or the deleted
    // task would go on ticking in its pool and, handed out again, end
    // whichever task runs then. Handed out again within the action, it is
    // another task, which waits only from its own start.
    if (Deleted() || Ref() != ref) return;
    // The action may have ended the game's run of this queue (a fatal
    // lookup): the wait starts all the same, as the queue expects.
    Tick()->Activate();
}

void TTaskwait::onTickFunc(TEngineObject*, TEngineObject* data) {
    auto* left = Child(this, "timeLeft", timeLeft_);
    // Despite its name, "timeLeft" counts up from 0. With "time" at 0.2 and ticks of 0.15 seconds,
    // the first tick leaves 0.15 and the task waits on; the second gives 0.3 and ends it. The
    // extra 0.1 is not passed on to the next task.
    left->setValue(left->Value() + TickSeconds(data));
    if (left->Value() >= Child(this, "time", time_)->Value()) End();
}

// --- The kinds ---------------------------------------------------------------

#define ZORV_TASK_CTOR(cls)                                                                        \
    cls::cls(const std::string& name, TBaseGameObject* parent) {                                   \
        cls::Create(name, parent);                                                                 \
    }
// A kind without parameters of its own: its copy takes over the times.
#define ZORV_TASK_PLAIN(cls)                                                                       \
    ZORV_TASK_CTOR(cls)                                                                            \
    void cls::MakeParams() {}                                                                      \
    std::span<const char* const> cls::CopiedValues() const {                                       \
        return kTimes;                                                                             \
    }
// A kind whose copy takes over its parameters `names` only.
#define ZORV_TASK_PARAMS(cls, ...)                                                                 \
    ZORV_TASK_CTOR(cls)                                                                            \
    std::span<const char* const> cls::CopiedValues() const {                                       \
        static constexpr const char* names[] = {__VA_ARGS__};                                      \
        return names;                                                                              \
    }

// The copy takes over the target but not the times, so a copied task waits for the default time of
// its kind.
ZORV_TASK_PARAMS(TTaskstepToGameObj, "objId")
void TTaskstepToGameObj::MakeParams() {
    GameChild<TGameObjectFreeLink>(this, "objId");
}
void TTaskstepToGameObj::Action() {
    // The order is given once, at the start. The task then waits out its "time", whether or not
    // the object has arrived.
    MoveTo(SelfObj(), Child<TGameObjectFreeLink>(this, "objId")->getValue());
}

// Here "time" is copied as well, so a sequence can set how long each step lasts; "timeLeft" is
// not, and the copy starts from 0.
ZORV_TASK_PARAMS(TTaskstepToPoint, "x", "y", "z", "time")
void TTaskstepToPoint::MakeParams() {
    for (const char* c : {"x", "y", "z"})
        GameChild<TGameObjectSubParam>(this, c);
    // Takes effect through the SetTime that follows MakeParams, and again at each Init.
    defaultTime_ = 0.2f;
}
void TTaskstepToPoint::Action() {
    TNPCPhysicComponent* npc = NpcOf(SelfObj());
    // Without physics no order is given, but the task still runs for its full time.
    if (!npc) return;
    const D3DXVECTOR3 p{Get("x")->singleValue(), Get("y")->singleValue(), Get("z")->singleValue()};
    npc->MoveToPoint(p, nullptr, nullptr);
}

ZORV_TASK_PARAMS(TTaskstartShooting, "objId")
void TTaskstartShooting::MakeParams() {
    GameChild<TGameObjectFreeLink>(this, "objId");
}
void TTaskstartShooting::Action() {
    // Nothing here stops the weapons when the task ends; that takes the "onShipEndShot" event,
    // which TTaskendShooting fires.
    StartShooting(SelfObj(), Child<TGameObjectFreeLink>(this, "objId")->getValue());
}

ZORV_TASK_PLAIN(TTaskendShooting)
void TTaskendShooting::Action() {
    if (TBaseGameObject* obj = SelfObj()) EventOf(obj, "onShipEndShot")->Event();
}

ZORV_TASK_PLAIN(TTaskstop)
void TTaskstop::Action() {
    if (TNPCPhysicComponent* npc = NpcOf(SelfObj())) npc->Stop();
}

ZORV_TASK_PLAIN(TTaskoneStepToDefAiObj)
void TTaskoneStepToDefAiObj::Action() {
    // The target is read when the task starts, not when it is queued, so a
    // TTaskrelinkDefaultAiObject ahead of it in the queue decides where the object goes. An empty
    // "defCurObj" gives no order, while a missing object throws.
    MoveTo(SelfObj(), DefCurObj(SelfObj()));
}

ZORV_TASK_PLAIN(TTaskoneStepAttackToDefAiObj)
void TTaskoneStepAttackToDefAiObj::Action() {
    // The order is the same as that of TTaskoneStepToDefAiObj; firing is left to the shooting
    // tasks.
    MoveTo(SelfObj(), DefCurObj(SelfObj()));
}

ZORV_TASK_PLAIN(TTaskoneStepFollowToDefAiObj)
void TTaskoneStepFollowToDefAiObj::Action() {
    TEngineObject* leader = DefCurObj(SelfObj());
    if (!leader) return;
    if (TNPCPhysicComponent* npc = NpcOf(SelfObj()))
        npc->DoFollowToObject(UnitOf(leader), true, nullptr, 2);
}

ZORV_TASK_PLAIN(TTaskoneShotToDefAiObj)
void TTaskoneShotToDefAiObj::Action() {
    TBaseGameObject* obj = SelfObj();
    TEngineObject* target = DefCurObj(obj);
    // With no target neither task is made, so no end of shooting is fired without a start.
    if (!target) return;
    TGameObjTaskManager* q = Queue();
    // Each goes right behind the running task: the start runs next, the end
    // after it.
    auto* end = new TTaskendShooting("es_", q);
    end->MakeNameUnique();
    end->SelfObjLink()->setValue(obj);
    // With this task S running and B behind it, the queue is now S, es, B; adding the start below
    // makes it S, ss, es, B.
    end->InsertAfterFirst();
    auto* start = new TTaskstartShooting("ss_", q);
    start->MakeNameUnique();
    start->SelfObjLink()->setValue(obj);
    // The target is fixed at this moment: a later change of "defCurObj" does not redirect the
    // shot.
    Child<TGameObjectFreeLink>(start, "objId")->setValue(target);
    start->InsertAfterFirst();
}

ZORV_TASK_PLAIN(TTaskstartShotToDefAiObj)
void TTaskstartShotToDefAiObj::Action() {
    StartShooting(SelfObj(), DefCurObj(SelfObj()));
}

ZORV_TASK_PARAMS(TTaskaiEvent, "eventId")
void TTaskaiEvent::MakeParams() {
    GameChild<TGameObjectStringParam>(this, "eventId");
}
void TTaskaiEvent::Action() {
    // The event is a child of the AI model itself, not of "events", and fires with whatever object
    // and data it already has. Its handler may flush this queue, which Start allows for.
    Child<TGameEvent>(AiOf(SelfObj()), Get("eventId")->stringValue())->Event();
}

ZORV_TASK_PARAMS(TTaskrelinkDefaultAiObject, "aiObjString")
void TTaskrelinkDefaultAiObject::MakeParams() {
    GameChild<TGameObjectStringParam>(this, "aiObjString");
}
void TTaskrelinkDefaultAiObject::Action() {
    TBaseGameObject* ai = AiOf(SelfObj());
    // "aiObjString" names another link of the same AI model. Its target is copied into
    // "defCurObj", so the tasks that read it afterwards turn to that object.
    TEngineObject* target = LinkedObject(ai, Get("aiObjString")->stringValue().c_str());
    Child<TGameObjectFreeLink>(ai, "defCurObj")->setValue(target);
}

ZORV_TASK_PARAMS(TTaskuseSequence, "sequenceId")
void TTaskuseSequence::MakeParams() {
    GameChild<TGameObjectStringParam>(this, "sequenceId");
}
void TTaskuseSequence::Action() {
    const std::string id = Get("sequenceId")->stringValue();
    TBaseGameObject* sequences = RootList("sequences");
    if (!sequences) throw EEngineFault("TTaskuseSequence: no sequences");
    // An unknown name is a fatal lookup, while a child that is no task queue, or one with no
    // tasks, is reported below and skipped.
    TBaseGameObject* list = sequences->Get(id);
    auto* seq = KeptCast<TGameObjTaskManager>(list);
    auto context = [&](TBaseGameObject* s) {
        return "seq_" + Name() + "_" + (s ? std::string(s->ClassName()) : std::string()) + "_" +
               (s ? s->Name() : std::string()) + "_" + id + "_";
    };
    // The walk goes from the last template back to the first, because each copy lands right behind
    // the running task. For a sequence a, b, c and a queue R, X the steps are R, c, X, then R, b,
    // c, X, then R, a, b, c, X. The templates stay in their own queue.
    TGameObjTask* s = seq ? seq->Last() : nullptr;
    if (!s) {
        // Nothing to copy: the sequence is empty (or no task list at all).
        ReportError(context(nullptr), "mhl");
        return;
    }
    TGameObjTaskManager* q = Queue();
    // The copies act on the object of this task; the templates' own "selfObj" is not copied.
    TEngineObject* self = SelfObjLink()->getValue();
    // The text naming a failed copy is made only when one fails: nothing in
    // a copy renames the template or this task.
    for (; s; s = s->Prev()) {
        try {
            const TClassInfo& cls = s->ClassType();
            TBaseGameObject* t = nullptr;
            // A kind with a pool gets a recycled task; one without is created anew. Both ways give
            // it the name "seq_", which MakeNameUnique then changes where needed.
            if (TDynamicObjManager* pool = ObjManagers()->StandardManager(cls)) {
                t = pool->getObject();
                try {
                    t->Init("seq_", q);
                } catch (...) {
                    // Init failed, so the object goes back to its pool before the error travels on
                    // to the report below.
                    t->Free();
                    throw;
                }
            } else {
                t = CreateGameObject(cls, "seq_", q);
            }
            auto* task = KeptCast<TGameObjTask>(t);
            if (!task) throw EEngineFault(context(s));
            task->MakeNameUnique();
            // Has to follow Init, which resets the times and would wipe out the copied values.
            s->CopyTo(task);
            task->SelfObjLink()->setValue(self);
            // Linked last, so that a copy which fails in an earlier step never becomes part of the
            // queue.
            task->InsertAfterFirst();
        } catch (...) {
            ReportError(context(s), "mhl");
            // The rest is given up, but copies already linked stay: if b fails in a, b, c, then c
            // still runs.
            return;
        }
    }
}

ZORV_TASK_PARAMS(TTasksendMessage, "messageId", "objId")
void TTasksendMessage::MakeParams() {
    GameChild<TGameObjectStringParam>(this, "messageId");
    GameChild<TGameObjectFreeLink>(this, "objId");
}
void TTasksendMessage::Action() {
    SendAiMessage(SelfObj(), Get("messageId")->stringValue());
}

void SendAiMessage(TBaseGameObject* sender, const std::string& message) {
    // Throws for a missing sender, so the code below can rely on having one.
    TBaseGameObject* ai = AiOf(sender);
    auto* scene = KeptCast<TBaseGameSceneObject>(sender);
    TBaseRenderUnit* unit = scene ? scene->GetBRU() : nullptr;
    TBaseGameObject* objects = RootList("obj");
    const std::vector<TBaseGameObject*>* list = objects ? objects->ChildList() : nullptr;
    // A sender without a render unit has no place to measure from, and without the "obj" list
    // there is nobody to reach; the message is dropped quietly.
    if (!unit || !list) return;
    const float radius = ai->Get("messRadius")->singleValue();
    auto* faction = KeptCast<TBaseGameObject>(LinkedObject(sender, "fraction"));
    TEngineObject* about = LinkedObject(ai, "defCurObj");
    // At most two objects get the message, the first two in list order that qualify and not the
    // two nearest.
    int served = 0;
    // A handler may change the list: every entry is read when its turn comes.
    for (size_t i = 0; i < list->size() && served < 2; ++i) {
        TBaseGameObject* o = (*list)[i];
        if (!o || !IsRecipient(sender, unit, radius, faction, o)) continue;
        // The receiver's "ai" must have an event named like the message. Its handlers see the
        // sender as "eventObj" and the sender's current target as the data.
        FireWith(Child<TGameEvent>(o->Get("ai"), message), sender, about);
        ++served;
    }
}

ZORV_TASK_PARAMS(TTasksetAiParam, "paramId", "value")
void TTasksetAiParam::MakeParams() {
    GameChild<TGameObjectStringParam>(this, "paramId");
    GameChild<TGameObjectStringParam>(this, "value");
}
void TTasksetAiParam::Action() {
    // The inner lookups read this task's parameters, the outer one the child of the AI model that
    // "paramId" names. The value is handed over as text, whatever kind of child that is.
    AiOf(SelfObj())->Get(Get("paramId")->stringValue())->stringUpdate(Get("value")->stringValue());
}

ZORV_TASK_PARAMS(TTaskteleportToHelper, "helperId", "locationId")
void TTaskteleportToHelper::MakeParams() {
    GameChild<TGameObjectStringParam>(this, "helperId");
    GameChild<TGameObjectStringParam>(this, "locationId");
}
void TTaskteleportToHelper::Action() {
    TBaseGameObject* obj = SelfObj();
    TBaseGameObject* scene = RootList("scene");
    TPlayer* player = Player();
    if (!obj || !scene || !player) throw EEngineFault("TTaskteleportToHelper: no scene");
    // The location is searched for in the subsystem where the player is, even when the task moves
    // another object. A missing step on the way is a fatal lookup.
    TBaseGameObject* location = scene->Get(player->Get("subsystem")->stringValue())
                                    ->Get("locations")
                                    ->Get(Get("locationId")->stringValue());
    TEngineObject* hex = nullptr;
    // "hex" of a location is text that refers to an object, not a link, so it has to be turned
    // into one first; if that fails, nobody is moved.
    if (!ObjectFromRefText(location->Get("hex")->stringValue(), "TTaskteleportToHelper", hex))
        return;
    HelperClass* helper = nullptr;
    if (auto* unit = KeptCast<TBaseRenderUnit>(hex))
        unit->GetUHelper(Get("helperId")->stringValue(), helper);
    // The name and the helper's text become string literals in Lua source, so both go through
    // LuaQuote; a quote mark in a name would otherwise end the literal early.
    LuaMachine()->RunCommand("engine_PhCommand(" + LuaQuote(obj->Name()) + ",\"teleport\",\"\"," +
                             LuaQuote(ObjToStr(helper)) + ")");
}

ZORV_TASK_PLAIN(TTaskSetPShipPhType)
void TTaskSetPShipPhType::Action() {
    // The change outlasts the task: nothing here sets the old type again, so going back takes a
    // TTaskSetNPCPhType.
    if (BaseAIUnitClass* bpu = PhysicsOf(SelfObj())) bpu->SetPShipPhType();
}

ZORV_TASK_PLAIN(TTaskSetNPCPhType)
void TTaskSetNPCPhType::Action() {
    if (BaseAIUnitClass* bpu = PhysicsOf(SelfObj())) bpu->SetNPCPhType();
}

ZORV_TASK_PLAIN(TTaskSetSpeed)
void TTaskSetSpeed::Action() {
    TBaseGameObject* obj = SelfObj();
    if (!obj) return;
    auto* engine = Child<TGameObjectParam>(obj->Get("param"), "p_engine");
    // Raises the current engine value to its maximum: with 30 of 80 it becomes 80. The maximum
    // itself is not changed, and neither is anything restored when the task ends.
    engine->Cur()->setValue(engine->Max()->Value());
}
