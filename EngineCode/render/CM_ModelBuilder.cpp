/*
 * Collects the chunks of a model file as an ordered list and turns that list into the file's
 * bytes. Calls append chunks, raw bytes or a marker for the string table, and a chunk is filled
 * through the header that AddChunk or Data returns. Names go into one shared table as chunks are
 * filled, but the table is written only when Bytes walks the list, so it also holds names added
 * after its marker. Nested records are flat begin and end pairs, so the call order is the
 * structure of the file.
 */
#include "render/CM_ModelBuilder.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/win/Files.h"

CMModelBuilder::CMModelBuilder() {
    strings_.AddString("");
}

// The chunk lives on the heap and the list holds only a pointer to it, so the returned reference
// stays good when later calls make items_ grow. The chunk is given the address of strings_, so the
// builder has to stay in place while its chunks are in use.
CMHeaderClass& CMModelBuilder::AddChunk(uint32_t type, uint32_t headerSize, uint32_t payloadSize,
                                        const std::string& third) {
    Item item;
    item.chunk = std::make_unique<CMHeaderClass>();
    item.chunk->Init(&strings_, type, headerSize, payloadSize, third, 1);
    items_.push_back(std::move(item));
    return *items_.back().chunk;
}

// For chunks with a payload. Header and payload together must fit in 32 bits; if they don't, the
// error is reported and the chunk is made with no payload, so callers look at PayloadSize before
// they copy.
CMHeaderClass& CMModelBuilder::Data(uint32_t type, uint32_t headerSize, uint64_t payloadSize) {
    // Subtracting from the limit avoids the wrap that adding the sizes in 32 bits could give. With
    // a header of 28 bytes the largest payload let through is 4294967267.
    if (payloadSize > std::numeric_limits<uint32_t>::max() - headerSize) {
        CMError("CMModelBuilder: the payload of " + CMChunkName(type) + " is too large");
        payloadSize = 0;
    }
    return AddChunk(type, headerSize, static_cast<uint32_t>(payloadSize));
}

// Neither chunk nor table is set in this item, and that is how Bytes recognises raw bytes.
void CMModelBuilder::Raw(const std::string& bytes) {
    Item item;
    item.raw = bytes;
    items_.push_back(std::move(item));
}

void CMModelBuilder::Names3(CMHeaderClass& c, const std::string& name, const std::string& second) {
    c.SetName(CM_NAME, name);
    c.SetName(CM_SECOND_NAME, second);
}

void CMModelBuilder::Scene(const std::string& name, uint32_t colour) {
    CMHeaderClass& c = AddChunk(CHUNK_SCENE, 60, 0);
    c.SetName(20, name);
    c.SetColour(24, colour);
}

void CMModelBuilder::Object(const GeomObjStruct& o, bool materialList) {
    CMHeaderClass& b = AddChunk(CHUNK_OBJECT_BEGIN, CM_OBJECT_HEADER, 0, o.thirdName);
    Names3(b, o.name, o.secondName);
    // Five vectors of three floats fill bytes 28 to 87, the last one starting at 28 + 12 * 4 = 76.
    // The matrix takes the 48 bytes from 88, which puts the colour at 136.
    for (uint32_t i = 0; i < 5; ++i)
        b.SetVector(28 + 12 * i, o.vectors[i]);
    b.SetMatrix43(88, o.matrix);
    b.SetColour(136, o.colour);
    if (!o.vertices.empty()) {
        CMHeaderClass& c = Data(CHUNK_VERTICES, CM_VERTICES_HEADER,
                                static_cast<uint64_t>(o.vertices.size()) * CM_VERTEX_SIZE);
        c.SetU32(20, static_cast<uint32_t>(o.vertices.size()));
        c.SetU32(24, CM_VERTEX_SIZE);
        // The payload is empty when Data refused the size, and then there is nothing to copy into.
        if (c.PayloadSize()) std::memcpy(c.GetData(), o.vertices.data(), c.PayloadSize());
    }
    if (!o.indices.empty()) {
        CMHeaderClass& c = Data(CHUNK_INDICES, 28, static_cast<uint64_t>(o.indices.size()) * 4);
        c.SetU32(20, static_cast<uint32_t>(o.indices.size()));
        c.SetU32(24, 4);
        if (c.PayloadSize()) std::memcpy(c.GetData(), o.indices.data(), c.PayloadSize());
    }
    if (!o.texCoords2.empty()) {
        CMHeaderClass& c =
            Data(CHUNK_UV, CM_UV_HEADER, static_cast<uint64_t>(o.texCoords2.size()) * CM_UV_SIZE);
        c.SetU32(20, static_cast<uint32_t>(o.texCoords2.size()));
        c.SetU32(24, CM_UV_SIZE);
        c.SetU32(28, 1);
        if (c.PayloadSize()) std::memcpy(c.GetData(), o.texCoords2.data(), c.PayloadSize());
    }
    if (!o.materials.empty()) {
        if (materialList) AddChunk(CHUNK_MATERIAL_LIST_BEGIN, 20, 0);
        for (const CMMaterialStruct& m : o.materials)
            Material(m);
        if (materialList) AddChunk(CHUNK_MATERIAL_LIST_END, 20, 0);
    }
    if (o.animationRoot) AnimationRoot(*o.animationRoot);
    if (o.animationTrack) AnimationTrack(*o.animationTrack);
    AddChunk(CHUNK_OBJECT_END, 20, 0);
}

