// Mesh geometry: loading from a model object, the once-per-frame transform,
// Collapse, cloning and the consistency check.
#include <gtest/gtest.h>

#include <cmath>

#include "core/Errors.h"
#include "render/CM_Parser.h"
#include "render/RE_FrameCounter.h"
#include "render/RE_MeshGeometry.h"
#include "render/RE_Transform.h"
#include "support/TestSupport.h"

namespace {

// A unit's transform as far as a mesh uses it: the world matrix.
class TestOwner : public TEngineObject, public ITransform {
public:
    D3DXMATRIX world = CMIdentityMatrix();
    int worldAsked = 0;

    TEngineObject* GetObject() override { return this; }
    D3DXMATRIX GetWorldMatrix() override {
        ++worldAsked;
        return world;
    }
    D3DXMATRIX GetLocalMatrix() override { return world; }
    void SetLocalMatrix(const D3DXMATRIX& m) override { world = m; }
    void SetBaseMatrix(const D3DXMATRIX& m) override { world = m; }
    D3DXMATRIX GetBaseMatrix() override { return world; }
    D3DXVECTOR3 GetBoundsCenter() override { return {world._41, world._42, world._43}; }
    double GetRadius() override { return 0; }
    float GetRadiusF() override { return 0; }
    void SetWorldPosition(const D3DXVECTOR3& p) override {
        world._41 = p.x, world._42 = p.y, world._43 = p.z;
    }
    void SetPosition(const D3DXVECTOR3& p) override { SetWorldPosition(p); }
    void GetPosition(D3DXVECTOR3& out) override { out = {world._41, world._42, world._43}; }
};

CMVertex V(float x, float y, float z, float nx = 0, float ny = 0, float nz = 1) {
    return CMVertex{{x, y, z}, {nx, ny, nz}, 0, 0};
}

// Object "tri": a triangle and a second one drawn with two materials; object
// "plain": indices without materials; object "empty": no vertices.
void FillModel(CMTreeClass& model) {
    GeomObjStruct& tri = model.geomObjects.emplace_back();
    tri.name = "Tri";
    tri.vertices = {V(1, 0, 0), V(0, 2, 0), V(0, 0, 3), V(-4, 0, 0, 1, 0, 0)};
    tri.vertexCount = 4;
    tri.indices = {0, 1, 2, 0, 2, 3};
    tri.indexCount = 6;
    CMMaterialStruct& m1 = tri.materials.emplace_back();
    m1.indices = {2, 1, 0};
    CMMaterialStruct& m2 = tri.materials.emplace_back();
    m2.indices = {3, 2, 0};
    GeomObjStruct& plain = model.geomObjects.emplace_back();
    plain.name = "plain";
    plain.vertices = {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)};
    plain.vertexCount = 3;
    plain.indices = {0, 1, 2};
    plain.indexCount = 3;
    model.geomObjects.emplace_back().name = "empty";
}

std::vector<std::string> Messages() {
    return testsupport::ReportLines();
}

class MeshGeometryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetErrorRouter();
        ErrorHooks() = ErrorRouterHooks{};
        FillModel(model);
        owner = new TestOwner();
        mesh = MeshGeometryClass::Create(owner, "unit1");
    }
    void TearDown() override {
        if (mesh) mesh->Free();
        if (owner) owner->Free();
        ResetErrorRouter();
    }
    CMTreeClass model;
    TestOwner* owner = nullptr;
    MeshGeometryClass* mesh = nullptr;
};

