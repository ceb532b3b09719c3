// Sprite renderers on the headless device: slots, texture batches, the
// depth-sorted hand-over between renderers, the quad vertices and the
// render operations that make the set under the render root; kinetic
// particles; animated objects: their clock, load, fade and lights.
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "CM_TestModels.h"
#include "DeviceFixture.h"
#include "SpriteMaterials.h"
#include "TestCamera.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Paths.h"
#include "platform/win/Files.h"
#include "render/CM_Parser.h"
#include "render/RE_AnimatedObj.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_Engine.h"
#include "render/RE_KineticParticle.h"
#include "render/RE_Lamp.h"
#include "render/RE_LightManager.h"
#include "render/RE_Math.h"
#include "render/RE_RenderEnvironment.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderOps.h"
#include "render/RE_RenderPause.h"
#include "render/RE_Shaders.h"
#include "render/RE_Sprites.h"
#include "render/RE_TextureManager.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"

using namespace platform::d3d9;

namespace {

// Anything but a table counts as 0, where a bare # would raise an error on nil. SetUp defines it
// before running the material script.
const char* kLength = "function length(t) if type(t) ~= 'table' then return 0 end return #t end";

// A sprite client whose answers are plain fields the tests set. Renderers keep the address given
// to AddClient, as ClientAt shows, so a TestSprite must stay put until its renderer has drawn or
// been cleared.
class TestSprite final : public ISpriteRender {
public:
    std::string GetSpriteName() override { return "sprite"; }
    float GetSpriteSize() override { return size; }
    IBrelTexture* GetSpriteTexture() override { return texture; }
    D3DXVECTOR3 GetSpritePosition() override { return position; }
    uint32_t GetSpriteColor() override { return colour; }
    D3DXMATRIX GetSpriteMatrix() override {
        if (matrix) return *matrix;
        D3DXMATRIX m;
        D3DXMatrixIdentity(&m);
        // Direct3D multiplies row vectors from the left, so the move belongs in the fourth row.
        m._41 = position.x, m._42 = position.y, m._43 = position.z;
        return m;
    }
    // The depth-sorted renderer writes the depth here while AddClient runs, and the tests read it
    // back from the field.
    void SetSortValue(float v) override { sort = v; }
    float GetSortValue() override { return sort; }
    int32_t GetBlendMode() override { return blend; }

    float size = 1;
    IBrelTexture* texture = nullptr;
    D3DXVECTOR3 position{0, 0, 0};
    uint32_t colour = 0xFFFFFFFF;
    float sort = 0;
    int32_t blend = 0;
    std::optional<D3DXMATRIX> matrix; // else a move to the position
};

// Gives each test a real engine on the headless device with Lua, the sprite materials, the shaders
// manager and a camera in place. Tests then call renderers directly and judge them by the device's
// call log, the bytes in its buffers and the error reports.
class SpritesTest : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        MakeDevice();
        // The texture manager's fall-back picture.
        platform::ForceDirectories(dir.Path() + "data/Textures/general");
        SetDataPath(dir.Path() + "data/");
        testsupport::WriteFile(dir.Path() + "data/Textures/general/checker.bmp",
                               testsupport::MakeBmp(2, 2, std::vector<uint32_t>(4, 0xFF808080)));
        LUA_Init();
        LuaMachine()->RunCommand(kLength);
        LuaMachine()->RunCommand(kSpriteMaterials);
        CreateShadersManager(d3dd.Get());
        GameRenderCamera() = &camera;
        CreateEngine();
        engine = Engine();
        engine->CreateDrawObjects();
        // Direct3D 9 takes draws only inside a scene, and most tests call a renderer without a
        // whole frame around it, so the scene is opened here.
        engine->BeginScene();
        // The reports and the call log are emptied last, so what the set-up itself reported or
        // called can't reach the tests, several of which compare the whole list of reports.
        ResetErrorRouter();
        ClearCallLog();
    }
    // Takes things down roughly in reverse: the engine with its units first, then the queued
    // destructions, and only then the managers and Lua.
    void TearDown() override {
        engine->Free();
        DestroyManager().Process();
        // The global camera pointer refers to a member of this fixture, which is destroyed after
        // each test, so it must not be left set.
        GameRenderCamera() = nullptr;
        ResetShadersManagerForTests();
        ResetTextureManagerForTests();
        LUA_Done();
        SetDataPath("");
        DeviceFixture::TearDown();
    }
    IBrelTexture* Texture(const std::string& name) {
        D3DRef<IDirect3DTexture9> t;
        // An EXPECT, because the ASSERT macros return without a value and so can't be used in a
        // function that returns one.
        EXPECT_EQ(d3dd->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                      t.ReleaseAndGetAddressOf()),
                  D3D_OK);
        IBrelTexture* node = nullptr;
        TextureManager()->RegisterTexture(name, t.Get(), node);
        return node;
    }
    // The primitive counts of the draws since the log was cleared.
    std::vector<uint32_t> Draws() {
        // A record without draw data counts as 0 instead of being skipped, so the length is still
        // the number of draws. A quad is two triangles: 2000 quads in one batch show as a single
        // 4000.
        std::vector<uint32_t> out;
        for (const CallRecord& r : CallsNamed("DrawIndexedPrimitive"))
            out.push_back(r.draw ? r.draw->primitiveCount : 0);
        return out;
    }
    // The vector is made at its full size at once. Growing it after AddClient would move the
    // sprites and leave the renderer with stale addresses.
    std::vector<TestSprite> Sprites(size_t n) { return std::vector<TestSprite>(n); }
    // The four vertices a renderer writes for one sprite drawn alone; none
    // when its object holds fewer.
    static std::vector<uint8_t> OneQuad(SpritesRendererClass* r, TestSprite& sprite) {
        // Clear drops the sprite of an earlier call, so this one is alone and its quad is the
        // first in the range of the object drawn.
        r->Clear();
        r->AddClient(&sprite);
        r->RenderSelf();
        IVertexBuffer* vb = r->Quads()->Current()->GetVertexBuffer();
        const std::vector<uint8_t> bytes = BytesOf(vb->GetD3DBuffer());
        // GetStart counts vertices, not bytes, hence the multiplication by the vertex size.
        const size_t base = size_t(vb->GetStart()) * kQuadVertexSize;
        // A short buffer gives an empty result instead of a read past its end; callers assert the
        // size before they index into it.
        if (bytes.size() < base + 4 * kQuadVertexSize) return {};
        return {bytes.begin() + base, bytes.begin() + base + 4 * kQuadVertexSize};
    }
    // The depth-sorted renderer, with the camera at the origin looking along +X
    // (a sprite's depth is then its x).
    IRendererOps* DepthSortedLookingAlongX() {
        camera.pos = {0, 0, 0};
        camera.target = {10, 0, 0};
        // Setup has to follow the changes to pos and target. The distance of 10 to the target
        // doesn't matter, since the depth uses the direction at unit length.
        camera.Setup();
        return engine->GetRenderOps()->GetRenderer(nullptr);
    }

    testsupport::ScratchDir dir;
    TestCamera camera;
    TEngineClass* engine = nullptr;
};

} // namespace

