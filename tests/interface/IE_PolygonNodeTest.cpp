// Polygons and pictures as the headless device draws them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "NodeFixture.h"
#include "core/Paths.h"
#include "interface/IE_LabelNode.h"
#include "interface/IE_PolygonNode.h"
#include "platform/d3d9/D3D9Headless.h"
#include "platform/win/Files.h"
#include "platform/win/Window.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Material.h"
#include "render/RE_RenderObject.h"
#include "render/RE_TextureManager.h"
#include "render/RE_VertexFormats.h"
#include "render/RE_Viewport.h"
#include "support/HeadlessDevice.h"
#include "support/TestImages.h"

namespace {

// A headless device of 1024 x 768 with a data folder holding the picture
// "Textures/pic.bmp"; the interface scale is set per case.
class DrawTest : public NodeTest {
protected:
    // The base SetUp runs first, then the headless state is reset before a device is made on it.
    // The bitmap is 4 x 4, a size no picture case asks for, so the picture sizes checked below
    // come from IMAGEWIDTH and IMAGEHEIGHT and not from the file.
    void SetUp() override {
        NodeTest::SetUp();
        platform::d3d9::ResetHeadless();
        d3dd = testsupport::MakeHeadlessDevice(window, d3d, 1024, 768);
        // A fatal failure in SetUp makes googletest skip the test body, so no case goes on to draw
        // on a null device. TearDown still runs after it.
        ASSERT_TRUE(d3dd);
        ResetDeviceStateCache();
        ClearTextureCache();
        const std::string data = dir.Path() + "data/";
        platform::ForceDirectories(data + "Textures");
        SetDataPath(data);
        testsupport::WriteFile(data + "Textures/pic.bmp",
                               testsupport::MakeBmp(4, 4, std::vector<uint32_t>(16, 0xFF808080)));
        // Last, so that a case which reads the call log does not find the calls made while the
        // device was set up.
        platform::d3d9::ClearCallLog();
    }
    // The order follows who holds what. The nodes go first, with the destroy queue processed,
    // while the device still exists; then the texture and buffer managers, then the device, and
    // last the IDirect3D9 object it was made from. Letting go of the device earlier would leave
    // the nodes and managers to release their resources after it.
    void TearDown() override {
        desk->Release();
        desk = nullptr;
        DestroyManager().Process();
        ResetTextureManagerForTests();
        ClearTextureCache();
        ResetBuffersManagerForTests();
        d3dd = nullptr;
        d3d = nullptr;
        platform::d3d9::ResetHeadless();
        // The scale is shared by the whole process, and GeometryScalesAnchorsAndTurns changes it.
        // Without this reset its last value would reach the tests that run afterwards.
        RenderInterfaceScale() = {};
        SetDataPath("");
        NodeTest::TearDown();
    }
    // Prepares and draws the node alone; the draws it made.
    std::vector<platform::d3d9::CallRecord> Draw(TSensNode* n) {
        // The log is emptied on entry, so the result holds the draws of this call alone and a test
        // may call Draw several times and count from zero. Preparing comes before rendering
        // because it brings the geometry up to date with the properties set since the last draw.
        // The node's children are walked too, which is why a test can pass desk or a parent.
        platform::d3d9::ClearCallLog();
        d3dd->BeginScene();
        n->PrepareTree(false);
        n->RenderTree();
        d3dd->EndScene();
        // A record without draw details counts as a failure here, with its text in the message,
        // because the tests go on to read type and primitiveCount through d.draw.
        auto draws = platform::d3d9::CallsNamed("DrawPrimitive");
        for (const auto& d : draws)
            EXPECT_TRUE(d.draw) << d.Text() << " failed";
        return draws;
    }
    // Reads back the first n vertices of the object's own buffer, so it shows what the node last
    // wrote and needs a Draw beforehand. If the lock fails, the result still has n elements,
    // value-initialised, so the caller's comparison fails without an index running out of range.
    static std::vector<TVertexTL> Vertices(TRenderObject* ro, int n) {
        std::vector<TVertexTL> out(n);
        void* data = nullptr;
        if (ro->LockVertices(&data, 0, n, 0) == D3D_OK && data) {
            std::memcpy(out.data(), data, sizeof(TVertexTL) * n);
            ro->UnlockVertices();
        }
        return out;
    }
    // The x, y pairs of the vertices.
    static std::vector<std::pair<float, float>> Points(const std::vector<TVertexTL>& v) {
        // Drops depth, colour and texture coordinates, so that a case about shape can compare a
        // whole outline in one expectation.
        std::vector<std::pair<float, float>> out;
        for (const TVertexTL& p : v)
            out.push_back({p.x, p.y});
        return out;
    }
    using Pts = std::vector<std::pair<float, float>>;

