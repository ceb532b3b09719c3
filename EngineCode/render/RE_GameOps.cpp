/*
 * Gives a render unit its game-side services: finding its ship, mounting slots on model geometry,
 * leading a moving target and limiting shield hits. GameOpsClass holds the unit as Owner and makes
 * its other parts when they are first asked for, while QueryInterface hands out the object or its
 * ray groups under several interface ids. TargetOpsClass keeps one helper on the unit and moves it
 * to a newly computed aim point at each request. Both classes drop their unit when it reports its
 * end.
 */
#include "render/RE_GameOps.h"

#include "core/Errors.h"
#include "core/Routines.h"
#include "platform/win/Files.h"
#include "render/CM_Parser.h"
#include "render/RE_CollDetector.h"
#include "render/RE_Helpers.h"
#include "render/RE_Math.h"
#include "render/RE_Shield.h"
#include "render/RE_ShipsOps.h"

ZORV_DEFINE_CLASS(TurretSlotClass, TBaseRenderUnit)
ZORV_DEFINE_ABSTRACT_CLASS(TargetOpsClass, TEngineObject)
ZORV_DEFINE_ABSTRACT_CLASS(GameOpsClass, ClamClass)

void TurretSlotClass::Init(TBaseRenderUnit* parent) {
    TBaseRenderUnit::Init(parent);
    Set2(bru::OPT_UPDATESPHERES);
}

// ---- Aim points -------------------------------------------------------------------------

TargetOpsClass* TargetOpsClass::Create(TBaseRenderUnit* owner) {
    auto* t = new TargetOpsClass();
    t->owner_ = owner;
    t->Subscribe(owner);
    t->aim_ = owner->AddHelper("targetH_" + ObjToHex(owner), {0, 0, 0});
    // The new helper gets its world matrix from the owner's at once, before any later transform of
    // the owner.
    t->aim_->SmartTransform(&owner->WorldMatrix);
    return t;
}

void TargetOpsClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    // Both pointers are cleared together, so GetAimTransform and GetAimMarker answer false from
    // then on.
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender && owner_ && sender->GetObject() == owner_) {
        owner_ = nullptr;
        aim_ = nullptr;
        if (!Queued()) Release(); // the aim point goes with its unit
    }
    TEngineObject::Message(sender, msg, param);
}

// Leads the target by the flight time over the present distance, with no second pass for the
// distance at impact. At 1500 units the flight takes 1500 / 3000 = 0.5 s, so half of the velocity
// vector is added. A target without physics, or slower than 1, is aimed at where it stands.
// Neither pointer is checked here; the two callers do that first.
D3DXVECTOR3 TargetOpsClass::AimPoint(TBaseRenderUnit* shooter) {
    D3DXVECTOR3 t, s;
    owner_->GetPosition(t);
    shooter->GetPosition(s);
    const float d = VectorLength(t - s);
    IBasePhysicsUnit* bpu = nullptr;
    if (!owner_->GetBPU(bpu) || !bpu) return t;
    D3DXVECTOR3 v;
    float speed = 0;
    bpu->GetVelocity(&v, nullptr, &speed);
    if (speed < 1.0f) return t;
    return t + v * (d / 3000.0f);
}

// The result is the shared aim helper, not a copy. The next call of this method or of GetAimMarker
// moves it, so the position must be read before another shooter asks.
bool TargetOpsClass::GetAimTransform(TBaseRenderUnit* shooter, ITransform*& out) {
    out = nullptr;
    if (!owner_ || !aim_ || !shooter) return false;
    aim_->SetWorldPosition(AimPoint(shooter));
    out = aim_;
    return true;
}

