// The matrix product and the point transform over 100,000 items, through
// D3DX and through the engine's own routines.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "render/RE_Math.h"

namespace {

// Compares routines in pairs: each D3DX benchmark has an engine counterpart that reads equal
// input, built from the same fixed seeds. Inputs and output vectors are made before the timed
// loop, so only the calls and their memory traffic are measured. A change to the seeds, the item
// count or the loop of one benchmark has to be made in its partner too, or their times no longer
// compare.
constexpr size_t kItems = 100000;

std::vector<D3DXMATRIX> RandomMatrices(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> angle(0.0f, 6.2831853f), offset(-1000.0f, 1000.0f);
    std::vector<D3DXMATRIX> out(kItems);
    for (D3DXMATRIX& m : out) {
        D3DXVECTOR3 axis(offset(rng), offset(rng), offset(rng));
        D3DXMatrixRotationAxis(&m, &axis, angle(rng));
        // The rotation call writes the whole matrix, so the translation has to be set after it.
        MatrixSetTranslation(m, {offset(rng), offset(rng), offset(rng)});
    }
    return out;
}

std::vector<D3DXVECTOR3> RandomPoints(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> coord(-1000.0f, 1000.0f);
    std::vector<D3DXVECTOR3> out(kItems);
    for (D3DXVECTOR3& v : out)
        v = {coord(rng), coord(rng), coord(rng)};
    return out;
}

// A rotation with a translation keeps w at 1, so the division by w in D3DXVec3TransformCoord
// leaves the result unchanged.
D3DXMATRIX OneMatrix() {
    D3DXMATRIX m;
    const D3DXVECTOR3 axis(1.0f, 2.0f, 3.0f);
    D3DXMatrixRotationAxis(&m, &axis, 0.7f);
    MatrixSetTranslation(m, {10.0f, -20.0f, 30.0f});
    return m;
}

void BM_D3DXMatrixMultiply(benchmark::State& state) {
    // Different seeds give two different operands. At 64 bytes a matrix, the two inputs and the
    // output take 19.2 MB together.
    const auto a = RandomMatrices(1), b = RandomMatrices(2);
    std::vector<D3DXMATRIX> out(kItems);
    for (auto _ : state) {
        for (size_t i = 0; i < kItems; ++i)
            D3DXMatrixMultiply(&out[i], &a[i], &b[i]);
        // Nothing reads the results, so these two calls make the compiler treat them as used and
        // keep the stores.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_D3DXMatrixMultiply);

void BM_MatrixMultiply(benchmark::State& state) {
    const auto a = RandomMatrices(1), b = RandomMatrices(2);
    std::vector<D3DXMATRIX> out(kItems);
    for (auto _ : state) {
        for (size_t i = 0; i < kItems; ++i)
            MatrixMultiply(a[i], b[i], out[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // One iteration counts as 100,000 items, so the report gives products per second.
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_MatrixMultiply);

void BM_D3DXVec3TransformCoord(benchmark::State& state) {
    const auto points = RandomPoints(3);
    const D3DXMATRIX m = OneMatrix();
    std::vector<D3DXVECTOR3> out(kItems);
    for (auto _ : state) {
        for (size_t i = 0; i < kItems; ++i)
            D3DXVec3TransformCoord(&out[i], &points[i], &m);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_D3DXVec3TransformCoord);

void BM_VecTransform(benchmark::State& state) {
    const auto points = RandomPoints(3);
    const D3DXMATRIX m = OneMatrix();
    std::vector<D3DXVECTOR3> out(kItems);
    for (auto _ : state) {
        for (size_t i = 0; i < kItems; ++i)
            VecTransform(points[i], m, out[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_VecTransform);

} // namespace