    // Released by hand in TearDown, after the device. The window is destroyed with the fixture
    // object, which comes after TearDown, so it outlives both.
    D3DRef<IDirect3D9> d3d;
    platform::MainWindow window;
};

} // namespace

// The node covers x 10 to 110 and y 20 to 70. Its corners run from the bottom left through bottom
// right, top right and top left, and back to the bottom left, five points in all. A fan over five
// vertices is 5 - 2 = 3 triangles, the last with no area because its first and last vertices
// coincide. The outline has six vertices and so five lines. The fill is drawn first and the frame
// over it.
TEST_F(DrawTest, ARectangleIsAFanAndAnOutline) {
    auto* n = PlacedNode<TPolygonNode>("P", 10, 20, 100, 50);
    n->SetProperty("COLOR", "FF0000");
    // Eight digits carry their own alpha, here 80. The six-digit COLOR above gets alpha FF, which
    // is why the fill vertices are expected as FFFF0000.
    n->SetProperty("FRAMECOLOR", "8000FF00");
    const auto draws = Draw(n);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].draw->type, D3DPT_TRIANGLEFAN);
    EXPECT_EQ(draws[0].draw->primitiveCount, 3u);
    EXPECT_EQ(draws[1].draw->type, D3DPT_LINESTRIP);
    EXPECT_EQ(draws[1].draw->primitiveCount, 5u);
    EXPECT_EQ(Points(Vertices(n->FillObject(), 5)),
              (Pts{{10, 70}, {110, 70}, {110, 20}, {10, 20}, {10, 70}}));
    // The sixth vertex is point 5 as stored: the corner the rectangle starts from.
    EXPECT_EQ(Points(Vertices(n->FrameObject(), 6)),
              (Pts{{10, 70}, {110, 70}, {110, 20}, {10, 20}, {10, 70}, {10, 20}}));
    for (const TVertexTL& v : Vertices(n->FillObject(), 5)) {
        EXPECT_EQ(v.color, 0xFFFF0000u);
        // The positions are already in screen space, so depth and rhw are constants for the
        // rectangle and no projection changes x and y.
        EXPECT_FLOAT_EQ(v.z, 0.9f);
        EXPECT_FLOAT_EQ(v.rhw, 1.0f);
    }
    EXPECT_EQ(Vertices(n->FrameObject(), 1)[0].color, 0x8000FF00u);
    EXPECT_EQ(n->FillObject()->GetMaterial(0)->GetTechnique(), 90);
    EXPECT_FLOAT_EQ(n->FillObject()->GetMaterial(0)->GetTextureProp(0)->MipBias(), -20.0f);

    // Only an outline without a fill colour; a five-digit colour is transparent.
    auto* outline = PlacedNode<TPolygonNode>("O", 0, 0, 10, 10);
    outline->SetProperty("FRAMECOLOR", "FFFFFF");
    outline->SetProperty("COLOR", "FF000");
    const auto only = Draw(outline);
    // A single draw shows that a transparent fill is left out altogether, not drawn with zero
    // alpha.
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0].draw->type, D3DPT_LINESTRIP);
}

