/*
 * Cuts, for each sphere of a container, the part of a source mesh that touches it, and keeps the
 * results in a cache file. Build first asks TryLoad for a cache dated like the model; failing
 * that, each sphere gets a clone of the source without the uncrossed triangles, and the exporter
 * writes the meshes out. The cache name and the model date must therefore be set before Build.
 * Child spheres and cached objects are matched by model name, in writing as in loading.
 */
#include "render/RE_BSMeshBuilder.h"

#include <vector>

#include "platform/win/Files.h"
#include "render/CM_Parser.h"
#include "render/CM_Writer.h"
#include "render/RE_BSpheres.h"
#include "render/RE_CollDetector.h"
#include "render/RE_MeshGeometry.h"

ZORV_DEFINE_CLASS(BSMeshBuilderClass, TEngineObject)

namespace {
// The child spheres of the container, or the container alone when it has none.
std::vector<BSphereClass*> MeshedSpheres(BSphereClass* container) {
    std::vector<BSphereClass*> out;
    int it = 0;
    BSphereClass* s = nullptr;
    for (container->FirstChild(it); container->NextChild(it, s);)
        out.push_back(s);
    if (out.empty()) out.push_back(container);
    return out;
}

bool HasChildSpheres(BSphereClass* sphere) {
    int it = 0;
    BSphereClass* s = nullptr;
    sphere->FirstChild(it);
    return sphere->NextChild(it, s);
}

// Loads the cached object into the sphere's mesh. An object without vertices
// leaves the sphere without a mesh, as a fresh build that keeps no triangle
// does, so that both collide alike.
void LoadCached(BSphereClass* sphere, const std::string& name, CMTreeClass& cache) {
    if (!sphere->GetMeshGeometry())
        sphere->SetMeshGeometry(MeshGeometryClass::Create(sphere, name));
    if (sphere->GetMeshGeometry()->LoadGeomObject(name, &cache) != 0) sphere->ClearMeshGeometry();
}
} // namespace

bool BSMeshBuilderClass::TryLoad(BSphereClass* container) {
    if (!container || !platform::FileExists(cacheName_)) return false;
    CMTreeClass cache;
    if (!cache.LoadFromFile(cacheName_)) return false;
    // A cache with another date is left on disk: Build goes on to write over it.
    if (cache.GetFileDate() != modelDate_) return false;
    GeomObjStruct* obj = nullptr;
    if (cache.FindGeomObject("main_sphere", obj)) {
        // A container with spheres below keeps a mesh object (the search
        // descends only through spheres that have one), even an empty one.
        if (HasChildSpheres(container)) {
            if (!container->GetMeshGeometry())
                container->SetMeshGeometry(MeshGeometryClass::Create(container, "main_sphere"));
            container->GetMeshGeometry()->LoadGeomObject("main_sphere", &cache);
        } else {
            LoadCached(container, "main_sphere", cache);
        }
    }
    int it = 0;
    BSphereClass* s = nullptr;
    for (container->FirstChild(it); container->NextChild(it, s);) {
        // Spheres before this one may already hold cached meshes. They do not keep them, as Build
        // then cuts every child sphere anew and SetMeshGeometry replaces what is there.
        if (!cache.FindGeomObject(s->GetModelName(), obj)) {
            platform::DeleteFile(cacheName_);
            return false;
        }
        LoadCached(s, s->GetModelName(), cache);
    }
    return true;
}

bool BSMeshBuilderClass::BuildSphereMesh(BSphereClass* sphere, MeshGeometryClass* source) {
    // Each sphere works on a clone of its own, because the loop overwrites indices and Build
    // passes the same source for the next sphere. SetMeshGeometry hands the clone to the sphere,
    // so the failing path below only has to clear it.
    MeshGeometryClass* mesh = source->Clone(sphere);
    sphere->SetMeshGeometry(mesh);
    const D3DXVECTOR3 centre = sphere->GetLocalPosition();
    D3DXVECTOR3 *positions = nullptr, *normals = nullptr;
    int32_t count = 0;
    int32_t* indices = nullptr;
    mesh->GetSourceData(positions, normals, count, indices);
    bool kept = false;
    // An incomplete triangle at the end is passed over: with a count of 7, i takes 0 and 3, and
    // stops at 6 because 8 is not below 7.
    for (int32_t i = 0; i + 2 < count; i += 3) {
        int32_t* t = indices + i;
        const int edges[3][2] = {{0, 1}, {1, 2}, {2, 0}};
        bool crossed = false;
        for (const auto& e : edges) {
            D3DXVECTOR3 p;
            if (BSSectionIntersectsSphere(positions[t[e[0]]], positions[t[e[1]]], sphere, p)) {
                crossed = true;
                break;
            }
        }
        // Unwanted triangles are marked with -1 instead of being taken out, so the array keeps its
        // length while the loop runs; the marks are left for Collapse.
        if (crossed)
            kept = true;
        else
            t[0] = t[1] = t[2] = -1;
    }
    if (!kept) {
        sphere->ClearMeshGeometry();
        return false;
    }
    mesh->Collapse();
    // Moved only now, as the edges had to be tested in model space. With a centre of (10, 0, 5), a
    // vertex at (12, 0, 5) becomes (2, 0, 0).
    mesh->MakeRelativeTo(centre);
    return true;
}

void BSMeshBuilderClass::Build(BSphereClass* container, MeshGeometryClass* source) {
    if (!container || !source) return;
    if (TryLoad(container)) return;
    for (BSphereClass* s : MeshedSpheres(container))
        BuildSphereMesh(s, source);
    BSGeometryExporterClass().Write(container, cacheName_);
    // Must follow the write: a file that kept the date of its writing would fail TryLoad's
    // comparison, and the meshes would be cut again at the next load.
    SetFileDosDateTime(cacheName_, modelDate_);
}

void BSGeometryExporterClass::Write(BSphereClass* container, const std::string& fileName) {
    CMSceneClass scene;
    for (BSphereClass* s : MeshedSpheres(container)) {
        CMGeomObjClass* o = CMGeomObjClass::Create(scene.GetStrings());
        o->SetNames(s->GetModelName(), "", "");
        // A sphere without a mesh still gets its named object below. Without it TryLoad would take
        // the cache for incomplete and delete it.
        if (IMeshGeometry* mesh = s->GetMeshGeometry(); mesh && mesh->GetVertexCount() > 0) {
            D3DXVECTOR3 *positions = nullptr, *normals = nullptr;
            int32_t count = 0;
            int32_t* indices = nullptr;
            mesh->GetSourceData(positions, normals, count, indices);
            const auto n = static_cast<uint32_t>(mesh->GetVertexCount());
            o->SetVertices(n);
            for (uint32_t i = 0; i < n; ++i)
                o->SetVertex(i, positions[i], normals[i], 0, 0);
            o->SetIndices(static_cast<uint32_t>(count));
            for (int32_t i = 0; i < count; ++i)
                o->SetIndex(static_cast<uint32_t>(i), static_cast<uint32_t>(indices[i]));
        }
        scene.AddGeomObj(o);
    }
    scene.SaveToFile(fileName);
}
