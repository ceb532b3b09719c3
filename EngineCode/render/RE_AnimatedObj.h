// The animated object: a render unit that shows one geometry object of a
// model and plays that object's animation from a separate animation file
// (".cma" beside the model, a model file holding only animation data) or from
// the model itself. It keeps its own clock for the whole animation, so that
// its owner can read the phase, loop it or have it killed at its end, and it
// can fade its material.
#pragma once
#include <cstdint>
#include <string>

#include "platform/d3d9/D3D9.h"
#include "render/RE_BaseRenderUnit.h"

class TRenderObject;

namespace anim {
constexpr uint64_t PLAYING = 1;
constexpr uint64_t LOOP = 8;
constexpr uint64_t PAUSED = 16;
constexpr uint64_t KILL = 32;
} // namespace anim

class AnimatedObjClass : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(AnimatedObjClass)
public:
    using TBaseRenderUnit::Load;
    AnimatedObjClass() = default;

    // The object `object` of the mesh-table entry `meshKey`'s model, animated
    // from "<path>/<meshKey>.cma" when that file exists, else from the model.
    void Load(const std::string& meshKey, const std::string& object, uint64_t roFlags);
    // Load's steps once the two models are found.
    void LoadFrom(CMTreeClass* model, CMTreeClass* animModel, const std::string& object,
                  uint64_t roFlags);
    // Both material copies := the first material of the first render object.
    void SaveRoMaterial();
    // The working and the drawn copy.
    bool GetROMaterialPointer(D3DMATERIAL9*& working, D3DMATERIAL9*& drawn);
    TRenderObject* GetRenderObject();
    // The working copy's colours opaque white, the drawn copy's white times x.
    void SetMaterialFade(float x);
    void Play(float time) {
        AnimFlags |= anim::PLAYING;
        Time = time;
    }
    void SetAnimFlags(uint64_t bits) { AnimFlags |= bits; }
    bool IsAnimFlag(uint64_t bits) const { return (AnimFlags & bits) != 0; }
    float GetPhase() const { return Phase; }

    // ---- Render unit slots ----
    void RenderSelf() override;
    void Init(TBaseRenderUnit* parent) override;
    TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) override;
    // Lamps only with mode bit 4 (range 0 included), the environment's light with bit 2.
    void ApplyLights(uint64_t mode) override;
    // The animation clock (milliseconds); the unit's lifetime and rotator do not run.
    void Tick(float ms) override;

    uint64_t AnimFlags = 0;
    float Phase = 0;
    int32_t CurrentKey = 0;
    D3DMATERIAL9 Material{};      // the working copy
    D3DMATERIAL9 DrawnMaterial{}; // the copy that is drawn
    float Time = 0;
    float Duration = 0;
};

// The lights of an animated object (and a morph-animated one): the parent's
// with option 0x200, the environment's light with mode bit 2, the lamp
// children as point lights with mode bit 4; none of its own.
void ApplyAnimatedObjLights(TBaseRenderUnit* unit, uint64_t mode);
