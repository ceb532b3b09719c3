// The model reader: every record, the string table, the read positions, the
// checks on outside input, the lookups and the model cache.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "core/Errors.h"
#include "core/Logs.h"
#include "core/VarManager.h"
#include "platform/win/Files.h"
#include "render/CM_Chunks.h"
#include "render/CM_ModelBuilder.h"
#include "render/CM_ModelText.h"
#include "render/CM_Parser.h"
#include "render/CM_TestModels.h"
#include "support/TestSupport.h"

using namespace cmtest;

namespace {

// Keeps the order of reporting, so tests can compare the whole sequence as well as the texts.
std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const ErrorReportRecord& r : ReportedErrors())
        out.push_back(r.message);
    return out;
}

// Loads bytes as "m.cm"; the reports are read from the router.
struct Loaded {
    // The tree keeps what was loaded, so pointers into it stay usable as long as this object
    // lives.
    CMTreeClass tree;
    bool ok;
    explicit Loaded(const std::string& bytes) {
        ResetErrorRouter();
        ok = tree.LoadFromMemory("m.cm", bytes);
    }
};

// Gives a placeholder when nothing was reported, so it can be put into any failure message without
// indexing an empty list.
std::string FirstReport() {
    return ReportedErrors().empty() ? std::string("(none)") : ReportedErrors()[0].message;
}

} // namespace

