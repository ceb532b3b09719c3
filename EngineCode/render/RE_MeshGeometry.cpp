/*
 * Fills a mesh from a model, from caller-built arrays or from another mesh, and moves its vertices
 * into world space on request. A request for transformed data takes the owner's world matrix
 * through Transform, which works only on a mesh loaded from a model and only when stamp_ differs
 * from the current frame. Code that replaces the source vertices therefore resets stamp_ as well.
 * A mesh built by code gets its vertices first and its indices second, because SetVertexData
 * clears the index list; Collapse then packs both. The owner is a plain pointer, kept valid by
 * subscribing to the owner's messages.
 */
#include "render/RE_MeshGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/Errors.h"
#include "render/CM_Parser.h"
#include "render/RE_FrameCounter.h"
#include "render/RE_Transform.h"

ZORV_DEFINE_CLASS(MeshGeometryClass, TEngineObject)

namespace {
// An address as the eight hexadecimal digits the messages carry (its low half
// on a 64-bit machine).
std::string Address8(const void* p) {
    // Eight digits and the terminator fit easily; an address of 0x7FF612345678 prints as 12345678.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(p) & 0xFFFFFFFFu));
    return buf;
}
} // namespace

MeshGeometryClass* MeshGeometryClass::Create(ITransform* owner, const std::string& name) {
    auto* m = new MeshGeometryClass();
    m->name_ = name;
    // Going through SetOwner, not a plain assignment, subscribes the mesh to its owner, so it
    // hears when the owner goes away.
    m->SetOwner(owner);
    return m;
}

void MeshGeometryClass::SetOwner(ITransform* owner) {
    TEngineObject* obj = owner ? owner->GetObject() : nullptr;
    // Subscriptions change only when the object behind the interface changes, so setting the same
    // owner again neither drops nor doubles one. A null owner just ends the old subscription.
    if (ownerObj_ && ownerObj_ != obj) Unsubscribe(ownerObj_);
    if (obj && obj != ownerObj_) Subscribe(obj);
    owner_ = owner;
    ownerObj_ = obj;
}

int32_t MeshGeometryClass::QueryInterface(const TGUID& iid, void** out) {
    // Each interface is a separate base with its own address inside the object, so the cast must
    // come before the pointer is stored as void*.
    if (iid == IID_IMeshGeometry) {
        *out = static_cast<IMeshGeometry*>(this);
        return S_OK;
    }
    if (iid == IID_ICloneable) {
        *out = static_cast<ICloneable*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

void MeshGeometryClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    // The sender is compared through GetObject because ownerObj_ holds the object pointer, not an
    // interface pointer. Both owner fields are cleared together; otherwise the next
    // GetTransformedData would call into a destroyed owner.
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender && ownerObj_ &&
        sender->GetObject() == ownerObj_) {
        owner_ = nullptr;
        ownerObj_ = nullptr;
    }
    TEngineObject::Message(sender, msg, param);
}

void MeshGeometryClass::Free() {
    positions_ = {};
    sourcePositions_ = {};
    normals_ = {};
    sourceNormals_ = {};
    indices_ = {};
    // The counts drop with the arrays. loaded_ stays as it was, but with a count of zero a later
    // Transform loops over nothing.
    vertexCount_ = indexCount_ = 0;
    TEngineObject::Free();
}

void MeshGeometryClass::Transform(const D3DXMATRIX& m) {
    const uint64_t frame = RenderFrameCounter().GetFrame();
    // The first call in a frame wins: a second call in the same frame returns here even if it
    // brings a different matrix.
    if (stamp_ == frame || !loaded_) return;
    D3DXMATRIX rot = m;
    rot._41 = rot._42 = rot._43 = 0.0f;
    for (int32_t i = 0; i < vertexCount_; ++i) {
        D3DXVec3TransformCoord(&positions_[i], &sourcePositions_[i], &m);
        D3DXVec3TransformNormal(&normals_[i], &sourceNormals_[i], &rot);
        // A scale in the matrix changes the length of a normal, so it is brought back to unit
        // length.
        D3DXVec3Normalize(&normals_[i], &normals_[i]);
    }
    stamp_ = frame;
    ++transforms_;
}

void MeshGeometryClass::GetTransformedData(D3DXVECTOR3*& positions, D3DXVECTOR3*& normals,
                                           int32_t& indexCount, int32_t*& indices) {
    // With no owner the arrays are returned as they were last left.
    if (owner_) Transform(owner_->GetWorldMatrix());
    positions = positions_.data();
    normals = normals_.data();
    indexCount = indexCount_;
    indices = indices_.data();
}

void MeshGeometryClass::GetSourceData(D3DXVECTOR3*& positions, D3DXVECTOR3*& normals,
                                      int32_t& indexCount, int32_t*& indices) {
    positions = sourcePositions_.data();
    normals = sourceNormals_.data();
    indexCount = indexCount_;
    indices = indices_.data();
}

