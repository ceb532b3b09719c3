/*
 * Property texts and method names steer both nodes here, and Tick carries out what they set. In
 * the lamp node, ACTIVEINDICATOR picks the entry that later AUTOOFFTIME, TURNON and TURNOFF work
 * on, so it has to come before them. INIT must run once the child nodes exist, because an entry
 * without a control shows nothing. In the noise node, SetLevel is the path by which a level
 * reaches the children; Tick uses it to end a splash and then turns to the next child.
 */
#include "interface/IE_Indicator.h"

#include <algorithm>

#include "core/ClassManager.h"
#include "core/Routines.h"
#include "interface/IE_Tools.h"
#include "platform/win/Text.h"

ZORV_DEFINE_CLASS(TIndicator, TOpacityNode)
ZORV_DEFINE_CLASS(TNoiseGenerator, TOpacityNode)

void RegisterIndicatorClasses() {
    ClassManager().RegisterClass(TIndicator::StaticClass());
    ClassManager().RegisterClass(TNoiseGenerator::StaticClass());
}

namespace {
// The comma expression runs the registration while statics are initialised and yields the true
// that the constant holds.
[[maybe_unused]] const bool registered = (RegisterIndicatorClasses(), true);
} // namespace

// --- TIndicator -------------------------------------------------------------------

bool TIndicator::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    if (n == "ACTIVEINDICATOR")
        active_ = static_cast<uint8_t>(StrToIndicatorType(value));
    else if (n == "AUTOOFFTIME") {
        int32_t v = 0;
        // A text that is no number is reported and leaves the old time in place; the property
        // still counts as handled, so the base class is not asked.
        if (TryTextToInt(value, v))
            entries_[active_].autoOff = v;
        else
            TiTools::Error(SetFault("TIndicator", n, value), 2);
    } else
        return TOpacityNode::SetProperty(n, value);
    return true;
}

bool TIndicator::GetProperty(const std::string& name, std::string& value) {
    const TPropertyName n(name);
    if (n != "---") return TOpacityNode::GetProperty(n, value);
    value.clear();
    return true;
}

void TIndicator::ExeMethod(const std::string& method) {
    if (method == "INIT")
        Init();
    else if (method == "TURNON")
        TurnOn(active_);
    else if (method == "TURNOFF")
        TurnOff(active_);
    else if (method == "TURNONALL") {
        // While this is set, Tick returns before the countdown, so the times that TurnOn starts
        // here do not run and no lamp goes out by itself.
        allOn_ = true;
        for (int i = 0; i < kCount; ++i)
            TurnOn(i);
    } else if (method == "TURNOFFALL")
        ResetAll();
    else if (method == "TESTON") {
        testing_ = true;
        testIndex_ = 0;
    } else if (method == "TESTOFF")
        testing_ = false;
    else
        TOpacityNode::ExeMethod(method);
}

void TIndicator::Init() {
    for (int i = 0; i < kCount; ++i) {
        int failed = 0;
        TSimpleNode* node = ChildByName(kNames[i], true, failed);
        // A name without a child gives reference 0, which Control turns into null; Show then does
        // nothing for that lamp.
        entries_[i].control = node ? node->Ref() : 0;
    }
}

// The entry holds a reference number, so the node is looked up on every call and callers must
// expect null. The index is not checked and has to lie in 0 to 27.
TSensNode* TIndicator::Control(int index) const {
    const uint32_t ref = entries_[index].control;
    return ref ? KeptCast<TSensNode>(ObjectRegistry::Find(ref)) : nullptr;
}

void TIndicator::Show(int index, bool on) {
    if (TSensNode* c = Control(index)) c->SetVisible(on);
}

// A lamp that is already lit gets its full time again. With an autoOff of 0, remaining becomes 0
// too, and Tick passes over the entry.
void TIndicator::TurnOn(int index) {
    Show(index, true);
    entries_[index].remaining = entries_[index].autoOff;
}

void TIndicator::TurnOff(int index) {
    Show(index, false);
    entries_[index].remaining = 0;
}

void TIndicator::TurnOnByName(const std::string& name) {
    TurnOn(StrToIndicatorType(name));
}
void TIndicator::TurnOffByName(const std::string& name) {
    TurnOff(StrToIndicatorType(name));
}

// The test cycle is not ended by this: testing_ stays as it is.
void TIndicator::ResetAll() {
    allOn_ = false;
    for (int i = 0; i < kCount; ++i)
        TurnOff(i);
}

