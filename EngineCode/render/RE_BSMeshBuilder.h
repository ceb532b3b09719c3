// The collision meshes of a sphere tree and their cache. Every sphere gets
// the triangles of the unit's collision mesh that have an edge crossing it,
// with positions relative to the sphere's centre. Cutting them is slow, so
// the result is written beside the model as a model file of its own (the
// model's file name + "2", dated like the model) and read back for as long
// as the model's date stays the same and the cache names every sphere.
#pragma once
#include <cstdint>
#include <string>

#include "core/eClasses.h"

class BSphereClass;
class CMTreeClass;
class MeshGeometryClass;

class BSMeshBuilderClass : public TEngineObject {
    ZORV_ENGINE_CLASS(BSMeshBuilderClass)
public:
    BSMeshBuilderClass() = default;

    void SetModelDate(int32_t date) { modelDate_ = date; }
    void SetCacheName(const std::string& name) { cacheName_ = name; }
    // The container's meshes from the cache when it fits, else cut from the
    // source mesh (every child sphere, or the container itself when it has
    // none) and written to the cache, which then takes the model's date.
    void Build(BSphereClass* container, MeshGeometryClass* source);
    // True when the cache exists, carries the model's date and holds an
    // object for every child sphere; the spheres' meshes are then loaded from
    // it. A cache that lacks a sphere's object is deleted. A cached object
    // without vertices leaves its sphere without a mesh, as a fresh build does.
    bool TryLoad(BSphereClass* container);
    // The source's triangles with an edge crossing the sphere (model space),
    // relative to the sphere's centre; true when any was kept, else the
    // sphere is left without a mesh.
    static bool BuildSphereMesh(BSphereClass* sphere, MeshGeometryClass* source);

    const std::string& CacheName() const { return cacheName_; }
    int32_t ModelDate() const { return modelDate_; }

private:
    std::string cacheName_;
    int32_t modelDate_ = -1;
};

// Writes a container's meshes as a model file: one object per child sphere
// (or the container when it has none) named by the sphere's model name, with
// its source vertices and indices; a sphere without a mesh gives an object
// with its name only. An existing file is replaced.
class BSGeometryExporterClass {
public:
    void Write(BSphereClass* container, const std::string& fileName);
};
