// One frame of space dust on the headless device: the camera flies on,
// crossing cell boundaries now and then, and the dust gives the wanted cells
// to its slots and writes every streak of the shell into its vertex buffer
// with one discard lock.
#include <benchmark/benchmark.h>

#include "platform/d3d9/D3D9Headless.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Math.h"
#include "render/RE_Viewport.h"
#include "tests/support/HeadlessDevice.h"
#include "world/WE_Dust.h"

namespace {

// A camera that flies along a diagonal, looking ahead.
class FlyingCamera : public TEngineObject, public IRenderCamera {
public:
    TEngineObject* GetObject() override { return this; }
    D3DXVECTOR3 GetPos() override { return pos; }
    D3DXVECTOR3 GetTarget() override { return pos + dir; }
    D3DXVECTOR3 GetUp() override { return {0, 0, 1}; }
    D3DXVECTOR3 GetDir() override { return dir; }
    float GetFOV() override { return 60; }
    FrustumClass& GetFrustum() override { return frustum; }
    void GetViewMatrix(D3DXMATRIX& m) override { D3DXMatrixIdentity(&m); }
    void GetProjMatrix(D3DXMATRIX& m) override { D3DXMatrixIdentity(&m); }
    void GetRotationMatrix(D3DXMATRIX& m) override { D3DXMatrixIdentity(&m); }
    void GetInvViewMatrix(D3DXMATRIX& m) override { D3DXMatrixIdentity(&m); }
    void GetDirMatrix(D3DXMATRIX& m) override {
        D3DXVECTOR3 f, r, u;
        VecNormalized(dir, f);
        VecNormalized(VecCrossOf(D3DXVECTOR3(0, 0, 1), f), r);
        VecNormalized(VecCrossOf(f, r), u);
        m = D3DXMATRIX(f.x, f.y, f.z, 0, r.x, r.y, r.z, 0, u.x, u.y, u.z, 0, pos.x, pos.y, pos.z,
                       1);
    }
    void SetupTransforms(bool, const D3DXVECTOR3*, const D3DXVECTOR3*, float, float) override {}
    void SetViewportSize(float, float) override {}
    void RemoveObj(TBaseRenderUnit*) override {}

    D3DXVECTOR3 pos{0, 0, 0}, dir{1, 0.5f, 0.25f};
    FrustumClass frustum;
};

void BM_DustFrame(benchmark::State& state) {
    platform::d3d9::SetCallLogEnabled(false);
    platform::MainWindow window;
    D3DRef<IDirect3D9> d3d;
    d3dd = testsupport::MakeHeadlessDevice(window, d3d, 1024, 768);
    if (!d3dd) {
        state.SkipWithError("no headless device");
        return;
    }
    FlyingCamera camera;
    GameRenderCamera() = &camera;
    DustClass* dust = TBaseRenderUnit::New<DustClass>(nullptr);
    uint64_t vertices = 0;
    for (auto _ : state) {
        camera.pos += D3DXVECTOR3(8, 4, 2); // 500 units a second at 16 ms frames
        dust->Tick(16);
        vertices += dust->VerticesWritten();
    }
    state.counters["vertices/frame"] =
        benchmark::Counter(static_cast<double>(vertices) / static_cast<double>(state.iterations()));
    if (dust->DiscardBRU()) dust->Release();
    DestroyManager().Process();
    GameRenderCamera() = nullptr;
    d3dd = nullptr;
}
BENCHMARK(BM_DustFrame)->Unit(benchmark::kMicrosecond);

} // namespace
