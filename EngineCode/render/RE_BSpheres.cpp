/*
 * Runs the collision spheres under a render unit: builds them from a model, keeps their places and
 * radii right as the unit moves, and draws their meshes when asked. LoadFromModel adds a plain
 * sphere per record, has BSMeshBuilderClass fill in the meshes and then makes the debug displays.
 * In the transform walk the container works out its own radius, while the plain spheres' matrices
 * may stay deferred until they are read. The methods that move a sphere therefore end such
 * deferrals before they write a matrix. A sphere owns its mesh and its low-poly render object.
 */
#include "render/RE_BSpheres.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/Errors.h"
#include "core/Routines.h"
#include "render/CM_Parser.h"
#include "render/CM_ROFactory.h"
#include "render/RE_BSMeshBuilder.h"
#include "render/RE_CollDetector.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_FXDescr.h"
#include "render/RE_Math.h"
#include "render/RE_MeshGeometry.h"
#include "render/RE_RenderObject.h"

ZORV_DEFINE_CLASS(BSphereClass, TBaseRenderUnit)
ZORV_DEFINE_CLASS(BSpheresContainerClass, BSphereClass)

bool& BSphereShowLowpoly() {
    static bool on = false;
    return on;
}

namespace {
// "fx_testsphere" on a sphere when the show switch asks for it: as large as
// the sphere, white when it has a mesh, green when not, opaque.
void ShowSphere(BSphereClass* sphere) {
    TBaseRenderUnit* t = TBaseRenderUnit::FindFXTemplate("fx_testsphere");
    // FindFXTemplate has already reported the missing template, so the display is simply left out.
    if (!t) return;
    FXDescrStruct d;
    d.SphereRadius = sphere->GetSphereRadius();
    d.SphereColor = sphere->GetMeshGeometry() ? 0xFFFFFFu : 0x00FF00u;
    d.SphereOpacity = 1.0f;
    sphere->SpawnEffect(t, &d);
}

// The length of m's longest axis column (_11 _21 _31; _12 _22 _32; _13 _23
// _33): a sphere's scale. It depends on the first three rows alone, and a
// unit's container and its spheres share the unit's turn, so the last answer
// is kept and used again for the same bits.
float LargestAxis(const D3DXMATRIX& m) {
    static float lastTurn[3][4];
    static float lastLargest = 0;
    static bool known = false;
    // Only the first three rows, 12 floats, are compared. The translation row is left out, so a
    // unit that moves without turning still finds its kept answer.
    if (!known || std::memcmp(m.m, lastTurn, sizeof lastTurn) != 0) {
        float largest = 0;
        for (int c = 0; c < 3; ++c)
            largest = std::max(largest, VectorLength(D3DXVECTOR3(m.m[0][c], m.m[1][c], m.m[2][c])));
        std::memcpy(lastTurn, m.m, sizeof lastTurn);
        lastLargest = largest;
        known = true;
    }
    return lastLargest;
}
} // namespace

int32_t BSphereClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IBoundingSphere2 || iid == IID_IBSphereName || iid == IID_IBSphereBuild) {
        *out = this;
        return S_OK;
    }
    return TBaseRenderUnit::QueryInterface(iid, out);
}

void BSphereClass::Init(TBaseRenderUnit* parent) {
    TBaseRenderUnit::Init(parent);
    // The switch is read once here; changing it later does not reach spheres that already exist.
    ShowLowpoly = BSphereShowLowpoly();
    SetMeshGeometry(MeshGeometryClass::Create(this, "bsphere"));
    Name = "bs_" + ObjToHex(this);
    // A sweep reads a plain sphere only when it reached the sphere above it.
    DeferLeafWorlds();
}

void BSphereClass::SetPosition(const D3DXVECTOR3& p) {
    // A deferred world matrix is worked out from LocalMatrix, so it has to be settled while the
    // old one still stands. Otherwise a read before the next walk would already show the new
    // place.
    EndWorldDeferral();
    TBaseRenderUnit::SetPosition(p);
}

