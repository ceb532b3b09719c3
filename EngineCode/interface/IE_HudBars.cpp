/*
 * Draws gauges as two-part bars, prints speed and range, and stacks items in lists that sit one
 * above another. Settings arrive as text through SetProperty, where a class handles its own names
 * and passes the rest to its base. Bars refresh their fraction through UpdateValue before laying
 * out their two children in Tick. Lists add through AddItem, and Refresh then sets images and
 * position and passes the change on to the list above. Other objects are held as references and
 * looked up at use, since they may be gone by then.
 */
#include "interface/IE_HudBars.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/BaseGameObject.h"
#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/Routines.h"
#include "interface/IE_AHLayer.h"
#include "interface/IE_HudGame.h"
#include "interface/IE_HudValues.h"
#include "interface/IE_Indicator.h"
#include "interface/IE_SysColorTable.h"
#include "interface/IE_Tools.h"
#include "platform/win/Text.h"

ZORV_DEFINE_CLASS(TActiveHelperBar, TMegaButton)
ZORV_DEFINE_CLASS(TAHObjParamBar, TActiveHelperBar)
ZORV_DEFINE_CLASS(TAHObjComplexParamBar, TActiveHelperBar)
ZORV_DEFINE_CLASS(TAHSpeed, TMegaButton)
ZORV_DEFINE_CLASS(TAHRange, TMegaButton)
ZORV_DEFINE_CLASS(TListNode, TLabelNode)
ZORV_DEFINE_CLASS(TEnemyList, TListNode)
ZORV_DEFINE_CLASS(TFriendList, TListNode)
ZORV_DEFINE_CLASS(TTargetList, TListNode)
ZORV_DEFINE_CLASS(TMissionList, TListNode)

void RegisterHudBarClasses() {
    for (const TClassInfo* cls :
         {&TEnemyList::StaticClass(), &TFriendList::StaticClass(), &TTargetList::StaticClass(),
          &TMissionList::StaticClass(), &TActiveHelperBar::StaticClass(),
          &TAHObjParamBar::StaticClass(), &TAHObjComplexParamBar::StaticClass(),
          &TAHSpeed::StaticClass(), &TAHRange::StaticClass()})
        ClassManager().RegisterClass(*cls);
}

namespace {
// Its initialiser registers the classes during static initialisation; the comma expression
// supplies a value after the void call, and nothing needs to read it.
[[maybe_unused]] const bool registered = (RegisterHudBarClasses(), true);

TEngineObject* Live(uint32_t ref) {
    return ref ? ObjectRegistry::Find(ref) : nullptr;
}
// Null both when the object is gone and when it is of another type, so one test covers both.
template <class T> T* LiveAs(uint32_t ref) {
    return dynamic_cast<T*>(Live(ref));
}

// The gauge's values; false without a game side or for no gauge.
bool GaugeOf(IEngineObject* object, const char* name, float& cur, float& max) {
    IHudValues* game = HudValues();
    IEngineObject* gauge = game && object ? game->FindGauge(object, name) : nullptr;
    return gauge && game->GaugeValues(gauge, cur, max);
}

// An object reference as scripts write it: 0 is none; a number the registry
// does not know is reported.
TEngineObject* ReadReference(const std::string& value, const std::string& context,
                             const char* unknown) {
    const int32_t ref = brels2i(value, context);
    if (ref == 0) return nullptr;
    // The registry is keyed by unsigned numbers, so a negative one isn't looked up but is reported
    // like an unknown one.
    TEngineObject* obj = ref > 0 ? ObjectRegistry::Find(static_cast<uint32_t>(ref)) : nullptr;
    if (!obj)
        ReportError(unknown ? std::string(unknown) : "Invalid object reference: " + value, "mhl");
    return obj;
}

// Searches from the root, so a list finds the lamps wherever they sit in the tree. The result can
// be null and callers test it.
TIndicator* Indicators(TSimpleNode* from) {
    return dynamic_cast<TIndicator*>(from->FindFromRoot("IndicatorArray", false));
}
} // namespace

// --- TActiveHelperBar -------------------------------------------------------------

