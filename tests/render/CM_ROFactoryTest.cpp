// Render objects from model objects: the vertex transform by build flags,
// the model factories, levels of detail from "_lod_" objects, morphing render
// objects and mesh geometry, drawn through the headless device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/Errors.h"
#include "core/LuaQuote.h"
#include "platform/d3d9/D3D9Headless.h"
#include "render/CM_ModelText.h"
#include "render/CM_Parser.h"
#include "render/CM_ROFactory.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_LOD.h"
#include "render/RE_Material.h"
#include "render/RE_Math.h"
#include "render/RE_MeshGeometry.h"
#include "render/RE_Morpher.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "render/RE_Shaders.h"
#include "render/RE_TestDevice.h"
#include "render/RE_TextureManager.h"
#include "support/NearChecks.h"
#include "support/TestImages.h"

namespace {

// The label goes into any failure that the check below reports, and it lasts until the function
// returns, so a table-driven caller can tell its cases apart.
void ExpectNear(const D3DXVECTOR3& got, const D3DXVECTOR3& want, const std::string& what) {
    SCOPED_TRACE(what);
    testsupport::ExpectVecNear(got, want);
}

TEST(CMTransformVertices, EachBuildFlagUndoesItsPartOfTheObjectMatrix) {
    // Scale (2, 4, 8), a quarter turn about z, then a move to (10, 20, 30).
    D3DXMATRIX s, r, t, m;
    // Three different factors make a mix-up of axes show: with equal ones, dividing by the wrong
    // column length would give the same numbers.
    D3DXMatrixScaling(&s, 2, 4, 8);
    D3DXMatrixRotationZ(&r, float(M_PI / 2));
    D3DXMatrixTranslation(&t, 10, 20, 30);
    // D3DX multiplies row vectors, so the leftmost matrix acts first. (1, 1, 1) scales to (2, 4,
    // 8), turns to (-4, 2, 8) and moves to (6, 22, 38).
    m = s * r * t;
    const D3DXVECTOR3 local(1, 1, 1);
    D3DXVECTOR3 world;
    D3DXVec3TransformCoord(&world, &local, &m);
    ExpectNear(world, {6, 22, 38}, "placed");

    struct Case {
        // Bit 1 takes back the scale, 2 the translation, 4 the rotation, and 8 applies the whole
        // inverse and overrides the other three.
        uint64_t flags;
        D3DXVECTOR3 position, normal;
    };
    // The expected values fix the order of the steps as well. With 4 | 2 the point (6, 22, 38) is
    // first turned back to (22, -6, 38), then loses (10, 20, 30) to give (12, -26, 8); moving
    // first would end at (2, 4, 8).
    const Case cases[] = {
        {0, world, {0, 1, 0}},
        {2, world - D3DXVECTOR3(10, 20, 30), {0, 1, 0}},
        // The axis columns of the matrix are 4, 2 and 8 long.
        {1, {6.0f / 4, 22.0f / 2, 38.0f / 8}, {0, 1, 0}},
        // The quarter turn taken back, positions and normals alike.
        {4, {22, -6, 38}, {1, 0, 0}},
        // Turned first, then moved back by the translation row.
        {4 | 2, {12, -26, 8}, {1, 0, 0}},
        // The full inverse gives the local position back; the normal stays.
        {8, local, {0, 1, 0}},
        {8 | 4 | 2 | 1, local, {0, 1, 0}},
        // Flags above the transform bits change nothing here.
        {16 | 32 | 64 | 128, world, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        // TransformVertices changes the vertices in place, so each case needs an object of its own
        // that starts from the placed vertex.
        GeomObjStruct o;
        o.vertices = {CMVertex{world, {0, 1, 0}, 0.25f, 0.5f}};
        CMTreeClass::TransformVertices(m, o, c.flags);
        ExpectNear(o.vertices[0].position, c.position, "flags " + std::to_string(c.flags));
        ExpectNear(o.vertices[0].normal, c.normal, "normal, flags " + std::to_string(c.flags));
        // Texture coordinates take no part in the transform, so they are compared exactly and not
        // within a tolerance.
        EXPECT_EQ(o.vertices[0].u, 0.25f);
        EXPECT_EQ(o.vertices[0].v, 0.5f);
    }
}

// A render object with a primitive counter, for the level-of-detail lists.
TRenderObject* Counted(uint32_t primitives) {
    TRenderObject* ro = TRenderObject::CreateWithFormat(D3DPOOL_MANAGED, 0, 0, 0, 0, 0);
    // The first counter is the one GetPrimitiveCounter returns and SelectLod adds up.
    ro->SetCounters(primitives, 0, 0);
    return ro;
}

// SelectLod walks the entries by rising distance, adds up their primitive counters and stops at
// the first entry whose distance is greater than the one asked for. When there is none, the last
// entry is the answer.
TEST(TBRULOD, SelectsTheFirstEntryBeyondTheDistanceOrTheLast) {
    ResetErrorRouter();
    // Counters of 1, 10 and 100 make each sum show which entries were visited: 11 can only be near
    // and mid, and 111 is all three.
    TRenderObject* near = Counted(1);
    TRenderObject* mid = Counted(10);
    TRenderObject* far = Counted(100);
    TBRULOD* lod = TBRULOD::Create();
    // Added out of order: the list sorts itself.
    lod->AddLod("far", far, 1000);
    lod->AddLod("near", near, 100);
    lod->AddLod("mid", mid, 300);
    struct Case {
        float distance;
        TRenderObject* ro;
        int32_t primitives; // every entry visited
    };
    // At 299.5 the entry at 100 is passed over and the one at 300 is the first beyond, so mid is
    // chosen with 1 + 10 = 11. At 5000 nothing lies beyond, so far is chosen as the last entry.
    const Case cases[] = {
        {50, near, 1},     {100, mid, 11}, // a distance equal to an entry's goes on to the next
        {299.5f, mid, 11}, {300, far, 111}, {5000, far, 111},
    };
    for (const Case& c : cases) {
        // The total starts at -1 to show that SelectLod sets it afresh and doesn't add to what the
        // caller left there.
        int32_t total = -1;
        TRenderObject* out = nullptr;
        EXPECT_TRUE(lod->SelectLod(c.distance, total, out)) << c.distance;
        EXPECT_EQ(out, c.ro) << c.distance;
        EXPECT_EQ(total, c.primitives) << c.distance;
    }
    // Through the interface: an entry at 50 added last goes to the front.
    void* p = nullptr;
    ASSERT_EQ(lod->QueryInterface(IID_ILODList, &p), S_OK);
    ILODList* list = static_cast<ILODList*>(p);
    // The order is now 50, 100, 300, 1000, so index 3 is far and index 4 is one past the end. An
    // index out of range returns false, and for index 4 the output is checked to be null.
    TRenderObject* nearest = Counted(0);
    list->AddLod("nearest", nearest, 50);
    TRenderObject* out = nullptr;
    EXPECT_TRUE(list->GetRO(0, out));
    EXPECT_EQ(out, nearest);
    EXPECT_EQ(lod->At(0).name, "nearest");
    EXPECT_TRUE(list->GetRO(3, out));
    EXPECT_EQ(out, far);
    EXPECT_FALSE(list->GetRO(4, out));
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(list->GetRO(-1, out));

    // An empty list selects nothing.
    TBRULOD* empty = TBRULOD::Create();
    // Both outputs hold stale values before the call, so the checks prove that a failed selection
    // still clears them.
    int32_t total = -1;
    out = near;
    EXPECT_FALSE(empty->SelectLod(10, total, out));
    EXPECT_EQ(total, 0);
    EXPECT_EQ(out, nullptr);
    // A null list is accepted and adds nothing.
    empty->AddLodList(nullptr);
    EXPECT_EQ(empty->Count(), 0u);
    empty->Free();
    lod->Free(); // the records go, the render objects stay
    // Reading the counter after the list has been freed shows that the list didn't take the render
    // objects with it. They belong to the test, which frees them next.
    EXPECT_EQ(near->GetPrimitiveCounter(), 1u);
    for (TRenderObject* ro : {near, mid, far, nearest})
        ro->Free();
    EXPECT_TRUE(ReportedErrors().empty());
}

// The sample game's materials (its "checker" entry), its checker texture and
// a headless device with the shared buffers.
class ROFactoryTest : public RenderResourceTest {
protected:
    // The error router is reset last, so nothing reported during set-up counts against the tests,
    // which compare the number of errors exactly. The technique 20 checked here is the value the
    // drawing test expects later.
    void SetUp() override {
        RenderResourceTest::SetUp();
        UseSampleMaterials();
        ASSERT_EQ(MaterialValue("checker", "texture_technique"), "20");
        ResetErrorRouter();
    }
    // The render objects go first, because their vertex buffers are chunks of the shared buffers,
    // which the reset takes away. The base class comes last, as it came first in SetUp.
    void TearDown() override {
        for (TRenderObject* ro : owned)
            ro->Free();
        ResetBuffersManagerForTests();
        RenderResourceTest::TearDown();
    }
    // A model made from its description, as the model tool builds it.
    std::unique_ptr<CMTreeClass> Model(const std::string& description) {
        // The description is turned into the bytes of a model file and those are loaded, so each
        // test goes through the loader too. The name "test.cm" is what the render objects later
        // return as their source file.
        std::string bytes, error;
        EXPECT_TRUE(CMBuildFromDescription(description, bytes, error)) << error;
        auto model = std::make_unique<CMTreeClass>();
        if (model->LoadFromMemory("test.cm", bytes)) return model;
        // An ASSERT can't be used in a function that returns a value, so the failure is added by
        // hand. The caller gets null and has to check for it before using the model.
        ADD_FAILURE() << "the model did not load";
        return nullptr;
    }
    // Hands a render object over to TearDown and returns it, so a creation call can be wrapped.
    // Null passes through unrecorded. Call it once per object: a second call with the same pointer
    // would have it freed twice.
    TRenderObject* Keep(TRenderObject* ro) {
        if (ro) owned.push_back(ro);
        return ro;
    }
    // Describes the Direct3D buffer below the chunk, where the pool and usage chosen by the build
    // flags can be read.
    static D3DVERTEXBUFFER_DESC Desc(IVertexBuffer* vb) {
        D3DVERTEXBUFFER_DESC d{};
        vb->GetD3DBuffer()->GetDesc(&d);
        return d;
    }
    // The vertices of a chunk as floats.
    static std::vector<float> Floats(IVertexBuffer* vb) {
        // The Direct3D buffer can hold more than this chunk, so the copy starts at the chunk's
        // first vertex. GetStart counts vertices, not bytes: a start of 8 with a stride of 32
        // begins at byte 256.
        const std::vector<uint8_t> all = platform::d3d9::BytesOf(vb->GetD3DBuffer());
        std::vector<float> out(size_t(vb->GetCount()) * vb->GetStride() / 4);
        std::memcpy(out.data(), all.data() + size_t(vb->GetStart()) * vb->GetStride(),
                    out.size() * 4);
        return out;
    }
    // The same for a plain Direct3D buffer, read from its first byte to its end. The morph streams
    // use this, since their buffers hold nothing but their own vertices.
    static std::vector<float> Floats(IDirect3DVertexBuffer9* vb) {
        const std::vector<uint8_t> all = platform::d3d9::BytesOf(vb);
        std::vector<float> out(all.size() / 4);
        std::memcpy(out.data(), all.data(), out.size() * 4);
        return out;
    }
    // Draws the render objects in one scene from an empty call log.
    void DrawScene(std::initializer_list<TRenderObject*> ros) {
        // Without the clearing, Draws would also return the calls of earlier scenes. A failed
        // ASSERT in here leaves this function but not the test that called it.
        platform::d3d9::ClearCallLog();
        ASSERT_EQ(d3dd->BeginScene(), D3D_OK);
        for (TRenderObject* ro : ros)
            ro->Render();
        ASSERT_EQ(d3dd->EndScene(), D3D_OK);
    }
    // The draw calls that reached the device and were carried out.
    std::vector<platform::d3d9::CallRecord> Draws() {
        // The records are copied out of the log, and their order is the order of drawing, so index
        // k belongs to the k-th render object given to DrawScene.
        std::vector<platform::d3d9::CallRecord> out;
        for (const auto& c : platform::d3d9::CallLog())
            if (c.draw) out.push_back(c);
        return out;
    }

    // The render objects that TearDown frees, each listed once.
    std::vector<TRenderObject*> owned;
};

// A raw string keeps both backslashes of the map path, so it is the parser that turns the pair
// into one. The hull's map names a texture file, while the dome's material has none.
const char* kShip = R"(
scene "ship"
object "hull"
  box 4 2 1
  material "checker" map "general\\checker.bmp"
end
object "dome" at 1 0 1
  sphere 0.5 8 4
  material "glass"
end
)";

// Follows two objects from the model through CreateRO to the device, comparing the render object
// with the model data first and the recorded draw calls afterwards.
TEST_F(ROFactoryTest, AModelFromTheToolDrawsItsObjectsWithTheCheckerMaterial) {
    std::unique_ptr<CMTreeClass> model = Model(kShip);
    ASSERT_TRUE(model);
    TRenderObject* hull = Keep(model->CreateRO("hull", 0));
    TRenderObject* dome = Keep(model->CreateRO("DOME", 0)); // the name ignoring case
    ASSERT_TRUE(hull && dome);
    // The text after << is evaluated only when the check fails, so element 0 isn't read from an
    // empty list.
    EXPECT_TRUE(ReportedErrors().empty()) << ReportedErrors()[0].message;
    for (auto [ro, name] : {std::pair{hull, "hull"}, std::pair{dome, "DOME"}}) {
        GeomObjStruct* o = nullptr;
        ASSERT_TRUE(model->FindGeomObject(name, o));
        // The name is the same fixed text for both objects. The object name is kept separately, in
        // the spelling given to CreateRO, hence "DOME" and not the model's "dome".
        EXPECT_EQ(ro->GetName(), "max_name");
        EXPECT_EQ(ro->GetObjectName(), name);
        EXPECT_EQ(ro->GetSourceFileName(), "test.cm");
        EXPECT_EQ(ro->GetPrimitiveType(), D3DPT_TRIANGLELIST);
        // In the model object, vectors[1] and vectors[2] are the low and high corners of the
        // bounds.
        EXPECT_EQ(ro->GetBBoxMin(), o->vectors[1]);
        EXPECT_EQ(ro->GetBBoxMax(), o->vectors[2]);
        EXPECT_EQ(std::memcmp(&ro->LocalMatrix(), &o->matrix, sizeof(D3DXMATRIX)), 0);
        ASSERT_EQ(ro->MaterialCount(), 1u);
        ROMaterialClass* rm = ro->GetMaterial(0);
        EXPECT_EQ(rm->GetPrimitiveCount(), int32_t(o->materials[0].indices.size() / 3));
        EXPECT_EQ(rm->GetTechnique(), 20); // the checker entry's
        EXPECT_EQ(rm->GetIB()->GetStride(), 2u);
        IVertexBuffer* vb = ro->GetVertexBuffer();
        ASSERT_TRUE(vb);
        // 0x112 is position, normal and one set of texture coordinates: 12 + 12 + 8 = 32 bytes,
        // the size used for the byte counter below.
        EXPECT_EQ(vb->GetFVF(), 0x112u);
        EXPECT_EQ(ro->GetVertexCount(), o->vertices.size());
        EXPECT_EQ(ro->GetVertexCounter(), o->vertices.size());
        EXPECT_EQ(ro->GetVertexBytesCounter(), o->vertices.size() * 32);
        // CreateRO fills the vertex counters but leaves this one at 0; the number of triangles is
        // kept by the material.
        EXPECT_EQ(ro->GetPrimitiveCounter(), 0u);
        EXPECT_EQ(Desc(vb).Pool, D3DPOOL_MANAGED);
        // Position, normal, u and the negated v of every vertex.
        const std::vector<float> f = Floats(vb);
        for (size_t i = 0; i < o->vertices.size(); ++i) {
            const CMVertex& v = o->vertices[i];
            // The comparison is bit by bit, so a v of 0 has to be stored as -0.0. Eight floats a
            // vertex put vertex i at f[i * 8].
            const float want[8] = {v.position.x, v.position.y, v.position.z, v.normal.x,
                                   v.normal.y,   v.normal.z,   v.u,          -v.v};
            EXPECT_EQ(std::memcmp(&f[i * 8], want, sizeof want), 0) << name << " vertex " << i;
        }
    }
    // The glass material has no diffuse map: it is drawn as "checker" without
    // a missing-material notice; so is "checker" itself.
    EXPECT_TRUE(ReportedErrors().empty());

    DrawScene({hull, dome});
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        TRenderObject* ro = k == 0 ? hull : dome;
        const platform::d3d9::DrawRecord& d = *draws[k].draw;
        EXPECT_EQ(draws[k].call, "DrawIndexedPrimitive");
        EXPECT_EQ(d.type, D3DPT_TRIANGLELIST);
        EXPECT_EQ(d.primitiveCount, uint32_t(ro->GetMaterial(0)->GetPrimitiveCount()));
        // The indices count from the object's own first vertex. The base vertex index adds the
        // chunk's place in the shared buffer, so the index data needs no change wherever the chunk
        // lies.
        EXPECT_EQ(d.baseVertexIndex, int32_t(ro->GetVertexBuffer()->GetStart()));
        GeomObjStruct* o = nullptr;
        model->FindGeomObject(k == 0 ? "hull" : "dome", o);
        const auto [lo, hi] =
            std::minmax_element(o->materials[0].indices.begin(), o->materials[0].indices.end());
        EXPECT_EQ(d.minVertexIndex, *lo);
        // Both ends of the range count: indices from 0 to 23 would span 24 vertices.
        EXPECT_EQ(d.numVertices, *hi - *lo + 1);
        EXPECT_EQ(d.state.fvf, 0x112u);
        EXPECT_EQ(d.state.streams[0].buffer, ro->GetVertexBuffer()->GetD3DBuffer()->UniqueId());
        // Before the draw: z-buffer, lighting, z-writes and clipping on.
        EXPECT_EQ(d.state.RenderState(D3DRS_ZENABLE), 1u);
        // These switches are turned on with all bits set and not with 1, and the recorded value is
        // compared exactly.
        EXPECT_EQ(d.state.RenderState(D3DRS_LIGHTING), 0xFFFFFFFFu);
        EXPECT_EQ(d.state.RenderState(D3DRS_ZWRITEENABLE), 0xFFFFFFFFu);
        EXPECT_EQ(d.state.RenderState(D3DRS_CLIPPING), 0xFFFFFFFFu);
        // The sample game's checker texture on stage 0.
        IBrelTexture* tex = ro->GetMaterial(0)->GetTexture(0);
        ASSERT_TRUE(tex && tex->GetD3DTexture());
        const std::string file = tex->GetFileName();
        // The directory before /TEXTURES/ depends on where the tests run, so the path is compared
        // from there on. The name comes back in upper case with forward slashes.
        ASSERT_NE(file.rfind("/TEXTURES/"), std::string::npos) << file;
        EXPECT_EQ(file.substr(file.rfind("/TEXTURES/")), "/TEXTURES/GENERAL/CHECKER.BMP");
        EXPECT_EQ(d.state.textures[0], tex->GetD3DTexture()->UniqueId());
    }
    EXPECT_EQ(draws[0].draw->primitiveCount, 12u); // the box
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(ROFactoryTest, AnObjectIsBuiltOnceAndItsVerticesTransformedOnce) {
    std::unique_ptr<CMTreeClass> model = Model(R"(
object "part" at 10 0 0
  vertex 11 0 0  0 0 1  0 0
  vertex 10 1 0  0 0 1  0 1
  vertex 10 0 1  0 0 1  1 0
  indices 0 1 2
  material "checker" map "x"
end)");
    ASSERT_TRUE(model);
    // Flag 2 takes the object's translation off: (11, 0, 0) less (10, 0, 0) is (1, 0, 0). The
    // change is made in the model's own vertices, so doing it a second time would give (-9, 0, 0).
    TRenderObject* first = Keep(model->CreateRO("part", 2));
    // This is the same render object as the first, found without regard to case, so it isn't given
    // to Keep again.
    TRenderObject* again = model->CreateRO("PART", 2);
    EXPECT_EQ(first, again);
    EXPECT_EQ(model->roManager->Count(), 1u);
    // Moved back by the object's translation once, not twice.
    EXPECT_EQ(model->geomObjects[0].vertices[0].position, D3DXVECTOR3(1, 0, 0));
    EXPECT_EQ(Floats(first->GetVertexBuffer())[0], 1.0f);
    // The local matrix still carries the move of 10, which puts the shifted vertex back at x = 11.
    EXPECT_EQ(first->LocalMatrix()._41, 10.0f);

    // An unknown name gives null and one report, and the report repeats the name as it was asked
    // for.
    EXPECT_EQ(model->CreateRO("nothing", 0), nullptr);
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message, "CM.CreateRO: Object not found: nothing");
    EXPECT_EQ(ReportedErrors()[0].flags, "mhl");
}

