// Ships and anchors for the AI suites: a ship is a game object placed on a
// helper of radius 0 and registered as targetable, its model chosen by
// class name; the sequences the models start exist (one wait each), so a test reads
// the sequence a ship runs from its task queue.
#pragma once
#include <string>
#include <vector>

#include "GameTestFixture.h"
#include "core/ClassManager.h"
#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "game/ge_AiMemory.h"
#include "game/ge_AiModels.h"
#include "game/ge_GameObject.h"
#include "game/ge_Registries.h"
#include "game/ge_SceneObject.h"
#include "game/ge_Tasks.h"
#include "render/RE_Engine.h"
#include "render/RE_Helpers.h"

namespace aitest {

// The sequences the AI models start, each a single wait.
inline const char* const kSequences[] = {"onShutdown",
                                         "goToCurAnchor",
                                         "onInToCurAnchor",
                                         "newAttackManeur",
                                         "continueAttackManeur",
                                         "leaveFromObj",
                                         "patrolProcess",
                                         "nothing",
                                         "supportSuicide",
                                         "newSupportMove",
                                         "newCoreSupportMove",
                                         "supportRunFromRocket",
                                         "continueAttackManeur_heavy",
                                         "leaveFromObj_heavy",
                                         "newAttackManeur_heavy"};

// A game object of kind 2 with a model of the class M, chosen through
// "ai_model" and the script table `ai` as a game chooses it.
class Ship : public TGameObject {
public:
    Ship(const std::string& name, TBaseGameObject* parent) : TGameObject(name, parent) {
        Child<TGameObjectIntParam>(this, "SOClass")->setValue(2);
    }
    template <class M = TGameObjectEmptyShipAIModel> M* Ai() { return Child<M>(this, "ai"); }
    TGameObjectParam* G(const char* name) { return Gauge(name); }
    void Set(const char* name, float cur, float max = -1) {
        G(name)->Max()->setValue(max < 0 ? cur : max);
        G(name)->Cur()->setValue(cur);
    }
    float Cur(const char* name) { return G(name)->Cur()->Value(); }
    void Faction(const std::string& f) { Get("fraction")->stringUpdate(f); }
    int Targeted() { return Get("targeted")->Count(); }
    TGameObjTaskManager* Tasks() { return Child<TGameObjTaskManager>(this, "tasks"); }
    // The running task as "<sequenceId>@<name prefix>", empty when none.
    std::string Running() {
        TGameObjTask* t = Tasks()->Running();
        if (!t) return "";
        const std::string ref = std::to_string(t->Ref());
        return t->Get("sequenceId")->stringValue() + "@" +
               t->Name().substr(0, t->Name().size() - ref.size());
    }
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

// An item for a ship's slots: what the weapon choice reads, and its
// switching noted in `log` as name + "+" or name + "-".
struct SlotItem {
    const char* name;
    int cls, weaponType;
    const char* group;
    int bulletType;
    float minRange, range;
};

// Puts the item into a new slot "slot_<name>" of the ship.
inline void AddSlotItem(TBaseGameObject* ship, const SlotItem& i, std::vector<std::string>& log) {
    TBaseGameObject* objects = FindByPath("obj");
    auto* item = new TBaseGameObjectList(i.name, objects);
    new TGameObjectIntParam("class", item, i.cls);
    new TGameObjectIntParam("weaponType", item, i.weaponType);
    new TGameObjectStringParam("group", item, i.group);
    new TGameObjectIntParam("bulletType", item, i.bulletType);
    (new TGameObjectSubParam("minRange", item))->setValue(i.minRange);
    (new TGameObjectSubParam("range", item))->setValue(i.range);
    auto* events = new TGameEventList("events", item);
    const std::string n = i.name;
    (new TGameEvent("onEnable", events))->SetHandler([&log, n](auto, auto) {
        log.push_back(n + "+");
    });
    (new TGameEvent("onDisable", events))->SetHandler([&log, n](auto, auto) {
        log.push_back(n + "-");
    });
    auto* slot = new TBaseGameObjectList(std::string("slot_") + i.name, ship->Get("slots"));
    (new TGameObjectLinkParam("item", slot, objects))->setValue(item);
}

class AiTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        for (const char* s : kSequences)
            (new TTaskwait("w", new TGameObjTaskManager(s, Node("sequences"))))->Append();
        Run("engine_AddVar('fractions', 'red', 'TFraction') engine_AddVar('fractions', 'blue', "
            "'TFraction') engine_AddVar('fractions', 'green', 'TFraction')"
            " engine_SetVar('fractions.red.attitudes.blue', '10')"
            " engine_SetVar('fractions.red.attitudes.green', '100')");
    }
    template <class M = TGameObjectShipAIModel>
    Ship* NewShip(const std::string& name, float x, const std::string& faction = "red") {
        auto* s = new Ship(name, Node("obj"));
        s->Faction(faction);
        s->Set("durability", 100, 100);
        s->Set("defencefactor", 100, 100);
        Place(s, x);
        const std::string cls = M::StaticClass().name;
        if (cls != "TGameObjectEmptyShipAIModel") {
            Run("ai = ai or {} ai." + cls + " = {engineType = '" + cls + "'}");
            s->Get("ai_model")->stringUpdate(cls);
        }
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