void TActiveHelperBar::Fault(const char* cls, const std::string& name,
                             const std::string& value) const {
    ReportError(std::string(cls) + ".SetProperty fault: property - " + name + ", value - " + value,
                "m");
}

// The cached references to the two child bars aren't copied here, so a copy doesn't draw into the
// original's children through them.
void TActiveHelperBar::AssignTo(TSimpleNode* dest) {
    TMegaButton::AssignTo(dest);
    if (auto* d = dynamic_cast<TActiveHelperBar*>(dest)) {
        d->value_ = value_;
        d->direction_ = direction_;
        for (int b = 0; b < 2; ++b)
            for (int c = 0; c < 3; ++c)
                d->colours_[b][c] = colours_[b][c];
    }
}

bool TActiveHelperBar::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    if (n == "BARVALUE") {
        value_ = static_cast<float>(brels2f(value));
        return true;
    }
    if (n == "BARTYPE") {
        static const char* const types[] = {"LEFTRIGHT", "RIGHTLEFT", "UPDOWN", "DOWNUP"};
        // The direction is kept as the position in this table, so UPDOWN is 2. An unknown name is
        // reported but still counts as handled, so it doesn't travel on to the base class.
        for (uint8_t i = 0; i < 4; ++i)
            if (value == types[i]) {
                direction_ = i;
                return true;
            }
        Fault("TActiveHelperBar", n, value);
        return true;
    }
    // The first index is the bar and the second the shade, in the order Tick picks them: 100, 50,
    // 25.
    static const char* const colours[2][3] = {{"DCOLOR1_100", "DCOLOR1_50", "DCOLOR1_25"},
                                              {"DCOLOR2_100", "DCOLOR2_50", "DCOLOR2_25"}};
    for (int b = 0; b < 2; ++b)
        for (int c = 0; c < 3; ++c)
            if (n == colours[b][c]) {
                char* end = nullptr;
                const unsigned long v = std::strtoul(value.c_str(), &end, 16);
                // Empty text needs its own test because strtoul would then leave end on the
                // terminator, just as after a good number. A bad value is reported and the old
                // colour stays.
                if (value.empty() || *end)
                    Fault("TActiveHelperBar", n, value);
                else
                    colours_[b][c] = static_cast<uint32_t>(v);
                return true;
            }
    return TMegaButton::SetProperty(n, value);
}

// Returns the cached child while it lives and searches by name otherwise. A child that isn't found
// leaves 0, so the search is repeated at the next call.
TImageNode* TActiveHelperBar::Bar(uint32_t& ref, const char* name) {
    if (auto* bar = LiveAs<TImageNode>(ref)) return bar;
    int failed = 0;
    auto* bar = dynamic_cast<TImageNode*>(ChildByName(name, false, failed));
    ref = bar ? bar->Ref() : 0;
    return bar;
}

void TActiveHelperBar::Tick(int32_t) {
    TImageNode* bar1 = Bar(bar1_, "Bar_1");
    TImageNode* bar2 = Bar(bar2_, "Bar_2");
    // Has to come before value_ is read below, or the bar would show the previous tick's fraction.
    UpdateValue();
    const int32_t w = Width(), h = Height();
    const float v = value_;
    // The shade changes below the limits and on them: 0.6 gives 0, exactly 0.5 gives 1, and 0.25
    // gives 2.
    const int shade = v > 0.5f ? 0 : v > 0.25f ? 1 : 2;
    // The second bar starts where the first ends: 200 wide at 0.75 gives 150 and 50, with the
    // second at left 150.
    const int32_t full = static_cast<int32_t>(std::trunc(w * v));
    const int32_t rest = static_cast<int32_t>(std::trunc((1 - v) * w));
    // The same layout for every direction.
    auto place = [&](TImageNode* bar, int32_t width, int32_t left, uint32_t colour) {
        if (!bar) return;
        bar->SetWidth(width);
        bar->SetHeight(h);
        bar->SetImageWidth(width);
        bar->SetImageHeight(h);
        bar->SetLeft(left);
        bar->SetTop(0);
        bar->SetImageColor(colour);
        bar->SetFillColor(colour);
    };
    place(bar1, full, 0, colours_[0][shade]);
    place(bar2, rest, full, colours_[1][shade]);
}

