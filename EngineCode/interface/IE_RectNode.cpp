/*
 * Implements the node levels that hold placement, opacity, flashing, a bound engine object and a
 * turn. Property texts go to the level that knows the name and otherwise on to its base. Tick
 * works from the base outward: scripts first, then the fade, the flash and the rotation.
 * Invalidate walks down the rectangle children so that the drawing levels can rebuild. Fades and
 * flashing meet in SetVisible, which also resets the opacity and ends a running fade, so the order
 * of calls around it matters.
 */
#include "interface/IE_RectNode.h"

#include <cmath>

#include "core/BaseGameObject.h"
#include "core/Errors.h"
#include "core/Routines.h"
#include "interface/IE_Cursor.h"
#include "interface/IE_Tools.h"
#include "platform/win/Text.h"
#include "render/RE_Viewport.h"

ZORV_DEFINE_CLASS(TRectNode, THotKeyNode)
ZORV_DEFINE_CLASS(TOpacityNode, TRectNode)
ZORV_DEFINE_CLASS(TFlashNode, TOpacityNode)
ZORV_DEFINE_CLASS(TObjectNode, TFlashNode)
ZORV_DEFINE_CLASS(TTransformNode, TObjectNode)

namespace {
// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundEven(float v) {
    return static_cast<int32_t>(std::nearbyint(v));
}

// Reads an integer property; a bad number is the level's fault (answered as
// handled), whose text is made only then.
template <class Fault> bool ReadInt(const std::string& value, int32_t& out, const Fault& fault) {
    if (TryTextToInt(value, out)) return true;
    TiTools::Error(fault(), 2);
    return false;
}
} // namespace

// --- TRectNode --------------------------------------------------------------------

bool TRectNode::SetSide(int32_t& side, int32_t v) {
    if (side == v) return false;
    side = v;
    Invalidate(true);
    return true;
}
void TRectNode::SetLeft(int32_t v) {
    SetSide(left_, v);
}
void TRectNode::SetTop(int32_t v) {
    SetSide(top_, v);
}
void TRectNode::SetWidth(int32_t v) {
    SetSide(width_, v);
}
void TRectNode::SetHeight(int32_t v) {
    SetSide(height_, v);
}

void TRectNode::Invalidate(bool recurse) {
    if (!recurse) return;
    // A child that is no rectangle node ends the walk on its branch; rectangle nodes below it are
    // not reached.
    for (int i = 0; i < ChildCount(); ++i)
        if (auto* child = From(GetChild(i))) child->Invalidate(true);
}

void TRectNode::AssignTo(TSimpleNode* dest) {
    THotKeyNode::AssignTo(dest);
    if (auto* d = dynamic_cast<TRectNode*>(dest)) {
        d->SetLeft(left_);
        d->SetTop(top_);
        d->SetWidth(width_);
        d->SetHeight(height_);
    }
}

bool TRectNode::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    void (TRectNode::*setter)(int32_t) = n == "LEFT"     ? &TRectNode::SetLeft
                                         : n == "TOP"    ? &TRectNode::SetTop
                                         : n == "WIDTH"  ? &TRectNode::SetWidth
                                         : n == "HEIGHT" ? &TRectNode::SetHeight
                                                         : nullptr;
    if (setter) {
        int32_t v = 0;
        if (ReadInt(value, v, [&] { return SetFault("TRectNode", n, value); })) (this->*setter)(v);
        return true;
    }
    if (n == "HSCALE") {
        hscale_ = value == "LEFT"     ? asLeftTop
                  : value == "RIGHT"  ? asRightBottom
                  : value == "CENTER" ? asCenter
                                      : asNone;
        return true;
    }
    if (n == "VSCALE") {
        vscale_ = value == "TOP"      ? asLeftTop
                  : value == "BOTTOM" ? asRightBottom
                  : value == "CENTER" ? asCenter
                                      : asNone;
        return true;
    }
    return THotKeyNode::SetProperty(n, value);
}

bool TRectNode::GetProperty(const std::string& name, std::string& value) {
    const TPropertyName n(name);
    const int32_t* side = n == "LEFT"     ? &left_
                          : n == "TOP"    ? &top_
                          : n == "WIDTH"  ? &width_
                          : n == "HEIGHT" ? &height_
                                          : nullptr;
    if (!side) return THotKeyNode::GetProperty(n, value);
    value = std::to_string(*side);
    return true;
}

