// The unit builder: turns an entry of the mesh table (the Lua table `mesh`
// mirrored under "mesh") into the parts of an existing render unit. A word of
// build flags chooses the steps; ships build with 4095, wings with 5219. The
// ray guns, the defect effect and the turning cylinders are built whatever
// the flags say.
//
// The builder is short-lived: made, handed an optional ship config (which it
// then owns and frees at the end of Build), run once, freed. The only state
// that outlives it is the bounding-sphere container kept in the entry's link
// "BSContainer" (later units of the entry get copies of it) and the models in
// the model cache. Every fault is a fatal report ("mhl"); the build stops at
// the first one.
#pragma once
#include <cstdint>
#include <string>

#include "core/eClasses.h"
#include "render/RE_Nozzles.h"

class TBaseRenderUnit;
class TBaseGameObject;
class CMTreeClass;
class ShipConfigClass;
class TCylinder;
class IRenderEnvironment;

constexpr uint32_t BRUB_CREATE_COLLISION_SPHERES = 1;
constexpr uint32_t BRUB_CREATE_HELPERS = 2;
constexpr uint32_t BRUB_CREATE_NOZZLES = 4;
constexpr uint32_t BRUB_CREATE_LODS = 8;
constexpr uint32_t BRUB_CREATE_SHIELD = 16;
constexpr uint32_t BRUB_CREATE_SKY_FOG = 32;
constexpr uint32_t BRUB_CREATE_HELPER_SOUNDS = 64;
// Takes the low-poly mesh that BRUB_CREATE_LOWPOLY loads.
constexpr uint32_t BRUB_CREATE_BSPHERES = 128;
constexpr uint32_t BRUB_CREATE_FLARE_LAMPS = 256;
constexpr uint32_t BRUB_CREATE_MODEL_LAMPS = 512;
constexpr uint32_t BRUB_CREATE_SUBOBJECTS = 1024;
constexpr uint32_t BRUB_CREATE_LOWPOLY = 2048;
// Excludes BRUB_CREATE_LODS.
constexpr uint32_t BRUB_CREATE_BASE = 4096;

// The build of a ship: every step but the single base object.
constexpr uint32_t BRUB_SHIP_FLAGS = 4095;
// The build of a wing: collision spheres, helpers, sky fog, helper sounds,
// sub-objects and the single base object.
constexpr uint32_t BRUB_WING_FLAGS = 5219;

class BRUBuilderClass : public TEngineObject {
    ZORV_ENGINE_CLASS(BRUBuilderClass)
public:
    static BRUBuilderClass* Create(TBaseRenderUnit* unit, uint32_t flags,
                                   const std::string& meshKey, const std::string& name);
    // The builder owns the config from now on.
    void SetConfig(ShipConfigClass* config);
    void Build();
    bool IsFlagSet(uint32_t flag) const { return (BuildFlags & flag) != 0; }

    uint32_t BuildFlags = 0;
    TBaseRenderUnit* Unit = nullptr;
    std::string MeshKey;
    std::string UnitName;
    ShipConfigClass* Config = nullptr;

protected:
    BRUBuilderClass() = default;

private:
    // False (after its report) when a step cannot go on.
    bool CreateLODs(CMTreeClass* model);
    void CreateBase(CMTreeClass* model);
    void CreateNozzles(TBaseGameObject* entry);
    void CreateHelperSounds(TBaseGameObject* entry, CMTreeClass* model);
    bool CreateLowpoly(CMTreeClass* model);
    bool CreateBSpheres(TBaseGameObject* entry, CMTreeClass* model);
    bool CreateRays(TBaseGameObject* entry, CMTreeClass* model);
    void CreateDefect(TBaseGameObject* entry);
    bool CreateCylinders(TBaseGameObject* entry, CMTreeClass* model);
    // A turning cylinder of the mesh entry `meshKey` under the unit, or nil
    // after a report.
    TCylinder* SetRingCM(const std::string& meshKey);

    IRenderEnvironment* env_ = nullptr;
};

// Builds the unit from the mesh entry with the flags (and the config, which
// is freed), as ships and wings do in their Load.
void BuildUnitFromMesh(TBaseRenderUnit* unit, uint32_t flags, const std::string& meshKey,
                       const std::string& name, ShipConfigClass* config);

// The nozzles of a mesh entry (its list "nozzles"), as the nozzle builders take them.
NozzleList NozzlesOf(TBaseGameObject* entry);