// --- TAHObjParamBar ---------------------------------------------------------------

void TAHObjParamBar::AssignTo(TSimpleNode* dest) {
    TActiveHelperBar::AssignTo(dest);
    if (auto* d = dynamic_cast<TAHObjParamBar*>(dest)) {
        d->paramId_ = paramId_;
        d->objectRef_ = objectRef_;
    }
}

bool TAHObjParamBar::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    if (n == "PARAMID")
        paramId_ = value;
    else if (n == "OBJPOINTER")
        objectRef_ = value;
    else
        return TActiveHelperBar::SetProperty(n, value);
    // The two properties may come in either order; Resolve waits until both have been given.
    Resolve();
    return true;
}

void TAHObjParamBar::Resolve() {
    if (paramId_.empty() || objectRef_.empty()) return;
    TEngineObject* obj =
        ReadReference(objectRef_, "TAHObjParamBar.SetProperty: OBJPOINTER", nullptr);
    // The reference is used up here while the parameter name stays. A new OBJPOINTER therefore
    // resolves at once, but a new PARAMID has no effect until another OBJPOINTER follows.
    objectRef_.clear();
    IHudValues* game = HudValues();
    IEngineObject* gauge = obj && game ? game->FindGauge(obj, paramId_) : nullptr;
    SetObject(gauge);
}

void TAHObjParamBar::UpdateValue() {
    float cur = 0, max = 0;
    IHudValues* game = HudValues();
    // Without a reading the bar keeps its last value.
    if (!Object() || !game || !game->GaugeValues(Object(), cur, max)) return;
    SetValue(max == 0 ? 0 : cur / max); // a gauge without a maximum is empty
}

// --- TAHObjComplexParamBar --------------------------------------------------------

void TAHObjComplexParamBar::UpdateValue() {
    float sc = 0, sm = 0, ac = 0, am = 0, dc = 0, dm = 0;
    // All three gauges must be readable; if one is missing, the value, the low mark and the
    // previous value stay as they were.
    if (!GaugeOf(Object(), "shield", sc, sm) || !GaugeOf(Object(), "armor", ac, am) ||
        !GaugeOf(Object(), "durability", dc, dm))
        return;
    // The three gauges are pooled: shield 50 of 100, armor 100 of 100 and durability 150 of 200
    // give 300 / 400 = 0.75. The shield is low in that case, since 50 / 200 = 0.25 is within 0.3.
    const float max = sm + am + dm;
    const float v = max == 0 ? 0 : (sc + ac + dc) / max; // no maxima: empty, not NaN
    SetValue(v);
    // The shield against the durability maximum.
    low_ = dm == 0 ? sc <= 0 : sc / dm <= 0.3f;
    // Only a fall in the value flashes, and only when the parent has exactly three children with a
    // flash node as the third, so the order of the children in the layout matters.
    if (v != prevValue_ && v < prevValue_)
        if (TSimpleNode* parent = Parent(); parent && parent->ChildCount() == 3)
            if (auto* flash = dynamic_cast<TFlashNode*>(parent->GetChild(2))) {
                // With a low shield the flash is switched on at frequency 300; otherwise a hit
                // starts one at 100.
                if (low_) {
                    flash->SetProperty("FLASHFREQUENCY", "300");
                    flash->SetFlash(true);
                } else {
                    flash->SetProperty("FLASHFREQUENCY", "100");
                    flash->StartFlash();
                }
            }
    // Stored after the comparison, which would otherwise find no drop.
    prevValue_ = v;
}

// --- TAHSpeed and TAHRange --------------------------------------------------------

bool TAHSpeed::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    if (n != "OBJPOINTER") return TMegaButton::SetProperty(n, value);
    // Dropped before the new reference is read, so 0 or a bad reference leaves the readout without
    // an object.
    SetObject(nullptr);
    if (TEngineObject* obj = ReadReference(value, "TAHSpeed.SetProperty: OBJPOINTER",
                                           "TAHSpeed.SetProperty: OBJPOINTER: (iobj as "
                                           "IEngineObject)=nil"))
        SetObject(obj);
    return true;
}

