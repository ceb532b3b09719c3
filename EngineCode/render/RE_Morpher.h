// The vertex streams of a render object: every render object owns a morpher,
// a list of streams in the order they were added. A morphing render object
// keeps its result stream (index -1) first, then the base shape (stream 0),
// the morph targets (1, 2, ...) and last the texture-coordinate stream; the
// render object draws the result stream, or binds the streams for its vertex
// shader.
//
// A stream keeps a reference of its own to its vertex buffer and reads the
// buffer's FVF when it is made.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/eClasses.h"
#include "platform/d3d9/D3D9.h"

struct CMAnimationTrackStruct;
class CMTreeClass;

class VertexStreamDataClass {
public:
    VertexStreamDataClass(int32_t stream, uint32_t vertexCount, const std::string& name,
                          IDirect3DVertexBuffer9* buffer, uint32_t stride);

    IDirect3DVertexBuffer9* GetVertexBuffer() const { return buffer_.Get(); }
    uint32_t GetStride() const { return stride_; }
    uint32_t GetVertexCount() const { return vertexCount_; }
    // -1 for the result stream.
    int32_t GetStreamIndex() const { return stream_; }
    uint32_t GetFVF() const { return fvf_; }
    const std::string& GetName() const { return name_; }
    // The model's animation track of the stream's name, or none.
    const CMAnimationTrackStruct* GetTrack() const { return track_; }
    void SetTrack(const CMAnimationTrackStruct* track) { track_ = track; }

private:
    D3DRef<IDirect3DVertexBuffer9> buffer_;
    uint32_t stride_;
    uint32_t vertexCount_;
    int32_t stream_;
    const CMAnimationTrackStruct* track_ = nullptr;
    std::string name_;
    uint32_t fvf_ = 0;
};

class MorpherClass : public TEngineObject {
    ZORV_ENGINE_CLASS(MorpherClass)
public:
    MorpherClass() = default;

    // Appends a stream; a missing buffer is the fatal report
    // "VertexStreamDataClass.Init: (_vb=nil)" and adds nothing (false).
    bool AddStream(int32_t stream, uint32_t vertexCount, const std::string& name,
                   IDirect3DVertexBuffer9* buffer, uint32_t stride);
    // The model the streams come from (not owned).
    void SetSource(const std::string& fileName, CMTreeClass* model);
    // The stream at that list position, or false and null.
    bool GetStream(uint32_t index, VertexStreamDataClass*& out) const;
    // Binds every stream to the device stream of its index, offset 0 and its
    // stride, straight on the device. The result stream (-1) is no device
    // stream and is left out.
    void SetStreams();
    void GetStreamCount(uint32_t& count) const { count = uint32_t(streams_.size()); }
    // Every stream's track := the model's file-level track of its name, or none.
    void BindAnimationTracks(CMTreeClass* model);
    // The result stream := the base shape blended with the targets by their
    // tracks' first weights of key `key` (RE_MorphBlend.cpp).
    void CalcMAResultVertexBuffer(int32_t key);
    uint32_t StreamCount() const { return uint32_t(streams_.size()); }

    const std::string& SourceFileName() const { return fileName_; }
    CMTreeClass* SourceModel() const { return model_; }

    // Drops the streams and their buffer references.
    void Free() override;

private:
    std::vector<std::unique_ptr<VertexStreamDataClass>> streams_;
    std::string fileName_;
    CMTreeClass* model_ = nullptr;
};
