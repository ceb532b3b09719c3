/*
 * Shows a glow through a child lamp: each draw moves the glow to its follow position, passes its
 * matrix to the lamp and updates the lamp's intensity. The look comes from the script entry and is
 * carried to copies, while the colour source and the followed unit are connected per effect in
 * SetFromDescStruct. The lamp, colour source and follow position can disappear before the glow
 * does, so Message clears whichever pointer matches the sender.
 */
#include "effects/FX_Glow.h"

#include "core/LuaMachine.h"
#include "core/Routines.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Lamp.h"

ZORV_DEFINE_CLASS(FXGlowClass, FXBaseClass)

void FXGlowClass::Init(TBaseRenderUnit* parent) {
    FXBaseClass::Init(parent);
    Set(bru::EFFECT | bru::PASS1);
    ColorSource = nullptr;
    colorSourceObj_ = nullptr;
    FollowPosition = nullptr;
}

// CreateFromLua and CreateCopy both set the lamp through here, so either way it comes with the
// subscription.
void FXGlowClass::SetLamp(TLampClass* lamp) {
    Lamp = lamp;
    // The glow hears when its lamp goes, so it never reaches a freed one.
    if (Lamp) Subscribe(Lamp);
}

// Message clears Lamp only once the lamp no longer exists, so a lamp already marked killed can
// still be held and is filtered out here.
TLampClass* FXGlowClass::LiveLamp() const {
    return Lamp && !Lamp->Is(bru::KILLED) ? Lamp : nullptr;
}

TBaseRenderUnit* FXGlowClass::CreateFromLua(const std::string& id) {
    FXBaseClass::CreateFromLua(id);
    SetLamp(AddLamp("glowlamp", {0, 0, 0}, 10));
    const std::string size = script_GetVar(FxField(id, "size"));
    const float s = static_cast<float>(
        brels2f(size, "FXGlowClass.CreateFromLua: size: " + size + " for " + Name));
    // The script gives the digits alone: "ff8040" is parsed as "$ff8040".
    const std::string color = script_GetVar(FxField(id, "color"));
    Color = static_cast<uint32_t>(
        brels2i("$" + color, "FXGlowClass.CreateFromLua: color: " + color + " for " + Name));
    const std::string texture = script_GetVar(FxField(id, "texture"));
    if (Lamp) {
        Lamp->SetSize(s);
        Lamp->SetColor(Color);
        Lamp->SetStatic();
        Lamp->SetTexture(texture);
    }
    SetTexture(texture);
    return this;
}

void FXGlowClass::SetFromDescStruct(const FXDescrStruct& d) {
    if (PoorFX() == "1") return;
    void* p = nullptr;
    if (d.GlowColorSource && d.GlowColorSource->QueryInterface(IID_IColorInterface, &p) == S_OK &&
        p) {
        ColorSource = static_cast<IColorInterface*>(p);
        // The engine object is kept beside the interface because Message compares objects, and
        // IColorInterface offers no way back to its object.
        colorSourceObj_ = d.GlowColorSource->GetObject();
        Subscribe(colorSourceObj_);
    }
    FollowPosition =
        DynamicPositionClass::Create(this, dynamic_cast<TBaseRenderUnit*>(d.GlowTargetBRU), "");
}

void FXGlowClass::ApplyRenderStates() {
    if (FollowPosition) {
        D3DXVECTOR3 p;
        FollowPosition->GetPosition(p);
        // The position is set before the lamp takes LocalMatrix, so the lamp gets this draw's
        // place and not the last one's.
        SetPosition(p);
    }
    TLampClass* lamp = LiveLamp();
    if (!lamp) return;
    lamp->SmartTransform(&LocalMatrix);
    // Without a colour source the lamp keeps the intensity it has.
    if (ColorSource) lamp->SetIntensity(ColorSource->GetIntensity());
}

void FXGlowClass::RenderSelf() {
    if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &WorldMatrix);
    // Nothing else reaches the glow's render states, so the lamp follows from here.
    ApplyRenderStates();
}

TBaseRenderUnit* FXGlowClass::CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) {
    TBaseRenderUnit* copy = FXBaseClass::CreateCopy(cls, parent);
    if (auto* g = dynamic_cast<FXGlowClass*>(copy)) {
        g->Color = Color;
        TBaseRenderUnit* lamp = nullptr;
        // The lamp is looked up among the copy's own children, since the template's pointer would
        // tie the copy to the template's lamp. The search by class is what makes the static cast
        // valid.
        if (g->FindChildByClass(TLampClass::StaticClass(), lamp))
            g->SetLamp(static_cast<TLampClass*>(lamp));
    }
    return copy;
}

void FXGlowClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    TEngineObject* gone = sender ? sender->GetObject() : nullptr;
    // A lost target ends the glow, whichever sender reports it; the pointers are still cleared
    // below.
    if (msg == EM_DYNAMIC_TARGET_LOST) Kill();
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS || msg == EM_DYNAMIC_TARGET_LOST) {
        if (gone && gone == colorSourceObj_) {
            ColorSource = nullptr;
            colorSourceObj_ = nullptr;
        }
        if (FollowPosition && gone == FollowPosition->GetObject()) FollowPosition = nullptr;
        if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && Lamp && gone == Lamp) Lamp = nullptr;
    }
    // The base class hears the message last, when the matching pointers are already null.
    FXBaseClass::Message(sender, msg, param);
}

void FXGlowClass::Free() {
    // The links are cleared before the base class tears down, so a message arriving meanwhile
    // matches neither the lamp nor the colour source.
    ColorSource = nullptr;
    colorSourceObj_ = nullptr;
    Lamp = nullptr;
    FXBaseClass::Free();
}

void RegisterGlowFX() {
    RegisterFXType("glow", {&FXGlowClass::StaticClass(), false, false, nullptr});
}
