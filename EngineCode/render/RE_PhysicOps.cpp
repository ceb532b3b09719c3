/*
 * Presents a render unit to the collision side and runs the event conditions of effects. Create
 * must make the object, because most getters read Owner and Geometry without a check. Box, sphere
 * and position are read from the owner at each call, so they follow its current state.
 */
#include "render/RE_PhysicOps.h"

#include <algorithm>

#include "core/Errors.h"
#include "render/RE_Engine.h"
#include "render/RE_GameOps.h"
#include "render/RE_Math.h"
#include "render/RE_MeshGeometry.h"
#include "render/RE_ShipsOps.h"

ZORV_DEFINE_ABSTRACT_CLASS(PhysicOpsClass, ClamClass)

PhysicOpsClass* PhysicOpsClass::Create(TBaseRenderUnit* unit) {
    auto* p = new PhysicOpsClass();
    p->InitClam(unit);
    p->Owner = unit;
    p->Geometry = MeshGeometryClass::Create(unit, unit->GetObjStrInfo());
    return p;
}

int32_t PhysicOpsClass::QueryInterface(const TGUID& iid, void** out) {
    // All four ids yield the same PhysicOpsClass pointer, so callers must cast the result back to
    // that class.
    if (iid == IID_IPhysicOps || iid == IID_ICollisionBRU || iid == IID_IOwnerBRU ||
        iid == IID_IOwnerBBInfo) {
        *out = this;
        return S_OK;
    }
    return ClamClass::QueryInterface(iid, out);
}

void PhysicOpsClass::Free() {
    // Clearing the pointer keeps a repeated Free from releasing the geometry twice.
    if (Geometry) {
        Geometry->GetObject()->Release();
        Geometry = nullptr;
    }
    ClamClass::Free();
}

bool PhysicOpsClass::GetBB(D3DXMATRIX& matrix, D3DXVECTOR3& size) {
    matrix = Owner->WorldMatrix;
    MatrixRemoveScale(matrix);
    // Corners (-1,-2,-3) and (1,2,3) give the full extents (2,4,6), not half sizes.
    size = Owner->BoxMax - Owner->BoxMin;
    return true;
}

bool PhysicOpsClass::GetMainSphere(D3DXVECTOR3& centre, float& radius) {
    const BRUSphereStruct* s = Owner->GetBoundingSphere();
    centre = s->worldCentre;
    radius = s->worldRadius;
    return true;
}

bool PhysicOpsClass::GetMesh(D3DXVECTOR3*& positions, int32_t& indexCount, int32_t*& indices) {
    D3DXVECTOR3* normals = nullptr;
    Geometry->GetTransformedData(positions, normals, indexCount, indices);
    return true;
}

bool PhysicOpsClass::GetPosition(D3DXVECTOR3& out) {
    Owner->GetPosition(out);
    return true;
}

IGameCollisionEvent* PhysicOpsClass::GetCollisionEvent() {
    return Owner ? Owner->GetCollisionEvent() : nullptr;
}

int PhysicOpsClass::GetBRUList(BRUList* list) {
    if (!list) {
        ReportError("PhysicOpsClass.GetBRUList: _BRUList", "mhl");
        return 0;
    }
    list->clear();
    // The list is copied because the erase below must not alter the root's cached one. Without an
    // engine the result is empty.
    if (TEngineClass* root = Engine())
        *list = *root->GetGameOps()->GetShipsOps()->GetShipsList(nullptr, bru::SHIP, 0);
    list->erase(std::remove(list->begin(), list->end(), Owner), list->end());
    return static_cast<int>(list->size());
}

int PhysicOpsClass::GetBRUListWithSpecFlag() {
    ReportError("PhysicOpsClass.GetBRUListWithSpecFlag: XEP", "mhl");
    return 0;
}

void EventConditionManagerClass::Remove(size_t index) {
    // Later records move down one index; an index out of range is ignored.
    if (index < conditions_.size()) conditions_.erase(conditions_.begin() + index);
}

void EventConditionManagerClass::Process() {
    // Conditions and actions must not call Add or Remove on this manager, as that would invalidate
    // the loop.
    for (const Record& r : conditions_) {
        if (!r.objects) continue;
        for (TEngineObject* o : r.objects())
            if (r.condition && r.condition(r.data, o, r.param) && r.action)
                r.action(r.data, o, r.param);
    }
}
