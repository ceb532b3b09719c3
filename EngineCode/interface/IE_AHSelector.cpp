/*
 * Places the markers on the interface plane, picks which of their parts is shown and adds the
 * fading, sizing and gauges of the special kinds. The common TAHSelector::Tick reads the bound
 * object's view from the HUD game, moves the marker and chooses a state; SetState then swaps the
 * parts. Subclasses wrap that tick: the rocket family runs it through RangedTick, then hides the
 * marker when out of range or sizes its frames, and ship markers add gauges on top. Parts are
 * looked up by name when first needed, so code that touches them binds first and still allows for
 * null. Enemy ship markers share one moving pointer.
 */
#include "interface/IE_AHSelector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/BaseGameObject.h"
#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/Routines.h"
#include "interface/IE_HudGame.h"
#include "interface/IE_MovingNode.h"
#include "platform/win/Text.h"
#include "render/RE_Viewport.h"

ZORV_DEFINE_CLASS(TAHSelector, TMegaButton)
ZORV_DEFINE_CLASS(TAHWaypoint, TAHSelector)
ZORV_DEFINE_CLASS(TRocketHelper, TAHSelector)
ZORV_DEFINE_CLASS(TMineHelper, TRocketHelper)
ZORV_DEFINE_CLASS(TShipHelper, TRocketHelper)
ZORV_DEFINE_CLASS(TEnemyShipHelper, TShipHelper)

void RegisterMarkerClasses() {
    // These are the five classes that TAHLayer::Add asks for by name; their base TAHSelector is
    // not registered here.
    ClassManager().RegisterClass(TAHWaypoint::StaticClass());
    ClassManager().RegisterClass(TRocketHelper::StaticClass());
    ClassManager().RegisterClass(TMineHelper::StaticClass());
    ClassManager().RegisterClass(TShipHelper::StaticClass());
    ClassManager().RegisterClass(TEnemyShipHelper::StaticClass());
}

namespace {
// Exists for its initialiser, which registers the classes during static initialisation.
[[maybe_unused]] const bool registered = (RegisterMarkerClasses(), true);

constexpr float kPi = std::numbers::pi_v<float>;

void ShowPart(TSensNode* n, bool visible) {
    if (n) n->SetVisible(visible);
}
void Int(TSimpleNode* n, const char* property, int32_t v) {
    if (n) n->SetProperty(property, std::to_string(v));
}
// A whole-number property of a marker level: false (after the report) on bad text.
bool ReadValue(const std::string& value, int32_t& out, const char* prefix,
               const std::string& name) {
    int32_t v = 0;
    // Bad text leaves the output untouched, so the property keeps its previous value.
    if (!TryTextToInt(value, v)) {
        ReportError(prefix + name + ", value - " + value, "m");
        return false;
    }
    out = v;
    return true;
}
} // namespace

// --- TAHSelector ---------------------------------------------------------------------

TBaseGameObject* TAHSelector::GameObject() const {
    IEngineObject* o = Object();
    return o ? dynamic_cast<TBaseGameObject*>(o->GetObject()) : nullptr;
}

void TAHSelector::AssignTo(TSimpleNode* dest) {
    TMegaButton::AssignTo(dest);
}

bool TAHSelector::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    if (n == "HELPEROFF") {
        // Once Release has been called, this branch goes straight to the return and touches no
        // member.
        if (value == "1") Release();
    } else if (n == "MARKED") {
        SetMarked(value == "1");
    } else if (n == "COLOR") {
        BindIfNeeded();
        for (TMegaButton* part : {helperFrame_, activeFrame_, helperPointer_, activePointer_})
            if (part) part->SetProperty("IMAGECOLOR", value);
    } else if (n == "FLASHTIMER") {
        int32_t v = 0;
        // Unreadable text counts as 0. A timer of 0 is not counted down in Tick, so the marker
        // then stays marked until something else unmarks it.
        if (!TryTextToInt(value, v)) v = 0;
        SetMarked(true);
        flashTimer_ = v;
    } else {
        return TMegaButton::SetProperty(n, value);
    }
    return true;
}

TMegaButton* TAHSelector::Part(TSimpleNode* under, const std::string& name) {
    if (!under) return nullptr;
    int failed = 0;
    return dynamic_cast<TMegaButton*>(under->ChildByName(name, true, failed));
}

