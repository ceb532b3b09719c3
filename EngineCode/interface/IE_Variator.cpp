/*
 * Changes node properties over time. Start loads the counters and turns ticking on; each Tick then
 * counts down the wait, later the run, turns what remains into the progress t_ and calls the
 * virtual CurrentValue. The base version shapes t_ through Curve and returns a number; the derived
 * ones call it and then write to the control, the colour classes by way of Blend and ApplyColor.
 * Control and successor are kept as reference numbers and looked up at each use, so they may be
 * null at any call.
 */
#include "interface/IE_Variator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "camera/CA_GameCamera.h"
#include "core/Localisation.h"
#include "core/LuaMachine.h"
#include "core/Routines.h"
#include "interface/IE_LabelNode.h"
#include "interface/IE_PolygonNode.h"
#include "interface/IE_RectNode.h"
#include "interface/IE_Tools.h"
#include "platform/win/Text.h"
#include "render/RE_Lights.h"

ZORV_DEFINE_CLASS(TVariator, TScriptNode)

namespace {
// The position of a name is its Function value: SetFunctionName stores the index and GetProperty
// reads by it, so the order must match the enum.
const char* const kFunctionNames[] = {"EXTERNAL", "LINE", "SQR", "SQRT", "SIN", "LAMBDA"};

// t in fixed notation with a decimal point, whatever the locale.
std::string DecimalText(float t) {
    // A decimal comma would not even fail in Lua: vpr=0,5 is a list of two values and assigns 0.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, t, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::string HexText(int32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "$%08X", static_cast<uint32_t>(v));
    return buf;
}
} // namespace

TVariator::TVariator() {
    SetVisible(false);
    SetEnabled(false);
    SetFocused(false);
    SetTicked(false);
}

TSimpleNode* TVariator::Control() const {
    return controlRef_ ? dynamic_cast<TSimpleNode*>(ObjectRegistry::Find(controlRef_)) : nullptr;
}
void TVariator::SetControl(TSimpleNode* node) {
    controlRef_ = node ? node->Ref() : 0;
}
TVariator* TVariator::NextVar() const {
    return nextVarRef_ ? dynamic_cast<TVariator*>(ObjectRegistry::Find(nextVarRef_)) : nullptr;
}

int32_t TVariator::Trunc(float v) {
    // The comparisons are negated so that NaN lands in the first branch and gives 0. Both limits
    // are exact as floats, and casting a value beyond them would be undefined. -2.7 gives -2.
    if (!(v > -2147483648.0f)) return v != v ? 0 : INT32_MIN;
    if (!(v < 2147483648.0f)) return INT32_MAX;
    return static_cast<int32_t>(v);
}

void TVariator::Start() {
    direction_ = 1;
    activation_ = activationTime_;
    remaining_ = time_;
    t_ = 0;
    runsLeft_ = repeat_;
    SetTicked(true);
}

void TVariator::Stop() {
    // Clearing the pause keeps a later PAUSE of 0 from setting a stopped animator going again.
    SetTicked(false);
    paused_ = 0;
}

void TVariator::SetPause(bool on) {
    // Pausing takes hold only while ticking, and resuming only after such a pause, so PAUSE can't
    // start an idle animator. The counters stay untouched, and the run goes on where it stood.
    if (on && Ticked()) {
        SetTicked(false);
        paused_ = 1;
    } else if (!on && paused_) {
        SetTicked(true);
        paused_ = 0;
    }
}

