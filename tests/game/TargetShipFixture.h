// A targetable ship for the game tests: "SOClass" 2, answers as a game
// object, its gauges under "param" read and set by name, and an "onDamaged"
// that applies the hit as a game object's handler does and counts it. The
// ship built on it makes its own "param" list and gauges.
#pragma once
#include <string>

#include "core/GameEvents.h"
#include "core/GameObjectParams.h"
#include "game/ge_Damage.h"
#include "game/ge_SceneObject.h"

class TargetShip : public TBaseGameSceneObject {
public:
    TargetShip(const std::string& name, TBaseGameObject* parent)
        : TBaseGameSceneObject(name, parent) {
        Child<TGameObjectIntParam>(this, "SOClass")->setValue(2);
        (new TGameEvent("onDamaged", Get("events")))
            ->SetHandler([this](TEngineObject*, TEngineObject* data) {
                ++damaged;
                if (auto* d = dynamic_cast<TDamageEffect*>(data)) d->Apply(this);
            });
    }
    int32_t QueryInterface(const TGUID& iid, void** out) override {
        if (iid == IID_IGameObject) {
            *out = this;
            return S_OK;
        }
        return TBaseGameSceneObject::QueryInterface(iid, out);
    }
    TGameObjectParam* G(const char* name) { return Child<TGameObjectParam>(Get("param"), name); }
    // The gauge's maximum is `max`, or `cur` when no maximum is given.
    void Set(const char* name, float cur, float max = -1) {
        G(name)->Max()->setValue(max < 0 ? cur : max);
        G(name)->Cur()->setValue(cur);
    }
    float Cur(const char* name) { return G(name)->Cur()->Value(); }
    int damaged = 0;
};
