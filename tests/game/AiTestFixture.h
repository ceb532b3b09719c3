// Ships and anchors for the AI suites: a ship is a scene object with the
// tree an AI reads (gauges under "param", "fraction", "targeted", "slots",
// "tasks", "ai", "ai_model"), placed on a helper of radius 0 and registered
// as targetable. Its task queue records what the AI asks of it: the
// sequences started (by name, with the task's name prefix) and the flushes.
#pragma once
#include <string>
#include <vector>

#include "GameTestFixture.h"
#include "core/ClassManager.h"
#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "game/ge_AiMemory.h"
#include "game/ge_AiModels.h"
#include "game/ge_Registries.h"
#include "game/ge_SceneObject.h"
#include "render/RE_Engine.h"
#include "render/RE_Helpers.h"

namespace aitest {

// A stand-in for the queue's sequence task: the AI gives it "sequenceId" and
// "selfObj" and queues it through "isFirst".
class FakeSequenceTask : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(FakeSequenceTask)
public:
    FakeSequenceTask() = default;
    void Create(const std::string& name, TBaseGameObject* parent) override {
        TBaseGameObjectList::Create(name, parent);
        new TGameObjectStringParam("sequenceId", this);
        new TGameObjectFreeLink("selfObj", this);
        auto* first = new TGameObjectMethodParam("isFirst", this);
        first->setValue([this] { queued = true; });
    }
    bool queued = false;
};

// The queue: "flush" and starting (Execute) are noted in `log`.
class FakeTasks : public TBaseGameObjectList {
public:
    FakeTasks(const std::string& name, TBaseGameObject* parent)
        : TBaseGameObjectList(name, parent) {
        (new TGameObjectMethodParam("flush", this))->setValue([this] { log.push_back("flush"); });
    }
    int Execute(lua_State*) override {
        // The last sequence task queued is the one started.
        for (auto it = Children().rbegin(); it != Children().rend(); ++it)
            if (auto* t = dynamic_cast<FakeSequenceTask*>(*it); t && t->queued) {
                const std::string prefix =
                    t->Name().substr(0, t->Name().size() - std::to_string(t->Ref()).size());
                log.push_back(t->Get("sequenceId")->stringValue() + "@" + prefix);
                t->queued = false;
                break;
            }
        return 0;
    }
    // The sequences started, without the flushes.
    std::vector<std::string> Sequences() const {
        std::vector<std::string> out;
        for (const std::string& l : log)
            if (l != "flush") out.push_back(l);
        return out;
    }
    std::vector<std::string> log;
};

// Registered under the sequence task's class name, which the AI asks for.
inline const TClassInfo& FakeSequenceTask::StaticClass() {
    static const TClassInfo info{"TTaskuseSequence", &TBaseGameObjectList::StaticClass(),
                                 []() -> TEngineObject* { return new FakeSequenceTask(); }};
    return info;
}

inline void RegisterFakeTasks() {
    if (!ClassManager().FindClass("TTaskuseSequence"))
        ClassManager().RegisterClass(FakeSequenceTask::StaticClass());
}

class Ship : public TBaseGameSceneObject {
public:
    Ship(const std::string& name, TBaseGameObject* parent, const TClassInfo& model)
        : TBaseGameSceneObject(name, parent) {
        auto* param = new TBaseGameObjectList("param", this);
        for (const char* g : {"durability", "armor", "sensibility", "invisibility", "damagefactor",
                              "defencefactor", "shield"})
            new TGameObjectParam(g, param);
        Child<TGameObjectIntParam>(this, "SOClass")->setValue(2);
        tasks = new FakeTasks("tasks", this);
        new TFractionLink("fraction", this);
        new TBaseGameObjectList("slots", this);
        CreateGameObject(model, "ai", this);
        new TGameObjectAiModelLink("ai_model", this);
        new TSmartList("targeted", this);
        new TGameObjectIntParam("priority", this);
        new TGameObjectIntParam("size", this);
        (new TGameEvent("onShipDropAntirocket", Get("events")))
            ->SetHandler([this](TEngineObject*, TEngineObject*) { ++antirockets; });
    }
    template <class M = TGameObjectEmptyShipAIModel> M* Ai() { return Child<M>(this, "ai"); }
    TGameObjectParam* G(const char* name) { return Child<TGameObjectParam>(Get("param"), name); }
    void Set(const char* name, float cur, float max = -1) {
        G(name)->Max()->setValue(max < 0 ? cur : max);
        G(name)->Cur()->setValue(cur);
    }
    float Cur(const char* name) { return G(name)->Cur()->Value(); }
    void Faction(const std::string& f) { Get("fraction")->stringUpdate(f); }
    int Targeted() { return Get("targeted")->Count(); }
    FakeTasks* tasks = nullptr;
    int antirockets = 0;
};

// A placed object: a helper at x (radius 0), registered as targetable when
// it is a ship.
inline HelperClass* Place(TBaseGameSceneObject* o, float x, float y = 0) {
    HelperClass* unit = Engine()->AddHelper(o->Name() + "Hex", D3DXVECTOR3(x, y, 0));
    unit->Radius = 0;
    o->SetBRUHex(unit);
    if (dynamic_cast<Ship*>(o))
        (new TGameTargetedObjectLink("isTargeted", o->Get("events")))->Activate();
    return unit;
}

inline void MoveTo(TBaseGameSceneObject* o, float x, float y = 0) {
    o->GetBRU()->SetPosition(D3DXVECTOR3(x, y, 0));
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    o->GetBRU()->SmartTransform(&identity);
}

class AiTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        RegisterFakeTasks();
        Run("engine_AddVar('fractions', 'red', 'TFraction') engine_AddVar('fractions', 'blue', "
            "'TFraction') engine_AddVar('fractions', 'green', 'TFraction')"
            " engine_SetVar('fractions.red.attitudes.blue', '10')"
            " engine_SetVar('fractions.red.attitudes.green', '100')");
    }
    template <class M = TGameObjectShipAIModel>
    Ship* NewShip(const std::string& name, float x, const std::string& faction = "red") {
        auto* s = new Ship(name, Node("obj"), M::StaticClass());
        s->Faction(faction);
        Place(s, x);
        return s;
    }
    // A scene object of kind 13 at (x, y).
    TBaseGameSceneObject* NewAnchor(const std::string& name, float x, float y = 0) {
        auto* a = new TBaseGameSceneObject(name, Node("obj"));
        Child<TGameObjectIntParam>(a, "SOClass")->setValue(13);
        Place(a, x, y);
        return a;
    }
    static std::vector<std::string> Names(TBaseGameObject* list) {
        std::vector<std::string> out;
        for (TBaseGameObject* c : *list->ChildList())
            if (c) out.push_back(c->Name());
        return out;
    }
};

} // namespace aitest