long double TVariator::Curve(float t) {
    const long double x = t;
    switch (function_) {
    case fnLine:
        return x;
    case fnSqr:
        return x * x;
    case fnSqrt:
        return std::sqrt(x);
    case fnSin:
        // One full period: t = 0.25 reaches ENDVALUE, 0.5 is back at BEGINVALUE, and 0.75 lies as
        // far on the other side. From 0 to 100 that is 100, 0, -100, and the run ends where it
        // began.
        return std::sin(2 * 3.14159265358979323846264338327950288L * x);
    case fnLambda:
        // Climbs from 0 to its peak at x = 1, where 3510 * exp(-8.163) is about 1.0004, so the run
        // ends practically on ENDVALUE.
        return 3510.0L * std::pow(x, 8.163L) * std::exp(-8.163L * x);
    case fnExternal:
    default:
        // The second statement may use the first: with EXTFUNC "vpr*vpr" and t = 0.5, vpr becomes
        // 0.5 and then 0.25. The Lua variable is shared by all animators, so it is set and read
        // back within one call.
        TiTools::RunLua("vpr=" + DecimalText(t));
        TiTools::RunLua("vpr=" + extFunc_);
        return static_cast<float>(brels2f(script_GetVar("vpr")));
    }
}

float TVariator::CurrentValue() {
    // Widened before subtracting: the difference of two 32-bit integers can overflow, and float
    // can't hold all of them exactly.
    const long double b = beginValue_, e = endValue_;
    return static_cast<float>(b + Curve(t_) * (e - b));
}

void TVariator::Tick(int32_t ms) {
    TScriptNode::Tick(ms);
    // Without a control the counters stand still, so the run neither advances nor completes until
    // there is one.
    if (!Control()) return;
    if (activation_ != 0) {
        // The tick that ends the wait moves nothing, and its surplus is dropped: with
        // ACTIVATIONTIME 50 and ticks of 100 ms the run begins on the second tick.
        activation_ = std::max(0, activation_ - ms);
        return;
    }
    remaining_ = std::max(0, remaining_ - ms);
    // A run of no length is over at once (no division by zero).
    const long double part = time_ > 0 ? static_cast<long double>(remaining_) / time_ : 0.0L;
    // With TIME 1000 and ticks of 300 ms, 700, 400, 100 and 0 remain, so t_ is 0.3, 0.6, 0.9 and
    // 1; a backward run goes 0.7, 0.4, 0.1, 0.
    t_ = static_cast<float>(direction_ ? 1.0L - part : part);
    // Called for its effect on the control. It comes before the end of the run is handled, so the
    // final value is applied before ONVARCOMPLETE runs.
    CurrentValue();
    if (remaining_ != 0) return;
    // REPEAT 3 starts with runsLeft_ at 3; the first two ends lower it to 1 and the third stops.
    // Since repeat_ is read here, setting REPEAT to 0 during a run makes it endless.
    if (repeat_ != 0 && runsLeft_ <= 1) {
        // Stopping comes first so that ONVARCOMPLETE can start this animator again; a later Stop
        // would undo that. The successor is looked up after the script, so a NEXTVAR set there
        // counts.
        Stop();
        if (!onComplete_.empty()) TiTools::RunLua(onComplete_);
        if (TVariator* next = NextVar()) next->Start();
    } else {
        --runsLeft_;
        remaining_ = time_;
        // Each direction counts as a run, so REVERSE needs REPEAT 2 to go there and back once. The
        // new t_ reaches the control only with the next tick.
        if (reverse_) direction_ = direction_ ? 0 : 1;
        t_ = direction_ ? 0.0f : 1.0f;
    }
}

void TVariator::ExeMethod(const std::string& method) {
    if (method == "STARTVAR")
        Start();
    else if (method == "STOPVAR")
        Stop();
    else
        TScriptNode::ExeMethod(method);
}

void TVariator::SetControlName(const std::string& name) {
    // A name that isn't found also drops the old control, which leaves Tick standing still.
    TSimpleNode* node = FindFromRoot(name, false);
    SetControl(node);
    if (!node)
        TiTools::Error("TVariator.SetControlName fault: control not found - " + name +
                           ", variation name - " + Name(),
                       2);
}

