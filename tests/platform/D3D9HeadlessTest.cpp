// The headless display backend: device creation checks, resources that hold
// their bytes, tracked state, the call log and the failure switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3D9Headless.h"
#include "platform/d3d9/D3D9Writes.h"
#include "platform/d3dx9/ShaderText.h"
#include "platform/win/Window.h"

using namespace platform::d3d9;

namespace {

// Fixture for the tests that need a device. SetUp resets the backend, then creates an 800 x 600
// window and the Direct3D object, but no device: a test makes one through MakeDevice, or through
// Create when creation itself is under test. The adapters, the log and the armed failures are set
// through free functions rather than through the fixture, so a change made by one test would reach
// the next if the reset were dropped. The adapter test relies on this, as it replaces the list and
// does not put it back.
class HeadlessDevice : public ::testing::Test {
protected:
    void SetUp() override {
        ResetHeadless();
        ASSERT_TRUE(window.Create({"zorv", "test", platform::WS_POPUP, 0, 0, 0, 800, 600, {}}));
        d3d = D3DRef<IDirect3D9>::Adopt(Direct3DCreate9(D3D_SDK_VERSION));
        ASSERT_TRUE(d3d);
    }
    void TearDown() override {
        // The device goes before the object that created it, and the reset comes last, when
        // neither reference is held any more.
        device.Reset();
        d3d.Reset();
        ResetHeadless();
    }

    // The request that the creation cases start from. Size, back buffer count and multisample type
    // stay zero from the braces, so CreateDevice has to fill in the size and the count. A case
    // copies this and changes the fields it is about.
    D3DPRESENT_PARAMETERS Windowed() {
        D3DPRESENT_PARAMETERS pp{};
        pp.Windowed = true;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.EnableAutoDepthStencil = true;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        pp.hDeviceWindow = &window;
        return pp;
    }
    // Takes the request by value but passes CreateDevice the copy in params. CreateDevice writes
    // the values it fills in back to that copy, so a test reads them from params afterwards while
    // its own pp stays as asked. The result is returned unchecked because many callers expect a
    // refusal.
    HRESULT Create(D3DPRESENT_PARAMETERS pp, uint32_t flags = 0x44) {
        params = pp;
        return d3d->CreateDevice(0, D3DDEVTYPE_HAL, &window, flags, &params,
                                 device.ReleaseAndGetAddressOf());
    }
    // Clears the log once the device exists, so that a test's log starts with its own calls and
    // not with those of creation.
    void MakeDevice() {
        ASSERT_EQ(Create(Windowed()), D3D_OK);
        ClearCallLog();
    }
    // Makes a managed buffer. The result is checked with EXPECT because gtest's ASSERT macros
    // return without a value and so cannot be used in a function that returns one. If creation
    // fails the caller gets an empty reference.
    D3DRef<IDirect3DVertexBuffer9> VertexBuffer(uint32_t bytes, uint32_t fvf = D3DFVF_XYZ) {
        D3DRef<IDirect3DVertexBuffer9> vb;
        EXPECT_EQ(
            device->CreateVertexBuffer(bytes, 0, fvf, D3DPOOL_MANAGED, vb.ReleaseAndGetAddressOf()),
            D3D_OK);
        return vb;
    }
    // Gives the device's own state, not a copy, so a reference taken once shows the effect of
    // later calls; several tests keep one for their whole length. It needs an existing device and
    // must not be used after that device is released.
    const DeviceState& State() { return *StateOf(device.Get()); }

    // Members are destroyed in reverse order, so the window, whose address is passed to
    // CreateDevice, outlives both references below it.
    platform::MainWindow window;
    D3DRef<IDirect3D9> d3d;
    D3DRef<IDirect3DDevice9> device;
    // The request of the last Create call, with whatever CreateDevice filled in.
    D3DPRESENT_PARAMETERS params{};
};

} // namespace

// Each case gives a format and its bytes per vertex: the position, then 12 for a normal, 4 for a
// point size or a colour, and 8 for a texture set unless a size macro names another count. For
// 0x112 that is 12 for the position, 12 for the normal and 8 for one pair, 32 in all. The blended
// positions add one float per step, from 16 bytes for XYZB1 to 32 for XYZB5.
TEST(GetFVFVertexSize, EveryPartOfTheFormatAddsItsBytes) {
    const struct {
        uint32_t fvf;
        uint32_t size;
    } cases[] = {
        {D3DFVF_XYZ, 12},
        {D3DFVF_XYZRHW, 16},
        {D3DFVF_XYZW, 16},
        {D3DFVF_XYZB1, 16},
        {D3DFVF_XYZB2, 20},
        {D3DFVF_XYZB3, 24},
        {D3DFVF_XYZB4, 28},
        {D3DFVF_XYZB5, 32},
        {D3DFVF_XYZ | D3DFVF_NORMAL, 24},
        {D3DFVF_XYZ | D3DFVF_PSIZE, 16},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR, 20},
        {D3DFVF_XYZ | D3DFVF_TEX0, 12},
        // The engine's own formats.
        {0x242, 32}, // position, colour, two pairs
        {0x1C4, 32}, // pre-transformed, colour, specular, one pair
        {0x144, 28},
        {0x142, 24},
        {0x62, 20},  // position, colour, point size
        {0x112, 32}, // model vertex
        {0x212, 40}, // light-mapped vertex
        {0x12, 24},
        {0x216, 44}, // morph result, two pairs
        {0x116, 36},
        {0x16, 28},
        {0x104, 24}, // post-processing quad
        // Texture coordinates alone, as the morph streams keep them.
        {0x200, 16},
        {0x100, 8},
        // Coordinate counts per set: one, three and four.
        {D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE1(0), 16},
        {D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(1), 12 + 8 + 12},
        {D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE1(1), 12 + 16 + 4},
        {D3DFVF_XYZ | D3DFVF_TEX8, 12 + 8 * 8},
    };
    // A failing case prints its format in hexadecimal, the way most rows of the table are written.
    for (const auto& c : cases)
        EXPECT_EQ(GetFVFVertexSize(c.fvf), c.size) << std::hex << c.fvf;
}

TEST_F(HeadlessDevice, DirectXObjectOnlyForItsVersionAndWhenNotFailed) {
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    // The call below uses a valid version, so only the armed failure can explain its null. The
    // same request then succeeds, which shows that one armed failure is spent by one call.
    FailNextCall("Direct3DCreate9");
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION | D3D_SDK_VERSION_DEBUG_INFO), nullptr);
    // Direct3DCreate9 returns a pointer whose reference the caller owns. Adopt takes that
    // reference over, so the object is released when the variable goes.
    D3DRef<IDirect3D9> again =
        D3DRef<IDirect3D9>::Adopt(Direct3DCreate9(D3D_SDK_VERSION | D3D_SDK_VERSION_DEBUG_INFO));
    EXPECT_TRUE(again);
}