void TAHSpeed::Tick(int32_t ms) {
    TMegaButton::Tick(ms);
    auto* obj = Object() ? dynamic_cast<TBaseGameObject*>(Object()->GetObject()) : nullptr;
    float speed = 0;
    // The speed is rounded to a whole number, halves going to the even one in the default rounding
    // mode: 2.5 gives 2 and 3.5 gives 4. Without a reading the old text stays.
    if (obj && HudGame() && HudGame()->PhysicsSpeed(obj, speed))
        SetText(std::to_string(static_cast<int64_t>(std::nearbyint(speed))));
}

void TAHRange::Free() {
    // The subscription made in SetProperty is ended before the node goes, so the second object no
    // longer notifies it.
    if (TEngineObject* o = Object2()) o->Unsubscribe(this);
    object2_ = 0;
    TMegaButton::Free();
}

TEngineObject* TAHRange::Object2() const {
    return Live(object2_);
}

bool TAHRange::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    if (n == "OBJPOINTER")
        SetObject(ReadReference(value, "TAHRange.SetProperty: OBJPOINTER", nullptr));
    else if (n == "OBJPOINTER2") {
        // The old object is released from its subscription first; a failed lookup below then
        // leaves no second object at all.
        if (TEngineObject* o = Object2()) o->Unsubscribe(this);
        object2_ = 0;
        if (TEngineObject* obj = ReadReference(value, "TAHRange.SetProperty: OBJPOINTER2",
                                               "TAHRange.SetProperty: OBJPOINTER2: (iobj as "
                                               "IEngineObject)=nil")) {
            obj->Subscribe(this);
            object2_ = obj->Ref();
        }
    } else
        return TMegaButton::SetProperty(n, value);
    return true;
}

void TAHRange::Tick(int32_t ms) {
    TMegaButton::Tick(ms);
    int32_t range = 0;
    // A negative range is shown as 0, and without a reading the text is left alone.
    if (Object() && HudValues() && HudValues()->HexRange(Object(), range))
        SetText(std::to_string(std::max(0, range)));
}

// --- TListNode --------------------------------------------------------------------

void TListNode::AssignTo(TSimpleNode* dest) {
    TLabelNode::AssignTo(dest);
    if (auto* d = dynamic_cast<TListNode*>(dest)) {
        d->childPattern_ = childPattern_;
        d->childClass_ = childClass_;
        d->prefix_ = prefix_;
        d->bodyImage_ = bodyImage_;
        d->footImage_ = footImage_;
        d->footImageHeight_ = footImageHeight_;
    }
}

bool TListNode::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    // Picks the field the name stands for, so parsing and error reporting are written once for the
    // numbers and once for the texts.
    int32_t* number = n == "ADDTIME"           ? &addTime_
                      : n == "COMPLETETIME"    ? &completeTime_
                      : n == "FOOTIMAGEHEIGHT" ? &footImageHeight_
                      : n == "FOOTDISTANCE"    ? &footDistance_
                                               : nullptr;
    std::string* text = n == "PREFIX"         ? &prefix_
                        : n == "CHILDPATTERN" ? &childPattern_
                        : n == "CHILDCLASS"   ? &childClass_
                        : n == "BODYIMAGE"    ? &bodyImage_
                        : n == "FOOTIMAGE"    ? &footImage_
                        : n == "FOOTCONTROL"  ? &footName_
                        : n == "HEADCONTROL"  ? &headName_
                                              : nullptr;
    if (number) {
        if (!TryTextToInt(value, *number)) TiTools::Error(SetFault("TListNode", n, value), 2);
    } else if (text) {
        *text = value;
        // A new name makes the cached reference out of date; zeroing it makes Bound search again.
        if (text == &footName_) foot_ = 0;
        if (text == &headName_) head_ = 0;
    } else if (n == "ADD")
        AddItem(value);
    else if (n == "REMOVE") {
        // Released in place: the destroy queue takes it out of the list and
        // the list closes up then.
        int failed = 0;
        if (TSimpleNode* item = ChildByName(prefix_ + value, true, failed)) item->Release();
    } else if (n == "SELECT")
        FindItem(value);
    else
        return TLabelNode::SetProperty(n, value);
    return true;
}

