// In-space markers: a node bound to a game object (OBJPOINTER) that follows
// the object's projection on the 1024 x 768 interface plane, showing a frame
// around it on screen and an edge pointer turned toward it off screen, and
// an active look while the object is the player's selection. States: 0 the
// frame, 1 the pointer, 2 the active frame, 3 the active pointer, 4 nothing.
// The subclasses are the waypoint, rocket, mine, enemy-ship and ship markers.
#pragma once
#include <cstdint>
#include <string>

#include "interface/IE_LabelNode.h"

class TBaseGameObject;

class TAHSelector : public TMegaButton {
    ZORV_ENGINE_CLASS(TAHSelector)
public:
    TAHSelector() = default;
    void AssignTo(TSimpleNode* dest) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    // The common marker tick: placement, state and the inherited tick.
    void Tick(int32_t ms) override;

    virtual void DoActivate() {}
    virtual void DoDeactivate() {}
    virtual void DoFrameShown() {}
    virtual void DoPointerShown() {}
    // The four parts by name below the marker (a missing one is reported).
    virtual void BindParts();

    void SetState(uint8_t s);
    void SetActive(bool b);
    void SetMarked(bool b);

    uint8_t State() const { return state_; }
    bool Active() const { return active_; }
    bool Marked() const { return marked_; }
    int32_t FlashTimer() const { return flashTimer_; }
    int32_t Distance() const { return distance_; }
    int32_t EdgeMargin() const { return edgeMargin_; }
    TMegaButton* HelperFrame() const { return helperFrame_; }
    TMegaButton* ActiveFrame() const { return activeFrame_; }
    TMegaButton* HelperPointer() const { return helperPointer_; }
    TMegaButton* ActivePointer() const { return activePointer_; }
    // The bound game object, or nil.
    TBaseGameObject* GameObject() const;

protected:
    bool PartsBound() const {
        return helperFrame_ && activeFrame_ && helperPointer_ && activePointer_;
    }
    void BindIfNeeded() {
        if (!PartsBound()) BindParts();
    }
    // Half the width of the pointer of the state.
    void MeasureEdgeMargin();
    // A named node below `under`, reported when missing.
    TMegaButton* Part(TSimpleNode* under, const std::string& name);

    bool marked_ = false;
    int32_t flashTimer_ = 0;
    TMegaButton* helperFrame_ = nullptr;
    TMegaButton* activeFrame_ = nullptr;
    TMegaButton* helperPointer_ = nullptr;
    TMegaButton* activePointer_ = nullptr;
    uint8_t state_ = 4;
    bool active_ = false;
    int32_t distance_ = 0;
    int32_t edgeMargin_ = 0;
};

class TAHWaypoint : public TAHSelector {
    ZORV_ENGINE_CLASS(TAHWaypoint)
public:
    TAHWaypoint() = default;
    void AssignTo(TSimpleNode* dest) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    // Fades the frames between MINDIST and FADEDIST; inside MINDIST the parts
    // are hidden before the common tick shows them again.
    void Tick(int32_t ms) override;
    int32_t FadeDist() const { return fadeDist_; }
    int32_t MinDist() const { return minDist_; }

private:
    int32_t fadeDist_ = 0, minDist_ = 0;
};

// The rocket, mine and ship markers: hidden past MAXDIST or closer than 5;
// the active frame grows from its centre as it fades in; the frame's size
// follows the pointer between MINRADIUS and MAXRADIUS.
class TRocketHelper : public TAHSelector {
    ZORV_ENGINE_CLASS(TRocketHelper)
public:
    TRocketHelper() = default;
    void AssignTo(TSimpleNode* dest) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    void Tick(int32_t ms) override;
    void DoFrameShown() override;
    void DoActivate() override;
    int32_t MaxDist() const { return maxDist_; }

protected:
    virtual const char* FaultPrefix() const {
        return "RocketHelper.SetProperty fault: property - ";
    }
    // The bind, the edge margin, the common tick and the range checks; false
    // when the marker is hidden.
    bool RangedTick(int32_t ms);
    // The active frame grows with its opacity.
    void GrowActiveFrame();
    // The helper frame sized by the edge margin and centred on the marker.
    void SizeHelperFrame();

    int32_t aniTimer_ = 0, maxDist_ = 0, minRadius_ = 0, maxRadius_ = 0, outRadius_ = 0;
};

class TMineHelper : public TRocketHelper {
    ZORV_ENGINE_CLASS(TMineHelper)
public:
    TMineHelper() = default;

protected:
    const char* FaultPrefix() const override { return "MineHelper.SetProperty fault: property - "; }
};

// The friendly and neutral ship markers: the rocket marker's ranges and
// sizes; the active frame shows the gauges once almost opaque.
class TShipHelper : public TRocketHelper {
    ZORV_ENGINE_CLASS(TShipHelper)
public:
    TShipHelper() = default;
    void BindParts() override;
    void Tick(int32_t ms) override;
    void DoActivate() override;

protected:
    const char* FaultPrefix() const override { return "ShipHelper.SetProperty fault: property - "; }
    // Grows the active frame (showing the gauges past 0.9 opacity) in state 2,
    // else sizes the helper frame 10 larger with its image 5 in; false when
    // the marker is hidden.
    bool ShipTick(int32_t ms);
    void ShowGauges(bool armor);

    TMegaButton* durability_ = nullptr;
    TMegaButton* shield_ = nullptr;
    TMegaButton* armor_ = nullptr;
};

class TMovingNode;

// The enemy ship marker also shows how many ships target the object, its
// speed, the rocket lock and whom its AI attacks; in sight it hands itself
// to the moving pointer.
class TEnemyShipHelper : public TShipHelper {
    ZORV_ENGINE_CLASS(TEnemyShipHelper)
public:
    TEnemyShipHelper() = default;
    void BindParts() override;
    void Tick(int32_t ms) override;
    void DoActivate() override;
    // Counter i (1 ... 10) shows while count >= i.
    void ShowTargetedCount(int32_t count);
    bool InSight() const { return inSight_; }

    // The rocket-lock pointer the markers hand themselves to, or nil.
    static void SetMovingPointer(TMovingNode* pointer);
    static TMovingNode* MovingPointer();

protected:
    const char* FaultPrefix() const override {
        return "EnemyShipHelper.SetProperty fault: property - ";
    }

private:
    TMegaButton* rocketLock_ = nullptr;
    TMegaButton* speed_ = nullptr;
    TMegaButton* attackPlayer_ = nullptr;
    TMegaButton* attackFriend_ = nullptr;
    TMegaButton* counters_[10] = {};
    bool inSight_ = false;
};

// Registers the marker classes by name.
void RegisterMarkerClasses();
