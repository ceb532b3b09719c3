// The render unit of a ship: draws one level of detail of its model, carries
// the ship's engine nozzles and, while the game runs, takes part in the
// collision step. A ship cannot be copied.
#pragma once
#include <cstdint>
#include <string>

#include "render/RE_BaseRenderUnit.h"
#include "render/RE_VelocitySource.h"

class TBRULOD;
class NozzlesController;
class CollDataClass;
class CollisionInformatorClass;
class ShipConfigClass;

// {81091FC9-8426-44ED-8306-FEC7C284D93B}
constexpr TGUID IID_IShipUnit = {
    0x81091FC9, 0x8426, 0x44ED, {0x83, 0x06, 0xFE, 0xC7, 0xC2, 0x84, 0xD9, 0x3B}};

class IShipUnit {
public:
    virtual void SetLODList(TBRULOD* list) = 0;
    virtual TBRULOD* GetLODList() = 0;

protected:
    ~IShipUnit() = default;
};

// The show-lowpoly switch of the settings record: ships then draw nothing
// (their bounding spheres show the low-poly meshes instead).
bool& ShowLowPoly();

// The level-of-detail selector value of a unit: Radius / (distance + 1) x 100.
float LODSelector(float radius, float cameraDistance);

class ShipClass : public TBaseRenderUnit, public IShipUnit, public IVelocitySource {
    ZORV_ENGINE_CLASS(ShipClass)
public:
    using TBaseRenderUnit::Load;
    ShipClass() = default;

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void Free() override;
    void RenderSelf() override;
    void SmartTransform(const D3DXMATRIX* parentMatrix) override;
    // The walk defers the world matrices of its lamps (see TLampClass).
    void Init(TBaseRenderUnit* parent) override;
    // The lamps whose world matrices wait to be read are placed first, under
    // the matrix the walk left.
    void SetWorldPosition(const D3DXVECTOR3& p) override;
    // Builds the ship from its mesh entry through the unit builder; the
    // config (nil: all defaults) is freed here.
    int32_t Load(const std::string& meshKey, const std::string& name, ShipConfigClass* config);
    bool DiscardBRU() override;
    TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) override;
    void AddCollisionSpheres(CMTreeClass* model) override;
    // The collision step (unless the game is paused), then the base tick.
    void Tick(float ms) override;

    void SetShipLightMode(uint64_t mode) { ShipLightMode = mode; }
    void SetLODList(TBRULOD* list) override;
    TBRULOD* GetLODList() override { return LODList; }
    void GetVelocity(D3DXVECTOR3& out) override;
    NozzlesController* GetNozzles() const { return Nozzles; }

    TBRULOD* LODList = nullptr;
    uint64_t ShipLightMode = 2;
    // The last collision; replaced (and the old one released) by the next.
    CollDataClass* CollData = nullptr;
    NozzlesController* Nozzles = nullptr;
    // The collision information of CollData, made on first request.
    CollisionInformatorClass* CollInfo = nullptr;

protected:
    // Excludes and lists through the base IsExcluded and CollectInList.
    const TClassInfo* BaseExclusionClass() const override { return &StaticClass(); }
    const TClassInfo* BaseListingClass() const override { return &StaticClass(); }
    TransformKindAnswer TransformKind() const override;

private:
    // The base DiscardBRU under the fault guard.
    bool DiscardBase();
    // Asks the detector; on a hit the ship goes to the point and fires its event.
    void DetectCollision();
    // Keeps the new record; the old one and its information component go.
    void KeepCollision(CollDataClass* record);
};
