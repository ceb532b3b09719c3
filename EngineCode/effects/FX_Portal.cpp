/*
 * Plays a portal made of animated submeshes: it opens, stays open until a close is requested, then
 * closes and kills itself. Loading finds the gate's point and normal and the animation's duration,
 * which the phase times are fractions of, so the model is loaded before the times are set. Tick
 * moves the clock and the state bits; drawing turns the gate into a clip plane and places the
 * children in the portal's frame.
 */
#include "effects/FX_Portal.h"

#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "effects/FX_Base.h"
#include "render/CM_Parser.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Engine.h"
#include "render/RE_FXDescr.h"
#include "render/RE_Multirole.h"
#include "render/RE_RenderObject.h"

ZORV_DEFINE_CLASS(FXPortalClass, TBaseRenderUnit)

namespace {

// The key-frame tracks run at 30 frames a second.
constexpr float kFramesPerSecond = 30.0f;

} // namespace

void FXPortalClass::Init(TBaseRenderUnit* parent) {
    TBaseRenderUnit::Init(parent);
    Set(bru::High(0x8));
    Set2(bru::OPT_IDENTITYCHILDREN | bru::OPT_ROTATEALL);
    Name = "FX Portal";
    SetPriority(10.0f);
    State = OPENING | CLIP_PLANE;
    GatePoint = {0, 0, 0};
    GateNormal = {0, 1, 0};
}

void FXPortalClass::LoadPortal(const std::string& meshKey, const std::string& name) {
    Name = name;
    const std::string entry = "mesh[" + LuaQuote(meshKey) + "]";
    const std::string file = script_GetVar(entry + ".name");
    const std::string base = script_GetVar(entry + ".path") + "/" + file;
    CMTreeClass* model = CMTreeManager().GetCMTree(base + ".cm");
    CMTree = model;
    AddHelpersFromModel(model);
    D3DXVECTOR3 second{0, 0, 0};
    GetWHelper("point01", GatePoint);
    GetWHelper("point02", second);
    const D3DXVECTOR3 towards = second - GatePoint;
    D3DXVec3Normalize(&GateNormal, &towards);

    AnimModel = CMTreeManager().GetCMTree(base + ".cma");
    LoadAnimation(AnimModel, "base");
    AddLampsFromModel(AnimModel, model);

    MultiroleBRUClass* last = nullptr;
    // Submeshes are numbered from fx1 without gaps: with fx1, fx2 and fx4 in the model, the loop
    // ends at fx3 and fx4 is not loaded. A null model ends it at once.
    for (int n = 1;; ++n) {
        const std::string object = "fx" + std::to_string(n);
        GeomObjStruct* g = nullptr;
        if (!model || !model->FindGeomObject(object, g)) break;
        MultiroleBRUClass* sub = AddSubMesh(this, object, 2, 0, model);
        sub->Set(bru::PASS1);
        sub->Set2(bru::OPT_NOCLIP);
        sub->LoadAnimation(AnimModel, object);
        if (sub->ROCount() > 0)
            if (ROMaterialClass* m = (*sub->ROList)[0]->GetMaterial(0)) m->SetTechnique(60);
        AddChild(sub);
        sub->SetVisible(true);
        last = sub;
    }
    if (last && model) last->SetAmbient(model->GetSceneColor());

    if (AnimModel && !AnimModel->animationTracks.empty()) {
        if (!AnimModel->animationRoot) {
            ReportError("CMAData.PAnimationRoot=nil", "mhl");
            return;
        }
        const CMAnimationTrackStruct& first = AnimModel->animationTracks.front();
        // Frames 0 to 90 give 90 / 30 = 3 seconds, and the default phase times below then become
        // 0.9 and 2.1.
        Duration = (first.lastFrame - first.firstFrame) / kFramesPerSecond;
    }
    OpenTime = 0.3f * Duration;
    CloseTime = 0.7f * Duration;
}

void FXPortalClass::SetFromDescStruct(const FXDescrStruct& d) {
    SetPosition(d.PortalPosition);
    SetLocalMatrix(d.PortalMatrix);
    // The normal is the matrix's second row reversed: an identity matrix gives (0, -1, 0).
    const D3DXVECTOR3 down(-d.PortalMatrix._21, -d.PortalMatrix._22, -d.PortalMatrix._23);
    D3DXVec3Normalize(&GateNormal, &down);
}

