// The state of one moving particle of the bullet effect: a position moved by
// a constant velocity, a life that runs down, and a colour and a size that
// follow the life. Plain records: its owner steps it once per tick (Step,
// UpdateSize, UpdateColour, later Move) and reads its fields.
//
// What changes from step to step (the motion) and what the life keeps from
// its start to its end (the course: the total life, the sizes, the colours
// and their blend) are records of their own, so that the particles of one
// kind can share one course: the bullets of a template do, and their steps
// read the template's course where each bullet read a copy of its own.
#pragma once
#include <cstdint>

#include "platform/d3dx9/D3DXMath.h"

// What a particle's life keeps from its start to its end.
class KineticParticleCourse {
public:
    float TotalLife = 0;
    float SizeScale = 1.0f;
    float StartSize = 1.0f;
    float EndSize = 1.0f;
    uint32_t StartColour = 0x80FFFFFFu;
    uint32_t EndColour = 0;

    // The blend's channels, alpha last: each start channel over 255 and its
    // step to the end channel, worked out for the colours kept with them and
    // again when either differs. Only differing colours blend, so the pair
    // a course starts with (0 and 0) is never taken for one worked out.
    struct Lanes {
        uint32_t start = 0, end = 0;
        float from[4] = {0, 0, 0, 0};
        float step[4] = {0, 0, 0, 0};
    };
    // The channels of the blend from StartColour to EndColour, worked out
    // when the kept ones are of other colours: the one write a course
    // shared by many particles takes, at the first blend of its colours.
    const Lanes& Blend() const {
        if (lanes_.start != StartColour || lanes_.end != EndColour) WorkOutBlend();
        return lanes_;
    }

private:
    void WorkOutBlend() const;
    mutable Lanes lanes_;
};

// What a particle's steps change, in the order of the passes that read it:
// the draw of a tracer reads the first four, the step every field but the
// direction; a bullet lays them out so that they fill the rest of a line
// (see FXBulletClass).
class KineticParticleMotion {
public:
    // The fraction of life left as it was before this step, then the step
    // taken off the life. A particle of no total life has fraction 0. The
    // steps a bullet takes each tick are inline: they are a few sums each.
    void Step(float dt, const KineticParticleCourse& c) {
        StepTime = dt;
        LifeFraction = c.TotalLife != 0 ? 1.0f - (c.TotalLife - LifeLeft) / c.TotalLife : 0.0f;
        LifeLeft -= dt;
    }
    void Move() { Position += Velocity * StepTime; }
    // Equal start and end colours fade the current colour (compounding from
    // step to step, alpha 0xFF); else the start colour blends towards the end.
    void UpdateColour(const KineticParticleCourse& c);
    // Between the start and end sizes by the life used, times the scale;
    // equal sizes give the start size without the scale.
    void UpdateSize(const KineticParticleCourse& c) {
        if (c.StartSize != c.EndSize)
            Size = (c.StartSize + (c.EndSize - c.StartSize) * (1.0f - LifeFraction)) * c.SizeScale;
        else
            Size = c.StartSize;
    }

    D3DXVECTOR3 Position{0, 0, 0};
    D3DXVECTOR3 Direction{0, 0, 0};
    float Size = 1.0f;
    uint32_t CurrentColour = 0x80FFFFFFu;
    D3DXVECTOR3 Velocity{0, 0, 0};
    float LifeFraction = 0;
    float StepTime = 0;
    float LifeLeft = 0;
};

// A particle with a course of its own.
class KineticParticleClass : public KineticParticleMotion, public KineticParticleCourse {
public:
    // Total life and life left := seconds.
    void SetLife(float seconds) { TotalLife = LifeLeft = seconds; }
    void Step(float dt) { KineticParticleMotion::Step(dt, *this); }
    void UpdateColour() { KineticParticleMotion::UpdateColour(*this); }
    void UpdateSize() { KineticParticleMotion::UpdateSize(*this); }
    // A new particle with the same fields; the life fraction and step start
    // at 0.
    KineticParticleClass* Clone() const;
};