TEST(CM_Parser, ReadsEveryRecordOfTheFile) {
    Loaded m(EveryChunkModel());
    ASSERT_TRUE(m.ok) << FirstReport();
    EXPECT_TRUE(ReportedErrors().empty());
    const CMTreeClass& t = m.tree;
    EXPECT_EQ(t.sceneName, "space");
    EXPECT_EQ(t.GetSceneColor(), 0xFF102030u);

    ASSERT_EQ(t.geomObjects.size(), 2u);
    const GeomObjStruct& hull = t.geomObjects[0];
    EXPECT_EQ(hull.name, "hull");
    EXPECT_EQ(hull.secondName, "hull_2");
    EXPECT_EQ(hull.thirdName, "hull_3");
    EXPECT_EQ(hull.vectors[4], D3DXVECTOR3(4, 8, -12));
    EXPECT_EQ(hull.matrix._41, 5);
    EXPECT_EQ(hull.matrix._43, 7);
    EXPECT_EQ(hull.matrix._44, 1);
    EXPECT_EQ(hull.matrix._14, 0);
    // The hull is turned by 0.25 radians, so the first matrix element is the cosine of that; the
    // row _41 to _43 holds the place.
    EXPECT_NEAR(hull.matrix._11, std::cos(0.25f), 1e-6);
    EXPECT_EQ(hull.colour, 0xFF112233u);
    ASSERT_EQ(hull.vertexCount, 4u);
    EXPECT_EQ(hull.vertices[2].position, D3DXVECTOR3(1, 1, 0));
    EXPECT_EQ(hull.vertices[2].normal, D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(hull.vertices[3].v, 1);
    EXPECT_EQ(hull.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(hull.indexCount, 6u);
    ASSERT_EQ(hull.texCoords2.size(), 4u);
    EXPECT_EQ(hull.texCoords2[1].u, 2);

    ASSERT_EQ(hull.materials.size(), 2u);
    const CMMaterialStruct& steel = hull.materials[0];
    EXPECT_EQ(steel.name, "steel");
    EXPECT_EQ(steel.secondName, "steel_2");
    EXPECT_EQ(steel.kind, 3u);
    EXPECT_EQ(steel.colours[0], 0xFF808080u);
    EXPECT_EQ(steel.colours[1], 0x80FF0000u);
    // The three maps are optional and independent. A map the file does not give stays null, so
    // each must be tested before use; steel has one of them and glass the other two.
    ASSERT_TRUE(steel.diffuseMap);
    EXPECT_EQ(steel.diffuseMap->mapName, "Map #1");
    EXPECT_EQ(steel.diffuseMap->fileName, "steel.dds");
    EXPECT_FALSE(steel.selfillumMap);
    EXPECT_FALSE(steel.opacityMap);
    EXPECT_EQ(steel.indices, (std::vector<uint32_t>{0, 1, 2}));
    const CMMaterialStruct& glass = hull.materials[1];
    EXPECT_FALSE(glass.diffuseMap);
    ASSERT_TRUE(glass.selfillumMap && glass.opacityMap);
    EXPECT_EQ(glass.selfillumMap->fileName, "glow.dds");
    EXPECT_EQ(glass.opacityMap->fileName, "alpha.dds");
    EXPECT_EQ(glass.opacityMap->mapName, "");

    ASSERT_TRUE(hull.animationRoot);
    EXPECT_EQ(hull.animationRoot->name, "hull_root");
    EXPECT_EQ(hull.animationRoot->values[1], 5u);
    ASSERT_TRUE(hull.animationTrack);
    const CMAnimationTrackStruct& tr = *hull.animationTrack;
    EXPECT_EQ(tr.name, "hull_track");
    EXPECT_EQ(tr.secondName, "hull_track_2");
    EXPECT_EQ(tr.thirdName, "hull_track_3");
    EXPECT_EQ(tr.lastFrame, 100);
    EXPECT_EQ(tr.value, 9u);
    ASSERT_EQ(tr.keyCount, 2u);
    // The count from the header and the number of keys really read have to agree.
    ASSERT_EQ(tr.keys.size(), 2u);
    const CMAnimationKey& k = tr.keys[1];
    EXPECT_EQ(k.value4, 10u);
    EXPECT_EQ(k.value12, 77u);
    for (float w : k.weights)
        EXPECT_FLOAT_EQ(w, 0.25f);
    EXPECT_EQ(k.matrix._41, 1);
    EXPECT_EQ(k.matrix._44, 1);
    EXPECT_EQ(k.colour[1], 0.5f);
    EXPECT_EQ(k.colour[3], 1);
    EXPECT_EQ(k.factor, 1.5f);

    // The second object's materials stood in a material list; the one
    // without indices is dropped.
    const GeomObjStruct& turret = t.geomObjects[1];
    ASSERT_EQ(turret.materials.size(), 1u);
    EXPECT_EQ(turret.materials[0].name, "turret_mat");
    EXPECT_TRUE(turret.texCoords2.empty());
    // The turret was given neither a track nor second texture coordinates: the track stays null
    // and the coordinate list empty.
    EXPECT_FALSE(turret.animationTrack);

    ASSERT_EQ(t.helpers.size(), 2u);
    EXPECT_EQ(t.helpers[0].name, "gun01");
    EXPECT_EQ(t.helpers[0].secondName, "gun_2");
    EXPECT_EQ(t.helpers[0].position, D3DXVECTOR3(1, 2, 3));
    ASSERT_TRUE(t.helpers[0].animationTrack);
    EXPECT_EQ(t.helpers[0].animationTrack->name, "gun_track");
    EXPECT_FALSE(t.helpers[1].animationTrack);

    ASSERT_EQ(t.lights.size(), 1u);
    EXPECT_EQ(t.lights[0].thirdName, "lamp_3");
    EXPECT_EQ(t.lights[0].value, 7u);
    EXPECT_EQ(t.lights[0].colour, (CMColourF{1, 0.5f, 0.25f, 1}));
    ASSERT_TRUE(t.lights[0].animationTrack);
    EXPECT_EQ(t.lights[0].animationTrack->keys.size(), 3u);

    ASSERT_EQ(t.cameras.size(), 1u);
    const CMCameraStruct& cam = t.cameras[0];
    EXPECT_EQ(cam.fourthName, "target");
    EXPECT_EQ(cam.values[2], 3u);
    EXPECT_EQ(cam.values2[3], 103u);
    EXPECT_EQ(cam.matrix._42, -10);
    ASSERT_TRUE(cam.animationTrack);

    ASSERT_EQ(t.shapes.size(), 1u);
    EXPECT_EQ(t.shapes[0].fourthName, "spline");
    EXPECT_EQ(t.shapes[0].values[5], 55u);
    EXPECT_EQ(t.shapes[0].pointCount, 12u);
    EXPECT_EQ(t.shapes[0].points[3], D3DXVECTOR3(3, 9, 0.5f));

    ASSERT_EQ(t.boundingSpheres.size(), 1u);
    EXPECT_EQ(t.boundingSpheres[0].radius, 12.5f);
    EXPECT_EQ(t.boundingSpheres[0].centre, D3DXVECTOR3(0, 0, 1));

    ASSERT_TRUE(t.animationRoot);
    EXPECT_EQ(t.animationRoot->values[0], 30u);
    // Tracks that belong to an object, helper, light or camera hang on their owner; this list
    // holds the one track that stands alone in the file.
    ASSERT_EQ(t.animationTracks.size(), 1u);
    EXPECT_EQ(t.animationTracks[0].name, "spin");
}

// Compares the loaded model with the records themselves, which never went through a file. A field
// that the writer or the reader drops shows up as a difference between the two dumps, even if no
// other test looks at it.
TEST(CM_Parser, ReadBackMatchesTheRecordsItWasWrittenFrom) {
    CMTreeClass source;
    FillEveryChunkModel(source);
    Loaded m(EveryChunkModel());
    ASSERT_TRUE(m.ok) << FirstReport();
    EXPECT_EQ(CMDumpText(m.tree, false), CMDumpText(source, false));
}

TEST(CM_Parser, UniversalHelpersComeFromHelpersSpheresObjectsAndShapePoints) {
    Loaded m(EveryChunkModel());
    ASSERT_TRUE(m.ok) << FirstReport();
    std::vector<std::string> names;
    for (const CMUniversalHelperStruct& u : m.tree.universalHelpers)
        names.push_back(u.name);
    // The order is helpers, bounding spheres, objects, then shape points. The first point of a
    // shape takes the shape's bare name and the next ones add a two-digit index, so 12 points run
    // from "path" to "path11" and end at entry 5 + 11 = 16.
    EXPECT_EQ(names,
              (std::vector<std::string>{"gun01", "engine", "main_sphere", "hull", "turret", "path",
                                        "path01", "path02", "path03", "path04", "path05", "path06",
                                        "path07", "path08", "path09", "path10", "path11"}));
    const auto& u = m.tree.universalHelpers;
    // A helper: its position and the identity moved there, radius 0.
    EXPECT_EQ(u[0].position, D3DXVECTOR3(1, 2, 3));
    // A helper's entry does not take over the helper's own matrix; it gets a pure translation to
    // the position.
    D3DXMATRIX moved;
    D3DXMatrixTranslation(&moved, 1, 2, 3);
    EXPECT_TRUE(u[0].matrix == moved);
    EXPECT_EQ(u[0].radius, 0);
    // A sphere: its centre, its own matrix and its radius.
    EXPECT_EQ(u[2].radius, 12.5f);
    EXPECT_TRUE(u[2].matrix == m.tree.boundingSpheres[0].matrix);
    // An object: its pivot (the fourth header vector) and its matrix.
    EXPECT_EQ(u[3].position, D3DXVECTOR3(3, 6, -9));
    EXPECT_TRUE(u[3].matrix == m.tree.geomObjects[0].matrix);
    // Shape points: the point and the shape's matrix.
    EXPECT_EQ(u[16].position, D3DXVECTOR3(11, 121, 0.5f));
    EXPECT_TRUE(u[16].matrix == m.tree.shapes[0].matrix);

    D3DXVECTOR3 p;
    float r = -1;
    ResetErrorRouter();
    // The lookup ignores case. The test points are (i, i * i, 0.5), so number 7 is (7, 49, 0.5).
    m.tree.GetUniversalHelper("PATH07", p, r);
    EXPECT_EQ(p, D3DXVECTOR3(7, 49, 0.5f));
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(ReportedErrors().empty());
    // An unknown name is reported and leaves the outputs alone: p still holds the point found
    // before, as the last check shows.
    m.tree.GetUniversalHelper("path12", p, r);
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "CMTreeClass.GetUniversalHelper(): unknown helper [path12]!!!"}));
    EXPECT_EQ(ReportedErrors()[0].flags, "mhl");
    EXPECT_EQ(p, D3DXVECTOR3(7, 49, 0.5f));
}

