// The effect base: every visual effect is a render unit of a class derived
// from FXBaseClass. Effects are not built during play: LoadFXTemplates makes
// one template per entry of the Lua table `fx` (configured by its
// CreateFromLua), and live effects are copies of templates spawned under a
// parent with a descriptor (FXDescrStruct) or a configurator.
//
// The kinds register themselves: a type row for the loader
// (RegisterFXType) and, for the kinds FXSpawn places, a spawn row
// (RegisterFXSpawnClass). A type nobody registered is skipped silently.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "render/RE_BaseRenderUnit.h"
#include "render/RE_DynamicPosition.h"
#include "render/RE_FXDescr.h"
#include "render/RE_PhysicOps.h"
#include "render/RE_Updater.h"

class IBrelTexture;

// A sound effect spawned with an effect: the template's id, resolved by name
// on the first spawn.
struct FXSoundStruct {
    std::string id;
    TBaseRenderUnit* fxTemplate = nullptr;
};
using FXSoundList = std::vector<FXSoundStruct>;

// {9488CE6C-FBAA-40F4-B489-07ECEB260222}
constexpr TGUID IID_IFXFollowTarget = {
    0x9488CE6C, 0xFBAA, 0x40F4, {0xB4, 0x89, 0x07, 0xEC, 0xEB, 0x26, 0x02, 0x22}};
// {3E5D1A40-7B2C-4C1F-9A8E-51F2D6C0B7A3}
constexpr TGUID IID_IFXEventEffects = {
    0x3E5D1A40, 0x7B2C, 0x4C1F, {0x9A, 0x8E, 0x51, 0xF2, 0xD6, 0xC0, 0xB7, 0xA3}};

// The object an effect follows (left out of the effect's collisions).
class IFXFollowTarget {
public:
    virtual TEngineObject* GetFollowedObject() = 0;

protected:
    ~IFXFollowTarget() = default;
};

// The three effect templates an effect starts on its events.
class IFXEventEffects {
public:
    virtual void SetEventFX1(TBaseRenderUnit* fx) = 0;
    virtual void SetEventFX2(TBaseRenderUnit* fx) = 0;
    virtual void SetEventFX3(TBaseRenderUnit* fx) = 0;
    virtual void SetEventFXAll(TBaseRenderUnit* a, TBaseRenderUnit* b, TBaseRenderUnit* c) = 0;

protected:
    ~IFXEventEffects() = default;
};

class FXBaseClass : public TBaseRenderUnit, public IFXFollowTarget, public IFXEventEffects {
    ZORV_ENGINE_CLASS(FXBaseClass)
public:
    FXBaseClass() = default;

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Free() override;
    void Init(TBaseRenderUnit* parent) override;
    // The unit's copy, sharing the template's texture and sound list.
    TBaseRenderUnit* CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) override;

    // Spawns every sound of the list under the parent with the descriptor.
    virtual void SpawnSounds(TBaseRenderUnit* parent, const FXDescrStruct* descriptor);
    // Configures the template from fx[id]: the name, the id check, the sounds.
    virtual TBaseRenderUnit* CreateFromLua(const std::string& id);
    // The updater's step and its second pass.
    virtual void _Tick(float) {}
    virtual void _PostTick() {}
    // Asks for the lines the next _Tick reads (the updater's hint, stage 0
    // the unit's own, 1 what they point to); none by default.
    virtual void _Prefetch(int) {}
    void SetEventFX1(TBaseRenderUnit* fx) override {
        EventFX1 = fx;
        firstLineMarks_ &= uint8_t(~kLinksNull);
    }
    void SetEventFX2(TBaseRenderUnit* fx) override {
        EventFX2 = fx;
        firstLineMarks_ &= uint8_t(~kLinksNull);
    }
    void SetEventFX3(TBaseRenderUnit* fx) override {
        EventFX3 = fx;
        firstLineMarks_ &= uint8_t(~kLinksNull);
    }
    void SetEventFXAll(TBaseRenderUnit* a, TBaseRenderUnit* b, TBaseRenderUnit* c) override;
    virtual void ResolveTemplates() {}
    // A burst whose template says `notattached`; the burst configurators ask.
    virtual bool NotAttached() const { return false; }

    // IFXFollowTarget
    TEngineObject* GetFollowedObject() override;

    void AddSound(const std::string& id);
    const std::shared_ptr<FXSoundList>& Sounds() const { return SoundsList; }
    void SetTexture(const std::string& name);
    IBrelTexture* GetTexture() const { return Texture; }
    EventConditionManagerClass* GetEventConditions();
    // Follows the object (no helper name) through a new dynamic position.
    void Follow(TEngineObject* object);
    IDynamicTargetPosition* GetFollowPosition() const { return FollowPosition; }
    // A directed spawn through FXSpawn; nil when poorfx is 1. The third
    // argument goes into the list as decimal text, as it is.
    TBaseRenderUnit* SpawnDirected(TBaseRenderUnit* fxTemplate, TEngineObject* target,
                                   int64_t third);
    // The fraction of a time span that is left (inline: every particle's
    // step asks it).
    static float LifeRatio(float total, float left) {
        return static_cast<float>(1.0 - (static_cast<double>(total) - left) / total);
    }
    // Clears a dynamic position the effect made and puts it into the destroy queue.
    static void ReleasePosition(IDynamicTargetPosition*& position);