TBaseRenderUnit* FXPortalClass::CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) {
    TBaseRenderUnit* copy = TBaseRenderUnit::CreateCopy(cls, parent);
    if (auto* p = dynamic_cast<FXPortalClass*>(copy)) {
        p->State = State;
        p->GatePoint = GatePoint;
        p->GateNormal = GateNormal;
        for (int i = 0; i < 4; ++i)
            p->ClipPlane[i] = ClipPlane[i];
        p->AnimModel = AnimModel;
        p->OpenTime = OpenTime;
        p->CloseTime = CloseTime;
        p->Duration = Duration;
        // The copy takes over the state bits but starts its own clock.
        p->Time = 0;
    }
    return copy;
}

void FXPortalClass::RenderSelf() {
    ApplyRenderStates();
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, &GatePoint, &WorldMatrix);
    ClipPlane[0] = GateNormal.x;
    ClipPlane[1] = GateNormal.y;
    ClipPlane[2] = GateNormal.z;
    // Normal (0, 1, 0) with the gate at height 5 gives -5, which keeps what lies at y >= 5. Only
    // the point goes through the world matrix; the normal is used as stored.
    ClipPlane[3] = -(GateNormal.x * p.x + GateNormal.y * p.y + GateNormal.z * p.z);
    if (d3dd) d3dd->SetClipPlane(0, ClipPlane);
    // The value is a bit mask: 1 enables plane 0 alone, until RestoreRenderStates clears it.
    if (IsState(CLIP_PLANE)) DeviceSetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    // The children's animations rewrite their local matrices every update;
    // this carries that placement into the portal's frame.
    for (int i = 0, n = ChildCount(); i < n; ++i) {
        TBaseRenderUnit* c = ChildAt(i);
        if (!c || c->Is(bru::SHIP)) continue;
        D3DXMATRIX m = c->LocalMatrix;
        D3DXMATRIX r = LocalMatrix;
        // The child's offset is added unturned, then zeroed in its own matrix so that the product
        // does not move it again: a portal at (10, 0, 0) and a child at (0, 2, 0) give (10, 2, 0)
        // however the portal is turned.
        r._41 += m._41;
        r._42 += m._42;
        r._43 += m._43;
        m._41 = m._42 = m._43 = 0;
        D3DXMATRIX out;
        D3DXMatrixMultiply(&out, &m, &r);
        c->SetLocalMatrix(out);
    }
}

void FXPortalClass::RestoreRenderStates() {
    DeviceSetRenderState(D3DRS_CLIPPLANEENABLE, 0);
}

// The tests run in order on one clock, so a long step with a close already requested can go from
// opening to finished in a single call.
void FXPortalClass::Tick(float ms) {
    if (!IsState(OPENING | OPEN | CLOSING)) return;
    Time += ms * 0.001f;
    if (Time >= OpenTime && IsState(OPENING)) {
        ClearState(OPENING);
        SetState(OPEN);
    }
    if (Time >= CloseTime && IsState(OPEN)) {
        if (IsState(CLOSE_REQUESTED)) {
            ClearState(OPEN);
            SetState(CLOSING);
        } else {
            // The open span repeats until a close is requested: with times 0.9 and 2.1, reaching
            // 2.15 returns to 0.9 and drops the overshoot.
            Time = OpenTime;
        }
    }
    if (Time >= Duration && IsState(CLOSING)) {
        SetState(FINISHED);
        ClearState(OPENING | OPEN | CLOSING);
        for (int i = 0, n = ChildCount(); i < n; ++i)
            if (TBaseRenderUnit* c = ChildAt(i)) c->ApplyPendingParents();
        Kill();
        Time = Duration;
    }
    if (Time > Duration) Time = Duration;
}

// The unit goes under the engine, not under the portal.
void FXPortalClass::TakeChild(TBaseRenderUnit* unit) {
    if (!unit) return;
    Reparent(unit, Engine());
}

void RegisterPortalFX() {
    FXTypeRow row;
    row.cls = &FXPortalClass::StaticClass();
    row.setup = [](TBaseRenderUnit* unit, const std::string& id) {
        auto* portal = dynamic_cast<FXPortalClass*>(unit);
        if (!portal) return;
        portal->LoadPortal(script_GetVar(FxField(id, "mesh")), id);
        const auto percent = [&](const char* field) {
            return static_cast<float>(brels2f(script_GetVar(FxField(id, field)))) * 0.01f;
        };
        // Replaces LoadPortal's defaults: t1 = 25 over 3 seconds gives 0.75. Tick caps Time at
        // Duration, so a t2 above 100 can keep the portal from closing.
        portal->OpenTime = percent("t1") * portal->Duration;
        portal->CloseTime = percent("t2") * portal->Duration;
    };
    RegisterFXType("portal", row);
}
