#include "render/RE_D3DRoutine.h"

#include <array>
#include <cstring>
#include <string>

#include "core/ConfigRecord.h"
#include "core/Errors.h"
#include "platform/win/Clock.h"
#include "platform/win/Window.h"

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

template <class K, size_t N> int KindIndex(const std::array<K, N>& kinds, K kind) {
    for (size_t i = 0; i < N; ++i)
        if (kinds[i] == kind) return static_cast<int>(i);
    return -1;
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

void ResetDeviceStateCache() {
    for (auto& s : cache.stage)
        s.fill(Entry{});
    for (auto& s : cache.sampler)
        s.fill(Entry{});
    if (!d3dd) return;
    d3dd->SetRenderState(D3DRS_DITHERENABLE, 1);
    d3dd->SetRenderState(D3DRS_SPECULARENABLE, 0);
    d3dd->SetRenderState(D3DRS_NORMALIZENORMALS, 1);
}

HRESULT DeviceSetRenderState(D3DRENDERSTATETYPE state, uint32_t value) {
    return d3dd ? d3dd->SetRenderState(state, value) : D3D_OK;
}

HRESULT CachedSetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE kind, uint32_t value) {
    if (!d3dd) return D3D_OK;
    const int k = KindIndex(kStageKinds, kind);
    // Stages beyond the cache's eight go straight to the device, which refuses them.
    if (k < 0 || stage >= kStages) return d3dd->SetTextureStageState(stage, kind, value);
    Entry& e = cache.stage[stage][k];
    uint32_t now = 0;
    if (e.Is(value) && d3dd->GetTextureStageState(stage, kind, &now) == D3D_OK && now == value)
        return D3D_OK;
    e.Set(value);
    return d3dd->SetTextureStageState(stage, kind, value);
}

HRESULT CachedSetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE kind, uint32_t value) {
    if (!d3dd) return D3D_OK;
    const int k = KindIndex(kSamplerKinds, kind);
    if (k < 0 || sampler >= kStages) return d3dd->SetSamplerState(sampler, kind, value);
    Entry& e = cache.sampler[sampler][k];
    uint32_t now = 0;
    if (e.Is(value) && d3dd->GetSamplerState(sampler, kind, &now) == D3D_OK && now == value)
        return D3D_OK;
    e.Set(value);
    return d3dd->SetSamplerState(sampler, kind, value);
}

HRESULT CachedSetTexture(uint32_t stage, IDirect3DBaseTexture9* texture) {
    if (!d3dd) return D3D_OK;
    if (stage >= kStages) return d3dd->SetTexture(stage, texture);
    Entry& e = cache.texture[stage];
    const uint64_t id = IdOf(texture);
    if (e.Is(id)) {
        D3DRef<IDirect3DBaseTexture9> now;
        if (d3dd->GetTexture(stage, now.ReleaseAndGetAddressOf()) == D3D_OK &&
            IdOf(now.Get()) == id)
            return D3D_OK;
    }
    e.Set(id);
    return d3dd->SetTexture(stage, texture);
}

void ClearTextureCache() {
    // The entries read "no texture", as at start; a device that holds one
    // still gets the next nil, because a skip also asks the device.
    for (Entry& e : cache.texture)
        e.Set(0);
}

HRESULT CachedSetFVF(uint32_t fvf) {
    if (!d3dd) return D3D_OK;
    uint32_t now = 0;
    if (cache.fvf.Is(fvf) && d3dd->GetFVF(&now) == D3D_OK && now == fvf) return D3D_OK;
    cache.fvf.Set(fvf);
    return d3dd->SetFVF(fvf);
}

HRESULT CachedSetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t stride) {
    if (!d3dd) return D3D_OK;
    if (stream != 0) return d3dd->SetStreamSource(stream, buffer, 0, stride);
    const uint64_t id = IdOf(buffer);
    if (cache.stream0Buffer.Is(id) && cache.stream0Stride.Is(stride)) {
        D3DRef<IDirect3DVertexBuffer9> now;
        uint32_t offset = 0, nowStride = 0;
        if (d3dd->GetStreamSource(0, now.ReleaseAndGetAddressOf(), &offset, &nowStride) == D3D_OK &&
            IdOf(now.Get()) == id && offset == 0 && nowStride == stride)
            return D3D_OK;
    }
    const HRESULT hr = d3dd->SetStreamSource(0, buffer, 0, stride);
    cache.stream0Buffer.Set(id);
    cache.stream0Stride.Set(stride);
    return hr;
}

HRESULT CachedSetPixelShader(IDirect3DPixelShader9* shader) {
    if (!d3dd) return D3D_OK;
    const uint64_t id = IdOf(shader);
    if (cache.pixelShader.Is(id)) {
        D3DRef<IDirect3DPixelShader9> now;
        if (d3dd->GetPixelShader(now.ReleaseAndGetAddressOf()) == D3D_OK && IdOf(now.Get()) == id)
            return D3D_OK;
    }
    cache.pixelShader.Set(id);
    return d3dd->SetPixelShader(shader);
}
