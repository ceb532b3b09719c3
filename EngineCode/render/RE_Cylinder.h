// A turning part of a model (a station ring or drum): a unit that draws one
// level of detail of its object and whose rotator stands while the game is
// paused.
#pragma once
#include "render/RE_BaseRenderUnit.h"

class TBRULOD;

class TCylinder : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(TCylinder)
public:
    TCylinder() = default;
    void Init(TBaseRenderUnit* parent) override;
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    // Draws without the on-screen test and whatever its visible bit says.
    void RenderSelf() override;
    void Free() override;
    TBRULOD* GetLODList() const { return LODList; }

    TBRULOD* LODList = nullptr;
};
