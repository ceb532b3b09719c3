#include "render/RE_D3DRoutine.h"

#include <array>
#include <cstring>
#include <string>

#include "core/ConfigRecord.h"
#include "core/Errors.h"
#include "platform/d3d9/D3D9Counts.h"
#include "platform/win/Clock.h"
#include "platform/win/Window.h"
#include "render/RE_TextureManager.h"

// Declared in this order so that the end of the process releases d3dd first.
D3DRef<IDirect3D9> d3d;
D3DRef<IDirect3DDevice9> d3dd;
D3DPRESENT_PARAMETERS g_PresentParams{};

namespace {

D3DRef<IDirect3DSurface9> deviceRenderTargetSurface;
bool multisampleSupported = false;
platform::MainWindow* deviceWindow = nullptr;

// A cache entry: the identity of the value last sent, or nothing after a reset.
struct Entry {
    bool known = false;
    uint64_t value = 0;

    bool Is(uint64_t v) const { return known && value == v; }
    void Set(uint64_t v) {
        known = true;
        value = v;
    }
};

constexpr uint32_t kStages = 8;
// The cached stage-state kinds and sampler filters, in their cache order.
constexpr std::array<D3DTEXTURESTAGESTATETYPE, 6> kStageKinds = {
    D3DTSS_COLOROP, D3DTSS_COLORARG1,     D3DTSS_COLORARG2,
    D3DTSS_ALPHAOP, D3DTSS_TEXCOORDINDEX, D3DTSS_TEXTURETRANSFORMFLAGS};
constexpr std::array<D3DSAMPLERSTATETYPE, 3> kSamplerKinds = {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER,
                                                              D3DSAMP_MIPFILTER};

struct Cache {
    std::array<std::array<Entry, kStageKinds.size()>, kStages> stage;
    std::array<std::array<Entry, kSamplerKinds.size()>, kStages> sampler;
    std::array<Entry, kStages> texture;
    Entry fvf;
    Entry stream0Buffer, stream0Stride;
    Entry pixelShader;

    // At start: no textures, no stream-0 buffer, no pixel shader; the FVF,
    // the stride and the stage and sampler states unknown.
    Cache() {
        for (Entry& e : texture)
            e.Set(0);
        stream0Buffer.Set(0);
        pixelShader.Set(0);
    }
} cache;

template <class K, size_t N> constexpr int KindIndex(const std::array<K, N>& kinds, K kind) {
    for (size_t i = 0; i < N; ++i)
        if (kinds[i] == kind) return static_cast<int>(i);
    return -1;
}

// KindIndex of the stage kinds by a table: a list of states looks each one up.
constexpr auto kStageKindSlots = [] {
    std::array<int8_t, 33> slots{};
    for (size_t t = 0; t < slots.size(); ++t)
        slots[t] =
            static_cast<int8_t>(KindIndex(kStageKinds, static_cast<D3DTEXTURESTAGESTATETYPE>(t)));
    return slots;
}();
int StageKindIndex(D3DTEXTURESTAGESTATETYPE kind) {
    return static_cast<uint32_t>(kind) < kStageKindSlots.size() ? kStageKindSlots[kind] : -1;
}

std::string Description(const D3DADAPTER_IDENTIFIER9& id) {
    return std::string(id.Description, strnlen(id.Description, sizeof id.Description));
}

} // namespace

// --- Creation and release ----------------------------------------------------------------