// There are 2001 slots, 0 to 2000, one more than a batch draws. Sprites 0 to 1999 get their own
// slot, while sprites 2000 to 2004 all land in slot 2000, where the last one stays. They share a
// texture, so nothing but the limit of 2000 quads shapes the single draw.
TEST_F(SpritesTest, TheLastSlotIsOverwrittenAndABatchDrawsAtMostTwoThousandQuads) {
    SpritesRendererClass* r = SpritesRendererClass::Create(engine, "fx_burst");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Name, "SpritesRenderer_fx_burst");
    EXPECT_TRUE(r->Is(0x80800000u));
    // The priority is drawn at random within a band, so just its bounds can be checked here.
    EXPECT_GE(r->GetPriority(), 3.01f);
    EXPECT_LT(r->GetPriority(), 3.109f);
    EXPECT_EQ(r->Quads()->ObjectCount(), 4u);
    IBrelTexture* tex = Texture("a.avi");
    std::vector<TestSprite> s = Sprites(2005);
    for (size_t i = 0; i < s.size(); ++i) {
        s[i].texture = tex;
        const int32_t slot = r->AddClient(&s[i]);
        // Sprite 1999 gets slot 1999; sprites 2000 and 2004 both get slot 2000. AddClient doesn't
        // refuse when full and reports nothing.
        EXPECT_EQ(slot, i < 2000 ? int32_t(i) : 2000);
    }
    ASSERT_EQ(r->ClientCount(), 2001);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(r->ClientAt(i), &s[size_t(i)]);
    EXPECT_EQ(r->ClientAt(2000), &s[2004]);
    r->RenderSelf();
    EXPECT_EQ(Draws(), (std::vector<uint32_t>{4000}));
    // Restoring the states also ends the frame for the clients: the count drops to 0 and the slots
    // give null, checked at the first slot and on both sides of the batch limit.
    r->RestoreRenderStates();
    EXPECT_EQ(r->ClientCount(), 0);
    for (int i : {0, 1999, 2000})
        EXPECT_EQ(r->ClientAt(i), nullptr) << i;
    // The message after << is evaluated only when the check fails, so Reports()[0] is never read
    // from an empty list.
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

// The clients come as a, b, a, b. Drawn in that order they would need four draws; grouped by
// texture they need two, of two quads or 4 triangles each.
TEST_F(SpritesTest, AlternatingTexturesDrawInTwoBatchesEachWithItsTexture) {
    SpritesRendererClass* r = SpritesRendererClass::Create(engine, "fx_lamp");
    IBrelTexture* a = Texture("a.avi");
    IBrelTexture* b = Texture("b.avi");
    std::vector<TestSprite> s = Sprites(4);
    for (size_t i = 0; i < 4; ++i) {
        s[i].texture = i % 2 ? b : a;
        // The colour's last byte tells which texture a quad belongs to, so the vertex bytes can
        // later be matched to a batch.
        s[i].colour = i % 2 ? 0xFF0000BBu : 0xFF0000AAu;
        r->AddClient(&s[i]);
    }
    r->RenderSelf();
    EXPECT_EQ(Draws(), (std::vector<uint32_t>{4, 4}));
    // Each draw is preceded by its own texture, in reference order.
    std::vector<std::string> textures;
    // Stage 0 textures and draws go into one list in the order of the log, so a texture set too
    // late or for the wrong batch shows up as a wrong neighbour. Other stages are ignored.
    for (const CallRecord& c : CallLog())
        if (c.call == "SetTexture" && c.args.rfind("0, ", 0) == 0)
            textures.push_back(c.args);
        else if (c.call == "DrawIndexedPrimitive")
            textures.push_back("draw");
    // The batches follow the order of the texture nodes' addresses, which is known only at run
    // time, so the expected order is worked out from the pointers.
    IBrelTexture* first = std::min(a, b);
    IBrelTexture* second = std::max(a, b);
    const std::vector<std::string> expected = {"0, " + Id(first->GetD3DTexture()), "draw",
                                               "0, " + Id(second->GetD3DTexture()), "draw"};
    EXPECT_EQ(textures, expected);
    // The last batch's quads are in the object it drew, in its sprites' colour.
    IVertexBuffer* vb = r->Quads()->Current()->GetVertexBuffer();
    const std::vector<uint8_t> bytes = BytesOf(vb->GetD3DBuffer());
    // Two quads of four vertices make 8. The colour lies at byte 12 of a vertex, after the three
    // floats of its position.
    for (size_t v = 0; v < 8; ++v) {
        uint32_t colour = 0;
        std::memcpy(&colour, &bytes[(vb->GetStart() + v) * kQuadVertexSize + 12], 4);
        EXPECT_EQ(colour, second == b ? 0xFF0000BBu : 0xFF0000AAu) << v;
    }

    // The next frame's fewer clients are drawn from themselves alone.
    r->RestoreRenderStates();
    ClearCallLog();
    // Even sprites carry a and odd ones b, so this picks a sprite with the texture of the second
    // batch. A leftover of the first batch would show as an extra draw, a higher count or the
    // wrong texture.
    r->AddClient(&s[second == a ? 0 : 1]);
    r->RenderSelf();
    const std::vector<CallRecord> draws = CallsNamed("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].draw->primitiveCount, 2u);
    EXPECT_EQ(draws[0].draw->state.textures[0], second->GetD3DTexture()->UniqueId());
}

// A size of 5 gives corners at -5 and 5, so the quad is 10 across: the size is the half side. It
// lies in the plane x = 0.
TEST_F(SpritesTest, AQuadSpansTheClientsSizeOnEachSideInItsYZPlane) {
    SpritesRendererClass* r = SpritesRendererClass::Create(engine, "fx_burst");
    TestSprite s;
    s.size = 5;
    s.colour = 0x11223344;
    r->AddClient(&s);
    r->RenderSelf();
    ASSERT_EQ(Draws(), (std::vector<uint32_t>{2}));
    TRenderObject* ro = r->Quads()->Current();
    IVertexBuffer* vb = ro->GetVertexBuffer();
    const std::vector<uint8_t> bytes = BytesOf(vb->GetD3DBuffer());
    const size_t base = size_t(vb->GetStart()) * kQuadVertexSize;
    // Five vertices are needed, not four: the fifth, the first corner of the next quad, is read
    // further down.
    ASSERT_GE(bytes.size(), base + 5 * kQuadVertexSize);
    // Each row is x, y, z, u, v. u grows with z, from 0 at -5 to 1 at 5, and v grows as y falls,
    // from 0 at 5 to 1 at -5.
    const float corners[4][5] = {
        {0, 5, -5, 0, 0}, {0, 5, 5, 1, 0}, {0, -5, 5, 1, 1}, {0, -5, -5, 0, 1}};
    for (int v = 0; v < 4; ++v) {
        float f[3], uv[2];
        uint32_t colour = 0;
        std::memcpy(f, &bytes[base + v * kQuadVertexSize], 12);
        std::memcpy(&colour, &bytes[base + v * kQuadVertexSize + 12], 4);
        std::memcpy(uv, &bytes[base + v * kQuadVertexSize + 16], 8);
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(f[k], corners[v][k]) << v;
        EXPECT_EQ(uv[0], corners[v][3]) << v;
        EXPECT_EQ(uv[1], corners[v][4]) << v;
        EXPECT_EQ(colour, 0x11223344u);
    }
    // The quad after the one drawn keeps the grey it was made with.
    uint32_t grey = 0;
    // Four vertices past the base begins the second quad. Its colour shows that the renderer
    // writes just the quads its clients need.
    std::memcpy(&grey, &bytes[base + 4 * kQuadVertexSize + 12], 4);
    EXPECT_EQ(grey, 0x80808080u);
    ROMaterialClass* call = ro->GetMaterial(0);
    const std::vector<uint8_t> ib = BytesOf(call->GetIB()->GetD3DBuffer());
    // Indices are 16 bits wide and GetStart counts indices, so the byte offset is twice the start.
    const size_t ibase = size_t(call->GetIB()->GetStart()) * 2;
    uint16_t idx[12];
    std::memcpy(idx, &ib[ibase], sizeof idx);
    // Six indices make a quad from two triangles that share the edge between corners 0 and 2. The
    // second quad is the same pattern plus 4, so the indices can stay fixed while just the
    // vertices change.
    EXPECT_EQ(std::vector<uint16_t>(idx, idx + 12),
              (std::vector<uint16_t>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}));
    // Drawn with the identity world transform.
    const std::vector<CallRecord> world = CallsNamed("SetTransform");
    ASSERT_FALSE(world.empty());
    // The logged arguments begin with the number of the transform state, and 256 is D3DTS_WORLD:
    // the last transform set before the check was the world's.
    EXPECT_EQ(world.back().args.substr(0, 3), "256");
}

