/*
 * Mounts guns on ships, swings a turret and its barrel towards a target at limited rates, and
 * draws them. Loading builds a unit from its model file, and for a turret adds the barrel child
 * and the limits read from the Lua tables. SetAimTarget stores a target through the aim point,
 * which mirrors it into AimTarget. Tick then measures the target's angles, takes one turning step
 * and fires the callback on arrival. Losing the target or its leaving the sector ends in ResetAim,
 * after which the ticks turn the gun back to zero. Init must come before aiming, since it makes
 * the aim point.
 */
#include "render/RE_Turret.h"

#include <algorithm>
#include <cmath>

#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "render/CM_Parser.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_GameOps.h"
#include "render/RE_Helpers.h"
#include "render/RE_LuaAdapter.h"
#include "render/RE_Math.h"
#include "render/RE_Multirole.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderPause.h"
#include "render/RE_RenderStates.h"
#include "render/RE_Wing.h"

ZORV_DEFINE_ABSTRACT_CLASS(TurretAimPoint, TEngineObject)
ZORV_DEFINE_CLASS(MeshClass, TBaseRenderUnit)
ZORV_DEFINE_CLASS(TurretClass, TBaseRenderUnit)
ZORV_DEFINE_CLASS(CannonClass, TBaseRenderUnit)

namespace {
constexpr float kPi = 3.14159265358979f;

// The game items make their guns and wings by class name.
void RegisterGunClasses() {
    TClassManager& cm = ClassManager();
    cm.RegisterClass(CannonClass::StaticClass());
    cm.RegisterClass(TurretClass::StaticClass());
    cm.RegisterClass(WingClass::StaticClass());
}
// The comma expression runs the registration while the program's static objects are initialised;
// the value itself serves no other purpose.
[[maybe_unused]] const bool registered = (RegisterGunClasses(), true);

float Sign(float x) {
    return x > 0 ? 1.0f : (x < 0 ? -1.0f : 0.0f);
}

// Takes a point out of the space that m maps from, for instance a world point into a gun's own
// frame. The matrix needs an inverse, so a scale of zero on an axis is not allowed.
D3DXVECTOR3 ThroughInverse(const D3DXVECTOR3& p, const D3DXMATRIX& m) {
    D3DXMATRIX inv;
    D3DXMatrixInverse(&inv, nullptr, &m);
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &p, &inv);
    return out;
}

// Builds Lua expression text, not a value: callers append a field such as ".mesh" and have
// script_GetVar evaluate the whole. Quoting the key keeps the expression well formed for keys that
// are not plain identifiers.
std::string GunModel(const std::string& gunKey) {
    return "gunmodel[" + LuaQuote(gunKey) + "]";
}

std::string MeshPath(const std::string& meshKey) {
    return script_GetVar("mesh[" + LuaQuote(meshKey) + "].path");
}

// The file of a gun key: the path of its gunmodel entry's mesh, a slash and the key.
std::string GunFile(const std::string& gunKey) {
    return MeshPath(script_GetVar(GunModel(gunKey) + ".mesh")) + "/" + gunKey;
}

// The model object `name` as a render object of the unit with the gun's
// specular states; nothing when the model has no such object.
void AddGunRO(TBaseRenderUnit* unit, CMTreeClass* model, const std::string& name) {
    if (TRenderObject* ro = model->CreateRO(name, 64)) {
        SpecularSourceWhileDrawing(ro);
        unit->AddRO(ro);
    }
}

// Spheres and helpers of the model on the unit, whose game operations then
// answer the model's file (the slots of an item are found in it).
void AddModelParts(TBaseRenderUnit* unit, CMTreeClass* model) {
    unit->AddCollisionSpheres(model);
    unit->AddHelpersFromModel(model);
    unit->GetGameOps()->SetCMTree(model);
}

// Turrets, cannons and mesh units keep game operations of their own.
void OwnGameOps(TBaseRenderUnit* unit) {
    // Game operations already on the unit are released before the pointer is overwritten, so
    // running Init again does not leave the earlier set held.
    if (unit->GameOps) unit->GameOps->Release();
    unit->GameOps = GameOpsClass::Create(unit);
}
} // namespace