TEST(CM_Parser, HeaderColoursClampAndRound) {
    struct Case {
        float r, g, b, a;
        uint32_t argb;
    };
    // A channel becomes Trunc(c * 255 + 0.5) after being held between 0 and 1. So 0.5 gives
    // Trunc(128.0) = 0x80, 0.998 gives Trunc(254.99) = 0xFE, 0.002 gives Trunc(1.01) = 1 and 0.1
    // gives 26 = 0x1A. Alpha comes last in the file but takes the top byte of the result.
    const float nan = std::nanf("");
    const Case cases[] = {
        {1.5f, -0.5f, 0.5f, 1.0f, 0xFFFF0080}, // above 1, below 0, Trunc(128.0)
        {0.0f, 1.0f, 0.998f, 0.002f, 0x0100FFFE},
        {nan, 0.1f, 1.0f, nan, 0x00001AFF}, // not a number counts as 0
    };
    for (const Case& c : cases) {
        CMModelBuilder b;
        b.Scene("s", 0);
        b.End();
        std::string bytes = b.Bytes();
        const size_t scene = FindChunk(bytes, CHUNK_SCENE);
        // The builder takes a packed colour, which cannot express values outside 0 to 1, so the
        // four floats at offsets 24 to 36 are written straight into the bytes.
        PutFloat(bytes, scene + 24, c.r);
        PutFloat(bytes, scene + 28, c.g);
        PutFloat(bytes, scene + 32, c.b);
        PutFloat(bytes, scene + 36, c.a);
        Loaded m(bytes);
        ASSERT_TRUE(m.ok) << FirstReport();
        EXPECT_EQ(m.tree.GetSceneColor(), c.argb) << c.r << " " << c.g << " " << c.b << " " << c.a;
    }
}

TEST(CM_Parser, StringTableKeepsEmptyStringsAtTheirIds) {
    CMModelBuilder b;
    CMStringsClass& s = b.Strings();
    // AddString returns the id by which headers refer to the text. Id 0 is the empty string, so
    // "first", "second" and "third" get 1, 2 and 3.
    const uint32_t first = s.AddString("first");
    s.AddString("second"); // becomes the empty chunk below
    const uint32_t third = s.AddString("third");
    b.AddChunk(CHUNK_HELPER_LIST_BEGIN, 20, 0);
    CMHeaderClass& helper = b.AddChunk(CHUNK_HELPER_BEGIN, CM_HELPER_HEADER, 0);
    // The helper refers to the string after the emptied one. If the reader skipped empty chunks,
    // "third" would move down to id 2 and this name would no longer resolve.
    helper.SetU32(CM_NAME, third);
    helper.SetU32(CM_SECOND_NAME, first);
    b.AddChunk(CHUNK_HELPER_END, 20, 0);
    b.AddChunk(CHUNK_HELPER_LIST_END, 20, 0);
    b.End();
    std::string bytes = b.Bytes();
    // Turn the string "second" into an empty chunk (payload size 0) by
    // cutting its text out.
    const size_t at = FindChunk(bytes, CHUNK_STRING, 2);
    // The payload is the six letters of "second" and a closing zero.
    ASSERT_EQ(GetU32(bytes, at + 4), 7u);
    // A string's payload begins after its 20-byte header. The text is removed and the size then
    // set to 0, because the two must agree for the next chunk to be found.
    bytes.erase(at + 20, 7);
    PutU32(bytes, at + 4, 0);
    Loaded m(bytes);
    ASSERT_TRUE(m.ok) << FirstReport();
    EXPECT_EQ(m.tree.strings, (std::vector<std::string>{"", "first", "", "third"}));
    ASSERT_EQ(m.tree.helpers.size(), 1u);
    EXPECT_EQ(m.tree.helpers[0].name, "third");
    EXPECT_EQ(m.tree.helpers[0].secondName, "first");
}

TEST(CM_Parser, TheStringTableSearchPassesOverTheFirstChunk) {
    // A file that starts with its string table: the search never sees it.
    CMModelBuilder b;
    b.StringTable();
    b.Scene("s", 0);
    b.End();
    Loaded m(b.Bytes());
    // One fault leaves three reports, from the inside out: the search runs into a zero chunk type,
    // the search says what it did not find, and the load says which step failed.
    EXPECT_FALSE(m.ok);
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "Zero chunk type in m.cm", "Chunk 00002000 not found in m.cm",
                              "not SeekChunk(CHUNK_STRING_LIST_BEGIN) in m.cm"}));
    for (const ErrorReportRecord& r : ReportedErrors())
        EXPECT_EQ(r.flags, "mhl");
}

TEST(CM_Parser, UnknownChunksArePassedOverWhereverTheyStand) {
    const std::string junk = [] {
        // 24 bytes of header and 16 of payload make up the 40. The header is longer than the 20
        // bytes of a plain chunk, so a reader that assumed a fixed size would land in the middle
        // of the filler.
        std::string c(40, '\x5A');
        PutU32(c, 0, 24);         // header size
        PutU32(c, 4, 16);         // payload size
        PutU32(c, 8, 0x12345678); // a type the format does not have
        return c;
    }();
    CMTreeClass t;
    FillEveryChunkModel(t);
    CMModelBuilder b;
    // Stands before the scene, so even the first chunk of a file may be one the reader does not
    // know.
    b.Raw(junk);
    b.Scene(t.sceneName, t.sceneColor);
    b.Raw(junk);
    b.Object(t.geomObjects[0]);
    b.Helpers(t.helpers);
    b.End();
    std::string bytes = b.Bytes();
    // Also inside an object, a material, a track and each list.
    auto insertAfter = [&](uint32_t type) {
        // The end of a chunk is its start plus header size plus payload size. The place is looked
        // up anew on each call, because every insertion moves what follows by 40 bytes.
        const size_t at = FindChunk(bytes, type);
        bytes.insert(at + GetU32(bytes, at) + GetU32(bytes, at + 4), junk);
    };
    insertAfter(CHUNK_OBJECT_BEGIN);
    insertAfter(CHUNK_MATERIAL_BEGIN);
    insertAfter(CHUNK_ANIMATION_TRACK_BEGIN);
    insertAfter(CHUNK_HELPER_LIST_BEGIN);
    insertAfter(CHUNK_HELPER_BEGIN);
    // The unknown chunk inside the string table must not use up an id, or all the names after it
    // would shift; the count of strings at the end checks that.
    insertAfter(CHUNK_STRING_LIST_BEGIN);
    Loaded m(bytes);
    ASSERT_TRUE(m.ok) << FirstReport();
    ASSERT_EQ(m.tree.geomObjects.size(), 1u);
    EXPECT_EQ(m.tree.geomObjects[0].materials.size(), 2u);
    EXPECT_EQ(m.tree.geomObjects[0].animationTrack->keys.size(), 2u);
    EXPECT_EQ(m.tree.helpers.size(), 2u);
    EXPECT_EQ(m.tree.strings.size(), b.Strings().Count());
}