// The reference is D3DXVec3TransformCoord, which takes the corner with w = 1 and divides the
// result by its w. The quad must match it bit for bit, so a faster way to work out the corners may
// not reorder the sums.
TEST_F(SpritesTest, AQuadsCornersAreTheFloatsATransformOfEachCornerGives) {
    // Turned, scaled and moved; projective (w not 1); with zeros of both
    // signs; sizes that are no power of two.
    D3DXMATRIX turned, scaled, projective, zeros;
    const D3DXVECTOR3 axis{0.3f, -0.8f, 0.52f};
    D3DXMatrixRotationAxis(&turned, &axis, 2.9f);
    turned._41 = 1234.5f, turned._42 = -0.001f, turned._43 = 77.7f;
    D3DXMatrixScaling(&scaled, 3.3f, -0.37f, 1e-3f);
    // With row vectors the left matrix acts first: the quad is scaled and then turned and moved.
    // The other order would scale the move as well.
    D3DXMatrixMultiply(&scaled, &scaled, &turned);
    D3DXMatrixPerspectiveFovLH(&projective, 1.1f, 1.3f, 0.5f, 5000.0f);
    // After this product w is the z of the turned and moved corner. For size 0.3 that is close to
    // 77.7, so a missing division by w would be plain to see.
    D3DXMatrixMultiply(&projective, &turned, &projective);
    D3DXMatrixIdentity(&zeros);
    // A negative zero equals 0 in a comparison but has another sign bit. Added to products that
    // are zero themselves, it can decide the sign of the result.
    zeros._12 = -0.0f, zeros._21 = -0.0f, zeros._31 = -0.0f, zeros._41 = -0.0f;
    const D3DXMATRIX matrices[] = {turned, scaled, projective, zeros};
    const float sizes[] = {0.3f, 7.77f, 1e5f};
    SpritesRendererClass* r = SpritesRendererClass::Create(engine, "fx_burst");
    for (const D3DXMATRIX& m : matrices)
        for (float size : sizes) {
            TestSprite sprite;
            sprite.size = size;
            sprite.matrix = m;
            // A colour whose bits read as a float would be a NaN.
            sprite.colour = 0xFFC0FFEEu;
            const std::vector<uint8_t> quad = OneQuad(r, sprite);
            ASSERT_EQ(quad.size(), 4 * kQuadVertexSize);
            // Doubling and halving a float is exact short of overflow, so h is the size itself for
            // each size in the list.
            const float h = 2 * size / 2;
            const float y[4] = {h, h, -h, -h}, z[4] = {-h, h, h, -h};
            for (int c = 0; c < 4; ++c) {
                const D3DXVECTOR3 corner{0, y[c], z[c]};
                D3DXVECTOR3 want;
                D3DXVec3TransformCoord(&want, &corner, &m);
                // Compared as bytes, since == would take 0 and -0 for the same value and
                // EXPECT_FLOAT_EQ would let the last bits differ.
                EXPECT_EQ(std::memcmp(&quad[c * kQuadVertexSize], &want, 12), 0)
                    << size << " " << c;
                uint32_t colour = 0;
                std::memcpy(&colour, &quad[c * kQuadVertexSize + 12], 4);
                EXPECT_EQ(colour, sprite.colour) << size << " " << c;
            }
        }
}

// With infinities in the matrix or the size, each corner keeps the very bits
// SpriteCorner gives: a row times zero is no zero when the row holds an
// infinity, and no sum may be left out. (The NaNs made on the way are all
// the processor's own; a NaN given in would leave the sign of a sum of two
// NaNs to the compiler's choice of operand order.)
TEST_F(SpritesTest, AQuadsCornersKeepSpriteCornersBitsThroughInfinities) {
    const float inf = std::numeric_limits<float>::infinity();
    D3DXMATRIX infinite, side;
    D3DXMatrixIdentity(&infinite);
    // _11 is weighed by the corner's x, which is 0. Infinity times 0 is a NaN, so the x of each
    // corner becomes NaN; code that left that product out as zero would give a number instead.
    infinite._11 = inf, infinite._22 = -inf, infinite._33 = 2, infinite._43 = 9;
    // Infinities in the row that weighs 0 and in the w column alone.
    D3DXMatrixIdentity(&side);
    // The first row is again weighed by 0 and turns y and z into NaN. _24 makes w differ between
    // corners: w = 0.5 * y + 1, so size 2.25 gives 2.125 for the upper two corners and -0.125 for
    // the lower two.
    side._12 = -inf, side._13 = inf, side._24 = 0.5f, side._42 = 4;
    struct Case {
        D3DXMATRIX m;
        float size;
    };
    // With size -0.0 the corners differ by sign bits alone: h is -0 and minus * h is +0.
    const Case cases[] = {{infinite, 1.5f}, {infinite, inf}, {infinite, -0.0f},
                          {side, 2.25f},    {side, -inf},    {side, 0.0f}};
    SpritesRendererClass* r = SpritesRendererClass::Create(engine, "fx_burst");
    for (const Case& k : cases) {
        TestSprite sprite;
        sprite.size = k.size;
        sprite.matrix = k.m;
        const std::vector<uint8_t> quad = OneQuad(r, sprite);
        ASSERT_EQ(quad.size(), 4 * kQuadVertexSize);
        const float h = 2 * k.size / 2;
        // A product by -1, as the corner's coordinate is, not a negation.
        volatile float one = -1;
        // Reading the factor through a volatile hides its value from the compiler, which could
        // otherwise turn the product into a flip of the sign bit.
        const float minus = one;
        const float y[4] = {h, h, minus * h, minus * h}, z[4] = {minus * h, h, h, minus * h};
        for (int c = 0; c < 4; ++c) {
            const D3DXVECTOR3 want = SpriteCorner(k.m, y[c], z[c]);
            // A NaN is unequal even to itself, so a comparison of bytes is the only one that can
            // pass here.
            EXPECT_EQ(std::memcmp(&quad[c * kQuadVertexSize], &want, 12), 0) << k.size << " " << c;
        }
    }
}