void SpecularSourceWhileDrawing(TRenderObject* ro) {
    IRenderStatesInterface* rs = ro->GetRenderStates();
    rs->AddState(D3DRS_SPECULARMATERIALSOURCE, 0, "");
    rs->AddRestoreState(D3DRS_SPECULARMATERIALSOURCE, 2, "");
}

// ---- Aim point ----

TurretAimPoint* TurretAimPoint::Create(std::function<void()> onLost, TBaseRenderUnit** mirror) {
    auto* p = new TurretAimPoint();
    p->onLost_ = std::move(onLost);
    p->mirror_ = mirror;
    // The owner's copy is cleared at once, so it agrees with the new point, which has no target
    // yet.
    if (mirror) *mirror = nullptr;
    return p;
}

void TurretAimPoint::SetTargetObj(TBaseRenderUnit* unit) {
    // The old target goes first because ReleaseTarget unsubscribes from whatever target_ holds;
    // storing the new unit before it would leave the old subscription standing. A null unit simply
    // ends with no target.
    ReleaseTarget();
    SetTarget(unit);
    if (unit) Subscribe(unit);
}

// A deliberate release does not call onLost_. The turret's onLost_ runs ResetAim, which comes back
// here, so a call from this place would loop.
void TurretAimPoint::ReleaseTarget() {
    if (!target_) return;
    Unsubscribe(target_);
    SetTarget(nullptr);
}

bool TurretAimPoint::GetPos(D3DXVECTOR3& out) const {
    if (!target_) return false;
    target_->GetPosition(out);
    return true;
}

void TurretAimPoint::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && target_ &&
        sender == static_cast<IEngineObject*>(target_)) {
        // The target is cleared before the callback. ResetAim calls ReleaseTarget, which then
        // returns at once instead of unsubscribing from a unit that is going away.
        SetTarget(nullptr);
        if (onLost_) onLost_();
    }
    TEngineObject::Message(sender, msg, param);
}

void TurretAimPoint::Free() {
    // Writes null through the mirror when a target is held, so the owner's pointer must still
    // exist here or have been dropped with DropMirror.
    ReleaseTarget();
    onLost_ = nullptr;
    TEngineObject::Free();
}

// ---- Shared by the guns ----

bool GunBPU(TBaseRenderUnit* gun, const char* who, IBasePhysicsUnit*& out) {
    // Cleared first, so the early false returns below leave the caller with null and not an old
    // pointer.
    out = nullptr;
    if (!gun->GameOps) {
        ReportError(std::string(who) + ".GetBPU: fGameOps=nil", "mhl");
        return false;
    }
    TBaseRenderUnit* ship = nullptr;
    // A gun that is its own parent ship is refused: the guns' GetBPU calls this function, so
    // asking it again would recurse without end.
    if (!gun->GetGameOps()->GetParentShip(ship) || !ship || ship == gun) return false;
    return ship->GetBPU(out);
}

void DrawGun(TBaseRenderUnit* unit, GunDraw order) {
    const bool transformFirst = order != GunDraw::OnScreen;
    // For TransformFirst the device receives the world matrix even when the unit turns out to be
    // off screen and nothing is drawn.
    if (transformFirst && d3dd) d3dd->SetTransform(D3DTS_WORLD, &unit->WorldMatrix);
    if (order != GunDraw::Always && !unit->IsOnScreen()) return;
    unit->ApplyLights(2);
    unit->ApplyRenderStates();
    if (!transformFirst && d3dd) d3dd->SetTransform(D3DTS_WORLD, &unit->WorldMatrix);
    // Visibility is tested for each object inside the loop, so a hidden unit still applies its
    // lights and states and then resets the lights.
    if (unit->ROList)
        for (TRenderObject* ro : *unit->ROList)
            if (ro && unit->Is(bru::VISIBLE)) ro->Render();
    unit->ResetLights();
}

