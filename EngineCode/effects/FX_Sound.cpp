/*
 * Gives effects a voice in space: a template reads its settings from the script entry and adds the
 * sample to the sound engine, and copies share the resulting sound id. A copy must go through
 * CreateCopy before SetFromDescStruct, which starts the sound with the copied settings and
 * subscribes to what it depends on. From then on SmartTransform moves the playing sound, and
 * Message reacts when the followed object or the sound itself goes. Loop decides which of Kill and
 * RemoveOneShot really removes the unit.
 */
#include "effects/FX_Sound.h"

#include <charconv>
#include <cmath>

#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "core/Routines.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_FrameCounter.h"
#include "render/RE_Math.h"
#include "sound/SE_SoundEngine.h"

ZORV_DEFINE_CLASS(FXSoundClass, FXBaseClass)

namespace {

bool SoundOn() {
    return SoundEngine() && SoundEngine()->IsEnabled();
}

// A random number from 0 up to 1, from the program's one generator.
float Random01() {
    // Of a 32-bit draw 24 bits are left, which a float holds exactly, so the result stays below 1.
    return float(MathRandom()() >> 8) * (1.0f / 16777216.0f);
}

// The number the text gives as an integer, or the default when it is empty.
int32_t IntOr(const std::string& text, int32_t def, const std::string& context) {
    return text.empty() ? def : brels2i(text, context);
}

// Decimal text as an integer; -1 when it is no integer.
int64_t IntOrMinusOne(const std::string& text) {
    int64_t v = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, v);
    // Trailing text counts as no integer: "1" gives 1, "1x" and "1.0" give -1.
    return ec == std::errc() && p == end && !text.empty() ? v : -1;
}

bool IsShield(const TBaseRenderUnit* unit) {
    // The walk up the parent classes makes a class derived from the shield count as one too; a nil
    // unit is none.
    for (const TClassInfo* c = unit ? &unit->ClassType() : nullptr; c; c = c->parent)
        if (std::string(c->name) == "FXShieldClass") return true;
    return false;
}

} // namespace

D3DXVECTOR3 CompressSoundVelocity(const D3DXVECTOR3& v) {
    const float s = VecLength(v);
    // At rest there is no direction to keep, and v / s would divide by zero.
    if (s == 0) return {0, 0, 0};
    // For s = 300, atan(1) is about 0.785 and the length comes to about 400.
    const float length = std::atan(s / 300.0f) * 800.0f / 3.14f * 2.0f * 1.0f;
    return v / s * length;
}

void FXSoundClass::Init(TBaseRenderUnit* parent) {
    FXBaseClass::Init(parent);
    SetPriority(1.01f + Random01() * 0.99f);
    Set(bru::EFFECT | bru::High(0x40));
    Target = nullptr;
    SoundName.clear();
    PositionSource = nullptr;
    Playing = nullptr;
}

TBaseRenderUnit* FXSoundClass::CreateFromLua(const std::string& id) {
    FXBaseClass::CreateFromLua(id);
    SoundName = script_GetVar(FxField(id, "name"));
    const std::string loop = script_GetVar(FxField(id, "loop"));
    // Looping needs the value 1; an empty or unreadable entry gives -1 and so a one-shot.
    Loop = IntOrMinusOne(loop) == 1;
    if (ISoundEngine* engine = SoundEngine())
        SoundID = engine->Add(7, DataPath() + SoundName, Loop, "", 0, 0);
    SoundPriority = IntOr(script_GetVar(FxField(id, "priority")), 1, "FXSoundClass.CreateFromLua");
    MinRange = IntOr(script_GetVar(FxField(id, "minrange")), 100, "FXSoundClass.CreateFromLua");
    MaxRange = IntOr(script_GetVar(FxField(id, "maxrange")), 1000, "FXSoundClass.CreateFromLua");
    return this;
}

TBaseRenderUnit* FXSoundClass::CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) {
    // Callers get nil while sound is off and must allow for it.
    if (!SoundOn()) return nullptr;
    TBaseRenderUnit* copy = FXBaseClass::CreateCopy(cls, parent);
    if (auto* s = dynamic_cast<FXSoundClass*>(copy)) {
        s->SoundName = SoundName;
        s->Loop = Loop;
        s->SoundID = SoundID;
        s->MinRange = MinRange;
        s->MaxRange = MaxRange;
        s->SoundPriority = SoundPriority;
    }
    return copy;
}

