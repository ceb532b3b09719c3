/*
 * Keeps two lists of device render states, one that Apply sends before the owner draws and one
 * that Restore sends after it. Masks and named calls alike go through Put, which overwrites a
 * matching entry or appends one, and the removals go through Drop. Restore sends the values it was
 * given and reads nothing back from the device, so a state in the first list needs its counterpart
 * in the second.
 */
#include "render/RE_RenderStates.h"

#include <algorithm>

#include "render/RE_D3DRoutine.h"

ZORV_DEFINE_ABSTRACT_CLASS(RenderStateManagerClass, TEngineObject)

namespace {

constexpr uint32_t kTrue = 0xFFFFFFFFu;

// The state and value of each bit of the masks, bits 0 to 20.
struct FlagState {
    D3DRENDERSTATETYPE state;
    uint32_t value;
};
// SetFromFlags uses the bit number as the index here, so the order of the rows is the meaning of
// the masks: moving one changes what existing masks do.
constexpr FlagState kFlags[21] = {
    {D3DRS_ZENABLE, 1},
    {D3DRS_ZENABLE, 0},
    {D3DRS_LIGHTING, kTrue},
    {D3DRS_LIGHTING, 0},
    {D3DRS_ZWRITEENABLE, kTrue},
    {D3DRS_ZWRITEENABLE, 0},
    {D3DRS_DITHERENABLE, kTrue},
    {D3DRS_DITHERENABLE, 0},
    {D3DRS_ALPHABLENDENABLE, kTrue},
    {D3DRS_ALPHABLENDENABLE, 0},
    {D3DRS_SPECULARENABLE, kTrue},
    {D3DRS_SPECULARENABLE, 0},
    {D3DRS_COLORVERTEX, kTrue},
    {D3DRS_COLORVERTEX, 0},
    {D3DRS_NORMALIZENORMALS, kTrue},
    {D3DRS_NORMALIZENORMALS, 0},
    {D3DRS_CLIPPING, kTrue},
    {D3DRS_CLIPPING, 0},
    {D3DRS_CULLMODE, D3DCULL_NONE},
    {D3DRS_CULLMODE, D3DCULL_CW},
    {D3DRS_CULLMODE, D3DCULL_CCW},
};

// An overwritten entry keeps its place in the list, and with it its turn in Send. The name is part
// of the key, so ZENABLE under "" and ZENABLE under "fog" are two entries.
void Put(std::vector<TRSType>& list, D3DRENDERSTATETYPE state, uint32_t value,
         const std::string& name) {
    for (TRSType& e : list)
        if (e.state == state && e.name == name) {
            e.value = value;
            return;
        }
    list.push_back({state, value, name});
}

template <class Pred> void Drop(std::vector<TRSType>& list, Pred pred) {
    list.erase(std::remove_if(list.begin(), list.end(), pred), list.end());
}

void Send(const std::vector<TRSType>& list) {
    for (const TRSType& e : list)
        DeviceSetRenderState(e.state, e.value);
}

} // namespace

RenderStateManagerClass* RenderStateManagerClass::Create(IEngineObject* owner) {
    auto* set = new RenderStateManagerClass();
    set->owner_ = owner;
    if (owner) set->Subscribe(owner);
    return set;
}

int32_t RenderStateManagerClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IRenderStatesInterface) {
        *out = static_cast<IRenderStatesInterface*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

void RenderStateManagerClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && owner_ && sender &&
        sender->GetObject() == owner_->GetObject()) {
        owner_ = nullptr;
        // A set already in the destroy queue is not released a second time.
        if (!Queued()) Release();
    }
    TEngineObject::Message(sender, msg, param);
}

void RenderStateManagerClass::Free() {
    ClearUnnamed();
    before_.clear();
    after_.clear();
    TEngineObject::Free();
}

// Entries are added to what is already listed, so a set that gets new masks needs ClearUnnamed
// first if old bits are to go. Example: setMask 0x120 (bits 5 and 8) turns depth writes off and
// blending on before the draw, and restoreMask 0x210 (bits 4 and 9) turns them back after it.
void RenderStateManagerClass::SetFromFlags(uint64_t setMask, uint64_t restoreMask) {
    for (int bit = 0; bit < 18; ++bit) {
        const uint64_t m = uint64_t(1) << bit;
        if (setMask & m) AddState(kFlags[bit].state, kFlags[bit].value, "");
        if (restoreMask & m) AddRestoreState(kFlags[bit].state, kFlags[bit].value, "");
    }
    for (int bit = 18; bit <= 20; ++bit)
        if (setMask & (uint64_t(1) << bit)) AddState(kFlags[bit].state, kFlags[bit].value, "");
    for (int bit = 18; bit <= 20; ++bit)
        if (restoreMask & (uint64_t(1) << bit))
            AddRestoreState(kFlags[bit].state, kFlags[bit].value, "");
}

void RenderStateManagerClass::AddState(D3DRENDERSTATETYPE state, uint32_t value,
                                       const std::string& name) {
    Put(before_, state, value, name);
}

void RenderStateManagerClass::AddRestoreState(D3DRENDERSTATETYPE state, uint32_t value,
                                              const std::string& name) {
    Put(after_, state, value, name);
}

void RenderStateManagerClass::RemoveState(D3DRENDERSTATETYPE state) {
    Drop(before_, [state](const TRSType& e) { return e.state == state; });
}

void RenderStateManagerClass::RemoveRestoreState(D3DRENDERSTATETYPE state) {
    Drop(after_, [state](const TRSType& e) { return e.state == state; });
}

void RenderStateManagerClass::Apply() {
    Send(before_);
}

void RenderStateManagerClass::Restore() {
    Send(after_);
}

void RenderStateManagerClass::RemoveStatesByName(const std::string& name) {
    Drop(before_, [&name](const TRSType& e) { return e.name == name; });
}

void RenderStateManagerClass::RemoveRestoreStatesByName(const std::string& name) {
    Drop(after_, [&name](const TRSType& e) { return e.name == name; });
}

void RenderStateManagerClass::ClearUnnamed() {
    RemoveStatesByName("");
    RemoveRestoreStatesByName("");
}
