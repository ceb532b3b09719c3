/*
 * Keeps one script text per event and runs it when the event reaches the node. Mouse and wheel
 * handlers let the base class act first and then run their script; key handlers run theirs only
 * when key and modifiers match the hot key; Tick runs ONTICK on every call or once per TICKTIME.
 * THotKeyNode turns a text such as LCTRL+A into the key code and modifier bits that the key
 * handlers compare.
 */
#include "interface/IE_ScriptNode.h"

#include "core/Routines.h"
#include "interface/IE_KeyNames.h"
#include "interface/IE_Tools.h"
#include "platform/win/Text.h"

ZORV_DEFINE_CLASS(TScriptNode, TSensNode)
ZORV_DEFINE_CLASS(THotKeyNode, TScriptNode)

namespace {
// The position in this table is the index into scripts_, so names and sc constants must stay in
// step; the assert checks the number only. Each button group must keep the order general, left,
// middle, right, because RunButtonScripts adds 1, 2 or 3.
constexpr const char* kScriptNames[] = {
    "ONMOUSECLICK", "ONMOUSEDBLCLICK", "ONMOUSEDOWN",    "ONLMOUSEDOWN",     "ONMMOUSEDOWN",
    "ONRMOUSEDOWN", "ONMOUSEUP",       "ONLMOUSEUP",     "ONMMOUSEUP",       "ONRMOUSEUP",
    "ONMOUSEOVER",  "ONMOUSEOUT",      "ONMOUSEWHEELUP", "ONMOUSEWHEELDOWN", "ONMOUSEMOVE",
    "ONKEYDOWN",    "ONKEYUP",         "ONTICK"};
static_assert(std::size(kScriptNames) == TScriptNode::kScriptCount);

// The bits of a modifier name, 0 for any other text.
uint8_t ModifierBits(const std::string& name) {
    if (name == "RCTRL") return kModRCtrl;
    if (name == "LCTRL") return kModLCtrl;
    if (name == "RALT") return kModRAlt;
    if (name == "LALT") return kModLAlt;
    // Shift names set two bits, their side and the general one. KeyMatches needs the whole mask
    // equal, so neither may be left out.
    if (name == "RSHIFT") return kModRShift | kModShift;
    if (name == "LSHIFT") return kModLShift | kModShift;
    return 0;
}

// "JOYSTICK_BUTTON" and a decimal number 0 to 31, or -1.
int32_t JoyButtonCode(const std::string& name) {
    static const std::string prefix = "JOYSTICK_BUTTON";
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) return -1;
    const std::string digits = name.substr(prefix.size());
    // At most two digits reach stoi, so it can neither overflow nor throw. 7 gives kJoyButtonFirst
    // + 7, and 32 fails the range check.
    if (digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    const int n = std::stoi(digits);
    return n <= kJoyButtonLast - kJoyButtonFirst ? kJoyButtonFirst + n : -1;
}
} // namespace

// --- TScriptNode ------------------------------------------------------------------

const char* TScriptNode::ScriptName(int script) {
    return script >= 0 && script < kScriptCount ? kScriptNames[script] : "";
}

int TScriptNode::ScriptIndex(const std::string& name) {
    for (int i = 0; i < kScriptCount; ++i)
        if (name == kScriptNames[i]) return i;
    return -1;
}

void TScriptNode::AssignTo(TSimpleNode* dest) {
    TSensNode::AssignTo(dest);
    if (auto* d = dynamic_cast<TScriptNode*>(dest)) {
        // These are copied past the setters, so NoteTickWork has to be called at the end. With
        // countdown_ the copy also takes over the time already waited.
        d->scripts_ = scripts_;
        d->hotKeyCode_ = hotKeyCode_;
        d->modifiers_ = modifiers_;
        d->tickTime_ = tickTime_;
        d->countdown_ = countdown_;
        d->NoteTickWork();
    }
}

bool TScriptNode::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    if (const int s = ScriptIndex(n); s >= 0) {
        scripts_[s] = value;
        if (s == scTick) NoteTickWork();
        return true;
    }
    if (n == "TICKTIME") {
        int32_t ms = 0;
        if (TryTextToInt(value, ms))
            SetTickTime(ms);
        else
            TiTools::Error(SetFault("TScriptNode", n, value), 2);
        return true;
    }
    return TSensNode::SetProperty(n, value);
}

bool TScriptNode::GetProperty(const std::string& name, std::string& value) {
    const TPropertyName n(name);
    if (const int s = ScriptIndex(n); s >= 0) {
        value = scripts_[s];
        return true;
    }
    if (n == "TICKTIME") {
        value = std::to_string(tickTime_);
        return true;
    }
    return TSensNode::GetProperty(n, value);
}

void TScriptNode::SetTickTime(int32_t ms) {
    tickTime_ = ms;
    // The new period counts from now. With zero or less there is nothing to count, and Tick runs
    // the script on every call.
    countdown_ = ms;
    NoteTickWork();
}

void TScriptNode::RunScript(const std::string& text) {
    if (!text.empty()) TiTools::RunNodeScript(Name(), text);
}

bool TScriptNode::Run(int script) {
    if (scripts_[script].empty()) return false;
    RunScript(scripts_[script]);
    return true;
}

void TScriptNode::CallMethod(const std::string& method) {
    // A name starting with ON is taken as a script property whose text is run at once, without the
    // event's own checks: onkeydown runs whatever key is held. Any other name goes in upper case
    // to ExeMethod, where derived levels compare it.
    const std::string n = platform::UpperAscii(method);
    if (n.compare(0, 2, "ON") == 0) {
        std::string script;
        if (GetProperty(n, script)) RunScript(script);
    } else {
        ExeMethod(n);
    }
}