void ScaleWeaponHelpers(TBaseRenderUnit* gun, TBaseRenderUnit* carrier) {
    if (!gun->PParent || !carrier) return;
    D3DXVECTOR3 s;
    // Only the helper's translation is scaled, not its axes: an offset of 2 along x under a parent
    // scale of 1.5 becomes 3. The result is stored in place, so a further call scales it again.
    MatrixGetScale(gun->PParent->LocalMatrix, s);
    auto scale = [&](const std::string& name) {
        HelperClass* h = nullptr;
        if (!carrier->GetHelper(name, h) || !h) return false;
        h->LocalMatrix._41 *= s.x;
        h->LocalMatrix._42 *= s.y;
        h->LocalMatrix._43 *= s.z;
        return true;
    };
    scale("weapon");
    scale("weapon_out");
    // The two unnumbered helpers may be missing without effect on this loop. Numbered ones must
    // run without gaps: if "weapon3" is missing, "weapon_out3" is not tried and nothing from 4 on
    // is scaled.
    for (int n = 1; n <= 100; ++n)
        if (!scale("weapon" + std::to_string(n)) || !scale("weapon_out" + std::to_string(n))) break;
}

std::optional<float> GunModelValue(const std::string& expression) {
    const std::string text = script_GetVar(expression);
    if (text.empty()) return std::nullopt;
    double value = 0;
    if (!TryTextToFloat(text, value)) {
        WriteLog("gunmodel value is not a number, the default stays: " + expression + " = " + text);
        return std::nullopt;
    }
    return static_cast<float>(value);
}

// ---- Mesh unit ----

void MeshClass::Init(TBaseRenderUnit* parent) {
    TBaseRenderUnit::Init(parent);
    Set(bru::PASS2);
    Set2(bru::OPT_UPDATESPHERES);
    OwnGameOps(this);
}

bool MeshClass::LoadModel(const std::string& file, const std::string& name, const std::string& id) {
    CMTreeClass* model = CMTreeManager().GetCMTree(file);
    Name = name;
    strID = id;
    AddModelParts(this, model);
    return true;
}

bool MeshClass::AddROFromCM(const std::string& file, const std::string& objectName) {
    TRenderObject* ro = CMTreeManager().GetCMTree(file)->CreateRO(objectName, 194);
    if (!ro) {
        ReportError("MeshClass.AddROFromCM: ro not found. " + file + ", " + objectName, "mhl");
        return true;
    }
    // The object's matrix becomes the barrel's rest pose. TransformTurret tilts from this base on
    // every step, and GetObjSphericalCoord measures pitch in its frame.
    SetBaseMatrix(ro->LocalMatrix());
    LocalMatrix = ro->LocalMatrix();
    SpecularSourceWhileDrawing(ro);
    AddRO(ro);
    return true;
}

// ---- Turret ----

void TurretClass::Init(TBaseRenderUnit* parent) {
    TBaseRenderUnit::Init(parent);
    Set(bru::TURRET | bru::PASS2);
    Set2(bru::OPT_ENVAMBIENT | bru::OPT_UPDATESPHERES);
    TurretRotV = BurrelRotV = 50 / kDegreesPerRadian;
    SetLimits(-180 / kDegreesPerRadian, 180 / kDegreesPerRadian, 0, 90 / kDegreesPerRadian);
    Returning = AimReached = 0;
    Yaw = Pitch = TargetYaw = TargetPitch = 0;
    TickSeconds = 0.02f;
    OnAimed = nullptr;
    OwnGameOps(this);
    if (MovePoint) {
        // The old point stops writing to AimTarget before it is let go, because the new point
        // takes over that same pointer as its mirror.
        MovePoint->DropMirror();
        MovePoint->Release();
    }
    MovePoint = TurretAimPoint::Create([this] { ResetAim(); }, &AimTarget);
}

void TurretClass::Free() {
    if (MovePoint) {
        // Freed while the turret is still whole, since the point clears AimTarget through its
        // mirror. Nulling MovePoint makes a later ResetAim skip it.
        MovePoint->Free();
        MovePoint = nullptr;
    }
    AimTarget = nullptr;
    TBaseRenderUnit::Free();
}

void TurretClass::SetLimits(float left, float right, float down, float up) {
    LefTurretAngle = left;
    RighTurretAngle = right;
    DownBurrelAngle = down;
    UpBurrelAngle = up;
    // The flag is set when the span is within 0.05 of a full turn. The default limits give 360 /
    // 57.3 = 6.2827 against 6.2832, so it is 1; limits of -170 and 170 degrees span 5.934 and give
    // 0.
    FullCircle = std::fabs(2 * kPi - (RighTurretAngle - LefTurretAngle)) <= 0.05f ? 1 : 0;
}