TEST_F(HeadlessDevice, AdaptersAndModesAreTheOnesATestSets) {
    HeadlessAdapter a = DefaultAdapter();
    a.description = "First";
    a.modes = {{800, 600, 60, D3DFMT_X8R8G8B8}, {1024, 768, 75, D3DFMT_X8R8G8B8}};
    HeadlessAdapter b = DefaultAdapter();
    b.description = "Second";
    // With no types listed, the second adapter must refuse the two-sample type that the first one
    // accepts, which shows that the check looks at the adapter it is given.
    b.multisampleTypes = {};
    // The Direct3D object already exists from SetUp, so the checks below also show that it answers
    // from the current list and not from one it read when it was created.
    SetAdapters({a, b});
    ASSERT_EQ(d3d->GetAdapterCount(), 2u);
    D3DADAPTER_IDENTIFIER9 id{};
    ASSERT_EQ(d3d->GetAdapterIdentifier(1, 0, &id), D3D_OK);
    EXPECT_STREQ(id.Description, "Second");
    // Adapters count from zero, so with two of them index 2 is the first that does not exist.
    EXPECT_EQ(d3d->GetAdapterIdentifier(2, 0, &id), D3DERR_INVALIDCALL);
    ASSERT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 2u);
    // A format without modes is an ordinary answer of zero, not an error.
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5), 0u);
    D3DDISPLAYMODE m{};
    ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 1, &m), D3D_OK);
    EXPECT_EQ(m, (D3DDISPLAYMODE{1024, 768, 75, D3DFMT_X8R8G8B8}));
    // Index 2 equals the mode count and is therefore one past the last mode.
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 2, &m), D3DERR_INVALIDCALL);
    // Multisampling: none always, the listed types where the adapter has them.
    for (uint32_t ms : {0u, 2u, 4u})
        EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, true,
                                                  D3DMULTISAMPLE_TYPE(ms), nullptr),
                  D3D_OK)
            << ms;
    // Adapter 0 keeps the multisample types that DefaultAdapter lists, which include 2 and 4 but
    // not 8. The creation test below depends on the same default list.
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, true,
                                              D3DMULTISAMPLE_TYPE(8), nullptr),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, true,
                                              D3DMULTISAMPLE_TYPE(2), nullptr),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false),
              D3D_OK);
    // The formats agree with each other here, so the refusal comes from the 16-bit format itself,
    // for which this adapter has no modes.
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, false),
              D3DERR_NOTAVAILABLE);
}

// Tests CreateDevice from both sides: first what it writes into a request that leaves fields at
// zero, then a table of requests that differ in one respect each, and last the armed failures.
TEST_F(HeadlessDevice, CreationChecksTheRequestAndFillsWhatItLeavesOpen) {
    // Windowed with no size: the window's client area and one back buffer.
    ASSERT_EQ(Create(Windowed()), D3D_OK);
    // Windowed() left these at zero, so 800 and 600 can only come from the window made in SetUp.
    EXPECT_EQ(params.BackBufferWidth, 800u);
    EXPECT_EQ(params.BackBufferHeight, 600u);
    EXPECT_EQ(params.BackBufferCount, 1u);
    EXPECT_EQ(State().viewport, (D3DVIEWPORT9{0, 0, 800, 600, 0.0f, 1.0f}));
    EXPECT_EQ(State().RenderState(D3DRS_ZENABLE), 1u); // a depth buffer exists
    device.Reset();

    struct Case {
        const char* what;
        D3DPRESENT_PARAMETERS pp;
        uint32_t flags;
        HRESULT expected;
    };
    // A full-screen request names its mode exactly. 1024 x 768 at 75 must be among the default
    // adapter's modes, since this test sets no adapters of its own.
    D3DPRESENT_PARAMETERS full = Windowed();
    full.Windowed = false;
    full.BackBufferWidth = 1024;
    full.BackBufferHeight = 768;
    full.FullScreen_RefreshRateInHz = 75;
    full.BackBufferCount = 2;
    // The two variants change a single field each, the width to 1000 or the rate to 85, so a
    // refusal has just one possible cause.
    D3DPRESENT_PARAMETERS noMode = full;
    noMode.BackBufferWidth = 1000;
    D3DPRESENT_PARAMETERS badRate = full;
    badRate.FullScreen_RefreshRateInHz = 85;
    D3DPRESENT_PARAMETERS ms4 = Windowed();
    ms4.MultiSampleType = D3DMULTISAMPLE_TYPE(4);
    D3DPRESENT_PARAMETERS ms8 = Windowed();
    ms8.MultiSampleType = D3DMULTISAMPLE_TYPE(8);
    D3DPRESENT_PARAMETERS noDepthFormat = Windowed();
    noDepthFormat.AutoDepthStencilFormat = D3DFMT_UNKNOWN;
    // The accepted flags 0x24, 0x44 and 0x84 share 0x04 and each add one bit that names the vertex
    // processing. So 0x04 alone names none, and 0x64, which is 0x04 + 0x20 + 0x40, names two; both
    // are refused.
    const Case cases[] = {
        {"full screen in a listed mode", full, 0x44, D3D_OK},
        {"full screen in no listed mode", noMode, 0x44, D3DERR_INVALIDCALL},
        {"full screen at an unlisted rate", badRate, 0x44, D3DERR_INVALIDCALL},
        {"mixed vertex processing", Windowed(), 0x84, D3D_OK},
        {"software vertex processing", Windowed(), 0x24, D3D_OK},
        {"no vertex processing named", Windowed(), 0x04, D3DERR_INVALIDCALL},
        {"two vertex processings named", Windowed(), 0x64, D3DERR_INVALIDCALL},
        {"an offered multisample type", ms4, 0x44, D3D_OK},
        {"a multisample type not offered", ms8, 0x44, D3DERR_INVALIDCALL},
        {"no depth-stencil format", noDepthFormat, 0x44, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Create(c.pp, c.flags), c.expected) << c.what;
        // The result and the reference must agree: a refused creation leaves the reference empty
        // and does not hand out a half-made device.
        EXPECT_EQ(static_cast<bool>(device), c.expected == D3D_OK) << c.what;
        // Releases the device so that the next case starts without one, whatever this case gave.
        device.Reset();
    }
    // A device needs a window.
    platform::MainWindow none;
    // This window was never created. It is given both as the focus window and as the device
    // window, so neither can stand in for the other.
    D3DPRESENT_PARAMETERS pp = Windowed();
    pp.hDeviceWindow = &none;
    EXPECT_EQ(
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, &none, 0x44, &pp, device.ReleaseAndGetAddressOf()),
        D3DERR_INVALIDCALL);
    // A test can make creation fail.
    FailNextCall("CreateDevice", D3DERR_NOTAVAILABLE, 2);
    // The failure was armed for two calls. It counts calls of that name whatever their arguments,
    // so the first two requests fail with the code asked for, though their flags differ, and the
    // third goes through.
    EXPECT_EQ(Create(Windowed(), 0x44), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(Create(Windowed(), 0x84), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(Create(Windowed(), 0x24), D3D_OK);
}

// Plays one short frame and compares the log text for text, then looks at the state stored with
// the draw and at the frame numbers.
TEST_F(HeadlessDevice, TheCallLogReadsBackAShortFrameInOrder) {
    MakeDevice();
    D3DRef<IDirect3DVertexBuffer9> vb = VertexBuffer(3 * 12);
    D3DRef<IDirect3DTexture9> tex;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                    tex.ReleaseAndGetAddressOf()),
              D3D_OK);
    // Making the buffer and the texture may log calls too, so the log is cleared once more and
    // begins with BeginScene.
    ClearCallLog();
    // The log names a resource by "#" and its id. Ids are given out at run time, so the expected
    // text is built from them and not written as a constant.
    const std::string v = "#" + std::to_string(vb->UniqueId());
    const std::string t = "#" + std::to_string(tex->UniqueId());

    D3DMATRIX world;
    // Direct3D keeps a translation in the last row of the matrix, so 1, 2, 3, 1 are the final four
    // values of the logged SetTransform.
    D3DXMatrixTranslation(&world, 1, 2, 3);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x000D1A26, 1.0f, 0);
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetTexture(0, tex.Get());
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetFVF(D3DFVF_XYZ);
    device->SetStreamSource(0, vb.Get(), 0, 12);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    // Changes the state after the draw on purpose. The draw's record must still say 0 below, which
    // proves that it holds a copy of the state and not a view of the current one.
    device->SetRenderState(D3DRS_LIGHTING, 1);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    uint32_t lighting = 0;
    device->GetRenderState(D3DRS_LIGHTING, &lighting); // queries are not logged

    // Enumerated values are logged as their numbers: 137 is D3DRS_LIGHTING, 256 the world
    // transform and 4 a triangle list. Flags and colours are in hexadecimal without leading zeros,
    // so 0x000D1A26 reads 0xD1A26, and the clear flags 1 and 2 together read 0x3.
    const std::vector<std::string> expected = {
        "BeginScene()",
        "Clear(0, 0x3, 0xD1A26, 1, 0)",
        "SetRenderState(137, 0)",
        "SetTexture(0, " + t + ")",
        "SetTransform(256, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1)",
        "SetFVF(0x2)",
        "SetStreamSource(0, " + v + ", 0, 12)",
        "DrawPrimitive(4, 0, 1)",
        "SetRenderState(137, 1)",
        "EndScene()",
        "Present(null, null)",
    };
    EXPECT_EQ(CallTexts(), expected);

    // The draw carries the state it was made with.
    const std::vector<CallRecord> draws = CallsNamed("DrawPrimitive");
    // Has to stop the test when it fails, because the next line takes the first element.
    ASSERT_EQ(draws.size(), 1u);
    const DrawRecord& d = *draws[0].draw;
    EXPECT_EQ(d.type, D3DPT_TRIANGLELIST);
    EXPECT_EQ(d.primitiveCount, 1u);
    // The vertex count is derived from the type and the primitive count: one triangle of a list
    // takes three vertices.
    EXPECT_EQ(d.vertexCount, 3u);
    EXPECT_EQ(d.state.RenderState(D3DRS_LIGHTING), 0u);
    // The copied state names resources by id, so it can be compared without a pointer to the
    // object.
    EXPECT_EQ(d.state.textures[0], tex->UniqueId());
    EXPECT_EQ(d.state.fvf, D3DFVF_XYZ);
    EXPECT_EQ(d.state.streams[0], (StreamBinding{vb->UniqueId(), 0, 12}));
    EXPECT_EQ(d.state.world, world);
    // Calls after the Present belong to the next frame.
    EXPECT_EQ(draws[0].frame, 0u);
    device->SetRenderState(D3DRS_LIGHTING, 1);
    // The log is not emptied by Present, so the newest record is the SetRenderState just made, the
    // first call of frame 1.
    EXPECT_EQ(CallLog().back().frame, 1u);
    EXPECT_EQ(State().framesPresented, 1u);
    EXPECT_EQ(State().RenderState(D3DRS_LIGHTING), 1u);

    // A lock of size 0 takes the rest of the buffer; its record keeps the size asked.
    ClearCallLog();
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    vb->Unlock();
    ASSERT_FALSE(CallTexts().empty());
    EXPECT_EQ(CallTexts().front(), "Lock(" + v + ", 0, 0, 0x0)");
}