bool TListNode::GetProperty(const std::string& name, std::string& value) {
    const TPropertyName n(name);
    static const char* const own[] = {
        "ADDTIME",   "COMPLETETIME",    "PREFIX",      "CHILDPATTERN", "CHILDCLASS",  "BODYIMAGE",
        "FOOTIMAGE", "FOOTIMAGEHEIGHT", "FOOTCONTROL", "HEADCONTROL",  "FOOTDISTANCE"};
    for (const char* p : own)
        if (n == p) {
            value.clear(); // the lists give no values
            return true;
        }
    return TLabelNode::GetProperty(n, value);
}

void TListNode::ExeMethod(const std::string& method) {
    if (method == "CLEAR")
        ClearChildren();
    else if (method == "REFRESH")
        Refresh();
    else
        TLabelNode::ExeMethod(method);
}

// The base call comes first so the removed child is no longer counted. The rest are then stacked
// from 0 by their own heights: 20, 30 and 20 high gives tops 0, 20 and 50. Refresh follows because
// another item may now be last.
void TListNode::RemoveChild(TSimpleNode* node) {
    TLabelNode::RemoveChild(node);
    TRectNode* prev = nullptr;
    for (int i = 0; i < ChildCount(); ++i) {
        auto* item = dynamic_cast<TRectNode*>(GetChild(i));
        if (!item) continue;
        item->SetTop(prev ? prev->Top() + prev->Height() : 0);
        prev = item;
    }
    Refresh();
}

TSimpleNode* TListNode::AddItem(const std::string& name) {
    // The height is read before the new child exists. In an empty list it is 0, which still puts
    // the first item at top 0.
    auto* first = ChildCount() ? dynamic_cast<TRectNode*>(GetChild(0)) : nullptr;
    const int32_t h = first ? first->Height() : 0;
    TSimpleNode* node = CreateChild(childClass_, childPattern_, false);
    if (auto* item = dynamic_cast<TFlashNode*>(node)) {
        // The new child is already counted, so a third item in a list of 20-high ones goes to 20 *
        // 2 = 40. This takes the first item's height for all of them.
        item->SetTop(h * (ChildCount() - 1));
        if (auto* holder = dynamic_cast<TObjectNode*>(item)) holder->SetObjectByName(name);
        // REMOVE and FindItem search for the prefix plus the name, so the item has to be named the
        // same way.
        item->SetName(prefix_ + name);
        item->SetTicked(true);
        item->SetProperty("FLASHTIME", std::to_string(addTime_));
        item->StartFlash();
    } else if (node)
        node->SetName(prefix_ + name);
    Refresh();
    return node;
}

TSimpleNode* TListNode::FindItem(const std::string& name) {
    const int i = IndexOfName(prefix_ + name);
    return i >= 0 ? GetChild(i) : nullptr;
}

// Keeps the found node's reference in ref and searches from the root only when that object is
// gone. A live object that isn't a simple node gives null without a new search.
TSimpleNode* TListNode::Bound(uint32_t& ref, const std::string& name) {
    if (TEngineObject* o = Live(ref)) return dynamic_cast<TSimpleNode*>(o);
    if (name.empty()) return nullptr;
    TSimpleNode* node = FindFromRoot(name, true);
    ref = node ? node->Ref() : 0;
    return node;
}