bool D3DRoutineClass::RE_InitDevices(platform::MainWindow* window) {
    if (d3d) return true;
    // The device's window: the release minimises it.
    deviceWindow = window;
    d3d = D3DRef<IDirect3D9>::Adopt(Direct3DCreate9(D3D_SDK_VERSION | D3D_SDK_VERSION_DEBUG_INFO));
    if (!d3d) {
        ReportError("Failed RE_InitDevices.Direct3DCreate (D3D_SDK_VERSION)", "mhl");
        return true; // the report ends the game; there is no settings problem to fix
    }

    // The adapter whose description the record keeps; only its text is used,
    // for the failure message. Without a match it is the last one read.
    const std::string wanted = g_Config.AdapterDescription();
    D3DADAPTER_IDENTIFIER9 identifier{};
    const uint32_t count = d3d->GetAdapterCount();
    for (uint32_t i = 0; i < count; ++i) {
        D3DADAPTER_IDENTIFIER9 id{};
        if (d3d->GetAdapterIdentifier(i, 0, &id) != D3D_OK) continue;
        identifier = id;
        if (Description(id) == wanted) break;
    }

    const uint32_t adapter = g_Config.U32(TConfigRecord::kAdapterOrdinal);
    const auto deviceType = static_cast<D3DDEVTYPE>(g_Config.U32(TConfigRecord::kDeviceType));
    const auto multisample =
        static_cast<D3DMULTISAMPLE_TYPE>(g_Config.U32(TConfigRecord::kMultisample));
    const auto depthFormat = static_cast<D3DFORMAT>(g_Config.U32(TConfigRecord::kDepthFormat));
    // The settings program writes 0 or 1; any other byte is taken as full
    // screen, as the main window's style takes it.
    const bool fullScreen = g_Config.Byte(TConfigRecord::kFullScreen) != 0;

    D3DPRESENT_PARAMETERS pp{};
    if (fullScreen) {
        const auto format = static_cast<D3DFORMAT>(g_Config.U32(TConfigRecord::kFormat));
        if (d3d->CheckDeviceType(adapter, deviceType, format, format, false) != D3D_OK) {
            platform::ShowMessageBox("d3d.CheckDeviceType(fullscreen) failed", "error");
            return false;
        }
        // The check always names the hardware device and X8R8G8B8.
        multisampleSupported =
            d3d->CheckDeviceMultiSampleType(adapter, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, false,
                                            multisample, nullptr) == D3D_OK;
        pp.BackBufferWidth = g_Config.U32(TConfigRecord::kWidth);
        pp.BackBufferHeight = g_Config.U32(TConfigRecord::kHeight);
        pp.BackBufferFormat = format;
        pp.FullScreen_RefreshRateInHz = g_Config.U32(TConfigRecord::kRefreshRate);
        pp.BackBufferCount = 2;
        pp.Windowed = false;
    } else {
        multisampleSupported =
            d3d->CheckDeviceMultiSampleType(adapter, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, true,
                                            multisample, nullptr) == D3D_OK;
        D3DDISPLAYMODE mode{};
        const HRESULT hr = d3d->GetAdapterDisplayMode(adapter, &mode);
        if (hr != D3D_OK) {
            CheckHResult(hr, "Failed RE_InitDevices.GetDisplayAdapter(wm): ", "mhl");
            return true;
        }
        // The desktop's format, whatever the record says; the client area
        // of the window gives the size.
        pp.BackBufferFormat = mode.Format;
        pp.Windowed = true;
    }
    pp.MultiSampleType = multisampleSupported ? multisample : D3DMULTISAMPLE_NONE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.EnableAutoDepthStencil = true;
    pp.AutoDepthStencilFormat = depthFormat;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    pp.Flags = 0;

    // Hardware, then mixed, then software vertex processing, all multithreaded.
    static constexpr uint32_t kBehaviour[] = {
        D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
        D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
        D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED};
    for (uint32_t flags : kBehaviour) {
        g_PresentParams = pp; // each attempt starts from the parameters as filled
        if (d3d->CreateDevice(adapter, deviceType, window, flags, &g_PresentParams,
                              d3dd.ReleaseAndGetAddressOf()) == D3D_OK &&
            d3dd)
            break;
        d3dd.Reset();
    }
    if (!d3dd) {
        platform::ShowMessageBox("d3d.CreateDevice failed(" + Description(identifier) + ")",
                                 "error");
        return false;
    }

    CheckHResult(d3dd->GetRenderTarget(0, deviceRenderTargetSurface.ReleaseAndGetAddressOf()),
                 "d3dd.GetRenderTarget(0,DeviceRenderTargetSurface)", "mhl");
    ResetDeviceStateCache();
    // This follows the record even when the multisample check failed.
    if (multisample != D3DMULTISAMPLE_NONE && d3dd)
        CheckHResult(d3dd->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, 1),
                     "d3dd.SetRenderState(D3DRS_MULTISAMPLEANTIALIAS,iTrue)", "mhl");
    return true;
}

void D3DRoutineClass::ReleaseDevices() {
    if (!d3d || !d3dd) return;
    d3dd->EndScene(); // an open scene is ended; the result does not matter
    // The back buffer goes with its device: nothing may draw into it any more.
    deviceRenderTargetSurface.Reset();
    d3d.Reset();
    d3dd.Reset();
    if (deviceWindow) {
        deviceWindow->Minimise();
        deviceWindow->RemoveFocus();
    }
    platform::Clock().Sleep(2000);
}