TEST_F(MeshGeometryTest, LoadsPositionsNormalsAndTheMaterialIndicesInListOrder) {
    ASSERT_EQ(mesh->LoadGeomObject("TRI", &model), 0); // the name ignoring case
    EXPECT_TRUE(mesh->Loaded());
    EXPECT_EQ(mesh->GetVertexCount(), 4);
    D3DXVECTOR3 *p, *n;
    int32_t ic;
    int32_t* idx;
    mesh->GetSourceData(p, n, ic, idx);
    ASSERT_EQ(ic, 6);
    EXPECT_EQ(std::vector<int32_t>(idx, idx + ic), (std::vector<int32_t>{2, 1, 0, 3, 2, 0}));
    EXPECT_EQ(p[3], D3DXVECTOR3(-4, 0, 0));
    EXPECT_EQ(n[3], D3DXVECTOR3(1, 0, 0));
    EXPECT_FLOAT_EQ(mesh->GetRadius(), 4.0f);

    // Without materials the object's own index list.
    MeshGeometryClass* other = MeshGeometryClass::Create(nullptr, "x");
    ASSERT_EQ(other->LoadGeomObject("plain", &model), 0);
    other->GetSourceData(p, n, ic, idx);
    EXPECT_EQ(std::vector<int32_t>(idx, idx + ic), (std::vector<int32_t>{0, 1, 2}));
    // A missing object and one without vertices give 1 and leave the mesh.
    EXPECT_EQ(other->LoadGeomObject("nothing", &model), 1);
    EXPECT_EQ(other->LoadGeomObject("empty", &model), 1);
    EXPECT_EQ(other->GetVertexCount(), 3);
    EXPECT_EQ(other->GetIndexCount(), 3);
    other->Free();

    MeshGeometryClass* fresh = MeshGeometryClass::Create(nullptr, "y");
    EXPECT_EQ(fresh->LoadGeomObject("empty", &model), 1);
    EXPECT_EQ(fresh->GetVertexCount(), 0);
    EXPECT_FALSE(fresh->Loaded());
    EXPECT_EQ(fresh->GetRadius(), 0.0f);
    fresh->Free();
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(MeshGeometryTest, TransformsOncePerRenderFrameHoweverOftenAsked) {
    ASSERT_EQ(mesh->LoadGeomObject("tri", &model), 0);
    // Scale 2 and a move: positions take both, normals only the turn and come
    // back to unit length.
    owner->world = D3DXMATRIX(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 10, 20, 30, 1);
    RenderFrameCounter().NextFrame();
    D3DXVECTOR3 *p, *n;
    int32_t ic;
    int32_t* idx;
    for (int i = 0; i < 5; ++i)
        mesh->GetTransformedData(p, n, ic, idx);
    EXPECT_EQ(mesh->TransformCount(), 1u);
    EXPECT_EQ(p[0], D3DXVECTOR3(12, 20, 30));
    EXPECT_EQ(p[2], D3DXVECTOR3(10, 20, 36));
    EXPECT_EQ(n[0], D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(n[3], D3DXVECTOR3(1, 0, 0));
    // The owner moves within the frame: the data stays that of the first request.
    owner->world._41 = 100;
    mesh->GetTransformedData(p, n, ic, idx);
    EXPECT_EQ(p[0].x, 12.0f);
    mesh->Transform(owner->world); // a direct request in the same frame too
    EXPECT_EQ(p[0].x, 12.0f);
    EXPECT_EQ(mesh->TransformCount(), 1u);
    // The next frame renews it once.
    RenderFrameCounter().NextFrame();
    mesh->GetTransformedData(p, n, ic, idx);
    mesh->GetTransformedData(p, n, ic, idx);
    EXPECT_EQ(p[0].x, 102.0f);
    EXPECT_EQ(mesh->TransformCount(), 2u);
    EXPECT_EQ(mesh->Stamp(), RenderFrameCounter().GetFrame());
    // Source data is never moved.
    mesh->GetSourceData(p, n, ic, idx);
    EXPECT_EQ(p[0], D3DXVECTOR3(1, 0, 0));
}

TEST_F(MeshGeometryTest, DataNotFromAModelIsNeverTransformed) {
    mesh->SetVertexData({{1, 1, 1}}, {{1, 1, 1}}, 1, {{0, 0, 1}}, {{0, 0, 1}});
    owner->world._41 = 5;
    RenderFrameCounter().NextFrame();
    D3DXVECTOR3 *p, *n;
    int32_t ic;
    int32_t* idx;
    mesh->GetTransformedData(p, n, ic, idx);
    EXPECT_EQ(mesh->TransformCount(), 0u);
    EXPECT_EQ(p[0].x, 1.0f);
    EXPECT_EQ(ic, 0);
    // An array of another length than the count is refused; the mesh keeps its data.
    mesh->SetVertexData({{1, 1, 1}}, {}, 1, {{0, 0, 1}}, {{0, 0, 1}});
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "MeshGeometryClass.SetVertexData: invalid data, unit1 [mhl]"}));
    EXPECT_EQ(mesh->GetVertexCount(), 1);
}

// Eight vertices, the even ones low (y < 0), the odd ones high; two triangles
// over each half.
void FillHalves(CMTreeClass& model) {
    GeomObjStruct& o = model.geomObjects.emplace_back();
    o.name = "halves";
    for (int i = 0; i < 8; ++i)
        o.vertices.push_back(V(float(i), i % 2 ? 1.0f : -1.0f, 0, 0, 0, float(i + 1)));
    o.vertexCount = 8;
    o.indices = {1, 3, 5, 0, 2, 4, 3, 7, 5, 2, 6, 4};
    o.indexCount = 12;
}