// Builds the device's state up one step at a time and expects a refusal until the last piece is
// there. After that the draws differ only in their ranges, first plain, then indexed, then with
// indices rewritten between draws.
TEST_F(HeadlessDevice, DrawsAreRefusedOutsideASceneOrPastTheirBuffers) {
    MakeDevice();
    D3DRef<IDirect3DVertexBuffer9> vb = VertexBuffer(4 * 12); // four vertices
    D3DRef<IDirect3DIndexBuffer9> ib;
    ASSERT_EQ(device->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                        ib.ReleaseAndGetAddressOf()),
              D3D_OK);
    void* p = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
    // Two triangles over vertices 0 to 3. Index 3 stands only at the last position, which the
    // range checks and the rewrites below make use of.
    const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(p, idx, sizeof idx);
    ASSERT_EQ(ib->Unlock(), D3D_OK);

    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL); // no scene
    device->BeginScene();
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL); // no layout
    device->SetFVF(D3DFVF_XYZ);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL); // no stream
    device->SetStreamSource(0, vb.Get(), 0, 12);
    // The vertices needed are the start plus three per triangle of a list, the count plus two for
    // a triangle strip, the count plus one for a line strip, and one per point. With four
    // vertices, a list triangle from 1 ends at 4 and fits, while one from 2 needs five and is
    // refused; so is a strip of three triangles. A count of zero and an unknown type are refused
    // too.
    const struct {
        D3DPRIMITIVETYPE type;
        uint32_t start, count;
        HRESULT expected;
    } plain[] = {
        {D3DPT_TRIANGLELIST, 0, 1, D3D_OK},
        {D3DPT_TRIANGLELIST, 1, 1, D3D_OK},
        {D3DPT_TRIANGLELIST, 2, 1, D3DERR_INVALIDCALL},
        {D3DPT_TRIANGLESTRIP, 0, 2, D3D_OK},
        {D3DPT_TRIANGLESTRIP, 0, 3, D3DERR_INVALIDCALL},
        {D3DPT_LINESTRIP, 0, 3, D3D_OK},
        {D3DPT_POINTLIST, 0, 4, D3D_OK},
        {D3DPT_POINTLIST, 0, 5, D3DERR_INVALIDCALL},
        {D3DPT_LINELIST, 0, 0, D3DERR_INVALIDCALL},
        {D3DPRIMITIVETYPE(7), 0, 1, D3DERR_INVALIDCALL},
    };
    for (const auto& c : plain)
        EXPECT_EQ(device->DrawPrimitive(c.type, c.start, c.count), c.expected)
            << c.type << " " << c.start << " " << c.count;

    // The indexed draws check alike with the log on (a record made) or off.
    for (const bool logged : {true, false}) {
        SCOPED_TRACE(logged);
        SetCallLogEnabled(logged);
        // The second pass starts with the index buffer still bound from the first, so it has to be
        // unbound before the missing binding can be tested.
        device->SetIndices(nullptr);
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2),
                  D3DERR_INVALIDCALL); // no indices bound
        device->SetIndices(ib.Get());
        // The numbers are the base vertex, the lowest index, the number of vertices, the first
        // index and the primitive count. Here indices 0 to 5 are read and their values must lie in
        // 0 to 3, which they fill exactly. The calls below change one argument at a time.
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
        // Starting at 3, two triangles read up to position 9 of a buffer that holds six indices.
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2),
                  D3DERR_INVALIDCALL); // past the index buffer
        // Three vertices from 0 name the range 0 to 2, while the run contains index 3.
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 2),
                  D3DERR_INVALIDCALL); // index 3 outside the named range
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 1, 3, 0, 2),
                  D3DERR_INVALIDCALL); // index 0 below it
        // The base is added to each index, so index 3 reaches vertex 4, and the buffer ends with
        // vertex 3.
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 4, 0, 2),
                  D3DERR_INVALIDCALL); // base vertex pushes past the vertices
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPRIMITIVETYPE(7), 0, 0, 4, 0, 2),
                  D3DERR_INVALIDCALL); // no such primitive
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 0, 0, 2),
                  D3DERR_INVALIDCALL); // no vertices named
        // The draw is valid, so the distinct code shows that the armed failure was returned. The
        // same draw then succeeds, so the failure was spent and left the bindings as they were.
        FailNextCall("DrawIndexedPrimitive", D3DERR_NOTAVAILABLE);
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2),
                  D3DERR_NOTAVAILABLE);
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    }
    // The last pass left the log off, and the check of DrawPrimitiveUP further down reads its
    // record from the log.
    SetCallLogEnabled(true);

    // The range check reads the indices as they are now: a run drawn before
    // and rewritten since is checked again, also while the buffer is locked.
    const struct {
        uint16_t index; // written at position 5
        bool unlock;
        HRESULT expected;
    } rewrites[] = {{3, true, D3D_OK},
                    {7, false, D3DERR_INVALIDCALL},
                    {7, true, D3DERR_INVALIDCALL},
                    {2, true, D3D_OK}};
    for (const auto& c : rewrites) {
        // A successful draw of the same run comes first, so an answer remembered from it would be
        // wrong for the rows that write 7. Index 7 lies outside the named range 0 to 3, while 3
        // and 2 lie inside it.
        ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
        ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
        static_cast<uint16_t*>(p)[5] = c.index;
        if (c.unlock) {
            ASSERT_EQ(ib->Unlock(), D3D_OK);
        }
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), c.expected)
            << c.index << " " << c.unlock;
        // Ends the lock that this case kept open during the draw, so that locks and unlocks are
        // paired again before the restore below.
        if (!c.unlock) {
            ASSERT_EQ(ib->Unlock(), D3D_OK);
        }
        ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
        // Puts the original index back, since the next case begins with a draw that must succeed.
        static_cast<uint16_t*>(p)[5] = 3;
        ASSERT_EQ(ib->Unlock(), D3D_OK);
    }

    // Drawing from memory copies the vertices drawn and unbinds stream 0.
    const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, 12), D3D_OK);
    const std::vector<CallRecord> up = CallsNamed("DrawPrimitiveUP");
    ASSERT_EQ(up.size(), 1u);
    // Three vertices with a stride of 12 are 36 bytes, which is just the size of tri. The record
    // owns a copy, so it can be compared after the call.
    EXPECT_EQ(up[0].draw->vertexData.size(), sizeof tri);
    EXPECT_EQ(std::memcmp(up[0].draw->vertexData.data(), tri, sizeof tri), 0);
    EXPECT_EQ(State().streams[0], StreamBinding{});
    device->EndScene();
}

