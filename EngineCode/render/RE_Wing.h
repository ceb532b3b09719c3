// A wing: a weapon-carrying part mounted on a ship, built from its mesh-table
// entry. It has nozzles of its own, made when it is attached; while it hangs
// under a ship its jets and lamps are listed in the ship's nozzle controller
// too, so the ship's engine glow drives them. Detaching stops its jets and
// kills its lamps; attaching again makes new ones.
#pragma once
#include <cstdint>
#include <string>

#include "render/RE_BaseRenderUnit.h"

class NozzlesController;
class INozzlesBuilder;

class WingClass : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(WingClass)
public:
    WingClass() = default;

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Init(TBaseRenderUnit* parent) override;
    void RenderSelf() override;
    void OnAttach(TBaseRenderUnit* parent) override;
    void OnDetach() override;
    bool DiscardBRU() override;
    bool GetBPU(IBasePhysicsUnit*& out) override;

    // Builds the wing from the mesh entry through the unit builder and keeps
    // the key. The unit and class name are not used. Returns 0.
    int32_t LoadFromFile(TBaseRenderUnit* unit, const std::string& meshKey, const std::string& name,
                         const std::string& className);
    NozzlesController* GetNozzles() const { return Nozzles; }

    std::string MeshKey;
    NozzlesController* Nozzles = nullptr;

private:
    // The parent ship's nozzle builder; nil without a ship or after the
    // refusal is reported with `who`.
    INozzlesBuilder* ShipNozzles(const char* who);
};
