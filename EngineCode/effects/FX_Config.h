// Effect configurators: the second way to spawn an effect. The caller makes
// one through the global FXConfiguratorClass, fills it with SetData and hands
// it to the template's SpawnEffect2, which copies the template under the
// configurator's spawn parent and makes the copy its owner. The new effect
// then asks the configurator for the positions it follows (IFXInitiator,
// IFXTarget); each answer is a new dynamic position linked to the owner, so
// it ends with the effect.
#pragma once
#include <string>

#include "render/RE_BRUInterfaces.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_DynamicPosition.h"

// The start position of the effect (a query key only).
// {5C0F7E21-3B8A-4D56-9E14-A7C2B90D63F8}
constexpr TGUID IID_IFXInitiator = {
    0x5C0F7E21, 0x3B8A, 0x4D56, {0x9E, 0x14, 0xA7, 0xC2, 0xB9, 0x0D, 0x63, 0xF8}};
// The position of the effect's target (a query key only).
// {878703D8-86B7-436F-9ED8-4CE13A69CC01}
constexpr TGUID IID_IFXTarget = {
    0x878703D8, 0x86B7, 0x436F, {0x9E, 0xD8, 0x4C, 0xE1, 0x3A, 0x69, 0xCC, 0x01}};
// {A17E60AC-EA9A-4779-B193-C5D314F88C7F}
constexpr TGUID IID_IFXConfigBullet = {
    0xA17E60AC, 0xEA9A, 0x4779, {0xB1, 0x93, 0xC5, 0xD3, 0x14, 0xF8, 0x8C, 0x7F}};
// {9A3638A9-5A6A-4F1B-8F64-ECAB1C73D4A0}
constexpr TGUID IID_IFXConfigBurst = {
    0x9A3638A9, 0x5A6A, 0x4F1B, {0x8F, 0x64, 0xEC, 0xAB, 0x1C, 0x73, 0xD4, 0xA0}};
// {01D70C0F-DDE1-424A-B460-73628BFB8C4A}
constexpr TGUID IID_IFXConfigDefect = {
    0x01D70C0F, 0xDDE1, 0x424A, {0xB4, 0x60, 0x73, 0x62, 0x8B, 0xFB, 0x8C, 0x4A}};

class FXConfigBase : public TEngineObject, public IFXConfigBase {
    ZORV_ENGINE_CLASS(FXConfigBase)
public:
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    TEngineObject* GetObject() override { return this; }
    void Free() override;

    const TClassInfo* GetCreatorClass() const { return creator_; }
    void SetOwner(TBaseRenderUnit* unit) override;
    // The owner; without one a fatal report.
    TBaseRenderUnit* GetOwner();

protected:
    explicit FXConfigBase(const TClassInfo* creator) : creator_(creator) {}
    // The answer to IFXInitiator or IFXTarget; nil when the kind has none.
    virtual IDynamicTargetPosition* MakeInitiator() { return nullptr; }
    virtual IDynamicTargetPosition* MakeTarget() { return nullptr; }

private:
    const TClassInfo* creator_ = nullptr;
    TBaseRenderUnit* owner_ = nullptr;
};

class FXConfigBulletClass : public FXConfigBase {
    ZORV_ENGINE_CLASS(FXConfigBulletClass)
public:
    // Every shot is made from a configuration: a freed one's block is kept
    // for the next one.
    ZORV_KEPT_BLOCKS(FXConfigBulletClass)
    explicit FXConfigBulletClass(const TClassInfo* creator = nullptr) : FXConfigBase(creator) {}
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    TBaseRenderUnit* GetSpawnParent() override;
    // A turret's "burel" stands for the turret when it has one.
    void SetData(TBaseRenderUnit* gun, const std::string& helperName, IFXConfigBase*& out,
                 TBaseRenderUnit* target);
    TBaseRenderUnit* Gun() const { return gun_; }
    const std::string& Helper() const { return helper_; }
    TBaseRenderUnit* Target() const { return target_; }

protected:
    IDynamicTargetPosition* MakeInitiator() override;
    IDynamicTargetPosition* MakeTarget() override;

private:
    TBaseRenderUnit* gun_ = nullptr;
    TBaseRenderUnit* target_ = nullptr;
    std::string helper_;
};

// Both burst configurators; each implements one SetData and refuses the other.
class FXConfigBurstBase : public FXConfigBase {
    ZORV_ENGINE_CLASS(FXConfigBurstBase)
public:
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    TBaseRenderUnit* GetSpawnParent() override { return root_; }
    // Refused here: "<class>.SetData...: not supported".
    virtual void SetDataCollise(TBaseRenderUnit* unit, IDynamicTargetPosition* initiator,
                                IFXConfigBase*& out);
    virtual void SetDataDynamicPos(TBaseRenderUnit* unit, const std::string& helperName,
                                   IFXConfigBase*& out);

protected:
    explicit FXConfigBurstBase(const TClassInfo* creator) : FXConfigBase(creator) {}
    // The unit's root as spawn parent; nil is fatal with `who`.
    bool TakeRoot(TBaseRenderUnit* unit, const char* who);
    // A helper "!attached" at the world position under the spawn parent.
    IDynamicTargetPosition* FixedAt(const D3DXVECTOR3& p);
    TBaseRenderUnit* root_ = nullptr;
};

class FXConfigBurstClass : public FXConfigBurstBase {
    ZORV_ENGINE_CLASS(FXConfigBurstClass)
public:
    explicit FXConfigBurstClass(const TClassInfo* creator = nullptr) : FXConfigBurstBase(creator) {}
    void SetDataCollise(TBaseRenderUnit* unit, IDynamicTargetPosition* initiator,
                        IFXConfigBase*& out) override;

protected:
    IDynamicTargetPosition* MakeInitiator() override;

private:
    IDynamicTargetPosition* initiator_ = nullptr;
};

class FXConfigBurstDynamicPosClass : public FXConfigBurstBase {
    ZORV_ENGINE_CLASS(FXConfigBurstDynamicPosClass)
public:
    explicit FXConfigBurstDynamicPosClass(const TClassInfo* creator = nullptr)
        : FXConfigBurstBase(creator) {}
    void SetDataDynamicPos(TBaseRenderUnit* unit, const std::string& helperName,
                           IFXConfigBase*& out) override;

protected:
    IDynamicTargetPosition* MakeInitiator() override;

private:
    TBaseRenderUnit* unit_ = nullptr;
    std::string helper_;
};

class FXConfigDefectClass : public FXConfigBase {
    ZORV_ENGINE_CLASS(FXConfigDefectClass)
public:
    explicit FXConfigDefectClass(const TClassInfo* creator = nullptr) : FXConfigBase(creator) {}
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Free() override;
    TBaseRenderUnit* GetSpawnParent() override { return hit_; }
    // `info` answers the collision-information interface.
    void SetData(TBaseRenderUnit* hit, IEngineObject* info, IFXConfigBase*& out, float size);
    IEngineObject* GetCollisionInfo() const { return info_; }
    float GetSizeFactor() const { return size_; }

private:
    TBaseRenderUnit* hit_ = nullptr;
    IEngineObject* info_ = nullptr;
    float size_ = 0;
};

// The maker of configurators; one global instance.
class FXConfiguratorClass {
public:
    static const TClassInfo& StaticClass();
    void CreateBulletConfig(FXConfigBulletClass*& out);
    void CreateBurstConfig(FXConfigBurstBase*& out);
    void CreateBurstDynamicPosConfig(FXConfigBurstBase*& out);
    void CreateDefectConfig(FXConfigDefectClass*& out);
};
FXConfiguratorClass& FXConfigurator();
