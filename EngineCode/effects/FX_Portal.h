// A gate through which ships leave or arrive: it plays the opening part of
// its key-frame track, loops the open part until a script asks it to close,
// plays the closing part, hands the ships it took back to the render engine
// root and kills itself. While drawn it clips along its gate, so that a ship
// it holds vanishes as it passes through. Effect templates of type "portal"
// make it, but it is a plain render unit, not an effect.
#pragma once
#include <cstdint>
#include <string>

#include "render/RE_BaseRenderUnit.h"

class FXPortalClass : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(FXPortalClass)
public:
    // State bits.
    static constexpr uint64_t OPENING = 1, OPEN = 2, CLOSING = 4, FINISHED = 8,
                              CLOSE_REQUESTED = 16, CLIP_PLANE = 32;

    FXPortalClass() = default;

    // The base Init; the portal kind bit, identity parent matrix for the
    // children, name "FX Portal", priority 10, state opening with clip plane.
    void Init(TBaseRenderUnit* parent) override;
    // Model and track of the mesh entry `meshKey`: gate from the helpers
    // "point01" and "point02", the ".cma" track of "base", lamps, the "fx1",
    // "fx2", ... sub-units; the phases at 30 % and 70 % of the track.
    void LoadPortal(const std::string& meshKey, const std::string& name);
    // Stands at the description's position and matrix; the gate normal is
    // the matrix's Y axis negated.
    void SetFromDescStruct(const FXDescrStruct& d) override;
    TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) override;
    // Clip plane 0 from the gate (enabled with the clip-plane bit), then the
    // children that are no ships re-placed into the portal's frame.
    void RenderSelf() override;
    // Clipping off again.
    void RestoreRenderStates() override;
    // Advances the phases while opening, open or closing.
    void Tick(float ms) override;

    bool IsState(uint64_t mask) const { return (State & mask) != 0; }
    void SetState(uint64_t mask) { State |= mask; }
    void ClearState(uint64_t mask) { State &= ~mask; }
    // The portal closes when its open phase next reaches the start of closing.
    void Close() { SetState(CLOSE_REQUESTED); }
    // Moves the unit under the portal; it goes back to the root at the end.
    void TakeChild(TBaseRenderUnit* unit);

    uint64_t State = OPENING | CLIP_PLANE;
    D3DXVECTOR3 GatePoint{0, 0, 0};
    D3DXVECTOR3 GateNormal{0, 1, 0};
    float ClipPlane[4] = {0, 0, 0, 0};
    CMTreeClass* AnimModel = nullptr;
    // Seconds: the current time, the end of opening, the start of closing
    // and the length of the track.
    float Time = 0, OpenTime = 0, CloseTime = 0, Duration = 0;
};

// Adds the "portal" row to the effect template loader.
void RegisterPortalFX();