// A refusal shows in two ways: a null or -1 as the answer, and one report. The nine reports are
// compared as a whole list, so the order of the calls here must match the order of the expected
// texts.
TEST_F(SpritesTest, RefusedConstructionCopiesAndClients) {
    TBaseRenderUnit* plain = TBaseRenderUnit::New<TBaseRenderUnit>(engine);
    plain->Name = "plain";
    engine->AddChild(plain);
    EXPECT_EQ(SpritesRendererClass::Create(plain, "fx_burst"), nullptr);
    IRendererOps* none = nullptr;
    // The constructor takes the addresses of four renderer pointers, not the renderers, so one
    // empty pointer can fill all four places.
    EXPECT_EQ(SpritesRendererDRClass::Create(plain, &none, &none, &none, &none), nullptr);
    // Creation through the class object reports that another constructor is needed, but it still
    // yields an object. That object is not added to the engine here, so the test releases it at
    // the end.
    TBaseRenderUnit* viaPlain =
        TBaseRenderUnit::Create(SpritesRendererClass::StaticClass(), engine);
    SpritesRendererClass* r = SpritesRendererClass::Create(engine, "fx_burst");
    EXPECT_EQ(r->CreateCopy(r->ClassType(), engine), nullptr);
    EXPECT_EQ(r->AddClient(nullptr), -1);
    SpritesRendererDRClass* dr = SpritesRendererDRClass::Create(engine, &none, &none, &none, &none);
    EXPECT_EQ(dr->CreateCopy(dr->ClassType(), engine), nullptr);
    dr->AddClient(nullptr);
    QuadsRendererClass* q = new QuadsRendererClass("fx_burst", 2000);
    // Without a device no buffers are made, which is the first report. BeginBatch then finds no
    // render object and gives the second one instead of going on.
    q->CreateBuffers(nullptr);
    q->BeginBatch();
    q->Free();
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "SpritesRendererClass.Init: _PParent.ClassType<>TEngineClass [mhl]",
                             "SpritesRendererDRClass.Init: _PParent.ClassType<>TEngineClass [mhl]",
                             "SpritesRendererClass.Init: use other constructor [mhl]",
                             "SpritesRendererClass.CreateCopy: forbidden [mhl]",
                             "SpritesRendererClass.AddClient: _client = nil [mhl]",
                             "SpritesRendererDRClass.CreateCopy: forbidden [mhl]",
                             "SpritesRendererDRClass.AddClient: _client = nil [mhl]",
                             "QuadsRendererClass.CreateBuffers: d3dd = nil [mhl]",
                             "QuadsRendererClass.CheckRO: ro = nil, CreateBufferFirst [mhl]"}));
    viaPlain->Release();
}

TEST_F(SpritesTest, RenderersAreDrawnAfterOrdinaryUnitsWithASeedablePriority) {
    // Seeding the generator with the same number before each creation makes both renderers draw
    // the same random priority, although their names differ.
    MathRandom().seed(7);
    SpritesRendererClass* a = SpritesRendererClass::Create(engine, "fx_burst");
    MathRandom().seed(7);
    SpritesRendererClass* b = SpritesRendererClass::Create(engine, "fx_lamp");
    EXPECT_EQ(a->GetPriority(), b->GetPriority());
    TBaseRenderUnit* unit = TBaseRenderUnit::New<TBaseRenderUnit>(engine);
    engine->AddChild(unit);
    engine->SortChildsByPriority();
    // Both renderers share the highest priority, so after the sort they take the last two places
    // and the plain unit has to stand before index ChildCount - 2.
    EXPECT_EQ(engine->ChildAt(engine->ChildCount() - 1)->GetPriority(), a->GetPriority());
    for (int i = 0; i < engine->ChildCount(); ++i)
        if (engine->ChildAt(i) == unit) {
            EXPECT_LT(i, engine->ChildCount() - 2);
        }
}

// From far to near the modes are 3, 3, 5, 3, which makes the runs 2, 1 and 1 sprites long and the
// draws 4, 2 and 2 triangles. The nearest sprite can't join the first run although its mode is the
// same, because the sprite of mode 5 has to be drawn between them.
TEST_F(SpritesTest, TheDepthSortedRendererHandsRunsFarToNearToTheirRenderers) {
    RenderOpsClass* ops = engine->GetRenderOps();
    IRendererOps* dr = DepthSortedLookingAlongX();
    ASSERT_TRUE(dr);
    // Blend modes 3, 3, 5, 3 from far to near, registered in another order.
    std::vector<TestSprite> s = Sprites(4);
    const int modes[4] = {3, 3, 5, 3};
    const float depth[4] = {40, 30, 20, 10};
    const int order[4] = {2, 0, 3, 1};
    for (int i = 0; i < 4; ++i) {
        s[size_t(i)].blend = modes[i];
        // y and z are set as well, to show that they don't count. The first sprite's true distance
        // is about 40.11, but its depth is 40.
        s[size_t(i)].position = {depth[i], float(i), 3};
    }
    for (int i : order)
        dr->AddClient(&s[size_t(i)]);
    EXPECT_FLOAT_EQ(s[0].sort, 40); // the distance along the view line only
    // A client registered with a renderer directly is dropped when the run begins there.
    TestSprite direct;
    // Had this client stayed, it would have added two triangles to one of the draws.
    ops->SmokeBlendRenderer->AddClient(&direct);
    dr->RenderClients();
    EXPECT_EQ(Draws(), (std::vector<uint32_t>{4, 2, 2}));
    // The renderers hold nothing once the runs are drawn, so a later frame can't draw these
    // sprites again.
    for (IRendererOps* r :
         {ops->BurstRenderer, ops->SmokeAlphaRenderer, ops->SmokeBlendRenderer, ops->LampRenderer})
        EXPECT_EQ(static_cast<SpritesRendererClass*>(r->GetObject())->ClientCount(), 0);

    ClearCallLog();
    TestSprite one;
    one.blend = 7; // the default renderer
    // Without this the four sprites above could be drawn along with the new one.
    dr->Clear();
    dr->AddClient(&one);
    dr->RenderClients();
    EXPECT_EQ(Draws(), (std::vector<uint32_t>{2}));
}