TEST_F(ROFactoryTest, BuildFlagsChooseRenderStatesPoolAndUsage) {
    using RS = TRSType;
    // The value the render state lists use for a switch that is on; the z-buffer entry uses 1
    // instead.
    const uint32_t on = 0xFFFFFFFF;
    struct Case {
        uint64_t flags;
        std::vector<RS> before, after;
        D3DPOOL pool;
        uint32_t usage;
    };
    // The list for a build without state flags. The lists are compared as vectors, so the order of
    // the entries counts too.
    const std::vector<RS> plain = {{D3DRS_ZENABLE, 1, ""},
                                   {D3DRS_LIGHTING, on, ""},
                                   {D3DRS_ZWRITEENABLE, on, ""},
                                   {D3DRS_CLIPPING, on, ""}};
    // Flag 16 turns lighting off, 32 turns z-writes off, 64 adds specular, 128 picks the default
    // pool and 1024 adds write-only; 256 and 512 together give system memory and dynamic usage.
    // Specular alone is switched off again after the draw.
    const Case cases[] = {
        {0, plain, {}, D3DPOOL_MANAGED, 0},
        {16,
         {{D3DRS_ZENABLE, 1, ""},
          {D3DRS_LIGHTING, 0, ""},
          {D3DRS_ZWRITEENABLE, on, ""},
          {D3DRS_CLIPPING, on, ""}},
         {},
         D3DPOOL_MANAGED,
         0},
        {32 | 128,
         {{D3DRS_ZENABLE, 1, ""},
          {D3DRS_LIGHTING, on, ""},
          {D3DRS_ZWRITEENABLE, 0, ""},
          {D3DRS_CLIPPING, on, ""}},
         {},
         D3DPOOL_DEFAULT,
         0},
        {64 | 256 | 512,
         {{D3DRS_ZENABLE, 1, ""},
          {D3DRS_LIGHTING, on, ""},
          {D3DRS_ZWRITEENABLE, on, ""},
          {D3DRS_SPECULARENABLE, on, ""},
          {D3DRS_CLIPPING, on, ""}},
         {{D3DRS_SPECULARENABLE, 0, ""}},
         D3DPOOL_SYSTEMMEM,
         D3DUSAGE_DYNAMIC},
        // The default pool wins over system memory; write-only adds to dynamic.
        {128 | 256 | 512 | 1024, plain, {}, D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY},
        {1024, plain, {}, D3DPOOL_MANAGED, D3DUSAGE_WRITEONLY},
    };
    for (const Case& c : cases) {
        // A fresh model for each case, so that none can be handed a render object already built
        // with another case's flags.
        std::unique_ptr<CMTreeClass> model = Model(kShip);
        ASSERT_TRUE(model);
        TRenderObject* ro = Keep(model->CreateRO("hull", c.flags));
        auto* rs = static_cast<RenderStateManagerClass*>(ro->GetRenderStates()->GetObject());
        EXPECT_EQ(rs->BeforeList(), c.before) << c.flags;
        EXPECT_EQ(rs->AfterList(), c.after) << c.flags;
        const D3DVERTEXBUFFER_DESC d = Desc(ro->GetVertexBuffer());
        EXPECT_EQ(d.Pool, c.pool) << c.flags;
        EXPECT_EQ(d.Usage, c.usage) << c.flags;
    }
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(ROFactoryTest, IndicesAreSixteenBitUpTo65535AndLightMapsKeepTheSecondSet) {
    // 65535 is 0xFFFF, the largest value a 16-bit index holds; 65536 would wrap round to 0, so the
    // whole index buffer changes to 4 bytes an index.
    for (uint32_t largest : {65535u, 65536u}) {
        CMTreeClass model;
        GeomObjStruct& o = model.geomObjects.emplace_back();
        o.name = "big";
        // 65537 vertices are needed for index 65536 to be valid. The width still follows the
        // largest index used and not this size, which is the same in both rounds.
        o.vertices.resize(65537, CMVertex{{0, 0, 0}, {0, 0, 1}, 0, 0});
        // The count is a field of its own beside the vector, so a model object filled by hand has
        // to set both.
        o.vertexCount = 65537;
        CMMaterialStruct& m = o.materials.emplace_back();
        m.name = "a";
        m.indices = {0, 1, largest, largest, 1, 2};
        TRenderObject* ro = Keep(model.CreateRO("big", 0));
        IIndexBuffer* ib = ro->GetMaterial(0)->GetIB();
        EXPECT_EQ(ib->GetStride(), largest > 0xFFFF ? 4u : 2u) << largest;
        // The largest index is worked out from the buffer's contents. Getting it back unchanged
        // shows that the values were not cut short at either width.
        ib->CalcMinMax();
        EXPECT_EQ(ib->GetMaxIndex(), largest);
        EXPECT_EQ(ro->GetMaterial(0)->GetPrimitiveCount(), 2);
    }

    std::unique_ptr<CMTreeClass> model = Model(R"(
object "decal" uv2
  vertex 0 0 0  0 0 1  0.25 0.5
  uv 0.75 0.125
  vertex 1 0 0  0 0 1  1 1
  uv 1 2
  vertex 0 1 0  0 0 1  0 1
  uv 3 4
  indices 0 1 2
  material "plain"
end)");
    ASSERT_TRUE(model);
    TRenderObject* ro = Keep(model->CreateRO("decal", 0));
    IVertexBuffer* vb = ro->GetVertexBuffer();
    // 0x212 is position, normal and two sets of texture coordinates: 12 + 12 + 8 + 8 = 40 bytes.
    EXPECT_EQ(vb->GetFVF(), 0x212u);
    EXPECT_EQ(vb->GetStride(), 40u);
    EXPECT_EQ(ro->GetVertexBytesCounter(), 3u * 40);
    const std::vector<float> f = Floats(vb);
    // Floats 6 to 9 of the first vertex are the two coordinate pairs. The v of the second set is
    // negated like the first, so 0.125 becomes -0.125.
    EXPECT_EQ(std::vector<float>(f.begin() + 6, f.begin() + 10),
              (std::vector<float>{0.25f, -0.5f, 0.75f, -0.125f}));
    EXPECT_EQ(ro->GetMaterial(0)->GetPrimitiveCount(), 1);
}

// In cube mode the object's own triangles are replaced by its bounding box, which the sphere makes
// plain: 12 triangles with three unshared corners each are 36 vertices.
TEST_F(ROFactoryTest, CubeModeDrawsTheBoxAsTwelveTriangles) {
    std::unique_ptr<CMTreeClass> model = Model(kShip);
    ASSERT_TRUE(model);
    // This has to be set before CreateRO, which builds the geometry once for each object.
    model->cubeMode = true;
    TRenderObject* ro = Keep(model->CreateRO("dome", 0));
    EXPECT_TRUE(ReportedErrors().empty()) << ReportedErrors()[0].message;
    EXPECT_EQ(ro->GetVertexCount(), 36u);
    EXPECT_EQ(ro->GetVertexCounter(), 36u);
    EXPECT_EQ(ro->GetVertexBytesCounter(), 36u * 32);
    ASSERT_EQ(ro->MaterialCount(), 1u);
    ROMaterialClass* rm = ro->GetMaterial(0);
    EXPECT_EQ(rm->GetPrimitiveCount(), 12);
    EXPECT_EQ(rm->GetTechnique(), 10);
    const D3DMATERIAL9 mat = rm->GetD3DMaterial();
    EXPECT_EQ(mat.Diffuse.r, 1.0f);
    EXPECT_EQ(mat.Diffuse.a, 1.0f);
    EXPECT_EQ(mat.Ambient.g, 1.0f);
    EXPECT_EQ(mat.Power, 0.0f);
    // The flags are 0, which otherwise means the managed pool; cube mode puts its vertices in the
    // default pool instead.
    EXPECT_EQ(Desc(ro->GetVertexBuffer()).Pool, D3DPOOL_DEFAULT);
    // The box of the object's bounds, normals from the centre point outwards.
    D3DXVECTOR3 box[36];
    BoxTriangles(ro->GetBBoxMin(), ro->GetBBoxMax(), box);
    const std::vector<float> f = Floats(ro->GetVertexBuffer());
    for (int i = 0; i < 36; ++i) {
        EXPECT_EQ(D3DXVECTOR3(f[i * 8], f[i * 8 + 1], f[i * 8 + 2]), box[i]);
        D3DXVECTOR3 n;
        // The expected normal is the corner's position brought to length 1, so a corner at (0, 3,
        // 4) would have the normal (0, 0.6, 0.8).
        D3DXVec3Normalize(&n, &box[i]);
        ExpectNear(D3DXVECTOR3(f[i * 8 + 3], f[i * 8 + 4], f[i * 8 + 5]), n, "normal");
        EXPECT_EQ(f[i * 8 + 6], 0.0f);
        EXPECT_EQ(f[i * 8 + 7], 0.0f);
    }
    DrawScene({ro});
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].call, "DrawIndexedPrimitive");
    EXPECT_EQ(draws[0].draw->primitiveCount, 12u);
    EXPECT_EQ(draws[0].draw->numVertices, 36u);
    EXPECT_TRUE(ReportedErrors().empty());
}

