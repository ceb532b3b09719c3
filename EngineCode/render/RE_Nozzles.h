// Engine nozzles of a ship or a wing: for each nozzle of the mesh entry a jet
// effect hung under the root that follows the nozzle's helper, and (unless
// poor effects are chosen) a glowing lamp under the ship. The jets are
// switched one by one by their request key (helper name + position from 1),
// and all jets and lamps are scaled each physics step by the ship's speed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/BaseGameObject.h"
#include "core/Prefetch.h"
#include "render/RE_BaseRenderUnit.h"

class TLampClass;

// {B628DFA0-AB35-4F4B-A1DA-BBA283A442F7}
constexpr TGUID IID_INozzlesController = {
    0xB628DFA0, 0xAB35, 0x4F4B, {0xA1, 0xDA, 0xBB, 0xA2, 0x83, 0xA4, 0x42, 0xF7}};
// {AA266E60-0C22-4C02-B952-9CBD92C29AA5}
constexpr TGUID IID_INozzlesBuilder = {
    0xAA266E60, 0x0C22, 0x4C02, {0xB9, 0x52, 0x9C, 0xBD, 0x92, 0xC2, 0x9A, 0xA5}};

// Bits of a jet's high flag half.
namespace jet {
constexpr uint64_t NOZZLE = bru::High(0x00000001);   // a nozzle jet
constexpr uint64_t EMITTING = bru::High(0x00000002); // the jet emits
constexpr uint64_t ORPHANED = bru::High(0x00000004); // dies once its trail is gone
} // namespace jet

// The jet effect of a nozzle as the nozzles use it: its thickness and the
// scaling of its spawn time and lifetime. The effects library implements it.
class INozzleJet {
public:
    virtual float GetThickness() = 0;
    virtual void ScaleSpawnTime(float factor) = 0;
    virtual void ScaleLifetime(float factor) = 0;
    // The fields the two scalings write, side by side in 16 bytes, for a
    // look-ahead to ask for; nil where the jet does not say.
    virtual const void* ScaledFields() const { return nullptr; }

protected:
    ~INozzleJet() = default;
};

// The class a spawned jet must be exactly (the effects library's jet); nil
// until it is registered, and then every spawned jet is refused.
const TClassInfo*& NozzleJetClass();

// One nozzle of a mesh entry as the unit builder reads it from the script
// table (the game keeps its own record of it in the tree).
struct NozzleDescStruct {
    std::string helper_name, fx_name;
    float size = 0;
    std::string texture, color;
    float percents = 0, frequency = 0;
};
// The entry's "nozzles" list; an empty slot still counts a position.
using NozzleList = std::vector<std::optional<NozzleDescStruct>>;

// One jet of a nozzle.
struct TBRUFXStruct {
    std::string FXName, FXIndex, HelperName;
    uint8_t Enabled = 0;
    TBaseRenderUnit* Jet = nullptr;
    // Jet as a nozzle jet, cast again whenever Jet is another unit.
    TCastCache<INozzleJet> JetCast;
};
using JetList = std::vector<TBRUFXStruct*>;
using LampList = std::vector<TLampClass*>;

// The lines one nozzle update read, noted for the next one to ask for ahead
// of its turn: addresses only, never read through (any object may have gone
// since); a prefetch never faults. The first lines past the room are left out.
// The count comes first and the notes start a line, so that the asking reads
// only the lines of the count and the lines noted.
struct alignas(64) NozzleLines {
    static constexpr size_t kRoom = 31;
    // Not a byte: a byte may alias the lines, and would be read again after
    // each one is written.
    uint32_t count = 0;
    uintptr_t at[kRoom] = {};
    void Clear() { count = 0; }
    // Notes the line of p, unless it is the line noted last or the room is full.
    void Add(const void* p) {
        const uintptr_t line = reinterpret_cast<uintptr_t>(p) & ~uintptr_t(63);
        if (count == kRoom || (count && at[count - 1] == line)) return;
        at[count++] = line;
    }
    // Notes each line of the bytes from p to p + size.
    void AddBytes(const void* p, size_t size) {
        const auto* from = static_cast<const char*>(p);
        if (size <= 64) {
            // One line or two.
            Add(from);
            if (((reinterpret_cast<uintptr_t>(from) ^
                  reinterpret_cast<uintptr_t>(from + size - 1)) >>
                 6) != 0)
                Add(from + size - 1);
            return;
        }
        for (size_t k = 0; k < size && count < kRoom; k += 64)
            Add(from + k);
        Add(from + size - 1);
    }
    bool Has(const void* p) const {
        const uintptr_t line = reinterpret_cast<uintptr_t>(p) & ~uintptr_t(63);
        for (uint32_t k = 0; k < count; ++k)
            if (at[k] == line) return true;
        return false;
    }
    // Asks for every line noted.
    void Ask() const;
};
static_assert(sizeof(NozzleLines) == 256 && offsetof(NozzleLines, at) == 8);