TEST_F(HeadlessDevice, EachRunOfIndicesIsCheckedByItsOwnIndicesAmongMany) {
    // Runs of one triangle from every index 0 to 199 of a buffer that holds
    // its own position, so each run reads start to start + 2: more runs than
    // the kept answers have places, drawn with the log off, then again with
    // it on, each with the range that fits it exactly and with ranges one off.
    MakeDevice();
    // The last run starts at 199 and reads up to 201, so both buffers need two entries more than
    // there are runs.
    constexpr uint32_t kRuns = 200;
    D3DRef<IDirect3DVertexBuffer9> vb = VertexBuffer((kRuns + 2) * 12);
    D3DRef<IDirect3DIndexBuffer9> ib;
    ASSERT_EQ(device->CreateIndexBuffer((kRuns + 2) * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                        ib.ReleaseAndGetAddressOf()),
              D3D_OK);
    void* p = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
    for (uint16_t i = 0; i < kRuns + 2; ++i)
        static_cast<uint16_t*>(p)[i] = i;
    ASSERT_EQ(ib->Unlock(), D3D_OK);
    device->BeginScene();
    device->SetFVF(D3DFVF_XYZ);
    device->SetStreamSource(0, vb.Get(), 0, 12);
    device->SetIndices(ib.Get());
    for (const bool logged : {false, true})
        for (uint32_t s = 0; s < kRuns; ++s) {
            // Set before each run's draws; the whole set is drawn with the log off before the
            // first draw with it on.
            SetCallLogEnabled(logged);
            SCOPED_TRACE(testing::Message() << "logged " << logged << " run " << s);
            // Run s reads the indices s, s + 1 and s + 2, and this range holds exactly those. The
            // next two draws name s + 1 onwards, which leaves out the lowest index, and only two
            // vertices, which leaves out the highest. An answer kept for a neighbouring run would
            // accept one of them or refuse this one.
            EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, s, 3, s, 1), D3D_OK);
            EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, s + 1, 3, s, 1),
                      D3DERR_INVALIDCALL);
            EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, s, 2, s, 1),
                      D3DERR_INVALIDCALL);
        }
    device->EndScene();
    SetCallLogEnabled(true);
}

TEST_F(HeadlessDevice, BuffersKeepTheirBytesAndCheckTheirLocks) {
    MakeDevice();
    D3DRef<IDirect3DVertexBuffer9> vb = VertexBuffer(64);
    void* p = nullptr;
    // The pointer handed out is already at byte 16, so the copy starts at p itself; a lock of the
    // whole buffer has to add 16 to find the same text.
    ASSERT_EQ(vb->Lock(16, 8, &p, D3DLOCK_DISCARD), D3D_OK);
    std::memcpy(p, "abcdefgh", 8);
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    const std::vector<uint8_t> bytes = BytesOf(vb.Get());
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(std::string(bytes.begin() + 16, bytes.begin() + 24), "abcdefgh");
    // Reading back through a read-only lock of the whole buffer (size 0).
    ASSERT_EQ(vb->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(std::memcmp(static_cast<char*>(p) + 16, "abcdefgh", 8), 0);
    vb->Unlock();

    // The buffer counts the locks and unlocks it takes, and the refused
    // ones not; a discarding lock hands out the bytes the last unlock left.
    const uint64_t writes = BufferWrites(vb.Get());
    // Two locks and two unlocks so far. The read-only lock counts like the other, so the number
    // follows the calls taken and not whether the bytes changed.
    EXPECT_EQ(writes, 4u);
    // 60 + 8 is 68, beyond the 64 bytes there are; 56 + 8 below is exactly 64 and is taken.
    EXPECT_EQ(vb->Lock(60, 8, &p, 0), D3DERR_INVALIDCALL); // past the end
    EXPECT_EQ(BufferWrites(vb.Get()), writes);
    EXPECT_EQ(vb->Lock(56, 8, &p, 0), D3D_OK); // up to the end exactly
    EXPECT_EQ(BufferWrites(vb.Get()), writes + 1);
    vb->Unlock();
    // The lock before it was already ended, so this unlock has nothing to end. It is refused and
    // not counted: the two more are the lock and unlock at 56.
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL); // not locked
    EXPECT_EQ(BufferWrites(vb.Get()), writes + 2);
    // Without a code the armed failure returns D3DERR_INVALIDCALL. The lock itself would be valid,
    // so the refusal comes from the switch, and it adds nothing to the count.
    FailNextCall("Lock");
    EXPECT_EQ(vb->Lock(0, 0, &p, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(BufferWrites(vb.Get()), writes + 2);
    EXPECT_EQ(vb->Lock(0, 0, &p, D3DLOCK_DISCARD), D3D_OK);
    EXPECT_EQ(std::memcmp(static_cast<char*>(p) + 16, "abcdefgh", 8), 0);
    vb->Unlock();
    EXPECT_EQ(BufferWrites(vb.Get()), writes + 4);
    // A null buffer is accepted and has a count of zero.
    EXPECT_EQ(BufferWrites(nullptr), 0u);

    D3DVERTEXBUFFER_DESC desc{};
    ASSERT_EQ(vb->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Size, 64u);
    EXPECT_EQ(desc.FVF, D3DFVF_XYZ);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);

    D3DRef<IDirect3DVertexBuffer9> none;
    EXPECT_EQ(device->CreateVertexBuffer(0, 0, 0, D3DPOOL_MANAGED, none.ReleaseAndGetAddressOf()),
              D3DERR_INVALIDCALL);
    FailNextCall("CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, none.ReleaseAndGetAddressOf()),
              D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_FALSE(none);
    D3DRef<IDirect3DIndexBuffer9> ib;
    // An index buffer takes only an index format; a colour format is refused although the size is
    // fine.
    EXPECT_EQ(device->CreateIndexBuffer(8, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                        ib.ReleaseAndGetAddressOf()),
              D3DERR_INVALIDCALL);
}

TEST_F(HeadlessDevice, TexturesHaveLevelsWithPixelsThatFillsAndCopiesChange) {
    MakeDevice();
    D3DRef<IDirect3DTexture9> tex;
    // A level count of 0 asks for the whole chain, halving each side down to 1 x 1 without going
    // below 1.
    ASSERT_EQ(device->CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                    tex.ReleaseAndGetAddressOf()),
              D3D_OK);
    ASSERT_EQ(tex->GetLevelCount(), 4u); // 8x4, 4x2, 2x1, 1x1
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(tex->GetLevelDesc(2, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 2u);
    EXPECT_EQ(desc.Height, 1u);

    D3DLOCKED_RECT lr{};
    const RECT r{1, 1, 3, 2};
    ASSERT_EQ(tex->LockRect(0, &lr, &r, 0), D3D_OK);
    // The pitch is that of the whole level, 8 pixels of 4 bytes, although the locked rectangle is
    // only two pixels wide. Stepping down a row by the rectangle's width would land in the wrong
    // place.
    EXPECT_EQ(lr.Pitch, 32);
    static_cast<uint32_t*>(lr.pBits)[0] = 0x11223344;
    EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL); // locked already
    ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
    EXPECT_EQ(tex->UnlockRect(0), D3DERR_INVALIDCALL);
    std::vector<uint8_t> px = BytesOf(tex.Get(), 0);
    uint32_t v;
    // The rectangle starts at column 1 of row 1, so its first pixel lies one row of 32 bytes and
    // one pixel of 4 bytes into the level.
    std::memcpy(&v, px.data() + 32 + 4, 4);
    EXPECT_EQ(v, 0x11223344u);

    // Block formats lock by 4 x 4 blocks of 8 bytes.
    D3DRef<IDirect3DTexture9> dxt;
    ASSERT_EQ(device->CreateTexture(16, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED,
                                    dxt.ReleaseAndGetAddressOf()),
              D3D_OK);
    ASSERT_EQ(dxt->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // 16 pixels across are four blocks of 8 bytes, so one row of blocks takes 32 bytes. 8 pixels
    // down are two such rows, 64 bytes in all.
    EXPECT_EQ(lr.Pitch, 32);
    dxt->UnlockRect(0);
    EXPECT_EQ(BytesOf(dxt.Get()).size(), 64u);

    // Render targets: a default-pool texture filled, copied and the target of a clear.
    D3DRef<IDirect3DTexture9> rtTex;
    // Render targets belong to the default pool. The request below differs only in the pool and is
    // taken.
    EXPECT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                    D3DPOOL_MANAGED, rtTex.ReleaseAndGetAddressOf()),
              D3DERR_INVALIDCALL);
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, rtTex.ReleaseAndGetAddressOf()),
              D3D_OK);
    D3DRef<IDirect3DSurface9> rt;
    ASSERT_EQ(rtTex->GetSurfaceLevel(0, rt.ReleaseAndGetAddressOf()), D3D_OK);
    // Gives the whole surface a known colour first, so that the pixels which the later clear must
    // leave alone can be recognised.
    ASSERT_EQ(device->ColorFill(rt.Get(), nullptr, 0xFF000000), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, rt.Get()), D3D_OK);
    // Binding a render target sets the viewport to its full size, so a viewport has to be set
    // after the target and not before it.
    EXPECT_EQ(State().viewport, (D3DVIEWPORT9{0, 0, 8, 8, 0.0f, 1.0f}));
    const D3DVIEWPORT9 half{0, 0, 4, 8, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&half), D3D_OK);
    // From column 4 a width of 5 reaches 9, one more than the target's 8. The refused call leaves
    // the half viewport in place, which the clear below depends on.
    const D3DVIEWPORT9 tooWide{4, 0, 5, 8, 0.0f, 1.0f};
    EXPECT_EQ(device->SetViewport(&tooWide), D3DERR_INVALIDCALL);
    // A clear without rectangles is limited to the viewport, here columns 0 to 3. Pixel 3 of the
    // first row takes the new colour and pixel 4 keeps the fill.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
    px = BytesOf(rt.Get());
    std::memcpy(&v, px.data() + 3 * 4, 4); // inside the viewport
    EXPECT_EQ(v, 0xFF00FF00u);
    std::memcpy(&v, px.data() + 4 * 4, 4); // outside it
    EXPECT_EQ(v, 0xFF000000u);

    D3DRef<IDirect3DSurface9> back;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.ReleaseAndGetAddressOf()),
              D3D_OK);
    // Scales 8 x 8 up to the 800 x 600 back buffer. The first pixel comes from the left half,
    // which the clear has just coloured.
    ASSERT_EQ(device->StretchRect(rt.Get(), nullptr, back.Get(), nullptr, D3DTEXF_LINEAR), D3D_OK);
    px = BytesOf(back.Get());
    std::memcpy(&v, px.data(), 4);
    EXPECT_EQ(v, 0xFF00FF00u);
    // Target 0 cannot be unbound; there is always a surface to draw to.
    EXPECT_EQ(device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
}

