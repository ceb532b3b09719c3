// The sound effect: no picture, a positional sound of the 3-D space channel
// that follows a unit or a moving point. The template adds its sample to the
// sound engine; each copy plays it once (or looped) and moves it every frame.
// With the sound engine off no copy is made.
//
// A looped sound lives until its target, its position source or its playing
// sound goes. A one-shot sound ignores Kill and is removed when its sound
// has ended (at once when the engine returned no playing sound).
#pragma once
#include <cstdint>
#include <string>

#include "effects/FX_Base.h"

class ISoundObjectController;

class FXSoundClass : public FXBaseClass {
    ZORV_ENGINE_CLASS(FXSoundClass)
public:
    FXSoundClass() = default;

    void Init(TBaseRenderUnit* parent) override;
    // `name`, `loop`, `priority`, `minrange`, `maxrange`; the sample is added
    // to the space channel.
    TBaseRenderUnit* CreateFromLua(const std::string& id) override;
    TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) override;
    // Takes its position source or its target and starts the sound.
    void SetFromDescStruct(const FXDescrStruct& d) override;
    void SmartTransform(const D3DXMATRIX* parentMatrix) override;
    void RenderSelf() override;
    void Tick(float ms) override;
    // Only a looped sound is killed.
    void Kill() override;
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    bool DiscardBRU() override;
    // Moves the playing sound to the position source, or to the target.
    void UpdateSound();

    std::string SoundName;
    bool Loop = false;
    int32_t SoundID = 0;
    int32_t SoundPriority = 1;
    int32_t MinRange = 100;
    int32_t MaxRange = 1000;
    TEngineObject* Target = nullptr;
    IDynamicTargetPosition* PositionSource = nullptr;
    ISoundObjectController* Playing = nullptr;

private:
    // A one-shot sound whose sound has ended goes (its own Kill does not).
    void RemoveOneShot();
};

// The velocity a followed physics unit gives its sound: the direction kept,
// the length s pressed below about 800 (atan(s / 300) x 800 / 3.14 x 2).
D3DXVECTOR3 CompressSoundVelocity(const D3DXVECTOR3& v);

void RegisterSoundFX();