TEST(CM_Parser, AnimationRootsAndShapeMembersDoNotMoveOverTheirPayload) {
    // A root whose payload holds the chunks after it, and a shape member whose
    // payload holds the shape's end chunk: the string-table search passes over
    // those payloads, the reader reads on right after each header.
    CMTreeClass t;
    FillEveryChunkModel(t);
    CMModelBuilder b;
    b.Scene("s", 0);
    CMHeaderClass& root = b.AddChunk(CHUNK_ANIMATION_ROOT, CM_ANIMATION_ROOT_HEADER, 0);
    root.SetName(CM_NAME, "root");
    b.AnimationTrack(t.animationTracks[0]);
    b.AddChunk(CHUNK_SHAPE_LIST_BEGIN, 20, 0);
    // The payload of 12 bytes holds one point of three floats, and the field at offset 104 gives
    // the number of points.
    CMHeaderClass& shape = b.AddChunk(CHUNK_SHAPE_BEGIN, CM_SHAPE_HEADER, 12);
    shape.SetName(CM_NAME, "p");
    shape.SetU32(104, 1);
    const float point[3] = {1, 2, 3};
    std::memcpy(shape.GetData(), point, 12);
    // Written with no payload for now; its size is changed further down, once the bytes exist, so
    // that it claims the shape's end chunk.
    b.AddChunk(0x77, 20, 0);
    b.AddChunk(CHUNK_SHAPE_END, 20, 0);
    b.AddChunk(CHUNK_SHAPE_LIST_END, 20, 0);
    b.End();
    std::string bytes = b.Bytes();
    const size_t rootAt = FindChunk(bytes, CHUNK_ANIMATION_ROOT);
    const size_t trackEnd = FindChunk(bytes, CHUNK_ANIMATION_TRACK_END);
    // The root's header is 36 bytes, so its payload would start at rootAt + 36. The size is chosen
    // to reach the end of the track's 20-byte end chunk, which puts the whole track inside the
    // root's payload.
    PutU32(bytes, rootAt + 4, static_cast<uint32_t>(trackEnd + 20 - (rootAt + 36)));
    // 20 bytes is the length of the shape's end chunk that follows. If the reader moved over this
    // payload, it would miss the end of the shape.
    PutU32(bytes, FindChunk(bytes, 0x77) + 4, 20);
    Loaded m(bytes);
    ASSERT_TRUE(m.ok) << FirstReport();
    ASSERT_TRUE(m.tree.animationRoot);
    EXPECT_EQ(m.tree.animationRoot->name, "root");
    ASSERT_EQ(m.tree.animationTracks.size(), 1u);
    // Had the root's payload been passed over, the track would be missing here.
    EXPECT_EQ(m.tree.animationTracks[0].keys.size(), 2u);
    ASSERT_EQ(m.tree.shapes.size(), 1u);
    EXPECT_EQ(m.tree.shapes[0].points[0], D3DXVECTOR3(1, 2, 3));
}

TEST(CM_Parser, UnsupportedLayoutsFailWithTheirTexts) {
    struct Case {
        const char* what;
        uint32_t type;
        uint32_t offset;
        uint32_t value;
        const char* text;
    };
    // Each case changes one field of a file that is otherwise good. The expected layout is UV
    // channel 1 with 8 bytes a pair, and 32 bytes a vertex.
    const Case cases[] = {
        {"second UV channel", CHUNK_UV, 28, 2, "pchtclist.chanal <> 1: not supported"},
        {"UV element size", CHUNK_UV, 24, 4, "pchtclist <> 8 (UV in CMParser)"},
        {"vertex size", CHUNK_VERTICES, 24, 36, "pchvlist.vertex_size<>sizeof(D3DVERTEX)"},
    };
    for (const Case& c : cases) {
        std::string bytes = EveryChunkModel();
        PutU32(bytes, FindChunk(bytes, c.type) + c.offset, c.value);
        Loaded m(bytes);
        EXPECT_FALSE(m.ok) << c.what;
        EXPECT_EQ(Messages(), std::vector<std::string>{c.text}) << c.what;
        EXPECT_EQ(ReportedErrors()[0].flags, "mhl");
        // The load stopped: nothing of the model is left.
        EXPECT_TRUE(m.tree.geomObjects.empty() && m.tree.strings.empty()) << c.what;
    }
}

namespace {

// Loads the bytes and expects failure, with the given text somewhere in the first report. Later
// reports are allowed, as a failed string-table search adds its own. The emptiness check covers
// four lists filled at different stages of a load, so a partly read model does not pass.
void ExpectOneStop(const std::string& bytes, const std::string& what, const std::string& text) {
    Loaded m(bytes);
    EXPECT_FALSE(m.ok) << what;
    // Has to be an ASSERT, because the lines below index the first report. It leaves this helper
    // only; the caller goes on with its next case.
    ASSERT_FALSE(ReportedErrors().empty()) << what;
    EXPECT_NE(FirstReport().find(text), std::string::npos) << what << ": " << FirstReport();
    EXPECT_EQ(ReportedErrors()[0].flags, "mhl") << what;
    // The load stopped at the report and left nothing half-read.
    EXPECT_TRUE(m.tree.geomObjects.empty() && m.tree.helpers.empty() &&
                m.tree.universalHelpers.empty() && m.tree.strings.empty())
        << what;
}

} // namespace

