#include "mapgen/terrain.h"

#include <benchmark/benchmark.h>

// One whole generation, as the server start runs it once, single-threaded.
static void BM_generate_map(benchmark::State& state)
{
    uint32_t seed = 0;
    for (auto _ : state) {
        generate_heightmap(seed++);
        benchmark::DoNotOptimize(gen_heightmap);
    }
}
BENCHMARK(BM_generate_map)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9);