void TRectNode::WriteProperties(std::string&, const std::string&) {}

TIRect TRectNode::GetRect() const {
    return {left_, top_, left_ + width_, top_ + height_};
}

TIRect TRectNode::GetAbsoluteRect() const {
    TIRect r = GetRect();
    // The recursion ends at the first ancestor that is no rectangle node. Under a parent whose
    // absolute left is 100, a child with left 10 and width 30 spans 110 to 140.
    if (const TRectNode* parent = From(Parent())) {
        const TIRect p = parent->GetAbsoluteRect();
        r.left += p.left, r.right += p.left;
        r.top += p.top, r.bottom += p.top;
    }
    return r;
}

TIRect TRectNode::Anchor(const TIRect& r) const {
    const RenderScale& s = RenderInterfaceScale();
    const float kx = s.y, ky = s.x;
    TIRect a = r;
    const float L = float(r.left), R = float(r.right), T = float(r.top), B = float(r.bottom);
    switch (hscale_) {
    case asLeftTop:
        a.left = RoundEven(L * kx), a.right = RoundEven(R * kx);
        break;
    case asRightBottom:
        // Scales the distance to the right edge, so what touches 1024 stays there: with kx 0.75,
        // 924 to 1024 becomes 949 to 1024.
        a.left = RoundEven(1024.0f - (1024.0f - L) * kx);
        a.right = RoundEven(1024.0f - (1024.0f - R) * kx);
        break;
    case asCenter: {
        // Scales the width about the rectangle's own centre, not the screen's: with kx 0.75, 400
        // to 600 has h = 100 and loses 25 on each side, giving 425 to 575.
        const float h = (R - L) / 2.0f;
        a.left = RoundEven(L + (h - h * kx)), a.right = RoundEven(R - (h - h * kx));
        break;
    }
    default:
        break;
    }
    switch (vscale_) {
    case asLeftTop:
        a.top = RoundEven(T * ky), a.bottom = RoundEven(B * ky);
        break;
    case asRightBottom:
        a.top = RoundEven(768.0f - (768.0f - T) * ky);
        a.bottom = RoundEven(768.0f - (768.0f - B) * ky);
        break;
    case asCenter:
        // Unlike the horizontal case this scales about the screen's middle line, 384, and limits
        // the result: with ky 1.25 a top of 0 gives -96 and is raised to 0, and a bottom of 768
        // gives 864 and is lowered to 768.
        a.top = RoundEven(std::fmax(384.0f - (384.0f - T) * ky, 0.0f));
        a.bottom = RoundEven(std::fmin(384.0f - (384.0f - B) * ky, 768.0f));
        break;
    default:
        break;
    }
    return a;
}

TIRect TRectNode::GetScreenRect() const {
    return Anchor(GetAbsoluteRect());
}

void TRectNode::CenterOn(int32_t x, int32_t y) {
    top_ = y - height_ / 2;
    left_ = x - width_ / 2;
    Invalidate(true);
}

bool TRectNode::HitTest() {
    const TIRect r = GetAbsoluteRect();
    const int32_t x = ICursor().GetX(), y = ICursor().GetY();
    // The right and bottom edges lie outside, so two touching neighbours never both claim the
    // cursor and an empty rectangle is never hit.
    return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

// --- TOpacityNode ---------------------------------------------------------------------

void TOpacityNode::AssignTo(TSimpleNode* dest) {
    TRectNode::AssignTo(dest);
    if (auto* d = dynamic_cast<TOpacityNode*>(dest)) {
        // SetOpacity may change the destination's opacityType_, so the type has to be copied after
        // it.
        d->SetOpacity(opacity_);
        d->opacityType_ = opacityType_;
        d->alphaPause_ = alphaPause_;
        d->alphaTime_ = alphaTime_;
        d->onFadeInComplete_ = onFadeInComplete_;
        d->onFadeOutComplete_ = onFadeOutComplete_;
    }
}

bool TOpacityNode::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    // Null for OPACITY, which is a percentage: 50 is stored as 0.5. That store leaves opacityType_
    // as it is, unlike SetOpacity.
    int32_t* ms = n == "ALPHAPAUSE" ? &alphaPause_ : n == "ALPHATIME" ? &alphaTime_ : nullptr;
    if (ms || n == "OPACITY") {
        int32_t v = 0;
        if (ReadInt(value, v, [&] { return SetFault("TOpacityNode", n, value); })) {
            if (ms)
                *ms = v;
            else
                opacity_ = static_cast<float>(v) / 100.0f;
        }
        return true;
    }
    if (n == "ONFADEINCOMPLETE")
        onFadeInComplete_ = value;
    else if (n == "ONFADEOUTCOMPLETE")
        onFadeOutComplete_ = value;
    else if (n == "OPACITYTYPE") {
        if (value == "SELF") opacityType_ = otSelf;
        if (value == "PARENT") opacityType_ = otParent;
    } else
        return TRectNode::SetProperty(n, value);
    return true;
}