TEST(CM_Parser, DamagedFieldsAreReportedNamingTheFileAndTheChunk) {
    const std::string good = EveryChunkModel();
    // The field to change is given by chunk type, by which chunk of that type counted from 0, and
    // by the offset from the chunk's start. In every header offset 0 is the header size, 4 the
    // payload size and 8 the type; the counts and ids behind them depend on the type.
    struct Case {
        const char* what;
        uint32_t type;
        int nth;
        uint32_t offset;
        uint32_t value;
        const char* text; // a part of the first report
    };
    // Counts have to be checked without 32-bit overflow: 0x08000001 vertices of 32 bytes make
    // 0x100000020, which cut to 32 bits is 32 and would seem to fit the payload of 128. Likewise
    // 0x40000000 indices of 4 bytes would wrap to 0. The index case writes 4 to the third index,
    // at 28 + 2 * 4, and 4 is the first value beyond vertices 0 to 3. The second index chunk in
    // the file belongs to the material "steel".
    const Case cases[] = {
        {"header below the common fields", CHUNK_OBJECT_BEGIN, 0, 0, 8,
         "CMTreeClass.LoadFromFile: bad chunk CHUNK_OBJECT_BEGIN at offset 60 in m.cm: header "
         "size 8 is below 12"},
        {"header past the end", CHUNK_LIGHT_BEGIN, 0, 0, 0x7FFFFFF0,
         "bad chunk CHUNK_LIGHT_BEGIN at offset "},
        {"skipped payload past the end", CHUNK_SCENE, 0, 4, 0xFFFFFF00,
         "bad chunk CHUNK_SCENE at offset 0 in m.cm: the chunk runs past the end of the file"},
        {"list payload past the end", CHUNK_HELPER_LIST_BEGIN, 0, 4, 0x10000000,
         "CHUNK_HELPER_LIST_BEGIN"},
        {"string text past the end", CHUNK_STRING, 3, 4, 0x10000000,
         "bytes runs past the end of the file"},
        {"vertex count beyond the payload", CHUNK_VERTICES, 0, 20, 5,
         "bad chunk CHUNK_VERTICES at offset 212 in m.cm: 5 elements of 32 bytes exceed the "
         "payload of 128 bytes"},
        {"vertex count that overflows 32 bits", CHUNK_VERTICES, 0, 20, 0x08000001,
         "134217729 elements of 32 bytes exceed the payload"},
        {"index count beyond the payload", CHUNK_INDICES, 0, 20, 0x40000000, "CHUNK_INDICES"},
        {"key count beyond the payload", CHUNK_ANIMATION_TRACK_BEGIN, 0, 40, 3,
         "3 elements of 88 bytes exceed the payload of 176 bytes"},
        {"point count beyond the payload", CHUNK_SHAPE_BEGIN, 0, 104, 13, "CHUNK_SHAPE_BEGIN"},
        {"UV count beyond the payload", CHUNK_UV, 0, 20, 0xFFFFFFFF, "CHUNK_UV"},
        {"index beyond the vertices", CHUNK_INDICES, 0, 28 + 8, 4,
         "bad chunk CHUNK_OBJECT_BEGIN at offset 60 in m.cm: object \"hull\" has the index 4 "
         "beyond its 4 vertices"},
        {"material index beyond the vertices", CHUNK_INDICES, 1, 28, 400,
         "object \"hull\", material \"steel\" has the index 400"},
        {"name id beyond the table", CHUNK_OBJECT_BEGIN, 0, 20, 1000,
         "CMTreeClass.GetStrByID: str_id>=StringsList.Count in m.cm, count: "},
        {"map id beyond the table", CHUNK_MATERIAL_BEGIN, 0, 84, 0x80000000, "id: 2147483648"},
        {"fourth name id beyond the table", CHUNK_CAMERA_BEGIN, 0, 28, 999, "id: 999"},
        {"zero chunk type before the string table", CHUNK_HELPER_END, 0, 8, 0,
         "Zero chunk type in m.cm"},
        {"no string table", CHUNK_STRING_LIST_BEGIN, 0, 8, 0x99, "Zero chunk type in m.cm"},
        {"no end chunk", CHUNK_FILE_END, 0, 8, 0x99, "FileRead(CMFile,pchunk^,HeaderSize)=0"},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        // Works on a fresh copy each time, so the damage of one case does not carry over to the
        // next.
        PutU32(bytes, FindChunk(bytes, c.type, c.nth) + c.offset, c.value);
        ExpectOneStop(bytes, c.what, c.text);
    }
}

