// Bounding-sphere trees: a container sphere, a child of its unit, stands for
// the whole unit; below it one plain sphere per sphere record of the model.
// Each sphere may own a triangle mesh (the part of the model's collision
// mesh that crosses it). The spheres follow the unit through the ordinary
// transform pass, so their world centres and radii are the current frame's;
// their world radius takes the largest axis column of the world matrix. A
// container works its own radius out in its transform, as every sweep reads
// it; the plain spheres below it, read only by a sweep that reached the
// container, are placed when they are read (see TBaseRenderUnit::World) and
// their radii worked out then, with the bits the walk would give. With the
// show-lowpoly switch on, their meshes are drawn.
#pragma once
#include <string>
#include <vector>

#include "render/RE_BaseRenderUnit.h"

class IMeshGeometry;

// {A62FEBD3-CB1D-428F-AD29-683B07A13F62}
constexpr TGUID IID_IBoundingSphere2 = {
    0xA62FEBD3, 0xCB1D, 0x428F, {0xAD, 0x29, 0x68, 0x3B, 0x07, 0xA1, 0x3F, 0x62}};
// {0D296FF2-96D0-486A-8559-49ACE81DB111}
constexpr TGUID IID_IBSphereName = {
    0x0D296FF2, 0x96D0, 0x486A, {0x85, 0x59, 0x49, 0xAC, 0xE8, 0x1D, 0xB1, 0x11}};
// {DF72EEA1-84B1-47DA-89A5-25EFE49126EC}
constexpr TGUID IID_IBSphereBuild = {
    0xDF72EEA1, 0x84B1, 0x47DA, {0x89, 0xA5, 0x25, 0xEF, 0xE4, 0x91, 0x26, 0xEC}};

// The show-lowpoly switch (byte 553 of the settings record), set by the start-up.
bool& BSphereShowLowpoly();

class BSphereClass : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(BSphereClass)
public:
    // Its world matrix may wait to be read (see TBaseRenderUnit::World).
    BSphereClass() { AllowWorldDeferral(); }

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Free() override;
    void RenderSelf() override;
    // The base Init, the switch, a new empty mesh of its own; name "bs_" + 8
    // digits. Its plain spheres' world matrices wait to be read.
    void Init(TBaseRenderUnit* parent) override;
    // What the placing of the sphere or of its plain spheres reads, or its
    // world matrix, changes: a deferred matrix is placed first.
    void SetPosition(const D3DXVECTOR3& p) override;
    void SetLocalMatrix(const D3DXMATRIX& m) override;
    void SetWorldPosition(const D3DXVECTOR3& p) override;
    bool DiscardBRU() override;
    TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) override;
    // Only with the show-lowpoly flag (a plain sphere without it is fatal).
    void RenderInList(int layer, int pass) override;
    void CollectInList(RenderListBuckets& out, unsigned mask) override;
    // The nearest container up the chain (itself for a container).
    virtual bool GetContainer(BSphereClass*& out);

    // IBSphereBuild
    BSphereClass* AddSphere(const D3DXVECTOR3& centre, bool show, float radius);
    void SetCentre(const D3DXVECTOR3& v);
    void SetRadius(float r);
    void SetModelName(const std::string& name) { ModelName = name; }
    const std::string& GetModelName() const { return ModelName; }

    // IBoundingSphere2
    // A container's radius as its last transform left it; a plain sphere's
    // radius times the largest axis of its world matrix as it is now (as the
    // walk placed it).
    float GetWorldRadius() const { return RadiusByTransform ? WorldRadius : RadiusOfWorld(); }
    D3DXVECTOR3 GetWorldPosition() const { return WorldPlace(); }
    D3DXVECTOR3 GetLocalPosition() const {
        return {LocalMatrix._41, LocalMatrix._42, LocalMatrix._43};
    }
    float GetSphereRadius() const { return SphereRadius; }
    void FirstChild(int& it) const { it = 0; }
    // The children whose class is exactly BSphereClass, one at a time.
    bool NextChild(int& it, BSphereClass*& out);
    IMeshGeometry* GetMeshGeometry() const { return Mesh; }
    void SetMeshGeometry(IMeshGeometry* mesh);
    void ClearMeshGeometry();

    // A render object drawing the mesh (colour 0: the factory's own).
    void BuildLowpolyRO(uint32_t colour);

    float SphereRadius = 0;
    // The container's (see GetWorldRadius).
    float WorldRadius = 0;

protected:
    // Set by the container: its transform keeps WorldRadius. Beside it, as
    // every sweep asks it of each container.
    bool RadiusByTransform = false;

public:
    std::string ModelName;
    IMeshGeometry* Mesh = nullptr;
    std::vector<IEngineObject*> Objects;
    TRenderObject* LowpolyRO = nullptr;
    bool ShowLowpoly = false;

protected:
    // A plain sphere transforms through the base SmartTransform.
    const TClassInfo* BaseTransformClass() const override { return &StaticClass(); }
    // The world radius from the world matrix's largest axis column.
    void UpdateWorldRadius();

private:
    // GetWorldRadius of a plain sphere.
    float RadiusOfWorld() const;
};

class BSpheresContainerClass : public BSphereClass {
    ZORV_ENGINE_CLASS(BSpheresContainerClass)
public:
    BSpheresContainerClass() { RadiusByTransform = true; }
    // Name "<parent>.BSC_" + 8 digits ("NO_PARENT" without a parent).
    void Init(TBaseRenderUnit* parent) override;
    // Radius from the parent's box first; after the walk its world radius,
    // and the change of the tree's places noted, its plain spheres' with it.
    void SmartTransform(const D3DXMATRIX* parentMatrix) override;
    void OnAddedToParent(TBaseRenderUnit* parent) override;
    // The spheres need no tick: the tick walk passes the container by.
    void TickTree(float) override { NoteTickQuiet(true); }
    void RenderInList(int layer, int pass) override;
    void CollectInList(RenderListBuckets& out, unsigned mask) override;
    bool GetContainer(BSphereClass*& out) override {
        out = this;
        return true;
    }
    // A sphere per sphere record of the model (named after it); with a source
    // mesh (the model's collision mesh) the spheres' collision meshes, from
    // the cache beside the model or cut afresh; the debug displays when asked.
    void LoadFromModel(CMTreeClass* model, IEngineObject* sourceMesh, bool show);

protected:
    TransformKindAnswer TransformKind() const override;
};
