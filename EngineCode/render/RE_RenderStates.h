// Render-state sets: an owner's device render states, sent before it draws
// and after, so that it leaves the device as it found it.
//
// Each list holds (state, value, name) entries in order, at most one per
// (state, name); entries of one state under different names are all sent,
// in list order, so the later one wins on the device. Names group entries so
// that a feature (fog) can replace or remove its own; unnamed entries come
// from the 64-bit masks of SetFromFlags. States go to the device uncached.
//
// A set and its owner subscribe to each other; when the owner goes, the set
// releases itself into the destroy queue.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/eClasses.h"
#include "platform/d3d9/D3D9.h"

// {8BB91888-CB3F-48F3-84E9-74363BE62C24}
constexpr TGUID IID_IRenderStatesInterface = {
    0x8BB91888, 0xCB3F, 0x48F3, {0x84, 0xE9, 0x74, 0x36, 0x3B, 0xE6, 0x2C, 0x24}};

struct TRSType {
    D3DRENDERSTATETYPE state;
    uint32_t value;
    std::string name; // empty: an unnamed entry
    bool operator==(const TRSType&) const = default;
};

// Bits of the set and restore masks (bit: state, value): 0 ZENABLE 1, 1
// ZENABLE 0, 2 LIGHTING -1, 3 LIGHTING 0, 4 ZWRITEENABLE -1, 5 ZWRITEENABLE
// 0, 6 DITHERENABLE -1, 7 DITHERENABLE 0, 8 ALPHABLENDENABLE -1, 9
// ALPHABLENDENABLE 0, 10 SPECULARENABLE -1, 11 SPECULARENABLE 0, 12
// COLORVERTEX -1, 13 COLORVERTEX 0, 14 NORMALIZENORMALS -1, 15
// NORMALIZENORMALS 0, 16 CLIPPING -1, 17 CLIPPING 0, 18 CULLMODE none, 19
// CULLMODE clockwise, 20 CULLMODE counter-clockwise. -1 is 0xFFFFFFFF (true).
class IRenderStatesInterface {
public:
    virtual TEngineObject* GetObject() = 0;
    // A set bit adds an unnamed before-draw entry, a restore bit the same as an
    // after-draw entry. Bits 0 to 17 in order, each set before restore; then
    // bits 18 to 20 of the set mask, then of the restore mask. A later bit of
    // the same state overwrites the value: the last one wins.
    virtual void SetFromFlags(uint64_t setMask, uint64_t restoreMask) = 0;
    // The entry of that state and exactly that name gets the value, or a new
    // entry is appended.
    virtual void AddState(D3DRENDERSTATETYPE state, uint32_t value, const std::string& name) = 0;
    virtual void AddRestoreState(D3DRENDERSTATETYPE state, uint32_t value,
                                 const std::string& name) = 0;
    // Every entry of the state, whatever its name.
    virtual void RemoveState(D3DRENDERSTATETYPE state) = 0;
    virtual void RemoveRestoreState(D3DRENDERSTATETYPE state) = 0;
    // Sends the before-draw list.
    virtual void Apply() = 0;
    // Sends the after-draw list.
    virtual void Restore() = 0;
    virtual void RemoveStatesByName(const std::string& name) = 0;
    virtual void RemoveRestoreStatesByName(const std::string& name) = 0;
    // The unnamed entries of both lists.
    virtual void ClearUnnamed() = 0;

protected:
    ~IRenderStatesInterface() = default;
};

class RenderStateManagerClass : public TEngineObject, public IRenderStatesInterface {
    ZORV_ENGINE_CLASS(RenderStateManagerClass)
public:
    // Empty lists; the set and the owner (when given) subscribe to each other.
    static RenderStateManagerClass* Create(IEngineObject* owner);

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    TEngineObject* GetObject() override { return this; }
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void Free() override;

    void SetFromFlags(uint64_t setMask, uint64_t restoreMask) override;
    void AddState(D3DRENDERSTATETYPE state, uint32_t value, const std::string& name) override;
    void AddRestoreState(D3DRENDERSTATETYPE state, uint32_t value,
                         const std::string& name) override;
    void RemoveState(D3DRENDERSTATETYPE state) override;
    void RemoveRestoreState(D3DRENDERSTATETYPE state) override;
    void Apply() override;
    void Restore() override;
    void RemoveStatesByName(const std::string& name) override;
    void RemoveRestoreStatesByName(const std::string& name) override;
    void ClearUnnamed() override;

    const std::vector<TRSType>& BeforeList() const { return before_; }
    const std::vector<TRSType>& AfterList() const { return after_; }
    IEngineObject* Owner() const { return owner_; }

protected:
    RenderStateManagerClass() = default;

private:
    std::vector<TRSType> before_;
    std::vector<TRSType> after_;
    IEngineObject* owner_ = nullptr;
};
