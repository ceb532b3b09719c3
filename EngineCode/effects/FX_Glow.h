// The glow effect: a lamp glow (the child lamp "glowlamp") that follows a
// unit, its intensity driven by a colour source such as a shield. With
// poorfx 1 the lamp is killed as it is made and the glow shows nothing.
#pragma once
#include <cstdint>
#include <string>

#include "effects/FX_Base.h"
#include "platform/d3d9/D3D9.h"

class TLampClass;

// {D4C4E484-D6A4-4A1D-95F4-AE49D5A133ED}
constexpr TGUID IID_IColorInterface = {
    0xD4C4E484, 0xD6A4, 0x4A1D, {0x95, 0xF4, 0xAE, 0x49, 0xD5, 0xA1, 0x33, 0xED}};

// A colour and an intensity that an effect reads from another object.
class IColorInterface {
public:
    virtual D3DCOLORVALUE GetColor() = 0;
    virtual uint32_t GetColorDWORD() = 0;
    virtual void SetColor(const D3DCOLORVALUE& c) = 0;
    virtual float GetIntensity() = 0;
    virtual void SetIntensity(float x) = 0;

protected:
    ~IColorInterface() = default;
};

class FXGlowClass : public FXBaseClass {
    ZORV_ENGINE_CLASS(FXGlowClass)
public:
    FXGlowClass() = default;

    void Init(TBaseRenderUnit* parent) override;
    // The lamp "glowlamp" with the entry's `size`, `color` and `texture`.
    TBaseRenderUnit* CreateFromLua(const std::string& id) override;
    // The colour source and the unit to follow; nothing with poorfx 1.
    void SetFromDescStruct(const FXDescrStruct& d) override;
    // Places the glow at its follow position, moves the lamp with it and
    // sets the lamp's intensity from the colour source.
    void ApplyRenderStates() override;
    void RestoreRenderStates() override {}
    void RenderSelf() override;
    void Tick(float) override {}
    TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) override;
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void Free() override;

    TLampClass* Lamp = nullptr;
    uint32_t Color = 0;
    IColorInterface* ColorSource = nullptr;

private:
    void SetLamp(TLampClass* lamp);
    // The lamp while it is alive and not killed.
    TLampClass* LiveLamp() const;
    IEngineObject* colorSourceObj_ = nullptr;
};

void RegisterGlowFX();
