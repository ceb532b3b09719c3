// Handing out and giving back 100,000 ranges of the shared buffers on the
// headless device: small vertex ranges freed in order (each merges with the
// one before), freed every other one first (each of the second half merges on
// both sides), and index ranges, whose free space stays cut.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/d3d9/D3D9Headless.h"
#include "platform/win/Window.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_D3DRoutine.h"

namespace {

constexpr int kRanges = 100000;

// A headless device in d3dd for the whole run.
void MakeDevice() {
    if (d3dd) return;
    static platform::MainWindow window;
    platform::WindowCreateParams wp;
    wp.className = wp.caption = "bench";
    wp.width = 640;
    wp.height = 480;
    window.Create(wp);
    platform::d3d9::SetCallLogEnabled(false); // the log is not what is measured
    d3d = D3DRef<IDirect3D9>::Adopt(Direct3DCreate9(D3D_SDK_VERSION));
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 640;
    pp.BackBufferHeight = 480;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = &window;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, &window,
                      D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp,
                      d3dd.ReleaseAndGetAddressOf());
}

void VertexRanges(benchmark::State& state, bool everyOtherFirst) {
    MakeDevice();
    ResetBuffersManagerForTests();
    std::vector<IVertexBuffer*> ranges(kRanges);
    for (auto _ : state) {
        for (int i = 0; i < kRanges; ++i)
            BuffersManager()->GetVB(10, 0x242, D3DPOOL_MANAGED, 0, ranges[i]);
        if (everyOtherFirst) {
            for (int i = 0; i < kRanges; i += 2)
                ranges[i]->FreeChunk();
            for (int i = 1; i < kRanges; i += 2)
                ranges[i]->FreeChunk();
        } else {
            for (IVertexBuffer* r : ranges)
                r->FreeChunk();
        }
    }
    state.SetItemsProcessed(state.iterations() * kRanges);
    state.counters["buffers"] = double(BuffersManager()->VertexManagers().size());
    ResetBuffersManagerForTests();
}

void BM_VertexRangesFreedInOrder(benchmark::State& state) {
    VertexRanges(state, false);
}
BENCHMARK(BM_VertexRangesFreedInOrder)->Unit(benchmark::kMillisecond);

void BM_VertexRangesFreedEveryOtherFirst(benchmark::State& state) {
    VertexRanges(state, true);
}
BENCHMARK(BM_VertexRangesFreedEveryOtherFirst)->Unit(benchmark::kMillisecond);

void BM_IndexRanges(benchmark::State& state) {
    MakeDevice();
    ResetBuffersManagerForTests();
    std::vector<IIndexBuffer*> ranges(kRanges);
    for (auto _ : state) {
        for (int i = 0; i < kRanges; ++i)
            BuffersManager()->GetIB(6, D3DFMT_INDEX16, D3DPOOL_MANAGED, ranges[i]);
        for (IIndexBuffer* r : ranges)
            r->FreeChunk();
    }
    state.SetItemsProcessed(state.iterations() * kRanges);
    state.counters["buffers"] = double(BuffersManager()->IndexManagers().size());
    ResetBuffersManagerForTests();
}
BENCHMARK(BM_IndexRanges)->Unit(benchmark::kMillisecond);

} // namespace