// The number after "_lod_" becomes the distance of the entry, and the object with the plain name
// stands at 100. "cargo" matches neither form and stays out.
TEST_F(ROFactoryTest, LevelsOfDetailFromLodObjects) {
    std::unique_ptr<CMTreeClass> model = Model(R"(
object "ship_lod_1000"
  box 1 1 1
  material "a"
end
object "ship"
  box 4 4 4
  material "a"
end
object "cargo"
  box 1 1 1
end
object "ship_lod_300"
  box 2 2 2
  material "a"
end
)");
    ASSERT_TRUE(model);
    std::unique_ptr<LodList> list = model->CreateLODs("ship", 0);
    EXPECT_TRUE(ReportedErrors().empty());
    ASSERT_TRUE(list);
    // Model order; the entry of the object itself at 100.
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0]->name, "ship_lod_1000");
    EXPECT_EQ((*list)[0]->distance, 1000.0f);
    EXPECT_EQ((*list)[1]->name, "ship");
    EXPECT_EQ((*list)[1]->distance, 100.0f);
    EXPECT_EQ((*list)[2]->distance, 300.0f);
    // Asking for each object by name returns the same pointer, so the list shares the model's
    // registered render objects and holds no second copies.
    for (const auto& rec : *list)
        EXPECT_EQ(rec->ro, model->CreateRO(rec->name, 0));
    TRenderObject* ship = (*list)[1]->ro;
    TRenderObject* lod300 = (*list)[2]->ro;
    TRenderObject* lod1000 = (*list)[0]->ro;
    // The list's records don't free their render objects, so these are handed to the fixture.
    for (TRenderObject* ro : {ship, lod300, lod1000})
        Keep(ro);

    TBRULOD* lod = TBRULOD::Create();
    // The records arrive in the order 1000, 100, 300, and the selections below work only once they
    // have been sorted by distance.
    lod->AddLodList(list.get());
    EXPECT_TRUE(list->empty()); // the records are the level-of-detail list's now
    // 50 stops at ship, whose 100 lies beyond it. 100 isn't beyond itself, so the search goes on
    // to 300, and 5000 falls back to the last entry.
    for (auto [d, ro] :
         {std::pair{50.0f, ship}, std::pair{100.0f, lod300}, std::pair{5000.0f, lod1000}}) {
        int32_t total = 0;
        TRenderObject* out = nullptr;
        EXPECT_TRUE(lod->SelectLod(d, total, out));
        EXPECT_EQ(out, ro) << d;
    }
    lod->Free();

    // No object of that name: no list.
    EXPECT_EQ(model->CreateLODs("station", 0), nullptr);
    EXPECT_TRUE(ReportedErrors().empty());

    // An empty level number is reported and the object left out.
    std::unique_ptr<CMTreeClass> bad = Model(R"(
object "ship"
  box 1 1 1
end
object "ship_lod_"
  box 1 1 1
end)");
    ASSERT_TRUE(bad);
    // The bad level name doesn't spoil the rest: a list still comes back, holding just the entry
    // for "ship" itself.
    list = bad->CreateLODs("ship", 0);
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message, "count=0 in lod name: ship_lod_");
    EXPECT_EQ(ReportedErrors()[0].flags, "mhl");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    Keep((*list)[0]->ro);
}

