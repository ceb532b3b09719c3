/*
 * Labels that rewrite their text or opacity as the display ticks: a clock, titles that fade in and
 * out, a title that types itself, a group of animators and readouts of game values. Level
 * properties configure them and methods such as SHOW or STARTVAR set them going, while Tick and
 * the fade callbacks do the rest. Game values come through the pointer behind HudValues(), which
 * the readouts test on each use because it starts out null. Names a class does not handle itself
 * go on to its base class.
 */
#include "interface/IE_HudLabels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/ClassManager.h"
#include "core/Routines.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_HudValues.h"
#include "interface/IE_Tools.h"
#include "interface/IE_Variator.h"
#include "platform/win/Text.h"

ZORV_DEFINE_CLASS(TGameTimer, TLabelNode)
ZORV_DEFINE_CLASS(TTitleNode, TLabelNode)
ZORV_DEFINE_CLASS(TTypeNode, TTitleNode)
ZORV_DEFINE_CLASS(TVarNode, TScriptNode)
ZORV_DEFINE_CLASS(TFragCounterNode, TLabelNode)
ZORV_DEFINE_CLASS(TTargetedCounterNode, TLabelNode)
ZORV_DEFINE_CLASS(TDistanceNode, TLabelNode)
ZORV_DEFINE_CLASS(TGamePropertyNode, TLabelNode)

IHudValues*& HudValues() {
    // Returned by reference, so the game is installed by assigning to HudValues(). Being local to
    // the function, the pointer is ready even for callers that run during static initialisation.
    static IHudValues* game = nullptr;
    return game;
}

void RegisterHudLabelClasses() {
    for (const TClassInfo* cls :
         {&TTitleNode::StaticClass(), &TTypeNode::StaticClass(), &TVarNode::StaticClass(),
          &TFragCounterNode::StaticClass(), &TTargetedCounterNode::StaticClass(),
          &TDistanceNode::StaticClass(), &TGamePropertyNode::StaticClass()})
        ClassManager().RegisterClass(*cls);
}

namespace {
// The initialiser exists for its side effect: the comma expression registers the classes at
// start-up and then yields true.
[[maybe_unused]] const bool registered = (RegisterHudLabelClasses(), true);

// Pads with a leading zero, so 7 becomes "07"; the clock needs this for seconds and hundredths.
std::string TwoDigits(int32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", static_cast<int>(v));
    return buf;
}

// An integer property of a level; a bad number is the level's fault.
bool ReadLevelInt(const std::string& fault, const std::string& value, int32_t& out) {
    // On false the error has already been reported, so callers only decide whether to go on.
    if (TryTextToInt(value, out)) return true;
    TiTools::Error(fault, 2);
    return false;
}
} // namespace

// --- TGameTimer -------------------------------------------------------------------

void TGameTimer::AssignTo(TSimpleNode* dest) {
    TLabelNode::AssignTo(dest);
    // Only the counting direction is copied here, not the running time.
    if (auto* d = dynamic_cast<TGameTimer*>(dest)) d->countDown_ = countDown_;
}

bool TGameTimer::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    if (n == "COUNTDOWN")
        countDown_ = PropertyBool(value);
    else if (n == "TIMER") {
        int32_t s = 0;
        if (ReadLevelInt(SetFault("TGameTimer", n, value), value, s)) Start(s);
    } else
        return TLabelNode::SetProperty(n, value);
    return true;
}

void TGameTimer::ExeMethod(const std::string& method) {
    if (method == "STOPTIMER")
        Stop();
    else
        TLabelNode::ExeMethod(method);
}

void TGameTimer::Start(int32_t seconds) {
    // Time is kept in milliseconds in an int32_t, which has room for up to 2147483 seconds.
    time_ = seconds * 1000;
    SetVisible(true);
}

void TGameTimer::Stop() {
    time_ = 0;
    SetVisible(false);
}

void TGameTimer::Tick(int32_t ms) {
    TLabelNode::Tick(ms);
    // Without a desktop the clock counts as not paused.
    if (DeskTop() && DeskTop()->Paused()) return;
    if (!countDown_) {
        time_ += ms;
        const int32_t s = time_ / 1000;
        SetText(std::to_string(s / 60) + ":" + TwoDigits(s % 60));
    } else if (time_ > 0) {
        // Reached only with time left, so a countdown that has run out stays at 0 until the next
        // Start.
        time_ -= ms;
        // Stop sets the time to 0 and hides the label; returning here keeps a zero or negative
        // time from being formatted.
        if (time_ <= 0) {
            Stop();
            return;
        }
        // Minutes, seconds and hundredths: 65430 ms gives s = 65 and the text "1:05.43".
        const int32_t s = time_ / 1000;
        SetText(std::to_string(s / 60) + ":" + TwoDigits(s % 60) + "." +
                TwoDigits(time_ % 1000 / 10));
    }
}

