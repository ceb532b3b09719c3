// Mesh effects: pieces of a model (the mesh-table entry's sub-objects) that
// follow a helper of a unit for a lifetime. The directed mesh also turns
// every frame towards the player's 3-D cursor, or once when it is frozen.
#pragma once
#include <cstdint>
#include <string>

#include "effects/FX_Base.h"

class FXMeshClass : public FXBaseClass {
    ZORV_ENGINE_CLASS(FXMeshClass)
public:
    FXMeshClass() = default;

    // `LifeTime`, then one visible sub-unit per sub-object of `meshname`.
    TBaseRenderUnit* CreateFromLua(const std::string& id) override;
    // Follows MeshTargetBRU at MeshTargetHelper and spawns the sounds there.
    void SetFromDescStruct(const FXDescrStruct& d) override;
    void Tick(float ms) override;
    void RenderSelf() override;
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void Free() override;
    TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) override;
    // Places the unit at its follow position; nothing without one.
    virtual void UpdatePlacement();

    float MeshLifeTime = 0;
    float MeshLifeLeft = 0;

protected:
    // The follow position and the sounds, shared by both kinds.
    void Attach(const FXDescrStruct& d);
    void SpawnSoundsHere();
};

class FXDirectedMeshClass : public FXMeshClass {
    ZORV_ENGINE_CLASS(FXDirectedMeshClass)
public:
    FXDirectedMeshClass() = default;

    void Init(TBaseRenderUnit* parent) override;
    // As the mesh; with MeshDestBRU it aims at the player's cursor unit,
    // whatever unit MeshDestBRU names; with MeshDestFlag it is placed once
    // more and frozen.
    void SetFromDescStruct(const FXDescrStruct& d) override;
    void Free() override;
    TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) override;
    void UpdatePlacement() override;

    IDynamicTargetPosition* AimPosition = nullptr;
    bool Frozen = false;
};

// The render unit of the player's "cursor" scene object, or nil.
TBaseRenderUnit* PlayerCursorUnit();

void RegisterMeshFX();