// A base shape and two targets of three vertices, one object of four, and
// file-level tracks for the base and the targets.
const char* kMorph = R"(
object "face" at 0 0 5
  vertex 0 0 5  0 0 1  0 0
  vertex 1 0 5  0 0 1  1 0.5
  vertex 0 1 5  0 0 1  0 1
  indices 0 1 2
  material "skin"
end
object "smile" at 0 0 5
  vertex 0 0 7  0 1 0  0 0
  vertex 3 0 5  0 1 0  0 0
  vertex 0 1 5  0 1 0  0 0
end
object "frown" at 0 0 5
  vertex 0 -2 5  1 0 0  0 0
  vertex 1 0 5  1 0 0  0 0
  vertex 0 1 9  1 0 0  0 0
end
object "hat"
  box 1 1 1
end
track "smile"
  key weight 0
  key weight 100
  key weight 50
end
track "frown"
  key weight 0
  key weight 0
  key weight 50
end
track "face"
  key weight 0
end
)";

// Reads the positions from stream 0, which holds the blended result. A position fills the first 12
// bytes of each vertex, so the caller's stride is what leads to the next one.
std::vector<D3DXVECTOR3> ResultPositions(TRenderObject* ro, uint32_t stride) {
    VertexStreamDataClass* res = nullptr;
    EXPECT_TRUE(ro->GetMorpher()->GetStream(0, res));
    const std::vector<uint8_t> bytes = platform::d3d9::BytesOf(res->GetVertexBuffer());
    std::vector<D3DXVECTOR3> out(res->GetVertexCount());
    for (size_t i = 0; i < out.size(); ++i)
        std::memcpy(&out[i], &bytes[i * stride], 12);
    return out;
}