// --- TTitleNode -------------------------------------------------------------------

bool TTitleNode::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    // The four times differ only in their destination, so the name picks the field and one read
    // serves them all.
    int32_t* field = n == "FADEINTIME"       ? &fadeInTime_
                     : n == "FADEOUTTIME"    ? &fadeOutTime_
                     : n == "ACTIVATIONTIME" ? &activationTime_
                     : n == "SHOWTIME"       ? &showTime_
                                             : nullptr;
    if (!field) return TLabelNode::SetProperty(n, value);
    // A bad number is reported, yet the property still counts as handled and is not offered to the
    // label.
    ReadLevelInt(SetFault("TTitleNode", n, value), value, *field);
    return true;
}

bool TTitleNode::GetProperty(const std::string& name, std::string& value) {
    const TPropertyName n(name);
    // The name "--" reads successfully as an empty text.
    if (n != "--") return TLabelNode::GetProperty(n, value);
    value.clear();
    return true;
}

void TTitleNode::ExeMethod(const std::string& method) {
    if (method == "SHOW")
        Start();
    else
        TLabelNode::ExeMethod(method);
}

void TTitleNode::SetFade(int32_t pause, int32_t time) {
    // The qualified calls go straight to the opacity node's handling, past any override in
    // between.
    TOpacityNode::SetProperty("ALPHAPAUSE", std::to_string(pause));
    TOpacityNode::SetProperty("ALPHATIME", std::to_string(time));
}

// A showing runs through two fades that share one pause and time setting. Start sets them for the
// fade-in, and OnFadeInComplete replaces them for the fade-out; with the defaults that is pause 0
// and time 100, then pause 800 and time 100. The flag showing_ is set before FadeIn, so the
// callback finds it however soon it comes.
void TTitleNode::Start() {
    SetFade(activationTime_, fadeInTime_);
    SetTicked(true);
    showing_ = true;
    FadeIn();
    // Every child of a title is a title itself; others have no showing.
    for (int i = ChildCount() - 1; i >= 0; --i)
        if (auto* title = dynamic_cast<TTitleNode*>(GetChild(i))) title->Start();
}

void TTitleNode::OnFadeInComplete() {
    // Only a fade-in that belongs to a showing leads on to the fade-out; any other just ends.
    if (showing_) {
        SetFade(showTime_, fadeOutTime_);
        FadeOut();
    }
    TLabelNode::OnFadeInComplete();
    SetOpacityType(otSelf);
}

void TTitleNode::OnFadeOutComplete() {
    // Ticking was turned on by Start, so it is turned off only when a showing ends.
    if (showing_) {
        showing_ = false;
        SetTicked(false);
    }
    TLabelNode::OnFadeOutComplete();
}

// --- TTypeNode --------------------------------------------------------------------

bool TTypeNode::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    // The text is held back in fullText_; Tick copies it to the label piece by piece.
    if (n == "TEXT")
        fullText_ = value;
    else if (n == "TYPETIME") {
        ReadLevelInt(SetFault("TTitleNode", n, value), value, typeTime_);
    } else
        return TTitleNode::SetProperty(n, value);
    return true;
}

void TTypeNode::Start() {
    // Cleared before the fade begins, so text from an earlier showing does not fade in again.
    SetText("");
    TTitleNode::Start();
}

void TTypeNode::OnFadeInComplete() {
    SetText("");
    // The typing state is set before the base call, which starts the pause of SHOWTIME and the
    // fade-out; the text is typed during these.
    elapsed_ = 0;
    typing_ = true;
    TTitleNode::OnFadeInComplete();
}

void TTypeNode::Tick(int32_t ms) {
    TTitleNode::Tick(ms);
    if (!typing_) return;
    elapsed_ += ms;
    const size_t len = fullText_.size();
    // With TYPETIME 100, 250 ms elapsed shows 2 characters. A TYPETIME of 0 or less shows the
    // whole text at once and avoids dividing by zero.
    const size_t n = typeTime_ > 0 ? std::min<size_t>(len, elapsed_ / typeTime_) : len;
    SetText(fullText_.substr(0, n));
    if (n >= len) typing_ = false;
}

// --- TVarNode ---------------------------------------------------------------------