void FXSoundClass::SetFromDescStruct(const FXDescrStruct& d) {
    // A carrier takes precedence over a target unit. Either is subscribed to, so that Message
    // hears of its end and drops the pointer.
    if (d.SoundCarrier) {
        PositionSource = d.SoundCarrier;
        Subscribe(PositionSource->GetObject());
    } else {
        Target = d.SoundTargetBRU;
        if (Target) Subscribe(Target);
    }
    // Cleared first: without an engine nothing below sets it.
    Playing = nullptr;
    if (ISoundEngine* engine = SoundEngine())
        Playing = engine->Play3DSound(7, SoundID, this, SoundPriority, MaxRange, MinRange);
    if (Playing) Subscribe(Playing->EngineObject());
    Name = (PParent ? PParent->Name : std::string()) + "." + Name + "_" + ObjToHex(this);
    // Comes last, since it may kill this unit; a looped one stays even without a playing sound.
    if (!Playing) RemoveOneShot();
}

void FXSoundClass::UpdateSound() {
    if (!SoundOn()) return;
    D3DXVECTOR3 position{0, 0, 0}, velocity{0, 0, 0};
    if (PositionSource) {
        PositionSource->GetPosition(position);
        PositionSource->GetVelocity(velocity);
    } else if (Target) {
        // The sound plays at its target: the sound unit itself stands under
        // the root wherever it was spawned. A moving target (not a shield's)
        // lends its velocity, pressed, for the Doppler shift.
        auto* unit = dynamic_cast<TBaseRenderUnit*>(Target);
        if (!unit) return;
        unit->GetPosition(position);
        IBasePhysicsUnit* bpu = nullptr;
        if (!IsShield(PParent) && unit->GetBPU(bpu) && bpu) {
            D3DXVECTOR3 v{0, 0, 0};
            bpu->GetVelocity(&v, nullptr, nullptr);
            velocity = CompressSoundVelocity(v);
        }
    } else {
        // With nothing to follow, the sound keeps its last place.
        return;
    }
    if (!Is(bru::KILLED) && Playing) Playing->SetPositionAndVelocity(position, velocity);
}

void FXSoundClass::SmartTransform(const D3DXMATRIX* parentMatrix) {
    UpdateSound();
    FXBaseClass::SmartTransform(parentMatrix);
}

void FXSoundClass::RenderSelf() {
    if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &WorldMatrix);
    ApplyRenderStates();
}

void FXSoundClass::Tick(float) {
    IPerfomanceCounter* pc = DebugOps().GetSoundsPC();
    int64_t stamp = 0;
    pc->Start(stamp);
    pc->Stop(stamp);
}

void FXSoundClass::Kill() {
    if (Loop) FXBaseClass::Kill();
}

// Calls the base Kill directly, as this class's own would ignore a one-shot.
void FXSoundClass::RemoveOneShot() {
    if (!Loop) FXBaseClass::Kill();
}

void FXSoundClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    TEngineObject* gone = sender ? sender->GetObject() : nullptr;
    auto isSource = [&] { return PositionSource && gone && PositionSource->GetObject() == gone; };
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS) {
        // For a one-shot this call does nothing: it plays on where it is while the pointers below
        // are cleared.
        Kill();
        if (Target && gone == Target) Target = nullptr;
        if (isSource()) PositionSource = nullptr;
        if (Playing && gone && Playing->EngineObject()->GetObject() == gone) {
            Playing = nullptr;
            RemoveOneShot();
        }
    } else if (msg == 2) {
        Kill();
    } else if (msg == EM_DYNAMIC_TARGET_LOST) {
        if (isSource()) PositionSource = nullptr;
        Kill();
    }
    FXBaseClass::Message(sender, msg, param);
}

bool FXSoundClass::DiscardBRU() {
    PositionSource = nullptr;
    Playing = nullptr;
    return FXBaseClass::DiscardBRU();
}

void RegisterSoundFX() {
    RegisterFXType("sound", {&FXSoundClass::StaticClass(), false, false, nullptr});
    RegisterFXSpawnClass(FXSoundClass::StaticClass(), FXSpawnKind::Sound);
}