// Gives the last item the foot image and the others the body image, then places the list above its
// foot control. It must run after a change in the children, as a different item may have become
// the last.
void TListNode::Refresh() {
    const int count = ChildCount();
    for (int i = 0; i < count; ++i) {
        TSimpleNode* item = GetChild(i);
        const bool last = i == count - 1;
        auto* rect = dynamic_cast<TRectNode*>(item);
        item->SetProperty("IMAGE", last ? footImage_ : bodyImage_);
        item->SetProperty("IMAGEHEIGHT",
                          std::to_string(last ? footImageHeight_ : (rect ? rect->Height() : 0)));
    }
    auto* foot = dynamic_cast<TRectNode*>(Bound(foot_, footName_));
    auto* head = dynamic_cast<TListNode*>(Bound(head_, headName_));
    if (count > 0) {
        SetVisible(true);
        if (foot) {
            // The list hangs from the top of its foot control. If that is a hidden list, the
            // control below it is used instead, which closes the gap; this looks one step down,
            // not further.
            int32_t anchor = foot->Top();
            if (!foot->Visible())
                if (auto* footList = dynamic_cast<TListNode*>(foot))
                    if (auto* below = dynamic_cast<TRectNode*>(
                            footList->Bound(footList->foot_, footList->footName_)))
                        anchor = below->Top();
            auto* first = dynamic_cast<TRectNode*>(GetChild(0));
            // Counts up from the anchor, the last item taking the foot image's height: anchor 400,
            // distance 5, foot image 30 and three items 20 high give 400 - 5 - 30 - 40 = 325.
            SetTop(anchor - footDistance_ - footImageHeight_ -
                   (first ? first->Height() : 0) * (count - 1));
        }
    }
    // The list above may be anchored to this one, so it is refreshed once this top is set. The
    // call climbs from head to head, so the head names must not form a ring.
    if (head) head->Refresh();
}

// Fills the parts of a new item by the child names the list passes in; a part that isn't found, or
// an item without an object, just leaves that piece out.
void TListNode::FillItem(TSimpleNode* item, const char* flash, const char* text, const char* bar) {
    if (!item) return;
    auto* holder = dynamic_cast<TObjectNode*>(item);
    IEngineObject* object = holder ? holder->Object() : nullptr;
    int failed = 0;
    if (auto* panel = dynamic_cast<TFlashNode*>(item->ChildByName(flash, false, failed))) {
        panel->SetProperty("FLASHTIME", std::to_string(addTime_));
        panel->StartFlash();
    }
    std::string name;
    if (auto* label = dynamic_cast<TLabelNode*>(item->ChildByName(text, false, failed)))
        if (object && HudValues() && HudValues()->Text(object, "name", name)) label->SetText(name);
    // The bar takes the object as a number in text, the form ReadReference parses.
    if (TSimpleNode* b = item->ChildByName(bar, false, failed); b && object && object->GetObject())
        b->SetProperty("OBJPOINTER", std::to_string(object->GetObject()->Ref()));
}

TSimpleNode* TEnemyList::AddItem(const std::string& name) {
    // The base has to add the item first, because it sets the object that FillItem reads the name
    // and bar from.
    TSimpleNode* item = TListNode::AddItem(name);
    FillItem(item, "EnemyFlashPanel", "EnemyTextPanel", "EnemyDurabilityBar");
    return item;
}

TSimpleNode* TFriendList::AddItem(const std::string& name) {
    TSimpleNode* item = TListNode::AddItem(name);
    FillItem(item, "FriendFlashPanel", "FriendTextPanel", "FriendComplexBar");
    return item;
}

bool TTargetList::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    if (n != "ICONCOLOR") return TListNode::SetProperty(n, value);
    // Applied in AddItem, so icons already in the list keep their colour.
    iconColor_ = ColorFromText(value);
    return true;
}

TSimpleNode* TTargetList::AddItem(const std::string& name) {
    TSimpleNode* item = TListNode::AddItem(name);
    FillItem(item, "TargetFlashPanel", "TargetTextPanel", "TargetComplexBar");
    int failed = 0;
    if (auto* icon = dynamic_cast<TImageNode*>(item ? item->ChildByName("TargetIcon", false, failed)
                                                    : nullptr)) {
        auto* holder = dynamic_cast<TObjectNode*>(item);
        std::string image;
        // Without an object or a "list_icon" text the icon gets the placeholder image name.
        if (!holder || !holder->Object() || !HudValues() ||
            !HudValues()->Text(holder->Object(), "list_icon", image))
            image = "???";
        icon->SetImage(image);
        icon->SetImageColor(iconColor_);
    }
    return item;
}