// Runs the same calls with the log on and then off and expects the same results and stored values,
// so that the quicker path taken without a log cannot drift from the full one. Only the log's
// contents may differ.
TEST_F(HeadlessDevice, AStateCallStoresFailsOrIsRefusedAlikeWithTheLogOnOrOff) {
    MakeDevice();
    const DeviceState& s = State();
    for (const bool logged : {true, false}) {
        SCOPED_TRACE(logged);
        SetCallLogEnabled(logged);
        ClearCallLog();
        // Taken afresh in each pass, since the count goes on rising over the device's life. The
        // five sampler calls that follow are two stored, two refused and one failed, and the
        // difference at the end must be 5.
        const uint64_t samplerChanges = device->StateChanges(D3DSG_SAMPLER);
        // Taken: the value is stored.
        EXPECT_EQ(device->SetRenderState(D3DRS_LIGHTING, 0), D3D_OK);
        EXPECT_EQ(s.RenderState(D3DRS_LIGHTING), 0u);
        // Sampler 15 is the last there is, so the refused 16 below is the first one outside.
        EXPECT_EQ(device->SetSamplerState(15, D3DSAMP_MAGFILTER, 2), D3D_OK);
        EXPECT_EQ(s.SamplerState(15, D3DSAMP_MAGFILTER), 2u);
        // Refused past the states there are.
        EXPECT_EQ(device->SetRenderState(D3DRENDERSTATETYPE(256), 1), D3DERR_INVALIDCALL);
        EXPECT_EQ(device->SetSamplerState(16, D3DSAMP_MAGFILTER, 3), D3DERR_INVALIDCALL);
        EXPECT_EQ(device->SetSamplerState(0, D3DSAMPLERSTATETYPE(14), 3), D3DERR_INVALIDCALL);
        // A failure asked for comes back and stores nothing.
        FailNextCall("SetRenderState", D3DERR_NOTAVAILABLE);
        // The armed code comes back and the value stays 0, so the failure is decided before
        // anything is stored.
        EXPECT_EQ(device->SetRenderState(D3DRS_LIGHTING, 1), D3DERR_NOTAVAILABLE);
        EXPECT_EQ(s.RenderState(D3DRS_LIGHTING), 0u);
        FailNextCall("SetSamplerState", D3DERR_NOTAVAILABLE);
        EXPECT_EQ(device->SetSamplerState(15, D3DSAMP_MAGFILTER, 1), D3DERR_NOTAVAILABLE);
        EXPECT_EQ(s.SamplerState(15, D3DSAMP_MAGFILTER), 2u);
        // A failure for another call leaves these to be taken.
        FailNextCall("SetTexture");
        // The failure for SetTexture is still armed here, which also keeps these calls from the
        // short way. They must neither take it nor spend it; the SetTexture call a few lines on
        // does.
        EXPECT_EQ(device->SetRenderState(D3DRS_LIGHTING, 1), D3D_OK);
        EXPECT_EQ(s.RenderState(D3DRS_LIGHTING), 1u);
        EXPECT_EQ(device->SetSamplerState(15, D3DSAMP_MAGFILTER, 1), D3D_OK);
        EXPECT_EQ(s.SamplerState(15, D3DSAMP_MAGFILTER), 1u);
        EXPECT_EQ(device->SetTexture(0, nullptr), D3DERR_INVALIDCALL);
        // Transforms, the material and the unbound vertex shader alike.
        D3DMATRIX m{};
        // A single non-zero element shows where it ends up: row 3, column 1 is the fourteenth of
        // the sixteen values in the logged text.
        m.m[3][1] = 7;
        EXPECT_EQ(device->SetTransform(D3DTS_VIEW, &m), D3D_OK);
        EXPECT_EQ(s.view.m[3][1], 7.0f);
        EXPECT_EQ(device->SetTransform(D3DTRANSFORMSTATETYPE(1), &m), D3DERR_INVALIDCALL);
        EXPECT_EQ(device->SetTransform(D3DTS_VIEW, nullptr), D3DERR_INVALIDCALL);
        FailNextCall("SetTransform", D3DERR_NOTAVAILABLE);
        m.m[3][1] = 8;
        EXPECT_EQ(device->SetTransform(D3DTS_VIEW, &m), D3DERR_NOTAVAILABLE);
        D3DMATRIX back{};
        EXPECT_EQ(device->GetTransform(D3DTS_VIEW, &back), D3D_OK);
        // Still 7 and not 8, so the failed call did not reach the stored matrix. GetTransform
        // answers here and adds nothing to the log.
        EXPECT_EQ(back.m[3][1], 7.0f);
        EXPECT_EQ(device->GetTransform(D3DTRANSFORMSTATETYPE(1), &back), D3DERR_INVALIDCALL);
        EXPECT_EQ(device->GetTransform(D3DTS_VIEW, nullptr), D3DERR_INVALIDCALL);
        D3DMATERIAL9 material{};
        material.Power = 3;
        EXPECT_EQ(device->SetMaterial(&material), D3D_OK);
        EXPECT_EQ(s.material.Power, 3.0f);
        EXPECT_EQ(device->SetMaterial(nullptr), D3DERR_INVALIDCALL);
        FailNextCall("SetMaterial", D3DERR_NOTAVAILABLE);
        material.Power = 4;
        EXPECT_EQ(device->SetMaterial(&material), D3DERR_NOTAVAILABLE);
        EXPECT_EQ(s.material.Power, 3.0f);
        EXPECT_EQ(device->SetVertexShader(nullptr), D3D_OK);
        FailNextCall("SetVertexShader", D3DERR_NOTAVAILABLE);
        EXPECT_EQ(device->SetVertexShader(nullptr), D3DERR_NOTAVAILABLE);
        // Every sampler call counts as a change, taken or not.
        EXPECT_EQ(device->StateChanges(D3DSG_SAMPLER) - samplerChanges, 5u);
        // The log keeps every call while it is on, and none while it is off.
        const std::vector<std::string> expected = {
            "SetRenderState(137, 0)",
            "SetSamplerState(15, 5, 2)",
            "SetRenderState(256, 1)",
            "SetSamplerState(16, 5, 3)",
            "SetSamplerState(0, 14, 3)",
            "SetRenderState(137, 1)",
            "SetSamplerState(15, 5, 1)",
            "SetRenderState(137, 1)",
            "SetSamplerState(15, 5, 1)",
            "SetTexture(0, null)",
            "SetTransform(2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0)",
            "SetTransform(1)",
            "SetTransform(2)",
            "SetTransform(2)",
            "SetMaterial(0, 0, 0, 0, 3)",
            "SetMaterial(null)",
            "SetMaterial(0, 0, 0, 0, 4)",
            "SetVertexShader(null)",
            "SetVertexShader(null)"};
        // Refused and failed calls are in the expected list as well, in the order made. A
        // SetTransform that stored nothing shows only its type, without the sixteen values. With
        // the log off the list must be empty, as it was cleared at the start of the pass.
        EXPECT_EQ(CallTexts(), logged ? expected : std::vector<std::string>{});
    }
}

