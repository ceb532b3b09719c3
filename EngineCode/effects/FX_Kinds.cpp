// The effect kinds this library builds, registered with the template loader
// and FXSpawn, and the pools they draw from.
#include "effects/FX_Base.h"
#include "effects/FX_Bullet.h"
#include "effects/FX_Burst.h"
#include "effects/FX_Glow.h"
#include "effects/FX_Jet.h"
#include "effects/FX_Laser.h"
#include "effects/FX_Mesh.h"
#include "effects/FX_Particle.h"
#include "effects/FX_Portal.h"
#include "effects/FX_Shield.h"
#include "effects/FX_Smoke.h"
#include "effects/FX_Sound.h"
#include "effects/FX_Sphere.h"

void InitEffects() {
    RegisterParticleKinds();
    RegisterBurstKinds();
    RegisterSmokeKinds();
    RegisterSoundFX();
    RegisterGlowFX();
    RegisterSphereFX();
    RegisterMeshFX();
    RegisterBulletFX();
    RegisterLaserFX();
    RegisterShieldFX();
    RegisterPortalFX();
    RegisterJetFX();
    CreateParticlePools();
    CreateJetPool();
}