void D3DRoutineClass::FinalizeDevices() {
    deviceRenderTargetSurface.Reset();
    d3dd.Reset();
    d3d.Reset();
    deviceWindow = nullptr;
    multisampleSupported = false;
}

D3DRef<IDirect3DSurface9> D3DRoutineClass::GetRenderTargetSurface() {
    return deviceRenderTargetSurface;
}

bool D3DRoutineClass::MultisampleSupported() {
    return multisampleSupported;
}

// --- The cache ---------------------------------------------------------------------------

namespace {

// Where the device's count of a state group (IDirect3DDevice9::StateChanges)
// stood after the cache's own last call of that group, on which device. While
// the count stays there nothing else set the group's states, and every entry
// the cache knows is what the device holds: an unchanged value is skipped
// without asking the device.
struct GroupStep {
    bool on = false;
    uint64_t device = 0, count = 0;
};
std::array<GroupStep, D3DSG_COUNT> steps;

// A count for each group that moves whenever one of its entries may come to
// hold another value: an entry set, entries compared with the device again,
// a reset. A list marked at a count finds the entries as it left them while
// the count stays there. It starts at 1: a mark of 0 is none.
std::array<uint64_t, D3DSG_COUNT> entryChanges = [] {
    std::array<uint64_t, D3DSG_COUNT> a;
    a.fill(1);
    return a;
}();

// Compares every known entry of the group with the device and forgets those
// that differ: after a call that went past the cache (another piece of code
// set the device itself, a call failed, the texture entries were cleared).
void Verify(D3DSTATEGROUP group) {
    auto forgetUnless = [](Entry& e, bool same) {
        if (e.known && !same) e = Entry{};
    };
    switch (group) {
    case D3DSG_STAGE:
        for (uint32_t s = 0; s < kStages; ++s)
            for (size_t k = 0; k < kStageKinds.size(); ++k) {
                Entry& e = cache.stage[s][k];
                uint32_t now = 0;
                if (e.known)
                    forgetUnless(e, d3dd->GetTextureStageState(s, kStageKinds[k], &now) == D3D_OK &&
                                        now == e.value);
            }
        break;
    case D3DSG_SAMPLER:
        for (uint32_t s = 0; s < kStages; ++s)
            for (size_t k = 0; k < kSamplerKinds.size(); ++k) {
                Entry& e = cache.sampler[s][k];
                uint32_t now = 0;
                if (e.known)
                    forgetUnless(e, d3dd->GetSamplerState(s, kSamplerKinds[k], &now) == D3D_OK &&
                                        now == e.value);
            }
        break;
    case D3DSG_TEXTURE:
        for (uint32_t s = 0; s < kStages; ++s) {
            Entry& e = cache.texture[s];
            D3DRef<IDirect3DBaseTexture9> now;
            if (e.known)
                forgetUnless(e, d3dd->GetTexture(s, now.ReleaseAndGetAddressOf()) == D3D_OK &&
                                    IdOf(now.Get()) == e.value);
        }
        break;
    case D3DSG_INPUT: {
        uint32_t fvf = 0;
        if (cache.fvf.known)
            forgetUnless(cache.fvf, d3dd->GetFVF(&fvf) == D3D_OK && fvf == cache.fvf.value);
        D3DRef<IDirect3DVertexBuffer9> now;
        uint32_t offset = 0, stride = 0;
        const bool read =
            d3dd->GetStreamSource(0, now.ReleaseAndGetAddressOf(), &offset, &stride) == D3D_OK &&
            offset == 0;
        forgetUnless(cache.stream0Buffer, read && IdOf(now.Get()) == cache.stream0Buffer.value);
        forgetUnless(cache.stream0Stride, read && stride == cache.stream0Stride.value);
        break;
    }
    case D3DSG_PIXELSHADER: {
        D3DRef<IDirect3DPixelShader9> now;
        if (cache.pixelShader.known)
            forgetUnless(cache.pixelShader,
                         d3dd->GetPixelShader(now.ReleaseAndGetAddressOf()) == D3D_OK &&
                             IdOf(now.Get()) == cache.pixelShader.value);
        break;
    }
    default:
        break;
    }
}

// The device the cache last asked in full, with its UniqueId and where it
// keeps its counts: while d3dd is still that pointer and no device was made
// since, it is the same device, and its counts are read in line instead of
// through the two calls StateChanges and UniqueId at every cached call. A
// device whose counts cannot be read in line is asked in full each time.
struct KnownDevice {
    const IDirect3DDevice9* device = nullptr; // null: none known
    uint64_t made = 0, id = 0;
    const std::atomic<uint64_t>* counts = nullptr;
} known;

bool Known() {
    return known.device == d3dd.Get() && known.made == platform::d3d9::DevicesMade();
}

void Know() {
    const IDirect3DDevice9* device = d3dd.Get();
    const std::atomic<uint64_t>* counts = platform::d3d9::StateChangeCounts(device);
    known = {counts ? device : nullptr, platform::d3d9::DevicesMade(), IdOf(device), counts};
}

// The device's count of the group, as StateChanges answers it.
inline uint64_t Count(D3DSTATEGROUP group) {
    return Known() ? known.counts[group].load(std::memory_order_relaxed)
                   : d3dd->StateChanges(group);
}

// The group's entries compared with the device, and the group in step again.
[[gnu::noinline]] void StepAgain(D3DSTATEGROUP group) {
    Verify(group);
    ++entryChanges[group];
    steps[group] = {true, IdOf(d3dd.Get()), d3dd->StateChanges(group)};
}

// InStep asked in full: the device known anew, and the group stepped again
// unless it is still in step.
[[gnu::noinline]] void AskInStep(D3DSTATEGROUP group) {
    Know();
    const GroupStep& g = steps[group];
    if (!g.on || g.count != d3dd->StateChanges(group) || g.device != IdOf(d3dd.Get()))
        StepAgain(group);
}

// Whether the group is in step with the known device, d3dd being it.
inline bool Stepped(D3DSTATEGROUP group) {
    const GroupStep& g = steps[group];
    return g.on && g.device == known.id &&
           g.count == known.counts[group].load(std::memory_order_relaxed);
}

// Before a call of the group: the cache in step with the device again.
inline void InStep(D3DSTATEGROUP group) {
    const GroupStep& g = steps[group];
    if (g.on && Known() && g.device == known.id &&
        g.count == known.counts[group].load(std::memory_order_relaxed)) [[likely]]
        return;
    AskInStep(group);
}

// After the cache's own call of the group: still in step, unless the call
// failed (then the device may not hold what the entry says).
inline HRESULT Own(D3DSTATEGROUP group, HRESULT hr) {
    GroupStep& g = steps[group];
    if (hr == D3D_OK)
        g.count = Count(group);
    else
        g.on = false;
    return hr;
}

} // namespace

