// Render objects drawn through the headless device: every builder on the
// fixed-function, vertex-shader and morph-result paths, the draw calls, the
// render states around them, the faults of each path, clones, freeing and the
// render-object registry.
#include "render/RE_RenderObject.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/Paths.h"
#include "platform/d3d9/D3D9Headless.h"
#include "platform/win/Files.h"
#include "render/DeviceFixture.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Fog.h"
#include "render/RE_Material.h"
#include "render/RE_Morpher.h"
#include "render/RE_RenderStates.h"
#include "render/RE_TextureManager.h"
#include "support/TestSupport.h"

namespace {

using platform::d3d9::CallRecord;

// These are the D3DDECLTYPE and D3DDECLUSAGE numbers as the plain bytes that D3DVERTEXELEMENT9
// stores: types FLOAT2 and FLOAT3, usages POSITION and TEXCOORD.
constexpr uint8_t kFloat2 = 1, kFloat3 = 2;
constexpr uint8_t kPosition = 0, kTexcoord = 5;
// One position at offset 0 of stream 0 fits every vertex format the builders make, because all of
// them begin with a position. The same declaration can therefore serve all the builders on the
// shader path.
const D3DVERTEXELEMENT9 kPositionOnly[] = {{0, 0, kFloat3, 0, kPosition, 0}, D3DDECL_END()};
// The shader reads v0 and nothing else, so it matches a declaration that holds a position alone.
const char* kShader = "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n";

// The fixture owns the objects handed to Keep or made by Make and frees them in TearDown, even
// when an assertion ends the test early. A test that frees an object itself has to create it
// without these helpers.
class RenderObjectTest : public DeviceFixture {
protected:
    // The device must exist before BeginScene, and Direct3D 9 takes draws only inside a scene. The
    // data path ends with a slash because file names are appended to it: "pos.vsh" is looked up as
    // data/shaders/pos.vsh. The log is cleared last, so a test starts with none of the calls made
    // here.
    void SetUp() override {
        DeviceFixture::SetUp();
        MakeDevice();
        ResetBuffersManagerForTests();
        SetDataPath(dir.Path() + "data/");
        platform::ForceDirectories(dir.Path() + "data/shaders");
        testsupport::WriteFile(dir.Path() + "data/shaders/pos.vsh", kShader);
        ASSERT_EQ(d3dd->BeginScene(), D3D_OK);
        platform::d3d9::ClearCallLog();
    }
    // The order matters. Freed objects hand their chunks back while the buffers manager still has
    // them, and Process then deletes what freeing only queued, such as render states and fog.
    // After that the managers are reset, and the device goes last. The bound stream count is a
    // global, so a count of 2 left by a shader draw would otherwise make the next test's first
    // fixed-function draw unbind a stream.
    void TearDown() override {
        for (TRenderObject* ro : objects)
            ro->Free();
        DestroyManager().Process();
        ResetBuffersManagerForTests();
        ResetTextureManagerForTests();
        SetDataPath("");
        g_BoundStreamCount = 0;
        DeviceFixture::TearDown();
    }
    // Kept until the end of the test.
    TRenderObject* Keep(TRenderObject* ro) {
        objects.push_back(ro);
        return ro;
    }
    // The arguments change places here: callers give flags and count first, since the two masks
    // are mostly left at 0, while CreateWithFormat wants the masks before them.
    TRenderObject* Make(uint64_t flags, int64_t count, uint64_t setMask = 0,
                        uint64_t restoreMask = 0) {
        return Keep(TRenderObject::CreateWithFormat(D3DPOOL_MANAGED, setMask, restoreMask, flags,
                                                    count, 0));
    }
    // A result stream of `vertices` 36-byte vertices (FVF 0x116).
    D3DRef<IDirect3DVertexBuffer9> ResultBuffer(uint32_t vertices) {
        // FVF 0x116 is a position with one blend weight (16 bytes), a normal (12) and one
        // coordinate pair (8), which gives the 36 bytes per vertex.
        D3DRef<IDirect3DVertexBuffer9> b;
        EXPECT_EQ(d3dd->CreateVertexBuffer(vertices * 36, 0, 0x116, D3DPOOL_MANAGED,
                                           b.ReleaseAndGetAddressOf()),
                  D3D_OK);
        return b;
    }
    // The draw calls of the device since the log was last cleared.
    std::vector<CallRecord> Draws() {
        // rfind with position 0 is a prefix test, so it matches DrawPrimitive and
        // DrawIndexedPrimitive alike. The records are copied out and stay usable after the log is
        // cleared.
        std::vector<CallRecord> out;
        for (const CallRecord& r : platform::d3d9::CallLog())
            if (r.call.rfind("Draw", 0) == 0) out.push_back(r);
        return out;
    }
    // The log is cleared before the render and left alone afterwards. CallsAfterDraw and
    // CallsNamed can therefore be asked about the same render once this returns.
    std::vector<CallRecord> DrawsOf(TRenderObject* ro) {
        platform::d3d9::ClearCallLog();
        ro->Render();
        return Draws();
    }
    // The texts of the calls made after the last draw.
    std::vector<std::string> CallsAfterDraw() {
        // The list is emptied at each draw, so what remains at the end followed the last one. If
        // nothing was drawn, the whole log comes back, so callers check first that there was a
        // draw.
        std::vector<std::string> out;
        for (const CallRecord& r : platform::d3d9::CallLog()) {
            if (r.call.rfind("Draw", 0) == 0)
                out.clear();
            else
                out.push_back(r.Text());
        }
        return out;
    }

