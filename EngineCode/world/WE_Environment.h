// The environment of a planet system: the far scenery drawn on render layer 1
// before the world, and the record other units read.
//
// One TEnvironmentClass per planet system builds itself from the planet
// system's model (taken from the model cache) and from the Lua tables `mesh`
// and `fx`: the sky object and its names, the ambient colour, the space dust
// and one TSunsClass per "SUNLIGHT_" light. It draws with the camera's eye at
// the origin (so the sky stays at infinite distance), and clears the z-buffer
// after its subtree so the world drawn afterwards is never hidden by it.
//
// RE_GetEnvironment and RE_GetEnvironmentSet reach the current planet
// system's environment and its record; the world installs the render units'
// view of it (RenderEnvironment) and the dust switch (SetDustMode).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "render/RE_BaseRenderUnit.h"

class TSunsClass;
struct CMLightStruct;
class DustClass;

namespace bru {
constexpr uint64_t SUN = High(0x00001000);
constexpr uint64_t ENVIRONMENT = High(0x01000000);
} // namespace bru

// {BEFD6824-1D55-42BD-9463-F571927B5CE1}
constexpr TGUID IID_IEnvironment = {
    0xBEFD6824, 0x1D55, 0x42BD, {0x94, 0x63, 0xF5, 0x71, 0x92, 0x7B, 0x5C, 0xE1}};

// The environment as the star field and the planets receive it.
class IEnvironment {
public:
    // The key of the sky's entry in the Lua table `mesh`; an empty one is a
    // fatal report.
    virtual std::string GetSkyLuaMeshName() = 0;

protected:
    ~IEnvironment() = default;
};

// The environment record, in field order. Readers take the fields they need.
struct TEnvironmentSet {
    // The environment file's folder + "environment/" + "sky.bmp", "cap1.bmp", "cap2.bmp".
    std::string SkyTexture, Cap1Texture, Cap2Texture;
    std::string FileName;
    // The directional light of the animated objects (always zero).
    D3DCOLORVALUE LightColour{0, 0, 0, 0};
    // The model's scene colour, each channel / 255.
    D3DCOLORVALUE Ambient{0, 0, 0, 0};
    // Given to the materials of built ship models (always zero).
    D3DCOLORVALUE Emissive{0, 0, 0, 0};
    D3DCOLORVALUE AmbientCopy{0, 0, 0, 0};
    D3DXVECTOR3 LightDirection{0, 0, 0};
    D3DXMATRIX SkyMatrix{};
    // The sky object's full name lower-cased, and its name after the first
    // four characters in its own case.
    std::string SkyGeomName, SkyLuaMeshName;
    // The scene colour as it stands in the model (ARGB).
    uint32_t AmbientPacked = 0;
    // In the order they were made; nil before the load makes it.
    std::unique_ptr<std::vector<TSunsClass*>> Suns;
};

class TEnvironmentClass : public TBaseRenderUnit, public IEnvironment {
    ZORV_ENGINE_CLASS(TEnvironmentClass)
public:
    TEnvironmentClass() = default;

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    // Frees the suns list (not the suns), forgets the dust, clears the record.
    void Free() override;
    // Applies its render states and sets up the camera with the eye at the origin.
    void RenderSelf() override;
    void Init(TBaseRenderUnit* parent) override;
    // The camera from its real position again, and the z-buffer cleared to 1.
    void RestoreRenderStates() override;
    // Pass 2 of its own layer lists an entry that applies its render states first.
    void RenderInList(int layer, int pass) override;
    void CollectInList(RenderListBuckets& out, unsigned mask) override;

    void LoadEnvironment(const std::string& fileName);
    // A planet of the Lua object `luaName` under the environment; true.
    bool AddPlanet(const std::string& luaName, TBaseRenderUnit*& planet);
    bool GetEnvCM(CMTreeClass*& out) const;
    const std::string& GetFileName() const { return EnvSet.FileName; }
    std::string GetSkyLuaMeshName() override;

    TEnvironmentSet& GetSet() { return EnvSet; }
    DustClass* GetDust() const { return Dust; }
    // The dust tells the environment it is gone.
    void ForgetDust(DustClass* dust) {
        if (Dust == dust) Dust = nullptr;
    }

private:
    bool LoadSky(CMTreeClass* model);
    void CreateStars();
    void CreateDust();
    void CreateSuns(CMTreeClass* model);
    // The sun's lens flare under the root, when the model has the light's
    // "_mesh" sphere and its fx entry an id.
    void CreateLensflare(CMTreeClass* model, const CMLightStruct& light, TSunsClass* sun);

    CMTreeClass* EnvCM = nullptr; // shared through the model cache
    TEnvironmentSet EnvSet;
    DustClass* Dust = nullptr;
};

class TSunsClass : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(TSunsClass)
public:
    TSunsClass() = default;

    // Leaves the suns list of the current environment.
    void Free() override;
    void Init(TBaseRenderUnit* parent) override;

    // Takes the light's colour and position, its name, priority 0.14; with a
    // bounding sphere named light + "_mesh" it is scaled by its radius, stands
    // at its centre and turns to the camera. True.
    bool Build(CMTreeClass* model, const std::string& lightName);
    // The packed colour (black) as four floats: the specular colour of its light.
    D3DCOLORVALUE GetColor() const;
    const D3DCOLORVALUE& GetSunColour() const { return SunColour; }

private:
    D3DCOLORVALUE SunColour{0, 0, 0, 0};
    uint32_t PackedColour = 0;
};

// The current planet system's environment (put on layer 1); false and nil
// without a planet system or an environment.
bool RE_GetEnvironment(TEnvironmentClass*& out);
// The current environment's record; false without one.
bool RE_GetEnvironmentSet(TEnvironmentSet*& out);
// Makes the current environment what the render units see (RenderEnvironment)
// and what SetDustMode (the game system's "setDustMode") switches.
void InstallWorldEnvironment();