int32_t TurretClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_ICMTreeInfo) return GetGameOps()->QueryInterface(iid, out);
    return TBaseRenderUnit::QueryInterface(iid, out);
}

bool TurretClass::LoadFromFile(TBaseRenderUnit*, const std::string& gunKey, const std::string&,
                               const std::string&) {
    const std::string file = GunFile(gunKey);
    CMTreeClass* model = CMTreeManager().GetCMTree(file);
    AddGunRO(this, model, "base");
    AddModelParts(this, model);
    ChildBurrel = New<MeshClass>(this);
    AddChild(ChildBurrel);
    // "burel" is the name OnAttach later searches for among the children; with another name the
    // weapon helpers would not be scaled.
    ChildBurrel->LoadModel(file, "burel", "burel");
    ChildBurrel->AddROFromCM(file, "cannon");
    ReadGunModel(gunKey);
    return false;
}

void TurretClass::ReadGunModel(const std::string& gunKey) {
    const std::string p = GunModel(gunKey) + ".physic_params.";
    // A value given in degrees, else the current one in radians.
    auto read = [&](const char* key, float current) {
        // A table value of 114.6 becomes 2 radians. An absent or unreadable one returns the
        // current value undivided, as that is in radians already.
        const std::optional<float> v = GunModelValue(p + key);
        return v ? *v / kDegreesPerRadian : current;
    };
    TurretRotV = read("TurretRotV", TurretRotV);
    BurrelRotV = read("BurrelRotV", BurrelRotV);
    const float right = read("RighTurretAngle", RighTurretAngle);
    const float left = read("LefTurretAngle", LefTurretAngle);
    const float up = read("UpBurrelAngle", UpBurrelAngle);
    const float down = read("DownBurrelAngle", DownBurrelAngle);
    // The limits are passed on together, so FullCircle is worked out once from the final left and
    // right.
    SetLimits(left, right, down, up);
}

void TurretClass::GetObjSphericalCoord(const D3DXVECTOR3& point, float& yaw, float& pitch) {
    if (!ChildBurrel) {
        ReportError("TurretClass.GetObjSphericalCoord: ChildBurrel = nil", "mhl");
        return;
    }
    // Uses the base matrix, not the local one, so the turret's present yaw does not enter the
    // measurement and the angles stay put while the gun turns.
    D3DXMATRIX m1 = BaseMatrix();
    if (PParent) D3DXMatrixMultiply(&m1, &BaseMatrix(), &PParent->WorldMatrix);
    const D3DXVECTOR3 p = ThroughInverse(point, m1);
    // Yaw comes from acos of x over the flat distance, with the sign of y: p = (0, -5, 0) gives
    // -1.5708. The clamp keeps rounding from pushing the ratio past 1, where acos has no value.
    const float flat = std::sqrt(p.x * p.x + p.y * p.y);
    // On the vertical axis the yaw is not defined: the wanted one stays. A
    // point straight behind (y = 0, x < 0) lies at +pi, not at 0.
    if (flat > 0)
        yaw = (p.y < 0 ? -1.0f : 1.0f) * std::acos(std::clamp(p.x / flat, -1.0f, 1.0f));
    else
        yaw = TargetYaw;
    D3DXMATRIX m2;
    // Pitch is measured from the barrel's own rest frame, whose origin may differ from the
    // turret's. For q = (3, 0, 4) the distance is 5, the flat part 3, and acos(0.6) gives 0.927,
    // positive because z is.
    D3DXMatrixMultiply(&m2, &ChildBurrel->BaseMatrix(), &m1);
    const D3DXVECTOR3 q = ThroughInverse(point, m2);
    const float d = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    pitch =
        d <= 0.0001f
            ? 0.0f
            : Sign(q.z) * std::acos(std::clamp(std::sqrt(q.x * q.x + q.y * q.y) / d, -1.0f, 1.0f));
}

bool TurretClass::IsInSector(const D3DXVECTOR3& point) {
    // The zeros matter when there is no barrel: GetObjSphericalCoord then returns without writing,
    // and the limits are tested against 0 and 0.
    float yaw = 0, pitch = 0;
    GetObjSphericalCoord(point, yaw, pitch);
    return LefTurretAngle <= yaw && yaw <= RighTurretAngle && DownBurrelAngle <= pitch &&
           pitch <= UpBurrelAngle;
}