void TScriptNode::ExeMethod(const std::string& method) {
    TiTools::Error("TScriptNode.ExeMethod fault - unknow Method: " + method, 2);
}

bool TScriptNode::HasWheelHandler() {
    return !scripts_[scMouseWheelUp].empty() || !scripts_[scMouseWheelDown].empty();
}
void TScriptNode::OnWheelUp() {
    TSensNode::OnWheelUp();
    Run(scMouseWheelUp);
}
void TScriptNode::OnWheelDown() {
    TSensNode::OnWheelDown();
    Run(scMouseWheelDown);
}
void TScriptNode::OnMouseMove(int x, int y) {
    TSensNode::OnMouseMove(x, y);
    Run(scMouseMove);
}
void TScriptNode::OnMouseOver() {
    TSensNode::OnMouseOver();
    Run(scMouseOver);
}
void TScriptNode::OnMouseOut() {
    TSensNode::OnMouseOut();
    Run(scMouseOut);
}
void TScriptNode::OnMouseClick(int x, int y, int button) {
    TSensNode::OnMouseClick(x, y, button);
    Run(scMouseClick);
}
void TScriptNode::OnMouseDblClick(int x, int y, int button) {
    TSensNode::OnMouseDblClick(x, y, button);
    Run(scMouseDblClick);
}

bool TScriptNode::RunButtonScripts(int all, int button) {
    // After the script of every button: the left, middle or right one's.
    bool ran = Run(all);
    // Buttons count 0 left, 1 right, 2 middle, but the scripts are ordered left, middle, right:
    // button 2 with scMouseDown gives ONMMOUSEDOWN. An unknown button runs the general script
    // only.
    const int own = button == 0 ? all + 1 : button == 2 ? all + 2 : button == 1 ? all + 3 : -1;
    if (own >= 0 && Run(own)) ran = true;
    return ran;
}

bool TScriptNode::OnMouseDown(int x, int y, int button) {
    TSensNode::OnMouseDown(x, y, button);
    return RunButtonScripts(scMouseDown, button);
}

bool TScriptNode::OnMouseUp(int x, int y, int button) {
    TSensNode::OnMouseUp(x, y, button);
    return RunButtonScripts(scMouseUp, button);
}

bool TScriptNode::KeyMatches(int32_t key) const {
    // The modifiers must be equal, not just included: LCTRL+A does not match when GetModifiers
    // reports a shift as well.
    return key == hotKeyCode_ && modifiers_ == TiTools::GetModifiers();
}
bool TScriptNode::OnKeyDown(int32_t key) {
    return KeyMatches(key) && Run(scKeyDown);
}
bool TScriptNode::OnKeyUp(int32_t key) {
    return KeyMatches(key) && Run(scKeyUp);
}

void TScriptNode::Tick(int32_t ms) {
    TSensNode::Tick(ms);
    // With TICKTIME 100 and ticks of 40 ms the countdown goes 60, 20, -20, so the script runs at
    // 120 ms and the excess is dropped. The restart comes before Run, so a script that sets
    // TICKTIME keeps its new countdown.
    if (countdown_ > 0) {
        countdown_ -= ms;
        if (countdown_ > 0) return;
        countdown_ = tickTime_;
        NoteTickWork();
    }
    Run(scTick);
}

// --- THotKeyNode -------------------------------------------------------------------

void THotKeyNode::AssignTo(TSimpleNode* dest) {
    TScriptNode::AssignTo(dest);
    if (auto* d = dynamic_cast<THotKeyNode*>(dest)) d->SetHotKey(hotKey_);
}

bool THotKeyNode::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    if (n == "HOTKEY") {
        SetHotKey(value);
        return true;
    }
    return TScriptNode::SetProperty(n, value);
}

bool THotKeyNode::GetProperty(const std::string& name, std::string& value) {
    const TPropertyName n(name);
    if (n == "HOTKEY") {
        value = hotKey_;
        return true;
    }
    return TScriptNode::GetProperty(n, value);
}

void THotKeyNode::WriteProperties(std::string&, const std::string&) {}

void THotKeyNode::SetHotKey(const std::string& text) {
    hotKey_ = text;
    uint8_t bits = 0;
    std::string rest = platform::UpperAscii(text);
    const std::string upper = rest;
    // A modifier alone serves as modifier and key: LSHIFT sets its bits here and is still looked
    // up as a key name below. From LCTRL+LSHIFT+A the loop takes off both prefixes and leaves A.
    if (rest.find('+') == std::string::npos) bits = ModifierBits(rest);
    for (size_t plus; (plus = rest.find('+')) != std::string::npos;) {
        const uint8_t mod = ModifierBits(rest.substr(0, plus));
        if (!mod) {
            SetModifiers(bits);
            TiTools::Error("THotKeyNode.SetHotKey fault - wrong param: " + upper, 2);
            return;
        }
        bits |= mod;
        rest.erase(0, plus + 1);
    }
    SetModifiers(bits);
    int32_t code = -1;
    if (!rest.empty()) {
        // Each lookup runs only if the one before gave a negative code. An empty rest, as after
        // LCTRL+, leaves -1.
        code = KeyCodeByName(rest);
        if (code < 0) code = JoyCodeByName(rest);
        if (code < 0) code = JoyButtonCode(rest);
    }
    SetHotKeyCode(code);
}