bool TargetOpsClass::GetAimMarker(TBaseRenderUnit* shooter, IScreenProjection*& out) {
    out = nullptr;
    if (!owner_ || !aim_ || !shooter) return false;
    D3DXVECTOR3 p = AimPoint(shooter);
    if (shooter->strID == "playership1")
        if (IRenderCamera* camera = shooter->GetCamera()) {
            D3DXVECTOR3 s;
            shooter->GetPosition(s);
            // Shifts the marker by the camera's offset from the ship, so the line from camera to
            // marker runs parallel to the line from ship to aim point. A camera 20 units above the
            // ship puts the marker 20 units above the aim point.
            p += camera->GetPos() - s;
        }
    aim_->SetWorldPosition(p);
    out = aim_;
    return true;
}

// ---- Game operations ---------------------------------------------------------------------

GameOpsClass* GameOpsClass::Create(TBaseRenderUnit* unit) {
    auto* g = new GameOpsClass();
    g->InitClam(unit);
    g->Owner = unit;
    return g;
}

int32_t GameOpsClass::QueryInterface(const TGUID& iid, void** out) {
    // These two ids are answered only when the part is already there; asking for IID_IRayOps below
    // is what creates the ray groups. For IID_IDefectFX the answer is this object, not the effect
    // unit.
    if (iid == IID_IDefectFX || iid == IID_IGameRaysController) {
        const bool there = iid == IID_IDefectFX ? DefectFX != nullptr : RayOps != nullptr;
        *out = there ? (iid == IID_IDefectFX ? static_cast<void*>(this) : RayOps) : nullptr;
        return there ? S_OK : E_NOINTERFACE;
    }
    if (iid == IID_IRayOps) {
        if (!RayOps) RayOps = RayOpsClass::Create(this);
        *out = RayOps;
        return S_OK;
    }
    if (iid == IID_ICMTreeInfo || iid == IID_ISetDefectFX || iid == IID_IGameInterface) {
        *out = this;
        return S_OK;
    }
    // ICreateCopy is the second base, so its address differs from that of the object and the cast
    // is required.
    if (iid == IID_ICreateCopy) {
        *out = static_cast<ICreateCopy*>(this);
        return S_OK;
    }
    return ClamClass::QueryInterface(iid, out);
}

void GameOpsClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender && Owner && sender->GetObject() == Owner)
        Owner = nullptr;
    ClamClass::Message(sender, msg, param);
}

void GameOpsClass::Free() {
    // The member is cleared before the object is freed, so code reached from that Free finds null
    // instead of an object being torn down. The collision detector follows the same order.
    if (ShipsOps) {
        ShipsOpsClass* s = ShipsOps;
        ShipsOps = nullptr;
        s->Free();
    }
    if (CollDetector) {
        CollDetectorClass* c = CollDetector;
        CollDetector = nullptr;
        c->Free();
    }
    DefectFX = nullptr;
    RayOps = nullptr;
    ClamClass::Free();
}

bool GameOpsClass::GetParentShip(TBaseRenderUnit*& out) {
    out = nullptr;
    if (!Owner) return false;
    try {
        // The search starts above the owner, so a ship carried by another ship yields the carrier.
        // The owner itself is tried only after the walk ends without a find.
        for (TBaseRenderUnit* u = Owner->PParent; u; u = u->PParent)
            if (u->Is(bru::SHIP)) {
                out = u;
                return true;
            }
    } catch (...) {
        ReportError("GameOpsClass.GetParentShip AV: " + Owner->GetObjStrInfo(), "mhl");
        return false;
    }
    if (Owner->Is(bru::SHIP)) out = Owner;
    return out != nullptr;
}