    testsupport::ScratchDir dir;
    // TearDown frees each pointer in here once. Adding an object twice, or freeing one that is
    // listed, would free it twice.
    std::vector<TRenderObject*> objects;
};

// One row gives what a builder must produce for a count of 5. The field drawn is the primitive
// count the builder puts on its draw call, and 0 means that it leaves the count to the caller. The
// field counter is the object's statistic of triangles, which is 0 for points and lines.
// BuildScreenQuads has both cases at once: drawn 0, counter 10.
struct BuilderCase {
    const char* name;
    uint64_t bit;
    D3DPRIMITIVETYPE type;
    uint32_t vertices;
    int32_t drawn;
    uint32_t counter;
    uint32_t fvf;
    // This is the count that was asked for, except for the two single-quad builders, which make
    // one element whatever the count is.
    uint32_t elements;
};

// For a count of 5.
const BuilderCase kBuilders[] = {
    {"BuildQuads", RO_BUILDQUADS, D3DPT_TRIANGLELIST, 30, 10, 10, 0x242, 5},
    {"BuildSingleQuad", RO_BUILDSINGLEQUAD, D3DPT_TRIANGLELIST, 6, 2, 2, 0x242, 1},
    {"BuildScreenQuads", RO_BUILDSCREENQUADS, D3DPT_TRIANGLELIST, 30, 0, 10, 0x1C4, 5},
    {"BuildScreenStripQuad", RO_BUILDSCREENSTRIPQUAD, D3DPT_TRIANGLESTRIP, 4, 2, 2, 0x1C4, 1},
    {"BuildPointList", RO_BUILDPOINTLIST, D3DPT_POINTLIST, 5, 5, 0, 0x242, 5},
    {"BuildScreenPointList", RO_BUILDSCREENPOINTLIST, D3DPT_POINTLIST, 5, 5, 0, 0x144, 5},
    {"BuildLineList", RO_BUILDLINELIST, D3DPT_LINELIST, 10, 5, 0, 0x242, 5},
    {"BuildScreenLineList", RO_BUILDSCREENLINELIST, D3DPT_LINELIST, 10, 5, 0, 0x1C4, 5},
    // Five vertices of a strip or fan are three triangles.
    {"BuildScreenTriangleStrip", RO_BUILDSCREENTRIANGLESTRIP, D3DPT_TRIANGLESTRIP, 5, 3, 3, 0x1C4,
     5},
    {"BuildScreenTriangleFan", RO_BUILDSCREENTRIANGLEFAN, D3DPT_TRIANGLEFAN, 5, 3, 3, 0x1C4, 5},
    {"BuildScreenLineStrip", RO_BUILDSCREENLINESTRIP, D3DPT_LINESTRIP, 10, 5, 0, 0x1C4, 5},
    {"BuildLineStrip", RO_BUILDLINESTRIP, D3DPT_LINESTRIP, 10, 5, 0, 0x242, 5},
    {"BuildIndexedQuads", RO_BUILDINDEXEDQUADS, D3DPT_TRIANGLELIST, 20, 10, 10, 0x142, 5},
    {"BuildPointSprites", RO_BUILDPOINTSPRITES, D3DPT_POINTLIST, 5, 5, 0, 0x62, 5},
};

// Fixed draws the built chunk by its FVF, Shader draws the same chunk through a declaration and a
// vertex shader, and Morph puts a result buffer on stream 0 in place of the chunk. A failure trace
// shows the path as 0, 1 or 2 in this order.
enum class Path { Fixed, Shader, Morph };

// The 14 builders on 3 paths make 42 rounds with two objects each. The objects are kept until the
// end, so later rounds find the shared buffers already partly used, and the expected texts take
// their start positions from the chunks instead of fixed numbers.
TEST_F(RenderObjectTest, EveryBuilderDrawsOnEveryPath) {
    for (const BuilderCase& c : kBuilders) {
        for (Path path : {Path::Fixed, Path::Shader, Path::Morph}) {
            SCOPED_TRACE(std::string(c.name) + " path " + std::to_string(int(path)));
            // The first object takes the start of the shared buffer, so the
            // second one's draw shows its own base vertex.
            Make(c.bit, 5);
            TRenderObject* ro = Make(c.bit, 5);
            ASSERT_EQ(ro->MaterialCount(), 1u);
            ROMaterialClass* call = ro->GetMaterial(0);
            IVertexBuffer* vb = ro->GetVertexBuffer();
            ASSERT_TRUE(vb);
            EXPECT_EQ(ro->GetPrimitiveType(), c.type);
            EXPECT_EQ(ro->GetVertexCount(), c.vertices);
            EXPECT_EQ(ro->GetElementCount(), c.elements);
            EXPECT_EQ(call->GetPrimitiveCount(), c.drawn);
            EXPECT_EQ(ro->GetPrimitiveCounter(), c.counter);
            EXPECT_EQ(ro->GetVertexCounter(), c.vertices);
            // 0x142 is position (12), colour (4) and one coordinate pair (8), so 20 vertices count
            // as 480 bytes. The other rows are expected at 32 per vertex, for example 30 vertices
            // as 960.
            EXPECT_EQ(ro->GetVertexBytesCounter(), c.vertices * (c.fvf == 0x142 ? 24 : 32));
            EXPECT_EQ(vb->GetFVF(), c.fvf);
            EXPECT_EQ(vb->GetCount(), c.vertices);
            // With a start of 0, a draw that ignored the chunk's position would still produce the
            // expected text. This check keeps the later comparisons meaningful.
            ASSERT_GT(vb->GetStart(), 0u);

            int32_t drawn = c.drawn;
            // The assignment inside the call also updates the local, so the checks below expect
            // 10. The 30 vertices hold exactly 10 triangles, and with the count left at 0 the draw
            // call would be skipped.
            if (drawn == 0) call->SetPrimitiveCount(drawn = 10); // the caller says how many
            IIndexBuffer* ib = call->GetIB();
            if (c.bit == RO_BUILDINDEXEDQUADS) {
                ASSERT_TRUE(ib);
                EXPECT_EQ(ib->GetStride(), 2u);
                EXPECT_EQ(ib->GetCount(), 30u);
                void* p = nullptr;
                // Five quads of two triangles need 5 * 6 = 30 indices, which is the whole chunk.
                ASSERT_EQ(call->LockIB(&p, 30), D3D_OK);
                for (uint32_t q = 0; q < 5; ++q) {
                    const uint32_t quad[6] = {0, 1, 2, 0, 2, 3};
                    // Indices count from the start of the object's own vertex chunk, not of the
                    // shared buffer, because the draw passes the chunk's start as its base vertex.
                    // Quad 2 gets 8, 9, 10, 8, 10, 11.
                    for (uint32_t k = 0; k < 6; ++k)
                        ib->SetIndex(p, q * 6 + k, q * 4 + quad[k]);
                }
                call->UnlockIB();
            } else {
                EXPECT_FALSE(ib);
            }

            D3DRef<IDirect3DVertexBuffer9> result;
            if (path == Path::Shader) {
                // The flag is set after building, so the built chunk remains and feeds stream 0 of
                // the shader. Creating the object with RO_VERTEXSHADER and no builder bit would
                // give it no chunk.
                ro->SetFlag(RO_VERTEXSHADER);
                ro->SetVertexDeclaration(kPositionOnly);
                ro->SetVertexShaderFile("pos.vsh");
            } else if (path == Path::Morph) {
                ro->SetFlag(RO_MORPHRESULT);
                // The draw still begins at the start of the vertex chunk, although stream 0 is now
                // the result buffer at offset 0. The buffer must reach that far: a chunk of 30
                // vertices that starts at 30 needs 60, and with 30 the draw would lie outside it.
                result = ResultBuffer(vb->GetStart() + c.vertices);
                ASSERT_TRUE(
                    ro->GetMorpher()->AddStream(-1, c.vertices, "Result", result.Get(), 36));
            }

            const std::vector<CallRecord> draws = DrawsOf(ro);
            // A wrong number of draws may come with or without a report, so the message checks for
            // an empty list before it takes the first entry.
            ASSERT_EQ(draws.size(), 1u) << (Reports().empty() ? "" : Reports()[0]);
            ASSERT_EQ(draws[0].result, D3D_OK); // the device took the draw as valid
            const platform::d3d9::DrawRecord& rec = *draws[0].draw;
            const platform::d3d9::DrawState& d = rec.state;
            EXPECT_EQ(rec.type, c.type);
            EXPECT_EQ(rec.primitiveCount, uint32_t(drawn));
            if (ib) {
                // The arguments are the triangle list type (4), the base vertex, the lowest index
                // 0, the 20 vertices in use, the first index and 10 primitives.
                EXPECT_EQ(draws[0].Text(), "DrawIndexedPrimitive(4, " +
                                               std::to_string(vb->GetStart()) + ", 0, 20, " +
                                               std::to_string(ib->GetStart()) + ", 10)");
                EXPECT_EQ(d.indices, ib->GetD3DBuffer()->UniqueId());
            } else {
                EXPECT_EQ(draws[0].Text(), "DrawPrimitive(" + std::to_string(c.type) + ", " +
                                               std::to_string(vb->GetStart()) + ", " +
                                               std::to_string(drawn) + ")");
            }
            // The stream is bound to the shared buffer at offset 0. The chunk's place in it shows
            // up only as the start or base vertex of the draw, which lets neighbouring chunks use
            // one binding.
            const uint64_t chunk = vb->GetD3DBuffer()->UniqueId();
            // A draw is described either by an FVF or by a declaration. That is why the shader
            // path must leave the FVF at 0, and why the other two must leave no vertex shader
            // behind from an earlier round.
            switch (path) {
            case Path::Fixed:
                EXPECT_EQ(d.fvf, c.fvf);
                EXPECT_EQ(d.vertexShader, 0u);
                EXPECT_EQ(d.streams[0], (platform::d3d9::StreamBinding{chunk, 0, vb->GetStride()}));
                break;
            case Path::Shader:
                ASSERT_TRUE(ro->GetD3DVertexDeclaration() && ro->GetD3DVertexShader());
                EXPECT_EQ(d.vertexDeclaration, ro->GetD3DVertexDeclaration()->UniqueId());
                EXPECT_EQ(d.vertexShader, ro->GetD3DVertexShader()->UniqueId());
                EXPECT_EQ(d.fvf, 0u);
                EXPECT_EQ(d.streams[0], (platform::d3d9::StreamBinding{chunk, 0, vb->GetStride()}));
                break;
            case Path::Morph:
                EXPECT_EQ(d.fvf, 0x116u);
                EXPECT_EQ(d.vertexShader, 0u);
                EXPECT_EQ(d.streams[0], (platform::d3d9::StreamBinding{result->UniqueId(), 0, 36}));
                break;
            }
        }
    }
    // The message after << is evaluated only if the expectation fails, and then there is at least
    // one report to show.
    EXPECT_TRUE(ReportedErrors().empty()) << Reports()[0];
}

TEST_F(RenderObjectTest, PointSpritesSwitchSpritesOnForTheirDrawOnly) {
    TRenderObject* ro = Make(RO_BUILDPOINTSPRITES, 4);
    D3DVERTEXBUFFER_DESC desc{};
    ro->GetVertexBuffer()->GetD3DBuffer()->GetDesc(&desc);
    // Direct3D wants a vertex buffer that holds point sprites to be created with this usage, so
    // the builder has to ask for it when it takes its chunk.
    EXPECT_EQ(desc.Usage & D3DUSAGE_POINTS, D3DUSAGE_POINTS);
    const std::vector<CallRecord> draws = DrawsOf(ro);
    ASSERT_EQ(draws.size(), 1u);
    const platform::d3d9::DrawState& s = draws[0].draw->state;
    // Both switches are sent as all ones, not as 1, so a comparison with TRUE would fail here.
    EXPECT_EQ(s.RenderState(D3DRS_POINTSPRITEENABLE), 0xFFFFFFFFu);
    EXPECT_EQ(s.RenderState(D3DRS_POINTSCALEENABLE), 0xFFFFFFFFu);
    // Direct3D divides the point size by sqrt(A + B*d + C*d*d) at distance d. With A = 0, B = 0
    // and C = 1.0 (bits 0x3F800000) that is d itself, so a sprite twice as far away is drawn half
    // as large.
    EXPECT_EQ(s.RenderState(D3DRS_POINTSCALE_A), 0u);
    EXPECT_EQ(s.RenderState(D3DRS_POINTSCALE_B), 0u);
    EXPECT_EQ(s.RenderState(D3DRS_POINTSCALE_C), 0x3F800000u);
    // States 156 and 157 are the sprite and the scale switch. The three scale factors are not
    // reset, since they have no effect while scaling is off.
    EXPECT_EQ(CallsAfterDraw(),
              (std::vector<std::string>{"SetRenderState(156, 0)", "SetRenderState(157, 0)"}));
}

TEST_F(RenderObjectTest, TheMasksAndTheFogFrameTheDraw) {
    // The model objects' set: z-buffer, lighting, z-writes and clipping on;
    // lighting off afterwards.
    TRenderObject* ro = Make(RO_BUILDQUADS, 1, 0x10015, 0x8);
    // This entry joins the after-draw list behind the one that mask 0x8 made, so it is sent
    // second.
    ro->GetRenderStates()->AddRestoreState(D3DRS_ZWRITEENABLE, 0, "");
    IFogOperationsInterface* fog = ro->GetFog();
    ASSERT_TRUE(fog);
    // The fog is made at the first request and then kept, so asking again must give the same
    // object.
    EXPECT_EQ(ro->GetFog(), fog);
    // Applying the fog adds its states to the object's sets. The fog switch is thus on during the
    // draw and is turned off last, after the two restore entries that were there before it.
    fog->Apply();
    const std::vector<CallRecord> draws = DrawsOf(ro);
    ASSERT_EQ(draws.size(), 1u);
    const platform::d3d9::DrawState& s = draws[0].draw->state;
    EXPECT_EQ(s.RenderState(D3DRS_ZENABLE), 1u);
    EXPECT_EQ(s.RenderState(D3DRS_LIGHTING), 0xFFFFFFFFu);
    EXPECT_EQ(s.RenderState(D3DRS_ZWRITEENABLE), 0xFFFFFFFFu);
    EXPECT_EQ(s.RenderState(D3DRS_CLIPPING), 0xFFFFFFFFu);
    EXPECT_EQ(s.RenderState(D3DRS_FOGENABLE), 0xFFFFFFFFu);
    // The material decides the cull mode.
    EXPECT_EQ(s.RenderState(D3DRS_CULLMODE), uint32_t(D3DCULL_CW));
    // In order these are lighting (137) from the restore mask, z-writes (14) from the added entry
    // and fog (28).
    EXPECT_EQ(CallsAfterDraw(),
              (std::vector<std::string>{"SetRenderState(137, 0)", "SetRenderState(14, 0)",
                                        "SetRenderState(28, 0)"}));
}

// Bits that select a path or switch drawing off still give the object one draw call, but no vertex
// chunk. A builder bit gives both, and no bits at all give neither.
TEST_F(RenderObjectTest, WhatIsBuiltFollowsTheFlags) {
    struct Case {
        uint64_t flags;
        int64_t count;
        size_t drawCalls;
        bool chunk;
        // The number shows which builder ran: 30 is 5 * 6 for plain quads, 20 is 5 * 4 for indexed
        // quads, and 4 is two vertices for each of 2 line strip elements. A builder with a count
        // of 0 still makes a chunk, with no vertices in it.
        uint32_t vertices;
    };
    const Case cases[] = {
        {0, 5, 0, false, 0},
        {RO_VERTEXSHADER, 5, 1, false, 0},
        {RO_MORPHRESULT, 5, 1, false, 0},
        {RO_DONOTDRAW, 5, 1, false, 0},
        // The first builder in the order wins.
        {RO_BUILDQUADS | RO_BUILDSINGLEQUAD, 5, 1, true, 30},
        {RO_BUILDPOINTSPRITES | RO_BUILDINDEXEDQUADS, 5, 1, true, 20},
        {RO_BUILDLINESTRIP | RO_MORPHRESULT, 2, 1, true, 4},
        {RO_BUILDPOINTLIST, 0, 1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        TRenderObject* ro = Make(c.flags, c.count);
        EXPECT_EQ(ro->Flags(), c.flags);
        EXPECT_EQ(ro->MaterialCount(), c.drawCalls);
        EXPECT_EQ(ro->GetVertexBuffer() != nullptr, c.chunk);
        EXPECT_EQ(ro->GetVertexCount(), c.vertices);
        if (c.drawCalls && !c.chunk) {
            EXPECT_EQ(ro->GetMaterial(0)->GetPrimitiveCount(), 0);
        }
        // The index equal to the count is past the end.
        EXPECT_EQ(ro->GetMaterial(int(c.drawCalls)), nullptr);
        // The pointer starts as a value that is not null, so the check below proves that a failed
        // lookup writes null and does not just leave the variable alone.
        ROMaterialClass* m = reinterpret_cast<ROMaterialClass*>(1);
        EXPECT_FALSE(ro->TryGetMaterial(int(c.drawCalls), m));
        EXPECT_EQ(m, nullptr);
        EXPECT_TRUE(ro->HasFlag(c.flags) || c.flags == 0);
    }
    // This has to come before the next part, which adds reports of its own to the same list.
    EXPECT_TRUE(ReportedErrors().empty());

    // A count no buffer can hold builds nothing.
    TRenderObject* neg = Make(RO_BUILDQUADS, -1);
    // Cut to 32 bits, 1 << 40 would become 0, which is an acceptable count, so the range has to be
    // checked on the full 64-bit value. The call still returns an object, with no draw call and no
    // chunk, so a caller can't detect the refusal by a null pointer.
    TRenderObject* huge = Make(RO_BUILDQUADS, int64_t(1) << 40);
    for (TRenderObject* ro : {neg, huge}) {
        EXPECT_EQ(ro->MaterialCount(), 0u);
        EXPECT_EQ(ro->GetVertexBuffer(), nullptr);
    }
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  "TRenderObject.CreateWithFormat: count out of range: -1 [mhl]",
                  "TRenderObject.CreateWithFormat: count out of range: 1099511627776 [mhl]"}));
}

