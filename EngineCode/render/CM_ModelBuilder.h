// Writes every chunk type the model reader knows, on the writer's generic
// chunk builder (CMHeaderClass, CMStringsClass), for the model tool and for
// test fixtures. Records are the reader's own (CM_Parser.h), so a model read
// from a file can be written again.
//
// Chunks are appended in call order; the string table goes where StringTable
// is called (or before the end chunk when it never is) and holds every string
// added up to the moment the bytes are made. Raw lets tests put any bytes in
// between.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/CM_Chunks.h"
#include "render/CM_Parser.h"
#include "render/CM_Writer.h"

class CMModelBuilder {
public:
    // The empty string is added first, as id 0, as the writer's scene chunk does.
    CMModelBuilder();
    CMModelBuilder(const CMModelBuilder&) = delete;
    CMModelBuilder& operator=(const CMModelBuilder&) = delete;

    CMStringsClass& Strings() { return strings_; }
    // A new chunk on this file's string table (the id of `third` at 16),
    // appended; fill it through the returned header.
    CMHeaderClass& AddChunk(uint32_t type, uint32_t headerSize, uint32_t payloadSize,
                            const std::string& third = "");
    // Bytes put into the file as they are.
    void Raw(const std::string& bytes);

    // CHUNK_SCENE (header 60, as the writer makes it).
    void Scene(const std::string& name, uint32_t colour);
    // The object's chunks: begin, vertices, indices, second set, materials
    // (inside a material list when asked), root, track, end. Empty arrays
    // write no chunk.
    void Object(const GeomObjStruct& o, bool materialList = false);
    void Material(const CMMaterialStruct& m);
    void AnimationRoot(const CMAnimationRootStruct& r);
    void AnimationTrack(const CMAnimationTrackStruct& t);
    void Helpers(const std::vector<CMHelperStruct>& list);
    void Lights(const std::vector<CMLightStruct>& list);
    void Cameras(const std::vector<CMCameraStruct>& list);
    void Shapes(const std::vector<CMShapeStruct>& list);
    void BoundingSphere(const BoundingSphereStruct& s);
    void StringTable();
    // CHUNK_FILE_END or CHUNK_LAST; the string table goes before it unless it
    // has been placed.
    void End(uint32_t type = CHUNK_FILE_END);

    // A whole model in the writer's order: scene, objects, helper, light,
    // camera and shape lists, bounding spheres, the file-level root and
    // tracks, the string table, the end chunk.
    void Model(const CMTreeClass& model);

    std::string Bytes();
    // Writes the bytes to the file; a failure is shown through CMError.
    bool SaveToFile(const std::string& fileName);

    // The percentage whose conversion (p * 0.01) gives the weight exactly,
    // so that keys survive a write and a read.
    static float PercentForWeight(float weight);

private:
    struct Item {
        std::unique_ptr<CMHeaderClass> chunk;
        std::string raw;
        bool table = false;
    };
    void Names3(CMHeaderClass& c, const std::string& name, const std::string& second);
    CMHeaderClass& Data(uint32_t type, uint32_t headerSize, uint64_t payloadSize);
    CMStringsClass strings_;
    std::vector<Item> items_;
    bool tablePlaced_ = false;
};
