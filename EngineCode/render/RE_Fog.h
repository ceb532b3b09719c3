// Fog as a named group of entries in an owner's render-state set: switched
// on for the owner's draw and off after it, never global device state.
//
// The group is named "fog" + the fog object's reference as eight hexadecimal
// digits. Apply writes FOGENABLE, FOGCOLOR, FOGVERTEXMODE, FOGTABLEMODE 0,
// FOGSTART, FOGEND and FOGDENSITY (floats as their bit patterns) before the
// draw, and FOGENABLE 0 after it under the name "fog", which every fog of the
// same set shares and Remove leaves in place.
//
// The fog, the render-state set and the owner subscribe to each other; when
// the set goes the fog releases itself, when the owner goes it forgets it.
#pragma once
#include <cstdint>
#include <string>

#include "core/eClasses.h"
#include "platform/d3d9/D3D9.h"

class IRenderStatesInterface;
class INameInterface;

// {E9DD29D7-A864-49A6-936A-833D392F38A8}
constexpr TGUID IID_IFogOperationsInterface = {
    0xE9DD29D7, 0xA864, 0x49A6, {0x93, 0x6A, 0x83, 0x3D, 0x39, 0x2F, 0x38, 0xA8}};

class IFogOperationsInterface {
public:
    virtual TEngineObject* GetObject() = 0;
    virtual void Apply() = 0;
    virtual void Remove() = 0;
    // none -> linear -> exp -> exp2 -> none; then Apply.
    virtual void NextFogMode() = 0;
    // density += delta; Apply.
    virtual void ChangeDensity(float delta) = 0;
    // end += delta; Remove; Apply.
    virtual void ChangeDistEnd(float delta) = 0;
    // Reads the sub-table `subTable` of mesh[meshName] (see FogClass).
    virtual void FogLoadFromLua(const std::string& meshName, const std::string& subTable) = 0;
    // One line of the parameters to the plain log.
    virtual void LogParams() = 0;

protected:
    ~IFogOperationsInterface() = default;
};

class FogClass : public TEngineObject, public IFogOperationsInterface {
    ZORV_ENGINE_CLASS(FogClass)
public:
    // A fog on the owner's render-state set, with mode exp, colour 0, start 0,
    // end 4050 and density 0.00006. Without a set it is a fatal report
    // "FogClass.Init: _fRSManager = nil" and no fog (null).
    static FogClass* Init(IRenderStatesInterface* renderStates, INameInterface* owner);

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    TEngineObject* GetObject() override { return this; }
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;

    void Apply() override;
    void Remove() override;
    void NextFogMode() override;
    void ChangeDensity(float delta) override;
    void ChangeDistEnd(float delta) override;
    // Every key is read as mesh["<mesh>"].<sub>.<key> through the script
    // value reader. Nothing happens when the sub-table's length reads "0";
    // fogEnable "0" removes the fog; fogDist (end), fogMode ("exp", "exp2",
    // "linear", "none", exactly; anything else is fatal), fogDensity and
    // fogColor (hexadecimal) are taken when not empty; then the fog is
    // applied when the density is above 0.00001. The start is never read.
    void FogLoadFromLua(const std::string& meshName, const std::string& subTable) override;
    void LogParams() override;

    // The name of the group of this fog's entries.
    std::string GroupName() const;
    D3DFOGMODE Mode() const { return mode_; }
    uint32_t Color() const { return color_; }
    float Start() const { return start_; }
    float End() const { return end_; }
    float Density() const { return density_; }
    IRenderStatesInterface* RenderStates() const { return renderStates_; }
    INameInterface* Owner() const { return owner_; }

protected:
    FogClass() = default;

private:
    std::string OwnerName();

    D3DFOGMODE mode_ = D3DFOG_EXP;
    uint32_t color_ = 0;
    float start_ = 0.0f;
    float end_ = 4050.0f;
    float density_ = 0.00006f;
    IRenderStatesInterface* renderStates_ = nullptr;
    INameInterface* owner_ = nullptr;
};