TEST_F(ROFactoryTest, AMorphedRenderObjectBlendsItsTargetsByKeyWeight) {
    std::unique_ptr<CMTreeClass> model = Model(kMorph);
    ASSERT_TRUE(model);
    // The base is given by name, and "smile" and "frown" become its targets. "hat", a box with
    // more than three vertices, gets no stream.
    TRenderObject* ro = Keep(model->CreateMorphedRO("face", 0x20000000));
    ASSERT_TRUE(ro);
    EXPECT_TRUE(ReportedErrors().empty()) << ReportedErrors()[0].message;
    EXPECT_TRUE(ro->HasFlag(RO_MORPHRESULT));
    EXPECT_EQ(ro->GetName(), "face");
    EXPECT_EQ(ro->GetVertexBytesCounter(), 0xABCDEF00u);
    EXPECT_EQ(ro->GetVertexCounter(), 3u);
    EXPECT_EQ(model->roManager, nullptr); // never registered
    MorpherClass* m = ro->GetMorpher();
    EXPECT_EQ(m->SourceModel(), model.get());
    EXPECT_EQ(m->SourceFileName(), "test.cm");
    struct Stream {
        int32_t index;
        std::string name;
        uint32_t stride, fvf;
    };
    // The stream index is the place in the morpher less one, so the result has -1. 0x116 is
    // position, one weight, normal and a coordinate set: 12 + 4 + 12 + 8 = 36 bytes. The shapes
    // leave out the coordinates, which makes 28, and the last stream holds only those, 8 bytes
    // under the base's name.
    const Stream want[] = {{-1, "Result", 36, 0x116},
                           {0, "face", 28, 0x16},
                           {1, "smile", 28, 0x16},
                           {2, "frown", 28, 0x16},
                           {3, "face", 8, 0x100}};
    ASSERT_EQ(m->StreamCount(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        VertexStreamDataClass* s = nullptr;
        ASSERT_TRUE(m->GetStream(i, s));
        EXPECT_EQ(s->GetStreamIndex(), want[i].index) << i;
        EXPECT_EQ(s->GetName(), want[i].name) << i;
        EXPECT_EQ(s->GetStride(), want[i].stride) << i;
        EXPECT_EQ(s->GetFVF(), want[i].fvf) << i;
        EXPECT_EQ(s->GetVertexCount(), 3u);
    }
    // The shapes relative to their objects' translation, weight 1; the
    // coordinates with v negated.
    VertexStreamDataClass* s = nullptr;
    // Place 2 is "smile", with seven floats a vertex. Its first vertex (0, 0, 7) less the object's
    // (0, 0, 5) is (0, 0, 2), followed by the weight 1 and the normal (0, 1, 0).
    m->GetStream(2, s);
    EXPECT_EQ(Floats(s->GetVertexBuffer()),
              (std::vector<float>{0, 0, 2, 1, 0, 1, 0, 3, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0}));
    m->GetStream(4, s);
    EXPECT_EQ(Floats(s->GetVertexBuffer()), (std::vector<float>{0, -0.0f, 1, -0.5f, 0, -1}));

    // The tracks are matched to the streams by name and supply the weights, so they have to be
    // bound before the first frame is blended.
    m->BindAnimationTracks(model.get());
    // Key 0: every weight 0 gives the base; key 1: 100 percent of "smile"
    // gives its shape; key 2: half of each.
    ro->UpdateMorphFrame(0);
    EXPECT_EQ(ResultPositions(ro, 36), (std::vector<D3DXVECTOR3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    ro->UpdateMorphFrame(1);
    EXPECT_EQ(ResultPositions(ro, 36), (std::vector<D3DXVECTOR3>{{0, 0, 2}, {3, 0, 0}, {0, 1, 0}}));
    ro->UpdateMorphFrame(2);
    // Half of smile's (0, 0, 2) and half of frown's (0, -2, 0) make (0, -1, 1). The two weights
    // use up the 100 percent, so nothing of the base is left. The base's own track has a single
    // key, yet key 2 works.
    EXPECT_EQ(ResultPositions(ro, 36),
              (std::vector<D3DXVECTOR3>{{0, -1, 1}, {2, 0, 0}, {0, 1, 2}}));
    VertexStreamDataClass* res = nullptr;
    m->GetStream(0, res);
    // Nine floats make up a result vertex, so 3 to 8 are the weight, normal and coordinates of the
    // first. Half of (0, 1, 0) and half of (1, 0, 0) give (0.5, 0.5, 0).
    const std::vector<float> r = Floats(res->GetVertexBuffer());
    // Normals blended the same way (not renormalised), the coordinates kept.
    EXPECT_EQ(std::vector<float>(r.begin() + 3, r.begin() + 9),
              (std::vector<float>{1, 0.5f, 0.5f, 0, 0, 0}));
    EXPECT_TRUE(ReportedErrors().empty());

    // The frame draws the result stream.
    DrawScene({ro});
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].draw->state.fvf, 0x116u);
    // The buffer bound for the draw is the morpher's result buffer itself, so a blended frame is
    // seen without being copied elsewhere.
    EXPECT_EQ(draws[0].draw->state.streams[0].buffer, res->GetVertexBuffer()->UniqueId());
    EXPECT_EQ(draws[0].draw->primitiveCount, 1u);

    // A key the targets' tracks do not have.
    ro->UpdateMorphFrame(3);
    // The target tracks end at key 2. A key past the end is reported through the error router, so
    // the caller gets no return value to check.
    ASSERT_EQ(ReportedErrors().size(), 2u);
    EXPECT_EQ(ReportedErrors()[0].message, "CalcMAResultVertexBuffer");
    EXPECT_EQ(ReportedErrors()[0].flags, "mhl");
}

TEST_F(ROFactoryTest, StreamsWithoutTracksAreNotBlended) {
    std::unique_ptr<CMTreeClass> model = Model(kMorph);
    ASSERT_TRUE(model);
    // No track for the base: the first target with a track is the base.
    model->animationTracks.erase(model->animationTracks.begin() + 2);
    // No track for "frown": it is skipped.
    model->animationTracks.erase(model->animationTracks.begin() + 1);
    // Only the "smile" track is left by now. The later track was erased first, so that the
    // position of the earlier one didn't shift.
    TRenderObject* ro = Keep(model->CreateMorphedRO("face", 0x20000000));
    ro->GetMorpher()->BindAnimationTracks(model.get());
    // The weight of smile at key 0 is 0, but as the base its shape is taken whole, so the result
    // is smile and not face.
    ro->UpdateMorphFrame(0);
    EXPECT_EQ(ResultPositions(ro, 36), (std::vector<D3DXVECTOR3>{{0, 0, 2}, {3, 0, 0}, {0, 1, 0}}));
    // The smile track has 3 keys; key 2 is still fine, since the base's is not read.
    ro->UpdateMorphFrame(2);
    EXPECT_TRUE(ReportedErrors().empty());

    // With a second set the streams are 44 and 16 bytes.
    std::unique_ptr<CMTreeClass> lm = Model(R"(
object "a" uv2
  vertex 0 0 0  0 0 1  0.5 0.25
  uv 0.125 1
end)");
    ASSERT_TRUE(lm);
    TRenderObject* two = Keep(lm->CreateMorphedRO("a", 0x20000000));
    VertexStreamDataClass* s = nullptr;
    // Without any targets there are still three streams: the result, the base shape and the
    // texture coordinates.
    ASSERT_EQ(two->GetMorpher()->StreamCount(), 3u);
    two->GetMorpher()->GetStream(0, s);
    EXPECT_EQ(s->GetStride(), 44u);
    // 0x216 is position, weight, normal and two coordinate sets: 12 + 4 + 12 + 16 = 44 bytes, or
    // eleven floats.
    EXPECT_EQ(s->GetFVF(), 0x216u);
    // No track has been bound and no frame blended here, so the result stream is filled with the
    // base shape when the render object is created.
    EXPECT_EQ(Floats(s->GetVertexBuffer()),
              (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 0.5f, -0.25f, 0.125f, -1}));
    two->GetMorpher()->GetStream(2, s);
    EXPECT_EQ(s->GetStride(), 16u);
    EXPECT_EQ(s->GetFVF(), 0x200u);

    // A missing base gives null, and the report carries the same "CM.CreateRO" text as the plain
    // factory's.
    EXPECT_EQ(lm->CreateMorphedRO("b", 0x20000000), nullptr);
    ASSERT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(ReportedErrors()[0].message, "CM.CreateRO: Object not found: b");
}

