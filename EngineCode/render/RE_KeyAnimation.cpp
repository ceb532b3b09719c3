/*
 * Turns elapsed time into a key index, and that key's matrix into the carrier's local matrix. Init
 * attaches an instance and registers it for ticks, SetTrack supplies the keys and the duration,
 * and Step then moves the clock and picks the key that GetMatrix reads. The track is held by plain
 * pointer, so it must outlive its use here.
 */
#include "render/RE_KeyAnimation.h"

#include <algorithm>

#include "core/Errors.h"
#include "render/CM_Parser.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_RenderPause.h"
#include "render/RE_UpdaterManager.h"

ZORV_DEFINE_ABSTRACT_CLASS(SimpleKeyAnimationClass, ClamClass)

SimpleKeyAnimationClass* SimpleKeyAnimationClass::Init(TBaseRenderUnit* carrier,
                                                       const std::string& name) {
    auto* a = new SimpleKeyAnimationClass();
    a->InitClam(carrier);
    a->carrier_ = carrier;
    a->name_ = name;
    UpdaterManager().AddClient(a);
    return a;
}

int32_t SimpleKeyAnimationClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_ICreateCopy) {
        *out = static_cast<ICreateCopy*>(this);
        return S_OK;
    }
    if (iid == IID_IUpdatableInterface) {
        *out = static_cast<IUpdatableInterface*>(this);
        return S_OK;
    }
    return ClamClass::QueryInterface(iid, out);
}

void SimpleKeyAnimationClass::Free() {
    name_.clear();
    track_ = nullptr;
    flags_ = 0;
    carrier_ = nullptr;
    ClamClass::Free();
}

bool SimpleKeyAnimationClass::SetTrack(const CMAnimationTrackStruct* track) {
    if (!track) return false;
    // The clock and key are not reset, so a track set in mid-play goes on from the old time.
    // Frames 10 to 40 give length 30 and duration 1 s.
    track_ = track;
    length_ = static_cast<int32_t>(track->lastFrame - track->firstFrame);
    duration_ = length_ / 30.0f;
    return true;
}

void SimpleKeyAnimationClass::Step(float ms) {
    if (RenderPaused() || !track_) return;
    time_ += ms * 0.001f;
    // The overshoot is dropped, not carried over: with a duration of 1 s, 1.02 s becomes 0.
    if (time_ >= duration_) time_ = 0;
    // A track of duration 0 stays on its first key.
    phase_ = duration_ > 0 ? std::min(time_ / duration_, 1.0f) : 0.0f;
    const int count = static_cast<int>(std::min<size_t>(track_->keyCount, track_->keys.size()));
    // With 31 keys, phase 0.5 gives key 15; there is no blending between keys.
    key_ = count > 1 ? static_cast<int32_t>(phase_ * (count - 1)) : 0;
    // Flag 4 keeps the key advancing without moving the carrier.
    if (!(flags_ & 4) && carrier_ && Carrier) {
        D3DXMATRIX m;
        if (GetMatrix(m)) carrier_->SetLocalMatrix(m);
    }
}

bool SimpleKeyAnimationClass::GetMatrix(D3DXMATRIX& out) {
    if (!track_) return false;
    const int count = static_cast<int>(std::min<size_t>(track_->keyCount, track_->keys.size()));
    // The key may be left from a longer track until the next Step.
    if (key_ < 0 || key_ >= count) {
        ReportError("SimpleKeyAnimationClass.GetMatrix: PArrayOfCMAnimationKEY(PAnimTrack."
                    "AnimationKeys)[" +
                        std::to_string(key_) + "].matrix)",
                    "mhl");
        return false;
    }
    const D3DXMATRIX& k = track_->keys[key_].matrix;
    if (!(flags_ & 1)) {
        out = k;
        return true;
    }
    D3DXMatrixInverse(&out, nullptr, &k);
    if (carrier_ && Carrier) {
        const D3DXMATRIX local = carrier_->GetLocalMatrix();
        // Only the inverse's upper rows are used; the translation is the carrier's own.
        out._41 = local._41, out._42 = local._42, out._43 = local._43;
    }
    return true;
}

IEngineObject* SimpleKeyAnimationClass::CreateCopy(TBaseRenderUnit* carrier) {
    SimpleKeyAnimationClass* a = Init(carrier, name_);
    a->SetTrack(track_);
    a->flags_ = flags_;
    return a;
}
