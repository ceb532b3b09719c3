// The model writer: the bytes of a scene, the string table, its faults shown
// through CMError, and files read back by the reader.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>

#include "core/Errors.h"
#include "platform/win/Window.h"
#include "render/CM_Chunks.h"
#include "render/CM_Parser.h"
#include "render/CM_TestModels.h"
#include "render/CM_Writer.h"
#include "support/TestSupport.h"

using namespace cmtest;

namespace {

// Gives the texts of the boxes recorded since the last ClearMessageBoxes, oldest first. It clears
// nothing, so a test may call it repeatedly for the same list, and must clear before a new step. A
// wrong caption fails the test but the text is still collected.
std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    for (const platform::MessageBoxRecord& r : platform::MessageBoxes()) {
        EXPECT_EQ(r.caption, "CM Err");
        out.push_back(r.text);
    }
    return out;
}

// The one object "base" with three vertices and three indices.
void AddBase(CMSceneClass& scene) {
    // Made on the scene's own string table, the one whose ids the file's chunks will carry.
    CMGeomObjClass* o = CMGeomObjClass::Create(scene.GetStrings());
    o->SetNames("base", "", "");
    o->SetVertices(3);
    o->SetVertex(0, {0, 0, 0}, {0, 0, 1}, 0, 0);
    o->SetVertex(1, {1, 0, 0}, {0, 0, 1}, 1, 0);
    o->SetVertex(2, {0, 1, 0.5f}, {0, 0, 1}, 0, 1);
    o->SetIndices(3);
    o->SetIndex(0, 0);
    // The order 0, 2, 1 differs from the vertex order, so a reader or writer that ignored the
    // indices would show.
    o->SetIndex(1, 2);
    o->SetIndex(2, 1);
    scene.AddGeomObj(o);
}

} // namespace

// The file is checked first as raw bytes, then through the reader. A layout mistake made alike in
// writer and reader would still read back well, and only the byte checks would catch it.
TEST(CM_Writer, OneObjectFileHasTheDocumentedChunks) {
    testsupport::ScratchDir dir;
    const std::string path = dir.File("base.cm");
    platform::ClearMessageBoxes();
    {
        CMSceneClass scene;
        AddBase(scene);
        ASSERT_TRUE(scene.SaveToFile(path));
    }
    EXPECT_TRUE(Boxes().empty());
    const std::string bytes = testsupport::ReadFile(path);
    // The headers add up to 388 bytes (60 + 152 + 2 * 28 + 6 * 20) and the payloads to 114 (96 +
    // 12 + 1 + 5).
    EXPECT_EQ(bytes.size(), 502u);

    struct Expect {
        uint32_t type, headerSize, payloadSize;
    };
    const Expect expect[] = {
        {CHUNK_SCENE, 60, 0},    {CHUNK_OBJECT_BEGIN, 152, 0}, {CHUNK_VERTICES, 28, 96},
        {CHUNK_INDICES, 28, 12}, {CHUNK_OBJECT_END, 20, 0},    {CHUNK_STRING_LIST_BEGIN, 20, 0},
        {CHUNK_STRING, 20, 1},   {CHUNK_STRING, 20, 5},        {CHUNK_STRING_LIST_END, 20, 0},
        {CHUNK_FILE_END, 20, 0},
    };
    const std::vector<ChunkAt> chunks = WalkChunks(bytes);
    // Must stop the test on a mismatch: the loop indexes expect by the number of chunks found.
    ASSERT_EQ(chunks.size(), std::size(expect));
    for (size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].type, expect[i].type) << i;
        EXPECT_EQ(chunks[i].headerSize, expect[i].headerSize) << i;
        EXPECT_EQ(chunks[i].payloadSize, expect[i].payloadSize) << i;
        EXPECT_EQ(GetU32(bytes, chunks[i].at + CM_COUNT), 1u) << i;
        EXPECT_EQ(GetU32(bytes, chunks[i].at + CM_THIRD_NAME), 0u) << i;
    }
    // The object's name is string 1, its second name the empty string 0.
    EXPECT_EQ(GetU32(bytes, chunks[1].at + 20), 1u);
    EXPECT_EQ(GetU32(bytes, chunks[1].at + 24), 0u);
    // Three vertices of 32 bytes each, eight floats for position, normal, u and v, make the
    // 96-byte payload.
    EXPECT_EQ(GetU32(bytes, chunks[2].at + 20), 3u);
    EXPECT_EQ(GetU32(bytes, chunks[2].at + 24), 32u);
    EXPECT_EQ(GetU32(bytes, chunks[3].at + 20), 3u);
    // The payload starts after the 20-byte header and keeps the terminating zero, so the empty
    // string takes one byte and "base" five. Both expected texts give their length, since a plain
    // literal would stop at the zero.
    EXPECT_EQ(bytes.substr(chunks[6].at + 20, 1), std::string(1, '\0'));
    EXPECT_EQ(bytes.substr(chunks[7].at + 20, 5), std::string("base\0", 5));

    // Cleared here so that the check after the load sees the reader's reports alone.
    ResetErrorRouter();
    CMTreeClass t;
    ASSERT_TRUE(t.LoadFromFile(path));
    EXPECT_TRUE(ReportedErrors().empty());
    EXPECT_EQ(t.strings, (std::vector<std::string>{"", "base"}));
    EXPECT_EQ(t.sceneName, "");
    EXPECT_EQ(t.GetSceneColor(), 0u);
    ASSERT_EQ(t.geomObjects.size(), 1u);
    const GeomObjStruct& o = t.geomObjects[0];
    EXPECT_EQ(o.name, "base");
    EXPECT_EQ(o.secondName, "");
    EXPECT_EQ(o.thirdName, "");
    ASSERT_EQ(o.vertexCount, 3u);
    EXPECT_EQ(o.vertices[2].position, D3DXVECTOR3(0, 1, 0.5f));
    EXPECT_EQ(o.vertices[1].normal, D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(o.vertices[1].u, 1);
    EXPECT_EQ(o.vertices[2].v, 1);
    EXPECT_EQ(o.indices, (std::vector<uint32_t>{0, 2, 1}));
    // AddBase sets no matrix, colour or vectors, so these checks pin the defaults an object is
    // written with.
    EXPECT_TRUE(o.matrix == CMIdentityMatrix());
    EXPECT_EQ(o.colour, 0u);
    EXPECT_TRUE(o.materials.empty());
    for (const D3DXVECTOR3& v : o.vectors)
        EXPECT_EQ(v, D3DXVECTOR3(0, 0, 0));
}