TEST_F(RenderObjectTest, DisabledAndEmptyObjectsDrawNothing) {
    // The masks are given on purpose: they would send render states, so the empty log shows that a
    // disabled object stops before its states and not just before its draw.
    TRenderObject* off = Make(RO_BUILDQUADS | RO_DONOTDRAW, 2, 0x10015, 0x8);
    platform::d3d9::ClearCallLog();
    off->Render();
    EXPECT_TRUE(platform::d3d9::CallLog().empty()); // not one device call

    TRenderObject* empty = Make(0, 0, 0x10015, 0x8);
    EXPECT_TRUE(DrawsOf(empty).empty());

    // A draw call of no primitives is skipped; the others draw.
    TRenderObject* ro = Make(RO_BUILDQUADS, 2);
    // The added draw call has index 1 and the built one has index 0. Setting index 0 to no
    // primitives shows that skipping one draw call does not end the loop over them.
    ro->AddMaterial()->SetPrimitiveCount(1);
    ro->GetMaterial(0)->SetPrimitiveCount(0);
    const std::vector<CallRecord> draws = DrawsOf(ro);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].draw->primitiveCount, 1u);

    // Without a device nothing happens.
    D3DRoutineClass::FinalizeDevices();
    ro->Render();
    EXPECT_TRUE(ReportedErrors().empty());
}