// The sort takes each client's depth as it was taken when the client came,
// and a client that overwrites the last slot brings its own: the last client
// of a full renderer, nearest of all, is drawn first, farthest, when a client
// at the back takes its slot.
TEST_F(SpritesTest, TheDepthSortedRendererSortsByTheDepthEachSlotsClientBrought) {
    IRendererOps* dr = DepthSortedLookingAlongX();
    ASSERT_TRUE(dr);
    std::vector<TestSprite> s = Sprites(size_t(SpritesRendererDRClass::kSlots) + 2);
    const int32_t last = SpritesRendererDRClass::kSlots - 1;
    // Fills all slots but the last with sprites at depth 100. Their y varies, which leaves the
    // depth as it is, so they form one run of one mode.
    for (int32_t i = 0; i < last; ++i) {
        s[size_t(i)].blend = 3;
        s[size_t(i)].position = {100, float(i % 7), 0};
        ASSERT_EQ(dr->AddClient(&s[size_t(i)]), i);
    }
    TestSprite& near = s[size_t(last)];
    TestSprite& far = s[size_t(last) + 1];
    near.blend = far.blend = 5;
    near.position = {1, 0, 0};
    far.position = {200, 0, 0};
    EXPECT_EQ(dr->AddClient(&near), last);
    // The renderer is full, so this client takes the slot that near had. With near's depth of 1
    // left in the slot, far would be drawn last and the draws would come out as 4000, 2.
    EXPECT_EQ(dr->AddClient(&far), last);
    dr->RenderClients();
    // The far client's run, then the others' (a batch draws two thousand at most).
    EXPECT_EQ(Draws(), (std::vector<uint32_t>{2, 4000}));

    ClearCallLog();
    dr->Clear();
    for (int32_t i = 0; i < last; ++i)
        dr->AddClient(&s[size_t(i)]);
    dr->AddClient(&far);
    // The same check the other way round: near now replaces far in the last slot and has to be
    // drawn last, with its own depth of 1.
    dr->AddClient(&near);
    dr->RenderClients();
    EXPECT_EQ(Draws(), (std::vector<uint32_t>{4000, 2}));
    EXPECT_TRUE(Reports().empty());
}

// Each client's depth is taken along the camera's view line as it stands when
// the client comes, however the camera turned or moved since the last one.
TEST_F(SpritesTest, ADepthFollowsTheCameraAsItTurnsAndMovesBetweenClients) {
    IRendererOps* dr = engine->GetRenderOps()->GetRenderer(nullptr);
    ASSERT_TRUE(dr);
    // The steps turn the camera in place, turn it back, move it while it keeps its direction, and
    // then turn it where it stands. A depth worked out from a remembered direction or position
    // would fail on at least one of them.
    struct Step {
        D3DXVECTOR3 pos, target;
    } steps[] = {{{0, 0, 0}, {10, 0, 0}}, {{0, 0, 0}, {0, 10, 0}}, {{0, 0, 0}, {3, 4, -1}},
                 {{0, 0, 0}, {10, 0, 0}}, {{5, 1, 0}, {15, 1, 0}}, {{5, 1, 0}, {5, 1, -7}}};
    std::vector<TestSprite> s = Sprites(int(std::size(steps)));
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        camera.pos = steps[i].pos;
        camera.target = steps[i].target;
        camera.Setup();
        s[i].position = {6, 8, 2};
        dr->AddClient(&s[i]);
        D3DXVECTOR3 dir = steps[i].target - steps[i].pos;
        D3DXVec3Normalize(&dir, &dir);
        const D3DXVECTOR3 offset = s[i].position - steps[i].pos;
        // For the sprite at (6, 8, 2) the first step gives 6 and the second 8. In the last one the
        // camera looks along -Z, so the product is -2 and the depth 2: the sign is dropped.
        EXPECT_FLOAT_EQ(s[i].sort, std::fabs(VecDot(offset, dir)));
    }
    // The sprites live in this test's vector, so the renderer has to let go of their addresses
    // before the vector is destroyed.
    dr->Clear();
}

