// The collision detector of a render unit (IColliseDetect). Made by the
// unit's game operations on first request; it finds no collision until the
// sphere-tree search is built into it.
#pragma once
#include "render/RE_BaseRenderUnit.h"

// {A496A019-06C8-41E6-B1E6-C4AD895A82F7}
constexpr TGUID IID_IColliseDetect = {
    0xA496A019, 0x06C8, 0x41E6, {0xB1, 0xE6, 0xC4, 0xAD, 0x89, 0x5A, 0x82, 0xF7}};

class CollDetectorClass : public TEngineObject {
    ZORV_ENGINE_CLASS(CollDetectorClass)
public:
    static CollDetectorClass* Create(TBaseRenderUnit* owner);
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    // The search over the scene; empty until the sphere trees come.
    bool FindCollision(float) { return false; }
    TBaseRenderUnit* Owner() const { return owner_; }

private:
    TBaseRenderUnit* owner_ = nullptr;
};