// The object is put together by hand here: primitive type, vertex chunk, draw call, index chunk
// and primitive count. The lowest index and the vertex count in the draw must come from the
// indices themselves, not from the size of the chunk.
TEST_F(RenderObjectTest, IndexedDrawsNameTheVerticesTheirIndicesUse) {
    IVertexBuffer* spacer = nullptr;
    // Seven vertices of the same format and pool are taken first, so the object's own chunk does
    // not lie at the front of the shared buffer.
    ASSERT_TRUE(BuffersManager()->GetVB(7, 0x112, D3DPOOL_MANAGED, 0, spacer));
    TRenderObject* ro = Keep(new TRenderObject());
    ro->SetPrimitiveType(D3DPT_TRIANGLELIST);
    IVertexBuffer* vb = nullptr;
    ASSERT_TRUE(BuffersManager()->GetVB(10, 0x112, D3DPOOL_MANAGED, 0, vb));
    ro->SetVertexBuffer(vb);
    ROMaterialClass* call = ro->AddMaterial();
    IIndexBuffer* ib = nullptr;
    ASSERT_TRUE(BuffersManager()->GetIB(6, D3DFMT_INDEX16, D3DPOOL_MANAGED, ib));
    call->SetIB(ib);
    call->SetPrimitiveCount(2);
    // Writes six consecutive indices beginning at from. With 4 they are 4 to 9, where 9 is the
    // last vertex of the ten, and the draw must name lowest index 4 and 9 - 4 + 1 = 6 vertices.
    auto fill = [&](uint32_t from) {
        void* p = nullptr;
        ASSERT_EQ(call->LockIB(&p, 6), D3D_OK);
        for (uint32_t i = 0; i < 6; ++i)
            ib->SetIndex(p, i, from + i);
        call->UnlockIB();
    };
    fill(4);
    const std::string prefix = "DrawIndexedPrimitive(4, " + std::to_string(vb->GetStart()) + ", ";
    const std::string suffix = ", " + std::to_string(ib->GetStart()) + ", 2)";
    std::vector<CallRecord> draws = DrawsOf(ro);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Text(), prefix + "4, 6" + suffix);
    EXPECT_EQ(draws[0].result, D3D_OK);
    EXPECT_EQ(platform::d3d9::CallsNamed("SetIndices").size(), 1u);

    // New indices, a new range; the chunk still bound is not bound again.
    fill(0);
    draws = DrawsOf(ro);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Text(), prefix + "0, 6" + suffix);
    EXPECT_EQ(draws[0].result, D3D_OK);
    EXPECT_TRUE(platform::d3d9::CallsNamed("SetIndices").empty());
    EXPECT_TRUE(ReportedErrors().empty());

    // Faults of the draw call's chunk handling.
    ROMaterialClass* bare = ro->AddMaterial();
    // As the pointer starts as 1, the null afterwards must come from LockIB. A caller that
    // overlooks the error code then holds a null pointer and not a stale one.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(bare->LockIB(&p, 6), D3DERR_INVALIDCALL);
    EXPECT_EQ(p, nullptr);
    // A null index chunk is refused with a report, and the draw call stays without one.
    bare->SetIB(nullptr);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"ROMaterialClass.LockIB: fib = nil [mhl]",
                                                   "ROMaterialClass.SetIB: fib = nil [mhl]"}));
    EXPECT_EQ(bare->GetIB(), nullptr);
}