bool TOpacityNode::GetProperty(const std::string& name, std::string& value) {
    const TPropertyName n(name);
    if (n == "ALPHAPAUSE")
        value = std::to_string(alphaPause_);
    else if (n == "ALPHATIME")
        value = std::to_string(alphaTime_);
    else
        return TRectNode::GetProperty(n, value);
    return true;
}

void TOpacityNode::SetOpacity(float x) {
    if (x == opacity_) return;
    opacity_ = x;
    Invalidate(true);
    opacityType_ = x == 1.0f ? otParent : otSelf;
}

float TOpacityNode::GetOpacity() const {
    // The parent's value replaces the own one and is not multiplied with it. Without an opacity
    // parent the own value counts even under otParent.
    if (opacityType_ == otParent)
        if (const TOpacityNode* parent = From(Parent())) return parent->GetOpacity();
    return opacity_;
}

void TOpacityNode::SetVisible(bool visible) {
    TRectNode::SetVisible(visible);
    // Written past SetOpacity, which would change opacityType_; StartFade sets otSelf before it
    // calls here and needs it kept.
    opacity_ = visible ? 1.0f : 0.0f;
    if (!fading_) return;
    SetFading(false);
    opacityType_ = otParent;
    if (directionIn_)
        OnFadeInComplete();
    else
        OnFadeOutComplete();
}

void TOpacityNode::OnFadeInComplete() {
    RunScript(onFadeInComplete_);
}
void TOpacityNode::OnFadeOutComplete() {
    RunScript(onFadeOutComplete_);
}

void TOpacityNode::StartFade(bool in) {
    opacityType_ = otSelf;
    // The old fade is cleared before SetVisible(true), which would otherwise finish it and run its
    // completion script. SetVisible also puts opacity_ at 1, so FadeIn and FadeOut set the
    // starting opacity afterwards.
    SetFading(false);
    SetVisible(true);
    SetTicked(true);
    SetFading(true);
    directionIn_ = in;
    // Mirrors the progress so that a reversed fade goes on from its present opacity. With
    // alphaTime_ 1000 and a fade in that has 700 ms left, the opacity is 0.3; the fade out then
    // gets 300 ms, again 0.3. From rest remaining_ is 0 and the new fade gets the full time.
    remaining_ = alphaTime_ - remaining_;
}

float TOpacityNode::FadeOpacity() const {
    // Guards the division. With 250 of 1000 ms left a fade in gives 0.75 and a fade out 0.25.
    if (alphaTime_ == 0) return 1.0f;
    const float part = static_cast<float>(remaining_) / static_cast<float>(alphaTime_);
    return directionIn_ ? 1.0f - part : part;
}

void TOpacityNode::FadeIn() {
    if (Visible() && !fading_) return;
    StartFade(true);
    SetOpacity(alphaTime_ ? FadeOpacity() : 0.0f);
}

void TOpacityNode::FadeOut() {
    if (!Visible()) return;
    StartFade(false);
    // From rest this is 1.0, which SetVisible(true) has just stored, so SetOpacity returns early
    // and the otSelf from StartFade survives; a change to 1.0 would switch the type to otParent.
    SetOpacity(FadeOpacity());
}

void TOpacityNode::Tick(int32_t ms) {
    TRectNode::Tick(ms);
    if (!fading_) return;
    if (alphaPause_ > 0) {
        // The pause is used up in alphaPause_ itself, so it delays one fade only, unless set
        // again. The tick that ends it counts in full toward the fade: with 30 ms of pause left
        // and ms 40, all 40 come off remaining_.
        alphaPause_ = alphaPause_ > ms ? alphaPause_ - ms : 0;
        if (alphaPause_ != 0) return;
    }
    remaining_ -= ms;
    if (remaining_ <= 0) {
        // All is settled before the handler runs: SetFading(false) keeps SetVisible(false) from
        // completing the fade a second time, and remaining_ at 0 lets a fade started by the
        // handler begin with the full alphaTime_.
        remaining_ = 0;
        SetFading(false);
        opacityType_ = otParent;
        if (!directionIn_) SetVisible(false);
        if (directionIn_)
            OnFadeInComplete();
        else
            OnFadeOutComplete();
    }
    opacity_ = FadeOpacity();
    Invalidate(true);
}

