// The voxel world's hot paths on a map of generated size: smooth terrain of
// about 2.3 MB laid from a heightmap made here.
#include "platform/random.h"
#include "world/block_actions.h"
#include "world/edit.h"
#include "world/map_file.h"
#include "world/queries.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Written on the first load_terrain call of a process, then read back by later loads and by the
// read benchmark.
const std::string map_path = "/tmp/kyr_bench_world.vxl";

// Fills gen_heightmap from three waves around 34 with amplitudes 14, 5 and 2, so heights stay
// within 13 and 55 and red, 60 + 2 * height, reaches at most 170. Both fit a byte.
void make_smooth_heightmap()
{
    constexpr double TAU = 6.283185307179586;
    for (int y = 0; y < 512; y++) {
        for (int x = 0; x < 512; x++) {
            double h = 34.0 + 14.0 * std::sin(TAU * x / 64.0) * std::cos(TAU * y / 48.0) +
                       5.0 * std::sin(TAU * (x + 2 * y) / 512.0) + 2.0 * std::cos(TAU * (3 * x - y) / 256.0);
            HeightmapCell& c = gen_heightmap[y * 512 + x];
            c.height = uint8_t(h);
            c.red = uint8_t(60 + 2 * c.height);
            c.green = uint8_t(120 + (x & 31));
            c.blue = uint8_t(40 + (y & 63));
        }
    }
}

// Lays the terrain into the store as the start does: build, save, read, parse.
void load_terrain()
{
    // Later calls skip the build and reread the saved file, which gives each benchmark unedited
    // terrain whatever the one before it destroyed or built.
    static bool saved = false;
    if (!edit_arena && alloc_edit_arena() != 0) std::abort();
    reset_row_cache();
    if (!saved) {
        make_smooth_heightmap();
        build_map_from_heightmap(gen_heightmap);
        if (!save_map(map_path.c_str())) std::abort();
        saved = true;
    }
    if (!read_map_file(fopen(map_path.c_str(), "rb"))) std::abort();
    parse_map();
}

// The fixed seed gives every caller the same columns, and a column may occur twice. z is the top
// at the time of the call, so callers that edit the map must look it up again.
std::vector<BlockPos> surface_points(int count)
{
    std::vector<BlockPos> points;
    srand15(12345);
    for (int i = 0; i < count; i++) {
        int x = rand15() % 512;
        int y = rand15() % 512;
        points.push_back({x, y, get_column_top(x, y)});
    }
    return points;
}

void BM_read_map_file_and_parse(benchmark::State& state)
{
    load_terrain();
    for (auto _ : state) {
        read_map_file(fopen(map_path.c_str(), "rb"));
        parse_map();
    }
    // The size is taken after the timed loop, by seeking to the end, and reported as a counter
    // beside the times.
    FILE* f = fopen(map_path.c_str(), "rb");
    fseek(f, 0, SEEK_END);
    state.counters["file_bytes"] = double(ftell(f));
    fclose(f);
}
BENCHMARK(BM_read_map_file_and_parse)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// Each destroy takes the current top of a random column, so every call cuts
// real solid voxels and exposes new ones.
template <void (*Action)(BlockPos)> void BM_destroy(benchmark::State& state)
{
    load_terrain();
    std::vector<BlockPos> points = surface_points(1 << 14);
    size_t i = 0;
    for (auto _ : state) {
        // The mask is valid because the point count, 1 << 14, is a power of two; after 16384 calls
        // the same columns come round again.
        BlockPos p = points[i++ & (points.size() - 1)];
        p.z = get_column_top(p.x, p.y);
        // A top of 62 or 63 is aimed at 61 instead.
        if (p.z > 61) p.z = 61;
        Action(p);
    }
}
BENCHMARK_TEMPLATE(BM_destroy, destroy_block)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_destroy, destroy_block_cube)->Unit(benchmark::kMicrosecond);

void BM_build_block(benchmark::State& state)
{
    load_terrain();
    std::vector<BlockPos> points = surface_points(1 << 14);
    size_t i = 0;
    for (auto _ : state) {
        BlockPos p = points[i++ & (points.size() - 1)];
        // One less than the top is the free voxel just above the surface, so repeated visits stack
        // a column upwards. Once the top is 1 or 0 no room is left above, and z falls back to 40.
        p.z = get_column_top(p.x, p.y) - 1;
        if (p.z < 1) p.z = 40;
        build_block(p, 0x00336699u);
    }
}
BENCHMARK(BM_build_block)->Unit(benchmark::kMicrosecond);

void BM_is_point_blocking(benchmark::State& state)
{
    load_terrain();
    std::vector<float> points;
    srand15(99);
    for (int i = 0; i < 4096; i++) {
        points.push_back(float(rand15()) / 64.0f);           // x 0..512
        points.push_back(float(rand15()) / 64.0f);           // y
        points.push_back(20.0f + float(rand15()) / 1024.0f); // z 20..52, around the surface
    }
    size_t i = 0;
    for (auto _ : state) {
        // Each point takes three consecutive floats, so the last one, 4095, starts at index 12285.
        const float* p = &points[(i++ & 4095) * 3];
        benchmark::DoNotOptimize(is_point_blocking(p[0], p[1], p[2]));
    }
}
BENCHMARK(BM_is_point_blocking)->Unit(benchmark::kNanosecond);

} // namespace
