// The node levels between the hot-key node and the drawing nodes. None of
// them draws; they hold what the drawing levels read.
//
// TRectNode: a rectangle in interface units (a virtual screen of 1024 x 768)
// relative to the parent's, the anchoring rules for other screens and the hit
// test of every mouse walk (against the unanchored rectangle).
// TOpacityNode: own and inherited opacity and timed fades in and out.
// TFlashNode: flashing between looks, or between shown and hidden.
// TObjectNode: a bound engine object; when it goes, the node is released.
// TTransformNode: a rotation angle, a rotation speed and a scale value.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "interface/IE_ScriptNode.h"

struct TIRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const TIRect&) const = default;
};

// Anchoring rules of one axis.
enum : uint8_t { asLeftTop = 0, asRightBottom = 1, asCenter = 2, asNone = 3 };

class TRectNode : public THotKeyNode {
    ZORV_ENGINE_CLASS(TRectNode)
public:
    TRectNode() { SetKind(nkRect, true); }
    ~TRectNode() override { SetKind(nkRect, false); }
    // The node as a TRectNode, null when it is none (or null).
    static TRectNode* From(TSimpleNode* node) {
        return node && node->IsKind(nkRect) ? static_cast<TRectNode*>(node) : nullptr;
    }

    void AssignTo(TSimpleNode* dest) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    bool GetProperty(const std::string& name, std::string& value) override;
    void WriteProperties(std::string& file, const std::string& indent) override;
    // The interface cursor lies in the absolute rectangle (not anchored).
    bool HitTest() override;
    const std::type_info& QuietTickClass() const override { return typeid(TRectNode); }

    // Here only passes the call on to the rectangle children when `recurse`;
    // the drawing levels also mark their geometry dirty.
    virtual void Invalidate(bool recurse);

    // On change: store and Invalidate(true).
    void SetLeft(int32_t v);
    void SetTop(int32_t v);
    void SetWidth(int32_t v);
    void SetHeight(int32_t v);
    int32_t Left() const { return left_; }
    int32_t Top() const { return top_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    uint8_t HScale() const { return hscale_; }
    uint8_t VScale() const { return vscale_; }

    TIRect GetRect() const;
    // The own rectangle moved by the parents' absolute corners, none anchored.
    TIRect GetAbsoluteRect() const;
    // The anchoring rules for the interface scale of the moment: the
    // horizontal rules scale by screen height / 768, the vertical ones by
    // width / 1024, in single precision, rounded half to even.
    TIRect Anchor(const TIRect& r) const;
    // Where the node is drawn, in interface units.
    TIRect GetScreenRect() const;
    void CenterOn(int32_t x, int32_t y);

private:
    bool SetSide(int32_t& side, int32_t v);

    int32_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    uint8_t vscale_ = asNone;
    uint8_t hscale_ = asNone;
};

class TOpacityNode : public TRectNode {
    ZORV_ENGINE_CLASS(TOpacityNode)
public:
    enum : uint8_t { otSelf = 0, otParent = 1 };

    TOpacityNode() { SetKind(nkOpacity, true); }
    ~TOpacityNode() override { SetKind(nkOpacity, false); }
    // The node as a TOpacityNode, null when it is none (or null).
    static TOpacityNode* From(TSimpleNode* node) {
        return node && node->IsKind(nkOpacity) ? static_cast<TOpacityNode*>(node) : nullptr;
    }

    void AssignTo(TSimpleNode* dest) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    bool GetProperty(const std::string& name, std::string& value) override;
    // Also sets the own opacity to 1 or 0 and ends a running fade, whose
    // completion script then runs.
    void SetVisible(bool visible) override;
    // The script node's tick, then the fade; the fade is the level's tick work.
    void Tick(int32_t ms) override;
    const std::type_info& QuietTickClass() const override { return typeid(TOpacityNode); }
    // FADEIN and FADEOUT.
    void ExeMethod(const std::string& method) override;

    virtual void OnFadeInComplete();
    virtual void OnFadeOutComplete();

