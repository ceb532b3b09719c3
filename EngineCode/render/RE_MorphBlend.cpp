#include "render/RE_MorphBlend.h"

#include <cstring>

#include "core/Errors.h"
#include "render/CM_Parser.h"
#include "render/RE_Math.h"
#include "render/RE_Morpher.h"
#include "render/RE_RenderObject.h"

void MorphBlendVertices(uint8_t* result, uint32_t resultStride, uint32_t count,
                        const MorphVertex* base, const std::vector<MorphTarget>& targets) {
    for (uint32_t i = 0; i < count; ++i) {
        MorphVertex v;
        std::memcpy(&v, &base[i], sizeof v);
        for (const MorphTarget& t : targets) {
            VecAddScaledDifference(v.position, t.vertices[i].position, base[i].position, t.weight);
            VecAddScaledDifference(v.normal, t.vertices[i].normal, base[i].normal, t.weight);
        }
        std::memcpy(result + size_t(i) * resultStride, &v, sizeof v);
    }
}

// ---- The morpher's blend ------------------------------------------------------------

void MorpherClass::BindAnimationTracks(CMTreeClass* model) {
    for (const std::unique_ptr<VertexStreamDataClass>& s : streams_) {
        CMAnimationTrackStruct* track = nullptr;
        if (!model || !model->FindAnimationTrack(s->GetName(), track)) track = nullptr;
        s->SetTrack(track);
    }
}

void MorpherClass::CalcMAResultVertexBuffer(int32_t key) {
    struct Locked {
        IDirect3DVertexBuffer9* buffer;
        const VertexStreamDataClass* stream;
        const MorphVertex* data;
    };
    std::vector<Locked> locked;
    IDirect3DVertexBuffer9* result = nullptr;
    auto unlockAll = [&] {
        for (const Locked& l : locked)
            CheckHResult(l.buffer->Unlock(), "CMParser.LockVB MSS ", "mhl");
        locked.clear();
        if (result) CheckHResult(result->Unlock(), "CMParser.LockVB MSS ", "mhl");
        result = nullptr;
    };
    try {
        VertexStreamDataClass* res = nullptr;
        if (!GetStream(0, res) || !res) {
            ReportError("MorpherClass.CalcMAResultVertexBuffer: not GetVertexData(0,pvsdRes)",
                        "mhl");
            return;
        }
        if (res->GetStreamIndex() != -1) {
            ReportError("BRU MAObj: error: pvsdRes.Stream<>-1", "mhl");
            return;
        }
        const uint32_t n = res->GetVertexCount();
        const uint32_t stride =
            (res->GetFVF() & D3DFVF_TEX2) ? kMorphResultStride2 : kMorphResultStride1;
        void* out = nullptr;
        HRESULT hr = res->GetVertexBuffer()->Lock(0, n * stride, &out, 0);
        if (hr != D3D_OK || !out) {
            CheckHResult(hr != D3D_OK ? hr : D3DERR_INVALIDCALL, "CMParser.LockVB MSS ", "mhl");
            return;
        }
        result = res->GetVertexBuffer();
        // The base and the targets that have a track; never the texture stream.
        for (size_t i = 1; i + 1 < streams_.size(); ++i) {
            const VertexStreamDataClass* s = streams_[i].get();
            if (!s->GetTrack()) continue;
            void* data = nullptr;
            hr = s->GetVertexBuffer()->Lock(0, n * kMorphShapeStride, &data, 0);
            if (hr != D3D_OK || !data) {
                CheckHResult(hr != D3D_OK ? hr : D3DERR_INVALIDCALL, "CMParser.LockVB MSS ", "mhl");
                unlockAll();
                return;
            }
            locked.push_back({s->GetVertexBuffer(), s, static_cast<const MorphVertex*>(data)});
        }
        if (!locked.empty()) {
            std::vector<MorphTarget> targets;
            for (size_t i = 1; i < locked.size(); ++i) {
                const CMAnimationTrackStruct* track = locked[i].stream->GetTrack();
                if (key < 0 || track->keys.size() <= size_t(key)) {
                    ReportError("CalcMAResultVertexBuffer", "mhl");
                    continue;
                }
                targets.push_back({locked[i].data, track->keys[size_t(key)].weights[0]});
            }
            MorphBlendVertices(static_cast<uint8_t*>(out), stride, n, locked[0].data, targets);
        }
        unlockAll();
    } catch (...) {
        ReportError("MorpherClass.CalcMAResultVertexBuffer: AV (call merek)", "mhl");
        unlockAll();
    }
}

void TRenderObject::UpdateMorphFrame(int32_t key) {
    if (morpher_) morpher_->CalcMAResultVertexBuffer(key);
}