void ResetDeviceStateCache() {
    for (auto& s : cache.stage)
        s.fill(Entry{});
    for (auto& s : cache.sampler)
        s.fill(Entry{});
    for (GroupStep& g : steps)
        g.on = false;
    for (uint64_t& n : entryChanges)
        ++n;
    if (!d3dd) return;
    d3dd->SetRenderState(D3DRS_DITHERENABLE, 1);
    d3dd->SetRenderState(D3DRS_SPECULARENABLE, 0);
    d3dd->SetRenderState(D3DRS_NORMALIZENORMALS, 1);
}

HRESULT CachedSetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE kind, uint32_t value) {
    if (!d3dd) return D3D_OK;
    InStep(D3DSG_STAGE);
    const int k = KindIndex(kStageKinds, kind);
    // Stages beyond the cache's eight go straight to the device, which refuses them.
    if (k < 0 || stage >= kStages)
        return Own(D3DSG_STAGE, d3dd->SetTextureStageState(stage, kind, value));
    Entry& e = cache.stage[stage][k];
    if (e.Is(value)) return D3D_OK;
    e.Set(value);
    ++entryChanges[D3DSG_STAGE];
    return Own(D3DSG_STAGE, d3dd->SetTextureStageState(stage, kind, value));
}

namespace {

// The states of a list one by one, the group in step and the mark (if any)
// not holding.
[[gnu::noinline]] void SendStageList(const CachedStageState* states, size_t count,
                                     CachedListMark* mark) {
    uint64_t& changes = entryChanges[D3DSG_STAGE];
    const GroupStep& step = steps[D3DSG_STAGE];
    // Whether every state of the list is of a cached kind and stage and
    // every call taken: then the entries hold the list.
    bool whole = true;
    for (const CachedStageState* s = states; s != states + count; ++s) {
        // In step after the cache's own call: nothing else set a stage state
        // since, so only a refused call has the group stepped again first.
        if (!step.on) InStep(D3DSG_STAGE);
        const int k = StageKindIndex(s->kind);
        if (k >= 0 && s->stage < kStages) {
            Entry& e = cache.stage[s->stage][k];
            if (e.Is(s->value)) continue;
            e.Set(s->value);
            ++changes;
        } else {
            whole = false;
        }
        if (Own(D3DSG_STAGE, d3dd->SetTextureStageState(s->stage, s->kind, s->value)) != D3D_OK)
            whole = false;
    }
    if (mark) mark->at = whole ? changes : 0;
}

// CachedSetTextureStageStates of a non-empty list.
inline void SendStageStates(const CachedStageState* states, size_t count, CachedListMark* mark) {
    if (!d3dd) return;
    InStep(D3DSG_STAGE);
    if (mark && mark->at == entryChanges[D3DSG_STAGE]) return;
    SendStageList(states, count, mark);
}

// The three filters of a sampler of the cache after its bias, the mark (if
// any) not holding.
[[gnu::noinline]] void SendFilters(uint32_t sampler, uint32_t minFilter, uint32_t magFilter,
                                   uint32_t mipFilter, CachedListMark* mark) {
    const GroupStep& step = steps[D3DSG_SAMPLER];
    uint64_t& changes = entryChanges[D3DSG_SAMPLER];
    // Whether every filter's call was taken: then the entries hold them.
    bool whole = true;
    auto filter = [&](D3DSAMPLERSTATETYPE kind, uint32_t value) {
        // In step after the cache's own call: nothing else set a sampler
        // since, so only a refused call has the group stepped again first.
        if (!step.on) InStep(D3DSG_SAMPLER);
        Entry& e = cache.sampler[sampler][KindIndex(kSamplerKinds, kind)];
        if (e.Is(value)) return;
        e.Set(value);
        ++changes;
        if (Own(D3DSG_SAMPLER, d3dd->SetSamplerState(sampler, kind, value)) != D3D_OK)
            whole = false;
    };
    filter(D3DSAMP_MINFILTER, minFilter);
    filter(D3DSAMP_MAGFILTER, magFilter);
    filter(D3DSAMP_MIPFILTER, mipFilter);
    if (mark) mark->at = whole ? changes : 0;
}

// CachedSetSamplerFilters of a sampler of the cache, with a device.
inline void SendSamplerFilters(uint32_t sampler, uint32_t mipBias, uint32_t minFilter,
                               uint32_t magFilter, uint32_t mipFilter, CachedListMark* mark) {
    InStep(D3DSG_SAMPLER);
    Own(D3DSG_SAMPLER, d3dd->SetSamplerState(sampler, D3DSAMP_MIPMAPLODBIAS, mipBias));
    // The bias's call taken, the filters are what the mark left them.
    if (mark && steps[D3DSG_SAMPLER].on && mark->at == entryChanges[D3DSG_SAMPLER]) return;
    SendFilters(sampler, minFilter, magFilter, mipFilter, mark);
}

// CachedSetTexture.
[[gnu::always_inline]] inline HRESULT SendTexture(uint32_t stage, IDirect3DBaseTexture9* texture) {
    if (!d3dd) return D3D_OK;
    InStep(D3DSG_TEXTURE);
    if (stage >= kStages) return Own(D3DSG_TEXTURE, d3dd->SetTexture(stage, texture));
    Entry& e = cache.texture[stage];
    const uint64_t id = IdOf(texture);
    if (e.Is(id)) return D3D_OK;
    e.Set(id);
    return Own(D3DSG_TEXTURE, d3dd->SetTexture(stage, texture));
}

IDirect3DBaseTexture9* D3DTextureOf(IBrelTexture* texture) {
    return texture ? texture->GetD3DTexture() : nullptr;
}

} // namespace

