// Triggers: scene objects without a model of their own whose render unit is
// a helper point, giving scripts, the AI and weapons positions to refer to.
#pragma once
#include <string>

#include "game/ge_SceneObject.h"

// A named helper point of a location model ("max_name" in the location named
// by "location"), found through the scripts' getHelperHex when the trigger's
// "onCreated" fires. Deleting the trigger leaves the helper to its location.
class TGameTrigger : public TBaseGameSceneObject {
    ZORV_ENGINE_CLASS(TGameTrigger)
public:
    TGameTrigger() = default;
    TGameTrigger(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    void Delete() override;
    // The helper's reference from the scripts must name a live render unit;
    // anything else is a fatal report with this trigger's context.
    void onCreatedFunc(TEngineObject* obj, TEngineObject* data) override;
};

// A free helper point on the render engine root, named like the trigger,
// placed when "onCreated" fires where the render unit of "parentShip" stands
// then; it does not follow the object afterwards. Without "parentShip" the
// trigger has no render unit. Made by code, not by class name.
class TGameDinamicTrigger : public TBaseGameSceneObject {
    ZORV_ENGINE_CLASS(TGameDinamicTrigger)
public:
    TGameDinamicTrigger() = default;
    TGameDinamicTrigger(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void CreateEmpty() override;
    void Init(const std::string& name, TBaseGameObject* parent) override;
    void onCreatedFunc(TEngineObject* obj, TEngineObject* data) override;
};

void RegisterTriggerClasses();
