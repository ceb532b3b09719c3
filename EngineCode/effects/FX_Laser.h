// The laser effect: a flat beam from a point of the attacking ship or gun to
// the target, drawn for a fixed time and fading out, with hit bursts where it
// strikes. Both ends follow their units while they live and keep their last
// points after. All lasers draw through one shared render object of six
// vertices (LaserRO), made by the first laser under the render root and freed
// with the root.
#pragma once
#include <memory>
#include <string>

#include "effects/FX_Bullet.h"
#include "render/RE_Engine.h"

class FXLaserClass : public FXBaseClass, public ILaserShot {
    ZORV_ENGINE_CLASS(FXLaserClass)
public:
    FXLaserClass() = default;

    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void Free() override;
    void Init(TBaseRenderUnit* parent) override;
    TBaseRenderUnit* CreateFromLua(const std::string& id) override;
    TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) override;
    void SetFromDescStruct(const FXDescrStruct& d) override;
    // A shot fired through a bullet configurator (a gun's volley): the gun,
    // its helper and the target as the descriptor gives them. The beam is
    // tested on its first tick, when the shot's owner listens to its hits.
    void SetFromDescStruct(IFXConfigBase* config) override;
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Tick(float ms) override;
    void RenderSelf() override;

    // ILaserShot: the unit the start position follows.
    TBaseRenderUnit* LaserFromBRU() override { return GetStartUnit(); }
    // The object the start position follows; nil without one or once it is gone.
    TBaseRenderUnit* GetStartUnit();
    // Both points from their positions, each only while that position exists.
    void UpdateTarget();
    void SetColor(uint32_t color) { BeamColor = color; }
    void SetLifetime(float seconds) { BeamLifetime = BeamLifeLeft = seconds; }
    void SetPoints(const D3DXVECTOR3& start, const D3DXVECTOR3& end) {
        StartPoint = start;
        EndPoint = end;
    }
    // The six beam vertices between the view-space points; false (nothing
    // written) when they coincide in the view plane.
    bool BuildBeam(const D3DXVECTOR3& a, const D3DXVECTOR3& b);

    const std::shared_ptr<FXBulletClass::BurstList>& HitBursts() const { return bursts_; }
    IDynamicTargetPosition* StartPosition() const { return start_; }
    IDynamicTargetPosition* EndPosition() const { return end_; }

    float BeamLifetime = 100;
    float BeamLifeLeft = 100;
    uint32_t BeamColor = 0;
    uint32_t DrawColor = 0;
    float Thickness = 10;
    D3DXVECTOR3 StartPoint{0, 0, 0};
    D3DXVECTOR3 EndPoint{0, 0, 0};

private:
    // The position on the unit by its exact class; `who` names the end in the report.
    IDynamicTargetPosition* PositionOn(TBaseRenderUnit* unit, const std::string& helper, bool end);
    // Sets up the ends and the sounds; the hit test at once or on the first tick.
    void Setup(const FXDescrStruct& d, bool testNow);
    // The beam from its start point to its end point against the created
    // ships: the nearest one crossed is hit.
    void HitTest();

    std::shared_ptr<FXBulletClass::BurstList> bursts_;
    IDynamicTargetPosition* start_ = nullptr;
    IDynamicTargetPosition* end_ = nullptr;
    bool hitPending_ = false;
    // The collision information of the hit, asked by the game for the defect.
    CollisionInformatorClass* collInfo_ = nullptr;
};

// The current root's shared beam render object; nil until the first laser
// under that root is made (that laser is the white one), and without a root.
TRenderObject* LaserRO();

// The loader's and FXSpawn's rows of the laser.
void RegisterLaserFX();
