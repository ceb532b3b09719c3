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

// Final: its walk of the tick tree calls its own tick by name.
class TLampClass final : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(TLampClass)
public:
    // A lamp's tick reads its first line first: the tick walk asks for it.
    // The walks tick and list a lamp by its own functions, called by name.
    TLampClass();

    void Init(TBaseRenderUnit* parent) override;
    void Free() override;
    // Nothing while paused; the phase, the flicker once per wave, the intensity.
    void Tick(float ms) override;
    // The lamp's Tick, called by name, then its children's walk.
    void TickTree(float ms) override;
    // Only in pass 1 and on its layer, with a glow, lit, inside the camera's
    // frustum: the glow is listed (at the followed unit's position).
    void RenderInList(int layer, int pass) override;
    // A lamp listed in view gets a call that does not ask again: nothing
    // the calls before its own run moves the lamp or turns the camera.
    void CollectInList(RenderListBuckets& out, unsigned mask) override;
    void ListPlaced(int layer, int pass) override;
    bool IsExcluded(int pass) override { return pass == 2 || TBaseRenderUnit::IsExcluded(pass); }
    // Through WorldPlace: the place alone of a world matrix the walk may
    // have left to be read (a ship's lamps, whose glows read the matrix
    // only in the lamp's call).
    void GetPosition(D3DXVECTOR3& out) override { out = WorldPlace(); }
    // What the placing reads, or the world matrix, changes: a deferred
    // matrix is placed first.
    void SetPosition(const D3DXVECTOR3& p) override;
    void SetLocalMatrix(const D3DXMATRIX& m) override;
    void SetWorldPosition(const D3DXVECTOR3& p) override;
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
    // The lamp goes to the unit's place in each of its calls: the walk
    // places its world matrix from then on.
    void FollowUnit(TBaseRenderUnit* unit);
    // The glow's face, as kept while the glow is the same object of the
    // same number (each tick asks).
    ILampGlow* GetGlow() const {
        if (Glow && Glow == glowFrom_ && Glow->Ref() == glowRef_) return glowTo_;
        return GetGlowAnew();
    }

    // All a tick reads of the lamp lies on its first line, which the tick
    // walk asks for a child ahead: the phase, the intensity, the colour, the
    // glow and (below) what the lamp keeps of the glow. A tick asks for the
    // glow's lines from there at its start.
    alignas(64) float Phase = 0;
    float Frequency = 1, Intensity = 1;
    uint32_t Color = 0x00FFFFFF;
    TBaseRenderUnit* Glow = nullptr;

private:
    // The glow's face and its colour field as last asked, for the glow of
    // that object and number: a lamp sets its glow's colour every tick, the
    // cross cast is costly, and the colour is stored in the field without
    // the call through the face, whose table lies on a line of its own.
    mutable const TEngineObject* glowFrom_ = nullptr;
    mutable uint32_t glowRef_ = 0;
    // The colour SetIntensity worked out last, with the colour and the bits
    // of the intensity it came from (the default colour and intensity's
    // before the first): a static lamp sets the same colour on every tick,
    // and the glow is still given it each time.
    uint32_t scaledBits_ = 0;
    mutable ILampGlow* glowTo_ = nullptr;
    // The glow's colour field as its distance in bytes from glowFrom_; 0 for
    // none (the colour is then given through the face), as for a field too
    // far off to be told in 32 bits.
    mutable int32_t glowColourAt_ = 0;
    uint32_t scaled_ = 0, scaledColor_ = 0;

public:
    // The intensity the nozzles scale by the ship's speed at each physics
    // step, on the line of the intensity the scaling writes.
    float BaseIntensity = 1;
    float BaseSize = 10, FlickerAmplitude = 0.5f, LightRange = 0;
    DynamicPositionClass* Follow = nullptr;

private:
    // GetGlow for a glow not yet kept (or none).
    ILampGlow* GetGlowAnew() const;
    // The bodies of Tick and SetIntensity, in line where the lamp's own tick
    // and its walk call them.
    void TickOnce(float ms);
    void StoreIntensity(float x);
    // The glow's colour field as last asked (nil for none); an address only
    // until GetGlow has found the glow the same.
    uint32_t* GlowColour() const {
        if (!glowColourAt_) return nullptr;
        return reinterpret_cast<uint32_t*>(
            const_cast<char*>(reinterpret_cast<const char*>(glowFrom_)) + glowColourAt_);
    }
    void SetMode(uint64_t bit);
    // The camera's frustum holds the lamp's position.
    bool InView();
    // The lamp's call without the test of its view: the lamp goes to the
    // followed unit's position and its glow is listed.
    void ListGlow(int layer, int pass);
    // Whether the lamp's glow is listed in the layer and pass, wherever the
    // lamp lies: a live lamp with a glow that shines, in pass 1 of its layer.
    bool GlowListed(int layer, int pass);

protected:
    // Transforms through the base SmartTransform.
    const TClassInfo* BaseTransformClass() const override { return &StaticClass(); }
};