void TVariator::SetFunctionName(const std::string& name) {
    // An unknown name is reported and the former curve stays.
    const TPropertyName n(name);
    for (uint8_t i = 0; i < 6; ++i)
        if (n == kFunctionNames[i]) {
            function_ = i;
            return;
        }
    TiTools::Error("TVariator.SetFunctionName fault: unknow fuinction name - " + name +
                       ", variation name - " + Name(),
                   2);
}

void TVariator::SetNextVarName(const std::string& name) {
    int failed = 0;
    // The search starts at the parent, so NEXTVAR can be set only once the animator has one. A
    // miss clears the former link as well.
    TSimpleNode* found = Parent() ? Parent()->ChildByName(name, true, failed) : nullptr;
    auto* next = dynamic_cast<TVariator*>(found);
    nextVarRef_ = next ? next->Ref() : 0;
    if (!next)
        TiTools::Error("TVariator.SetNextVarName fault: unknow variation name - " + name +
                           ", variation name - " + Name(),
                       2);
}

bool TVariator::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    // The plain integer properties share one parse through this pointer. They act on a running
    // animation at once: with 500 ms left, raising TIME from 1000 to 2000 moves t_ from 0.5 to
    // 0.75 at the same remaining time.
    int32_t* number = n == "BEGINVALUE"       ? &beginValue_
                      : n == "ENDVALUE"       ? &endValue_
                      : n == "TIME"           ? &time_
                      : n == "ACTIVATIONTIME" ? &activationTime_
                      : n == "REPEAT"         ? &repeat_
                                              : nullptr;
    if (number || n == "PAUSE") {
        int32_t v = 0;
        // Text that is no number is reported and changes nothing; the result is still true because
        // the property itself is known.
        if (!TryTextToInt(value, v))
            TiTools::Error(SetFault("TVariator", n, value), 2);
        else if (number)
            *number = v;
        else
            SetPause(v != 0);
        return true;
    }
    if (n == "CONTROL")
        SetControlName(value);
    else if (n == "FUNCTION")
        SetFunctionName(value);
    else if (n == "EXTFUNC")
        extFunc_ = value;
    else if (n == "REVERSE")
        reverse_ = PropertyBool(value);
    else if (n == "NEXTVAR")
        SetNextVarName(value);
    else if (n == "ONVARCOMPLETE")
        onComplete_ = value;
    else
        return TScriptNode::SetProperty(n, value);
    return true;
}

bool TVariator::GetProperty(const std::string& name, std::string& value) {
    const TPropertyName n(name);
    if (n == "CONTROL") {
        const TSimpleNode* c = Control();
        value = c ? c->Name() : "";
    } else if (n == "NEXTVAR") {
        const TVariator* v = NextVar();
        value = v ? v->Name() : "";
    } else if (n == "BEGINVALUE" || n == "ENDVALUE") {
        const int32_t v = n == "BEGINVALUE" ? beginValue_ : endValue_;
        value = HexValues() ? HexText(v) : std::to_string(v);
    } else if (n == "TIME") {
        value = std::to_string(time_);
    } else if (n == "ACTIVATIONTIME") {
        value = std::to_string(activationTime_);
    } else if (n == "REPEAT") {
        value = std::to_string(repeat_);
    } else if (n == "FUNCTION") {
        value = kFunctionNames[function_ < 6 ? function_ : uint8_t(fnLine)];
    } else if (n == "EXTFUNC") {
        value = extFunc_;
    } else if (n == "REVERSE") {
        value = PropertyText(reverse_ != 0);
    } else if (n == "ONVARCOMPLETE") {
        value = onComplete_;
    } else if (n == "PAUSE") {
        value = PropertyText(paused_ != 0);
    } else {
        return TScriptNode::GetProperty(n, value);
    }
    return true;
}

// Adds nothing to the output, not even what TScriptNode would write.
void TVariator::WriteProperties(std::string&, const std::string&) {}