int32_t MeshGeometryClass::LoadGeomObject(const std::string& name, CMTreeClass* model) {
    GeomObjStruct* obj = nullptr;
    if (!model || !model->FindGeomObject(name, obj) || !obj || obj->vertices.empty()) return 1;
    const size_t n = obj->vertices.size();
    sourcePositions_.resize(n);
    sourceNormals_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        sourcePositions_[i] = obj->vertices[i].position;
        sourceNormals_[i] = obj->vertices[i].normal;
    }
    // Until the first transform the working copy equals the source, so a mesh without an owner
    // hands out model-space data.
    positions_ = sourcePositions_;
    normals_ = sourceNormals_;
    vertexCount_ = static_cast<int32_t>(n);
    indices_.clear();
    // The index lists of the materials are joined in order, so lists of 6 and 3 indices give 9,
    // and the division by material is lost. The object's own list is used only when it has no
    // materials.
    if (!obj->materials.empty()) {
        for (const CMMaterialStruct& mat : obj->materials)
            indices_.insert(indices_.end(), mat.indices.begin(), mat.indices.end());
    } else {
        indices_.assign(obj->indices.begin(), obj->indices.end());
    }
    indexCount_ = static_cast<int32_t>(indices_.size());
    loaded_ = true;
    // New vertices: the next request transforms them whatever frame it is.
    stamp_ = ~0ull;
    return 0;
}

// Compares squared lengths and takes one root at the end: a farthest vertex of (3, 4, 0) gives 25,
// then 5. The distance is from the model's origin, not from the middle of the mesh.
float MeshGeometryClass::GetRadius() {
    float best = 0.0f;
    for (const D3DXVECTOR3& p : sourcePositions_)
        best = std::max(best, p.x * p.x + p.y * p.y + p.z * p.z);
    return std::sqrt(best);
}

void MeshGeometryClass::Collapse() {
    if (vertexCount_ == 0 || indexCount_ == 0) return;
    // Every index is checked before anything changes: a bad one would address
    // a vertex that does not exist.
    for (int32_t i = 0; i < indexCount_; ++i) {
        const int32_t ix = indices_[i];
        if (ix != -1 && (ix < 0 || ix >= vertexCount_)) {
            ReportError("MeshGeometryClass.Collapse: pindices[i] > verticesCount: " +
                            std::to_string(ix),
                        "mhl");
            return;
        }
    }
    std::vector<int32_t> kept;
    kept.reserve(indices_.size());
    // Entries are dropped singly, so a builder must mark all three corners of a triangle; marking
    // just one would shift the grouping of every triangle after it.
    for (int32_t ix : indices_)
        if (ix != -1) kept.push_back(ix);
    if (kept.empty()) {
        // No triangle is left, so no vertex is used; the mesh stays as it was.
        ReportError("MeshGeometryClass.Collapse: not FindUsableIndex(pVerticesUse, verticesCount, "
                    "vUsableIndex)",
                    "mhl");
        return;
    }
    try {
        const int32_t vc = vertexCount_;
        // Both work arrays are allocated before the first vertex moves, so running out of memory
        // here leaves the mesh unchanged.
        std::vector<char> used(vc, 0);
        for (int32_t ix : kept)
            used[ix] = 1;
        std::vector<int32_t> remap(vc);
        for (int32_t i = 0; i < vc; ++i)
            remap[i] = i;
        int32_t u = 0, o = vc - 1;
        // u climbs to the lowest free slot while o descends to the highest used vertex. With
        // vertices 0, 2 and 3 used out of 5, vertex 3 moves into slot 1 and remap[3] becomes 1;
        // then u stops at 3 and o at 2, which ends the loop. At that point u is the number of used
        // vertices. Vertex order is not preserved.
        for (;;) {
            while (u < vc && used[u])
                ++u;
            while (o >= 0 && !used[o])
                --o;
            if (u >= o) break;
            // The highest used vertex moves down into the lowest free slot; the
            // transformed copy moves with it so that it keeps matching the
            // indices until the next transform renews it.
            sourcePositions_[u] = sourcePositions_[o];
            sourceNormals_[u] = sourceNormals_[o];
            positions_[u] = positions_[o];
            normals_[u] = normals_[o];
            used[u] = 1;
            used[o] = 0;
            remap[o] = u;
        }
        for (int32_t& ix : kept)
            ix = remap[ix];
        indices_ = std::move(kept);
        indexCount_ = static_cast<int32_t>(indices_.size());
        // When every vertex was in use u equals vc, and there is nothing to cut off.
        if (u < vc) {
            vertexCount_ = u;
            positions_.resize(u);
            sourcePositions_.resize(u);
            normals_.resize(u);
            sourceNormals_.resize(u);
        }
    } catch (...) {
        ReportError("MeshGeometryClass.Collapse AV: pv: " + Address8(positions_.data()) +
                        ", pvNT: " + Address8(sourcePositions_.data()) +
                        ", vcount: " + std::to_string(vertexCount_) +
                        ", icount: " + std::to_string(indexCount_) + ", name: " + name_,
                    "mhl");
    }
}

