// Lamps: small glowing points on a model (navigation lights, nozzle glows,
// helper markers). Each lamp draws one glow, a particle spawned from the
// effect template "fx_simple_lamp", whose colour it scales by an intensity
// that is static, follows a sine wave, blinks, or flickers in size. A lamp
// with a light range also lights its parent unit as a point light. A lamp
// may follow another unit through a dynamic position.
#pragma once
#include <cstdint>
#include <string>

#include "render/RE_BaseRenderUnit.h"

class IBrelTexture;
class IDynamicTargetPosition;
class DynamicPositionClass;
struct NozzleLines;

// What a lamp asks of its glow particle; the particle effect implements it.
class ILampGlow {
public:
    virtual void SetSize(float size) = 0;
    virtual void SetCurrentColor(uint32_t argb) = 0;
    virtual void SetTextureRef(IBrelTexture* texture) = 0;
    virtual void SetLifetime(float seconds) = 0;
    // The colour itself, where SetCurrentColor does no more than store into
    // it; nil where it does more.
    virtual uint32_t* CurrentColorField() { return nullptr; }

protected:
    ~ILampGlow() = default;
};

// Mode bits of a lamp's flag word.
namespace lamp {
constexpr uint64_t SINE = 0x00000400;
constexpr uint64_t BLINK = 0x00000800;
constexpr uint64_t FLICKER = 0x08000000;
constexpr uint64_t STATIC = bru::High(0x00000100);
} // namespace lamp

class TLampClass : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(TLampClass)
public:
    // A lamp's tick reads its phase's line first: the tick walk asks for it.
    TLampClass() {
        TickLine = static_cast<uint16_t>(
            reinterpret_cast<const char*>(&Phase) -
            reinterpret_cast<const char*>(static_cast<const TBaseRenderUnit*>(this)));
    }

    void Init(TBaseRenderUnit* parent) override;
    void Free() override;
    // Nothing while paused; the phase, the flicker once per wave, the intensity.
    void Tick(float ms) override;
    // Only in pass 1 and on its layer, with a glow, lit, inside the camera's
    // frustum: the glow is listed (at the followed unit's position).
    void RenderInList(int layer, int pass) override;
    void CollectInList(RenderListBuckets& out, unsigned mask) override;
    bool IsExcluded(int pass) override { return pass == 2 || TBaseRenderUnit::IsExcluded(pass); }
    TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) override;

    // Spawns the glow from "fx_simple_lamp" (looked up once per run).
    void CreateGlow();
    void SetSine() { SetMode(lamp::SINE); }
    void SetBlink() { SetMode(lamp::BLINK); }
    void SetStatic() { SetMode(lamp::STATIC); }
    void SetFlicker(float amplitude);
    void SetFrequency(float x) { Frequency = x; }
    void SetPhase(float x) { Phase = x; }
    // Shows at the next intensity change.
    void SetColor(uint32_t argb) { Color = argb; }
    uint32_t GetColor() const { return Color; }
    void SetLightRange(float x) { LightRange = x; }
    float GetLightRange() const { return LightRange; }
    float GetIntensity() const { return Intensity; }
    // The glow's colour := Color with each RGB byte times x, alpha FF.
    void SetIntensity(float x);
    void SetBaseIntensity(float x);
    void ScaleIntensity(float factor) { SetIntensity(BaseIntensity * factor); }
    // Notes the lines a ScaleIntensity reads and writes as they are now: the
    // lamp's fields from its intensity to its glow's colour field, the
    // glow's number and its colour.
    void NoteIntensityLines(NozzleLines& out) const;
    void SetSize(float x);
    void SetBaseSize(float x);
    void ScaleSize(float factor) { SetSize(BaseSize * factor); }
    void SetTexture(const std::string& name);
    void SetTextureRef(IBrelTexture* texture);
    void FollowUnit(TBaseRenderUnit* unit);
    ILampGlow* GetGlow() const;

    float Phase = 0, Frequency = 1, Intensity = 1;
    uint32_t Color = 0x00FFFFFF;
    float BaseSize = 10, BaseIntensity = 1, FlickerAmplitude = 0.5f, LightRange = 0;
    TBaseRenderUnit* Glow = nullptr;
    DynamicPositionClass* Follow = nullptr;

private:
    void SetMode(uint64_t bit);
    // The camera's frustum holds the lamp's position.
    bool InView();

    // The glow's face as last asked: a lamp sets its glow's colour every
    // tick, and the cross cast is costly.
    mutable TCastCache<ILampGlow> glowFace_;
    // The colour SetIntensity worked out last, with the colour and the bits
    // of the intensity it came from: a static lamp sets the same colour on
    // every tick, and the glow is still given it each time.
    uint32_t scaled_ = 0, scaledColor_ = 0, scaledBits_ = 0;
    bool scaledKnown_ = false;
    // The glow's colour field as its face gave it, for the glow of that
    // object and number: the colour is stored there without the call through
    // the face, whose table lies on a line of its own.
    uint32_t* GlowColour(ILampGlow* glow);
    const TEngineObject* colourFrom_ = nullptr;
    uint32_t colourRef_ = 0;
    uint32_t* glowColour_ = nullptr;

protected:
    // Transforms through the base SmartTransform.
    const TClassInfo* BaseTransformClass() const override { return &StaticClass(); }
};
