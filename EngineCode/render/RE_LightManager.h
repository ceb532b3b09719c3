// The eight fixed-function light slots of the device, handed out with owner
// tags. A render unit asks for a point or directional light under its tag,
// gets a slot that is set and enabled on the device at once, and later frees
// every light carrying its tag. Tags are bit masks: freeing by a tag frees
// every slot whose tag shares a bit with it. The slot number is the device
// light index. The viewport owns one manager.
#pragma once
#include <array>
#include <cstdint>

#include "platform/d3d9/D3D9.h"

class TLightManager {
public:
    static constexpr int kSlotCount = 8;

    // Eight free slots, none in use.
    TLightManager() = default;

    // A point light: diffuse the colour, specular 0.4 in every component,
    // range 1e9 and the two attenuations; everything else 0. The slot's light
    // record, or null when no slot is free or the tag is 0 (a tag-0 light
    // would read as free and be handed out again while lit).
    D3DLIGHT9* AddPointLight(uint16_t tag, const D3DVECTOR& position, const D3DCOLORVALUE& color,
                             float attenuation0, float attenuation1);
    // A directional light: specular 0.4, range 9999, attenuation 1 of 0.05.
    D3DLIGHT9* AddDirectionalLight(uint16_t tag, const D3DVECTOR& direction,
                                   const D3DCOLORVALUE& color);
    // Frees a slot in use and switches its device light off; a free slot or
    // an index out of range is left alone.
    void FreeSlot(int index);
    // Frees every slot whose tag shares a bit with `tag`. Units free their
    // lights after every draw, most without any slot in use: then there is
    // nothing to look through.
    void FreeByTag(uint16_t tag) {
        if (inUse_ != 0) FreeTagged(tag);
    }
    // The first free slot from the first slot on, or -1.
    int FindFreeSlot() const;
    // Zeroes the slot's record (a slot in use is freed first).
    void ClearSlot(int index);

    int LightsInUse() const { return inUse_; }
    int SlotCount() const { return kSlotCount; }
    uint16_t Tag(int index) const { return slots_[index].tag; }
    const D3DLIGHT9& Light(int index) const { return slots_[index].light; }

private:
    struct Slot {
        uint16_t tag = 0; // 0: free
        D3DLIGHT9 light{};
    };
    D3DLIGHT9* Take(uint16_t tag, const D3DLIGHT9& light);
    void FreeTagged(uint16_t tag);

    int inUse_ = 0;
    int firstSlot_ = 0;
    std::array<Slot, kSlotCount> slots_{};
};
