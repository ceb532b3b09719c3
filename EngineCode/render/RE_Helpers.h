// Helper points: named, invisible child units of a render unit. A unit keeps
// them in two containers made on first use: a HelpersContainerClass with
// HelperClass children (found by HelperName; their unit names carry a
// suffix) and a UHelpersContainerClass with UniHelperClass children
// (universal helpers, their range in Radius). Helpers are transformed with
// their owner every frame, following its position and rotation but not its
// scale. Copies of a unit leave the containers behind.
#pragma once
#include <string>

#include "core/KeptBlocks.h"
#include "render/RE_BaseRenderUnit.h"

class HelperClass : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(HelperClass)
public:
    // Its world matrix may wait to be read (see TBaseRenderUnit::World).
    HelperClass() { AllowWorldDeferral(); }
    // Every hit makes a helper where it struck: a freed helper's block is
    // kept for the next one (a subclass's blocks come from the heap).
    ZORV_KEPT_BLOCKS(HelperClass)
    // The nearest ancestor with the ship flag.
    bool GetParentShip(TBaseRenderUnit*& out);
    // The physics unit of the parent ship.
    bool GetBPU(IBasePhysicsUnit*& out) override;
    // Projected afresh.
    D3DXVECTOR3 GetScreenPos() override;
    // Through WorldPlace: the place alone of a world matrix the walk may
    // have left to be read.
    void GetPosition(D3DXVECTOR3& out) override;
    // What the placing reads, or the world matrix, changes: a deferred
    // matrix is placed first.
    void SetPosition(const D3DXVECTOR3& p) override;
    void SetLocalMatrix(const D3DXMATRIX& m) override;
    void SetWorldPosition(const D3DXVECTOR3& p) override;
    // "_deleted" before HelperName, so the helper is no longer found by it.
    void Kill() override;
    TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) override;
    // No entry of its own; the children are listed.
    void RenderInList(int layer, int pass) override;
    void CollectInList(RenderListBuckets& out, unsigned mask) override;

    std::string HelperName;

protected:
    // Ticks through the base Tick.
    TickIdleAnswer TickIdle() const override { return BaseTickIdle(StaticClass()); }
    // Transforms through the base SmartTransform.
    const TClassInfo* BaseTransformClass() const override { return &StaticClass(); }
};

class UniHelperClass : public HelperClass {
    ZORV_ENGINE_CLASS(UniHelperClass)
public:
    UniHelperClass() = default;

protected:
    // Transforms through the base SmartTransform.
    const TClassInfo* BaseTransformClass() const override { return &StaticClass(); }
};

// The common part of both containers: no copy, no scale, no entry of its own.
class HelperContainerBase : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(HelperContainerBase)
public:
    void SmartTransform(const D3DXMATRIX* parentMatrix) override;
    // The helpers whose world matrices wait to be read are placed first,
    // under the matrix the walk left.
    void SetWorldPosition(const D3DXVECTOR3& p) override;
    void RenderInList(int layer, int pass) override;
    void CollectInList(RenderListBuckets& out, unsigned mask) override;
    // The first child whose HelperName equals the name, ignoring case.
    HelperClass* Find(const std::string& name);

protected:
    HelperContainerBase() = default;
    // The base Init, the name parent + tag + reference, no copy; the parent
    // adds the container; the two watch each other.
    void InitContainer(TBaseRenderUnit* parent, const char* tag);
    // The named helper's world position; a missing name is fatal with `who`.
    bool WorldPosition(const std::string& name, D3DXVECTOR3& out, const char* who);
    // Kills the named helper; a missing name is fatal with `missing` + name.
    void Remove(const std::string& name, const char* missing);
    // A helper of class T under the container, placed and transformed at once.
    template <class T>
    T* NewHelper(const std::string& unitName, const std::string& name, const D3DXVECTOR3& p);
    // The kind of the containers' transform, which each container class
    // names for itself (see TransformKind).
    static uint8_t ContainerTransformKind();
};

class HelpersContainerClass : public HelperContainerBase {
    ZORV_ENGINE_CLASS(HelpersContainerClass)
public:
    HelpersContainerClass() = default;
    void Init(TBaseRenderUnit* parent) override;
    HelperClass* AddHelper(const std::string& name, const D3DXVECTOR3& position);
    // The model's helpers, each with its animation track when it has one.
    void AddHelpersFromModel(CMTreeClass* model);
    bool GetHelper(const std::string& name, HelperClass*& out);
    // A missing name is fatal.
    bool GetWHelper(const std::string& name, D3DXVECTOR3& out);
    void RemoveHelper(const std::string& name);
    // A lamp "hl<i>" of the given drawn size on every helper.
    void ShowHelpers(float size);

protected:
    // Ticks through the base Tick.
    TickIdleAnswer TickIdle() const override { return BaseTickIdle(StaticClass()); }
    TransformKindAnswer TransformKind() const override {
        return {&StaticClass(), ContainerTransformKind()};
    }
};

class UHelpersContainerClass : public HelperContainerBase {
    ZORV_ENGINE_CLASS(UHelpersContainerClass)
public:
    UHelpersContainerClass() = default;
    void Init(TBaseRenderUnit* parent) override;
    UniHelperClass* AddUHelper(const std::string& name, const D3DXVECTOR3& position, float range);
    void AddUHelpersFromModel(CMTreeClass* model);
    bool GetUHelper(const std::string& name, HelperClass*& out);
    bool GetUHelperByIndex(int index, HelperClass*& out);
    // True when the unit is one of the container's helpers; else nil and false.
    bool FindUHelper(TBaseRenderUnit*& helper);
    bool GetWUHelper(const std::string& name, D3DXVECTOR3& out);
    void RemoveUHelper(const std::string& name);

protected:
    // Ticks through the base Tick.
    TickIdleAnswer TickIdle() const override { return BaseTickIdle(StaticClass()); }
    TransformKindAnswer TransformKind() const override {
        return {&StaticClass(), ContainerTransformKind()};
    }
};
