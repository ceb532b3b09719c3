/*
 * Turns the data a caller stored earlier into dynamic positions at the moment an effect queries
 * for them. The base class's QueryInterface is the shared path: it requires an owner, then calls
 * the virtual MakeInitiator or MakeTarget, which a kind overrides when it has such a position. The
 * data and the owner must therefore both be set before those two queries. The burst kinds also
 * share a root unit, which is both their spawn parent and the place fixed helpers hang from.
 */
#include "effects/FX_Config.h"

#include "core/Errors.h"
#include "effects/FX_Base.h"
#include "render/RE_Engine.h"
#include "render/RE_Helpers.h"
#include "render/RE_Math.h"
#include "render/RE_Turret.h"

ZORV_DEFINE_ABSTRACT_CLASS(FXConfigBase, TEngineObject)
ZORV_DEFINE_CLASS(FXConfigBulletClass, FXConfigBase)
ZORV_DEFINE_ABSTRACT_CLASS(FXConfigBurstBase, FXConfigBase)
ZORV_DEFINE_CLASS(FXConfigBurstClass, FXConfigBurstBase)
ZORV_DEFINE_CLASS(FXConfigBurstDynamicPosClass, FXConfigBurstBase)
ZORV_DEFINE_CLASS(FXConfigDefectClass, FXConfigBase)

namespace {
// {8DC748E3-11E4-4DB3-905A-4B9FB2B947F4}: the collision information of a hit.
constexpr TGUID kCollisionInfoIID = {
    0x8DC748E3, 0x11E4, 0x4DB3, {0x90, 0x5A, 0x4B, 0x9F, 0xB2, 0xB9, 0x47, 0xF4}};

// The conversion to the interface base keeps a null pointer null, so the null test in
// FXConfigBase::QueryInterface still works on the result.
IDynamicTargetPosition* AsPosition(DynamicPositionClass* p) {
    return p;
}
} // namespace

// ---- FXConfigBase ---------------------------------------------------------------------------

int32_t FXConfigBase::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IFXConfigBase) {
        *out = static_cast<IFXConfigBase*>(this);
        return S_OK;
    }
    if (iid == IID_IFXInitiator || iid == IID_IFXTarget) {
        // The owner is asked first: a position needs the effect it ends with.
        if (!GetOwner()) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        // These two keys return a separate object, not another face of this one, and the caller
        // must read the pointer as an IDynamicTargetPosition. A bullet overrides both makers, the
        // bursts only MakeInitiator, and a defect neither, so a defect answers E_NOINTERFACE to
        // both.
        IDynamicTargetPosition* p = iid == IID_IFXInitiator ? MakeInitiator() : MakeTarget();
        *out = p;
        return p ? S_OK : E_NOINTERFACE;
    }
    return TEngineObject::QueryInterface(iid, out);
}

// Drops the link only; the owner is not freed from here.
void FXConfigBase::Free() {
    owner_ = nullptr;
    TEngineObject::Free();
}

void FXConfigBase::SetOwner(TBaseRenderUnit* unit) {
    owner_ = unit;
}

// If the report returns, the result is null, so QueryInterface still tests it.
TBaseRenderUnit* FXConfigBase::GetOwner() {
    if (!owner_) ReportError("FXConfigBase.GetOwner: Owner = nil: use set owner", "mhl");
    return owner_;
}

// ---- Bullet ---------------------------------------------------------------------------------

int32_t FXConfigBulletClass::QueryInterface(const TGUID& iid, void** out) {
    // The pointer handed out is an FXConfigBase, while IID_IFXConfigBase gives an IFXConfigBase.
    // With two base classes these addresses can differ, so each must be cast back to the type it
    // was stored as.
    if (iid == IID_IFXConfigBullet) {
        *out = static_cast<FXConfigBase*>(this);
        return S_OK;
    }
    return FXConfigBase::QueryInterface(iid, out);
}