void BSphereClass::SetLocalMatrix(const D3DXMATRIX& m) {
    EndWorldDeferral();
    TBaseRenderUnit::SetLocalMatrix(m);
}

void BSphereClass::SetWorldPosition(const D3DXVECTOR3& p) {
    EndWorldDeferral();
    // Deferred children take their place from this sphere's WorldMatrix, so they are settled
    // before it changes.
    EndLeafWorldDeferrals();
    TBaseRenderUnit::SetWorldPosition(p);
}

void BSphereClass::Free() {
    ClearMeshGeometry();
    if (LowpolyRO) {
        LowpolyRO->Free();
        LowpolyRO = nullptr;
    }
    TBaseRenderUnit::Free();
}

bool BSphereClass::DiscardBRU() {
    Objects.clear();
    return TBaseRenderUnit::DiscardBRU();
}

void BSphereClass::SetMeshGeometry(IMeshGeometry* mesh) {
    // Setting the mesh already held would release it below and then keep the pointer, hence the
    // refusal. A null mesh passes the check and just clears the sphere.
    if (Mesh && mesh && Mesh->GetObject() == mesh->GetObject()) {
        ReportError("BSphereClass.SetMeshGeometry: fMeshGeometry.GetSelf = _fMesh.GetSelf", "mhl");
        return;
    }
    ClearMeshGeometry();
    Mesh = mesh;
}

void BSphereClass::ClearMeshGeometry() {
    if (!Mesh) return;
    IMeshGeometry* m = Mesh;
    // The field is emptied before the release, so nothing that runs during it finds the old mesh
    // through the sphere.
    Mesh = nullptr;
    if (!m->GetObject()->Queued()) m->GetObject()->Release();
}

void BSphereClass::SetCentre(const D3DXVECTOR3& v) {
    // Both matrices get the centre, so until the next walk the sphere's world place is its
    // model-space centre.
    EndWorldDeferral();
    EndLeafWorldDeferrals();
    MatrixSetTranslation(LocalMatrix, v);
    MatrixSetTranslation(WorldMatrix, v);
    NoteCollisionSceneChange();
}

void BSphereClass::SetRadius(float r) {
    // The two are equal only until a transform: for a container with a parent, SmartTransform
    // replaces both.
    SphereRadius = WorldRadius = r;
    NoteCollisionSceneChange();
}

void BSphereClass::UpdateWorldRadius() {
    // With axis columns of lengths 2, 3 and 1, a radius of 5 gives 15: the sphere grows with the
    // largest scale and so never comes out too small.
    WorldRadius = SphereRadius * LargestAxis(WorldMatrix);
}

float BSphereClass::RadiusOfWorld() const {
    // The stored WorldRadius is not used, as the transform of a plain sphere does not update it.
    return SphereRadius * LargestAxis(WorldAsWalked());
}

BSphereClass* BSphereClass::AddSphere(const D3DXVECTOR3& centre, bool show, float radius) {
    BSphereClass* s = New<BSphereClass>(this);
    s->SetCentre(centre);
    s->SetRadius(radius);
    s->Name = "bs_" + ObjToHex(s);
    AddChild(s);
    if (show) ShowSphere(s);
    return s;
}

bool BSphereClass::NextChild(int& it, BSphereClass*& out) {
    out = nullptr;
    for (const int n = ChildCount(); it < n;) {
        // The index moves on before the child is looked at, so the next call resumes after a
        // match. Empty slots, test-sphere effects and the placeholders of removed children are
        // passed over. With an effect, sphere A, an empty slot and sphere B, the calls give A (it
        // = 2), B (it = 4), then false.
        TBaseRenderUnit* c = ChildAt(it++);
        if (c && c->IsClassType(BSphereClass::StaticClass())) {
            out = static_cast<BSphereClass*>(c);
            return true;
        }
    }
    return false;
}

