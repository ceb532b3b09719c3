// MeshGeometryClass: one triangle mesh kept twice, as loaded (source
// positions and normals) and transformed by its owner's world matrix. The
// transformed copy is brought up to date lazily, at most once per render frame
// (RenderFrameCounter), when someone asks for it.
//
// The four vertex arrays are all empty or all hold the vertex count entries,
// and every index is below the vertex count (Collapse refuses anything else
// and leaves the mesh unchanged). Arrays are handed out without copying, for
// reading and for in-place edits (a builder marks dropped triangles with -1
// before Collapse); the pointers stay valid until the mesh's data is replaced,
// collapsed or freed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/eClasses.h"
#include "platform/d3dx9/D3DXMath.h"
#include "render/RE_Cloneable.h"

class CMTreeClass;
class ITransform;

// {1D3464C4-3711-4CB1-BCE2-A158655A9578}
constexpr TGUID IID_IMeshGeometry = {
    0x1D3464C4, 0x3711, 0x4CB1, {0xB2, 0xCE, 0xA1, 0x58, 0x65, 0x5A, 0x95, 0x78}};

class IMeshGeometry {
public:
    virtual TEngineObject* GetObject() = 0;
    // Transforms the source vertices by m, once per render frame and only
    // when the mesh came from a model.
    virtual void Transform(const D3DXMATRIX& m) = 0;
    // Transform with the owner's world matrix, then the transformed arrays.
    virtual void GetTransformedData(D3DXVECTOR3*& positions, D3DXVECTOR3*& normals,
                                    int32_t& indexCount, int32_t*& indices) = 0;
    virtual void GetSourceData(D3DXVECTOR3*& positions, D3DXVECTOR3*& normals, int32_t& indexCount,
                               int32_t*& indices) = 0;
    // 0 when the model's object (by name, ignoring case) gave the mesh its
    // vertices; 1 for a missing object or one without vertices (the mesh is
    // left as it was).
    virtual int32_t LoadGeomObject(const std::string& name, CMTreeClass* model) = 0;
    // The largest length of a source position; 0 for an empty mesh.
    virtual float GetRadius() = 0;
    // Drops the triangles whose indices were set to -1 and packs the vertices.
    virtual void Collapse() = 0;
    virtual int32_t GetVertexCount() = 0;
    virtual int32_t GetIndexCount() = 0;
    // Reports every inconsistency found (`text` names the caller); result 0.
    virtual int32_t CheckForValid(const std::string& text) = 0;
    // Takes the four arrays (each `count` long) as the mesh's vertices; no
    // indices, not loaded, never transformed yet.
    virtual void SetVertexData(std::vector<D3DXVECTOR3> positions,
                               std::vector<D3DXVECTOR3> sourcePositions, int32_t count,
                               std::vector<D3DXVECTOR3> sourceNormals,
                               std::vector<D3DXVECTOR3> normals) = 0;

protected:
    ~IMeshGeometry() = default;
};

class MeshGeometryClass : public TEngineObject, public IMeshGeometry, public ICloneable {
    ZORV_ENGINE_CLASS(MeshGeometryClass)
public:
    MeshGeometryClass() = default;
    // An empty mesh of `owner` (nil allowed: the data is then never moved by
    // a world matrix); `name` is used in messages.
    static MeshGeometryClass* Create(ITransform* owner, const std::string& name);

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void Free() override;

    TEngineObject* GetObject() override { return this; }
    void Transform(const D3DXMATRIX& m) override;
    void GetTransformedData(D3DXVECTOR3*& positions, D3DXVECTOR3*& normals, int32_t& indexCount,
                            int32_t*& indices) override;
    void GetSourceData(D3DXVECTOR3*& positions, D3DXVECTOR3*& normals, int32_t& indexCount,
                       int32_t*& indices) override;
    int32_t LoadGeomObject(const std::string& name, CMTreeClass* model) override;
    float GetRadius() override;
    void Collapse() override;
    int32_t GetVertexCount() override { return vertexCount_; }
    int32_t GetIndexCount() override { return indexCount_; }
    int32_t CheckForValid(const std::string& text) override;
    void SetVertexData(std::vector<D3DXVECTOR3> positions, std::vector<D3DXVECTOR3> sourcePositions,
                       int32_t count, std::vector<D3DXVECTOR3> sourceNormals,
                       std::vector<D3DXVECTOR3> normals) override;

    // A deep copy for a new owner, named "_copy_" + this mesh's name.
    MeshGeometryClass* Clone(ITransform* owner);
    // ICloneable: a deep copy for the same owner.
    IEngineObject* Clone() override;

    // Collision meshes of a sphere: the transformed positions become the
    // source positions and the source positions are taken relative to
    // `centre`, so that the sphere's world matrix places them. The next
    // request transforms them afresh.
    void MakeRelativeTo(const D3DXVECTOR3& centre);
    // Sets the index list (a copy); tests and builders that make meshes by code.
    void SetIndices(const std::vector<int32_t>& indices);
    // The number of times the vertices were transformed.
    uint64_t TransformCount() const { return transforms_; }
    bool Loaded() const { return loaded_; }
    uint64_t Stamp() const { return stamp_; }
    const std::string& Name() const { return name_; }
    ITransform* Owner() const { return owner_; }

private:
    void SetOwner(ITransform* owner);

    ITransform* owner_ = nullptr;
    TEngineObject* ownerObj_ = nullptr;
    int32_t indexCount_ = 0;
    std::vector<int32_t> indices_;
    int32_t vertexCount_ = 0;
    std::vector<D3DXVECTOR3> positions_;
    std::vector<D3DXVECTOR3> sourcePositions_;
    std::vector<D3DXVECTOR3> normals_;
    std::vector<D3DXVECTOR3> sourceNormals_;
    bool loaded_ = false;
    uint64_t stamp_ = ~0ull;
    std::string name_;
    uint64_t transforms_ = 0;
};