class INozzlesController {
public:
    virtual void Update(float jetSpawnFactor, float jetLifeFactor, float lampFactor) = 0;
    virtual void SetJetsVisible(bool on) = 0;
    // Notes, in place of what `out` held, the lines an Update reads as they
    // are now: the controller's lists, the jets' records, the jets' marks,
    // numbers and scaled fields, the lamps' intensity fields and their
    // glows' numbers and colours.
    virtual void NoteUpdateLines(NozzleLines& out) = 0;
    // Update, noting in place of what `out` held the lines it read, as it
    // reads them: the lines NoteUpdateLines notes after it, in one walk.
    virtual void UpdateNoting(float jetSpawnFactor, float jetLifeFactor, float lampFactor,
                              NozzleLines& out) = 0;

protected:
    ~INozzlesController() = default;
};

class INozzlesBuilder {
public:
    virtual void CreateNozzles(const NozzleList& nozzles) = 0;
    virtual void SetJetState(const std::string& fxIndex, bool on) = 0;
    virtual void AddJet(TBRUFXStruct* record) = 0;
    virtual void AddLamp(TLampClass* lamp) = 0;
    virtual void RemoveJets(const JetList& list) = 0;
    virtual void RemoveLamps(const LampList& list) = 0;
    virtual JetList& GetJets() = 0;
    virtual LampList& GetLamps() = 0;
    virtual void AppendJets(const JetList* list) = 0;
    virtual void AppendLamps(const LampList* list) = 0;

protected:
    ~INozzlesBuilder() = default;
};

// The nozzle-jet templates that CreateNozzles spawns from.
BRUList& NozzleJetTemplates();

class NozzlesController : public TEngineObject, public INozzlesController, public INozzlesBuilder {
    ZORV_ENGINE_CLASS(NozzlesController)
public:
    static NozzlesController* Create(TBaseRenderUnit* ship);
    // The controller's faces and its two lists fill one cache line, the one
    // line of the controller a physics step's update reads: the engine
    // object's fields end where that line starts.
    using Placed = LinePlaced<sizeof(TEngineObject)>;
    static void* operator new(size_t size) { return Placed::New(size); }
    static void operator delete(void* controller) { Placed::Delete(controller); }

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void Free() override;

    void Update(float jetSpawnFactor, float jetLifeFactor, float lampFactor) override;
    void SetJetsVisible(bool on) override;
    void NoteUpdateLines(NozzleLines& out) override;
    void UpdateNoting(float jetSpawnFactor, float jetLifeFactor, float lampFactor,
                      NozzleLines& out) override;
    void CreateNozzles(const NozzleList& nozzles) override;
    void SetJetState(const std::string& fxIndex, bool on) override;
    void AddJet(TBRUFXStruct* record) override { NozzlesJetList.push_back(record); }
    void AddLamp(TLampClass* lamp) override { JetLampsList.push_back(lamp); }
    void RemoveJets(const JetList& list) override;
    void RemoveLamps(const LampList& list) override;
    JetList& GetJets() override { return NozzlesJetList; }
    LampList& GetLamps() override { return JetLampsList; }
    void AppendJets(const JetList* list) override;
    void AppendLamps(const LampList* list) override;
    // Puts the controller into the destroy queue, once.
    void ReleaseOnce();

    JetList NozzlesJetList;
    LampList JetLampsList;
    TBaseRenderUnit* Ship = nullptr;
    uint8_t Released = 0;

private:
    void CreateNozzle(const NozzleDescStruct& n, int position);
    // Update's walk, noting its lines in `out` when there is one.
    void Scale(float jetSpawnFactor, float jetLifeFactor, float lampFactor, NozzleLines* out);
    // The lines of the controller's table and lists, and of the lists' rooms.
    void NoteListLines(NozzleLines& out);
    // The records this controller made (and disposes of).
    std::vector<std::unique_ptr<TBRUFXStruct>> own_;
};

// The nozzle interfaces of a ship or wing that keeps its controller in
// `slot`: INozzlesController only once the controller exists (asking does
// not make it), INozzlesBuilder making it for `owner` first. False (and
// `result` untouched) for any other interface.
bool QueryNozzles(TBaseRenderUnit* owner, NozzlesController*& slot, const TGUID& iid, void** out,
                  int32_t& result);