// Two ways to half transparency end one step apart. An opacity of 0.5 on alpha 255 gives 127.5,
// which is cut to 127 (7F) when the vertices are written. ALPHA 50 is a percentage stored in the
// colour itself, and it gives 128 (80).
TEST_F(DrawTest, OpacityAndAlphaScaleTheColours) {
    auto* n = PlacedNode<TPolygonNode>("P", 0, 0, 10, 10);
    n->SetProperty("COLOR", "FF0000");
    n->SetOpacity(0.5f);
    Draw(n);
    EXPECT_EQ(Vertices(n->FillObject(), 1)[0].color, 0x7FFF0000u);
    // Back to full opacity first; otherwise the ALPHA result would be scaled a second time in the
    // vertices.
    n->SetOpacity(1.0f);
    n->SetProperty("ALPHA", "50");
    EXPECT_EQ(n->Color(), 0x80FF0000u);
    Draw(n);
    EXPECT_EQ(Vertices(n->FillObject(), 1)[0].color, 0x80FF0000u);
    EXPECT_TRUE(Reports().empty());
    // The values lie just outside the range 0 to 100. Each is reported and dropped, so the colour
    // keeps the 80 from before. The frame's alpha is checked by the same setter, hence the same
    // wording for both.
    n->SetProperty("ALPHA", "101");
    n->SetProperty("FRAMEALPHA", "-1");
    EXPECT_EQ(n->Color(), 0x80FF0000u);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"TPolygonNode.SetAlpha fault: alpha=101 [mh]",
                                                   "TPolygonNode.SetAlpha fault: alpha=-1 [mh]"}));
}

// POINTCOUNT leaves out the closing point: three corners use the four indexes 0 to 3, with point 3
// repeating point 0. A count of n draws n - 2 triangles and n lines, so here 1 and 3. Coordinates
// are relative to the node's left and top: point 2 at (50, 80) in a node at (100, 100) is drawn at
// (150, 180).
TEST_F(DrawTest, UserPointsDrawTheirPolygon) {
    auto* n = PlacedNode<TPolygonNode>("T", 100, 100, 100, 80);
    const std::pair<const char*, const char*> props[] = {
        {"COLOR", "00FF00"}, {"FRAMECOLOR", "FFFFFF"},
        {"POINTCOUNT", "3"}, {"X0", "0"},
        {"Y0", "0"},         {"X1", "100"},
        {"Y1", "0"},         {"X2", "50"},
        {"Y2", "80"},        {"X3", "0"},
        {"Y3", "0"}};
    for (const auto& [k, v] : props)
        n->SetProperty(k, v);
    const auto draws = Draw(n);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].draw->primitiveCount, 1u);
    EXPECT_EQ(draws[1].draw->primitiveCount, 3u);
    EXPECT_EQ(Points(Vertices(n->FrameObject(), 4)),
              (Pts{{100, 100}, {200, 100}, {150, 180}, {100, 100}}));
    // The fill colour is kept in the points too, not just in the node.
    EXPECT_EQ(n->Point(2).fill, 0xFF00FF00u);

    // Bad indexes and counts are the level's faults and write nothing.
    n->SetProperty("X20", "5");
    // The name comes back as YQ in the report, since property names are upper-cased before they
    // are matched.
    n->SetProperty("Yq", "5");
    n->SetProperty("POINTCOUNT", "20");
    EXPECT_EQ(n->PointCount(), 3);
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  "TPolygonNode.SetProperty fault: control - T, property - X20, value - 5 [mh]",
                  "TPolygonNode.SetProperty fault: control - T, property - YQ, value - 5 [mh]",
                  "TPolygonNode.SetProperty fault: control - T, property - POINTCOUNT, value - "
                  "20 [mh]"}));

    // A clone takes the points, its last one closing on point 0.
    auto* copy = PlacedNode<TPolygonNode>("C", 100, 100, 100, 80);
    n->AssignTo(copy);
    EXPECT_EQ(copy->PointCount(), 3);
    // The copied coordinate is the relative one as it was set, 100, and not the drawn 200.
    EXPECT_EQ(copy->Point(1).x, 100);
    EXPECT_EQ(copy->Point(3).y, 0);
    EXPECT_EQ(copy->Color(), 0xFF00FF00u);
}