// The state calls that take their short way (the log off, no failure set)
// hold the device's lock as the others do: calls of several threads never
// run at once. Two threads set sampler and render states while a third keeps
// setting failures for another call, so that theirs go now the short way, now
// the whole way; no sampler call's change is lost, a transform is never read
// half written and each thread's last values are stored.
TEST_F(HeadlessDevice, StateCallsOfSeveralThreadsNeverRunAtOnce) {
    MakeDevice();
    // The short way is open only without a log, so with it on this test would not reach the path
    // it is about.
    SetCallLogEnabled(false);
    const DeviceState& s = State();
    const uint64_t samplerChanges = device->StateChanges(D3DSG_SAMPLER);
    constexpr uint32_t kCalls = 100000;
    // Each thread takes one off and then spins until the count is zero, so none begins its calls
    // while another is still being created. Without this the first thread could be done before the
    // last one starts.
    std::atomic<int> waiting{3}; // the three start together
    auto start = [&] {
        --waiting;
        while (waiting.load() > 0)
            std::this_thread::yield();
    };
    std::atomic<uint32_t> torn{0};
    D3DMATRIX zero{}; // read whole before the first write too
    // GetTransform may run before the first write of the other thread, so a matrix of equal
    // elements is stored beforehand.
    ASSERT_EQ(device->SetTransform(D3DTS_WORLD, &zero), D3D_OK);
    // Each thread has its own sampler and its own render state, so the last value of each is known
    // however the calls interleave. The world matrix is the one value that both touch: the thread
    // with sampler 1 writes it and the other reads it.
    auto setter = [&](uint32_t sampler, D3DRENDERSTATETYPE state) {
        start();
        D3DMATRIX m;
        // Counts from 1 to kCalls inclusive, so the last values stored equal kCalls.
        for (uint32_t i = 1; i <= kCalls; ++i) {
            device->SetSamplerState(sampler, D3DSAMP_MAGFILTER, i);
            device->SetRenderState(state, i);
            // One thread writes the world matrix whole, the other reads it.
            if (sampler == 1) {
                // The sixteen elements get the same number, so a matrix mixed from two writes
                // shows as elements that differ from the first. A float holds whole numbers of
                // this size exactly.
                std::fill(&m.m[0][0], &m.m[0][0] + 16, float(i));
                device->SetTransform(D3DTS_WORLD, &m);
            } else if (device->GetTransform(D3DTS_WORLD, &m) == D3D_OK &&
                       std::count(&m.m[0][0], &m.m[0][0] + 16, m.m[0][0]) != 16) {
                ++torn;
            }
        }
    };
    // Needs no atomic: only the third thread changes it, and it is read after that thread is
    // joined.
    uint32_t failed = 0;
    std::thread a(setter, 1, D3DRS_AMBIENT);
    std::thread b(setter, 2, D3DRS_FOGCOLOR);
    std::thread c([&] {
        start();
        for (uint32_t i = 0; i < kCalls / 4; ++i) {
            // Only this thread calls SetTexture, so each failure it arms is spent by its own next
            // call and every pass must count. Between the two calls the setters meet an armed
            // failure and take the whole way.
            FailNextCall("SetTexture", D3DERR_NOTAVAILABLE);
            failed += device->SetTexture(0, nullptr) == D3DERR_NOTAVAILABLE;
        }
    });
    // The joins come before the checks because State() is read directly, without the device's
    // lock.
    a.join();
    b.join();
    c.join();
    // Two threads make kCalls sampler calls each. An increment lost between them would leave the
    // difference short.
    EXPECT_EQ(device->StateChanges(D3DSG_SAMPLER) - samplerChanges, 2u * kCalls);
    EXPECT_EQ(s.SamplerState(1, D3DSAMP_MAGFILTER), kCalls);
    EXPECT_EQ(s.SamplerState(2, D3DSAMP_MAGFILTER), kCalls);
    EXPECT_EQ(s.RenderState(D3DRS_AMBIENT), kCalls);
    EXPECT_EQ(s.RenderState(D3DRS_FOGCOLOR), kCalls);
    EXPECT_EQ(failed, kCalls / 4);
    EXPECT_EQ(torn.load(), 0u);
    EXPECT_EQ(s.world.m[3][3], float(kCalls));
}