bool BSphereClass::GetContainer(BSphereClass*& out) {
    out = nullptr;
    try {
        for (TBaseRenderUnit* u = PParent;; u = u->PParent) {
            if (!u) {
                ReportError("BSphereClass.GetContainer: par=nil; БЫТЬ ТАКОГО НЕ МОЖЕТ!!!, " +
                                GetObjStrInfo(),
                            "mhl");
                return false;
            }
            // A sphere above answers by its own GetContainer: a container returns itself, a plain
            // sphere searches further up. If that fails, the loop still goes on to the top, where
            // the error is reported.
            if (auto* s = dynamic_cast<BSphereClass*>(u); s && s->GetContainer(out)) return true;
        }
    } catch (...) {
        ReportError("BSphereClass.GetContainer: AV: " + GetObjStrInfo(), "mhl");
    }
    return false;
}

TBaseRenderUnit* BSphereClass::CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) {
    TBaseRenderUnit* copy = TBaseRenderUnit::CreateCopy(cls, parent);
    auto* s = dynamic_cast<BSphereClass*>(copy);
    // The base returns null for a unit marked DONTCREATECOPY, and cls may name a class that is no
    // sphere; either result is passed on untouched.
    if (!s) return copy;
    s->SphereRadius = SphereRadius;
    s->WorldRadius = WorldRadius;
    s->ModelName = ModelName;
    s->ShowLowpoly = ShowLowpoly;
    if (auto* m = Mesh ? dynamic_cast<MeshGeometryClass*>(Mesh->GetObject()) : nullptr)
        s->SetMeshGeometry(m->Clone(s));
    // Comes after the mesh is cloned, because the render object is built from the copy's own mesh.
    if (LowpolyRO) s->BuildLowpolyRO(0);
    return copy;
}

void BSphereClass::BuildLowpolyRO(uint32_t colour) {
    if (LowpolyRO) {
        LowpolyRO->Free();
        LowpolyRO = nullptr;
    }
    if (!Mesh || Mesh->GetVertexCount() < 1 || Mesh->GetIndexCount() < 1) return;
    // IsExcluded rejects a unit with neither pass bit, so without this the sphere would not be
    // listed for drawing.
    Set(bru::PASS2);
    LowpolyRO = new TRenderObject();
    ROMeshGeometyFactory* factory = ROMeshGeometyFactory::Create();
    factory->BuildRO(LowpolyRO, Mesh);
    factory->Free();
    if (colour != 0)
        if (ROMaterialClass* m = LowpolyRO->GetMaterial(0)) m->SetColors(colour, 0, colour, 0);
}

void BSphereClass::RenderSelf() {
    if (!LowpolyRO) return;
    // The vertices copied below are already transformed, so the device gets the identity; the
    // sphere's own matrix would move them a second time.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &identity);
    ApplyLights(2);
    ApplyRenderStates();
    // The buffer is rewritten only when its vertex count matches the mesh, which keeps the copy
    // within the locked range.
    if (Mesh && LowpolyRO->GetVertexCount() == static_cast<uint32_t>(Mesh->GetVertexCount())) {
        D3DXVECTOR3 *positions = nullptr, *normals = nullptr;
        int32_t count = 0;
        int32_t* indices = nullptr;
        Mesh->GetTransformedData(positions, normals, count, indices);
        void* data = nullptr;
        const uint32_t n = LowpolyRO->GetVertexCount();
        if (positions && normals && LowpolyRO->LockVertices(&data, 0, n, 0) == 0 && data) {
            auto* out = static_cast<uint8_t*>(data);
            // A vertex takes 24 bytes, the position and then the normal: vertex 2 starts at byte
            // 48 and its normal at byte 60.
            for (uint32_t i = 0; i < n; ++i, out += 6 * sizeof(float)) {
                std::memcpy(out, &positions[i], 3 * sizeof(float));
                std::memcpy(out + 3 * sizeof(float), &normals[i], 3 * sizeof(float));
            }
            LowpolyRO->UnlockVertices();
        }
    }
    LowpolyRO->Render();
    ResetLights();
}

