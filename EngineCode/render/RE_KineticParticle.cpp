#include "render/RE_KineticParticle.h"

#include <cstring>

void KineticParticleCourse::WorkOutBlend() const {
    lanes_.start = StartColour;
    lanes_.end = EndColour;
    for (int k = 0; k < 4; ++k) {
        const float a = float((StartColour >> (8 * k)) & 0xFF) / 255.0f;
        const float b = float((EndColour >> (8 * k)) & 0xFF) / 255.0f;
        lanes_.from[k] = a;
        lanes_.step[k] = b - a;
    }
}

void KineticParticleMotion::UpdateColour(const KineticParticleCourse& course) {
    if (course.EndColour == course.StartColour) {
        const float factor = float(course.StartColour >> 24) / 255.0f * LifeFraction;
        uint32_t out = 0xFF000000u;
        for (int shift = 0; shift <= 16; shift += 8) {
            const float c = float((CurrentColour >> shift) & 0xFF) * factor;
            out |= (uint32_t(c) & 0xFF) << shift;
        }
        CurrentColour = out;
        return;
    }
    const KineticParticleCourse::Lanes& lanes = course.Blend();
    // The four channels at once, each with the sums of one at a time:
    // (from + step * t) * 255, held to 0..255 and cut to a whole number; a
    // channel that is not a number comes out 0, as its single conversion does.
    typedef float Lanes4 __attribute__((vector_size(16)));
    typedef int32_t Ints4 __attribute__((vector_size(16)));
    const float t = 1.0f - LifeFraction;
    Lanes4 from, step;
    std::memcpy(&from, lanes.from, sizeof from);
    std::memcpy(&step, lanes.step, sizeof step);
    Lanes4 c = (from + step * t) * 255.0f;
    const Lanes4 zero = {0, 0, 0, 0}, top = {255, 255, 255, 255};
    c = c < zero ? zero : c;
    c = c > top ? top : c;
    const Ints4 i = __builtin_convertvector(c, Ints4) & 0xFF;
    CurrentColour =
        uint32_t(i[0]) | uint32_t(i[1]) << 8 | uint32_t(i[2]) << 16 | uint32_t(i[3]) << 24;
}

KineticParticleClass* KineticParticleClass::Clone() const {
    auto* p = new KineticParticleClass(*this);
    p->LifeFraction = 0;
    p->StepTime = 0;
    return p;
}
