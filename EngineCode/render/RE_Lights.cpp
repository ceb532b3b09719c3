/*
 * Keeps a unit's point lights as ready Direct3D records, in the order they were added. Colours
 * become floats once, on adding, and readers get a copy by index, so no caller holds a pointer
 * into the vector.
 */
#include "render/RE_Lights.h"

#include "render/RE_BaseRenderUnit.h"

ZORV_DEFINE_ABSTRACT_CLASS(LightClass, ClamClass)

D3DCOLORVALUE ColorValueOf(uint32_t argb) {
    // 0xFF8000FF gives red 128/255 (about 0.502), green 0, blue 1 and alpha 1.
    return {((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
            ((argb >> 24) & 0xFF) / 255.0f};
}

LightClass* LightClass::Init(TBaseRenderUnit* carrier) {
    auto* l = new LightClass();
    l->InitClam(carrier);
    return l;
}

int32_t LightClass::QueryInterface(const TGUID& iid, void** out) {
    // The cast matters: ICreateCopy is a second base, and its part of the object lies at another
    // address.
    if (iid == IID_ICreateCopy) {
        *out = static_cast<ICreateCopy*>(this);
        return S_OK;
    }
    if (iid == IID_ILights) {
        *out = this;
        return S_OK;
    }
    return ClamClass::QueryInterface(iid, out);
}

void LightClass::AddPointLight(const std::string&, const D3DVECTOR& position, uint32_t diffuse,
                               uint32_t specular, float attenuation0, float attenuation1) {
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_POINT;
    l.Position = position;
    l.Diffuse = ColorValueOf(diffuse);
    l.Specular = ColorValueOf(specular);
    l.Range = 1e9f;
    l.Attenuation0 = attenuation0;
    l.Attenuation1 = attenuation1;
    lights_.push_back(l);
}

bool LightClass::GetLight(int index, D3DLIGHT9& out) const {
    if (index < 0 || index >= GetCount()) return false;
    out = lights_[index];
    return true;
}

LightClass* LightClass::Clone(TBaseRenderUnit* unit) const {
    LightClass* l = Init(unit);
    // Copies each record, so later additions to one list leave the other alone.
    l->lights_ = lights_;
    return l;
}
