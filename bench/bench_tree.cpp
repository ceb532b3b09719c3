// Adding children to one parent and finding them by name under it: both stay
// constant time per child however long the list grows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/BaseGameObject.h"

namespace {

// Gives n distinct names, child0 to child(n-1). Both benchmarks build them before their timed
// loop, so making the strings is not measured.
std::vector<std::string> Names(int n) {
    std::vector<std::string> names;
    names.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        names.push_back("child" + std::to_string(i));
    return names;
}

void BM_AddChildren(benchmark::State& state) {
    const std::vector<std::string> names = Names(int(state.range(0)));
    for (auto _ : state) {
        // A new parent each round makes the list grow from empty to the full count every time.
        auto* parent = new TBaseGameObjectList("parent", nullptr);
        for (const std::string& n : names)
            new TBaseGameObject(n, parent);
        benchmark::DoNotOptimize(parent->Count());
        // The clock stops while the tree is freed, so the figure covers building alone.
        state.PauseTiming();
        parent->Free();
        state.ResumeTiming();
    }
    // Counts children, not rounds: 3 rounds at 40000 give 120000 items, so the rates at both sizes
    // compare directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_AddChildren)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);

void BM_FindEveryChild(benchmark::State& state) {
    const std::vector<std::string> names = Names(int(state.range(0)));
    auto* parent = new TBaseGameObjectList("parent", nullptr);
    // Built once, outside the timed loop; each name searched below was given to a child.
    for (const std::string& n : names)
        new TBaseGameObject(n, parent);
    for (auto _ : state)
        for (const std::string& n : names)
            benchmark::DoNotOptimize(parent->Find(n));
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    parent->Free();
}
BENCHMARK(BM_FindEveryChild)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);

} // namespace
