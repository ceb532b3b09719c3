// The task queue: linking at the front and the back, one task running at a
// time for its wait, flushing and stopping; sequences copied behind the task
// that uses them with their copy rules; the kinds that act through the
// object's events, its AI model and the scripts; messages to allies.
#include <memory>
#include <string>
#include <vector>

#include "GameTestFixture.h"
#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "core/ObjManagersManager.h"
#include "core/Statistics.h"
#include "game/ge_Handlers.h"
#include "game/ge_Registries.h"
#include "game/ge_SceneObject.h"
#include "game/ge_Tasks.h"
#include "physics/PE_BaseAIUnit.h"
#include "physics/PE_NPCPhysic.h"
#include "physics/PE_PhConfig.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Engine.h"
#include "render/RE_GameOps.h"
#include "render/RE_Helpers.h"
#include "render/RE_Math.h"
#include "render/RE_ShipsOps.h"

namespace {

// A ship as the tasks see it: its queue "tasks", an AI model "ai" with a
// default object, a message radius and a few events, the shooting events,
// "rocketTarget", a faction, "ai_model" and the engine gauge.
class Ship : public TBaseGameSceneObject {
public:
    // The nodes hang themselves into the tree through their parent argument, so the bare new
    // expressions are enough. The tasks look these children up by name, so a name changed here has
    // to change in the tests and scripts that use it.
    Ship(const std::string& name, TBaseGameObject* parent) : TBaseGameSceneObject(name, parent) {
        auto* events = Get("events");
        // Events of a game object have their native handlers; these do nothing.
        for (const char* e : {"onShipBeginShot", "onShipEndShot"})
            (new TGameEvent(e, events))->SetHandler([](TEngineObject*, TEngineObject*) {});
        new TGameObjTaskManager("tasks", this);
        new TFractionLink("fraction", this);
        auto* ai = new TGameEventList("ai", this);
        new TGameObjectFreeLink("defCurObj", ai);
        (new TGameObjectSubParam("messRadius", ai))->setValue(2000);
        new TGameObjectFreeLink("curEnemy", ai);
        // Starts at 20 so that a test can see the parameter task write another value over it.
        new TGameObjectIntParam("minManeurAngle", ai, 20);
        for (const char* e : {"help", "onAttack"})
            (new TGameEvent(e, ai))->SetHandler([](TEngineObject*, TEngineObject*) {});
        // A text that is not empty marks the ship as having an AI model; the message test clears
        // it to get a ship that is passed over.
        new TGameObjectStringParam("ai_model", this, "fighter");
        new TGameObjectFreeLink("rocketTarget", this);
        auto* param = new TBaseGameObjectList("param", this);
        new TGameObjectParam("p_engine", param);
        Child<TGameObjectIntParam>(this, "SOClass")->setValue(2);
    }
    TGameObjTaskManager* Tasks() { return Child<TGameObjTaskManager>(this, "tasks"); }
    TBaseGameObject* Ai() { return Get("ai"); }
    // Placed at x with a helper of radius 0 as its render unit.
    void Place(float x) {
        HelperClass* unit = Engine()->AddHelper(Name() + "Hex", D3DXVECTOR3(x, 0, 0));
        // With no extent of its own, the helper leaves the distance between two ships as the plain
        // difference of their x values.
        unit->Radius = 0;
        SetBRUHex(unit);
    }
};

// Each test gets a fresh ship at "obj.ship", which is the path the scripts below use. Tasks made
// by the helpers are children of the queue at once, but take their place in its order only through
// Append or InsertAfterFirst.
class TaskTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        ship = new Ship("ship", Node("obj"));
    }
    // A task of the kind under the queue, acting for the ship.
    template <class T> T* Task(const std::string& name, TGameObjTaskManager* q = nullptr) {
        T* t = new T(name, q ? q : ship->Tasks());
        // The link tells the task whom to act for. Tasks that a script creates do not pass through
        // here, so tests that need the link on them set it by hand.
        t->SelfObjLink()->setValue(ship);
        return t;
    }
    TTaskwait* Wait(const std::string& name, float seconds, TGameObjTaskManager* q = nullptr) {
        TTaskwait* t = Task<TTaskwait>(name, q);
        Child<TGameObjectSubParam>(t, "time")->setValue(seconds);
        return t;
    }
    // Looks the node up on each call instead of keeping a pointer, so it still works after a test
    // has replaced "curTask". An empty string means that nothing runs.
    std::string Cur() { return ship->Tasks()->Get("curTask")->stringValue(); }
    // Ticks of 125 ms until the running task changes; the ticks it took.
    int TicksToNext(int limit = 100) {
        // The change is seen by name only, so two neighbouring tasks need different names. The end
        // of the queue counts as a change too, to the empty name. The default limit of 100 ticks
        // covers 12.5 s, and -1 means that the task outlasted it.
        const std::string was = Cur();
        for (int n = 1; n <= limit; ++n) {
            Tick(1, 125);
            if (Cur() != was) return n;
        }
        return -1;
    }
    // The names of the queue from its first task on.
    std::vector<std::string> Queue() {
        std::vector<std::string> out;
        // The cap of 20 ends the walk if a wrong link ever closes the list into a ring.
        for (TGameObjTask* t = ship->Tasks()->First(); t && out.size() < 20; t = t->Next())
            out.push_back(t->Name());
        return out;
    }
    Ship* ship = nullptr;
};

} // namespace

