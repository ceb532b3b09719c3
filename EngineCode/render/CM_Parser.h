// The ".cm" model file reader and the model cache.
//
// CMTreeClass reads one model file whole into plain records: geometry objects
// with their vertices, indices, second texture-coordinate set and materials,
// helpers, lights, bounding spheres, cameras, spline shapes and key-frame
// tracks, plus the universal helpers built from them. CMTreeManagerClass keeps
// every loaded model by the name it was asked for, so each file is read once.
//
// The file is outside input. Every chunk is checked before it is used (its
// header size against the fields of its type, counts times element sizes
// against the payload and the end of the file, index values against the
// vertex count, string ids against the string table); a bad file is one fatal
// report ("mhl") and the load stops there, leaving the model empty. After a
// successful load every count field equals the size of its array and every
// index is below its object's vertex count.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/d3dx9/D3DXMath.h"

class TRenderObject;
class ROManagerClass;
struct LodStruct;

// The identity, the default of every record's matrix.
inline D3DXMATRIX CMIdentityMatrix() {
    return D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

// One vertex as it is stored in the file and kept in memory.
struct CMVertex {
    D3DXVECTOR3 position;
    D3DXVECTOR3 normal;
    float u, v;
};
static_assert(sizeof(CMVertex) == 32);

// One pair of the second texture-coordinate set.
struct CMTexCoord {
    float u, v;
};
static_assert(sizeof(CMTexCoord) == 8);

// Colour components kept as floats (lights, animation keys).
using CMColourF = std::array<float, 4>; // r, g, b, a

// An animation key as the file stores it (88 bytes).
struct CMAnimationKEY {
    uint32_t unused0;
    uint32_t value4;
    float weight; // morph weight in percent
    uint32_t value12;
    uint32_t unused16;
    float matrix[12]; // 4 x 3: rows 1, 2, 3 and the translation row
    float colour[4];
    float factor;
};
static_assert(sizeof(CMAnimationKEY) == 88);

// An animation key in memory. Key-frame animation reads the matrix, the colour
// and the factor; morphing reads the first weight.
struct CMAnimationKey {
    uint32_t value4 = 0;
    float weights[4] = {0, 0, 0, 0}; // each the file's percentage * 0.01
    uint32_t value12 = 0;
    D3DXMATRIX matrix = CMIdentityMatrix();
    CMColourF colour{};
    float factor = 0;
};
using AnimationKeys = std::vector<CMAnimationKey>;

struct CMAnimationRootStruct {
    std::string name, secondName, thirdName;
    uint32_t values[2] = {0, 0};
};

struct CMAnimationTrackStruct {
    std::string name, secondName, thirdName;
    float firstFrame = 0, lastFrame = 0;
    uint32_t value = 0;
    uint32_t keyCount = 0;
    AnimationKeys keys;
};

// A texture map of a material: the two strings of its ids.
struct CMMapStruct {
    std::string mapName;  // first id
    std::string fileName; // second id; the map is present when this id is not 0
};
using DiffuseMapStruct = CMMapStruct;
using SelfillumMapStruct = CMMapStruct;
using OpacityMapStruct = CMMapStruct;

struct CMMaterialStruct {
    std::string name, secondName;
    uint32_t kind = 0;
    uint32_t colours[3] = {0, 0, 0}; // ARGB
    std::optional<DiffuseMapStruct> diffuseMap;
    std::optional<SelfillumMapStruct> selfillumMap;
    std::optional<OpacityMapStruct> opacityMap;
    uint32_t reserved = 0;
    uint32_t indexCount = 0;
    std::vector<uint32_t> indices; // the triangles drawn with this material
};

struct GeomObjStruct {
    std::string name, secondName, thirdName;
    // The header vectors: [1] and [2] are the corners of the bounding box,
    // [3] the pivot position.
    D3DXVECTOR3 vectors[5] = {};
    D3DXMATRIX matrix = CMIdentityMatrix();
    uint32_t vertexCount = 0;
    std::vector<CMVertex> vertices;
    std::vector<CMTexCoord> texCoords2; // the second set; empty when there is none
    std::vector<CMMaterialStruct> materials;
    uint32_t colour = 0; // ARGB
    std::unique_ptr<CMAnimationRootStruct> animationRoot;
    std::unique_ptr<CMAnimationTrackStruct> animationTrack;
    uint32_t indexCount = 0;
    std::vector<uint32_t> indices;
};

struct CMHelperStruct {
    std::string name, secondName, thirdName;
    D3DXVECTOR3 position{0, 0, 0};
    D3DXMATRIX matrix = CMIdentityMatrix();
    std::unique_ptr<CMAnimationTrackStruct> animationTrack;
};

struct CMLightStruct {
    std::string name, secondName, thirdName;
    D3DXVECTOR3 position{0, 0, 0};
    uint32_t value = 0;
    CMColourF colour{};
    std::unique_ptr<CMAnimationTrackStruct> animationTrack;
};

struct BoundingSphereStruct {
    std::string name, secondName, thirdName;
    D3DXVECTOR3 centre{0, 0, 0};
    float radius = 0;
    D3DXMATRIX matrix = CMIdentityMatrix();
};

struct CMCameraStruct {
    std::string name, secondName, thirdName, fourthName;
    uint32_t values[3] = {0, 0, 0};
    D3DXMATRIX matrix = CMIdentityMatrix();
    uint32_t values2[4] = {0, 0, 0, 0};
    std::unique_ptr<CMAnimationTrackStruct> animationTrack;
};

struct CMShapeStruct {
    std::string name, secondName, thirdName, fourthName;
    uint32_t values[6] = {0, 0, 0, 0, 0, 0};
    D3DXMATRIX matrix = CMIdentityMatrix();
    uint32_t pointCount = 0;
    std::vector<D3DXVECTOR3> points;
};

struct CMUniversalHelperStruct {
    std::string name;
    D3DXVECTOR3 position{0, 0, 0};
    D3DXMATRIX matrix = CMIdentityMatrix();
    float radius = 0;
};

class CMTreeClass {
public:
    // Empty lists, file date -1; cube mode when the variable "vis.cubemode" is 1.
    CMTreeClass();
    ~CMTreeClass();
    CMTreeClass(const CMTreeClass&) = delete;
    CMTreeClass& operator=(const CMTreeClass&) = delete;

    // Reads the file (".cm" is appended when the name holds no ".cm"); true
    // when the model loaded. A failure is reported and leaves the model empty.
    bool LoadFromFile(const std::string& name);
    // Reads a model from bytes already in memory, under `name` for the texts.
    // No file is opened, dated or logged.
    bool LoadFromMemory(const std::string& name, const std::string& bytes);
    bool LoadFromMemory(const std::string& name, const uint8_t* bytes, size_t size);
    // Frees every record and the string table.
    void Free();

    // Lookups over one list, first match wins; the Find forms ignore case.
    bool FindGeomObject(const std::string& name, GeomObjStruct*& out);
    bool FindHelper(const std::string& name, CMHelperStruct*& out);
    CMHelperStruct* GetHelper(const std::string& name);
    bool FindLight(const std::string& name, CMLightStruct*& out);
    bool FindCamera(const std::string& name, CMCameraStruct*& out);
    bool FindAnimationTrack(const std::string& name, CMAnimationTrackStruct*& out);
    // Both names upper-cased, then compared exactly.
    bool FindBoundingSphere(const std::string& name, BoundingSphereStruct*& out);
    // Exact names; a missing one is a fatal report.
    void GetLightPosition(const std::string& name, D3DXVECTOR3& out);
    void GetLightColor(const std::string& name, CMColourF& out);
    void GetGeomObjectMatrix(const std::string& name, D3DXMATRIX& out);
    // Ignoring case; a missing one is a fatal report and leaves the outputs.
    void GetUniversalHelper(const std::string& name, D3DXVECTOR3& position, float& radius);

    uint32_t GetSceneColor() const { return sceneColor; }
    const std::string& GetFileName() const { return fileName; }
    // The DOS date and time of the file when it was opened; -1 before a load.
    int32_t GetFileDate() const { return fileDate; }

    std::string sceneName;
    std::string fileName;
    int64_t fileSize = 0;
    uint32_t sceneColor = 0;
    std::vector<std::string> strings;
    int32_t fileDate = -1;
    bool cubeMode = false;

    std::vector<GeomObjStruct> geomObjects;
    std::vector<CMHelperStruct> helpers;
    std::vector<CMLightStruct> lights;
    std::vector<BoundingSphereStruct> boundingSpheres;
    std::vector<CMCameraStruct> cameras;
    std::vector<CMShapeStruct> shapes;
    std::vector<CMUniversalHelperStruct> universalHelpers;
    std::vector<CMAnimationTrackStruct> animationTracks;  // file-level
    std::unique_ptr<CMAnimationRootStruct> animationRoot; // file-level

    // Rebuilds the universal helpers from the helpers, bounding spheres,
    // objects and shape points, in that order (the load does this).
    void BuildUniversalHelpers();

    // Render objects from the model's objects (CM_ROFactory.cpp). CreateRO
    // builds an object's render object once and shares it afterwards;
    // CreateLODs gives the object and its "_lod_<distance>" variants (none when
    // nothing matches); CreateMorphedRO builds a new morphing render object
    // over the same-sized objects. TransformVertices changes the object's own
    // vertex array by the build flags.
    TRenderObject* CreateRO(const std::string& name, uint64_t flags);
    std::unique_ptr<std::vector<std::unique_ptr<LodStruct>>> CreateLODs(const std::string& name,
                                                                        uint64_t flags);
    TRenderObject* CreateMorphedRO(const std::string& name, uint64_t flags);
    static void TransformVertices(const D3DXMATRIX& m, GeomObjStruct& obj, uint64_t flags);
    // The render objects built from this model, by object name (made with the
    // first one); it does not own them.
    std::shared_ptr<ROManagerClass> roManager;
};

// An entry of the model cache: the file name as requested and its model.
struct CMTreeClassManageStruct {
    std::string fileName;
    std::unique_ptr<CMTreeClass> cmtree;
};

class CMTreeManagerClass {
public:
    // The cached model of that name (compared ignoring case), else a new entry
    // under the name as given whose model is loaded from it.
    CMTreeClass* GetCMTree(const std::string& fileName);
    // Frees the model of that name and removes its entry; a missing entry is a
    // fatal report.
    void ReleaseCMTree(const std::string& fileName);
    const std::vector<std::unique_ptr<CMTreeClassManageStruct>>& Entries() const { return list_; }

private:
    std::vector<std::unique_ptr<CMTreeClassManageStruct>> list_;
};

// The program's one model cache.
CMTreeManagerClass& CMTreeManager();

// The file's modification time as a DOS date and time (date in the high word:
// years from 1980, month, day; time in the low word: hours, minutes, seconds
// / 2), local time; -1 when the file does not exist or its date falls outside
// 1980 to 2107.
int32_t FileDosDateTime(const std::string& enginePath);
// Sets the file's modification time from a DOS date and time; false when the
// file is missing or the value is no valid date.
bool SetFileDosDateTime(const std::string& enginePath, int32_t dosDateTime);