void CMModelBuilder::Material(const CMMaterialStruct& m) {
    CMHeaderClass& b = AddChunk(CHUNK_MATERIAL_BEGIN, CM_MATERIAL_HEADER, 0);
    Names3(b, m.name, m.secondName);
    b.SetU32(28, m.kind);
    b.SetColour(32, m.colours[0]);
    b.SetColour(48, m.colours[1]);
    b.SetColour(64, m.colours[2]);
    // A map is two string ids side by side, the map name first and the file name four bytes later.
    // An absent map leaves its slot as AddChunk made it.
    auto map = [&](uint32_t offset, const std::optional<CMMapStruct>& s) {
        if (!s) return;
        b.SetName(offset, s->mapName);
        b.SetName(offset + 4, s->fileName);
    };
    map(80, m.diffuseMap);
    map(136, m.selfillumMap);
    map(192, m.opacityMap);
    if (!m.indices.empty()) {
        // Same chunk type as the object's own indices; its place between the material's begin and
        // end chunks sets it apart.
        CMHeaderClass& c = Data(CHUNK_INDICES, 28, static_cast<uint64_t>(m.indices.size()) * 4);
        c.SetU32(20, static_cast<uint32_t>(m.indices.size()));
        c.SetU32(24, 4);
        if (c.PayloadSize()) std::memcpy(c.GetData(), m.indices.data(), c.PayloadSize());
    }
    AddChunk(CHUNK_MATERIAL_END, 20, 0);
}

void CMModelBuilder::AnimationRoot(const CMAnimationRootStruct& r) {
    CMHeaderClass& c = AddChunk(CHUNK_ANIMATION_ROOT, CM_ANIMATION_ROOT_HEADER, 0, r.thirdName);
    Names3(c, r.name, r.secondName);
    c.SetU32(28, r.values[0]);
    c.SetU32(32, r.values[1]);
}

// Rounding the product to float can miss the weight by a bit once it is multiplied by 0.01 again,
// so the plain product is tried first and then its neighbours on both sides, nearest first. A
// weight of 0.5 gives 50 at once. When no step matches, the plain product is returned.
float CMModelBuilder::PercentForWeight(float weight) {
    // Must stay the same arithmetic as the conversion from percentage to weight, long double
    // included, or a match here would prove nothing.
    auto back = [](float p) { return static_cast<float>(static_cast<long double>(p) * 0.01L); };
    if (!std::isfinite(weight)) return weight * 100.0f;
    float p = static_cast<float>(static_cast<long double>(weight) * 100.0L);
    if (back(p) == weight) return p;
    // The nearest candidates lie within a few units in the last place.
    float up = p, down = p;
    for (int i = 0; i < 64; ++i) {
        up = std::nextafter(up, std::numeric_limits<float>::infinity());
        if (back(up) == weight) return up;
        down = std::nextafter(down, -std::numeric_limits<float>::infinity());
        if (back(down) == weight) return down;
    }
    return p;
}