TEST_F(HeadlessDevice, StateDefaultsAndVertexInputFollowDirect3D) {
    MakeDevice();
    const DeviceState& s = State();
    EXPECT_EQ(s.RenderState(D3DRS_LIGHTING), 1u);
    EXPECT_EQ(s.RenderState(D3DRS_CULLMODE), uint32_t(D3DCULL_CCW));
    EXPECT_EQ(s.StageState(0, D3DTSS_COLOROP), uint32_t(D3DTOP_MODULATE));
    EXPECT_EQ(s.StageState(1, D3DTSS_COLOROP), uint32_t(D3DTOP_DISABLE));
    // Each stage starts with its own number as its coordinate set; stage 3 stands for the rule.
    EXPECT_EQ(s.StageState(3, D3DTSS_TEXCOORDINDEX), 3u);
    EXPECT_EQ(s.SamplerState(0, D3DSAMP_MINFILTER), uint32_t(D3DTEXF_POINT));

    EXPECT_EQ(device->SetTextureStageState(8, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetSamplerState(16, D3DSAMP_MINFILTER, 1), D3DERR_INVALIDCALL);

    // An FVF and a declaration replace each other.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, 2 /* three floats */, 0, 0, 0}, D3DDECL_END()};
    D3DRef<IDirect3DVertexDeclaration9> decl;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, decl.ReleaseAndGetAddressOf()), D3D_OK);
    device->SetFVF(0x242);
    device->SetVertexDeclaration(decl.Get());
    // Starts at a value that is not the expected one, so the 0 below must have been written by
    // GetFVF.
    uint32_t fvf = 1;
    device->GetFVF(&fvf);
    EXPECT_EQ(fvf, 0u);
    device->SetFVF(0x242);
    D3DRef<IDirect3DVertexDeclaration9> now;
    // The other direction: setting an FVF after the declaration leaves no declaration to return.
    device->GetVertexDeclaration(now.ReleaseAndGetAddressOf());
    EXPECT_FALSE(now);

    // Lights: a light enabled before it was set is the default one.
    ASSERT_EQ(device->LightEnable(5, true), D3D_OK);
    D3DLIGHT9 l{};
    ASSERT_EQ(device->GetLight(5, &l), D3D_OK);
    EXPECT_EQ(l.Type, D3DLIGHT_DIRECTIONAL);
    // Light 6 was neither set nor enabled, so there is nothing to return; enabling light 5 made
    // only that one.
    EXPECT_EQ(device->GetLight(6, &l), D3DERR_INVALIDCALL);

    // Shaders need their version token, an end and a source text the
    // OpenGL backend can translate; a bare token stream has none.
    std::vector<uint32_t> ps, vsCode;
    std::string messages;
    // Assembling from source gives code that carries its text along, which is why this shader is
    // accepted while the bare tokens below are not.
    ASSERT_TRUE(platform::shader::Assemble("ps_2_0\nmov oC0, c0\n", "ps", ps, messages));
    ASSERT_TRUE(platform::shader::Assemble("vs_1_1\ndcl_position v0\nmov oPos, v0\n", "vs", vsCode,
                                           messages));
    D3DRef<IDirect3DPixelShader9> shader;
    EXPECT_EQ(device->CreatePixelShader(ps.data(), shader.ReleaseAndGetAddressOf()), D3D_OK);
    // The code is well formed, but its version token is that of a vertex shader, so only the kind
    // is wrong.
    EXPECT_EQ(device->CreatePixelShader(vsCode.data(), shader.ReleaseAndGetAddressOf()),
              D3DERR_INVALIDCALL);
    const uint32_t bare[] = {0xFFFF0200u, 0x0000FFFFu};
    EXPECT_EQ(device->CreatePixelShader(bare, shader.ReleaseAndGetAddressOf()), D3DERR_INVALIDCALL);
    const float c[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two registers from 254 fill 254 and 255, the last there are. From 255 the second would be
    // number 256, so that call is refused.
    EXPECT_EQ(device->SetVertexShaderConstantF(254, c, 2), D3D_OK);
    EXPECT_EQ(device->SetVertexShaderConstantF(255, c, 2), D3DERR_INVALIDCALL);
    // The last component of register 255 is float 1023 and holds c[7]. Had the refused call stored
    // its first register before failing, it would be 4.
    EXPECT_EQ(State().vsConstantsF[255 * 4 + 3], 8.0f);
}

// Buffers of another implementation of the interfaces, which the device
// must refuse to bind: its draws read what it bound as its own kind.
template <class I, class Desc> class LookAlike final : public I {
public:
    // The counts are fixed because these objects live on the test's stack and must never delete
    // themselves.
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    // A recognisable id, which the index test below expects in the log as #999999 for the refused
    // binding.
    uint64_t UniqueId() const override { return 999999; }
    // Ignores the offset and the size and hands out the start of the array each time.
    HRESULT Lock(uint32_t, uint32_t, void** data, uint32_t) override {
        *data = bytes;
        return D3D_OK;
    }
    HRESULT Unlock() override { return D3D_OK; }
    HRESULT GetDesc(Desc* desc) override {
        *desc = {};
        return D3D_OK;
    }
    uint8_t bytes[256] = {};
};

TEST_F(HeadlessDevice, ABufferOfAnotherImplementationIsRefusedAndTheBoundOneStays) {
    MakeDevice();
    D3DRef<IDirect3DVertexBuffer9> vb = VertexBuffer(4 * 12);
    D3DRef<IDirect3DIndexBuffer9> ib;
    ASSERT_EQ(device->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                        ib.ReleaseAndGetAddressOf()),
              D3D_OK);
    device->BeginScene();
    device->SetFVF(D3DFVF_XYZ);
    ASSERT_EQ(device->SetStreamSource(0, vb.Get(), 0, 12), D3D_OK);
    ASSERT_EQ(device->SetIndices(ib.Get()), D3D_OK);
    // It implements the same interface, so the compiler accepts it where the device's own buffer
    // goes. The refusal has to happen at run time.
    LookAlike<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC> otherVertices;
    EXPECT_EQ(BufferWrites(&otherVertices), 0u); // its locks are not counted
    LookAlike<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC> otherIndices;
    EXPECT_EQ(device->SetStreamSource(0, &otherVertices, 0, 12), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetIndices(&otherIndices), D3DERR_INVALIDCALL);
    // A refused binding must leave the earlier one in place rather than clear it, or the draws
    // below would find no buffer.
    EXPECT_EQ(State().streams[0].buffer, vb->UniqueId());
    EXPECT_EQ(State().indices, ib->UniqueId());
    // The draws check against the device's own buffers, bound before.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    // A start of 2 needs five vertices and the device's buffer has four, so the limit still comes
    // from the buffer bound first.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 2, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2), D3DERR_INVALIDCALL);
    device->EndScene();
}

// Binding indices is taken, refused or failed alike with the log on or off,
// and counts as a change of the group each time. The device keeps its one
// reference of the bound buffer however often the buffer is bound again, and
// lets it go when another buffer or none is bound.
TEST_F(HeadlessDevice, IndicesAreBoundAlikeWithTheLogOnOrOff) {
    MakeDevice();
    for (const bool logged : {true, false}) {
        SCOPED_TRACE(logged);
        SetCallLogEnabled(logged);
        // Counted before this pass makes its buffers, so that the difference later on is made up
        // of these two alone.
        const size_t before = LiveObjectCount();
        D3DRef<IDirect3DIndexBuffer9> a, b;
        for (D3DRef<IDirect3DIndexBuffer9>* ib : {&a, &b})
            ASSERT_EQ(device->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                                ib->ReleaseAndGetAddressOf()),
                      D3D_OK);
        const std::string ia = "#" + std::to_string(a->UniqueId());
        const std::string ib = "#" + std::to_string(b->UniqueId());
        ClearCallLog();
        const uint64_t changes = device->StateChanges(D3DSG_INDICES);
        EXPECT_EQ(device->SetIndices(a.Get()), D3D_OK);
        // Binds the same buffer again. If the device took a second reference here, a would still
        // be alive after the test lets it go, and the count below would be one too high.
        EXPECT_EQ(device->SetIndices(a.Get()), D3D_OK);
        EXPECT_EQ(State().indices, a->UniqueId());
        LookAlike<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC> other;
        EXPECT_EQ(device->SetIndices(&other), D3DERR_INVALIDCALL);
        EXPECT_EQ(State().indices, a->UniqueId());
        FailNextCall("SetIndices", D3DERR_NOTAVAILABLE);
        // The failure must keep a bound and take no hold of b, although b is a valid buffer.
        EXPECT_EQ(device->SetIndices(b.Get()), D3DERR_NOTAVAILABLE);
        EXPECT_EQ(State().indices, a->UniqueId());
        EXPECT_EQ(device->SetIndices(b.Get()), D3D_OK);
        EXPECT_EQ(State().indices, b->UniqueId());
        // a went with the test's reference; b stays while it is bound.
        a.Reset();
        // After this only the device's reference keeps b alive. Buffer a has already lost the
        // device's when b was bound, so one object more than before is left.
        b.Reset();
        EXPECT_EQ(LiveObjectCount(), before + 1);
        EXPECT_EQ(device->SetIndices(nullptr), D3D_OK);
        EXPECT_EQ(State().indices, 0u);
        EXPECT_EQ(LiveObjectCount(), before);
        // Six calls: a twice, the look-alike, b failing, b taken and null. The refused and the
        // failed one count as changes too.
        EXPECT_EQ(device->StateChanges(D3DSG_INDICES) - changes, 6u);
        const std::vector<std::string> expected = {
            "SetIndices(" + ia + ")", "SetIndices(" + ia + ")", "SetIndices(#999999)",
            "SetIndices(" + ib + ")", "SetIndices(" + ib + ")", "SetIndices(null)"};
        EXPECT_EQ(CallTexts(), logged ? expected : std::vector<std::string>{});
    }
}