void TVarNode::ExeMethod(const std::string& method) {
    if (method != "STARTVAR" && method != "STOPVAR") return TScriptNode::ExeMethod(method);
    const bool start = method == "STARTVAR";
    // Only direct children that are TVariator are affected; others are passed over.
    for (int i = 0; i < ChildCount(); ++i)
        if (auto* v = dynamic_cast<TVariator*>(GetChild(i))) start ? v->Start() : v->Stop();
    SetTicked(start);
}

// --- Value labels -----------------------------------------------------------------

TFragCounterNode::TFragCounterNode() {
    SetTicked(true);
    SetEnabled(false);
}

void TFragCounterNode::Tick(int32_t ms) {
    TLabelNode::Tick(ms);
    const int32_t kills = HudValues() ? HudValues()->Statistic("destroyedEnemyCounter") : 0;
    // Adding 1000 and dropping the first digit pads with zeros: 7 becomes "1007" and shows "007".
    // Without a game the label shows "000".
    SetText(std::to_string(kills + 1000).substr(1, 3));
}

TTargetedCounterNode::TTargetedCounterNode() {
    SetEnabled(false);
}

void TTargetedCounterNode::Tick(int32_t ms) {
    TLabelNode::Tick(ms);
    // With no object bound the text stays as it was.
    if (!Object()) return;
    const int32_t n = HudValues() ? HudValues()->TargetedCount(Object()) : 0;
    SetText(n ? std::to_string(n) : "");
}

TDistanceNode::TDistanceNode() {
    SetTicked(true);
    SetEnabled(false);
}

void TDistanceNode::Tick(int32_t ms) {
    TLabelNode::Tick(ms);
    if (!Object()) {
        SetText("GameObj=nil");
        return;
    }
    int32_t range = 0;
    // A range that cannot be read leaves the last text in place, and a negative one shows as 0.
    if (HudValues() && HudValues()->HexRange(Object(), range))
        SetText(std::to_string(std::max(0, range)));
}

TGamePropertyNode::TGamePropertyNode() {
    SetTicked(true);
    SetEnabled(false);
}

void TGamePropertyNode::AssignTo(TSimpleNode* dest) {
    TLabelNode::AssignTo(dest);
    if (auto* d = dynamic_cast<TGamePropertyNode*>(dest)) {
        // The gauge reference is not copied; Resolve finds one for the copy once PARAMID or
        // OBJPOINTER is set on it.
        d->paramId_ = paramId_;
        d->visualMode_ = visualMode_;
    }
}

bool TGamePropertyNode::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    if (n == "PARAMID") {
        paramId_ = value;
        // Both properties call Resolve, so a level may give them in either order.
        Resolve();
    } else if (n == "OBJPOINTER") {
        int32_t ref = 0;
        // A malformed reference leaves the bound object unchanged.
        if (!ReadLevelInt(SetFault("TGamePropertyNode", n, value), value, ref)) return true;
        TEngineObject* obj = ref > 0 ? ObjectRegistry::Find(static_cast<uint32_t>(ref)) : nullptr;
        SetObject(obj);
        Resolve();
    } else if (n == "VISUALMODE") {
        if (value == "DIGIT")
            visualMode_ = vmDigit;
        else if (value == "PERCENT")
            visualMode_ = vmPercent;
        else
            TiTools::Error(SetFault("TGamePropertyNode", n, value), 2);
    } else
        return TLabelNode::SetProperty(n, value);
    return true;
}

void TGamePropertyNode::Resolve() {
    if (paramId_.empty() || !Object() || !HudValues()) return;
    IEngineObject* gauge = HudValues()->FindGauge(Object(), paramId_);
    // The gauge is kept as a registry reference, not a pointer, and Tick looks it up afresh each
    // time. 0 stands for no gauge.
    gauge_ = gauge && gauge->GetObject() ? gauge->GetObject()->Ref() : 0;
}

void TGamePropertyNode::Tick(int32_t ms) {
    TLabelNode::Tick(ms);
    TEngineObject* gauge = gauge_ ? ObjectRegistry::Find(gauge_) : nullptr;
    float cur = 0, max = 0;
    if (!gauge || !HudValues() || !HudValues()->GaugeValues(gauge, cur, max)) {
        SetText("ParamObj=nil");
        return;
    }
    // Fractions are cut, not rounded: 12.9 shows "12", and a negative value shows "0". As a
    // percentage, 45 of 60 shows "75%"; this branch has no clamp, so 90 of 60 shows "150%".
    if (visualMode_ == vmDigit)
        SetText(std::to_string(static_cast<int32_t>(std::trunc(std::max(cur, 0.0f)))));
    else // a gauge without a maximum is at 0 %
        SetText(std::to_string(max == 0 ? 0 : static_cast<int32_t>(std::trunc(cur / max * 100))) +
                "%");
}
