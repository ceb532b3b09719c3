#include "render/RE_Morpher.h"

#include "core/Errors.h"
#include "render/RE_D3DRoutine.h"

ZORV_DEFINE_CLASS(MorpherClass, TEngineObject)

VertexStreamDataClass::VertexStreamDataClass(int32_t stream, uint32_t vertexCount,
                                             const std::string& name,
                                             IDirect3DVertexBuffer9* buffer, uint32_t stride)
    : buffer_(buffer), stride_(stride), vertexCount_(vertexCount), stream_(stream), name_(name) {
    D3DVERTEXBUFFER_DESC desc{};
    if (buffer_ && buffer_->GetDesc(&desc) == D3D_OK) fvf_ = desc.FVF;
}

bool MorpherClass::AddStream(int32_t stream, uint32_t vertexCount, const std::string& name,
                             IDirect3DVertexBuffer9* buffer, uint32_t stride) {
    if (!buffer) {
        ReportError("VertexStreamDataClass.Init: (_vb=nil)", "mhl");
        return false;
    }
    streams_.push_back(
        std::make_unique<VertexStreamDataClass>(stream, vertexCount, name, buffer, stride));
    return true;
}

void MorpherClass::SetSource(const std::string& fileName, CMTreeClass* model) {
    fileName_ = fileName;
    model_ = model;
}

bool MorpherClass::GetStream(uint32_t index, VertexStreamDataClass*& out) const {
    if (index >= streams_.size()) {
        out = nullptr;
        return false;
    }
    out = streams_[index].get();
    return true;
}

void MorpherClass::SetStreams() {
    if (!d3dd) return;
    for (const auto& s : streams_) {
        if (s->GetStreamIndex() < 0) continue;
        CheckHResult(d3dd->SetStreamSource(uint32_t(s->GetStreamIndex()), s->GetVertexBuffer(), 0,
                                           s->GetStride()),
                     "MorpherClass.SetStreams: d3dd.SetStreamSource", "mhl");
    }
}

void MorpherClass::Free() {
    streams_.clear();
    TEngineObject::Free();
}