void TVariator::AssignTo(TSimpleNode* dest) {
    TScriptNode::AssignTo(dest);
    auto* d = dynamic_cast<TVariator*>(dest);
    if (!d) return;
    const TSimpleNode* control = Control();
    // A lookup by name could find the source instead of the copy. TVarFOV depends on this case,
    // being its own control.
    if (control == this)
        d->SetControl(d); // an animator that is its own CONTROL stays so
    else
        d->SetControl(control ? d->FindFromRoot(control->Name(), false) : nullptr);
    d->beginValue_ = beginValue_;
    d->endValue_ = endValue_;
    d->time_ = time_;
    d->activationTime_ = activationTime_;
    d->function_ = function_;
    d->extFunc_ = extFunc_;
    d->repeat_ = repeat_;
    d->reverse_ = reverse_;
    d->onComplete_ = onComplete_;
    // The successor is looked up by name under the parent of the copy, so copied siblings chain
    // among themselves. If it isn't there yet, the copy has no successor, and no error is
    // reported.
    const TVariator* next = NextVar();
    int failed = 0;
    TSimpleNode* found =
        next && d->Parent() ? d->Parent()->ChildByName(next->Name(), false, failed) : nullptr;
    auto* dn = dynamic_cast<TVariator*>(found);
    d->nextVarRef_ = dn ? dn->Ref() : 0;
    // Progress and counters are not copied. Going through SetPause means a pause takes hold only
    // if the copy is ticking.
    d->SetPause(paused_ != 0);
}

// --- The animator classes ----------------------------------------------------

#define ZORV_APPLY_INT(cls, node, setter)                                                          \
    ZORV_DEFINE_CLASS(cls, TVariator)                                                              \
    float cls::CurrentValue() {                                                                    \
        const float v = TVariator::CurrentValue();                                                 \
        if (auto* c = ControlAs<node>()) c->setter(Trunc(v));                                      \
        return v;                                                                                  \
    }
// Each line defines a class whose CurrentValue cuts the base value toward zero before setting it,
// so 11.9 sets 11, while the uncut value is returned.
ZORV_APPLY_INT(TVarTop, TRectNode, SetTop)
ZORV_APPLY_INT(TVarLeft, TRectNode, SetLeft)
ZORV_APPLY_INT(TVarWidth, TRectNode, SetWidth)
ZORV_APPLY_INT(TVarHeight, TRectNode, SetHeight)
ZORV_APPLY_INT(TVarImageTop, TImageNode, SetImageTop)
ZORV_APPLY_INT(TVarImageLeft, TImageNode, SetImageLeft)
ZORV_APPLY_INT(TVarImageWidth, TImageNode, SetImageWidth)
ZORV_APPLY_INT(TVarImageHeight, TImageNode, SetImageHeight)
#undef ZORV_APPLY_INT

ZORV_DEFINE_CLASS(TVarOpacity, TVariator)
float TVarOpacity::CurrentValue() {
    const float v = TVariator::CurrentValue();
    // BEGINVALUE and ENDVALUE are integers, so fractions come from the division: the default 0 to
    // 100 runs from 0 to 1.
    if (auto* c = ControlAs<TOpacityNode>()) c->SetOpacity(v / 100);
    return v;
}

ZORV_DEFINE_CLASS(TVarAngle, TVariator)
float TVarAngle::CurrentValue() {
    const float v = TVariator::CurrentValue();
    if (auto* c = ControlAs<TTransformNode>()) c->SetAngle(v / 1000);
    return v;
}

ZORV_DEFINE_CLASS(TVarFontSize, TVariator)
float TVarFontSize::CurrentValue() {
    const float v = TVariator::CurrentValue();
    if (auto* c = ControlAs<TLabelNode>()) c->SetFontSizeOnly(static_cast<int32_t>(v));
    return v;
}

