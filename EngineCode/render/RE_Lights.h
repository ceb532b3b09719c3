// LightClass: the list of device light records of one unit (its Lights
// component, ILights), applied by the unit's ApplyLights as point lights.
#pragma once
#include <string>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "render/RE_Clam.h"

// {A67259AA-14EB-4247-BC27-246642AD688F}
constexpr TGUID IID_ILights = {
    0xA67259AA, 0x14EB, 0x4247, {0xBC, 0x27, 0x24, 0x66, 0x42, 0xAD, 0x68, 0x8F}};

class LightClass : public ClamClass, public ICreateCopy {
    ZORV_ENGINE_CLASS(LightClass)
public:
    static LightClass* Init(TBaseRenderUnit* carrier);

    int32_t QueryInterface(const TGUID& iid, void** out) override;

    // A point light (type 1, range 1e9); the colours from ARGB to four floats
    // in the order red, green, blue, alpha. The name is not kept.
    void AddPointLight(const std::string& name, const D3DVECTOR& position, uint32_t diffuse,
                       uint32_t specular, float attenuation0, float attenuation1);
    bool GetLight(int index, D3DLIGHT9& out) const;
    int GetCount() const { return static_cast<int>(lights_.size()); }
    // A new list for the unit with copies of all records.
    LightClass* Clone(TBaseRenderUnit* unit) const;
    IEngineObject* CreateCopy(TBaseRenderUnit* carrier) override { return Clone(carrier); }

protected:
    LightClass() = default;

private:
    std::vector<D3DLIGHT9> lights_;
};

// Four float channels of an ARGB colour, each byte / 255.
D3DCOLORVALUE ColorValueOf(uint32_t argb);