// Here an angle of pi is the upright position, so pi plus half of pi is a quarter turn. The scale
// is 1.25 on both axes. The bottom-left corner (100, 200) turns to (100, 100), and 100 * 1.25 =
// 125. The comparison has a tolerance because sine and cosine take part.
TEST_F(DrawTest, GeometryScalesAnchorsAndTurns) {
    RenderInterfaceScale() = {1280.0f / 1024.0f, 960.0f / 768.0f};
    auto* n = PlacedNode<TPolygonNode>("S", 100, 100, 100, 100);
    n->SetProperty("COLOR", "FFFFFF");
    n->SetProperty("FRAMECOLOR", "FFFFFF");
    n->SetAngle(3.14159274f + 3.14159274f / 2);
    Draw(n);
    const auto fill = Vertices(n->FillObject(), 5), frame = Vertices(n->FrameObject(), 5);
    // A quarter turn clockwise on the screen about the centre (150, 150): the
    // bottom-left corner goes to the top-left one.
    EXPECT_NEAR(fill[0].x, 125.0f, 1e-3);
    EXPECT_NEAR(fill[0].y, 125.0f, 1e-3);
    // Fill and frame take their first five vertices from the same corners. If only one of them
    // were turned, the outline would come away from its area.
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(fill[i].x, frame[i].x);
        EXPECT_FLOAT_EQ(fill[i].y, frame[i].y);
    }
    // Anchored on a 1920 x 1080 screen: the drawn rectangle, then the pixels.
    RenderInterfaceScale() = {1920.0f / 1024.0f, 1080.0f / 768.0f};
    n->SetAngle(3.14159274f);
    n->SetProperty("HSCALE", "LEFT");
    n->SetProperty("VSCALE", "TOP");
    Draw(n);
    // Vertex 3 is the top-left corner. Anchoring multiplies x by the vertical ratio 1.40625 and y
    // by the horizontal 1.875, then rounds to whole units; the pixel scale comes after that. Both
    // coordinates end at 264.375, where scaling without the rounding would give about 263.67.
    const auto v = Vertices(n->FillObject(), 4);
    EXPECT_FLOAT_EQ(v[3].x, 141 * 1.875f);   // left 140.625 rounds to 141
    EXPECT_FLOAT_EQ(v[3].y, 188 * 1.40625f); // top 187.5 rounds to 188
}

