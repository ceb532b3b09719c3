// Planet systems and their locations.
//
// A location (WELocationClass) is a render unit loaded from its own model for
// its helper points, universal helpers and bounding spheres only; it draws
// nothing. Universal helpers whose names hold "fog:" become fog effects under
// the render engine root, which the location keeps in its fog list and kills
// when it goes.
//
// A planet system (WEPlanetSystemClass) is the location the world is loaded
// from: it is no child of the render engine root, its locations are its direct
// children, and it owns the environment unit, which stands in the root's child
// list with the planet system as its parent and is reached through
// GetEnvironment only.
//
// TPlanetSystemHolder keeps the one current planet system: the game's
// environment holder is one, and the world functions reach it through
// PlanetSystemHolder().
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "render/RE_BaseRenderUnit.h"

class TEnvironmentClass;

class WELocationClass : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(WELocationClass)
public:
    WELocationClass() = default;

    // A fog effect that goes leaves the fog list.
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    // Kills its own fog effects and those of its direct children of exactly
    // this class, then frees the unit.
    void Free() override;
    // No model, no fog list, every bit of both words cleared.
    void Init(TBaseRenderUnit* parent) override;
    // A location has no lifetime and no rotator step.
    void Tick(float) override {}

    // Reads the model (".cm" appended when missing), takes the file name as
    // the unit's name, its bounding spheres as collision spheres, its helpers
    // and universal helpers; then transforms with the parent's local matrix.
    virtual void LoadFromFile(const std::string& fileName);
    // A fog effect for every universal helper of the model named "fog:...".
    void CreateFog();
    // True when the location is this unit or one of its direct children;
    // otherwise the variable is cleared. A nil location is a fatal report.
    bool FindInChilds(WELocationClass*& location);
    void DestroyFog();

    CMTreeClass* GetModel() const { return Model.get(); }
    // The fog effects made so far; nil before the first one.
    const BRUList* GetFogList() const { return FogList.get(); }

protected:
    std::unique_ptr<CMTreeClass> Model;
    std::unique_ptr<BRUList> FogList;
};

class WEPlanetSystemClass : public WELocationClass {
    ZORV_ENGINE_CLASS(WEPlanetSystemClass)
public:
    WEPlanetSystemClass();
    ~WEPlanetSystemClass() override;

    // Kills the environment first.
    void Free() override;
    void Init(TBaseRenderUnit* parent) override;
    // Marks every texture for reload, then loads as a location.
    void LoadFromFile(const std::string& fileName) override;

    // Replaces the environment with one loaded from the file and lists it
    // among the render engine root's children.
    void CreateEnvironment(const std::string& fileName);
    // The environment, put on render layer 1; false and nil without one.
    bool GetEnvironment(TEnvironmentClass*& out);

private:
    // Kills the environment, renames it "Environment_DEAD" and forgets it.
    void DropEnvironment();

    TEnvironmentClass* Environment = nullptr;
};

class TPlanetSystemHolder {
public:
    // The newest holder is PlanetSystemHolder().
    TPlanetSystemHolder();
    virtual ~TPlanetSystemHolder();
    TPlanetSystemHolder(const TPlanetSystemHolder&) = delete;
    TPlanetSystemHolder& operator=(const TPlanetSystemHolder&) = delete;

    // False (the output untouched) when none is loaded.
    bool GetPlanetSystem(WEPlanetSystemClass*& out) const;
    // Destroys the current one, then makes a planet system with no parent,
    // keeps it and loads it from the file.
    bool CreatePlanetSystem(const std::string& fileName);
    // Frees the current planet system at once (not through the destroy
    // queue) and forgets it; nothing without one.
    void DestroyPlanetSystem();
    void Clear() { DestroyPlanetSystem(); }

private:
    uint32_t planetSystem_ = 0; // reference number
};

// The environment holder, or nil before there is one.
TPlanetSystemHolder* PlanetSystemHolder();
// The current planet system, or nil.
WEPlanetSystemClass* CurrentPlanetSystem();
// The world position and range of a universal helper of the current planet
// system, found by name ignoring case; false without a planet system or such
// a helper.
bool PlanetSystemUHelper(const std::string& name, D3DXVECTOR3& position, float* range = nullptr);
