// The ".cm" model file writer: a scene of geometry objects with vertices and
// indices, the string table and the end chunk, the subset the collision-mesh
// cache writes. Its faults are shown in a message box ("CM Err") through
// CMError and never stop the program.
//
// CMHeaderClass, CMFileStream and CMStringsClass are the generic chunk
// builder; CMModelBuilder (CM_ModelBuilder.h) writes every other chunk type on
// them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/eClasses.h"
#include "platform/d3dx9/D3DXMath.h"
#include "render/CM_Parser.h"

// Shows the text in a message box captioned "CM Err" and returns.
void CMError(const std::string& text);

// Where chunks are written: an open file descriptor, or a byte string.
class CMFile {
public:
    explicit CMFile(int fd) : fd_(fd) {}
    explicit CMFile(std::string* buffer) : buffer_(buffer) {}
    // Writes the bytes in one call; the number written (short on a failure).
    size_t Write(const void* data, size_t size);

private:
    int fd_ = -1;
    std::string* buffer_ = nullptr;
};

class CMStringsClass;

// One chunk being written: a zeroed block of header size + payload size bytes
// holding the header followed by the payload.
class CMHeaderClass {
public:
    // Builds the block and fills the first five fields: header size, payload
    // size, type, count and, at 16, the id of `name` in the string table.
    // Header sizes below 20 are raised to 20 (the five fields need them).
    void Init(CMStringsClass* strings, uint32_t type, uint32_t headerSize, uint32_t payloadSize,
              const std::string& name, uint32_t count);
    uint8_t* GetHeader() { return block_.data(); }
    uint8_t* GetData() { return block_.data() + headerSize_; }
    const uint8_t* GetHeader() const { return block_.data(); }
    uint32_t HeaderSize() const { return headerSize_; }
    uint32_t PayloadSize() const { return payloadSize_; }
    // Header and payload in one write; a short write is shown and not retried.
    void WriteToFile(CMFile& file) const;

    // Header fields at byte offsets; a field outside the header is shown and
    // not written.
    void SetU32(uint32_t offset, uint32_t value);
    void SetFloat(uint32_t offset, float value);
    // The id of the text, added to the chunk's string table.
    void SetName(uint32_t offset, const std::string& text);
    void SetVector(uint32_t offset, const D3DXVECTOR3& v);
    // Twelve floats: the first three of rows 1, 2, 3 and of row 4.
    void SetMatrix43(uint32_t offset, const D3DXMATRIX& m);
    // Four floats r, g, b, a, each byte / 255.
    void SetColour(uint32_t offset, uint32_t argb);
    void SetFloats(uint32_t offset, const float* values, uint32_t count);

private:
    bool Fits(uint32_t offset, uint32_t bytes);
    CMStringsClass* strings_ = nullptr;
    uint32_t headerSize_ = 0, payloadSize_ = 0;
    std::vector<uint8_t> block_;
};

// An ordered list of chunks.
class CMFileStream {
public:
    void Add(std::unique_ptr<CMHeaderClass> chunk) { chunks_.push_back(std::move(chunk)); }
    // Every chunk in list order.
    void WriteToFile(CMFile& file) const;
    size_t Count() const { return chunks_.size(); }
    void Clear() { chunks_.clear(); }

private:
    std::vector<std::unique_ptr<CMHeaderClass>> chunks_;
};

// The string table of one file being written.
class CMStringsClass {
public:
    // The new string's id. The empty text maps to string 0 once any string
    // exists; otherwise a CHUNK_STRING of the text and its zero byte is made.
    uint32_t AddString(const std::string& text);
    // CHUNK_STRING_LIST_BEGIN, every string in id order, CHUNK_STRING_LIST_END.
    void WriteToFile(CMFile& file);
    uint32_t Count() const { return count_; }

private:
    CMFileStream stream_;
    uint32_t count_ = 0;
};

// One geometry object to write (an engine object).
class CMGeomObjClass : public TEngineObject {
    ZORV_ENGINE_CLASS(CMGeomObjClass)
public:
    // Built on the string table of the file it goes into.
    static CMGeomObjClass* Create(CMStringsClass* strings);
    void SetNames(const std::string& name, const std::string& secondName,
                  const std::string& thirdName);
    void SetVertices(uint32_t count);
    void SetIndices(uint32_t count);
    void SetVertex(uint32_t index, const D3DXVECTOR3& position, const D3DXVECTOR3& normal, float u,
                   float v);
    void SetIndex(uint32_t position, uint32_t vertexIndex);
    // CHUNK_OBJECT_BEGIN, CHUNK_VERTICES, CHUNK_INDICES, CHUNK_OBJECT_END.
    void WriteToFile(CMFile& file);
    void Free() override;

    std::string name, secondName, thirdName;
    D3DXVECTOR3 vectors[5] = {};
    D3DXMATRIX matrix = CMIdentityMatrix();
    uint32_t colour = 0; // ARGB

    uint32_t VertexCount() const { return vertexCount_; }
    uint32_t IndexCount() const { return indexCount_; }

private:
    CMGeomObjClass() = default;
    CMStringsClass* strings_ = nullptr;
    uint32_t vertexCount_ = 0, indexCount_ = 0;
    std::vector<CMVertex> vertices_;
    std::vector<uint32_t> indices_;
};

// A scene to write: its name and colour, its string table and its objects.
class CMSceneClass {
public:
    CMSceneClass() = default;
    // Frees the geometry objects.
    ~CMSceneClass();
    CMSceneClass(const CMSceneClass&) = delete;
    CMSceneClass& operator=(const CMSceneClass&) = delete;

    CMStringsClass* GetStrings() { return &strings_; }
    // The scene owns the object from here on.
    void AddGeomObj(CMGeomObjClass* object) { objects_.push_back(object); }
    // Creates the file (replacing an existing one) and writes the scene; a
    // file that cannot be created is shown and gives false.
    bool SaveToFile(const std::string& fileName);
    // CHUNK_SCENE, every object in list order, the string table, CHUNK_FILE_END.
    void WriteToFile(CMFile& file);

    std::string sceneName;
    std::string fileName;
    uint32_t sceneColor = 0; // ARGB

private:
    CMStringsClass strings_;
    std::vector<CMGeomObjClass*> objects_;
};