// The picture has its own size, 200 x 100, inside a node of 300 x 200. Clipping 100 from the right
// leaves 200 - 100 = 100 units of width, and u ends at 100 / 200 = 0.5 so that the rest is cut
// off, not squeezed. Half a unit is added to each position: 10 + 100 + 0.5 = 110.5.
TEST_F(DrawTest, APictureIsAClippedTexturedStrip) {
    auto* n = PlacedNode<TImageNode>("I", 10, 20, 300, 200);
    const std::pair<const char*, const char*> props[] = {{"IMAGE", "pic.bmp"},
                                                         {"IMAGEWIDTH", "200"},
                                                         {"IMAGEHEIGHT", "100"},
                                                         {"IMAGECLIPRIGHT", "100"}};
    for (const auto& [k, v] : props)
        n->SetProperty(k, v);
    // Needed before the material checks below: they compare its texture with the node's, and two
    // null pointers would match as well.
    ASSERT_NE(n->Texture(), nullptr);
    // No IMAGECOLOR yet: the picture is modulated to nothing.
    ASSERT_EQ(Draw(n).size(), 1u);
    EXPECT_EQ(Vertices(n->ImageObject(), 1)[0].color, 0u);
    n->SetProperty("IMAGECOLOR", "FFFFFF");
    const auto draws = Draw(n);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].draw->type, D3DPT_TRIANGLESTRIP);
    EXPECT_EQ(draws[0].draw->primitiveCount, 2u);
    const auto v = Vertices(n->ImageObject(), 4);
    // The strip's order is top left, bottom left, top right, bottom right; each row holds x, y, u
    // and v.
    const float want[4][4] = {{10.5f, 20.5f, 0, 0},
                              {10.5f, 120.5f, 0, 1},
                              {110.5f, 20.5f, 0.5f, 0},
                              {110.5f, 120.5f, 0.5f, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, want[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].y, want[i][1]) << i;
        EXPECT_FLOAT_EQ(v[i].u, want[i][2]) << i;
        EXPECT_FLOAT_EQ(v[i].v, want[i][3]) << i;
        EXPECT_EQ(v[i].color, 0xFFFFFFFFu);
    }
    ROMaterialClass* m = n->ImageObject()->GetMaterial(0);
    EXPECT_EQ(m->GetTechnique(), 80);
    EXPECT_FLOAT_EQ(m->GetTextureProp(0)->MipBias(), -20.0f);
    EXPECT_EQ(m->GetTexture(0), n->Texture());
    EXPECT_EQ(n->ImageObject()->GetName(), "I");
    n->SetProperty("TEXTECH", "BLEND");
    // Marks the node for rebuilding, so the next Draw prepares it again. The pointer m was fetched
    // before that and is read again afterwards, so the rebuild must keep the same material object
    // and its texture.
    n->Invalidate(false);
    Draw(n);
    EXPECT_EQ(m->GetTechnique(), 60);
    EXPECT_EQ(m->GetTexture(0), n->Texture());
    EXPECT_TRUE(Reports().empty());
}

// A clip is refused while the picture's size on that axis is unknown. Once IMAGEHEIGHT is 10, an
// IMAGECLIPTOP of 50 is accepted without a report although it exceeds the height. The reports come
// in the order of the calls.
TEST_F(DrawTest, ClipsNeedAPictureSize) {
    auto* n = PlacedNode<TImageNode>("I", 0, 0, 10, 10);
    n->SetProperty("IMAGECLIPRIGHT", "100");
    n->SetProperty("IMAGECLIPTOP", "5");
    n->SetProperty("TEXTECH", "ADD");
    n->SetProperty("IMAGEHEIGHT", "10");
    n->SetProperty("IMAGECLIPTOP", "50"); // at most the whole picture
    n->SetProperty("IMAGEALPHA", "200");
    EXPECT_EQ(Reports(),
              (std::vector<std::string>{
                  "TImageNode.SetProperty fault: control - I, property - IMAGECLIPRIGHT, value - "
                  "100 [mh]",
                  "TImageNode.SetProperty fault: control - I, property - IMAGECLIPTOP, value - "
                  "5 [mh]",
                  "TImageNode.SetProperty fault: control - I, property - TEXTECH, value - ADD [mh]",
                  "TPolygonNode.SetAlpha fault: alpha=200 [mh]"}));
    // Starts non-empty to show that reading the property "--" succeeds and overwrites the string
    // with an empty one.
    std::string v = "x";
    EXPECT_TRUE(n->GetProperty("--", v));
    EXPECT_EQ(v, "");
}

