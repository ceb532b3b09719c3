/*
 * Builds a small scene in memory, turns it into a chunked byte stream, and offers helpers to walk
 * and patch that stream. FillEveryChunkModel fills a tree from the local factories, and
 * EveryChunkModel feeds such a tree to CMModelBuilder and returns the bytes. WalkChunks lists the
 * chunks in such a string and FindChunk picks one, giving the base offset from which the Get and
 * Put functions address single fields. All values are fixed, so repeated calls describe the same
 * scene.
 */
#include "render/CM_TestModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "render/CM_Chunks.h"
#include "render/CM_ModelBuilder.h"

namespace cmtest {

namespace {

// D3DX uses row vectors, so r * t rotates first and then translates. The position stays exactly
// (x, y, z); the opposite order would rotate it too.
D3DXMATRIX Placed(float angle, float x, float y, float z) {
    D3DXMATRIX r, t;
    D3DXMatrixRotationZ(&r, angle);
    D3DXMatrixTranslation(&t, x, y, z);
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &r, &t);
    return m;
}

std::unique_ptr<CMAnimationTrackStruct> Track(const std::string& name, int keys) {
    auto t = std::make_unique<CMAnimationTrackStruct>();
    t->name = name;
    t->secondName = name + "_2";
    t->thirdName = name + "_3";
    t->firstFrame = 0;
    t->lastFrame = 100;
    t->value = 9;
    for (int i = 0; i < keys; ++i) {
        CMAnimationKey k;
        k.value4 = 10u * static_cast<uint32_t>(i);
        // Turns a percentage into a fraction, rounding to float only once, at the end: key 1 gives
        // 25 * 0.01 = 0.25, key 2 gives 0.5.
        const float w = static_cast<float>(static_cast<long double>(25.0f * i) * 0.01L);
        for (float& x : k.weights)
            x = w;
        k.value12 = 77;
        k.matrix = Placed(0.5f * i, 1.0f * i, 2, 3);
        k.colour = {1, 0.5f, 0.25f, static_cast<float>(i)};
        k.factor = 1.5f;
        t->keys.push_back(k);
    }
    t->keyCount = static_cast<uint32_t>(keys);
    return t;
}

CMMaterialStruct Material(const std::string& name, std::vector<uint32_t> indices) {
    CMMaterialStruct m;
    m.name = name;
    m.secondName = name + "_2";
    m.kind = 3;
    m.colours[0] = 0xFF808080;
    m.colours[1] = 0x80FF0000;
    m.colours[2] = 0x00000000;
    m.indices = std::move(indices);
    // Counts the member, because the parameter has already been moved from.
    m.indexCount = static_cast<uint32_t>(m.indices.size());
    return m;
}

GeomObjStruct Quad(const std::string& name, const D3DXMATRIX& m) {
    GeomObjStruct o;
    o.name = name;
    o.secondName = name + "_2";
    o.thirdName = name + "_3";
    o.matrix = m;
    o.colour = 0xFF112233;
    // Entry 2 is (2, 4, -6). Entry 0 has z = -0.0f, which compares equal to zero but differs in
    // its bytes.
    for (int i = 0; i < 5; ++i)
        o.vectors[i] = {1.0f * i, 2.0f * i, -3.0f * i};
    const float xs[4] = {0, 1, 1, 0}, ys[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i)
        o.vertices.push_back({{xs[i], ys[i], 0}, {0, 0, 1}, xs[i], ys[i]});
    o.vertexCount = 4;
    // Two triangles sharing the diagonal from corner 0 to corner 2. The counts are set by hand and
    // must follow any change to the lists.
    o.indices = {0, 1, 2, 0, 2, 3};
    o.indexCount = 6;
    return o;
}

} // namespace