void TTargetList::ExeMethod(const std::string& method) {
    if (method != "SELECTNEXT") return TListNode::ExeMethod(method);
    if (ChildCount() == 0) return;
    // Wraps to the first item after the last, and also when removals have left the index past the
    // end: with 3 items, 2 goes to 0.
    current_ = current_ + 1 >= ChildCount() ? 0 : current_ + 1;
    auto* item = dynamic_cast<TObjectNode*>(GetChild(current_));
    IEngineObject* object = item ? item->Object() : nullptr;
    // Through the marker layer: a new selection sounds the target lock.
    TAHLayer::SetSelected(object ? dynamic_cast<TBaseGameObject*>(object->GetObject()) : nullptr);
}

// The default item text, used until MISSIONTEXT replaces it.
TMissionList::TMissionList() : missionText_(Cp("Новое задание")) {}

bool TMissionList::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    if (n == "MISSIONTEXT")
        missionText_ = value;
    else if (n == "ADD_MSGID")
        addMsgId_ = value;
    else if (n == "COMPLETE_MSGID")
        completeMsgId_ = value;
    else if (n == "MISSIONCOMPLETE")
        Complete(value);
    else
        return TListNode::SetProperty(n, value);
    return true;
}

TSimpleNode* TMissionList::AddItem(const std::string& name) {
    auto* item = dynamic_cast<TLabelNode*>(TListNode::AddItem(""));
    if (!item) return nullptr;
    // Complete looks the mission up by this prefixed name.
    item->SetName(Prefix() + name);
    item->SetText(missionText_);
    // The callback keeps the list's reference rather than this, as the list may be gone when it
    // runs. It also holds its own copy of the id, so a later ADD_MSGID doesn't change which lamp
    // goes out.
    const uint32_t list = Ref();
    item->SetNormalLookNotification([list, id = addMsgId_](TFlashNode*) {
        if (auto* self = LiveAs<TMissionList>(list))
            if (TIndicator* lamps = Indicators(self)) lamps->TurnOffByName(id);
    });
    if (TIndicator* lamps = Indicators(this)) lamps->TurnOnByName(addMsgId_);
    // Height follows the wrapped text, with 2 added to the font size per line: 2 lines at size 12
    // give 28.
    item->SetHeight(item->LineCount() * (item->FontSize() + 2));
    const int i = IndexOfName(item->Name());
    auto* before = i > 0 ? dynamic_cast<TRectNode*>(GetChild(i - 1)) : nullptr;
    item->SetTop(item->Top() + (before ? before->Height() : 0));
    return item;
}

void TMissionList::Complete(const std::string& name) {
    const int i = IndexOfName(Prefix() + name);
    auto* item = i >= 0 ? dynamic_cast<TFlashNode*>(GetChild(i)) : nullptr;
    // A mission that isn't in the list is ignored, and no lamp is lit for it.
    if (!item) return;
    // The completion flash has its own length, set before the flash starts in place of the one
    // used on adding.
    item->SetProperty("FLASHTIME", std::to_string(CompleteTime()));
    item->StartFlash();
    const uint32_t list = Ref();
    item->SetNormalLookNotification([list, id = completeMsgId_](TFlashNode* done) {
        auto* self = LiveAs<TMissionList>(list);
        if (!self) return;
        if (TIndicator* lamps = Indicators(self)) lamps->TurnOffByName(id);
        // Freed by the list's next tick, not inside the item's own.
        self->done_.push_back(done->Ref());
    });
    if (TIndicator* lamps = Indicators(this)) lamps->TurnOnByName(completeMsgId_);
}

void TMissionList::Tick(int32_t ms) {
    // The queue is emptied before the releases, so a reference added meanwhile waits for the next
    // tick instead of disturbing the loop. Items that went in some other way, such as by CLEAR,
    // are no longer found and are skipped.
    for (uint32_t ref : std::exchange(done_, {}))
        if (auto* item = LiveAs<TSimpleNode>(ref)) item->Release();
    TListNode::Tick(ms);
}