// The shot hangs under the engine rather than under the gun, so it is not part of the gun's tree.
TBaseRenderUnit* FXConfigBulletClass::GetSpawnParent() {
    return Engine();
}

void FXConfigBulletClass::SetData(TBaseRenderUnit* gun, const std::string& helperName,
                                  IFXConfigBase*& out, TBaseRenderUnit* target) {
    gun_ = gun;
    // gun_ already holds the gun, so a turret without that child, or a unit that is no turret,
    // keeps itself. MakeInitiator later pairs the helper name with whichever unit was chosen here.
    if (gun && gun->ClassType().InheritsFrom(&TurretClass::StaticClass()))
        if (TBaseRenderUnit* barrel = gun->FindChildBRU("burel")) gun_ = barrel;
    helper_ = helperName;
    target_ = target;
    out = this;
}

IDynamicTargetPosition* FXConfigBulletClass::MakeInitiator() {
    return AsPosition(DynamicPositionClass::Create(GetOwner(), gun_, helper_));
}

IDynamicTargetPosition* FXConfigBulletClass::MakeTarget() {
    return AsPosition(DynamicPositionClass::Create(GetOwner(), target_, ""));
}

// ---- Bursts ---------------------------------------------------------------------------------

int32_t FXConfigBurstBase::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IFXConfigBurst) {
        *out = static_cast<FXConfigBase*>(this);
        return S_OK;
    }
    return FXConfigBase::QueryInterface(iid, out);
}

// `out` is left as it was, unlike in the overrides that accept the data. ClassName() makes the
// report name the concrete class.
void FXConfigBurstBase::SetDataCollise(TBaseRenderUnit*, IDynamicTargetPosition*, IFXConfigBase*&) {
    ReportError(std::string(ClassName()) + ".SetDataCollise: not supported", "mhl");
}

void FXConfigBurstBase::SetDataDynamicPos(TBaseRenderUnit*, const std::string&, IFXConfigBase*&) {
    ReportError(std::string(ClassName()) + ".SetDataDynamicPos: not supported", "mhl");
}

// A null unit and a unit without a root fail alike. root_ is overwritten in both cases, so a root
// from an earlier call does not linger.
bool FXConfigBurstBase::TakeRoot(TBaseRenderUnit* unit, const char* who) {
    root_ = unit ? unit->GetRoot() : nullptr;
    if (root_) return true;
    ReportError(std::string(who) + ":  = nil: no root for " + (unit ? unit->Name : ""), "mhl");
    return false;
}

// Hangs the helper on the root instead of the unit that was hit, so the burst does not follow that
// unit. Without a root the null result becomes E_NOINTERFACE in the query.
IDynamicTargetPosition* FXConfigBurstBase::FixedAt(const D3DXVECTOR3& p) {
    if (!root_) return nullptr;
    HelperClass* h = root_->AddHelper("!attached", p);
    return AsPosition(DynamicPositionClass::Create(GetOwner(), h, ""));
}

// Only an effect that reports NotAttached() counts as detached; an owner of another class counts
// as attached.
static bool OwnerAttached(TBaseRenderUnit* owner) {
    auto* fx = dynamic_cast<FXBaseClass*>(owner);
    return !(fx && fx->NotAttached());
}

// Only the pointer is kept. The position is read when the effect asks for its initiator, so the
// initiator must still exist then.
void FXConfigBurstClass::SetDataCollise(TBaseRenderUnit* unit, IDynamicTargetPosition* initiator,
                                        IFXConfigBase*& out) {
    TakeRoot(unit, "FXConfigBurstClass.SetData");
    initiator_ = initiator;
    out = this;
}

