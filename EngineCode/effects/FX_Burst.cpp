#include "effects/FX_Burst.h"

#include <algorithm>

#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "core/Routines.h"
#include "effects/FX_Config.h"
#include "effects/FX_Particle.h"
#include "render/RE_Engine.h"
#include "render/RE_FrameCounter.h"
#include "render/RE_Helpers.h"
#include "render/RE_Math.h"

ZORV_DEFINE_CLASS(FXBurstClass, FXBaseClass)

namespace {

// The helpers made for a burst's anchor: "!attached" under the root for a
// burst that stays where it began, "attached" on the hit object for one that
// moves with it.
bool IsAnchorHelper(TEngineObject* o) {
    auto* h = dynamic_cast<HelperClass*>(o);
    return h && (h->HelperName == "!attached" || h->HelperName == "attached");
}

} // namespace

void FXBurstClass::Init(TBaseRenderUnit* parent) {
    FXBaseClass::Init(parent);
    SetPriority(1.01f + SpriteRandom() * 0.99f);
    Set(bru::EFFECT | bru::PASS1 | 0x00004000);
    FollowPosition = nullptr;
    foreignAnchor_ = false;
    helperToEnd_ = 0;
    FollowedSeen = reinterpret_cast<uintptr_t>(this);
    NotAttachedFlag = false;
}

void FXBurstClass::Free() {
    if (helperToEnd_) {
        // The number was a helper's, and numbers are never given again.
        auto* h = static_cast<TBaseRenderUnit*>(ObjectRegistry::Find(helperToEnd_));
        helperToEnd_ = 0;
        if (h) h->Kill();
    }
    FreeKeepingFollowPosition("FXBurstClass.Free AV");
}

void FXBurstClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender && FollowPosition &&
        sender->GetObject() == FollowPosition->GetObject())
        FollowPosition = nullptr;
    FXBaseClass::Message(sender, msg, param);
}

TBaseRenderUnit* FXBurstClass::CreateFromLua(const std::string& id) {
    FXBaseClass::CreateFromLua(id);
    auto get = [&](const std::string& key) { return script_GetVar(FxField(id, key)); };
    const std::string context = "FXBurstClass.CreateFromLua: " + Name + ": ";
    ParticleCount = brels2i(get("numParticles"), context + "numParticles");
    Spread.Read(id, context);
    NotAttachedFlag = get("notattached") == "1";
    return this;
}

TBaseRenderUnit* FXBurstClass::CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) {
    if (!Spread.ParticleTemplate)
        Spread.ParticleTemplate = FindFXTemplate(Spread.ParticleTemplateName);
    TBaseRenderUnit* made = FXBaseClass::CreateCopy(cls, parent);
    auto* copy = AsFinal<FXBurstClass>(made);
    if (!copy) return made;
    copy->ParticleCount = ParticleCount;
    copy->Spread = Spread;
    copy->NotAttachedFlag = NotAttachedFlag;
    return copy;
}

void FXBurstClass::UpdatePosition() {
    if (!FollowPosition) return;
    // The position object and the unit behind it are loaded together, not
    // one after the other.
    PrefetchAnchor();
    D3DXVECTOR3 p;
    FollowPosition->GetPosition(p);
    TEngineObject* followed = nullptr;
    FollowedSeen = FollowPosition->GetTarget(followed) && followed
                       ? reinterpret_cast<uintptr_t>(followed)
                       : reinterpret_cast<uintptr_t>(this);
    if (PParent && PParent == Engine()) {
        SetWorldPosition(p);
        return;
    }
    SetPosition(p);
    SmartTransform(PParent ? &PParent->WorldMatrix : nullptr);
}

void FXBurstClass::AddParticle() {
    auto* tmpl = AsFinal<FXParticleClass>(Spread.ParticleTemplate);
    if (!tmpl) {
        ReportError("FXBurstClass.AddParticle: ParticleTemplate=nil", "mhl");
        return;
    }
    for (int32_t i = 0; i < ParticleCount; ++i) {
        auto* p = AsFinal<FXParticleClass>(SpawnEffect(tmpl, nullptr));
        if (!p) continue;
        D3DXVECTOR3 d;
        RandomDirection(d);
        p->SetPosition({0, 0, 0});
        Spread.Give(p, d);
    }
}

void FXBurstClass::Start(FXDescrStruct d) {
    D3DXVECTOR3 p{0, 0, 0};
    if (FollowPosition) FollowPosition->GetPosition(p);
    d.BurstPosition = p;
    SetPosition(p);
    AddParticle();
    d.SoundCarrier = FollowPosition;
    SpawnSounds(Engine(), &d);
}

void FXBurstClass::SetFromDescStruct(const FXDescrStruct& d) {
    if (PoorFX() == "1") return;
    if (NotAttachedFlag) {
        D3DXVECTOR3 p{0, 0, 0};
        if (d.BurstTargetBRU) {
            d.BurstTargetBRU->GetPosition(p);
        } else if (!d.BurstInitiator) {
            ReportError("FXBurstClass.SetFromDescStruct: FInitiator=nil: invalid params 2", "mhl");
            return;
        } else {
            d.BurstInitiator->GetPosition(p);
        }
        if (!Engine()) return;
        HelperClass* h = Engine()->AddHelper("!attached", p);
        FollowPosition = DynamicPositionClass::Create(this, h, "");
    } else if (d.BurstTargetBRU) {
        FollowPosition = DynamicPositionClass::Create(this, d.BurstTargetBRU, d.BurstTargetHelper);
        UpdatePosition();
    } else {
        if (!d.BurstInitiator) {
            ReportError("FXBurstClass.SetFromDescStruct: FInitiator=nil: invalid params 1", "mhl");
            return;
        }
        TEngineObject* followed = nullptr;
        if (!d.BurstInitiator->GetTarget(followed) || !followed) {
            ReportError("FXBurstClass.SetFromDescStruct: not FInitiator.GetObject(bru)", "mhl");
            return;
        }
        FollowPosition = d.BurstInitiator;
        foreignAnchor_ = true;
        Subscribe(FollowPosition->GetObject());
    }
    Start(d);
}

