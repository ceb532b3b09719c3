/*
 * Holds a unit's ellipsoid shield and named groups of rays. The shield's matrix maps the unit
 * sphere to the ellipsoid: Setup fills it, CopyFor passes it on, and IntersectSegment undoes it to
 * test against a plain sphere. A RayOpsClass finds its groups by name and each group holds
 * pointers to units; both drop a pointer when the object behind it reports that it is gone.
 */
#include "render/RE_Shield.h"

#include <algorithm>

#include "core/Errors.h"
#include "core/Routines.h"
#include "render/CM_Parser.h"
#include "render/RE_GameOps.h"
#include "render/RE_Math.h"
#include "render/RE_RenderObject.h"

ZORV_DEFINE_ABSTRACT_CLASS(EllipsoidShieldClass, ClamClass)
ZORV_DEFINE_ABSTRACT_CLASS(RayOpsClass, ClamClass)
ZORV_DEFINE_ABSTRACT_CLASS(RayGroupClass, ClamClass)

EllipsoidShieldClass::EllipsoidShieldClass() {
    D3DXMatrixIdentity(&EllipseMatrix);
}

EllipsoidShieldClass* EllipsoidShieldClass::Create(TBaseRenderUnit* owner) {
    auto* s = new EllipsoidShieldClass();
    s->InitClam(owner);
    s->Owner = owner;
    return s;
}

int32_t EllipsoidShieldClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IEllipsoidShield) {
        *out = this;
        return S_OK;
    }
    return ClamClass::QueryInterface(iid, out);
}

void EllipsoidShieldClass::Setup(CMTreeClass* model, const std::string& templateName) {
    GeomObjStruct* shield = nullptr;
    if (model && model->FindGeomObject("shield", shield)) {
        EllipseMatrix = shield->matrix;
    } else {
        // Without a "shield" object in the model, the first render object's box sets the size.
        // With no render object either, the matrix stays as it was and the effect template is not
        // looked up.
        if (!Owner || Owner->ROCount() < 1) {
            ReportError("ShipClass.GetEllipseMatrix: ROList.Count<1 [BASE]", "mhl");
            return;
        }
        D3DXVECTOR3 s;
        MatrixGetScale(Owner->LocalMatrix, s);
        const TRenderObject* ro = (*Owner->ROList)[0];
        const D3DXVECTOR3 d = ro->GetBBoxMax() - ro->GetBBoxMin();
        D3DXMatrixScaling(&EllipseMatrix, d.x * s.x, d.y * s.y, d.z * s.z);
    }
    if (!templateName.empty()) ShieldFX = TBaseRenderUnit::FindFXTemplate(templateName);
}

bool EllipsoidShieldClass::GetShieldFX(TBaseRenderUnit*& out) const {
    out = ShieldFX;
    return out != nullptr;
}

EllipsoidShieldClass* EllipsoidShieldClass::CopyFor(TBaseRenderUnit* unit) const {
    EllipsoidShieldClass* s = Create(unit);
    // The matrix is taken over as it is, without another Setup, and both shields point to the same
    // effect template.
    s->EllipseMatrix = EllipseMatrix;
    s->ShieldFX = ShieldFX;
    return s;
}

// Moves the segment into the space where the ellipsoid is the unit sphere and takes the found
// point back by the same matrix. Example: m scales x by 2, the centre is at x = 10 and the segment
// runs from x = 15 to 10. Relative to the centre that is 5 to 0, in sphere space 2.5 to 0, the hit
// is at 1, and the way back gives 2, then 12.
bool EllipsoidShieldClass::IntersectSegment(const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                                            D3DXVECTOR3& point) {
    const D3DXVECTOR3 c = Owner->GetBoundingSphere()->worldCentre;
    D3DXMATRIX local = Owner->LocalMatrix, m, n;
    MatrixClearTranslation(local);
    D3DXMatrixMultiply(&m, &EllipseMatrix, &local);
    // A matrix flattened along an axis has no inverse; this counts as a miss and leaves point
    // alone.
    if (!D3DXMatrixInverse(&n, nullptr, &m)) return false;
    D3DXVECTOR3 a2 = a - c, b2 = b - c;
    D3DXVec3TransformCoord(&a2, &a2, &n);
    D3DXVec3TransformCoord(&b2, &b2, &n);
    D3DXVECTOR3 e;
    const bool hit = SegmentSphereIntersect(a2, b2, {0, 0, 0}, 1.0f, nullptr, &e, nullptr);
    // Written on a miss too, so point has a meaning only when the result is true.
    D3DXVec3TransformCoord(&point, &e, &m);
    point += c;
    return hit;
}

// ---- Rays ------------------------------------------------------------------------------

RayOpsClass* RayOpsClass::Create(IEngineObject* carrier) {
    auto* r = new RayOpsClass();
    r->InitClam(carrier);
    return r;
}

int32_t RayOpsClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IRayOps || iid == IID_IGameRaysController) {
        *out = this;
        return S_OK;
    }
    return ClamClass::QueryInterface(iid, out);
}

RayGroupClass* RayOpsClass::GetGroup(const std::string& name) const {
    for (RayGroupClass* g : groups_)
        if (IsSameText(g->Name, name)) return g;
    return nullptr;
}

void RayOpsClass::AddGroup(const std::string& name) {
    // Names must stay unique, as GetGroup returns the first match.
    if (GetGroup(name)) {
        ReportError("RayOpsClass.AddGroup: GetGroup(" + name + ",g): group already exists", "mhl");
        return;
    }
    groups_.push_back(RayGroupClass::Create(this, name));
}

void RayOpsClass::AddRay(const std::string& group, TBaseRenderUnit* ray) {
    RayGroupClass* g = GetGroup(group);
    if (!g) {
        ReportError("RayOpsClass.AddRay: not GetGroup(" + group + ")", "mhl");
        return;
    }
    g->Rays.push_back(ray);
    // The subscription is what brings the ray's end to RayGroupClass::Message, which then drops
    // the pointer.
    g->Subscribe(ray);
}

void RayOpsClass::EnableRay(const std::string& group, bool on) {
    RayGroupClass* g = GetGroup(group);
    if (!g) {
        ReportError("RayOpsClass.EnableRay: not GetGroup(" + group + ",g)", "mhl");
        return;
    }
    // The setting is not stored: a ray added later keeps its own visibility.
    for (TBaseRenderUnit* r : g->Rays)
        r->SetVisible(on);
}

void RayOpsClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender) {
        TEngineObject* o = sender->GetObject();
        groups_.erase(std::remove_if(groups_.begin(), groups_.end(),
                                     [o](RayGroupClass* g) { return g == o; }),
                      groups_.end());
    }
    ClamClass::Message(sender, msg, param);
}

void RayOpsClass::Free() {
    // Empties the list without freeing the groups, and does so before the base Free, so a message
    // that arrives during that finds no group to drop.
    groups_.clear();
    ClamClass::Free();
}

RayGroupClass* RayGroupClass::Create(RayOpsClass* rayOps, const std::string& name) {
    auto* g = new RayGroupClass();
    g->InitClam(rayOps);
    g->Name = name;
    return g;
}

void RayGroupClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender) {
        TEngineObject* o = sender->GetObject();
        // A ray added twice is held twice, and both entries go here.
        Rays.erase(
            std::remove_if(Rays.begin(), Rays.end(), [o](TBaseRenderUnit* r) { return r == o; }),
            Rays.end());
    }
    ClamClass::Message(sender, msg, param);
}

void RayGroupClass::Free() {
    Rays.clear();
    ClamClass::Free();
}
