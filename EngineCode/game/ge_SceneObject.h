// A tree object placed in the 3-D scene, in its least form until the game
// logic is built: its render unit is the target of its free link "hex".
#pragma once
#include "core/GameObjectParams.h"
#include "core/UnitInterfaces.h"

class TBaseRenderUnit;

class TBaseGameSceneObject : public TBaseGameObjectList, public IGameSceneObject {
    ZORV_ENGINE_CLASS(TBaseGameSceneObject)
public:
    TBaseGameSceneObject() = default;
    TBaseGameSceneObject(const std::string& name, TBaseGameObject* parent);
    void Create(const std::string& name, TBaseGameObject* parent) override;
    void Init(const std::string& name, TBaseGameObject* parent) override;

    // The render unit, the target of the "hex" link, or nil.
    TBaseRenderUnit* GetBRU();
    ISceneRenderUnit* SceneRenderUnit() override;
    // Points the "hex" link at the unit.
    virtual void SetBRU(TBaseRenderUnit* unit);

private:
    TGameObjectFreeLink* Hex();
};