ZORV_DEFINE_CLASS(TVarColor, TVariator)
uint32_t TVarColor::Blend() {
    // Blended by channel, since moving the packed number would carry from one colour into the
    // next. SIN and EXTERNAL can leave 0..1, hence the clamp. Halfway from 00 to FF is 127.5,
    // which the added 0.5 turns into 128, hex 80.
    const D3DCOLORVALUE a = ColorValueOf(static_cast<uint32_t>(BeginValue()));
    const D3DCOLORVALUE b = ColorValueOf(static_cast<uint32_t>(EndValue()));
    const long double k = Curve(Progress());
    auto channel = [k](float c0, float c1, int shift) {
        float c = static_cast<float>(c0 + (static_cast<long double>(c1) - c0) * k);
        c = std::clamp(c, 0.0f, 1.0f);
        return static_cast<uint32_t>(c * 255 + 0.5f) << shift;
    };
    return channel(a.a, b.a, 24) | channel(a.r, b.r, 16) | channel(a.g, b.g, 8) |
           channel(a.b, b.b, 0);
}
float TVarColor::CurrentValue() {
    // This number, taken from the packed colours, is only returned; the colour comes from Blend.
    // Both evaluate Curve, so an EXTERNAL function runs twice per tick.
    const float v = TVariator::CurrentValue();
    if (Control()) ApplyColor(Blend());
    return v;
}
void TVarColor::ApplyColor(uint32_t color) {
    if (auto* c = ControlAs<TPolygonNode>()) c->SetFillColor(color);
}
bool TVarColor::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    if (n != "BEGINVALUE" && n != "ENDVALUE") return TVariator::SetProperty(n, value);
    int32_t v = 0;
    // The "$" makes the digits read as hex. "FF000000" becomes -16777216, the same 32 bits as a
    // signed number, and goes on to the base as decimal text; Blend casts it back to unsigned.
    if (!IsHexDigits(value) || !TryTextToInt("$" + value, v)) {
        TiTools::Error(SetFault("TVarColor", n, value), 2);
        return true;
    }
    return TVariator::SetProperty(n, std::to_string(v));
}

ZORV_DEFINE_CLASS(TVarFrameColor, TVarColor)
void TVarFrameColor::ApplyColor(uint32_t color) {
    if (auto* c = ControlAs<TPolygonNode>()) c->SetFrameColor(color);
}
ZORV_DEFINE_CLASS(TVarImageColor, TVarColor)
void TVarImageColor::ApplyColor(uint32_t color) {
    if (auto* c = ControlAs<TImageNode>()) c->SetImageColor(color);
}
ZORV_DEFINE_CLASS(TVarTextColor, TVarColor)
void TVarTextColor::ApplyColor(uint32_t color) {
    if (auto* c = ControlAs<TLabelNode>()) c->SetTextColor(color);
}

ZORV_DEFINE_CLASS(TVarFOV, TVariator)
TVarFOV::TVarFOV() {
    // Tick does nothing without a control, and the camera is no node, so the animator names
    // itself.
    SetControl(this);
}
float TVarFOV::CurrentValue() {
    const float v = TVariator::CurrentValue();
    // The camera is asked for at each call and may be absent; the run then still counts down and
    // completes.
    if (Control() && GameCamera()) GameCamera()->SetFOV(v);
    return v;
}

const TClassInfo* const* VariatorClasses(size_t& count) {
    static const TClassInfo* const classes[] = {
        &TVarTop::StaticClass(),        &TVarLeft::StaticClass(),
        &TVarWidth::StaticClass(),      &TVarHeight::StaticClass(),
        &TVarOpacity::StaticClass(),    &TVarAngle::StaticClass(),
        &TVarImageTop::StaticClass(),   &TVarImageLeft::StaticClass(),
        &TVarImageWidth::StaticClass(), &TVarImageHeight::StaticClass(),
        &TVarColor::StaticClass(),      &TVarFrameColor::StaticClass(),
        &TVarImageColor::StaticClass(), &TVarTextColor::StaticClass(),
        &TVarFontSize::StaticClass(),   &TVarFOV::StaticClass()};
    // Taken from the array, so a class added to the list is counted by itself. The array is static
    // and stays valid after the return.
    count = sizeof classes / sizeof classes[0];
    return classes;
}