TEST_F(HeadlessDevice, TheDeviceHoldsWhatIsBoundUntilItIsUnbound) {
    MakeDevice();
    const size_t before = LiveObjectCount();
    {
        D3DRef<IDirect3DTexture9> tex;
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                        tex.ReleaseAndGetAddressOf()),
                  D3D_OK);
        device->SetTexture(0, tex.Get());
    }
    // The texture's only reference in the test ended with the block, so what is still alive is
    // held by the device's binding.
    EXPECT_GT(LiveObjectCount(), before); // still bound
    device->SetTexture(0, nullptr);
    EXPECT_EQ(LiveObjectCount(), before);
    device.Reset();
    d3d.Reset();
    // Once the device and the Direct3D object are gone nothing may be left, including the surfaces
    // that the device made for itself.
    EXPECT_EQ(LiveObjectCount(), 0u);
}

TEST_F(HeadlessDevice, AddressReuseGivesANewObjectTheOldAddressAndANewId) {
    MakeDevice();
    // With this on, a new object may be given the address of a freed one, so code that tells
    // resources apart by pointer can be tested. UniqueId has to differ even then.
    SetReuseFreedAddresses(true);
    IDirect3DTexture9* a = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &a), D3D_OK);
    // The address is kept only for comparison. The id is read before the Release, as the object
    // must not be used after it.
    const void* where = a;
    const uint64_t id = a->UniqueId();
    a->Release();
    IDirect3DTexture9* b = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &b), D3D_OK);
    EXPECT_EQ(static_cast<const void*>(b), where);
    EXPECT_NE(b->UniqueId(), id);
    b->Release();
    SetReuseFreedAddresses(false);
}

#include "platform/d3d9/SdlAdapters.h"

// Checks the conversion on a plain list, with no device. Of the eight entries those with 2 and 3
// bytes per pixel are dropped and the repeated 1024 x 768 at 60 is merged, which leaves five. They
// are ordered by size and then by rate, and the rate 0 of the 800 x 600 entry comes out as 60.
TEST(SdlAdapters, ModesAreFourByteModesAscendingWithoutDuplicates) {
    using platform::d3d9::ModesFromSdl;
    // SDL lists modes largest first, the same size at several depths and rates.
    const std::vector<platform::d3d9::SdlModeInfo> sdl = {
        {1280, 1024, 60, 4}, {1024, 768, 75, 4}, {1024, 768, 60, 4}, {1024, 768, 60, 4},
        {1024, 768, 60, 2},  {800, 600, 0, 4},   {800, 600, 60, 3},  {640, 480, 60, 4},
    };
    const std::vector<D3DDISPLAYMODE> want = {
        {640, 480, 60, D3DFMT_X8R8G8B8},   {800, 600, 60, D3DFMT_X8R8G8B8},
        {1024, 768, 60, D3DFMT_X8R8G8B8},  {1024, 768, 75, D3DFMT_X8R8G8B8},
        {1280, 1024, 60, D3DFMT_X8R8G8B8},
    };
    EXPECT_EQ(ModesFromSdl(sdl), want);
}

TEST_F(HeadlessDevice, RenderTargetPixelsAreReadThroughASystemMemoryTwin) {
    MakeDevice();
    D3DRef<IDirect3DSurface9> back;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.ReleaseAndGetAddressOf()),
              D3D_OK);
    ASSERT_EQ(device->ColorFill(back.Get(), nullptr, 0xFF336699), D3D_OK);
    // A default-pool render target is not lockable, the back buffer neither.
    D3DLOCKED_RECT lr{};
    // The read-only flag makes no difference: pixels of the back buffer are reached only by
    // copying them to system memory first.
    EXPECT_EQ(back->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3DERR_INVALIDCALL);

    // Makes a texture of the back buffer's size and format and returns its one level. The texture
    // reference t ends with the call, so the surface returned has to stay usable without it.
    auto twin = [&](D3DPOOL pool, uint32_t usage) {
        D3DRef<IDirect3DTexture9> t;
        EXPECT_EQ(device->CreateTexture(800, 600, 1, usage, D3DFMT_X8R8G8B8, pool,
                                        t.ReleaseAndGetAddressOf()),
                  D3D_OK);
        D3DRef<IDirect3DSurface9> s;
        t->GetSurfaceLevel(0, s.ReleaseAndGetAddressOf());
        return s;
    };
    D3DRef<IDirect3DSurface9> mem = twin(D3DPOOL_SYSTEMMEM, 0);
    ASSERT_EQ(device->GetRenderTargetData(back.Get(), mem.Get()), D3D_OK);
    ASSERT_EQ(mem->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint32_t v;
    // Reads the last pixel, row 599 and column 799. The row step uses the pitch reported by the
    // lock, not 800 * 4.
    std::memcpy(&v, static_cast<uint8_t*>(lr.pBits) + 599 * lr.Pitch + 799 * 4, 4);
    EXPECT_EQ(v, 0xFF336699u);
    mem->UnlockRect();
    // A whole clear covers what was filled before it; a part filled after it
    // keeps its own colour.
    const RECT first{0, 0, 2, 2}, last{798, 598, 800, 600};
    // The order matters here: a small fill, then the whole clear, then another small fill. The
    // clear must wipe out the first and not the last, even if the backend puts the clear off.
    ASSERT_EQ(device->ColorFill(back.Get(), &first, 0xFF112233), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF445566, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->ColorFill(back.Get(), &last, 0xFF778899), D3D_OK);
    // Copies again, because the twin still holds the pixels of the first copy and does not follow
    // the back buffer.
    ASSERT_EQ(device->GetRenderTargetData(back.Get(), mem.Get()), D3D_OK);
    ASSERT_EQ(mem->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The last fill covers columns 798 and 799 of rows 598 and 599, as the right and bottom edges
    // are exclusive. So (797, 599) lies just outside it and (799, 599) inside, while (0, 0) was in
    // the first fill and must show the clear.
    for (auto [x, y, want] :
         {std::tuple{0, 0, 0xFF445566u}, std::tuple{400, 300, 0xFF445566u},
          std::tuple{797, 599, 0xFF445566u}, std::tuple{799, 599, 0xFF778899u}}) {
        std::memcpy(&v, static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4, 4);
        EXPECT_EQ(v, want) << x << ", " << y;
    }
    mem->UnlockRect();
    // Only into system memory, and only from a render target.
    D3DRef<IDirect3DSurface9> rt = twin(D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    // The size and format match, so the pool of the destination is the reason for this refusal.
    EXPECT_EQ(device->GetRenderTargetData(back.Get(), rt.Get()), D3DERR_INVALIDCALL);
    D3DRef<IDirect3DSurface9> other = twin(D3DPOOL_SYSTEMMEM, 0);
    // Here the destination is a proper one and the source is plain system memory, which is not a
    // render target.
    EXPECT_EQ(device->GetRenderTargetData(mem.Get(), other.Get()), D3DERR_INVALIDCALL);
}