TEST(CM_Parser, HeadersShorterThanTheirTypeAreRejected) {
    // Some types are met only inside an object or a list, so the case says what has to be opened
    // before the chunk for the reader to reach it.
    struct Case {
        uint32_t type, needs;
        bool inObject, inList;
        uint32_t listBegin = 0, listEnd = 0;
    };
    const Case cases[] = {
        {CHUNK_SCENE, CM_SCENE_HEADER, false, false},
        {CHUNK_OBJECT_BEGIN, CM_OBJECT_HEADER, false, false},
        {CHUNK_BOUNDING_SPHERE, CM_BOUNDING_SPHERE_HEADER, false, false},
        {CHUNK_ANIMATION_ROOT, CM_ANIMATION_ROOT_HEADER, false, false},
        {CHUNK_ANIMATION_TRACK_BEGIN, CM_ANIMATION_TRACK_HEADER, false, false},
        {CHUNK_VERTICES, CM_VERTICES_HEADER, true, false},
        {CHUNK_INDICES, CM_INDICES_HEADER, true, false},
        {CHUNK_UV, CM_UV_HEADER, true, false},
        {CHUNK_MATERIAL_BEGIN, CM_MATERIAL_HEADER, true, false},
        {CHUNK_HELPER_BEGIN, CM_HELPER_HEADER, false, true, CHUNK_HELPER_LIST_BEGIN,
         CHUNK_HELPER_LIST_END},
        {CHUNK_LIGHT_BEGIN, CM_LIGHT_HEADER, false, true, CHUNK_LIGHT_LIST_BEGIN,
         CHUNK_LIGHT_LIST_END},
        {CHUNK_CAMERA_BEGIN, CM_CAMERA_HEADER, false, true, CHUNK_CAMERA_LIST_BEGIN,
         CHUNK_CAMERA_LIST_END},
        {CHUNK_SHAPE_BEGIN, CM_SHAPE_HEADER, false, true, CHUNK_SHAPE_LIST_BEGIN,
         CHUNK_SHAPE_LIST_END},
    };
    for (const Case& c : cases) {
        CMModelBuilder b;
        b.Scene("s", 0);
        if (c.inObject) b.AddChunk(CHUNK_OBJECT_BEGIN, CM_OBJECT_HEADER, 0);
        if (c.inList) b.AddChunk(c.listBegin, 20, 0);
        // Four bytes short is enough to lose the last field. The blocks opened above are never
        // closed, which does not matter, since the load has to stop at this header before it looks
        // for their ends.
        b.AddChunk(c.type, c.needs - 4, 0);
        b.End();
        const std::string what = CMChunkName(c.type);
        ExpectOneStop(b.Bytes(), what, "bad chunk " + what + " at offset ");
        // The report must name both sizes, the one found and the one the type needs, which sets it
        // apart from the report about the common 12 bytes.
        EXPECT_NE(FirstReport().find(" in m.cm: header size " + std::to_string(c.needs - 4) +
                                     ", the type needs " + std::to_string(c.needs)),
                  std::string::npos)
            << FirstReport();
    }
}

TEST(CM_Parser, ArraysThatDisagreeWithTheirObjectAreRejected) {
    // spoil changes the records before they are written, so the file is well formed chunk by chunk
    // and the fault lies only in how its arrays fit together.
    struct Case {
        const char* what;
        std::function<void(GeomObjStruct&)> spoil;
        const char* text;
    };
    const Case cases[] = {
        {"fewer second coordinates than vertices",
         [](GeomObjStruct& o) { o.texCoords2.pop_back(); },
         "object \"hull\" has 3 second texture coordinates for 4 vertices"},
        {"indices without vertices", [](GeomObjStruct& o) { o.vertices.clear(); },
         "object \"hull\" has the index 0 beyond its 0 vertices"},
    };
    for (const Case& c : cases) {
        CMTreeClass t;
        FillEveryChunkModel(t);
        // Has to run before Model, which writes the records as they are at that moment.
        c.spoil(t.geomObjects[0]);
        CMModelBuilder b;
        b.Model(t);
        ExpectOneStop(b.Bytes(), c.what, c.text);
    }
}

TEST(CM_Parser, IndicesThatAreNotWholeTrianglesKeepTheModelWithOneErrorLine) {
    struct Case {
        const char* what;
        std::function<void(GeomObjStruct&)> spoil;
        const char* text;
    };
    // What is left over is the count modulo 3: 4 indices leave 1 and 5 leave 2.
    const Case cases[] = {
        {"object indices",
         [](GeomObjStruct& o) {
             o.indices = {0, 1, 2, 3};
         },
         "CMTreeClass.LoadFromFile: m.cm: object \"hull\" has 4 indices, not whole triangles; "
         "the last 1 are not drawn"},
        {"material indices",
         [](GeomObjStruct& o) {
             o.materials[1].indices = {0, 1, 2, 0, 1};
         },
         "CMTreeClass.LoadFromFile: m.cm: object \"hull\", material \"glass\" has 5 indices, "
         "not whole triangles; the last 2 are not drawn"},
    };
    for (const Case& c : cases) {
        CMTreeClass t;
        FillEveryChunkModel(t);
        c.spoil(t.geomObjects[0]);
        CMModelBuilder b;
        b.Model(t);
        Loaded m(b.Bytes());
        EXPECT_TRUE(m.ok) << c.what;
        ASSERT_EQ(ReportedErrors().size(), 1u) << c.what;
        EXPECT_EQ(ReportedErrors()[0].message, c.text);
        // Empty flags set this report apart from the "mhl" ones, which in these tests go with a
        // failed load; here the model is kept.
        EXPECT_EQ(ReportedErrors()[0].flags, "");
        ASSERT_EQ(m.tree.geomObjects.size(), t.geomObjects.size());
        // The odd indices stay in the loaded array; reading does not cut them off, so code that
        // draws must go by whole triangles.
        EXPECT_EQ(m.tree.geomObjects[0].indices, t.geomObjects[0].indices);
    }
}

TEST(CM_Parser, ZeroChunksInsideTracksAndShapesHaveTheirOwnTexts) {
    // With the string table before them the search does not reach them.
    CMTreeClass t;
    FillEveryChunkModel(t);
    // Each pass damages the end chunk of one kind. Shapes are written before the track, so in the
    // shape case the reader stops before it comes to the track.
    for (uint32_t type : {CHUNK_ANIMATION_TRACK_END, CHUNK_SHAPE_END}) {
        CMModelBuilder b;
        b.Scene("s", 0);
        b.StringTable();
        b.Shapes(t.shapes);
        b.AnimationTrack(t.animationTracks[0]);
        b.End();
        std::string bytes = b.Bytes();
        // Offset 8 is the chunk type. Zeroing the end chunk leaves the block open, and the reader
        // meets the zero while it is still inside the track or shape.
        PutU32(bytes, FindChunk(bytes, type) + 8, 0);
        ExpectOneStop(bytes, CMChunkName(type),
                      type == CHUNK_SHAPE_END ? "fff"
                                              : "animation load:     case pchunk.chunk_type of: 0");
        // The string table was found, so the search adds no reports of its own and the reader's
        // one is all there is.
        EXPECT_EQ(ReportedErrors().size(), 1u);
    }
}

