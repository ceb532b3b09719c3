// The state of one moving particle of the bullet effect: a position moved by
// a constant velocity, a life that runs down, and a colour and a size that
// follow the life. A plain record: its owner steps it once per tick (Step,
// UpdateSize, UpdateColour, later Move) and reads its fields.
#pragma once
#include <cstdint>

#include "platform/d3dx9/D3DXMath.h"

class KineticParticleClass {
public:
    // Total life and life left := seconds.
    void SetLife(float seconds) { TotalLife = LifeLeft = seconds; }
    // The fraction of life left as it was before this step, then the step
    // taken off the life. A particle of no total life has fraction 0. The
    // steps a bullet takes each tick are inline: they are a few sums each.
    void Step(float dt) {
        StepTime = dt;
        LifeFraction = TotalLife != 0 ? 1.0f - (TotalLife - LifeLeft) / TotalLife : 0.0f;
        LifeLeft -= dt;
    }
    void Move() { Position += Velocity * StepTime; }
    // Equal start and end colours fade the current colour (compounding from
    // step to step, alpha 0xFF); else the start colour blends towards the end.
    void UpdateColour();
    // Between the start and end sizes by the life used, times the scale;
    // equal sizes give the start size without the scale.
    void UpdateSize() {
        if (StartSize != EndSize)
            Size = (StartSize + (EndSize - StartSize) * (1.0f - LifeFraction)) * SizeScale;
        else
            Size = StartSize;
    }
    // A new particle with the same fields; the life fraction and step start
    // at 0.
    KineticParticleClass* Clone() const;

    // The fields in the order of the passes that read them: the draw of a
    // tracer reads the first four, the step every field but the direction,
    // and a bullet lays them out so that the first eight fill the rest of a
    // line (see FXBulletClass) and the rest, with the blend, the next one.
    D3DXVECTOR3 Position{0, 0, 0};
    D3DXVECTOR3 Direction{0, 0, 0};
    float Size = 1.0f;
    uint32_t CurrentColour = 0x80FFFFFFu;
    D3DXVECTOR3 Velocity{0, 0, 0};
    float LifeFraction = 0;
    float StepTime = 0;
    float LifeLeft = 0;
    float TotalLife = 0;
    float SizeScale = 1.0f;
    float StartSize = 1.0f;
    float EndSize = 1.0f;
    uint32_t StartColour = 0x80FFFFFFu;
    uint32_t EndColour = 0;

private:
    // The blend's channels, alpha last: each start channel over 255 and its
    // step to the end channel, worked out for the colours kept with them and
    // again when either differs. Only differing colours blend, so the pair
    // a particle starts with (0 and 0) is never taken for one worked out.
    struct Lanes {
        uint32_t start = 0, end = 0;
        float from[4] = {0, 0, 0, 0};
        float step[4] = {0, 0, 0, 0};
    };
    Lanes lanes_;
};