void CMModelBuilder::AnimationTrack(const CMAnimationTrackStruct& t) {
    CMHeaderClass& c = Data(CHUNK_ANIMATION_TRACK_BEGIN, CM_ANIMATION_TRACK_HEADER,
                            static_cast<uint64_t>(t.keys.size()) * CM_KEY_SIZE);
    // Data passes no third name to AddChunk, so its id is put into the header here.
    c.SetU32(CM_THIRD_NAME, Strings().AddString(t.thirdName));
    Names3(c, t.name, t.secondName);
    c.SetFloat(28, t.firstFrame);
    c.SetFloat(32, t.lastFrame);
    c.SetU32(36, t.value);
    // Counted from the payload and not from the keys, so a payload refused by Data gives a count
    // of 0 and the loop below writes nothing.
    const uint32_t count = c.PayloadSize() / CM_KEY_SIZE;
    c.SetU32(40, count);
    for (uint32_t i = 0; i < count; ++i) {
        const CMAnimationKey& k = t.keys[i];
        CMAnimationKEY f{};
        f.value4 = k.value4;
        // Only the first weight of a key is stored, as a percentage.
        f.weight = PercentForWeight(k.weights[0]);
        f.value12 = k.value12;
        // Twelve floats row by row, without the fourth column: row 3, the translation, lands at
        // indices 9 to 11.
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 3; ++col)
                f.matrix[r * 3 + col] = k.matrix.m[r][col];
        for (int j = 0; j < 4; ++j)
            f.colour[j] = k.colour[j];
        f.factor = k.factor;
        std::memcpy(c.GetData() + static_cast<size_t>(i) * CM_KEY_SIZE, &f, CM_KEY_SIZE);
    }
    AddChunk(CHUNK_ANIMATION_TRACK_END, 20, 0);
}

// An empty vector still gives the begin and end chunks of the list, which is why Model asks first
// whether there are helpers. A helper's track stands between the helper's own begin and end.
void CMModelBuilder::Helpers(const std::vector<CMHelperStruct>& list) {
    AddChunk(CHUNK_HELPER_LIST_BEGIN, 20, 0);
    for (const CMHelperStruct& h : list) {
        CMHeaderClass& c = AddChunk(CHUNK_HELPER_BEGIN, CM_HELPER_HEADER, 0, h.thirdName);
        Names3(c, h.name, h.secondName);
        c.SetVector(28, h.position);
        c.SetMatrix43(40, h.matrix);
        if (h.animationTrack) AnimationTrack(*h.animationTrack);
        AddChunk(CHUNK_HELPER_END, 20, 0);
    }
    AddChunk(CHUNK_HELPER_LIST_END, 20, 0);
}

void CMModelBuilder::Lights(const std::vector<CMLightStruct>& list) {
    AddChunk(CHUNK_LIGHT_LIST_BEGIN, 20, 0);
    for (const CMLightStruct& l : list) {
        CMHeaderClass& c = AddChunk(CHUNK_LIGHT_BEGIN, CM_LIGHT_HEADER, 0, l.thirdName);
        Names3(c, l.name, l.secondName);
        c.SetVector(28, l.position);
        c.SetU32(40, l.value);
        c.SetFloats(44, l.colour.data(), 4);
        if (l.animationTrack) AnimationTrack(*l.animationTrack);
        AddChunk(CHUNK_LIGHT_END, 20, 0);
    }
    AddChunk(CHUNK_LIGHT_LIST_END, 20, 0);
}

void CMModelBuilder::Cameras(const std::vector<CMCameraStruct>& list) {
    AddChunk(CHUNK_CAMERA_LIST_BEGIN, 20, 0);
    for (const CMCameraStruct& k : list) {
        CMHeaderClass& c = AddChunk(CHUNK_CAMERA_BEGIN, CM_CAMERA_HEADER, 0, k.thirdName);
        Names3(c, k.name, k.secondName);
        c.SetName(28, k.fourthName);
        for (uint32_t i = 0; i < 3; ++i)
            c.SetU32(32 + 4 * i, k.values[i]);
        c.SetMatrix43(56, k.matrix);
        for (uint32_t i = 0; i < 4; ++i)
            c.SetU32(104 + 4 * i, k.values2[i]);
        if (k.animationTrack) AnimationTrack(*k.animationTrack);
        AddChunk(CHUNK_CAMERA_END, 20, 0);
    }
    AddChunk(CHUNK_CAMERA_LIST_END, 20, 0);
}