void TOpacityNode::ExeMethod(const std::string& method) {
    if (method == "FADEIN")
        FadeIn();
    else if (method == "FADEOUT")
        FadeOut();
    else
        TRectNode::ExeMethod(method);
}

// --- TFlashNode -------------------------------------------------------------------------

void TFlashNode::AssignTo(TSimpleNode* dest) {
    TOpacityNode::AssignTo(dest);
    if (auto* d = dynamic_cast<TFlashNode*>(dest)) {
        d->SetFlash(flash_);
        d->frequency_ = frequency_;
        d->flashTime_ = flashTime_;
        d->flashVisible_ = flashVisible_;
    }
}

bool TFlashNode::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    if (n == "FLASH") {
        SetFlash(PropertyBool(value));
        return true;
    }
    if (n == "FLASHVISIBLE") {
        flashVisible_ = PropertyBool(value);
        return true;
    }
    int32_t* ms = n == "FLASHTIME" ? &flashTime_ : n == "FLASHFREQUENCY" ? &frequency_ : nullptr;
    if (!ms) return TOpacityNode::SetProperty(n, value);
    ReadInt(value, *ms, [&] { return SetFault("TFlashNode", n, value); });
    return true;
}

bool TFlashNode::GetProperty(const std::string& name, std::string& value) {
    const TPropertyName n(name);
    if (n == "FLASH")
        value = PropertyText(flash_);
    else if (n == "FLASHFREQUENCY")
        value = std::to_string(frequency_);
    else
        return TOpacityNode::GetProperty(n, value);
    return true;
}

void TFlashNode::ToggleOnLook() {
    Invalidate(false);
}
void TFlashNode::ToggleOffLook() {
    Invalidate(false);
}
void TFlashNode::NormalLook() {
    Invalidate(false);
    if (normalLook_) normalLook_(this);
}

void TFlashNode::SetFlash(bool on) {
    if (on == bool(flash_)) return;
    flash_ = on;
    SetTickWork(twFlash, on);
    elapsed_ = 0;
    phase_ = 0;
    if (flashVisible_)
        SetVisible(!on);
    else if (on)
        ToggleOnLook();
    else
        NormalLook();
}

void TFlashNode::StartFlash() {
    // Set before SetFlash and whatever it does: if the node already flashes, SetFlash returns at
    // once and only the time limit starts anew.
    flashRemaining_ = flashTime_;
    SetFlash(true);
}

void TFlashNode::Tick(int32_t ms) {
    TOpacityNode::Tick(ms);
    if (!flash_) return;
    if (flashRemaining_ > 0) {
        flashRemaining_ -= ms;
        if (flashRemaining_ <= 0) {
            flashRemaining_ = 0;
            SetFlash(false);
            return;
        }
    }
    elapsed_ += static_cast<float>(ms);
    // frequency_ is the time between changes in milliseconds, not a rate. Time beyond it is
    // dropped: with 100 and ticks of 30 ms a change comes at 120 ms and the next count starts from
    // 0.
    if (elapsed_ < static_cast<float>(frequency_)) return;
    const uint8_t p = phase_;
    phase_ = 1 - p;
    // phase_ starts at 0 with the node hidden, so the first change shows it and the next one hides
    // it.
    if (flashVisible_)
        SetVisible(p != 1);
    else if (p == 1)
        ToggleOffLook();
    else
        ToggleOnLook();
    elapsed_ = 0;
}

// --- TObjectNode -------------------------------------------------------------------------

void TObjectNode::AssignTo(TSimpleNode* dest) {
    TFlashNode::AssignTo(dest);
    if (auto* d = dynamic_cast<TObjectNode*>(dest)) d->SetObject(object_);
}

