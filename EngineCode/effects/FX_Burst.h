// The burst: a one-shot explosion or spark. Configured for its targets, it
// spawns a fixed number of particle copies at one point, each flying off in a
// random direction with a random speed, size and lifetime, follows its anchor
// while they live and removes itself (and the helper made for its anchor)
// once the last has gone.
#pragma once
#include <cstdint>
#include <string>

#include "core/KeptBlocks.h"
#include "effects/FX_Base.h"
#include "effects/FX_Particle.h"

class FXBurstClass final : public FXBaseClass {
    ZORV_ENGINE_CLASS(FXBurstClass)
public:
    // The burst's step reads its anchor's line first: the tick walk asks for
    // it; the run of the render list asks ahead for what its draw reads.
    FXBurstClass() {
        TickLine = static_cast<uint16_t>(
            reinterpret_cast<const char*>(&FollowPosition) -
            reinterpret_cast<const char*>(static_cast<const TBaseRenderUnit*>(this)));
        AsksAheadForDraw = true;
        ListingKind = BurstListingKind();
    }
    // Every hit makes a burst, larger than the allocator keeps at hand: a
    // freed burst's block is kept for the next one.
    ZORV_KEPT_BLOCKS(FXBurstClass)

    void Init(TBaseRenderUnit* parent) override;
    void Free() override;
    // The anchor going away is forgotten.
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    TBaseRenderUnit* CreateFromLua(const std::string& id) override;
    TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) override;
    // Nothing of either when poorfx is 1.
    void SetFromDescStruct(const FXDescrStruct& d) override;
    void SetFromDescStruct(IFXConfigBase* config) override;
    // The burst's states, and nothing else: its place is its tick's.
    void RenderSelf() override;
    // The base's entries, but for the restore entry of a burst without render
    // states: the class restores through the base, which restores the states
    // alone, and nothing between the listing and the run gives a burst any.
    // The draw entry is a quiet one where the draw is quiet (QuietDraw).
    void RenderInList(int layer, int pass) override;
    // Whether its draw only keeps its matrix (TEngineClass::NewQuietDrawEntry):
    // it has no render states and takes no ambient, which are all its draw
    // would apply, and it lies under the root, whose listed units' draws
    // place no burst under it (a unit's draw may place its own children
    // again). Nothing between the listing and the run gives a burst states.
    bool QuietDraw();
    // Step 0 asks for the line of the states the draw applies.
    void PrefetchForDraw(int step) const override;
    // Killed once no particle is left; then the position is updated.
    void Tick(float ms) override;
    // The burst's Tick, then its children's walk, in which a particle is
    // ticked by name (FXParticleClass::TickEmitterChildren).
    void TickTree(float ms) override;
    // Listed as any unit, its particles' lines asked for first. The listing
    // walk lists a burst by this and PrefetchForListing called by name (the
    // class's ListingKind).
    void CollectInList(RenderListBuckets& out, unsigned mask) override;
    // The lines its first particles' listing reads and writes.
    void PrefetchForListing() const;
    bool NotAttached() const override { return NotAttachedFlag; }

    // The particle copies at the burst's place.
    void AddParticle();
    void UpdatePosition();
    // The helper made for the burst where a hit struck ends when the burst
    // ends (killed as the burst is freed, unless it has gone first). The
    // burst keeps its registry number, which no other object is ever given.
    void EndsWithHelper(TBaseRenderUnit* helper) { helperToEnd_ = helper ? helper->Ref() : 0; }

    int32_t ParticleCount = 0;
    FXParticleSpread Spread;
    bool NotAttachedFlag = false;

protected:
    // Transforms through the base SmartTransform.
    const TClassInfo* BaseTransformClass() const override { return &StaticClass(); }
    // Excludes through the base IsExcluded.
    const TClassInfo* BaseExclusionClass() const override { return &StaticClass(); }

private:
    // The kind of the burst's listing functions, handed in on first use.
    static uint8_t BurstListingKind();
    // Step 4 of both configurations: the place, the particles, the sounds.
    void Start(FXDescrStruct d);
    // Asks for the lines a read of the anchor's position goes through: the
    // position object and the unit it followed at the last read, at the
    // offsets they have in every render unit: its first line, the walks'
    // line and its local place's, as the anchor is mostly a helper whose
    // world matrix the walk leaves to be read (see WorldPlace). Inline and
    // without a branch of its own, which the compiler may drop with the
    // prefetches in it (a prefetch of no address, or of the burst itself
    // while no unit was seen, asks for nothing that faults).
    void PrefetchAnchor() const {
        __builtin_prefetch(FollowPosition);
        __builtin_prefetch(reinterpret_cast<const void*>(FollowedSeen));
        __builtin_prefetch(reinterpret_cast<const void*>(FollowedSeen + OffsetOf(&Flags)));
        __builtin_prefetch(
            reinterpret_cast<const void*>(FollowedSeen + OffsetOf(&LocalMatrix._41)));
    }
    uintptr_t OffsetOf(const void* field) const {
        return reinterpret_cast<uintptr_t>(field) -
               reinterpret_cast<uintptr_t>(static_cast<const TEngineObject*>(this));
    }
    // A following anchor that is not the effect's own: it is watched, not released.
    bool foreignAnchor_ = false;
    // See EndsWithHelper (0: none).
    uint32_t helperToEnd_ = 0;
};

// The loader and spawn rows of "burst".
void RegisterBurstKinds();