// BindIfNeeded calls this again while one of the four parts is null, so overrides must stand being
// run repeatedly.
void TAHSelector::BindParts() {
    helperFrame_ = Part(this, "HelperFrame");
    activeFrame_ = Part(this, "ActiveFrame");
    helperPointer_ = Part(this, "HelperPointer");
    activePointer_ = Part(this, "ActivePointer");
}

// Both callers run this before the common tick, so it follows the state left by the previous tick.
// Without a pointer the margin is 0.
void TAHSelector::MeasureEdgeMargin() {
    TMegaButton* pointer = state_ == 2 || state_ == 3 ? activePointer_ : helperPointer_;
    edgeMargin_ = pointer ? pointer->Width() / 2 : 0;
}

// Nothing happens when the state is unchanged, so the fade-in is not restarted on every tick. The
// hooks run first, while the parts and state_ still hold the old state. State 4 matches none of
// the tests and hides all four parts.
void TAHSelector::SetState(uint8_t s) {
    if (s == state_) return;
    BindIfNeeded();
    if (s == 0 || s == 2) DoFrameShown();
    if (s == 1 || s == 3) DoPointerShown();
    ShowPart(helperFrame_, s == 0);
    ShowPart(helperPointer_, s == 1);
    ShowPart(activePointer_, s == 3);
    if (activeFrame_) {
        if (s == 2) {
            activeFrame_->ExeMethod("FADEIN");
            activeFrame_->SetTicked(true);
        } else {
            activeFrame_->SetVisible(false);
            activeFrame_->SetTicked(false);
        }
    }
    state_ = s;
}

void TAHSelector::SetActive(bool b) {
    if (b == active_) return;
    active_ = b;
    b ? DoActivate() : DoDeactivate();
}

void TAHSelector::SetMarked(bool b) {
    BindIfNeeded();
    if (b != marked_) {
        marked_ = b;
        for (TMegaButton* part : {helperFrame_, activeFrame_, helperPointer_, activePointer_})
            if (part) part->SetFlash(b);
        if (helperPointer_) helperPointer_->SetTicked(b);
    }
    // Runs even when the mark did not change. The active frame must keep ticking while it is
    // marked or is the part shown.
    if (activeFrame_) activeFrame_->SetTicked(b || state_ == 2);
}

void TAHSelector::Tick(int32_t ms) {
    if (!Visible()) return;
    TBaseGameObject* object = GameObject();
    if (!object) {
        SetEnabled(true);
        return;
    }
    // With a timer of 500 and ticks of 200 ms the value goes 300, 100, -100; on the third tick it
    // is set to 0 and the mark is removed.
    if (flashTimer_ > 0) {
        flashTimer_ -= ms;
        if (flashTimer_ <= 0) {
            flashTimer_ = 0;
            SetMarked(false);
        }
    }
    IHudGame* game = HudGame();
    if (!game || !game->Ship()) {
        ReportError("TAHSelector.Tick fault: Player.Ship=nil", "mhl");
        return;
    }
    THudView view;
    try {
        TBaseGameObject* selected = game->Selected();
        SetActive(selected && selected->Name() == Name());
        // The throw sends a refused view down the same path as a failure inside the calls: one
        // report, and the marker keeps its last position and state.
        if (!game->ObjectView(object, view)) throw EEngineFault("view");
        distance_ = std::max(0, view.range);
        const RenderScale& scale = RenderInterfaceScale();
        // Brings the projected point to interface units: 1600 at a scale of 2 becomes 800.
        view.x /= scale.x;
        view.y /= scale.y;
    } catch (...) {
        ReportError("TAHSelector.Tick fault: unable to access to gameobject data", "mhl");
        return;
    }
    // A point at the eye's plane projects to huge or infinite coordinates:
    // they are held to a range the screen arithmetic below can take.
    const auto pixel = [](float v) {
        // NaN fails the comparison and becomes -1e6. The limit also leaves room for the
        // multiplication by 511 below: 511 * 1000511 is about 511 million, well inside 32 bits.
        if (!std::isfinite(v)) v = v > 0 ? 1e6f : -1e6f;
        return int32_t(std::nearbyint(std::clamp(v, -1e6f, 1e6f)));
    };
    int32_t dx = pixel(view.x) - 511;
    int32_t dy = pixel(view.y) - 383;
    // Behind the camera the point is thrown to the edge; it counts as off
    // screen even where that lands exactly on the edge (straight behind).
    const bool behind = view.z < 0;
    if (behind) {
        dx = dx == 0 ? 511 : 511 * dx;
        dy = dy == 0 ? 383 : 511 * dy;
    }
    // The edge itself still counts as on screen: x = 1022 gives dx = 511 and stays, 1023 gives 512
    // and is off.
    const bool offScreen = behind || std::abs(dx) > 511 || std::abs(dy) > 383;
    if (offScreen) {
        // On an ellipse about the centre, toward the object's direction.
        const float a = std::cos(view.azimuth) * std::cos(view.elevation);
        const float b = std::sin(view.elevation);
        const float l = std::sqrt(a * a + b * b);
        dx = l > 0 ? -int32_t(std::trunc(200 * a / l)) : 0;
        dy = l > 0 ? -int32_t(std::trunc(150 * b / l)) : 0;
    }
    SetLeft(dx + 511);
    SetTop(dy + 383);
    if (offScreen) {
        const int32_t w = Left() - 511, h = Top() - 383;
        float angle = 0;
        // A zero width is handled apart because it would divide by zero. The angle is 0 below the
        // centre, pi above it, pi / 2 to the left and -pi / 2 to the right: for w = 200, h = 0 it
        // is 0 - pi + pi / 2.
        if (w == 0)
            angle = h > 0 ? 0 : kPi;
        else
            angle = std::atan(float(h) / float(w)) - (Left() > 511 ? kPi : 0) + kPi / 2;
        BindIfNeeded();
        // The pointer is turned before SetState shows it, so it appears already facing the right
        // way.
        if (TMegaButton* pointer = active_ ? activePointer_ : helperPointer_)
            pointer->SetAngle(angle);
        SetState(active_ ? 3 : 1);
    } else {
        SetState(active_ ? 2 : 0);
    }
    TMegaButton::Tick(ms);
}

