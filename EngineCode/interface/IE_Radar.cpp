/*
 * Places markers for game objects on a radar panel and a flat map. Both panels create markers as
 * child nodes from a pattern, bind each object marker to its object and name it; the marker then
 * asks the HUD game interface where that object is and moves itself. Radar markers do this on each
 * tick, projecting a direction onto the panel, while map markers run the world position through
 * the map's stored offset, rotation and scale, once if static and otherwise per tick. When the
 * object, the game or its answer is absent, a marker stays as it was.
 */
#include "interface/IE_Radar.h"

#include <cmath>
#include <numbers>

#include "core/BaseGameObject.h"
#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/GameObjectParams.h"
#include "core/Routines.h"
#include "interface/IE_HudGame.h"
#include "interface/IE_SysColorTable.h"
#include "interface/IE_Tools.h"
#include "platform/win/Text.h"

ZORV_DEFINE_CLASS(TRadar, TImageNode)
ZORV_DEFINE_CLASS(TRadarNode, TMegaButton)
ZORV_DEFINE_CLASS(TMap, TImageNode)
ZORV_DEFINE_CLASS(TMapNode, TMegaButton)

void RegisterRadarClasses() {
    for (const TClassInfo* cls : {&TRadar::StaticClass(), &TRadarNode::StaticClass(),
                                  &TMap::StaticClass(), &TMapNode::StaticClass()})
        ClassManager().RegisterClass(*cls);
}

namespace {
// The flag exists only so that its initialiser registers the classes during static initialisation,
// so ClassManager() must already be usable at that stage.
[[maybe_unused]] const bool registered = (RegisterRadarClasses(), true);

// The game object of that name among the game objects, or nil.
TBaseGameObject* GameObjectNamed(const std::string& name) {
    TBaseGameObject* objects = FindByPathOrNil("obj");
    return objects && !name.empty() ? objects->Find(name) : nullptr;
}

// The object a reference names, looked up again by its name.
TBaseGameObject* ObjectOfRef(const std::string& ref, const char* context) {
    // The reference only supplies a name. The result is whatever Find returns for that name under
    // "obj", and nil if the text does not resolve or leads to another type.
    TEngineObject* found = nullptr;
    if (!ObjectFromRefText(ref, context, found)) return nullptr;
    auto* object = dynamic_cast<TBaseGameObject*>(found);
    return object ? GameObjectNamed(object->Name()) : nullptr;
}

template <class T> T* DeskTopNamed(const char* name) {
    TSimpleNode* desk = TiTools::DeskTopNode();
    int failed = 0;
    return desk ? dynamic_cast<T*>(desk->ChildByName(name, false, failed)) : nullptr;
}

void PropertyFault(const char* prefix, const std::string& control, const std::string& name,
                   const std::string& value) {
    TiTools::Error(std::string(prefix) + control + ", property - " + name + ", value - " + value,
                   2);
}
} // namespace

TRadar* DeskTopRadar() {
    return DeskTopNamed<TRadar>("Radar");
}
TMap* DeskTopMap() {
    return DeskTopNamed<TMap>("Map");
}

// --- TRadar --------------------------------------------------------------------------

TSimpleNode* TRadar::AddMarker(const std::string& pattern, const std::string& ref,
                               const std::string& cls) {
    return AddObjectMarker(pattern, ObjectOfRef(ref, "TRadar.AddMarker"), cls);
}

// The name carries the link to the object: TRadarNode::Update cuts off the 12 characters of
// "RadarMarker_" to get the object's name back, so prefix and cut must change together.
TSimpleNode* TRadar::AddObjectMarker(const std::string& pattern, TBaseGameObject* object,
                                     const std::string& cls, const std::string& suffix) {
    if (!object) {
        TiTools::Error("TRadar.AddMarker fault: _object=nil", 2);
        return nullptr;
    }
    auto* m = dynamic_cast<TObjectNode*>(CreateChild(cls, pattern, false));
    if (!m) return nullptr;
    m->SetObject(object);
    m->SetName("RadarMarker_" + object->Name() + suffix);
    return m;
}

TSimpleNode* TRadar::AddWaypointMarker(const std::string& pattern, const std::string& ref) {
    return AddMarker(pattern, ref, "TRadarNode");
}

// The "_cp" suffix keeps this marker's name apart from the plain marker of the same object. It
// also stays in the name Update compares, so selecting "X" does not switch the marker
// "RadarMarker_X_cp" to the selected picture.
TSimpleNode* TRadar::AddShipWaypointMarker(const std::string& pattern, const std::string& ref) {
    return AddObjectMarker(pattern, ObjectOfRef(ref, "TRadar.AddMarker"), "TRadarNode", "_cp");
}

// --- TRadarNode ----------------------------------------------------------------------

