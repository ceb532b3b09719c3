// Model descriptions and dumps: what a description builds, that a dump builds
// back to the same model, and the faults a description is refused for.
#include <gtest/gtest.h>

#include <cmath>

#include "core/Errors.h"
#include "platform/win/Text.h"
#include "render/CM_ModelBuilder.h"
#include "render/CM_ModelText.h"
#include "render/CM_Parser.h"
#include "render/CM_TestModels.h"

namespace {

// Uses the statements of the description language together, so one model can check them all at
// once. Order matters where a statement refers to another by name: "root" and "track" come after
// the object and the helper they attach to.
const char* kShip = R"(# a test ship
scene "ship" colour 0xFF0A0B0C
object "hull" second "h2" colour 0x80FFFFFF at 10 0 0
  box 2 4 6
  material "hull" map "hull.dds" mapname "Map #1" faces 0 6
  material "glass" kind 2 colours 0xFF000001 0xFF000002 0xFF000003 selfillum "glow.dds" faces 6 6
end
object "dome" uv2 rot z 90 at 0 0 3
  sphere 2 8 4
end
object "tri"
  vertex 0 0 0  0 0 1  0 0
  vertex 1 0 0  0 0 1  1 0
  vertex 0 1 0  0 0 1  0 1
  indices 0 1 2
  uv 0.5 0.5
  uv 1 1
  uv 0 0
end
root "tri_root" values 3 4 for object "tri"
helper "gun01" at 1 2 3
helper "esc\"aped\\" third "t" position 5 5 5 rot x 90
light "lamp" at 0 0 9 value 7 colour 1 0.5 0.25 1
camera "cam" fourth "target" values 1 2 3 values2 4 5 6 7 at 0 -10 0
bsphere "main_sphere" radius 12
bsphere "nose" at 3 0 0 centre 4 0 0 radius 1.5
shape "path" at 0 0 50
  circle 12 10
end
track "gun_track" frames 0 10 for helper "gun01"
  key weight 50 at 1 2 3
  key word4 8 word12 9 weight 100 rot z 90 at 1 2 4 colour 0 1 0 1 factor 2
end
track "spin" frames 0 100 value 5
  key scale 2
end
)";

// A description that fails to build is reported here, but the test goes on with whatever bytes
// there are; the caller's check of Loaded::ok then stops it.
std::string Build(const std::string& text) {
    std::string bytes, error;
    EXPECT_TRUE(CMBuildFromDescription(text, bytes, error)) << error;
    return bytes;
}

struct Loaded {
    CMTreeClass tree;
    bool ok;
    explicit Loaded(const std::string& bytes) {
        // The router is shared by all tests, so it is emptied first and then holds the reports of
        // this load alone.
        ResetErrorRouter();
        ok = tree.LoadFromMemory("d.cm", bytes);
    }
};

} // namespace

