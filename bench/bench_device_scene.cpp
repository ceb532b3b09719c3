// Frames of one device scene at 1024 x 768 on both display backends: a
// cleared frame, 100 lit boxes with a checker texture drawn as indexed
// triangle lists, 20 blended screen-space quads, then Present. The OpenGL
// run needs a display (run under tests/support/with-xvfb.sh for Mesa's
// software rasteriser); without one it is skipped with a message.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3D9Headless.h"
#include "platform/win/Backend.h"
#include "platform/win/Window.h"
#include "support/ShownDevice.h"

namespace {

// Times whole frames by doing the setup once and then issuing the same draw calls on every
// iteration. Run selects a backend and builds a Scene, whose Make fills the buffers and the
// texture before the timed loop begins. Frame then draws from them and sends its transforms and
// render states anew each time, because its second half overwrites states that its first half
// depends on.
constexpr uint32_t kW = 1024, kH = 768;
constexpr int kBoxes = 100, kQuads = 20;

struct Scene : testsupport::ShownDevice {
    D3DRef<IDirect3DVertexBuffer9> vb;
    D3DRef<IDirect3DIndexBuffer9> ib;
    D3DRef<IDirect3DTexture9> tex;

    bool Make() {
        if (!ShownDevice::Make(kW, kH, "device scene")) return false;
        // One box: 24 vertices of position, normal and texture coordinates.
        struct V {
            // These 8 floats make 32 bytes, and their order and size must agree with the FVF 0x112
            // and the stride of 32 that Frame passes.
            float p[3], n[3], uv[2];
        };
        std::vector<V> v;
        std::vector<uint16_t> idx;
        const float axes[6][3] = {{0, 0, -1}, {0, 0, 1}, {1, 0, 0},
                                  {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
        // Each face normal n gets two unit axes u and w at right angles to it, and the corners are
        // n ± u ± w. For n = (0, 0, -1) they run from (-1, -1, -1) to (1, 1, -1), so the box is 2
        // units wide.
        for (const auto& n : axes) {
            float u[3] = {0, 0, 0}, w[3] = {0, 0, 0};
            if (n[0] != 0)
                u[2] = 1, w[1] = 1;
            else if (n[1] != 0)
                u[0] = 1, w[2] = 1;
            else
                u[0] = 1, w[1] = 1;
            // Taken before the four corners are pushed, so it is the index of this face's first
            // vertex: 0, 4, 8 and so on up to 20.
            const uint16_t base = uint16_t(v.size());
            for (float a : {-1.0f, 1.0f})
                for (float b : {-1.0f, 1.0f})
                    v.push_back({{n[0] + a * u[0] + b * w[0], n[1] + a * u[1] + b * w[1],
                                  n[2] + a * u[2] + b * w[2]},
                                 {n[0], n[1], n[2]},
                                 {(a + 1) / 2, (b + 1) / 2}});
            // Two triangles share the edge between corners 1 and 2. The second face, with base 4,
            // gets 4, 5, 6, 6, 5, 7.
            for (uint16_t t : {0, 1, 2, 2, 1, 3})
                idx.push_back(uint16_t(base + t));
        }
        dev->CreateVertexBuffer(uint32_t(v.size() * sizeof(V)), 0, 0x112, D3DPOOL_MANAGED,
                                vb.ReleaseAndGetAddressOf());
        dev->CreateIndexBuffer(uint32_t(idx.size() * 2), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                               ib.ReleaseAndGetAddressOf());
        void* p;
        vb->Lock(0, 0, &p, 0);
        std::memcpy(p, v.data(), v.size() * sizeof(V));
        vb->Unlock();
        ib->Lock(0, 0, &p, 0);
        std::memcpy(p, idx.data(), idx.size() * 2);
        ib->Unlock();
        dev->CreateTexture(64, 64, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                           tex.ReleaseAndGetAddressOf());
        D3DLOCKED_RECT lr{};
        tex->LockRect(0, &lr, nullptr, 0);
        // Pitch counts bytes and may exceed 64 * 4, so the row step is Pitch / 4 texels. The
        // squares are 8 texels wide: texel (8, 0) gives 1 and is white, while (8, 8) gives 2 and
        // is blue.
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                static_cast<uint32_t*>(lr.pBits)[y * (lr.Pitch / 4) + x] =
                    ((x / 8 + y / 8) % 2) ? 0xFFFFFFFF : 0xFF2040FF;
        tex->UnlockRect(0);
        return true;
    }

    void Frame() {
        dev->BeginScene();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
        D3DXMATRIX view, proj, world;
        const D3DXVECTOR3 eye(0, 8, -30), at(0, 0, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&proj, 0.9f, float(kW) / kH, 1.0f, 200.0f);
        dev->SetTransform(D3DTS_VIEW, &view);
        dev->SetTransform(D3DTS_PROJECTION, &proj);
        D3DMATERIAL9 m{};
        m.Diffuse = m.Ambient = {1, 1, 1, 1};
        dev->SetMaterial(&m);
        D3DLIGHT9 l{};
        l.Type = D3DLIGHT_DIRECTIONAL;
        l.Diffuse = {1, 1, 1, 1};
        l.Direction = {0.3f, -0.5f, 1};
        l.Range = 9999;
        dev->SetLight(0, &l);
        dev->LightEnable(0, true);
        // The quads below switch lighting and depth off and blending on, so these states must be
        // set again for the boxes of the next frame.
        dev->SetRenderState(D3DRS_LIGHTING, 1);
        dev->SetRenderState(D3DRS_ZENABLE, 1);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        dev->SetTexture(0, tex.Get());
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetFVF(0x112);
        // In Direct3D 9 DrawPrimitiveUP leaves stream 0 unset, so the vertex buffer has to be
        // bound again in each frame.
        dev->SetStreamSource(0, vb.Get(), 0, 32);
        dev->SetIndices(ib.Get());
        // Ten columns by ten rows at a step of 3 leave a gap of 1 between boxes. Box 37 lands at x
        // = 7 * 3 - 13.5 = 7.5 and z = 3 * 3 - 10 = -1.
        for (int i = 0; i < kBoxes; ++i) {
            D3DXMatrixTranslation(&world, float(i % 10) * 3 - 13.5f, 0, float(i / 10) * 3 - 10);
            dev->SetTransform(D3DTS_WORLD, &world);
            dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 24, 0, 12);
        }
        struct TL {
            float x, y, z, rhw;
            uint32_t c;
        };
        dev->SetTexture(0, nullptr);
        dev->SetRenderState(D3DRS_LIGHTING, 0);
        // Without the depth test the quads cover the boxes whatever depth those left behind.
        dev->SetRenderState(D3DRS_ZENABLE, 0);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        // The quads are 40 pixels wide at a step of 48, so the last one spans x = 912 to 952 and
        // stays within the 1024 pixels.
        for (int i = 0; i < kQuads; ++i) {
            const float x = float(i * 48), y = 20;
            const TL q[4] = {{x, y, 0, 1, 0x80FF0000},
                             {x + 40, y, 0, 1, 0x80FF0000},
                             {x, y + 40, 0, 1, 0x80FF0000},
                             {x + 40, y + 40, 0, 1, 0x80FF0000}};
            dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TL));
        }
        dev->EndScene();
        dev->Present(nullptr, nullptr, nullptr, nullptr);
    }
};

void Run(benchmark::State& state, platform::DisplayBackend backend) {
    platform::ForceDisplayBackend(backend);
    // The forced backend may not be the one in effect, and timing another one under this
    // benchmark's name would mislead, so the run is skipped.
    if (platform::ChosenDisplayBackend() != backend) {
        state.SkipWithError(platform::DisplayBackendText().c_str());
        return;
    }
    platform::d3d9::SetCallLogEnabled(false);
    Scene s;
    if (!s.Make()) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state)
        s.Frame();
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["draws_per_frame"] = kBoxes + kQuads;
    platform::d3d9::SetCallLogEnabled(true);
}

void BM_DeviceSceneHeadless(benchmark::State& state) {
    Run(state, platform::DisplayBackend::Headless);
}
void BM_DeviceSceneOpenGL(benchmark::State& state) {
    Run(state, platform::DisplayBackend::OpenGL);
}

} // namespace

// Wall-clock time also counts waiting, such as inside Present, which CPU time would leave out. The
// fps rate is based on the same clock.
BENCHMARK(BM_DeviceSceneHeadless)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeviceSceneOpenGL)->Unit(benchmark::kMillisecond)->UseRealTime();