// Shared by both AttachSlot forms, with who naming the caller in the report. Every success makes a
// new slot, even for a name used before. For "gun1" the unit's Name is "gun1slot_" plus the slot's
// own reference, which tells such slots apart, while strID stays "gun1".
bool GameOpsClass::Attach(CMTreeClass* model, const std::string& slotName, const char* who,
                          TurretSlotClass*& out) {
    out = nullptr;
    GeomObjStruct* g = nullptr;
    if (!Owner || !model || !model->FindGeomObject(slotName, g)) {
        ReportError(std::string(who) + ": pgeomobj=nil; there is not  slot \"" + slotName +
                        "\" in [" + (Owner ? Owner->ClassName() : "nil") + "]\"" +
                        (Owner ? Owner->Name : std::string()) + "\"",
                    "mhl");
        return false;
    }
    TurretSlotClass* slot = TBaseRenderUnit::New<TurretSlotClass>(Owner);
    Owner->AddChild(slot);
    slot->SetBaseMatrix(g->matrix);
    slot->Name = slotName + "slot_" + ObjToHex(slot);
    slot->strID = slotName;
    out = slot;
    return true;
}

bool GameOpsClass::AttachSlot(const std::string& modelPath, const std::string& slotName,
                              TurretSlotClass*& out) {
    out = nullptr;
    // An empty or absent path is reported here, before the model manager is asked for it.
    if (modelPath.empty() || !platform::FileExists(modelPath)) {
        ReportError("GameOpsClass.AttachSlot: (_CMPath=')or(not FileExists(_CMPath)): " + modelPath,
                    "mhl");
        return false;
    }
    return Attach(CMTreeManager().GetCMTree(modelPath), slotName, "GameOpsClass.AttachSlot", out);
}

bool GameOpsClass::AttachSlot2(CMTreeClass* model, const std::string& slotName,
                               TurretSlotClass*& out) {
    return Attach(model, slotName, "GameOpsClass.AttachSlot2", out);
}

bool GameOpsClass::ShieldHitReady() {
    // Zero means no hit has been accepted yet, so the first call passes. A refused call does not
    // restart the wait: calls at 0, 0.2 and 0.3 s give true, false, true.
    if (LastShieldHit != 0 && QPCElapsedSec(LastShieldHit) <= 0.25f) return false;
    LastShieldHit = GetQPC();
    return true;
}

bool GameOpsClass::GetFileName(std::string& out) {
    out.clear();
    void* p = nullptr;
    // Asks the owner for the model instead of reading this object's CMTree. The cast below holds
    // only if the owner answers with a GameOpsClass pointer, which is what QueryInterface above
    // stores for this id.
    const int32_t hr = Owner ? Owner->QueryInterface(IID_ICMTreeInfo, &p) : E_NOINTERFACE;
    CheckHResult(hr, "GameOpsClass.GetFileName: ", "mhl");
    if (hr != S_OK || !p) return false;
    CMTreeClass* tree = static_cast<GameOpsClass*>(p)->GetCMTree();
    if (!tree) {
        ReportError("GameOpsClass.GetFileName: fCMTreeInfo.GetCMTree", "mhl");
        return false;
    }
    out = tree->GetFileName();
    return true;
}

ShipsOpsClass* GameOpsClass::GetShipsOps() {
    if (!ShipsOps) {
        ShipsOps = ShipsOpsClass::Create(Owner);
        NoteCollisionSceneChange(); // the root's created ships may be this list now
    }
    return ShipsOps;
}

EllipsoidShieldClass* GameOpsClass::GetEllipsoidShield() {
    if (!Shield) Shield = EllipsoidShieldClass::Create(Owner);
    return Shield;
}

CollDetectorClass* GameOpsClass::GetCollisionDetector() {
    if (!CollDetector) CollDetector = CollDetectorClass::Create(Owner);
    return CollDetector;
}

TargetOpsClass* GameOpsClass::GetTargetOps() {
    if (!TargetOps && Owner) TargetOps = TargetOpsClass::Create(Owner);
    return TargetOps;
}

// The shield is copied only if this object has made one, and the model pointer is shared. Ship
// lists, collision detector, aim point, ray groups and defect effect are not carried over.
GameOpsClass* GameOpsClass::CreateCopyFor(TBaseRenderUnit* unit) {
    GameOpsClass* g = Create(unit);
    if (Shield) g->Shield = Shield->CopyFor(unit);
    g->CMTree = CMTree;
    return g;
}
