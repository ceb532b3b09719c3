#include "interface/IE_SensNode.h"

#include "interface/IE_Tools.h"
#include "platform/win/Text.h"

ZORV_DEFINE_CLASS(TSensNode, TSimpleNode)

const char* DumpFilterWord(int32_t filter) {
    static const char* const words[] = {"ALL",       "MOUSEWELL", "KEYBUTTON", "MOUSEBUTTON",
                                        "MOUSEMOVE", "PAINT",     "TICK"};
    return filter >= 0 && filter <= dfTick ? words[filter] : "";
}

// --- Dump, cloning and properties ---------------------------------------------

bool TSensNode::PassesDumpFilter(bool children) const {
    switch (TiTools::DumpFilter()) {
    case dfMouseWheel:
    case dfMouseButton:
        return enabled_ && visible_;
    case dfKeyButton:
        return enabled_;
    case dfMouseMove: // a hidden node's line goes, a disabled one's children stay
        return children ? visible_ : enabled_ && visible_;
    case dfPaint:
        return visible_;
    case dfTick:
        return ticked_;
    default:
        return true;
    }
}
bool TSensNode::IncludeInDump() {
    return PassesDumpFilter(false);
}
bool TSensNode::DumpChildren() {
    return PassesDumpFilter(true);
}

void TSensNode::WriteProperties(std::string&, const std::string&) {}

void TSensNode::AssignTo(TSimpleNode* dest) {
    TSimpleNode::AssignTo(dest);
    if (auto* d = dynamic_cast<TSensNode*>(dest)) {
        d->visible_ = visible_;
        d->enabled_ = enabled_;
        d->focused_ = focused_;
        d->ticked_ = ticked_;
    }
}

uint8_t* TSensNode::Flag(const std::string& name) {
    if (name == "ENABLED") return &enabled_;
    if (name == "VISIBLE") return &visible_;
    if (name == "FOCUSED") return &focused_;
    if (name == "TICKED") return &ticked_;
    return nullptr;
}

bool TSensNode::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    uint8_t* flag = Flag(n);
    if (!flag) return TSimpleNode::SetProperty(n, value);
    if (flag == &visible_)
        SetVisible(PropertyBool(value));
    else
        *flag = PropertyBool(value);
    return true;
}

bool TSensNode::GetProperty(const std::string& name, std::string& value) {
    const TPropertyName n(name);
    uint8_t* flag = Flag(n);
    if (!flag) return TSimpleNode::GetProperty(n, value);
    value = PropertyText(*flag);
    return true;
}

// --- Event hooks -----------------------------------------------------------------

void TSensNode::SetVisible(bool visible) {
    visible_ = visible;
}
bool TSensNode::HitTest() {
    return false;
}
bool TSensNode::HasWheelHandler() {
    return false;
}
void TSensNode::OnWheelUp() {}
void TSensNode::OnWheelDown() {}
void TSensNode::OnWheel(int) {}
void TSensNode::OnMouseMove(int, int) {}
void TSensNode::OnMouseOver() {
    over_ = 1;
}
void TSensNode::OnMouseOut() {
    over_ = 0;
    pressed_ = 0;
}
bool TSensNode::OnMouseDown(int, int, int) {
    pressed_ = 1;
    return false;
}
bool TSensNode::OnMouseUp(int x, int y, int button) {
    if (pressed_) {
        if (TiTools::IsDoubleClick())
            OnMouseDblClick(x, y, button);
        else
            OnMouseClick(x, y, button);
    }
    pressed_ = 0;
    return false;
}
void TSensNode::OnMouseClick(int, int, int) {}
void TSensNode::OnMouseDblClick(int, int, int) {}
bool TSensNode::OnKeyUp(int32_t) {
    return false;
}
bool TSensNode::OnKeyDown(int32_t) {
    return false;
}
void TSensNode::Tick(int32_t) {}
void TSensNode::Render() {}
void TSensNode::Prepare() {}

// --- Walks ----------------------------------------------------------------------

TSensNode* TSensNode::SensChild(int i) {
    if (i < 0 || i >= ChildCount()) return nullptr;
    return From(GetChild(i));
}

TSensNode* TSensNode::DispatchKey(int32_t key, bool up) {
    if (!enabled_) return nullptr;
    if (up ? OnKeyUp(key) : OnKeyDown(key)) return this;
    for (int i = ChildCount() - 1; i >= 0; --i)
        if (TSensNode* child = SensChild(i))
            if (TSensNode* hit = child->DispatchKey(key, up)) return hit;
    return nullptr;
}

TSensNode* TSensNode::DispatchMouseButton(int x, int y, int action, int button) {
    if (!enabled_ || !visible_) return nullptr;
    for (int i = ChildCount() - 1; i >= 0; --i)
        if (TSensNode* child = SensChild(i))
            if (TSensNode* hit = child->DispatchMouseButton(x, y, action, button)) return hit;
    if (!HitTest()) return nullptr;
    if (action == 0)
        OnMouseDown(x, y, button);
    else
        OnMouseUp(x, y, button);
    return this;
}

void TSensNode::DispatchMouseMove(int x, int y) {
    if (!visible_ || !enabled_) return;
    if (HitTest()) {
        if (!over_) OnMouseOver();
        OnMouseMove(x, y);
    } else {
        if (over_) OnMouseOut();
        over_ = 0;
    }
    for (int i = 0; i < ChildCount(); ++i)
        if (TSensNode* child = SensChild(i)) child->DispatchMouseMove(x, y);
}

TSensNode* TSensNode::DispatchWheel(int step) {
    if (!enabled_ || !visible_) return nullptr;
    for (int i = ChildCount() - 1; i >= 0; --i)
        if (TSensNode* child = SensChild(i))
            if (TSensNode* hit = child->DispatchWheel(step)) return hit;
    if (!HitTest() || !HasWheelHandler()) return nullptr;
    OnWheel(step);
    if (step <= 0)
        OnWheelDown();
    else
        OnWheelUp();
    return this;
}

void TSensNode::LearnTickClass() {
    tickWork_ &= ~twClassUnknown;
    if (QuietTickClass() != typeid(*this)) tickWork_ |= twAlways;
}

void TSensNode::TickTree(int32_t ms) {
    if (tickWork_ & twClassUnknown) LearnTickClass();
    if (tickWork_) Tick(ms);
    for (int i = ChildCount() - 1; i >= 0; --i)
        if (TSensNode* child = SensChild(i))
            if (child->ticked_) child->TickTree(ms);
}

void TSensNode::RenderTree() {
    Render();
    for (int i = 0; i < ChildCount(); ++i)
        if (TSensNode* child = SensChild(i))
            if (child->visible_) child->RenderTree();
}

void TSensNode::RenderCursorLayer() {
    for (int i = 0; i < ChildCount(); ++i)
        if (TSensNode* child = SensChild(i))
            if (child->visible_ && child->Name() == "CursorLayer") child->RenderTree();
}

void TSensNode::PrepareTree(bool all) {
    if (!all && !visible_) return;
    Prepare();
    for (int i = 0; i < ChildCount(); ++i)
        if (TSensNode* child = SensChild(i)) child->PrepareTree(all);
}