TEST_F(RenderObjectTest, TheVertexShaderPathSendsConstantsDeclarationShaderAndStreams) {
    TRenderObject* ro = Make(RO_VERTEXSHADER, 0);
    ro->GetMaterial(0)->SetPrimitiveCount(1);
    // The morphing factory's streams: shapes on stream 0, coordinates on stream 1.
    D3DRef<IDirect3DVertexBuffer9> shape, coords;
    // FVF 0x16 is a position with one blend weight (16 bytes) and a normal (12), so a vertex takes
    // 28 bytes. FVF 0x100 is one coordinate pair of 8 bytes.
    ASSERT_EQ(
        d3dd->CreateVertexBuffer(3 * 28, 0, 0x16, D3DPOOL_MANAGED, shape.ReleaseAndGetAddressOf()),
        D3D_OK);
    ASSERT_EQ(
        d3dd->CreateVertexBuffer(3 * 8, 0, 0x100, D3DPOOL_MANAGED, coords.ReleaseAndGetAddressOf()),
        D3D_OK);
    MorpherClass* morpher = ro->GetMorpher();
    ASSERT_TRUE(morpher->AddStream(0, 3, "hull", shape.Get(), 28));
    ASSERT_TRUE(morpher->AddStream(1, 3, "hull", coords.Get(), 8));
    // Offsets are counted within a stream, so the coordinates of stream 1 start at 0 again. The
    // copied list has 3 entries because the end marker is kept with it.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, kFloat3, 0, kPosition, 0},
                                          {1, 0, kFloat2, 0, kTexcoord, 0},
                                          D3DDECL_END(),
                                          {9, 9, 9, 9, 9, 9}}; // past the marker: not copied
    ro->SetVertexDeclaration(elements);
    EXPECT_EQ(ro->VertexDeclarationElements().size(), 3u);
    ro->SetVertexShaderFile("pos.vsh");
    const float f[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const int32_t i[4] = {1, 2, 3, 4};
    const int32_t b[3] = {1, 0, 1};
    // The last argument counts registers. A float or integer register holds four values, so the
    // eight floats fill two registers, while a boolean register holds one value.
    ro->QueueShaderConstant(VSC_FLOAT, 4, f, 2);
    ro->QueueShaderConstant(VSC_INT, 1, i, 1);
    ro->QueueShaderConstant(VSC_BOOL, 2, b, 3);
    ro->QueueShaderConstant(8, 0, f, 1); // no such kind: skipped

    platform::d3d9::ClearCallLog();
    ro->Render();
    // States, textures, samplers, material and pixel shader are filtered out, since their calls
    // are not the subject here. What is left shows the order of the vertex shader path: constants,
    // declaration, shader, then streams.
    std::vector<std::string> calls;
    for (const CallRecord& r : platform::d3d9::CallLog())
        if (r.call != "SetRenderState" && r.call.rfind("Set", 0) == 0 &&
            r.call.find("Texture") == std::string::npos &&
            r.call.find("Sampler") == std::string::npos && r.call != "SetMaterial" &&
            r.call != "SetPixelShader")
            calls.push_back(r.Text());
    const std::string decl = "#" + std::to_string(ro->GetD3DVertexDeclaration()->UniqueId());
    const std::string vs = "#" + std::to_string(ro->GetD3DVertexShader()->UniqueId());
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "SetVertexShaderConstantF(4, 2)", "SetVertexShaderConstantI(1, 1)",
                         "SetVertexShaderConstantB(2, 3)", "SetVertexDeclaration(" + decl + ")",
                         "SetVertexShader(" + vs + ")",
                         "SetStreamSource(0, " + Id(shape.Get()) + ", 0, 28)",
                         "SetStreamSource(1, " + Id(coords.Get()) + ", 0, 8)"}));
    const std::vector<CallRecord> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Text(), "DrawPrimitive(1, 0, 1)"); // no vertex chunk: base 0
    EXPECT_EQ(draws[0].result, D3D_OK);
    const platform::d3d9::DeviceState& st = State();
    // The device keeps float constants in one flat array, so register 4 begins at 4 * 4 = 16 and
    // the eighth float lands at 23. Integer register 1 begins at 4 in the same way, while booleans
    // 2, 3 and 4 are single entries.
    EXPECT_EQ(st.vsConstantsF[16], 1.0f);
    EXPECT_EQ(st.vsConstantsF[23], 8.0f);
    EXPECT_EQ(st.vsConstantsI[4], 1);
    EXPECT_EQ(st.vsConstantsB[2], 1);
    EXPECT_EQ(st.vsConstantsB[3], 0);
    EXPECT_EQ(st.vsConstantsB[4], 1);
    // Constants are queued for one draw and the queue is emptied when they are sent. A caller who
    // wants new values has to queue them again.
    EXPECT_TRUE(ro->QueuedShaderConstants().empty());
    EXPECT_EQ(g_BoundStreamCount, 2u);

    // Made once: the next draw sends no constants and makes nothing.
    platform::d3d9::ClearCallLog();
    ro->Render();
    EXPECT_TRUE(platform::d3d9::CallsNamed("SetVertexShaderConstantF").empty());
    EXPECT_TRUE(platform::d3d9::CallsNamed("CreateVertexDeclaration").empty());
    EXPECT_TRUE(platform::d3d9::CallsNamed("CreateVertexShader").empty());
    EXPECT_EQ(Draws().size(), 1u);

    // The next fixed-function draw unbinds the streams above 0.
    TRenderObject* plain = Make(RO_BUILDQUADS, 1);
    // Two SetStreamSource calls are expected: the plain object's own chunk on stream 0, then null
    // on stream 1. The bound stream count tells the draw how many streams there are to release.
    ASSERT_EQ(DrawsOf(plain).size(), 1u);
    ASSERT_EQ(platform::d3d9::CallsNamed("SetStreamSource").size(), 2u);
    EXPECT_EQ(platform::d3d9::CallsNamed("SetStreamSource")[1].Text(),
              "SetStreamSource(1, null, 0, 0)");
    EXPECT_EQ(platform::d3d9::CallsNamed("SetVertexShader")[0].Text(), "SetVertexShader(null)");
    EXPECT_TRUE(ReportedErrors().empty());
}