TEST_F(ROFactoryTest, AMeshGeometryBecomesAPlainColouredRenderObject) {
    std::unique_ptr<CMTreeClass> model = Model(kShip);
    ASSERT_TRUE(model);
    MeshGeometryClass* mesh = MeshGeometryClass::Create(nullptr, "hull mesh");
    // A return of 0 means the object was found and loaded.
    ASSERT_EQ(mesh->LoadGeomObject("hull", model.get()), 0);
    for (bool white : {true, false}) {
        ROMeshGeometyFactory* f = ROMeshGeometyFactory::Create();
        f->SetWhite(white);
        // The factory doesn't create the render object: the caller passes in an empty one and
        // BuildRO fills it.
        TRenderObject* ro = Keep(TRenderObject::CreateWithFormat(D3DPOOL_MANAGED, 0, 0, 0, 0, 0));
        f->BuildRO(ro, mesh);
        // The factory is freed before the render object is checked and drawn, so the result must
        // not depend on it.
        f->Free();
        IVertexBuffer* vb = ro->GetVertexBuffer();
        ASSERT_TRUE(vb);
        // 0x12 is position and normal alone, 24 bytes or six floats a vertex, with no texture
        // coordinates.
        EXPECT_EQ(vb->GetFVF(), 0x12u);
        EXPECT_EQ(Desc(vb).Pool, D3DPOOL_DEFAULT);
        EXPECT_EQ(Desc(vb).Usage, D3DUSAGE_WRITEONLY);
        EXPECT_EQ(ro->GetVertexCount(), uint32_t(mesh->GetVertexCount()));
        D3DXVECTOR3 *p, *n;
        int32_t ic;
        int32_t* idx;
        mesh->GetSourceData(p, n, ic, idx);
        const std::vector<float> fl = Floats(vb);
        // Vertex 1 starts at float 6 and its normal at float 9. Checking the second vertex rather
        // than the first proves the stride as well; 12 bytes are three floats.
        EXPECT_EQ(std::memcmp(&fl[6], &p[1], 12), 0);
        EXPECT_EQ(std::memcmp(&fl[9], &n[1], 12), 0);
        ASSERT_EQ(ro->MaterialCount(), 1u);
        ROMaterialClass* rm = ro->GetMaterial(0);
        EXPECT_EQ(rm->GetTechnique(), 10);
        EXPECT_EQ(rm->GetPrimitiveCount(), ic / 3);
        EXPECT_EQ(rm->GetIB()->GetStride(), 2u);
        // Both colours leave the diffuse alpha at 0, whereas the material of cube mode has 1.
        const D3DMATERIAL9 mat = rm->GetD3DMaterial();
        if (white) {
            EXPECT_EQ(mat.Diffuse.r, 1.0f);
            EXPECT_EQ(mat.Diffuse.a, 0.0f);
            EXPECT_EQ(mat.Specular.b, 1.0f);
        } else {
            EXPECT_EQ(mat.Diffuse.r, 1.0f); // 0xFF0000 is always in
            EXPECT_EQ(mat.Diffuse.a, 0.0f);
            EXPECT_NEAR(mat.Ambient.g, 128 / 255.0f, 1e-6f);
        }
        DrawScene({ro});
        const auto draws = Draws();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].draw->primitiveCount, 12u);
        EXPECT_EQ(draws[0].draw->state.fvf, 0x12u);
        EXPECT_EQ(draws[0].draw->state.textures[0], 0u); // no texture
    }
    // The mesh is the source for both rounds of the loop, so it is freed only after them.
    mesh->Free();
    EXPECT_TRUE(ReportedErrors().empty());
}

} // namespace

