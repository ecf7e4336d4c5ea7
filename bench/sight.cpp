/*
 * Times two sight queries with Google Benchmark: the voxel line of sight and the aim tube test.
 * The first draws random segments over a generated map and keeps those that use up the step limit,
 * so setup cost and early exits stay out of the timed loop. The second needs no map and works from
 * a fixed view frame with a target that moves.
 */
#include "world/sight.h"

#include "mapgen/terrain.h"
#include "platform/random.h"
#include "world/edit.h"
#include "world/map_file.h"
#include "world/queries.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>

namespace {

struct Segment {
    Vec3 from;
    Vec3 to;
};

// Segments over a generated map, each at least 32 voxel steps long and clear
// for its first 32 steps, so that every call walks the whole budget.
std::vector<Segment> full_budget_segments()
{
    // The arena is allocated only if nothing in this process has done so yet, since other
    // benchmarks share it.
    if (!edit_arena && alloc_edit_arena() != 0) std::abort();
    reset_row_cache();
    generate_heightmap(1);
    build_map_from_heightmap(gen_heightmap);
    parse_map();
    srand15(7);
    std::vector<Segment> out;
    while (out.size() < 1024) {
        const float x = static_cast<float>(rand15() % 512) + 0.5f;
        const float y = static_cast<float>(rand15() % 512) + 0.5f;
        const int32_t top = get_column_top(static_cast<int32_t>(x), static_cast<int32_t>(y));
        // z grows downwards, so the start lies above the surface. The smallest top kept, 4, gives
        // z 2.5, and the steepest climb, dz -2, still ends at 0.5, inside the map.
        if (top < 4) continue;
        const float z = static_cast<float>(top) - 1.5f;
        const float dx = static_cast<float>(rand15() % 41 - 20);
        const float dy = static_cast<float>(rand15() % 41 - 20);
        const float dz = static_cast<float>(rand15() % 5 - 2);
        const Segment s = {{x, y, z}, {x + dx, y + dy, z + dz}};
        int steps = 0;
        const int clear = walk_line_of_sight(s.from.x, s.from.y, s.from.z, s.to.x, s.to.y, s.to.z,
                                             [&](int32_t vx, int32_t vy, int32_t vz) {
                                                 steps++;
                                                 return is_voxel_solid_wrapped(vx, vy, vz);
                                             });
        // A short segment ends before the step count reaches the limit and a blocked one returns
        // 0; both are dropped and another is drawn.
        if (clear && steps == LOS_MAX_STEPS) out.push_back(s);
    }
    return out;
}

// One line of sight over its full 32 steps, as a grenade blast runs it per player.
void BM_line_of_sight_full_budget(benchmark::State& state)
{
    const std::vector<Segment> segments = full_budget_segments();
    size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index without a division and relies on exactly 1024 segments.
        const Segment& s = segments[i++ & 1023];
        benchmark::DoNotOptimize(has_line_of_sight(s.from.x, s.from.y, s.from.z, s.to.x, s.to.y, s.to.z));
    }
}
BENCHMARK(BM_line_of_sight_full_budget);

void BM_aim_test(benchmark::State& state)
{
    const Vec3 eye = {100.0f, 200.0f, 30.0f};
    const Vec3 forward = {0.6f, 0.8f, 0.0f};
    const Vec3 right = {0.8f, -0.6f, 0.0f};
    const Vec3 up = {0.0f, 0.0f, -1.0f};
    float d = 0.0f;
    for (auto _ : state) {
        d += 0.25f;
        benchmark::DoNotOptimize(is_in_aim_tube(eye, right, up, forward, 110.0f + d, 210.0f, 30.0f));
    }
}
BENCHMARK(BM_aim_test);

} // namespace
