// Collision meshes of sphere trees: the triangles cut for each sphere, the
// cache file beside the model (written, dated like the model, reused, rebuilt
// when stale or incomplete), and spheres that keep no triangle.
#include <string>
#include <vector>

#include "BRUFixture.h"
#include "core/Routines.h"
#include "platform/win/Files.h"
#include "render/CM_ModelBuilder.h"
#include "render/CM_Parser.h"
#include "render/RE_BSMeshBuilder.h"
#include "render/RE_BSpheres.h"
#include "render/RE_CollDetector.h"
#include "render/RE_MeshGeometry.h"
#include "support/TestSupport.h"

namespace {

// DOS dates: 2020-05-17 10:20:30 and 2021-02-03 04:05:06.
constexpr int32_t kDate1 =
    static_cast<int32_t>((40u << 9 | 5u << 5 | 17u) << 16 | (10u << 11 | 20u << 5 | 15u));
constexpr int32_t kDate2 =
    static_cast<int32_t>((41u << 9 | 2u << 5 | 3u) << 16 | (4u << 11 | 5u << 5 | 3u));

struct Sphere {
    std::string name;
    D3DXVECTOR3 centre;
    float radius;
};

// An object of triangles given as vertex triples, indexed in order.
struct Triangles {
    std::string name;
    std::vector<D3DXVECTOR3> points;
};

void WriteModel(const std::string& path, const std::vector<Triangles>& objects,
                const std::vector<Sphere>& spheres) {
    CMModelBuilder b;
    b.Scene("box", 0);
    for (const Triangles& t : objects) {
        GeomObjStruct o;
        o.name = t.name;
        for (size_t i = 0; i < t.points.size(); ++i) {
            o.vertices.push_back({t.points[i], {0, 0, 1}, 0.25f, 0.75f});
            o.indices.push_back(static_cast<uint32_t>(i));
        }
        o.vertexCount = static_cast<uint32_t>(o.vertices.size());
        o.indexCount = static_cast<uint32_t>(o.indices.size());
        b.Object(o);
    }
    for (const Sphere& s : spheres) {
        BoundingSphereStruct r;
        r.name = s.name;
        r.centre = s.centre;
        r.radius = s.radius;
        b.BoundingSphere(r);
    }
    b.End();
    ASSERT_TRUE(b.SaveToFile(path));
}

// The collision object: one triangle inside "front" at (2, 0, 0), one inside
// "back" at (-2, 0, 0), one far from both.
const std::vector<D3DXVECTOR3> kLowpoly = {
    {2, -0.5f, 0},  {2.5f, 0.5f, 0},  {1.5f, 0.5f, 0},  // front
    {-2, -0.5f, 0}, {-1.5f, 0.5f, 0}, {-2.5f, 0.5f, 0}, // back
    {0, 10, 0},     {1, 10, 0},       {0, 11, 0},       // neither
};
const std::vector<Sphere> kSpheres = {
    {"front", {2, 0, 0}, 1}, {"back", {-2, 0, 0}, 1}, {"far", {0, -20, 0}, 1}};

std::vector<D3DXVECTOR3> SourcePositions(IMeshGeometry* m) {
    D3DXVECTOR3 *p = nullptr, *n = nullptr;
    int32_t count = 0;
    int32_t* ix = nullptr;
    m->GetSourceData(p, n, count, ix);
    return std::vector<D3DXVECTOR3>(p, p + m->GetVertexCount());
}

std::vector<int32_t> Indices(IMeshGeometry* m) {
    D3DXVECTOR3 *p = nullptr, *n = nullptr;
    int32_t count = 0;
    int32_t* ix = nullptr;
    m->GetSourceData(p, n, count, ix);
    return std::vector<int32_t>(ix, ix + count);
}

class BSMeshBuilderTest : public BRUFixture {
protected:
    void TearDown() override {
        for (MeshGeometryClass* m : sources)
            m->Free();
        BRUFixture::TearDown();
    }
    // A unit whose container is filled from the model with its "lowpoly"
    // object as the source mesh.
    BSphereClass* Load(CMTreeClass& model, const std::string& containerName = "main_sphere") {
        TBaseRenderUnit* u = Add("box");
        u->BoxMin = {-3, -3, -3};
        u->BoxMax = {3, 3, 3};
        u->CreateBSpheresContainer();
        BSphereClass* c = nullptr;
        u->GetBSpheres(c);
        c->SetModelName(containerName);
        u->SmartTransform(nullptr);
        MeshGeometryClass* source = MeshGeometryClass::Create(u, "lowpoly");
        sources.push_back(source);
        EXPECT_EQ(source->LoadGeomObject("lowpoly", &model), 0);
        static_cast<BSpheresContainerClass*>(c)->LoadFromModel(&model, source, false);
        return c;
    }
    BSphereClass* Child(BSphereClass* c, int i) {
        return static_cast<BSphereClass*>(c->ChildAt(i));
    }
    // Loads the model file afresh, as a new load of the game does.
    void Reload(CMTreeClass& model) { ASSERT_TRUE(model.LoadFromFile(path)); }

