// The game operations of a render unit (IGameInterface): its parent ship,
// turret slots at named geometry objects of a model, the model's file name,
// the ship lists below it, the ellipsoid shield, the collision detector, the
// aim-point operations, the ray groups and a rate limiter for shield hits.
// Most parts are made on first use and kept. Ships, wings, turrets, cannons,
// the root and the cursor make theirs in Init; other units on first request.
#pragma once
#include <cstdint>
#include <string>

#include "core/KeptBlocks.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Clam.h"

class ShipsOpsClass;
class CollDetectorClass;
class TargetOpsClass;
class EllipsoidShieldClass;
class RayOpsClass;
class HelperClass;

// {6321C7A3-47A9-497A-8BF2-CFC851B2ACDD}
constexpr TGUID IID_ICMTreeInfo = {
    0x6321C7A3, 0x47A9, 0x497A, {0x8B, 0xF2, 0xCF, 0xC8, 0x51, 0xB2, 0xAC, 0xDD}};
// {D36C21B0-F0F6-4E85-B561-8FCE4011C005}
constexpr TGUID IID_ISetDefectFX = {
    0xD36C21B0, 0xF0F6, 0x4E85, {0xB5, 0x61, 0x8F, 0xCE, 0x40, 0x11, 0xC0, 0x05}};
// {EB66FA2B-ABF5-42A7-82D7-C5A5827CE5F8}
constexpr TGUID IID_IDefectFX = {
    0xEB66FA2B, 0xABF5, 0x42A7, {0x82, 0xD7, 0xC5, 0xA5, 0x82, 0x7C, 0xE5, 0xF8}};
// {DD653B72-BD60-4D51-B679-46E88A2071B8}
constexpr TGUID IID_IGameInterface = {
    0xDD653B72, 0xBD60, 0x4D51, {0xB6, 0x79, 0x46, 0xE8, 0x8A, 0x20, 0x71, 0xB8}};
// {D6B4BADD-7F1A-4FDA-A4CF-04B5E6A5D200}
constexpr TGUID IID_IRayOps = {
    0xD6B4BADD, 0x7F1A, 0x4FDA, {0xA4, 0xCF, 0x04, 0xB5, 0xE6, 0xA5, 0xD2, 0x00}};
// {F630CB86-B9AB-4052-87C5-ACB6CFF88F48}
constexpr TGUID IID_IGameRaysController = {
    0xF630CB86, 0xB9AB, 0x4052, {0x87, 0xC5, 0xAC, 0xB6, 0xCF, 0xF8, 0x8F, 0x48}};

// The invisible mount point made at a named geometry object of a ship model.
class TurretSlotClass : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(TurretSlotClass)
public:
    TurretSlotClass() = default;
    void Init(TBaseRenderUnit* parent) override;
    void RenderSelf() override {}

protected:
    // Transforms through the base SmartTransform.
    const TClassInfo* BaseTransformClass() const override { return &StaticClass(); }
    // Excludes and lists through the base IsExcluded and CollectInList.
    const TClassInfo* BaseExclusionClass() const override { return &StaticClass(); }
    const TClassInfo* BaseListingClass() const override { return &StaticClass(); }
};

// Where a shooter has to aim to hit the owner: led for 3000 units per second.
class TargetOpsClass : public TEngineObject {
    ZORV_ENGINE_CLASS(TargetOpsClass)
public:
    // The helper "targetH_" + the owner's reference at the owner's origin.
    static TargetOpsClass* Create(TBaseRenderUnit* owner);
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    // The aim point in the aim helper, handed out as its transform.
    bool GetAimTransform(TBaseRenderUnit* shooter, ITransform*& out);
    // The same, moved by the camera's offset for the player's ship ("playership1").
    bool GetAimMarker(TBaseRenderUnit* shooter, IScreenProjection*& out);
    HelperClass* AimHelper() const { return aim_; }

private:
    D3DXVECTOR3 AimPoint(TBaseRenderUnit* shooter);
    TBaseRenderUnit* owner_ = nullptr;
    HelperClass* aim_ = nullptr;
};

class GameOpsClass : public ClamClass, public ICreateCopy {
    ZORV_ENGINE_CLASS(GameOpsClass)
public:
    // Every bullet has its game operations: a freed one's block is kept for
    // the next one.
    ZORV_KEPT_BLOCKS(GameOpsClass)
    static GameOpsClass* Create(TBaseRenderUnit* unit);

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void Free() override;

    // The nearest ancestor with the ship flag, else the owner when it is a ship.
    bool GetParentShip(TBaseRenderUnit*& out);
    bool AttachSlot(const std::string& modelPath, const std::string& slotName,
                    TurretSlotClass*& out);
    bool AttachSlot2(CMTreeClass* model, const std::string& slotName, TurretSlotClass*& out);
    // More than 0.25 s since the last true answer.
    bool ShieldHitReady();
    bool GetFileName(std::string& out);
    ShipsOpsClass* GetShipsOps();
    EllipsoidShieldClass* GetEllipsoidShield();
    CollDetectorClass* GetCollisionDetector();
    bool HasCollisionDetector() const { return CollDetector != nullptr; }
    TargetOpsClass* GetTargetOps();
    // A new set for the unit: a copy of the shield, the same model.
    GameOpsClass* CreateCopyFor(TBaseRenderUnit* unit);
    IEngineObject* CreateCopy(TBaseRenderUnit* carrier) override { return CreateCopyFor(carrier); }
    void SetCMTree(CMTreeClass* tree) { CMTree = tree; }
    CMTreeClass* GetCMTree() const { return CMTree; }
    void SetDefectFX(TBaseRenderUnit* fx) { DefectFX = fx; }
    TBaseRenderUnit* GetDefectFX() const { return DefectFX; }
    RayOpsClass* GetRayOps() const { return RayOps; }

    TBaseRenderUnit* Owner = nullptr;
    ShipsOpsClass* ShipsOps = nullptr;
    int64_t LastShieldHit = 0;
    CollDetectorClass* CollDetector = nullptr;
    TargetOpsClass* TargetOps = nullptr;
    EllipsoidShieldClass* Shield = nullptr;
    TBaseRenderUnit* DefectFX = nullptr;
    RayOpsClass* RayOps = nullptr;
    CMTreeClass* CMTree = nullptr;

protected:
    GameOpsClass() = default;

private:
    bool Attach(CMTreeClass* model, const std::string& slotName, const char* who,
                TurretSlotClass*& out);
};