void TRadarNode::AssignTo(TSimpleNode* dest) {
    if (auto* d = dynamic_cast<TRadarNode*>(dest)) {
        d->visibleRange_ = visibleRange_;
        d->selectedImage_ = selectedImage_;
        d->normalImage_ = normalImage_;
        d->backColor_ = backColor_;
        d->frontColor_ = frontColor_;
        d->backSize_ = backSize_;
        d->frontSize_ = frontSize_;
    }
    TMegaButton::AssignTo(dest);
}

bool TRadarNode::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    // The three numeric properties share one parse. Text that is not a number is reported, leaves
    // the old value and still returns true, since the property itself was recognised.
    int32_t* number = n == "IMAGESIZE"       ? &frontSize_
                      : n == "BACKIMAGESIZE" ? &backSize_
                      : n == "VISIBLERANGE"  ? &visibleRange_
                                             : nullptr;
    if (number) {
        int32_t v = 0;
        if (TryTextToInt(value, v))
            *number = v;
        else
            PropertyFault("TRadarNode.SetProperty fault: control - ", Name(), n, value);
    } else if (n == "IMAGE") {
        // Kept here as well as in the base, because Update swaps pictures and needs this name to
        // go back to once the object is no longer selected.
        normalImage_ = value;
        return TMegaButton::SetProperty(n, value);
    } else if (n == "SELECTEDIMAGE") {
        selectedImage_ = value;
    } else if (n == "IMAGECOLOR") {
        frontColor_ = ColorFromText(value);
        SetImageColor(frontColor_);
    } else if (n == "BACKCOLOR") {
        backColor_ = ColorFromText(value);
    } else {
        return TMegaButton::SetProperty(n, value);
    }
    return true;
}

bool TRadarNode::GetProperty(const std::string& name, std::string& value) {
    if (name == "--") return true;
    return TMegaButton::GetProperty(name, value);
}

void TRadarNode::Tick(int32_t ms) {
    TMegaButton::Tick(ms);
    IEngineObject* o = Object();
    TEngineObject* object = o ? o->GetObject() : nullptr;
    IHudGame* game = HudGame();
    if (!object || !game) return;
    THudView view;
    if (!game->ObjectView(object, view)) return;
    // A negative range counts as 0 and the limit is exclusive: with VISIBLERANGE 5000, an object
    // at 4999 shows and one at 5000 is hidden. A limit of 0 hides the marker at every range.
    SetVisible(std::max(0, view.range) < visibleRange_);
    if (Visible()) Update();
}

void TRadarNode::Update() {
    IEngineObject* o = Object();
    TEngineObject* object = o ? o->GetObject() : nullptr;
    IHudGame* game = HudGame();
    THudView view;
    if (!object || !game || !game->ObjectView(object, view)) return;
    TBaseGameObject* selected = game->Selected();
    // A name of 12 characters or fewer gives an empty string.
    const std::string own = Name().size() > 12 ? Name().substr(12) : std::string();
    const std::string& image = selected && selected->Name() == own ? selectedImage_ : normalImage_;
    SetImage(image);
    // Horizontal position follows a, vertical follows b. On a 200 x 100 radar at elevation 0,
    // azimuth 0 gives a = 1 and the point (0, 50) on the left edge, a quarter turn gives the
    // centre, and pi gives the right edge. Elevation pi/2 moves the point to the top, y = 0.
    const float a = std::cos(view.elevation) * std::cos(view.azimuth);
    const float b = std::sin(view.elevation);
    auto* radar = dynamic_cast<TRectNode*>(Parent());
    const float w = radar ? float(radar->Width()) : 0, h = radar ? float(radar->Height()) : 0;
    const float x = w / 2 - w / 2 * a, y = h / 2 - h / 2 * b;
    // The cosine is the same for an azimuth and its mirror beyond pi, so both land on one spot;
    // only size and colour tell the two halves apart.
    const bool front = view.azimuth <= std::numbers::pi_v<float>;
    const int32_t size = front ? frontSize_ : backSize_;
    SetImageColor(front ? frontColor_ : backColor_);
    SetImageWidth(size);
    SetImageHeight(size);
    SetImageLeft(-(size / 2));
    SetImageTop(-(size / 2));
    // Centres the node on the point: x = 100 with a width of 15 gives a left of 93.
    SetLeft(int32_t(std::trunc(x)) - Width() / 2);
    SetTop(int32_t(std::trunc(y)) - Height() / 2);
}

// --- TMap ----------------------------------------------------------------------------

TImageNode* TMap::TacticMap() const {
    return tacticMapRef_ ? dynamic_cast<TImageNode*>(ObjectRegistry::Find(tacticMapRef_)) : nullptr;
}