void BSphereClass::RenderInList(int layer, int pass) {
    if (!ShowLowpoly) {
        ReportError("BSphereClass.RenderInList: bShowLowpoly", "mhl");
        return;
    }
    TBaseRenderUnit::RenderInList(layer, pass);
}

void BSphereClass::CollectInList(RenderListBuckets& out, unsigned mask) {
    if (ShowLowpoly)
        TBaseRenderUnit::CollectInList(out, mask);
    else
        out.AddCalls(mask, this); // each call reports the missing switch
}

// ---- The container ------------------------------------------------------------------------

void BSpheresContainerClass::Init(TBaseRenderUnit* parent) {
    BSphereClass::Init(parent);
    // Set after the sphere's Init, which gives a "bs_" name. The parent's name is taken as it is
    // now and does not follow a later change.
    Name = (parent ? parent->Name : std::string("NO_PARENT")) + ".BSC_" + ObjToHex(this);
}

void BSpheresContainerClass::SmartTransform(const D3DXMATRIX* parentMatrix) {
    // Half the diagonal of the parent's box: corners (-1, -1, -1) and (1, 1, 1) give about 3.46 /
    // 2 = 1.73.
    if (PParent) SphereRadius = VectorLength(PParent->BoxMax - PParent->BoxMin) * 0.5f;
    TBaseRenderUnit::SmartTransform(parentMatrix);
    // Needs the world matrix that the base transform has just written.
    UpdateWorldRadius();
    NoteCollisionSceneChange();
}

TBaseRenderUnit::TransformKindAnswer BSpheresContainerClass::TransformKind() const {
    // Registered once, at the first question. The answer names this class, so AskTransformWay does
    // not use the kind for a derived class, which is then transformed through its virtual
    // SmartTransform.
    static const uint8_t kind = AddTransformKind(
        {nullptr, [](TBaseRenderUnit* unit, const D3DXMATRIX* parentMatrix) {
             static_cast<BSpheresContainerClass*>(unit)->BSpheresContainerClass::SmartTransform(
                 parentMatrix);
         }});
    return {&StaticClass(), kind};
}

void BSpheresContainerClass::OnAddedToParent(TBaseRenderUnit* parent) {
    if (parent && !IsSubscriber(parent)) Subscribe(parent);
    BSphereClass::OnAddedToParent(parent);
}

void BSpheresContainerClass::RenderInList(int layer, int pass) {
    // Calls the unit's listing directly, past the sphere's version, which reports an error when
    // the switch is off. Here that is an ordinary case: the container and everything below it are
    // left out quietly.
    if (ShowLowpoly) TBaseRenderUnit::RenderInList(layer, pass);
}

void BSpheresContainerClass::CollectInList(RenderListBuckets& out, unsigned mask) {
    if (ShowLowpoly) TBaseRenderUnit::CollectInList(out, mask);
}

void BSpheresContainerClass::LoadFromModel(CMTreeClass* model, IEngineObject* sourceMesh,
                                           bool show) {
    if (!model) return;
    // Spheres are only added, so a second call would put a second set beside the first. They must
    // exist before the builder runs, which cuts a mesh for each child sphere it finds.
    for (const BoundingSphereStruct& r : model->boundingSpheres)
        AddSphere(r.centre, show, r.radius)->SetModelName(r.name);
    if (auto* source =
            sourceMesh ? dynamic_cast<MeshGeometryClass*>(sourceMesh->GetObject()) : nullptr) {
        auto* builder = new BSMeshBuilderClass();
        builder->SetModelDate(model->GetFileDate());
        builder->SetCacheName(model->GetFileName() + "2");
        builder->Build(this, source);
        builder->Free();
    }
    if (show) ShowSphere(this);
    // Left until the meshes are in place, since BuildLowpolyRO makes nothing from a mesh without
    // vertices or indices.
    if (ShowLowpoly) {
        BuildLowpolyRO(0x00FF00);
        int it = 0;
        BSphereClass* s = nullptr;
        for (FirstChild(it); NextChild(it, s);)
            s->BuildLowpolyRO(0);
    }
}