// Names are compared exactly, case included. Whatever the input, the result is a valid index into
// entries_.
int TIndicator::StrToIndicatorType(const std::string& name) const {
    for (int i = 0; i < kCount; ++i)
        if (name == kNames[i]) return i;
    TiTools::Error("TIndicator.StrToIndicatorType fault: control - " + Name() + ", value - " + name,
                   2);
    return kCount - 1;
}

void TIndicator::Tick(int32_t ms) {
    TOpacityNode::Tick(ms);
    if (allOn_) return;
    if (testing_) {
        testTime_ += ms;
        // With ticks of 100 ms the sixth one, at 600, makes the step, and the surplus is dropped.
        // The first step of a new node lights lamp 0 and puts out lamp 27, then lamp 1 is next.
        if (testTime_ > 500) {
            testTime_ = 0;
            TurnOn(testIndex_);
            TurnOff(testPrevious_);
            testPrevious_ = testIndex_;
            testIndex_ = testIndex_ == kCount - 1 ? 0 : testIndex_ + 1;
        }
    }
    for (int i = 0; i < kCount; ++i) {
        Entry& e = entries_[i];
        if (e.remaining <= 0) continue;
        // With 30 ms left and a tick of 50 the result is held at 0, so the test below hides the
        // lamp once; later ticks skip the entry.
        e.remaining = std::max(0, e.remaining - ms);
        if (e.remaining == 0) Show(i, false);
    }
}

// --- TNoiseGenerator --------------------------------------------------------------

TNoiseGenerator::TNoiseGenerator() {
    SetTicked(true);
}

void TNoiseGenerator::AssignTo(TSimpleNode* dest) {
    TOpacityNode::AssignTo(dest);
    if (auto* d = dynamic_cast<TNoiseGenerator*>(dest)) {
        // The level goes straight into the field without SetLevel, so the children's IMAGEALPHA is
        // not touched by these lines.
        d->basicLevel_ = basicLevel_;
        d->level_ = level_;
        d->splashTime_ = splashTime_;
    }
}

bool TNoiseGenerator::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    if (n != "BASICNOISELEVEL" && n != "NOISELEVEL" && n != "SPLASHTIME")
        return TOpacityNode::SetProperty(n, value);
    int32_t v = 0;
    if (!TryTextToInt(value, v))
        TiTools::Error(SetFault("TNoiseGenerator", n, value), 2);
    else if (n == "BASICNOISELEVEL")
        basicLevel_ = v;
    else if (n == "NOISELEVEL")
        SetLevel(v);
    else
        splashTime_ = v;
    return true;
}

bool TNoiseGenerator::GetProperty(const std::string& name, std::string& value) {
    const TPropertyName n(name);
    if (n == "BASICNOISELEVEL")
        value = std::to_string(basicLevel_);
    else if (n == "NOISELEVEL")
        value = std::to_string(level_);
    else if (n == "SPLASHTIME")
        value = std::to_string(splashTime_);
    else
        return TOpacityNode::GetProperty(n, value);
    return true;
}

void TNoiseGenerator::ExeMethod(const std::string& method) {
    if (method == "SPLASH")
        Splash(level_, splashTime_);
    else
        TOpacityNode::ExeMethod(method);
}

void TNoiseGenerator::SetLevel(int32_t percent) {
    // An unchanged level costs no property calls on the children.
    if (percent == level_) return;
    level_ = percent;
    const std::string alpha = std::to_string(percent);
    for (int i = 0; i < ChildCount(); ++i)
        GetChild(i)->SetProperty("IMAGEALPHA", alpha);
}

void TNoiseGenerator::Splash(int32_t level, int32_t ms) {
    // Only the upper end is limited: 140 becomes 100.
    SetLevel(std::min(100, level));
    splashLeft_ = ms;
}

void TNoiseGenerator::Tick(int32_t ms) {
    TOpacityNode::Tick(ms);
    if (splashLeft_ > 0) {
        // With 40 ms left, a tick of 50 gives -10, which ends the splash; the outer test keeps
        // later ticks from setting the level again.
        splashLeft_ -= ms;
        if (splashLeft_ <= 0) SetLevel(basicLevel_);
    }
    const int count = ChildCount();
    // Three children give 0, 1, 2, 0 and so on. Without children the index stays 0, and if
    // children were removed it falls back to 0.
    frame_ = frame_ + 1 >= count ? 0 : frame_ + 1;
    for (int i = 0; i < count; ++i)
        if (auto* frame = dynamic_cast<TSensNode*>(GetChild(i))) frame->SetVisible(i == frame_);
}
