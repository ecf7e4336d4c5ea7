#include "mapgen/terrain.h"

#include <benchmark/benchmark.h>

static void BM_generate(benchmark::State& state, void (*generate)(uint32_t))
{
    uint32_t seed = 0;
    for (auto _ : state) {
        generate(seed++);
        benchmark::ClobberMemory();
    }
}
// One whole generation as the server start runs it, once and single-threaded:
// the grid, then its layout in the column store.
BENCHMARK_CAPTURE(BM_generate, generate_map, generate_map)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9);
// The grid alone, to show what the layout adds.
BENCHMARK_CAPTURE(BM_generate, generate_heightmap, generate_heightmap)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9);