// Covers both ways of linking and the whole life of a queue: filled, idle, started, run dry and
// emptied of its children.
TEST_F(TaskTest, TasksRunOneAtATimeInLinkOrderEachForItsWait) {
    Wait("b", 0.25f)->Append();
    Wait("c", 0.5f)->Append();
    Wait("a", 0.125f)->InsertAfterFirst(); // behind the first: b a c
    // Goes directly behind "b" and pushes "a" back, so the later insertion runs earlier: b, first,
    // a, c.
    Wait("first", 0.125f)->InsertAfterFirst();
    EXPECT_EQ(Queue(), (std::vector<std::string>{"b", "first", "a", "c"}));
    EXPECT_EQ(ship->Tasks()->Last()->Name(), "c");
    EXPECT_EQ(Cur(), "");
    Tick(2, 125);
    EXPECT_EQ(Cur(), "") << "nothing runs before the queue is started";

    // Executing the queue's own node starts its first task; appending alone does not.
    Run("engine_Execute('obj.ship.tasks')");
    EXPECT_EQ(Cur(), "b");
    // A wait counts from the tick after it started: 0.25 s is two ticks.
    EXPECT_EQ(TicksToNext(), 2);
    EXPECT_EQ(Cur(), "first");
    EXPECT_EQ(TicksToNext(), 1);
    EXPECT_EQ(Cur(), "a");
    EXPECT_EQ(TicksToNext(), 1);
    EXPECT_EQ(Cur(), "c");
    // 0.5 s at 0.125 s a tick gives four ticks, and with no task behind "c" the running name
    // becomes empty.
    EXPECT_EQ(TicksToNext(), 4);
    EXPECT_EQ(Cur(), "");
    EXPECT_EQ(Queue(), std::vector<std::string>{});
    EXPECT_EQ(ship->Tasks()->Running(), nullptr);
    // Finished tasks leave the link order at once but stay children until the deleted ones are
    // cleared away, so the children are counted after further ticks.
    Tick(2, 125);
    EXPECT_EQ(ship->Tasks()->Count(), 4) << "the four methods and values of the queue only";
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(TaskTest, ScriptsQueueThroughTheMethodsAndPooledTasksAreCountedUntilTheyGo) {
    TStatisticCounter* counter = Statistics().Counter("gameTaskCounter");
    // The counter is compared with its value at the start, so tasks counted before this test do
    // not matter.
    const int before = counter->Value();
    const int uid = ship->Tasks()->Get("newUid")->singleValue();
    // "isLast" is the script's way to append a task, and executing the queue after the loop starts
    // "one" with "two" already behind it.
    Run("for _, n in ipairs({'one', 'two'}) do"
        "  engine_AddCashedVar('obj.ship.tasks', n, 'TTaskwait')"
        "  engine_Execute('obj.ship.tasks.' .. n .. '.isLast') end"
        " engine_Execute('obj.ship.tasks')");
    auto* one = dynamic_cast<TTaskwait*>(Node("obj.ship.tasks.one"));
    ASSERT_NE(one, nullptr);
    EXPECT_NE(one->PoolSlot(), nullptr);
    // No time was set, so this is the default wait of the kind.
    EXPECT_FLOAT_EQ(one->Get("time")->singleValue(), 0.3f);
    EXPECT_EQ(counter->Value(), before + 2);
    EXPECT_EQ(ship->Tasks()->Get("newUid")->singleValue(), uid + 2);
    EXPECT_EQ(Cur(), "one");
    EXPECT_EQ(Queue(), (std::vector<std::string>{"one", "two"}));
    // 0.3 s: the third tick of 125 ms.
    EXPECT_EQ(TicksToNext(), 3);
    EXPECT_EQ(Cur(), "two");
    // The count drops when the task is deleted, before the object is back in its pool.
    EXPECT_EQ(counter->Value(), before + 1);
    // The pointer may still be read here, because a deleted task keeps its memory until a later
    // tick hands it to the pool.
    EXPECT_TRUE(one->Deleted());
    EXPECT_EQ(TicksToNext(), 3);
    EXPECT_EQ(counter->Value(), before);
    Tick(1);
    EXPECT_TRUE(one->InPool()) << "back in its pool through the deleted list";

    // A task that the pool hands out again starts over.
    Run("engine_AddCashedVar('obj.ship.tasks', 'again', 'TTaskwait')");
    auto* again = dynamic_cast<TTaskwait*>(Node("obj.ship.tasks.again"));
    ASSERT_NE(again, nullptr);
    // Time left over from an earlier use would shorten the next wait, and an old link would pull a
    // foreign task into the queue.
    EXPECT_FLOAT_EQ(again->Get("timeLeft")->singleValue(), 0.0f);
    EXPECT_EQ(again->Next(), nullptr);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(TaskTest, FlushingDeletesTheRunningTaskAndThoseAfterItAndStoppingEndsOnlyARunningOne) {
    // Nothing runs: stopping does nothing, flushing leaves the queued tasks
    // as children out of the queue.
    TTaskwait* idle = Wait("idle", 1);
    idle->Append();
    Run("engine_Execute('obj.ship.tasks.StopCurTask')");
    EXPECT_FALSE(idle->Deleted());
    EXPECT_EQ(Queue(), std::vector<std::string>{"idle"});
    // Without a running task, flush only drops the links. The same call further down deletes "b"
    // and "c", because "b" is running there.
    Run("engine_Execute('obj.ship.tasks.flush')");
    EXPECT_EQ(Queue(), std::vector<std::string>{});
    EXPECT_EQ(ship->Tasks()->Find("idle"), idle);
    EXPECT_FALSE(idle->Deleted());

    // Stopping the running task starts the next at once.
    TTaskwait* a = Wait("a", 5);
    TTaskwait* b = Wait("b", 5);
    TTaskwait* c = Wait("c", 5);
    for (TTaskwait* t : {a, b, c})
        t->Append();
    // Does from C++ what executing the queue's node does from a script.
    ship->Tasks()->StartNext();
    EXPECT_EQ(Cur(), "a");
    // No tick lies between this call and the checks, so the deletion of "a" and the start of "b"
    // both happen inside the call.
    Run("engine_Execute('obj.ship.tasks.StopCurTask')");
    EXPECT_TRUE(a->Deleted());
    EXPECT_EQ(Cur(), "b");
    EXPECT_EQ(Queue(), (std::vector<std::string>{"b", "c"}));

    Run("engine_Execute('obj.ship.tasks.flush')");
    EXPECT_TRUE(b->Deleted());
    EXPECT_TRUE(c->Deleted());
    EXPECT_EQ(Cur(), "");
    EXPECT_EQ(ship->Tasks()->First(), nullptr);
    // Ticks on to show that neither of the deleted waits comes back to life or starts anything.
    Tick(3, 125);
    EXPECT_EQ(Cur(), "");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// Guards against child pointers kept from construction or from a first read. Each replaced node
// has the same name as the old one, so only a fresh lookup finds the new one.
TEST_F(TaskTest, AQueueAndATaskUseTheChildrenTheyHoldNowAfterAScriptReplacedThem) {
    TTaskwait* a = Wait("a", 0.125f);
    TTaskwait* b = Wait("b", 0.125f);
    a->Append();
    b->Append();
    ship->Tasks()->StartNext();
    EXPECT_EQ(Cur(), "a");
    // The queue's running name and task counter, and the next task's tick,
    // each replaced by a new node of the same name.
    TGameObjTaskManager* q = ship->Tasks();
    q->Get("curTask")->Delete();
    new TGameObjectStringParam("curTask", q);
    q->Get("newUid")->Delete();
    new TGameObjectIntParam("newUid", q, 5);
    TBaseGameObject* oldTick = b->Get("onTick");
    // Taken before the deletion, as the object itself cannot be asked afterwards.
    const uint32_t oldTickRef = oldTick->Ref();
    oldTick->Delete();
    auto* tick = new TonTick("onTick", b);
    // A new tick node has no link to the task's code. Without this binding "b" would start but its
    // wait would never be counted.
    BindHandler(tick, static_cast<TTaskwait*>(b), &TTaskwait::onTickFunc);
    // The next task's link to its object, read already, replaced by a link
    // to another ship.
    EXPECT_EQ(b->SelfObj(), ship);
    auto* other = new Ship("other", Node("obj"));
    b->Get("selfObj")->Delete();
    (new TGameObjectFreeLink("selfObj", b))->setValue(other);
    EXPECT_EQ(b->SelfObj(), other) << "the task reads the link it holds now";

    EXPECT_EQ(TicksToNext(), 1);
    EXPECT_EQ(Cur(), "b") << "the running name goes to the new node";
    EXPECT_TRUE(tick->Active()) << "the start activates the tick the task holds";
    // The replaced tick went at the end of that tick, never started (its
    // memory is gone, so it is asked for by its number).
    EXPECT_EQ(ObjectRegistry::Find(oldTickRef), nullptr);
    // Making a task under the queue raises the counter, here from the 5 of the new node to 6. The
    // task is not appended, so "b" still has nothing behind it when it is stopped.
    Task<TTaskwait>("c");
    EXPECT_EQ(q->Get("newUid")->singleValue(), 6);
    Run("engine_Execute('obj.ship.tasks.StopCurTask')");
    EXPECT_FALSE(tick->Active()) << "the end deactivates it";
    EXPECT_EQ(Cur(), "");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// Follows a sequence from its templates to the copies in the ship's queue, and shows that running
// it does not use the templates up.
TEST_F(TaskTest, ASequenceRunsItsTemplatesInOrderBehindTheTaskThatUsesIt) {
    auto* seq = new TGameObjTaskManager("patrol", Node("sequences"));
    for (int i = 1; i <= 3; ++i)
        Wait("w" + std::to_string(i), float(i), seq)->Append();
    auto* use = Task<TTaskuseSequence>("use");
    use->Get("sequenceId")->stringUpdate("patrol");
    use->Append();
    Wait("after", 0.125f)->Append();
    // The copying happens in the start of "use", so the copies are linked before any tick has
    // passed.
    ship->Tasks()->StartNext();
    // The copies are queued right behind the running task, in order.
    std::vector<std::string> q = Queue();
    // Five are the using task, its three copies and "after", which was appended earlier but now
    // comes last.
    ASSERT_EQ(q.size(), 5u);
    EXPECT_EQ(q[0], "use");
    EXPECT_EQ(q[4], "after");
    std::vector<float> times;
    for (TGameObjTask* t = use->Next(); t && t->Name() != "after"; t = t->Next()) {
        EXPECT_EQ(t->Name().rfind("seq_", 0), 0u) << t->Name();
        EXPECT_EQ(t->SelfObj(), ship);
        times.push_back(t->Get("time")->singleValue());
    }
    EXPECT_EQ(times, (std::vector<float>{1, 2, 3}));

    // 0.3 s of its own, then 1, 2 and 3 s: 6 s in all after it.
    EXPECT_EQ(TicksToNext(), 3);
    int ticks = 0;
    // Waits of 1, 2 and 3 s at eight ticks a second.
    for (int expected : {8, 16, 24}) {
        const int n = TicksToNext();
        EXPECT_EQ(n, expected);
        ticks += n;
    }
    EXPECT_EQ(ticks * 125, 6000);
    EXPECT_EQ(Cur(), "after");
    // Four children belong to any queue of this kind, as the first test counts; the other three
    // are the templates.
    EXPECT_EQ(seq->Count(), 4 + 3) << "the templates stay";
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// Each template gets a time unlike its default, so the copy's time shows whether the kind copies
// it: the step to a point does, while the step to an object and the parameter task fall back to
// 0.3 s.
TEST_F(TaskTest, ACopyTakesOverOnlyWhatItsKindCopies) {
    auto* target = new Ship("target", Node("obj"));
    auto* seq = new TGameObjTaskManager("moves", Node("sequences"));
    auto* step = Task<TTaskstepToGameObj>("step", seq);
    Child<TGameObjectFreeLink>(step, "objId")->setValue(target);
    Child<TGameObjectSubParam>(step, "time")->setValue(5);
    step->Append();
    auto* point = Task<TTaskstepToPoint>("point", seq);
    // This kind has a shorter default than the others here, so a copy that lost its time would
    // show 0.2 and not 0.3.
    EXPECT_FLOAT_EQ(point->Get("time")->singleValue(), 0.2f);
    for (const char* c : {"x", "y", "z"})
        point->Get(c)->stringUpdate("7");
    Child<TGameObjectSubParam>(point, "time")->setValue(4);
    point->Append();
    auto* param = Task<TTasksetAiParam>("param", seq);
    param->Get("paramId")->stringUpdate("minManeurAngle");
    param->Get("value")->stringUpdate("35");
    Child<TGameObjectSubParam>(param, "time")->setValue(9);
    param->Append();

    auto* use = Task<TTaskuseSequence>("use");
    use->Get("sequenceId")->stringUpdate("moves");
    use->Append();
    ship->Tasks()->StartNext();
    TGameObjTask* c1 = use->Next();
    ASSERT_NE(c1, nullptr);
    TGameObjTask* c2 = c1->Next();
    ASSERT_NE(c2, nullptr);
    TGameObjTask* c3 = c2->Next();
    ASSERT_NE(c3, nullptr);
    EXPECT_STREQ(c1->ClassName(), "TTaskstepToGameObj");
    EXPECT_EQ(Child<TGameObjectFreeLink>(c1, "objId")->getValue(), target);
    EXPECT_FLOAT_EQ(c1->Get("time")->singleValue(), 0.3f);
    EXPECT_FLOAT_EQ(c2->Get("time")->singleValue(), 4.0f);
    EXPECT_FLOAT_EQ(c2->Get("y")->singleValue(), 7.0f);
    EXPECT_EQ(c3->Get("value")->stringValue(), "35");
    EXPECT_FLOAT_EQ(c3->Get("time")->singleValue(), 0.3f);

    // The step to the object (no physics here) waits 0.3 s, not 5.
    EXPECT_EQ(TicksToNext(), 3);
    EXPECT_EQ(Cur(), c1->Name());
    // Ends the first copy after its default 0.3 s. Had the 5 s of the template been copied, this
    // would take 40 ticks.
    EXPECT_EQ(TicksToNext(), 3);
    EXPECT_EQ(TicksToNext(), 32); // the step to the point: 4 s
    // The third copy has just started, and it writes the value at its start: 20 has become 35
    // without a further tick.
    EXPECT_EQ(ship->Ai()->Get("minManeurAngle")->stringValue(), "35");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(TaskTest, ACopyTakesOverTheTimesItsTemplateHoldsNow) {
    auto* seq = new TGameObjTaskManager("waits", Node("sequences"));
    TTaskwait* w = Wait("w", 1, seq);
    w->Append();
    // The time of the sequence's copy, after a run of the sequence.
    auto copied = [&](const std::string& name) {
        // Removes the using task and copies of the run before, so that the new task is first in
        // the queue and is the one that starts.
        ship->Tasks()->Flush();
        auto* use = Task<TTaskuseSequence>(name);
        use->Get("sequenceId")->stringUpdate("waits");
        use->Append();
        ship->Tasks()->StartNext();
        TGameObjTask* copy = use->Next();
        // No task behind the using one means that the copy was refused; -1 cannot be mistaken for
        // a copied time.
        return copy ? copy->Get("time")->singleValue() : -1.0f;
    };
    EXPECT_FLOAT_EQ(copied("a"), 1);
    w->Get("time")->Delete();
    (new TGameObjectSubParam("time", w))->setValue(2);
    EXPECT_FLOAT_EQ(copied("b"), 2) << "the new time is copied";
    // Only "timeLeft" is spoilt here, while "time" is still a good 2 s, yet the whole copy is
    // refused.
    w->Get("timeLeft")->Delete();
    new TGameObjectStringParam("timeLeft", w, "0");
    EXPECT_FLOAT_EQ(copied("c"), -1) << "a text is no time to copy";
    // The report is put together from the using task, the template's kind, the template's name and
    // the sequence, joined by underscores.
    EXPECT_EQ(Reports(), std::vector<std::string>{"seq_c_TTaskwait_w_waits_ [mhl]"});
}

TEST_F(TaskTest, AMissingOrEmptySequenceIsAFatalReport) {
    auto* use = Task<TTaskuseSequence>("use");
    use->Get("sequenceId")->stringUpdate("nowhere");
    use->Append();
    ship->Tasks()->StartNext();
    std::vector<std::string> r = Reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NE(r[0].find("nowhere"), std::string::npos) << r[0];
    // Clears the first report, so that the second half is judged by its own report alone.
    ResetErrorRouter();

    new TGameObjTaskManager("empty", Node("sequences"));
    ship->Tasks()->Flush();
    auto* other = Task<TTaskuseSequence>("other");
    other->Get("sequenceId")->stringUpdate("empty");
    other->Append();
    ship->Tasks()->StartNext();
    // The same pattern as for a refused copy, with the kind and the template left empty, which is
    // why three underscores stand between "other" and "empty".
    EXPECT_EQ(Reports(), std::vector<std::string>{"seq_other___empty_ [mhl]"});
    // The using task stays queued and running; the failure only means that nothing is put behind
    // it.
    EXPECT_EQ(Queue(), std::vector<std::string>{"other"});
}

TEST_F(TaskTest, OneShotQueuesAStartAndThenAnEndOfShootingOnlyWithADefaultObject) {
    // The events append to this script table, so it records both that they fired and in which
    // order.
    Run("shots = {}");
    ship->SceneEvent("onShipBeginShot")->stringUpdate("shots[#shots + 1] = 'begin'");
    ship->SceneEvent("onShipEndShot")->stringUpdate("shots[#shots + 1] = 'end'");
    auto* shot = Task<TTaskoneShotToDefAiObj>("shot");
    shot->Append();
    ship->Tasks()->StartNext();
    // The default object is still unset, so the start adds nothing behind the task.
    EXPECT_EQ(Queue(), std::vector<std::string>{"shot"});
    ship->Tasks()->Flush();

    auto* enemy = new Ship("enemy", Node("obj"));
    Child<TGameObjectFreeLink>(ship->Ai(), "defCurObj")->setValue(enemy);
    auto* again = Task<TTaskoneShotToDefAiObj>("again");
    again->Append();
    ship->Tasks()->StartNext();
    std::vector<std::string> q = Queue();
    // The third part of the queue matters as much as the second: a start of shooting without its
    // end would leave the ship firing.
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[1].rfind("ss_", 0), 0u) << q[1];
    EXPECT_EQ(q[2].rfind("es_", 0), 0u) << q[2];
    // Ends the wait of "again", which starts the "ss_" task. The shot begins at that start, so
    // script, target link and event data can be checked at once.
    TicksToNext();
    EXPECT_EQ(Lua("table.concat(shots, ',')"), "begin");
    EXPECT_EQ(Child<TGameObjectFreeLink>(ship, "rocketTarget")->getValue(), enemy);
    EXPECT_EQ(ship->SceneEvent("onShipBeginShot")->GetEventData(), enemy);
    TicksToNext();
    EXPECT_EQ(Lua("table.concat(shots, ',')"), "begin,end");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// Queues three kinds in a row and checks each directly after its start, as they act there and then
// only wait.
TEST_F(TaskTest, AiKindsFireRelinkAndSetThroughTheModel) {
    auto* enemy = new Ship("enemy", Node("obj"));
    Child<TGameObjectFreeLink>(ship->Ai(), "curEnemy")->setValue(enemy);
    ship->Ai()->Get("onAttack")->stringUpdate("attacked = (attacked or 0) + 1");
    auto* relink = Task<TTaskrelinkDefaultAiObject>("relink");
    // The text names another link of the AI model; the object held there becomes the default
    // object.
    relink->Get("aiObjString")->stringUpdate("curEnemy");
    relink->Append();
    auto* event = Task<TTaskaiEvent>("event");
    event->Get("eventId")->stringUpdate("onAttack");
    event->Append();
    auto* speed = Task<TTaskSetSpeed>("speed");
    speed->Append();
    auto* engine = Child<TGameObjectParam>(ship->Get("param"), "p_engine");
    // The gauge's maximum is what the speed task, left at its defaults, is expected to bring the
    // current value to.
    engine->Max()->setValue(80);
    ship->Tasks()->StartNext();
    // No tick is needed before this check, because the relinking was done inside StartNext.
    EXPECT_EQ(Child<TGameObjectFreeLink>(ship->Ai(), "defCurObj")->getValue(), enemy);
    TicksToNext();
    EXPECT_EQ(Lua("attacked"), "1");
    TicksToNext();
    EXPECT_FLOAT_EQ(engine->Cur()->Value(), 80.0f);
    EXPECT_EQ(Reports(), std::vector<std::string>{});

    // An AI event the model does not have is the tree lookup's fatal report.
    auto* missing = Task<TTaskaiEvent>("missing");
    missing->Get("eventId")->stringUpdate("noSuchEvent");
    // Appended while the speed task is still waiting, so it starts when that wait ends.
    missing->Append();
    TicksToNext();
    std::vector<std::string> r = Reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NE(r[0].find("noSuchEvent"), std::string::npos) << r[0];
}

TEST_F(TaskTest, ATaskDeletedByItsOwnActionDoesNotWaitNorEndTheTasksAfterIt) {
    // The AI event flushes the queue from inside the task's start: the task
    // is deleted there and its wait never starts.
    ship->Ai()->Get("onAttack")->stringUpdate("engine_Execute('obj.ship.tasks.flush')");
    // The task has to come from the pool here, since the second half depends on its object being
    // handed out again.
    Run("engine_AddCashedVar('obj.ship.tasks', 'event', 'TTaskaiEvent')"
        " engine_SetVar('obj.ship.tasks.event.eventId', 'onAttack')"
        " engine_Execute('obj.ship.tasks.event.isLast')");
    // The cast to the waiting kind works because the event kind is built on it, and that base
    // holds the tick checked below.
    auto* event = dynamic_cast<TTaskwait*>(Node("obj.ship.tasks.event"));
    ASSERT_NE(event, nullptr);
    event->SelfObjLink()->setValue(ship);
    Run("engine_Execute('obj.ship.tasks')");
    EXPECT_TRUE(event->Deleted());
    // The start must notice the deletion after its action and not switch the tick on; an active
    // tick would go on counting in an object that has left the queue.
    EXPECT_FALSE(static_cast<TGameEvent*>(event->Get("onTick"))->Active());
    EXPECT_EQ(Cur(), "");
    Tick(1, 125);
    ASSERT_TRUE(event->InPool());

    // The next task waits its whole time: the deleted one does not tick in
    // its pool, nor end this one when the pool hands it out again.
    Run("engine_AddCashedVar('obj.ship.tasks', 'later', 'TTaskwait')"
        " engine_SetVar('obj.ship.tasks.later.time', '0.5')"
        " engine_Execute('obj.ship.tasks.later.isLast')"
        " engine_AddCashedVar('obj.ship.tasks', 'again', 'TTaskaiEvent')"
        " engine_SetVar('obj.ship.tasks.again.eventId', 'help')"
        " engine_Execute('obj.ship.tasks.again.isLast')");
    // It is of the same kind as the deleted task, so the pool can give out that same object. It is
    // queued second, and a tick left active in it would end "later" before its four ticks are
    // over.
    auto* again = dynamic_cast<TTaskwait*>(Node("obj.ship.tasks.again"));
    ASSERT_NE(again, nullptr);
    again->SelfObjLink()->setValue(ship);
    Run("engine_Execute('obj.ship.tasks')");
    EXPECT_EQ(Cur(), "later");
    EXPECT_EQ(TicksToNext(), 4);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

TEST_F(TaskTest, AMessageReachesAtMostTwoAlliesWithinTheRadius) {
    // The attitudes lie on both sides of the limit: rounded to whole numbers, blue is 51 and grey
    // 50, and only blue is expected to count as an ally.
    Run("engine_AddVar('fractions', 'red', 'TFraction') engine_AddVar('fractions', 'blue',"
        " 'TFraction') engine_AddVar('fractions', 'grey', 'TFraction')"
        " engine_SetVar('fractions.red.attitudes.blue', '50.6')"
        " engine_SetVar('fractions.red.attitudes.grey', '50.4')"
        " engine_SetVar('fractions.red.attitudes.red', '100') heard = ''");
    Child<TFractionLink>(ship, "fraction")->setValue(Node("fractions.red"));
    ship->Place(0);
    auto* enemy = new Ship("enemy", Node("obj"));
    Child<TGameObjectFreeLink>(ship->Ai(), "defCurObj")->setValue(enemy);
    // Grey fails by attitude, "far" by 2500 against a radius of 2000, and "noai" by its empty
    // model. "ally1" at exactly 2000 still counts, and "ally2" is of the sender's own faction.
    // "ally3" is nearest but comes third, so order in the list decides and not distance.
    struct Case {
        const char* name;
        const char* faction;
        float x;
        const char* model;
    };
    // In list order: the first two that qualify hear it.
    for (const Case& c :
         {Case{"grey", "grey", 100, "fighter"}, Case{"far", "blue", 2500, "fighter"},
          Case{"noai", "blue", 100, ""}, Case{"ally1", "blue", 2000, "fighter"},
          Case{"ally2", "red", 50, "fighter"}, Case{"ally3", "blue", 10, "fighter"}}) {
        auto* s = new Ship(c.name, Node("obj"));
        Child<TFractionLink>(s, "fraction")->setValue(Node(std::string("fractions.") + c.faction));
        s->Place(c.x);
        s->Get("ai_model")->stringUpdate(c.model);
        TGameEvent* help = Child<TGameEvent>(s->Ai(), "help");
        // The script text records who heard the message and in which order, while the native
        // handler checks what came with it: the sender as object and the sender's default object
        // as data.
        help->stringUpdate(std::string("heard = heard .. '") + c.name + " '");
        help->SetHandler([s, ship = ship, enemy](TEngineObject* obj, TEngineObject* data) {
            EXPECT_EQ(obj, ship) << s->Name();
            EXPECT_EQ(data, enemy) << s->Name();
        });
    }
    auto* mess = Task<TTasksendMessage>("mess");
    mess->Get("messageId")->stringUpdate("help");
    mess->Append();
    ship->Tasks()->StartNext();
    EXPECT_EQ(Lua("heard"), "ally1 ally2 ");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// The helper is found in steps: the player's subsystem picks "sol", the location id picks "earth"
// below it, the "hex" text there gives the model's number, and the helper id picks "gate" on that
// model.
TEST_F(TaskTest, TeleportingRunsThePhysicsCommandWithTheHelperOfTheLocation) {
    // Records calls of the script function, so the command can be compared as text and needs no
    // physics.
    Run("recorder('engine_PhCommand')");
    TBaseRenderUnit* model = Engine()->AddHelper("locModel", D3DXVECTOR3(0, 0, 0));
    HelperClass* gate = model->AddUHelper("gate", D3DXVECTOR3(5, 0, 0), 10);
    auto* subsystem = new TBaseGameObjectList("sol", Node("scene"));
    auto* location =
        new TBaseGameObjectList("earth", new TBaseGameObjectList("locations", subsystem));
    new TGameObjectStringParam("hex", location, std::to_string(model->Ref()));
    Node("player")->Get("subsystem")->stringUpdate("sol");
    auto* jump = Task<TTaskteleportToHelper>("jump");
    jump->Get("helperId")->stringUpdate("gate");
    jump->Get("locationId")->stringUpdate("earth");
    jump->Append();
    ship->Tasks()->StartNext();
    EXPECT_EQ(Calls(), std::vector<std::string>{"engine_PhCommand(\"ship\",\"teleport\",\"\",\"" +
                                                std::to_string(gate->Ref()) + "\")"});
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

namespace {

// The ship and a target with physics units on helper points of the render
// root; the target is a live ship that can be followed.
class TaskPhysicsTest : public TaskTest {
protected:
    void SetUp() override {
        // The base must run first, as it creates the ship that gets a physics unit below.
        TaskTest::SetUp();
        target = new Ship("target", Node("obj"));
        shipPhysics = Physical(ship, 0);
        targetPhysics = Physical(target, 500);
        ShipsOpsClass* ops = Engine()->GetGameOps()->GetShipsOps();
        // Enters the target among the created ships, without which it would not count as a live
        // ship to follow.
        ops->AddCreatedShip(target->GetBRU());
        ops->ClearCache();
    }
    void TearDown() override {
        // The units were obtained in SetUp and are given back before the base fixture is taken
        // down.
        for (BaseAIUnitClass* bpu : {shipPhysics, targetPhysics})
            bpu->Free();
        TaskTest::TearDown();
    }
    static BaseAIUnitClass* Physical(Ship* s, float x) {
        auto* unit = TBaseRenderUnit::New<TBaseRenderUnit>(Engine());
        Engine()->AddChild(unit);
        unit->Set(bru::SHIP);
        MatrixSetTranslation(unit->LocalMatrix, D3DXVECTOR3(x, 0, 0));
        // No frame is drawn in these tests, so the world matrix and the sphere are filled in by
        // hand to agree with the local position.
        unit->WorldMatrix = unit->LocalMatrix;
        unit->MainSphere = std::make_unique<BRUSphereStruct>();
        unit->MainSphere->worldCentre = D3DXVECTOR3(x, 0, 0);
        unit->MainSphere->worldRadius = 20;
        // The sphere was written directly, so the change has to be counted here as well.
        ++BoundingSphereChanges();
        s->SetBRUHex(unit);
        PhConfigObjClass* config = PhConfigObjClass::CreateFromParams(nullptr, 20);
        BaseAIUnitClass* bpu = BaseAIUnitClass::Init(unit, config);
        // Gives up this function's hold on the configuration once the unit is built. The unit
        // itself goes to the caller, who has to free it.
        config->Free();
        Child<TGameObjectFreeLink>(s, "ph")->setValue(bpu);
        return bpu;
    }
    TNPCPhysicComponent* Npc() {
        TNPCPhysicComponent* npc = nullptr;
        shipPhysics->GetNPCComponent(npc);
        return npc;
    }
    // Runs the task alone and gives the NPC component's state flags.
    uint64_t StatesAfter(TGameObjTask* task) {
        // Drops the previous order first, so that the flags returned come from this task alone.
        // The task passed in already exists as a child of the queue, but the flush spares it
        // because it is not linked yet.
        Npc()->StopCommand();
        ship->Tasks()->Flush();
        task->Append();
        ship->Tasks()->StartNext();
        return Npc()->States();
    }
    Ship* target = nullptr;
    BaseAIUnitClass* shipPhysics = nullptr;
    BaseAIUnitClass* targetPhysics = nullptr;
};

} // namespace

TEST_F(TaskPhysicsTest, MovementKindsGiveTheirOrderToTheShipsSteering) {
    Child<TGameObjectFreeLink>(ship->Ai(), "defCurObj")->setValue(target);
    auto* step = Task<TTaskstepToGameObj>("step");
    // The model's default object is set at this point, so the check also shows that this kind does
    // not fall back on it when its own link is empty.
    EXPECT_EQ(StatesAfter(step), 0u) << "without an object no order";
    auto* stepTo = Task<TTaskstepToGameObj>("stepTo");
    Child<TGameObjectFreeLink>(stepTo, "objId")->setValue(target);
    EXPECT_TRUE(StatesAfter(stepTo) & PS_DOMOVETOPOINT);
    EXPECT_TRUE(StatesAfter(Task<TTaskstepToPoint>("point")) & PS_DOMOVETOPOINT);
    EXPECT_TRUE(StatesAfter(Task<TTaskoneStepToDefAiObj>("def")) & PS_DOMOVETOPOINT);
    EXPECT_TRUE(StatesAfter(Task<TTaskoneStepAttackToDefAiObj>("attack")) & PS_DOMOVETOPOINT);
    EXPECT_TRUE(StatesAfter(Task<TTaskoneStepFollowToDefAiObj>("follow")) & PS_DOFOLLOWTOOBJECT);
    EXPECT_TRUE(StatesAfter(Task<TTaskstop>("stop")) & PS_D0STOP);

    // The two switches are judged by whether the NPC component is active; their state flags are of
    // no interest. The order matters, as the second one has to turn back on what the first turned
    // off.
    StatesAfter(Task<TTaskSetPShipPhType>("player"));
    EXPECT_FALSE(Npc()->Active());
    StatesAfter(Task<TTaskSetNPCPhType>("npc"));
    EXPECT_TRUE(Npc()->Active());
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}

// Uses the plain fixture and a real game object made by script, so the queue and the link to the
// object come from the object itself and not from the helpers above.
TEST_F(GameTest, AGameObjectsTasksAreItsQueueAndItsWaitsTickForIt) {
    Run("engine_AddVar('obj', 'hauler', 'TGameObject')"
        " engine_AddCashedVar('obj.hauler.tasks', 'w', 'TTaskwait')"
        " engine_Execute('obj.hauler.tasks.w.isLast') engine_Execute('obj.hauler.tasks')");
    auto* q = dynamic_cast<TGameObjTaskManager*>(Node("obj.hauler.tasks"));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->Get("curTask")->stringValue(), "w");
    auto* tick = Child<TGameEvent>(Node("obj.hauler.tasks.w"), "onTick");
    // Nobody set the task's object here, and still its tick fires for the hauler that owns the
    // queue.
    EXPECT_EQ(tick->GetEventObj(), Node("obj.hauler"));
    // The default wait of 0.3 s is over at the third tick, which leaves the queue with nothing to
    // run.
    Tick(3, 125);
    EXPECT_EQ(q->Get("curTask")->stringValue(), "");
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}