void FXBurstClass::SetFromDescStruct(IFXConfigBase* config) {
    if (PoorFX() == "1") return;
    void* p = nullptr;
    if (!config || config->GetObject()->QueryInterface(IID_IFXInitiator, &p) != S_OK || !p) {
        ReportError("FXBurstClass.SetFromDescStruct: _fConfig.QueryInterface(IID_IFXInitiator, "
                    "FInitiator)",
                    "mhl");
        return;
    }
    FollowPosition = static_cast<IDynamicTargetPosition*>(p);
    UpdatePosition();
    Start(FXDescrStruct{});
}

void FXBurstClass::RenderSelf() {
    // The frame's tick took the place from the anchor, and the particles
    // were placed from it when they were listed, before any draw: the draw
    // has nothing to place. The next frame places the burst anew (the
    // transform walk, then the tick) before its particles are placed again.
    ApplyRenderStates();
}

void FXBurstClass::PrefetchForDraw(int step) const {
    if (step == 0) __builtin_prefetch(&RenderStates);
}

namespace {
constexpr int kLine = 64;
// A child block holds its header of two words before the slots: more
// slots than this reach past its first 64 bytes.
constexpr int kSlotsInFirstLine = 6;
} // namespace

void FXBurstClass::PrefetchForListing() const {
    // The burst's own matrix, which its particles' placing reads first, and
    // the child block's second line, where the slots after the first few lie
    // (the walk asks for the block's first), come before the first
    // particles' lines.
    const int n = ChildCount();
    PrefetchLine(&WorldMatrix);
    PrefetchLine(reinterpret_cast<const char*>(&WorldMatrix + 1) - 1);
    if (n > kSlotsInFirstLine) PrefetchLine(static_cast<const char*>(ChildsBRU.Block()) + kLine);
    for (int i = 0, ahead = std::min(n, FXParticleClass::kListingAhead); i < ahead; ++i)
        FXParticleClass::PrefetchForPlacing(ChildAt(i), ChildsBRU.Stepped(i));
}

bool FXBurstClass::QuietDraw() {
    // From the walks' line: the listing reads nothing else of the states'.
    return !HasRenderStates() && !TakesEnvAmbient() && PParent && PParent == Engine();
}

void FXBurstClass::RenderInList(int layer, int pass) {
    ListEntries(layer, pass, true, QuietDraw());
}

namespace {
void AskAheadForListing(const TBaseRenderUnit* unit) {
    static_cast<const FXBurstClass*>(unit)->PrefetchForListing();
}
// The base listing, with the particles' listing shared.
void ListBurst(TBaseRenderUnit* unit, RenderListBuckets& out, unsigned mask) {
    FXParticleClass::ListEmitter(
        unit, out, mask,
        static_cast<FXBurstClass*>(unit)->QuietDraw() ? RenderListBuckets::kQuietDraw : 1);
}
} // namespace

void FXBurstClass::CollectInList(RenderListBuckets& out, unsigned mask) {
    ListBurst(this, out, mask);
}

namespace {
// The burst's TickTree, called by name: the tick walk reads nothing of the
// burst's first line, which nothing else of its frame reads.
void TickBurstTree(TBaseRenderUnit* unit, float ms) {
    static_cast<FXBurstClass*>(unit)->FXBurstClass::TickTree(ms);
}
} // namespace

uint8_t FXBurstClass::BurstListingKind() {
    // PrefetchForListing, CollectInList's work and TickTree.
    static const uint8_t kind = AddListingKind({&AskAheadForListing, &ListBurst, &TickBurstTree});
    return kind;
}

void FXBurstClass::Tick(float) {
    // The particles are ticked right after their burst: the lines of their
    // steps come in while the burst's own work waits for its anchor, whose
    // position object and followed unit are asked for first.
    PrefetchAnchor();
    for (int i = 0, n = ChildCount(); i < n; ++i)
        FXParticleClass::PrefetchForTick(ChildAt(i), ChildsBRU.Stepped(i));
    int64_t stamp = 0;
    PerfomanceCounterClass* pc = DebugOps().BurstCounter();
    pc->Start(stamp);
    // No particle left, or none ever spawned: the burst is over.
    if (ChildCount() == 0 && !Is(bru::KILLED)) {
        Kill();
        TEngineObject* anchor = nullptr;
        if (FollowPosition && !foreignAnchor_ && FollowPosition->GetTarget(anchor) &&
            IsAnchorHelper(anchor))
            static_cast<TBaseRenderUnit*>(anchor)->Kill();
    }
    UpdatePosition();
    pc->Stop(stamp);
}

void FXBurstClass::TickTree(float ms) {
    Tick(ms);
    FXParticleClass::TickEmitterChildren(this, ms);
}

void RegisterBurstKinds() {
    RegisterFXType("burst", {&FXBurstClass::StaticClass(), false, false, nullptr});
    RegisterFXSpawnClass(FXBurstClass::StaticClass(), FXSpawnKind::Burst);
}