// The first GetRenderer makes all five units at once, the four plain renderers and the
// depth-sorted one. Later calls give the same depth-sorted renderer whatever the sprite.
TEST_F(SpritesTest, TheRenderOperationsMakeTheirRenderersOnceInOrder) {
    RenderOpsClass* ops = engine->GetRenderOps();
    const int before = engine->ChildCount();
    TestSprite a, b;
    IRendererOps* first = ops->GetRenderer(&a);
    EXPECT_EQ(ops->GetRenderer(&b), first);
    EXPECT_EQ(first, ops->DRRenderer);
    ASSERT_EQ(engine->ChildCount(), before + 5);
    auto name = [](IRendererOps* r) { return static_cast<TBaseRenderUnit*>(r->GetObject())->Name; };
    EXPECT_EQ(name(ops->BurstRenderer), "SpritesRenderer_fx_burst");
    EXPECT_EQ(name(ops->SmokeAlphaRenderer), "SpritesRenderer_fx_smoke_alpha");
    EXPECT_EQ(name(ops->SmokeBlendRenderer), "SpritesRenderer_fx_smoke_blend");
    EXPECT_EQ(name(ops->LampRenderer), "SpritesRenderer_fx_lamp");
    EXPECT_EQ(name(ops->DRRenderer), "SpritesRendererDR");
    const float alpha =
        static_cast<TBaseRenderUnit*>(ops->SmokeAlphaRenderer->GetObject())->GetPriority();
    EXPECT_GE(alpha, 3.1f);
    EXPECT_LT(alpha, 3.199f);
    // The copy is an empty set.
    void* p = nullptr;
    ASSERT_EQ(ops->QueryInterface(IID_ICreateCopy, &p), S_OK);
    TBaseRenderUnit* other = TBaseRenderUnit::New<TBaseRenderUnit>(engine);
    engine->AddChild(other);
    // A void pointer carries no type, so it is first cast back to the very interface that was
    // asked for; GetObject then leads to the object behind the copy.
    auto* copy =
        static_cast<RenderOpsClass*>(static_cast<ICreateCopy*>(p)->CreateCopy(other)->GetObject());
    EXPECT_EQ(copy->DRRenderer, nullptr);
    EXPECT_EQ(copy->BurstRenderer, nullptr);
    // The frame draws what the sprites registered and clears every renderer.
    a.texture = b.texture = Texture("a.avi");
    first->AddClient(&a);
    // This sprite goes straight to the lamp renderer, while the other passes through the
    // depth-sorted one. Each ends up as a draw of its own of one quad.
    ops->LampRenderer->AddClient(&b);
    engine->RenderLists();
    EXPECT_EQ(Draws(), (std::vector<uint32_t>{2, 2}));
    EXPECT_EQ(static_cast<SpritesRendererDRClass*>(first->GetObject())->ClientCount(), 0);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(SpritesTest, ARendererThatGoesAwayIsForgotten) {
    RenderOpsClass* ops = engine->GetRenderOps();
    ops->GetRenderer(nullptr);
    auto* lamp = static_cast<TBaseRenderUnit*>(ops->LampRenderer->GetObject());
    // Removal takes three steps: Kill marks the unit, the clean-up takes it off the engine's list,
    // and the destroy queue ends it. After that the set's pointer is null, so nobody can reach the
    // dead renderer through it.
    lamp->Kill();
    engine->CleanAndRemoveZeroElementsFromChildsBRUList();
    DestroyManager().Process();
    EXPECT_EQ(ops->LampRenderer, nullptr);
    // A lamp sprite is no longer handed anywhere; the others still draw.
    TestSprite s, t;
    s.blend = 5;
    ops->DRRenderer->AddClient(&s);
    ops->DRRenderer->AddClient(&t);
    ClearCallLog();
    // The reset drops the two clients added above. Had they stayed, t would be drawn twice and the
    // draw would count 4 triangles instead of 2.
    ops->ResetRenderers();
    ops->DRRenderer->AddClient(&s);
    ops->DRRenderer->AddClient(&t);
    ops->DRRenderer->RenderClients();
    EXPECT_EQ(Draws(), (std::vector<uint32_t>{2}));
    EXPECT_TRUE(Reports().empty());
}

// Step takes the fraction from the life left before it subtracts its time. With a life of 1 and
// steps of 0.5 the fractions are 1, 0.5 and 0. The size is (start + (end - start) * (1 -
// fraction)) * scale: 2 * 0.5 = 1, 3 * 0.5 = 1.5, 4 * 0.5 = 2.
TEST(KineticParticle, SizeFollowsTheLifeAndTheFractionLagsOneStep) {
    KineticParticleClass p;
    p.SetLife(1.0f);
    p.StartSize = 2, p.EndSize = 4, p.SizeScale = 0.5f;
    p.Step(0.5f);
    p.UpdateSize();
    EXPECT_FLOAT_EQ(p.LifeFraction, 1.0f);
    EXPECT_FLOAT_EQ(p.Size, 1.0f);
    p.Step(0.5f);
    p.UpdateSize();
    EXPECT_FLOAT_EQ(p.LifeFraction, 0.5f);
    EXPECT_FLOAT_EQ(p.Size, 1.5f);
    EXPECT_FLOAT_EQ(p.LifeLeft, 0.0f); // used up, the fraction still from before
    p.Step(0.5f);
    p.UpdateSize();
    EXPECT_FLOAT_EQ(p.LifeFraction, 0.0f);
    EXPECT_FLOAT_EQ(p.Size, 2.0f);

    KineticParticleClass q;
    q.SetLife(1.0f);
    // When both sizes are equal the scale is left out: the result is 2, not 1.
    q.StartSize = q.EndSize = 2, q.SizeScale = 0.5f;
    q.Step(0.25f);
    q.UpdateSize();
    EXPECT_FLOAT_EQ(q.Size, 2.0f);

    // No total life: fraction 0, no division by zero.
    KineticParticleClass z;
    z.Step(0.1f);
    EXPECT_EQ(z.LifeFraction, 0.0f);
}

TEST(KineticParticle, ColoursFadeOrBlendAndTheParticleMoves) {
    KineticParticleClass p; // start = end: 0x80FFFFFF
    // Equal start and end colours choose the fade, which darkens the current colour; different
    // ones choose the blend.
    p.EndColour = p.StartColour;
    // With a life of 2 and steps of 0.5 the fractions are 1 and then 1.5 / 2 = 0.75.
    p.SetLife(2.0f);
    p.Step(0.5f);
    p.UpdateColour();
    // 255 * 128/255 * 1 = 128, alpha 0xFF.
    EXPECT_EQ(p.CurrentColour, 0xFF808080u);
    p.Step(0.5f);
    p.UpdateColour();
    // Compounds: 128 * (128/255) * 0.75 = 48.19 -> 48.
    EXPECT_EQ(p.CurrentColour, 0xFF303030u);

    KineticParticleClass b;
    b.StartColour = 0xFF000000, b.EndColour = 0x00FF8000;
    b.SetLife(1.0f);
    b.Step(0.5f); // fraction 1: the start colour
    b.UpdateColour();
    EXPECT_EQ(b.CurrentColour, 0xFF000000u);
    b.Step(0.5f); // fraction 0.5: halfway
    b.UpdateColour();
    // Halfway, alpha and red are 127.5, cut to 7F, and green is half of 0x80, which is 40.
    // Fractions are cut off, not rounded.
    EXPECT_EQ(b.CurrentColour, 0x7F7F4000u);

    b.Velocity = {2, 0, -4};
    // The move covers the time of the last step, 0.5: x gains 2 * 0.5 = 1 and z gains -4 * 0.5 =
    // -2.
    b.Move();
    EXPECT_FLOAT_EQ(b.Position.x, 1.0f);
    EXPECT_FLOAT_EQ(b.Position.z, -2.0f);
    // A clone keeps colour and place but starts with no fraction and no step time. The caller owns
    // it.
    KineticParticleClass* c = b.Clone();
    EXPECT_EQ(c->LifeFraction, 0.0f);
    EXPECT_EQ(c->StepTime, 0.0f);
    EXPECT_EQ(c->CurrentColour, b.CurrentColour);
    EXPECT_FLOAT_EQ(c->Position.x, 1.0f);
    delete c;
}

// A blend keeps its channels for the colours it was worked out from: a start
// or end colour changed between steps, or in a copy, blends the new colours
// as a particle that never blended before does. A particle that never
// blended has worked out no colours, not those of a blend from 0 to 0.
TEST(KineticParticle, ABlendTakesColoursChangedSinceTheLastStep) {
    // The reference is a new particle with no earlier blend to remember. Its fraction is set by
    // hand, without a Step.
    auto blended = [](uint32_t start, uint32_t end, float fraction) {
        KineticParticleClass fresh;
        fresh.StartColour = start, fresh.EndColour = end;
        fresh.LifeFraction = fraction;
        fresh.UpdateColour();
        return fresh.CurrentColour;
    };
    EXPECT_EQ(blended(0x00000000, 0xFF000000, 0.5f), 0x7F000000u);
    EXPECT_EQ(blended(0x00FF0000, 0x00000000, 1.0f), 0x00FF0000u);
    KineticParticleClass b;
    b.StartColour = 0xFF000000, b.EndColour = 0x00FF8000;
    b.SetLife(1.0f);
    b.Step(0.5f);
    b.UpdateColour();
    b.Step(0.25f); // fraction 0.5
    b.EndColour = 0x80204060;
    b.UpdateColour();
    EXPECT_EQ(b.CurrentColour, blended(0xFF000000, 0x80204060, 0.5f));
    // Halfway between FF and 80 is 191.5, cut to BF; the other channels start from 0 and are
    // halved, 20 40 60 to 10 20 30.
    EXPECT_EQ(b.CurrentColour, 0xBF102030u);
    b.StartColour = 0x10F0F0F0;
    // No Step comes before this call, so the fraction is still 0.5 and just the start colour has
    // changed.
    b.UpdateColour();
    EXPECT_EQ(b.CurrentColour, blended(0x10F0F0F0, 0x80204060, 0.5f));
    // The copy takes over whatever b had worked out for its own colours, so the changed start
    // colour must make it work them out anew.
    KineticParticleClass copy = b;
    copy.StartColour = 0x00000000;
    copy.UpdateColour();
    EXPECT_EQ(copy.CurrentColour, blended(0x00000000, 0x80204060, 0.5f));
}

// The blend works out its four channels together: each must be the channel
// worked out alone, (from + step * (1 - fraction)) * 255 held to 0..255 and
// cut, over colours and fractions inside and outside 0..1.
TEST(KineticParticle, ABlendsChannelsAreEachTheChannelWorkedOutAlone) {
    auto alone = [](uint32_t start, uint32_t end, float fraction) {
        uint32_t out = 0;
        for (int k = 0; k < 4; ++k) {
            const float a = float((start >> (8 * k)) & 0xFF) / 255.0f;
            const float b = float((end >> (8 * k)) & 0xFF) / 255.0f;
            const float c = (a + (b - a) * (1.0f - fraction)) * 255.0f;
            // Held to the range before the cast, because turning a negative float into an unsigned
            // integer is undefined. From 0 to 255, a fraction of -0.5 gives 382.5, held to 255,
            // and 1.5 gives -127.5, held to 0.
            out |= (uint32_t(c < 0 ? 0 : c > 255 ? 255 : c) & 0xFF) << (8 * k);
        }
        return out;
    };
    const uint32_t colours[] = {0x00000000, 0xFFFFFFFF, 0x80FFFFFF, 0x01FE7F80,
                                0x12345678, 0xFF00FF00, 0x7F80817E};
    const float fractions[] = {0.0f,   1.0f,   0.5f,  0.25f, 1.0f / 3,
                               0.999f, 0.001f, -0.5f, 1.5f,  -3.0f};
    for (uint32_t start : colours)
        for (uint32_t end : colours) {
            if (start == end) continue; // the fading branch
            for (float f : fractions) {
                KineticParticleClass p;
                p.StartColour = start, p.EndColour = end;
                // Set directly, since this is the simple way to reach fractions below 0 and above
                // 1.
                p.LifeFraction = f;
                p.UpdateColour();
                EXPECT_EQ(p.CurrentColour, alone(start, end, f))
                    << std::hex << start << " " << end << " " << f;
            }
        }
}

// ---- Animated objects ----------------------------------------------------------------

namespace {

// An environment with black ambient light, no suns and one directional light, so exactly one light
// can come from it. The three colour channels differ, so a mix-up between them would show.
class LitEnvironment : public IRenderEnvironment {
public:
    bool HasEnvironmentUnit() override { return true; }
    bool GetAmbient(uint32_t& c) override {
        c = 0;
        return true;
    }
    void GetSuns(std::vector<RenderSunLight>& out) override { out.clear(); }
    bool GetLight(D3DXVECTOR3& direction, D3DCOLORVALUE& colour) override {
        direction = {0, 0, -1};
        colour = {0.5f, 0.25f, 1, 1};
        return true;
    }
};

// Stands in for a lamp's glow and remembers only the size it is given. The -1 at the start means
// that no size was set.
class GlowSize : public TBaseRenderUnit, public ILampGlow {
    ZORV_ENGINE_CLASS(GlowSize)
public:
    void SetSize(float s) override { size = s; }
    void SetCurrentColor(uint32_t) override {}
    void SetTextureRef(IBrelTexture*) override {}
    void SetLifetime(float) override {}
    float size = -1;
};
ZORV_DEFINE_CLASS(GlowSize, TBaseRenderUnit)

} // namespace

class AnimatedObjTest : public SpritesTest {
protected:
    AnimatedObjClass* Make() {
        auto* a = TBaseRenderUnit::New<AnimatedObjClass>(engine);
        engine->AddChild(a);
        return a;
    }
    // The sample model with its hull object, animated by its file-level
    // track of 2 keys over frames 0 to 100.
    // Its light is left out: a lamp would want the glow template.
    void FillModel() {
        cmtest::FillEveryChunkModel(model);
        model.lights.clear();
    }
    // Loaded objects keep the model's address in CMTree. As a member it outlives them: the
    // fixture's members are destroyed only after TearDown has freed the engine.
    CMTreeClass model;
};

TEST_F(AnimatedObjTest, ANonLoopingAnimationEndsAtOneSecondAndKillsItsUnit) {
    AnimatedObjClass* a = Make();
    EXPECT_EQ(a->Name, "AnimatedObj");
    EXPECT_TRUE(a->Is(0x8000));
    a->Duration = 3;
    a->SetAnimFlags(anim::KILL);
    a->Play(0);
    // Tick takes milliseconds and Time is in seconds.
    a->Tick(2000);
    EXPECT_FLOAT_EQ(a->Time, 2.0f);
    EXPECT_FLOAT_EQ(a->GetPhase(), 2.0f / 3);
    EXPECT_FALSE(a->Is(bru::KILLED));
    // This brings the clock to the duration of 3. A clock that doesn't loop is then set to 1
    // second, not left at the end, so the phase falls back to 1/3. KILL marks the unit and PLAYING
    // is cleared.
    a->Tick(1000);
    EXPECT_FLOAT_EQ(a->Time, 1.0f);
    EXPECT_FLOAT_EQ(a->GetPhase(), 1.0f / 3);
    EXPECT_TRUE(a->Is(bru::KILLED));
    EXPECT_FALSE(a->IsAnimFlag(anim::PLAYING));
    // Stopped: the clock stays.
    a->Tick(5000);
    EXPECT_FLOAT_EQ(a->Time, 1.0f);

    AnimatedObjClass* loop = Make();
    loop->Duration = 3;
    loop->SetAnimFlags(anim::LOOP | anim::KILL);
    loop->Play(2.5f);
    // 2.5 + 0.6 passes the end at 3. The clock starts again at exactly 0; the 0.1 left over is
    // dropped. With LOOP set, KILL has no effect.
    loop->Tick(600);
    EXPECT_EQ(loop->Time, 0.0f);
    EXPECT_TRUE(loop->IsAnimFlag(anim::PLAYING));
    EXPECT_FALSE(loop->Is(bru::KILLED));

    // No duration: phase 0, no division by zero.
    AnimatedObjClass* empty = Make();
    empty->Play(0.5f);
    empty->Tick(10);
    EXPECT_EQ(empty->GetPhase(), 0.0f);
}

TEST_F(AnimatedObjTest, ThePauseHoldsTheClockAndTheKeyRoundsHalfToEven) {
    FillModel();
    AnimatedObjClass* a = Make();
    a->LoadFrom(&model, &model, "hull", 0);
    // 100 frames at 30 per second make the duration in seconds.
    EXPECT_FLOAT_EQ(a->Duration, 100.0f / 30);
    // Four keys: phase × 3; 0.5 rounds to 0, 1.5 to 2.
    model.animationTracks.front().keyCount = 4;
    bool paused = true;
    // The source is a global that holds a reference to a local variable, so it has to be emptied
    // before the test returns.
    RenderPauseSource() = [&] { return paused; };
    a->Play(0.5f / 3 * a->Duration);
    // A whole second passes, but under the pause the time stays. The phase and the key are still
    // worked out from it, which is how the key can be checked here.
    a->Tick(1000);
    EXPECT_TRUE(a->IsAnimFlag(anim::PAUSED));
    EXPECT_FLOAT_EQ(a->Time, 0.5f / 3 * a->Duration);
    EXPECT_NEAR(a->GetPhase(), 0.5f / 3, 1e-6);
    EXPECT_EQ(a->CurrentKey, 0);
    paused = false;
    a->Time = 1.5f / 3 * a->Duration;
    // A tick of 0 ends the pause and works out the key anew without moving the clock. Rounding
    // halves up would have given key 1 in the first case, and cutting would give 1 in this one.
    a->Tick(0);
    EXPECT_FALSE(a->IsAnimFlag(anim::PAUSED));
    EXPECT_EQ(a->CurrentKey, 2);
    RenderPauseSource() = nullptr;
}

TEST_F(AnimatedObjTest, LoadingShowsTheObjectAndItsTrackAndCopiesKeepTheClock) {
    FillModel();
    AnimatedObjClass* a = Make();
    a->LoadFrom(&model, &model, "hull", 0);
    ASSERT_EQ(a->ROCount(), 1);
    EXPECT_EQ(a->LocalMatrix, model.geomObjects[0].matrix);
    EXPECT_NE(a->KeyAnimation, nullptr);
    EXPECT_EQ(a->CMTree, &model);
    a->Play(1);
    // Works out the phase for the time set by Play, so the copy has more than a zero phase to take
    // over.
    a->Tick(0);
    TBaseRenderUnit* copy = a->CreateCopy(a->ClassType(), engine);
    auto* c = dynamic_cast<AnimatedObjClass*>(copy);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Time, 1.0f);
    EXPECT_EQ(c->Duration, a->Duration);
    EXPECT_EQ(c->GetPhase(), a->GetPhase());
    EXPECT_TRUE(c->IsAnimFlag(anim::PLAYING));
    engine->AddChild(copy);

    a->LoadFrom(&model, &model, "nothing", 0);
    // Taken away only now, after the loads that need it, so that the next load runs into the
    // missing animation root.
    model.animationRoot.reset();
    Make()->LoadFrom(&model, &model, "turret", 0);
    // This object has loaded nothing, so asking for its material and its render object ends in the
    // last two reports.
    AnimatedObjClass* bare = Make();
    D3DMATERIAL9 *w = nullptr, *d = nullptr;
    bare->GetROMaterialPointer(w, d);
    bare->GetRenderObject();
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "not cmtree.GetGeomobject(_GOName,pgeomobj): nothing [mhl]",
                             "CMAData.PAnimationRoot=nil [mhl]",
                             "AnimatedObjClass.GetROMaterialPointer: ROList=nil [mhl]",
                             "AnimatedObjClass.GetROMaterialPointer: ROList.Count=0 [mhl]"}));
}