bool TObjectNode::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    if (n == "--") return true;
    if (n != "OBJPOINTER") return TFlashNode::SetProperty(n, value);
    int32_t ref = 0;
    if (!ReadInt(value, ref, [&] { return SetFault("TObjectNode", n, value); })) return true;
    // The number is a registry reference. Zero, a negative number or a failed lookup ends as null,
    // which is reported below and leaves the present binding as it is.
    TEngineObject* obj = ref > 0 ? ObjectRegistry::Find(static_cast<uint32_t>(ref)) : nullptr;
    if (obj && object_ && obj == object_->GetObject())
        TiTools::Error(
            "TObjectNode.SetProperty: Try to create double ActiveHelper by name " + Name(), 2);
    else if (!obj)
        TiTools::Error("TActiveHelper.SetProperty: ( iobj as IEngineObject) = nil", 2);
    else
        SetObject(obj);
    return true;
}

bool TObjectNode::GetProperty(const std::string& name, std::string& value) {
    const TPropertyName n(name);
    if (n == "--") return true;
    return TFlashNode::GetProperty(n, value);
}

void TObjectNode::SetObject(IEngineObject* object) {
    if (object == object_) return;
    // Without a subscription Message would not learn that the object goes, and object_ would be
    // left pointing at it. Null only unbinds.
    if (object_) Unsubscribe(object_);
    if (object) Subscribe(object);
    object_ = object;
}

void TObjectNode::SetObjectByName(const std::string& name) {
    if (name.empty()) {
        SetObject(nullptr);
        return;
    }
    TBaseGameObject* found = nullptr;
    // A failed lookup leaves found null, so an unknown name or a missing list unbinds the present
    // object instead of keeping it.
    try {
        if (TBaseGameObject* objects = FindByPathOrNil("obj")) found = objects->Get(name);
    } catch (const EEngineFault&) {
        // Get has reported the missing name.
    }
    SetObject(found);
}

void TObjectNode::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    // Both sides are compared through GetObject, so the test is for the same underlying object,
    // not for equal interface pointers. Other senders change nothing here and go on to the base.
    if ((msg == EM_SENDER_IS_NO_LONGER_EXISTS || msg == EM_SENDER_DELETED_OR_SHUTDOWN) && sender &&
        object_ && sender->GetObject() == object_->GetObject()) {
        Release();
        SetName("deleted_" + Name());
        SetEnabled(false);
        // On shutdown the object lives on: it must not keep the node either.
        if (msg == EM_SENDER_DELETED_OR_SHUTDOWN) Unsubscribe(object_);
        object_ = nullptr;
    }
    TFlashNode::Message(sender, msg, param);
}

// --- TTransformNode -------------------------------------------------------------------------

void TTransformNode::AssignTo(TSimpleNode* dest) {
    TObjectNode::AssignTo(dest);
    if (auto* d = dynamic_cast<TTransformNode*>(dest)) {
        d->SetAngle(angle_);
        d->SetRotation(rotation_);
        d->SetScale(scale_);
    }
}

bool TTransformNode::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    if (n == "ANGLE")
        SetAngle(static_cast<float>(brels2f(value, "TTransformNode.SetProperty ANGLE")));
    else if (n == "SCALE")
        SetScale(static_cast<float>(brels2f(value, "TTransformNode.SetProperty SCALE")));
    else if (n == "ROTATION") {
        int32_t v = 0;
        // Given in hundredths of a radian per second: 157 stores 1.57, and a tick of 20 ms then
        // adds 0.0314 to the angle.
        if (ReadInt(value, v, [&] { return SetFault("TTransformNode", n, value); }))
            SetRotation(static_cast<float>(v) / 100.0f);
    } else
        return TObjectNode::SetProperty(n, value);
    return true;
}

bool TTransformNode::GetProperty(const std::string& name, std::string& value) {
    const TPropertyName n(name);
    if (n == "ANGLE")
        value = FloatToStr(angle_);
    else if (n == "SCALE")
        value = FloatToStr(scale_);
    else
        return TObjectNode::GetProperty(n, value);
    return true;
}

void TTransformNode::SetAngle(float radians) {
    angle_ = radians;
    Invalidate(true);
}
void TTransformNode::SetScale(float scale) {
    scale_ = scale;
    Invalidate(true);
}

void TTransformNode::Tick(int32_t ms) {
    TObjectNode::Tick(ms);
    // Ticked is asked after the object node's tick, so a change made during that tick counts at
    // once. The angle is not wrapped to one turn.
    if (Ticked() && rotation_ != 0) SetAngle(angle_ + rotation_ * static_cast<float>(ms) / 1000.0f);
}