void CachedSetTextureStageStates(const CachedStageState* states, size_t count,
                                 CachedListMark* mark) {
    if (count != 0) SendStageStates(states, count, mark);
}

HRESULT CachedSetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE kind, uint32_t value) {
    if (!d3dd) return D3D_OK;
    InStep(D3DSG_SAMPLER);
    const int k = KindIndex(kSamplerKinds, kind);
    if (k < 0 || sampler >= kStages)
        return Own(D3DSG_SAMPLER, d3dd->SetSamplerState(sampler, kind, value));
    Entry& e = cache.sampler[sampler][k];
    if (e.Is(value)) return D3D_OK;
    e.Set(value);
    ++entryChanges[D3DSG_SAMPLER];
    return Own(D3DSG_SAMPLER, d3dd->SetSamplerState(sampler, kind, value));
}

void CachedSetSamplerFilters(uint32_t sampler, uint32_t mipBias, uint32_t minFilter,
                             uint32_t magFilter, uint32_t mipFilter, CachedListMark* mark) {
    if (!d3dd) return;
    if (sampler >= kStages) {
        if (mark) mark->at = 0;
        CachedSetSamplerState(sampler, D3DSAMP_MIPMAPLODBIAS, mipBias);
        CachedSetSamplerState(sampler, D3DSAMP_MINFILTER, minFilter);
        CachedSetSamplerState(sampler, D3DSAMP_MAGFILTER, magFilter);
        CachedSetSamplerState(sampler, D3DSAMP_MIPFILTER, mipFilter);
        return;
    }
    SendSamplerFilters(sampler, mipBias, minFilter, magFilter, mipFilter, mark);
}

