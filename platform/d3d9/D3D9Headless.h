// The headless display backend: no window system, no GPU, deterministic.
//
// - Resources hold their bytes: buffers and texture levels can be locked,
//   written and read back; Clear, ColorFill, StretchRect and
//   GetRenderTargetData change the pixels of 32-bit surfaces.
// - The device tracks its state (render, stage and sampler states, bindings,
//   transforms, viewport, lights, material, clip planes, targets, shader
//   constants), and tests read it back through StateOf.
// - Every call of the Direct3D object, the device and the resources is
//   appended to one call log with its arguments and result; draw calls carry
//   a copy of the device state they drew with. While the log is off a call
//   formats, copies and records nothing. The device's state queries
//   (the Get methods of states, bindings, transforms, viewport, lights,
//   material and clip planes) change nothing and are not logged.
// - Tests choose the adapters (description, current mode, mode list,
//   multisample types, capabilities) and make calls fail on purpose.
// - The backend checks calls as Direct3D does where it is documented (ranges,
//   locks, draws outside a scene or past the end of a buffer...) and answers
//   D3DERR_INVALIDCALL, so faults show up in tests.
//
// - A clear of a whole surface keeps its colour and writes the pixels only
//   when they are next read or changed in part.
//
// All of it is guarded by one lock: the device may be used from several
// threads as a multithreaded Direct3D device is. Uncontended, as in a frame
// of the game's own thread, it costs one atomic exchange and one store.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9.h"

namespace platform::d3d9 {

// --- Adapters ----------------------------------------------------------------------

struct HeadlessAdapter {
    std::string description;
    D3DDISPLAYMODE currentMode;
    // The modes EnumAdapterModes lists, in order (full-screen devices must use one).
    std::vector<D3DDISPLAYMODE> modes;
    // Multisample types the adapter offers besides none.
    std::vector<uint32_t> multisampleTypes;
    D3DCAPS9 caps;
};

// One adapter "Headless display adapter": desktop 1024 x 768 @ 60 Hz
// X8R8G8B8; modes 640 x 480 @ 60, 800 x 600 @ 60 and 75, 1024 x 768 @ 60 and
// 75, 1280 x 1024 @ 60, all X8R8G8B8; multisampling 2 and 4; textures up to
// 4096, 8 lights, pixel shader 2.0 with 96 slots, point sprites up to 64.
HeadlessAdapter DefaultAdapter();
void SetAdapters(const std::vector<HeadlessAdapter>& adapters);
const std::vector<HeadlessAdapter>& Adapters();

// --- Test switches -------------------------------------------------------------------

// Makes the next `times` calls of that name ("Direct3DCreate9", "CreateDevice",
// "CreateTexture", "Lock", "LockRect", "GetAdapterDisplayMode", ...) fail with
// the code (Direct3DCreate9 then returns null). Calls of other names are not
// affected.
void FailNextCall(const std::string& call, HRESULT code = D3DERR_INVALIDCALL, int times = 1);

// While on, the memory of freed buffers, textures, surfaces and devices is
// given to the next one of the same size, so a new object takes the address
// of the last freed one (for tests of code that must not tell objects apart
// by address).
void SetReuseFreedAddresses(bool on);

// Back to the start: the default adapter, no pending failures, no address
// reuse, an empty call log, the log limit restored.
void ResetHeadless();

// Layer objects alive now (Direct3D objects, devices and resources).
size_t LiveObjectCount();

// --- Device state -------------------------------------------------------------------

struct StreamBinding {
    uint64_t buffer = 0; // UniqueId, 0 for none
    uint32_t offset = 0;
    uint32_t stride = 0;
    bool operator==(const StreamBinding&) const = default;
};

struct LightSlot {
    D3DLIGHT9 light;
    bool enabled = false;
};

// The state a draw call uses. Resources are named by UniqueId, 0 for none.
// Render states 0 to 255, stage states 0 to 32 of stages 0 to 7, sampler
// states 0 to 13 of samplers 0 to 15; entries never set read their Direct3D
// defaults.
struct DrawState {
    std::array<uint32_t, 256> renderStates{};
    std::array<std::array<uint32_t, 33>, 8> stageStates{};
    std::array<std::array<uint32_t, 14>, 16> samplerStates{};
    std::array<uint64_t, 16> textures{};
    uint32_t fvf = 0;
    uint64_t vertexDeclaration = 0;
    uint64_t vertexShader = 0;
    uint64_t pixelShader = 0;
    std::array<StreamBinding, 16> streams{};
    uint64_t indices = 0;
    D3DMATRIX world, view, projection;
    D3DVIEWPORT9 viewport{};
    D3DMATERIAL9 material{};
    std::map<uint32_t, LightSlot> lights;
    std::array<std::array<float, 4>, 6> clipPlanes{};
    std::array<uint64_t, 4> renderTargets{};

