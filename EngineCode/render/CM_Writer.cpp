/*
 * Writes a scene as a sequence of chunks, each a header and its payload held in one zero-filled
 * block. Headers refer to texts by number, and CMStringsClass hands out these numbers while the
 * other chunks are being built. The string list can therefore be written only after the scene and
 * object chunks, with the end chunk last. All output goes through CMFile, into a memory buffer or
 * a file descriptor. Most errors are shown in a message box and writing carries on.
 */
#include "render/CM_Writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/win/Files.h"
#include "platform/win/Window.h"
#include "render/CM_Chunks.h"

void CMError(const std::string& text) {
    platform::ShowMessageBox(text, "CM Err");
}

size_t CMFile::Write(const void* data, size_t size) {
    if (buffer_) {
        buffer_->append(static_cast<const char*>(data), size);
        return size;
    }
    if (fd_ < 0) return 0;
    ssize_t n;
    // A call interrupted by a signal is repeated. Other failures return 0, and a short write
    // returns the smaller count, so callers must compare the result with the size they asked for.
    do {
        n = ::write(fd_, data, size);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? 0 : static_cast<size_t>(n);
}

// --- CMHeaderClass ----------------------------------------------------------------

void CMHeaderClass::Init(CMStringsClass* strings, uint32_t type, uint32_t headerSize,
                         uint32_t payloadSize, const std::string& name, uint32_t count) {
    strings_ = strings;
    // The five common fields of four bytes each need 20 bytes, so a smaller header is raised to
    // that; fields of a particular chunk type start at offset 20.
    headerSize_ = headerSize < 20 ? 20 : headerSize;
    payloadSize_ = payloadSize;
    // Replaces the whole block with zeros, so Init must come before the other setters, and a field
    // that is not set reads as 0 in the file.
    block_.assign(static_cast<size_t>(headerSize_) + payloadSize_, 0);
    SetU32(CM_HEADER_SIZE, headerSize_);
    SetU32(CM_PAYLOAD_SIZE, payloadSize_);
    SetU32(CM_CHUNK_TYPE, type);
    SetU32(CM_COUNT, count);
    if (!strings_) {
        CMError("CMHeaderClass.Init: _fStr= nil");
        return;
    }
    SetU32(CM_THIRD_NAME, strings_->AddString(name));
}

void CMHeaderClass::WriteToFile(CMFile& file) const {
    if (file.Write(block_.data(), block_.size()) < block_.size())
        CMError("CMHeaderClass.WriteToFile: error writing data");
}

bool CMHeaderClass::Fits(uint32_t offset, uint32_t bytes) {
    // The sum is made in 64 bits so that a huge offset cannot wrap round and pass. In a 28-byte
    // header, four bytes at 24 fit and four at 28 do not. The payload is out of reach of these
    // setters.
    if (static_cast<uint64_t>(offset) + bytes <= headerSize_) return true;
    CMError("CMHeaderClass: field at " + std::to_string(offset) + " lies outside the header of " +
            std::to_string(headerSize_) + " bytes");
    return false;
}

void CMHeaderClass::SetU32(uint32_t offset, uint32_t value) {
    if (Fits(offset, 4)) std::memcpy(block_.data() + offset, &value, 4);
}

void CMHeaderClass::SetFloat(uint32_t offset, float value) {
    if (Fits(offset, 4)) std::memcpy(block_.data() + offset, &value, 4);
}

void CMHeaderClass::SetFloats(uint32_t offset, const float* values, uint32_t count) {
    if (Fits(offset, 4 * count)) std::memcpy(block_.data() + offset, values, 4 * count);
}

void CMHeaderClass::SetName(uint32_t offset, const std::string& text) {
    if (!strings_) {
        CMError("CMHeaderClass.Init: _fStr= nil");
        return;
    }
    SetU32(offset, strings_->AddString(text));
}

void CMHeaderClass::SetVector(uint32_t offset, const D3DXVECTOR3& v) {
    const float f[3] = {v.x, v.y, v.z};
    SetFloats(offset, f, 3);
}

void CMHeaderClass::SetMatrix43(uint32_t offset, const D3DXMATRIX& m) {
    // Keeps the first three columns of all four rows, 12 floats or 48 bytes, with the translation
    // row in the last three.
    float f[12];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            f[r * 3 + c] = m.m[r][c];
    SetFloats(offset, f, 12);
}

void CMHeaderClass::SetColour(uint32_t offset, uint32_t argb) {
    float f[4];
    CMARGBToColour(argb, f);
    SetFloats(offset, f, 4);
}

// --- CMFileStream and CMStringsClass -----------------------------------------------

void CMFileStream::WriteToFile(CMFile& file) const {
    for (const auto& c : chunks_)
        c->WriteToFile(file);
}

uint32_t CMStringsClass::AddString(const std::string& text) {
    // The empty text shares number 0, which holds as long as it is the first string added; the
    // scene chunk's empty name sees to that. Other texts are not compared, so the same text added
    // twice gets two numbers.
    if (text.empty() && count_ > 0) return 0;
    // The count must rise before Init runs below: Init adds the empty name, and with the count
    // still at 0 that would call back here without end.
    const uint32_t id = count_++;
    auto chunk = std::make_unique<CMHeaderClass>();
    // The chunk's own name is the empty one; it maps to 0, so this does not recurse.
    chunk->Init(this, CHUNK_STRING, 20, static_cast<uint32_t>(text.size() + 1), "", 1);
    // The payload is one byte longer than the text, and that byte stays 0 as the terminator.
    std::memcpy(chunk->GetData(), text.data(), text.size());
    stream_.Add(std::move(chunk));
    return id;
}

void CMStringsClass::WriteToFile(CMFile& file) {
    // Both markers are initialised before anything is written, so that a string added by their
    // names still lands in the list.
    CMHeaderClass begin;
    begin.Init(this, CHUNK_STRING_LIST_BEGIN, 20, 0, "", 1);
    CMHeaderClass end;
    end.Init(this, CHUNK_STRING_LIST_END, 20, 0, "", 1);
    begin.WriteToFile(file);
    stream_.WriteToFile(file);
    end.WriteToFile(file);
}

// --- CMGeomObjClass ------------------------------------------------------------------

ZORV_DEFINE_ABSTRACT_CLASS(CMGeomObjClass, TEngineObject)

CMGeomObjClass* CMGeomObjClass::Create(CMStringsClass* strings) {
    CMGeomObjClass* o = new CMGeomObjClass();
    o->strings_ = strings;
    return o;
}

void CMGeomObjClass::SetNames(const std::string& n, const std::string& second,
                              const std::string& third) {
    name = n;
    secondName = second;
    thirdName = third;
}

void CMGeomObjClass::SetVertices(uint32_t count) {
    if (!vertices_.empty()) CMError("CMGeomObjClass.SetVertices: pverts<>nil");
    // The payload size is a 32-bit field, so a count whose bytes exceed it is reported and
    // replaced by 0. Vertices already present are reported too, but then replaced.
    if (static_cast<uint64_t>(count) * CM_VERTEX_SIZE > std::numeric_limits<uint32_t>::max()) {
        CMError("CMGeomObjClass.SetVertices: too many vertices: " + std::to_string(count));
        count = 0;
    }
    vertices_.assign(count, CMVertex{});
    vertexCount_ = count;
}

void CMGeomObjClass::SetIndices(uint32_t count) {
    if (!indices_.empty()) CMError("CMGeomObjClass.SetIndices: pinds<>nil");
    if (static_cast<uint64_t>(count) * 4 > std::numeric_limits<uint32_t>::max()) {
        CMError("CMGeomObjClass.SetIndices: too many indices: " + std::to_string(count));
        count = 0;
    }
    indices_.assign(count, 0);
    indexCount_ = count;
}

void CMGeomObjClass::SetVertex(uint32_t index, const D3DXVECTOR3& position,
                               const D3DXVECTOR3& normal, float u, float v) {
    if (index >= vertices_.size()) {
        CMError("CMGeomObjClass.SetVertex: index " + std::to_string(index) + " beyond " +
                std::to_string(vertices_.size()) + " vertices");
        return;
    }
    vertices_[index] = {position, normal, u, v};
}

// Only the position is checked, against the size given to SetIndices; the vertex number is stored
// as it comes.
void CMGeomObjClass::SetIndex(uint32_t position, uint32_t vertexIndex) {
    if (position >= indices_.size()) {
        CMError("CMGeomObjClass.SetIndex: position " + std::to_string(position) + " beyond " +
                std::to_string(indices_.size()) + " indices");
        return;
    }
    indices_[position] = vertexIndex;
}

void CMGeomObjClass::WriteToFile(CMFile& file) {
    {
        CMHeaderClass c;
        c.Init(strings_, CHUNK_OBJECT_BEGIN, 152, 0, "", 1);
        c.SetName(20, name);
        c.SetName(24, secondName);
        // Five vectors of 12 bytes fill 28 to 87. The matrix area runs from 88 to 135, its last 12
        // bytes being the translation row, and the colour from 136 ends the header at 152.
        for (uint32_t i = 0; i < 5; ++i)
            c.SetVector(28 + 12 * i, vectors[i]);
        // Rows 1, 2 and 3 only; the translation row stays 0.
        for (uint32_t r = 0; r < 3; ++r)
            for (uint32_t k = 0; k < 3; ++k)
                c.SetFloat(88 + 12 * r + 4 * k, matrix.m[r][k]);
        c.SetColour(136, colour);
        c.WriteToFile(file);
    }
    {
        CMHeaderClass c;
        c.Init(strings_, CHUNK_VERTICES, 28, vertexCount_ * CM_VERTEX_SIZE, "", 1);
        c.SetU32(20, vertexCount_);
        c.SetU32(24, CM_VERTEX_SIZE);
        // The vertices are copied as raw memory, so the layout of CMVertex is the layout in the
        // file and must agree with CM_VERTEX_SIZE.
        if (vertexCount_) std::memcpy(c.GetData(), vertices_.data(), vertexCount_ * CM_VERTEX_SIZE);
        c.WriteToFile(file);
    }
    {
        CMHeaderClass c;
        c.Init(strings_, CHUNK_INDICES, 28, indexCount_ * 4, "", 1);
        c.SetU32(20, indexCount_);
        if (indexCount_) std::memcpy(c.GetData(), indices_.data(), indexCount_ * 4);
        c.WriteToFile(file);
    }
    {
        CMHeaderClass c;
        c.Init(strings_, CHUNK_OBJECT_END, 20, 0, "", 1);
        c.WriteToFile(file);
    }
}

void CMGeomObjClass::Free() {
    vertices_.clear();
    indices_.clear();
    TEngineObject::Free();
}

// --- CMSceneClass ---------------------------------------------------------------------

CMSceneClass::~CMSceneClass() {
    // The scene owns its objects and releases them through Free.
    for (CMGeomObjClass* o : objects_)
        o->Free();
}

bool CMSceneClass::SaveToFile(const std::string& name) {
    fileName = name;
    // An existing file is emptied as soon as it is opened, before any chunk is built.
    const int fd =
        ::open(platform::ResolvePath(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        CMError("CMSceneClass.SaveToFile: cannot create the file " + name + ": " +
                std::strerror(errno));
        return false;
    }
    CMFile file(fd);
    WriteToFile(file);
    // Closing can report a write error that came late, so its result counts as part of the save.
    if (::close(fd) != 0) {
        CMError("CMSceneClass.SaveToFile: error closing " + name);
        return false;
    }
    return true;
}

void CMSceneClass::WriteToFile(CMFile& file) {
    {
        CMHeaderClass c;
        c.Init(&strings_, CHUNK_SCENE, 60, 0, "", 1);
        c.SetName(20, sceneName);
        c.SetColour(24, sceneColor);
        c.WriteToFile(file);
    }
    for (CMGeomObjClass* o : objects_)
        o->WriteToFile(file);
    strings_.WriteToFile(file);
    // This chunk comes after the string list, so its name must stay empty: a new text would get a
    // number whose string is not in the file.
    CMHeaderClass end;
    end.Init(&strings_, CHUNK_FILE_END, 20, 0, "", 1);
    end.WriteToFile(file);
}