HRESULT CachedSetTexture(uint32_t stage, IDirect3DBaseTexture9* texture) {
    return SendTexture(stage, texture);
}

void CachedApplyTextureStage(CachedTextureStage& s) {
    const uint32_t stage = s.stage;
    if (!d3dd || stage >= kStages || !Known()) [[unlikely]] {
        CachedSetSamplerFilters(stage, FloatBits(s.mipBias), s.minFilter, s.magFilter, s.mipFilter,
                                &s.filtersMark);
        for (const CachedRenderState& r : s.renderStates)
            DeviceSetRenderState(r.state, r.value);
        CachedSetTextureStageStates(s.before.data(), s.before.size(), &s.beforeMark);
        CachedSetTexture(stage, D3DTextureOf(s.texture));
        return;
    }
    // The device is the known one until the texture is asked for: none of
    // the calls before makes or releases a device, and the cache's own
    // questions (AskInStep) know the same device again.
    if (!Stepped(D3DSG_SAMPLER)) AskInStep(D3DSG_SAMPLER);
    GroupStep& sampler = steps[D3DSG_SAMPLER];
    if (d3dd->SetSamplerState(stage, D3DSAMP_MIPMAPLODBIAS, FloatBits(s.mipBias)) == D3D_OK)
        sampler.count = known.counts[D3DSG_SAMPLER].load(std::memory_order_relaxed);
    else
        sampler.on = false;
    if (!sampler.on || s.filtersMark.at != entryChanges[D3DSG_SAMPLER])
        SendFilters(stage, s.minFilter, s.magFilter, s.mipFilter, &s.filtersMark);
    for (const CachedRenderState& r : s.renderStates)
        DeviceSetRenderState(r.state, r.value);
    if (!s.before.empty()) {
        if (!Stepped(D3DSG_STAGE)) AskInStep(D3DSG_STAGE);
        if (s.beforeMark.at != entryChanges[D3DSG_STAGE])
            SendStageList(s.before.data(), s.before.size(), &s.beforeMark);
    }
    // Asking for the texture may load it: after that everything is looked at again.
    SendTexture(stage, D3DTextureOf(s.texture));
}

void ClearTextureCache() {
    // The entries read "no texture", as at start; a device that holds one
    // still gets the next nil, because the entries are compared with the
    // device before the next texture call.
    for (Entry& e : cache.texture)
        e.Set(0);
    steps[D3DSG_TEXTURE].on = false;
}

HRESULT CachedSetFVF(uint32_t fvf) {
    if (!d3dd) return D3D_OK;
    InStep(D3DSG_INPUT);
    if (cache.fvf.Is(fvf)) return D3D_OK;
    cache.fvf.Set(fvf);
    return Own(D3DSG_INPUT, d3dd->SetFVF(fvf));
}

HRESULT CachedSetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t stride) {
    if (!d3dd) return D3D_OK;
    InStep(D3DSG_INPUT);
    if (stream != 0) return Own(D3DSG_INPUT, d3dd->SetStreamSource(stream, buffer, 0, stride));
    const uint64_t id = IdOf(buffer);
    if (cache.stream0Buffer.Is(id) && cache.stream0Stride.Is(stride)) return D3D_OK;
    const HRESULT hr = d3dd->SetStreamSource(0, buffer, 0, stride);
    cache.stream0Buffer.Set(id);
    cache.stream0Stride.Set(stride);
    return Own(D3DSG_INPUT, hr);
}

HRESULT CachedSetPixelShader(IDirect3DPixelShader9* shader) {
    if (!d3dd) return D3D_OK;
    InStep(D3DSG_PIXELSHADER);
    const uint64_t id = IdOf(shader);
    if (cache.pixelShader.Is(id)) return D3D_OK;
    cache.pixelShader.Set(id);
    return Own(D3DSG_PIXELSHADER, d3dd->SetPixelShader(shader));
}