    testsupport::ScratchDir dir;
    std::string path = dir.File("box.cm");
    std::string cache = dir.File("box.cm2");
    std::vector<MeshGeometryClass*> sources;
};

} // namespace

TEST_F(BSMeshBuilderTest, EachSphereKeepsTheTrianglesCrossingItRelativeToItsCentre) {
    WriteModel(path, {Triangles{"lowpoly", kLowpoly}}, kSpheres);
    CMTreeClass model;
    Reload(model);
    BSphereClass* c = Load(model);
    ASSERT_EQ(c->ChildCount(), 3);

    IMeshGeometry* front = Child(c, 0)->GetMeshGeometry();
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(SourcePositions(front),
              (std::vector<D3DXVECTOR3>{{0, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}}));
    EXPECT_EQ(Indices(front), (std::vector<int32_t>{0, 1, 2}));
    // The back triangle's vertices move down into the free slots, highest first.
    IMeshGeometry* back = Child(c, 1)->GetMeshGeometry();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(SourcePositions(back),
              (std::vector<D3DXVECTOR3>{{-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0, -0.5f, 0}}));
    EXPECT_EQ(Indices(back), (std::vector<int32_t>{2, 1, 0}));
    // The sphere's world matrix places them where the unit's triangle is.
    D3DXVECTOR3 *wp = nullptr, *wn = nullptr;
    int32_t count = 0;
    int32_t* ix = nullptr;
    back->GetTransformedData(wp, wn, count, ix);
    EXPECT_EQ(wp[2], (D3DXVECTOR3{-2, -0.5f, 0}));
    // No triangle edge crosses "far": no mesh.
    EXPECT_EQ(Child(c, 2)->GetMeshGeometry(), nullptr);
    // A container with spheres below keeps its own empty mesh.
    ASSERT_NE(c->GetMeshGeometry(), nullptr);
    EXPECT_EQ(c->GetMeshGeometry()->GetVertexCount(), 0);
    EXPECT_TRUE(Reports().empty());

    // The cache beside the model: an object per sphere, dated like the model.
    ASSERT_TRUE(platform::FileExists(cache));
    EXPECT_EQ(FileDosDateTime(cache), FileDosDateTime(path));
    CMTreeClass written;
    ASSERT_TRUE(written.LoadFromFile(cache));
    ASSERT_EQ(written.geomObjects.size(), 3u);
    EXPECT_EQ(written.geomObjects[0].name, "front");
    EXPECT_EQ(written.geomObjects[1].name, "back");
    EXPECT_EQ(written.geomObjects[2].name, "far");
    ASSERT_EQ(written.geomObjects[1].vertices.size(), 3u);
    const CMVertex& v = written.geomObjects[1].vertices[0];
    EXPECT_EQ(v.position, (D3DXVECTOR3{-0.5f, 0.5f, 0}));
    EXPECT_EQ(v.normal, (D3DXVECTOR3{0, 0, 1}));
    EXPECT_EQ(v.u, 0);
    EXPECT_EQ(v.v, 0);
    EXPECT_EQ(written.geomObjects[1].indices, (std::vector<uint32_t>{2, 1, 0}));
    EXPECT_TRUE(written.geomObjects[2].vertices.empty());

    // Loaded from the cache, "far" has no mesh either, so it collides as
    // after the fresh build.
    BSphereClass* again = Load(model);
    EXPECT_EQ(Child(again, 2)->GetMeshGeometry(), nullptr);
    ASSERT_NE(Child(again, 1)->GetMeshGeometry(), nullptr);
    EXPECT_EQ(Indices(Child(again, 1)->GetMeshGeometry()), (std::vector<int32_t>{2, 1, 0}));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(BSMeshBuilderTest, TheCacheIsReusedWhileItFitsAndRebuiltWhenNot) {
    WriteModel(path, {Triangles{"lowpoly", kLowpoly}}, kSpheres);
    ASSERT_TRUE(SetFileDosDateTime(path, kDate1));
    CMTreeClass model;
    Reload(model);
    Load(model);
    ASSERT_EQ(FileDosDateTime(cache), kDate1);

    // A cache that fits is read, not rewritten: a hand-made one with another
    // "front" gives that mesh and keeps its bytes and date.
    WriteModel(
        cache,
        {Triangles{"front", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
         Triangles{"back", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, Triangles{"far", {}}},
        {});
    ASSERT_TRUE(SetFileDosDateTime(cache, kDate1));
    const std::string bytes = testsupport::ReadFile(cache);
    BSphereClass* c = Load(model);
    ASSERT_NE(Child(c, 0)->GetMeshGeometry(), nullptr);
    EXPECT_EQ(Child(c, 0)->GetMeshGeometry()->GetVertexCount(), 6);
    EXPECT_EQ(testsupport::ReadFile(cache), bytes);
    EXPECT_EQ(FileDosDateTime(cache), kDate1);

    // The model touched: the cache is cut afresh and carries the new date.
    ASSERT_TRUE(SetFileDosDateTime(path, kDate2));
    Reload(model);
    c = Load(model);
    EXPECT_EQ(Child(c, 0)->GetMeshGeometry()->GetVertexCount(), 3);
    EXPECT_EQ(FileDosDateTime(cache), kDate2);
    EXPECT_NE(testsupport::ReadFile(cache), bytes);

    // A cache without one sphere's object is deleted and rebuilt.
    WriteModel(cache, {Triangles{"front", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}}, {});
    ASSERT_TRUE(SetFileDosDateTime(cache, kDate2));
    c = Load(model);
    ASSERT_NE(Child(c, 1)->GetMeshGeometry(), nullptr);
    EXPECT_EQ(SourcePositions(Child(c, 1)->GetMeshGeometry())[2], (D3DXVECTOR3{0, -0.5f, 0}));
    EXPECT_EQ(FileDosDateTime(cache), kDate2);
    CMTreeClass written;
    ASSERT_TRUE(written.LoadFromFile(cache));
    EXPECT_EQ(written.geomObjects.size(), 3u);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(BSMeshBuilderTest, AContainerWithoutSpheresTakesTheWholeCrossingMesh) {
    // The container's radius is half the unit's box diagonal (3 * sqrt(3)):
    // the front and back triangles cross it, the far one does not.
    WriteModel(path, {Triangles{"lowpoly", kLowpoly}}, {});
    CMTreeClass model;
    Reload(model);
    BSphereClass* c = Load(model);
    EXPECT_EQ(c->ChildCount(), 0);
    ASSERT_NE(c->GetMeshGeometry(), nullptr);
    EXPECT_EQ(c->GetMeshGeometry()->GetVertexCount(), 6);
    EXPECT_EQ(c->GetMeshGeometry()->GetIndexCount(), 6);

    CMTreeClass written;
    ASSERT_TRUE(written.LoadFromFile(cache));
    ASSERT_EQ(written.geomObjects.size(), 1u);
    EXPECT_EQ(written.geomObjects[0].name, "main_sphere");
    c = Load(model); // from the cache
    ASSERT_NE(c->GetMeshGeometry(), nullptr);
    EXPECT_EQ(c->GetMeshGeometry()->GetVertexCount(), 6);
    EXPECT_TRUE(Reports().empty());
}

TEST(BSSection, ALinePassingNearAnEndCountsInModelSpaceOnly) {
    // The line comes within 0.3 of the centre, but its closest point lies
    // beyond the end (1.2, 0.3, 0), which is less than r * sqrt(2) away.
    auto* s = TBaseRenderUnit::New<BSpheresContainerClass>(nullptr);
    s->SetRadius(1);
    D3DXVECTOR3 p;
    EXPECT_TRUE(BSSectionIntersectsSphere({1.2f, 0.3f, 0}, {3, 0.3f, 0}, s, p));
    EXPECT_FALSE(IsSegmentIntersectSphere({1.2f, 0.3f, 0}, {3, 0.3f, 0}, {0, 0, 0}, 1, p));
    EXPECT_FALSE(
        BSSectionIntersectsSphere({1.5f, 0.3f, 0}, {3, 0.3f, 0}, s, p)); // beyond r*sqrt(2)

    // So the triangle on that edge is kept.
    auto* source = MeshGeometryClass::Create(nullptr, "src");
    std::vector<D3DXVECTOR3> v{{1.2f, 0.3f, 0}, {3, 0.3f, 0}, {3, 0.4f, 0}};
    source->SetVertexData(v, v, 3, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}},
                          {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    source->SetIndices({0, 1, 2});
    EXPECT_TRUE(BSMeshBuilderClass::BuildSphereMesh(s, source));
    ASSERT_NE(s->GetMeshGeometry(), nullptr);
    EXPECT_EQ(s->GetMeshGeometry()->GetIndexCount(), 3);
    source->Free();
    if (s->DiscardBRU()) s->Release();
    DestroyManager().Process();
}