TEST(CM_Parser, EveryTruncatedCopyIsReported) {
    const std::string good = EveryChunkModel();
    // Covers each length from the empty file to one byte short of the whole, so the cut falls once
    // at every place in a header, a payload and the end chunk.
    for (size_t n = 0; n < good.size(); ++n) {
        Loaded m(good.substr(0, n));
        ASSERT_FALSE(m.ok) << n;
        ASSERT_FALSE(ReportedErrors().empty()) << n;
        for (const ErrorReportRecord& r : ReportedErrors())
            ASSERT_EQ(r.flags, "mhl") << n;
    }
    // The uncut copy must load, which shows that the failures above came from the cut and not from
    // the model.
    Loaded whole(good);
    EXPECT_TRUE(whole.ok);
}

TEST(CM_Parser, RandomlyDamagedCopiesNeverReadOutOfBounds) {
    // The sanitizers watch this pass; a copy either loads whole or is reported.
    const std::string good = EveryChunkModel();
    // The fixed seed makes a failure repeatable: the index i printed with it leads to the same
    // damaged copy on the next run.
    std::mt19937 rng(12345);
    // Both ends of the range belong to the distribution, hence the size less one.
    std::uniform_int_distribution<size_t> pos(0, good.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255), flips(1, 4);
    for (int i = 0; i < 3000; ++i) {
        std::string bytes = good;
        for (int f = flips(rng); f > 0; --f)
            bytes[pos(rng)] = static_cast<char>(byte(rng));
        Loaded m(bytes);
        ASSERT_EQ(m.ok, ReportedErrors().empty()) << i;
        // Dumping walks through the loaded model, so a bad count or index that got past the
        // reader's checks would be touched here, under the sanitizers.
        if (m.ok) CMDumpText(m.tree);
    }
}

TEST(CM_Parser, MaterialCountWarningGoesToTheErrorLog) {
    testsupport::ScratchDir dir;
    g_LogFolder = dir.Path();
    g_LogEnable = true;
    // The two counts stand on either side of the limit: 15 materials are silent and 16 bring the
    // warning. The load succeeds in both cases.
    for (int count : {15, 16}) {
        CMTreeClass t;
        FillEveryChunkModel(t);
        GeomObjStruct& o = t.geomObjects[0];
        o.materials.clear();
        for (int i = 0; i < count; ++i) {
            CMMaterialStruct m;
            m.name = "m" + std::to_string(i);
            // The indices are needed, since a material without any is dropped by the reader and
            // would not be counted.
            m.indices = {0, 1, 2};
            o.materials.push_back(std::move(m));
        }
        CMModelBuilder b;
        b.Model(t);
        // Removes the log of the previous pass, so what is read below was written by this load.
        platform::DeleteFile(dir.File("errlog.txt"));
        Loaded m(b.Bytes());
        ASSERT_TRUE(m.ok) << FirstReport();
        EXPECT_EQ(m.tree.geomObjects[0].materials.size(), static_cast<size_t>(count));
        // The log is created when something is written to it, so a missing file counts as an empty
        // log.
        const std::string log = platform::FileExists(dir.File("errlog.txt"))
                                    ? testsupport::ReadFile(dir.File("errlog.txt"))
                                    : "";
        if (count == 15)
            EXPECT_EQ(log, "");
        else
            EXPECT_NE(log.find(": CMParser warning: m.cm, hull: materials count=16\r\n"),
                      std::string::npos)
                << log;
    }
    // Both log settings are global; they go back before the scratch directory is removed, so later
    // tests do not write to a folder that is gone.
    g_LogEnable = false;
    g_LogFolder.clear();
}

TEST(CM_Parser, LookupsByName) {
    Loaded m(EveryChunkModel());
    ASSERT_TRUE(m.ok) << FirstReport();
    CMTreeClass& t = m.tree;
    GeomObjStruct* o = nullptr;
    EXPECT_TRUE(t.FindGeomObject("TURRET", o));
    // The result points into the tree's own list and is not a copy, so it is valid only as long as
    // the tree keeps its objects.
    EXPECT_EQ(o, &t.geomObjects[1]);
    EXPECT_FALSE(t.FindGeomObject("turret2", o));
    // A failed search sets the pointer to null; the turret found before does not stay in it.
    EXPECT_EQ(o, nullptr);
    CMHelperStruct* h = nullptr;
    EXPECT_TRUE(t.FindHelper("Gun01", h));
    EXPECT_EQ(t.GetHelper("ENGINE"), &t.helpers[1]);
    EXPECT_EQ(t.GetHelper("none"), nullptr);
    CMLightStruct* l = nullptr;
    EXPECT_TRUE(t.FindLight("LAMP", l));
    CMCameraStruct* c = nullptr;
    EXPECT_TRUE(t.FindCamera("Cam", c));
    CMAnimationTrackStruct* k = nullptr;
    EXPECT_TRUE(t.FindAnimationTrack("SPIN", k));
    // Object tracks are not file-level tracks.
    EXPECT_FALSE(t.FindAnimationTrack("hull_track", k));
    BoundingSphereStruct* s = nullptr;
    EXPECT_TRUE(t.FindBoundingSphere("Main_Sphere", s));
    EXPECT_EQ(s, &t.boundingSpheres[0]);

    // The exact forms report a name of another case.
    ResetErrorRouter();
    // The nines are a value the model does not contain, so it can be seen whether a call wrote to
    // p. The light "lamp" is found and p changes; "Lamp" is not, and p keeps what it had.
    D3DXVECTOR3 p{9, 9, 9};
    t.GetLightPosition("lamp", p);
    EXPECT_EQ(p, D3DXVECTOR3(0, 0, 9));
    p = {9, 9, 9};
    t.GetLightPosition("Lamp", p);
    EXPECT_EQ(p, D3DXVECTOR3(9, 9, 9));
    CMColourF colour{5, 5, 5, 5};
    t.GetLightColor("LAMP", colour);
    // Unlike the position, the colour of an unknown light is set to zeros, so a caller cannot keep
    // a default in it.
    EXPECT_EQ(colour, (CMColourF{0, 0, 0, 0}));
    t.GetLightColor("lamp", colour);
    EXPECT_EQ(colour, (CMColourF{1, 0.5f, 0.25f, 1}));
    D3DXMATRIX mat = CMIdentityMatrix();
    t.GetGeomObjectMatrix("turret", mat);
    EXPECT_EQ(mat._41, -1);
    t.GetGeomObjectMatrix("Turret", mat);
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"Light not found: Lamp", "Light not found: LAMP",
                                        "Object not found: Turret"}));
    for (const ErrorReportRecord& r : ReportedErrors())
        EXPECT_EQ(r.flags, "mhl");
}

