#include "render/RE_Lamp.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>

#include "core/KeptCast.h"
#include "core/Prefetch.h"
#include "core/Routines.h"
#include "render/RE_BRUManagers.h"
#include "render/RE_DynamicPosition.h"
#include "render/RE_FXDescr.h"
#include "render/RE_ListingView.h"
#include "render/RE_Math.h"
#include "render/RE_Nozzles.h"
#include "render/RE_RenderPause.h"
#include "render/RE_TextureManager.h"

ZORV_DEFINE_CLASS(TLampClass, TBaseRenderUnit)

namespace {
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// The template is looked up once per run; a template freed since is looked up again.
TBaseRenderUnit* LampTemplate() {
    static uint32_t ref = 0;
    if (TEngineObject* o = ref ? ObjectRegistry::Find(ref) : nullptr)
        return static_cast<TBaseRenderUnit*>(o);
    TBaseRenderUnit* t = TBaseRenderUnit::FindFXTemplate("fx_simple_lamp");
    ref = t ? t->Ref() : 0;
    return t;
}

// The buckets of the frame's list of pass 1 of a layer (the lamp's call
// does its work in pass 1 alone).
constexpr unsigned PassOneBuckets(int layer) {
    unsigned buckets = 0;
    for (int b = 0; b < RenderListBuckets::kCount; ++b)
        if (RenderListBuckets::PassOf(b) == 1 && RenderListBuckets::LayerOf(b) == layer)
            buckets |= 1u << b;
    return buckets;
}
constexpr unsigned kPassOneBuckets[2] = {PassOneBuckets(0), PassOneBuckets(1)};

// The walks' functions of a lamp: its tick and its listing, its own called
// by name (the class is final).
void ListLamp(TBaseRenderUnit* unit, RenderListBuckets& out, unsigned mask) {
    static_cast<TLampClass*>(unit)->TLampClass::CollectInList(out, mask);
}
void TickLamp(TBaseRenderUnit* unit, float ms) {
    static_cast<TLampClass*>(unit)->TLampClass::TickTree(ms);
}
uint8_t LampKind() {
    static const uint8_t kind = TBaseRenderUnit::AddListingKind({nullptr, &ListLamp, &TickLamp});
    return kind;
}
} // namespace

TLampClass::TLampClass() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // The tick's line, from the phase, holds the fields a tick reads and
    // the base intensity, which the nozzles' scaling reads with them.
    static_assert(offsetof(TLampClass, Phase) % 64 == 0 &&
                  offsetof(TLampClass, scaledColor_) + sizeof(uint32_t) <=
                      offsetof(TLampClass, Phase) + 64 &&
                  offsetof(TLampClass, BaseIntensity) / 64 == offsetof(TLampClass, Phase) / 64);
#pragma GCC diagnostic pop
    TickLine = static_cast<uint16_t>(
        reinterpret_cast<const char*>(&Phase) -
        reinterpret_cast<const char*>(static_cast<const TBaseRenderUnit*>(this)));
    scaled_ = ScaleColor(Color, Intensity);
    scaledColor_ = Color;
    std::memcpy(&scaledBits_, &Intensity, sizeof scaledBits_);
    ListingKind = LampKind();
    // The glow, which transforms nothing, reads the lamp's world matrix in
    // the lamp's call alone (ListGlow).
    AllowWorldDeferralWithStillChildren();
}

void TLampClass::Init(TBaseRenderUnit* parent) {
    TBaseRenderUnit::Init(parent);
    Name = "Lamp";
    Set(bru::LAMP | bru::PASS1 | bru::VISIBLE);
    Phase = 0;
    Frequency = 1;
    Intensity = 1;
    Color = 0x00FFFFFF;
    BaseSize = 10;
    BaseIntensity = 1;
    FlickerAmplitude = 0.5f;
    LightRange = 0;
    Glow = nullptr;
    if (BRUTickManClass* tm = BRUTickMan()) tm->Register(this, TickSlot);
}

void TLampClass::Free() {
    Follow = nullptr;
    TBaseRenderUnit::Free();
}