// Frees the tree first, so a reused one keeps no earlier entries.
void FillEveryChunkModel(CMTreeClass& t) {
    t.Free();
    t.sceneName = "space";
    t.sceneColor = 0xFF102030;

    GeomObjStruct hull = Quad("hull", Placed(0.25f, 5, 6, 7));
    for (const CMVertex& v : hull.vertices)
        hull.texCoords2.push_back({v.u * 2, v.v * 2});
    // The two materials divide the quad: their index lists joined together equal the hull's own
    // six indices.
    CMMaterialStruct steel = Material("steel", {0, 1, 2});
    steel.diffuseMap = CMMapStruct{"Map #1", "steel.dds"};
    CMMaterialStruct glass = Material("glass", {0, 2, 3});
    glass.selfillumMap = CMMapStruct{"Glow", "glow.dds"};
    glass.opacityMap = CMMapStruct{"", "alpha.dds"};
    hull.materials.push_back(std::move(steel));
    hull.materials.push_back(std::move(glass));
    hull.animationRoot = std::make_unique<CMAnimationRootStruct>();
    hull.animationRoot->name = "hull_root";
    hull.animationRoot->values[0] = 4;
    hull.animationRoot->values[1] = 5;
    hull.animationTrack = Track("hull_track", 2);
    t.geomObjects.push_back(std::move(hull));

    GeomObjStruct turret = Quad("turret", Placed(0, -1, 0, 2));
    turret.materials.push_back(Material("turret_mat", {2, 1, 0}));
    t.geomObjects.push_back(std::move(turret));

    CMHelperStruct gun;
    gun.name = "gun01";
    gun.secondName = "gun_2";
    gun.position = {1, 2, 3};
    gun.matrix = Placed(0.1f, 1, 2, 3);
    gun.animationTrack = Track("gun_track", 1);
    t.helpers.push_back(std::move(gun));
    CMHelperStruct engine;
    engine.name = "engine";
    engine.position = {0, -4, 0};
    t.helpers.push_back(std::move(engine));

    CMLightStruct lamp;
    lamp.name = "lamp";
    lamp.thirdName = "lamp_3";
    lamp.position = {0, 0, 9};
    lamp.value = 7;
    lamp.colour = {1, 0.5f, 0.25f, 1};
    lamp.animationTrack = Track("lamp_track", 3);
    t.lights.push_back(std::move(lamp));

    CMCameraStruct cam;
    cam.name = "cam";
    cam.fourthName = "target";
    cam.values[0] = 1, cam.values[1] = 2, cam.values[2] = 3;
    cam.matrix = Placed(1, 0, -10, 0);
    for (uint32_t i = 0; i < 4; ++i)
        cam.values2[i] = 100 + i;
    cam.animationTrack = Track("cam_track", 1);
    t.cameras.push_back(std::move(cam));

    CMShapeStruct path;
    path.name = "path";
    path.fourthName = "spline";
    for (uint32_t i = 0; i < 6; ++i)
        path.values[i] = i * 11;
    path.matrix = Placed(0, 0, 0, 50);
    // Point 3 is (3, 9, 0.5); pointCount below must match this loop's bound.
    for (int i = 0; i < 12; ++i)
        path.points.push_back({static_cast<float>(i), static_cast<float>(i * i), 0.5f});
    path.pointCount = 12;
    t.shapes.push_back(std::move(path));

    BoundingSphereStruct s;
    s.name = "main_sphere";
    s.centre = {0, 0, 1};
    s.radius = 12.5f;
    s.matrix = Placed(0, 0, 0, 1);
    t.boundingSpheres.push_back(std::move(s));

    t.animationRoot = std::make_unique<CMAnimationRootStruct>();
    t.animationRoot->name = "scene_root";
    t.animationRoot->values[0] = 30;
    // The list holds tracks by value, so the contents are moved out of the temporary unique_ptr,
    // which then deletes the emptied object.
    t.animationTracks.push_back(std::move(*Track("spin", 2)));
    t.BuildUniversalHelpers();
}

std::string EveryChunkModel() {
    CMTreeClass t;
    FillEveryChunkModel(t);
    // A material without indices, dropped by the reader.
    t.geomObjects[1].materials.push_back(Material("unused", {}));
    CMModelBuilder b;
    b.Scene(t.sceneName, t.sceneColor);
    // Objects, the sphere and the track are written by fixed index, so another one added to
    // FillEveryChunkModel also needs a call here.
    b.Object(t.geomObjects[0]);
    b.Object(t.geomObjects[1], true);
    b.Helpers(t.helpers);
    b.Lights(t.lights);
    b.Cameras(t.cameras);
    b.Shapes(t.shapes);
    b.BoundingSphere(t.boundingSpheres[0]);
    b.AnimationRoot(*t.animationRoot);
    b.AnimationTrack(t.animationTracks[0]);
    b.End();
    return b.Bytes();
}

// Steps from chunk to chunk without descending into payloads. A 12-byte header with a 20-byte
// payload at offset 0 puts the next chunk at 32. Fewer than 12 remaining bytes end the walk, so
// empty input gives an empty list.
std::vector<ChunkAt> WalkChunks(const std::string& bytes) {
    std::vector<ChunkAt> out;
    size_t at = 0;
    while (at + 12 <= bytes.size()) {
        ChunkAt c{at, GetU32(bytes, at), GetU32(bytes, at + 4), GetU32(bytes, at + 8)};
        out.push_back(c);
        // The short header is still listed, but the walk stops: with both sizes zero the offset
        // would never advance.
        if (c.headerSize < 12) break;
        at += static_cast<size_t>(c.headerSize) + c.payloadSize;
    }
    return out;
}

// nth counts from zero and drops only on a type match, so nth = 1 returns the second such chunk. A
// miss records a non-fatal test failure and returns 0, which is also the first chunk's offset, so
// the calling test carries on.
size_t FindChunk(const std::string& bytes, uint32_t type, int nth) {
    for (const ChunkAt& c : WalkChunks(bytes))
        if (c.type == type && nth-- == 0) return c.at;
    ADD_FAILURE() << "no chunk " << CMChunkName(type);
    return 0;
}

// memcpy allows unaligned offsets and uses the host's byte order. The caller must ensure that at +
// 4 does not exceed the size.
uint32_t GetU32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Overwrites four bytes in place, so the length and later offsets stay the same; the bounds rule
// of GetU32 applies.
void PutU32(std::string& bytes, size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

void PutFloat(std::string& bytes, size_t at, float value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

} // namespace cmtest
