// The descriptor of one effect spawn: what the spawner tells the new effect
// (its targets, helper names and follow positions). Render units spawn
// effects with it, so it lives beside them; the effects read it.
#pragma once
#include <cstdint>
#include <string>

#include "platform/d3dx9/D3DXMath.h"

class TBaseRenderUnit;
class TEngineObject;
class IEngineObject;
class IDynamicTargetPosition;

// Everything one spawn tells the new effect; zero-filled.
struct FXDescrStruct {
    TBaseRenderUnit* LaserFromBRU = nullptr;
    std::string LaserFromHelper;
    TBaseRenderUnit* LaserToBRU = nullptr;
    std::string LaserToHelper;
    D3DXVECTOR3 BurstPosition{0, 0, 0};
    TBaseRenderUnit* BurstTargetBRU = nullptr;
    std::string BurstTargetHelper;
    IDynamicTargetPosition* BurstInitiator = nullptr;
    D3DXVECTOR3 ParticlePosition{0, 0, 0};
    TBaseRenderUnit* ShieldBRU = nullptr;
    TBaseRenderUnit* ShieldBRUSpawner = nullptr;
    TEngineObject* SoundTargetBRU = nullptr;
    IDynamicTargetPosition* SoundCarrier = nullptr;
    TBaseRenderUnit* JetBRU = nullptr;
    TEngineObject* GlowTargetBRU = nullptr;
    IEngineObject* GlowColorSource = nullptr;
    TBaseRenderUnit* SphereBRU = nullptr;
    float SphereRadius = 0;
    uint32_t SphereColor = 0;
    float SphereOpacity = 0;
    D3DXVECTOR3 SmokePosition{0, 0, 0};
    TEngineObject* SmokeTargetBRU = nullptr;
    std::string SmokeTargetHelper;
    IDynamicTargetPosition* SmokeCarrier = nullptr;
    TBaseRenderUnit* MeshTargetBRU = nullptr;
    TBaseRenderUnit* MeshDestBRU = nullptr;
    std::string MeshTargetHelper;
    uint8_t MeshDestFlag = 0;
    // Where a portal stands: its position and its matrix (the gate normal is
    // the negated Y axis).
    D3DXVECTOR3 PortalPosition{0, 0, 0};
    D3DXMATRIX PortalMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