// --- TAHWaypoint ---------------------------------------------------------------------

void TAHWaypoint::AssignTo(TSimpleNode* dest) {
    // A new property field must be added here too, or copies keep its default.
    if (auto* d = dynamic_cast<TAHWaypoint*>(dest)) {
        d->fadeDist_ = fadeDist_;
        d->minDist_ = minDist_;
    }
    TAHSelector::AssignTo(dest);
}

bool TAHWaypoint::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    int32_t* field = n == "FADEDIST" ? &fadeDist_ : n == "MINDIST" ? &minDist_ : nullptr;
    if (!field) return TAHSelector::SetProperty(n, value);
    ReadValue(value, *field, "TAHWaypoint.SetProperty fault: property - ", n);
    return true;
}

void TAHWaypoint::Tick(int32_t ms) {
    BindIfNeeded();
    MeasureEdgeMargin();
    // Works with the distance of the previous tick, since the common tick below refreshes it.
    if (minDist_ >= distance_) {
        SetState(4);
    } else if (distance_ > fadeDist_) {
        Int(activeFrame_, "IMAGEALPHA", 100);
    } else {
        // The tests above leave minDist_ < distance_ <= fadeDist_, so the divisor is positive.
        // With 100 and 500 as limits, distance 300 gives 200 * 100 / 400 = 50. The 64-bit
        // arithmetic keeps the product by 100 from overflowing.
        const int32_t p =
            int32_t((int64_t(distance_) - minDist_) * 100 / (int64_t(fadeDist_) - minDist_));
        Int(activeFrame_, "IMAGEALPHA", p);
        Int(helperFrame_, "IMAGEALPHA", p);
    }
    TAHSelector::Tick(ms);
}

// --- TRocketHelper -------------------------------------------------------------------

void TRocketHelper::AssignTo(TSimpleNode* dest) {
    if (auto* d = dynamic_cast<TRocketHelper*>(dest)) {
        d->aniTimer_ = aniTimer_;
        d->maxDist_ = maxDist_;
        d->minRadius_ = minRadius_;
        d->maxRadius_ = maxRadius_;
        d->outRadius_ = outRadius_;
    }
    TAHSelector::AssignTo(dest);
}

