// The effect kinds this library builds, registered with the template loader
// and FXSpawn, and the pools they draw from.
#include "effects/FX_Base.h"
#include "effects/FX_Particle.h"

void InitEffects() {
    RegisterParticleKinds();
    CreateParticlePools();
}