void CMModelBuilder::Shapes(const std::vector<CMShapeStruct>& list) {
    AddChunk(CHUNK_SHAPE_LIST_BEGIN, 20, 0);
    for (const CMShapeStruct& s : list) {
        CMHeaderClass& c = Data(CHUNK_SHAPE_BEGIN, CM_SHAPE_HEADER,
                                static_cast<uint64_t>(s.points.size()) * CM_POINT_SIZE);
        c.SetU32(CM_THIRD_NAME, Strings().AddString(s.thirdName));
        Names3(c, s.name, s.secondName);
        c.SetName(28, s.fourthName);
        for (uint32_t i = 0; i < 6; ++i)
            c.SetU32(32 + 4 * i, s.values[i]);
        c.SetMatrix43(56, s.matrix);
        // As with track keys, the count follows the payload, so it can't promise points that were
        // not stored.
        const uint32_t count = c.PayloadSize() / CM_POINT_SIZE;
        c.SetU32(104, count);
        if (count) std::memcpy(c.GetData(), s.points.data(), c.PayloadSize());
        AddChunk(CHUNK_SHAPE_END, 20, 0);
    }
    AddChunk(CHUNK_SHAPE_LIST_END, 20, 0);
}

void CMModelBuilder::BoundingSphere(const BoundingSphereStruct& s) {
    CMHeaderClass& c = AddChunk(CHUNK_BOUNDING_SPHERE, CM_BOUNDING_SPHERE_HEADER, 0, s.thirdName);
    Names3(c, s.name, s.secondName);
    c.SetVector(28, s.centre);
    c.SetFloat(40, s.radius);
    c.SetMatrix43(44, s.matrix);
}

// Puts only a marker in the list. Bytes writes the table there from strings_ as it is at that
// time.
void CMModelBuilder::StringTable() {
    Item item;
    item.table = true;
    items_.push_back(std::move(item));
    tablePlaced_ = true;
}

// The table is added here only when StringTable was not called before, so the usual file has it
// right before its end chunk.
void CMModelBuilder::End(uint32_t type) {
    if (!tablePlaced_) StringTable();
    AddChunk(type, 20, 0);
}

// Objects go through Object with its default, so their materials have no list chunks around them.
// The universal helpers of the model are not written.
void CMModelBuilder::Model(const CMTreeClass& model) {
    Scene(model.sceneName, model.sceneColor);
    for (const GeomObjStruct& o : model.geomObjects)
        Object(o);
    if (!model.helpers.empty()) Helpers(model.helpers);
    if (!model.lights.empty()) Lights(model.lights);
    if (!model.cameras.empty()) Cameras(model.cameras);
    if (!model.shapes.empty()) Shapes(model.shapes);
    for (const BoundingSphereStruct& s : model.boundingSpheres)
        BoundingSphere(s);
    if (model.animationRoot) AnimationRoot(*model.animationRoot);
    for (const CMAnimationTrackStruct& t : model.animationTracks)
        AnimationTrack(t);
    End();
}

// CMFile is set up on the same string that raw items are appended to, so chunks, table and raw
// bytes share one output in list order.
std::string CMModelBuilder::Bytes() {
    std::string out;
    CMFile file(&out);
    for (const Item& item : items_) {
        if (item.chunk)
            item.chunk->WriteToFile(file);
        else if (item.table)
            strings_.WriteToFile(file);
        else
            out += item.raw;
    }
    return out;
}

bool CMModelBuilder::SaveToFile(const std::string& fileName) {
    if (platform::WriteWholeFile(fileName, Bytes())) return true;
    CMError("CMModelBuilder.SaveToFile: cannot write the file " + fileName);
    return false;
}
