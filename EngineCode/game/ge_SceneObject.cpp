#include "game/ge_SceneObject.h"

#include "render/RE_BaseRenderUnit.h"

ZORV_DEFINE_CLASS(TBaseGameSceneObject, TBaseGameObjectList)

TBaseGameSceneObject::TBaseGameSceneObject(const std::string& name, TBaseGameObject* parent) {
    TBaseGameSceneObject::Create(name, parent);
}

void TBaseGameSceneObject::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    if (!Find("hex")) new TGameObjectFreeLink("hex", this);
}

void TBaseGameSceneObject::Init(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Init(name, parent);
    if (!Find("hex")) new TGameObjectFreeLink("hex", this);
}

TGameObjectFreeLink* TBaseGameSceneObject::Hex() {
    return dynamic_cast<TGameObjectFreeLink*>(Find("hex"));
}

TBaseRenderUnit* TBaseGameSceneObject::GetBRU() {
    TGameObjectFreeLink* hex = Hex();
    return hex ? dynamic_cast<TBaseRenderUnit*>(hex->getValue()) : nullptr;
}

ISceneRenderUnit* TBaseGameSceneObject::SceneRenderUnit() {
    return GetBRU();
}

void TBaseGameSceneObject::SetBRU(TBaseRenderUnit* unit) {
    if (TGameObjectFreeLink* hex = Hex()) hex->setValue(unit);
}