bool IsTurretTurget(TurretClass* turret, TBaseRenderUnit* unit) {
    if (!turret) {
        ReportError("IsTurretTurget : _turret = nil", "mhl");
        return false;
    }
    D3DXVECTOR3 p;
    unit->GetPosition(p);
    return turret->IsInSector(p);
}

// Drops the callback without calling it and sends the gun home. It serves as the aim point's
// lost-target callback as well as the first step of every new aim.
void TurretClass::ResetAim() {
    TargetYaw = TargetPitch = 0;
    OnAimed = nullptr;
    Returning = 1;
    AimReached = 0;
    if (MovePoint) MovePoint->ReleaseTarget();
}

void TurretClass::SetAimTarget(TBaseRenderUnit* unit, AimedCallback onAimed) {
    // Resetting first means that a null unit, or one outside the sector, leaves the turret without
    // a target and on its way back to zero. OnAimed has to be stored after this, since the reset
    // clears it.
    ResetAim();
    if (!unit) return;
    D3DXVECTOR3 p;
    unit->GetPosition(p);
    if (!IsInSector(p)) return;
    OnAimed = std::move(onAimed);
    MovePoint->SetTargetObj(unit);
    GetObjSphericalCoord(p, TargetYaw, TargetPitch);
}

void TurretClass::TransformTurret() {
    if (!ChildBurrel) {
        ReportError("TurretClass.TransformTurret: ChildBurrel = nil", "mhl");
        return;
    }
    float d = TargetYaw - Yaw;
    // With a full circle the shorter way round is taken. From yaw 3.0 to -3.0 the difference is
    // -6.0, which becomes +0.283 across the back. Without it the gun goes the long way through
    // zero, staying between its limits.
    if (FullCircle && std::fabs(d) > kPi) d = -Sign(d) * (2 * kPi - std::fabs(d));
    const float yawStep = TurretRotV * TickSeconds;
    // Limits the turn to one tick's share: at 50 degrees a second and 0.02 seconds that is about
    // 0.0175 radians. A smaller remainder is taken whole, so the gun lands on the angle without
    // overshooting.
    if (std::fabs(d) > yawStep) d = Sign(d) * yawStep;
    Yaw += d;
    // Brings the yaw back into -pi to pi after a step across the back: 3.15 becomes -3.133.
    if (std::fabs(Yaw) > kPi) Yaw = -Sign(Yaw) * (2 * kPi - std::fabs(Yaw));
    D3DXMATRIX rz;
    D3DXMatrixRotationZ(&rz, Yaw);

    // The barrel's pitch is the negated wanted pitch.
    const float p = -TargetPitch - Pitch;
    const float pitchStep = BurrelRotV * TickSeconds;
    Pitch += std::fabs(p) <= pitchStep ? p : Sign(p) * pitchStep;
    D3DXMATRIX ry;
    D3DXMatrixRotationY(&ry, Pitch);

    // With row vectors the left factor acts first. The turret is placed by its base and then
    // yawed, while the barrel tilts about its own origin before its base places it on the turret.
    D3DXMatrixMultiply(&LocalMatrix, &BaseMatrix(), &rz);
    D3DXMatrixMultiply(&ChildBurrel->LocalMatrix, &ry, &ChildBurrel->BaseMatrix());
    // The turret's own helpers tilt with the barrel: the pitch is put in front of the turret's
    // world matrix as it stands, which this method does not recompute.
    if (Helpers) {
        D3DXMATRIX m;
        D3DXMatrixMultiply(&m, &ry, &WorldMatrix);
        Helpers->SmartTransform(&m);
    }
}