void TMap::BindTacticMap() {
    TSimpleNode* desk = TiTools::DeskTopNode();
    int failed = 0;
    auto* map =
        desk ? dynamic_cast<TImageNode*>(desk->ChildByName("TacticMap", true, failed)) : nullptr;
    // A failed search stores 0, which drops any earlier binding.
    tacticMapRef_ = map ? map->Ref() : 0;
}

// The picture goes to the bound tactic map node, but the transform is stored even when none is
// bound. Sine and cosine are computed once here for every later MapPoint call. Static markers
// already placed are not moved, so call this before adding them.
void TMap::SetMinimap(const std::string& image, int32_t offsetX, int32_t offsetY, float degrees,
                      float scale) {
    if (TImageNode* map = TacticMap()) map->SetImage(image);
    offsetX_ = offsetX;
    offsetY_ = offsetY;
    angle_ = degrees * std::numbers::pi_v<float> / 180.0f;
    cosA_ = std::cos(angle_);
    sinA_ = std::sin(angle_);
    scale_ = scale;
}

// Shifts, then rotates, then scales, and truncates toward zero. With offset (100, -50), angle 0
// and scale 0.5, the point (300, 90) becomes (400, 40) and then (200, 20).
void TMap::MapPoint(float x, float y, int32_t& outX, int32_t& outY) const {
    const float px = x + float(offsetX_), py = y + float(offsetY_);
    outX = int32_t(std::trunc((px * cosA_ + py * sinA_) * scale_));
    outY = int32_t(std::trunc((-px * sinA_ + py * cosA_) * scale_));
}

TSimpleNode* TMap::AddMarker(const std::string& name, const std::string& pattern,
                             const std::string& objectName, int32_t x, int32_t y) {
    // A non-empty object name takes precedence over x and y; if it is unknown, the result is an
    // error and nil, not a point marker.
    if (!objectName.empty()) return AddObjectMarker(name, pattern, GameObjectNamed(objectName));
    return AddPointMarker(name, pattern, x, y);
}

TSimpleNode* TMap::AddObjectMarker(const std::string& name, const std::string& pattern,
                                   TBaseGameObject* object) {
    if (!object) {
        TiTools::Error("TMap.AddMarker fault: _object=nil", 2);
        return nullptr;
    }
    auto* m = dynamic_cast<TMapNode*>(CreateChild("TMapNode", pattern, false));
    if (!m) return nullptr;
    m->SetObject(object);
    m->SetName(name);
    TBaseGameObject* icon = object->Find("list_icon");
    m->SetImage(icon ? icon->stringValue() : "???");
    // Tick skips static nodes, so this is their one placement; it must follow SetObject because
    // Place reads the object. Other markers get their position on their first tick.
    if (m->Static()) m->Place();
    return m;
}

TSimpleNode* TMap::AddPointMarker(const std::string& name, const std::string& pattern, int32_t x,
                                  int32_t y) {
    auto* m = dynamic_cast<TRectNode*>(CreateChild("TMegaButton", pattern, false));
    if (!m) return nullptr;
    m->SetName(name);
    // These are node coordinates, used as given: they bypass MapPoint and the sign change Place
    // applies to y.
    m->SetLeft(x);
    m->SetTop(y);
    return m;
}

// --- TMapNode ------------------------------------------------------------------------

void TMapNode::AssignTo(TSimpleNode* dest) {
    if (auto* d = dynamic_cast<TMapNode*>(dest)) d->static_ = static_;
    TMegaButton::AssignTo(dest);
}

bool TMapNode::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    if (n != "STATIC") return TMegaButton::SetProperty(n, value);
    // Turning this on freezes the marker where it stands; turning it off lets the next tick place
    // it again.
    static_ = PropertyBool(value);
    return true;
}

bool TMapNode::GetProperty(const std::string& name, std::string& value) {
    const TPropertyName n(name);
    if (n != "STATIC") return TMegaButton::GetProperty(n, value);
    value = PropertyText(static_);
    return true;
}

void TMapNode::Tick(int32_t ms) {
    TMegaButton::Tick(ms);
    if (!static_) Place();
}

void TMapNode::Place() {
    IEngineObject* o = Object();
    TEngineObject* object = o ? o->GetObject() : nullptr;
    IHudGame* game = HudGame();
    auto* map = dynamic_cast<TMap*>(Parent());
    float x = 0, y = 0, z = 0;
    if (!object || !game || !map || !game->WorldPosition(object, x, y, z)) return;
    int32_t mx = 0, my = 0;
    map->MapPoint(x, y, mx, my);
    SetLeft(mx);
    // The map's y grows upward while a node's top grows downward, hence the sign: a mapped y of 20
    // gives a top of -20.
    SetTop(-my);
}