    // On change: store, Invalidate(true), and follow the parent at exactly 1.0.
    void SetOpacity(float x);
    void SetOpacityType(uint8_t type) { opacityType_ = type; }
    // The parent's effective opacity under PARENT, else the own.
    float GetOpacity() const;
    float OwnOpacity() const { return opacity_; }
    uint8_t OpacityType() const { return opacityType_; }
    bool Fading() const { return fading_; }
    void FadeIn();
    void FadeOut();

private:
    void StartFade(bool in);
    void SetFading(bool on) {
        fading_ = on;
        SetTickWork(twFade, on);
    }
    float FadeOpacity() const;

    float opacity_ = 1.0f;
    uint8_t opacityType_ = otParent;
    uint8_t fading_ = 0;
    int32_t alphaPause_ = 0;
    int32_t remaining_ = 0;
    int32_t alphaTime_ = 0;
    uint8_t directionIn_ = 0;
    std::string onFadeInComplete_, onFadeOutComplete_;
};

class TFlashNode : public TOpacityNode {
    ZORV_ENGINE_CLASS(TFlashNode)
public:
    TFlashNode() = default;

    void AssignTo(TSimpleNode* dest) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    bool GetProperty(const std::string& name, std::string& value) override;
    // The opacity tick, then the flash; flashing is the level's tick work.
    void Tick(int32_t ms) override;
    const std::type_info& QuietTickClass() const override { return typeid(TFlashNode); }

    virtual void ToggleOnLook();
    virtual void ToggleOffLook();
    // Also tells the normal-look notification.
    virtual void NormalLook();

    // With FLASHVISIBLE flashing starts hidden and stopping shows the node;
    // without, the looks change.
    void SetFlash(bool on);
    // Flashes for FLASHTIME milliseconds (no limit while 0).
    void StartFlash();
    bool Flash() const { return flash_; }
    void SetNormalLookNotification(std::function<void(TFlashNode*)> notify) {
        normalLook_ = std::move(notify);
    }

private:
    uint8_t flash_ = 0;
    int32_t frequency_ = 0;
    uint8_t phase_ = 0;
    float elapsed_ = 0;
    int32_t flashTime_ = 0;
    int32_t flashRemaining_ = 0;
    uint8_t flashVisible_ = 0;
    std::function<void(TFlashNode*)> normalLook_;
};

class TObjectNode : public TFlashNode {
    ZORV_ENGINE_CLASS(TObjectNode)
public:
    TObjectNode() = default;

    void AssignTo(TSimpleNode* dest) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    bool GetProperty(const std::string& name, std::string& value) override;
    // Messages 1 and 3 of the bound object release the node, prefix its name
    // with "deleted_" and disable it.
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    const std::type_info& QuietTickClass() const override { return typeid(TObjectNode); }

    // Ends the mutual subscription with the old object, begins one with the new.
    void SetObject(IEngineObject* object);
    // The game object of that name in the list "obj"; empty unbinds.
    void SetObjectByName(const std::string& name);
    IEngineObject* Object() const { return object_; }

private:
    IEngineObject* object_ = nullptr;
};

class TTransformNode : public TObjectNode {
    ZORV_ENGINE_CLASS(TTransformNode)
public:
    TTransformNode() = default;

    void AssignTo(TSimpleNode* dest) override;
    bool SetProperty(const std::string& name, const std::string& value) override;
    bool GetProperty(const std::string& name, std::string& value) override;
    // The object node's tick, then ROTATION turns ANGLE while ticked; a
    // rotation is the level's tick work.
    void Tick(int32_t ms) override;
    const std::type_info& QuietTickClass() const override { return typeid(TTransformNode); }

    // Store and Invalidate(true).
    void SetAngle(float radians);
    void SetScale(float scale);
    float Angle() const { return angle_; }
    float Rotation() const { return rotation_; }
    float Scale() const { return scale_; }

private:
    void SetRotation(float r) {
        rotation_ = r;
        SetTickWork(twTurn, r != 0);
    }

    // The drawing levels turn by ANGLE - pi, so the default draws upright.
    float angle_ = 3.14159274f;
    float rotation_ = 0;
    float scale_ = 0;
};