TEST(CM_Parser, LoadFromFileResolvesTheNameAndDatesTheModel) {
    testsupport::ScratchDir dir;
    ASSERT_TRUE(platform::ForceDirectories(dir.File("Models")));
    const std::string path = dir.File("Models/Ship.cm");
    testsupport::WriteFile(path, EveryChunkModel());
    // 2020-05-17 13:45:30 as a DOS date and time.
    const int32_t date = (40 << 25) | (5 << 21) | (17 << 16) | (13 << 11) | (45 << 5) | 15;
    ASSERT_TRUE(SetFileDosDateTime(path, date));
    EXPECT_EQ(FileDosDateTime(path), date);

    ResetErrorRouter();
    CMTreeClass t;
    // Before a load the date is -1, the same value FileDosDateTime gives for a missing file.
    EXPECT_EQ(t.GetFileDate(), -1);
    // Backslashes and another letter case; ".cm" is appended.
    const std::string name = dir.Path() + "models\\SHIP";
    ASSERT_TRUE(t.LoadFromFile(name)) << FirstReport();
    // The tree keeps the name as the caller spelled it, with ".cm" added, and not the path
    // "Models/Ship.cm" that was found on disk.
    EXPECT_EQ(t.GetFileName(), name + ".cm");
    EXPECT_EQ(t.GetFileDate(), date);
    EXPECT_EQ(t.fileSize, static_cast<int64_t>(EveryChunkModel().size()));
    EXPECT_EQ(t.geomObjects.size(), 2u);

    // ".cm" is looked for with its case: "SHIP.CM" gets another ".cm".
    CMTreeClass u;
    EXPECT_FALSE(u.LoadFromFile(dir.Path() + "models/SHIP.CM"));
    char cwd[PATH_MAX];
    // The report gives the absolute path, while the scratch directory is relative to the working
    // directory, so the expected text is put together from both.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "CMTreeClass.LoadFromFile: File not found: " + std::string(cwd) +
                              "/" + dir.Path() + "models/SHIP.CM.cm"}));
    EXPECT_EQ(FileDosDateTime(dir.File("none.cm")), -1);
}

TEST(CM_Parser, CubeModeFollowsTheVariable) {
    // A tree takes the setting when it is constructed and keeps it, so the three are made one
    // after another, each after its own Put, and are compared only at the end. Just the value 1
    // turns the mode on; 2 does not. The last Put leaves the variable at 0.
    VarList("sp").Put("vis.cubemode", TVarValue::Int(1));
    CMTreeClass cube;
    VarList("sp").Put("vis.cubemode", TVarValue::Int(2));
    CMTreeClass two;
    VarList("sp").Put("vis.cubemode", TVarValue::Int(0));
    CMTreeClass plain;
    EXPECT_TRUE(cube.cubeMode);
    EXPECT_FALSE(two.cubeMode);
    EXPECT_FALSE(plain.cubeMode);
}

TEST(CM_TreeManager, EachNameIsLoadedOnceAndFoundIgnoringCase) {
    testsupport::ScratchDir dir;
    const std::string ship = dir.File("ship");
    testsupport::WriteFile(ship + ".cm", EveryChunkModel());
    ResetErrorRouter();
    CMTreeManagerClass cache;
    CMTreeClass* a = cache.GetCMTree(ship);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->geomObjects.size(), 2u);
    // ship and ship.cm read the same file into two entries; SHIP finds ship.
    CMTreeClass* b = cache.GetCMTree(ship + ".cm");
    // The cache goes by the name as it was asked for, before ".cm" is appended, so the two
    // spellings become two separate trees of the same file.
    EXPECT_NE(a, b);
    EXPECT_EQ(b->geomObjects.size(), 2u);
    EXPECT_EQ(cache.GetCMTree(dir.Path() + "SHIP"), a);
    EXPECT_EQ(cache.Entries().size(), 2u);
    EXPECT_EQ(cache.Entries()[0]->fileName, ship);

    // The file is not read again while its entry lives.
    CMModelBuilder small;
    small.Scene("other", 0);
    small.End();
    // Replaces the file behind the cache's back with a model that has a scene and no objects, so
    // the number of objects tells which version a tree was read from.
    testsupport::WriteFile(ship + ".cm", small.Bytes());
    EXPECT_EQ(cache.GetCMTree(ship)->geomObjects.size(), 2u);
    // Release ignores case as well and drops the entry made for ship. The one for ship.cm stays,
    // which leaves a single entry, and the next request for ship reads the file again.
    cache.ReleaseCMTree(dir.Path() + "Ship");
    EXPECT_EQ(cache.Entries().size(), 1u);
    CMTreeClass* c = cache.GetCMTree(ship);
    // The new scene name shows that the changed file was read this time.
    EXPECT_EQ(c->sceneName, "other");
    EXPECT_TRUE(ReportedErrors().empty()) << FirstReport();

    // Releasing a name that was never loaded is reported with the name as given.
    cache.ReleaseCMTree("missing");
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "CMTreeManagerClass.ReleaseCMTree: cm not found: missing"}));
    EXPECT_EQ(ReportedErrors()[0].flags, "mhl");
    // Two calls must give the same object, or parts of the program would each fill a cache of
    // their own.
    EXPECT_EQ(&CMTreeManager(), &CMTreeManager());
}