// Toggling switches the fill and picture colours together, and NormalLook brings both back. The
// vertex check after Draw shows that the look's colour reaches the geometry, not just the getter.
TEST_F(DrawTest, LooksSwitchColoursAndHiddenNodesDrawNothing) {
    auto* n = PlacedNode<TImageNode>("I", 0, 0, 10, 10);
    const std::pair<const char*, const char*> props[] = {{"IMAGE", "pic.bmp"},
                                                         {"IMAGEWIDTH", "10"},
                                                         {"IMAGEHEIGHT", "10"},
                                                         {"COLOR", "000001"},
                                                         {"TOGGLEONCOLOR", "000002"},
                                                         {"IMAGECOLOR", "000011"},
                                                         {"TOGGLEONIMAGECOLOR", "000012"}};
    for (const auto& [k, v] : props)
        n->SetProperty(k, v);
    n->ToggleOnLook();
    EXPECT_EQ(n->Color(), 0xFF000002u);
    EXPECT_EQ(n->ImageColor(), 0xFF000012u);
    Draw(n);
    EXPECT_EQ(Vertices(n->ImageObject(), 1)[0].color, 0xFF000012u);
    n->NormalLook();
    EXPECT_EQ(n->Color(), 0xFF000001u);
    EXPECT_EQ(n->ImageColor(), 0xFF000011u);
    n->SetVisible(false);
    // Drawn from desk, because hiding is tested through the walk over the tree: the hidden child
    // adds no draw.
    EXPECT_TRUE(Draw(desk).empty());

    // A clone shares the texture and draws once prepared.
    n->SetVisible(true);
    auto* copy = PlacedNode<TImageNode>("C", 0, 0, 10, 10);
    n->AssignTo(copy);
    EXPECT_EQ(copy->Texture(), n->Texture());
    // Two draws are the fill from the copied COLOR and the picture; no FRAMECOLOR was set, so
    // there is no outline.
    EXPECT_EQ(Draw(copy).size(), 2u);
}

// The child's own properties stay untouched while the parent moves from 100 to 300, so its left
// edge must go from 100 + 10 = 110 to 310. Geometry kept from the first Draw would still show 110.
TEST_F(DrawTest, MovingAParentRebuildsItsChildren) {
    auto* parent = PlacedNode<TPolygonNode>("P", 100, 100, 200, 200);
    auto* kid = new TPolygonNode();
    kid->SetName("K");
    kid->SetParent(parent);
    parent->AddChild(kid, false);
    kid->SetLeft(10), kid->SetTop(10), kid->SetWidth(20), kid->SetHeight(20);
    kid->SetProperty("COLOR", "FFFFFF");
    Draw(parent);
    EXPECT_FLOAT_EQ(Vertices(kid->FillObject(), 4)[3].x, 110.0f);
    parent->SetLeft(300);
    Draw(parent);
    EXPECT_FLOAT_EQ(Vertices(kid->FillObject(), 4)[3].x, 310.0f);
    // A fade step re-colours the geometry with the new opacity.
    kid->SetProperty("ALPHATIME", "1000");
    // Hidden first, because FadeIn does nothing on a node that is already shown and idle. After
    // 500 of 1000 ms the opacity is 0.5, and 255 * 0.5 is cut to 127, the 7F in the vertex colour.
    kid->SetVisible(false);
    kid->FadeIn();
    kid->Tick(500);
    Draw(parent);
    EXPECT_EQ(Vertices(kid->FillObject(), 1)[0].color, 0x7FFFFFFFu);
}