int32_t MeshGeometryClass::CheckForValid(const std::string& text) {
    // A negative count is treated as zero, since converting it directly would give a huge size.
    const size_t vc = static_cast<size_t>(std::max(vertexCount_, 0));
    const std::vector<D3DXVECTOR3>* arrays[4] = {&positions_, &sourcePositions_, &normals_,
                                                 &sourceNormals_};
    if (vertexCount_ > 0) {
        bool missing = false;
        for (const auto* a : arrays)
            missing = missing || a->empty();
        if (missing)
            ReportError("MeshGeometryClass.CheckForValid: verticesCount>0, but one of pointer is "
                        "nill, " +
                            name_ + ", " + text,
                        "mhl");
    }
    if (indexCount_ > 0 && indices_.empty())
        ReportError("MeshGeometryClass.CheckForValid: indicesCount>0, but array is nil, " + name_ +
                        ", " + text,
                    "mhl");
    // Reading every vertex: an array that is there but shorter than the count
    // is what a read past its end would find.
    bool readFault = false;
    float sum = 0.0f;
    for (const auto* a : arrays) {
        // For a positive vertex count, an empty array was already reported above as missing.
        if (a->empty()) continue;
        if (a->size() < vc) {
            readFault = true;
            continue;
        }
        for (size_t i = 0; i < vc; ++i)
            sum += (*a)[i].x + (*a)[i].y + (*a)[i].z;
    }
    const size_t ic = std::min(indices_.size(), static_cast<size_t>(std::max(indexCount_, 0)));
    if (indices_.size() < static_cast<size_t>(std::max(indexCount_, 0)) && !indices_.empty())
        readFault = true;
    for (size_t i = 0; i < ic; ++i) {
        const int32_t ix = indices_[i];
        // Unlike Collapse, this check also reports -1, so a mesh with marked triangles gives one
        // message per marked index until it is collapsed.
        if (ix < 0 || ix >= vertexCount_) {
            ReportError("MeshGeometryClass.CheckForValid: : pindices[i]>=verticesCount, " + text,
                        "mhl");
            continue;
        }
        if (static_cast<size_t>(ix) < positions_.size())
            sum += positions_[ix].x;
        else
            readFault = true;
    }
    // Short arrays of either kind end in this single message, however many were found.
    if (readFault) ReportError("MeshGeometryClass.CheckForValid: " + name_ + ", " + text, "mhl");
    (void)sum;
    return 0;
}

// The source normals come before the transformed ones, the reverse of the order for positions. All
// four share one type, so the compiler will not notice swapped arguments.
void MeshGeometryClass::SetVertexData(std::vector<D3DXVECTOR3> positions,
                                      std::vector<D3DXVECTOR3> sourcePositions, int32_t count,
                                      std::vector<D3DXVECTOR3> sourceNormals,
                                      std::vector<D3DXVECTOR3> normals) {
    const size_t n = static_cast<size_t>(count);
    if (count < 0 || positions.size() != n || sourcePositions.size() != n ||
        sourceNormals.size() != n || normals.size() != n) {
        ReportError("MeshGeometryClass.SetVertexData: invalid data, " + name_, "mhl");
        return;
    }
    positions_ = std::move(positions);
    sourcePositions_ = std::move(sourcePositions);
    sourceNormals_ = std::move(sourceNormals);
    normals_ = std::move(normals);
    vertexCount_ = count;
    indices_.clear();
    indexCount_ = 0;
    // Being not loaded keeps Transform from touching these arrays, so the transformed positions
    // given here stay in use as they are.
    loaded_ = false;
    stamp_ = ~0ull;
}

void MeshGeometryClass::MakeRelativeTo(const D3DXVECTOR3& centre) {
    // The copy must be taken before the centre is subtracted. A source vertex (5, 0, 0) with
    // centre (4, 0, 0) leaves (5, 0, 0) in positions_ and (1, 0, 0) in the source. Normals do not
    // depend on the origin and stay the same.
    positions_ = sourcePositions_;
    for (D3DXVECTOR3& p : sourcePositions_)
        p -= centre;
    // The copy may carry this frame's stamp from the mesh it was cloned from;
    // its transformed positions are model-space now, not world-space.
    stamp_ = ~0ull;
}

// Indices are not checked against the vertex count here; Collapse and CheckForValid do that.
void MeshGeometryClass::SetIndices(const std::vector<int32_t>& indices) {
    indices_ = indices;
    indexCount_ = static_cast<int32_t>(indices_.size());
}

MeshGeometryClass* MeshGeometryClass::Clone(ITransform* owner) {
    // The prefix is added on each generation, so a clone of a clone starts with "_copy__copy_".
    MeshGeometryClass* c = Create(owner, "_copy_" + name_);
    c->indexCount_ = indexCount_;
    c->indices_ = indices_;
    c->vertexCount_ = vertexCount_;
    c->positions_ = positions_;
    c->sourcePositions_ = sourcePositions_;
    c->normals_ = normals_;
    c->sourceNormals_ = sourceNormals_;
    c->loaded_ = loaded_;
    // The stamp travels with the transformed arrays it describes. The transform counter is not
    // copied and starts at zero in the clone.
    c->stamp_ = stamp_;
    return c;
}

IEngineObject* MeshGeometryClass::Clone() {
    return Clone(owner_);
}