TEST(CM_Writer, MatrixRowsAndColourReadBackAndTheTranslationIsDropped) {
    testsupport::ScratchDir dir;
    CMSceneClass scene;
    scene.sceneName = "hangar";
    scene.sceneColor = 0x80FF4001;
    CMGeomObjClass* o = CMGeomObjClass::Create(scene.GetStrings());
    o->SetNames("wall", "wall_b", "never written");
    D3DXMatrixRotationZ(&o->matrix, 0.5f);
    // Set after the rotation, which fills the whole matrix and would wipe these cells.
    o->matrix._41 = 5, o->matrix._42 = 6, o->matrix._43 = 7;
    o->colour = 0xFF00FF7F;
    o->vectors[1] = {-1, -2, -3};
    o->vectors[3] = {4, 5, 6};
    scene.AddGeomObj(o);
    CMGeomObjClass* empty = CMGeomObjClass::Create(scene.GetStrings());
    empty->SetNames("empty", "", "");
    scene.AddGeomObj(empty);
    ASSERT_TRUE(scene.SaveToFile(dir.File("m.cm")));

    const std::string bytes = testsupport::ReadFile(dir.File("m.cm"));
    // An object without vertices still writes its vertex chunk, with count 0.
    const size_t v = FindChunk(bytes, CHUNK_VERTICES, 1);
    EXPECT_EQ(GetU32(bytes, v + 4), 0u);
    EXPECT_EQ(GetU32(bytes, v + 20), 0u);

    ResetErrorRouter();
    CMTreeClass t;
    ASSERT_TRUE(t.LoadFromFile(dir.File("m.cm")));
    EXPECT_EQ(t.sceneName, "hangar");
    EXPECT_EQ(t.GetSceneColor(), 0x80FF4001u);
    // The scene's name precedes the objects' names although it belongs to no object, and "never
    // written" is missing: the third name does not reach the table.
    EXPECT_EQ(t.strings, (std::vector<std::string>{"", "hangar", "wall", "wall_b", "empty"}));
    ASSERT_EQ(t.geomObjects.size(), 2u);
    const GeomObjStruct& w = t.geomObjects[0];
    EXPECT_EQ(w.secondName, "wall_b");
    EXPECT_EQ(w.thirdName, "");
    EXPECT_EQ(w.colour, 0xFF00FF7Fu);
    EXPECT_EQ(w.vectors[1], D3DXVECTOR3(-1, -2, -3));
    EXPECT_EQ(w.vectors[3], D3DXVECTOR3(4, 5, 6));
    // Exact equality is meant: the floats are stored as they are, not rounded through text.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(w.matrix.m[r][c], o->matrix.m[r][c]) << r << c;
    // The 5, 6, 7 set above come back as zeros, while _44 is 1, so the last row is that of an
    // identity matrix.
    EXPECT_EQ(w.matrix._41, 0);
    EXPECT_EQ(w.matrix._42, 0);
    EXPECT_EQ(w.matrix._43, 0);
    EXPECT_EQ(w.matrix._44, 1);
    EXPECT_EQ(t.geomObjects[1].vertexCount, 0u);
    EXPECT_TRUE(t.geomObjects[1].vertices.empty());
}