TEST_F(DrawTest, TextureMemoryCountsEachTextureOnce) {
    const std::string data = dir.Path() + "data/";
    testsupport::WriteFile(
        data + "Textures/small.bmp",
        testsupport::MakeBmp(64, 64, std::vector<uint32_t>(64 * 64, 0xFF0000FF)));
    testsupport::WriteFile(
        data + "Textures/big.bmp",
        testsupport::MakeBmp(128, 128, std::vector<uint32_t>(128 * 128, 0xFF00FF00)));
    auto* a = PlacedNode<TImageNode>("A", 0, 0, 10, 10);
    a->SetProperty("IMAGE", "small.bmp");
    // Deeper in the tree, and hidden: the walk takes every node.
    auto* b = PlacedNode<TImageNode>("B", 0, 0, 10, 10);
    auto* c = new TImageNode();
    c->SetName("C");
    c->SetParent(b);
    b->AddChild(c, false);
    c->SetProperty("IMAGE", "small.bmp");
    c->SetVisible(false);
    b->SetProperty("IMAGE", "big.bmp");
    PlacedNode<TImageNode>("NoPicture", 0, 0, 10, 10);
    // The sum below rests on this: two nodes naming the same file share one texture pointer.
    ASSERT_EQ(a->Texture(), c->Texture());

    // At four bytes a pixel, 64 * 64 * 4 = 16384 and 128 * 128 * 4 = 65536, together 81920. Three
    // nodes have a picture but there are two textures, which leaves one duplicate. The node
    // without a picture adds nothing.
    EXPECT_EQ(TiTools::CountTextureMemory(), 81920);
    EXPECT_EQ(TiTools::TextureCount(), 2);
    EXPECT_EQ(TiTools::DuplicateTextures(), 1);
    EXPECT_EQ(TiTools::TextureMemory(), 0); // only a refresh stores the sum
    TiTools::RefreshTextureMemory();
    EXPECT_EQ(TiTools::TextureMemory(), 81920);
}

// A plain TEST, so neither a desk nor a device is set up for it. The addresses are compared: the
// lookup by name must give the class reference itself, not an equal one.
TEST(ImageNodeClassTest, StartUpRegistersTheImageNode) {
    CreateInterfaceObjects();
    EXPECT_EQ(ClassManager().FindClass("TImageNode"), &TImageNode::StaticClass());
}

// The head-up display copies colours from its model controls and reads the
// picture sizes of its scales: those properties answer back, colours in the
// form COLOR takes, so a copied colour is the same colour.
TEST_F(DrawTest, ColoursAndPictureSizesAnswerBack) {
    auto* model = PlacedNode<TLabelNode>("Model", 0, 0, 10, 10);
    const std::pair<const char*, const char*> props[] = {
        {"COLOR", "80102030"},   {"FRAMECOLOR", "405060"},        {"IMAGECOLOR", "01020304"},
        {"TEXTCOLOR", "A0B0C0"}, {"TOGGLEONTEXTCOLOR", "FF2020"}, {"IMAGELEFT", "80"},
        {"IMAGETOP", "7"},       {"IMAGEWIDTH", "200"},           {"IMAGEHEIGHT", "150"}};
    for (const auto& [k, v] : props)
        model->SetProperty(k, v);
    const std::pair<const char*, const char*> answers[] = {{"COLOR", "80102030"},
                                                           {"FRAMECOLOR", "FF405060"},
                                                           {"IMAGECOLOR", "01020304"},
                                                           {"TEXTCOLOR", "FFA0B0C0"},
                                                           {"TOGGLEONTEXTCOLOR", "FFFF2020"},
                                                           {"IMAGELEFT", "80"},
                                                           {"IMAGETOP", "7"},
                                                           {"IMAGEWIDTH", "200"},
                                                           {"IMAGEHEIGHT", "150"}};
    // Colours come back with all eight digits, so a colour set as 405060 answers FF405060. Keeping
    // the alpha matters for 01020304: a six-digit answer would turn alpha 01 into FF when it is
    // set on another node.
    for (const auto& [k, want] : answers) {
        std::string v;
        EXPECT_TRUE(model->GetProperty(k, v)) << k;
        EXPECT_EQ(v, want) << k;
    }
    auto* copy = PlacedNode<TImageNode>("Copy", 0, 0, 10, 10);
    for (const char* k : {"COLOR", "FRAMECOLOR", "IMAGECOLOR"}) {
        std::string v;
        model->GetProperty(k, v);
        // The answer goes straight into SetProperty, the round trip that the equal colours below
        // depend on.
        copy->SetProperty(k, v);
    }
    EXPECT_EQ(copy->Color(), 0x80102030u);
    EXPECT_EQ(copy->FrameColor(), 0xFF405060u);
    EXPECT_EQ(copy->ImageColor(), 0x01020304u);
    EXPECT_EQ(Reports(), std::vector<std::string>{});
}