void TurretClass::Tick(float ms) {
    // Stored before any turning, because TransformTurret multiplies both rates by it.
    TickSeconds = ms * 0.001f;
    TBaseRenderUnit::Tick(ms);
    // The base tick has already run; a pause holds back just the aiming and the turning.
    if (RenderPaused()) return;
    D3DXVECTOR3 at;
    // As MovePoint->GetPos(at) gives it, through the target the point keeps here.
    if (TBaseRenderUnit* target = AimTarget) {
        target->GetPosition(at);
        if (!IsInSector(at)) {
            // The target is gone after this, so the swing back begins with the next tick.
            ResetAim();
            return;
        }
        GetObjSphericalCoord(at, TargetYaw, TargetPitch);
        TransformTurret();
        // Pitch holds the negated angle, so the two are added: a wanted 0.5 is reached at -0.5.
        // The tolerance of 0.01 radians is a little over half a degree.
        if (std::fabs(TargetYaw - Yaw) <= 0.01f && std::fabs(TargetPitch + Pitch) <= 0.01f &&
            !AimReached) {
            // Makes the callback fire once for each aim, even if the target later moves and the
            // gun has to catch up again; ResetAim clears the flag.
            AimReached = 1;
            if (OnAimed) OnAimed();
        }
    } else if (Returning) {
        // Reached only without a target. Once both angles are within 0.001 of zero the flag drops
        // and an idle turret no longer rebuilds its matrices.
        TransformTurret();
        if (std::fabs(Yaw) <= 0.001f && std::fabs(Pitch) <= 0.001f) Returning = 0;
    }
}

void TurretClass::OnAttach(TBaseRenderUnit* parent) {
    TBaseRenderUnit::OnAttach(parent);
    TBaseRenderUnit* barrel = FindChildBRU("burel");
    if (!barrel) {
        ReportError("TurretClass.OnAttach: not FindChildBRU(burel)", "mhl");
        return;
    }
    // The turret's weapon helpers are looked up on the barrel, while the scale comes from the
    // turret's own parent.
    ScaleWeaponHelpers(this, barrel);
}

bool TurretClass::GetBPU(IBasePhysicsUnit*& out) {
    return GunBPU(this, "TurretClass", out);
}

// ---- Cannon ----

void CannonClass::Init(TBaseRenderUnit* parent) {
    TBaseRenderUnit::Init(parent);
    Set(0x00040000 | bru::PASS2);
    Set2(bru::OPT_ENVAMBIENT | bru::OPT_UPDATESPHERES);
    OwnGameOps(this);
}

std::string CannonClass::MeshFile(const std::string& meshKey) {
    const std::string path = MeshPath(meshKey);
    if (path.empty()) {
        ReportError("CannonClass.LoadFromFile: mesh not found: " + meshKey, "mhl");
        return "";
    }
    return path + "/" + meshKey;
}

int32_t CannonClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_ICMTreeInfo) return GetGameOps()->QueryInterface(iid, out);
    return TBaseRenderUnit::QueryInterface(iid, out);
}

int32_t CannonClass::LoadFromFile(TBaseRenderUnit*, const std::string& gunKey, const std::string&,
                                  const std::string&, const std::string& meshKey) {
    const std::string file = meshKey.empty() ? GunFile(gunKey) : MeshFile(meshKey);
    // Catches only a failed MeshFile, which has reported already: GunFile's result contains at
    // least the slash, so it is not empty.
    if (file.empty()) return 1;
    CMTreeClass* model = CMTreeManager().GetCMTree(file);
    AddGunRO(this, model, "cannon");
    AddModelParts(this, model);
    return 1;
}

int32_t CannonClass::LoadWithSubObjects(const std::string& meshKey) {
    const std::string file = MeshFile(meshKey);
    if (file.empty()) return 1;
    CMTreeClass* model = CMTreeManager().GetCMTree(file);
    // Gives this unit spheres, helpers and the model but no render object; what is drawn comes
    // from the sub-units added below.
    AddModelParts(this, model);
    LuaAdapterClass& adapter = LuaAdapter();
    // Selects the mesh entry whose names the loop walks, so it must come before FirstSubObject.
    adapter.SetMesh(meshKey);
    int it = 0;
    std::string name;
    adapter.FirstSubObject(it);
    while (adapter.NextSubObject(it, name)) {
        MultiroleBRUClass* sub = AddSubMesh(this, name, 184, 0, model);
        AddChild(sub);
        sub->SetVisible(true);
    }
    return 1;
}

void CannonClass::OnAttach(TBaseRenderUnit* parent) {
    TBaseRenderUnit::OnAttach(parent);
    // A cannon has no barrel child, so it is both the gun whose parent gives the scale and the
    // carrier of the helpers.
    ScaleWeaponHelpers(this, this);
}

bool CannonClass::GetBPU(IBasePhysicsUnit*& out) {
    return GunBPU(this, "CannonClass", out);
}