TEST_F(AnimatedObjTest, TheAnimationFileBesideTheModelIsTakenWhenItExists) {
    platform::ForceDirectories(dir.Path() + "models");
    testsupport::WriteFile(dir.Path() + "models/ship.cm", cmtest::EveryChunkModel());
    // Load finds the model through the Lua table mesh: the name gives the entry, whose path is the
    // folder. LuaQuote keeps backslashes in the path from being read as escapes.
    LuaMachine()->RunCommand("mesh = { ship = { path = " + LuaQuote(dir.Path() + "models") +
                             " } }");
    AnimatedObjClass* a = Make();
    a->Load("ship", "hull", 0);
    CMTreeClass* ship = CMTreeManager().GetCMTree(dir.Path() + "models/ship.cm");
    EXPECT_EQ(a->CMTree, ship);
    EXPECT_EQ(a->ROCount(), 1);
    // Written only after the first load, so a shows the case without an animation file and b the
    // case with one. Both hold the same bytes, so the tree's address is what tells them apart.
    testsupport::WriteFile(dir.Path() + "models/ship.cma", cmtest::EveryChunkModel());
    AnimatedObjClass* b = Make();
    b->Load("ship", "hull", 0);
    EXPECT_EQ(b->CMTree, CMTreeManager().GetCMTree(dir.Path() + "models/ship.cma"));
    EXPECT_NE(b->CMTree, ship);
    EXPECT_FLOAT_EQ(b->Duration, 100.0f / 30);
    // TearDown doesn't touch the tree manager, so the test releases both trees itself, under the
    // paths it got them by.
    CMTreeManager().ReleaseCMTree(dir.Path() + "models/ship.cm");
    CMTreeManager().ReleaseCMTree(dir.Path() + "models/ship.cma");
}

