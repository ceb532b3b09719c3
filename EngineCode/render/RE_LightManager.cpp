/*
 * Fills Direct3D 9 light records and places them in the manager's slots. Both Add functions build
 * a zeroed record on the stack and pass it to Take, which finds a slot, copies the record in and
 * sends it to the device under the slot's index. The tag alone tells whether a slot is occupied,
 * and the in-use count moves with it: up in Take, down in FreeSlot.
 */
#include "render/RE_LightManager.h"

#include "render/RE_D3DRoutine.h"

namespace {
constexpr D3DCOLORVALUE kSpecular = {0.4f, 0.4f, 0.4f, 0.4f};
} // namespace

D3DLIGHT9* TLightManager::Take(uint16_t tag, const D3DLIGHT9& light) {
    if (tag == 0) return nullptr;
    const int index = FindFreeSlot();
    if (index < 0) return nullptr;
    ClearSlot(index);
    Slot& s = slots_[index];
    s.tag = tag;
    s.light = light;
    // Without a device the slot is still taken and counted; only the device calls are left out.
    if (d3dd) {
        d3dd->SetLight(index, &s.light);
        d3dd->LightEnable(index, true);
    }
    ++inUse_;
    return &s.light;
}

D3DLIGHT9* TLightManager::AddPointLight(uint16_t tag, const D3DVECTOR& position,
                                        const D3DCOLORVALUE& color, float attenuation0,
                                        float attenuation1) {
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_POINT;
    l.Position = position;
    l.Diffuse = color;
    l.Specular = kSpecular;
    l.Range = 1e9f;
    l.Attenuation0 = attenuation0;
    l.Attenuation1 = attenuation1;
    return Take(tag, l);
}

D3DLIGHT9* TLightManager::AddDirectionalLight(uint16_t tag, const D3DVECTOR& direction,
                                              const D3DCOLORVALUE& color) {
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Direction = direction;
    l.Diffuse = color;
    l.Specular = kSpecular;
    l.Range = 9999.0f;
    l.Attenuation1 = 0.05f;
    return Take(tag, l);
}

void TLightManager::FreeSlot(int index) {
    if (index < 0 || index >= kSlotCount || slots_[index].tag == 0) return;
    slots_[index].tag = 0;
    --inUse_;
    if (d3dd) d3dd->LightEnable(index, false);
}

void TLightManager::FreeTagged(uint16_t tag) {
    // Tag 6 frees slots tagged 2, 4 or 6. A free slot has tag 0, shares no bit and is passed over.
    for (int i = 0; i < kSlotCount; ++i)
        if (slots_[i].tag & tag) FreeSlot(i);
}

int TLightManager::FindFreeSlot() const {
    for (int i = firstSlot_; i < kSlotCount; ++i)
        if (slots_[i].tag == 0) return i;
    return -1;
}

void TLightManager::ClearSlot(int index) {
    if (index < 0 || index >= kSlotCount) return;
    // Must come before the wipe: FreeSlot needs the tag to lower the count and switch the device
    // light off.
    FreeSlot(index);
    slots_[index] = Slot{};
}