TEST(CM_Writer, StringIdsFollowTheTable) {
    // The empty text maps to 0 once a string exists, whatever string 0 is.
    CMStringsClass s;
    // Equal texts are not merged: the second "first" gets id 1 and the count becomes 2, while the
    // empty text between them adds no entry.
    EXPECT_EQ(s.AddString("first"), 0u);
    EXPECT_EQ(s.AddString(""), 0u);
    EXPECT_EQ(s.AddString("first"), 1u);
    EXPECT_EQ(s.Count(), 2u);
    CMStringsClass e;
    // In an empty table the empty text is itself stored as string 0. The second one reuses it, so
    // "x" gets id 1.
    EXPECT_EQ(e.AddString(""), 0u);
    EXPECT_EQ(e.AddString(""), 0u);
    EXPECT_EQ(e.AddString("x"), 1u);
    EXPECT_EQ(e.Count(), 2u);
}

TEST(CM_Writer, FaultsAreShownAndWritingGoesOn) {
    ResetErrorRouter();
    platform::ClearMessageBoxes();
    testsupport::ScratchDir dir;
    CMSceneClass scene;
    CMGeomObjClass* o = CMGeomObjClass::Create(scene.GetStrings());
    o->SetNames("x", "", "");
    // The second size is reported as a repeated allocation but still takes effect, as VertexCount
    // shows 3 below.
    o->SetVertices(2);
    o->SetVertices(3);
    // A size of 0 leaves nothing allocated, so the call with 3 is silent and only the one with 6
    // is reported.
    o->SetIndices(0);
    o->SetIndices(3);
    o->SetIndices(6);
    // One past the end in both cases: valid positions are 0 to 2 for vertices and 0 to 5 for
    // indices.
    o->SetVertex(3, {0, 0, 0}, {0, 0, 1}, 0, 0);
    o->SetIndex(6, 0);
    scene.AddGeomObj(o);
    EXPECT_EQ(o->VertexCount(), 3u);
    EXPECT_EQ(o->IndexCount(), 6u);
    CMHeaderClass h;
    h.Init(nullptr, CHUNK_SCENE, 20, 0, "", 1);
    EXPECT_EQ(Boxes(),
              (std::vector<std::string>{"CMGeomObjClass.SetVertices: pverts<>nil",
                                        "CMGeomObjClass.SetIndices: pinds<>nil",
                                        "CMGeomObjClass.SetVertex: index 3 beyond 3 vertices",
                                        "CMGeomObjClass.SetIndex: position 6 beyond 6 indices",
                                        "CMHeaderClass.Init: _fStr= nil"}));

    // A file that cannot be created.
    platform::ClearMessageBoxes();
    EXPECT_FALSE(scene.SaveToFile(dir.File("no/such/folder/m.cm")));
    ASSERT_EQ(Boxes().size(), 1u);
    // rfind from position 0 tests for a prefix, leaving the rest of the message free.
    EXPECT_EQ(Boxes()[0].rfind("CMSceneClass.SaveToFile: cannot create the file " +
                                   dir.File("no/such/folder/m.cm"),
                               0),
              0u)
        << Boxes()[0];

    // Every short write is shown, and the next chunk is still tried.
    platform::ClearMessageBoxes();
    // On Linux this device opens normally but fails each write as if the disk were full.
    const int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    CMFile full(fd);
    scene.WriteToFile(full);
    ::close(fd);
    const std::vector<std::string> shown = Boxes();
    // Scene, four object chunks, list begin, two strings, list end, file end.
    EXPECT_EQ(shown, std::vector<std::string>(10, "CMHeaderClass.WriteToFile: error writing data"));
    // The writer's faults go to message boxes only; the router, reset at the start of the test,
    // stays empty throughout.
    EXPECT_TRUE(ReportedErrors().empty());
}