TEST_F(MeshGeometryTest, CollapseMovesHighVerticesDownAndRewritesTheirIndices) {
    FillHalves(model);
    ASSERT_EQ(mesh->LoadGeomObject("halves", &model), 0);
    MeshGeometryClass* copy = mesh->Clone(nullptr);
    D3DXVECTOR3 *p, *n;
    int32_t ic;
    int32_t* idx;
    mesh->GetSourceData(p, n, ic, idx);
    // Every triangle of the upper half goes.
    for (int i : {0, 1, 2, 6, 7, 8})
        idx[i] = -1;
    mesh->Collapse();
    EXPECT_TRUE(ReportedErrors().empty());
    // Used were 0, 2, 4 and 6: 6 moves to slot 1, then 4 to slot 3.
    EXPECT_EQ(mesh->GetVertexCount(), 4);
    mesh->GetSourceData(p, n, ic, idx);
    EXPECT_EQ(std::vector<int32_t>(idx, idx + ic), (std::vector<int32_t>{0, 2, 3, 2, 1, 3}));
    EXPECT_EQ(p[0], D3DXVECTOR3(0, -1, 0));
    EXPECT_EQ(p[1], D3DXVECTOR3(6, -1, 0));
    EXPECT_EQ(p[2], D3DXVECTOR3(2, -1, 0));
    EXPECT_EQ(p[3], D3DXVECTOR3(4, -1, 0));
    EXPECT_EQ(n[1], D3DXVECTOR3(0, 0, 7));
    EXPECT_EQ(mesh->CheckForValid("after collapse"), 0);
    EXPECT_TRUE(ReportedErrors().empty());

    // The clone made before is independent of the collapse.
    EXPECT_EQ(copy->Name(), "_copy_unit1");
    EXPECT_EQ(copy->GetVertexCount(), 8);
    EXPECT_TRUE(copy->Loaded());
    copy->GetSourceData(p, n, ic, idx);
    EXPECT_EQ(ic, 12);
    EXPECT_EQ(idx[0], 1);
    EXPECT_EQ(p[7], D3DXVECTOR3(7, 1, 0));
    copy->Free();
}

TEST_F(MeshGeometryTest, CollapseRefusesIndicesOutsideTheVerticesAndLeavesTheMesh) {
    FillHalves(model);
    struct Case {
        int32_t bad;
        std::string message;
    };
    // An index equal to the vertex count is refused too: it names no vertex.
    for (const Case& c : {Case{8, "8"}, Case{9, "9"}, Case{-2, "-2"}}) {
        ResetErrorRouter();
        ASSERT_EQ(mesh->LoadGeomObject("halves", &model), 0);
        D3DXVECTOR3 *p, *n;
        int32_t ic;
        int32_t* idx;
        mesh->GetSourceData(p, n, ic, idx);
        idx[0] = -1;
        idx[4] = c.bad;
        mesh->Collapse();
        EXPECT_EQ(Messages(), (std::vector<std::string>{
                                  "MeshGeometryClass.Collapse: pindices[i] > verticesCount: " +
                                  c.message + " [mhl]"}));
        EXPECT_EQ(mesh->GetVertexCount(), 8);
        EXPECT_EQ(mesh->GetIndexCount(), 12);
    }
    // Every triangle removed: nothing is used, which is reported, and the list stays.
    ResetErrorRouter();
    ASSERT_EQ(mesh->LoadGeomObject("halves", &model), 0);
    D3DXVECTOR3 *p, *n;
    int32_t ic;
    int32_t* idx;
    mesh->GetSourceData(p, n, ic, idx);
    for (int i = 0; i < ic; ++i)
        idx[i] = -1;
    mesh->Collapse();
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "MeshGeometryClass.Collapse: not FindUsableIndex(pVerticesUse, "
                              "verticesCount, vUsableIndex) [mhl]"}));
    EXPECT_EQ(mesh->GetIndexCount(), 12);
    EXPECT_EQ(mesh->GetVertexCount(), 8);
}

TEST_F(MeshGeometryTest, CheckForValidReportsEachFindingAndGoesOn) {
    FillHalves(model);
    ASSERT_EQ(mesh->LoadGeomObject("halves", &model), 0);
    EXPECT_EQ(mesh->CheckForValid("ok"), 0);
    EXPECT_TRUE(ReportedErrors().empty());
    D3DXVECTOR3 *p, *n;
    int32_t ic;
    int32_t* idx;
    mesh->GetSourceData(p, n, ic, idx);
    idx[1] = 8;
    idx[5] = -1;
    EXPECT_EQ(mesh->CheckForValid("caller"), 0);
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "MeshGeometryClass.CheckForValid: : pindices[i]>=verticesCount, "
                              "caller [mhl]",
                              "MeshGeometryClass.CheckForValid: : pindices[i]>=verticesCount, "
                              "caller [mhl]"}));
}

TEST_F(MeshGeometryTest, AFreedOwnerIsForgottenAndTheCloneAnswersItsInterfaces) {
    ASSERT_EQ(mesh->LoadGeomObject("tri", &model), 0);
    void* q = nullptr;
    ASSERT_EQ(mesh->QueryInterface(IID_ICloneable, &q), S_OK);
    auto* clone = static_cast<MeshGeometryClass*>(static_cast<ICloneable*>(q)->Clone());
    EXPECT_EQ(clone->Owner(), owner);
    ASSERT_EQ(clone->QueryInterface(IID_IMeshGeometry, &q), S_OK);
    EXPECT_EQ(static_cast<IMeshGeometry*>(q)->GetObject(), clone);
    owner->Free();
    owner = nullptr;
    EXPECT_EQ(mesh->Owner(), nullptr);
    EXPECT_EQ(clone->Owner(), nullptr);
    RenderFrameCounter().NextFrame();
    D3DXVECTOR3 *p, *n;
    int32_t ic;
    int32_t* idx;
    mesh->GetTransformedData(p, n, ic, idx); // no owner: the data as it is
    EXPECT_EQ(p[0], D3DXVECTOR3(1, 0, 0));
    clone->Free();
}

} // namespace