void TLampClass::CreateGlow() {
    TBaseRenderUnit* t = LampTemplate();
    if (!t) return;
    const FXDescrStruct cleared;
    Glow = SpawnEffect(t, &cleared);
    if (!Glow) return;
    if (ILampGlow* g = GetGlow()) g->SetLifetime(1e10f);
    Glow->Set(0x00000200);
}

ILampGlow* TLampClass::GetGlowAnew() const {
    if (!Glow) return nullptr;
    glowFrom_ = Glow;
    glowRef_ = Glow->Ref();
    glowTo_ = KeptCast<ILampGlow>(static_cast<TEngineObject*>(Glow));
    glowColourAt_ = 0;
    if (uint32_t* field = glowTo_ ? glowTo_->CurrentColorField() : nullptr) {
        const ptrdiff_t at =
            reinterpret_cast<const char*>(field) - reinterpret_cast<const char*>(glowFrom_);
        if (at >= INT32_MIN && at <= INT32_MAX) glowColourAt_ = static_cast<int32_t>(at);
    }
    return glowTo_;
}

void TLampClass::SetMode(uint64_t bit) {
    Reset(lamp::SINE | lamp::BLINK | lamp::FLICKER);
    Set(bit);
}

void TLampClass::SetFlicker(float amplitude) {
    SetMode(lamp::FLICKER);
    FlickerAmplitude = amplitude;
}

[[gnu::always_inline]] inline void TLampClass::StoreIntensity(float x) {
    Intensity = x;
    ILampGlow* g = GetGlow();
    if (!g) return;
    uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    if (scaledColor_ != Color || scaledBits_ != bits) {
        scaled_ = ScaleColor(Color, x);
        scaledColor_ = Color;
        scaledBits_ = bits;
    }
    if (uint32_t* colour = GlowColour())
        *colour = scaled_;
    else
        g->SetCurrentColor(scaled_);
}

void TLampClass::SetIntensity(float x) {
    StoreIntensity(x);
}

void TLampClass::NoteIntensityLines(NozzleLines& out) const {
    // The base intensity lies on the phase's line.
    out.Add(&Phase);
    if (!Glow) return;
    out.AddBytes(static_cast<const TEngineObject*>(Glow), sizeof(TEngineObject));
    if (const uint32_t* colour = GlowColour()) out.Add(colour);
}

void TLampClass::SetBaseIntensity(float x) {
    BaseIntensity = x;
    SetIntensity(x);
}

void TLampClass::SetSize(float x) {
    if (ILampGlow* g = GetGlow()) g->SetSize(x);
}

void TLampClass::SetBaseSize(float x) {
    BaseSize = x;
    SetSize(x);
}

void TLampClass::SetTexture(const std::string& name) {
    IBrelTexture* t = nullptr;
    TextureManager()->LoadTexture(name, 1, D3DFMT_UNKNOWN, true, t);
    SetTextureRef(t);
}

void TLampClass::SetTextureRef(IBrelTexture* texture) {
    if (ILampGlow* g = GetGlow()) g->SetTextureRef(texture);
}

void TLampClass::FollowUnit(TBaseRenderUnit* unit) {
    Follow = DynamicPositionClass::Create(this, unit, "");
    KeepWorldPlaced();
}

void TLampClass::SetPosition(const D3DXVECTOR3& p) {
    EndWorldDeferral();
    TBaseRenderUnit::SetPosition(p);
}

void TLampClass::SetLocalMatrix(const D3DXMATRIX& m) {
    EndWorldDeferral();
    TBaseRenderUnit::SetLocalMatrix(m);
}

void TLampClass::SetWorldPosition(const D3DXVECTOR3& p) {
    EndWorldDeferral();
    TBaseRenderUnit::SetWorldPosition(p);
}

