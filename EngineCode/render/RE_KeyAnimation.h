// Key-frame animation: a component that plays one animation track of a model
// on its carrier unit. Each updater step advances its clock (the tracks run
// at 30 frames per second and loop), picks the key for the current phase and
// writes that key's matrix into the carrier's local matrix. It registers with
// the global updater manager, which ticks it once per game tick.
#pragma once
#include <cstdint>
#include <string>

#include "platform/d3dx9/D3DXMath.h"
#include "render/RE_Clam.h"
#include "render/RE_Updater.h"

struct CMAnimationTrackStruct;
class ITransform;

// {094FA673-2B23-4D2D-9DA9-F0D47DFF8905}
constexpr TGUID IID_IKeyAnimation = {
    0x094FA673, 0x2B23, 0x4D2D, {0x9D, 0xA9, 0xF0, 0xD4, 0x7D, 0xFF, 0x89, 0x05}};

class SimpleKeyAnimationClass : public ClamClass, public ICreateCopy, public IUpdatableInterface {
    ZORV_ENGINE_CLASS(SimpleKeyAnimationClass)
public:
    // Attached to the carrier, no track, clock at 0; a client of the updater manager.
    static SimpleKeyAnimationClass* Init(TBaseRenderUnit* carrier, const std::string& name);

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Free() override;

    // False for a missing track; otherwise length and duration from it.
    bool SetTrack(const CMAnimationTrackStruct* track);
    // Nothing while the game is paused or without a track.
    void Step(float ms);
    int32_t GetCurrentKey() const { return key_; }
    int32_t GetLength() const { return length_; }
    void SetFlags(uint32_t flags) { flags_ = flags; }
    // The current key's matrix (bit 1: its inverse at the carrier's own
    // position); false when the key does not exist.
    bool GetMatrix(D3DXMATRIX& out);
    // The same name, track and flags on the new carrier, clock at 0.
    IEngineObject* CreateCopy(TBaseRenderUnit* carrier) override;

    // IUpdatableInterface
    void Tick(float stepMs) override { Step(stepMs); }
    void PostTick() override {}

    const std::string& GetAnimName() const { return name_; }
    float Time() const { return time_; }

protected:
    SimpleKeyAnimationClass() = default;

private:
    ITransform* carrier_ = nullptr;
    std::string name_;
    int32_t key_ = 0;
    int32_t length_ = 0;
    float phase_ = 0, time_ = 0, duration_ = 0;
    const CMAnimationTrackStruct* track_ = nullptr;
    uint32_t flags_ = 0;
};