protected:
    // A mark of firstLineMarks_, beside the render unit's own: EventFX1 to 3,
    // FollowPosition and SoundsList are null. A particle keeps it from one
    // life to the next (FXParticleClass::Init), as hardly any particle sets
    // one of them, so that its Init leaves their two lines alone, which
    // nothing else of its life reads. No other class sets the mark. The
    // effect's methods that set one of them clear it (SetEventFX1 to 3,
    // Follow, AddSound, CreateCopy); the code of the other classes sets
    // them on units of its own class alone.
    static constexpr uint8_t kLinksNull = 4;

public:
    IEngineObject* OwnedObject = nullptr;
    // In the room before FollowPosition's 16 bytes, so that the effect's own
    // fields end 8 bytes earlier (see Texture).
    TBaseRenderUnit* EventFX1 = nullptr;
    // With the address of the unit it followed at its last read (see
    // FollowedSeen), in 16 bytes that never straddle two cache lines.
    alignas(16) IDynamicTargetPosition* FollowPosition = nullptr;

protected:
    // Where the unit FollowPosition followed was at an effect's last read of
    // it: an address to ask for ahead of the next read only, never read
    // through (the unit may have gone since); the effect's own while none is
    // known, so that asking for it needs no test.
    uintptr_t FollowedSeen = reinterpret_cast<uintptr_t>(this);

public:
    // Shared by a template and all its copies, never freed.
    std::shared_ptr<FXSoundList> SoundsList;
    TBaseRenderUnit* EventFX2 = nullptr;
    TBaseRenderUnit* EventFX3 = nullptr;

protected:
    // Frees the effect without releasing its follow position (an owned one
    // goes with its owner, a handed-in one is only watched); a fault is
    // reported with the text, which only then becomes a string: every hit's
    // burst ends here.
    void FreeKeepingFollowPosition(const char* fault);

private:
    // The effect as the updater's client, on FollowPosition's line and
    // within it: the updater's calls read its two words.
    struct Updatable : IUpdatableInterface {
        explicit Updatable(FXBaseClass* f) : fx(f) {}
        FXBaseClass* fx;
        void Tick(float stepMs) override { fx->_Tick(stepMs); }
        void PostTick() override { fx->_PostTick(); }
        void Prefetch(int stage) override { fx->_Prefetch(stage); }
    } updatable_{this};

public:
    std::unique_ptr<EventConditionManagerClass> EventConditions;
    // The last field, on the line of the interfaces of a class below that
    // come first after it (a particle's sprite, whose hand-out and draw
    // read both; a bullet's tracer reads it with its first fields).
    IBrelTexture* Texture = nullptr;
};

// The unit as T, a final class, or nil: for a class nothing derives from the
// look at the unit's class is the whole cast.
template <class T> T* AsFinal(TBaseRenderUnit* unit) {
    static_assert(std::is_final_v<T>);
    return unit && unit->IsClassType(T::StaticClass()) ? static_cast<T*>(unit) : nullptr;
}

// The Lua expression of a field of fx[id]: "fx[\"<id>\"]." + field, the id
// quoted so that no key can change the expression.
std::string FxField(const std::string& id, const std::string& field);

// The ini setting "poorfx" as text ("0" when it is not set).
const std::string& PoorFX();
// Whether the plain effects are asked for: "poorfx" is anything but "0".
bool PlainFxAsked();

// How the loader makes a template of one `fx` type: the class, whether it
// comes from the factory (the pooled kinds), whether it is also a nozzle-jet
// template, and a set-up run before CreateFromLua. A unit that is no
// FXBaseClass gets no CreateFromLua; its set-up names it.
struct FXTypeRow {
    const TClassInfo* cls = nullptr;
    bool fromFactory = false;
    bool nozzleJet = false;
    std::function<void(TBaseRenderUnit* unit, const std::string& id)> setup;
};
void RegisterFXType(const std::string& type, const FXTypeRow& row);

// The templates: particles first, then every other registered type; each
// reference written back as fx.<id>.hex. A reload appends.
void LoadFXTemplates();
BRUList& NozzleJetTemplates();

// What FXSpawn reads and where it places a spawn, per template class.
enum class FXSpawnKind { Shield, Burst, Sound, Laser, Sphere, Smoke, Mesh, DirectedMesh };
void RegisterFXSpawnClass(const TClassInfo& cls, FXSpawnKind kind);

// Spawns a copy of the template named in items[1] (item 0 must be empty) for
// the targets in the further items; nil when nothing was spawned.
TBaseRenderUnit* FXSpawn(std::vector<std::string> items);
// Whether FXSpawn places copies of the template's class at all: for any other
// template it spawns nothing and reports nothing, whatever the targets.
bool FXSpawnPlaces(const TBaseRenderUnit& tmpl);

// Hands engine_ReloadFx to the Lua machine.
void RegisterEffectsLuaFunctions();

// The effect kinds' loader and spawn rows, and their pools (the particles'
// in the render-unit factory when it exists); run after the render managers.
void InitEffects();
