// The ellipsoid that stands for a ship's shield, and the named groups of ray
// units (beams) of a unit switched visible or invisible by group.
#pragma once
#include <string>
#include <vector>

#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Clam.h"

// {57D50EB8-7940-4755-A45F-2775FF486136}
constexpr TGUID IID_IEllipsoidShield = {
    0x57D50EB8, 0x7940, 0x4755, {0xA4, 0x5F, 0x27, 0x75, 0xFF, 0x48, 0x61, 0x36}};

class EllipsoidShieldClass : public ClamClass {
    ZORV_ENGINE_CLASS(EllipsoidShieldClass)
public:
    static EllipsoidShieldClass* Create(TBaseRenderUnit* owner);
    int32_t QueryInterface(const TGUID& iid, void** out) override;

    // The model's object "shield" gives the matrix; else the owner's first
    // render object's box, scaled by the owner's local scale. Then the
    // effect template of that name, when given.
    void Setup(CMTreeClass* model, const std::string& templateName);
    bool GetShieldFX(TBaseRenderUnit*& out) const;
    void GetEllipseMatrix(D3DXMATRIX& out) const { out = EllipseMatrix; }
    void SetEllipseMatrix(const D3DXMATRIX& m) { EllipseMatrix = m; }
    EllipsoidShieldClass* CopyFor(TBaseRenderUnit* unit) const;
    // The whole line through a and b against the ellipsoid; point is where it
    // crosses on a's side (or its nearest point when it misses).
    bool IntersectSegment(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXVECTOR3& point);

    D3DXMATRIX EllipseMatrix;
    TBaseRenderUnit* ShieldFX = nullptr;
    TBaseRenderUnit* Owner = nullptr;

protected:
    EllipsoidShieldClass();
};

class RayGroupClass;

class RayOpsClass : public ClamClass {
    ZORV_ENGINE_CLASS(RayOpsClass)
public:
    static RayOpsClass* Create(IEngineObject* carrier);
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void Free() override;

    // A group of a name that exists already (ignoring case) is fatal.
    void AddGroup(const std::string& name);
    void AddRay(const std::string& group, TBaseRenderUnit* ray);
    // SetVisible on every ray of the group.
    void EnableRay(const std::string& group, bool on);
    RayGroupClass* GetGroup(const std::string& name) const;
    const std::vector<RayGroupClass*>& Groups() const { return groups_; }

protected:
    RayOpsClass() = default;

private:
    std::vector<RayGroupClass*> groups_;
};

class RayGroupClass : public ClamClass {
    ZORV_ENGINE_CLASS(RayGroupClass)
public:
    static RayGroupClass* Create(RayOpsClass* rayOps, const std::string& name);
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void Free() override;

    std::string Name;
    std::vector<TBaseRenderUnit*> Rays;

protected:
    RayGroupClass() = default;
};