// The number of primitives is the number of indices divided by three and rounded down, and both
// the material and the draw call must agree on it.
TEST_F(ROFactoryTest, AMaterialWithALeftOverIndexDrawsItsWholeTrianglesOnly) {
    std::unique_ptr<CMTreeClass> model = Model(kShip);
    ASSERT_TRUE(model);
    GeomObjStruct* o = nullptr;
    ASSERT_TRUE(model->FindGeomObject("hull", o));
    std::vector<uint32_t>& indices = o->materials[0].indices;
    // Six indices or more make sure that at least one whole triangle is left to draw after one
    // index is removed.
    ASSERT_GE(indices.size(), 6u);
    indices.pop_back(); // two whole triangles short of one index: rounding would give one more
    // The box's 36 indices become 35, which is 11 triangles and two spare indices; 35 / 3 rounded
    // to the nearest would give 12 and read past the end.
    const auto whole = int32_t(indices.size() / 3);
    // The index has to be removed before this call, because the render object is built here from
    // what the model holds at this moment.
    TRenderObject* hull = Keep(model->CreateRO("hull", 0));
    ASSERT_TRUE(hull);
    EXPECT_EQ(hull->GetMaterial(0)->GetPrimitiveCount(), whole);
    DrawScene({hull});
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].draw->primitiveCount, uint32_t(whole));
    EXPECT_TRUE(ReportedErrors().empty());
}