bool TRocketHelper::SetProperty(const std::string& name, const std::string& value) {
    const TPropertyName n(name);
    int32_t* field = n == "ANITIMER"    ? &aniTimer_
                     : n == "MAXDIST"   ? &maxDist_
                     : n == "MINRADIUS" ? &minRadius_
                     : n == "MAXRADIUS" ? &maxRadius_
                     : n == "OUTRADIUS" ? &outRadius_
                                        : nullptr;
    if (!field) return TAHSelector::SetProperty(n, value);
    // FaultPrefix is virtual, so this one method reports under the name of the derived marker. Bad
    // text still counts as handled and is not passed to the base.
    ReadValue(value, *field, FaultPrefix(), n);
    return true;
}

bool TRocketHelper::RangedTick(int32_t ms) {
    if (!GameObject()) return false;
    BindIfNeeded();
    MeasureEdgeMargin();
    TAHSelector::Tick(ms);
    // Must follow the common tick, which refreshes the distance and sets a state from 0 to 3. Out
    // of range, the state therefore goes up and back to 4 within one tick and the shown hooks run
    // each time. With MAXDIST 5000, distances 5 and 5000 show, 4 and 5001 hide.
    if (distance_ > maxDist_ || distance_ < 5 || edgeMargin_ >= 512) {
        SetState(4);
        return false;
    }
    return true;
}

void TRocketHelper::GrowActiveFrame() {
    if (!activeFrame_) return;
    const float o = activeFrame_->GetOpacity();
    // The full size is read from the marker's own image left and top. With w = 64 and opacity 0.5
    // the image is 32 wide and starts at 32 - 16 = 16, so it grows evenly from the middle.
    const int32_t w = ImageLeft(), h = ImageTop();
    activeFrame_->SetImageWidth(int32_t(std::trunc(float(w) * o)));
    activeFrame_->SetImageLeft(w / 2 - activeFrame_->ImageWidth() / 2);
    activeFrame_->SetImageHeight(int32_t(std::trunc(float(h) * o)));
    activeFrame_->SetImageTop(h / 2 - activeFrame_->ImageHeight() / 2);
}

void TRocketHelper::SizeHelperFrame() {
    if (!helperFrame_) return;
    // Between the two radii the frame takes half the pointer's width itself.
    const int32_t r = edgeMargin_ <= minRadius_  ? minRadius_
                      : edgeMargin_ > maxRadius_ ? maxRadius_
                                                 : edgeMargin_;
    helperFrame_->SetWidth(r);
    helperFrame_->SetImageWidth(r);
    const int32_t h =
        Width() == 0 ? r : int32_t(std::trunc(float(r) * float(Height()) / float(Width())));
    helperFrame_->SetHeight(h);
    helperFrame_->SetImageHeight(h);
    helperFrame_->SetLeft(-helperFrame_->Width() / 2);
    helperFrame_->SetTop(-helperFrame_->Height() / 2);
}

void TRocketHelper::Tick(int32_t ms) {
    if (!RangedTick(ms)) return;
    if (state_ == 2)
        GrowActiveFrame();
    else
        SizeHelperFrame();
}

void TRocketHelper::DoFrameShown() {
    if (!activeFrame_) return;
    activeFrame_->SetImageLeft(0);
    activeFrame_->SetImageHeight(0);
}

void TRocketHelper::DoActivate() {
    if (activeFrame_) activeFrame_->ExeMethod("FADEIN");
}

// --- TShipHelper ---------------------------------------------------------------------

void TShipHelper::BindParts() {
    TRocketHelper::BindParts();
    durability_ = Part(this, "Durability");
    shield_ = Part(this, "Shield");
    armor_ = Part(this, "Armor");
}

// Shows the gauges but does not hide them again; DoActivate does that when the marker is next
// selected.
void TShipHelper::ShowGauges(bool armor) {
    if (!activeFrame_ || activeFrame_->GetOpacity() <= 0.9f) return;
    ShowPart(durability_, true);
    ShowPart(shield_, true);
    if (armor) ShowPart(armor_, true);
}

bool TShipHelper::ShipTick(int32_t ms) {
    if (!RangedTick(ms)) return false;
    if (state_ == 2) {
        GrowActiveFrame();
    } else if (helperFrame_) {
        SizeHelperFrame();
        // SizeHelperFrame sets the size afresh on every tick, so the 10 does not add up. A size of
        // 45 becomes 55 with the 45-wide image 5 in from the left, and the frame is centred again
        // for the new size.
        helperFrame_->SetWidth(helperFrame_->Width() + 10);
        helperFrame_->SetHeight(helperFrame_->Height() + 10);
        helperFrame_->SetImageLeft(5);
        helperFrame_->SetImageTop(5);
        helperFrame_->SetLeft(-helperFrame_->Width() / 2);
        helperFrame_->SetTop(-helperFrame_->Height() / 2);
    }
    return true;
}