TEST(CM_ModelText, DescriptionBuildsTheModelItSays) {
    Loaded m(Build(kShip));
    ASSERT_TRUE(m.ok) << ReportedErrors()[0].message;
    const CMTreeClass& t = m.tree;
    EXPECT_EQ(t.sceneName, "ship");
    EXPECT_EQ(t.GetSceneColor(), 0xFF0A0B0Cu);

    ASSERT_EQ(t.geomObjects.size(), 3u);
    const GeomObjStruct& hull = t.geomObjects[0];
    EXPECT_EQ(hull.secondName, "h2");
    EXPECT_EQ(hull.colour, 0x80FFFFFFu);
    // Six faces with four corners of their own give 24 vertices, as corners cannot be shared
    // between faces with different normals; two triangles a face give 6 * 2 * 3 = 36 indices.
    EXPECT_EQ(hull.vertexCount, 24u);
    EXPECT_EQ(hull.indexCount, 36u);
    // Placed by the object's matrix: the box about (10, 0, 0).
    EXPECT_EQ(hull.vectors[1], D3DXVECTOR3(9, -2, -3));
    // The box sizes 2 4 6 are full lengths, so the corners lie 1, 2 and 3 from the centre: (10 +
    // 1, 2, 3) here.
    EXPECT_EQ(hull.vectors[2], D3DXVECTOR3(11, 2, 3));
    EXPECT_EQ(hull.vectors[3], D3DXVECTOR3(10, 0, 0));
    EXPECT_EQ(hull.matrix._41, 10);
    // Every face normal points away from the centre, one unit long.
    for (const CMVertex& v : hull.vertices) {
        // The vector from the centre to a vertex and an outward normal make a positive dot
        // product; a face turned inside out would make it negative.
        const D3DXVECTOR3 out = v.position - D3DXVECTOR3(10, 0, 0);
        EXPECT_GT(out.x * v.normal.x + out.y * v.normal.y + out.z * v.normal.z, 0);
        EXPECT_FLOAT_EQ(std::hypot(v.normal.x, v.normal.y, v.normal.z), 1);
    }
    ASSERT_EQ(hull.materials.size(), 2u);
    EXPECT_EQ(hull.materials[0].diffuseMap->fileName, "hull.dds");
    EXPECT_EQ(hull.materials[0].diffuseMap->mapName, "Map #1");
    // "faces 0 6" takes six triangles from triangle 0, which are the first 18 indices; "faces 6 6"
    // takes the other 18. Together the two materials cover the box.
    EXPECT_EQ(hull.materials[0].indices,
              std::vector<uint32_t>(hull.indices.begin(), hull.indices.begin() + 18));
    EXPECT_EQ(hull.materials[1].indices,
              std::vector<uint32_t>(hull.indices.begin() + 18, hull.indices.end()));
    EXPECT_EQ(hull.materials[1].kind, 2u);
    EXPECT_EQ(hull.materials[1].colours[2], 0xFF000003u);
    EXPECT_EQ(hull.materials[1].selfillumMap->fileName, "glow.dds");
    EXPECT_FALSE(hull.materials[1].diffuseMap);

    const GeomObjStruct& dome = t.geomObjects[1];
    // Eight segments and four rings need 4 + 1 rows of 8 + 1 vertices, 45 in all, since the seam
    // column is doubled.
    EXPECT_EQ(dome.vertexCount, 5u * 9u);
    // Each segment has two triangles per ring, less one at each pole, so 8 * (2 * 4 - 2) = 48
    // triangles and 144 indices.
    EXPECT_EQ(dome.indexCount, 3u * 8u * (2 * 4 - 2));
    EXPECT_EQ(dome.texCoords2.size(), dome.vertexCount);
    for (const CMVertex& v : dome.vertices) {
        // The quarter turn is about the sphere's own centre and the move comes after it, so the
        // vertices stay 2 away from (0, 0, 3).
        const D3DXVECTOR3 d = v.position - D3DXVECTOR3(0, 0, 3);
        EXPECT_NEAR(std::hypot(d.x, d.y, d.z), 2, 1e-5);
    }
    EXPECT_NEAR(dome.matrix._12, 1, 1e-6); // turned a quarter about z

    const GeomObjStruct& tri = t.geomObjects[2];
    EXPECT_EQ(tri.vertices[1].position, D3DXVECTOR3(1, 0, 0));
    EXPECT_EQ(tri.texCoords2[0].u, 0.5f);
    ASSERT_TRUE(tri.animationRoot);
    EXPECT_EQ(tri.animationRoot->values[1], 4u);

    ASSERT_EQ(t.helpers.size(), 2u);
    EXPECT_EQ(t.helpers[0].position, D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(t.helpers[0].matrix._43, 3);
    ASSERT_TRUE(t.helpers[0].animationTrack);
    const CMAnimationTrackStruct& gt = *t.helpers[0].animationTrack;
    EXPECT_EQ(gt.lastFrame, 10);
    ASSERT_EQ(gt.keys.size(), 2u);
    // The description gives weights in percent, the model keeps them as fractions: 50 becomes 0.5.
    EXPECT_FLOAT_EQ(gt.keys[0].weights[0], 0.5f);
    EXPECT_EQ(gt.keys[1].value4, 8u);
    EXPECT_EQ(gt.keys[1].value12, 9u);
    EXPECT_EQ(gt.keys[1].factor, 2);
    EXPECT_EQ(gt.keys[1].colour, (CMColourF{0, 1, 0, 1}));
    EXPECT_EQ(gt.keys[1].matrix._43, 4);
    // In the description both the quote and the backslash are escaped with a backslash; the loaded
    // name holds the plain characters.
    EXPECT_EQ(t.helpers[1].name, "esc\"aped\\");
    EXPECT_EQ(t.helpers[1].thirdName, "t");
    EXPECT_EQ(t.helpers[1].position, D3DXVECTOR3(5, 5, 5));

    ASSERT_EQ(t.lights.size(), 1u);
    EXPECT_EQ(t.lights[0].value, 7u);
    EXPECT_EQ(t.lights[0].colour, (CMColourF{1, 0.5f, 0.25f, 1}));
    ASSERT_EQ(t.cameras.size(), 1u);
    EXPECT_EQ(t.cameras[0].fourthName, "target");
    EXPECT_EQ(t.cameras[0].values2[3], 7u);
    EXPECT_EQ(t.cameras[0].matrix._42, -10);

    ASSERT_EQ(t.boundingSpheres.size(), 2u);
    EXPECT_EQ(t.boundingSpheres[0].radius, 12);
    // "centre" and "at" are separate values here: the centre is (4, 0, 0) while the matrix keeps
    // the 3 given by "at".
    EXPECT_EQ(t.boundingSpheres[1].centre, D3DXVECTOR3(4, 0, 0));
    EXPECT_EQ(t.boundingSpheres[1].matrix._41, 3);

    ASSERT_EQ(t.shapes.size(), 1u);
    ASSERT_EQ(t.shapes[0].pointCount, 12u);
    // Point 3 of 12 stands a quarter turn round the circle, where y equals the radius of 10.
    EXPECT_NEAR(t.shapes[0].points[3].y, 10, 1e-5);
    ASSERT_EQ(t.animationTracks.size(), 1u);
    EXPECT_EQ(t.animationTracks[0].value, 5u);
    EXPECT_EQ(t.animationTracks[0].keys[0].matrix._22, 2);

    D3DXVECTOR3 p;
    float r;
    // Shape points can be looked up by the shape's name and a two-digit index; 11 is the last of
    // the 12 points. It stands at 330 degrees, so x is 10 * cos(330) = 8.66.
    m.tree.GetUniversalHelper("path11", p, r);
    EXPECT_TRUE(ReportedErrors().empty());
    EXPECT_NEAR(p.x, 10 * std::cos(2 * 3.14159265f * 11 / 12), 1e-5);
}

TEST(CM_ModelText, ADumpBuildsBackToTheSameModel) {
    // The second source has passed through the description builder before, the first was written
    // by the test models, so the dump has to cope with both.
    const std::string sources[] = {cmtest::EveryChunkModel(), Build(kShip)};
    for (const std::string& bytes : sources) {
        Loaded first(bytes);
        ASSERT_TRUE(first.ok);
        const std::string dump = CMDumpText(first.tree);
        std::string again, error;
        ASSERT_TRUE(CMBuildFromDescription(dump, again, error)) << error << "\n" << dump;
        Loaded second(again);
        ASSERT_TRUE(second.ok);
        // Compares the two models by their dumps, not by their bytes: the rebuilt file may be laid
        // out differently as long as it loads to the same content.
        EXPECT_EQ(CMDumpText(second.tree, false), CMDumpText(first.tree, false));
    }
}

TEST(CM_ModelText, NamesCarryEngineTextAndControlBytes) {
    // Cyrillic from the UTF-8 text becomes Windows-1251; bytes below 32 travel as escapes.
    const std::string text = "helper \"" + std::string("пушка") + "\\x01\"\n";
    Loaded m(Build(text));
    ASSERT_TRUE(m.ok);
    ASSERT_EQ(m.tree.helpers.size(), 1u);
    EXPECT_EQ(m.tree.helpers[0].name, platform::Utf8ToCp1251("пушка") + "\x01");
    const std::string dump = CMDumpText(m.tree, false);
    // The way back is checked too: the dump turns the name into UTF-8 again and writes the control
    // byte as an escape.
    EXPECT_NE(dump.find("helper \"пушка\\x01\""), std::string::npos) << dump;
}

TEST(CM_ModelText, FaultyDescriptionsAreRefusedWithTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"scene s\nwheel w\n", "line 2: unknown statement \"wheel\""},
        {"object o\n  box 1 1\nend\n", "line 2: a value is missing at the end of the line"},
        {"object o\n  box 1 1 1\n", "line 1: this block has no \"end\""},
        {"object o\n  vertex 0 0 0 0 0 1 0 0\n  indices 0 1 2\nend\n",
         "line 4: object \"o\": index 1 beyond 1 vertices"},
        {"object o\n  box 1 1 1\n  material m faces 10 4\nend\n",
         "line 4: material \"m\": faces beyond the object's 12 triangles"},
        {"object o\n  box 1 1 1\n  material m mapname x\nend\n", "line 3: a map needs its file"},
        {"track t for helper nobody\nend\n", "line 1: no helper named \"nobody\" before this line"},
        {"helper h at 1 2\n", "line 1: a value is missing"},
        {"helper h at 1 2 x\n", "line 1: not a number: \"x\""},
        {"light l value 4294967296\n", "line 1: not a 32-bit whole number"},
        {"bsphere s at 0 0 0\n", "line 1: bsphere needs its radius"},
        {"helper \"open\n", "line 1: a quoted name is not closed"},
        {"helper h spin 4\n", "line 1: unexpected \"spin\""},
        {"end\n", "line 1: \"end\" outside a block"},
    };
    for (const Case& c : cases) {
        std::string bytes, error;
        EXPECT_FALSE(CMBuildFromDescription(c.text, bytes, error)) << c.text;
        // The expected text has to stand at the start of the error; what follows it is not
        // compared.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave: " << error;
    }
}
