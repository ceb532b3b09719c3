// The two process-wide Direct3D objects, their creation from the settings
// record and their release, and the device state cache.
//
// d3d and d3dd are made once by D3DRoutineClass::RE_InitDevices at render
// start-up and never reset; the error router's "m" releases them, after which
// every routine here does nothing on the device.
//
// The cache keeps the last value sent of the texture-stage states COLOROP,
// COLORARG1, COLORARG2, ALPHAOP, TEXCOORDINDEX and TEXTURETRANSFORMFLAGS, the
// sampler filters, the stage textures, the FVF, stream 0 and the pixel shader
// of stages and samplers 0 to 7, and skips a call that would change nothing.
// Render states are never cached. Objects are compared by UniqueId, never by
// address, so a new texture made where a freed one was is always sent. A
// skip also needs the device to hold the value still: when code sets a cached
// piece of state straight on the device, the next cached call for it is sent.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/eClasses.h"
#include "platform/d3d9/D3D9.h"

class IBrelTexture;

// The Direct3D object and the device; null before RE_InitDevices and after
// the device release. The render data unit's end releases d3dd, then d3d.
extern D3DRef<IDirect3D9> d3d;
extern D3DRef<IDirect3DDevice9> d3dd;
// The presentation parameters of the device, kept for the life of the process.
extern D3DPRESENT_PARAMETERS g_PresentParams;

class D3DRoutineClass {
public:
    // Creates d3d and d3dd for the main window from the settings record
    // (g_Config); nothing when d3d already exists. Returns false when the
    // settings program is to be started and the game ended: the full-screen
    // mode is not supported, or no device could be made with any of the
    // behaviour flags 0x44, 0x84, 0x24 (each after a message box). A missing
    // Direct3D object and failed device calls are fatal reports instead.
    static bool RE_InitDevices(platform::MainWindow* window);
    // The engine stop of the error router's "m": when both objects exist,
    // ends the scene, releases d3d and d3dd, minimises the window, takes the
    // focus away from it and waits 2000 ms.
    static void ReleaseDevices();
    // The name the core's error hook uses.
    static void ReleaseDevice() { ReleaseDevices(); }
    // The render data unit's end: releases d3dd, then d3d, nothing else.
    static void FinalizeDevices();
    static bool DeviceExists() { return static_cast<bool>(d3dd); }

    // Render target 0 as it was right after creation (the back buffer), with
    // a reference of its own; null without a device.
    static D3DRef<IDirect3DSurface9> GetRenderTargetSurface();
    // Whether the device check for the record's multisample type succeeded.
    static bool MultisampleSupported();
};

// --- The device state cache ----------------------------------------------------------
// A skip needs no question to the device: the device counts the calls of each
// state group, and a group whose count moved since the cache's own last call
// (code that set the device itself, a failed call) has its entries compared
// with the device first, so that a value set past the cache is sent again.

// Every texture-stage and sampler entry to "unknown", then DITHERENABLE 1,
// SPECULARENABLE 0 and NORMALIZENORMALS 1 on the device.
void ResetDeviceStateCache();
// SetRenderState without caching; nothing without a device. In line, as a
// frame sends thousands.
inline HRESULT DeviceSetRenderState(D3DRENDERSTATETYPE state, uint32_t value) {
    IDirect3DDevice9* device = d3dd.Get();
    return device ? device->SetRenderState(state, value) : D3D_OK;
}
// For the six cached kinds of stages 0 to 7: skipped when unchanged. Other
// kinds and stages go straight to the device.
HRESULT CachedSetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE kind, uint32_t value);
// A stage state as CachedSetTextureStageState takes it.
struct CachedStageState {
    uint32_t stage;
    D3DTEXTURESTAGESTATETYPE kind;
    uint32_t value;
    bool operator==(const CachedStageState&) const = default;
};
// A caller's mark of a list it sends again and again: where the cache's
// entries of the list's group stood when the list was last sent whole, every
// state of it of a cached kind and stage, no call refused. While no entry of
// the group has changed since, the entries hold the list, and the list is
// sent as before without a look at each state. The caller clears the mark
// (a new CachedListMark) whenever the list changes.
struct CachedListMark {
    uint64_t at = 0;
};
// The states of a list, sent in order as the calls of CachedSetTextureStageState
// would send them; the device's count is looked at once unless a call is refused.
void CachedSetTextureStageStates(const CachedStageState* states, size_t count,
                                 CachedListMark* mark = nullptr);
// The same for MINFILTER, MAGFILTER and MIPFILTER of samplers 0 to 7.
HRESULT CachedSetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE kind, uint32_t value);
// A texture stage's four sampler states, sent as the four calls of
// CachedSetSamplerState would send them, in this order: MIPMAPLODBIAS (its
// float's bits, straight to the device), MINFILTER, MAGFILTER, MIPFILTER;
// the device's count is looked at once unless a call is refused. The mark
// is the three filters' (see CachedListMark).
void CachedSetSamplerFilters(uint32_t sampler, uint32_t mipBias, uint32_t minFilter,
                             uint32_t magFilter, uint32_t mipFilter,
                             CachedListMark* mark = nullptr);
// Stages 0 to 7 are cached; the cache takes no reference.
HRESULT CachedSetTexture(uint32_t stage, IDirect3DBaseTexture9* texture);
// A render state a texture stage sends before its draw, straight to the device.
struct CachedRenderState {
    D3DRENDERSTATETYPE state;
    uint32_t value;
    bool operator==(const CachedRenderState&) const = default;
};
// What a texture stage sends before a draw (its owner keeps it; see
// CachedApplyTextureStage). The owner clears a mark whenever what it covers
// changes: filtersMark the three filters, beforeMark the before-draw list.
struct CachedTextureStage {
    uint16_t stage = 0;
    IBrelTexture* texture = nullptr; // nil: no texture
    float mipBias = -1.0f;
    uint32_t mipFilter = D3DTEXF_LINEAR;
    uint32_t minFilter = D3DTEXF_ANISOTROPIC;
    uint32_t magFilter = D3DTEXF_ANISOTROPIC;
    std::vector<CachedStageState> before;
    std::vector<CachedRenderState> renderStates;
    CachedListMark filtersMark, beforeMark;
};
// Sends the stage as these calls in this order would: CachedSetSamplerFilters
// (the bias's bits, the filters, filtersMark), DeviceSetRenderState of each
// render state, CachedSetTextureStageStates of a non-empty before list
// (beforeMark), and CachedSetTexture of the texture's GetD3DTexture (asked
// for after the states, also without a device). One call for a frame's
// thousands of stages: the device and the cache's step are looked at once.
void CachedApplyTextureStage(CachedTextureStage& s);
// Forgets the 8 stage textures (at start and when all textures are marked for reload).
void ClearTextureCache();
HRESULT CachedSetFVF(uint32_t fvf);
// SetStreamSource with offset 0; stream 0 is skipped when buffer and stride
// are unchanged, other streams are always sent.
HRESULT CachedSetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer, uint32_t stride);
HRESULT CachedSetPixelShader(IDirect3DPixelShader9* shader);

// --- Shared routine of the render side ------------------------------------------------

// When `ref` is set and is the same engine object as `sender` (both through
// GetObject), clears it and returns true; else false. For message 1.
template <class I> bool ReleaseRefIfSender(IEngineObject* sender, I*& ref) {
    if (!ref || !sender || ref->GetObject() != sender->GetObject()) return false;
    ref = nullptr;
    return true;
}