IDynamicTargetPosition* FXConfigBurstClass::MakeInitiator() {
    if (!initiator_) return nullptr;
    D3DXVECTOR3 p{0, 0, 0};
    initiator_->GetPosition(p);
    TEngineObject* followed = nullptr;
    initiator_->GetTarget(followed);
    auto* object = dynamic_cast<TBaseRenderUnit*>(followed);
    // An initiator that follows nothing any more places the burst where it began.
    if (!OwnerAttached(GetOwner()) || !object) return FixedAt(p);
    // The world position becomes an offset from the followed object, so the helper moves and turns
    // with it. Scale is removed first to keep the offset in world units: for an unrotated object
    // at (100, 0, 0) and p = (103, 0, 0), local is (3, 0, 0).
    D3DXMATRIX m = object->GetWorldMatrix();
    MatrixRemoveScale(m);
    D3DXMATRIX inv;
    D3DXMatrixInverse(&inv, nullptr, &m);
    D3DXVECTOR3 local;
    D3DXVec3TransformCoord(&local, &p, &inv);
    HelperClass* h = object->AddHelper("attached", local);
    return AsPosition(DynamicPositionClass::Create(GetOwner(), h, ""));
}

void FXConfigBurstDynamicPosClass::SetDataDynamicPos(TBaseRenderUnit* unit,
                                                     const std::string& helperName,
                                                     IFXConfigBase*& out) {
    unit_ = unit;
    helper_ = helperName;
    // The root is needed even for a burst that follows the unit, because it is the spawn parent.
    TakeRoot(unit, "FXConfigBurstDynamicPosClass.SetData");
    out = this;
}

IDynamicTargetPosition* FXConfigBurstDynamicPosClass::MakeInitiator() {
    if (!unit_) return nullptr;
    if (OwnerAttached(GetOwner()))
        return AsPosition(DynamicPositionClass::Create(GetOwner(), unit_, helper_));
    // A detached burst takes the unit's position once, at the time of the query, and stays there.
    D3DXVECTOR3 p;
    unit_->GetPosition(p);
    return FixedAt(p);
}

// ---- Defect ---------------------------------------------------------------------------------

int32_t FXConfigDefectClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IFXConfigDefect) {
        *out = static_cast<FXConfigBase*>(this);
        return S_OK;
    }
    if (iid == kCollisionInfoIID) {
        // The query is passed on, so the caller gets a pointer into the collision object and not
        // into this configurator.
        if (info_) return info_->QueryInterface(iid, out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    return FXConfigBase::QueryInterface(iid, out);
}

void FXConfigDefectClass::Free() {
    // The collision object is only referenced here, so it is let go without being freed.
    info_ = nullptr;
    FXConfigBase::Free();
}

void FXConfigDefectClass::SetData(TBaseRenderUnit* hit, IEngineObject* info, IFXConfigBase*& out,
                                  float size) {
    hit_ = hit;
    info_ = info;
    size_ = size;
    out = this;
}

// ---- The maker ------------------------------------------------------------------------------

const TClassInfo& FXConfiguratorClass::StaticClass() {
    // The maker is no engine class, so its class information is built by hand. Its address is the
    // creator mark that GetCreatorClass returns for each configurator made below.
    static const TClassInfo info{"FXConfiguratorClass", nullptr, nullptr};
    return info;
}

void FXConfiguratorClass::CreateBulletConfig(FXConfigBulletClass*& out) {
    out = new FXConfigBulletClass(&StaticClass());
}
// The result has the burst base type, but this kind accepts only SetDataCollise; the other call
// ends in the base's report.
void FXConfiguratorClass::CreateBurstConfig(FXConfigBurstBase*& out) {
    out = new FXConfigBurstClass(&StaticClass());
}
// The counterpart, which accepts only SetDataDynamicPos.
void FXConfiguratorClass::CreateBurstDynamicPosConfig(FXConfigBurstBase*& out) {
    out = new FXConfigBurstDynamicPosClass(&StaticClass());
}
void FXConfiguratorClass::CreateDefectConfig(FXConfigDefectClass*& out) {
    out = new FXConfigDefectClass(&StaticClass());
}

FXConfiguratorClass& FXConfigurator() {
    // Built on the first call, so it can be used during the start-up of other globals too.
    static FXConfiguratorClass maker;
    return maker;
}
