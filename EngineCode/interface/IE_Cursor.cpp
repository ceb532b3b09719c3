/*
 * Keeps the cursor position, selects which image under the cursor layer is shown there, and
 * switches the sequencer layer on and off. Init needs the desktop tree to be built already,
 * because it finds the layers by name and keeps their reference numbers. Later calls resolve those
 * numbers anew and skip a node that is gone. Position changes end in Place, which moves the
 * selected image.
 */
#include "interface/IE_Cursor.h"

#include <cmath>

#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_RectNode.h"
#include "interface/IE_Tools.h"

namespace {
// A zero number, an object that is gone and an object of another class all give null, so callers
// need one test.
template <class T> T* Live(uint32_t ref) {
    return ref ? dynamic_cast<T*>(ObjectRegistry::Find(ref)) : nullptr;
}

// The desktop's lookup of a control (through its cache), the miss reported;
// a tree root that is no desktop is searched directly.
TSensNode* FindControl(const std::string& name) {
    TSimpleNode* root = TiTools::DeskTopNode();
    if (!root) return nullptr;
    if (auto* desk = dynamic_cast<TDeskTop*>(root)) return desk->GetChild(name, true);
    int failed = 0;
    return dynamic_cast<TSensNode*>(root->ChildByName(name, true, failed));
}

// Must agree with the start position and DistanceFromCentre in the header, which repeat 511 and
// 383.
constexpr int32_t kCentreX = 511, kCentreY = 383;
} // namespace

TSensNode* TICursor::Layer() const {
    return Live<TSensNode>(layerRef_);
}

void TICursor::Init() {
    TSensNode* layer = FindControl("CursorLayer");
    layerRef_ = layer ? layer->Ref() : 0;
    if (!layer) return;
    if (layer->ChildCount() == 0) ReportError("TICursor.Init fault: no cursor to load", "mhl");
    // The index starts at -1, so this first selection is not taken for a repeat.
    SetCursor(0);
}

void TICursor::SetCursor(int32_t index) {
    if (index == index_) return;
    index_ = index;
    TSensNode* layer = Layer();
    if (!layer) {
        currentRef_ = 0;
        return;
    }
    // An index outside the layer's children is still stored, but no image is shown for it.
    TSimpleNode* current =
        index >= 0 && index < layer->ChildCount() ? layer->GetChild(index) : nullptr;
    currentRef_ = current ? current->Ref() : 0;
    // Placed before it is made visible, so the image does not appear at its former position.
    Place();
    for (int i = 0; i < layer->ChildCount(); ++i)
        if (auto* image = dynamic_cast<TSensNode*>(layer->GetChild(i))) {
            image->SetVisible(false);
            image->SetTicked(false);
        }
    if (auto* image = dynamic_cast<TSensNode*>(current)) {
        image->SetVisible(true);
        image->SetTicked(true);
    }
}

void TICursor::Change(const std::string& name) {
    if (name == name_) return;
    // Stored before the search, so asking again for the same wrong name returns early and is
    // reported once.
    name_ = name;
    if (TSensNode* layer = Layer())
        for (int i = 0; i < layer->ChildCount(); ++i)
            if (layer->GetChild(i)->Name() == name) {
                SetCursor(i);
                return;
            }
    ReportError("TICursor.Change fault: wrong cursor name - " + name, "mh");
}

void TICursor::Show() {
    if (TSensNode* layer = Layer()) layer->SetVisible(true);
}
void TICursor::Hide() {
    if (TSensNode* layer = Layer()) layer->SetVisible(false);
}

void TICursor::MoveBy(float dx, float dy) {
    // Clamped to the interface area: 1000 moved by 50 stops at 1023.
    x_ = std::fmin(std::fmax(x_ + dx, 0.0f), 1023.0f);
    y_ = std::fmin(std::fmax(y_ + dy, 0.0f), 767.0f);
    // Sends GetX and GetY, not the stored position: with cursor 1 selected the scripts get 511 and
    // 383 while x_ and y_ go on moving.
    if (TLuaMachine* lua = LuaMachine())
        lua->RunCommand("iCursor.SetPos(" + std::to_string(GetX()) + "," + std::to_string(GetY()) +
                        ")");
    Place();
}

void TICursor::SetX(int32_t value) {
    x_ = static_cast<float>(value);
    Place();
}
void TICursor::SetY(int32_t value) {
    y_ = static_cast<float>(value);
    Place();
}

int32_t TICursor::GetX() const {
    return index_ == 1 ? kCentreX : static_cast<int32_t>(x_);
}
int32_t TICursor::GetY() const {
    return index_ == 1 ? kCentreY : static_cast<int32_t>(y_);
}

int32_t TICursor::DistanceTo(float a, float b) const {
    // The fraction is cut off, so a distance of 99.9 counts as 99.
    return static_cast<int32_t>(std::hypot(x_ - a, y_ - b));
}

void TICursor::Place() {
    if (auto* image = Live<TRectNode>(currentRef_)) {
        image->SetLeft(GetX());
        image->SetTop(GetY());
    }
}

TSensNode* TCursorSequencer::Layer() const {
    return Live<TSensNode>(layerRef_);
}
TSensNode* TCursorSequencer::Element(int i) const {
    // Elements count from 1 and the array from 0; a number outside 1 to 7 gives null.
    return i >= 1 && i <= 7 ? Live<TSensNode>(elementRefs_[i - 1]) : nullptr;
}

void TCursorSequencer::Init() {
    TSensNode* layer = FindControl("SequencerLayer");
    layerRef_ = layer ? layer->Ref() : 0;
    if (!layer) return; // the lookup has reported it
    for (int i = 1; i <= 7; ++i) {
        int failed = 0;
        TSimpleNode* e = layer->ChildByName("Sequencer_" + std::to_string(i), false, failed);
        elementRefs_[i - 1] = e ? e->Ref() : 0;
        // The loop goes on after a miss, so each missing element is reported and its number is 0.
        if (!e) TiTools::Error("TCursorSequencer.Init fault: sequencer element not found", 1);
    }
}

void TCursorSequencer::Show() {
    if (TSensNode* layer = Layer()) {
        layer->SetVisible(true);
        layer->SetTicked(true);
    }
}
void TCursorSequencer::Hide() {
    if (TSensNode* layer = Layer()) {
        layer->SetVisible(false);
        layer->SetTicked(false);
    }
}

TICursor& ICursor() {
    // Made at the first call and kept until the program ends, so the reference stays valid; Reset
    // restores the start state in place.
    static TICursor cursor;
    return cursor;
}
TCursorSequencer& CursorSequencer() {
    static TCursorSequencer sequencer;
    return sequencer;
}