[[gnu::always_inline]] inline void TLampClass::TickOnce(float ms) {
    if (RenderPaused()) return;
    // The glow's number and colour, at the addresses on the lamp's line as
    // the last intensity left them, together (only asked for: the glow may
    // have gone since).
    if (Glow) PrefetchLine(Glow);
    if (const uint32_t* colour = GlowColour()) PrefetchLine(colour);
    // The base tick does nothing without a life time and a rotator.
    if (!BaseTickIsIdle()) TBaseRenderUnit::Tick(ms);
    Phase += ms * Frequency * kTwoPi * 0.001f;
    if (Phase >= kTwoPi && Is(lamp::FLICKER)) {
        static std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const float a = FlickerAmplitude;
        ScaleSize(1 + unit(MathRandom()) * 2 * a - a);
    }
    if (Phase > kTwoPi)
        Phase -= kTwoPi;
    else if (Phase < 0)
        Phase += kTwoPi;
    if (Is(lamp::SINE))
        StoreIntensity((std::cos(Phase) + 1) * 0.5f);
    else if (Is(lamp::BLINK))
        StoreIntensity(Phase <= std::numbers::pi_v<float> ? 0.0f : 1.0f);
    else if (Is(lamp::STATIC))
        StoreIntensity(Intensity);
}

void TLampClass::Tick(float ms) {
    TickOnce(ms);
}

void TLampClass::TickTree(float ms) {
    TickOnce(ms);
    TickChildren(ms);
}

bool TLampClass::InView() {
    const D3DXVECTOR3 p = WorldPlace();
    // The camera's frustum, its planes side by side (kept through a listing walk).
    const ListingView& view = ListingViewOf(ViewportIndex);
    return view.inCamera && view.lanes.Contains(p.x, p.y, p.z);
}

[[gnu::always_inline]] inline void TLampClass::ListGlow(int layer, int pass) {
    if (Follow) {
        D3DXVECTOR3 p;
        Follow->GetPosition(p);
        SetWorldPosition(p);
    }
    // The glow is placed under the lamp's world matrix.
    WriteDeferredWorld();
    Glow->RenderInList(layer, pass);
}

[[gnu::always_inline]] inline bool TLampClass::GlowListed(int layer, int pass) {
    return pass == 1 && Layer == layer && !Is(bru::KILLED) && Glow && Intensity > 0.001f;
}

void TLampClass::RenderInList(int layer, int pass) {
    if (GlowListed(layer, pass) && InView()) ListGlow(layer, pass);
}

void TLampClass::ListPlaced(int layer, int pass) {
    // The listing found the lamp in view: the call would find it there.
    if (GlowListed(layer, pass)) ListGlow(layer, pass);
}

void TLampClass::CollectInList(RenderListBuckets& out, unsigned mask) {
    if (Is(bru::KILLED) || !Glow || Intensity <= 0.001f) return;
    // The listing's calls before the lamp's own change neither its place (a
    // lamp moves only itself to the unit it follows, in its call) nor the
    // camera: a lamp out of view needs no call, as its call would return
    // there, and one in view gets a call that takes the answer as given.
    // Only the layers 0 and 1 have buckets, each one of pass 1.
    const unsigned calls = Layer == 0 || Layer == 1 ? kPassOneBuckets[Layer] & mask : 0;
    if (calls && InView()) out.AddCalls(calls, this, 0, RenderListBuckets::kPlaced);
}

TBaseRenderUnit* TLampClass::CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) {
    TBaseRenderUnit* copy = TBaseRenderUnit::CreateCopy(cls, parent);
    if (auto* l = dynamic_cast<TLampClass*>(copy)) {
        l->Color = Color;
        l->BaseSize = BaseSize;
        l->BaseIntensity = BaseIntensity;
        l->FlickerAmplitude = FlickerAmplitude;
        l->LightRange = LightRange;
        // The base copy copied the glow with the other children: the copy
        // draws through that one, not through none.
        if (Glow) {
            const std::string name = "_copy_of_" + Glow->Name + "_";
            for (int i = 0, n = l->ChildCount(); i < n && !l->Glow; ++i)
                if (TBaseRenderUnit* c = l->ChildAt(i); c && c->Name.rfind(name, 0) == 0)
                    l->Glow = c;
        }
    }
    return copy;
}