void TShipHelper::Tick(int32_t ms) {
    if (ShipTick(ms) && state_ == 2) ShowGauges(true);
}

// Replaces the rocket marker's version. The gauges stay hidden until ShowGauges finds the frame
// opaque enough.
void TShipHelper::DoActivate() {
    ShowPart(durability_, false);
    ShowPart(shield_, false);
    ShowPart(armor_, false);
}

// --- TEnemyShipHelper ----------------------------------------------------------------

namespace {
// One pointer serves all enemy markers. It is held by reference number and looked up on each use.
uint32_t movingPointerRef = 0;
} // namespace

void TEnemyShipHelper::SetMovingPointer(TMovingNode* pointer) {
    movingPointerRef = pointer ? pointer->Ref() : 0;
}
TMovingNode* TEnemyShipHelper::MovingPointer() {
    return movingPointerRef ? dynamic_cast<TMovingNode*>(ObjectRegistry::Find(movingPointerRef))
                            : nullptr;
}

void TEnemyShipHelper::BindParts() {
    // The base must bind first: the two attack signs are searched for below helperFrame_.
    TShipHelper::BindParts();
    rocketLock_ = Part(this, "_RocketLock");
    speed_ = Part(this, "e_Speed");
    attackPlayer_ = Part(helperFrame_, "AttackPlayerShip");
    attackFriend_ = Part(helperFrame_, "AttackFriendShip");
}

void TEnemyShipHelper::ShowTargetedCount(int32_t count) {
    for (int i = 0; i < 10; ++i) {
        // A counter is looked up once and then kept. A count of 3 shows _tg_1 to _tg_3; above 10
        // all ten show.
        if (!counters_[i]) counters_[i] = Part(this, "_tg_" + std::to_string(i + 1));
        ShowPart(counters_[i], count >= i + 1);
    }
}

void TEnemyShipHelper::Tick(int32_t ms) {
    if (!ShipTick(ms)) return;
    IHudGame* game = HudGame();
    TBaseGameObject* object = GameObject();
    if (!game || !object) return;
    if (state_ == 2) {
        ShowGauges(false);
        TBaseGameObject* targeted = object->Find("targeted");
        ShowTargetedCount(targeted && targeted->ChildList() ? int32_t(targeted->ChildList()->size())
                                                            : 0);
        float speed = 0;
        if (speed_ && game->PhysicsSpeed(object, speed))
            speed_->SetText(std::to_string(int32_t(std::trunc(speed))));
        ShowPart(rocketLock_, game->Ship() && game->ShipTarget() == object);
    } else {
        TEngineObject* enemy = game->CurrentEnemy(object);
        TBaseGameObject* selected = game->Selected();
        // The test of enemy keeps two nulls from counting as a match. Both signs belong to the
        // helper frame, so they are updated outside state 2.
        ShowPart(attackPlayer_, enemy && enemy == game->Ship());
        ShowPart(attackFriend_, enemy && selected && enemy == selected);
    }
    const float dx = 511.0f - float(Left()), dy = 383.0f - float(Top());
    // In sight means the active frame lies within 383 of the centre: at (800, 383) the distance is
    // 289 and it is in, at (894, 383) it is 383 and out. The code below acts on a change, not on
    // every tick.
    const bool inSight = std::sqrt(dx * dx + dy * dy) < 383.0f && state_ == 2;
    if (inSight == inSight_) return;
    inSight_ = inSight;
    TMovingNode* pointer = MovingPointer();
    if (inSight) {
        if (pointer) pointer->SetTarget(this);
    } else {
        // Another marker may have taken the pointer in the meantime, so it is released only if it
        // still aims at this one.
        if (pointer && pointer->GetTarget() == this) pointer->SetTarget(nullptr);
        if (game->Ship()) game->SetShipTarget(nullptr);
    }
}

// Leaves the armor gauge alone, matching the ShowGauges(false) call in Tick.
void TEnemyShipHelper::DoActivate() {
    ShowPart(durability_, false);
    ShowPart(shield_, false);
}
