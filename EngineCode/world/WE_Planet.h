// Planets: environment units that draw a body with its atmosphere layers,
// rings and halo ("oreol"), placed at a geometry object of the environment
// model and described by the Lua tables "obj", "spacemodel" and "mesh".
//
// A planet draws in a space shrunk towards the origin by k = 1000 with near
// and far planes 2 and 40000, so bodies far larger than ships fit the depth
// range; its screen test projects its scaled centre with planes 3 and 150000
// and always passes within twice its scaled radius (screen depth 9999). The
// body and its layers turn at the rate "rps" of their spacemodel entry while
// the desktop is not paused; a halo faces the camera and bends a copy of its
// vertices towards the viewer every frame it draws, the built buffer left
// untouched.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/d3d9/D3D9.h"
#include "render/RE_BaseRenderUnit.h"

class IEnvironment;
class IVertexBuffer;
class TBRULOD;
struct GeomObjStruct;

namespace planet {
constexpr uint64_t KIND = bru::High(0x400);
constexpr uint64_t HALO = bru::High(0x10);
constexpr float K = 1000.0f;
} // namespace planet

class PlanetClass;

// One drawable layer of a planet: 1 the body, 2 an atmosphere layer or ring,
// 3 a halo.
class AtmosphereClass {
public:
    AtmosphereClass() = default;
    ~AtmosphereClass();
    AtmosphereClass(const AtmosphereClass&) = delete;
    AtmosphereClass& operator=(const AtmosphereClass&) = delete;

    // The layer's render objects from the model's level-of-detail list of the
    // object (added to the owner), their states and normals; phase and rps
    // from `path` + ".phase" / ".rps".
    void Create(PlanetClass* owner, const std::string& path, const D3DXMATRIX& m,
                const D3DCOLORVALUE& colour, int kind, const std::string& geomName,
                CMTreeClass* model);
    // phase += rps * 2 pi * ms / 1000, kept within [0, 2 pi].
    void Tick(float ms);
    // The level to draw; a halo's is bent towards the camera (see the header).
    bool SelectLOD(TRenderObject*& out, const D3DXVECTOR3& scaledCamera, float scaledRadius,
                   const D3DXVECTOR3& scaledPosition, float detail);
    // After a halo's draw: its built vertices back in place.
    void RestoreBuffer(TRenderObject* ro);

    PlanetClass* Owner = nullptr;
    int Kind = 1;
    TBRULOD* LOD = nullptr;
    float Phase = 0;
    float RPS = 0;
    D3DXMATRIX Rotation;
    D3DXMATRIX BaseRotation;
    IVertexBuffer* BuiltBuffer = nullptr;
    IVertexBuffer* BentBuffer = nullptr;
};

class PlanetClass : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(PlanetClass)
public:
    PlanetClass() = default;
    void Init(TBaseRenderUnit* parent) override;
    void Free() override;
    void RenderSelf() override;
    void SmartTransform(const D3DXMATRIX* parentMatrix) override;
    bool IsOnScreen() override;
    void GetBounds(D3DXVECTOR3* centreOut, D3DXVECTOR3* worldCentreOut, float* radiusOut) override;
    BRUSphereStruct* GetBoundingSphere() override;
    void ApplyLights(uint64_t mode) override;
    void Tick(float ms) override;

    // Places the planet at its object of the environment model and builds
    // its body and layers; reports go to the router.
    void Build(CMTreeClass* envModel, const std::string& luaName, IEnvironment* env);
    // The layer unit of spacemodel[S].atmosphere[i], or nil without its geomobject.
    PlanetClass* AddLayer(const std::string& spacemodelKey, int i, const GeomObjStruct& geom);

    // The world matrix (the billboard one for billboards and halos) shrunk by k.
    D3DXMATRIX ScaledWorld() const;

    CMTreeClass* PlanetCM = nullptr;
    std::string MaxName;
    std::string LuaName;
    std::unique_ptr<AtmosphereClass> Atmosphere;
    float K = planet::K;
};