    uint32_t RenderState(D3DRENDERSTATETYPE s) const { return renderStates[s]; }
    uint32_t StageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE t) const {
        return stageStates[stage][t];
    }
    uint32_t SamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE t) const {
        return samplerStates[sampler][t];
    }
};

// Everything the device keeps.
struct DeviceState : DrawState {
    bool inScene = false;
    uint64_t framesPresented = 0;
    std::vector<float> vsConstantsF = std::vector<float>(256 * 4);
    std::vector<int32_t> vsConstantsI = std::vector<int32_t>(16 * 4);
    std::vector<int32_t> vsConstantsB = std::vector<int32_t>(16);
    D3DPRESENT_PARAMETERS presentParams{};
    uint32_t behaviourFlags = 0;
};

// The state of a headless device; null for anything else.
const DeviceState* StateOf(IDirect3DDevice9* device);
// The bytes of a buffer or of a texture level (row after row, the pitch that
// LockRect gives); empty for anything else.
std::vector<uint8_t> BytesOf(ID3D9Unknown* resource, uint32_t level = 0);

// --- The call log -------------------------------------------------------------------

struct DrawRecord {
    D3DPRIMITIVETYPE type{};
    uint32_t primitiveCount = 0;
    uint32_t vertexCount = 0; // vertices (or indices) the primitives take
    bool indexed = false;
    bool fromMemory = false; // DrawPrimitiveUP
    uint32_t startVertex = 0;
    int32_t baseVertexIndex = 0;
    uint32_t minVertexIndex = 0, numVertices = 0, startIndex = 0;
    std::vector<uint8_t> vertexData; // DrawPrimitiveUP: the vertices drawn
    DrawState state;
};

struct CallRecord {
    uint64_t frame = 0; // Presents before this call
    std::string call;   // "SetRenderState"
    std::string args;   // "7, 1"; objects as "#<UniqueId>" or "null"
    HRESULT result = D3D_OK;
    std::shared_ptr<const DrawRecord> draw; // draw calls only

    std::string Text() const { return call + "(" + args + ")"; }
};

// Calls since the last clear, oldest first. Beyond the limit (a million
// records unless set) the oldest go first.
const std::deque<CallRecord>& CallLog();
std::vector<std::string> CallTexts();
// The records of calls of that name, in order.
std::vector<CallRecord> CallsNamed(const std::string& call);
void ClearCallLog();
void SetCallLogLimit(size_t records);
// Off: nothing is recorded (the default is on).
void SetCallLogEnabled(bool on);
// Appends the call of a layer above the device (the D3DX effects) to the log,
// so that tests read it in order with the device's own calls.
HRESULT RecordCall(const std::string& call, const std::string& args, HRESULT result = D3D_OK);
// The failure FailNextCall set for that call name, taken; D3D_OK when none.
HRESULT TakePendingFailure(const std::string& call);

// The pixel program of an effect pass (D3DX effects): until it is cleared,
// the device's draws are shaded by it where a backend shades (OpenGL); the
// headless device only keeps it. Float parameters by name with their floats
// per element; texture parameters by name; stage n is sampled as "stage<n>".
struct EffectProgram {
    std::string glsl;
    struct Floats {
        std::string name;
        uint32_t columns = 1;
        std::vector<float> values;
    };
    std::vector<Floats> floats;
    std::vector<std::pair<std::string, uint64_t>> textures; // texture UniqueIds
};
// Null ends the pass. Refused (D3DERR_INVALIDCALL) for a device of no backend.
HRESULT SetEffectProgram(IDirect3DDevice9* device, std::shared_ptr<const EffectProgram> program);
const EffectProgram* EffectProgramOf(IDirect3DDevice9* device);

} // namespace platform::d3d9
