// The 3-D cursor: a child of the render root that keeps itself on the line
// of sight through the centre of the screen, 9999999 units ahead of the game
// camera, so that what hangs below it shows where the player aims. It is
// never listed for drawing itself and cannot be discarded: its discard puts
// it back under the root.
#pragma once
#include "render/RE_BaseRenderUnit.h"

class CursorClass : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(CursorClass)
public:
    CursorClass() = default;
    // The base Init; no pass bit; name "cursor".
    void Init(TBaseRenderUnit* parent) override;
    void SmartTransform(const D3DXMATRIX* parentMatrix) override;
    // Clears the killed bit, adds itself again to the root and stays.
    bool DiscardBRU() override;
};