// Each case breaks one condition of a path. The object must then skip the draw, make exactly one
// report and still send its after-draw states, so that a failed object does not change how the
// next one is drawn.
TEST_F(RenderObjectTest, APathThatCannotBeBoundDrawsNothingAndRestoresTheStates) {
    testsupport::WriteFile(dir.Path() + "data/shaders/bad.vsh", "not a shader\n");
    D3DRef<IDirect3DVertexBuffer9> result = ResultBuffer(6);
    struct Case {
        const char* what;
        uint64_t flags;
        std::function<void(TRenderObject*)> prepare;
        // Only the beginning of the reported message is compared, because a message may go on
        // after this text.
        std::string report;
    };
    const Case cases[] = {
        {"no shader file", RO_VERTEXSHADER | RO_BUILDQUADS,
         [](TRenderObject* ro) {
             ro->SetVertexDeclaration(kPositionOnly);
             ro->SetVertexShaderFile("none.vsh");
         },
         dir.Path() + "data/shaders/none.vsh not found"},
        {"no shader in the file", RO_VERTEXSHADER | RO_BUILDQUADS,
         [](TRenderObject* ro) {
             ro->SetVertexDeclaration(kPositionOnly);
             ro->SetVertexShaderFile("bad.vsh");
         },
         "D3DXAssembleShaderFromFile(PAnsiChar(fname),nil,nil,D3DXSHADER_DEBUG,@pCode,@"
         "pErrorMsgs)\r"},
        {"no declaration", RO_VERTEXSHADER | RO_BUILDQUADS,
         [](TRenderObject* ro) { ro->SetVertexShaderFile("pos.vsh"); },
         "PVertexDeclarationData=nil"},
        {"no result stream", RO_MORPHRESULT | RO_BUILDQUADS, [](TRenderObject*) {},
         "not morpher.GetVertexData(0,pVertexStreamDataBuffer)"},
        {"stream 0 not the result", RO_MORPHRESULT | RO_BUILDQUADS,
         [&](TRenderObject* ro) { ro->GetMorpher()->AddStream(0, 6, "hull", result.Get(), 36); },
         "RO: pVertexStreamDataBuffer.Stream<>-1"},
        {"no vertex chunk", 0, [](TRenderObject* ro) { ro->AddMaterial()->SetPrimitiveCount(1); },
         "TRenderObject.Render: VertexBuffer=nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reports pile up over the cases, so the list is emptied to let each case count its own
        // single report.
        ResetErrorRouter();
        // The restore mask 0x8 gives one after-draw entry, lighting off. That makes it the last
        // call in the log when the states are restored.
        TRenderObject* ro = Make(c.flags, 1, 0, 0x8);
        c.prepare(ro);
        platform::d3d9::ClearCallLog();
        ro->Render();
        EXPECT_TRUE(Draws().empty());
        ASSERT_EQ(ReportedErrors().size(), 1u);
        EXPECT_EQ(ReportedErrors()[0].message.substr(0, c.report.size()), c.report);
        EXPECT_EQ(ReportedErrors()[0].flags, "mhl");
        // The after-draw states are still sent.
        ASSERT_FALSE(platform::d3d9::CallLog().empty());
        EXPECT_EQ(platform::d3d9::CallLog().back().Text(), "SetRenderState(137, 0)");
    }

    // An element list without its end marker is refused whole.
    ResetErrorRouter();
    // The list is as long as Direct3D allows and has no end marker, so the search for the marker
    // has to stop at that limit. The refused list leaves no elements behind, and a null list gives
    // the same report.
    std::vector<D3DVERTEXELEMENT9> endless(MAXD3DDECLLENGTH, kPositionOnly[0]);
    TRenderObject* ro = Make(0, 0);
    ro->SetVertexDeclaration(endless.data());
    ro->SetVertexDeclaration(nullptr);
    EXPECT_TRUE(ro->VertexDeclarationElements().empty());
    EXPECT_EQ(Reports(), (std::vector<std::string>{"PVertexDeclarationData=nil [mhl]",
                                                   "PVertexDeclarationData=nil [mhl]"}));
    // A new list makes a new declaration.
    ro->SetVertexDeclaration(kPositionOnly);
    IDirect3DVertexDeclaration9* first = ro->GetD3DVertexDeclaration();
    ASSERT_TRUE(first);
    // The ids are compared instead of the pointers, because the first declaration may be gone once
    // the list is replaced and a new one could get its address.
    const uint64_t firstId = first->UniqueId();
    const D3DVERTEXELEMENT9 two[] = {
        {0, 0, kFloat3, 0, kPosition, 0}, {0, 12, kFloat2, 0, kTexcoord, 0}, D3DDECL_END()};
    ro->SetVertexDeclaration(two);
    EXPECT_NE(ro->GetD3DVertexDeclaration()->UniqueId(), firstId);
}

TEST_F(RenderObjectTest, ClonesOfObjectsAreEmptyAndClonesOfDrawCallsCopy) {
    TRenderObject* ro = Make(RO_BUILDINDEXEDQUADS, 1, 0x10015);
    ro->SetName("hull");
    ro->SetObjectName("hull");
    void* q = nullptr;
    ASSERT_EQ(ro->QueryInterface(IID_ICloneable, &q), S_OK);
    // QueryInterface hands back an untyped pointer, so it must first be cast to the very interface
    // that was asked for. GetObject then leads from that interface to the engine object.
    auto* copy = static_cast<TRenderObject*>(static_cast<ICloneable*>(q)->Clone()->GetObject());
    // The clone belongs to the caller, so it is kept here to be freed with the others.
    Keep(copy);
    // The clone takes over neither contents nor settings: no draw calls, no chunk, no flags and no
    // name, with the primitive type and sort key at the values expected here. Code that clones an
    // object has to fill the copy itself.
    EXPECT_EQ(copy->MaterialCount(), 0u);
    EXPECT_EQ(copy->GetVertexBuffer(), nullptr);
    EXPECT_EQ(copy->Flags(), 0u);
    EXPECT_EQ(copy->GetName(), "");
    EXPECT_EQ(copy->GetPrimitiveType(), D3DPT_POINTLIST);
    EXPECT_EQ(copy->GetSortKey(), 1.0f);
    ASSERT_EQ(ro->QueryInterface(IID_INameInterface, &q), S_OK);
    EXPECT_EQ(static_cast<INameInterface*>(q)->GetName(), "hull");

    ROMaterialClass* call = ro->GetMaterial(0);
    call->SetTechnique(30);
    call->SetColors(0xFF102030, 0xFFFFFFFF, 0xFF808080, 4);
    call->SetTwoSided();
    void* p = nullptr;
    ASSERT_EQ(call->LockIB(&p, 6), D3D_OK);
    // The pattern is 3, 2, 1, 0, 3, 2. It runs backwards, so it can't be mistaken for indices in
    // their natural order, and it stays within the quad's four vertices.
    for (uint32_t i = 0; i < 6; ++i)
        call->GetIB()->SetIndex(p, i, 3 - i % 4);
    call->UnlockIB();
    auto* dup = static_cast<ROMaterialClass*>(call->Clone()->GetObject());
    ASSERT_TRUE(dup->GetIB());
    // The duplicate has an index chunk of its own with the same contents. Sharing the chunk would
    // let a change to one draw call alter the other.
    EXPECT_NE(dup->GetIB(), call->GetIB());
    ASSERT_EQ(dup->GetIB()->Lock(&p, 0, 6, D3DLOCK_READONLY), D3D_OK);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(dup->GetIB()->GetIndex(p, i), 3 - i % 4);
    dup->GetIB()->Unlock();
    EXPECT_NE(dup->GetMaterial(), call->GetMaterial());
    EXPECT_EQ(dup->GetTechnique(), 30);
    EXPECT_EQ(dup->GetD3DMaterial(), call->GetD3DMaterial());
    EXPECT_TRUE(dup->GetMaterial()->TwoSided());
    EXPECT_EQ(dup->GetMaterial()->StageCount(), call->GetMaterial()->StageCount());
    EXPECT_EQ(dup->GetPrimitiveCount(), 2);
    // The duplicate was not added to a render object, so no owner frees it. This call also frees
    // the material that was copied for it.
    dup->FreeWithMaterial();
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(RenderObjectTest, FreeGivesEverythingBack) {
    // The texture manager is made before counting. Otherwise its creation during the test would
    // look like something the object had failed to give back.
    TextureManager(); // made with the first material
    const size_t liveLayer = platform::d3d9::LiveObjectCount();
    const size_t liveEngine = ObjectRegistry::LiveCount();
    // Created without Make, because the test frees the object itself and TearDown must not do so
    // again.
    TRenderObject* ro =
        TRenderObject::CreateWithFormat(D3DPOOL_MANAGED, 0x10015, 0x8, RO_BUILDINDEXEDQUADS, 2, 0);
    ro->GetFog()->Apply();
    // A chunk that is replaced goes back at once.
    IVertexBuffer* other = nullptr;
    ASSERT_TRUE(BuffersManager()->GetVB(3, 0x142, D3DPOOL_MANAGED, 0, other));
    IVertexBuffer* built = ro->GetVertexBuffer();
    ro->SetVertexBuffer(other);
    // The chunk's record stays in its manager after being given back, marked free, which is why
    // the old pointer can still be asked.
    EXPECT_TRUE(static_cast<VertexBufferClass*>(built->GetObject())->IsFree());
    {
        // The local reference ends with this block, leaving the morpher's stream to hold the
        // buffer. The final count of live device objects then shows whether freeing the object
        // released it.
        D3DRef<IDirect3DVertexBuffer9> result = ResultBuffer(4);
        ro->GetMorpher()->AddStream(-1, 4, "Result", result.Get(), 36);
    }
    IIndexBuffer* ib = ro->GetMaterial(0)->GetIB();
    ro->Free();
    DestroyManager().Process(); // the render states and the fog follow their owner
    EXPECT_TRUE(static_cast<IndexBufferClass*>(ib->GetObject())->IsFree());
    const BufferChunkManagerClass* m = BuffersManager()->VertexManagers()[0];
    // The built chunk and the one that replaced it are both back, and one free chunk is left, so
    // neighbouring free chunks have been joined.
    ASSERT_EQ(m->Chunks().size(), 1u);
    EXPECT_TRUE(m->Chunks().front()->IsFree());
    // The engine objects left over the starting count are exactly the chunk records of the vertex
    // and index managers.
    EXPECT_EQ(ObjectRegistry::LiveCount(),
              liveEngine + m->Chunks().size() +
                  BuffersManager()->IndexManagers()[0]->Chunks().size());
    // Only the shared buffers remain; the morpher's stream went with it.
    EXPECT_EQ(platform::d3d9::LiveObjectCount(), liveLayer + 2);
    EXPECT_TRUE(ReportedErrors().empty());
}

TEST_F(RenderObjectTest, TheRegistryFindsObjectsByNameIgnoringCase) {
    auto reg = std::make_unique<ROManagerClass>();
    // This object is freed in the middle of the test, so it is not handed to Keep. The other two
    // are left to TearDown.
    TRenderObject* base = TRenderObject::CreateWithFormat(D3DPOOL_MANAGED, 0, 0, 0, 0, 0);
    TRenderObject* hull = Make(0, 0);
    TRenderObject* second = Make(0, 0);
    reg->Add("base", base);
    reg->Add("hull", hull);
    reg->Add("HULL", second);
    TRenderObject* out = nullptr;
    EXPECT_TRUE(reg->Find("BASE", out));
    EXPECT_EQ(out, base);
    EXPECT_TRUE(reg->Find("Hull", out));
    EXPECT_EQ(out, hull); // the first entry of the name
    // Names match as a whole, so a mere beginning finds nothing, and a failed search sets the
    // result to null.
    EXPECT_FALSE(reg->Find("bas", out));
    EXPECT_EQ(out, nullptr);
    // An object that goes is no longer found; the registry does not free it.
    base->Free();
    EXPECT_FALSE(reg->Find("base", out));
    // The registry goes while hull and second still exist. TearDown frees them later, which would
    // be a second free if the registry owned its entries.
    reg.reset();
    DestroyManager().Process();
}

TEST_F(RenderObjectTest, MorpherStreamsKeepTheirBuffersAndFormats) {
    auto* morpher = new MorpherClass();
    D3DRef<IDirect3DVertexBuffer9> result = ResultBuffer(3);
    // A stream without a buffer is refused and not stored, which is why the count below is 1 and
    // not 2.
    EXPECT_FALSE(morpher->AddStream(0, 3, "hull", nullptr, 28));
    EXPECT_EQ(Reports(), (std::vector<std::string>{"VertexStreamDataClass.Init: (_vb=nil) [mhl]"}));
    ASSERT_TRUE(morpher->AddStream(-1, 3, "Result", result.Get(), 36));
    uint32_t count = 0;
    morpher->GetStreamCount(count);
    EXPECT_EQ(count, 1u);
    VertexStreamDataClass* s = nullptr;
    ASSERT_TRUE(morpher->GetStream(0, s));
    // AddStream was given no format, so this one was read from the buffer. The stride of 36 was
    // passed in.
    EXPECT_EQ(s->GetFVF(), 0x116u);
    EXPECT_EQ(s->GetStride(), 36u);
    EXPECT_EQ(s->GetStreamIndex(), -1);
    EXPECT_EQ(s->GetVertexBuffer(), result.Get());
    EXPECT_EQ(s->GetName(), "Result");
    EXPECT_FALSE(morpher->GetStream(1, s));
    EXPECT_EQ(s, nullptr);
    // The result stream is no device stream.
    platform::d3d9::ClearCallLog();
    // Index -1 marks the result stream. It has no device slot to bind here, and the object puts it
    // on stream 0 itself when it draws.
    morpher->SetStreams();
    EXPECT_TRUE(platform::d3d9::CallsNamed("SetStreamSource").empty());
    morpher->SetSource("ships/hull.cm", nullptr);
    EXPECT_EQ(morpher->SourceFileName(), "ships/hull.cm");
    // The stream holds a reference of its own until the morpher goes.
    IDirect3DVertexBuffer9* raw = result.Get();
    // The extra reference lets the test read the count. The buffer starts with 1, the stream makes
    // it 2 and AddRef 3, Reset lowers it to 2, and Release returns 1, which is the stream's own.
    raw->AddRef();
    result.Reset();
    EXPECT_EQ(raw->Release(), 1u);
    morpher->Free();
}

} // namespace