TEST_F(AnimatedObjTest, TheFadeDrawsTheObjectInWhiteTimesTheFactor) {
    AnimatedObjClass* a = Make();
    a->AddRO(TRenderObject::CreateWithFormat(D3DPOOL_MANAGED, 0, 0, RO_BUILDSINGLEQUAD, 1, 0));
    a->SaveRoMaterial();
    for (float x : {0.0f, 1.0f}) {
        a->SetMaterialFade(x);
        // The object's own material keeps its alpha of 1 even at fade 0. The factor shows up in
        // the material the device gets for the draw, in all four channels of each colour.
        EXPECT_EQ(a->Material.Diffuse.a, 1.0f);
        ClearCallLog();
        a->RenderSelf();
        ASSERT_EQ(CallsNamed("DrawPrimitive").size(), 1u);
        const D3DMATERIAL9& m = State().material;
        for (const D3DCOLORVALUE& c : {m.Diffuse, m.Ambient, m.Specular, m.Emissive}) {
            EXPECT_EQ(c.r, x);
            EXPECT_EQ(c.g, x);
            EXPECT_EQ(c.b, x);
            EXPECT_EQ(c.a, x);
        }
    }
}

TEST_F(AnimatedObjTest, LightsAreTheEnvironmentsAndEveryLampChildEvenWithoutRange) {
    LitEnvironment env;
    RenderEnvironment() = &env;
    AnimatedObjClass* a = Make();
    auto* lamp = TBaseRenderUnit::New<TLampClass>(a);
    a->AddChild(lamp);
    lamp->SetColor(0x00FF8000);
    lamp->Intensity = 0.5f;
    lamp->SetWorldPosition({1, 2, 3});
    auto* glow = TBaseRenderUnit::New<GlowSize>(lamp);
    lamp->AddChild(glow);
    lamp->Glow = glow;
    TLightManager& lights = engine->GetViewports()->GetLightManager();
    a->ApplyLights(0x2 | 0x4);
    // Emptied right after use and before the first ASSERT, which could leave the test early with
    // the global still pointing at the local env.
    RenderEnvironment() = nullptr;
    ASSERT_EQ(lights.LightsInUse(), 2);
    // The environment's light takes the first place and the lamp the second, so the checks below
    // go by index.
    EXPECT_EQ(lights.Tag(0), 18);
    EXPECT_EQ(lights.Light(0).Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(lights.Light(0).Direction.z, -1.0f);
    EXPECT_EQ(lights.Light(0).Diffuse.g, 0.25f);
    EXPECT_EQ(lights.Tag(1), 6);
    EXPECT_EQ(lights.Light(1).Type, D3DLIGHT_POINT);
    EXPECT_FLOAT_EQ(lights.Light(1).Diffuse.r, 0.5f);
    // Green is 0x80 of 255 times the intensity of 0.5, about 0.251.
    EXPECT_NEAR(lights.Light(1).Diffuse.g, 0.5f * 128 / 255, 1e-6);
    // No range was set on the lamp. A constant attenuation of 1 keeps the divisor of Direct3D's
    // falloff from being 0.
    EXPECT_EQ(lights.Light(1).Attenuation0, 1.0f);
    EXPECT_EQ(lights.Light(1).Position.z, 3.0f);
    // Not the initial -1, so the lamp has passed a size on to its glow.
    EXPECT_FLOAT_EQ(glow->size, 0.01f);
}
