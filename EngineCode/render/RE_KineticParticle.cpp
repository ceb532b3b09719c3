#include "render/RE_KineticParticle.h"

void KineticParticleClass::Step(float dt) {
    StepTime = dt;
    LifeFraction = TotalLife != 0 ? 1.0f - (TotalLife - LifeLeft) / TotalLife : 0.0f;
    LifeLeft -= dt;
}

void KineticParticleClass::Move() {
    Position += Velocity * StepTime;
}

void KineticParticleClass::UpdateColour() {
    if (EndColour == StartColour) {
        const float factor = float(StartColour >> 24) / 255.0f * LifeFraction;
        uint32_t out = 0xFF000000u;
        for (int shift = 0; shift <= 16; shift += 8) {
            const float c = float((CurrentColour >> shift) & 0xFF) * factor;
            out |= (uint32_t(c) & 0xFF) << shift;
        }
        CurrentColour = out;
        return;
    }
    if (!lanes_.known || lanes_.start != StartColour || lanes_.end != EndColour) {
        lanes_.start = StartColour;
        lanes_.end = EndColour;
        lanes_.known = true;
        for (int k = 0; k < 4; ++k) {
            const float a = float((StartColour >> (8 * k)) & 0xFF) / 255.0f;
            const float b = float((EndColour >> (8 * k)) & 0xFF) / 255.0f;
            lanes_.from[k] = a;
            lanes_.step[k] = b - a;
        }
    }
    const float t = 1.0f - LifeFraction;
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const float c = (lanes_.from[k] + lanes_.step[k] * t) * 255.0f;
        out |= (uint32_t(c < 0 ? 0 : c > 255 ? 255 : c) & 0xFF) << (8 * k);
    }
    CurrentColour = out;
}

void KineticParticleClass::UpdateSize() {
    if (StartSize != EndSize)
        Size = (StartSize + (EndSize - StartSize) * (1.0f - LifeFraction)) * SizeScale;
    else
        Size = StartSize;
}

KineticParticleClass* KineticParticleClass::Clone() const {
    auto* p = new KineticParticleClass(*this);
    p->LifeFraction = 0;
    p->StepTime = 0;
    return p;
}
